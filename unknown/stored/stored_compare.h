#pragma once
// The comparisons of the stored-value sieve: the value a result holds now
// (new) against the value stored for it by the step before (old), under the
// condition code of the pass, with the operand X on the stored side
// (new = old + X, never new - X = old).
//
//   code  0 changed      1 unchanged    (raw bytes, every type)
//         2 new > old    3 new < old
//         6 new = old+X  7 new = old-X  30 new = old+X or new = old-X
//
// The typed codes by family:
// - integers (ids 1-5, 13-16): no change test; three arithmetic classes:
//   exact whole numbers (1, 2, 13: old - X may be negative and then equals
//   no value), modulo 2^32 unsigned (3, 14, 4, 15; the 3-byte types do not
//   wrap at 24 bits), modulo 2^64 signed (5, 16);
// - 4- and 8-byte floats (6, 17, 8, 19): old or new not finite is no match;
//   T = old +- X in double, rounded once more to single for the 4-byte ids;
// - 6-byte reals (7, 18): T rounded to a 6-byte real (a result beyond its
//   range is no match, under code 30 before old - X is tried);
// - 10-byte reals (9, 20): old and new rounded to double; not finite there
//   is no match; T in double.
// For every float and real, codes 6, 7 and 30 need T (code 30: old + X)
// to differ from old: an operation that leaves old as it is never matches.
// Code 30's old - X is never rounded to the type's width.
//
// Pure functions of their arguments: no state, no allocation, safe on any
// thread. They expect round-to-nearest on the calling thread.
#include <cstdint>
#include <string_view>

#include "core/search_patterns.h"

enum : std::uint8_t {
  kStoredChanged = 0,
  kStoredUnchanged = 1,
  kStoredGreater = 2,
  kStoredLess = 3,
  kStoredPlusX = 6,
  kStoredMinusX = 7,
  kStoredPlusMinusX = 30,
};

// The condition code of a pass from the dialog's relation, operation and
// operand: without an operand "<>" 0, "=" 1, ">" 2, "<" 3 (the operation
// does not count); with one, "=" and "+" 6, "-" 7, "~" 30. -1 for anything
// else.
int StoredConditionCode(std::string_view sign, std::string_view op, std::string_view x);

// The typed comparison of one pattern type (codes 2, 3, 6, 7, 30): the
// type's size in bytes is readable at oldBytes and newBytes. The operand's
// form for the type comes from x (the integer forms are the operand's low
// bits; the 6-byte real form in x.Real48, the 10-byte one as a double in
// x.Extended). False for a type id without a typed comparison (texts).
bool MatchIntegerValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* oldBytes,
                       const std::uint8_t* newBytes, const TRangeBound& x);
bool MatchFloatValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* oldBytes,
                     const std::uint8_t* newBytes, const TRangeBound& x);
bool MatchRealValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* oldBytes,
                    const std::uint8_t* newBytes, const TRangeBound& x);
// By type id: one of the three above, or false.
bool MatchTypedValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* oldBytes,
                     const std::uint8_t* newBytes, const TRangeBound& x);

// value rounded to a 6-byte real and read back (40 significant bits, half
// away from zero; below the format's range +0). False when the rounded
// magnitude is beyond the format's range (infinities and NaNs included):
// the non-throwing form of the 6-byte real conversion.
bool RoundToReal48(double value, double& out);
