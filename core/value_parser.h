#pragma once
// The value parser: a text the user typed (a number, decimal or hexadecimal,
// or a small expression) becomes the value in every numeric form the program
// searches for, together with the base types the text fits.
//
// GUI thread only: the slot tables and the sub-results are single globals.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/build_width.h"
#include "core/value_types.h"

// The form of the 10-byte type: the x86-64 build keeps and computes it as a
// double, the i386 build as a true 80-bit extended value.
using TExtendedForm = std::conditional_t<kBuild64, double, long double>;

struct TParsedValue {
  std::int64_t IntValue = 0;
  float SingleValue = 0;
  std::uint8_t Real48Value[6] = {};
  double DoubleValue = 0;
  TExtendedForm ExtendedValue = 0;
  bool BitOperation = false;  // made by a bitwise operator or a shift
  // IntValue's bits stand for a number from 2^63 to 2^64 - 1 (an 8-byte
  // value read unsigned), not for the negative number they are as Int64.
  bool IntAbove = false;
};

// How a number without a mark of its base (a letter a-f, a trailing "h", a
// leading "0x") is read: a parameter of every reading, so that a box reads a
// number back in the base it showed it in.
enum class TInputBase : std::uint8_t { Decimal, Hexadecimal };

// The base of numbers the user types, by the option "Hexadecimal input"
// (TSettings.HexadecimalEdit). Only a box that reads what the user types
// asks for it, and hands it to the reader; no reader asks for it itself.
TInputBase TypedInputBase();

// The ten bytes of a 10-byte form as this build holds it (exact on both).
void ExtendedFormToBytes(TExtendedForm value, std::uint8_t dst[10]);

inline constexpr int kParsedSlotCount = 512;
inline constexpr int kMaxSubResults = 1000;

// The slots that ParseValue fills, [1..512]: slot 1 the first value, slot 2 the
// second value of a range, slots 1..N several values or hex-sequence bytes.
extern std::int64_t ParsedInt[kParsedSlotCount + 1];
extern float ParsedSingle[kParsedSlotCount + 1];
extern std::uint8_t ParsedReal48[kParsedSlotCount + 1][6];
extern double ParsedDouble[kParsedSlotCount + 1];
extern TExtendedForm ParsedExtended[kParsedSlotCount + 1];
// The slot's IntAbove: ParsedInt holds a number of 2^63 or more.
extern bool ParsedIntAbove[kParsedSlotCount + 1];
// The text held a number, or made a result on the way, outside
// -2^63 .. 2^64 - 1 (digits beyond what 64 bits hold included): a number
// too large for any integer type, as opposed to a text that is no number.
extern bool ParsedIntOutside[kParsedSlotCount + 1];
// An operator the reading dropped for want of a number beside it ("5+",
// "2*(3+4)x", where "x" is xor), as its shortened sign ('+', 'x', 'l', ...);
// 0 when there was none. A "+" that starts the text or a group is a sign,
// not an operator dropped. A box that reads a text whole refuses such a one.
extern char ParsedLoneOperator[kParsedSlotCount + 1];

// Sub-results of one parse, [1..SubResultCount]; inside the text being
// evaluated sub-result n stands as "$id" n "$".
extern TParsedValue SubResults[kMaxSubResults + 1];
extern int SubResultCount;

// Parses text into the slot and clears the flags of the types it does not fit
// (it never sets one). A number written "0x10" is hexadecimal; a blank
// between two digits ("12 34") fits no numeric type. Returns the value's BitOperation. An empty text clears
// all 12 flags. Throws EOverflow when the 6-byte type is in the flags and the
// value is too large for it. The integer form is exact: a number, or a
// result at any step, outside -2^63 .. 2^64 - 1 clears the integer flags.
// Unmarked numbers are read in base, which the caller chooses.
bool ParseValue(const std::string& text, int slot, TTypeFlags& flags, TInputBase base);

// ParseValue as a box that takes a value of several types reads it (the
// search boxes): a point never stands in a hexadecimal number, so under a
// hexadecimal reading the float types read a text with one as the decimal
// it is, as a box of one float type does (ReadTypedValue), while the other
// types read it in base. The slot holds the float reading then.
bool ParseValueByType(const std::string& text, int slot, TTypeFlags& flags, TInputBase base);

// A number in exponent form ("1e-37", "-2.5E3") as plain decimal digits
// ("0.0...01", "-2500"); empty for any other text. ParseValue reads such a
// text this way whenever the flags hold a float type and hex editing is off.
std::string PlainDecimalOf(std::string_view text);

// Whether a blank stands between two digits of what would otherwise read as
// one number ("12 34"); such a text is refused, not read as 1234.
bool BlankSplitsNumber(std::string_view text);
// A blank-free lower-case text with each "0x" number written with the
// parser's own hexadecimal mark instead ("0x10" -> "10h").
std::string HexPrefixAsMark(std::string text);

// Evaluates a blank-free lower-case text, unmarked numbers in base. A text
// without a result leaves all numeric flags clear and the value's fields
// undefined.
TParsedValue EvaluateExpression(std::string text, TTypeFlags& flags, TInputBase base);
