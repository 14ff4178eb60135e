/*
 * Checks how typed search values become the byte patterns that a memory search compares. The tests
 * set fields of the global Settings, call PrepareSearchValues or BuildTypeList, then read the
 * outcome from the global SearchPatternTable, which later calls fill anew. Table entries count
 * from 1, while the flag arrays in Settings are indexed by id minus 1. PatternTest rebuilds the
 * settings and encodings around its tests, because both are shared state; the plain TEST cases
 * prepare or restore what they touch themselves. Expected bytes are mostly written as hex text and
 * compared as byte vectors, so byte order and the sign of zero count too.
 */
#include "core/search_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "core/encodings.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/typed_value.h"
#include "core/value_types.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "tests/core/cyrillic_registry_fixture.h"

// Multi-byte fields of packed records are compared as copies (+field):
// binding EXPECT_EQ's reference to a misaligned field is undefined behaviour.
namespace {

using Bytes = std::vector<std::uint8_t>;

// Digits must come in pairs, since the pointer moves two characters at a time; spaces may stand
// only between pairs. "64 00" gives the bytes 0x64, 0x00.
Bytes Hex(const char* text) {
  Bytes out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // The two-character string keeps stoi from running on into the digits of the next byte.
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// Gives the value's bytes in the host's own order, so it equals an unreversed pattern on a
// little-endian machine: 2.0f becomes 00 00 00 40.
template <typename T>
Bytes Raw(T v) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

// Copies the pattern out, so the result stays valid after a later call refills the table. The
// index i runs from 1 to PatternCount.
Bytes PatternOf(std::uint64_t i) {
  const auto& t = SearchPatternTable;
  return Bytes(t.PatternBytes[i], t.PatternBytes[i] + t.PatternSize[i]);
}

// StructureValues counts from 0, unlike the pattern table. ValueCount must be set along with the
// texts, as it tells how many of them are in use; its 8 bits limit the list to 255.
void SetStructureValues(const std::vector<const char*>& values) {
  Settings.ValueCount = static_cast<std::uint8_t>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) Settings.StructureValues[i].set(values[i]);
}

// Clears all 255 flags first, so encodings chosen earlier do not linger; an empty list therefore
// turns them all off. Encoding e has its flag at e - 1.
void SetEncodingFlags(std::uint8_t* flags, std::initializer_list<int> on) {
  std::fill_n(flags, 255, 0);
  for (int e : on) flags[e - 1] = 1;
}

// A code table whose bytes 0xC1.. and 0xE1.. stand for the Cyrillic а.. and
// А.. (their cp866 codes 0xA0.. and 0x80..); ASCII as it is.
std::string KoiTableValue() {
  // The list index is the byte in the user's encoding and the entry is its cp866 code. Byte 0xE1
  // gets 0x80 and byte 0xC1 gets 0xA0, which is why the Cyrillic capital and small a are later
  // expected as E1 C1. Bytes from 128 up outside the two 16-byte runs map to 0.
  std::string hex;
  char buf[4];
  for (int b = 0; b < 256; ++b) {
    int m = b < 128 ? b : b >= 0xC1 && b < 0xD1 ? 0xA0 + b - 0xC1 : b >= 0xE1 && b < 0xF1 ? 0x80 + b - 0xE1 : 0;
    std::snprintf(buf, sizeof buf, "%02x", m);
    hex += (b ? "," : "") + std::string(buf);
  }
  return "\"KOI\"=hex:" + hex + "\n";
}

class PatternTest : public CyrillicRegistryTest {
 protected:
  void SetUp() override {
    CyrillicRegistryTest::SetUp();
    // The temporary stream is closed at the end of this statement, so the ini file is complete on
    // disk before LoadEncodings reads it. The table then becomes encoding 4, after windows-1251
    // (1), cp866 (2) and UTF-16 (3).
    std::ofstream(UserIni()) << "[Software\\Korvanta\\Encoding]\n" << KoiTableValue();
    LoadEncodings();
    // Starts from default settings, so a test needs to set only what differs: the Standard Integer
    // set, one value, rounding on, and encodings 1 and 3 for the three kinds of text.
    Settings = TSettings{};
    Settings.TypeSet = 1;
    Settings.ValueCount = 1;
    Settings.RoundFloat = 1;
    SetEncodingFlags(Settings.TextEncodings, {1, 3});
    SetEncodingFlags(Settings.NullStringEncodings, {1, 3});
    SetEncodingFlags(Settings.PascalStringEncodings, {1, 3});
    // Makes the pointer searches look for 8-byte addresses, type 5.
    Target64Bit = true;
  }
  // The base class goes first, so that the reload reads the encodings under the registry state it
  // leaves behind, not from the table written in SetUp.
  void TearDown() override {
    CyrillicRegistryTest::TearDown();
    LoadEncodings();
    Settings = TSettings{};
  }
};

struct Pat {
  // Types 1 to 5 are integers of 1, 2, 3, 4 and 8 bytes, 6 to 9 floats of 4, 6, 8 and 10 bytes, 10
  // to 12 plain, zero-terminated and length-prefixed texts. The reversed form of a type has an id
  // 11 higher, so 2 becomes 13 and 12 becomes 23; type 1 has no reversed form.
  std::uint8_t type;
  Bytes bytes;
  // Equals the type id for floats in normal byte order, even with rounding switched off, and is 0
  // for integers, texts and reversed floats.
  std::uint8_t round = 0;
  // Numeric patterns carry encoding 1 as well, so the default serves them too.
  std::uint8_t encoding = 1;
};

// The defaults describe a plain exact search for integers. Cases use designated initializers,
// which must follow the order of declaration, so moving a field here means reordering the cases.
struct NumericCase {
  const char* what;
  // Kinds used in these tests: 0 is a single value or expression, 1 several values, 2 a range, 3 a
  // hex sequence, 9 a pointer and 10 a range of pointers.
  std::uint8_t kind = 0, orderMode = 0;
  const char* text1 = "";
  const char* text2 = "";
  bool roundingWanted = true;
  // Set 0 takes the ids listed in custom. As the expectations show, 1 stands for types 4, 2 and 1,
  // 2 for the floats 6 and 8, 4 for type 8 alone, 5 for the integers of all widths and 6 for the
  // four float formats.
  std::uint8_t typeSet = 1;
  std::vector<int> custom = {};
  // Byte order 0 is normal, 1 reversed and 2 both. Rounding type 0 goes to nearest even, 1 down, 2
  // up and 3 toward zero.
  std::uint8_t bytesOrder = 0, roundFloat = 1, roundingType = 0;
  std::vector<Pat> want = {};
  std::uint64_t elements = 1;
  // The power of ten that floats are scaled by before rounding, taken from the decimals typed:
  // 1.25 gives 100. Zero means no scaling.
  std::int32_t multiplier = 0;
  bool floatPatterns = false, roundingActive = false;
};

// Writes all the settings a case can vary, including the cleared custom flags, so that no case
// depends on the one before it.
void ApplyCase(const NumericCase& c) {
  Settings.TypeSet = c.typeSet;
  std::fill_n(Settings.TypeSetCustom, 12, 0);
  for (int id : c.custom) Settings.TypeSetCustom[id - 1] = 1;
  Settings.BytesOrder = c.bytesOrder;
  Settings.RoundFloat = c.roundFloat;
  Settings.RoundingType = c.roundingType;
}

void CheckTable(const char* what, const std::vector<Pat>& want) {
  const auto& t = SearchPatternTable;
  // A wrong count ends this helper before the loop compares entries that do not belong to the
  // result. It leaves only the helper; the calling test goes on.
  ASSERT_EQ(t.PatternCount, want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t.PatternType[i + 1], want[i].type) << what << " #" << i + 1;
    EXPECT_EQ(t.PatternRound[i + 1], want[i].round) << what << " #" << i + 1;
    EXPECT_EQ(t.PatternEncoding[i + 1], want[i].encoding) << what << " #" << i + 1;
    EXPECT_EQ(PatternOf(i + 1), want[i].bytes) << what << " #" << i + 1;
  }
}

TEST_F(PatternTest, NumericPatterns) {
  // With rounding, a float pattern holds the scaled whole number: 1.25 times 100 is 125.0, the
  // single 0x42FA0000, stored as 00 00 FA 42. Reversed floats keep the unscaled value, 3F A0 00
  // 00, though the multiplier is still reported. 258 is 0x0102 and needs two bytes, so type 1
  // drops out. 1.15 as a double lies just below 1.15, so rounding down gives 114, not 115. Ten
  // decimals would need 10^10, beyond 32 bits, so the multiplier stops at 10^9 and 0.1 rounds to
  // 0.
  const NumericCase cases[] = {
      {.what = "100, Standard Integer",
       .text1 = "100",
       .want = {{4, Hex("64000000")}, {2, Hex("6400")}, {1, Hex("64")}}},
      {.what = "1.25, Standard Float, rounding",
       .text1 = "1.25",
       .typeSet = 2,
       .want = {{6, Hex("0000FA42"), 6}, {8, Hex("0000000000405F40"), 8}},
       .multiplier = 100,
       .floatPatterns = true,
       .roundingActive = true},
      {.what = "1.25, Standard Float, reversed order",
       .text1 = "1.25",
       .typeSet = 2,
       .bytesOrder = 1,
       .want = {{17, Hex("3FA00000")}, {19, Hex("3FF4000000000000")}},
       .multiplier = 100,
       .floatPatterns = true},
      {.what = "1.25, rounding off",
       .text1 = "1.25",
       .typeSet = 2,
       .roundFloat = 0,
       .want = {{6, Hex("0000A03F"), 6}, {8, Hex("000000000000F43F"), 8}},
       .floatPatterns = true},
      {.what = "1.25, rounding not wanted by the caller",
       .text1 = "1.25",
       .roundingWanted = false,
       .typeSet = 2,
       .want = {{6, Hex("0000A03F"), 6}, {8, Hex("000000000000F43F"), 8}},
       .floatPatterns = true},
      {.what = "258, every integer width in both orders",
       .text1 = "258",
       .typeSet = 5,
       .bytesOrder = 2,
       .want = {{5, Hex("0201000000000000")}, {16, Hex("0000000000000102")},
                {4, Hex("02010000")}, {15, Hex("00000102")},
                {3, Hex("020100")}, {14, Hex("000102")},
                {2, Hex("0201")}, {13, Hex("0102")}}},
      {.what = "-2, every integer width",
       .text1 = "-2",
       .typeSet = 5,
       .want = {{5, Hex("FEFFFFFFFFFFFFFF")}, {4, Hex("FEFFFFFF")}, {3, Hex("FEFFFF")},
                {2, Hex("FEFF")}, {1, Hex("FE")}}},
      {.what = "ff is hexadecimal",
       .text1 = "ff",
       .typeSet = 1,
       .bytesOrder = 1,
       .want = {{15, Hex("000000FF")}, {13, Hex("00FF")}, {1, Hex("FF")}}},
      {.what = "2.5 in every float format, rounding off",
       .text1 = "2.5",
       .typeSet = 6,
       .roundFloat = 0,
       .want = {{6, Hex("00002040"), 6}, {7, Hex("820000000020"), 7},
                {8, Hex("0000000000000440"), 8}, {9, Hex("00000000000000A00040"), 9}},
       .floatPatterns = true},
      {.what = "2.5 reversed floats stay unrounded",
       .text1 = "2.5",
       .typeSet = 6,
       .bytesOrder = 1,
       .want = {{17, Hex("40200000")}, {18, Hex("200000000082")},
                {19, Hex("4004000000000000")}, {20, Hex("4000A000000000000000")}},
       .multiplier = 10,
       .floatPatterns = true},
      {.what = "2.5 rounded to nearest even without decimals typed",
       .text1 = "5/2",
       .typeSet = 6,
       .want = {{6, Raw(2.0f), 6}, {7, Hex("820000000000"), 7}, {8, Raw(2.0), 8},
                {9, Hex("00000000000000800040"), 9}},
       .floatPatterns = true,
       .roundingActive = true},
      {.what = "2.5 rounded up",
       .text1 = "5/2",
       .typeSet = 2,
       .roundingType = 2,
       .want = {{6, Raw(3.0f), 6}, {8, Raw(3.0), 8}},
       .floatPatterns = true,
       .roundingActive = true},
      {.what = "1.15 rounded down matches what memory 1.15 rounds to",
       .text1 = "1.15",
       .typeSet = 4,
       .roundingType = 1,
       .want = {{8, Raw(114.0), 8}},
       .multiplier = 100,
       .floatPatterns = true,
       .roundingActive = true},
      {.what = "1.15 rounded to nearest",
       .text1 = "1.15",
       .typeSet = 4,
       .want = {{8, Raw(115.0), 8}},
       .multiplier = 100,
       .floatPatterns = true,
       .roundingActive = true},
      {.what = "many decimals do not overflow the multiplier",
       .text1 = "0.0000000001",
       .typeSet = 4,
       .want = {{8, Raw(0.0), 8}},
       .multiplier = 1000000000,
       .floatPatterns = true,
       .roundingActive = true},
      {.what = "order mode 1 reverses the numeric order",
       .orderMode = 1,
       .text1 = "1",
       .typeSet = 0,
       .custom = {1, 2, 6, 8},
       .bytesOrder = 2,
       .roundFloat = 0,
       .want = {{19, Hex("3FF0000000000000")}, {8, Raw(1.0), 8}, {17, Hex("3F800000")}, {6, Raw(1.0f), 6},
                {1, Hex("01")}, {13, Hex("0001")}, {2, Hex("0100")}},
       .floatPatterns = true},
      {.what = "pointer to an address on a 64-bit target",
       .kind = 9,
       .text1 = "7ff012345678",
       .typeSet = 9,
       .bytesOrder = 2,
       .want = {{5, Hex("78563412F07F0000")}}},
      {.what = "a value that fits no type",
       .text1 = "zz",
       .want = {}},
      {.what = "an empty value",
       .text1 = "",
       .typeSet = 9,
       .want = {}},
  };
  for (const auto& c : cases) {
    ApplyCase(c);
    // Sets a known rounding mode in the floating-point environment before the conversion, so the
    // expected bytes do not depend on what ran earlier.
    std::fesetround(FE_TONEAREST);
    PrepareSearchValues(c.kind, c.orderMode, c.text1, c.text2, c.roundingWanted, TInputBase::Decimal);
    const auto& t = SearchPatternTable;
    CheckTable(c.what, c.want);
    EXPECT_EQ(t.PatternElements, c.elements) << c.what;
    EXPECT_EQ(t.DecimalMultiplier, c.multiplier) << c.what;
    EXPECT_EQ(t.FloatPatterns, c.floatPatterns) << c.what;
    EXPECT_EQ(t.RoundingActive, c.roundingActive) << c.what;
  }
}

// A value written with a bit operator is meant as an exact bit pattern: float patterns are still
// made, but rounding stays off although the settings and the caller both ask for it. 1 shl 4 is
// 16, stored as 10 00 00 00.
TEST_F(PatternTest, BitOperationFlagTurnsRoundingOff) {
  Settings.TypeSet = 3;
  PrepareSearchValues(0, 0, "1 shl 4", "", true, TInputBase::Decimal);
  // Being a reference, t also shows the result of the second call further down.
  const auto& t = SearchPatternTable;
  EXPECT_TRUE(t.ValueIsBitOperation);
  EXPECT_TRUE(t.FloatPatterns);
  EXPECT_FALSE(t.RoundingActive);
  EXPECT_EQ(t.DecimalMultiplier, 0);
  EXPECT_EQ(t.PatternType[1], 4);
  EXPECT_EQ(PatternOf(1), Hex("10000000"));
  PrepareSearchValues(1, 0, "1", "", true, TInputBase::Decimal);  // several values never count as one
  EXPECT_FALSE(t.ValueIsBitOperation);
}

// The rounded kernels scale and round each memory value; a pattern made from
// a typed value must equal what that same value in memory turns into, for
// every float type and rounding direction.
TEST_F(PatternTest, RoundedPatternMatchesItsOwnValueInMemory) {
  // Mixes ties, negatives, values with no exact binary form, a text without typed decimals and one
  // with more decimals than the multiplier can follow.
  const char* texts[] = {"1.15", "5/2", "0.3", "-0.3", "12.6", "99.995", "123456.789", "0.0000000001", "-7.5"};
  for (std::uint8_t rt = 0; rt < 4; ++rt) {
    for (const char* text : texts) {
      Settings.TypeSet = 6;
      Settings.RoundingType = rt;
      PrepareSearchValues(0, 0, text, "", true, TInputBase::Decimal);
      const auto& t = SearchPatternTable;
      // Type set 6 gives one pattern for each of the four float formats; the loop below relies on
      // that count.
      ASSERT_EQ(t.PatternCount, 4u) << text;
      ASSERT_TRUE(t.RoundingActive);
      for (std::uint64_t i = 1; i <= 4; ++i) {
        // The value as it lies in memory: the same pattern, unrounded.
        const std::uint8_t id = t.PatternType[i];
        // Only the length of this copy matters: EncodeValue overwrites it with the unrounded value
        // in the same format.
        Bytes raw = PatternOf(i);
        std::uint64_t size = 0;
        EncodeValue(raw.data(), id, false, size, text, 1, 1, 0);
        Bytes rounded(raw.size());
        // The expected result is worked out from the encoded bytes, not from the decimal text,
        // because the formats hold 1.15 with different errors, and rounding down or up can turn
        // such an error into a different whole number.
        ASSERT_TRUE(RoundScaledFloat(raw.data(), rounded.data(), id, t.DecimalMultiplier, rt));
        EXPECT_EQ(rounded, PatternOf(i)) << text << " type " << int(id) << " rounding " << int(rt);
      }
    }
  }
}

// Calls RoundScaledFloat directly, without the pattern table, to fix its results for the four
// directions and for values it must refuse.
TEST_F(PatternTest, RoundScaledFloatDirectionsAndSpecials) {
  struct Case {
    double value;
    std::int32_t multiplier;
    double nearest, down, up, zero;
  };
  // 2.5 and 3.5 show that ties go to the even number, 2 and 4. 1.25 times 100 is exactly 125, so
  // no direction may change it.
  const Case cases[] = {
      {12.6, 0, 13, 12, 13, 12},
      {-0.3, 0, -0.0, -1, -0.0, -0.0},
      {1.25, 100, 125, 125, 125, 125},
      {2.5, 0, 2, 2, 3, 2},
      {3.5, 0, 4, 3, 4, 3},
  };
  for (const auto& c : cases) {
    // The order of this array is the numbering of the rounding types, so rt serves as the index.
    const double want[] = {c.nearest, c.down, c.up, c.zero};
    for (std::uint8_t rt = 0; rt < 4; ++rt) {
      Bytes src = Raw(c.value), dst(8);
      ASSERT_TRUE(RoundScaledFloat(src.data(), dst.data(), 8, c.multiplier, rt));
      // Comparing bytes tells -0.0 from 0.0, which a comparison of doubles would treat as equal;
      // -0.3 must keep its sign when it becomes zero.
      EXPECT_EQ(dst, Raw(want[rt])) << c.value << " rounding " << int(rt);
    }
  }
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);  // the caller's mode is restored
  // Ten bytes hold the largest float format, so one buffer serves for all the refused values.
  Bytes out(10);
  Bytes nan = Raw(std::numeric_limits<double>::quiet_NaN());
  Bytes inf = Raw(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(RoundScaledFloat(nan.data(), out.data(), 8, 0, 0));
  EXPECT_FALSE(RoundScaledFloat(inf.data(), out.data(), 6, 0, 0));
  // A 6-byte value that scales beyond the 6-byte range cannot be stored.
  Bytes big = Hex("FF0000000000");
  EXPECT_FALSE(RoundScaledFloat(big.data(), out.data(), 7, 1000, 0));
  // The filler shows that all six bytes are written: a result left untouched would not compare
  // equal to zeros.
  Bytes r48(6, 0xEE);
  std::uint8_t src48[6];
  DoubleToReal48(-0.4, src48);
  ASSERT_TRUE(RoundScaledFloat(src48, r48.data(), 7, 0, 0));
  EXPECT_EQ(r48, Bytes(6, 0));  // the 6-byte real has no negative zero
}

// With several values, one pattern holds them all back to back, and a type is kept only if it can
// hold each of them.
TEST_F(PatternTest, SeveralValues) {
  Settings.TypeSet = 1;
  SetStructureValues({"1", "2", "300"});
  PrepareSearchValues(1, 0, "1", "", true, TInputBase::Decimal);
  EXPECT_EQ(SearchPatternTable.PatternElements, 3u);
  // 300 is 0x012C and does not fit one byte, so type 1 is missing for the whole list, although 1
  // and 2 would fit.
  CheckTable("integers", {{4, Hex("01000000 02000000 2C010000")}, {2, Hex("0100 0200 2C01")}});

  Settings.TypeSet = 2;
  SetStructureValues({"1.5", "2.25"});
  PrepareSearchValues(1, 0, "1.5", "", true, TInputBase::Decimal);
  // The scale follows the single decimal of 1.5 and serves the whole list. 2.25 therefore becomes
  // 22.5, which then rounds to 22.
  EXPECT_EQ(SearchPatternTable.DecimalMultiplier, 10);
  Bytes singles = Raw(15.0f), doubles = Raw(15.0);
  Bytes s2 = Raw(22.0f), d2 = Raw(22.0);  // 22.5 to nearest even
  singles.insert(singles.end(), s2.begin(), s2.end());
  doubles.insert(doubles.end(), d2.begin(), d2.end());
  CheckTable("floats", {{6, singles, 6}, {8, doubles, 8}});

  Settings.TypeSet = 7;
  SetStructureValues({"ab", "cd"});
  PrepareSearchValues(1, 0, "ab", "", true, TInputBase::Decimal);
  // Texts are joined without a separator or terminator; encoding 3 takes two bytes per letter, low
  // byte first.
  CheckTable("texts", {{10, Hex("61626364"), 0, 1}, {10, Hex("6100620063006400"), 0, 3}});
}

// Under hexadecimal input a float type reads a text with a point as the
// decimal it is, as a box of one float type does: its patterns are those of
// the decimal reading. The integer types read the base: no point, so none of
// them takes such a text, and a text without a point is hexadecimal for
// every type.
TEST_F(PatternTest, HexadecimalInputReadsAFloatsPointAsDecimal) {
  struct Case {
    const char* what;
    std::uint8_t kind, typeSet;
    const char *text1, *text2;
    std::vector<const char*> several;
    const char* sameAs1;  // the decimal text whose patterns they are ("": none at all)
    const char* sameAs2 = "";
    // The types of that reading, when not the same (0: custom, those listed).
    int refTypeSet = -1;
    std::vector<int> refCustom = {};
  };
  // A text with no point keeps its hexadecimal meaning even beside one that has a point: 100 is
  // 256, and the bound 20 is 32 while 10.5 stays 10.5.
  const Case cases[] = {
      {"exact, Float 4 and 8 bytes", 0, 2, "13.75", "", {}, "13.75"},
      {"exact, exponent form", 0, 6, "1.5E3", "", {}, "1500"},
      {"exact, integers and floats: the floats alone", 0, 3, "13.75", "", {}, "13.75", "", 2},
      {"exact, all types: the floats and texts alone", 0, 9, "-0.5", "", {}, "-0.5", "", 0, {6, 7, 8, 9, 10, 11, 12}},
      {"exact, integers only", 0, 1, "13.75", "", {}, ""},
      {"exact, no point: hexadecimal for every type", 0, 3, "100", "", {}, "256"},
      {"range, floats", 2, 2, "10.5", "20.25", {}, "10.5", "20.25"},
      {"range, a hexadecimal bound beside a decimal one", 2, 2, "10.5", "20", {}, "10.5", "32"},
      {"several values", 1, 2, "1.5", "", {"1.5", "2.25"}, "1.5"},
  };
  // Kept so that the setting can be put back after the loop, which switches it on and off.
  const std::uint8_t hexWas = Settings.HexadecimalEdit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings.TypeSet = c.typeSet;
    Settings.RoundFloat = 1;
    const std::uint8_t order = c.kind == 2 ? 1 : 0;
    std::vector<const char*> decimals = c.several;
    // Both runs share these texts; only the input base changes between them.
    if (!decimals.empty()) SetStructureValues(decimals);
    Settings.HexadecimalEdit = 1;
    PrepareSearchValues(c.kind, order, c.text1, c.text2, true, TInputBase::Hexadecimal);
    // Must be a copy, because the second PrepareSearchValues call overwrites the table.
    const auto got = SearchPatternTable;
    if (!*c.sameAs1) {
      EXPECT_EQ(got.PatternCount, 0u);
      continue;
    }
    Settings.HexadecimalEdit = 0;
    // Where integers were asked for but must drop out, the decimal run uses a set without them;
    // otherwise it would make integer patterns for a whole number or count types the first run
    // rightly left out.
    if (c.refTypeSet >= 0) Settings.TypeSet = static_cast<std::uint8_t>(c.refTypeSet);
    std::fill_n(Settings.TypeSetCustom, 12, 0);
    for (int id : c.refCustom) Settings.TypeSetCustom[id - 1] = 1;
    PrepareSearchValues(c.kind, order, c.sameAs1, c.sameAs2, true, TInputBase::Decimal);
    const auto& want = SearchPatternTable;
    // Guards against two empty tables passing as equal.
    ASSERT_GT(want.PatternCount, 0u);
    ASSERT_EQ(got.PatternCount, want.PatternCount);
    EXPECT_EQ(got.DecimalMultiplier, want.DecimalMultiplier);
    EXPECT_EQ(got.RangeLow.Double, want.RangeLow.Double);
    EXPECT_EQ(got.RangeHigh.Double, want.RangeHigh.Double);
    EXPECT_EQ(got.RangeHigh.Single, want.RangeHigh.Single);
    for (std::uint64_t i = 1; i <= want.PatternCount; ++i) {
      EXPECT_EQ(got.PatternType[i], want.PatternType[i]) << "#" << i;
      EXPECT_EQ(Bytes(got.PatternBytes[i], got.PatternBytes[i] + got.PatternSize[i]), PatternOf(i)) << "#" << i;
    }
    // Only the text 100 has no point, so it alone may leave an integer type in the table.
    const bool intPattern = [&] {
      for (std::uint64_t i = 1; i <= got.PatternCount; ++i)
        if (TypeKind[got.PatternType[i]] == kKindInteger) return true;
      return false;
    }();
    EXPECT_EQ(intPattern, std::string(c.text1) == "100") << "an integer took a text with a point";
  }
  Settings.HexadecimalEdit = hexWas;
}

TEST_F(PatternTest, Ranges) {
  Settings.TypeSet = 3;
  PrepareSearchValues(2, 1, "10", "300", true, TInputBase::Decimal);
  const auto& t = SearchPatternTable;
  // Entry 0 is unused, so the copy starts one element in.
  std::vector<std::uint8_t> types(t.PatternType + 1, t.PatternType + 1 + t.PatternCount);
  EXPECT_EQ(types, (std::vector<std::uint8_t>{8, 6, 2, 4}));  // 300 is no 1-byte value
  // SecondValueTypes is indexed by type id and tells which types can hold the upper bound; 300 is
  // beyond type 1 but fits type 2.
  EXPECT_FALSE(t.SecondValueTypes[1]);
  EXPECT_TRUE(t.SecondValueTypes[2]);
  EXPECT_EQ(+t.RangeLow.Int16, 10);
  EXPECT_EQ(+t.RangeHigh.Int16, 300);
  EXPECT_EQ(+t.RangeLow.Int32, 10u);
  EXPECT_EQ(+t.RangeHigh.Int64, 300u);
  EXPECT_EQ(+t.RangeLow.Single, 10.0f);
  EXPECT_EQ(+t.RangeHigh.Double, 300.0);

  Settings.TypeSet = 6;
  PrepareSearchValues(2, 1, "1.5", "2.75", true, TInputBase::Decimal);
  EXPECT_EQ(t.PatternCount, 4u);
  EXPECT_EQ(+t.RangeLow.Extended, 1.5);
  EXPECT_EQ(+t.RangeHigh.Extended, 2.75);
  EXPECT_DOUBLE_EQ(Real48ToDouble(t.RangeHigh.Real48), 2.75);
  // Bounds in exponent form are those numbers, not hex expressions.
  PrepareSearchValues(2, 1, "-1e-37", "1e-37", false, TInputBase::Decimal);
  EXPECT_EQ(+t.RangeLow.Single, -1e-37f);
  EXPECT_EQ(+t.RangeHigh.Single, 1e-37f);
  EXPECT_EQ(+t.RangeLow.Double, -1e-37);
  // The lower bound is negative, yet only float types take part, and the flag concerns integer
  // comparison.
  EXPECT_FALSE(t.SignedBounds) << "no integer bound is negative";

  // Integers compare signed exactly when a bound was typed negative.
  Settings.TypeSet = 3;
  // Beside a negative bound, one from 2^63 up typed without a minus sign lies
  // above every signed value.
  struct Sign {
    const char *lo, *hi;
    bool signedBounds, lowAbove = false, highAbove = false;
  };
  // The sign is that of the computed result, not of the typed text: 10-20 is -10 and 0-5 is -5, so
  // both make the comparison signed. In such a comparison 2^63 or more would look negative, so
  // that bound is marked as lying above: 8000000000000000h is marked, 7FFFFFFFFFFFFFFFh, the
  // largest signed value, is not. With no negative bound nothing is marked, since unsigned order
  // already fits.
  for (const Sign& c : {Sign{"-10", "10", true}, Sign{"5", "-1", true}, Sign{"10-20", "", true},
                        Sign{"5", "10", false}, Sign{"ffffffffffffffffh", "", false}, Sign{"not 0", "", false},
                        Sign{"-5", "FFFFFFFFFFFFFFFFh", true, false, true},
                        Sign{"8000000000000000h", "-1", true, true, false},
                        Sign{"-5", "7FFFFFFFFFFFFFFFh", true, false, false},
                        Sign{"ffffffffffffffffh", "8000000000000000h", false},
                        // One number, 2^64 - 2, however it was typed.
                        Sign{"FFFFFFFFFFFFFFFFh-1", "", false},
                        Sign{"-5", "FFFFFFFFFFFFFFFFh-1", true, false, true},
                        Sign{"0-5", "7FFFFFFFFFFFFFFFh*2", true, false, true}}) {
    PrepareSearchValues(2, 1, c.lo, c.hi, false, TInputBase::Decimal);
    EXPECT_EQ(t.SignedBounds, c.signedBounds) << c.lo << " " << c.hi;
    EXPECT_EQ(t.RangeLowAbove, c.lowAbove) << c.lo << " " << c.hi;
    EXPECT_EQ(t.RangeHighAbove, c.highAbove) << c.lo << " " << c.hi;
  }

  // A second value that is no float clears the float types for both bounds.
  Settings.TypeSet = 3;
  PrepareSearchValues(2, 0, "1", "5/0", true, TInputBase::Decimal);
  // 5/0 has no value in any type, so the integers are gone as well as the floats.
  EXPECT_EQ(t.PatternCount, 0u);
  PrepareSearchValues(2, 0, "-1", "ffh", true, TInputBase::Decimal);
  types.assign(t.PatternType + 1, t.PatternType + 1 + t.PatternCount);
  // Type 1 stays, because one byte can hold -1 as a signed number and 255 as an unsigned one.
  // Order mode 0 also puts the integers back in front of the floats.
  EXPECT_EQ(types, (std::vector<std::uint8_t>{4, 2, 1, 6, 8}));
  // Texts never take part in a range.
  Settings.TypeSet = 9;
  PrepareSearchValues(2, 0, "5", "", true, TInputBase::Decimal);
  // Nine of the twelve types are numeric; the three text types are left out.
  EXPECT_EQ(t.PatternCount, 9u);
  PrepareSearchValues(10, 0, "1000", "2000", true, TInputBase::Decimal);
  EXPECT_EQ(t.PatternCount, 1u);
  // A pointer range ignores the chosen type set and uses only the 8-byte integer on a 64-bit
  // target.
  EXPECT_EQ(t.PatternType[1], 5);
}

TEST_F(PatternTest, HexSequences) {
  struct Case {
    const char* typed;
    THexText kind;
    const char* clean;
    Bytes mask;
  };
  // Spaces, dashes, underscores and a closing h are dropped, and an odd number of digits gets a
  // leading 0. The third text has seven digits, 1?x2XX3, hence 01 ?x 2X X3. Wildcard digits are
  // written as 0, giving 01 00 20 03, and a byte with at least one wildcard has mask 1, giving 0,
  // 1, 1, 1.
  const Case cases[] = {
      {"0A 1B-2c_h", THexText::Plain, "0A1B2c", {}},
      {"A1B2C", THexText::Plain, "0A1B2C", {}},
      {"1? x2 XX 3H", THexText::Wildcards, "01002003", {0, 1, 1, 1}},
      {"?", THexText::AllWildcards, "00", {1}},
      {"x?Xx", THexText::AllWildcards, "0000", {1, 1}},
      {"", THexText::Plain, "", {}},
  };
  for (const auto& c : cases) {
    std::string clean;
    EXPECT_EQ(PrepareHexText(c.typed, clean), c.kind) << c.typed;
    EXPECT_EQ(clean, c.clean) << c.typed;
    if (!c.mask.empty()) {
      // The mask is read for pattern 1, the only one a hex sequence has.
      const std::uint8_t* m = SearchPatternTable.PatternMask[1];
      EXPECT_EQ(Bytes(m, m + c.mask.size()), c.mask) << c.typed;
    }
  }
  // All types and both byte orders are chosen to show that a hex sequence ignores them: it yields
  // one pattern of type 1 whose element count is its number of bytes.
  Settings.TypeSet = 9;
  Settings.BytesOrder = 2;
  std::string clean;
  PrepareHexText("A1B2C", clean);
  PrepareSearchValues(3, 0, clean, "", true, TInputBase::Decimal);
  EXPECT_EQ(SearchPatternTable.PatternElements, 3u);
  CheckTable("hex", {{1, Hex("0A1B2C")}});
  PrepareSearchValues(3, 0, "1B2", "", true, TInputBase::Decimal);  // odd length read with a leading "0"
  CheckTable("odd", {{1, Hex("01B2")}});
  PrepareSearchValues(3, 0, "1G", "", true, TInputBase::Decimal);
  // G is no hex digit, so the sequence as a whole is refused rather than cut short.
  EXPECT_EQ(SearchPatternTable.PatternCount, 0u);
  // Wildcards in the first 512 bytes and digits only past them: nothing is left to compare.
  EXPECT_EQ(PrepareHexText(std::string(1024, '?') + "12", clean), THexText::AllWildcards);
  // A sequence longer than a pattern is cut at 512 bytes.
  PrepareSearchValues(3, 0, std::string(1100, 'e'), "", true, TInputBase::Decimal);
  // 1100 digits make 550 bytes, of which the first 512 are kept.
  EXPECT_EQ(SearchPatternTable.PatternSize[1], 512u);
}

TEST_F(PatternTest, TextsInEveryEncoding) {
  SetEncodingFlags(Settings.NullStringEncodings, {1, 3});
  SetEncodingFlags(Settings.PascalStringEncodings, {1});
  SetEncodingFlags(Settings.TextEncodings, {2, 4});
  Settings.TypeSet = 0;
  for (int id : {10, 11, 12}) Settings.TypeSetCustom[id - 1] = 1;
  Settings.BytesOrder = 2;
  PrepareSearchValues(0, 0, "ab", "", true, TInputBase::Decimal);
  // Reversing a text reverses its characters only: the terminator stays last, the length byte
  // stays first, and a UTF-16 unit keeps its low byte first. Encodings 2 and 4 give the same bytes
  // for ASCII letters, and both patterns are kept, since the encoding is recorded with each.
  CheckTable("ab", {
                       {11, Hex("616200"), 0, 1},
                       {11, Hex("610062000000"), 0, 3},
                       {22, Hex("626100"), 0, 1},
                       {22, Hex("620061000000"), 0, 3},
                       {12, Hex("026162"), 0, 1},
                       {23, Hex("026261"), 0, 1},
                       {10, Hex("6162"), 0, 2},
                       {10, Hex("6162"), 0, 4},
                       {21, Hex("6261"), 0, 2},
                       {21, Hex("6261"), 0, 4},
                   });
  // A separate step after the table is built; it derives the two totals checked below from the
  // types, encodings and sizes found there.
  CountTextChars();
  EXPECT_EQ(SearchPatternTable.MaxPatternSize, 6);
  EXPECT_EQ(SearchPatternTable.PatternTextChars, 2);

  Settings.BytesOrder = 0;
  PrepareSearchValues(0, 0, "Аа", "", true, TInputBase::Decimal);  // Cyrillic capital and small a
  // The same two letters have different codes in the four encodings: C0 E0 in windows-1251, 0x0410
  // and 0x0430 in UTF-16, 80 A0 in cp866, and E1 C1 through the table from KoiTableValue.
  CheckTable("cyrillic", {
                             {11, Hex("C0E000"), 0, 1},
                             {11, Hex("100430040000"), 0, 3},
                             {12, Hex("02C0E0"), 0, 1},
                             {10, Hex("80A0"), 0, 2},
                             {10, Hex("E1C1"), 0, 4},
                         });
  // A value that is no number is still a text.
  Settings.TypeSet = 9;
  PrepareSearchValues(0, 0, "hello", "", true, TInputBase::Decimal);
  // Two zero-terminated, one length-prefixed and two plain patterns follow from the encodings
  // chosen above; the numeric types add none.
  EXPECT_EQ(SearchPatternTable.PatternCount, 5u);
  EXPECT_EQ(SearchPatternTable.PatternType[1], 11);
}

// One length byte can count to 255, so longer texts are cut to fit it.
TEST_F(PatternTest, LongLengthPrefixedTextIsCut) {
  Settings.TypeSet = 8;
  SetEncodingFlags(Settings.NullStringEncodings, {});
  SetEncodingFlags(Settings.PascalStringEncodings, {1, 3});
  PrepareSearchValues(0, 0, std::string(300, 'q'), "", true, TInputBase::Decimal);
  const auto& t = SearchPatternTable;
  ASSERT_EQ(t.PatternCount, 2u);
  // The length byte plus 255 letters.
  EXPECT_EQ(t.PatternSize[1], 256u);
  EXPECT_EQ(t.PatternBytes[1][0], 255);
  // The length counts bytes, not letters. 255 bytes would split a two-byte letter, so UTF-16 stops
  // at 254, which makes 255 with the length byte.
  EXPECT_EQ(t.PatternSize[2], 255u);
  EXPECT_EQ(t.PatternBytes[2][0], 254);
  CountTextChars();
  // The last text pattern is the UTF-16 one: 254 bytes are 127 characters.
  EXPECT_EQ(t.PatternTextChars, 127);
  EXPECT_EQ(t.MaxPatternSize, 256);
}

// Chooses far more type and encoding combinations than the table takes, and checks that filling
// stops at 200.
TEST_F(PatternTest, AtMost200Patterns) {
  // Tables that hold the digits as ANSI does: the text is searched in each.
  std::string table = "hex:";
  for (int b = 0; b < 256; ++b) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", b);
    table += (b ? "," : "") + std::string(hex);
  }
  std::string body = "[Software\\Korvanta\\Encoding]\n";
  for (int i = 0; i < 252; ++i) body += "\"T" + std::to_string(i) + "\"=" + table + "\n";
  std::ofstream(UserIni()) << body;
  LoadEncodings();
  // The 252 tables written here join the three encodings that are there without them; 255 is also
  // the number of flags.
  ASSERT_EQ(EncodingCount, 255);
  std::fill_n(Settings.TextEncodings, 255, 1);
  std::fill_n(Settings.NullStringEncodings, 255, 1);
  std::fill_n(Settings.PascalStringEncodings, 255, 1);
  Settings.TypeSet = 9;
  Settings.BytesOrder = 2;
  PrepareSearchValues(0, 0, "1", "", true, TInputBase::Decimal);
  EXPECT_EQ(SearchPatternTable.PatternCount, 200u);
  // In both byte orders the number 1 makes 17 numeric patterns, 9 of integers and 8 of floats. The
  // zero-terminated texts come next, one per encoding, so the limit falls among them.
  EXPECT_EQ(SearchPatternTable.PatternType[200], 11);
}

// Texts typed outside the 8-bit code pages (here windows-1251 and cp866).
const std::string kGreekText = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";  // Ελληνικά
const std::string kRussianText = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";        // привет

TEST_F(PatternTest, ATypedTextReachesItsPatternsWhole) {
  Settings.TypeSet = 7;
  SetEncodingFlags(Settings.TextEncodings, {3});
  // Passes through the settings field on purpose, so that a loss while storing the text would show
  // in the pattern as well.
  Settings.Value1Text.set(kGreekText);
  PrepareSearchValues(0, 0, Settings.Value1Text.str(), "", true, TInputBase::Decimal);
  ASSERT_EQ(SearchPatternTable.PatternCount, 1u);
  const std::u16string units = plat::Utf8ToUtf16(kGreekText);
  Bytes utf16;
  // Splits a UTF-16 unit low byte first, the order in which encoding 3 stores it.
  for (char16_t u : units) {
    utf16.push_back(static_cast<std::uint8_t>(u & 0xFF));
    utf16.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  EXPECT_EQ(PatternOf(1), utf16);

  // The unknown-value type list counts characters, not stored bytes.
  SetEncodingFlags(Settings.TextEncodings, {1});
  Settings.Value1Text.set(kRussianText);
  // Takes its text from Settings.Value1Text, not from an argument, so the field must be set
  // beforehand.
  BuildTypeList();
  ASSERT_EQ(SearchPatternTable.PatternCount, 1u);
  // Six Cyrillic letters are 12 bytes in UTF-8 but 6 in windows-1251.
  EXPECT_EQ(SearchPatternTable.PatternSize[1], 6u);
}

TEST_F(PatternTest, EncodingThatCannotHoldTheText) {
  struct Case {
    const char* name;
    std::uint8_t kind, sign, typeSet;
    std::vector<int> encodings;
    std::string text;
    // Encodings expected to be reported as unable to hold the text, in ascending order whatever
    // the order of choice.
    std::vector<std::uint8_t> lacking;
    bool holding;  // some chosen encoding holds it
  };
  // A conversion commonly puts a question mark where a letter is lost, so a typed one must not be
  // taken for a loss. Where the search has no text at all, nothing is lacking and nothing holds it
  // either.
  const Case cases[] = {
      {"Russian in windows-1251 and UTF-16", 0, 0, 7, {1, 3}, kRussianText, {}, true},
      {"Russian in cp866", 0, 1, 7, {2}, kRussianText, {}, true},
      {"Greek in windows-1251", 0, 0, 7, {1, 3}, kGreekText, {1}, true},
      {"Greek in windows-1251 alone", 0, 0, 7, {1}, kGreekText, {1}, false},
      {"Greek in cp866", 0, 0, 9, {3, 2}, kGreekText, {2}, true},
      {"Greek in the user table", 0, 0, 8, {4}, kGreekText, {4}, false},
      {"Greek in three pages", 0, 0, 9, {1, 2, 3}, kGreekText, {1, 2}, true},
      {"Greek in UTF-16", 0, 0, 9, {3}, kGreekText, {}, true},
      {"a question mark is a letter of every page", 0, 0, 7, {1, 2, 4}, "a?b", {}, true},
      {"no text type in the set", 0, 0, 1, {1}, kGreekText, {}, false},
      {"a range has no text", 0, 2, 7, {1}, kGreekText, {}, false},
      {"a hex sequence has no text", 3, 0, 7, {1}, kGreekText, {}, false},
  };
  for (const auto& c : cases) {
    Settings.TypeSet = c.typeSet;
    for (std::uint8_t* flags : {Settings.TextEncodings, Settings.NullStringEncodings, Settings.PascalStringEncodings}) {
      std::fill_n(flags, 255, 0);
      for (int e : c.encodings) flags[e - 1] = 1;
    }
    // Sets a recognisable state, with type 4 on and all others off, so that a change made by
    // TextEncodingFit would show.
    SearchTypes.fill(false);
    SearchTypes[4] = true;
    const TTextEncodingFit fit = TextEncodingFit(c.kind, c.sign, c.text);
    EXPECT_EQ(fit.Lacking, c.lacking) << c.name;
    EXPECT_EQ(fit.Holding > 0, c.holding) << c.name;
    EXPECT_TRUE(SearchTypes[4] && !SearchTypes[10]) << c.name << ": the pass's type flags are left alone";
    if (c.kind != 0) continue;
    // The search makes no pattern in an encoding that lacks a letter.
    PrepareSearchValues(0, 0, c.text, "", false, TInputBase::Decimal);
    std::uint64_t texts = 0;
    for (std::uint64_t n = 1; n <= SearchPatternTable.PatternCount; ++n) {
      // Types 10 to 12 are enough here, since the byte order is normal and no reversed texts are
      // made.
      if (SearchPatternTable.PatternType[n] < 10 || SearchPatternTable.PatternType[n] > 12) continue;
      ++texts;
      const std::uint8_t e = SearchPatternTable.PatternEncoding[n];
      EXPECT_EQ(std::count(c.lacking.begin(), c.lacking.end(), e), 0) << c.name << ": encoding " << int(e);
    }
    // The call above makes an exact search and is not told the sign, so its result says nothing
    // about a range, which is sign 2.
    if (c.sign <= 1) { EXPECT_EQ(texts > 0, c.holding) << c.name; }
  }
}

TEST_F(PatternTest, TypeListOfUnknownValueSearch) {
  struct Case {
    const char* value1;
    std::uint8_t bytesOrder;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> want;
  };
  // Numeric sizes do not depend on the value; only the text sizes follow it. For abc, the
  // zero-terminated form takes 3 + 1 bytes, or 6 + 2 in UTF-16, and the length-prefixed form 1 + 3
  // or 1 + 6. An empty plain text still counts as 1 byte, and text sizes stop at 10.
  const Case cases[] = {
      {"abc", 0,
       {{5, 8}, {4, 4}, {3, 3}, {2, 2}, {1, 1}, {6, 4}, {7, 6}, {8, 8}, {9, 10},
        {11, 4}, {11, 8}, {12, 4}, {12, 7}, {10, 3}, {10, 6}}},
      {"", 0,
       {{5, 8}, {4, 4}, {3, 3}, {2, 2}, {1, 1}, {6, 4}, {7, 6}, {8, 8}, {9, 10},
        {11, 1}, {11, 2}, {12, 1}, {12, 1}, {10, 1}, {10, 1}}},
      {"abcdefghijkl", 1,
       {{16, 8}, {15, 4}, {14, 3}, {13, 2}, {1, 1}, {17, 4}, {18, 6}, {19, 8}, {20, 10},
        {22, 10}, {22, 10}, {23, 10}, {23, 10}, {21, 10}, {21, 10}}},
  };
  Settings.TypeSet = 9;
  for (const auto& c : cases) {
    Settings.Value1Text.set(c.value1);
    Settings.BytesOrder = c.bytesOrder;
    BuildTypeList();
    const auto& t = SearchPatternTable;
    ASSERT_EQ(t.PatternCount, c.want.size()) << c.value1;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(t.PatternType[i + 1], c.want[i].first) << c.value1 << " #" << i + 1;
      EXPECT_EQ(t.PatternSize[i + 1], c.want[i].second) << c.value1 << " #" << i + 1;
    }
    EXPECT_TRUE(t.FloatPatterns);
    EXPECT_EQ(t.PatternElements, 1u);
    // Nine numeric entries come first, then the zero-terminated text in encoding 1, so entry 11 is
    // the same text in encoding 3.
    EXPECT_EQ(t.PatternEncoding[11], 3);
  }
}

struct PatternSpec {
  std::uint8_t type, encoding;
  std::uint64_t size;
};

// Sets just the type, encoding and size, which are what the counting cases vary; the pattern bytes
// keep whatever an earlier call left there.
void FillTable(const std::vector<PatternSpec>& patterns) {
  auto& t = SearchPatternTable;
  t.PatternCount = patterns.size();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    t.PatternType[i + 1] = patterns[i].type;
    t.PatternEncoding[i + 1] = patterns[i].encoding;
    t.PatternSize[i + 1] = patterns[i].size;
  }
}

// Characters are counted without the terminator or length byte, and halved for UTF-16: type 22
// with 6 bytes gives (6 - 2) / 2 = 2, type 23 with 5 bytes gives (5 - 1) / 2 = 2. Without a text
// pattern the count is 0.
TEST(CountTextChars, LargestSizeAndCharactersOfTheLastText) {
  LoadEncodings();
  struct Case {
    std::vector<PatternSpec> patterns;
    std::uint16_t maxSize, chars;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{{4, 1, 4}, {2, 1, 2}, {1, 1, 1}}, 4, 0},
      {{{5, 1, 8}, {10, 1, 5}}, 8, 5},
      {{{10, 3, 10}}, 10, 5},
      {{{21, 3, 12}}, 12, 6},
      {{{11, 1, 6}}, 6, 5},
      {{{22, 3, 6}}, 6, 2},
      {{{12, 1, 3}}, 3, 2},
      {{{23, 3, 5}}, 5, 2},
      // The last text pattern decides the count.
      {{{11, 3, 6}, {12, 1, 3}, {10, 3, 512}, {4, 1, 4}}, 512, 256},
  };
  for (const auto& c : cases) {
    FillTable(c.patterns);
    CountTextChars();
    EXPECT_EQ(SearchPatternTable.MaxPatternSize, c.maxSize) << c.patterns.size();
    EXPECT_EQ(SearchPatternTable.PatternTextChars, c.chars) << c.patterns.size();
  }
}



// A search value no chosen type holds is refused in the words every value
// box uses: past 64 bits it is too large, however it was written; under
// hexadecimal input a point is the reason, not a range.
TEST(SearchValueRefusalText, SaysWhyAsTheOtherBoxesDo) {
  struct Case {
    const char* text;
    bool hexInput;
    const char* said;     // found in the refusal
    const char* notSaid;  // never in it
    std::uint8_t typeSet = 1, kind = 0;
  };
  // 18446744073709551616 is 2^64, the first value past 64 bits, and 17 hex digits F exceed them
  // too. 1.5e999 is readable but beyond both the 4-byte and the 8-byte float, so its refusal must
  // speak of the range.
  const Case cases[] = {
      {"18446744073709551616", false, "is too large for 64 bits", "lies outside"},
      {"99999999999999999999999", false, "is too large for 64 bits", "lies outside"},
      {"FFFFFFFFFFFFFFFFFh", false, "is too large for 64 bits", "cannot be read"},
      {"FFFFFFFFFFFFFFFFF", true, "is too large for 64 bits", "cannot be read"},
      {"2.5", true, "has a decimal point", "outside the range"},
      {"2.5", false, "lies outside the range of every type chosen", "too large"},
      {"12q", false, "cannot be read as a value of the types chosen", "too large"},
      {"  ", false, "no value was typed", "too large"},
      // A float type chosen reads the point: only its range can be wrong.
      {"1.5e999", true, "lies outside the range of every type chosen", "decimal point", 2},
      {"1.5e999", true, "lies outside the range of every type chosen", "decimal point", 3},
      // A pointer is an integer whatever types the value search has.
      {"2.5", true, "has a decimal point", "outside the range", 2, 9},
  };
  // No fixture resets the settings here, so both fields are saved and put back after the loop.
  const std::uint8_t hexWas = Settings.HexadecimalEdit, typeSetWas = Settings.TypeSet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.hexInput ? " (hexadecimal input)" : "") + " type set " +
                 std::to_string(c.typeSet) + " kind " + std::to_string(c.kind));
    Settings.HexadecimalEdit = c.hexInput ? 1 : 0;
    Settings.TypeSet = c.typeSet;
    // A copy of the type flags, which SearchValueRefusal has to leave as it found them.
    const auto typesWere = SearchTypes;
    const std::string said = SearchValueRefusal("Value", c.text, c.kind);
    EXPECT_EQ(SearchTypes, typesWere) << "the search's types were changed";
    // The first check wants the right reason named; the second rejects a message that gives a
    // wrong one beside it.
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find(c.notSaid), std::string::npos) << said;
  }
  Settings.HexadecimalEdit = hexWas;
  Settings.TypeSet = typeSetWas;
}

}  // namespace
