// The step history in the result grid: showing a step from its files, undo
// and redo across steps, damaged and partial step files, and the grid's keys.
#include "sieve/step_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/encodings.h"
#include "core/language_plugin.h"
#include "core/pass_gate.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, the order the step files are built in here: 5 becomes 05 00.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// Records follow each other with no header, low byte first, AddressRecordSize bytes each. Bits
// above the record size are dropped, so an address wider than a record can't be stored.
Bytes addressFile(const std::vector<std::uint64_t>& addrs) {
  Bytes b;
  for (std::uint64_t a : addrs)
    for (unsigned k = 0; k < AddressRecordSize; ++k) b.push_back(static_cast<std::uint8_t>(a >> (8 * k)));
  return b;
}

// Slots past the list stay zero, so offsets({12, 0}) equals offsets({12}). The list's length is
// not checked against tOffset; keep it within the array.
tOffset offsets(std::initializer_list<std::int32_t> l) {
  tOffset o = {};
  int k = 0;
  for (std::int32_t v : l) o[k++] = v;
  return o;
}

// Each test writes step files into its own work directory, calls ShowFilterPass or undo and redo,
// and then reads the globals and the headless grid that those calls changed.
class StepViewTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // The code under test works on globals, so everything the tests compare starts from a known
  // value here. A test that needs another target, step or setting changes it after this.
  void SetUp() override {
    SetDefaultOptions();
    SetDefaultTypeNames();
    LoadEncodings();
    LanTexts.assign(700, std::string());
    // Each text carries its own number, so an expected "T192 2" tells which text was chosen as
    // well as what was appended to it.
    for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
    Settings.WorkDir.set(work.dir());
    Settings.TargetObject = 0;
    Settings.ModuleAddressing = 0;
    Settings.AddressRange = 0;
    // This is the row cap that the large step test counts on: 5000 results, 1000 of them shown.
    Settings.ResultsShown = 1000;
    Target64Bit = true;
    TargetFilesKind = 0;
    StepCount = 0;
    FoundCount = 0;
    ValueWidth = 0;
    KeepOffsets = false;
    LastWasDump = false;
    HeadlessScan().clear();
    HeadlessGrid() = HeadlessResultsGrid();
    InstallResultsGrid(nullptr);
  }
  // Runs before the fixture's members are destroyed, so the shown rows are closed while the work
  // directory still exists.
  void TearDown() override { ShownStepRows().close(); }

  void put(char letter, std::uint16_t step, const Bytes& b) { PutFile(work.file(ResultFileName(letter, step)), b); }
  // A step of n results at 0x1000 + 0x10 * i with types (4, 1).
  void plainStep(std::uint16_t step, std::uint64_t n) {
    std::vector<std::uint64_t> a;
    Bytes t;
    // The type file opens with a 16-bit character count, 0 here as no result is a text. Two bytes
    // per result follow, so n results take 2 + 2 * n bytes.
    put16(t, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
      a.push_back(0x1000 + 0x10 * i);
      t.push_back(4);
      t.push_back(1);
    }
    put('a', step, addressFile(a));
    put('t', step, t);
  }
  // Gives only the latest text. The list is cleared in SetUp, not between calls in a test, so a
  // call that reports nothing leaves the previous text here.
  std::string status() const {
    auto s = HeadlessScan().statusTexts();
    return s.empty() ? std::string() : s.back();
  }
  // Uses EXPECT with a guard, since gtest's ASSERT macros can't be used in a function that returns
  // a value. On failure the texts come back empty and the caller's comparison still runs.
  ResultRowTexts texts(std::uint64_t i) {
    ResultRowTexts r;
    EXPECT_TRUE(HeadlessGrid().source) << "the grid shows no step";
    if (HeadlessGrid().source) {
      EXPECT_TRUE(HeadlessGrid().source->rowTexts(i, r)) << "row " << i;
    }
    return r;
  }
  TempDir work;
};

// The steps hold 3, 2 and 1 results, so FoundCount alone shows which step's files were read.
TEST_F(StepViewTest, UndoAndRedoWalkTheStepsOnDisk) {
  plainStep(1, 3);
  plainStep(2, 2);
  plainStep(3, 1);
  // Writing files doesn't move the current step; undo has to be told that it starts from step 3.
  StepCount = 3;
  struct Move {
    char what;  // 'u' undo, 'r' redo, or a step number to show
    std::uint16_t step;
    std::uint32_t found;
    std::string status;
  };
  // The rows are one continuous walk: each starts at the step the row before it left, so they
  // can't be reordered or run alone. A refused move repeats the step and count and changes only
  // the status text.
  const Move moves[] = {
      {'u', 2, 2, "T192 2"}, {'u', 1, 3, "T192 1"}, {'u', 1, 3, "T193"},  // nothing before step 1
      {'r', 2, 2, "T192 2"}, {'r', 3, 1, "T192 3"}, {'r', 3, 1, "T194"},  // nothing after step 3
      {'7', 3, 1, "T194"},
  };
  // Anything but 'u' and 'r' is a digit: '7' - '0' asks for step 7, past the last one, which
  // leaves step 3 shown.
  for (const Move& m : moves) {
    if (m.what == 'u')
      UndoFilterPass();
    else if (m.what == 'r')
      RedoFilterPass();
    else
      ShowFilterPass(static_cast<std::uint16_t>(m.what - '0'));
    EXPECT_EQ(StepCount, m.step) << m.what << " to " << m.step;
    EXPECT_EQ(FoundCount, m.found) << m.what << " to " << m.step;
    EXPECT_EQ(status(), m.status) << m.what << " to " << m.step;
  }
  // The current step's own files gone: text 195, the counts stay.
  std::remove(work.file(ResultFileName('a', 3)).c_str());
  ShowFilterPass(3);
  EXPECT_EQ(status(), "T195");
  EXPECT_EQ(StepCount, 3);
  EXPECT_EQ(FoundCount, 1u);
  // A step below the current one that is gone: text 193.
  std::remove(work.file(ResultFileName('a', 1)).c_str());
  ShowFilterPass(1);
  EXPECT_EQ(status(), "T193");
  EXPECT_EQ(StepCount, 3);
}

TEST_F(StepViewTest, ShowsTheFirstRowsOfALargeStepAndCountsThemAll) {
  plainStep(1, 5000);
  // The value width is not stored but follows from the sizes: 20000 bytes over 5000 results gives
  // the 4 expected below.
  put('v', 1, Bytes(5000 * 4, 0));
  ShowFilterPass(1);
  EXPECT_EQ(FoundCount, 5000u);
  EXPECT_EQ(ValueWidth, 4);
  // One row more than the source has: 1000 results make 1001 grid rows, while FoundCount keeps the
  // full 5000.
  EXPECT_EQ(HeadlessGrid().rows, 1001u);
  ASSERT_TRUE(HeadlessGrid().source);
  EXPECT_EQ(HeadlessGrid().source->rowCount(), 1000u);
  EXPECT_EQ(texts(999).Address, "000000004E70");  // 0x1000 + 0x10 * 999
  ResultRowTexts beyond;
  // Row indexes run from 0 to 999; the index equal to rowCount() is already refused, although the
  // step's files hold a result there.
  EXPECT_FALSE(HeadlessGrid().source->rowTexts(1000, beyond));
  EXPECT_EQ(HeadlessScan().foundTexts().back(), " T17 5000 T18");
  EXPECT_EQ(HeadlessGrid().rowHeight, +Settings.ResultsRowHeight);  // a copy: the packed field is unaligned
}

// Addresses are padded with zeros to 8 digits for a 32-bit target and 12 for a 64-bit one, in
// upper case.
TEST_F(StepViewTest, AddressDigitsFollowTheTargetWidth) {
  struct Case {
    bool target64;
    std::uint64_t addr;
    const char* text;
  };
  const Case cases[] = {
      {false, 0x1234AB, "001234AB"},
      {true, 0x1234AB, "0000001234AB"},
      {false, 0xFFFFFFFF, "FFFFFFFF"},
      {true, 0x7FFF12345678ull, "7FFF12345678"},
  };
  for (const Case& c : cases) {
    if (!kBuild64 && c.addr > 0xFFFFFFFF) continue;  // not an address of this build
    put('a', 1, addressFile({c.addr}));
    Target64Bit = c.target64;
    ShowFilterPass(1);
    EXPECT_EQ(texts(0).Address, c.text);
  }
}

TEST_F(StepViewTest, TypeFileForms) {
  // The type file decides the type column and whether the step is a snapshot.
  struct Case {
    const char* what;
    bool present;
    Bytes typ;
    std::string type0;      // type text of row 0
    bool snapshot;
  };
  Bytes text;  // 5 characters; row 0 a zero-ended UTF-16 text, row 1 Integer 2
  // The count 5 leads to the length 12 in the expected description: 5 characters of 2 bytes plus a
  // 2-byte ending zero.
  put16(text, 5);
  text.insert(text.end(), {11, 3, 2, 1});
  // A missing file, a cut header and missing rows fall back to type (4, 1). Only a file that
  // exists with no bytes at all marks a snapshot, so absent and empty must stay distinct.
  const Case cases[] = {
      {"no type file", false, {}, TypeDescription({}, 4, 1, 0, 1, false, 0), false},
      {"a lone header byte", true, {7}, TypeDescription({}, 4, 1, 0, 1, false, 0), false},
      {"header only, rows missing", true, {5, 0}, TypeDescription({}, 4, 1, 0, 1, false, 0), false},
      {"types", true, text, TypeDescription({}, 11, 3, 12, 1, false, 0), false},
      {"empty: a snapshot", true, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away the previous case's type file, so that a case with none really has none, wherever
    // it stands in the table.
    std::remove(work.file(ResultFileName('t', 4)).c_str());
    put('a', 4, addressFile({0x10, 0x20}));
    if (c.present) put('t', 4, c.typ);
    // Set again for each case, because showing a snapshot moves the current step back to 1.
    StepCount = 4;
    // Starts at the opposite of the expected value, so the check fails if ShowFilterPass leaves
    // the flag alone.
    LastWasDump = !c.snapshot;
    ShowFilterPass(4);
    EXPECT_EQ(LastWasDump, c.snapshot);
    if (c.snapshot) {
      EXPECT_EQ(StepCount, 1);
      EXPECT_EQ(FoundCount, 2u * 8);  // address records times 8 on a 64-bit target
      EXPECT_EQ(HeadlessGrid().rows, 2u);
      EXPECT_EQ(HeadlessGrid().source, nullptr);
      EXPECT_EQ(status(), "T192 1");
      continue;
    }
    EXPECT_EQ(StepCount, 4);
    EXPECT_EQ(FoundCount, 2u);
    EXPECT_EQ(texts(0).Type, c.type0);
  }
  // Without this, the comparisons above would also hold if both sides were merely empty.
  EXPECT_NE(TypeDescription({}, 4, 1, 0, 1, false, 0), "");
}

TEST_F(StepViewTest, ModuleColumnFollowsTheListAndSetsModuleAddressing) {
  std::vector<StepModule> modules(2);
  modules[0].FileName = "/usr/lib/libone.so";
  modules[0].Addr = 0x7000;
  modules[0].Size = 0x1000;
  modules[1].FileName = "/opt/game/game";
  modules[1].Addr = 0x400000;
  modules[1].Size = 0x2000;
  WriteModuleList(work.file(ResultFileName('l', 2)), modules);
  put('a', 2, addressFile({0x10, 0x20, 0x30, 0x40}));
  Bytes n;
  // The numbers count from 1: 1 is modules[0] and 2 is modules[1], shown without their folders. 0
  // means no module, and 9 lies past the two in the list.
  for (std::uint32_t v : {1u, 0u, 2u, 9u}) put32(n, v);
  put('n', 2, n);

  ShowFilterPass(2);
  EXPECT_EQ(Settings.ModuleAddressing, 1);
  EXPECT_NE(HeadlessGrid().widths[0], -1);
  EXPECT_EQ(HeadlessGrid().titles[0], "T379");
  const char* names[] = {"libone.so", "", "game", ""};  // 0 and a number beyond the list: empty
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texts(i).Name, names[i]) << "row " << i;

  // Without its list the step shows no module column, and module
  // addressing follows it; files mode keeps its own setting.
  std::remove(work.file(ResultFileName('l', 2)).c_str());
  ShowFilterPass(2);
  EXPECT_EQ(Settings.ModuleAddressing, 0);
  EXPECT_EQ(HeadlessGrid().widths[0], -1);
  EXPECT_EQ(texts(0).Name, "");
  // The list is still gone, so the 1 set next survives only because the target is now files.
  Settings.TargetObject = 1;
  Settings.ModuleAddressing = 1;
  ShowFilterPass(2);
  EXPECT_EQ(Settings.ModuleAddressing, 1);
}

TEST_F(StepViewTest, FileColumnOfAFolderList) {
  std::vector<StepRegion> files(2);
  files[0].FileName = "a.bin";
  files[0].Size = 10;
  files[1].FileName = "sub/b.bin";
  files[1].Size = 20;
  WriteFolderList(work.file(ResultFileName('l', 1)), files);
  put('a', 1, addressFile({0x1, 0x2}));
  Bytes n;
  // The numbers are in reverse order, so a column that followed the row index instead of the file
  // number would fail. Unlike a module's path, the folder part of the name is kept.
  put32(n, 2);
  put32(n, 1);
  put('n', 1, n);
  ShowFilterPass(1);
  EXPECT_EQ(texts(0).Name, "sub/b.bin");
  EXPECT_EQ(texts(1).Name, "a.bin");
}

TEST_F(StepViewTest, PointerChainsShowInTheTypeText) {
  put('a', 1, addressFile({0x100, 0x200}));
  Bytes o;
  put16(o, 2);  // levels
  put16(o, 2);  // width
  // Each record is a level count followed by as many offset slots as the header's levels: {2, 4,
  // 8} uses both, {1, 12, 0} uses one and pads the other.
  for (std::uint16_t v : {2, 4, 8, 1, 12, 0}) put16(o, v);
  put('o', 1, o);
  ShowFilterPass(1);
  EXPECT_TRUE(KeepOffsets);
  EXPECT_EQ(OffsetLevels, 2);
  EXPECT_EQ(OffsetWidth, 2);
  EXPECT_EQ(texts(0).Type, TypeDescription(offsets({4, 8}), 4, 1, 0, 1, true, 2));
  EXPECT_EQ(texts(1).Type, TypeDescription(offsets({12, 0}), 4, 1, 0, 1, true, 1));
  EXPECT_NE(texts(0).Type, texts(1).Type);

  // Width 4, and an empty chain file: one level at offset 0 in every row.
  Bytes o4;
  put16(o4, 1);
  put16(o4, 4);
  // Offsets are signed: 0xFFFFFFF8 read as 32 bits is -8. With one level a record is two 4-byte
  // values, so these four make two records.
  for (std::uint32_t v : {1u, 0xFFFFFFF8u, 1u, 16u}) put32(o4, v);
  put('o', 1, o4);
  ShowFilterPass(1);
  EXPECT_EQ(texts(0).Type, TypeDescription(offsets({-8}), 4, 1, 0, 1, true, 1));
  put('o', 1, {});
  ShowFilterPass(1);
  EXPECT_EQ(OffsetLevels, 1);
  EXPECT_EQ(texts(1).Type, TypeDescription(offsets({0}), 4, 1, 0, 1, true, 1));
  // Records that do not match the addresses are not read.
  put('o', 1, Bytes{2, 0, 2, 0, 1, 0});
  // The header promises 2 levels of width 2, so two results need 12 bytes of records, but only 2
  // follow. The rows then read as they do for an empty chain file.
  ShowFilterPass(1);
  EXPECT_EQ(texts(1).Type, TypeDescription(offsets({0}), 4, 1, 0, 1, true, 1));
}

TEST_F(StepViewTest, EmptyStepClearsTheGrid) {
  // An address file that exists but is empty is a valid step with no results, unlike a missing
  // one, which is refused.
  put('a', 1, {});
  // A leftover row count, to prove that the grid is reset even when there is nothing to show.
  HeadlessGrid().rows = 50;
  ShowFilterPass(1);
  EXPECT_EQ(FoundCount, 0u);
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(HeadlessGrid().rows, 2u);
  EXPECT_EQ(HeadlessGrid().selection[1], -1);
}

TEST(GridKeys, KeyMap) {
  using C = GridKeyCommand;
  struct Case {
    std::uint16_t key;
    bool ctrl, alt;
    C command;
  };
  // Where modifiers overlap, the order of the checks matters: Ctrl+Alt+Left narrows the panel, not
  // the column. Alt+C gives the same command with or without Ctrl, while A and G change theirs.
  const Case cases[] = {
      {'A', true, true, C::SetPointerToAll},   {'G', true, true, C::SetPointerToGroup},
      {'A', false, true, C::AutoApplyOffsetToAll}, {'G', false, true, C::AutoApplyOffsetToGroup},
      {'C', false, true, C::AutoApplyOffsetAndCopy}, {'C', true, true, C::AutoApplyOffsetAndCopy},
      {'M', true, false, C::OpenEditorAtResult}, {'S', true, false, C::SaveThisAddress},
      {kVkLeft, true, false, C::PanelNarrower}, {kVkRight, true, false, C::PanelWider},
      {kVkLeft, true, true, C::PanelNarrower},  // Ctrl+Left comes first
      {kVkUp, false, true, C::RowHigher},      {kVkDown, false, true, C::RowLower},
      {kVkLeft, false, true, C::ColumnNarrower}, {kVkRight, false, true, C::ColumnWider},
      {kVkReturn, false, false, C::AddResults}, {'A', false, false, C::None},
      {'M', false, false, C::None},            {kVkUp, false, false, C::None},
      {'S', false, true, C::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Grid1KeyCommand(c.key, c.ctrl, c.alt), c.command)
        << c.key << (c.ctrl ? " ctrl" : "") << (c.alt ? " alt" : "");
  EXPECT_TRUE(GridKeyClears(C::RowHigher));
  EXPECT_TRUE(GridKeyClears(C::ColumnWider));
  EXPECT_FALSE(GridKeyClears(C::PanelWider));
  EXPECT_FALSE(GridKeyClears(C::AddResults));
}

TEST(GridKeys, RowHeightAndColumnWidthLimits) {
  using C = GridKeyCommand;
  struct Case {
    C command;
    int before, after;
  };
  // Heights move by one and stop at 10 and 250. A height of 0 stays 0 rather than growing to 1.
  const Case rows[] = {{C::RowHigher, 249, 250}, {C::RowHigher, 250, 250}, {C::RowHigher, 0, 0},
                       {C::RowHigher, 16, 17},   {C::RowLower, 11, 10},    {C::RowLower, 10, 10}};
  for (const Case& c : rows) EXPECT_EQ(GridRowHeightAfter(c.command, c.before), c.after) << c.before;
  // Widths stop at 5 and 1024; the pairs test the last step that still moves and the first that
  // doesn't.
  const Case cols[] = {{C::ColumnNarrower, 6, 5}, {C::ColumnNarrower, 5, 5}, {C::ColumnWider, 1023, 1024},
                       {C::ColumnWider, 1024, 1024}};
  for (const Case& c : cols) EXPECT_EQ(GridColumnWidthAfter(c.command, c.before), c.after) << c.before;
}

}  // namespace
