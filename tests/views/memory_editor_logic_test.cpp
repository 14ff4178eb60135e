// The memory editor without its window: the grid's texts over a fake target,
// the edit rules, the area commands, the table commands and moving.
#include "views/memory_editor_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_target.h"
#include "core/language_plugin.h"
#include "core/memory_source.h"
#include "core/pass_gate.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/result_files.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "table/pointer_commands.h"
#include "table/table_entries.h"
#include "table/table_testing.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace {

using testsupport::FakeMemorySource;

// Each test places bytes in a fake memory source, points the editor at an address, refreshes, and
// compares cell texts or the bytes written back. In the grid, row 0 holds titles, column 0
// addresses, columns 1 to N values and column N+1 text, so with 16 columns cell (c, r) starts at
// StartInEditor + (r - 1) * 16 + (c - 1). Edits run through BeginEdit and CompleteEdit, while area
// and table commands read Selection, which is ordered left, top, right, bottom. A derived fixture
// adds a work directory for moving through result files, and one test swaps the fake source for a
// real file. The editor shares the installed source, settings, regions and table with the rest of
// the program, so the fixture resets them for every test.
std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t from = 0x41) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + i);
  return v;
}

class MemoryEditorLogic : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // The defaults come first because later lines build on them. Each language text is made distinct
  // by its index, so a wrong index shows up in a comparison. The tests count on the 16 by 4 grid
  // set at the end.
  void SetUp() override {
    SetDefaultOptions();
    ResetTargetState();
    LanTexts.assign(600, std::string());
    for (int i = 0; i < 600; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
    SetDefaultTypeNames();
    testing_hooks::ResetTableState();
    InstallMemorySource(&mem);
    // Writes are logged so that tests can tell "nothing written" from "the same bytes written
    // again", which comparing memory alone cannot.
    mem.logWrites();
    Settings.TargetObject = 0;
    LastWasDump = false;
    FoundCount = 0;
    ScanRegions.clear();
    RegionCount = 0;
    HeadlessGrid().setRowCount(2);
    HeadlessGrid().showRows(nullptr);
    ed.SetColumns(16);
    ed.SetLines(4);
  }
  // The source is taken out while mem still exists, as the global pointer would otherwise outlive
  // the fixture. The result files are closed here too, before a derived fixture's directory goes
  // away.
  void TearDown() override {
    InstallMemorySource(nullptr);
    CloseEditorResultFiles();
    ScanRegions.clear();
    RegionCount = 0;
  }
  // The index counts from the start of the block added at base, not from the editor's view.
  std::uint8_t byteAt(std::uint64_t base, std::size_t i) { return mem.bytesAt(base)[i]; }

  FakeMemorySource mem;
  TMemoryEditor ed;
};

TEST_F(MemoryEditorLogic, HeaderAddressesAndOverlappingCells) {
  mem.add(0x1000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                   0x11, 0x12, 0x13, 0x14});
  ed.StartInEditor = 0x1000;
  ed.TypeEditor = 2;  // 2 bytes
  ed.HexView = true;
  // The arguments name a cell being edited; -1, -1 names none.
  ed.RefreshEditor(-1, -1);
  EXPECT_EQ(ed.Cell(0, 0), LanText(121));
  EXPECT_EQ(ed.Cell(1, 0), "00");
  EXPECT_EQ(ed.Cell(16, 0), "0F");
  EXPECT_EQ(ed.Cell(17, 0), TypeNames[10]);
  EXPECT_EQ(ed.Cell(0, 1), "00001000");
  EXPECT_EQ(ed.Cell(0, 2), "00001010");
  // Neighbouring cells start one byte apart and overlap.
  EXPECT_EQ(ed.Cell(1, 1), "0201");
  EXPECT_EQ(ed.Cell(2, 1), "0302");
  // The last column begins at offset 15 and takes its second byte, 0x11, from the next row, so a
  // row's read must reach past its 16 bytes.
  EXPECT_EQ(ed.Cell(16, 1), "1110");
  // Row 2 holds 4 bytes: three 2-byte cells fit, the rest are unread.
  EXPECT_EQ(ed.Cell(3, 2), "1413");
  // This cell would need offsets 3 and 4 of the row, but only offsets 0 to 3 exist.
  EXPECT_EQ(ed.Cell(4, 2), "XX");
  EXPECT_EQ(ed.Cell(16, 2), "XX");
  // Row 3 lies outside every region: the cell path finds nothing either.
  EXPECT_EQ(ed.Cell(1, 3), "XX");
  EXPECT_EQ(ed.Cell(17, 3), std::string(16, ' '));
  // The byte order is the current cell's.
  ed.CurReverse = true;
  ed.RefreshEditor(-1, -1);
  EXPECT_EQ(ed.Cell(1, 1), "0102");
  // A 64-bit target widens the address column from 8 to 12 digits.
  Target64Bit = true;
  ed.RefreshEditor(-1, -1);
  EXPECT_EQ(ed.Cell(0, 1), "000000001000");
}

TEST_F(MemoryEditorLogic, TextColumnShowsEveryByteReadAndBlanksForZeroAndUnread) {
  std::vector<std::uint8_t> bytes = Counting(19);
  bytes[1] = 0;
  mem.add(0x2000, bytes);
  ed.StartInEditor = 0x2000;
  ed.TypeEditor = 4;  // 4 bytes: row 2 has 3 bytes, no cell fits
  ed.RefreshEditor(-1, -1);
  EXPECT_EQ(ed.Cell(17, 1), "A CDEFGHIJKLMNOP");
  // The three bytes left in the row are 0x51 to 0x53, shown as text although no 4-byte cell fits;
  // 13 blanks fill the row up to 16.
  EXPECT_EQ(ed.Cell(17, 2), "QRS             ");
  for (int c = 1; c <= 16; ++c) EXPECT_EQ(ed.Cell(c, 2), "XX") << c;
  EXPECT_NE(ed.Cell(1, 1), "XX");
}

TEST_F(MemoryEditorLogic, FirstUnreadableByteTakesTheCellPath) {
  // The row starts one byte before the region: the row read gets nothing.
  mem.add(0x3001, Counting(64));
  ed.StartInEditor = 0x3000;
  ed.TypeEditor = 1;
  ed.HexView = false;
  ed.RefreshEditor(-1, -1);
  EXPECT_EQ(ed.Cell(1, 1), "XX");
  EXPECT_EQ(ed.Cell(2, 1), std::to_string(0x41));
  // Column 16 is address 0x300F, which is index 14 of a block that starts at 0x3001.
  EXPECT_EQ(ed.Cell(16, 1), std::to_string(0x41 + 14));
  EXPECT_EQ(ed.Cell(17, 1), " ABCDEFGHIJKLMNO");
  EXPECT_EQ(ed.Cell(1, 2), std::to_string(0x41 + 15));
}

TEST_F(MemoryEditorLogic, EditedCellSurvivesRefreshes) {
  mem.add(0x1000, Counting(64));
  ed.StartInEditor = 0x1000;
  ed.RefreshEditor(-1, -1);
  // One cell is taken from each kind of column: address, value and text.
  for (auto [col, row] : {std::pair{0, 1}, {3, 2}, {17, 3}}) {
    ed.BeginEdit(col, row);
    ed.SetCellText(col, row, "typed");
    ed.RefreshEditor(col, row);
    EXPECT_EQ(ed.Cell(col, row), "typed") << col;
    ed.CancelEdit();
    // Cancelling brings back the shown text at once, without another refresh.
    EXPECT_NE(ed.Cell(col, row), "typed");
  }
}

// One typed text for a value cell, with the type and input base it is read in.
struct EditCase {
  const char* name;
  std::uint8_t type;
  bool hexEdit;
  std::string text;
  std::vector<std::uint8_t> expect;  // bytes at the cell; empty: refused
};

TEST_F(MemoryEditorLogic, ValueCellEditRules) {
  // Values are stored little-endian: 16909060 is 0x01020304, giving 4, 3, 2, 1, and -2 in three
  // bytes is FE FF FF. As hexadecimal, 10+10 is 0x20. The float 2.5 is 0x40200000, so its bytes
  // end in 0x20, 0x40.
  const std::vector<EditCase> cases = {
      {"byte 300 refused", 1, false, "300", {}},
      {"byte 255", 1, false, "255", {0xFF}},
      {"hex ff", 1, true, "ff", {0xFF}},
      {"hex 10", 1, true, "10", {0x10}},
      {"decimal 10", 1, false, "10", {10}},
      {"an emptied number writes nothing", 1, true, "", {}},
      {"a lone minus writes nothing, as an emptied number", 4, false, "-", {}},
      {"a lone minus in a float cell writes nothing", 8, true, "-", {}},
      {"4 bytes", 4, false, "16909060", {4, 3, 2, 1}},
      {"not a number", 4, false, "xyz", {}},
      {"word hex", 2, true, "1234", {0x34, 0x12}},
      {"3 bytes", 3, false, "-2", {0xFE, 0xFF, 0xFF}},
      // Under the window's hexadecimal input every bare number of the text
      // is hexadecimal, a marked one too, and a float's point keeps it decimal.
      {"hex marked", 1, true, "10h", {0x10}},
      {"hex expression", 1, true, "10+10", {0x20}},
      {"hex float with a point", 6, true, "2.5", {0x00, 0x00, 0x20, 0x40}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The block is filled afresh for every case, so a write from the case before cannot pass for
    // one of this case.
    mem.add(0x1000, std::vector<std::uint8_t>(64, 0xEE));
    Settings.HexadecimalEdit = 0;
    ed.StartInEditor = 0x1000;
    ed.TypeEditor = c.type;
    ed.HexEdit = c.hexEdit;
    ed.HexView = false;
    ed.RefreshEditor(-1, -1);
    ed.BeginEdit(3, 2);
    const std::string before = ed.Cell(3, 2);
    ed.CompleteEdit(c.text);
    // Cell (3, 2) lies one row of 16 bytes down and two bytes in, at offset 0x12.
    const std::uint64_t at = 0x10 + 2;
    if (c.expect.empty()) {
      EXPECT_EQ(ed.Cell(3, 2), before);
      for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(byteAt(0x1000, i), 0xEE) << i;
    } else {
      // Besides the value itself, the bytes on either side are checked, which catches a write of
      // the wrong width or at the wrong offset.
      for (std::size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(byteAt(0x1000, at + i), c.expect[i]) << i;
      EXPECT_EQ(byteAt(0x1000, at + c.expect.size()), 0xEE);
      EXPECT_EQ(byteAt(0x1000, at - 1), 0xEE);
    }
  }
}

TEST_F(MemoryEditorLogic, TextColumnWritesOneBytePerChangedCharacter) {
  mem.add(0x1000, std::vector<std::uint8_t>(48, 'a'));
  ed.StartInEditor = 0x1000;
  ed.RefreshEditor(-1, -1);
  const int reads = mem.reads();
  (void)reads;
  ed.BeginEdit(17, 2);
  std::string t = ed.Cell(17, 2);
  t[2] = 'b';
  ed.CompleteEdit(t);
  // Only offset 18 may differ: 16 for the second row plus 2 for the third character.
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(byteAt(0x1000, i), i == 16 + 2 ? 'b' : 'a') << i;
  EXPECT_EQ(ed.Cell(17, 2).substr(0, 4), "aaba");
  // A text longer than before counts its new characters as changed.
  mem.add(0x1000, std::vector<std::uint8_t>(48, 0));
  ed.RefreshEditor(-1, -1);
  ed.BeginEdit(17, 1);
  ed.CompleteEdit(std::string(16, ' ') + "");
  EXPECT_EQ(byteAt(0x1000, 0), 0) << "blanks shown for zero bytes are not written back";
}

TEST_F(MemoryEditorLogic, AddressCellMovesTheView) {
  mem.add(0x1000, Counting(64));
  ed.StartInEditor = 0x4000;
  ed.RefreshEditor(-1, -1);
  ed.BeginEdit(0, 3);
  ed.CompleteEdit("00001000");
  // The typed address stays in the row it was typed in: row 3 shows 0x1000, so the view starts two
  // rows earlier, at 0x1000 - 0x20.
  EXPECT_EQ(ed.StartInEditor, 0xFE0u);
  EXPECT_EQ(ed.Cell(0, 3), "00001000");
  EXPECT_EQ(ed.Cell(1, 3), "41");
  // A letter G..Z puts the old text back; a text that is no number changes nothing.
  for (const char* bad : {"0000G000", "", "12 4"}) {
    ed.BeginEdit(0, 1);
    ed.CompleteEdit(bad);
    EXPECT_EQ(ed.StartInEditor, 0xFE0u) << bad;
    EXPECT_EQ(ed.Cell(0, 1), "00000FE0") << bad;
  }
}

// An open edit belongs to the bytes it began on. A move of the view cancels
// it, so the commit that follows (Enter) writes nothing at the new place; a
// refresh in place keeps it, and it then writes once, where it began.
TEST_F(MemoryEditorLogic, AnOpenEditWritesOnlyWhereItBegan) {
  using Write = FakeMemorySource::Write;
  // A way to refresh or move the view during an open edit. The action is a plain function pointer,
  // so its lambdas can capture nothing and take the editor as an argument.
  struct Move {
    const char* name;
    void (*run)(TMemoryEditor&);
    bool moves;
  };
  const Move moves[] = {
      {"refresh in place", [](TMemoryEditor& e) { e.RefreshEditor(-1, -1); }, false},
      {"a row down", [](TMemoryEditor& e) { e.StepRows(1); }, true},
      {"a row up", [](TMemoryEditor& e) { e.StepRows(-1); }, true},
      {"a page down", [](TMemoryEditor& e) { e.StepRows(e.CountLinesInEditor); }, true},
      {"first", [](TMemoryEditor& e) { e.DoMoving(1, 0); }, true},
      {"previous", [](TMemoryEditor& e) { e.DoMoving(2, 0); }, true},
      {"next", [](TMemoryEditor& e) { e.DoMoving(3, 0); }, true},
      {"last", [](TMemoryEditor& e) { e.DoMoving(4, 0); }, true},
      {"go to", [](TMemoryEditor& e) { e.SetCurrent("3"); }, true},
      {"to an address", [](TMemoryEditor& e) { e.SetAddr("5000"); }, true},
      {"fewer columns", [](TMemoryEditor& e) { e.SetColumns(8); }, true},
  };
  // An edit to leave open during the move, with the text to type made from the text shown.
  struct CellEdit {
    const char* name;
    int col;
    std::string (*typed)(const std::string& shown);
    Write expect;  // the write of a commit where the edit began
  };
  const CellEdit edits[] = {
      // Row 2 starts at 0x3010; its third character is at 0x3012.
      {"text cell", 17, [](const std::string& shown) { std::string t = shown; t[2] = 'z'; return t; },
       {0x3012, {'z'}}},
      {"value cell", 3, [](const std::string&) { return std::string("5a"); }, {0x3012, {0x5A}}},
  };
  for (const Move& m : moves) {
    for (const CellEdit& c : edits) {
      SCOPED_TRACE(std::string(m.name) + ", " + c.name);
      // Three memory blocks; the view is at the second.
      ScanRegions.assign(3, TypeMapProcess{});
      // The blocks start at 0x1000, 0x3000 and 0x5000 and are filled from different first bytes,
      // so every move lands on readable memory where a stray write would succeed and be logged.
      for (std::uint64_t i = 0; i < 3; ++i) {
        const std::uint64_t base = 0x1000 + 0x2000 * i;
        mem.add(base, Counting(0x100, static_cast<std::uint8_t>(0x41 + i)));
        ScanRegions[i].Addr = base;
        ScanRegions[i].Size = 0x100;
      }
      RegionCount = 3;
      // The "fewer columns" move leaves 8 columns behind, so the width is set again for each pair.
      ed.SetColumns(16);
      ed.MovingMode = 2;
      // Block numbers count from 1, so 2 is the block at 0x3000, with one to move to on either
      // side.
      ed.CurMemBlock = 2;
      ed.Row = 2;
      ed.TypeEditor = 1;
      ed.HexEdit = true;
      ed.StartInEditor = 0x3000;
      ed.RefreshEditor(-1, -1);
      // The log is emptied just before the edit, so that what it holds afterwards comes from this
      // pair alone.
      mem.clearWrites();

      ed.BeginEdit(c.col, 2);
      // The text is made before the move, while the cell still shows the bytes the edit began on.
      const std::string typed = c.typed(ed.Cell(c.col, 2));
      m.run(ed);
      ed.CompleteEdit(typed);  // Enter after the move
      if (m.moves) {
        // The streamed message is evaluated only if the check fails, so front() is not called on
        // an empty log.
        EXPECT_TRUE(mem.writes().empty()) << "written at " << std::hex << mem.writes().front().addr;
        EXPECT_FALSE(ed.Editing());
      } else {
        // Comparing the whole log also rules out a second write.
        EXPECT_EQ(mem.writes(), std::vector<Write>{c.expect});
      }
    }
  }
}

// Opening a cell's edit and leaving it with the text shown writes nothing:
// the text may be rounded, or read otherwise than it was shown.
TEST_F(MemoryEditorLogic, AnUnchangedEditWritesNothing) {
  // Bytes whose shown text could come back as other bytes if it were read again.
  struct Case {
    const char* name;
    int col;
    std::uint8_t type;
    bool hexView, hexEdit;
    std::vector<std::uint8_t> bytes;  // at the cell
  };
  // Copies a value's own bytes, in the byte order of the machine running the test.
  auto bytesOf = [](auto v) {
    std::vector<std::uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  // Byte 42 shows why the text must not be read again: shown in decimal as 42 but typed as
  // hexadecimal, it would become 0x42, which is 66. Floats could lose digits, and the zero in the
  // text column appears as a blank.
  const std::vector<Case> cases = {
      {"byte 42 shown decimal, typed hexadecimal", 3, 1, false, true, {42}},
      {"4 bytes 42 shown decimal, typed hexadecimal", 3, 4, false, true, bytesOf(std::int32_t{42})},
      {"8 bytes shown hexadecimal", 3, 5, true, true, bytesOf(std::int64_t{-2})},
      {"4-byte float", 3, 6, false, true, bytesOf(1.2345678f)},
      {"8-byte float", 3, 8, false, false, bytesOf(1.23456789012345678)},
      {"text", 3, 10, false, false, {'a', 'b', 'c', 'd'}},
      {"text column", 17, 1, false, true, {'a', 0, 0x7F, 0xE9}},
      {"address column", 0, 1, false, true, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> region(64, 0x20);
    // Offset 0x12 is cell (3, 2); the text column case edits the same row, which begins two bytes
    // earlier.
    std::copy(c.bytes.begin(), c.bytes.end(), region.begin() + 0x12);
    mem.add(0x1000, region);
    ed.StartInEditor = 0x1000;
    ed.TypeEditor = c.type;
    // The text type has no fixed width, so its cell is given the four characters placed there.
    ed.SizeEditor = 4;
    ed.HexView = c.hexView;
    ed.HexEdit = c.hexEdit;
    ed.RefreshEditor(-1, -1);
    mem.clearWrites();
    ed.BeginEdit(c.col, 2);
    const std::string shown = ed.Cell(c.col, 2);
    ed.CompleteEdit(shown);
    EXPECT_TRUE(mem.writes().empty()) << "shown as " << shown;
    EXPECT_EQ(ed.Cell(c.col, 2), shown);
    // The address column must not move the view either when its own text is committed.
    EXPECT_EQ(ed.StartInEditor, 0x1000u);
    EXPECT_FALSE(ed.Editing());
  }
}

TEST_F(MemoryEditorLogic, SetAreaWritesOverlappingValuesInOrder) {
  mem.add(0x1000, std::vector<std::uint8_t>(32, 0));
  ed.StartInEditor = 0x1000;
  ed.CurTypeEditor = 4;
  ed.Selection = {1, 1, 3, 1};
  ed.SetArea("01020304h");
  // The value's bytes 4, 3, 2, 1 are written at offsets 0, 1 and 2 in turn. Each later cell
  // overwrites all but the first byte of the one before, leaving 4, 4, 4, 3, 2, 1.
  const std::vector<std::uint8_t> expect = {4, 4, 4, 3, 2, 1, 0};
  for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(byteAt(0x1000, i), expect[i]) << i;
  // A selection that starts outside the value columns writes nothing.
  ed.Selection = {0, 2, 3, 2};
  ed.SetArea("7");
  EXPECT_EQ(byteAt(0x1000, 16), 0);
  // Not a value of the current cell's type: nothing written.
  ed.CurTypeEditor = 1;
  // 999 does not fit the one byte of the current cell's type.
  ed.Selection = {1, 2, 2, 2};
  ed.SetArea("999");
  EXPECT_EQ(byteAt(0x1000, 16), 0);
}

TEST_F(MemoryEditorLogic, CopyTheAreaHoldsWholeRowsOnly) {
  struct Case {
    const char* name;
    int n, type, top, bottom, left, right;
    std::uint64_t readable;  // bytes readable from StartInEditor
    int colArea, rows;
  };
  // A row's bytes are the selected columns plus the cell size less one: 250 + 10 - 1 = 259.
  // Fifteen such rows make 3885 bytes, and the other five selected rows are dropped. In the second
  // case the rows start at offsets 64, 80 and 96; row 7 needs bytes 96 to 99 of only 98 readable,
  // so two rows are held.
  const std::vector<Case> cases = {
      {"10-byte cells over 250 columns", 250, 9, 1, 20, 1, 250, 1 << 16, 259, 15},
      {"read fails at row 7", 16, 1, 5, 9, 1, 4, 16 * 6 + 2, 4, 2},
      {"one byte", 16, 1, 1, 1, 3, 3, 64, 1, 1},
      {"address column", 16, 1, 1, 3, 0, 3, 64, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new editor for each case holds no area copied by the case before.
    TMemoryEditor e;
    e.SetColumns(c.n);
    e.SetLines(20);
    e.TypeEditor = static_cast<std::uint8_t>(c.type);
    FakeMemorySource m;
    m.add(0x10000, Counting(c.readable, 0));
    testsupport::ScopedMemorySource mGuard(&m);
    e.StartInEditor = 0x10000;
    e.Selection = {c.left, c.top, c.right, c.bottom};
    e.CopyTheArea();
    EXPECT_EQ(e.RowArea, c.rows);
    // With the address column selected only the row count is checked, as no column width is
    // defined there.
    if (c.left >= 1) {
      EXPECT_EQ(e.ColArea, c.colArea);
      EXPECT_EQ(e.NumArea, c.rows * c.colArea);
    }
    InstallMemorySource(&mem);
  }
}

TEST_F(MemoryEditorLogic, InsertWritesTheCopiedRowsAtTheSelection) {
  mem.add(0x1000, Counting(16 * 6 + 2, 0));
  ed.SetLines(10);
  ed.StartInEditor = 0x1000;
  // Nothing copied yet: nothing written.
  ed.Selection = {1, 1, 1, 1};
  // A copy, not a reference, because the later insert changes the block it is compared with.
  std::vector<std::uint8_t> before = mem.bytesAt(0x1000);
  ed.InsertTheArea();
  EXPECT_EQ(mem.bytesAt(0x1000), before);
  // Rows 5.. copied; row 7 lies partly past the region: 2 rows held.
  ed.Selection = {2, 5, 4, 9};
  ed.CopyTheArea();
  ASSERT_EQ(ed.RowArea, 2);
  ed.Selection = {1, 1, 1, 1};
  ed.InsertTheArea();
  const auto& after = mem.bytesAt(0x1000);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(after[static_cast<std::size_t>(k * 16 + i)], before[static_cast<std::size_t>((4 + k) * 16 + 1 + i)]);
  // Offset 32 begins the third row, just past the two rows inserted.
  EXPECT_EQ(after[2 * 16], before[2 * 16]) << "only the copied rows are written";
}

TEST_F(MemoryEditorLogic, AddToTheTableOnceWithTheCurrentCellsType) {
  mem.add(0x1000, Counting(64));
  ed.StartInEditor = 0x1000;
  ed.CurTypeEditor = 4;
  // The view's type differs from the current cell's type, so the entry's type shows which of the
  // two was used.
  ed.TypeEditor = 1;
  ed.Selection = {0, 2, 0, 2};  // the address column: the row's address
  ed.AddToTheTable();
  // The second call finds the same address in the table and adds nothing.
  ed.AddToTheTable();
  ASSERT_EQ(ElemCount(), 1u);
  EXPECT_EQ(FirstElem()->Addr, 0x1010u);
  EXPECT_EQ(FirstElem()->IDtype, 4);
  // A block of cells: one entry per cell, row by row.
  ed.Selection = {2, 3, 3, 4};
  // Rows 3 and 4 start at 0x1020 and 0x1030, and columns 2 and 3 add 1 and 2, giving four entries
  // besides the first.
  ed.AddToTheTable();
  ASSERT_EQ(ElemCount(), 5u);
  std::vector<std::uint64_t> addrs;
  for (const auto& node : ElemList) addrs.push_back(node->item.Addr);
  EXPECT_EQ(addrs, (std::vector<std::uint64_t>{0x1010, 0x1021, 0x1022, 0x1031, 0x1032}));
}

TEST_F(MemoryEditorLogic, SaveThisPointerKeepsTheCellAddress) {
  ed.StartInEditor = 0x1000;
  ed.Col = 5, ed.Row = 2;
  ed.goSaveThisPointer();
  // Row 2 adds 0x10 and column 5 adds 4; no memory is needed, as only the address is worked out.
  EXPECT_EQ(SavingAddress, 0x1014u);
  EXPECT_EQ(SavingBase, 0x1014u);
  EXPECT_EQ(SavingLevel, 1);
  ed.Col = 17;
  ed.goSaveThisPointer();
  // The text column has no byte offset of its own, so it stands for the start of the row.
  EXPECT_EQ(SavingAddress, 0x1010u);
}

TEST_F(MemoryEditorLogic, AddressAndSumEdits) {
  struct Case {
    bool wide;
    std::string address, sum, expect;
  };
  // The address is hexadecimal, but the sum is decimal unless marked: 0x1000 - 10 is 0xFF6, while
  // 10h adds 0x10. Without a value the address text comes back as it was typed, not padded to 8
  // digits. A negative result wraps around at the width of the build's addresses.
  const std::vector<Case> cases = {
      {false, "1000", "-10", "00000FF6"},
      {false, "1000", "10h", "00001010"},
      {false, "1000", "", "1000"},
      {false, "1000", "+", "1000"},      // no value: the address stays
      {false, "1000", "(2", "1000"},
      // The i386 build's addresses are 32-bit: reading stops before a carry past them.
      {true, "7FF000000000", "4*4", kBuild64 ? "7FF000000010" : "00007FF00010"},
      {false, "0", "-1", kBuild64 ? "FFFFFFFFFFFFFFFF" : "FFFFFFFF"},
  };
  for (const Case& c : cases) {
    Target64Bit = c.wide;
    EXPECT_EQ(ed.SetSum(c.address, c.sum), c.expect) << c.address << " + " << c.sum;
  }
  Target64Bit = false;
  // Eight digits is a minimum width, so on a 64-bit build the carry gives a ninth digit; on a
  // 32-bit build it wraps to zero.
  EXPECT_EQ(ed.SpinAddress("FFFFFFFF", 1), kBuild64 ? "100000000" : "00000000");
  EXPECT_EQ(ed.SpinAddress("00000000", -1), kBuild64 ? "FFFFFFFFFFFFFFFF" : "FFFFFFFF");
  ed.SetAddr("12AbZ9");
  EXPECT_EQ(ed.StartInEditor, 0x12ABu) << "reading stops at the first other character";
  ed.SetAddr("");
  EXPECT_EQ(ed.StartInEditor, 0u);
  EXPECT_EQ(TMemoryEditor::FilterAddressChar('c'), 'C');
  // A refused character comes back as 27; an accepted letter comes back in upper case, and
  // backspace passes unchanged.
  EXPECT_EQ(TMemoryEditor::FilterAddressChar('g'), 27);
  EXPECT_EQ(TMemoryEditor::FilterAddressChar('\b'), '\b');
  EXPECT_EQ(TMemoryEditor::FilterSumChar('h'), 'H');
  EXPECT_EQ(TMemoryEditor::FilterSumChar('g'), 27);
  EXPECT_EQ(TMemoryEditor::FilterSumChar('('), '(');
}

TEST_F(MemoryEditorLogic, KeysStepAndGrowWithinTheGrid) {
  ed.StartInEditor = 0x20;
  // Going back 64 bytes from 0x20 would pass zero, so the view stops there instead of wrapping to
  // the top of the address range.
  ed.StepRows(-4);  // a page of 4 rows is 64 bytes: stops at 0
  EXPECT_EQ(ed.StartInEditor, 0u);
  ed.StepRows(-1);
  EXPECT_EQ(ed.StartInEditor, 0u);
  ed.StepRows(4);
  EXPECT_EQ(ed.StartInEditor, 0x40u);
  ed.Selection = {16, 1, 16, 1};
  // Column 16 is the last value column, so the selection cannot grow into the text column.
  EXPECT_FALSE(ed.GrowRight());
  EXPECT_TRUE(ed.GrowLeft());
  EXPECT_EQ(ed.Selection.Left, 15);
  // Row 1 is the first data row; above it are only the titles.
  EXPECT_FALSE(ed.GrowUp());
  EXPECT_TRUE(ed.GrowDown());
  // Four is the number of lines set by the fixture, so no row is left below.
  ed.Selection.Bottom = 4;
  EXPECT_FALSE(ed.GrowDown());
  ed.Selection = {17, 1, 17, 1};
  EXPECT_FALSE(ed.GrowLeft()) << "the text column does not grow";
}

TEST_F(MemoryEditorLogic, MouseSelectionCornerRule) {
  // The current cell before the move, the cell under the pointer, and the current cell expected
  // afterwards.
  struct Case {
    int col, row;    // current cell before the move
    int acol, arow;  // under the pointer
    int curCol, curRow;
  };
  // Start cell (5, 2).
  const std::vector<Case> cases = {
      {5, 2, 7, 3, 7, 2},  // down right: (ACol, start row)
      {5, 2, 3, 1, 5, 1},  // up left: (start col, ARow)
      {5, 2, 7, 1, 7, 1},  // up right: the cell under the pointer
      {5, 2, 3, 3, 5, 2},  // down left: the start cell
  };
  for (const Case& c : cases) {
    ed.Col = c.col, ed.Row = c.row;
    ed.DragSelection(5, 2, c.acol, c.arow);
    EXPECT_EQ(ed.Col, c.curCol) << c.acol << "," << c.arow;
    EXPECT_EQ(ed.Row, c.curRow) << c.acol << "," << c.arow;
    // Whatever the direction of the drag, the selection is the ordered rectangle between the start
    // cell and the pointer.
    EXPECT_EQ(ed.Selection.Left, std::min(5, c.acol));
    EXPECT_EQ(ed.Selection.Right, std::max(5, c.acol));
    EXPECT_EQ(ed.Selection.Top, std::min(2, c.arow));
    EXPECT_EQ(ed.Selection.Bottom, std::max(2, c.arow));
  }
  // The address and text columns leave the selection as it is.
  const EditorSelection before = ed.Selection;
  ed.DragSelection(5, 2, 0, 3);
  ed.DragSelection(5, 2, 17, 3);
  EXPECT_EQ(ed.Selection.Left, before.Left);
  EXPECT_EQ(ed.Selection.Right, before.Right);
}

// Adds a work directory with address files, for moves through search results.
class MemoryEditorMoving : public MemoryEditorLogic {
 protected:
  void SetUp() override {
    // The base set-up must run first, because it loads the default settings that are then changed
    // here.
    MemoryEditorLogic::SetUp();
    Settings.WorkDir.set(dir.dir());
    Settings.ModuleAddressing = 0;
    StepCount = 1;
  }
  // Writes addresses as consecutive 8-byte records to the file of the current step, so StepCount
  // must be set before the call.
  void writeAddresses(const std::vector<std::uint64_t>& addrs) {
    std::ofstream out(dir.file(ResultFileName('a', StepCount)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(addrs.data()), static_cast<std::streamsize>(addrs.size() * 8));
  }
  // As a member, the directory outlives TearDown, which closes the editor's files inside it.
  testsupport::TempDir dir{"editor"};
};

TEST_F(MemoryEditorMoving, ResultsBeyondTheGridComeFromTheAddressFile) {
  writeAddresses({0x1000, 0x2000, 0x3000});
  FoundCount = 3;
  ed.MovingMode = 0;
  ed.CurSearchResult = 1;
  // With row 2 selected the view starts 16 bytes before the result, so 0x2000 gives 0x1FF0.
  ed.Row = 2;  // the target address stays in the selected row
  // The first argument picks the move: 1 first, 2 previous, 3 next, 4 last, and 5 the item whose
  // number is the second argument.
  ed.DoMoving(3, 0);
  EXPECT_EQ(ed.CurSearchResult, 2u);
  EXPECT_EQ(ed.StartInEditor, 0x2000u - 16);
  EXPECT_TRUE(EditorResultFilesOpen());
  ed.DoMoving(4, 0);
  EXPECT_EQ(ed.StartInEditor, 0x3000u - 16);
  ed.DoMoving(3, 0);
  EXPECT_EQ(ed.CurSearchResult, 3u) << "Next at the last item stays";
  ed.DoMoving(5, 7);
  EXPECT_EQ(ed.CurSearchResult, 3u) << "a number above the count is refused";
  ed.DoMoving(1, 0);
  EXPECT_EQ(ed.StartInEditor, 0x1000u - 16);
  // Another editor closed: the files are opened again on the next move.
  CloseEditorResultFiles();
  EXPECT_FALSE(EditorResultFilesOpen());
  ed.DoMoving(5, 2);
  EXPECT_EQ(ed.StartInEditor, 0x2000u - 16);
}

TEST_F(MemoryEditorMoving, EmptyModesAndFewerResultsMoveNothing) {
  struct Case {
    const char* name;
    std::uint32_t found;
    bool dump;
    std::uint32_t position;
  };
  writeAddresses({0x1000, 0x2000});
  for (const Case& c : {Case{"no results", 0, false, 1}, Case{"after a snapshot", 4096, true, 1},
                        Case{"fewer results", 2, false, 5}}) {
    SCOPED_TRACE(c.name);
    FoundCount = c.found;
    LastWasDump = c.dump;
    ed.MovingMode = 0;
    ed.CurSearchResult = c.position;
    ed.StartInEditor = 0x7000;
    const EditorMovingState m = ed.ChangeMoving(0);
    // After a snapshot the found count is no list of addresses, so the total is 0 even with 4096
    // found.
    EXPECT_EQ(m.Total, c.dump ? 0u : c.found);
    if (c.position > m.Total) {
      // A position past the total is reset to 0, meaning no item; position 5 of 2 results ends
      // there just as 1 of 0 does.
      EXPECT_EQ(ed.CurSearchResult, 0u);
    }
    ed.DoMoving(2, 0);  // Previous from 0 must not read record -1
    // Item numbers start at 1, so going to 0 is refused too.
    ed.DoMoving(5, 0);
    EXPECT_EQ(ed.StartInEditor, 0x7000u);
    // First and Last are tried only for an empty list; with two results they would rightly move
    // the view.
    if (m.Total == 0) {
      ed.DoMoving(1, 0);
      ed.DoMoving(4, 0);
      EXPECT_EQ(ed.StartInEditor, 0x7000u);
    }
  }
}

TEST_F(MemoryEditorMoving, ResultGridRowsGiveTheAddress) {
  // Two result rows whose second text is the address, in hexadecimal.
  struct Source : ResultRowSource {
    std::uint64_t rowCount() const override { return 2; }
    bool rowTexts(std::uint64_t i, ResultRowTexts& out) override {
      out = {"", i == 0 ? "00004000" : "00005000", "4 bytes"};
      return true;
    }
  } source;
  HeadlessGrid().setRowCount(3);
  HeadlessGrid().showRows(&source);
  FoundCount = 2;
  ed.MovingMode = 0;
  // In row 1 there is no offset to subtract, so the view starts at the result itself.
  ed.Row = 1;
  ed.DoMoving(4, 0);
  EXPECT_EQ(ed.StartInEditor, 0x5000u);
  EXPECT_FALSE(EditorResultFilesOpen()) << "the grid's rows need no file";
  // The source lives only as long as this test, so the grid must let go of it before the function
  // ends.
  HeadlessGrid().showRows(nullptr);
}

TEST_F(MemoryEditorMoving, TableBlocksAndAddressModes) {
  mem.add(0x1000, Counting(64));
  ed.Selection = {1, 1, 1, 1};
  ed.CurTypeEditor = 4;
  ed.StartInEditor = 0x1000;
  // The address column of rows 3 and 4 gives entries at 0x1020 and 0x1030, the two items of the
  // table mode.
  ed.Selection = {0, 3, 0, 3};
  ed.AddToTheTable();  // 0x1020
  ed.Selection = {0, 4, 0, 4};
  ed.AddToTheTable();  // 0x1030
  ed.MovingMode = 1;
  ed.Row = 1;
  EXPECT_EQ(ed.ChangeMoving(0).Total, 2u);
  ed.DoMoving(4, 0);
  EXPECT_EQ(ed.StartInEditor, 0x1030u);

  ScanRegions.resize(2);
  ScanRegions[0].Addr = 0x10000, ScanRegions[0].Size = 0x1000;
  ScanRegions[1].Addr = 0x40000, ScanRegions[1].Size = 0x2000;
  RegionCount = 2;
  ed.MovingMode = 2;
  ed.StartInEditor = 0x40010;
  const EditorMovingState m = ed.ChangeMoving(1);
  // The block is found from the view's address: 0x40010 lies in the second region, which starts at
  // 0x40000.
  EXPECT_EQ(ed.CurMemBlock, 2u);
  EXPECT_EQ(m.BlockSize, "8192");
  ed.DoMoving(2, 0);
  EXPECT_EQ(ed.StartInEditor, 0x10000u);

  ed.MovingMode = 3;
  ed.DoMoving(4, 0);
  // The last region ends at 0x40000 + 0x2000, and a screen is 4 rows of 16 bytes, so the view
  // starts at 0x41FC0.
  EXPECT_EQ(ed.StartInEditor, 0x42000u - 4 * 16) << "the last screen ends at the last region's end";
  ed.DoMoving(1, 0);
  EXPECT_EQ(ed.StartInEditor, 0x10000u);
  ed.DoMoving(3, 0);
  // In this mode Next goes one row of 16 bytes forward.
  EXPECT_EQ(ed.StartInEditor, 0x10010u);
  EXPECT_EQ(ed.ChangeMoving(0).Address, "00010010");
}

TEST_F(MemoryEditorLogic, SettingsAreClampedAndKept) {
  TEditorSettings s{};
  s.ValueColumns = 250;
  s.CellType = 10;
  s.CellSize = 100000;
  s.CurSize = 0;
  s.CurType = 0;
  s.MovingMode = 9;
  ed.LoadSettings(s);
  EXPECT_EQ(ed.N, 250);
  // The address and text columns are counted besides the 250 value columns.
  EXPECT_EQ(ed.ColCount(), 252);
  EXPECT_EQ(ed.SizeEditor, 300u);
  EXPECT_EQ(ed.CurVSize, 1u);
  // An invalid type of 0 becomes 2, not the nearest type number.
  EXPECT_EQ(ed.CurTypeEditor, 2);
  EXPECT_EQ(ed.MovingMode, 3);
  TEditorSettings back{};
  ed.StoreSettings(back);
  EXPECT_EQ(back.ValueColumns, 250);
  EXPECT_EQ(back.CellSize, 300);
  // Even a height too small for a row gives one line.
  EXPECT_EQ(TMemoryEditor::LinesForHeight(5, 16), 1);
  // The height is 71: 20 and then 17 for each of three rows, one more than the row height of 16.
  EXPECT_EQ(TMemoryEditor::LinesForHeight(20 + 17 * 3, 16), 3);
}

// Files mode: the same cells over a file; edits never lengthen it.
TEST_F(MemoryEditorLogic, FilesModeReadsAndWritesTheFile) {
  // With the fake source gone, reads and writes reach the file chosen below.
  InstallMemorySource(nullptr);
  testsupport::TempDir dir("editor-file");
  const std::string path = dir.file("data.bin");
  {
    // The inner block closes the stream, so all 20 bytes are in the file before the editor reads
    // it.
    std::ofstream out(path, std::ios::binary);
    const auto bytes = Counting(20);
    out.write(reinterpret_cast<const char*>(bytes.data()), 20);
  }
  Settings.TargetObject = 1;
  FileTargetPath = path;
  TargetFilesKind = 1;
  ed.EditorFilename = path;
  ed.TypeEditor = 1;
  ed.HexView = true;
  ed.StartInEditor = 0;
  ed.RefreshEditor(-1, -1);
  EXPECT_EQ(ed.Cell(1, 1), "41");
  // Column 4 of row 2 is offset 19, the last byte: 0x41 + 19 is 0x54. The next cell lies past the
  // end of the file.
  EXPECT_EQ(ed.Cell(4, 2), "54");
  EXPECT_EQ(ed.Cell(5, 2), "XX");
  EXPECT_EQ(ed.Caption, LanText(273) + " - " + path);
  ed.HexEdit = true;
  ed.BeginEdit(2, 1);
  ed.CompleteEdit("7f");
  EXPECT_EQ(ed.Cell(2, 1), "7F");
  // A 4-byte value at the last byte would run past the end: not written.
  ed.CurTypeEditor = 4;
  // SetCell takes an offset here, not a column. Four bytes from 19 would end at 23, past the 20 in
  // the file, while from 16 they end exactly at 20.
  EXPECT_FALSE(ed.SetCell(19, "1", TInputBase::Decimal));
  EXPECT_TRUE(ed.SetCell(16, "1", TInputBase::Decimal));
  EXPECT_EQ(std::filesystem::file_size(path), 20u);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> got(20);
  in.read(got.data(), 20);
  EXPECT_EQ(got[1], 0x7F);
  EXPECT_EQ(got[16], 1);
  // The value 1 was written with all four of its bytes, so the old last byte 0x54 is now zero.
  EXPECT_EQ(got[19], 0);
  EXPECT_EQ(got[15], 0x41 + 15);
  // The file gone: the caption says so and every cell is unread.
  std::filesystem::remove(path);
  ed.RefreshEditor(-1, -1);
  EXPECT_EQ(ed.Cell(1, 1), "XX");
  EXPECT_NE(ed.Caption.find(path), std::string::npos);
  EXPECT_NE(ed.Caption, LanText(273) + " - " + path);
  Settings.TargetObject = 0;
}

}  // namespace

namespace {

// A value column's title is the offset of its first byte in the row, in the
// base the values are shown in; columns are one byte apart in every cell
// type, so a wider cell changes no title.
TEST_F(MemoryEditorLogic, ColumnTitlesAreByteOffsetsInTheBaseShown) {
  mem.add(0x2000, std::vector<std::uint8_t>(64, 0x11));
  // A base, width and cell type, with the titles of some columns; column 11 is offset 10, so it
  // reads 0A in hexadecimal and 10 in decimal.
  struct Case {
    bool hex;
    int columns;
    std::uint8_t type;
    std::vector<std::pair<int, const char*>> titles;  // column, title
  } cases[] = {
      {true, 16, 1, {{1, "00"}, {2, "01"}, {10, "09"}, {11, "0A"}, {16, "0F"}}},
      {false, 16, 1, {{1, "0"}, {2, "1"}, {11, "10"}, {16, "15"}}},
      {true, 20, 2, {{1, "00"}, {2, "01"}, {17, "10"}, {20, "13"}}},
      {false, 20, 4, {{2, "1"}, {20, "19"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hex ? "hex " : "decimal ") + std::to_string(c.columns));
    ed.StartInEditor = 0x2000;
    ed.SetColumns(c.columns);
    ed.TypeEditor = c.type;
    ed.HexView = !c.hex;  // the other base first: the switch must show
    ed.RefreshEditor(-1, -1);
    ed.HexView = c.hex;
    // The version is taken between the two refreshes, so only the change of base can account for a
    // new value.
    const std::uint64_t before = ed.HeaderVersion();
    ed.RefreshEditor(-1, -1);
    for (const auto& [col, title] : c.titles) EXPECT_EQ(ed.Cell(col, 0), title) << "column " << col;
    // The text column's title moves with the width but does not depend on the base.
    EXPECT_EQ(ed.Cell(c.columns + 1, 0), TypeNames[10]);
    EXPECT_NE(ed.HeaderVersion(), before) << "the view is not told the titles changed";
    const std::uint64_t settled = ed.HeaderVersion();
    ed.RefreshEditor(-1, -1);
    EXPECT_EQ(ed.HeaderVersion(), settled) << "an unchanged header redraws the titles every tick";
  }
}

}  // namespace
