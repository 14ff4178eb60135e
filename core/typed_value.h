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
// (8 bytes hold -2^63 to 2^64 - 1). Unmarked numbers are read in base: the
// base the box showed its number in, or the user's (TypedInputBase, the
// forms without it). A hexadecimal reading still takes a text that cannot be
// hexadecimal (a float's "2.50", an 8-byte integer's 9223372036854775807) as
// the decimal it is, so that a shown value reads back as itself.
// True: ParsedValues slot 1 holds the value, as the writers expect.
bool ReadTypedValue(const std::string& text, std::uint8_t typeId, TInputBase base);
bool ReadTypedValue(const std::string& text, std::uint8_t typeId);

// ReadTypedValue with the refusal said: empty when the text was read.
std::string TypedValueRefusal(const std::string& box, const std::string& text, std::uint8_t typeId, TInputBase base);
std::string TypedValueRefusal(const std::string& box, const std::string& text, std::uint8_t typeId);

// The refusal of the value an entry of integer type id would be given by a
// step ("Set value" 250 with step 5 takes the third 1-byte entry to 260);
// empty when it lies in the type's range, and for every other type.
std::string SteppedValueRefusal(const std::string& box, const std::string& step, std::int64_t value,
                                bool overflow, std::uint8_t typeId);

// The one reading of an integer box (offsets, sizes, counts): a value
// expression whose unmarked numbers are read in base, the base the box shows
// its number in; a letter a-f, a trailing "h", a leading "0x" or "$" makes a
// number hexadecimal. Its integer must lie in [low, high].
std::string IntegerBoxRefusal(const std::string& box, const std::string& text, TInputBase base, std::int64_t low,
                              std::int64_t high, std::int64_t& value);

// A hexadecimal address box: 1 to 16 hexadecimal digits, a trailing "h"
// allowed, blanks around it ignored.
std::string HexAddressRefusal(const std::string& box, const std::string& text, std::uint64_t& value);

// The refusal of a search value that none of the types chosen for the
// search can hold (the caller found no pattern for it).
std::string SearchValueRefusal(const std::string& box, const std::string& text);
