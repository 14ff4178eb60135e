/*
 * Exercises FormatValue, which turns raw bytes, a type id and an encoding into display text, a
 * double and a byte size. Each test feeds byte vectors through the fixture's show helper, which
 * gathers the three results in one Shown for comparison. Ids 1 to 5 are integers, 6 to 9 floats
 * and 10 to 12 texts, and their bytes are least significant first unless the call asks for
 * reversed order. The global Settings and the floating-point rounding mode affect the text, so the
 * fixture sets the former before a test and restores the latter after it.
 */
#include "core/value_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/encodings.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/typed_value.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Shown {
  std::string text;
  double value;
  std::uint64_t size;
};

class Format : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEncodings();
    // Tests change these globals while running, so each one starts again from the unsigned integer
    // view (0, where 1 is signed) and two decimals.
    Settings.IntegerView = 0;
    Settings.DecimalDigits = 2;
  }
  // The rounding mode belongs to the thread, not to the test, so a mode left behind would reach
  // whatever test runs next.
  void TearDown() override { std::fesetround(FE_TONEAREST); }

  // A negative available count means all bytes of b; passing a smaller one simulates a short read.
  // The size goes in as the requested length, which matters for id 10, and comes back as
  // FormatValue leaves it.
  Shown show(const Bytes& b, int id, bool hex = false, bool reversed = false, int encoding = 1,
             std::uint64_t size = 0, int available = -1) {
    // The text and value start as things no test expects, so a path that returns without writing
    // them fails the comparison instead of passing on a lucky blank or zero.
    Shown s{"junk", -99, size};
    FormatValue(s.text, b.data(), static_cast<std::uint8_t>(encoding), static_cast<std::uint8_t>(id), s.size,
                reversed, hex, s.value,
                static_cast<std::uint16_t>(available < 0 ? static_cast<int>(b.size()) : available));
    return s;
  }
};

TEST_F(Format, IntegersInEveryView) {
  struct Case {
    Bytes bytes;
    int id;
    const char *unsignedText, *signedText, *hexText;
    // Expected in the unsigned view. Widths of up to four bytes give the unsigned number, but the
    // 8-byte form gives the signed one: eight FF bytes show as 18446744073709551615 while the
    // value is -1.
    double value;
  };
  // The three-byte rows cover sign extension from bit 23: FE FF FF is 16777214 unsigned, and minus
  // 2^24 that is -2. Their hex text is padded to eight digits, as for four bytes.
  const Case cases[] = {
      {{0xFF}, 1, "255", "-1", "FF", 255},
      {{0x80}, 1, "128", "-128", "80", 128},
      {{0x34, 0x12}, 2, "4660", "4660", "1234", 4660},
      {{0x00, 0x80}, 2, "32768", "-32768", "8000", 32768},
      {{0xFE, 0xFF, 0xFF}, 3, "16777214", "-2", "00FFFFFE", 16777214},
      {{0xFF, 0xFF, 0x7F}, 3, "8388607", "8388607", "007FFFFF", 8388607},
      {{0x00, 0x00, 0x80}, 3, "8388608", "-8388608", "00800000", 8388608},
      {{0x00, 0x00, 0x00, 0x80}, 4, "2147483648", "-2147483648", "80000000", 2147483648.0},
      {Bytes(8, 0xFF), 5, "18446744073709551615", "-1", "FFFFFFFFFFFFFFFF", -1},
      {{1, 0, 0, 0, 0, 0, 0, 0}, 5, "1", "1", "0000000000000001", 1},
  };
  for (const auto& c : cases) {
    Settings.IntegerView = 0;
    Shown u = show(c.bytes, c.id);
    EXPECT_EQ(u.text, c.unsignedText);
    EXPECT_EQ(u.value, c.value) << c.unsignedText;
    EXPECT_EQ(show(c.bytes, c.id, true).text, c.hexText);
    Settings.IntegerView = 1;
    EXPECT_EQ(show(c.bytes, c.id).text, c.signedText);
    EXPECT_EQ(show(c.bytes, c.id, true).text, c.hexText);  // hex ignores the view
  }
}

TEST_F(Format, ReversedCopiesLeaveTheSourceAlone) {
  Bytes b{0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(show(b, 4, true, true).text, "12345678");
  // Reversal has to work on a copy, since the caller's buffer is still needed in its original
  // order.
  EXPECT_EQ(b, (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(show({0x3F, 0x80, 0x00, 0x00}, 6, false, true).text, "1.00");
  EXPECT_EQ(show({0x00, 0x00, 0x80, 0x3F}, 6).text, "1.00");
  EXPECT_EQ(show({0x11, 0x22, 0x33}, 3, true, true).text, "00112233");
  EXPECT_EQ(show({0xC0, 0, 0, 0, 0, 0, 0, 0}, 8, false, true).text, "-2.00");
}

TEST_F(Format, Floats) {
  struct Case {
    Bytes bytes;
    int id, digits;
    const char* text;
    double value;
  };
  auto dbl = [](double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
  };
  auto ext = [](double d) {
    Bytes b(10);
    DoubleToExtended80(d, b.data());
    return b;
  };
  // 0.1 has no exact 48-bit form, so the row using this expects the value read back through
  // Real48ToDouble, not the literal 0.1.
  auto r48 = [](double d) {
    Bytes b(6);
    DoubleToReal48(d, b.data());
    return b;
  };
  // Several rows pin a boundary. 1234.5 without decimals gives 1234 because a tie goes to the even
  // digit; 2^119 is still written out in full while 1e40 takes an exponent; and -0.0 loses the
  // sign that -0.001 keeps.
  const Case cases[] = {
      {{0x00, 0x00, 0x80, 0x3F}, 6, 2, "1.00", 1.0},
      // A pattern that is no number has a text of its own, and the value 0.
      {{0x00, 0x00, 0x80, 0x7F}, 6, 2, "Infinity", 0},
      {{0x00, 0x00, 0x80, 0xFF}, 6, 2, "-Infinity", 0},
      {{0x01, 0x00, 0xC0, 0xFF}, 6, 2, "NaN", 0},
      {{0x01, 0x00, 0x80, 0x7F}, 6, 2, "NaN", 0},  // a signalling one
      {dbl(2.0 / 3), 8, 2, "0.67", 2.0 / 3},
      {dbl(-2.0 / 3), 8, 4, "-0.6667", -2.0 / 3},
      {dbl(-0.001), 8, 2, "-0.00", -0.001},  // a negative keeps its sign when its text rounds to 0
      {dbl(-0.4), 8, 0, "-0", -0.4},
      {dbl(-0.0), 8, 2, "0.00", 0},
      {dbl(1234.5), 8, 0, "1234", 1234.5},
      {dbl(1e40), 8, 2, "1.00E+40", 1e40},
      {dbl(-1e-40), 8, 3, "-1.000E-40", -1e-40},
      {dbl(0x1p119), 8, 1, "664613997892457936451903530140172288.0", 0x1p119},
      {dbl(0.0), 8, 2, "0.00", 0},
      {dbl(INFINITY), 8, 2, "Infinity", 0},
      {dbl(-INFINITY), 8, 2, "-Infinity", 0},
      {dbl(NAN), 8, 2, "NaN", 0},
      {dbl(-NAN), 8, 2, "NaN", 0},
      {r48(0.1), 7, 4, "0.1000", Real48ToDouble(r48(0.1).data())},
      {{0, 1, 2, 3, 4, 5}, 7, 2, "0.00", 0},
      {ext(-2.5), 9, 1, "-2.5", -2.5},
      // Every kind of 80-bit pattern the x87 unit knows.
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, 9, 2, "Infinity", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, 9, 2, "-Infinity", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}, 9, 2, "NaN", 0},  // the unit's indefinite
      {{1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, 9, 2, "NaN", 0},  // a signalling one
      {{0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}, 9, 2, "Pseudo-infinity", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0xFF}, 9, 2, "Pseudo-infinity", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x7F}, 9, 2, "Pseudo-NaN", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}, 9, 2, "Unnormal", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0x40}, 9, 2, "Unnormal", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x40}, 9, 2, "Unnormal", 0},  // a pseudo-zero
      {{1, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00}, 9, 2, "Pseudo-denormal", 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x80}, 9, 2, "Pseudo-denormal", 0},
      {{1, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00}, 9, 2, "0.00", 0},  // a denormal is a number
      // Beyond the double's range: shown from the 80 bits themselves, cut
      // toward zero, never as a blank that a box would read as 0.
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x44}, 9, 2, "3.59E+308", DBL_MAX},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F}, 9, 2, "1.18E+4932", DBL_MAX},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF}, 9, 4, "-1.1897E+4932", -DBL_MAX},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x43}, 9, 0, "1E+308", DBL_MAX},  // 2^1024
  };
  for (const auto& c : cases) {
    Settings.DecimalDigits = static_cast<std::uint8_t>(c.digits);
    // Hex is requested on purpose: float texts must come out in decimal all the same.
    Shown s = show(c.bytes, c.id, true);
    EXPECT_EQ(s.text, c.text);
    // Compared exactly, because the value must be the unrounded number: 2.0/3 shows as 0.67 but is
    // returned in full. Zero equals negative zero here, so the sign of a zero value is not
    // checked.
    EXPECT_EQ(s.value, c.value) << c.text;
    // A word in place of a number is one the grids make room for.
    const std::string t = c.text;
    // Looks at the first character after an optional minus, so -Infinity counts as a word and -2.5
    // does not. The cast is needed because isalpha is undefined for negative char values.
    if (std::isalpha(static_cast<unsigned char>(t[!t.empty() && t[0] == '-' ? 1 : 0]))) {
      const std::vector<const char*> words = FloatSpecialTexts(c.id);
      EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const char* w) { return t == w; }))
          << t << " is not among the words of type " << int(c.id);
    }
  }
}

// The largest value of each float form is shown so that a box takes the
// text back, at every precision: a last digit rounded up past the top of
// the form ("1.80E+308") is cut instead ("1.79E+308").
TEST_F(Format, TheLargestFloatOfEachFormIsShownSoThatItReadsBack) {
  const float fmax = FLT_MAX;
  const double dmax = DBL_MAX;
  Bytes f4(4), f8(8), ext(10);
  std::memcpy(f4.data(), &fmax, 4);
  std::memcpy(f8.data(), &dmax, 8);
  // The 80-bit form is tried at the largest double, not at its own maximum near 1.18E+4932.
  DoubleToExtended80(dmax, ext.data());
  const Bytes r48 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  struct Form {
    int id;
    Bytes bytes;
  };
  const Form forms[] = {{6, f4}, {7, r48}, {8, f8}, {9, ext}};
  for (const Form& f : forms)
    for (bool negative : {false, true})
      for (int digits = 0; digits <= 16; ++digits) {
        Bytes b = f.bytes;
        // In all four forms the sign is the top bit of the last byte, so setting it negates the
        // number and leaves its magnitude alone.
        if (negative) b.back() |= 0x80;
        Settings.DecimalDigits = static_cast<std::uint8_t>(digits);
        const Shown s = show(b, f.id);
        SCOPED_TRACE("type " + std::to_string(f.id) + ", " + std::to_string(digits) + " decimals: " + s.text);
        // A float text must be accepted in the hexadecimal base too, as the base applies to
        // integers.
        for (TInputBase base : {TInputBase::Decimal, TInputBase::Hexadecimal})
          EXPECT_TRUE(ReadTypedValue(s.text, static_cast<std::uint8_t>(f.id), base));
      }
  // FLT_MAX is about 3.40282E+38. Three decimals would round up to 3.403, above the maximum, so
  // the digit is cut to 3.402; two decimals round to 3.40, which is below it and needs no cut.
  const struct {
    Bytes bytes;
    int id, digits;
    const char* text;
  } cut[] = {{f8, 8, 2, "1.79E+308"}, {f8, 8, 0, "1E+308"}, {f4, 6, 3, "3.402E+38"}, {f4, 6, 2, "3.40E+38"}};
  for (const auto& c : cut) {
    Settings.DecimalDigits = static_cast<std::uint8_t>(c.digits);
    EXPECT_EQ(show(c.bytes, c.id).text, c.text);
  }
}

TEST_F(Format, SameTextWhateverRoundingModeAKernelLeft) {
  double d = 2.0 / 3;
  Bytes b(8);
  std::memcpy(b.data(), &d, 8);
  for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    // Rounding downward would turn 0.666... into 0.66, so this fails if the mode in force leaks
    // into the digits.
    EXPECT_EQ(show(b, 8).text, "0.67") << mode;
    EXPECT_EQ(show({0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}, 9).text, "0.10");
    EXPECT_EQ(show({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F}, 9).text, "1.18E+4932");
    // Formatting a float puts the unit back into its default state.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  }
}

TEST_F(Format, Texts) {
  // With two-byte characters the terminator is two bytes as well, and the size counts it: 2 + 2 +
  // 2 = 6.
  Shown z = show({0x61, 0x00, 0x62, 0x00, 0x00, 0x00}, 11, false, false, kEncodingUnicode);
  EXPECT_EQ(z.text, "ab");
  EXPECT_EQ(z.size, 6u);
  EXPECT_EQ(z.value, 0);
  // The leading byte is the length, so the third letter is left out and the size is 1 + 2 = 3.
  Shown p = show({0x02, 0x61, 0x62, 0x63}, 12);
  EXPECT_EQ(p.text, "ab");
  EXPECT_EQ(p.size, 3u);
  EXPECT_EQ(show({0x61, 0x62, 0x63}, 10, false, false, 1, 3).text, "abc");
  EXPECT_EQ(show({0x61, 0x62, 0x63}, 10, false, false, 1, 2).text, "ab");
  // Reversed texts read back in their normal order.
  EXPECT_EQ(show({0x63, 0x62, 0x61}, 10, false, true, 1, 3).text, "abc");
  // Reversal goes by whole two-byte characters, keeping the bytes inside each in order, and the
  // terminator is still looked for at the end.
  Shown rz = show({0x62, 0x00, 0x61, 0x00, 0x00, 0x00}, 11, false, true, kEncodingUnicode);
  EXPECT_EQ(rz.text, "ab");
  EXPECT_EQ(rz.size, 6u);
  // The length byte stays in front; only the characters after it are turned round.
  EXPECT_EQ(show({0x02, 0x62, 0x61}, 12, false, true).text, "ab");
  // Line breaks and zeros show as blanks.
  EXPECT_EQ(show({0x61, 0x0A, 0x00, 0x62}, 10, false, false, 1, 4).text, "a  b");
}

TEST_F(Format, TextsStayWithinTheAvailableBytes) {
  // No terminator among the bytes read: the size is what was read.
  Shown z = show({0x61, 0x62, 0x63}, 11);
  EXPECT_EQ(z.text, "abc");
  EXPECT_EQ(z.size, 3u);
  // The odd third byte is half a character, so it is dropped from both the text and the size.
  Shown zu = show({0x61, 0x00, 0x62}, 11, false, false, kEncodingUnicode);
  EXPECT_EQ(zu.text, "a");
  EXPECT_EQ(zu.size, 2u);
  // A length byte beyond the bytes read is cut to them.
  Shown p = show({0x0A, 0x61, 0x62, 0x63}, 12);
  EXPECT_EQ(p.text, "abc");
  EXPECT_EQ(p.size, 4u);
  // A zero length is a valid empty text: the size still counts the length byte, and the letter
  // after it is ignored.
  Shown e = show({0x00, 0x61}, 12);
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.size, 1u);
  // With nothing available not even the length byte can be read, so the requested size of 5 must
  // come back as 0.
  Shown none = show({}, 12, false, false, 1, 5, 0);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.size, 0u);
  // A text longer than what was read shows what was read.
  EXPECT_EQ(show({0x61, 0x62}, 10, false, false, 1, 100).text, "ab");
}

TEST_F(Format, NothingForShortValuesAndOtherIds) {
  // Id 4 needs four bytes and gets two: the text is emptied and the value set to 0 instead of
  // formatting a partial number.
  Shown s = show({0xFF, 0xFF}, 4, false, false, 1, 0, 2);
  EXPECT_EQ(s.text, "");
  EXPECT_EQ(s.value, 0);
  // Four bytes are on hand here, so the empty text comes from the id alone.
  for (int id : {0, 13, 24, 25}) EXPECT_EQ(show({1, 2, 3, 4}, id).text, "") << id;
}

}  // namespace
