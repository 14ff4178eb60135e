/*
 * Checks the conversions of double to and from the 6-byte Real48 and the 10-byte x87 extended
 * format, with fixed byte vectors and with random values from fixed seeds. Real48 is tested by
 * known bytes and round trips; extended results are also compared with the compiler's own long
 * double, through ldBytes and ldToDouble. That comparison needs a platform whose long double is
 * the x87 format. Real48 overflow throws, while extended overflow is reported by a false return
 * and a zero result.
 */
#include "core/real48_ext80.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toReal48(double d) {
  Bytes b(6);
  DoubleToReal48(d, b.data());
  return b;
}

Bytes toExt(double d) {
  Bytes b(10);
  DoubleToExtended80(d, b.data());
  return b;
}

// What the x87 unit stores for a long double, under the default control word.
Bytes ldBytes(long double v) {
  Bytes b(10);
  // Only ten bytes carry the value; the rest of a long double is padding with no defined content.
  std::memcpy(b.data(), &v, 10);
  return b;
}

double ldToDouble(const Bytes& b) {
  long double v = 0;
  std::memcpy(&v, b.data(), 10);
  // The volatile store forces the value down to 64 bits, so no extra precision survives in a
  // register.
  volatile double d = static_cast<double>(v);
  return d;
}

struct Real48Case {
  double value;
  Bytes bytes;
};

TEST(Real48, ConversionVectors) {
  // Byte 0 holds the exponent plus 129, and the top bit of byte 5 the sign. For 100 = 1.5625 * 2^6
  // that gives 6 + 129 = 0x87, and the fraction 0.5625 * 128 = 0x48 in byte 5.
  const Real48Case cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.5, {0x81, 0, 0, 0, 0, 0xC0}},
      {100.0, {0x87, 0, 0, 0, 0, 0x48}},
      {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
      {1.0 + std::ldexp(1.0, -40), {0x81, 0x01, 0, 0, 0, 0}},  // half rounds up
      {1.0 + std::ldexp(1.0, -41), {0x81, 0, 0, 0, 0, 0}},
      {std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}},
      {std::ldexp(1.0, -129), {0, 0, 0, 0, 0, 0}},  // below the range
      {0.0, {0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0}},
      {std::numeric_limits<double>::denorm_min(), {0, 0, 0, 0, 0, 0}},
      // A carry out of the fraction moves into the exponent.
      {std::ldexp(2.0 - std::ldexp(1.0, -41), 0), {0x82, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toReal48(c.value), c.bytes) << c.value;
    if (c.bytes[0] != 0 && c.value == std::nearbyint(c.value)) {
      EXPECT_EQ(Real48ToDouble(c.bytes.data()), c.value);
    }
  }
}

TEST(Real48, OverflowRaises) {
  // The first value lies half a unit above the largest Real48, so rounding up carries to 2^127,
  // whose exponent 127 + 129 = 256 no longer fits a byte.
  const double big[] = {std::ldexp(2.0 - std::ldexp(1.0, -40), 126), std::ldexp(1.0, 127), 1e39,
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  for (double d : big) {
    std::uint8_t b[6];
    EXPECT_THROW(DoubleToReal48(d, b), EOverflow) << d;
  }
  try {
    std::uint8_t b[6];
    DoubleToReal48(1e39, b);
  } catch (const EOverflow& e) {
    EXPECT_STREQ(e.what(), "Floating point overflow");
  }
}

TEST(Real48, ZeroExponentReadsAsZeroAndEveryFormRoundTrips) {
  const std::uint8_t junk[6] = {0, 0x12, 0x34, 0x56, 0x78, 0xFF};
  // Comparing bits rather than values also rules out -0.0, since the sign bit of the junk is set.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(Real48ToDouble(junk)), 0u);
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t r = rng();
    Bytes b(6);
    for (int k = 0; k < 6; ++k) b[k] = static_cast<std::uint8_t>(r >> (8 * k));
    // Forms with a zero exponent byte read as zero and come back as six zero bytes, so they cannot
    // round trip.
    if (b[0] == 0) b[0] = 1;
    ASSERT_EQ(toReal48(Real48ToDouble(b.data())), b);
  }
}

TEST(Extended80, FromDoubleVectorsAndAgainstTheUnit) {
  EXPECT_EQ(toExt(1.0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
  EXPECT_EQ(toExt(-2.0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}));
  EXPECT_EQ(toExt(0.1), (Bytes{0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}));
  const double special[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min() * 12345,
                            std::numeric_limits<double>::min(), std::numeric_limits<double>::max()};
  for (double d : special) EXPECT_EQ(toExt(d), ldBytes(d)) << d;
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    double d = std::bit_cast<double>(rng());
    if (std::isnan(d)) continue;
    ASSERT_EQ(toExt(d), ldBytes(d)) << d;
  }
}

TEST(Extended80, NanKeepsItsPayload) {
  double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000012345});
  Bytes b = toExt(nan);
  EXPECT_EQ(b[9] & 0x7F, 0x7F);
  EXPECT_EQ(b[8], 0xFF);
  double back = 0;
  ASSERT_TRUE(Extended80ToDouble(b.data(), &back));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(nan));
}

TEST(Extended80, ToDoubleAgreesWithTheUnit) {
  std::mt19937_64 rng(13);
  for (int i = 0; i < 50000; ++i) {
    Bytes b(10);
    std::uint64_t m = rng() | (std::uint64_t{1} << 63);
    // In the normal range a double keeps 53 of the 64 significand bits, so 11 are dropped and
    // 0x400 is exactly half of the last kept bit. Clearing 0xFFF also makes that bit even, so the
    // tie must round down.
    if (i % 4 == 0) m = (m & ~std::uint64_t{0xFFF}) | 0x400;  // exact ties
    // Exponents around the double range, the denormal range included.
    int e = 16383 - 1100 + static_cast<int>(rng() % 2150);
    std::memcpy(b.data(), &m, 8);
    int top = e | ((rng() & 1) << 15);
    b[8] = static_cast<std::uint8_t>(top);
    b[9] = static_cast<std::uint8_t>(top >> 8);
    double got = 0;
    bool ok = Extended80ToDouble(b.data(), &got);
    double want = ldToDouble(b);
    if (std::isinf(want)) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(got, 0.0);
    } else {
      ASSERT_TRUE(ok);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
          << "exponent " << e << " significand " << std::hex << m;
    }
  }
}

TEST(Extended80, EncodingsTheUnitRejects) {
  struct Case {
    Bytes b;
    const char* what;
  };
  // Each has a nonzero exponent but a clear top significand bit, which the x87 treats as invalid.
  // They must count as converted, with a NaN result, not as overflow.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}, "unnormal"},
      {{1, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}, "pseudo-NaN"},
      {{0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}, "pseudo-infinity"},
      {{0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x3F}, "pseudo-zero"},
      {{0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x80}, "negative pseudo-zero"},
  };
  for (const auto& c : cases) {
    double d = 0;
    EXPECT_TRUE(Extended80ToDouble(c.b.data(), &d)) << c.what;
    EXPECT_TRUE(std::isnan(d)) << c.what;
  }
  Bytes inf{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF};
  EXPECT_EQ(Extended80ToDouble(inf.data()), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(Extended80IsSpecial(inf.data()));
  Bytes huge{0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x44};  // 2^1025
  // Starting from 1 shows that the failing call does write the zero.
  double d = 1;
  EXPECT_FALSE(Extended80ToDouble(huge.data(), &d));
  EXPECT_EQ(d, 0.0);
  Bytes zero{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_TRUE(std::signbit(Extended80ToDouble(zero.data())));
}

TEST(Extended80, ResultDoesNotFollowTheThreadsRoundingMode) {
  Bytes b{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};  // just below 2
  std::fesetround(FE_TOWARDZERO);
  double d = Extended80ToDouble(b.data());
  std::uint8_t r[6];
  DoubleToReal48(1.0 + std::ldexp(1.0, -40), r);
  // Truncation would give a double just below 2 and r[1] = 0. The mode goes back before the
  // checks, since ldToDouble in other tests rounds by it.
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(d, 2.0);
  EXPECT_EQ(r[1], 1);
}

TEST(Extended80, LongDoubleCopies) {
  Bytes b(10);
  LongDoubleToExtended80(1.0L / 3, b.data());
  EXPECT_EQ(Extended80ToLongDouble(b.data()), 1.0L / 3);
}

}  // namespace
