// Results into the table: the rows the result grid shows, read through the
// grid as it shows them; "add all" takes every one of them, and both it and
// "add" skip the places the table holds.
#include <cstdio>
#include <string>
#include <vector>

#include "scan/results_grid.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "table_fixture.h"

namespace {

// A shown step: its rows as the grid formats them.
class ShownRows : public ResultRowSource {
 public:
  std::vector<ResultRowTexts> rows;
  std::uint64_t rowCount() const override { return rows.size(); }
  bool rowTexts(std::uint64_t i, ResultRowTexts& out) override {
    if (i >= rows.size()) return false;
    out = rows[i];
    return true;
  }
};

std::string hex(std::uint64_t a) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%012llX", static_cast<unsigned long long>(a));
  return buf;
}

class AddResults : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    InstallResultsGrid(&grid);
    FoundCount = 0;
    LastWasDump = false;
    Settings.AddressRange = 0;
    Settings.ModuleAddressing = 0;
    TLastSearch = TLastSearchInfo{};
  }
  void TearDown() override {
    grid.showRows(nullptr);
    InstallResultsGrid(nullptr);
    FoundCount = 0;
    TLastSearch = TLastSearchInfo{};
    TableTest::TearDown();
  }
  // The grid shows these rows (row 0 holds the titles).
  void Show(const std::vector<ResultRowTexts>& rows) {
    shown.rows = rows;
    grid.setRowCount(static_cast<std::uint32_t>(rows.size()) + 1);
    grid.showRows(&shown);
    FoundCount = static_cast<std::uint32_t>(rows.size());
  }
  static ResultRowTexts Row(std::uint64_t addr, const std::string& type = TypeNames[4]) {
    return {"", hex(addr), type};
  }

  HeadlessResultsGrid grid;
  ShownRows shown;
};

TEST_F(AddResults, NothingWithoutResultsOrForASnapshot) {
  struct Case {
    const char* what;
    std::uint32_t found;
    bool snapshot;
  };
  for (const Case& c : {Case{"no results", 0, false}, Case{"a snapshot is shown", 3, true}}) {
    SCOPED_TRACE(c.what);
    Show({Row(0x1000), Row(0x2000), Row(0x3000)});
    FoundCount = c.found;
    LastWasDump = c.snapshot;
    TLastSearch.FileName = "game.exe";
    AddAllResults();
    AddResultsToTable(ResultGridRows(1, 3));
    EXPECT_EQ(ElemCount(), 0u);
    EXPECT_EQ(TTableInfo.Filename, "") << "the header took the search's facts";
  }
}

// Add and Add all skip a place the table holds (also one shown twice); the
// same offset in another module is another place.
TEST_F(AddResults, AddAndAddAllSkipWhatTheTableHolds) {
  const std::vector<ResultRowTexts> rows = {Row(0x1000), Row(0x2000), Row(0x2000), Row(0x3000, "3 " + TypeNames[4])};
  for (bool all : {true, false}) {
    SCOPED_TRACE(all ? "add all" : "add");
    ElemList.clear();
    AddAt(0x1000);
    Show(rows);
    const int rebuilds = view.rebuilds;
    if (all) AddAllResults();
    else AddResultsToTable(ResultGridRows(1, 4));
    EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1000, 0x2000, 0x3000, 0x3004, 0x3008}));
    for (std::size_t i = 1; i < ElemList.size(); ++i) EXPECT_EQ(ElemList[i]->item.IDLocalType, 4) << i;
    EXPECT_GT(view.rebuilds, rebuilds) << "the grid was not rebuilt";
  }

  SCOPED_TRACE("module-relative");
  Settings.ModuleAddressing = 1;
  ElemList.clear();
  Show({{"game", hex(0x10), TypeNames[4]}, {"libc.so", hex(0x10), TypeNames[4]}});
  AddResultsToTable(ResultGridRows(1, 1));
  AddAllResults();
  ASSERT_EQ(ElemCount(), 2u);
  EXPECT_EQ(ElemList[0]->item.ModuleName, "game");
  EXPECT_EQ(ElemList[1]->item.ModuleName, "libc.so");
  Settings.ModuleAddressing = 0;
}

// Add, then Add all over the same rows of a step larger than the grid: the
// row Add took stays one entry, and the message counts what Add all added.
TEST_F(AddResults, AddAllAfterAddCountsWhatItAdded) {
  Show({Row(0x10), Row(0x20), Row(0x30)});
  FoundCount = 5000;
  AddResultsToTable(ResultGridRows(1, 1));
  const std::size_t before = Headless().messages.size();
  AddAllResults();
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x10, 0x20, 0x30}));
  ASSERT_EQ(Headless().messages.size(), before + 1);
  const std::string& text = Headless().messages.back().text;
  EXPECT_EQ(text.rfind("Added 2 of 5000 results (1 of the shown results the table holds already): ", 0), 0u) << text;
  EXPECT_NE(text.find("shows only the first 3 "), std::string::npos) << text;
}

// Only the rows the grid shows: a search of many results shows its first
// rows, and Add all takes those alone.
TEST_F(AddResults, OnlyTheShownRowsAreTaken) {
  Show({Row(0x10), Row(0x20), Row(0x30)});
  FoundCount = 100000;
  AddAllResults();
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x10, 0x20, 0x30}));
}

// Add all takes the shown rows only: when the step holds more, it says how
// many it added of how many and names the option that limits the rows.
TEST_F(AddResults, AddAllSaysWhenTheShownRowsAreNotAllResults) {
  struct Case {
    const char* what;
    std::uint32_t found;
    const char* said;  // null: nothing said
  };
  const Case cases[] = {
      {"every result shown", 3, nullptr},
      {"more results than shown", 414542, "Added 3 of 414542 results"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElemList.clear();
    Show({Row(0x10), Row(0x20), Row(0x30)});
    FoundCount = c.found;
    const std::size_t before = Headless().messages.size();
    AddAllResults();
    EXPECT_EQ(ElemCount(), 3u);
    if (!c.said) {
      EXPECT_EQ(Headless().messages.size(), before);
      continue;
    }
    ASSERT_EQ(Headless().messages.size(), before + 1);
    const std::string& text = Headless().messages.back().text;
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    EXPECT_NE(text.find("\"Show addresses\""), std::string::npos) << text;
  }
}

// Results found in another target never become entries here: Add and Add
// all put them away (with a message) and add nothing; asked again, they are
// refused with their target named.
TEST_F(AddResults, ResultsOfAnotherTargetAreNotAdded) {
  for (bool all : {true, false}) {
    SCOPED_TRACE(all ? "add all" : "add");
    ElemList.clear();
    ResetHeadlessUi();
    ForgetPutAwayResults();  // each round is a new search
    Settings.TargetObject = 1;
    TargetFilesKind = 1;
    FileTargetPath = "/saves/found.dat";
    Show({Row(0x10), Row(0x20)});
    StepCount = 1;
    NoteResultsTarget();
    FileTargetPath = "/saves/other.dat";  // the box names another file now
    if (all) AddAllResults();
    else AddResultsToTable(ResultGridRows(1, 2));
    EXPECT_EQ(ElemCount(), 0u);
    EXPECT_EQ(FoundCount, 0u);
    EXPECT_EQ(StepCount, 0);
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text, ResultsPutAwayText("/saves/found.dat", "/saves/other.dat"));
    if (all) AddAllResults();
    else AddResultsToTable(ResultGridRows(1, 2));
    EXPECT_EQ(ElemCount(), 0u);
    ASSERT_EQ(Headless().messages.size(), 2u);
    EXPECT_EQ(Headless().messages[1].text, ResultsAwayText("/saves/found.dat", "/saves/other.dat"));
  }
  Settings.TargetObject = 0;
  TargetFilesKind = 0;
  FileTargetPath.clear();
  ResultsTarget = TTargetIdentity{};
}

TEST_F(AddResults, TheGridsRowsAsShown) {
  Show({Row(0x10), {"", "", ""}, Row(0x30), Row(0x40)});
  struct Case {
    std::uint32_t top, bottom;
    std::vector<std::string> addrs;
  };
  const Case cases[] = {
      {1, 1, {hex(0x10)}},
      {1, 3, {hex(0x10), hex(0x30)}},  // a row without an address is left out
      {0, 2, {hex(0x10)}},             // the title row is no result
      {3, 99, {hex(0x30), hex(0x40)}},
      {5, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottom);
    std::vector<std::string> got;
    for (const TResultRowCells& r : ResultGridRows(c.top, c.bottom)) {
      got.push_back(r.Address);
      EXPECT_EQ(r.TypeText, TypeNames[4]);
    }
    EXPECT_EQ(got, c.addrs);
  }
}

TEST_F(AddResults, TheHeaderTakesTheLastSearchsFacts) {
  struct Case {
    const char* what;
    bool all;
    bool searched64;
    bool table64;
    bool expect64;
  };
  const Case cases[] = {
      {"add all, 64-bit search", true, true, false, true},
      {"add all, a 32-bit search leaves the width", true, false, true, true},
      {"add, 64-bit search", false, true, false, true},
      {"add, 32-bit search into a 32-bit table", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElemList.clear();
    TTableInfo.is64bit = c.table64;
    TTableInfo.TargetObject = 0;
    TTableInfo.Language = 2;
    TableLanguages.LanguageNumber = 2;
    TLastSearch.Target = 1;
    TLastSearch.is64bit = c.searched64;
    TLastSearch.FileName = "save.dat";
    TLastSearch.GameName = "save.dat (file)";
    TLastSearch.ProcessMD5 = "0123456789abcdef0123456789abcdef";
    TLastSearch.ProcessVersion = "2.1";
    Show({Row(0x10)});
    if (c.all) AddAllResults();
    else AddResultsToTable(ResultGridRows(1, 1));
    EXPECT_EQ(ElemCount(), 1u);
    EXPECT_EQ(TTableInfo.TargetObject, 1);
    EXPECT_EQ(TTableInfo.is64bit, c.expect64);
    EXPECT_EQ(TTableInfo.Filename, "save.dat");
    EXPECT_EQ(TTableInfo.ProcessMD5, TLastSearch.ProcessMD5);
    EXPECT_EQ(TTableInfo.ProcessVersion, "2.1");
    EXPECT_EQ(TableLanguages.GameName[1], "save.dat (file)") << "not in the current language";
  }
}

// A search over an emulator's memory makes an emulator table that holds the
// search's own block list.
TEST_F(AddResults, AnEmulatorSearchGivesTheTableItsBlocks) {
  Settings.AddressRange = 2;
  Settings.GameSystemName.set("S");
  Settings.EmulatorName.set("Emu");
  TLastSearch.Emul.FirstAdress = std::make_shared<EmulAdressList>(1);
  TLastSearch.Emul.Reverse = 1;
  Show({Row(0x10)});
  AddAllResults();
  EXPECT_TRUE(TTableInfo.Emul.UseEmulator);
  EXPECT_EQ(TTableInfo.Emul.SystemName, "S");
  EXPECT_EQ(TTableInfo.Emul.EmulatorName, "Emu");
  EXPECT_EQ(TTableInfo.Emul.Reverse, 1);
  EXPECT_EQ(TTableInfo.Emul.FirstAdress, TLastSearch.Emul.FirstAdress);
  Settings.AddressRange = 0;
  Settings.GameSystemName.clear();
  Settings.EmulatorName.clear();
}

}  // namespace
