#include "core/float_file_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t widthOf(std::uint8_t id) { return id == 6 ? 4 : id == 7 ? 6 : id == 8 ? 8 : 10; }

Bytes readBack(const std::string& text, std::uint8_t id, std::string* why = nullptr) {
  std::uint8_t b[10] = {};
  if (!ReadExactFloatText(text, id, b, why)) return {};
  return Bytes(b, b + widthOf(id));
}

// The bytes, most significant first, as one writes a number.
Bytes msbFirst(std::initializer_list<std::uint8_t> msb) { return Bytes(std::rbegin(msb), std::rend(msb)); }

// Every pattern of every float width gives back its bytes from its text, the
// patterns that are no number included, whatever rounding mode the thread
// was left in.
TEST(FloatFileText, EveryPatternReadsBackAsItsBytes) {
  const struct {
    const char* what;
    std::uint8_t id;
    Bytes bytes;
    const char* text;
  } cases[] = {
      {"largest 10-byte real", 9, msbFirst({0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       "1.189731495357231765e+4932"},
      {"smallest 10-byte denormal", 9, msbFirst({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "4e-4951"},
      {"a double held in ten bytes", 9, msbFirst({0x3F, 0xFB, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xD0, 0x00}),
       "0.10000000000000000555"},
      {"0.1 of ten bytes", 9, msbFirst({0x3F, 0xFB, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD}), "0.1"},
      {"10-byte minus zero", 9, msbFirst({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "-0.0"},
      {"10-byte infinity", 9, msbFirst({0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}), "Infinity"},
      {"10-byte minus infinity", 9, msbFirst({0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}), "-Infinity"},
      {"10-byte quiet NaN", 9, msbFirst({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}), "NaN"},
      {"the x87 indefinite", 9, msbFirst({0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}), "NaN(FFFFC000000000000000)"},
      {"unnormal", 9, msbFirst({0x40, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0}), "Unnormal(40004000000000000000)"},
      {"pseudo-zero", 9, msbFirst({0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}), "Unnormal(40000000000000000000)"},
      {"pseudo-denormal", 9, msbFirst({0, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}), "Pseudo-denormal(00008000000000000001)"},
      {"pseudo-infinity", 9, msbFirst({0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), "Pseudo-infinity(7FFF0000000000000000)"},
      {"pseudo-NaN", 9, msbFirst({0xFF, 0xFF, 0x40, 0, 0, 0, 0, 0, 0, 1}), "Pseudo-NaN(FFFF4000000000000001)"},
      {"4-byte infinity", 6, msbFirst({0x7F, 0x80, 0, 0}), "Infinity"},
      {"4-byte minus infinity", 6, msbFirst({0xFF, 0x80, 0, 0}), "-Infinity"},
      {"4-byte quiet NaN", 6, msbFirst({0x7F, 0xC0, 0, 0}), "NaN"},
      {"4-byte NaN of FF bytes", 6, msbFirst({0xFF, 0xFF, 0xFF, 0xFF}), "NaN(FFFFFFFF)"},
      {"4-byte 0.1", 6, msbFirst({0x3D, 0xCC, 0xCC, 0xCD}), "0.1"},
      {"4-byte minus zero", 6, msbFirst({0x80, 0, 0, 0}), "-0.0"},
      {"8-byte infinity", 8, msbFirst({0x7F, 0xF0, 0, 0, 0, 0, 0, 0}), "Infinity"},
      {"8-byte minus infinity", 8, msbFirst({0xFF, 0xF0, 0, 0, 0, 0, 0, 0}), "-Infinity"},
      {"8-byte quiet NaN", 8, msbFirst({0x7F, 0xF8, 0, 0, 0, 0, 0, 0}), "NaN"},
      {"8-byte NaN with a payload", 8, msbFirst({0xFF, 0xF0, 0, 0, 0, 0, 0, 1}), "NaN(FFF0000000000001)"},
      {"8-byte 100", 8, msbFirst({0x40, 0x59, 0, 0, 0, 0, 0, 0}), "100.0"},
      {"6-byte real 2.5", 7, {0x82, 0, 0, 0, 0, 0x20}, "2.5"},
      {"6-byte zero with stray bits", 7, {0, 0x12, 0x34, 0, 0, 0x80}, "Zero(800000341200)"},
  };
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", rounding mode " + std::to_string(mode));
      const std::string text = ExactFloatText(c.bytes.data(), c.id);
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(readBack(text, c.id), c.bytes) << text;
    }
  }
  std::fesetround(FE_TONEAREST);

  // Random patterns of every width, most of them no number of the usual kind.
  std::mt19937_64 random(89);
  for (const std::uint8_t id : {6, 7, 8, 9})
    for (int i = 0; i < 20000; ++i) {
      Bytes b(widthOf(id));
      for (auto& byte : b) byte = static_cast<std::uint8_t>(random());
      // Now and then the exponent all ones or zero, where the odd kinds are.
      if (id == 9 && i % 4 == 1) b[8] = 0xFF, b[9] |= 0x7F;
      if (id == 9 && i % 4 == 2) b[8] = 0, b[9] &= 0x80;
      const std::string text = ExactFloatText(b.data(), id);
      ASSERT_EQ(readBack(text, id), b) << "type " << +id << ": " << text;
    }
}

// A text the type cannot hold is refused with why; one of no form of these
// (an expression) is left to the other readings, without a why.
TEST(FloatFileText, WhatATypeCannotHoldIsRefusedSayingWhy) {
  const struct {
    std::uint8_t id;
    const char* text;
    const char* why;  // empty: no form of these
  } cases[] = {
      {7, "Infinity", "has no infinities or NaNs"},
      {7, "NaN", "has no infinities or NaNs"},
      {6, "1e39", "outside the range of the 4-byte float"},
      {8, "1e309", "outside the range of the 8-byte float"},
      {9, "1e4933", "outside the range of the 10-byte float"},
      {7, "1e39", "outside the range of the 6-byte real"},
      {6, "NaN(7F800000)", "names its bytes NaN, but they are Infinity"},
      {9, "Unnormal(7FFF8000000000000000)", "but they are Infinity"},
      {6, "NaN(7FC0000)", "holds 7 hexadecimal digits, not the 8"},
      {6, "NaN(7FC0000G)", "other characters than hexadecimal digits"},
      {8, "2+3", ""},
      {8, "10h", ""},
      {8, "", ""},
      {8, " 1.5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.id) + " <- \"" + c.text + "\"");
    std::string why = "left over";
    EXPECT_EQ(readBack(c.text, c.id, &why), Bytes{});
    if (*c.why == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      EXPECT_NE(why.find(std::string("\"") + c.text + "\""), std::string::npos) << why;
    }
  }
  // Plain decimals of any form are the nearest value of the type.
  EXPECT_EQ(readBack("1e-3", 8), readBack("0.001", 8));
  EXPECT_EQ(readBack("1E+2", 6), readBack("100", 6));
  EXPECT_EQ(readBack("1e-46", 6), readBack("0.0", 6));  // below the 4-byte float's least: zero
}

// A 6-byte real written by hand is the value of the format nearest the
// decimal, rounded once (half away from zero, as every conversion to the
// format), never first to a double or to the 10-byte form's nearest value,
// whose rounding can land on a half-way point and then go up. The rows lie
// just off half-way points between two 6-byte values, at 1 and at the top
// of the range, whatever rounding mode the thread was left in.
TEST(FloatFileText, ASixByteRealIsRoundedOnceFromItsDecimal) {
  const Bytes one = {0x81, 0, 0, 0, 0, 0};
  const Bytes oneUp = {0x81, 1, 0, 0, 0, 0};           // 1 + 2^-39
  const Bytes minusOne = {0x81, 0, 0, 0, 0, 0x80};
  const Bytes largest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};  // (2 - 2^-39) * 2^126
  const struct {
    const char* what;
    const char* text;
    Bytes want;  // empty: beyond the range
  } cases[] = {
      {"1 + 2^-40 - 2^-60", "1.000000000000909493834411190249511491856537759304046630859375", one},
      {"1 + 2^-40, half-way: away from zero", "1.0000000000009094947017729282379150390625", oneUp},
      {"1 + 2^-40 + 2^-60", "1.000000000000909495569134666226318586268462240695953369140625", oneUp},
      {"1 + 2^-40 - 2^-70, past the 10-byte form's 64 bits",
       "1.0000000000009094947009258952906607387234316774993203580379486083984375", one},
      {"-(1 + 2^-40 - 2^-60)", "-1.000000000000909493834411190249511491856537759304046630859375", minusOne},
      {"1 + 2^-39 + 2^-40 - 2^-60", "1.000000000002728483237957046725341569981537759304046630859375", oneUp},
      {"2^127 - 2^86 - 2^66: the largest value", "170141183460391860405444991153864704000", largest},
      {"2^127 - 2^86, half-way past the largest value", "170141183460391860479231967448702910464", {}},
  };
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", rounding mode " + std::to_string(mode));
      ASSERT_EQ(std::fesetround(mode), 0);
      std::string why;
      const Bytes got = readBack(c.text, 7, &why);
      std::uint8_t direct[6] = {};
      const bool read = DecimalToReal48(c.text, direct);
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(read, !c.want.empty());
      if (c.want.empty()) {
        EXPECT_NE(why.find("outside the range of the 6-byte real"), std::string::npos) << why;
      } else {
        EXPECT_EQ(Bytes(direct, direct + 6), c.want);
      }
    }
}

}  // namespace
