// The conditions of the unknown-value sieves on small buffers: the codes of
// the dialog's choices, every code for every numeric type with its edge
// cases, the float guards and the 10-byte conversion, and the chunk compare
// (its jumps over unchanged bytes and its cuts into shares must not change
// what it reports).
#include "unknown/snapshot/unknown_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/real48_ext80.h"
#include "core/search_patterns.h"
#include "unknown/snapshot/snapshot_compare.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the low n bytes of v, least significant first, and drops the rest: le(300, 2) gives 0x2C,
// 0x01. n must stay at 8 or below, because a shift by 64 bits or more is undefined.
Bytes le(std::uint64_t v, int n) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
// Works on its own copy, so a caller can pass one buffer both plain and reversed.
Bytes rev(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}
// Copies the bits instead of converting, so the sign of a zero and the kind of a NaN reach the
// test buffer.
Bytes f4(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}
Bytes f8(double d) {
  Bytes b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}
// Nothing is caught here, unlike in xOf, so callers must keep to values the 6-byte form can hold.
// 1e30 still fits, but its square does not.
Bytes r6(double d) {
  Bytes b(6);
  DoubleToReal48(d, b.data());
  return b;
}
Bytes x10(double d) {
  Bytes b(10);
  DoubleToExtended80(d, b.data());
  return b;
}
// An 80-bit value from its parts.
Bytes x10raw(bool negative, int exponent, std::uint64_t mant) {
  // The significand's top bit is explicit in this format, so mant must carry bit 63 itself for a
  // normal number. 1ull << 63 with exponent 16383 is 1.0; 1ull << 62 with the same exponent is an
  // unnormal.
  Bytes b = le(mant, 8);
  b.push_back(static_cast<std::uint8_t>(exponent & 0xFF));
  // The last byte holds the upper 7 exponent bits and the sign in bit 7. Exponent 16383 is 0x3FFF,
  // so the two bytes are FF 3F, or FF BF when negative.
  b.push_back(static_cast<std::uint8_t>(((exponent >> 8) & 0x7F) | (negative ? 0x80 : 0)));
  return b;
}

// The operand in every form, as the pattern table would hold it.
TUnknownOperand xOf(double v) {
  TUnknownOperand x;
  x.Int64 = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  x.Single = static_cast<float>(v);
  // Zeroed first so that the read back below has defined bytes even when the conversion throws.
  std::uint8_t r[6] = {};
  try {
    DoubleToReal48(v, r);
  } catch (const EOverflow&) {
    // No 6-byte form: the operand is valid for the other types only.
  }
  // Goes through the 6-byte form and back, so the operand carries that format's rounding, just as
  // Single carries the rounding to float. 0.1, for one, is not the same number in both.
  x.Real48 = Real48ToDouble(r);
  x.Double = v;
  x.Extended = v;
  return x;
}
// Replaces Int64 with the integer itself, since a double cannot hold each integer beyond 2^53. A
// negative X becomes its two's complement bits: -1 is stored as all ones.
TUnknownOperand xInt(std::int64_t v) {
  TUnknownOperand x = xOf(static_cast<double>(v));
  x.Int64 = static_cast<std::uint64_t>(v);
  return x;
}

const std::uint64_t kI64Min = 0x8000000000000000ull;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(UnknownConditionTest, DialogChoicesGiveTheirCodes) {
  // The order matters: the index of a sign here is the row of the table below.
  const char* signs[] = {"<>", "=", ">", "<", ">=", "<="};
  // Rows by sign, columns: no X, +, -, *, /, ~.
  const int table[6][6] = {{0, 26, 27, 28, 29, 35}, {1, 6, 7, 8, 9, 30},     {2, 10, 11, 12, 13, 31},
                           {3, 18, 19, 20, 21, 33}, {4, 14, 15, 16, 17, 32}, {5, 22, 23, 24, 25, 34}};
  const char* ops[] = {"+", "-", "*", "/", "~"};
  for (int s = 0; s < 6; ++s) {
    // With an empty X the operator plays no part, so the five operators must give the same plain
    // code from column 0.
    for (const char* op : ops) EXPECT_EQ(UnknownConditionOf(signs[s], op, ""), table[s][0]) << signs[s] << op;
    // Column 0 belongs to the empty X, hence o + 1. For "<>" with "~" and "5" this looks up
    // table[0][5], which is 35.
    for (int o = 0; o < 5; ++o) EXPECT_EQ(UnknownConditionOf(signs[s], ops[o], "5"), table[s][o + 1]) << signs[s] << ops[o];
  }
  struct Corner {
    const char *sign, *op, *x;
    int code;
  } corners[] = {{"=", "+", "", 1}, {">", "/", "5", 13}, {"=", "?", "5", 0}, {"==", "+", "5", 0}, {"", "+", "", 0},
                 {"=<", "-", "", 0}};
  // The corners show that an unknown sign or operator falls back to code 0, the same code that
  // "<>" gives without X. An operator is looked at when X is filled in: "?" with "5" gives 0
  // although the sign "=" is valid.
  for (const Corner& c : corners) EXPECT_EQ(UnknownConditionOf(c.sign, c.op, c.x), c.code) << c.sign << c.op << c.x;
}

// One row of the table test: an old and a new value as raw bytes, and whether the pair must count
// as a hit.
struct HitCase {
  const char* what;
  // Types 2 to 9 are values in plain byte order, and 13 to 20 are the same kinds with their bytes
  // reversed, so the reversed type is the plain one plus 11: 4 and 15 are both 4-byte integers.
  std::uint8_t type;
  // Codes 6 to 29 come in blocks of four, one block for each sign in the order =, >, >=, <, <=,
  // <>, and within a block the operations run +, -, *, /. Codes 30 to 35 repeat the six signs for
  // old plus or minus X.
  int code;
  TUnknownOperand x;
  // Both must have the same length, because one size is passed for the two of them.
  Bytes old, now;
  bool hit;
};

// The widths follow different arithmetic, so one pair can hit in one type and miss in another. As
// a byte, 250 + 10 is 260, which no byte can equal; as a 4-byte value, 2 - 5 wraps to 4294967293
// and does match. For floats a target that rounds back to old never hits: near 1e10 singles lie
// 1024 apart, so adding 1 changes nothing.
TEST(UnknownConditionTest, EveryTypeMeetsItsCodesAsItsArithmeticSays) {
  const HitCase cases[] = {
      // 1- and 2-byte values: exact, no wrap-around.
      {"byte 250+10 is not 4", 1, 6, xInt(10), {250}, {4}, false},
      {"byte 5+10", 1, 6, xInt(10), {5}, {15}, true},
      {"byte: old below X, any new is above old-X", 1, 11, xInt(10), {3}, {0}, true},
      {"byte: old below X, 255 too", 1, 11, xInt(10), {3}, {255}, true},
      {"byte: X -1 is 255, no wrap to old-1", 1, 6, xInt(-1), {1}, {0}, false},
      {"byte: X -1 is 255", 1, 6, xInt(-1), {0}, {255}, true},
      {"byte times", 1, 8, xInt(3), {7}, {21}, true},
      {"byte divided, truncated", 1, 9, xInt(2), {7}, {3}, true},
      {"2-byte product beyond 16 bits", 2, 12, xInt(300), le(300, 2), le(65535, 2), false},
      {"2-byte reversed", 13, 6, xInt(1), {0x01, 0x00}, {0x01, 0x01}, true},
      {"2-byte: code 31 is new > old - X", 2, 31, xInt(3), le(10, 2), le(8, 2), true},
      {"2-byte: code 31, at old - X", 2, 31, xInt(3), le(10, 2), le(7, 2), false},
      // 3- and 4-byte values: unsigned, modulo 2^32.
      {"4-byte 2-5 wraps", 4, 7, xInt(5), le(2, 4), le(4294967293u, 4), true},
      {"4-byte X -1 is old-1", 4, 6, xInt(-1), le(5, 4), le(4, 4), true},
      {"4-byte all ones is not below 1", 4, 3, xInt(0), le(1, 4), le(0xFFFFFFFF, 4), false},
      {"3-byte no wrap at 24 bits", 3, 6, xInt(1), le(16777215, 3), le(0, 3), false},
      {"3-byte no wrap, any new", 3, 6, xInt(1), le(16777215, 3), le(16777215, 3), false},
      {"3-byte below old+X", 3, 18, xInt(1), le(16777215, 3), le(16777215, 3), true},
      {"3-byte reversed is big-endian", 14, 2, xInt(0), {0x00, 0x00, 0x01}, {0x00, 0x01, 0x00}, true},
      {"3-byte plain reads the other way", 3, 2, xInt(0), {0x00, 0x00, 0x01}, {0x00, 0x01, 0x00}, false},
      {"4-byte reversed", 15, 2, xInt(0), {0, 0, 0, 1}, {0, 0, 1, 0}, true},
      {"4-byte plain", 4, 2, xInt(0), {0, 0, 0, 1}, {0, 0, 1, 0}, false},
      {"4-byte unsigned division", 4, 9, xInt(2), le(0xFFFFFFFE, 4), le(0x7FFFFFFF, 4), true},
      // 8-byte values: signed, modulo 2^64.
      {"8-byte all ones is -1, below 1", 5, 3, xInt(0), le(1, 8), le(~0ull, 8), true},
      {"8-byte reversed signed", 16, 3, xInt(0), rev(le(1, 8)), rev(le(~0ull, 8)), true},
      {"8-byte max+1 wraps", 5, 6, xInt(1), le(0x7FFFFFFFFFFFFFFFull, 8), le(kI64Min, 8), true},
      {"8-byte most negative / -1 wraps to itself", 5, 9, xInt(-1), le(kI64Min, 8), le(kI64Min, 8), true},
      {"8-byte most negative / -1, code 13", 5, 13, xInt(-1), le(kI64Min, 8), le(0, 8), true},
      {"8-byte -7 / 2 truncates toward zero", 5, 9, xInt(2), le(static_cast<std::uint64_t>(-7), 8),
       le(static_cast<std::uint64_t>(-3), 8), true},
      // Side conditions.
      {"times: both zero never", 4, 8, xInt(3), le(0, 4), le(0, 4), false},
      {"times: both zero never, also <>", 4, 28, xInt(3), le(0, 4), le(0, 4), false},
      {"divided: X 0 never", 4, 9, xInt(0), le(4, 4), le(4, 4), false},
      {"divided: X 0 never, also <>", 4, 29, xInt(0), le(4, 4), le(9, 4), false},
      {"divided: both zero never", 4, 9, xInt(5), le(0, 4), le(0, 4), false},
      {"integer + 0 hits an unchanged value", 4, 6, xInt(0), le(7, 4), le(7, 4), true},
      {"integer * 1 hits an unchanged value", 4, 8, xInt(1), le(7, 4), le(7, 4), true},
      {"integer * 1 not at zero", 4, 8, xInt(1), le(0, 4), le(0, 4), false},
      {"code 35, X 0, changed", 4, 35, xInt(0), le(5, 4), le(6, 4), true},
      {"code 35, X 0, unchanged", 4, 35, xInt(0), le(5, 4), le(5, 4), false},
      {"code 30, the minus side", 4, 30, xInt(2), le(5, 4), le(3, 4), true},
      // Floats: t rounded to the type, t must differ from old.
      {"float + 0 never", 6, 6, xOf(0), f4(1.5f), f4(1.5f), false},
      {"float * 1 never", 6, 8, xOf(1), f4(1.5f), f4(1.5f), false},
      {"double * 1 never", 8, 8, xOf(1), f8(2.0), f8(2.0), false},
      {"float ~: old + X rounded to single", 6, 30, xOf(0.1), f4(1.5f), f4(1.5f + 0.1f), true},
      {"float ~: old - X in double is no single", 6, 30, xOf(0.1), f4(1.5f), f4(1.4f), false},
      {"float: X too small to move old", 6, 10, xOf(1), f4(1e10f), f4(2e10f), false},
      {"float product beyond single", 6, 28, xOf(1e30), f4(1e30f), f4(0), false},
      {"double product fits", 8, 28, xOf(1e30), f8(1e30), f8(0), true},
      {"double product beyond double", 8, 28, xOf(1e300), f8(1e300), f8(0), false},
      {"double / 0 never", 8, 29, xOf(0), f8(1), f8(2), false},
      {"double -0 and 0 are zeros: times", 8, 8, xOf(5), f8(-0.0), f8(0.0), false},
      {"double -0 <= 0", 8, 5, xOf(0), f8(-0.0), f8(0.0), true},
      {"double -0 < 0 not", 8, 3, xOf(0), f8(-0.0), f8(0.0), false},
      {"double reversed", 19, 7, xOf(0.5), rev(f8(2.0)), rev(f8(1.5)), true},
      {"float reversed", 17, 2, xOf(0), rev(f4(1.0f)), rev(f4(2.0f)), true},
      {"float new inf: no typed hit", 6, 2, xOf(0), f4(1.0f), f4(kInf), false},
      {"float old NaN: no typed hit", 6, 27, xOf(1), f4(kNaN), f4(1.0f), false},
      {"float NaN changed bytes: code 0", 6, 0, xOf(0), f4(kNaN), f4(-kNaN), true},
      {"float NaN same bytes: code 1", 6, 1, xOf(0), f4(kNaN), f4(kNaN), true},
      {"6-byte real + X", 7, 6, xOf(0.5), r6(1.0), r6(1.5), true},
      {"6-byte reversed", 18, 6, xOf(0.5), rev(r6(1.0)), rev(r6(1.5)), true},
      {"6-byte product beyond its range is a fault", 7, 28, xOf(1e30), r6(1e30), r6(0), false},
      {"6-byte exponent 0 reads as zero: >=", 7, 4, xOf(0), {0, 1, 2, 3, 4, 5}, {0, 9, 8, 7, 6, 5}, true},
      {"6-byte exponent 0 reads as zero: <=", 7, 5, xOf(0), {0, 1, 2, 3, 4, 5}, {0, 9, 8, 7, 6, 5}, true},
      {"6-byte exponent 0: bytes differ for code 1", 7, 1, xOf(0), {0, 1, 2, 3, 4, 5}, {0, 9, 8, 7, 6, 5}, false},
      {"10-byte + X", 9, 6, xOf(1), x10(2), x10(3), true},
      {"10-byte reversed + X", 20, 6, xOf(1), rev(x10(2)), rev(x10(3)), true},
      {"10-byte beyond double: no typed hit", 9, 4, xOf(0), x10raw(false, 16383 + 1100, 1ull << 63),
       x10raw(false, 16383 + 1100, 1ull << 63), false},
      {"10-byte unnormal: no typed hit", 9, 5, xOf(0), x10raw(false, 16383, 1ull << 62), x10(1), false},
      {"10-byte pseudo-denormal is zero", 9, 5, xOf(0), x10raw(false, 0, 1ull << 63), x10(0), true},
      // Text entries meet codes 0 and 1 only.
      {"text never meets a typed code", 10, 2, xOf(0), {'a', 'b'}, {'a', 'c'}, false},
      {"text changed", 10, 0, xOf(0), {'a', 'b'}, {'a', 'c'}, true},
      {"text unchanged", 10, 1, xOf(0), {'a', 'b'}, {'a', 'b'}, true},
  };
  for (const HitCase& c : cases) {
    // Stops the test instead of going on, since a shorter new buffer would be read past its end by
    // the call below.
    ASSERT_EQ(c.old.size(), c.now.size()) << c.what;
    EXPECT_EQ(UnknownEntryHits(static_cast<tUnknownCondition>(c.code), c.type,
                               static_cast<std::uint32_t>(c.old.size()), c.old.data(), c.now.data(), c.x),
              c.hit)
        << c.what << " (type " << int(c.type) << ", code " << c.code << ")";
  }
}

// The plain compares of codes 2..5 and the sign of codes 6..35 against a
// reference, for the integer types over a small grid of values.
TEST(UnknownConditionTest, IntegerCodesFollowTheirSignAndOperation) {
  // Works out the expected answer in plain signed 64-bit arithmetic, separately from the code
  // under test. That is exact for the grid used here, whose largest result is 700.
  auto reference = [](int code, std::int64_t o, std::int64_t n, std::int64_t x, bool& known) -> bool {
    known = true;
    // Sign numbers follow the blocks of the computed codes, with <> as the default case 5.
    auto sign = [](int s, std::int64_t a, std::int64_t b) {
      switch (s) {
        case 0: return a == b;
        case 1: return a > b;
        case 2: return a >= b;
        case 3: return a < b;
        case 4: return a <= b;
        default: return a != b;
      }
    };
    if (code == 0) return o != n;
    if (code == 1) return o == n;
    // The plain codes run >, <, >=, <=, which is not the order of sign(), so they are mapped one
    // by one: code 3 is < and becomes sign 3, while code 4 is >= and becomes sign 2.
    if (code <= 5) return sign(code == 2 ? 1 : code == 3 ? 3 : code == 4 ? 2 : 4, n, o);
    // One matching side is enough. With code 31, old 7, X 1 and new 7, the test 7 > 8 fails but 7
    // > 6 holds, so the pair hits.
    if (code >= 30) return sign(code - 30, n, o + x) || sign(code - 30, n, o - x);
    // Code 13 gives s = 7 / 4 = 1 and op = 7 % 4 = 3, which reads as new > old / X.
    const int s = (code - 6) / 4, op = (code - 6) % 4;
    if (op == 2 && o == 0 && n == 0) return false;
    // Has to come before t is computed, because it also keeps a zero X away from the division.
    if (op == 3 && (x == 0 || (o == 0 && n == 0))) return false;
    // The target may be negative, such as 0 - 7, and the 2-byte type must then treat each new
    // value as above it rather than wrap to 65529.
    const std::int64_t t = op == 0 ? o + x : op == 1 ? o - x : op == 2 ? o * x : o / x;
    return sign(s, n, t);
  };
  // Exact arithmetic of the 2-byte type, and the signed 8-byte type away from its ends.
  for (std::uint8_t type : {2, 5}) {
    const int size = type == 2 ? 2 : 8;
    // The new values include exact results of the old ones, so equality is met as well as missed:
    // 107 is 100 + 7, 700 is 100 * 7, and 6 and 8 are 7 - 1 and 7 + 1.
    for (int code = 0; code < kUnknownConditionCount; ++code)
      for (std::int64_t o : {0, 1, 7, 100})
        for (std::int64_t n : {0, 1, 6, 7, 8, 100, 107, 700})
          for (std::int64_t x : {0, 1, 7}) {
            bool known;
            const bool want = reference(code, o, n, x, known);
            // Buffers are built in the type's own width, so the 2-byte type gets two bytes and the
            // 8-byte type gets eight from the same numbers.
            const Bytes ob = le(static_cast<std::uint64_t>(o), size), nb = le(static_cast<std::uint64_t>(n), size);
            EXPECT_EQ(UnknownEntryHits(static_cast<tUnknownCondition>(code), type, static_cast<std::uint32_t>(size),
                                       ob.data(), nb.data(), xInt(x)),
                      want)
                << "type " << int(type) << " code " << code << " old " << o << " new " << n << " X " << x;
          }
  }
}

TEST(UnknownConditionTest, FloatGuardsPassOrdinaryNumbersOnly) {
  const float kTiny = std::numeric_limits<float>::denorm_min();
  // A signalling NaN: the exponent bits are all ones, the quiet bit is clear and the significand
  // is not zero. It is set from bits because numeric_limits gave only the quiet kind above.
  std::uint32_t snanBits = 0x7F800001;
  float sNaN;
  std::memcpy(&sNaN, &snanBits, 4);
  struct Case {
    float old, now;
    bool valid;
  } singles[] = {{0.0f, -0.0f, true}, {kTiny, 1.0f, true}, {-kTiny, FLT_MAX, true}, {kInf, 1.0f, false},
                 {1.0f, -kInf, false}, {kNaN, 1.0f, false}, {1.0f, sNaN, false}, {sNaN, kNaN, false}};
  for (const Case& c : singles) {
    const Bytes o = f4(c.old), n = f4(c.now);
    EXPECT_EQ(BothFloat4Valid(o.data(), n.data()), c.valid) << c.old << " " << c.now;
    // Widening to double keeps each pair's verdict: the smallest single and FLT_MAX become
    // ordinary doubles, while infinities and NaNs stay what they are.
    const Bytes od = f8(c.old), nd = f8(c.now);
    EXPECT_EQ(BothFloat8Valid(od.data(), nd.data()), c.valid) << c.old << " " << c.now;
    // A reversed entry is guarded on its reversed bytes: the bytes as they lie
    // in memory play no part.
    EXPECT_EQ(UnknownEntryHits(5, 17, 4, rev(o).data(), rev(n).data(), xOf(0)), c.valid && c.now <= c.old);
  }
  // The 10-byte guard writes the old slot first and leaves the new one
  // untouched when old fails.
  const double kUntouched = 12345.0;
  // Besides the verdict, a row states what must be left in the two output slots.
  struct Case10 {
    const char* what;
    Bytes old, now;
    bool valid;
    // The converted old value is expected in its slot even when it fails the guard, so infinities
    // and NaNs appear here too.
    double oldD;
    bool newWritten;
  } tens[] = {
      {"+0 and -0", x10(0.0), x10(-0.0), true, 0.0, true},
      {"old NaN", x10raw(false, 0x7FFF, 0xC000000000000000ull), x10(1), false, NAN, false},
      {"old infinity", x10raw(true, 0x7FFF, 1ull << 63), x10(1), false, -INFINITY, false},
      {"old pseudo-infinity", x10raw(false, 0x7FFF, 0), x10(1), false, NAN, false},
      {"old beyond double", x10raw(false, 16383 + 1024, 1ull << 63), x10(1), false, INFINITY, false},
      {"new unnormal", x10(1), x10raw(false, 16383, 1ull << 62), false, 1.0, true},
      {"pseudo-denormal", x10raw(false, 0, 1ull << 63), x10(1), true, 0.0, true},
  };
  for (const Case10& c : tens) {
    // Set afresh for each row, so a value left by the row before cannot pass for a write.
    double oldD = kUntouched, newD = kUntouched;
    EXPECT_EQ(BothFloat10Valid(c.old.data(), c.now.data(), oldD, newD), c.valid) << c.what;
    // NaN is not equal to itself, so it needs its own check.
    if (std::isnan(c.oldD))
      EXPECT_TRUE(std::isnan(oldD)) << c.what;
    else
      EXPECT_EQ(oldD, c.oldD) << c.what;
    // A NaN written to the slot also counts as written, since it differs from any number. The
    // unnormal row relies on this: old passes, new is converted to NaN, and the guard then fails.
    EXPECT_EQ(newD != kUntouched, c.newWritten) << c.what;
  }
}

TEST(UnknownConditionTest, ExtendedToDoubleRoundsToNearestEven) {
  // Of the 64 significand bits a double keeps 53, so the low 11 decide the rounding and 0x400 is
  // exactly half a step. Adding 0x3FF to this value rounds down. Adding 0x400 is a tie, and as the
  // last kept bit is odd it goes up, past the largest double to infinity.
  const std::uint64_t maxMant = 0xFFFFFFFFFFFFF800ull;  // DBL_MAX's 53 bits
  const int maxExp = 16383 + 1023;
  // The ties near 1.0 show both directions: 1 << 10 is half a step above an even value and falls
  // back to 1.0, while 3 << 10 is one and a half steps and rises to two.
  struct Case {
    const char* what;
    Bytes in;
    double out;
  } cases[] = {
      {"one", x10(1.0), 1.0},
      {"minus 2.5", x10(-2.5), -2.5},
      {"DBL_MAX", x10raw(false, maxExp, maxMant), DBL_MAX},
      {"just below the tie above DBL_MAX", x10raw(false, maxExp, maxMant | 0x3FF), DBL_MAX},
      {"the tie above DBL_MAX rounds to even: infinity", x10raw(false, maxExp, maxMant | 0x400), INFINITY},
      {"negative beyond range", x10raw(true, maxExp + 1, 1ull << 63), -INFINITY},
      {"smallest subnormal", x10raw(false, 16383 - 1074, 1ull << 63), std::numeric_limits<double>::denorm_min()},
      {"half the smallest subnormal: tie to zero", x10raw(false, 16383 - 1075, 1ull << 63), 0.0},
      {"just above half the smallest subnormal", x10raw(false, 16383 - 1075, (1ull << 63) | 1),
       std::numeric_limits<double>::denorm_min()},
      {"a 64-bit significand rounded up", x10raw(false, 16383, 0xFFFFFFFFFFFFFFFFull), 2.0},
      {"a tie to even downward", x10raw(false, 16383, (1ull << 63) | (1ull << 10)), 1.0},
      {"a tie to even upward", x10raw(false, 16383, (1ull << 63) | (3ull << 10)), 1.0 + 2 * DBL_EPSILON},
      {"an 80-bit denormal is far below double", x10raw(false, 0, 12345), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(X87ToDouble(c.in.data()), c.out) << c.what;
  // Both patterns lack the explicit top bit of the significand that their exponents call for, and
  // both must come out as NaN. They stand apart from the table because its equality check cannot
  // match a NaN.
  EXPECT_TRUE(std::isnan(X87ToDouble(x10raw(false, 16383, 1ull << 62).data()))) << "unnormal";
  EXPECT_TRUE(std::isnan(X87ToDouble(x10raw(false, 0x7FFF, 1).data()))) << "pseudo-NaN";
}

// The conversion agrees with the x87 unit itself, for every kind of pattern.
TEST(UnknownConditionTest, ExtendedToDoubleAgreesWithTheProcessor) {
  // A 64-bit significand marks the x87 format. With another long double the ten bytes copied below
  // would not form the intended value.
  if constexpr (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "long double is not the x87 format here";
  // The fixed seed repeats the same patterns on each run, so the index in a failure message
  // identifies one pattern.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Bit 63 is random as well, so about half of the patterns lack the explicit top bit and
    // unnormals and pseudo-NaNs are covered.
    Bytes b = le(rng(), 8);
    // Exponents spread over the whole range, crowded near the double's ends.
    const int pick = static_cast<int>(rng() % 4);
    int e = static_cast<int>(rng() % 0x8000);
    // Gives unbiased exponents from 1021 to 1025, on both sides of 1023, the largest a double has.
    if (pick == 1) e = 16383 + 1023 + static_cast<int>(rng() % 5) - 2;
    // Gives unbiased exponents from -1104 to -1045, around the smallest subnormal at -1074, where
    // results round to zero or to a few bits. The other two picks keep the wide spread.
    if (pick == 2) e = 16383 - 1074 + static_cast<int>(rng() % 60) - 30;
    b.push_back(static_cast<std::uint8_t>(e & 0xFF));
    // e is below 0x8000, so its upper part fills 7 bits at most and bit 7 is free for a random
    // sign.
    b.push_back(static_cast<std::uint8_t>((e >> 8) | (rng() & 0x80)));
    long double ld;
    // A long double takes more room than its ten value bytes, so the padding is cleared before
    // they are copied in.
    std::memset(&ld, 0, sizeof ld);
    std::memcpy(&ld, b.data(), 10);
    const double hw = static_cast<double>(ld);
    const double ours = X87ToDouble(b.data());
    // NaNs are compared by kind only, because their payload bits may differ.
    if (std::isnan(hw)) {
      EXPECT_TRUE(std::isnan(ours)) << i;
    } else {
      // Comparing bytes is stricter than ==: it also tells -0 from 0, so a tiny negative value
      // must keep its sign when it rounds to zero.
      EXPECT_EQ(std::memcmp(&hw, &ours, 8), 0) << "pattern " << i << ": " << hw << " vs " << ours;
    }
  }
}

// --- The chunk compare --------------------------------------------------------------

struct Reported {
  // Byte offset from the start of the current buffer, not the position number. The two differ when
  // the unit is above 1 or the first position is not 0.
  std::uint64_t off;
  // Number of the pattern table entry, counted from 1.
  std::uint32_t j;
  bool operator==(const Reported& o) const { return off == o.off && j == o.j; }
};

// The sink given to the compare. It turns the reported address back into an offset and appends, so
// the order of the reports is kept and tested too.
struct CollectHits {
  const std::uint8_t* base;
  std::vector<Reported>* out;
  bool operator()(const std::uint8_t* p, std::uint32_t j) const {
    out->push_back({static_cast<std::uint64_t>(p - base), j});
    return true;
  }
};

// Runs the same bytes through the compare and through a slow reference that tries each position
// alone, so the tests can hold the two lists against each other. Both read the table, so entries()
// must be called first.
class ChunkCompareTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(&table, 0, sizeof table); }
  // Fills the table from slot 1, as entries are counted from 1. It may be called again with a
  // shorter list: older slots keep their contents, but PatternCount keeps the loops here away from
  // them.
  void entries(const std::vector<std::pair<std::uint8_t, std::uint64_t>>& list) {
    table.PatternCount = list.size();
    // Must be reset, since the loop only ever raises it and a longer entry from an earlier list
    // would otherwise remain.
    table.MaxPatternSize = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      table.PatternType[i + 1] = list[i].first;
      table.PatternSize[i + 1] = list[i].second;
      table.MaxPatternSize = std::max<std::uint16_t>(table.MaxPatternSize, static_cast<std::uint16_t>(list[i].second));
    }
  }
  // Runs positions [from, to) over cur/old.
  std::vector<Reported> run(int code, const Bytes& cur, const Bytes& old, std::uint64_t first, std::uint32_t unit,
                            std::uint64_t from, std::uint64_t to, const TUnknownOperand& x = xOf(0)) {
    // For each entry this finds the last address at which its value still fits: a 4-byte entry in
    // 16 bytes ends at offset 12. An entry longer than the buffer gets a null pointer. It is
    // rebuilt on each run because it points into cur.
    for (std::uint64_t j = 1; j <= table.PatternCount; ++j)
      lastPos[j] = cur.size() >= table.PatternSize[j] ? cur.data() + cur.size() - table.PatternSize[j] : nullptr;
    SnapshotComparePlan plan;
    plan.Code = static_cast<tUnknownCondition>(code);
    plan.X = x;
    plan.Table = &table;
    plan.MaxSize = table.MaxPatternSize;
    SnapshotChunk c;
    c.Current = cur.data();
    c.Old = old.data();
    // The length comes from cur alone, so old must be at least as long.
    c.Count = cur.size();
    c.First = first;
    c.Unit = unit;
    c.LastPos = lastPos;
    std::vector<Reported> out;
    CollectHits sink{cur.data(), &out};
    // from and to count positions, not bytes; position i lies at first + i * unit. The plan and
    // the chunk only point to the table and the buffers, which all outlive this call.
    CompareSnapshotPositions(plan, c, from, to, sink);
    return out;
  }
  // What every position gives when examined alone.
  std::vector<Reported> reference(int code, const Bytes& cur, const Bytes& old, std::uint64_t first,
                                  std::uint32_t unit, std::uint64_t positions, const TUnknownOperand& x = xOf(0)) {
    std::vector<Reported> out;
    for (std::uint64_t i = 0; i < positions; ++i) {
      const std::uint64_t off = first + i * unit;
      for (std::uint32_t j = 1; j <= table.PatternCount; ++j) {
        // Mirrors lastPos in run(): an entry that would reach past the buffer is skipped, but a
        // shorter one at the same position is still tried.
        if (off + table.PatternSize[j] > cur.size()) continue;
        if (!UnknownEntryHits(static_cast<tUnknownCondition>(code), table.PatternType[j],
                              static_cast<std::uint32_t>(table.PatternSize[j]), old.data() + off, cur.data() + off, x))
          continue;
        out.push_back({off, j});
        // Codes 0 and 1 report each entry that hits at a position, while the typed codes stop at
        // the first, so the order of the table decides which entry is named.
        if (code > 1) break;
      }
    }
    return out;
  }

  TSearchPatternTable table;
  // Has one slot more than kMaxPatterns because slot 0 is not used.
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
};

TEST_F(ChunkCompareTest, RawCodesReportEveryEntryTypedCodesTheFirst) {
  // Entries run from the longest to the shortest, so the 4-byte value is tried first at each
  // position.
  entries({{4, 4}, {2, 2}, {1, 1}});
  Bytes old(16, 0), cur(16, 0);
  cur[4] = 5;  // the 4-, 2- and 1-byte values at 4 all grew
  // Positions 0 to 12 are those where the 4-byte value fits in 16 bytes. At 1 it covers bytes 1 to
  // 4 and so includes the changed one; at 0 it ends just before it.
  const std::vector<Reported> changed = run(0, cur, old, 0, 1, 0, 13);
  // Positions 1..3 see the byte through the 4-byte entry (and 3 also through the 2-byte one).
  const std::vector<Reported> wantChanged = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 1}, {4, 2}, {4, 3}};
  EXPECT_EQ(changed, wantChanged);
  const std::vector<Reported> increased = run(2, cur, old, 0, 1, 0, 13);
  // The same positions as for code 0, but one report for each: at 4 all three values grew and only
  // the 4-byte entry is named.
  const std::vector<Reported> wantIncreased = {{1, 1}, {2, 1}, {3, 1}, {4, 1}};
  EXPECT_EQ(increased, wantIncreased);
  // A value that reaches past the bytes read is not examined: at 13 only the
  // 2- and 1-byte values fit, and neither holds the changed byte.
  cur[15] = 1;
  const std::vector<Reported> atEnd = run(0, cur, old, 0, 1, 12, 16);
  // At 12 the 4-byte value reaches the changed byte 15 but the 2-byte one does not. At 14 the
  // 2-byte value covers it, and at 15 only a single byte is left to read.
  const std::vector<Reported> wantAtEnd = {{12, 1}, {14, 2}, {15, 3}};
  EXPECT_EQ(atEnd, wantAtEnd);
}

// The jumps over unchanged bytes and any cut into shares report exactly what
// examining every position alone reports.
TEST_F(ChunkCompareTest, JumpsAndSharesChangeNothing) {
  std::mt19937 rng(11);
  // Mixes widths and kinds, including text and 10-byte values. In each list the shortest entry
  // stands last, which the count of positions below depends on.
  const std::vector<std::vector<std::pair<std::uint8_t, std::uint64_t>>> lists = {
      {{1, 1}}, {{4, 4}, {2, 2}}, {{8, 8}, {6, 4}, {1, 1}}, {{9, 10}, {3, 3}}, {{10, 7}, {4, 4}}};
  for (const auto& list : lists) {
    entries(list);
    // Zero changes leave the whole buffer to jump over, one change gives a single stop, and 400 in
    // 4096 bytes put many changes close together.
    for (int density : {0, 1, 30, 400}) {
      Bytes old(4096), cur(4096);
      for (auto& b : old) b = static_cast<std::uint8_t>(rng() % 3);  // many zeros and small values
      // cur starts as a copy of old, so the loop below is the only source of differences. It may
      // pick a byte twice or write the value already there, so density is an upper limit.
      cur = old;
      for (int k = 0; k < density; ++k) cur[rng() % cur.size()] = static_cast<std::uint8_t>(rng());
      for (std::uint32_t unit : {1u, 2u, 4u, 8u, 16u})
        for (int code : {0, 1, 2, 3, 4, 6, 9, 13, 30, 35}) {
          // Starting at 1 for the wider units puts the positions off their natural alignment.
          const std::uint64_t first = unit > 1 ? 1 : 0;
          // Counts up to where the shortest entry still fits, so longer ones run out before the
          // end. With sizes 4 and 2 and unit 1 there are 4094 positions; at the last, offset 4093,
          // two bytes fit and four do not.
          const std::uint64_t positions = (cur.size() - list.back().second - first) / unit;
          const auto want = reference(code, cur, old, first, unit, positions, xInt(1));
          EXPECT_EQ(run(code, cur, old, first, unit, 0, positions, xInt(1)), want)
              << "code " << code << " unit " << unit << " changes " << density;
          // Cut into four shares as the workers take them.
          std::vector<Reported> shares;
          // The shares are uneven on purpose of coverage: 4095 positions are cut at 819, 2047 and
          // 3071. Each upper bound is the next lower one and is not included, so no position is
          // missed or done twice.
          std::uint64_t cuts[5] = {0, positions / 5, positions / 2, positions * 3 / 4, positions};
          for (int s = 0; s < 4; ++s) {
            // Each share gets the whole buffers and only its own range of positions, so a value
            // that starts before a cut can still be read across it.
            const auto part = run(code, cur, old, first, unit, cuts[s], cuts[s + 1], xInt(1));
            shares.insert(shares.end(), part.begin(), part.end());
          }
          // The parts are joined in order, so a hit that is lost, doubled or out of place at a cut
          // makes the lists differ.
          EXPECT_EQ(shares, want) << "shares, code " << code << " unit " << unit;
        }
    }
  }
}

}  // namespace
