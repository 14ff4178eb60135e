#pragma once
// Turns the bytes of a value, as read from the target, into the text that a
// grid cell, an edit box or a table file shows, and into a double for
// numeric comparison and sorting.
#include <cstdint>
#include <string>
#include <vector>

// text: the shown text (UTF-8); bytes: the value's bytes (at least
// `available` of them); encoding: for the text types; baseId: 1..12 (the
// reversed twins come as their base id with `reversed` set); size: for texts
// the byte length on entry (type 10) or set on return (types 11, 12);
// hexadecimal: integers in hex digits; value: the number (0 for texts).
// A value whose bytes are not all available gives an empty text and the
// value 0; a float pattern that is no number its FloatSpecialText and 0. The text does not depend on the
// rounding mode left on the thread.
void FormatValue(std::string& text, const std::uint8_t* bytes, std::uint8_t encoding,
                 std::uint8_t baseId, std::uint64_t& size, bool reversed, bool hexadecimal,
                 double& value, std::uint16_t available);

// The texts of the float patterns that are no number. The 10-byte form has
// patterns of its own that the x87 unit rejects (or, the pseudo-denormal,
// takes as a number no other form holds); each is named.
inline constexpr const char* kInfinityText = "Infinity";
inline constexpr const char* kMinusInfinityText = "-Infinity";
inline constexpr const char* kNaNText = "NaN";
inline constexpr const char* kUnnormalText = "Unnormal";
inline constexpr const char* kPseudoDenormalText = "Pseudo-denormal";
inline constexpr const char* kPseudoInfinityText = "Pseudo-infinity";
inline constexpr const char* kPseudoNaNText = "Pseudo-NaN";

// The text of a float pattern that is no number (base type id 6, 8 or 9,
// native byte order): an infinity with its sign, any NaN, and the 10-byte
// form's unnormals (pseudo-zeros among them), pseudo-denormals,
// pseudo-infinities and pseudo-NaNs. Empty for a number and other types.
std::string FloatSpecialText(const std::uint8_t* bytes, std::uint8_t baseId);
// Every text FloatSpecialText gives for the base type: the words a cell of
// that type may show in place of a number. Empty for other types.
std::vector<const char*> FloatSpecialTexts(std::uint8_t baseId);
// A float as the shortest decimal that reads back as it, with a point and
// no exponent ("3.5", "100.0"): a text that writes the value itself, read
// the same whether bare numbers are decimal or hexadecimal. Empty for a
// value that is no number.
std::string ExactDecimalText(double v);
std::string ExactDecimalText(float v);

// The number text of the float formats: fixed-point with `digits` decimals,
// exponent form beyond 2^119 or below 1e-35; rounded to nearest, or with
// towardZero cut (FormatValue cuts a float whose rounded text would lie
// beyond its format's largest value, so that the text reads back).
std::string FormatFloatText(double v, int digits, bool towardZero = false);
