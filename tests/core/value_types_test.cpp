/*
 * Checks how value types are numbered, sized, byte-reversed, chosen for a search and turned into
 * text and back. Ids 1 to 12 are the plain types, 13 to 23 the reversed twins of 2 to 12, and 24
 * and 25 stand alone; the tests lean on that fixed distance of 11. The search and text functions
 * work through globals (Settings, SearchTypes, Target64Bit, TypeNames, LanTexts, Encodings), so
 * the two fixtures put these into a known state around each test. The text tests mostly go in a
 * circle: a type is described, the description parsed, and the fields compared with the start.
 */
#include "core/value_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/encodings.h"

namespace {

// Index 0 of both lists only fills the place, since ids start at 1. Size 0 marks the types without
// a fixed size, such as the texts 10 to 12 and their twins 21 to 23.
TEST(TypeTables, SizesAndKinds) {
  const int size[] = {0, 1, 2, 3, 4, 8, 4, 6, 8, 10, 0, 0, 0, 2, 3, 4, 8, 4, 6, 8, 10, 0, 0, 0, 0, 0};
  const int kind[] = {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 5, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 5, 6, 7};
  for (int id = 1; id <= 25; ++id) {
    EXPECT_EQ(TypeSize[id], size[id]) << id;
    EXPECT_EQ(TypeKind[id], kind[id]) << id;
  }
  // A reversed twin has its base's size and kind.
  for (int id = 13; id <= 23; ++id) {
    // Twin minus 11 is the base: 13 goes with 2 and 23 with 12. An id added in between would shift
    // this for every later type.
    EXPECT_EQ(TypeSize[id], TypeSize[id - 11]);
    EXPECT_EQ(TypeKind[id], TypeKind[id - 11]);
  }
}

TEST(TypeIds, SplitAndJoin) {
  struct Case {
    int id, base;
    bool reversed;
  };
  const Case split[] = {{1, 1, false}, {2, 2, false}, {12, 12, false}, {13, 2, true},
                        {20, 9, true}, {23, 12, true}, {24, 24, false}, {25, 25, false}};
  for (const auto& c : split) {
    SplitType s = SplitTypeId(static_cast<std::uint8_t>(c.id));
    EXPECT_EQ(s.base, c.base) << c.id;
    EXPECT_EQ(s.reversed, c.reversed) << c.id;
  }
  // Ids 1 and 25 have no twin, so asking for the reversed form gives the same id back instead of
  // id + 11. With a twin the sum holds: 4 becomes 15, 12 becomes 23.
  EXPECT_EQ(JoinTypeId(1, true), 1);
  EXPECT_EQ(JoinTypeId(25, true), 25);
  EXPECT_EQ(JoinTypeId(4, true), 15);
  EXPECT_EQ(JoinTypeId(12, true), 23);
  EXPECT_EQ(JoinTypeId(4, false), 4);
}

TEST(ByteOrder, ReverseAndMask) {
  const std::uint8_t cell[4] = {0x11, 0x22, 0x33, 0x44};
  // The 0xEE filling shows which bytes get written. The 3-byte reversal writes four: 33 22 11 and
  // then a zero, so the result can be read as a 32-bit number. The 0x44 of the source must not
  // show up.
  std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ReverseBytes3(cell, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0}));

  std::uint8_t src[10], dst[10];
  for (int i = 0; i < 10; ++i) src[i] = static_cast<std::uint8_t>(i + 1);
  using Fn = void (*)(const void*, void*);
  const std::pair<int, Fn> fns[] = {{2, ReverseBytes2}, {4, ReverseBytes4}, {6, ReverseBytes6},
                                    {8, ReverseBytes8}, {10, ReverseBytes10}};
  for (auto [n, fn] : fns) {
    std::memset(dst, 0xEE, sizeof dst);
    fn(src, dst);
    for (int i = 0; i < n; ++i) EXPECT_EQ(dst[i], src[n - 1 - i]) << n;
    // Unlike the 3-byte form, these may not touch the byte after the value. For n = 10 the check
    // is skipped because dst[10] lies outside the array.
    if (n < 10) {
      EXPECT_EQ(dst[n], 0xEE) << "wrote past " << n;
    }
  }
  EXPECT_EQ(Mask24(0x44332211u), 0x00332211u);
  std::uint8_t m[4];
  Mask24Copy(cell, m);
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[0], 0x11);
}

// Mirroring is what a comparison needs when its two sides change places, not its negation: ">"
// turns into "<", not "<=". The symmetric signs stay as they are.
TEST(MirrorSign, SwapsComparisons) {
  EXPECT_EQ(MirrorSign(">"), "<");
  EXPECT_EQ(MirrorSign(">="), "<=");
  EXPECT_EQ(MirrorSign("<"), ">");
  EXPECT_EQ(MirrorSign("<="), ">=");
  EXPECT_EQ(MirrorSign("="), "=");
  EXPECT_EQ(MirrorSign("<>"), "<>");
}

std::set<int> searchIds() {
  std::set<int> s;
  for (int id = 1; id <= 23; ++id)
    if (SearchTypes[id]) s.insert(id);
  return s;
}

// Target64Bit is a global outside the options, so it is reset both before and after a test; a test
// that sets it would otherwise change the pointer width for the next one.
class SearchFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    Target64Bit = false;
  }
  void TearDown() override { Target64Bit = false; }

  // The order of the two calls matters: the first fills SearchTypes from the preset and the kind,
  // the second then works on those flags for the byte order. SearchTypes is not cleared here, so
  // what neither call changes carries over from the run before.
  std::set<int> run(int typeSet, int kind, int order, int range = 0) {
    Settings.TypeSet = static_cast<std::uint8_t>(typeSet);
    Settings.BytesOrder = static_cast<std::uint8_t>(order);
    Settings.AddressRange = static_cast<std::uint8_t>(range);
    SetSearchTypeFlags(static_cast<std::uint8_t>(kind), Target64Bit);
    SetReversedTypeFlags(static_cast<std::uint8_t>(kind));
    return searchIds();
  }
};

TEST_F(SearchFlags, PresetsKindsAndByteOrders) {
  struct Case {
    int typeSet, kind, order, range;
    std::set<int> ids;
  };
  // Byte order 1 replaces each type by its twin and 2 keeps both. Preset 1 is {1, 2, 4}: order 1
  // gives 13 and 15 for 2 and 4 while 1 stays, and order 2 gives all five ids.
  const Case cases[] = {
      {1, 0, 0, 0, {1, 2, 4}},
      {2, 0, 0, 0, {6, 8}},
      {3, 0, 0, 0, {1, 2, 4, 6, 8}},
      {4, 0, 0, 0, {8}},
      {5, 0, 0, 0, {1, 2, 3, 4, 5}},
      {6, 0, 0, 0, {6, 7, 8, 9}},
      {7, 0, 0, 0, {10}},
      {8, 0, 0, 0, {11, 12}},
      {9, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {1, 0, 1, 0, {1, 13, 15}},  // id 1 has no reversed form
      {1, 0, 2, 0, {1, 2, 4, 13, 15}},
      {8, 0, 1, 0, {22, 23}},
      {8, 0, 1, 2, {11, 12}},  // emulator range: texts stay plain
      {8, 0, 2, 2, {11, 12}},
      {9, 0, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
      {9, 3, 2, 0, {1}},  // hex sequence
      {3, 9, 1, 0, {4}},  // pointer kinds: pointer width, never reversed
      {3, 10, 2, 0, {4}},
      {3, 11, 0, 0, {4}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(c.typeSet, c.kind, c.order, c.range), c.ids)
        << "set " << c.typeSet << " kind " << c.kind << " order " << c.order << " range " << c.range;
  // With a 64-bit target the pointer kind picks the 8-byte integer, id 5, in place of id 4. Its
  // twin 16 stays off even though order 2 asks for both.
  Target64Bit = true;
  EXPECT_EQ(run(3, 9, 2), (std::set<int>{5}));
}

TEST_F(SearchFlags, CustomSetAndUnknownValues) {
  std::memset(Settings.TypeSetCustom, 0, sizeof Settings.TypeSetCustom);
  // The custom set is indexed from 0 while ids start at 1, hence the minus one. Type set 0 selects
  // it.
  Settings.TypeSetCustom[3 - 1] = 1;
  Settings.TypeSetCustom[9 - 1] = 1;
  EXPECT_EQ(run(0, 0, 0), (std::set<int>{3, 9}));
  // An unknown preset or byte order leaves the flags as they were.
  EXPECT_EQ(run(42, 0, 7), (std::set<int>{3, 9}));
}

class TypeTexts : public ::testing::Test {
 protected:
  // The names must be set to their defaults before they are kept as the previous ones, since
  // keeping copies the names in force. With the other texts empty, the descriptions use the
  // built-in English words.
  void SetUp() override {
    saved_ = LanTexts;
    LanTexts.assign(500, std::string());
    LanTexts[31] = " char";  // the loader's entries hold the blank
    LanTexts[33] = " chars";
    SetDefaultTypeNames();
    KeepTypeNamesAsPrevious();
    LoadEncodings();
  }
  // Tests overwrite TypeNames and append to Encodings, so restoring LanTexts alone would leave
  // those changes to later tests.
  void TearDown() override {
    LanTexts = saved_;
    SetDefaultTypeNames();
    KeepTypeNamesAsPrevious();
    LoadEncodings();
  }
  std::vector<std::string> saved_;
};

// Unlisted levels stay 0. The number of levels is not stored in the result and has to be passed on
// separately.
tOffset offsets(std::initializer_list<int> v) {
  tOffset o{};
  int i = 0;
  for (int x : v) o[i++] = x;
  return o;
}

TEST_F(TypeTexts, DescriptionsAndReadingBack) {
  struct Case {
    tOffset off;
    int id, enc, length, count;
    bool pointer;
    int levels;
    std::string text;
    int backLevel;  // what ParseTypeText gives back
  };
  // A pointer with no levels reads back as level 1, because its text has no offset, just like that
  // of one level with offset 0. Only the first offset gets a plus sign, as in "+4,-8,2147483647".
  // Lengths 0 and 1 both take the singular "char".
  const Case cases[] = {
      {offsets({}), 4, 1, 0, 1, false, 0, "Integer 4 bytes", 0},
      {offsets({}), 5, 1, 0, 3, false, 0, "3 Integer 8 bytes", 0},
      {offsets({}), 17, 1, 0, 1, false, 0, "Reversed float 4 bytes", 0},
      {offsets({}), 8, 1, 0, 1, true, 0, "Pointer Float 8 bytes", 1},
      {offsets({0}), 4, 1, 0, 1, true, 1, "Pointer Integer 4 bytes", 1},
      {offsets({16}), 4, 1, 0, 1, true, 1, "Pointer +16 Integer 4 bytes", 1},
      {offsets({4, -8, 0x7FFFFFFF}), 2, 1, 0, 1, true, 3, "Pointer +4,-8,2147483647 Integer 2 bytes", 3},
      {offsets({}), 10, 1, 1, 1, false, 0, "Text 1 char", 0},
      {offsets({}), 10, 0, 0, 1, false, 0, "Text 0 char", 0},
      {offsets({}), 11, 3, 12, 1, false, 0, "Null-terminated string UNICODE 12 chars", 0},
      {offsets({}), 23, 2, 5, 1, false, 0, "Reversed Pascal string OEM (DOS) 5 chars", 0},
      {offsets({8}), 21, 1, 7, 1, true, 1, "Pointer +8 Reversed text 7 chars", 1},
  };
  for (const auto& c : cases) {
    std::string t = TypeDescription(c.off, static_cast<std::uint8_t>(c.id), static_cast<std::uint8_t>(c.enc),
                                    static_cast<std::uint64_t>(c.length), static_cast<std::uint64_t>(c.count),
                                    c.pointer, static_cast<std::uint8_t>(c.levels));
    EXPECT_EQ(t, c.text);
    if (c.count > 1) continue;  // counts are shown, not read back
    TElemTypeInfo e;
    // An encoding that no row uses, so that the expected 1 must come from the parser and not from
    // an untouched field.
    e.Encoding = 9;
    ParseTypeText(t, e, false);
    EXPECT_EQ(e.IDtype, c.id) << t;
    SplitType st = SplitTypeId(static_cast<std::uint8_t>(c.id));
    EXPECT_EQ(e.IDLocalType, st.base) << t;
    EXPECT_EQ(e.Reverse, st.reversed) << t;
    EXPECT_EQ(e.IsPointer, c.pointer) << t;
    if (c.pointer) {
      EXPECT_EQ(e.PointerLevel, c.backLevel) << t;
      for (int k = 0; k < c.levels; ++k) EXPECT_EQ(e.Offset[k], c.off[k]) << t;
    }
    // Fixed-size types take their size from the table and encoding 1. For texts the size is the
    // count of characters shown, so 12 UNICODE chars give 12 and not 24. Encodings 0 and 1 are not
    // written out, so both read back as 1.
    if (TypeSize[c.id] != 0) {
      EXPECT_EQ(e.Size, TypeSize[c.id]) << t;
      EXPECT_EQ(e.Encoding, 1) << t;
    } else {
      EXPECT_EQ(e.Size, static_cast<std::uint64_t>(c.length)) << t;
      EXPECT_EQ(e.Encoding, c.enc < 2 ? 1 : c.enc) << t;
    }
  }
}

TEST_F(TypeTexts, CustomEncodingAndNameCollisions) {
  // A plugin whose names begin one another, and encodings that do the same.
  TypeNames[10] = "Text";
  TypeNames[21] = "Text reversed";
  for (const char* name : {"KOI", "KOI-8"}) {
    auto rec = std::make_unique<TEncodingRec>();
    rec->Name.set(name);
    rec->CharSize = 1;
    // The new encodings get numbers 4 and 5. The longer name has to win on reading: if "Text" or
    // "KOI" were accepted first, the text below would come back as type 10 or encoding 4 instead
    // of 21 and 5.
    Encodings[++EncodingCount] = std::move(rec);
  }
  std::string t = TypeDescription(offsets({}), 21, 5, 3, 1, false, 0);
  EXPECT_EQ(t, "Text reversed KOI-8 3 chars");
  TElemTypeInfo e;
  ParseTypeText(t, e, false);
  EXPECT_EQ(e.IDtype, 21);
  EXPECT_TRUE(e.Reverse);
  EXPECT_EQ(e.Encoding, 5);
  EXPECT_EQ(e.Size, 3u);
  ParseTypeText("Text KOI 2 chars", e, false);
  EXPECT_EQ(e.IDtype, 10);
  EXPECT_EQ(e.Encoding, 4);
  EXPECT_EQ(e.Size, 2u);
}

TEST_F(TypeTexts, PreviousLanguageAndUnknownTexts) {
  LanTexts[46 + 3] = "Ganzzahl 4 Byte";  // id 4
  LanTexts[235] = "Zeiger";
  // The English names have to be kept before the new ones are taken over; the other way round, the
  // text in the old language below could no longer be read. Type names start at entry 46, so id 4
  // is at 46 + 3.
  KeepTypeNamesAsPrevious();
  TypeNamesFromLanTexts();
  EXPECT_EQ(TypeNames[4], "Ganzzahl 4 Byte");
  EXPECT_EQ(TypeNames[5], "Integer 8 bytes");  // no text: the name in force stays
  std::string old = "Pointer +4 Integer 4 bytes";
  TElemTypeInfo e;
  // The last argument makes the parser match the previous names. The fields it finds are free of
  // language, so describing them again yields the German text.
  ParseTypeText(old, e, true);
  EXPECT_EQ(e.IDtype, 4);
  EXPECT_TRUE(e.IsPointer);
  EXPECT_EQ(e.Offset[0], 4);
  EXPECT_EQ(TypeDescription(e.Offset, e.IDtype, 1, 0, 1, true, e.PointerLevel), "Zeiger +4 Ganzzahl 4 Byte");

  TElemTypeInfo f;
  f.IDtype = 7;
  f.Size = 6;
  ParseTypeText("no such type", f, false);
  EXPECT_EQ(f.IDtype, 7);  // type fields untouched
  EXPECT_EQ(f.Size, 6u);
  EXPECT_FALSE(f.IsPointer);
}

// Each call cuts the field and its separator off the front of the string passed in. When no
// separator is left it returns an empty text and leaves the string alone, so the caller takes the
// last field, here "abc", from the remainder. With true the cut is at the comma, and a later ";"
// stays in the rest.
TEST(NextSpecField, TakesFieldsUpToTheSeparator) {
  std::string spec = "1;2;abc";
  EXPECT_EQ(NextSpecField(spec, false), "1");
  EXPECT_EQ(NextSpecField(spec, false), "2");
  EXPECT_EQ(NextSpecField(spec, false), "");
  EXPECT_EQ(spec, "abc");
  std::string comma = "@a,b;c";
  EXPECT_EQ(NextSpecField(comma, true), "@a");
  EXPECT_EQ(comma, "b;c");
  std::string empty = ",x";
  EXPECT_EQ(NextSpecField(empty, true), "");
  EXPECT_EQ(empty, "x");
}

}  // namespace
