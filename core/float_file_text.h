#pragma once
// A float value kept as text (a table file's value and range limits) so that
// reading the text gives back the very bytes it was made from, whatever the
// user's decimals: every number by the fewest digits that read back
// (a 10-byte real by its own 80 bits, past a double's range and precision
// too), the infinities as "Infinity" and "-Infinity", the usual quiet NaN as
// "NaN", and any other pattern that no decimal gives back (a NaN with another
// payload or sign, the 10-byte form's unnormals and pseudo-values, a 6-byte
// real's zero with stray bits) as its name and its bytes in hexadecimal, most
// significant first: "NaN(FFC00001)", "Unnormal(40004000000000000000)".
#include <cstdint>
#include <string>

// The text of a float of base type id 6..9 (bytes in native order); empty
// for another type.
std::string ExactFloatText(const std::uint8_t* bytes, std::uint8_t baseId);

// Reads a text of those forms, or any plain decimal number ("2.5", "-1e-3"),
// into the bytes (native order) of base type id 6..9: a decimal is the value
// of the type nearest to it. False when the text is none of those forms (an
// expression, a hexadecimal integer: another reading may take it), or when it
// is one the type cannot hold; then `why`, when given, is set for the latter
// and left empty for the former.
bool ReadExactFloatText(const std::string& text, std::uint8_t baseId, std::uint8_t* out, std::string* why = nullptr);

// The 6-byte real nearest a plain decimal number (IsPlainDecimal, a sign
// allowed), rounded once from the decimal itself, half away from zero as
// every conversion to the format: never first to a double, whose rounding
// could carry into the 40th bit. False when it lies beyond the format's range
// (dst left alone); below it, six zero bytes.
bool DecimalToReal48(const std::string& text, std::uint8_t out[6]);
