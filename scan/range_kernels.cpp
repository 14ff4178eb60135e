/*
 * Prepares range passes and gives the scalar answers for single positions. ChooseRangeFamily picks
 * a family from the table and condition, and PlanRangeKernel then turns the table's bounds into
 * per-pattern forms and, for the typed integer and 4- and 8-byte float families, into one start
 * and span. The reference functions go back to the table instead of the prepared bounds, so they
 * can serve as a check on the plan. Pattern numbers start at 1 throughout, which leaves 0 free to
 * mean no hit.
 */
#include "scan/range_kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/real48_ext80.h"
#include "core/value_types.h"

namespace {

// Builds the value byte by byte, so p needs no alignment. The bytes 12h 34h give 3412h, or 1234h
// when reversed.
std::uint64_t littleEndian(const std::uint8_t* p, int width, bool reversed) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= std::uint64_t(p[reversed ? width - 1 - i : i]) << (8 * i);
  return v;
}

// Width 3 keeps four bytes, so a bound of 1000000h stays above every 3-byte value instead of
// wrapping to 0. Width 8 returns early because a shift by 64 is undefined.
std::uint64_t lowBytes(std::uint64_t v, int width) {
  return width >= 8 ? v : v & ((std::uint64_t(1) << (8 * (width == 3 ? 4 : width))) - 1);
}

// Floats ordered as integers: the key of the sign-and-magnitude bits.
template <class Word>
Word floatKey(Word w) {
  constexpr Word high = Word(1) << (sizeof(Word) * 8 - 1);
  // Inverting negatives makes larger magnitudes sort lower, and the set top bit puts positives
  // above them. In 32 bits -0 becomes 7FFFFFFFh and +0 becomes 80000000h, so the two zeros are
  // neighbours.
  return (w & high) ? Word(~w) : Word(w | high);
}

// [lo, hi] of finite floats as an interval of keys; false when empty.
template <class Float, class Word>
bool keyInterval(Float lo, Float hi, std::uint64_t& keyLo, std::uint64_t& span) {
  if (!(lo <= hi)) return false;  // NaN bounds too
  constexpr Float big = std::numeric_limits<Float>::max();
  // Pulling infinite bounds in to the largest finite value keeps the keys of infinities outside
  // the interval.
  if (lo < -big) lo = -big;
  if (hi > big) hi = big;
  if (lo > hi) return false;  // both bounds the same infinity
  if (lo == 0) lo = -Float(0);  // -0 equals 0: both lie inside
  if (hi == 0) hi = Float(0);
  Word a, b;
  std::memcpy(&a, &lo, sizeof a);
  std::memcpy(&b, &hi, sizeof b);
  keyLo = floatKey(a);
  // Keys rise with the floats, so this cannot wrap once lo <= hi. The range 0..0 gives span 1,
  // which covers both zeros.
  span = Word(floatKey(b) - floatKey(a));
  return true;
}

// The integer of width bytes (its top bit the sign) as a 64-bit signed number.
std::int64_t signExtend(std::uint64_t v, int bytes) {
  if (bytes >= 8) return static_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t(1) << (8 * bytes - 1);
  v &= (sign << 1) - 1;
  // Flipping the sign bit and subtracting it again carries the sign upward: FBh on one byte
  // becomes 7Bh, less 80h is -5.
  return static_cast<std::int64_t>((v ^ sign) - sign);
}

// The signed range of a width: [-2^(8 bytes - 1), 2^(8 bytes - 1) - 1].
std::int64_t signedMax(int bytes) {
  return bytes >= 8 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t(1) << (8 * bytes - 1)) - 1;
}
bool fitsSigned(std::int64_t v, int bytes) { return v >= -signedMax(bytes) - 1 && v <= signedMax(bytes); }

}  // namespace

const char* RangeFamilyName(RangeFamily f) {
  // Indexed by the enumerator's value, so the names must stay in the order of RangeFamily.
  static const char* const names[] = {"Range1byte",   "Range2byte",   "Range4byte",  "Range4Rbyte",
                                      "Range8byte",   "Range4Float",  "Range6Float", "Range8Float",
                                      "Range10Float", "RangeT4",      "Range"};
  return names[static_cast<int>(f)];
}

RangeFamily ChooseRangeFamily(const TSearchPatternTable& t, tRangeCondition state) {
  // The typed families test one closed interval, which only condition 4 describes.
  if (state != 4) return RangeFamily::Condition;
  if (t.PatternCount != 1) return RangeFamily::Inclusive;
  switch (t.PatternType[1]) {
    case 1: return RangeFamily::Int1;
    case 2: return RangeFamily::Int2;
    case 4: return RangeFamily::Int4;
    case 5: return RangeFamily::Int8;
    case 6: return RangeFamily::Float4;
    case 7: return RangeFamily::Float6;
    case 8: return RangeFamily::Float8;
    case 9: return RangeFamily::Float10;
    case 15: return RangeFamily::Int4R;
    default: return RangeFamily::Inclusive;
  }
}

bool Extended10Value(const std::uint8_t* p, long double& x) {
  const unsigned exponent = (unsigned(p[9] & 0x7F) << 8) | p[8];
  // This exponent marks infinities and NaNs. Exponent 0 passes both tests, so zeros and denormals
  // are still converted.
  if (exponent == 0x7FFF) return false;
  if (exponent != 0 && !(p[7] & 0x80)) return false;  // unnormal
  x = Extended80ToLongDouble(p);
  return true;
}

// The plan keeps a pointer to t, so the table must outlive it and stay unchanged while the plan is
// used. PatternCount may not exceed kMaxPatterns, the last index of plan.pattern.
RangeKernelPlan PlanRangeKernel(const TSearchPatternTable& t, RangeFamily family, tRangeCondition state) {
  RangeKernelPlan plan;
  plan.family = family;
  plan.state = state;
  plan.table = &t;
  plan.count = static_cast<std::uint32_t>(t.PatternCount);
  const TRangeBound& L = t.RangeLow;
  const TRangeBound& H = t.RangeHigh;
  for (std::uint32_t j = 1; j <= plan.count; ++j) {
    RangePatternPlan& pp = plan.pattern[j];
    const SplitType id = SplitTypeId(t.PatternType[j]);
    pp.reversed = id.reversed;
    switch (id.base) {
      case 1: case 2: case 3: case 4: case 5:
        pp.read = RangeRead::Int;
        pp.width = id.base == 5 ? 8 : id.base;
        pp.lo = lowBytes(L.Int64, pp.width);
        pp.hi = lowBytes(H.Int64, pp.width);
        if (t.SignedBounds) {
          pp.signedInt = true;
          pp.signBit = std::uint64_t(1) << (8 * pp.width - 1);
          pp.wlo = SignedLow(t);
          pp.whi = SignedHigh(t);
          pp.above = pp.wlo.above || pp.whi.above;
          pp.slo = pp.wlo.value;
          pp.shi = pp.whi.value;
          // For -5..200 on one byte 200 does not fit, so this is false: cut to a byte, 200 would
          // read as -56.
          pp.wordBounds = !pp.above && fitsSigned(pp.slo, pp.width) && fitsSigned(pp.shi, pp.width);
        }
        break;
      case 6:
        pp.read = RangeRead::Float4, pp.width = 4, pp.flo = L.Single, pp.fhi = H.Single;
        break;
      case 7:
        pp.read = RangeRead::Real48, pp.width = 6;
        pp.flo = Real48ToExtended(L.Real48), pp.fhi = Real48ToExtended(H.Real48);
        break;
      case 8:
        pp.read = RangeRead::Float8, pp.width = 8, pp.flo = L.Double, pp.fhi = H.Double;
        break;
      case 9:
        pp.read = RangeRead::Ext10, pp.width = 10, pp.flo = L.Extended, pp.fhi = H.Extended;
        break;
      default:
        pp.read = RangeRead::None;
        break;
    }
  }
  plan.signedInts = t.SignedBounds;
  // With signed bounds the lo and hi passed in are replaced by the clamped typed bounds; otherwise
  // they are used as given.
  auto ints = [&](std::uint64_t lo, std::uint64_t hi, int bytes) {
    if (t.SignedBounds) {
      // The inclusive range within the width's signed values; a bound above
      // them all holds every value below it, and none above it.
      const SignedBound l = SignedLow(t), h = SignedHigh(t);
      const std::int64_t a = l.above ? signedMax(bytes) : std::max(l.value, -signedMax(bytes) - 1);
      const std::int64_t b = h.above ? signedMax(bytes) : std::min(h.value, signedMax(bytes));
      // Each bound is clamped only towards its own end, so a range wholly outside the width turns
      // out empty: 200..300 on one byte gives a = 200 and b = 127.
      plan.empty = l.above || a > b;
      lo = static_cast<std::uint64_t>(a);
      hi = static_cast<std::uint64_t>(b);
    } else {
      plan.empty = lo > hi;
    }
    plan.lo = lo;
    // For -5..200 on one byte the clamped range is -5..127, so the span is 132.
    plan.span = hi - lo;  // the kernels take it modulo their width
  };
  switch (family) {
    case RangeFamily::Int1: ints(L.Int8, H.Int8, 1); break;
    case RangeFamily::Int2: ints(L.Int16, H.Int16, 2); break;
    case RangeFamily::Int4:
    // Reversal concerns the value read from memory, not the bounds, so both families share one
    // interval.
    case RangeFamily::Int4R: ints(L.Int32, H.Int32, 4); break;
    case RangeFamily::Int8: ints(L.Int64, H.Int64, 8); break;
    case RangeFamily::Float4:
      plan.empty = !keyInterval<float, std::uint32_t>(L.Single, H.Single, plan.lo, plan.span);
      break;
    case RangeFamily::Float8:
      plan.empty = !keyInterval<double, std::uint64_t>(L.Double, H.Double, plan.lo, plan.span);
      break;
    case RangeFamily::Float6:
    case RangeFamily::Float10:
      // Written as a negated <= so that a NaN bound also makes the plan empty.
      plan.empty = !(plan.pattern[1].flo <= plan.pattern[1].fhi);
      break;
    default: break;
  }
  if (plan.count == 0) plan.empty = true;
  return plan;
}

// Without lastPos no fit is tested, so the caller must ensure that every pattern's width is
// readable at p.
std::uint32_t RangeReferenceAt(const RangeKernelPlan& plan, const std::uint8_t* p,
                               const std::uint8_t* const* lastPos) {
  // Straight from the table: the bounds as the slots hold them, the value
  // read byte by byte.
  const TSearchPatternTable& t = *plan.table;
  const std::uint8_t state = plan.state;
  for (std::uint32_t j = static_cast<std::uint32_t>(t.PatternCount); j >= 1; --j) {
    // A null entry skips the pattern; otherwise lastPos[j] is the last start that still counts,
    // itself included.
    if (lastPos && !(lastPos[j] && p <= lastPos[j])) continue;
    const SplitType id = SplitTypeId(t.PatternType[j]);
    bool holds = false;
    if (id.base >= 1 && id.base <= 5) {
      const int width = id.base == 5 ? 8 : id.base;
      const std::uint64_t x = littleEndian(p, width, id.reversed);
      const std::uint64_t lo = lowBytes(t.RangeLow.Int64, width), hi = lowBytes(t.RangeHigh.Int64, width);
      if (t.SignedBounds) {
        holds = SignedRangeHolds(state, signExtend(x, width), SignedLow(t), SignedHigh(t));
      } else {
        holds = RangeHolds<std::uint64_t>(state, x, lo, hi);
      }
    } else if (id.base >= 6 && id.base <= 9) {
      static const int widths[] = {4, 6, 8, 10};
      const int width = widths[id.base - 6];
      std::uint8_t v[16] = {};
      // Reversed values are put back in order here, so the decoders below need only one byte
      // order.
      for (int i = 0; i < width; ++i) v[i] = p[id.reversed ? width - 1 - i : i];
      long double x = 0, lo = 0, hi = 0;
      bool ok = true;
      switch (id.base) {
        case 6: { float f; std::memcpy(&f, v, 4); x = f; lo = t.RangeLow.Single; hi = t.RangeHigh.Single; break; }
        case 7: x = Real48ToDouble(v); lo = Real48ToDouble(t.RangeLow.Real48); hi = Real48ToDouble(t.RangeHigh.Real48); break;
        case 8: { double d; std::memcpy(&d, v, 8); x = d; lo = t.RangeLow.Double; hi = t.RangeHigh.Double; break; }
        case 9: ok = Extended10Value(v, x); lo = t.RangeLow.Extended; hi = t.RangeHigh.Extended; break;
      }
      // The finite test must come first: conditions such as 8 or 12 would otherwise hold for an
      // infinity, and 12 for a NaN too.
      holds = ok && std::isfinite(x) && RangeHolds<long double>(state, x, lo, hi);
    }
    if (holds) return j;
  }
  return 0;
}

// Unlike RangeReferenceAt, this needs a lastPos array, as it is read without a null test. A
// pattern of size 0 never differs and so is never returned.
std::uint32_t NotEqualReferenceAt(const TSearchPatternTable& t, const std::uint8_t* p,
                                  const std::uint8_t* const* lastPos) {
  for (std::uint32_t j = 1; j <= t.PatternCount; ++j) {
    if (!(lastPos[j] && p <= lastPos[j])) continue;
    for (std::uint64_t i = 0; i < t.PatternSize[j]; ++i)
      if (p[i] != t.PatternBytes[j][i]) return j;
  }
  return 0;
}

std::int32_t RangePointerOffset(const TSearchPatternTable& t, std::uint32_t j, const std::uint8_t* p,
                                bool target64) {
  const SplitType id = SplitTypeId(t.PatternType[j]);
  if (id.base != 4 && id.base != 5) return 0;
  const std::uint64_t v = littleEndian(p, id.base == 5 ? 8 : 4, id.reversed);
  const std::uint32_t bound = target64 ? static_cast<std::uint32_t>(t.RangeHigh.Int64) : t.RangeHigh.Int32;
  // The subtraction wraps modulo 2^32 and is then read as signed: bound 1000h gives 16 for the
  // value FF0h and -16 for 1010h. The upper half of an 8-byte value plays no part.
  return static_cast<std::int32_t>(bound - static_cast<std::uint32_t>(v));
}
