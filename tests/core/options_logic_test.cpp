// The options dialog's values: filling and storing without a change leaves
// the settings record as it was, the list mappings and the length cuts hold,
// and the plugin list offers only names the loader can open.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/options_logic.h"
#include "core/settings.h"
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"

namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

class OptionsLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings;
    SetDefaultOptions();
    DiagnosticMode = false;
  }
  void TearDown() override {
    Settings = saved;
    DiagnosticMode = false;
  }
  // The values a freshly opened dialog shows for `s`, with the given lists.
  TOptionsValues opened(const TSettings& s, std::vector<std::string> plugins = {"english"},
                        std::vector<std::string> manuals = {"english"}) {
    TOptionsValues v;
    v.Plugins = std::move(plugins);
    v.Manuals = std::move(manuals);
    FillOptionsValues(v, s, true);
    return v;
  }
  TSettings saved;
};

// Every byte of the two records but the page index.
void expectSameRecord(const TSettings& a, const TSettings& b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  const std::size_t page = offsetof(TSettings, OptionsPage);
  for (std::size_t i = 0; i < sizeof(TSettings); ++i) {
    if (i >= page && i < page + sizeof(a.OptionsPage)) continue;
    ASSERT_EQ(pa[i], pb[i]) << "byte " << i << " changed";
  }
}

TEST_F(OptionsLogic, FillThenStoreLeavesTheRecordAsItWas) {
  // The defaults, and a record with every mapped field away from them.
  TSettings other = Settings;
  other.BytesOrder = 2;
  other.PriorityClass = 0x80;
  other.GameType = 4;
  other.AddressType = 5;
  other.TargetObject = 1;
  other.ShowProcesses = 2;
  other.ShowTreeOfGroups = 2;
  other.ShowVisibleGroupPanel = 0;
  other.RoundingType = 3;
  other.ModificationTime = 7;
  other.UseOwnFunctions = 2;
  other.IntegerView = 1;
  other.RefreshInterval = 0;
  other.FreezeInterval = 10000;
  other.ResultsShown = 1000000;
  other.DecimalDigits = 10;
  other.AlwaysOnTop = 1;
  other.HideTheText = 1;
  other.EconomizeDiskSpace = 1;
  other.EnableUndoRedoTheSieving = 0;
  other.MainColor = 0x00123456;
  other.TableColor = 0xFF000005;
  other.UserName.set(std::string(100, 'n'));
  other.Comment.set("nineteen characters");
  other.Location.set("Zürich");
  other.FileTime.set("12:34:56");
  other.LanguagePlugin.set("deutsch");
  other.ManualLanguage.set("english");
  for (const TSettings& before : {Settings, other}) {
    TSettings s = before;
    TOptionsValues v = opened(s, {"deutsch", "english"}, {"english"});
    v.Page = 5;
    StoreOptionsValues(v, s);
    SCOPED_TRACE(before.GameType);
    expectSameRecord(s, before);
    EXPECT_EQ(static_cast<int>(s.OptionsPage), 5);  // a packed field: compared by value
  }
}

TEST_F(OptionsLogic, ByteOrderAndPriorityMappings) {
  const struct {
    std::uint8_t stored;
    int item;
  } orders[] = {{2, 0}, {0, 1}, {1, 2}};
  for (const auto& c : orders) {
    EXPECT_EQ(BytesOrderItem(c.stored), c.item) << int(c.stored);
    EXPECT_EQ(BytesOrderFromItem(c.item), c.stored) << c.item;
  }
  const struct {
    std::uint32_t stored;
    int current;
    int position;
    std::uint32_t storedBack;
  } priorities[] = {
      {0x20, 3, 1, 0x20},   {0x80, 1, 2, 0x80}, {0x100, 1, 3, 0x100},
      {0x40, 3, 1, 0x20},   // idle shows as normal
      {0x4000, 2, 2, 0x80}, // a class the bar cannot show leaves it where it was
      {0x4000, 3, 3, 0x100},
  };
  for (const auto& c : priorities) {
    EXPECT_EQ(PriorityPosition(c.stored, c.current), c.position) << std::hex << c.stored;
    EXPECT_EQ(PriorityFromPosition(c.position), c.storedBack) << c.position;
  }
}

TEST_F(OptionsLogic, CombosStoreTheirItemIndexes) {
  // Each combo with fixed item meanings: the item chosen is the value stored.
  struct Combo {
    const char* name;
    int items;
    int TOptionsValues::*control;
    std::uint8_t TSettings::*field;
  };
  const Combo combos[] = {
      {"TargetObject", 2, &TOptionsValues::TargetObject, &TSettings::TargetObject},
      {"ShowProcesses", 3, &TOptionsValues::ShowProcesses, &TSettings::ShowProcesses},
      {"IntegerView", 2, &TOptionsValues::IntegerView, &TSettings::IntegerView},
      {"ModificationTime", 8, &TOptionsValues::ModificationTime, &TSettings::ModificationTime},
      {"UseOwnFunctions", 3, &TOptionsValues::UseOwnFunctions, &TSettings::UseOwnFunctions},
      {"GameType", 5, &TOptionsValues::GameType, &TSettings::GameType},
      {"AddressType", 6, &TOptionsValues::AddressType, &TSettings::AddressType},
      {"RoundingType", 4, &TOptionsValues::RoundingType, &TSettings::RoundingType},
      {"ShowTreeOfGroups", 3, &TOptionsValues::ShowTreeOfGroups, &TSettings::ShowTreeOfGroups},
  };
  for (const Combo& c : combos) {
    for (int item = 0; item < c.items; ++item) {
      TSettings s = Settings;
      TOptionsValues v = opened(s);
      v.*c.control = item;
      StoreOptionsValues(v, s);
      EXPECT_EQ(s.*c.field, item) << c.name;
      TOptionsValues back = opened(s);
      EXPECT_EQ(back.*c.control, item) << c.name;
    }
  }
}

TEST_F(OptionsLogic, TextsAreCutToTheirLengthsInCharacters) {
  TSettings s = Settings;
  TOptionsValues v = opened(s);
  const std::string umlauts(300, 'x');
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += "ä";  // two bytes each
  v.UserName = wide;
  v.Location = umlauts;
  v.Email = umlauts;
  v.Comment = wide;
  v.FileMask = umlauts;
  v.FileDate = "2024-01-01-extra";
  v.FileTime = "12:00:00.5";
  StoreOptionsValues(v, s);
  EXPECT_EQ(s.UserName.str(), CutCharacters(wide, 100));
  EXPECT_EQ(s.UserName.str().size(), 200u);
  EXPECT_EQ(s.Location.str(), std::string(100, 'x'));
  EXPECT_EQ(s.Email.str(), std::string(100, 'x'));
  // 19 characters do not fit the field's 19 bytes: cut on a character.
  EXPECT_EQ(s.Comment.str(), CutCharacters(wide, 9));
  EXPECT_EQ(s.FileMask.str(), std::string(100, 'x'));
  EXPECT_EQ(s.FileDate.str(), "2024-01-01");
  EXPECT_EQ(s.FileTime.str(), "12:00:00");
  std::string longName(90, 'p');
  v = opened(s, {longName});
  StoreOptionsValues(v, s);
  EXPECT_EQ(s.LanguagePlugin.str(), std::string(80, 'p'));
}

// Non-ASCII texts: what a field's bytes hold is stored whole, and an
// untouched text keeps its bytes, also one an older build wrote in the ANSI
// code page (100 Cyrillic letters in 100 bytes, 200 bytes as UTF-8).
TEST_F(OptionsLogic, NonAsciiTextsThatFitTheirFieldsAreStoredWhole) {
  const std::string savedAnsi = plat::AnsiCodePage(), savedOem = plat::OemCodePage();
  plat::SetCodePages("CP1251", "CP866");
  std::string cyrillic100, cyrillic50, ansi100(100, '\xC6');  // 0xC6 is Cyrillic Zhe in CP1251
  for (int i = 0; i < 100; ++i) cyrillic100 += "Ж";
  for (int i = 0; i < 50; ++i) cyrillic50 += "Ж";
  // Untouched: every personal text and the mask as an older file held them.
  TSettings s = Settings;
  for (auto* f : {&s.Location, &s.Email, &s.FileMask}) {
    f->len = 100;
    std::memcpy(f->s, ansi100.data(), 100);
  }
  ASSERT_EQ(s.Location.str(), cyrillic100);
  TSettings before = s;
  TOptionsValues v = opened(s);
  EXPECT_EQ(v.Location, cyrillic100);
  StoreOptionsValues(v, s);
  expectSameRecord(before, s);

  // Typed: the longest text each box takes is stored as typed.
  v = opened(s);
  v.UserName = cyrillic100;  // 200 bytes of 201
  v.Location = cyrillic50;   // 100 bytes of 100
  v.Email = cyrillic50;
  v.FileMask = cyrillic50;
  std::string comment;
  for (int i = 0; i < 9; ++i) comment += "é";  // 18 bytes of 19
  v.Comment = comment + "x";
  StoreOptionsValues(v, s);
  EXPECT_EQ(s.UserName.str(), cyrillic100);
  EXPECT_EQ(s.Location.str(), cyrillic50);
  EXPECT_EQ(s.Email.str(), cyrillic50);
  EXPECT_EQ(s.FileMask.str(), cyrillic50);
  EXPECT_EQ(s.Comment.str(), comment + "x");
  plat::SetCodePages(savedAnsi, savedOem);
}

TEST_F(OptionsLogic, StoreReportsWhatChangedAndKeepsTheGroupPanelsApart) {
  TSettings s = Settings;
  s.ShowVisibleGroupPanel = 1;
  s.ShowTreeOfGroups = 0;
  TOptionsValues v = opened(s);
  TOptionsStoreEffects fx = StoreOptionsValues(v, s);
  EXPECT_FALSE(fx.hideTextChanged || fx.alwaysOnTopChanged || fx.targetObjectChanged || fx.groupsChanged);

  v.HideTheText = !v.HideTheText;
  v.AlwaysOnTop = !v.AlwaysOnTop;
  v.TargetObject = 1;
  v.ShowTreeOfGroups = 1;  // the panel box still ticked
  fx = StoreOptionsValues(v, s);
  EXPECT_TRUE(fx.hideTextChanged);
  EXPECT_TRUE(fx.alwaysOnTopChanged);
  EXPECT_TRUE(fx.targetObjectChanged);
  EXPECT_TRUE(fx.groupsChanged);
  EXPECT_EQ(s.ShowTreeOfGroups, 1);
  EXPECT_EQ(s.ShowVisibleGroupPanel, 0);
}

TEST_F(OptionsLogic, DiagnosticWordShowsTheThreadCount) {
  TSettings s = Settings;
  s.OSInfo.OSName.set("Linux 6.1");
  s.ThreadCount = 3;
  TOptionsValues v = opened(s);
  EXPECT_EQ(v.OperSystem, "Linux 6.1");
  v.Comment = "korv-diagnostics";
  StoreOptionsValues(v, s);
  EXPECT_TRUE(DiagnosticMode);
  EXPECT_EQ(opened(s).OperSystem, "Linux 6.1 x3");
  v.Comment = "something else";
  StoreOptionsValues(v, s);
  EXPECT_FALSE(DiagnosticMode);
}

TEST_F(OptionsLogic, PluginListOffersWhatTheLoaderOpens) {
  testsupport::TempDir dir;
  const std::string root = dir.dir();
  std::filesystem::create_directories(root + "Plugin");
  std::filesystem::create_directories(root + "Help");
  touch(root + "Plugin/English.lng");
  touch(root + "Plugin/deutsch.lng");
  touch(root + "Plugin/upper.LNG");  // the loader asks for ".lng": not offered
  touch(root + "Plugin/notes.txt");
  std::filesystem::create_directories(root + "Plugin/folder.lng");
  touch(root + "Help/english.mnl");
  TOptionsValues v;
  ListOptionsFiles(v, root);
  EXPECT_EQ(v.Plugins, (std::vector<std::string>{"English", "deutsch"}));
  EXPECT_EQ(v.Manuals, (std::vector<std::string>{"english"}));

  // The stored name is found ignoring case; OK stores the file's own name.
  TSettings s = Settings;
  s.LanguagePlugin.set("english");
  FillOptionsValues(v, s, true);
  EXPECT_EQ(v.Plugin, 0);
  StoreOptionsValues(v, s);
  EXPECT_EQ(s.LanguagePlugin.str(), "English");

  // A name that is not there selects the first entry.
  s.LanguagePlugin.set("russian");
  FillOptionsValues(v, s, true);
  EXPECT_EQ(v.Plugin, 0);
}

TEST_F(OptionsLogic, EmptyListsKeepTheStoredNames) {
  testsupport::TempDir dir;
  TOptionsValues v;
  ListOptionsFiles(v, dir.dir());
  EXPECT_TRUE(v.Plugins.empty());
  TSettings s = Settings;
  s.LanguagePlugin.set("english");
  s.ManualLanguage.set("english");
  FillOptionsValues(v, s, true);
  EXPECT_EQ(v.Plugin, -1);
  StoreOptionsValues(v, s);
  EXPECT_EQ(s.LanguagePlugin.str(), "english");
  EXPECT_EQ(s.ManualLanguage.str(), "english");
}

TEST_F(OptionsLogic, CutCharactersCountsCodePoints) {
  const struct {
    const char* in;
    std::size_t n;
    const char* out;
  } cases[] = {{"", 3, ""}, {"abc", 0, ""}, {"abc", 2, "ab"}, {"abc", 5, "abc"},
               {"äöü", 2, "äö"}, {"a€b", 2, "a€"}, {"😀x", 1, "😀"}};
  for (const auto& c : cases) EXPECT_EQ(CutCharacters(c.in, c.n), c.out) << c.in << " " << c.n;
}

}  // namespace
