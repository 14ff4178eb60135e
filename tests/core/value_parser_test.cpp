#include "core/value_parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "core/real48_ext80.h"
#include "core/settings.h"

namespace {

std::set<int> flagSet(const TTypeFlags& f) {
  std::set<int> s;
  for (int i = 1; i <= 12; ++i)
    if (f[i]) s.insert(i);
  return s;
}

std::set<int> range(int a, int b) {
  std::set<int> s;
  for (int i = a; i <= b; ++i) s.insert(i);
  return s;
}

std::set<int> join(std::set<int> a, const std::set<int>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

const std::set<int> kAll = range(1, 12);
const std::set<int> kTextsOnly = range(10, 12);

class Parser : public ::testing::Test {
 protected:
  // The base bare numbers are read in; the parser never reads the option.
  TInputBase base = TInputBase::Decimal;

  // Parses into slot 1 with every flag preset.
  std::set<int> parse(const std::string& text, bool* bit = nullptr) {
    TTypeFlags f{};
    SetAllTypeFlags(f);
    bool b = ParseValue(text, 1, f, base);
    if (bit) *bit = b;
    return flagSet(f);
  }
};

struct Case {
  const char* text;
  std::set<int> flags;
  std::optional<std::int64_t> integer;  // checked when set
  std::optional<double> real;           // the double form, checked when set
  bool bit = false;
};

TEST_F(Parser, ExamplesOperatorOrderAndForms) {
  const Case cases[] = {
      // Magnitudes narrow the integer flags, by sign.
      {"100", kAll, 100, 100.0},
      {"255", kAll, 255, 255.0},
      {"256", join({2, 3, 4, 5}, range(6, 12)), 256, 256.0},
      {"300", range(2, 12), 300, 300.0},
      {"-128", kAll, -128, -128.0},
      {"-129", range(2, 12), -129, -129.0},
      {"-32768", range(2, 12), -32768, {}},
      {"-32769", range(3, 12), -32769, {}},
      {"16777215", range(3, 12), 16777215, {}},
      {"-8388609", range(4, 12), -8388609, {}},
      {"-2147483648", range(4, 12), -2147483648LL, {}},
      {"-2147483649", range(5, 12), -2147483649LL, {}},
      {"4294967295", range(4, 12), 4294967295LL, {}},
      {"4294967296", range(5, 12), 4294967296LL, {}},
      {"9223372036854775807", range(5, 12), INT64_MAX, {}},
      // An 8-byte integer holds -2^63 .. 2^64 - 1 (its 64 bits are the integer form).
      {"9223372036854775808", range(5, 12), INT64_MIN, 9223372036854775808.0},
      {"18446744073709551615", range(5, 12), -1, 18446744073709551615.0},
      {"18446744073709551616", range(6, 12), {}, 18446744073709551616.0},
      {"-9223372036854775808", range(5, 12), INT64_MIN, {}},
      {"-9223372036854775809", range(6, 12), {}, {}},
      {"-FFFFFFFFFFFFFFFFh", range(6, 12), {}, {}},
      // No result wraps: one past what 8 bytes hold, at any step, leaves
      // only the float forms.
      {"FFFFFFFFFFFFFFFFh+1", range(6, 12), {}, {}},
      {"18446744073709551615+1", range(6, 12), {}, {}},
      {"7FFFFFFFFFFFFFFFh*2+3", range(6, 12), {}, {}},
      {"7FFFFFFFFFFFFFFFh*2+1", range(5, 12), -1, {}},
      {"FFFFFFFFFFFFFFFFh*2-FFFFFFFFFFFFFFFFh", range(6, 12), {}, {}},
      {"0-8000000000000000h", range(5, 12), INT64_MIN, {}},
      {"0-8000000000000001h", range(6, 12), {}, {}},
      {"FFFFFFFFFFFFFFFFh/3", range(5, 12), 0x5555555555555555LL, {}},
      {"FFFFFFFFFFFFFFFFh mod 10", range(5, 12), 5, {}},
      // Hexadecimal per number: a letter a..f or a trailing h.
      {"ff", kAll, 255, 255.0},
      {"0ffh", kAll, 255, 255.0},
      {"FF", kAll, 255, 255.0},
      {"10h", kAll, 16, 16.0},
      {"1e5", range(3, 12), 100000, 100000.0},  // exponent form, the float types being asked for
      // 2^64 - 1 in every form: the float forms are that number, not the -1
      // its bits make as a signed integer; below -2^63 a number keeps its size.
      {"ffffffffffffffff", range(5, 12), -1, 18446744073709551615.0},
      {"8000000000000001h", range(5, 12), INT64_MIN + 1, 9223372036854775808.0},
      {"-ffffffffffffffffh", range(6, 12), {}, -18446744073709551615.0},
      {"-ff", range(2, 12), -255, -255.0},
      {"1f.5", kTextsOnly, {}, {}},
      {"1h2", kTextsOnly, {}, {}},
      {"h", kTextsOnly, {}, {}},
      {"10000000000000000", range(5, 12), 10000000000000000LL, 1e16},  // decimal, 17 digits
      {"10000000000000000h", kTextsOnly, {}, {}},  // more than 64 bits
      // Decimal fractions.
      {"2.5", kAll, 2, 2.5},
      {"-2.5", kAll, -2, -2.5},
      {"1.2.3", join(range(1, 5), kTextsOnly), 1, {}},
      {".5", range(6, 12), {}, 0.5},
      {"5.", kAll, 5, 5.0},
      {".", kTextsOnly, {}, {}},
      // The fixed order of operators, not C's.
      {"2*3+4", kAll, 10, 10.0},
      {"2+3*4", kAll, 14, 14.0},
      {"8/4*2", kAll, 1, 1.0},
      {"1-2+3", kAll, -4, -4.0},
      {"-2*3+1", kAll, -5, -5.0},
      {"-(2+3)*2", kAll, -10, -10.0},
      {"-5+2*3", kAll, 1, 1.0},
      {"1 - 2", kAll, -1, -1.0},
      {"--3", kAll, -3, -3.0},
      {"*5", kAll, 5, 5.0},
      {"5*", kAll, 5, 5.0},
      {"2*-3", kTextsOnly, {}, {}},
      {"5--3", kTextsOnly, {}, {}},
      {"1/2", kAll, 0, 0.5},
      {"-7 mod 2", kAll, -1, -1.0},
      {"7 MOD 3", kAll, 1, 1.0},
      // Groups.
      {"(2+3)*(4-1)", kAll, 15, 15.0},
      {"((1+1)*(2+2))-1", kAll, 7, 7.0},
      {"(5)", kAll, 5, 5.0},
      {"-(5)", kAll, -5, -5.0},
      {"((2))*3", kAll, 6, 6.0},
      {"(-2)*3", kAll, -6, -6.0},
      {"(", kTextsOnly, {}, {}},
      {")", kTextsOnly, {}, {}},
      {"()", kTextsOnly, {}, {}},
      {"(1+2", kTextsOnly, {}, {}},
      {"1+2)", kTextsOnly, {}, {}},
      {"2(3)", kTextsOnly, {}, {}},
      {"$id1$", kTextsOnly, {}, {}},
      {"(1)+$id9$", kTextsOnly, {}, {}},
      // Bit operators.
      {"1 shl 4", kAll, 16, {}, true},
      {"not 0", kAll, -1, {}, true},
      {"not 0 + 1", kAll, -2, {}, true},
      {"5 and not 3", kTextsOnly, {}, {}},
      // "0x" marks a hexadecimal number; "x" alone is still xor.
      {"0x10", kAll, 16, 16.0},
      {"-0x10", kAll, -16, -16.0},
      {"0x1f+1", kAll, 32, 32.0},
      {"10 xor 0x3", kAll, 9, 9.0, true},
      {"0xor 3", kAll, 3, 3.0, true},
      // Blanks stand around operators, never inside a number.
      {"12 34", kTextsOnly, {}, {}},
      {"1 2.5", kTextsOnly, {}, {}},
      {"ff 01", kTextsOnly, {}, {}},
      {"6 mod 4", kAll, 2, 2.0},
      {" 12 + 34 ", kAll, 46, 46.0},
      {"10 xor 3", kAll, 9, 9.0, true},
      {"12 and 10", kAll, 8, 8.0, true},
      {"12 or 3", kAll, 15, 15.0, true},
      {"12 & 10", kAll, 8, 8.0, true},
      {"12 | 3", kAll, 15, 15.0, true},
      {"256 shr 4", range(2, 12), 16, {}, true},
      {"-1 shr 60", kAll, 15, {}, true},
      {"1 shl 64", kAll, 1, {}, true},
      {"(1 shl 2)+1", kAll, 5, {}, true},
      // No result: division or remainder by zero, the quotient that traps.
      {"7 mod 0", kTextsOnly, {}, {}},
      {"7/0", kTextsOnly, {}, {}},
      {"0/0", kTextsOnly, {}, {}},
      // 2^63 by -1 is -2^63, which 8 bytes hold.
      {"8000000000000000h/(0-1)", range(5, 12), INT64_MIN, -9223372036854775808.0},
      {"8000000000000000h mod (0-1)", range(5, 12), 0, {}},
      {"(0-8000000000000000h)/(0-1)", range(5, 12), INT64_MIN, {}},
      {"1.5/0.5", range(6, 12), {}, 3.0},  // integer 1/0 refused, floats kept
      {"", {}, {}, {}},
      {"   ", {}, {}, {}},
      {"12x", kAll, 12, 12.0},
      {"g", kTextsOnly, {}, {}},
      {"1,5", kTextsOnly, {}, {}},
  };
  for (const auto& c : cases) {
    bool bit = false;
    std::set<int> got = parse(c.text, &bit);
    EXPECT_EQ(got, c.flags) << '"' << c.text << '"';
    if (c.integer) {
      EXPECT_EQ(ParsedInt[1], *c.integer) << c.text;
    }
    if (c.real) {
      EXPECT_EQ(ParsedDouble[1], *c.real) << c.text;
    }
    EXPECT_EQ(bit, c.bit) << c.text;
  }
}

TEST_F(Parser, EveryFormOfANumber) {
  ASSERT_EQ(parse("0.1"), kAll);
  EXPECT_EQ(ParsedInt[1], 0);
  EXPECT_EQ(ParsedSingle[1], 0.1f);
  EXPECT_EQ(ParsedDouble[1], 0.1);
  const std::uint8_t r48[6] = {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C};
  EXPECT_EQ(std::memcmp(ParsedReal48[1], r48, 6), 0);
  std::uint8_t ext[10];
  ExtendedFormToBytes(ParsedExtended[1], ext);
  // The i386 build keeps the full 64-bit significand of 0.1, x86-64 a double's.
  const std::uint8_t ext64[10] = {0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F};
  const std::uint8_t ext32[10] = {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F};
  EXPECT_EQ(std::memcmp(ext, kBuild64 ? ext64 : ext32, 10), 0);

  ASSERT_EQ(parse("-0.1"), kAll);
  EXPECT_EQ(ParsedSingle[1], -0.1f);
  EXPECT_EQ(Real48ToDouble(ParsedReal48[1]), Real48ToDouble(r48) * -1);

  ASSERT_EQ(parse("-ff"), range(2, 12));
  EXPECT_EQ(ParsedSingle[1], -255.0f);
  EXPECT_EQ(Real48ToDouble(ParsedReal48[1]), -255.0);
  EXPECT_EQ(ParsedExtended[1], -255);
}

TEST_F(Parser, FloatFormsOfBitOperators) {
  bool bit = false;
  ASSERT_EQ(parse("1 shl 1", &bit), kAll);
  EXPECT_TRUE(bit);
  // The single and double shift their own bit patterns.
  EXPECT_EQ(ParsedSingle[1], static_cast<float>(0x3F800000u << 1));
  EXPECT_EQ(ParsedDouble[1], static_cast<double>(std::uint64_t{0x3FF0000000000000} << 1));
  EXPECT_EQ(Real48ToDouble(ParsedReal48[1]), 2.0);
  EXPECT_EQ(ParsedExtended[1], 2);

  ASSERT_EQ(parse("not 0"), kAll);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ParsedSingle[1]), 0xFFFFFFFFu);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(ParsedDouble[1]), ~std::uint64_t{0});
}

// An operator without a number on one side is dropped and the value made
// of the rest, but the parse says which one went, so that a box that reads
// a text whole can refuse it; a leading "+" is a sign, not one dropped.
TEST_F(Parser, AnOperatorDroppedForWantOfANumberIsSaid) {
  const struct {
    const char* text;
    char dropped;
    std::int64_t value;
  } cases[] = {
      {"2*(3+4)x", 'x', 14}, {"5+", '+', 5},   {"*5", '*', 5},     {"7 and", '&', 7}, {"5 not", '!', 5},
      {"--5", '-', -5},      {"(3+4)-", '-', 7}, {"+5", 0, 5},      {"(+5)*2", 0, 10}, {"-5", 0, -5},
      {"2*(3+4)", 0, 14},    {"0x10", 0, 16},  {"not 0", 0, -1},   {"1 shl 3", 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parse(c.text);
    EXPECT_EQ(ParsedLoneOperator[1], c.dropped);
    EXPECT_EQ(ParsedInt[1], c.value);
  }
  // The next parse of the slot starts clean.
  parse("5+");
  parse("5");
  EXPECT_EQ(ParsedLoneOperator[1], 0);
}

TEST_F(Parser, AHexadecimalBaseReadsEveryNumberAsHex) {
  base = TInputBase::Hexadecimal;
  EXPECT_EQ(parse("10"), kAll);
  EXPECT_EQ(ParsedInt[1], 16);
  EXPECT_EQ(parse("10+10"), kAll);
  EXPECT_EQ(ParsedInt[1], 32);
  EXPECT_EQ(parse("1.5"), kTextsOnly);
}

// With a float type among the flags a number in exponent form is that
// number, not a hex expression ("1e-37" is not 0x1E - 37); without one, or
// with a hex mark, it stays hex.
TEST_F(Parser, ExponentFormIsADecimalNumberInAFloatSearch) {
  struct Exp {
    const char* text;
    double value;
  };
  for (const Exp& c : {Exp{"1e-37", 1e-37}, Exp{"-1e-37", -1e-37}, Exp{"2.5E3", 2500}, Exp{"1.5e+2", 150},
                       Exp{"12e4", 120000}, Exp{".5e1", 5}, Exp{"3e0", 3}, Exp{"7.25e-1", 0.725}}) {
    TTypeFlags f{};
    f[4] = f[6] = f[8] = true;
    ParseValue(c.text, 1, f, TInputBase::Decimal);
    EXPECT_TRUE(f[8]) << c.text;
    EXPECT_EQ(ParsedDouble[1], c.value) << c.text;
    EXPECT_EQ(ParsedSingle[1], static_cast<float>(c.value)) << c.text;
  }
  // Whole numbers still fit the integer types.
  TTypeFlags f{};
  f[4] = f[8] = true;
  ParseValue("-2.5e3", 1, f, TInputBase::Decimal);
  EXPECT_TRUE(f[4]);
  EXPECT_EQ(ParsedInt[1], -2500);
  // No float type, a hex mark, or hex editing: hex as before.
  struct Hex {
    const char* text;
    bool floats;
    int hexEdit;
    std::int64_t value;
  };
  for (const Hex& c : {Hex{"1e-37", false, 0, 0x1E - 37}, Hex{"1e3", false, 0, 0x1E3}, Hex{"1e3h", true, 0, 0x1E3},
                       Hex{"1e3", true, 1, 0x1E3}}) {
    TTypeFlags g{};
    g[4] = g[5] = true;
    if (c.floats) g[8] = true;
    ParseValue(c.text, 1, g, c.hexEdit ? TInputBase::Hexadecimal : TInputBase::Decimal);
    EXPECT_EQ(ParsedInt[1], c.value) << c.text;
  }
  EXPECT_EQ(PlainDecimalOf("1e-3"), "0.001");
  EXPECT_EQ(PlainDecimalOf("-12.5e1"), "-125");
  EXPECT_EQ(PlainDecimalOf("1e"), "");
  EXPECT_EQ(PlainDecimalOf("e5"), "");
  EXPECT_EQ(PlainDecimalOf("1e5h"), "");
  EXPECT_EQ(PlainDecimalOf("1e-5-2"), "");
}

TEST_F(Parser, SixByteOverflowOnlyWhenThatTypeIsWanted) {
  const std::string forty(40, '9');
  TTypeFlags f{};
  SetAllTypeFlags(f);
  EXPECT_THROW(ParseValue(forty, 1, f, TInputBase::Decimal), EOverflow);
  SetAllTypeFlags(f);
  f[7] = false;
  ParseValue(forty, 1, f, TInputBase::Decimal);
  EXPECT_EQ(flagSet(f), join({8, 9}, kTextsOnly));  // too large for single and the integers
  EXPECT_EQ(ParsedDouble[1], 1e40);
  // A product that leaves a format's range no longer fits that type; the
  // i386 build holds the 10-byte form in its own, wider range.
  SetAllTypeFlags(f);
  f[7] = false;
  ParseValue(std::string(300, '9') + "*" + std::string(300, '9'), 1, f, TInputBase::Decimal);
  if constexpr (kBuild64) {
    EXPECT_EQ(flagSet(f), kTextsOnly);
  } else {
    EXPECT_EQ(flagSet(f), join({9}, kTextsOnly));
    EXPECT_GT(ParsedExtended[1], 1e599L);
  }
}

// A decimal typed for the 6-byte real is rounded once, as a table file's
// text is: 1 + 2^-40 - 2^-60 is 1, not 1 + 2^-39 by way of its double.
TEST_F(Parser, ASixByteRealIsRoundedOnceFromTheDecimalTyped) {
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"1.000000000000909493834411190249511491856537759304046630859375", 1.0},
      {"-1.000000000000909493834411190249511491856537759304046630859375", -1.0},
      {"1.0000000000009094947017729282379150390625", 1.0 + 0x1p-39},
      {"1.000000000002728483237957046725341569981537759304046630859375", 1.0 + 0x1p-39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TTypeFlags f{};
    f[7] = true;
    ParseValue(c.text, 1, f, TInputBase::Decimal);
    ASSERT_TRUE(f[7]);
    EXPECT_EQ(Real48ToDouble(ParsedReal48[1]), c.want);
  }
}

TEST_F(Parser, ParsingNeverSetsAFlag) {
  TTypeFlags f{};
  f[4] = true;
  f[8] = true;
  ParseValue("100", 1, f, TInputBase::Decimal);
  EXPECT_EQ(flagSet(f), (std::set<int>{4, 8}));
}

TEST_F(Parser, SlotsAndTheirBounds) {
  TTypeFlags f{};
  SetAllTypeFlags(f);
  ParseValue("5", 1, f, TInputBase::Decimal);
  ParseValue("7", 2, f, TInputBase::Decimal);
  ParseValue("9", 512, f, TInputBase::Decimal);
  EXPECT_EQ(ParsedInt[1], 5);
  EXPECT_EQ(ParsedInt[2], 7);
  EXPECT_EQ(ParsedInt[512], 9);
  // An empty text clears its own slot, not another one.
  ParseValue("", 2, f, TInputBase::Decimal);
  EXPECT_EQ(ParsedInt[1], 5);
  EXPECT_EQ(ParsedInt[2], 0);
  for (int slot : {0, 513, -1}) {
    SetAllTypeFlags(f);
    ParseValue("5", slot, f, TInputBase::Decimal);
    EXPECT_EQ(flagSet(f), kTextsOnly) << slot;
  }
}

TEST_F(Parser, SubResultsAreBounded) {
  std::string ok = "1";
  for (int i = 0; i < 999; ++i) ok += "+1";
  EXPECT_EQ(parse(ok), kAll);  // only numbers narrow the flags
  EXPECT_EQ(ParsedInt[1], 1000);
  std::string tooMany = "1";
  for (int i = 0; i < 1500; ++i) tooMany += "+1";
  EXPECT_EQ(parse(tooMany), kTextsOnly);
  EXPECT_LE(SubResultCount, kMaxSubResults);
}

TEST_F(Parser, ResultDoesNotFollowTheThreadsRoundingMode) {
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    TTypeFlags f{};
    SetAllTypeFlags(f);
    ParseValue("0.1*3", 1, f, TInputBase::Decimal);
    float s = ParsedSingle[1];
    double d = ParsedDouble[1];
    std::uint8_t r[6];
    std::memcpy(r, ParsedReal48[1], 6);
    EXPECT_EQ(std::fegetround(), mode);  // the caller's mode is left as it was
    std::fesetround(FE_TONEAREST);
    ParseValue("0.1*3", 1, f, TInputBase::Decimal);
    EXPECT_EQ(s, ParsedSingle[1]) << mode;
    EXPECT_EQ(d, ParsedDouble[1]) << mode;
    EXPECT_EQ(std::memcmp(r, ParsedReal48[1], 6), 0) << mode;
  }
}

TEST_F(Parser, EvaluateExpressionDirectly) {
  TTypeFlags f{};
  SetAllTypeFlags(f);
  SubResultCount = 0;
  TParsedValue v = EvaluateExpression("3shl2", f, TInputBase::Decimal);
  EXPECT_EQ(v.IntValue, 12);
  EXPECT_TRUE(v.BitOperation);
}

}  // namespace
