// The table grid's logic: rebuild and the empty state, the status count,
// refresh, inline edits, row marking by click and drag, and the key map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/language_plugin.h"
#include "core/memory_source.h"
#include "core/services.h"
#include "table/elem_value.h"
#include "table/table_grid.h"
#include "table/address_dialog_logic.h"
#include "tests/support/fake_memory_source.h"
#include "tests/table/table_fixture.h"
#include "tests/support/scoped_ports.h"

namespace {

// Records what the grid asked of its widget and of the other windows.
class GridView : public CountingView {
 public:
  // Holds each request in the order it was made, with its arguments in the text. Tests compare the
  // whole vector, so an extra, absent or reordered call fails; inside a loop the log has to be
  // cleared before the step under test.
  std::vector<std::string> commands;
  std::vector<int> rowHeights;
  std::string status;
  std::vector<std::pair<int, int>> changedCells;
  int closedKeeping = 0, closedDropping = 0;
  std::string editorText;  // what CloseCellEditor(true) puts into the cell
  // While this is false, CloseCellEditor(true) leaves the cell as it is. Tests that type by
  // calling SetTableCell themselves rely on that, because an empty editorText would otherwise
  // overwrite their text.
  bool editorHasText = false;

  void CellsChanged(int first, int last) override { changedCells.emplace_back(first, last); }
  void SetTableRowHeight(int h) override { rowHeights.push_back(h); }
  void ShowTableStatus(const std::string& text) override { status = text; }
  // Plays the part of the widget's cell editor. When the edit is kept, the text goes into the cell
  // named by GridEditCol and GridEditRow, so those must still point at the edited cell when the
  // grid logic calls this. The text is in the cell before the call returns, ready for the commit
  // that follows.
  void CloseCellEditor(bool keep) override {
    if (!keep) {
      ++closedDropping;
      return;
    }
    ++closedKeeping;
    if (editorHasText) SetTableCell(GridEditCol, GridEditRow, editorText);
  }
  void FocusSearchButton() override { commands.push_back("FocusSearchButton"); }
  void ResizeResultsPanel(int d) override { commands.push_back("ResizeResultsPanel " + std::to_string(d)); }
  void SetPointerToAll() override { commands.push_back("SetPointerToAll"); }
  void SetPointerToGroup() override { commands.push_back("SetPointerToGroup"); }
  void ShowSetValueDialog() override { commands.push_back("ShowSetValueDialog"); }
  void ShowSetFilterDialog() override { commands.push_back("ShowSetFilterDialog"); }
  void OpenEditorAtElement() override { commands.push_back("OpenEditorAtElement"); }
  void SaveThisPointer() override { commands.push_back("SaveThisPointer"); }
  void SearchInBlock() override { commands.push_back("SearchInBlock"); }
  // The kind is part of the logged text because two keys share this command and differ only there:
  // Alt+P gives 9 and Alt+B gives 10.
  void PrepareSearchFromElement(int kind) override {
    commands.push_back("PrepareSearchFromElement " + std::to_string(kind));
  }
  void AutoApplyOffsetToAll() override { commands.push_back("AutoApplyOffsetToAll"); }
  void AutoApplyOffsetToGroup() override { commands.push_back("AutoApplyOffsetToGroup"); }
  void AutoApplyOffsetAndCopy() override { commands.push_back("AutoApplyOffsetAndCopy"); }
  // Overrides the counting version, so dialogRows stays empty in these tests. AddressDialogCopies
  // is a global read at the moment of the call, so the log shows whether it was set before the
  // dialog was opened.
  void OpenAddressDialog(int row) override {
    commands.push_back("OpenAddressDialog " + std::to_string(row) + " copies " + std::to_string(AddressDialogCopies));
  }
  // A pinned address dialog, and whether its boxes parse.
  bool dialogFixed = false;
  bool dialogApplies = true;
  bool AddressDialogFixed() override { return dialogFixed; }
  // The rows marked when the dialog was applied: the entries it edits.
  std::vector<int> marksAtApply;
  // The marks are captured during the call, not after the click is finished. That is how a test
  // can tell that the dialog was applied before the click changed the marks. The list is cleared
  // first, so it describes the latest call only.
  bool ApplyAddressDialogToEntries() override {
    commands.push_back(dialogApplies ? "Apply" : "Apply refused");
    marksAtApply.clear();
    // Entry rows start at 1; row 0 is not an entry. RowCount includes it, so five entries give a
    // RowCount of 6 and the loop visits rows 1 to 5.
    for (int r = 1; r < TableRows.RowCount; ++r)
      if (IsRowMarked(r)) marksAtApply.push_back(r);
    return dialogApplies;
  }
};

// Runs the grid logic against a GridView and puts the globals it changes back afterwards. The
// table, marks, language texts and settings are global state, while the fixture object itself is
// new for each test.
class TableGrid : public TableTest {
 protected:
  // The base SetUp has to come first: it clears the table and installs its own counting view,
  // which would replace this one if the order were reversed.
  void SetUp() override {
    TableTest::SetUp();
    InstallTableView(&grid);
    saved = LanTexts;
    // Every text slot becomes blank before six of them are filled, so expected strings depend on
    // the words given here and not on a loaded language. The last branch of the chain below serves
    // 234, which gets "Error".
    LanTexts.assign(700, "");
    for (int n : {18, 19, 20, 21, 267, 234})
      LanTexts[static_cast<std::size_t>(n)] = WithFixedAddition(n, std::string(n == 18   ? "addresses"
                                                                               : n == 19  ? "addresses-few"
                                                                               : n == 20  ? "address"
                                                                               : n == 21  ? "Table entries:"
                                                                               : n == 267 ? "in group"
                                                                                          : "Error"));
    // 18 is the height that the rebuild test expects back when the grid leaves its empty state.
    // RefreshTheValues at 0 lets the timer refresh whether or not the window is in front.
    Settings.TableRowHeight = 18;
    Settings.RefreshTheValues = 0;
    resetGrid();
  }
  // The memory source goes first, so clearing the grid has no test target to read. The base
  // TearDown goes last and uninstalls the view while the grid member still exists, so no pointer
  // to a destroyed view stays behind.
  void TearDown() override {
    InstallMemorySource(nullptr);
    resetGrid();
    LanTexts = saved;
    TableTest::TearDown();
  }
  // These flags are globals and outlive a test. The refresh test, for one, ends with TableGridBusy
  // set, and a refresh does nothing while that is true. Tests that loop over cases also call this
  // to start each case from the same state.
  static void resetGrid() {
    TableGridBusy = false;
    TableRows.Editing = false;
    GridEditReopening = false;
    RowDragActive = false;
    // A range this wide counts every row as shown, so a refresh reaches all of them until a test
    // narrows it with its own SetTableShownRows call.
    SetTableShownRows(1, 1 << 30);
    ClearTableGrid();
  }
  // n entries at 0x1000, 0x1010, ... named "e1", "e2", ..., shown in the grid.
  void addEntries(int n, GroupElem group = nullptr) {
    // Addresses and names continue from the entries already present. After three entries the next
    // one is at 0x1030, since the count is taken before the add, and is named "e4", since the name
    // uses the count after it.
    for (int i = 0; i < n; ++i) {
      AddAt(0x1000 + 0x10 * static_cast<std::uint64_t>(ElemCount()), group);
      LastElem()->Desc[0] = "e" + std::to_string(ElemCount());
    }
    RebuildTableRows();
  }
  static std::vector<int> markedRows() {
    std::vector<int> out;
    for (int r = 1; r < TableRows.RowCount; ++r)
      if (IsRowMarked(r)) out.push_back(r);
    return out;
  }
  // Clears every row first, so the given rows end up as the exact set of marks. It goes through
  // MarkRow and UnmarkRow because tests check TableRows.SelectedCount as well as the marks
  // themselves.
  static void markOnly(const std::vector<int>& rows) {
    for (int r = 1; r < TableRows.RowCount; ++r) UnmarkRow(r);
    for (int r : rows) MarkRow(r);
  }
  GridView grid;
  std::vector<std::string> saved;
};

// The words come from slots 20, 19 and 18: 1 takes "address", 3 takes "addresses-few", and 5, 21
// and 0 take "addresses". The 21 case shows that the last digit alone does not decide with these
// texts.
TEST_F(TableGrid, CountTextTakesThePluralWordOfTheEntryCount) {
  const struct {
    int entries;
    const char* text;
  } cases[] = {{1, " Table entries: 1 address"},
               {3, " Table entries: 3 addresses-few"},
               {5, " Table entries: 5 addresses"},
               {21, " Table entries: 21 addresses"},
               {0, " Table entries: 0 addresses"}};
  for (const auto& c : cases) {
    // addEntries appends, so without this each case would count the entries of the cases before
    // it.
    ElemList.clear();
    TTableInfo.VisibleGroup = nullptr;
    addEntries(c.entries);
    EXPECT_EQ(TableCountText(false), c.text) << c.entries;
    // Set to 0 so that the 1 checked below can only come from ShowTableCount.
    StatusBar2State = 0;
    ShowTableCount(false);
    EXPECT_EQ(grid.status, c.text) << c.entries;
    EXPECT_EQ(StatusBar2State, 1);
  }
}

TEST_F(TableGrid, CountTextNamesTheShownRowsOfAVisibleGroup) {
  GroupElem g = Groups.AddGroup("G", false);
  addEntries(3);
  addEntries(2, g);
  TTableInfo.VisibleGroup = g;
  // The rebuild writes the status text itself; this test never calls ShowTableCount. Three entries
  // have no group and two are in g, hence "2 / 5".
  RebuildTableGrid();
  EXPECT_EQ(grid.status, " Table entries: 2 / 5 addresses (in group \"G\")") << "the rows shown of all, and the group by name";
  // Without the suffix (a new entry) only the total.
  EXPECT_EQ(TableCountText(false), " Table entries: 5 addresses");
}

TEST_F(TableGrid, RebuildTrimsRowsAndTheirMarksAndEmptiesTheGrid) {
  GroupElem g = Groups.AddGroup("G", false);
  addEntries(2, g);
  addEntries(3);
  EXPECT_EQ(TableRows.RowCount, 6);
  EXPECT_EQ(TableCell(1, 5), "e5");
  EXPECT_EQ(TableCell(2, 2), "00001010");
  // Row 1 survives the switch to group g, which shows only e1 and e2. Rows 4 and 5 fall beyond the
  // new RowCount of 3, so both their marks and their share of SelectedCount have to go.
  markOnly({1, 4, 5});

  TTableInfo.VisibleGroup = g;
  RebuildTableGrid();
  EXPECT_EQ(TableRows.RowCount, 3);
  EXPECT_EQ(GridVisibleCount, 2);
  EXPECT_EQ(markedRows(), (std::vector<int>{1}));
  EXPECT_EQ(TableRows.SelectedCount, 1) << "the trimmed rows' marks left the count";
  EXPECT_EQ(TableCell(1, 2), "e2");

  // Rows that come back carry no stale mark.
  TTableInfo.VisibleGroup = nullptr;
  RebuildTableGrid();
  EXPECT_EQ(TableRows.RowCount, 6);
  EXPECT_EQ(markedRows(), (std::vector<int>{1}));

  // No visible entry: the empty state (rows collapse, no selection).
  GroupElem empty = Groups.AddGroup("none", false);
  TTableInfo.VisibleGroup = empty;
  RebuildTableGrid();
  // The empty state is told by the height of -1, not by the row count: RowCount stays at 2, which
  // is row 0 and one blank row. Code that derives the number of entries from RowCount would see
  // one entry here.
  EXPECT_EQ(TableDefaultRowHeight, -1);
  EXPECT_EQ(grid.rowHeights.back(), -1);
  EXPECT_EQ(TableRows.RowCount, 2);
  EXPECT_EQ(TableRows.SelectedCount, 0);
  EXPECT_TRUE(markedRows().empty());
  EXPECT_EQ(TableCell(1, 1), "");

  // And out of it at the next shown entry.
  TTableInfo.VisibleGroup = nullptr;
  RebuildTableGrid();
  EXPECT_EQ(TableDefaultRowHeight, 18);
  EXPECT_EQ(grid.rowHeights.back(), 18);
  EXPECT_EQ(TableRows.RowCount, 6);
}

// Rows 2 to 5 are shown and row 3 is being edited. Rows 1 and 6 keep "old" because they are out of
// range, row 3 keeps "typed", and rows 2, 4 and 5 turn to "Error" as no memory source is
// installed.
TEST_F(TableGrid, RefreshReadsOnlyShownRowsAndLeavesTheEditedValue) {
  addEntries(6);
  for (int r = 1; r <= 6; ++r) SetTableCell(3, r, "old");
  SetTableShownRows(2, 5);
  // This call opens the edit on column 3, row 3, besides returning the text the editor starts
  // with. Without it the refresh would treat row 3 like its neighbours.
  EXPECT_EQ(Grid2GetEditText(3, 3, "old"), "old");
  SetTableCell(3, 3, "typed");
  grid.changedCells.clear();
  RefreshTableValues();
  const std::vector<std::string> expect = {"old", "Error", "typed", "Error", "Error", "old"};
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(TableCell(3, r), expect[static_cast<std::size_t>(r - 1)]) << "row " << r;
  // One notice covers the whole shown range, including the edited row whose text did not change.
  EXPECT_EQ(grid.changedCells, (std::vector<std::pair<int, int>>{{2, 5}}));

  // A tick inside a rebuild or refresh does nothing.
  SetTableCell(3, 2, "old");
  TableGridBusy = true;
  RefreshTableValues();
  EXPECT_EQ(TableCell(3, 2), "old");
}

TEST_F(TableGrid, TimerRefreshesUnlessItMustWaitForTheWindowInFront) {
  addEntries(1);
  const struct {
    int onlyInFront;
    bool inFront;
    bool refreshed;
  } cases[] = {{0, false, true}, {0, true, true}, {1, true, true}, {1, false, false}};
  for (const auto& c : cases) {
    Settings.RefreshTheValues = static_cast<std::uint8_t>(c.onlyInFront);
    // Put back for each case, since a refresh in the case before has replaced it. Any text other
    // than "old" afterwards counts as a refresh, so the test needs no readable target.
    SetTableCell(3, 1, "old");
    Timer1Timer(c.inFront);
    EXPECT_EQ(TableCell(3, 1) != "old", c.refreshed) << c.onlyInFront << " " << c.inFront;
  }
}

// The cases run in order and build on each other: the first sets row 1 to 0x40A000, and the two
// refused texts must leave exactly that. Row 2 is a pointer whose cell shows the resolved address
// while its Addr holds the base, so its editor has to show a different text from its cell.
TEST_F(TableGrid, AddressEditsAreReadAsHexOrRefused) {
  TTableInfo.is64bit = false;
  addEntries(2);
  LastElem()->IsPointer = true;
  LastElem()->PointerLevel = 1;
  LastElem()->Addr = 0x2000;
  SetTableCell(2, 2, "00405060");  // the resolved address the grid shows
  const struct {
    int row;
    std::string typed;     // empty: the editor's text unchanged
    std::uint64_t addr;    // Addr afterwards
    std::string cell;      // the cell afterwards; empty: the next refresh decides
  } cases[] = {
      {1, "0040A000", 0x40A000, "0040A000"},
      {1, "0040G000", 0x40A000, "0040A000"},  // refused: the text from the edit's start returns
      {1, "0040z000", 0x40A000, "0040A000"},
      {2, "", 0x2000, "00002000"},            // a chain's base, unchanged: the entry stays
      {2, "00003000", 0x3000, ""},
  };
  for (const auto& c : cases) {
    const std::string shown = Grid2GetEditText(2, c.row, TableCell(2, c.row));
    if (c.row == 2) {
      EXPECT_EQ(shown, "00002000") << "the editor shows the chain's base";
    }
    grid.editorHasText = true;
    // An empty typed text stands for pressing Return without a change, so the editor hands back
    // what it was given. For the pointer that is the base 0x2000; storing the resolved 0x405060
    // instead would break the chain.
    grid.editorText = c.typed.empty() ? shown : c.typed;
    EXPECT_TRUE(Grid2KeyDown(kKeyReturn, {}));
    EXPECT_FALSE(TableRows.Editing);
    EXPECT_EQ(FindVisibleElement(c.row)->Addr, c.addr) << c.typed;
    if (!c.cell.empty()) {
      EXPECT_EQ(TableCell(2, c.row), c.cell) << c.typed;
    }
  }
  EXPECT_TRUE(TTableInfo.WasChanged);
  // The mask has eight places for a 32-bit target and twelve for a 64-bit one. Column 1, the
  // description, has none.
  EXPECT_EQ(Grid2GetEditMask(2), ">AAAAAAAA");
  TTableInfo.is64bit = true;
  EXPECT_EQ(Grid2GetEditMask(2), ">AAAAAAAAAAAA");
  EXPECT_EQ(Grid2GetEditMask(1), "");
}

TEST_F(TableGrid, EscAndTabGiveTheCellItsTextBackAndDescriptionsCommit) {
  addEntries(2);
  const struct {
    std::uint16_t key;
    bool kept;
    bool focusSearch;
  } cases[] = {{kKeyEscape, false, false}, {kKeyTab, false, true}, {kKeyReturn, true, false}};
  for (const auto& c : cases) {
    grid.commands.clear();
    LastElem()->Desc[0] = "before";
    SetTableCell(1, 2, "before");
    // Starts the edit and gives the grid the text that Esc and Tab must bring back. The typed text
    // is put into the cell before the key arrives, so merely leaving the cell alone would not
    // pass.
    Grid2GetEditText(1, 2, "before");
    grid.editorHasText = true;
    grid.editorText = "after";
    SetTableCell(1, 2, "after");  // typed text that reached the cell
    EXPECT_TRUE(Grid2KeyDown(c.key, {}));
    EXPECT_EQ(TableCell(1, 2), c.kept ? "after" : "before");
    EXPECT_EQ(LastElem()->Desc[0], c.kept ? "after" : "before");
    EXPECT_EQ(!grid.commands.empty() && grid.commands.back() == "FocusSearchButton", c.focusSearch);
  }
}

// Each case depends on the bytes left by the one before: row 1 holds 7, keeps it on an empty text,
// takes 9, then keeps 9 on "-" and on another empty text. Row 2 lies in the block where the write
// is expected to fail, so its 0x55 stays and the old text returns.
TEST_F(TableGrid, ValueEditRefusesAnEmptyCellAndRestoresOnFailure) {
  testsupport::FakeMemorySource target;
  target.add(0x1000, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  target.add(0x1010, {0x55, 0x55, 0x55, 0x55}, false);
  // Declared after the target so that it is destroyed first, which ends the installation before
  // the fake memory goes away.
  testsupport::ScopedMemorySource targetGuard(&target);
  addEntries(2);
  // Both a probe and a setup step: it finds out whether writing works here, and it leaves the 7
  // that the first case expects to find.
  if (!SetElemValue(*FirstElem(), "7", TInputBase::Decimal))
    GTEST_SKIP() << "the entries' value access cannot write to a test target in this build";
  const struct {
    int row;
    std::string typed;
    std::uint8_t firstByte;
    bool restored;
  } cases[] = {{1, "", 7, true}, {1, "9", 9, false}, {1, "-", 9, true}, {1, "", 9, true}, {2, "3", 0x55, true}};
  for (const auto& c : cases) {
    SetTableCell(3, c.row, "old");
    Grid2GetEditText(3, c.row, "old");
    SetTableCell(3, c.row, c.typed);
    Grid2KeyDown(kKeyReturn, {});
    const std::uint64_t base = c.row == 1 ? 0x1000 : 0x1010;
    EXPECT_EQ(target.bytesAt(base)[0], c.firstByte) << "'" << c.typed << "'";
    if (c.restored) {
      EXPECT_EQ(TableCell(3, c.row), "old");
    }
  }
}

TEST_F(TableGrid, ClicksMarkRowsByModifier) {
  addEntries(10);
  const struct {
    std::vector<int> before;
    int row;
    // The members are in the order Ctrl, Alt, Shift, so {false, false, true} is a Shift click and
    // {} a plain one.
    TGridShift shift;
    std::vector<int> after;
    bool allowed;
  } cases[] = {
      {{2, 9}, 5, {false, false, true}, {2, 3, 4, 5, 9}, true},   // row 2 is nearer than 9
      {{3, 7}, 5, {false, false, true}, {3, 4, 5, 7}, true},      // a tie: the lower row
      {{}, 6, {false, false, true}, {6}, true},                   // nothing marked: the row alone
      {{2, 9}, 5, {}, {5}, true},                                 // plain: only the clicked row
      {{2, 9}, 5, {true, false, false}, {2, 5, 9}, false},        // Ctrl: toggles, cursor stays
      {{2, 9}, 9, {true, false, false}, {2}, false},
  };
  for (const auto& c : cases) {
    markOnly(c.before);
    TableRows.Row = c.before.empty() ? 1 : c.before.front();
    // The result says whether the cursor may move to the cell, not whether the click had an
    // effect. A Ctrl click returns false and still toggles its mark: {2, 9} with a click on 5
    // becomes {2, 5, 9}.
    EXPECT_EQ(Grid2SelectCell(1, c.row, c.shift), c.allowed) << c.row;
    EXPECT_EQ(markedRows(), c.after) << c.row;
    if (c.allowed) {
      EXPECT_EQ(TableRows.Row, c.row);
    }
  }
}

TEST_F(TableGrid, FreezeAndTypeColumnsRefuseTheSelection) {
  addEntries(3);
  TableRows.Row = 1;
  grid.commands.clear();
  EXPECT_FALSE(Grid2SelectCell(4, 2, {}));
  // The type column opens the dialog for the clicked row even though the selection is refused, so
  // the false result does not mean that nothing happened.
  EXPECT_EQ(grid.commands, (std::vector<std::string>{"OpenAddressDialog 2 copies 0"}));
  EXPECT_FALSE(Grid2SelectCell(0, 3, {}));
  EXPECT_EQ(TableRows.Row, 1) << "the cursor never lands on those columns";
  EXPECT_TRUE(Grid2SelectCell(2, 3, {}));
  EXPECT_EQ(TableGridCol, 2);
}

// The pinned dialog is applied before it follows the click; when a box does
// not parse the click changes nothing, so the edits stay in the dialog.
TEST_F(TableGrid, APinnedDialogThatRefusesKeepsTheGridOnItsRow) {
  struct Case {
    std::string name;
    int col;
    TGridShift shift;
    bool applies;
    bool allowed;
    int rowAfter;
    std::vector<int> marksAfter;
    std::vector<std::string> commands;
  };
  TGridShift shiftKey;
  shiftKey.shift = true;
  const std::vector<Case> cases = {
      {"plain click", 2, {}, true, true, 3, {3}, {"Apply", "OpenAddressDialog 3 copies 0"}},
      {"plain click refused", 2, {}, false, false, 1, {1}, {"Apply refused"}},
      {"shift click refused", 1, shiftKey, false, false, 1, {1}, {"Apply refused"}},
      {"type column", 4, {}, true, false, 1, {1}, {"Apply", "OpenAddressDialog 3 copies 0"}},
      {"type column refused", 4, {}, false, false, 1, {1}, {"Apply refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGrid();
    ElemList.clear();
    addEntries(3);
    TableRows.Row = 1;
    markOnly({1});
    grid.commands.clear();
    grid.dialogFixed = true;
    grid.dialogApplies = c.applies;
    EXPECT_EQ(Grid2SelectCell(c.col, 3, c.shift), c.allowed);
    EXPECT_EQ(TableRows.Row, c.rowAfter);
    EXPECT_EQ(markedRows(), c.marksAfter);
    // Compared separately from the marks because the count is stored on its own and a refused
    // click must leave both alone.
    EXPECT_EQ(TableRows.SelectedCount, static_cast<std::int32_t>(c.marksAfter.size()));
    EXPECT_EQ(grid.commands, c.commands);
  }
  grid.dialogFixed = false;
}

// A dialog pinned for the marked entries goes to them, not to the rows the
// click marks.
TEST_F(TableGrid, APinnedDialogIsAppliedToTheRowsMarkedBeforeTheClick) {
  TGridShift shiftKey;
  shiftKey.shift = true;
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "shift click" : "plain click");
    resetGrid();
    ElemList.clear();
    addEntries(4);
    TableRows.Row = 1;
    markOnly({1, 2});
    grid.dialogFixed = true;
    grid.dialogApplies = true;
    EXPECT_TRUE(Grid2SelectCell(2, 4, shift ? shiftKey : TGridShift{}));
    EXPECT_EQ(grid.marksAtApply, (std::vector<int>{1, 2}));
    // From marks {1, 2}, a Shift click on 4 fills the gap from row 2, the nearest mark, while a
    // plain click leaves only 4. The set seen by the dialog is {1, 2} either way.
    EXPECT_EQ(markedRows(), shift ? (std::vector<int>{1, 2, 3, 4}) : (std::vector<int>{4}));
  }
  // Ctrl+click: applied to the old set, then shown for the new one.
  resetGrid();
  ElemList.clear();
  addEntries(4);
  TableRows.Row = 1;
  markOnly({1, 2});
  // With -1 the dialog stands for the marked entries instead of one row, which is why the Ctrl
  // click reopens it with -1 and not with 4.
  AddressDialogRow = -1;
  grid.commands.clear();
  TGridShift ctrlKey;
  ctrlKey.ctrl = true;
  EXPECT_FALSE(Grid2SelectCell(2, 4, ctrlKey));
  EXPECT_EQ(grid.marksAtApply, (std::vector<int>{1, 2}));
  EXPECT_EQ(markedRows(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(grid.commands, (std::vector<std::string>{"Apply", "OpenAddressDialog -1 copies 0"}));
  // This global is not covered by resetGrid, so it is put back by hand.
  AddressDialogRow = 0;
  grid.dialogFixed = false;
}

TEST_F(TableGrid, DraggingOverDescriptionsOnlyAddsMarks) {
  addEntries(10);
  SetTableShownRows(3, 8);
  ASSERT_TRUE(Grid2SelectCell(1, 4, {}));
  Grid2MouseDown(false);
  // The first argument tells where the pointer is: 0 inside the grid, -1 above it, 1 below it. The
  // other two are the column and the row.
  Grid2MouseMove(0, 1, 7);
  EXPECT_EQ(markedRows(), (std::vector<int>{4, 5, 6, 7}));
  Grid2MouseMove(0, 1, 5);
  EXPECT_EQ(markedRows(), (std::vector<int>{4, 5, 6, 7})) << "going back keeps 6 and 7";
  // Above the grid it scrolls up a row and marks from there.
  Grid2MouseMove(-1, 1, 0);
  // The shown range started at row 3, so scrolling up one row makes row 2 the first shown. The
  // marks then reach from there to the ones already set, which adds 2 and 3.
  EXPECT_EQ(markedRows(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  // Below it the cursor goes down a row.
  Grid2MouseMove(1, 1, 0);
  EXPECT_EQ(TableRows.Row, 5);
  // Leaving the description column ends the drag.
  Grid2MouseMove(0, 3, 9);
  Grid2MouseMove(0, 1, 10);
  // Row 10 stays unmarked although the button was never released: coming back to the descriptions
  // does not resume a drag that has ended.
  EXPECT_EQ(markedRows(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  // Ctrl-click starts no drag.
  Grid2MouseUp();
  Grid2MouseDown(true);
  EXPECT_FALSE(RowDragActive);
}

TEST_F(TableGrid, KeysReachTheirCommands) {
  addEntries(3);
  TableRows.Row = 2;
  const TGridShift none{}, ctrl{true, false, false}, alt{false, true, false}, ctrlAlt{true, true, false};
  const struct {
    std::uint16_t key;
    TGridShift shift;
    const char* command;
    // The value Grid2KeyDown returns. Many keys that run a command still return false, so the
    // result cannot be used to tell whether a key was handled.
    bool swallowed;
  } cases[] = {
      {kKeyTab, none, "FocusSearchButton", true},
      {'A', ctrlAlt, "SetPointerToAll", false},
      {'G', ctrlAlt, "SetPointerToGroup", false},
      {kKeyReturn, alt, "OpenAddressDialog 2 copies 0", false},
      {'E', alt, "OpenAddressDialog -1 copies 0", false},
      {kKeyInsert, ctrl, "OpenAddressDialog -1 copies 1", false},
      {'V', alt, "ShowSetValueDialog", false},
      {'M', ctrl, "OpenEditorAtElement", false},
      {'S', ctrl, "SaveThisPointer", false},
      {'F', alt, "ShowSetFilterDialog", false},
      {'M', alt, "SearchInBlock", false},
      {'P', alt, "PrepareSearchFromElement 9", false},
      {'B', alt, "PrepareSearchFromElement 10", false},
      {'A', alt, "AutoApplyOffsetToAll", false},
      {'G', alt, "AutoApplyOffsetToGroup", false},
      {'C', alt, "AutoApplyOffsetAndCopy", false},
      {kKeyLeft, ctrl, "ResizeResultsPanel -1", true},
      {kKeyRight, ctrl, "ResizeResultsPanel 1", true},
      {kKeyEnd, none, "", true},
  };
  for (const auto& c : cases) {
    grid.commands.clear();
    EXPECT_EQ(Grid2KeyDown(c.key, c.shift), c.swallowed) << c.command;
    // An empty command means that nothing may be logged, as for End, which is swallowed without
    // any request. It needs an empty vector, because a vector holding one empty string would not
    // compare equal.
    EXPECT_EQ(grid.commands, c.command[0] ? std::vector<std::string>{c.command} : std::vector<std::string>{})
        << int(c.key);
  }
}

TEST_F(TableGrid, KeysMarkMoveAndResize) {
  addEntries(4);
  const TGridShift none{}, ctrl{true, false, false}, alt{false, true, false}, shift{false, false, true};
  const struct {
    int row, col;
    std::vector<int> before;
    std::uint16_t key;
    TGridShift mods;
    std::vector<int> after;
  } cases[] = {
      {2, 1, {1, 2, 4}, kKeyDown, none, {3}},
      {1, 1, {1}, kKeyUp, none, {1}},          // at the top: nothing
      {3, 1, {3}, kKeyUp, shift, {2, 3}},
      {3, 2, {3}, kKeyUp, shift, {3}},         // outside the descriptions: nothing
      {4, 1, {4}, kKeyDown, shift, {4}},       // the last row
      {2, 1, {2}, 'A', ctrl, {1, 2, 3, 4}},
      {2, 1, {1, 2}, 'I', ctrl, {3, 4}},
  };
  for (const auto& c : cases) {
    markOnly(c.before);
    TableRows.Row = c.row;
    // The column matters for Shift with an arrow: from row 3, Shift+Up marks {2, 3} in column 1
    // but changes nothing in column 2.
    TableGridCol = c.col;
    Grid2KeyDown(c.key, c.mods);
    EXPECT_EQ(markedRows(), c.after) << int(c.key) << " on row " << c.row;
  }
  // Ctrl+Down moves the entry and the cursor with it.
  TableRows.Row = 1;
  EXPECT_TRUE(Grid2KeyDown(kKeyDown, ctrl));
  // e1 and e2 have changed places, so row 2 now finds e1. The cursor follows to row 2, so pressing
  // the key again would act on the same entry.
  EXPECT_EQ(FindVisibleElement(2)->Desc[0], "e1");
  EXPECT_EQ(TableRows.Row, 2);
  // Row height within 10..250, kept in the settings.
  TableDefaultRowHeight = Settings.TableRowHeight = 11;
  // Starting from 11, two presses have to end at 10, the lower limit. The second press is still
  // swallowed although it can go no further.
  EXPECT_TRUE(Grid2KeyDown(kKeyDown, alt));
  EXPECT_TRUE(Grid2KeyDown(kKeyDown, alt));
  EXPECT_EQ(std::int32_t{Settings.TableRowHeight}, 10);
  TableDefaultRowHeight = 250;
  // The same at the upper limit: the key is taken and the height stays at 250.
  EXPECT_TRUE(Grid2KeyDown(kKeyUp, alt));
  EXPECT_EQ(TableDefaultRowHeight, 250);
}

}  // namespace
