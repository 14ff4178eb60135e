#pragma once
// Values the user types into a box before they are written to the target or
// stored: the whole text must read, as a value of the box's type or as a
// number of the box's range. A refusal is the text of a message that names
// the box, the text and what the box accepts; empty means the text was read.
// GUI thread only (the value parser's tables).
#include <cstdint>
#include <string>

#include "core/value_parser.h"

// The one reading of a value text for an entry of base type id (1..12; the
// byte block, 25, takes any text), for every box that takes a value and for
// the writers behind them: the text must read whole for that type alone and
// its value, an expression's result included, must lie in the type's range
// (8 bytes hold -2^63 to 2^64 - 1). Whole: no operator dropped for want of a
// number beside it ("5+", "2*(3+4)x"); a float type takes no bit operator
// (a bit pattern, not the number typed) and no NaN or infinite result. Unmarked numbers are read in base, which
// the box chooses: the user's (TypedInputBase) for what is typed, and a box
// shows a stored number so that it reads back in that base. A hexadecimal
// reading takes a float's text with a point ("2.50") as the decimal it is,
// since no hexadecimal number has one; digits are never read in the other
// base, so 17 digits or more are too large for a hexadecimal reading.
// True: ParsedValues slot 1 holds the value, as the writers expect.
bool ReadTypedValue(const std::string& text, std::uint8_t typeId, TInputBase base);

// ReadTypedValue with the refusal said: empty when the text was read. A
// number past 64 bits is said to be too large, however it was written; an
// empty (or blank) text for a numeric type is said to be no value; text left
// over, a bit operator on a float or a result that is no number is said so,
// before any range.
std::string TypedValueRefusal(const std::string& box, const std::string& text, std::uint8_t typeId, TInputBase base);

// The text a box starts with for a value shown as `shown` (in hexadecimal
// digits when shownInHex, else in decimal), so that it reads back in base
// as the same value: bare hexadecimal digits read in decimal get their "h";
// decimal digits read in hexadecimal become hexadecimal with its mark
// ("16" -> "10h", "-100" -> "-64h"); a float without a point gets one
// ("255" -> "255.", "1E+20" -> "1.E+20"), which keeps it decimal. Texts of
// other types, and texts that are no number, stay as they are.
std::string EditTextOfShownValue(const std::string& shown, std::uint8_t typeId, bool shownInHex, TInputBase base);

// The option that makes bare numbers hexadecimal, named as the options
// window names it (the language plugin's text), for messages.
std::string HexInputOptionName();

// The refusal of the value an entry of integer type id would be given by a
// step ("Set value" 250 with step 5 takes the third 1-byte entry to 260);
// empty when it lies in the type's range, and for every other type.
// value and above as in a parser slot (above: 2^63 and up); overflow: the
// value lies beyond -2^63 .. 2^64 - 1, outside every integer type.
std::string SteppedValueRefusal(const std::string& box, const std::string& step, std::int64_t value, bool above,
                                bool overflow, std::uint8_t typeId);

// The refusal of an arrow's step (+1 or -1) of the number a box shows that
// would take it out of the range of type id (1..9), or for 0 out of every
// number the parser holds (an integer -2^63 .. 2^64 - 1, a float short of
// infinity): the box keeps its text rather than wrap or overflow.
std::string SteppedTextRefusal(const std::string& box, const std::string& text, int step, std::uint8_t typeId);

// The refusal of Set value's step that would take an entry of float type id
// (6..9) past its type's largest value (to infinity, or beyond the 6-byte
// real's range).
std::string SteppedFloatRefusal(const std::string& box, const std::string& step, std::uint8_t typeId);

// The significant bits a Float 10 bytes value typed or stepped is written
// with: a double's 53 in the 64-bit build, the 10-byte real's own 64 in the
// i386 one.
int FloatTenStepDigits();
// The refusal of an arrow's step (+1 or -1) in a Float 10 bytes box where 1
// is below that precision: the step would keep the value or skip the
// values between, which the type holds.
std::string SteppedPrecisionRefusal(const std::string& box, const std::string& text, int step);

// The one reading of an integer box (offsets, sizes, counts): a value
// expression whose unmarked numbers are read in base, the base the box shows
// its number in; a letter a-f, a trailing "h", a leading "0x" or "$" makes a
// number hexadecimal. Its integer must lie in [low, high].
std::string IntegerBoxRefusal(const std::string& box, const std::string& text, TInputBase base, std::int64_t low,
                              std::int64_t high, std::int64_t& value);

// A hexadecimal address box: 1 to 16 hexadecimal digits, a trailing "h" or a
// leading "0x" allowed (the marks the value boxes take), blanks around it
// ignored. ReadAddressText is the reading without the refusal.
bool ReadAddressText(const std::string& text, std::uint64_t& value);
std::string HexAddressRefusal(const std::string& box, const std::string& text, std::uint64_t& value);

// The refusal of a search value that none of the types chosen for the
// search of kind (tSearchMode: the pointer kinds have their own type) can
// hold (the caller found no pattern for it).
std::string SearchValueRefusal(const std::string& box, const std::string& text, std::uint8_t kind = 0);
