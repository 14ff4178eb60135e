// The exact-value kernels against the plain scalar answer, on random blocks
// with planted values, every unit, odd lengths and misaligned starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "scan/exact_kernels.h"
#include "scan/exact_kernels_impl.h"
#include "scan/exact_kernels_simd.h"
#include "scan_test_util.h"
#include "tests/support/live_target.h"

namespace {

using Hit = KernelHit;

void addPattern(TSearchPatternTable& t, const void* bytes, std::uint64_t size, std::uint8_t round = 0) {
  const auto j = ++t.PatternCount;
  std::memcpy(t.PatternBytes[j], bytes, size);
  t.PatternSize[j] = size;
  t.PatternType[j] = 1;
  t.PatternEncoding[j] = 1;
  t.PatternRound[j] = round;
}

// Random bytes with copies of every pattern (and of `extra` values) planted.
std::vector<std::uint8_t> makeBlock(std::mt19937& rng, const TSearchPatternTable& t, std::size_t size,
                                    const std::vector<std::vector<std::uint8_t>>& extra = {}) {
  std::vector<std::uint8_t> block(size + 4096);
  for (auto& b : block) b = static_cast<std::uint8_t>(rng());
  std::uniform_int_distribution<std::size_t> at(0, size - 1);
  for (int n = 0; n < 40; ++n) {
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
      const std::size_t a = at(rng);
      std::memcpy(block.data() + a, t.PatternBytes[j], t.PatternSize[j]);
    }
    for (const auto& e : extra) std::memcpy(block.data() + at(rng), e.data(), e.size());
  }
  return block;
}

// Runs the kernel over many shares of the block and checks every hit against
// the scalar answer at every position.
void expectAgrees(const ExactKernelPlan& plan, const std::vector<std::uint8_t>& block, std::size_t size,
                  std::mt19937& rng) {
  const auto& t = *plan.table;
  std::vector<const std::uint8_t*> lastPos(t.PatternCount + 1);
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
    lastPos[j] = size >= t.PatternSize[j] ? block.data() + size - t.PatternSize[j] : nullptr;
  for (std::uint32_t unit : {1u, 2u, 4u, 8u, 16u}) {
    for (int trial = 0; trial < 6; ++trial) {
      const std::size_t start = rng() % 17;
      const std::uint64_t count = (size - start) / unit - rng() % 7;
      const KernelShare share{block.data() + start, count, unit, lastPos.data()};
      CollectSink sink{lastPos.data(), {}};
      {
        FloatRoundScope scope(plan.roundingType);
        RunExactKernel(plan, share, sink);
      }
      std::vector<Hit> want;
      FloatRoundScope scope(plan.roundingType);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* p = share.first + i * unit;
        if (std::uint32_t j = ReferenceMatchAt(plan, p, lastPos.data())) want.push_back({p, j});
      }
      ASSERT_EQ(sink.hits.size(), want.size()) << ExactFamilyName(plan.family) << " unit " << unit;
      EXPECT_TRUE(sink.hits == want) << ExactFamilyName(plan.family) << " unit " << unit;
    }
  }
}

std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

TEST(ExactKernels, IntegerFamiliesAgreeWithScalar) {
  std::mt19937 rng(1);
  for (std::uint64_t width : {1, 2, 4, 8}) {
    auto& t = FreshPatternTable();
    const std::uint64_t value = 0x8877665544332211ull;
    addPattern(t, &value, width);
    const auto family = ChooseExactFamily(t, false);
    const auto plan = PlanExactKernel(t, family, 0);
    const std::size_t size = 3000 + rng() % 100;
    expectAgrees(plan, makeBlock(rng, t, size), size, rng);
  }
}

TEST(ExactKernels, DensePatternAgreesWithScalar) {
  // Zeros everywhere: every position a hit, every chunk a candidate.
  std::mt19937 rng(2);
  auto& t = FreshPatternTable();
  const std::uint32_t zero = 0;
  addPattern(t, &zero, 4);
  const auto plan = PlanExactKernel(t, ExactFamily::FourByte, 0);
  std::vector<std::uint8_t> block(2000 + 4096, 0);
  block[700] = 1;
  expectAgrees(plan, block, 2000, rng);
}

TEST(ExactKernels, SeveralPatternsFirstInTableOrderThatFits) {
  std::mt19937 rng(3);
  auto& t = FreshPatternTable();
  const std::uint64_t v8 = 0x0102030405060708ull;
  addPattern(t, &v8, 8);
  addPattern(t, &v8, 4);  // pattern 1's first four bytes
  const std::uint16_t v2 = 0xBEEF;
  addPattern(t, &v2, 2);
  const auto plan = PlanExactKernel(t, ChooseExactFamily(t, false), 0);
  ASSERT_EQ(plan.family, ExactFamily::Exact);
  const std::size_t size = 2500;
  auto block = makeBlock(rng, t, size);
  // Pattern 1 across the end: only pattern 2 fits there.
  std::memcpy(block.data() + size - 6, &v8, 8);
  expectAgrees(plan, block, size, rng);

  std::vector<const std::uint8_t*> lastPos = {nullptr, block.data() + size - 8, block.data() + size - 4,
                                              block.data() + size - 2};
  EXPECT_EQ(ReferenceMatchAt(plan, block.data() + size - 6, lastPos.data()), 2u);
}

TEST(ExactKernels, ManyFirstBytesUseTheTable) {
  std::mt19937 rng(4);
  auto& t = FreshPatternTable();
  for (int i = 0; i < 7; ++i) {
    // Wide enough for the five bytes of the longest pattern.
    const std::uint64_t v = 0x11111111u * (i + 1) + 0x10;
    addPattern(t, &v, 3 + i % 3);
  }
  const auto plan = PlanExactKernel(t, ExactFamily::Exact, 0);
  EXPECT_GT(plan.firstByteCount, 4u);
  const std::size_t size = 2100;
  expectAgrees(plan, makeBlock(rng, t, size), size, rng);
}

TEST(ExactKernels, HexWildcardByteMatchesAnything) {
  std::mt19937 rng(5);
  for (int shape = 0; shape < 3; ++shape) {
    auto& t = FreshPatternTable();
    const std::uint8_t bytes[] = {0x12, 0x00, 0x56, 0x9A, 0x00};
    addPattern(t, bytes, shape == 0 ? 3 : 5);
    t.PatternMask[1][1] = 1;
    if (shape == 2) t.PatternMask[1][0] = t.PatternMask[1][4] = 1;  // wildcards at both ends
    const auto plan = PlanExactKernel(t, ExactFamily::ExactHEX, 0);
    const std::size_t size = 2222;
    auto block = makeBlock(rng, t, size);
    for (int i = 0; i < 30; ++i) {
      const std::size_t a = rng() % (size - 5);
      std::memcpy(block.data() + a, bytes, 5);
      block[a + 1] = static_cast<std::uint8_t>(rng());
      if (shape == 2) block[a] = static_cast<std::uint8_t>(rng());
    }
    expectAgrees(plan, block, size, rng);
  }
}

std::vector<std::uint8_t> floatBytes(float f) { return bytesOf(&f, 4); }
std::vector<std::uint8_t> doubleBytes(double d) { return bytesOf(&d, 8); }

// Pattern 1 as the pass prepares it: the typed value scaled and rounded.
void addRoundedPattern(TSearchPatternTable& t, const std::vector<std::uint8_t>& typed, std::uint8_t round,
                       std::uint8_t roundingType) {
  std::uint8_t rounded[16];
  FloatRoundScope scope(roundingType);
  ASSERT_TRUE(RoundScaledAt(typed.data(), static_cast<int>(typed.size()), t.DecimalMultiplier, rounded));
  addPattern(t, rounded, typed.size(), round);
}

TEST(ExactKernels, RoundedFloatFamiliesAgreeWithScalar) {
  std::mt19937 rng(6);
  for (std::uint8_t mode = 0; mode < 4; ++mode) {
    for (std::int32_t mult : {0, 100}) {
      for (int width : {4, 8}) {
        auto& t = FreshPatternTable();
        t.DecimalMultiplier = mult;
        t.RoundingActive = true;
        const double typed = mult ? 12.34 : 12.0;
        addRoundedPattern(t, width == 4 ? floatBytes(float(typed)) : doubleBytes(typed), width == 4 ? 6 : 8, mode);
        const auto plan = PlanExactKernel(t, ChooseExactFamily(t, false), mode);
        ASSERT_FALSE(plan.empty);
        std::vector<std::vector<std::uint8_t>> near;
        for (double d = typed - 1.2; d < typed + 1.2; d += 0.0137)
          near.push_back(width == 4 ? floatBytes(float(d)) : doubleBytes(d));
        near.push_back(width == 4 ? floatBytes(std::numeric_limits<float>::infinity()) : doubleBytes(NAN));
        const std::size_t size = 2600;
        expectAgrees(plan, makeBlock(rng, t, size, near), size, rng);
      }
    }
  }
}

TEST(ExactKernels, RoundedSixAndTenByteAndSeveralRounded) {
  std::mt19937 rng(7);
  auto& t = FreshPatternTable();
  t.DecimalMultiplier = 10;
  t.RoundingActive = true;
  std::uint8_t r48[6];
  ASSERT_TRUE(ExtendedToReal48(1234.5L, r48));
  addRoundedPattern(t, bytesOf(r48, 6), 7, 0);
  const auto plan6 = PlanExactKernel(t, ChooseExactFamily(t, false), 0);
  ASSERT_EQ(plan6.family, ExactFamily::Float6);
  expectAgrees(plan6, makeBlock(rng, t, 1500, {bytesOf(r48, 6)}), 1500, rng);

  auto& t2 = FreshPatternTable();
  t2.RoundingActive = true;
  const long double x = 98765.4321L;
  addRoundedPattern(t2, bytesOf(&x, 10), 9, 3);
  const double d = 5.5;
  addPattern(t2, &d, 8);  // an unrounded pattern among rounded ones
  const auto planR = PlanExactKernel(t2, ChooseExactFamily(t2, false), 3);
  ASSERT_EQ(planR.family, ExactFamily::ExactRound);
  expectAgrees(planR, makeBlock(rng, t2, 1500, {bytesOf(&x, 10)}), 1500, rng);
}

TEST(ExactKernels, EveryNumericTypeRoundedAgreesWithScalar) {
  // A value searched as every numeric type at once, rounded: integers byte
  // for byte, the four float widths scaled and rounded.
  std::mt19937 rng(8);
  for (std::uint8_t mode = 0; mode < 4; ++mode) {
    for (std::int32_t mult : {0, 10}) {
      auto& t = FreshPatternTable();
      t.DecimalMultiplier = mult;
      t.RoundingActive = true;
      const double typed = mult ? -47.3 : 47.0;
      const std::int64_t asInt = mult ? -473 : 47;
      for (std::uint64_t w : {1, 2, 4, 8}) addPattern(t, &asInt, w);
      std::uint8_t r48[6];
      ASSERT_TRUE(ExtendedToReal48(typed, r48));
      const long double ext = typed;
      addRoundedPattern(t, floatBytes(float(typed)), 6, mode);
      addRoundedPattern(t, bytesOf(r48, 6), 7, mode);
      addRoundedPattern(t, doubleBytes(typed), 8, mode);
      addRoundedPattern(t, bytesOf(&ext, 10), 9, mode);
      const auto plan = PlanExactKernel(t, ChooseExactFamily(t, false), mode);
      ASSERT_EQ(plan.family, ExactFamily::ExactRound);
      EXPECT_FALSE(plan.testAll);
      std::vector<std::vector<std::uint8_t>> near;
      for (double d = typed - 1.5; d < typed + 1.5; d += 0.05) {
        const long double e = d;
        std::uint8_t q[6];
        ExtendedToReal48(d, q);
        near.push_back(floatBytes(float(d)));
        near.push_back(doubleBytes(d));
        near.push_back(bytesOf(&e, 10));
        near.push_back(bytesOf(q, 6));
      }
      const std::size_t size = 3000;
      expectAgrees(plan, makeBlock(rng, t, size, near), size, rng);
    }
  }
}

// The edge cases of the rounded compare, through the family's own kernel.
struct RoundCase {
  const char* name;
  std::vector<std::uint8_t> stored;
  std::int32_t mult;
  std::uint8_t mode;
  std::vector<std::uint8_t> pattern;
  bool match;
};

bool kernelMatches(const RoundCase& c) {
  auto& t = FreshPatternTable();
  t.DecimalMultiplier = c.mult;
  t.RoundingActive = true;
  const std::uint8_t round = c.stored.size() == 4 ? 6 : c.stored.size() == 6 ? 7 : c.stored.size() == 8 ? 8 : 9;
  addPattern(t, c.pattern.data(), c.pattern.size(), round);
  const auto plan = PlanExactKernel(t, ChooseExactFamily(t, false), c.mode);
  std::vector<std::uint8_t> block(64 + 4096, 0xCC);
  std::memcpy(block.data() + 16, c.stored.data(), c.stored.size());
  const std::uint8_t* lastPos[2] = {nullptr, block.data() + 64 - c.pattern.size()};
  CollectSink sink{lastPos, {}};
  FloatRoundScope scope(c.mode);
  RunExactKernel(plan, KernelShare{block.data() + 16, 1, 1, lastPos}, sink);
  return !sink.hits.empty();
}

TEST(ExactKernels, RoundingEdgeCases) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::uint8_t hugeReal48[6];
  ASSERT_TRUE(ExtendedToReal48(1e37L, hugeReal48));
  std::uint8_t r48one[6];
  ASSERT_TRUE(ExtendedToReal48(1.0L, r48one));
  std::vector<std::uint8_t> unnormal(10, 0);
  unnormal[7] = 0x40;  // integer bit clear with a non-zero exponent
  unnormal[8] = 0x05;
  unnormal[9] = 0x40;
  const long double one = 1.0L;
  const std::vector<RoundCase> cases = {
      {"12.6 nearest", floatBytes(12.6f), 0, 0, floatBytes(13), true},
      {"12.6 up", floatBytes(12.6f), 0, 2, floatBytes(13), true},
      {"12.6 down", floatBytes(12.6f), 0, 1, floatBytes(12), true},
      {"12.6 toward zero", floatBytes(12.6f), 0, 3, floatBytes(12), true},
      {"12.6 down not 13", floatBytes(12.6f), 0, 1, floatBytes(13), false},
      {"-0.3 nearest", floatBytes(-0.3f), 0, 0, floatBytes(0.0f), false},
      {"-0.3 up", floatBytes(-0.3f), 0, 2, floatBytes(0.0f), false},
      {"-0.3 toward zero", floatBytes(-0.3f), 0, 3, floatBytes(0.0f), false},
      {"-0.3 toward zero is -0", floatBytes(-0.3f), 0, 3, floatBytes(-0.0f), true},
      {"1.2549 x100", doubleBytes(1.2549), 100, 0, doubleBytes(125), true},
      {"NaN", floatBytes(nan), 0, 0, floatBytes(nan), false},
      {"inf", floatBytes(inf), 0, 0, floatBytes(inf), false},
      {"double inf", doubleBytes(HUGE_VAL), 10, 2, doubleBytes(HUGE_VAL), false},
      {"6-byte overflow", bytesOf(hugeReal48, 6), 1000, 0, bytesOf(hugeReal48, 6), false},
      {"6-byte 1.0", bytesOf(r48one, 6), 0, 0, bytesOf(r48one, 6), true},
      {"10-byte unnormal", unnormal, 0, 0, unnormal, false},
      {"10-byte 1.0", bytesOf(&one, 10), 0, 1, bytesOf(&one, 10), true},
  };
  for (const auto& c : cases) EXPECT_EQ(kernelMatches(c), c.match) << c.name;
}

TEST(ExactKernels, Real48Conversions) {
  // Exponent byte 0 is +0 whatever the rest.
  const std::uint8_t zeroExp[6] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Real48ToExtended(zeroExp), 0.0L);
  EXPECT_FALSE(std::signbit(Real48ToExtended(zeroExp)));
  std::uint8_t b[6];
  for (long double v : {1.0L, -1234.5L, 0.1L, 3.0e30L, -2.5e-30L}) {
    ASSERT_TRUE(ExtendedToReal48(v, b));
    const long double back = Real48ToExtended(b);
    EXPECT_NEAR(static_cast<double>(back / v), 1.0, 1e-11) << static_cast<double>(v);
  }
  // Ties away from zero on the highest dropped bit, whatever the rounding.
  const long double tie = 1.0L + std::ldexp(1.0L, -40);  // exactly half a unit of the 40-bit significand
  for (std::uint8_t mode = 0; mode < 4; ++mode) {
    FloatRoundScope scope(mode);
    ASSERT_TRUE(ExtendedToReal48(tie, b));
    EXPECT_EQ(Real48ToExtended(b), 1.0L + std::ldexp(1.0L, -39));
    ASSERT_TRUE(ExtendedToReal48(-tie, b));
    EXPECT_EQ(Real48ToExtended(b), -(1.0L + std::ldexp(1.0L, -39)));
  }
  // Below the range: six zero bytes, also for -0; above it: unchanged, false.
  std::memset(b, 0x5A, 6);
  ASSERT_TRUE(ExtendedToReal48(-0.0L, b));
  for (auto x : b) EXPECT_EQ(x, 0);
  ASSERT_TRUE(ExtendedToReal48(std::ldexp(1.0L, -130), b));
  EXPECT_EQ(b[0], 0);
  std::memset(b, 0x5A, 6);
  EXPECT_FALSE(ExtendedToReal48(std::ldexp(1.0L, 127), b));
  EXPECT_EQ(b[0], 0x5A);
  EXPECT_TRUE(ExtendedToReal48(std::ldexp(1.0L, 126), b));
  EXPECT_EQ(b[0], 255);
}

// The rounding of a float for multipliers up to 2^29: the product is exact
// in a double, so the double path gives the bits of the extended one, at a
// cost that allows sweeping all 2^32 patterns.
bool fastRoundFloat(std::uint32_t bits, std::int32_t mult, std::uint32_t& out) {
  float f;
  std::memcpy(&f, &bits, 4);
  if (std::isnan(f) || std::isinf(f)) return false;
  // On x86-64 every step is one SSE operation rounded in the thread's
  // direction (-frounding-math keeps them in place); the x87 unit of the
  // i386 build needs the stores to round to double and to float.
#if defined(__x86_64__)
  double v = static_cast<double>(f);
  float r;
#else
  volatile double v = static_cast<double>(f);
  volatile float r;
#endif
  if (mult != 0) v = v * mult;
  v = std::rint(v);
  r = static_cast<float>(v);
  const float g = r;
  std::memcpy(&out, &g, 4);
  return true;
}

#if defined(__i386__)
// fastRoundFloat in the SSE2 unit: the same IEEE double and float steps in
// the thread's direction (fesetround sets both units), without the x87
// stores; four times quicker where the processor is emulated.
__attribute__((target("sse2,fpmath=sse"))) bool fastRoundFloatSse2(std::uint32_t bits, std::int32_t mult,
                                                                   std::uint32_t& out) {
  float f;
  std::memcpy(&f, &bits, 4);
  if ((bits & 0x7F800000u) == 0x7F800000u) return false;
  double v = static_cast<double>(f);
  if (mult != 0) v = v * mult;
  v = __builtin_rint(v);
  const float g = static_cast<float>(v);
  std::memcpy(&out, &g, 4);
  return true;
}
#endif

// What a sweep of float bit patterns found: patterns where the interval test
// and the rounding disagree, patterns that round to the pattern, and samples
// where the fast rounding and the scalar one disagree.
struct FloatSweep {
  std::uint64_t wrong = 0, matches = 0, differs = 0;
};

// The scalar rounding against the fast one's answer (ok, r) at bits.
bool scalarRoundingDiffers(std::uint32_t bits, std::int32_t mult, bool ok, std::uint32_t r) {
  std::uint8_t out[4];
  std::uint32_t s = 0;
  const bool sok = RoundScaledAt(reinterpret_cast<const std::uint8_t*>(&bits), 4, mult, out);
  if (sok) std::memcpy(&s, out, 4);
  return sok != ok || s != r;
}

// The first of the patterns begin, begin + step, ... below end that is a
// multiple of 61 (end if none). The step is a power of two, so one of any
// 61 steps in a row is; every 61st step after it is the next.
std::uint64_t firstSample(std::uint64_t begin, std::uint64_t end, std::uint64_t step) {
  std::uint64_t i = begin;
  while (i < end && i % 61 != 0) i += step;
  return i;
}

// The patterns begin, begin + step, ... below end, one at a time; the scalar
// rounding checks every pattern that is a multiple of 61.
template <class Interval>
void sweepFloatPatterns(std::uint64_t begin, std::uint64_t end, std::uint64_t step, std::int32_t mult,
                        std::uint32_t pattern, const Interval& inInterval, FloatSweep& n) {
  std::uint64_t matches = 0, wrong = 0, differs = 0;  // in registers, not through n
  std::uint64_t sample = firstSample(begin, end, step);
#if defined(__i386__)
  static const bool sse2 = __builtin_cpu_supports("sse2");
#endif
  for (std::uint64_t i = begin; i < end; i += step) {
    const std::uint32_t bits = static_cast<std::uint32_t>(i);
    std::uint32_t r = 0;
#if defined(__i386__)
    const bool ok = sse2 ? fastRoundFloatSse2(bits, mult, r) : fastRoundFloat(bits, mult, r);
#else
    const bool ok = fastRoundFloat(bits, mult, r);
#endif
    const bool want = ok && r == pattern;
    matches += want;
    wrong += want != inInterval(bits);
    if (i == sample) {
      differs += scalarRoundingDiffers(bits, mult, ok, r);
      sample += 61 * step;
    }
  }
  n.matches += matches;
  n.wrong += wrong;
  n.differs += differs;
}

#if defined(KORV_SIMD_AVX2)
// The same sweep eight patterns at a time: each lane takes the steps of
// fastRoundFloat (widen, multiply, round to an integer in the thread's
// direction, narrow), each one IEEE operation as the scalar SSE one, so every
// lane's answer is the scalar loop's. The samples take the lane's own answer.
__attribute__((target("avx2,popcnt"))) void sweepFloatPatternsAvx2(std::uint64_t begin, std::uint64_t end,
                                                            std::uint64_t step, std::int32_t mult,
                                                            std::uint32_t pattern,
                                                            const exactkernel::KeyInterval<std::uint32_t>& inInterval,
                                                            FloatSweep& n) {
  const std::uint64_t blocks = (end - begin + step - 1) / step / 8;
  const std::uint64_t blockSpan = 8 * step;
  const auto s = static_cast<int>(step);
  __m256i bits = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(begin))),
                                  _mm256_setr_epi32(0, s, 2 * s, 3 * s, 4 * s, 5 * s, 6 * s, 7 * s));
  const __m256i advance = _mm256_set1_epi32(static_cast<int>(blockSpan));
  const __m256i exponent = _mm256_set1_epi32(0x7F800000);
  const __m256i high = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(pattern));
  const __m256i lo = _mm256_set1_epi32(static_cast<int>(inInterval.lo));
  const __m256i span = _mm256_set1_epi32(static_cast<int>(inInterval.span));
  const __m256d m = _mm256_set1_pd(static_cast<double>(mult));
  std::uint64_t sample = firstSample(begin, end, step);
  std::uint64_t matches = 0, wrong = 0;  // in registers, not through n
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::uint64_t first = begin + b * blockSpan;
    // NaN and infinity have every exponent bit set: no rounding.
    const __m256i ok = _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_and_si256(bits, exponent), exponent),
                                        _mm256_set1_epi32(-1));
    const __m256 f = _mm256_castsi256_ps(bits);
    __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(f));
    __m256d upper = _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1));
    if (mult != 0) {
      low = _mm256_mul_pd(low, m);
      upper = _mm256_mul_pd(upper, m);
    }
    low = _mm256_round_pd(low, _MM_FROUND_CUR_DIRECTION);
    upper = _mm256_round_pd(upper, _MM_FROUND_CUR_DIRECTION);
    const __m256i r = _mm256_castps_si256(_mm256_set_m128(_mm256_cvtpd_ps(upper), _mm256_cvtpd_ps(low)));
    const __m256i want = _mm256_and_si256(ok, _mm256_cmpeq_epi32(r, wanted));
    // KeyInterval: the sign-magnitude order as unsigned keys, then lo..lo+span.
    const __m256i key = _mm256_xor_si256(bits, _mm256_or_si256(_mm256_srai_epi32(bits, 31), high));
    const __m256i d = _mm256_sub_epi32(key, lo);
    const __m256i in = _mm256_cmpeq_epi32(_mm256_min_epu32(d, span), d);
    const unsigned wantMask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(want)));
    const unsigned inMask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
    matches += static_cast<unsigned>(__builtin_popcount(wantMask));
    wrong += static_cast<unsigned>(__builtin_popcount(wantMask ^ inMask));
    if (sample < first + blockSpan) {
      const auto k = static_cast<unsigned>((sample - first) / step);
      alignas(32) std::uint32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), r);
      const bool laneOk = (static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ok))) >> k) & 1;
      n.differs += scalarRoundingDiffers(static_cast<std::uint32_t>(sample), mult, laneOk, laneOk ? lanes[k] : 0);
      sample += 61 * step;
    }
    bits = _mm256_add_epi32(bits, advance);
  }
  n.matches += matches;
  n.wrong += wrong;
  sweepFloatPatterns(begin + blocks * blockSpan, end, step, mult, pattern, inInterval, n);
}
#endif

// Every 4-byte float bit pattern: the interval test of the 4Float kernel
// against the scalar rounding, for each rounding direction. The fast double
// rounding stands in for the scalar one; every 61st pattern checks the two
// agree. The i386 build takes every 16th pattern to stay within the test's
// time (its fast rounding in the SSE2 unit where there is one). Where the
// processor has AVX2 the sweep takes eight patterns at a time (the same
// answers, a fraction of the time: 2^32 patterns four times over).
TEST(ExactKernels, Float4IntervalExhaustive) {
  struct Combo {
    std::uint8_t mode;
    std::int32_t mult;
    float typed;
  };
  const Combo combos[] = {{0, 0, 13.0f}, {1, 100, -12.34f}, {2, 10, 0.0f}, {3, 1000, 1.0f}};
  for (const Combo& c : combos) {
    auto& t = FreshPatternTable();
    t.DecimalMultiplier = c.mult;
    t.RoundingActive = true;
    addRoundedPattern(t, floatBytes(c.typed), 6, c.mode);
    const auto plan = PlanExactKernel(t, ExactFamily::Float4, c.mode);
    ASSERT_FALSE(plan.empty);
    const exactkernel::KeyInterval<std::uint32_t> inInterval{std::uint32_t(plan.keyLo), std::uint32_t(plan.keySpan)};
    std::uint32_t pattern;
    std::memcpy(&pattern, t.PatternBytes[1], 4);

    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    // Every pattern natively; a sample where the sweep runs many times slower
    // (the i386 build, the sanitizer build, an emulated CPU). The step is a
    // power of two, so the typed values here (low bits zero) stay in it.
    std::uint64_t sweepStep = sizeof(void*) == 8 ? 1 : 16;
#if defined(__SANITIZE_ADDRESS__)
    sweepStep = 16;
#endif
    if (testsupport::RunningEmulated()) sweepStep = 256;
    std::vector<FloatSweep> found(threads);
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < threads; ++w) {
      pool.emplace_back([&, w] {
        FloatRoundScope scope(c.mode);
        FloatSweep n;  // local: no shared cache lines in the loop
        const std::uint64_t begin = (std::uint64_t(1) << 32) * w / threads;
        const std::uint64_t end = (std::uint64_t(1) << 32) * (w + 1) / threads;
#if defined(KORV_SIMD_AVX2)
        if (simdkernel::HaveAvx2()) {
          sweepFloatPatternsAvx2(begin, end, sweepStep, c.mult, pattern, inInterval, n);
          found[w] = n;
          return;
        }
#endif
        sweepFloatPatterns(begin, end, sweepStep, c.mult, pattern, inInterval, n);
        found[w] = n;
      });
    }
    for (auto& th : pool) th.join();
    FloatSweep total;
    for (const FloatSweep& n : found) {
      total.wrong += n.wrong;
      total.matches += n.matches;
      total.differs += n.differs;
    }
    EXPECT_EQ(total.wrong, 0u) << "mode " << int(c.mode) << " mult " << c.mult;
    EXPECT_EQ(total.differs, 0u) << "mode " << int(c.mode) << " mult " << c.mult;
    EXPECT_GT(total.matches, 0u);
  }
}

}  // namespace

#include "scan/signature_hits.h"

namespace {

struct Sig {
  std::uint64_t Addr = 0;
  std::uint64_t Offset = 0;
  bool IsMinusOffset = false;
};

TEST(ExactKernels, SignaturesFirstOccurrenceFirstInTableOrderAnyShareSplit) {
  std::mt19937 rng(9);
  auto& t = FreshPatternTable();
  const std::uint8_t a[] = {0xDE, 0xAD, 0x00, 0xEF};
  const std::uint8_t b[] = {0xDE, 0xAD};
  const std::uint8_t c[] = {0x00, 0x42, 0x43};
  addPattern(t, a, 4);
  t.PatternMask[1][2] = 1;
  addPattern(t, b, 2);  // matches wherever pattern 1 does
  addPattern(t, c, 3);
  t.PatternMask[3][0] = 1;  // a wildcard first byte: every position is a candidate
  addPattern(t, c + 1, 2);  // same as pattern 3 less its wildcard, one byte later
  const auto plan = PlanExactKernel(t, ExactFamily::Signatures, 0);
  const std::size_t size = 3000;
  auto block = makeBlock(rng, t, size);
  std::vector<const std::uint8_t*> lastPos(t.PatternCount + 1);
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j) lastPos[j] = block.data() + size - t.PatternSize[j];

  // The plain answer: positions in order, patterns in table order.
  auto plain = [&](Sig* sigs) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
      for (std::uint32_t j = 1; j <= t.PatternCount; ++j) {
        const std::uint8_t* p = block.data() + i;
        if (p > lastPos[j] || sigs[j].Addr != 0) continue;
        bool same = true;
        for (std::uint64_t k = 0; k < t.PatternSize[j]; ++k) same = same && (t.PatternMask[j][k] || p[k] == t.PatternBytes[j][k]);
        if (!same) continue;
        const std::uint64_t at = 0x1000 + i;
        sigs[j].Addr = sigs[j].Offset == 0 ? at : (sigs[j].IsMinusOffset ? at - sigs[j].Offset : at + sigs[j].Offset);
        if (sigs[j].Addr == 0) sigs[j].Addr = at;
        ++n;
        break;
      }
    }
    return n;
  };
  Sig want[5], got[5];
  want[2].Addr = got[2].Addr = 0x77;  // found already: never changes
  // Pattern 4's offset brings its first find to exactly 0: the found address stays.
  std::vector<std::size_t> at4;
  for (std::size_t i = 0; i + 2 <= size; ++i)
    if (block[i] == 0x42 && block[i + 1] == 0x43) at4.push_back(i);
  ASSERT_FALSE(at4.empty());
  want[4].Offset = got[4].Offset = 0x1000 + at4.front();
  want[4].IsMinusOffset = got[4].IsMinusOffset = true;
  const std::uint64_t wantCount = plain(want);

  // Four shares of different lengths, applied in order.
  std::vector<SignatureHit> hits;
  SignatureCollectSink sink{hits};
  const std::uint64_t positions = size - 1, cuts[] = {0, 700, 701, 2222, positions};
  for (int k = 0; k < 4; ++k)
    RunExactKernel(plan, KernelShare{block.data() + cuts[k], cuts[k + 1] - cuts[k], 1, lastPos.data()}, sink);
  Sig* refs[5] = {nullptr, &got[1], &got[2], &got[3], &got[4]};
  EXPECT_EQ(ApplySignatureHits(hits, refs, block.data(), 0x1000, lastPos.data()), wantCount);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(got[j].Addr, want[j].Addr) << j;
  EXPECT_EQ(got[2].Addr, 0x77u);
  EXPECT_EQ(got[4].Addr, 0x1000 + at4.front());
}

}  // namespace
