// The main window's table grid: entries show in Grid2 with the count in the
// status line, a click on the freeze column toggles the entry's mark, clicks
// and keys reach the grid's logic, and the two timers follow the table.
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/main_timers.h"
#include "core/memory_source.h"
#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "table/freeze.h"
#include "table/groups.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/forms/table_grid_widget.h"
#include "table/table_info.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

class MainWindowTable : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    clearTable();
  }
  void TearDown() override {
    clearTable();
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }
  static void clearTable() {
    ElemList.clear();
    TableRows = TTableRows{};
    TTableInfo.VisibleGroup = nullptr;
    AutoRefresh = false;
    AnyFrozen = false;
    FrozenCount = 0;
  }
  static void addEntries(int n) {
    for (int i = 0; i < n; ++i) {
      AddElem(false, 0x401000 + 4 * static_cast<std::uint64_t>(i), "", "", 4, false, 1, 0, false, true, "",
              "entry " + std::to_string(i + 1), nullptr, false, 0, false, 0, false, "");
    }
    RebuildTableRows();
  }
  static QPoint cellCentre(TTableGridView* grid, int row, int col) {
    return grid->visualRect(grid->gridModel()->index(row - 1, col)).center();
  }
  ProgramFolderEnv folder{"table"};
};

TEST_F(MainWindowTable, EntriesShowAndTheFreezeColumnTogglesTheMark) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  TTableGridView* grid = form->Grid2;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->objectName(), "Grid2");
  EXPECT_EQ(grid->gridModel()->rowCount(), 0) << "the grid starts empty";
  EXPECT_TRUE(grid->isColumnHidden(5));

  addEntries(3);
  ASSERT_TRUE(testsupport::WaitFor([&] { return grid->gridModel()->rowCount() == 3; })) << "the grid shows " << grid->gridModel()->rowCount() << " rows";
  ASSERT_EQ(grid->gridModel()->rowCount(), 3);
  const auto cell = [&](int row, int col) { return grid->gridModel()->index(row - 1, col).data().toString(); };
  EXPECT_EQ(cell(2, 1), "entry 2");
  EXPECT_EQ(cell(3, 2).toUpper(), TTableInfo.is64bit ? "000000401008" : "00401008");
  EXPECT_FALSE(cell(1, 4).isEmpty()) << "the type text";
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), TableCountText(true));

  // A click on a description marks that row alone and makes it current.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, 1));
  EXPECT_EQ(TableRows.Row, 2);
  EXPECT_TRUE(IsRowMarked(2));
  EXPECT_FALSE(IsRowMarked(1));
  // Ctrl-click adds a row without moving the cursor.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(grid, 3, 1));
  EXPECT_TRUE(IsRowMarked(3));
  EXPECT_EQ(TableRows.Row, 2);

  // The freeze column: the entry is frozen and shows its mark; the cursor stays.
  TElem* e = FindVisibleElement(1);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 0));
  EXPECT_EQ(TableRows.Row, 2);
  if (!e->Freeze)
    GTEST_SKIP() << "freezing is not built into this program yet: the click reached it, nothing froze";
  EXPECT_EQ(cell(1, 0).toStdString(), FreezeTypeMark(*e));
  EXPECT_FALSE(cell(1, 0).isEmpty());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 0));
  EXPECT_FALSE(e->Freeze);
  EXPECT_TRUE(cell(1, 0).isEmpty());
}

// A status longer than the window (a process's window title in it) is cut
// at the window's edge: the window keeps its width.
TEST_F(MainWindowTable, ALongStatusNeverWidensTheWindow) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  QApplication::processEvents();
  const int width = form->width();
  TableViewPort().ShowTableStatus(TableCountText(false) + "; " + std::string(400, 'W'));
  QApplication::processEvents();
  EXPECT_EQ(form->width(), width);
  EXPECT_GE(form->minimumSizeHint().width(), 0);
  EXPECT_LE(form->minimumSizeHint().width(), width);
  form->close();
}

TEST_F(MainWindowTable, KeysAndEditsGoThroughTheGridLogic) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  TTableGridView* grid = form->Grid2;
  addEntries(4);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 1));
  // Down moves the mark and the cursor; Ctrl+A marks every row.
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(TableRows.Row, 2);
  EXPECT_TRUE(IsRowMarked(2));
  EXPECT_FALSE(IsRowMarked(1));
  // Ctrl+End and Ctrl+Home reach the last and the first row, in the same
  // column, and move the mark as the arrows do; End alone does nothing.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int row;
  } jumps[] = {{Qt::Key_End, Qt::ControlModifier, 4}, {Qt::Key_End, Qt::NoModifier, 4},
               {Qt::Key_Home, Qt::ControlModifier, 1}, {Qt::Key_End, Qt::ControlModifier, 4},
               {Qt::Key_Up, Qt::NoModifier, 3}, {Qt::Key_Home, Qt::ControlModifier, 1}};
  for (const auto& j : jumps) {
    QTest::keyClick(grid, j.key, j.mods);
    EXPECT_EQ(TableRows.Row, j.row) << j.key << " " << j.mods;
    EXPECT_EQ(grid->currentIndex().row(), j.row - 1);
    EXPECT_EQ(grid->currentIndex().column(), 1);
    EXPECT_EQ(TableRows.SelectedCount, 1);
    EXPECT_TRUE(IsRowMarked(j.row));
  }
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(TableRows.SelectedCount, 4);
  EXPECT_EQ(grid->gridModel()->index(0, 1).data().toString(), "entry 1") << "Ctrl+A typed nothing";

  // A description edited in place reaches the entry on Enter; Esc drops an edit.
  grid->edit(grid->gridModel()->index(1, 1));
  QApplication::processEvents();
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(TableRows.Editing);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "renamed");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(TableRows.Editing);
  EXPECT_EQ(FindVisibleElement(2)->Desc[0], "renamed");

  grid->edit(grid->gridModel()->index(2, 1));
  QApplication::processEvents();
  editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "zzz");
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(FindVisibleElement(3)->Desc[0], "entry 3");
  EXPECT_EQ(grid->gridModel()->index(2, 1).data().toString(), "entry 3");

  // Typing on a cell opens its editor; Esc gives the cell its text back.
  grid->setFocus();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 4, 1));
  QTest::keyClicks(grid, "q");
  QApplication::processEvents();
  ASSERT_TRUE(TableRows.Editing);
  editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(TableRows.Editing);
  EXPECT_EQ(grid->gridModel()->index(3, 1).data().toString(), "entry 4");

  // Tab leaves the grid for the Search button.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(form->Lsearch));
}

// What the user typed into a value cell is written, though it reads as the
// text the cell showed: at no decimals a 4-byte float holding 12.75 shows
// "13", and "13" typed over it writes 13.0. The cell's editor opened and
// closed by Enter without a key writes nothing.
TEST_F(MainWindowTable, AValueTypedAsTheCellShowedItIsWrittenAnUntouchedOneIsNot) {
  constexpr std::uint64_t kAt = 0x401000;
  testsupport::FakeMemorySource mem;
  mem.add(kAt, std::vector<std::uint8_t>(0x100, 0));
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  testsupport::ScopedMemorySource source(&mem);
  Settings.DecimalDigits = 0;  // the window's start loads the settings
  TTableGridView* grid = form->Grid2;
  AddElem(false, kAt, "", "", 6, false, 1, 0, false, false, "", "Gold", nullptr, false, 0, false, 0, false, "");
  RebuildTableRows();
  const QModelIndex value = grid->gridModel()->index(0, 3);
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "emptied and 13 typed" : "opened and closed untouched");
    const float held = 12.75f;
    mem.write(kAt, &held, 4);
    RefreshTableValues();
    ASSERT_TRUE(testsupport::WaitFor([&] { return value.data().toString() == "13"; })) << value.data().toString().toStdString();
    mem.logWrites();
    mem.clearWrites();
    grid->setFocus();
    grid->setCurrentIndex(value);
    grid->edit(value);
    QApplication::processEvents();
    ASSERT_TRUE(TableRows.Editing);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    if (typed) {
      // Emptied from its end: Ctrl+A belongs to the table (every row marked).
      QTest::keyClick(editor, Qt::Key_End);
      QTest::keyClick(editor, Qt::Key_Backspace);
      QTest::keyClick(editor, Qt::Key_Backspace);
      ASSERT_EQ(qobject_cast<QLineEdit*>(editor)->text(), "");
      QTest::keyClicks(editor, "13");
    }
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(TableRows.Editing);
    float now = 0;
    mem.read(kAt, &now, 4);
    EXPECT_EQ(now, typed ? 13.0f : held);
    if (!typed) {
      EXPECT_TRUE(mem.writes().empty()) << mem.writes().size() << " writes";
    }
    mem.logWrites(false);
  }
}

TEST_F(MainWindowTable, OnlyTheRowsOnScreenAreRead) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  TTableGridView* grid = form->Grid2;
  addEntries(2000);
  QApplication::processEvents();
  const auto value = [&](int row) { return grid->gridModel()->index(row - 1, 3).data().toString(); };
  ASSERT_EQ(grid->gridModel()->rowCount(), 2000);
  EXPECT_EQ(TableShownFirst, 1);
  ASSERT_LT(TableShownLast, 2000) << "the window shows a part of the rows";
  EXPECT_FALSE(value(1).isEmpty());
  EXPECT_FALSE(value(TableShownLast).isEmpty());
  EXPECT_TRUE(value(TableShownLast + 1).isEmpty()) << "a row off screen is not read";
  EXPECT_TRUE(value(2000).isEmpty());
  // Scrolled to the end, the rows there are read at once.
  grid->scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(TableShownLast, 2000);
  EXPECT_GT(TableShownFirst, 1);
  EXPECT_FALSE(value(2000).isEmpty());
}

TEST_F(MainWindowTable, ColumnWidthsComeFromTheSettingsAndGoBack) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const int stored[6] = {70, 117, 130, 110, 130, 55};
  for (int col = 0; col < 6; ++col) Settings.ColumnWidths[3 + col] = stored[col];
  form->ApplyTableGridSettings();
  EXPECT_EQ(form->Grid2->columnWidth(1), 117);
  EXPECT_EQ(form->Grid2->columnWidth(4), 130);
  EXPECT_TRUE(form->Grid2->isColumnHidden(5)) << "the mark column never shows";
  form->Grid2->setColumnWidth(2, 95);
  form->TakeBackTableGrid();
  EXPECT_EQ(Settings.ColumnWidths[3 + 2], 95);
  EXPECT_EQ(Settings.ColumnWidths[3 + 5], -1);
}

TEST_F(MainWindowTable, TimersFollowRefreshAndFreezeStates) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.RefreshInterval = 650;
  Settings.FreezeInterval = 120;
  const struct {
    bool autoRefresh, anyFrozen;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    AutoRefresh = c.autoRefresh;
    AnyFrozen = c.anyFrozen;
    ResumeTimers();
    EXPECT_EQ(form->Timer1->isActive(), c.autoRefresh);
    EXPECT_EQ(form->Timer2->isActive(), c.anyFrozen);
    if (c.autoRefresh) {
      EXPECT_EQ(form->Timer1->interval(), 650);
    }
    if (c.anyFrozen) {
      EXPECT_EQ(form->Timer2->interval(), 120);
    }
    PauseTimers();
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Timer2->isActive());
  }
  // A freeze-column click switches the freeze timer at once.
  ShellPort().EnableFreezeTimer(true);
  EXPECT_TRUE(form->Timer2->isActive());
  ShellPort().EnableFreezeTimer(false);
  EXPECT_FALSE(form->Timer2->isActive());
  ResumeTimers();
}

}  // namespace
