// The result grid's model and view: a shown step is read row by row (a row
// far down shows without the rows before it being read), the rows a pass
// hands over show while it runs (also when they come from another thread),
// the layout routines reach the view, and a new language shows at the next
// repaint.
#include "views/forms/results_model.h"
#include "views/forms/column_fit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <set>
#include <thread>

#include "core/encodings.h"
#include "core/language_plugin.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/pass_display.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "scan/search_state.h"
#include "sieve/step_view.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class ResultsModelTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    SetDefaultTypeNames();
    LoadEncodings();
    LanTexts.assign(700, std::string());
    for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
    Settings.WorkDir.set(work.dir());
    Settings.TargetObject = 0;
    Settings.ModuleAddressing = 0;
    Settings.ResultsShown = 1000;
    Settings.ResultsRowHeight = 18;
    Target64Bit = true;
    StepCount = 0;
    view = std::make_unique<QTableView>();
    view->resize(400, 300);
    grid = new QtResultsGrid(view.get(), [this] { return panel; }, [this](int w) { panel = w; });
    InstallResultsGrid(grid);
    view->show();
  }
  void TearDown() override {
    InstallResultsGrid(nullptr);
    ShownStepRows().close();
  }
  // n results at 0x10 * i, types (4, 1), with a 2-byte header.
  void writeStep(std::uint16_t step, std::uint64_t n) {
    Bytes a, t = {0, 0};
    a.reserve(n * AddressRecordSize);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t addr = 0x10 * i;
      for (unsigned k = 0; k < AddressRecordSize; ++k) a.push_back(static_cast<std::uint8_t>(addr >> (8 * k)));
      t.push_back(i % 2 ? 2 : 4);
      t.push_back(1);
    }
    PutFile(work.file(ResultFileName('a', step)), a);
    PutFile(work.file(ResultFileName('t', step)), t);
  }
  QString cell(int row, int col) { return grid->model()->index(row, col).data().toString(); }

  TempDir work;
  std::unique_ptr<QTableView> view;
  QtResultsGrid* grid = nullptr;  // a child of the view
  int panel = 100;
};

TEST_F(ResultsModelTest, ShowsAStepRowByRow) {
  writeStep(1, 5000);
  ShowFilterPass(1);
  TResultsModel* m = grid->model();
  EXPECT_EQ(m->rowCount(), 1000);  // ResultsShown, not the 5000 results
  EXPECT_EQ(FoundCount, 5000u);
  EXPECT_EQ(cell(998, 1), "000000003E60");
  EXPECT_EQ(cell(998, 2), QString::fromStdString(TypeDescription({}, 4, 1, 0, 1, false, 0)));
  EXPECT_EQ(cell(997, 2), QString::fromStdString(TypeDescription({}, 2, 1, 0, 1, false, 0)));
  EXPECT_EQ(cell(0, 0), "");
  // The layout reached the view: the name column hidden, the row height,
  // the first row selected, the panel wide enough for the columns.
  EXPECT_TRUE(view->isColumnHidden(0));
  EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), 18);
  EXPECT_TRUE(view->selectionModel()->isRowSelected(0, {}));
  EXPECT_GE(panel, view->columnWidth(1) + view->columnWidth(2) + 26);

  // A step with fewer rows than shown; then an empty one clears the grid.
  writeStep(2, 3);
  ShowFilterPass(2);
  EXPECT_EQ(m->rowCount(), 3);
  EXPECT_EQ(cell(2, 1), "000000000020");
  writeStep(3, 0);
  ShowFilterPass(3);
  EXPECT_EQ(m->rowCount(), 1);
  EXPECT_EQ(cell(0, 1), "");
  EXPECT_FALSE(view->selectionModel()->hasSelection());
}

TEST_F(ResultsModelTest, RewrittenRowsShowUntilAnotherStepIs) {
  writeStep(1, 3);
  ShowFilterPass(1);
  TResultsModel* m = grid->model();
  QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
  grid->setRowTexts(3, {"", "00000000EF01", "moved too"});
  grid->setRowTexts(2, {"mod", "00000000ABCD", "moved"});
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.count(), 1) << "the view hears of the rewritten rows once";
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 2);
  EXPECT_EQ(cell(1, 1), "00000000ABCD");
  EXPECT_EQ(cell(1, 2), "moved");
  EXPECT_EQ(grid->rowTexts(2).Name, "mod") << "what Add takes is what is shown";
  EXPECT_EQ(cell(0, 1), "000000000000") << "the other rows stay";
  grid->setRowTexts(0, {"x", "y", "z"});  // the title row and rows past the last are not rows
  grid->setRowTexts(4, {"x", "y", "z"});
  EXPECT_EQ(m->rowCount(), 3);
  // A row cut off the grid forgets its rewrite; the rows above keep theirs.
  grid->setRowCount(3);
  EXPECT_EQ(cell(1, 1), "00000000ABCD");
  grid->setRowCount(4);
  EXPECT_EQ(cell(2, 1), "000000000020");
  EXPECT_EQ(cell(1, 1), "00000000ABCD");
  // The step shown again (an undo, a redo) shows its own rows.
  ShowFilterPass(1);
  EXPECT_EQ(cell(1, 1), "000000000010");
}

// A pointer chain's type text is longer than any type's name: the column
// and the panel grow to show it whole.
TEST_F(ResultsModelTest, TheTypeColumnShowsAChainsTextWhole) {
  writeStep(1, 3);
  ShowFilterPass(1);
  QCoreApplication::processEvents();
  const int before = view->columnWidth(2);
  const int panelBefore = panel;
  const QString chain = "Pointer +8,20,1C8,10,4 T47 and more of its words";
  grid->setRowTexts(2, {"", "00000000ABCD", chain.toStdString()});
  QCoreApplication::processEvents();
  const int needed = TextCellWidth(view->font(), chain);
  ASSERT_GT(needed, before) << "the case must be one the old width cuts";
  EXPECT_GE(view->columnWidth(2), needed);
  EXPECT_EQ(panel - panelBefore, view->columnWidth(2) - before) << "the panel keeps room for it";
}

TEST_F(ResultsModelTest, HeaderTextsFollowTheLanguage) {
  TResultsModel* m = grid->model();
  grid->setColumnTitle(1, "Address");
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Address");
  writeStep(1, 2);
  ShowFilterPass(1);
  const QString before = cell(0, 2);
  // A new language: new type names; the cell shows them at the next repaint.
  KeepTypeNamesAsPrevious();
  TypeNames[4] = "Ganzzahl 4 Byte";
  grid->model()->refresh();
  EXPECT_EQ(cell(0, 2), "Ganzzahl 4 Byte");
  EXPECT_NE(cell(0, 2), before);
  SetDefaultTypeNames();
}

TEST_F(ResultsModelTest, RowsOfARunningPass) {
  TResultsModel* m = grid->model();
  // The pass display prepares the grid as for any pass.
  grid->clearCells();
  grid->setRowCount(Settings.ResultsShown + 1);
  ResultGridRow row;
  row.Row = 1;
  row.Addr = 0x1234AB;
  row.IDtype = 4;
  row.Encoding = 1;
  row.Size = 4;
  grid->handRow(row);
  row.Row = 2;
  row.Addr = 0x2000;
  row.Form = ResultGridRow::TypeForm::Pointer;
  row.Level = 1;
  row.Offsets[0] = 8;
  // From a worker: queued to the view's thread.
  std::thread worker([&] { grid->handRow(row); });
  worker.join();
  QApplication::processEvents();
  EXPECT_EQ(cell(0, 1), "0000001234AB");
  EXPECT_EQ(cell(1, 1), "000000002000");
  EXPECT_EQ(cell(1, 2), QString::fromStdString(TypeDescription(row.Offsets, 4, 1, 4, 1, true, 1)));
  EXPECT_EQ(cell(2, 1), "");  // not stored yet
  EXPECT_EQ(m->rowCount(), 1000);
  // A step shown replaces the handed rows; a new pass empties them and lets
  // the step's files go.
  writeStep(1, 1);
  ShowFilterPass(1);
  EXPECT_EQ(cell(0, 1), "000000000000");
  EXPECT_TRUE(ShownStepRows().isOpen());
  grid->clearCells();
  EXPECT_EQ(m->source(), nullptr);
  EXPECT_FALSE(ShownStepRows().isOpen());  // the step's files are let go
  EXPECT_EQ(cell(0, 1), "");
}

}  // namespace

namespace {

// The rows the result commands take: the selection's range, else the
// current row; none without either.
TEST_F(ResultsModelTest, SelectedRows) {
  grid->clearCells();
  grid->setRowCount(6);
  auto selected = [](const ResultsGrid& g) {
    std::uint32_t top = 0, bottom = 0;
    return g.selectedRows(top, bottom) ? std::pair<std::uint32_t, std::uint32_t>{top, bottom}
                                       : std::pair<std::uint32_t, std::uint32_t>{0, 0};
  };
  using Range = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(selected(*grid), Range(0, 0));
  grid->setSelection(0, 3, 2, 5);
  EXPECT_EQ(selected(*grid), Range(3, 5));
  view->selectionModel()->clearSelection();
  view->setCurrentIndex(grid->model()->index(1, 1));
  view->selectionModel()->clearSelection();
  EXPECT_EQ(selected(*grid), Range(2, 2)) << "the current row";
  view->setCurrentIndex({});
  EXPECT_EQ(selected(*grid), Range(0, 0)) << "neither a selection nor a current row";
  // The headless grid answers from its selection alone.
  HeadlessResultsGrid headless;
  EXPECT_EQ(selected(headless), Range(0, 0));
  headless.setSelection(0, 4, 2, 6);
  EXPECT_EQ(selected(headless), Range(4, 6));
}

// Click row 1, Ctrl+click row 5: whatever the clicks select, the commands
// take exactly the rows shown selected, never a row between that is not. A
// selection of two runs made by a program gives the first run alone.
TEST_F(ResultsModelTest, RowsApartAreNeverJoinedIntoOneRange) {
  grid->clearCells();
  grid->setRowCount(8);
  using Range = std::pair<std::uint32_t, std::uint32_t>;
  auto selected = [this] {
    std::uint32_t top = 0, bottom = 0;
    return grid->selectedRows(top, bottom) ? Range{top, bottom} : Range{0, 0};
  };
  // The grid rows (1-based) the view shows selected.
  auto shown = [this] {
    std::set<std::uint32_t> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedIndexes()) rows.insert(static_cast<std::uint32_t>(i.row()) + 1);
    return rows;
  };
  auto taken = [](const Range& r) {
    std::set<std::uint32_t> rows;
    for (std::uint32_t i = r.first; i >= 1 && i <= r.second; ++i) rows.insert(i);
    return rows;
  };
  auto rowPoint = [this](int row) { return view->visualRect(grid->model()->index(row, 1)).center(); };
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(0));
  EXPECT_EQ(selected(), Range(1, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(4));
  EXPECT_EQ(taken(selected()), shown()) << "Ctrl+click";
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(3));
  EXPECT_EQ(selected(), Range(2, 4)) << "Shift+click takes the run";
  EXPECT_EQ(taken(selected()), shown());

  QItemSelection two;
  two.select(grid->model()->index(0, 0), grid->model()->index(0, 2));
  two.select(grid->model()->index(4, 0), grid->model()->index(5, 2));
  view->selectionModel()->select(two, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(selected(), Range(1, 1));
}

}  // namespace
