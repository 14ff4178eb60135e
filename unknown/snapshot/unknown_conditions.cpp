/*
 * Decides for one entry at a time whether its new value stands in the asked relation to its old
 * one. UnknownConditionOf turns the dialog's texts into a code, and FromBound prepares the operand
 * once for the compares that follow. UnknownEntryHits settles codes 0 and 1 on raw bytes; for the
 * rest it splits the code with decode, reads both values in the entry's byte order and hands them
 * to intHits or floatHits, which form the target from old and X and put the sign to holds. No
 * state is kept between calls.
 */
#include "unknown/snapshot/unknown_conditions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/real48_ext80.h"
#include "core/search_patterns.h"
#include "core/value_types.h"

namespace {

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Sign numbers of the codes: 0 =, 1 >, 2 >=, 3 <, 4 <=, 5 <>.
template <class T>
bool holds(int s, T n, T t) {
  switch (s) {
    case 0: return n == t;
    case 1: return n > t;
    case 2: return n >= t;
    case 3: return n < t;
    case 4: return n <= t;
    default: return n != t;
  }
}

// op: -1 a plain compare of new with old (codes 2..5), 0..3 plus, minus,
// times, divided by, 4 plus or minus (codes 30..35).
void decode(tUnknownCondition code, int& s, int& op) {
  // Codes 0 and 1 must not get here, since the index would be negative; UnknownEntryHits answers
  // them beforehand.
  static constexpr int kPlain[] = {1, 3, 2, 4};  // codes 2..5: >, <, >=, <=
  if (code <= 5) {
    s = kPlain[code - 2];
    op = -1;
  } else if (code <= 29) {
    // Inverse of the packing in UnknownConditionOf: code 17 gives 11, so s = 2 and op = 3, new >=
    // old / X.
    s = (code - 6) / 4;
    op = (code - 6) % 4;
  } else {
    s = code - 30;
    op = 4;
  }
}

// Integer arithmetic of the three families.
struct ExactInts {  // 1- and 2-byte values: no wrap-around, differences may be negative
  using T = std::int64_t;
  // Operands are at most 65535, so even the product fits. With old 3 and X 5 the difference is -2,
  // which no unsigned new value equals but every one exceeds.
  static T plus(T a, T b) { return a + b; }
  static T minus(T a, T b) { return a - b; }
  static T times(T a, T b) { return a * b; }
  static T div(T a, T b) { return a / b; }
};
// A 3-byte sum is not cut to 24 bits: 0xFFFFFF + 1 is 0x1000000, which no 3-byte new value equals.
struct Mod32 {  // 3- and 4-byte values: unsigned, modulo 2^32
  using T = std::uint32_t;
  static T plus(T a, T b) { return a + b; }
  static T minus(T a, T b) { return a - b; }
  static T times(T a, T b) { return a * b; }
  static T div(T a, T b) { return a / b; }
};
struct Mod64 {  // 8-byte values: signed, modulo 2^64 (formed unsigned: signed overflow is undefined)
  using T = std::int64_t;
  static T wrap(std::uint64_t v) { return static_cast<T>(v); }
  static T plus(T a, T b) { return wrap(std::uint64_t(a) + std::uint64_t(b)); }
  static T minus(T a, T b) { return wrap(std::uint64_t(a) - std::uint64_t(b)); }
  static T times(T a, T b) { return wrap(std::uint64_t(a) * std::uint64_t(b)); }
  // The one quotient that does not fit wraps to itself, as the other
  // operations wrap; the processor would trap on it.
  static T div(T a, T b) {
    // Dividing the lowest 64-bit value by -1 gives that value again; for other dividends this is
    // the plain negation.
    if (b == -1) return wrap(0 - std::uint64_t(a));
    return a / b;
  }
};

template <class F>
bool intHits(int s, int op, typename F::T o, typename F::T n, typename F::T x) {
  using T = typename F::T;
  if (op < 0) return holds<T>(s, n, o);
  // Zero times anything is zero, so without this test memory that stays zero would meet "=" at
  // every position.
  if (op == 2 && o == 0 && n == 0) return false;
  // X is tested before the division below, which must not see a zero divisor. Integer quotients
  // truncate: old 7, X 2 gives 3.
  if (op == 3 && (x == 0 || (o == 0 && n == 0))) return false;
  switch (op) {
    case 0: return holds<T>(s, n, F::plus(o, x));
    case 1: return holds<T>(s, n, F::minus(o, x));
    case 2: return holds<T>(s, n, F::times(o, x));
    case 3: return holds<T>(s, n, F::div(o, x));
    // Either side is enough: with "=", old 10 and X 3, both 13 and 7 hit.
    default: return holds<T>(s, n, F::plus(o, x)) || holds<T>(s, n, F::minus(o, x));
  }
}

enum class Precision { Single, Real48, Double };

// t rounded to the entry's precision; false when it cannot be formed there.
bool roundTo(Precision p, double t, double& out) {
  if (!std::isfinite(t)) return false;
  switch (p) {
    case Precision::Single: {
      const float f = static_cast<float>(t);
      if (!std::isfinite(f)) return false;
      out = f;
      return true;
    }
    case Precision::Real48: {
      std::uint8_t b[6];
      // From 1e38 up the conversion may raise EOverflow, which becomes a plain "no target" here,
      // so a large sum does not end the search.
      if (std::fabs(t) < 1e38) {
        DoubleToReal48(t, b);
      } else {
        try {
          DoubleToReal48(t, b);
        } catch (const EOverflow&) {
          return false;
        }
      }
      // Decoding the six bytes again gives the double that a stored value of this type reads as,
      // so that equality with new can hold.
      out = Real48ToDouble(b);
      return true;
    }
    default:
      out = t;
      return true;
  }
}

bool floatHits(int s, int op, double o, double n, double x, Precision p) {
  if (op < 0) return holds<double>(s, n, o);
  if (op == 2 && o == 0 && n == 0) return false;
  if (op == 3 && (x == 0 || (o == 0 && n == 0))) return false;
  double raw;
  switch (op) {
    case 1: raw = o - x; break;
    case 2: raw = o * x; break;
    case 3: raw = o / x; break;
    default: raw = o + x; break;
  }
  double t;
  // The target must be rounded like the stored value: old 1, X 3 under "/" gives a double that no
  // single equals until it is rounded to one. A target equal to old is refused under every sign,
  // so an X too small to count finds nothing: single 16777216 + 1 rounds back to 16777216. For op
  // 4 this test looks at the plus side alone, and a failure there also drops the minus side.
  if (!roundTo(p, raw, t) || t == o) return false;
  if (op != 4) return holds<double>(s, n, t);
  // The minus side is the double difference, not rounded to the entry's precision.
  const double other = o - x;
  if (!std::isfinite(other)) return false;
  return holds<double>(s, n, t) || holds<double>(s, n, other);
}

// Put together bytewise so that no fourth byte is touched; the entry may end at the buffer's last
// byte. Bytes 01 02 03 give 0x030201.
std::uint32_t read24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16); }
std::uint32_t read24Reversed(const std::uint8_t* p) { return p[2] | (p[1] << 8) | (std::uint32_t(p[0]) << 16); }

// Goes through a byte array because an entry may lie at an unaligned position.
template <class T>
T readAs(const std::uint8_t* p, bool reversed) {
  std::uint8_t b[sizeof(T)];
  if (reversed)
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = p[sizeof(T) - 1 - i];
  else
    std::memcpy(b, p, sizeof(T));
  T v;
  std::memcpy(&v, b, sizeof(T));
  return v;
}

// The two buffers must not overlap, as bytes already written would be read again.
void reversedCopy(const std::uint8_t* p, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = p[n - 1 - i];
}

bool float4Valid(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  // An exponent field of all ones marks both infinities and NaNs, so one mask test covers them
  // without loading the value as a float.
  return (v & 0x7F800000u) != 0x7F800000u;
}
bool float8Valid(const std::uint8_t* p) {
  return (load64(p) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}

}  // namespace

tUnknownCondition UnknownConditionOf(std::string_view Sign, std::string_view Op, std::string_view X) {
  // The order here is the sign numbering that holds and decode use; kPlain below runs parallel to
  // it.
  static constexpr std::string_view kSigns[] = {"=", ">", ">=", "<", "<=", "<>"};
  static constexpr tUnknownCondition kPlain[] = {1, 2, 4, 3, 5, 0};
  int s = -1;
  for (int i = 0; i < 6; ++i)
    if (Sign == kSigns[i]) s = i;
  if (s < 0) return 0;
  if (X.empty()) return kPlain[s];
  static constexpr std::string_view kOps[] = {"+", "-", "*", "/"};
  // For example ">=" with "-" is s = 2, o = 1 and gives 6 + 8 + 1 = 15.
  for (int o = 0; o < 4; ++o)
    if (Op == kOps[o]) return static_cast<tUnknownCondition>(6 + 4 * s + o);
  if (Op == "~") return static_cast<tUnknownCondition>(30 + s);
  return 0;
}

TUnknownOperand TUnknownOperand::FromBound(const TRangeBound& b) {
  TUnknownOperand x;
  x.Int64 = b.Int64;
  x.Single = b.Single;
  x.Real48 = Real48ToDouble(b.Real48);
  x.Double = b.Double;
  x.Extended = b.Extended;
  return x;
}

double X87ToDouble(const std::uint8_t src[10]) {
  const bool negative = (src[9] & 0x80) != 0;
  const int exponent = ((src[9] & 0x7F) << 8) | src[8];
  const std::uint64_t mant = load64(src);
  const double sign = negative ? -1.0 : 1.0;
  if (exponent == 0x7FFF) {
    if (mant == 0x8000000000000000ull) return sign * std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();  // NaNs, pseudo-NaNs and pseudo-infinities
  }
  // The format stores its leading 1 explicitly in bit 63; a nonzero exponent without it is not a
  // valid number.
  if (exponent != 0 && (mant >> 63) == 0) return std::numeric_limits<double>::quiet_NaN();  // unnormal
  // Zero has to leave here, because the search for the leading bit below would find none.
  if (mant == 0) return sign * 0.0;
  // value = mant * 2^e; denormals and pseudo-denormals have the exponent of 1.
  const int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
  int top = 63;
  while (((mant >> top) & 1) == 0) --top;
  const int lead = e + top;  // exponent of the leading bit
  // Significant bits a double keeps here: 53, fewer below the normal range.
  const int keep = lead >= -1022 ? 53 : lead + 1075;
  // Low bits to drop. For 1.0, e is -63 and top 63, so lead is 0 and shift 11; q becomes 2^52 and
  // is scaled by 2^-52.
  const int shift = top + 1 - keep;
  std::uint64_t q = mant;
  if (shift > 0) {
    std::uint64_t rem = 0, half = 0;
    if (shift > 64) {
      q = 0;  // less than half the smallest subnormal
    } else if (shift == 64) {
      // Handled apart because shifting a 64-bit value by 64 is undefined. The whole mantissa is
      // the remainder, and exactly half rounds to the even zero.
      q = 0;
      rem = mant;
      half = 1ull << 63;
    } else {
      q = mant >> shift;
      rem = mant & ((1ull << shift) - 1);
      half = 1ull << (shift - 1);
    }
    if (shift <= 64 && (rem > half || (rem == half && (q & 1)))) ++q;
  }
  // q has at most 54 bits: exact as a double; the scaling is exact or overflows.
  return sign * std::ldexp(static_cast<double>(q), e + (shift > 0 ? shift : 0));
}

bool BothFloat4Valid(const std::uint8_t* Old, const std::uint8_t* New) {
  return float4Valid(Old) && float4Valid(New);
}

bool BothFloat8Valid(const std::uint8_t* Old, const std::uint8_t* New) {
  return float8Valid(Old) && float8Valid(New);
}

bool BothFloat10Valid(const std::uint8_t* Old, const std::uint8_t* New, double& OldD, double& NewD) {
  OldD = X87ToDouble(Old);
  if (!std::isfinite(OldD)) return false;
  NewD = X87ToDouble(New);
  return std::isfinite(NewD);
}

// Ids 13..20 are the byte-reversed forms of 2..9, a distance of 11 that UnknownEntryHits relies
// on.
bool UnknownTypedId(std::uint8_t TypeId) { return (TypeId >= 1 && TypeId <= 9) || (TypeId >= 13 && TypeId <= 20); }

// The other codes can hold on equal bytes: 5 to 5 meets new > old - X with X = 1, so skipping
// equal stretches would lose hits.
bool UnknownConditionNeedsChange(tUnknownCondition Code) { return Code == 0 || Code == 2 || Code == 3; }

bool UnknownEntryHits(tUnknownCondition Code, std::uint8_t TypeId, std::uint32_t Size, const std::uint8_t* Old,
                      const std::uint8_t* New, const TUnknownOperand& X) {
  // Comes before the type test, so entries without a typed reading, such as text, can still be
  // found as changed or unchanged.
  if (Code <= 1) return (std::memcmp(Old, New, Size) == 0) == (Code == 1);
  if (Code >= kUnknownConditionCount || !UnknownTypedId(TypeId)) return false;
  int s, op;
  decode(Code, s, op);
  const bool reversed = TypeId >= 13;
  switch (reversed ? TypeId - 11 : TypeId) {
    case 1:
      // X keeps its low byte only: 300 compares as 44, and -1 as 255.
      return intHits<ExactInts>(s, op, Old[0], New[0], static_cast<std::uint8_t>(X.Int64));
    case 2:
      return intHits<ExactInts>(s, op, readAs<std::uint16_t>(Old, reversed), readAs<std::uint16_t>(New, reversed),
                                static_cast<std::uint16_t>(X.Int64));
    case 3:
      return intHits<Mod32>(s, op, reversed ? read24Reversed(Old) : read24(Old),
                            reversed ? read24Reversed(New) : read24(New), static_cast<std::uint32_t>(X.Int64));
    case 4:
      return intHits<Mod32>(s, op, readAs<std::uint32_t>(Old, reversed), readAs<std::uint32_t>(New, reversed),
                            static_cast<std::uint32_t>(X.Int64));
    case 5:
      // Signed, unlike the shorter types: eight bytes of FF read as -1 and are less than 1, while
      // four of them read as 4294967295.
      return intHits<Mod64>(s, op, readAs<std::int64_t>(Old, reversed), readAs<std::int64_t>(New, reversed),
                            static_cast<std::int64_t>(X.Int64));
    case 6: {
      std::uint8_t o[4], n[4];
      // The bytes are turned before the guard, which looks for the exponent at its place in the
      // normal order. Old and New then point at the local copies.
      if (reversed) {
        reversedCopy(Old, o, 4);
        reversedCopy(New, n, 4);
        Old = o;
        New = n;
      }
      if (!BothFloat4Valid(Old, New)) return false;
      float fo, fn;
      std::memcpy(&fo, Old, 4);
      std::memcpy(&fn, New, 4);
      return floatHits(s, op, fo, fn, X.Single, Precision::Single);
    }
    case 7: {
      std::uint8_t o[6], n[6];
      if (reversed) {
        reversedCopy(Old, o, 6);
        reversedCopy(New, n, 6);
      } else {
        std::memcpy(o, Old, 6);
        std::memcpy(n, New, 6);
      }
      // No guard is needed before this call, since the 6-byte format has no encoding for a NaN or
      // an infinity.
      return floatHits(s, op, Real48ToDouble(o), Real48ToDouble(n), X.Real48, Precision::Real48);
    }
    case 8: {
      std::uint8_t o[8], n[8];
      if (reversed) {
        reversedCopy(Old, o, 8);
        reversedCopy(New, n, 8);
        Old = o;
        New = n;
      }
      if (!BothFloat8Valid(Old, New)) return false;
      double d_o, d_n;
      std::memcpy(&d_o, Old, 8);
      std::memcpy(&d_n, New, 8);
      return floatHits(s, op, d_o, d_n, X.Double, Precision::Double);
    }
    case 9: {
      std::uint8_t o[10], n[10];
      if (reversed) {
        reversedCopy(Old, o, 10);
        reversedCopy(New, n, 10);
        Old = o;
        New = n;
      }
      double d_o, d_n;
      if (!BothFloat10Valid(Old, New, d_o, d_n)) return false;
      // Both values are already doubles here, so two extended values that differ only in bits lost
      // to that rounding count as equal, though code 0 sees them as changed.
      return floatHits(s, op, d_o, d_n, X.Extended, Precision::Double);
    }
    default:
      return false;
  }
}
