// The comparisons of the stored-value sieve, family by family: the
// arithmetic classes of the integers, the rounding of float results to the
// type's width with the change test, code 30's unrounded old - X, the
// validity of float and real values, and the raw-byte codes over a pattern
// list.
#include "unknown/stored/stored_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/real48_ext80.h"
#include "core/search_patterns.h"
#include "unknown/stored/stored_sieve.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the low n bytes of v, lowest first: le(65531, 2) gives FB FF. n may be at most 8, since a
// shift by 64 bits or more is undefined.
Bytes le(std::uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
// Reverses the bytes of le, so be(5, 3) is 00 00 05 and serves as input for the byte-reversed
// types.
Bytes be(std::uint64_t v, int n) {
  Bytes b = le(v, n);
  return Bytes(b.rbegin(), b.rend());
}
// Copies the bits in the host's byte order. The cases also spell singles out as literal bytes,
// lowest first, so both forms agree only on a little-endian host.
Bytes f32(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
Bytes f64(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
// The conversion throws EOverflow for a value beyond the 6-byte range. The case lists therefore
// call this only with values that fit; a sum that overflows has to arise inside the comparison
// under test.
Bytes r48(double v) {
  Bytes b(6);
  DoubleToReal48(v, b.data());
  return b;
}
Bytes e80(double v) {
  Bytes b(10);
  DoubleToExtended80(v, b.data());
  return b;
}
Bytes rev(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

// The operand in every form, as the pattern preparation leaves it.
TRangeBound operand(std::int64_t i) {
  // Each integer field keeps the low bits of the same number, so -1 becomes 255 in one byte and
  // 2^32 - 1 in four. Callers write std::int64_t{1} because a plain int would be ambiguous between
  // this overload and the one for double.
  TRangeBound x{};
  const auto u = static_cast<std::uint64_t>(i);
  x.Int8 = static_cast<std::uint8_t>(u);
  x.Int16 = static_cast<std::uint16_t>(u);
  x.Int32 = static_cast<std::uint32_t>(u);
  x.Int64 = u;
  return x;
}
// Fills the floating fields only; the integer fields stay zero, so this operand suits float and
// real types alone.
TRangeBound operand(double d) {
  TRangeBound x{};
  x.Single = static_cast<float>(d);
  x.Double = d;
  x.Extended = d;
  try {
    // The largest 6-byte value lies just below 2^127, so the operand 2^127 of the single-precision
    // cases throws here. Catching it keeps the other three forms usable.
    DoubleToReal48(d, x.Real48);
  } catch (const EOverflow&) {
    // No 6-byte form: no 6-byte type is among the cases of such an operand.
  }
  return x;
}

// One comparison: old and now hold the raw bytes in the type's own byte order, and match is the
// expected answer. The lists fill the fields by position, so their order matters.
struct Case {
  std::string what;
  std::uint8_t type, code;
  Bytes old;
  TRangeBound x;
  Bytes now;
  bool match;
};

// MatchTypedValue gets bare pointers without a length, so a case must supply as many bytes as its
// type reads. A wrong answer is reported with the case's text, and the loop goes on to the next
// case.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A failed ASSERT leaves check at once, so the remaining cases of that list are not run.
    ASSERT_GE(c.old.size(), 1u);
    EXPECT_EQ(MatchTypedValue(c.type, c.code, c.old.data(), c.now.data(), c.x), c.match)
        << c.what << " (type " << int(c.type) << ", code " << int(c.code) << ")";
  }
}

// Types 1 to 5 are 1, 2, 3, 4 and 8 bytes wide, and 13 to 16 are the reversed forms of 2, 3, 4 and
// 8. The narrow types do not wrap at their own width: 255 + 1 stays 256 and equals no byte. Four
// and eight bytes do wrap, so FFFFFFFF + 1 matches 0. Order is unsigned except for eight bytes,
// which are signed.
TEST(StoredCompareTest, IntegersByArithmeticClass) {
  const TRangeBound none = operand(std::int64_t{0});
  // Code 2 asks for greater, 3 for less, 6 for old + X, 7 for old - X and 30 for either.
  // Three-byte values are worked out in 32 bits: 0 - 1 gives FFFFFFFF, which differs from FFFFFF,
  // and 5 + 1000000 hex gives 1000005 hex, not 5. Integers have no change test, so 77 + 0 matches
  // an unchanged 77.
  check({
      {"1 byte: 255 + 1 is 256, no byte", 1, 6, le(255, 1), operand(std::int64_t{1}), le(0, 1), false},
      {"1 byte: 255 + 1, new 255", 1, 6, le(255, 1), operand(std::int64_t{1}), le(255, 1), false},
      {"4 bytes: wraps to 0", 4, 6, le(0xFFFFFFFF, 4), operand(std::int64_t{1}), le(0, 4), true},
      {"1 byte: 5 - 10 is -5, no byte", 1, 7, le(5, 1), operand(std::int64_t{10}), le(251, 1), false},
      {"2 bytes: 5 - 10 is -5, no value", 2, 7, le(5, 2), operand(std::int64_t{10}), le(65531, 2), false},
      {"4 bytes: 5 - 10 modulo 2^32", 4, 7, le(5, 4), operand(std::int64_t{10}), le(4294967291u, 4), true},
      {"8 bytes: 5 - 10 signed", 5, 7, le(5, 8), operand(std::int64_t{10}), le(static_cast<std::uint64_t>(-5), 8),
       true},
      {"3 bytes: no wrap at 24 bits", 3, 6, le(0xFFFFFF, 3), operand(std::int64_t{1}), le(0, 3), false},
      {"3 bytes: 0 - 1 is 2^32 - 1, no 3-byte value", 3, 7, le(0, 3), operand(std::int64_t{1}), le(0xFFFFFF, 3),
       false},
      {"3 bytes: an operand above 24 bits counts whole", 3, 6, le(5, 3), operand(std::int64_t{0x1000000}),
       le(5, 3), false},
      {"4 bytes unsigned: FFFFFFFF > 1", 4, 2, le(1, 4), none, le(0xFFFFFFFF, 4), true},
      {"8 bytes signed: -1 is not > 1", 5, 2, le(1, 8), none, Bytes(8, 0xFF), false},
      {"8 bytes signed: -1 < 1", 5, 3, le(1, 8), none, Bytes(8, 0xFF), true},
      {"2 bytes: 02 01 -> 01 02 grows", 2, 2, {0x02, 0x01}, none, {0x01, 0x02}, true},
      {"2 bytes reversed: 02 01 -> 01 02 shrinks", 13, 2, {0x02, 0x01}, none, {0x01, 0x02}, false},
      {"2 bytes reversed: less", 13, 3, {0x02, 0x01}, none, {0x01, 0x02}, true},
      {"8 bytes reversed: FF..FE is -2", 16, 3, be(1, 8), none,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, true},
      {"3 bytes reversed: 5 + 1", 14, 6, be(5, 3), operand(std::int64_t{1}), be(6, 3), true},
      {"3 bytes: the same bytes little-endian", 3, 6, be(5, 3), operand(std::int64_t{1}), be(6, 3), false},
      {"4 bytes reversed: wraps to 0", 15, 6, be(0xFFFFFFFF, 4), operand(std::int64_t{1}), be(0, 4), true},
      {"1 byte: operand -1 is 255", 1, 6, le(0, 1), operand(std::int64_t{-1}), le(255, 1), true},
      {"1 byte: operand -1, old 1", 1, 6, le(1, 1), operand(std::int64_t{-1}), le(0, 1), false},
      {"no change test: + 0", 4, 6, le(77, 4), none, le(77, 4), true},
      {"no change test: +- 0", 5, 30, le(77, 8), none, le(77, 8), true},
      {"+- 10: old + X", 1, 30, le(5, 1), operand(std::int64_t{10}), le(15, 1), true},
      {"+- 10: 5 - 10 is no byte", 1, 30, le(5, 1), operand(std::int64_t{10}), le(251, 1), false},
      {"+- 10: 5 - 10 modulo 2^32", 4, 30, le(5, 4), operand(std::int64_t{10}), le(4294967291u, 4), true},
      {"+- 10: 251 is not 2^32 - 5", 4, 30, le(5, 4), operand(std::int64_t{10}), le(251, 4), false},
      {"8 bytes: wraps at 2^63", 5, 6, le(0x7FFFFFFFFFFFFFFFull, 8), operand(std::int64_t{1}),
       le(0x8000000000000000ull, 8), true},
      {"bytes beyond the type do not count", 2, 2, {0x01, 0x00, 0x00}, none, {0x01, 0x00, 0xFF}, false},
  });
}

// Singles lie 2 apart just above 2^24. Thus 2^24 + 3 is a tie between 2^24 + 2 and 2^24 + 4 and
// goes to the even significand, 2^24 + 4. Likewise 2^24 + 1 falls back to 2^24; that equals old,
// so the change test rejects it. The double type holds 2^24 + 1 exactly and matches.
TEST(StoredCompareTest, FloatsRoundToTheirWidthAndMustChangeOld) {
  const TRangeBound none = operand(0.0);
  // 2^-30 - 1 needs 30 significant bits, more than the 24 of a single but few enough for a double.
  // Rounded under code 7 it becomes -1 and matches; unrounded under code 30 it differs from -1.
  const double p30 = std::ldexp(1.0, -30);
  // The smallest positive single. If subnormals were flushed to zero, tiny and 2 * tiny would
  // compare equal and the case would fail.
  const float tiny = std::ldexp(1.0f, -149);
  // 2^127 + 2^127 exceeds the single range, so the infinite new value does not match; under code
  // 30 the difference 0 is still tried and does. The bytes 3F 80 00 00 and 40 00 00 00 are 1 and 2
  // when reversed, but 32831 and 64 times 2^-149 when read little-endian, so the direction of
  // change flips.
  check({
      {"1.5 + 2.5", 6, 6, f32(1.5f), operand(2.5), f32(4.0f), true},
      {"single: 2^24 + 3 rounds to 2^24 + 4", 6, 6, f32(16777216.0f), operand(3.0), f32(16777220.0f), true},
      {"single: 2^24 + 3 is not 2^24 + 2", 6, 6, f32(16777216.0f), operand(3.0), f32(16777218.0f), false},
      {"single: 2^24 + 1 rounds back to old", 6, 6, f32(16777216.0f), operand(1.0), f32(16777216.0f), false},
      {"double: 2^24 + 1", 8, 6, f64(16777216.0), operand(1.0), f64(16777217.0), true},
      {"single: 0.1 + 0.2 is the single nearest 0.3", 6, 6, f32(0.1f), operand(0.2), f32(0.3f), true},
      {"double: 0.1 + 0.2", 8, 6, f64(0.1), operand(0.2), f64(0.30000000000000004), true},
      {"double: 0.1 + 0.2 is not 0.3", 8, 6, f64(0.1), operand(0.2), f64(0.3), false},
      {"single minus: 2^-30 - 1 rounds to -1", 6, 7, f32(static_cast<float>(p30)), operand(1.0), f32(-1.0f), true},
      {"single +-: old - X is not rounded", 6, 30, f32(static_cast<float>(p30)), operand(1.0), f32(-1.0f), false},
      {"double +-: 2^-30 - 1", 8, 30, f64(p30), operand(1.0), f64(p30 - 1.0), true},
      {"single: 1 + 1e-8 leaves old", 6, 6, f32(1.0f), operand(1e-8), f32(1.0f), false},
      {"single: 2^127 + 2^127 is infinite", 6, 6, f32(std::ldexp(1.0f, 127)), operand(std::ldexp(1.0, 127)),
       {0x00, 0x00, 0x80, 0x7F}, false},
      {"single +-: old + X infinite, old - X still tried", 6, 30, f32(std::ldexp(1.0f, 127)),
       operand(std::ldexp(1.0, 127)), f32(0.0f), true},
      {"+- 2 of 10: 12", 6, 30, f32(10.0f), operand(2.0), f32(12.0f), true},
      {"+- 2 of 10: 8", 8, 30, f64(10.0), operand(2.0), f64(8.0), true},
      {"+- 2 of 10: 10", 6, 30, f32(10.0f), operand(2.0), f32(10.0f), false},
      {"+ 0 never matches", 8, 6, f64(3.0), none, f64(3.0), false},
      {"- 0 never matches", 6, 7, f32(3.0f), none, f32(3.0f), false},
      {"+- 0 never matches", 8, 30, f64(3.0), none, f64(3.0), false},
      {"NaN new: not greater", 6, 2, f32(1.0f), none, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"NaN new: not less", 6, 3, f32(1.0f), none, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"+inf new: not greater", 6, 2, f32(1.0f), none, {0x00, 0x00, 0x80, 0x7F}, false},
      {"-inf new: not less", 6, 3, f32(1.0f), none, {0x00, 0x00, 0x80, 0xFF}, false},
      {"+inf old: not less", 8, 3, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, none, f64(1.0), false},
      {"-0 to +0: not greater", 6, 2, f32(-0.0f), none, f32(0.0f), false},
      {"-0 to +0: not less", 8, 3, f64(-0.0), none, f64(0.0), false},
      {"subnormals compare by value", 6, 2, f32(tiny), none, f32(2 * tiny), true},
      {"reversed single: 1 to 2", 17, 2, {0x3F, 0x80, 0x00, 0x00}, none, {0x40, 0x00, 0x00, 0x00}, true},
      {"the same bytes as subnormals: shrinks", 6, 2, {0x3F, 0x80, 0x00, 0x00}, none, {0x40, 0x00, 0x00, 0x00},
       false},
      {"the same bytes as subnormals: less", 6, 3, {0x3F, 0x80, 0x00, 0x00}, none, {0x40, 0x00, 0x00, 0x00}, true},
      {"reversed double: 0.1 + 0.2", 19, 6, rev(f64(0.1)), operand(0.2), rev(f64(0.30000000000000004)), true},
      {"reversed double: +inf", 19, 2, rev(f64(1.0)), none, {0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, false},
  });
}

// Types 7 and 9 are the 6-byte and 10-byte reals, 18 and 20 their reversed forms. Unlike a single,
// a 6-byte value whose old + X overflows ends code 30 there: 1e38 + 1e38 is out of range, so new 0
// does not match although 1e38 - 1e38 is 0.
TEST(StoredCompareTest, RealsOfSixAndTenBytes) {
  const TRangeBound none = operand(0.0);
  // 2^-39 is the step of a 6-byte real just above 1. Taking 1.5 * 2^-40 from 1 + 2^-39 leaves 1 +
  // 2^-41, a quarter step, which code 7 rounds to 1 while code 30 keeps it. In 1 - (2^-40 + 2^-60)
  // the last term is below double precision and drops out, leaving 1 - 2^-40.
  const double p39 = std::ldexp(1.0, -39), p40 = std::ldexp(1.0, -40), p60 = std::ldexp(1.0, -60);
  // The first byte is the exponent; when it is 0 the value is 0 whatever the other five bytes
  // hold.
  Bytes zeroWithBits = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
  // 1 + 2^-60 in ten bytes: the same double as 1.
  Bytes nearOne = e80(1.0);
  // The bit set is far below 2^-52, the step of a double at 1, so conversion loses it and neither
  // greater nor less holds.
  nearOne[0] = 0x10;
  // An exponent of all ones with a fraction bit set is a NaN; with the integer bit alone, as in
  // the next constant, it is infinity.
  const Bytes nan80 = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
  const Bytes inf80 = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  // The exponent 452F hex less the bias 3FFF hex is 1328, so this is 2^1328: finite in ten bytes,
  // but past the double limit of 2^1024.
  const Bytes huge80 = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x2F, 0x45};    // about 1e400
  // Taken literally this would be 0.5 and so less than 1; the case with code 3 expects false,
  // which shows that the encoding is rejected before any comparison.
  const Bytes unnormal = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};  // integer bit clear
  const Bytes pseudoZero = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x3F};   // zero significand, exponent set
  check({
      {"6 bytes: 10 + 2", 7, 6, r48(10), operand(2.0), r48(12), true},
      {"6 bytes +-: 8", 7, 30, r48(10), operand(2.0), r48(8), true},
      {"6 bytes +-: unchanged", 7, 30, r48(10), operand(2.0), r48(10), false},
      {"6 bytes: + 0 never matches", 7, 6, r48(10), none, r48(10), false},
      {"6 bytes +-: old + X beyond the range ends it", 7, 30, r48(1e38), operand(1e38), r48(0), false},
      {"6 bytes: old + X beyond the range", 7, 6, r48(1e38), operand(1e38), r48(1.5e38), false},
      {"6 bytes minus: rounded to 40 bits", 7, 7, r48(1 + p39), operand(1.5 * p40), r48(1), true},
      {"6 bytes +-: old - X not rounded", 7, 30, r48(1 + p39), operand(1.5 * p40), r48(1), false},
      {"6 bytes +-: old - X in double", 7, 30, r48(1), operand(p40 + p60), r48(1 - p40), true},
      {"6 bytes: exponent byte 0 is 0, not greater", 7, 2, r48(0), none, zeroWithBits, false},
      {"6 bytes: exponent byte 0 is 0, not less", 7, 3, zeroWithBits, none, r48(0), false},
      {"6 bytes reversed: 10 + 2", 18, 6, rev(r48(10)), operand(2.0), rev(r48(12)), true},
      {"6 bytes reversed: less", 18, 3, rev(r48(10)), none, rev(r48(-1)), true},
      {"10 bytes: 10 + 2", 9, 6, e80(10), operand(2.0), e80(12), true},
      {"10 bytes +-: 8", 9, 30, e80(10), operand(2.0), e80(8), true},
      {"10 bytes: - 0 never matches", 9, 7, e80(10), none, e80(10), false},
      {"10 bytes: NaN new", 9, 2, e80(1), none, nan80, false},
      {"10 bytes: infinite new", 9, 2, e80(1), none, inf80, false},
      {"10 bytes: beyond the double range, new", 9, 2, e80(1), none, huge80, false},
      {"10 bytes: beyond the double range, old", 9, 3, huge80, none, e80(1), false},
      {"10 bytes: an unnormal", 9, 3, e80(1), none, unnormal, false},
      {"10 bytes: a pseudo-zero new is no 0", 9, 3, e80(1), none, pseudoZero, false},
      {"10 bytes: a pseudo-zero old is no 0", 9, 2, pseudoZero, none, e80(1), false},
      {"10 bytes: the same double, not greater", 9, 2, e80(1), none, nearOne, false},
      {"10 bytes: the same double, not less", 9, 3, nearOne, none, e80(1), false},
      {"10 bytes reversed: 10 + 2", 20, 6, rev(e80(10)), operand(2.0), rev(e80(12)), true},
      {"10 bytes reversed: NaN", 20, 3, rev(e80(1)), none, rev(nan80), false},
      {"texts have no typed comparison", 10, 2, {'a'}, none, {'b'}, false},
      {"nor the unicode text", 11, 3, {'b', 0}, none, {'a', 0}, false},
  });
}

// For each value both routes must agree on whether it fits and, if so, on every bit of the result.
// The fixed list sits on the edges: powers of two at the ends of the range, and halves and
// quarters of a 40-bit rounding step.
TEST(StoredCompareTest, SixByteRoundingAgreesWithTheConversions) {
  // The non-throwing rounding against the conversion pair it stands for.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 1e38, -1e38, 1.7e38, 1.70141183e38, 2.9e-39, 3e-39,
                                1e-40, 0.1, 1.0 / 3, 12345.678, std::ldexp(1.0, 127), std::ldexp(1.0, -128),
                                std::ldexp(1.0, -129), std::ldexp(1.0, 126) * (2 - std::ldexp(1.0, -39)),
                                std::ldexp(1.0, 126) * (2 - std::ldexp(1.0, -41)), 1 + std::ldexp(1.0, -40),
                                1 + std::ldexp(1.0, -41), 1 + 3 * std::ldexp(1.0, -41)};
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Sign and fraction stay random while the exponent field becomes 890 to 1159, that is 2^-133
    // to 2^136. Six-byte reals span 2^-128 to just under 2^127, so both underflow and overflow
    // occur. No infinity or NaN can arise this way.
    std::uint64_t bits = random();
    // Exponents around the 6-byte range and its edges.
    bits = (bits & 0x800FFFFFFFFFFFFFull) | (std::uint64_t(894 - 4 + random() % 270) << 52);
    double d;
    std::memcpy(&d, &bits, 8);
    values.push_back(d);
  }
  for (double v : values) {
    std::uint8_t b[6] = {};
    bool fits = true;
    try {
      DoubleToReal48(v, b);
    } catch (const EOverflow&) {
      fits = false;
    }
    // A start value of -1 exposes a call that reports success without storing a result, except
    // where -1 is the right answer.
    double got = -1;
    // The results are comparable only once both sides agree that the value fits, so a disagreement
    // ends the test.
    ASSERT_EQ(RoundToReal48(v, got), fits) << v;
    if (fits) {
      const double want = Real48ToDouble(b);
      // Comparing bytes tells -0 from +0, which == would treat as equal.
      EXPECT_EQ(std::memcmp(&got, &want, 8), 0) << v << " " << got << " " << want;
    }
  }
  // Infinity and NaN have no 6-byte form, so the rounding must report failure for them.
  double out = 0;
  EXPECT_FALSE(RoundToReal48(std::numeric_limits<double>::infinity(), out));
  EXPECT_FALSE(RoundToReal48(std::numeric_limits<double>::quiet_NaN(), out));
}

// With an empty x the operator does not matter: "=" gives 1 with "+", "-" and "~" alike. With an
// operand only "=" has codes, 6, 7 and 30 for those three operators; ">" with "5", an unknown
// operator or an unknown sign gives -1.
TEST(StoredCompareTest, ConditionCodeOfTheDialogsChoice) {
  struct Row {
    const char *sign, *op, *x;
    int code;
  } rows[] = {
      {"<>", "+", "", 0}, {"=", "+", "", 1},  {">", "+", "", 2},  {"<", "+", "", 3}, {"=", "-", "", 1},
      {"=", "~", "", 1},  {"=", "+", "5", 6}, {"=", "-", "5", 7}, {"=", "~", "5", 30},
      {">", "+", "5", -1}, {"=", "*", "5", -1}, {">=", "+", "", -1}, {"", "+", "", -1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(StoredConditionCode(r.sign, r.op, r.x), r.code) << r.sign << " " << r.op << " " << r.x;
}

// One entry over a list of patterns: which pattern keeps it.
TEST(StoredCompareTest, PatternsOfOneEntry) {
  // Being static, the table can be used by the lambda below without a capture. All cases share it,
  // so it must be refilled for each one.
  static TSearchPatternTable t;
  auto patterns = [](const std::vector<std::pair<int, int>>& list) {
    // Clearing also resets the count, so no pattern of the previous case remains.
    std::memset(&t, 0, sizeof t);
    for (auto [id, size] : list) {
      // The count is raised before it is used as an index: the first pattern goes to slot 1 and
      // slot 0 stays unused.
      ++t.PatternCount;
      t.PatternType[t.PatternCount] = static_cast<std::uint8_t>(id);
      t.PatternSize[t.PatternCount] = static_cast<std::uint64_t>(size);
      t.PatternEncoding[t.PatternCount] = 1;
    }
  };
  // Hides the outer Case inside this test. avail is the number of bytes the entry claims to have
  // read, and the order of list is the order in which the patterns are tried.
  struct Case {
    std::string what;
    std::uint8_t code;
    std::vector<std::pair<int, int>> list;
    Bytes old, now;
    std::uint32_t avail;
    int keptAs;  // the type id kept, 0 for none
  };
  // Only the fifth byte differs, so the 8-byte type sees a change while the 4-byte type sees none.
  const Bytes upper = {1, 2, 3, 4, 9, 9, 9, 9}, upperChanged = {1, 2, 3, 4, 8, 9, 9, 9};
  // For "unchanged" the first pattern that fits in avail settles the answer: with eight bytes the
  // 8-byte type differs and nothing is kept, though the 4-byte type is equal. With four bytes it
  // is skipped and type 4 is kept. In the typed case, 02 01 to 01 02 passes over the text type,
  // shrinks from 513 to 258 as reversed type 13, and grows from 258 to 513 as type 2, which is
  // kept.
  const std::vector<Case> cases = {
      {"changed in the upper half: the 8-byte type", 0, {{5, 8}, {4, 4}}, upper, upperChanged, 8, 5},
      {"unchanged: the first type decides", 1, {{5, 8}, {4, 4}}, upper, upperChanged, 8, 0},
      {"unchanged in the type read", 1, {{4, 4}, {5, 8}}, upper, upperChanged, 8, 4},
      {"only four bytes read: the 8-byte type is not tried", 0, {{5, 8}, {4, 4}}, upper, upperChanged, 4, 0},
      {"only four bytes read: the 4-byte type decides", 1, {{5, 8}, {4, 4}}, upper, upperChanged, 4, 4},
      {"texts are never greater", 2, {{10, 4}}, {'a', 'a', 'a', 'a'}, {'b', 'b', 'b', 'b'}, 4, 0},
      {"texts change", 0, {{10, 4}}, {'a', 'a', 'a', 'a'}, {'a', 'b', 'a', 'a'}, 4, 10},
      {"the first typed match", 2, {{10, 2}, {13, 2}, {2, 2}}, {2, 1}, {1, 2}, 2, 2},
      {"nothing read", 0, {{1, 1}}, {1}, {2}, 0, 0},
  };
  for (const Case& c : cases) {
    patterns(c.list);
    // Built anew for each case, once the table holds that case's patterns.
    const StoredValueTest test(c.code, t);
    SieveEntry e;
    // The entry only points into the case's vectors, which outlive the call.
    e.Old = c.old.data();
    e.Value = c.now.data();
    e.Avail = c.avail;
    SieveMatch m;
    const bool kept = test.test(e, 1, m);
    // The type id is read only for a kept entry; a rejected one counts as 0, the value keptAs uses
    // for none.
    EXPECT_EQ(kept ? m.IDtype : 0, c.keptAs) << c.what;
    // Finds the listed size of the kept type. This relies on each list naming a type id only once.
    for (auto [id, size] : c.list) {
      if (kept && id == m.IDtype) {
        EXPECT_EQ(m.Size, static_cast<std::uint64_t>(size)) << c.what;
      }
    }
  }
}

}  // namespace
