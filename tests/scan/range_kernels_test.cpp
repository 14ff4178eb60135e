// The range and not-equal kernels against the plain scalar answer, on random
// blocks with planted values at and around the bounds, every type and byte
// order, every condition, every unit, odd lengths and misaligned starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/real48_ext80.h"
#include "core/value_types.h"
#include "scan/range_kernels.h"
#include "scan/range_kernels_impl.h"
#include "scan_test_util.h"
#include "scan/scan_range.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using Hit = KernelHit;

// Both bounds in every slot, as the parser leaves them: integers as the low
// bytes of one 64-bit number, floats from one double.
void setBound(TRangeBound& b, std::uint64_t i, double f) {
  b.Int8 = static_cast<std::uint8_t>(i);
  b.Int16 = static_cast<std::uint16_t>(i);
  b.Int32 = static_cast<std::uint32_t>(i);
  b.Int64 = i;
  b.Single = static_cast<float>(f);
  std::memset(b.Real48, 0, sizeof b.Real48);
  try {
    DoubleToReal48(f, b.Real48);
  } catch (const EOverflow&) {
  }
  b.Double = f;
  b.Extended = f;
}

int widthOf(std::uint8_t id) {
  const std::uint8_t base = SplitTypeId(id).base;
  static const int w[] = {0, 1, 2, 3, 4, 8, 4, 6, 8, 10, 5, 5, 5};
  return base <= 12 ? w[base] : 1;
}

void addType(TSearchPatternTable& t, std::uint8_t id) {
  const auto j = ++t.PatternCount;
  t.PatternType[j] = id;
  t.PatternSize[j] = static_cast<std::uint64_t>(widthOf(id));
  t.PatternEncoding[j] = 1;
}

// The bytes of value x (integer i or float f) in type id, in its byte order.
Bytes encode(std::uint8_t id, std::uint64_t i, long double f) {
  const SplitType s = SplitTypeId(id);
  Bytes b(static_cast<std::size_t>(widthOf(id)));
  switch (s.base) {
    case 6: { const float v = static_cast<float>(f); std::memcpy(b.data(), &v, 4); break; }
    case 7: try { DoubleToReal48(static_cast<double>(f), b.data()); } catch (const EOverflow&) {} break;
    case 8: { const double v = static_cast<double>(f); std::memcpy(b.data(), &v, 8); break; }
    case 9: LongDoubleToExtended80(f, b.data()); break;
    default:
      for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  }
  if (s.reversed) std::reverse(b.begin(), b.end());
  return b;
}

// Random bytes with values of every pattern's type at, just inside and just
// outside the bounds, and the float specials, planted at random places.
Bytes makeBlock(std::mt19937& rng, const TSearchPatternTable& t, std::size_t size) {
  Bytes block(size + 4096);
  for (auto& b : block) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
  std::uniform_int_distribution<std::size_t> at(0, size - 1);
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double specials[] = {inf, -inf, std::numeric_limits<long double>::quiet_NaN(), -0.0L, 0.0L,
                                  std::numeric_limits<float>::denorm_min(), std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<float>::max(), 1.0L, -1.0L};
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
    const std::uint8_t id = t.PatternType[j];
    for (const TRangeBound* b : {&t.RangeLow, &t.RangeHigh}) {
      for (int d = -1; d <= 1; ++d) {
        Bytes v = encode(id, b->Int64 + static_cast<std::uint64_t>(d), static_cast<long double>(b->Double) +
                                                                           d * std::fabs(b->Double) * 1e-7L);
        for (int n = 0; n < 6; ++n) std::memcpy(&block[at(rng)], v.data(), v.size());
        v = encode(id, b->Int64, b->Double);
        std::memcpy(&block[at(rng)], v.data(), v.size());
      }
    }
    for (long double s : specials) {
      const Bytes v = encode(id, static_cast<std::uint64_t>(rng()), s);
      for (int n = 0; n < 3; ++n) std::memcpy(&block[at(rng)], v.data(), v.size());
    }
  }
  // A 10-byte unnormal (exponent set, integer bit clear) now and then.
  for (int n = 0; n < 4; ++n) {
    std::uint8_t* p = &block[at(rng)];
    p[7] &= 0x7F;
    p[8] = 0xFF;
    p[9] = 0x3F;
  }
  return block;
}

struct Bounds {
  std::uint64_t lo, hi;
  double flo, fhi;
};

const Bounds kBounds[] = {
    {10, 20, 10.0, 20.0},
    {0, 255, -1.0, 1.0},
    {250, 5, 5.0, -5.0},  // lo above hi: nothing in the inclusive range
    {0, 0xFFFFFFFFull, 0.0, 0.0},
    {0xFFFFFFFFull, 0xFFFFFFFFull, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
    {0, ~0ull, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()},
    {0x8000, 0x10000, 3.25, 1234.5678},
    {123456789, 1234567890123456789ull, -1e30, 1e30},
    {~0ull, ~0ull, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
};

// The vectors of checkRange, kept from call to call: one freed at the top of
// the heap hands its pages back to the system, and the next call's takes
// them again, page fault by page fault (most of these tests' time).
struct CheckScratch {
  std::vector<Hit> hits, want;
  std::vector<std::uint32_t> reference;
};
CheckScratch& checkScratch() {
  static CheckScratch s;
  return s;
}

void checkRange(const TSearchPatternTable& t, tRangeCondition state, std::mt19937& rng, const std::string& what) {
  const RangeFamily family = ChooseRangeFamily(t, state);
  const RangeKernelPlan plan = PlanRangeKernel(t, family, state);
  const Bytes block = makeBlock(rng, t, 3001);
  constexpr std::size_t kEnd = 2999;  // every share below ends here, whatever its start
  CheckScratch& s = checkScratch();
  // The reference answer at each place, asked once: the shares differ in
  // start and unit, not in the block's end, so a place's answer is the same
  // in every share that reaches it.
  {
    const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
      lastPos[j] = kEnd >= t.PatternSize[j] ? block.data() + kEnd - t.PatternSize[j] : nullptr;
    s.reference.resize(kEnd);
    for (std::size_t p = 0; p < kEnd; ++p) s.reference[p] = RangeReferenceAt(plan, block.data() + p, lastPos);
  }
  CollectSink sink{nullptr, std::move(s.hits)};
  for (std::uint32_t unit : {1u, 2u, 4u, 8u, 16u})
    for (std::size_t start : {0u, 1u, 3u, 7u}) {
      const std::size_t got = kEnd - start;  // odd lengths
      const std::uint8_t* buf = block.data() + start;
      const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
      for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
        lastPos[j] = got >= t.PatternSize[j] ? buf + got - t.PatternSize[j] : nullptr;
      const std::uint64_t count = (got + unit - 1) / unit;
      sink.lastPos = lastPos;
      sink.hits.clear();
      RunRangeKernel(plan, KernelShare{buf, count, unit, lastPos}, sink);
      std::vector<Hit>& want = s.want;
      want.clear();
      for (std::uint64_t i = 0; i < count; ++i)
        if (std::uint32_t j = s.reference[start + i * unit]) want.push_back({buf + i * unit, j});
      ASSERT_EQ(sink.hits.size(), want.size()) << what << " family " << RangeFamilyName(family) << " unit " << unit
                                               << " start " << start;
      EXPECT_TRUE(sink.hits == want) << what << " family " << RangeFamilyName(family) << " unit " << unit;
    }
  s.hits = std::move(sink.hits);
}

const std::uint8_t kNumericIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20};

TEST(RangeKernels, EveryTypedFamilyAgreesWithTheReference) {
  std::mt19937 rng(7);
  for (std::uint8_t id : kNumericIds)
    for (const Bounds& b : kBounds) {
      auto& t = FreshPatternTable();
      addType(t, id);
      setBound(t.RangeLow, b.lo, b.flo);
      setBound(t.RangeHigh, b.hi, b.fhi);
      checkRange(t, 4, rng, "type " + std::to_string(id) + " bounds " + std::to_string(b.lo) + ".." +
                                std::to_string(b.hi) + " / " + std::to_string(b.flo) + ".." + std::to_string(b.fhi));
    }
}

TEST(RangeKernels, EveryConditionOverSeveralTypesAgreesWithTheReference) {
  std::mt19937 rng(8);
  for (tRangeCondition state = 0; state <= 13; ++state)
    for (const Bounds& b : kBounds) {
      auto& t = FreshPatternTable();
      // The range pass's order: the widest integers and the text types last
      // in the table are tried first.
      std::vector<std::uint8_t> ids(std::begin(kNumericIds), std::end(kNumericIds));
      std::shuffle(ids.begin(), ids.end(), rng);
      ids.resize(1 + rng() % 6);
      for (std::uint8_t id : ids) addType(t, id);
      if (rng() % 2) addType(t, 10);  // a text never matches; the others are still tried
      setBound(t.RangeLow, b.lo, b.flo);
      setBound(t.RangeHigh, b.hi, b.fhi);
      checkRange(t, state, rng, "state " + std::to_string(state) + " patterns " + std::to_string(t.PatternCount));
    }
}

TEST(RangeKernels, EveryConditionOverOneIntegerTypeAgreesWithTheReference) {
  // One integer pattern: the general kernel's word filters, with bounds at
  // the type's limits (conditions that hold for no value, or for all).
  std::mt19937 rng(9);
  for (tRangeCondition state = 0; state <= 13; ++state)
    for (std::uint8_t id : {1, 2, 4, 5, 13, 15})
      for (const Bounds& b : kBounds) {
        auto& t = FreshPatternTable();
        addType(t, id);
        setBound(t.RangeLow, b.lo, b.flo);
        setBound(t.RangeHigh, b.hi, b.fhi);
        checkRange(t, state, rng, "state " + std::to_string(state) + " type " + std::to_string(id) + " bounds " +
                                      std::to_string(b.lo) + ".." + std::to_string(b.hi));
      }
}

TEST(RangeKernels, EveryConditionOverOneIntegerTypeWithSignedBoundsAgreesWithTheReference) {
  // A bound typed negative: the word filters compare signed, within the
  // width's signed range or past its ends, and the complements of 8..12.
  struct SignedCase {
    std::int64_t lo, hi;
  };
  const SignedCase cases[] = {{-10, 10},  {-128, 127}, {-129, 5},   {-1, -1},   {-5, 200},
                              {10, -10},  {-32768, 0}, {-40000, -3}, {0, 0},    {INT64_MIN, -1},
                              {-2147483648LL, 2147483647LL}, {INT64_MIN, INT64_MAX}};
  std::mt19937 rng(10);
  for (tRangeCondition state = 0; state <= 13; ++state)
    for (std::uint8_t id : {1, 2, 4, 5, 15})
      for (const SignedCase& c : cases) {
        auto& t = FreshPatternTable();
        addType(t, id);
        setBound(t.RangeLow, static_cast<std::uint64_t>(c.lo), static_cast<double>(c.lo));
        setBound(t.RangeHigh, static_cast<std::uint64_t>(c.hi), static_cast<double>(c.hi));
        t.SignedBounds = true;
        checkRange(t, state, rng, "signed state " + std::to_string(state) + " type " + std::to_string(id) +
                                      " bounds " + std::to_string(c.lo) + ".." + std::to_string(c.hi));
      }
}

TEST(RangeKernels, FamilyChoice) {
  auto& t = FreshPatternTable();
  addType(t, 15);
  EXPECT_EQ(ChooseRangeFamily(t, 4), RangeFamily::Int4R);
  EXPECT_EQ(ChooseRangeFamily(t, 5), RangeFamily::Condition);
  t.PatternType[1] = 14;
  EXPECT_EQ(ChooseRangeFamily(t, 4), RangeFamily::Inclusive);
  addType(t, 4);
  EXPECT_EQ(ChooseRangeFamily(t, 4), RangeFamily::Inclusive);
}

// The cases of single positions whose answer is known by hand.
TEST(RangeKernels, KnownPositions) {
  struct Case {
    std::vector<std::uint8_t> ids;  // table order
    tRangeCondition state;
    std::uint64_t lo, hi;
    double flo, fhi;
    Bytes bytes;  // the bytes at the position; the block ends after them
    std::uint8_t wantType;  // 0: no hit
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{1, 4, 5}, 4, 0, 10, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 5},  // the 8-byte reading is tried first
      {{1, 4, 5}, 4, 0, 10, 0, 0, {1, 0, 0, 0}, 4},              // at a region end: 4-byte
      {{13}, 4, 256, 256, 0, 0, {1, 0}, 13},
      {{14}, 4, 256, 256, 0, 0, {0, 1, 0}, 14},
      {{15}, 4, 256, 256, 0, 0, {0, 0, 1, 0}, 15},
      {{1, 4}, 12, 5, 0, 0, 0, {5, 0, 0, 0}, 0},
      {{1, 4}, 12, 5, 0, 0, 0, {5, 1, 0, 0}, 4},
      {{4}, 4, 0, 0xFFFFFFFEull, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {{4}, 4, 0, 0xFFFFFFFFull, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 4},
      {{1}, 4, 250, 5, 0, 0, {251}, 0},
      {{6}, 12, 0, 0, 0, 0, {0, 0, 0, 0x80}, 0},                    // -0 equals 0
      {{6}, 4, 0, 0, -1, 1, {0, 0, 0, 0x80}, 6},
      {{6}, 4, 0, 0, -inf, inf, {0, 0, 0x80, 0x7F}, 0},             // infinity
      {{8}, 12, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, 0},     // NaN, also under "<>"
      {{7}, 4, 0, 0, 0, 0, {0, 0x12, 0x34, 0x56, 0x78, 0x9A}, 7},    // exponent byte 0 is +0
      // 1 + 2^-60 lies above the double 1 that bounds it.
      {{9}, 4, 0, 0, 0, 1, {0x08, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 0},
      {{9}, 4, 0, 0, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 9},
  };
  for (const Case& c : cases) {
    auto& t = FreshPatternTable();
    for (std::uint8_t id : c.ids) addType(t, id);
    setBound(t.RangeLow, c.lo, c.flo);
    setBound(t.RangeHigh, c.hi, c.fhi);
    Bytes block = c.bytes;
    block.resize(block.size() + 64, 0);
    const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
      lastPos[j] = c.bytes.size() >= t.PatternSize[j] ? block.data() + c.bytes.size() - t.PatternSize[j] : nullptr;
    const RangeKernelPlan plan = PlanRangeKernel(t, ChooseRangeFamily(t, c.state), c.state);
    CollectSink sink{lastPos, {}};
    RunRangeKernel(plan, KernelShare{block.data(), 1, 1, lastPos}, sink);
    const std::uint8_t got = sink.hits.empty() ? 0 : t.PatternType[sink.hits[0].j];
    EXPECT_EQ(got, c.wantType) << "case with " << c.bytes.size() << " bytes, state " << int(c.state) << ", type "
                               << int(c.ids[0]);
  }
}

TEST(RangeKernels, SignPairs) {
  struct Case {
    const char* s1;
    const char* s2;
    bool alone;
    tRangeCondition state;
    bool second;
  };
  const Case cases[] = {
      {"<=", "", true, 0, false},  {">=", "", true, 1, false},   {"<", "", true, 2, false},
      {">", "", true, 3, false},   {"<>", "", true, 12, false},  {"foo", "", true, 0, false},
      {"<=", "<=", false, 4, false}, {"<", "<", false, 5, false}, {"<=", "<", false, 6, false},
      {"<", "<=", false, 7, false}, {">", ">", false, 8, false}, {">=", ">=", false, 9, false},
      {">=", ">", false, 10, false}, {">", ">=", false, 11, false}, {"<", ">", false, 2, true},
      {"<=", ">", false, 2, true}, {"<", ">=", false, 0, true},  {"<=", ">=", false, 0, true},
      {">", "<", false, 3, false}, {">", "<=", false, 3, false}, {">=", "<", false, 1, false},
      {">=", "<=", false, 1, false}, {"foo", "<=", false, 0, false}, {"<>", "<=", false, 0, false},
  };
  for (const Case& c : cases) {
    bool second = !c.second;
    EXPECT_EQ(RangeConditionOf(c.s1, c.s2, c.alone, second), c.state) << c.s1 << " " << c.s2;
    EXPECT_EQ(second, c.second) << c.s1 << " " << c.s2;
  }
}

TEST(NotEqualKernel, AgreesWithTheReference) {
  std::mt19937 rng(9);
  for (int round = 0; round < 60; ++round) {
    auto& t = FreshPatternTable();
    const int patterns = 1 + static_cast<int>(rng() % 3);
    static const std::uint64_t sizes[] = {1, 2, 3, 4, 8, 10, 300};
    for (int k = 0; k < patterns; ++k) {
      const auto j = ++t.PatternCount;
      t.PatternSize[j] = sizes[rng() % 7];
      t.PatternType[j] = 1;
      t.PatternEncoding[j] = 1;
      for (std::uint64_t i = 0; i < t.PatternSize[j]; ++i) t.PatternBytes[j][i] = static_cast<std::uint8_t>(rng() % 2);
    }
    // Mostly zeros and ones, so that equal positions are common; long runs of
    // pattern 1 make long equal stretches.
    Bytes block(5000 + 4096);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng() % 8 == 0 ? 1 : 0);
    for (int n = 0; n < 20; ++n) {
      const std::size_t a = rng() % 4000;
      std::memcpy(&block[a], t.PatternBytes[1], t.PatternSize[1]);
    }
    const std::size_t start = rng() % 8, got = 3001 + rng() % 7;
    const std::uint8_t* buf = block.data() + start;
    const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
      lastPos[j] = got >= t.PatternSize[j] ? buf + got - t.PatternSize[j] : nullptr;
    for (std::uint32_t unit : {1u, 2u, 4u, 8u, 16u}) {
      const std::uint64_t count = (got + unit - 1) / unit;
      CollectSink sink{lastPos, {}};
      RunNotEqualKernel(t, KernelShare{buf, count, unit, lastPos}, sink);
      std::vector<Hit> want;
      for (std::uint64_t i = 0; i < count; ++i)
        if (std::uint32_t j = NotEqualReferenceAt(t, buf + i * unit, lastPos)) want.push_back({buf + i * unit, j});
      ASSERT_EQ(sink.hits.size(), want.size()) << "round " << round << " unit " << unit;
      EXPECT_TRUE(sink.hits == want) << "round " << round << " unit " << unit;
    }
  }
}

}  // namespace
