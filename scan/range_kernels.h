#pragma once
// The kernels of the range and not-equal first passes. A family is chosen once
// per pass from the pattern table and the condition, a plan holds the bounds
// in the form each pattern compares in, and each block share runs one loop
// (a template over the sink and the condition) that hands hits to the sink,
// as the exact kernels do (scan/exact_kernels.h).
//
// Integers compare unsigned, or signed when a bound was typed negative
// (TSearchPatternTable::SignedBounds): the value, read signed, then compares
// with the bounds as typed (SignedRangeBound), so that a bound beyond the
// width's signed range counts as that range's end and never wraps. A float
// that is a NaN or an infinity is never in range, whatever the condition.
#include <cstdint>

#include "core/search_patterns.h"
#include "scan/exact_kernels.h"

// The condition of a range pass or sieve: 0..12 (X the value in memory, V1 and
// V2 the bounds): 0 X>=V1, 1 X<=V1, 2 X>V1, 3 X<V1, 4 V1<=X<=V2, 5 V1<X<V2,
// 6 V1<=X<V2, 7 V1<X<=V2, 8 X<V1 or X>V2, 9 X<=V1 or X>=V2, 10 X<=V1 or X>V2,
// 11 X<V1 or X>=V2, 12 X<>V1. Anything above 12 never holds.
using tRangeCondition = std::uint8_t;

template <class T>
constexpr bool RangeHolds(tRangeCondition state, T x, T v1, T v2) {
  switch (state) {
    case 0: return x >= v1;
    case 1: return x <= v1;
    case 2: return x > v1;
    case 3: return x < v1;
    case 4: return v1 <= x && x <= v2;
    case 5: return v1 < x && x < v2;
    case 6: return v1 <= x && x < v2;
    case 7: return v1 < x && x <= v2;
    case 8: return x < v1 || x > v2;
    case 9: return x <= v1 || x >= v2;
    case 10: return x <= v1 || x > v2;
    case 11: return x < v1 || x >= v2;
    case 12: return x != v1;
    default: return false;
  }
}

// A bound as a signed compare takes it: the number typed. Against a value of
// fewer bytes this is the bound clamped to the width's signed range (-5..200
// on one byte holds -5..127), in every width alike, and strict signs and "<>"
// keep their meaning at the range's ends. A bound from 2^63 up that was not
// typed negative (FFFFFFFFFFFFFFFFh beside -5) lies above every signed 8-byte
// value: it is held as such (above), never as the negative number its bits
// would make. Ordered as the numbers they stand for.
struct SignedBound {
  bool above = false;
  std::int64_t value = 0;  // 0 when above

  friend constexpr bool operator<(const SignedBound& a, const SignedBound& b) {
    return a.above != b.above ? b.above : a.value < b.value;
  }
  friend constexpr bool operator>(const SignedBound& a, const SignedBound& b) { return b < a; }
  friend constexpr bool operator<=(const SignedBound& a, const SignedBound& b) { return !(b < a); }
  friend constexpr bool operator>=(const SignedBound& a, const SignedBound& b) { return !(a < b); }
  friend constexpr bool operator==(const SignedBound& a, const SignedBound& b) {
    return a.above == b.above && a.value == b.value;
  }
};

inline SignedBound SignedRangeBound(const TRangeBound& b, bool above) {
  return above ? SignedBound{true, 0} : SignedBound{false, static_cast<std::int64_t>(b.Int64)};
}
inline SignedBound SignedLow(const TSearchPatternTable& t) { return SignedRangeBound(t.RangeLow, t.RangeLowAbove); }
inline SignedBound SignedHigh(const TSearchPatternTable& t) { return SignedRangeBound(t.RangeHigh, t.RangeHighAbove); }

// The condition on a value read signed, against bounds that may lie above
// every signed value.
inline bool SignedRangeHolds(tRangeCondition state, std::int64_t x, SignedBound v1, SignedBound v2) {
  if (!v1.above && !v2.above) return RangeHolds<std::int64_t>(state, x, v1.value, v2.value);
  return RangeHolds<SignedBound>(state, SignedBound{false, x}, v1, v2);
}

// "X < 0" holds for no unsigned value: it asks for the negative ones, so it
// compares signed as a negative bound does (the pass and the sieve alike).
inline void SignedBelowZero(TSearchPatternTable& t, tRangeCondition state) {
  if (state == 3 && t.RangeLow.Int64 == 0) t.SignedBounds = true;
}

enum class RangeFamily : std::uint8_t {
  Int1,
  Int2,
  Int4,
  Int4R,  // 4-byte integer with its bytes reversed
  Int8,
  Float4,
  Float6,
  Float8,
  Float10,
  Inclusive,  // condition 4 over several patterns or a type without its own kernel
  Condition,  // any other condition
};

const char* RangeFamilyName(RangeFamily f);

// The family for the table as prepared and the condition.
RangeFamily ChooseRangeFamily(const TSearchPatternTable& t, tRangeCondition state);

// How a pattern's value is read at a position.
enum class RangeRead : std::uint8_t { None, Int, Float4, Real48, Float8, Ext10 };

struct RangePatternPlan {
  RangeRead read = RangeRead::None;
  std::uint8_t width = 0;  // bytes read
  bool reversed = false;
  std::uint64_t lo = 0, hi = 0;  // integers: the low bytes of the bounds
  // Integers compared signed: the value's sign bit (the width's top bit) and
  // the bounds as typed (SignedRangeBound).
  bool signedInt = false;
  std::uint64_t signBit = 0;
  std::int64_t slo = 0, shi = 0;
  bool above = false;  // a bound lies above every signed value: slo and shi do not tell
  SignedBound wlo, whi;
  // lo and hi, compared as words of the width, give the same answers: false
  // for a signed bound the width cannot hold.
  bool wordBounds = true;
  long double flo = 0.0L, fhi = 0.0L;  // floats: the bounds in extended precision
};

struct RangeKernelPlan {
  RangeFamily family = RangeFamily::Condition;
  tRangeCondition state = 4;
  const TSearchPatternTable* table = nullptr;
  std::uint32_t count = 0;
  RangePatternPlan pattern[kMaxPatterns + 1];
  // The typed families: integers as lo + [0, span], counted up from lo with
  // wrap (so the same test holds a signed range such as -10..10); 4- and
  // 8-byte floats as the key interval of the exact kernels (keys order floats
  // by value), with -0 and +0 both inside and the infinities outside.
  std::uint64_t lo = 0, span = 0;
  bool empty = false;
  bool signedInts = false;  // the table's SignedBounds
};

RangeKernelPlan PlanRangeKernel(const TSearchPatternTable& t, RangeFamily family, tRangeCondition state);

// The value of a 10-byte float at p, false for what is never in range: NaNs,
// infinities and the encodings the x87 unit rejects (unnormals).
bool Extended10Value(const std::uint8_t* p, long double& x);

// The plain scalar answer for one position: the first pattern, from
// PatternCount down to 1, whose value satisfies the condition (and, with
// lastPos, fits there); 0 for none. Every family must agree with it.
std::uint32_t RangeReferenceAt(const RangeKernelPlan& plan, const std::uint8_t* p,
                               const std::uint8_t* const* lastPos);

// The not-equal kernel: the first pattern, in table order, whose bytes differ
// from memory at p and that fits; 0 for none.
std::uint32_t NotEqualReferenceAt(const TSearchPatternTable& t, const std::uint8_t* p,
                                  const std::uint8_t* const* lastPos);

// The pointer offset a hit of pattern j at p carries in a pointer-into-a-block
// pass: the low 32 bits of the upper bound less the integer read there.
std::int32_t RangePointerOffset(const TSearchPatternTable& t, std::uint32_t j, const std::uint8_t* p,
                                bool target64);
