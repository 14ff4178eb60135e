#include "views/search_dialog_logic.h"

#include <gtest/gtest.h>

#include "core/build_width.h"
#include "core/services.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_parser.h"

namespace {

TEST(SearchKeyFilter, ByTypeEntryAndBox) {
  struct Case {
    char32_t ch;
    int entry;
    bool edit2;
    char32_t want;
  } cases[] = {
      {'a', 1, false, 'A'},          // integer: lower case turned upper
      {'f', 4, false, 'F'},
      {'x', 5, true, 'X'},           // operator letters pass in both boxes
      {'g', 1, false, kDroppedKey},  // not a hex digit nor an operator letter
      {'?', 1, false, '?'},          // unknown digits in the first box only
      {'?', 1, true, kDroppedKey},
      {'?', 2, true, kDroppedKey},
      {'.', 1, false, kDroppedKey},  // a point only for the float entries
      {'.', 2, false, '.'},
      {'.', 6, true, '.'},
      {'h', 2, false, 'H'},
      {'7', 5, true, '7'},
      {' ', 4, false, ' '},
      {'/', 4, false, '/'},
      {',', 2, false, kDroppedKey},
      {U'ä', 1, false, kDroppedKey},
      {8, 1, false, 8},              // control keys (backspace) always pass
      {3, 2, true, 3},
      {'g', 0, false, 'g'},          // the other entries do not filter
      {'g', 3, true, 'g'},
      {'?', 7, true, '?'},
      {'.', 8, false, '.'},
      {U'ä', 9, false, U'ä'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filterKey(c.ch, c.entry, c.edit2), c.want)
        << "key " << static_cast<unsigned>(c.ch) << " entry " << c.entry << " edit2 " << c.edit2;
}

TEST(SearchKinds, StoredKindToListEntry) {
  struct Case {
    int mode, newMode;
    bool first;
    int want;
  } cases[] = {
      {0, 0, true, 0}, {11, 0, true, 11}, {6, 2, false, 6},
      {8, 3, true, 3},   // a stored snapshot comparison opens a first pass on the new kind
      {8, 3, false, 0},  // further pass: 8 is not offered
      {7, 2, true, 0}, {7, 2, false, 0}, {8, 8, true, 0}, {12, 0, true, 0}, {255, 0, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DialogKind(c.mode, c.newMode, c.first), c.want) << c.mode << "/" << c.newMode << "/" << c.first;
  for (int k = 0; k < kSearchKindCount; ++k) EXPECT_EQ(IsOfferedKind(k), k != 7 && k != 8) << k;
}

TEST(SearchKinds, RowsPerKind) {
  // kind, Value1 text, Sign, Sign enabled, Edit1, range row, SpinEdit1, SelChanged, EditPointer,
  // type list, pointer rows, saved area element, focus
  struct Row {
    int kind, text;
    bool sign, signOn, edit1, range, spin, sel, ptr, types, ptrRows;
    int area;
    DialogFocus focus;
  } rows[] = {
      {0, 8, true, true, true, false, false, false, false, true, false, 1, DialogFocus::Edit1},
      {1, 11, false, false, false, false, true, false, false, true, false, 1, DialogFocus::SpinEdit1},
      {2, 8, false, false, true, true, false, false, false, true, false, 1, DialogFocus::Edit1},
      {3, 8, true, false, true, false, false, false, false, true, false, 1, DialogFocus::Edit1},
      {4, 8, false, false, false, false, false, true, false, true, false, 1, DialogFocus::OK},
      {5, 8, false, false, false, false, false, true, false, false, false, 1, DialogFocus::OK},
      {6, 8, false, false, false, false, false, true, false, false, false, 1, DialogFocus::OK},
      {9, 121, true, false, false, false, false, false, true, true, false, 0, DialogFocus::EditPointer},
      {10, 121, true, false, false, false, false, false, true, true, false, 0, DialogFocus::EditPointer},
      {11, 121, true, false, false, false, false, false, true, true, true, 0, DialogFocus::EditPointer},
  };
  for (const Row& r : rows) {
    const KindLayout l = LayoutForKind(r.kind);
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(l.Value1Text, r.text);
    EXPECT_EQ(l.Sign, r.sign);
    EXPECT_EQ(l.SignEnabled, r.signOn);
    EXPECT_EQ(l.Edit1, r.edit1);
    EXPECT_EQ(l.Range, r.range);
    EXPECT_EQ(l.SpinEdit1, r.spin);
    EXPECT_EQ(l.SelChanged, r.sel);
    EXPECT_EQ(l.EditPointer, r.ptr);
    EXPECT_EQ(l.TypeList, r.types);
    EXPECT_EQ(l.PointerRows, r.ptrRows);
    EXPECT_EQ(l.SavedArea, r.area);
    EXPECT_EQ(l.Focus, r.focus);
  }
}

TEST(SearchKinds, ComparisonListOfTheUnknownKinds) {
  EXPECT_EQ(CompareEntryTexts(4, true), std::vector<int>{530});
  EXPECT_EQ(CompareEntryTexts(5, true), std::vector<int>{530});
  EXPECT_EQ(CompareEntryTexts(4, false), (std::vector<int>{39, 40, 41, 42, 196, 197, 489}));
  EXPECT_EQ(CompareEntryTexts(5, false), (std::vector<int>{39, 40}));
  EXPECT_TRUE(CompareEntryTexts(6, true).empty());
  EXPECT_TRUE(CompareEntryTexts(6, false).empty());

  // A first pass shows its single entry whatever was stored.
  EXPECT_EQ(CompareSelection(4, true, 5), 0);
  EXPECT_EQ(CompareSelection(5, true, 1), 0);
  EXPECT_EQ(CompareSelection(4, false, 5), 5);
  // Kind 5 offers only the first two comparisons.
  EXPECT_EQ(CompareSelection(5, false, 0), 0);
  EXPECT_EQ(CompareSelection(5, false, 1), 1);
  EXPECT_EQ(CompareSelection(5, false, 4), 1);

  EXPECT_TRUE(CompareShowsValue(4, false, 4));
  EXPECT_TRUE(CompareShowsValue(4, false, 6));
  EXPECT_FALSE(CompareShowsValue(4, false, 3));
  EXPECT_FALSE(CompareShowsValue(4, true, 4));
  EXPECT_FALSE(CompareShowsValue(5, false, 4));
}

TEST(SearchAddressRows, FirstPassRangeAndPanel) {
  const AddressRows further = AddressRowsFor(11, false, 2, true);
  EXPECT_FALSE(further.RangeAndType || further.Custom || further.Emulator || further.PointerRows ||
               further.MorePanel);

  const AddressRows all = AddressRowsFor(0, true, 0, false);
  EXPECT_TRUE(all.RangeAndType);
  EXPECT_FALSE(all.Custom || all.Emulator || all.PointerRows || all.MorePanel);

  const AddressRows custom = AddressRowsFor(11, true, 1, true);
  EXPECT_TRUE(custom.Custom && custom.PointerRows && custom.MorePanel);
  EXPECT_FALSE(custom.Emulator);

  const AddressRows emul = AddressRowsFor(3, true, 2, false);
  EXPECT_TRUE(emul.Emulator);
  EXPECT_FALSE(emul.Custom || emul.PointerRows);

  EXPECT_FALSE(AddressRowsFor(0, true, -1, false).Custom);
}

TEST(SearchAddressRows, RangeTextsByWidth) {
  EXPECT_EQ(RangeAddressText(0x12ab, false), "000012AB");
  EXPECT_EQ(RangeAddressText(0x12ab, true), "0000000012AB");
  EXPECT_EQ(RangeAddressText(0x7fffffffffffULL, true), "7FFFFFFFFFFF");
  EXPECT_EQ(RangeAddressText(0, false), "00000000");
}

TEST(SearchDialogCaption, PassNumber) {
  const auto saved = LanTexts;
  if (LanTexts.size() < 200) LanTexts.resize(200);
  LanTexts[9] = "Search";
  LanTexts[10] = "Filter";
  LanTexts[159] = "step";
  EXPECT_EQ(SearchDialogCaption(true, 4), "Search ( step 1 )");
  EXPECT_EQ(SearchDialogCaption(false, 4), "Filter ( step 5 )");
  LanTexts = saved;
}

TEST(TypePresets, TickExactlyTheirIds) {
  const TypeBoxes none{};
  TypeBoxes mixed{};
  mixed[0] = mixed[9] = mixed[11] = true;
  auto ids = [](const TypeBoxes& b) {
    std::vector<int> out;
    for (int i = 0; i < 12; ++i)
      if (b[i]) out.push_back(i + 1);
    return out;
  };
  const std::vector<std::vector<int>> want = {
      {}, {1, 2, 4}, {6, 8}, {1, 2, 4, 6, 8}, {8}, {1, 2, 3, 4, 5}, {6, 7, 8, 9}, {10}, {11, 12},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  for (int item = 1; item < kTypePresetCount; ++item) {
    EXPECT_EQ(ids(ApplyTypePreset(item, none)), want[item]) << item;
    // Boxes outside the preset are unticked.
    EXPECT_EQ(ids(ApplyTypePreset(item, mixed)), want[item]) << item;
  }
  // Custom keeps the boxes as they are.
  EXPECT_EQ(ids(ApplyTypePreset(0, mixed)), (std::vector<int>{1, 10, 12}));
  EXPECT_EQ(ids(ApplyTypePreset(-1, mixed)), (std::vector<int>{1, 10, 12}));
}

TEST(TypeSelectorByteOrder, ItemsAndSettingsRoundTrip) {
  EXPECT_EQ(BytesOrderItemFromSetting(2), 0);
  EXPECT_EQ(BytesOrderItemFromSetting(0), 1);
  EXPECT_EQ(BytesOrderItemFromSetting(1), 2);
  EXPECT_EQ(BytesOrderItemFromSetting(3), -1);
  for (int setting = 0; setting <= 2; ++setting)
    EXPECT_EQ(BytesOrderSettingFromItem(BytesOrderItemFromSetting(setting)), setting);
  EXPECT_EQ(BytesOrderSettingFromItem(-1), -1);
}

TEST(EmulatorChoice, SystemBySavedName) {
  const std::vector<std::string> systems = {"Game Boy", "Game Boy Advance", "Mega Drive", "NES"};
  EXPECT_EQ(MatchSystemName(systems, "Mega Drive"), 2);
  EXPECT_EQ(MatchSystemName(systems, "Game Boy Advance"), 1);  // equal beats an earlier prefix
  EXPECT_EQ(MatchSystemName(systems, "Game Boy"), 0);
  EXPECT_EQ(MatchSystemName(systems, "Mega"), 2);  // no equal entry: the first that begins with it
  EXPECT_EQ(MatchSystemName(systems, "Saturn"), 0);
  EXPECT_EQ(MatchSystemName(systems, ""), 0);
  EXPECT_EQ(MatchSystemName({}, "NES"), -1);

  EXPECT_EQ(MatchEmulatorName({"A", "B"}, "B"), 1);
  EXPECT_EQ(MatchEmulatorName({"A", "B"}, "Bx"), 0);
  EXPECT_EQ(MatchEmulatorName({}, "B"), -1);
}

TEST(EmulatorChoice, DigestThenAllPlusThenAll) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::vector<std::string> names, keys;
    int current, want;
  } cases[] = {
      // An equal digest wins, even before "ALL" entries.
      {{"One+", "Two", "Three"}, {"ALL", md5, "ALL"}, 0, 1},
      // No equal digest: the last "ALL" whose name ends in "+" beats later plain ones.
      {{"A+", "B+ ", "C", "D"}, {"ALL", "ALL", "ALL", "ALL"}, 0, 1},
      // No "+": the last plain "ALL".
      {{"A", "B", "C"}, {"ALL", "ALL", "ffff"}, 2, 1},
      // Empty names do not count.
      {{"A", "  ", "+"}, {"ALL", "ALL", "x"}, 2, 0},
      // Nothing fits: the choice stays.
      {{"A", "B"}, {"aaaa", ""}, 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseEmulatorByDigest(c.names, c.keys, md5, c.current), c.want);
  // Without a digest nothing is chosen.
  EXPECT_EQ(ChooseEmulatorByDigest({"A+"}, {"ALL"}, "", 0), 0);
}

TEST(EmulatorChoice, DetectionByExecutableName) {
  EXPECT_TRUE(IsEmulatorTarget("pcx2-foo.exe"));
  EXPECT_TRUE(IsEmulatorTarget("PCX2.EXE"));
  EXPECT_FALSE(IsEmulatorTarget("notepad.exe"));
  EXPECT_FALSE(IsEmulatorTarget("xpcx2.exe"));
}

TEST(SpinStep, Table) {
  constexpr TInputBase dec = TInputBase::Decimal, hex = TInputBase::Hexadecimal;
  struct Case {
    const char* text;
    int step;
    const char* want;
    TInputBase base = dec;
  } cases[] = {
      {"", 1, "0"},      {"", -1, "0"},      {"-", 1, "0"},     {"-", -1, "0"},     {"0", -1, "-1"},   {"0", 1, "1"},     {"0h", -1, "-1h"},
      {"-5", 1, "-4"},   {"-5", -1, "-6"},   {"41", 1, "42"},   {"Fh", 1, "10h"},  {"10H", -1, "FH"},
      {"-10h", 1, "-Fh"}, {"-1h", 1, "-0h"}, {"1.25", 1, "2.25"}, {"1.5", -1, "0.5"}, {"2048", 1, "2049"},
      {"-0.50", 1, "0.50"},
      // A box reading bare numbers as hexadecimal gets back digits it reads
      // as the stepped number: "10" (16) up is "11" (17), never "17" (23).
      {"10", 1, "11", hex}, {"10", -1, "F", hex}, {"-10", 1, "-F", hex}, {"1", -1, "0", hex},
      {"0x10", 1, "11", hex}, {"0x10", 1, "17"},  {"Fh", 1, "10h", hex}, {"1.25", 1, "2.25", hex},
      {"0-5", 1, "-4", hex},
      // Exact to the ends of 64 bits; a step past them leaves the text as it
      // stands (the box says why) rather than wrap to "-1" or overflow.
      {"18446744073709551614", 1, "18446744073709551615"}, {"18446744073709551615", 1, "18446744073709551615"},
      {"FFFFFFFFFFFFFFFE", 1, "FFFFFFFFFFFFFFFF", hex},    {"FFFFFFFFFFFFFFFF", 1, "FFFFFFFFFFFFFFFF", hex},
      {"FFFFFFFFFFFFFFFFh", 1, "FFFFFFFFFFFFFFFFh"},       {"9223372036854775807", 1, "9223372036854775808"},
      {"9223372036854775808", -1, "9223372036854775807"}, {"-9223372036854775808", -1, "-9223372036854775808"},
      {"-9223372036854775807", -1, "-9223372036854775808"}, {"-1", 1, "0"}, {"-0h", 1, "1h"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StepNumberText(c.text, c.step, c.base), c.want)
        << c.text << " " << c.step << (c.base == hex ? " hexadecimal" : "");
}

// A box that holds a value of one type steps within that type's range, as
// Set value's step does; a refusal names the box and the text stays.
TEST(SpinStep, KeptToTheBoxType) {
  constexpr TInputBase dec = TInputBase::Decimal, hex = TInputBase::Hexadecimal;
  struct Case {
    const char* text;
    int step;
    std::uint8_t type;
    const char* want;  // nullptr: refused
    TInputBase base = dec;
  } cases[] = {
      {"FFFFFFFFFFFFFFFFh", 1, 5, nullptr},  {"FFFFFFFFFFFFFFFEh", 1, 5, "FFFFFFFFFFFFFFFFh"},
      {"-9223372036854775808", -1, 5, nullptr},
      {"254", 1, 1, "255"},                  {"255", 1, 1, nullptr},        {"-128", -1, 1, nullptr},
      {"FF", 1, 1, nullptr, hex},            {"-127", -1, 1, "-128"},        {"4294967295", 1, 4, nullptr},
      {"-2147483648", -1, 4, nullptr},       {"0", -1, 1, "-1"},             {"65535", 1, 2, nullptr},
      {"16777215", 1, 3, nullptr},           {"16777214", 1, 3, "16777215"},
      // Floats step in their own width; past the largest value is refused.
      {"1.5", 1, 6, "2.5"},                  {"1.5", 1, 8, "2.5"},           {"1.5", -1, 9, "0.5"},
      {"340282346638528859811704183484516925440.0", 1, 6, nullptr},
      {"340282346638528859811704183484516925440.0", -1, 6, "340282326356119256160033759537265639424.0"},
      {"350000000000000000000000000000000000000.0", 1, 6, nullptr}, {"1.5", 1, 7, "2.5"},
      // A step gives the next value the type holds: 1 up within its
      // resolution, else its next value, never the value it was.
      {"16777216.0", 1, 6, "16777218.0"},    {"16777216.0", -1, 6, "16777215.0"},
      {"16777218.0", -1, 6, "16777216.0"},   {"-16777216.0", -1, 6, "-16777218.0"},
      {"16777216", 1, 6, "16777218"},        {"16777217", 1, 6, "16777218"},
      {"1000000h", 1, 6, "1000002h"},        {"1000000", 1, 6, "1000002", hex},
      {"123456789.5", 1, 8, "123456790.5"},  {"123456789.5", 1, 6, "123456800.0"},
      {"9007199254740992.0", 1, 8, "9007199254740994.0"},
      {"9007199254740992", -1, 8, "9007199254740991"},
      {"549755813888.0", 1, 7, "549755813889.0"},   {"1099511627776.0", 1, 7, "1099511627778.0"},
      {"1099511627776.0", -1, 7, "1099511627775.0"}, {"2199023255552.0", -1, 7, "2199023255550.0"},
      // A whole number in a float box steps as the box reads it, whatever
      // the view: "100" is 100, "100" read as hexadecimal 256.
      {"100", 1, 8, "101"},                  {"100", 1, 8, "101", hex},      {"1.50", 1, 8, "2.50", hex},
      // Past 64 bits a float box steps the float it reads.
      {"340282346638528859811704183484516925440", 1, 6, nullptr},
      {"340282346638528859811704183484516925440", -1, 6, "340282326356119256160033759537265639424"},
      {"18446744073709551616", 1, 8, "18446744073709555712"},
      {"18446744073709551616", 1, 5, nullptr},
      // Any type: a fraction steps in the widest float that holds it.
      {"123456789.5", 1, 0, "123456790.5"},
      // Any type: only the parser's range.
      {"18446744073709551615", 1, 0, nullptr}, {"255", 1, 0, "256"},
      // A point with no decimals after it (a float shown at 0 decimals under
      // a hexadecimal reading) stays: "101" would read as 101h, 257.
      {"100.", 1, 6, "101.", hex},           {"100.", 1, 8, "101.", hex},    {"100.", -1, 9, "99.", hex},
      {"12.", 1, 7, "13.", hex},             {"100.", 1, 0, "101.", hex},    {"9.", 1, 0, "10.", hex},
      {"800.", -1, 0, "799.", hex},          {"100.", 1, 8, "101."},         {"-1.", 1, 8, "0."},
      // A value shown in exponent form steps to the fewest digits that give
      // it back, not to the hundreds of digits of its fixed form.
      {"1.79E+308", -1, 8, "1.7899999999999998E+308"},
      {"1.79E+308", -1, 8, "1.7899999999999998E+308", hex},
      {"1.E+308", -1, 8, "9.999999999999998E+307", hex},
      {"1E+308", -1, 8, "9.999999999999998E+307"},
      {"3.40E+38", -1, 6, "3.3999997E+38"},
      {"1.5e3", 1, 8, "1501."},
  };
  for (const Case& c : cases) {
    const TSteppedText r = StepBoxText("Value", c.text, c.step, c.base, c.type);
    SCOPED_TRACE(std::string(c.text) + " by " + std::to_string(c.step) + " for type " + std::to_string(c.type));
    if (c.want) {
      EXPECT_EQ(r.text, c.want);
      EXPECT_EQ(r.refusal, "");
    } else {
      EXPECT_EQ(r.text, c.text) << "the text must stay";
      EXPECT_EQ(r.refusal.rfind("Value: " + QuotedText(c.text) + " stepped ", 0), 0u) << r.refusal;
      EXPECT_NE(r.refusal.find("range"), std::string::npos) << r.refusal;
    }
  }
}

// A Float 10 box steps by one in the precision its value is written with
// (a double's 53 bits in the 64-bit build, the 10-byte real's own 64 in the
// i386 one) and refuses where one is below it, saying so: never the next
// value further on, skipping the whole numbers between.
TEST(SpinStep, AFloatTenBoxStepsByOneOrRefusesBelowItsPrecision) {
  constexpr TInputBase dec = TInputBase::Decimal;
  const char* const refused = nullptr;
  struct Case {
    const char* text;
    int step;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"1.5", -1, "0.5"},
      {"9007199254740991.", 1, "9007199254740992."},
      {"9007199254740992.", -1, "9007199254740991."},
      {"9007199254740992.", 1, ByWidth(refused, "9007199254740993.")},
      {"-9007199254740992.", -1, ByWidth(refused, "-9007199254740993.")},
      {"9007199254740992", 1, ByWidth(refused, "9007199254740993")},
      {"9007199254740993", -1, "9007199254740992"},
      {"18446744073709551615", 1, ByWidth(refused, "18446744073709551616")},
      {"18446744073709551616", -1, ByWidth(refused, "18446744073709551615")},
      {"18446744073709551616", 1, refused},
      {"18446744073709551616.0", 1, refused},
      {"1E+30", -1, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " by " + std::to_string(c.step));
    const TSteppedText r = StepBoxText("Value", c.text, c.step, dec, 9);
    if (c.want) {
      EXPECT_EQ(r.text, c.want);
      EXPECT_EQ(r.refusal, "");
      continue;
    }
    EXPECT_EQ(r.text, c.text) << "the text must stay";
    EXPECT_EQ(r.refusal, SteppedPrecisionRefusal("Value", c.text, c.step));
    EXPECT_NE(r.refusal.find(std::to_string(FloatTenStepDigits()) + " significant bits"), std::string::npos)
        << r.refusal;
  }
}

// An integer box that reads a text with a point (the whole number before
// it, in a decimal reading) steps that number; one that refuses the text
// refuses its step with its own words, never stepping "9." to "10" read as
// 16 or "800." down to "799" read as 1945.
TEST(SpinStep, IntegerBoxWithAPointStepsWhatItReads) {
  constexpr TInputBase dec = TInputBase::Decimal, hex = TInputBase::Hexadecimal;
  struct Case {
    const char* text;
    int step;
    std::uint8_t type;
    TInputBase base;
    const char* want;  // nullptr: refused as OK refuses the text
  } cases[] = {
      {"9.", 1, 4, hex, nullptr},   {"800.", -1, 4, hex, nullptr}, {"9.5", 1, 1, hex, nullptr},
      {"9.", 1, 4, dec, "10"},      {"800.", -1, 4, dec, "799"},   {"-9.", -1, 4, dec, "-10"},
      {"255.", 1, 1, dec, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " by " + std::to_string(c.step) + " for type " + std::to_string(c.type) +
                 (c.base == hex ? " hexadecimal" : ""));
    const TSteppedText r = StepBoxText("Value", c.text, c.step, c.base, c.type);
    if (c.want) {
      EXPECT_EQ(r.text, c.want);
      EXPECT_EQ(r.refusal, "");
      ASSERT_TRUE(ReadTypedValue(r.text, c.type, c.base));
      ReadTypedValue(c.text, c.type, c.base);
      const std::int64_t was = ParsedInt[1];
      ReadTypedValue(r.text, c.type, c.base);
      EXPECT_EQ(ParsedInt[1], was + c.step) << "the box reads the number it was, stepped";
      continue;
    }
    EXPECT_EQ(r.text, c.text) << "the text must stay";
    EXPECT_NE(r.refusal, "");
    if (c.base == hex) {
      EXPECT_EQ(r.refusal, TypedValueRefusal("Value", c.text, c.type, c.base)) << "the box's own refusal";
    }
  }
}

}  // namespace

namespace {

// What the boxes start with: a new search never inherits a filter's sign or
// an upper bound, a text typed for another target is not offered, and the
// second box keeps its text only in the meaning it was typed in.
TEST(SearchBoxesStart, SignsAndTextsByPassTargetAndRole) {
  const int bound = static_cast<int>(Edit2Role::RangeBound);
  const int amount = static_cast<int>(Edit2Role::ChangeAmount);
  struct Case {
    const char* what;
    bool first;
    int kind, compare;
    int v1Role, v2Role, pRole;
    int sign, sign1, sign2;
    const char *v1, *v2, *pointer;
  } cases[] = {
      {"new search after a \"<>\" filter", true, 0, -1, 0, bound, 0, 0, 0, 2, "12.5", "", "7FF01234"},
      {"new range search: empty upper bound", true, 2, -1, 0, bound, -1, 0, 0, 2, "12.5", "", ""},
      {"further pass keeps the last signs", false, 0, -1, 0, -1, -1, 1, 1, 3, "12.5", "", ""},
      {"further range pass keeps its bound", false, 2, -1, 0, bound, -1, 1, 1, 3, "12.5", "-240", ""},
      {"\"increased by\" after a range bound", false, 4, 4, 0, bound, -1, 1, 1, 3, "12.5", "", ""},
      {"\"increased by\" after an amount", false, 4, 5, 0, amount, -1, 1, 1, 3, "12.5", "-240", ""},
      {"another target's texts", true, 9, -1, -1, -1, -1, 0, 0, 2, "", "", ""},
      {"a filter on another target", false, 2, -1, -1, -1, -1, 1, 1, 3, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredSearchEntries stored;
    stored.Sign = 1;  // "<>"
    stored.Sign1 = 1;
    stored.Sign2 = 3;
    stored.Value1 = "12.5";
    stored.Value2 = "-240";
    stored.Pointer = "7FF01234";
    stored.Value1Role = c.v1Role;
    stored.Value2Role = c.v2Role;
    stored.PointerRole = c.pRole;
    const SearchBoxesStart b = StartOfSearchBoxes(c.first, c.kind, c.compare, stored);
    EXPECT_EQ(b.Sign, c.sign);
    EXPECT_EQ(b.Sign1, c.sign1);
    EXPECT_EQ(b.Sign2, c.sign2);
    EXPECT_EQ(b.Value1, c.v1);
    EXPECT_EQ(b.Value2, c.v2);
    EXPECT_EQ(b.Pointer, c.pointer);
  }
}

}  // namespace
