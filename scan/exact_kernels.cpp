/*
 * Turns the prepared pattern table into the plan of an exact pass and holds the scalar code that
 * decides a match. ChooseExactFamily picks the loop, then PlanExactKernel derives its filters or
 * key intervals. RoundScaledAt defines what a rounded match is: the interval searches run it while
 * planning, and the scalar matchers run it on the data, so both give the same answer. The result
 * depends on the thread's rounding direction, which planning sets itself but the matchers expect
 * from their caller. Patterns are numbered from 1, which leaves 0 free to mean no match.
 */
#include "scan/exact_kernels.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "core/real48_ext80.h"

const char* ExactFamilyName(ExactFamily f) {
  // Indexed by the enum's value, so the names must stay in the order of ExactFamily.
  static const char* const names[] = {"1byte", "2byte",  "4byte",  "8byte",    "4Float",    "6Float",
                                      "8Float", "10Float", "Exact", "ExactHEX", "ExactRound",
                                      "Signatures"};
  return names[static_cast<int>(f)];
}

// The order of the tests matters: several patterns win over wildcards, and wildcards over
// rounding. A single unrounded pattern of 4 bytes gets FourByte, one of 3 bytes falls to Exact,
// and a rounded one of two elements needs ExactRound because the single-float loops test one value
// per position. Signatures is not chosen here.
ExactFamily ChooseExactFamily(const TSearchPatternTable& t, bool hexWildcards) {
  if (t.PatternCount > 1) return t.RoundingActive ? ExactFamily::ExactRound : ExactFamily::Exact;
  if (hexWildcards) return ExactFamily::ExactHEX;
  const std::uint64_t size = t.PatternSize[1];
  if (t.RoundingActive) {
    if (t.PatternElements != 1) return ExactFamily::ExactRound;
    switch (size) {
      case 4: return ExactFamily::Float4;
      case 6: return ExactFamily::Float6;
      case 8: return ExactFamily::Float8;
      case 10: return ExactFamily::Float10;
      default: return ExactFamily::ExactRound;
    }
  }
  switch (size) {
    case 1: return ExactFamily::OneByte;
    case 2: return ExactFamily::TwoByte;
    case 4: return ExactFamily::FourByte;
    case 8: return ExactFamily::EightByte;
    default: return ExactFamily::Exact;
  }
}

// The old direction is read before the new one is set, so scopes can nest, as they do when
// planRoundedPatterns calls intervalOf.
FloatRoundScope::FloatRoundScope(std::uint8_t roundingType) : m_saved(std::fegetround()) {
  static const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD};
  std::fesetround(roundingType < 3 ? modes[roundingType] : FE_TOWARDZERO);
}

FloatRoundScope::~FloatRoundScope() { std::fesetround(m_saved); }

// --- 6-byte and 10-byte reals -------------------------------------------

namespace {

constexpr int kReal48Bias = 16254;  // extended exponent bias 16383 less the 6-byte bias 129

// Builds the ten value bytes by hand: the significand with its explicit top bit in bytes 0 to 7,
// sign and 15-bit exponent in bytes 8 and 9. The padding of the long double stays zero.
long double extendedFromParts(bool negative, std::uint32_t exponent, std::uint64_t significand) {
  std::uint8_t bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  const std::uint16_t se = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent & 0x7FFF));
  std::memcpy(bytes + 8, &se, 2);
  long double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

}  // namespace

long double Real48ToExtended(const std::uint8_t src[6]) {
  if (src[0] == 0) return 0.0L;
  std::uint64_t frac = 0;  // 39 bits: byte 1 lowest, bytes 2..5 above it
  for (int i = 5; i >= 1; --i) frac = (frac << 8) | src[i];
  // The five bytes hold 40 bits: the sign on top at bit 39, and the fraction below it.
  const bool negative = (frac >> 39) & 1;
  frac &= (std::uint64_t(1) << 39) - 1;
  // The shift by 24 puts the fraction's highest bit at bit 62, just under the explicit leading
  // one. For 1.0 the exponent byte is 129, and 129 + 16254 = 16383 is the extended exponent of
  // 1.0.
  return extendedFromParts(negative, src[0] + kReal48Bias, (std::uint64_t(1) << 63) | (frac << 24));
}

bool ExtendedToReal48(long double value, std::uint8_t dst[6]) {
  // The first ten bytes of a long double are the 10-byte real, in both builds.
  std::uint8_t bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, 10);
  return Extended80ToReal48(bytes, dst);
}

// --- The scalar rounding ---------------------------------------------------

bool RoundScaledAt(const std::uint8_t* src, int width, std::int32_t multiplier, std::uint8_t* dst) {
  long double x;
  switch (width) {
    case 4: {
      float f;
      std::memcpy(&f, src, 4);
      x = f;
      break;
    }
    case 6: x = Real48ToExtended(src); break;
    case 8: {
      double d;
      std::memcpy(&d, src, 8);
      x = d;
      break;
    }
    default: {
      std::uint8_t bytes[sizeof(long double)] = {};
      std::memcpy(bytes, src, 10);
      std::memcpy(&x, bytes, sizeof x);
      break;
    }
  }
  // Every path that returns false leaves dst unwritten, so a caller must not compare it then.
  if (std::isnan(x) || std::isinf(x)) return false;
  // volatile keeps each step, and its rounding, where it stands.
  volatile long double v = x;
  // With multiplier 10, a stored 1.26 becomes about 12.6 and rounds to 13 in nearest mode. The
  // pattern is compared with that 13, so it has to hold the scaled value, not 1.3.
  if (multiplier != 0) v = v * static_cast<long double>(multiplier);
  v = std::rintl(v);
  if (std::isnan(v)) return false;  // an encoding the unit does not take as a number
  switch (width) {
    case 4: {
      // Storing rounds a second time when the integer needs more than a float's 24 significant
      // bits, again in the thread's current direction.
      volatile float f = static_cast<float>(v);
      const float g = f;
      std::memcpy(dst, &g, 4);
      return true;
    }
    case 6: return ExtendedToReal48(v, dst);
    case 8: {
      volatile double d = static_cast<double>(v);
      const double g = d;
      std::memcpy(dst, &g, 8);
      return true;
    }
    default: {
      const long double g = v;
      std::memcpy(dst, &g, 10);
      return true;
    }
  }
}

namespace {

template <class Word>
bool exactkernelKeyIn(Word w, std::uint64_t lo, std::uint64_t span) {
  using SWord = std::make_signed_t<Word>;
  // Computes the same key as keyOf without a branch: the arithmetic shift gives all ones for a
  // negative value, which inverts it, while a positive one only gets its top bit set.
  constexpr Word high = Word(1) << (sizeof(Word) * 8 - 1);
  const Word key = w ^ (Word(SWord(w) >> (sizeof(Word) * 8 - 1)) | high);
  // One unsigned compare checks both ends: a key below lo wraps round to a number larger than
  // span.
  return Word(key - Word(lo)) <= Word(span);
}

// Form 1 needs the byte that carries the sign: 0x3F becomes 0xBF and 0xBF becomes 0x40, so
// negative values sort below positive ones. Form 2 drops the sign, so both signs share one range.
bool passesTest(const ExactKernelPlan::ByteTest& bt, const std::uint8_t* p) {
  std::uint8_t b = p[bt.offset];
  if (bt.form == 1) b = static_cast<std::uint8_t>(b ^ (static_cast<std::uint8_t>(static_cast<std::int8_t>(b) >> 7) | 0x80));
  if (bt.form == 2) b &= 0x7F;
  return static_cast<std::uint8_t>(b - bt.lo) <= bt.span;
}

// Code 0 means an unrounded pattern and must be handled before this call, or it would be taken for
// a 10-byte real.
int roundWidth(std::uint8_t patternRound) {
  switch (patternRound) {
    case 6: return 4;
    case 7: return 6;
    case 8: return 8;
    default: return 10;
  }
}

int familyFloatWidth(ExactFamily f) {
  switch (f) {
    case ExactFamily::Float4: return 4;
    case ExactFamily::Float6: return 6;
    case ExactFamily::Float8: return 8;
    default: return 10;
  }
}

// Without lastPos no limit applies, and the caller must know that the whole pattern is readable at
// p.
bool fits(const std::uint8_t* p, const std::uint8_t* const* lastPos, std::uint32_t j) {
  return !lastPos || p <= lastPos[j];
}

// Rounds each element of the data into a buffer and compares the result bit for bit. One element
// that cannot be rounded rejects the whole pattern. The rounding direction must already be set.
bool roundedPatternAt(const TSearchPatternTable& t, std::uint32_t j, const std::uint8_t* p, std::int32_t m) {
  const int w = roundWidth(t.PatternRound[j]);
  std::uint8_t rounded[kPatternBytes + 16];
  for (std::uint64_t e = 0; e < t.PatternElements && (e + 1) * w <= kPatternBytes; ++e)
    if (!RoundScaledAt(p + e * w, w, m, rounded + e * w)) return false;
  return std::memcmp(rounded, t.PatternBytes[j], t.PatternSize[j]) == 0;
}

}  // namespace

std::uint32_t RoundedPatternsAt(const ExactKernelPlan& plan, const std::uint8_t* p,
                                const std::uint8_t* const* lastPos) {
  const auto& t = *plan.table;
  for (std::uint32_t j = 1; j <= t.PatternCount; ++j) {
    // Tested before any byte is read, since a longer pattern may run past the bytes delivered
    // where a shorter one still fits.
    if (!fits(p, lastPos, j)) continue;
    bool same;
    if (t.PatternRound[j] == 0) {
      same = std::memcmp(p, t.PatternBytes[j], t.PatternSize[j]) == 0;
    } else if (plan.patternInterval[j] == 2) {
      // No first value can round to this pattern's, so further elements cannot help either.
      same = false;
    } else if (plan.patternInterval[j] == 1 && t.PatternElements == 1) {
      // With a single element the interval is the full answer and no rounding is done. With more
      // elements it covers just the first value, so those patterns go on to the scalar rounding
      // below.
      if (t.PatternRound[j] == 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        same = exactkernelKeyIn<std::uint64_t>(w, plan.patternKeyLo[j], plan.patternKeySpan[j]);
      } else {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        same = exactkernelKeyIn<std::uint32_t>(w, plan.patternKeyLo[j], plan.patternKeySpan[j]);
      }
    } else if (plan.patternHasTest[j] && !passesTest(plan.patternTest[j], p)) {
      same = false;
    } else {
      same = roundedPatternAt(t, j, p, plan.multiplier);
    }
    if (same) return j;
  }
  return 0;
}

std::uint32_t ReferenceMatchAt(const ExactKernelPlan& plan, const std::uint8_t* p,
                               const std::uint8_t* const* lastPos) {
  const auto& t = *plan.table;
  switch (plan.family) {
    case ExactFamily::OneByte:
    case ExactFamily::TwoByte:
    case ExactFamily::FourByte:
    case ExactFamily::EightByte:
      // The comparison yields true or false, which becomes 1 or 0: the number of the only pattern,
      // or none.
      return std::memcmp(p, t.PatternBytes[1], t.PatternSize[1]) == 0 && fits(p, lastPos, 1);
    case ExactFamily::Float4:
    case ExactFamily::Float6:
    case ExactFamily::Float8:
    case ExactFamily::Float10: {
      const int w = familyFloatWidth(plan.family);
      std::uint8_t rounded[16];
      return RoundScaledAt(p, w, plan.multiplier, rounded) && std::memcmp(rounded, t.PatternBytes[1], w) == 0 &&
             fits(p, lastPos, 1);
    }
    case ExactFamily::ExactHEX:
      for (std::uint64_t i = 0; i < t.PatternSize[1]; ++i)
        if (!t.PatternMask[1][i] && p[i] != t.PatternBytes[1][i]) return 0;
      return fits(p, lastPos, 1);
    case ExactFamily::Exact:
      for (std::uint32_t j = 1; j <= t.PatternCount; ++j)
        if (fits(p, lastPos, j) && std::memcmp(p, t.PatternBytes[j], t.PatternSize[j]) == 0) return j;
      return 0;
    case ExactFamily::Signatures:
      for (std::uint32_t j = 1; j <= t.PatternCount; ++j) {
        if (!fits(p, lastPos, j)) continue;
        bool same = true;
        for (std::uint64_t i = 0; i < t.PatternSize[j] && same; ++i)
          same = t.PatternMask[j][i] || p[i] == t.PatternBytes[j][i];
        if (same) return j;
      }
      return 0;
    case ExactFamily::ExactRound:
      for (std::uint32_t j = 1; j <= t.PatternCount; ++j) {
        if (!fits(p, lastPos, j)) continue;
        const bool same = t.PatternRound[j] == 0 ? std::memcmp(p, t.PatternBytes[j], t.PatternSize[j]) == 0
                                                 : roundedPatternAt(t, j, p, plan.multiplier);
        if (same) return j;
      }
      return 0;
  }
  return 0;
}

// --- Plans -------------------------------------------------------------------

namespace {

// Keys order IEEE values as numbers: negatives (sign set) reversed below the
// positives, -0 just below +0, NaNs beyond the infinities.
template <class Word>
Word keyOf(Word bits) {
  // As a float, 1.0 is 0x3F800000 with key 0xBF800000, and -1.0 is 0xBF800000 with key 0x407FFFFF,
  // so plain unsigned order is numeric order.
  constexpr Word high = Word(1) << (sizeof(Word) * 8 - 1);
  return (bits & high) ? Word(~bits) : Word(bits | high);
}

template <class Word>
Word bitsOf(Word key) {
  // The inverse of keyOf: a set top bit marks a value that was positive. The binary search needs
  // it to turn a key back into bits it can round.
  constexpr Word high = Word(1) << (sizeof(Word) * 8 - 1);
  return (key & high) ? Word(key ^ high) : Word(~key);
}

// Scaling, rounding and storing never decrease (the multiplier is a power of
// ten or 0), so the finite values that give pattern 1's bits are one run of
// keys: found by two binary searches with the scalar rounding itself.
template <class Word>
void intervalOf(const ExactKernelPlan& plan, const std::uint8_t* pattern, std::uint64_t& keyLo, std::uint64_t& keySpan,
                bool& empty) {
  constexpr int W = sizeof(Word);
  using Float = std::conditional_t<W == 4, float, double>;
  // The search runs between the largest finite values of either sign, which keeps NaNs and
  // infinities, refused by RoundScaledAt, out of it.
  const Float maxFinite = std::numeric_limits<Float>::max();
  const Float minFinite = -maxFinite;
  Word bits;
  std::memcpy(&bits, &maxFinite, W);
  const Word keyHigh = keyOf(bits);
  std::memcpy(&bits, &minFinite, W);
  const Word keyLowest = keyOf(bits);
  std::memcpy(&bits, pattern, W);
  // The pattern is compared by its bits, so +0 and -0 are different targets: in nearest mode -0.3
  // rounds to -0 and does not match a pattern of +0.
  const Word want = keyOf(bits);

  // The interval is valid for this direction alone; a block scanned in another one would have
  // different limits.
  FloatRoundScope scope(plan.roundingType);
  auto resultKey = [&](Word key) {
    const Word b = bitsOf(key);
    std::uint8_t src[W], dst[W];
    std::memcpy(src, &b, W);
    RoundScaledAt(src, W, plan.multiplier, dst);  // finite: always a result
    Word r;
    std::memcpy(&r, dst, W);
    return keyOf(r);
  };
  // First key whose result is at least `want`, then the first above it.
  auto firstFrom = [&](bool above) {
    // The range is half open. The key after the largest finite value is the infinity's, so adding
    // 1 cannot overflow, and that key as a result means nothing was found.
    Word a = keyLowest, b = keyHigh + 1;
    while (a < b) {
      const Word mid = a + (b - a) / 2;
      const Word r = resultKey(mid);
      if (above ? r > want : r >= want) b = mid;
      else a = mid + 1;
    }
    return a;
  };
  const Word lo = firstFrom(false);
  const Word end = firstFrom(true);
  // The test of lo against end comes first because lo may be the infinity's key, which must not be
  // rounded. If the result at lo steps over the pattern, no value produces it.
  empty = lo >= end || resultKey(lo) != want;
  keyLo = lo;
  // For a float pattern 2.0 in nearest mode without scaling, ties go to even, so 1.5 to 2.5 match:
  // keys 0xBFC00000 to 0xC0200000, a span of 0x600000.
  keySpan = empty ? 0 : Word(end - 1 - lo);
}

template <class Word>
void planInterval(ExactKernelPlan& plan) {
  intervalOf<Word>(plan, plan.table->PatternBytes[1], plan.keyLo, plan.keySpan, plan.empty);
}

// The exponent field's range (its top byte) of the values whose scaled and
// rounded result can be the pattern's first value: |x * m| lies within one of
// |P|. Wider by one on each side; 0 when values near zero can match.
void exponentRange(const ExactKernelPlan& plan, long double pv, int bias, int shift, int top, std::uint8_t& lo,
                   std::uint8_t& hi) {
  const long double m = plan.multiplier ? static_cast<long double>(plan.multiplier) : 1.0L;
  const long double a = std::fabs(pv);
  // For a pattern value of 100 and multiplier 10 the limits are 9.9 and 10.1. Both have binary
  // exponent 3, so with bias 129 the field is 132 and the range becomes 131 to 133.
  const long double below = a > 1 ? (a - 1) / m : 0, above = (a + 1) / m;
  auto field = [&](long double y) { return (std::ilogb(y) + bias) >> shift; };
  lo = static_cast<std::uint8_t>(below > 0 ? std::clamp(field(below) - 1, 0, top) : 0);
  hi = static_cast<std::uint8_t>(std::clamp(field(above) + 1, 0, top));
}

void addTest(ExactKernelPlan& plan, const ExactKernelPlan::ByteTest& test) {
  // Equal tests are stored once, so many patterns of similar size can share a slot.
  for (std::uint32_t i = 0; i < plan.testCount; ++i)
    if (plan.tests[i] == test) return;
  if (plan.testCount == std::size(plan.tests)) {
    // A pattern left without a test would be missed wherever the others fail, so a full array
    // turns the filter off for the whole plan.
    plan.testAll = true;
    return;
  }
  plan.tests[plan.testCount++] = test;
}

template <class Word>
std::uint8_t topByte(std::uint64_t key) {
  return static_cast<std::uint8_t>(Word(key) >> (8 * (sizeof(Word) - 1)));
}

void planRoundedPatterns(ExactKernelPlan& plan) {
  const auto& t = *plan.table;
  FloatRoundScope scope(plan.roundingType);
  for (std::uint32_t j = 1; j <= t.PatternCount; ++j) {
    const std::uint8_t* pat = t.PatternBytes[j];
    std::uint64_t lo = 0, span = 0;
    bool empty = false;
    switch (t.PatternRound[j]) {
      // An unrounded pattern must match its own first byte exactly, hence a span of 0.
      case 0: addTest(plan, {0, 0, pat[0], 0}); break;
      case 6:
      case 8: {
        const bool wide = t.PatternRound[j] == 8;
        if (wide) intervalOf<std::uint64_t>(plan, pat, lo, span, empty);
        else intervalOf<std::uint32_t>(plan, pat, lo, span, empty);
        plan.patternKeyLo[j] = lo;
        plan.patternKeySpan[j] = span;
        plan.patternInterval[j] = empty ? 2 : 1;
        // Needs no byte test, as it cannot match anywhere.
        if (empty) break;
        const std::uint8_t top = wide ? topByte<std::uint64_t>(lo) : topByte<std::uint32_t>(lo);
        const std::uint8_t topEnd = wide ? topByte<std::uint64_t>(lo + span) : topByte<std::uint32_t>(lo + span);
        // Byte 7 or 3 is the highest in little-endian order and holds the sign and upper exponent
        // bits. Keys rise with the value, so the top bytes of the two ends enclose those of all
        // matches: for 0xBFC00000 to 0xC0200000 that is 0xBF with a span of 1.
        addTest(plan, {wide ? 7u : 3u, 1, top, static_cast<std::uint8_t>(topEnd - top)});
        break;
      }
      case 7: {
        std::uint8_t a, b;
        exponentRange(plan, Real48ToExtended(pat), 129, 0, 255, a, b);
        // The 6-byte real keeps its exponent alone in byte 0, so the range applies to the raw byte
        // and both signs pass.
        plan.patternTest[j] = {0, 0, a, static_cast<std::uint8_t>(b - a)};
        plan.patternHasTest[j] = true;
        addTest(plan, plan.patternTest[j]);
        break;
      }
      default: {
        long double v;
        std::uint8_t bytes[sizeof(long double)] = {};
        std::memcpy(bytes, pat, 10);
        std::memcpy(&v, bytes, sizeof v);
        if (std::isnan(v) || std::isinf(v)) {
          // ilogb gives no usable exponent for these, so every position goes to the scalar path
          // instead.
          plan.testAll = true;
          break;
        }
        std::uint8_t a, b;
        exponentRange(plan, v, 16383, 8, 127, a, b);
        // Byte 9 holds the sign above the top seven exponent bits, which is why the exponent was
        // shifted by 8 and form 2 masks the sign off.
        plan.patternTest[j] = {9, 2, a, static_cast<std::uint8_t>(b - a)};
        plan.patternHasTest[j] = true;
        addTest(plan, plan.patternTest[j]);
        break;
      }
    }
  }
}

std::uint64_t patternWord(const TSearchPatternTable& t) {
  std::uint64_t w = 0;
  // Shorter patterns fill the low bytes and leave zeros above: bytes 12 34 in hex give 0x3412. The
  // kernels cut the word back to their own width.
  std::memcpy(&w, t.PatternBytes[1], t.PatternSize[1] < 8 ? t.PatternSize[1] : 8);
  return w;
}

void planAnchors(ExactKernelPlan& plan, bool masked) {
  const auto& t = *plan.table;
  const std::uint32_t n = static_cast<std::uint32_t>(t.PatternSize[1]);
  std::uint32_t first = 0, last = n ? n - 1 : 0;
  // Wildcards at either end cannot filter, so the anchors move inward: with four bytes of which
  // the first and third are wildcards, they are 1 and 3. A single compared byte serves as both.
  if (masked) {
    while (first < n && t.PatternMask[1][first]) ++first;
    while (last > first && t.PatternMask[1][last]) --last;
    if (first >= n) first = last = 0;  // only wildcards: the pass refuses such a text
  }
  plan.anchor0 = first;
  plan.anchor1 = last;
  plan.anchorByte0 = t.PatternBytes[1][first];
  plan.anchorByte1 = t.PatternBytes[1][last];
}

void planFirstBytes(ExactKernelPlan& plan, bool masked) {
  const auto& t = *plan.table;
  std::uint32_t distinct = 0;
  for (std::uint32_t j = 1; j <= t.PatternCount; ++j) {
    if (masked && t.PatternMask[j][0]) {  // a wildcard first byte: no filter
      for (bool& b : plan.firstByteSet) b = true;
      // Count 0 makes scanPatterns skip its vector loop, and the full set then lets every position
      // through to the compare.
      plan.firstByteCount = 0;
      return;
    }
    const std::uint8_t b = t.PatternBytes[j][0];
    if (plan.firstByteSet[b]) continue;
    plan.firstByteSet[b] = true;
    if (distinct < 4) plan.firstBytes[distinct] = b;
    ++distinct;
  }
  // Spare slots repeat the first byte, so the four-way compare accepts nothing extra: first bytes
  // 10, 20 and 10 give 10, 20, 10, 10 with a count of 2. Above four the array is incomplete, and
  // the loop uses the set alone.
  for (std::uint32_t i = distinct; i < 4 && distinct > 0; ++i) plan.firstBytes[i] = plan.firstBytes[0];
  plan.firstByteCount = distinct;
}

}  // namespace

ExactKernelPlan PlanExactKernel(const TSearchPatternTable& t, ExactFamily family, std::uint8_t roundingType) {
  ExactKernelPlan plan;
  plan.family = family;
  // The plan keeps a pointer, so the table must outlive it and stay unchanged while it is in use.
  plan.table = &t;
  plan.roundingType = roundingType;
  plan.multiplier = t.DecimalMultiplier;
  // An empty table ends here, before slot 1 is read. The float families set this flag again from
  // their interval, and the kernel returns at once when it is true.
  plan.empty = t.PatternCount == 0;
  if (plan.empty) return plan;
  switch (family) {
    case ExactFamily::OneByte:
    case ExactFamily::TwoByte:
    case ExactFamily::FourByte:
    case ExactFamily::EightByte: plan.word = patternWord(t); break;
    case ExactFamily::Float4: planInterval<std::uint32_t>(plan); break;
    case ExactFamily::Float8: planInterval<std::uint64_t>(plan); break;
    case ExactFamily::ExactRound: planRoundedPatterns(plan); break;
    case ExactFamily::ExactHEX: planAnchors(plan, true); break;
    case ExactFamily::Exact:
      if (t.PatternCount == 1) planAnchors(plan, false);
      else planFirstBytes(plan, false);
      break;
    case ExactFamily::Signatures: planFirstBytes(plan, true); break;
    // The 6- and 10-byte single floats prepare nothing more, since their loop rounds the value at
    // each position.
    default: break;
  }
  return plan;
}
