#pragma once
// The conditions of the unknown-value searches: what "changed", "increased",
// "= old + X" and the rest mean for each value type, as one compare of an old
// and a new value that both sieves of an unknown value share (the snapshot
// sieve compares memory with the snapshot, the stored-value sieve with the
// values a step kept).
//
// The 36 codes (tUnknownCondition):
//   0 changed, 1 unchanged        the entry's raw bytes, for every entry
//   2 new > old, 3 <, 4 >=, 5 <=  the typed values
//   6 + 4*s + o                   new SIGN (old OP X)
//   30 + s                        new SIGN (old + X), or new SIGN (old - X)
// with the sign s (0 =, 1 >, 2 >=, 3 <, 4 <=, 5 <>) and the operation o
// (0 plus, 1 minus, 2 times, 3 divided by).
//
// Typed codes apply to the numeric type ids 1..9 and 13..20 only; a text
// entry never meets them. A value the arithmetic cannot form (a float result
// beyond its type's range, a NaN or an infinity anywhere) is no hit, never a
// trap: nothing here raises or lets a floating-point exception through.
#include <cstdint>
#include <string_view>

struct TRangeBound;

using tUnknownCondition = std::uint8_t;
inline constexpr int kUnknownConditionCount = 36;
inline constexpr tUnknownCondition kUnknownChanged = 0;
inline constexpr tUnknownCondition kUnknownUnchanged = 1;

// The code of the dialog's sign ("<>", "=", ">", "<", ">=", "<="), operation
// ("+", "-", "*", "/", "~") and operand text: without an operand the
// operation does not count; a sign or, with an operand, an operation outside
// these gives 0 (changed).
tUnknownCondition UnknownConditionOf(std::string_view Sign, std::string_view Op, std::string_view X);

// The operand X in the forms the types compare with: the integer forms are
// the low bits of the 64-bit one, read unsigned below 8 bytes; the float forms
// are the operand in each float type's own format, held as doubles (the
// 10-byte form as a double in both widths).
struct TUnknownOperand {
  std::uint64_t Int64 = 0;
  double Single = 0, Real48 = 0, Double = 0, Extended = 0;
  static TUnknownOperand FromBound(const TRangeBound& b);
};

// The x87 80-bit extended real as a double, rounded to nearest (ties to
// even): beyond the double range an infinity of its sign, an encoding the
// x87 rejects (an unnormal, a pseudo-NaN, a pseudo-infinity) a NaN, tiny
// values a subnormal or zero.
double X87ToDouble(const std::uint8_t src[10]);

// The float guards: true when neither the old nor the new value is a NaN or
// an infinity. The old value is examined first, and the new one only when
// the old one passed. Zeros of either sign and subnormals pass. The 10-byte
// guard tests each value's double (X87ToDouble) and writes it to its slot
// before testing it, so a failed old value leaves newD untouched.
bool BothFloat4Valid(const std::uint8_t* Old, const std::uint8_t* New);
bool BothFloat8Valid(const std::uint8_t* Old, const std::uint8_t* New);
bool BothFloat10Valid(const std::uint8_t* Old, const std::uint8_t* New, double& OldD, double& NewD);

// Type ids the typed codes apply to.
bool UnknownTypedId(std::uint8_t TypeId);
// The code holds only where the entry's bytes differ (0, 2 and 3): a compare
// may skip stretches whose bytes are equal.
bool UnknownConditionNeedsChange(tUnknownCondition Code);

// One entry at one position: the Size bytes of the old and the new value as
// they lie in memory (reversed types in their reversed order). Codes 0 and 1
// compare the bytes; the typed codes read the values by TypeId.
bool UnknownEntryHits(tUnknownCondition Code, std::uint8_t TypeId, std::uint32_t Size, const std::uint8_t* Old,
                      const std::uint8_t* New, const TUnknownOperand& X);
