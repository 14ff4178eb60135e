// The main window's grids at the running fonts: no title and no address of
// the build is cut, and rows are as high as their font.
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "views/forms/results_model.h"
#include "shell/appliers.h"
#include "shell/font_record.h"
#include "shell/main_window.h"
#include "table/address_dialog_logic.h"
#include "table/forms/group_tree_panel.h"
#include "table/forms/table_grid_widget.h"
#include "table/table_cells.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/table_testing.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/column_fit.h"
#include "views/forms/process_map.h"

namespace {

// What the item delegate leaves for a cell's text.
int TextRoom(const QTableView* grid, int col) {
  const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
  return grid->columnWidth(col) - 2 * margin;
}

bool Whole(const QFont& font, const QString& text, int room) {
  return QFontMetrics(font).elidedText(text, Qt::ElideRight, room) == text;
}

void ExpectTitlesWhole(const QTableView* grid, const char* what) {
  const QHeaderView* header = grid->horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int col = 0; col < header->count(); ++col) {
    if (grid->isColumnHidden(col)) continue;
    const QString title = grid->model()->headerData(col, Qt::Horizontal).toString();
    EXPECT_TRUE(Whole(header->font(), title, header->sectionSize(col) - 2 * margin))
        << what << " column " << col << " title \"" << title.toStdString() << "\" cut at width "
        << header->sectionSize(col);
  }
}

class GridFit : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void TearDown() override {
    TableFontObject.font = savedTable;
    FaceFontObject.font = savedFace;
    InstallShellSide(nullptr);
  }
  ProgramFolderEnv folder{"grid-fit"};
  QFont savedTable = TableFontObject.font, savedFace = FaceFontObject.font;
};

TEST_F(GridFit, AddressesAndTitlesShowWholeAtTheDefaultAndALargeFont) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  // An entry of 8 bytes: the value column holds any such value.
  AddElem(false, 0x7FFDDEAD0010, "", "", 5, false, 1, 8, false, false, "", "Gold", nullptr, false, 0, false, 0,
          false, "");
  RebuildTableRows();
  // The narrow widths an older settings file may hold.
  for (int i = 0; i < 9; ++i) Settings.ColumnWidths[i] = 25;
  struct FontCase {
    const char* name;
    int points;  // 0: the default font
    bool italic;
  };
  for (const FontCase& f : {FontCase{"default", 0, false}, FontCase{"14 pt italic", 14, true}}) {
    if (f.points) {
      QFont table = TableFontObject.font, face = FaceFontObject.font;
      table.setPointSize(f.points);
      table.setItalic(f.italic);
      face.setPointSize(f.points);
      TableFontObject.font = table;
      FaceFontObject.font = face;
    }
    form->ApplyResultsGridSettings();
    form->ApplyTableGridSettings();
    SCOPED_TRACE(f.name);

    const QString address = QStringLiteral("7FFDDEADBEEF");  // 12 digits: user space of x86-64
    QTableView* results = form->Grid1;
    EXPECT_TRUE(Whole(results->font(), address, TextRoom(results, 1))) << "result address cut";
    ExpectTitlesWhole(results, "result list");
    EXPECT_GE(results->verticalHeader()->defaultSectionSize(), QFontMetrics(results->font()).height());

    QTableView* table = form->Grid2;
    EXPECT_TRUE(Whole(table->font(), address, TextRoom(table, 2))) << "table address cut";
    EXPECT_TRUE(Whole(table->font(), QStringLiteral("4294967053"), TextRoom(table, 3))) << "4-byte value cut";
    // 8-byte values, in decimal and in hexadecimal view.
    for (const char* value : {"18446744073709551615", "-9223372036854775808", "-9999999999999999999",
                              "0000000030000000", "FFFFFFFFFFFFFFFF", "DDDDDDDDDDDDDDDD"})
      EXPECT_TRUE(Whole(table->font(), QString::fromLatin1(value), TextRoom(table, 3)))
          << "8-byte value " << value << " cut";
    // Every number type's name, in the table and in the result list.
    for (int id = 1; id <= 9; ++id) {
      const QString name = QString::fromStdString(TypeNames[id]);
      EXPECT_TRUE(Whole(table->font(), name, TextRoom(table, 4))) << "table type \"" << TypeNames[id] << "\" cut";
      EXPECT_TRUE(Whole(results->font(), name, TextRoom(results, 2)))
          << "result type \"" << TypeNames[id] << "\" cut";
    }
    ExpectTitlesWhole(table, "table");
    EXPECT_GE(table->verticalHeader()->defaultSectionSize(), QFontMetrics(table->font()).height())
        << "rows cut top and bottom";
  }
  testing_hooks::ResetTableState();
  form->close();
}

// In files mode without a file an entry's value cell says why it has no
// value; the column shows those words whole, at the default font and at
// 14 pt, as it shows the word for a value that cannot be read.
TEST_F(GridFit, AValueCellWithoutItsFileSaysWhyInWords) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  AddElem(false, 0x10, "", "", 4, false, 1, 4, false, false, "", "Gold", nullptr, false, 0, false, 0, false, "");
  RebuildTableRows();
  for (int i = 0; i < 9; ++i) Settings.ColumnWidths[i] = 25;
  form->Files2->trigger();
  ASSERT_EQ(FileTargetPath, "");
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    if (points) {
      QFont table = TableFontObject.font;
      table.setPointSize(points);
      TableFontObject.font = table;
    }
    form->ApplyTableGridSettings();
    TablePort().RefreshTableValues();
    QTableView* grid = form->Grid2;
    // As the cell holds it, the blank after the words included.
    const QString shown = QString::fromStdString(TableCell(3, 1));
    EXPECT_EQ(shown.toStdString(), LanText(271));
    EXPECT_TRUE(Whole(grid->font(), shown, TextRoom(grid, 3))) << "\"" << shown.toStdString() << "\" cut";
    EXPECT_TRUE(Whole(grid->font(), QString::fromStdString(LanText(234)), TextRoom(grid, 3)));
  }
  form->Process2->trigger();
  testing_hooks::ResetTableState();
  form->close();
}

// A float entry whose bytes are no number shows that in words
// ("Pseudo-denormal" for a 10-byte pattern the x87 unit takes for no other
// form): the value column shows each whole, at the default font and at 14 pt.
TEST_F(GridFit, AFloatCellsWordsForNoNumberShowWhole) {
  testsupport::FakeMemorySource mem;
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    std::uint8_t typeId;
    Bytes bytes;
    const char* word;
  } cases[] = {
      // Exponent 0 with the integer bit set.
      {9, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00}, "Pseudo-denormal"},
      // Exponent all ones without the integer bit.
      {9, {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}, "Pseudo-infinity"},
      {9, {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x7F}, "Pseudo-NaN"},
      {8, {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}, "-Infinity"},
  };
  constexpr std::uint64_t kAt = 0x10000;
  Bytes block;
  for (const auto& c : cases) {
    Bytes b = c.bytes;
    b.resize(16, 0);
    block.insert(block.end(), b.begin(), b.end());
  }
  mem.add(kAt, block);
  InstallMemorySource(&mem);
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.TargetObject = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    AddElem(false, kAt + 16 * i, "", "", cases[i].typeId, false, 1, 0, false, false, "", "Hero", nullptr, false, 0,
            false, 0, false, "");
  RebuildTableRows();
  // The narrow widths an older settings file may hold.
  for (int i = 0; i < 9; ++i) Settings.ColumnWidths[i] = 25;
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    if (points) {
      QFont table = TableFontObject.font;
      table.setPointSize(points);
      TableFontObject.font = table;
    }
    form->ApplyTableGridSettings();
    TablePort().RefreshTableValues();
    QTableView* grid = form->Grid2;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const QString shown = QString::fromStdString(TableCell(3, static_cast<int>(i) + 1));
      EXPECT_EQ(shown.toStdString(), cases[i].word);
      EXPECT_TRUE(Whole(grid->font(), shown, TextRoom(grid, 3))) << "\"" << shown.toStdString() << "\" cut";
    }
  }
  testing_hooks::ResetTableState();
  InstallMemorySource(nullptr);
  form->close();
}

// An entry edited into a 10-byte float (the address dialog's OK) shows the
// words of a pattern that is no number whole, without a row added first.
TEST_F(GridFit, AnEntryEditedIntoAFloatShowsItsWordsWhole) {
  testsupport::FakeMemorySource mem;
  constexpr std::uint64_t kAt = 0x10000;
  // A 10-byte pseudo-denormal: exponent 0 with the integer bit set.
  std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00};
  bytes.resize(16, 0);
  mem.add(kAt, bytes);
  InstallMemorySource(&mem);
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.TargetObject = 0;
  AddElem(false, kAt, "", "", 3, false, 1, 0, false, false, "", "Hero", nullptr, false, 0, false, 0, false, "");
  RebuildTableRows();
  for (int i = 0; i < 9; ++i) Settings.ColumnWidths[i] = 25;
  form->ApplyTableGridSettings();
  TablePort().RefreshTableValues();
  ResetAddressDialogState();
  ASSERT_TRUE(FillAddressDialog(1));
  AddressDialog.Type = 9 - 1;  // Float 10 bytes
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  TablePort().RefreshTableValues();
  QTableView* grid = form->Grid2;
  const QString shown = QString::fromStdString(TableCell(3, 1));
  EXPECT_EQ(shown.toStdString(), "Pseudo-denormal");
  EXPECT_TRUE(Whole(grid->font(), shown, TextRoom(grid, 3))) << "\"" << shown.toStdString() << "\" cut";
  testing_hooks::ResetTableState();
  InstallMemorySource(nullptr);
  form->close();
}

// The table font's switch: on, the grids take the chosen font and grow with
// it; off, they are back on the system's font at once.
TEST_F(GridFit, UntickingTheTableFontGivesTheSystemFontBack) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const std::uint8_t saved = Settings.UseTableFont;
  QFont large = TableFontObject.font;
  large.setPointSize(QApplication::font().pointSize() + 24);
  large.setItalic(true);
  TableFontObject.font = large;
  Settings.UseTableFont = 1;
  ApplyFontsAndColors();
  EXPECT_EQ(form->Grid2->font().pointSize(), large.pointSize());
  EXPECT_EQ(form->Grid1->font().pointSize(), large.pointSize());
  const int largeRows = form->Grid2->verticalHeader()->defaultSectionSize();
  EXPECT_GE(largeRows, QFontMetrics(large).height());
  Settings.UseTableFont = 0;
  ApplyFontsAndColors();
  EXPECT_EQ(form->Grid2->font().pointSize(), QApplication::font().pointSize());
  EXPECT_FALSE(form->Grid2->font().italic());
  EXPECT_EQ(form->Grid1->font().pointSize(), QApplication::font().pointSize());
  EXPECT_LT(form->Grid2->verticalHeader()->defaultSectionSize(), largeRows) << "rows shrink back with the font";
  Settings.UseTableFont = saved;
  form->close();
}

// The result list's title row takes the face font while it is switched
// on, and the system's font while it is off: at start (from the settings)
// and when the options change it.
TEST_F(GridFit, TheResultTitlesTakeTheFaceFontOnlyWhileItIsSwitchedOn) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const std::uint8_t saved = Settings.UseFaceFont;
  QFont large = FaceFontObject.font;
  large.setPointSize(14);
  large.setItalic(true);
  FaceFontObject.font = large;
  const QHeaderView* titles = form->Grid1->horizontalHeader();
  struct Step {
    const char* what;
    std::uint8_t use;
    bool atStart;  // else as the options apply it
  };
  for (const Step& step : {Step{"off, at start", 0, true}, Step{"on", 1, false}, Step{"off", 0, false},
                           Step{"on, at start", 1, true}}) {
    SCOPED_TRACE(step.what);
    Settings.UseFaceFont = step.use;
    if (step.atStart) form->ApplyResultsGridSettings();
    else ApplyFontsAndColors();
    EXPECT_EQ(titles->font().pointSize(), step.use ? 14 : QApplication::font().pointSize());
    EXPECT_EQ(titles->font().italic(), step.use != 0);
    ExpectTitlesWhole(form->Grid1, "result list");
  }
  Settings.UseFaceFont = saved;
  form->close();
}

// At a first start (no size kept) the window is widened, within the screen,
// until the table shows all of its columns beside the results.
TEST_F(GridFit, TheStartingWindowShowsEveryTableColumn) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  // Widened as its layout is handed over: until the columns fit, or the
  // window is as wide as the screen.
  EXPECT_TRUE(testsupport::WaitFor([&] {
    int shown = 0;
    for (int col = 0; col < 6; ++col)
      if (!form->Grid2->isColumnHidden(col)) shown += form->Grid2->columnWidth(col);
    return shown <= form->Grid2->viewport()->width() ||
           form->frameGeometry().width() >= form->screen()->availableGeometry().width();
  }));
  int columns = 0;
  for (int col = 0; col < 6; ++col)
    if (!form->Grid2->isColumnHidden(col)) columns += form->Grid2->columnWidth(col);
  // As far as the screen allows: a window as wide as the screen may scroll.
  const int screenWidth = form->screen()->availableGeometry().width();
  if (form->frameGeometry().width() < screenWidth) {
    EXPECT_LE(columns, form->Grid2->viewport()->width()) << "the table scrolls sideways at start";
  }
  EXPECT_LE(form->frameGeometry().width(), screenWidth);
  form->close();
}

// A size and place kept in the settings are the ones the next start gives
// the window, at the default fonts and at 14 pt: never widened for the
// table, whose columns then scroll.
TEST_F(GridFit, TheNextStartGivesTheWindowTheKeptSizeAndPlace) {
  const std::uint8_t savedTableUse = Settings.UseTableFont, savedFaceUse = Settings.UseFaceFont;
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default fonts");
    QRect kept;
    QPoint keptPlace;
    {
      auto form = ShownMainWindow();
      ASSERT_TRUE(form);
      if (points) {
        QFont table = TableFontObject.font, face = FaceFontObject.font;
        table.setPointSize(points);
        face.setPointSize(points);
        TableFontObject.font = table;
        FaceFontObject.font = face;
        Settings.UseTableFont = Settings.UseFaceFont = 1;
        ApplyFontsAndColors();
      }
      // The layout's least width for the fonts now in use.
      QApplication::processEvents();
      // Narrower than the table's columns need, and away from the corner.
      form->resize(std::max(form->minimumSizeHint().width(), 560), std::max(form->minimumSizeHint().height(), 420));
      form->move(40, 30);
      QApplication::processEvents();
      kept = form->geometry();
      keptPlace = form->frameGeometry().topLeft();
      form->close();
    }
    // The next start reads what that one saved.
    TableFontObject.font = savedTable;
    FaceFontObject.font = savedFace;
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    QApplication::processEvents();
    if (points) ASSERT_EQ(form->Grid2->font().pointSize(), points) << "the kept fonts were not read";
    EXPECT_EQ(form->size(), kept.size()) << "the start chose another size than the one kept";
    EXPECT_EQ(form->frameGeometry().topLeft(), keptPlace) << "the start put the window elsewhere";
    form->close();
  }
  Settings.UseTableFont = savedTableUse;
  Settings.UseFaceFont = savedFaceUse;
}

// Started with 14 pt fonts kept in the settings and the panel widths of the
// defaults, every title of the result list stands whole in its view, none
// scrolled away; the table's that lie beyond its side are reached by its
// scroll bar, which shows.
TEST_F(GridFit, AtFourteenPointsEveryTitleIsInViewOrReachedByAScrollBar) {
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    QFont table = TableFontObject.font, face = FaceFontObject.font;
    table.setPointSize(14);
    face.setPointSize(14);
    TableFontObject.font = table;
    FaceFontObject.font = face;
    Settings.UseTableFont = Settings.UseFaceFont = 1;
    form->close();
  }
  // The start reads the fonts from the settings saved.
  TableFontObject.font = savedTable;
  FaceFontObject.font = savedFace;
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  QApplication::processEvents();
  ASSERT_EQ(form->Grid1->horizontalHeader()->font().pointSize(), 14) << "the kept fonts were not read";
  ASSERT_EQ(Settings.ResultsPanelWidth, kDefaultResultsPanelWidth);
  const QTableView* results = form->Grid1;
  const QHeaderView* titles = results->horizontalHeader();
  const int margin = titles->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titles);
  ExpectTitlesWhole(results, "result list");
  for (int col = 0; col < titles->count(); ++col) {
    if (results->isColumnHidden(col)) continue;
    const QString title = results->model()->headerData(col, Qt::Horizontal).toString();
    const int width = QFontMetrics(titles->font()).horizontalAdvance(title);
    const int middle = titles->sectionViewportPosition(col) + titles->sectionSize(col) / 2;
    EXPECT_GE(middle - width / 2 - margin, 0) << "\"" << title.toStdString() << "\" scrolled out on the left";
    EXPECT_LE(middle + (width + 1) / 2 + margin, results->viewport()->width())
        << "\"" << title.toStdString() << "\" out of view at a panel of " << form->Panel4Width();
  }
  const QTableView* table = form->Grid2;
  ExpectTitlesWhole(table, "table");
  int columns = 0;
  for (int col = 0; col < table->horizontalHeader()->count(); ++col)
    if (!table->isColumnHidden(col)) columns += table->columnWidth(col);
  if (columns > table->viewport()->width()) {
    EXPECT_TRUE(table->horizontalScrollBar()->isVisible()) << "the table's last titles cannot be reached";
  }
  form->close();
}

// Started with the groups tree beside the table in a window the user left
// narrow, the window widens within the screen until the table shows its
// columns up to the value column, from its first: the tree took their room.
TEST_F(GridFit, WithTheGroupsTreeTheTableShowsItsValueColumnFromTheStart) {
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    Settings.ShowTreeOfGroups = 1;
    form->resize(form->minimumSizeHint().width(), form->height());
    QApplication::processEvents();
    form->close();
  }
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  testsupport::DeliverPosted();
  ASSERT_TRUE(form->TreePanel->isVisible()) << "the kept tree is not shown";
  const QTableView* table = form->Grid2;
  EXPECT_EQ(table->columnViewportPosition(0), 0) << "the table's first column scrolled away";
  EXPECT_LE(table->columnViewportPosition(3) + table->columnWidth(3), table->viewport()->width())
      << "the value column is out of view in a window of " << form->width();
  form->close();
}

// After the start the window keeps the width and place the user gave it:
// a table font grown by the options makes the table scroll, it never widens
// or moves the window.
TEST_F(GridFit, GrownFontsKeepTheWindowTheUserSized) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  testsupport::DeliverPosted();
  const std::uint8_t saved = Settings.UseTableFont;
  form->resize(std::max(form->minimumSizeHint().width(), 560), form->height());
  QApplication::processEvents();
  const QRect given = form->geometry();
  QFont large = TableFontObject.font;
  large.setPointSize(14);
  TableFontObject.font = large;
  Settings.UseTableFont = 1;
  ApplyFontsAndColors();
  QApplication::processEvents();
  EXPECT_EQ(form->geometry(), given) << "the window left the size or place the user gave it";
  Settings.UseTableFont = saved;
  form->close();
}

// The process map's titles and its address columns, whatever widths an older
// settings file holds, at the default and a large font.
TEST_F(GridFit, ProcessMapShowsItsTitlesAndAddressesWhole) {
  for (int c = 0; c < 10; ++c) Settings.ColumnWidths[19 + c] = c == 9 ? -1 : 12;
  TForm21 map;
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    QFont font = QApplication::font();
    if (points) font.setPointSize(points);
    map.Grid1->setFont(font);
    map.Grid1->horizontalHeader()->setFont(font);
    map.ApplyColumnWidths();
    ExpectTitlesWhole(map.Grid1, "process map");
    for (const int col : {1, 2})
      EXPECT_TRUE(Whole(font, QStringLiteral("7FFDDEADBEEF"), TextRoom(map.Grid1, col))) << "column " << col;
  }
}

// Widths stored wider than needed are the user's: kept.
TEST_F(GridFit, AWiderStoredWidthIsKept) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.ColumnWidths[3 + 2] = 400;
  form->ApplyTableGridSettings();
  EXPECT_EQ(form->Grid2->columnWidth(2), 400);
  form->close();
}

struct OneResultRow : ResultRowSource {
  std::uint64_t rowCount() const override { return 1; }
  bool rowTexts(std::uint64_t, ResultRowTexts& out) override {
    out = {"", "7FFDDEADBEEF", "Integer 4 bytes"};
    return true;
  }
};

// Results on show keep all their columns in view when the fonts grow, as
// they are after a pass.
TEST_F(GridFit, ShownResultsStayInViewWhenTheFontGrows) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const std::uint8_t saved = Settings.UseTableFont;
  OneResultRow rows;
  FoundCount = 1;
  form->ResultsGrid1->setRowCount(2);
  form->ResultsGrid1->showRows(&rows);
  QFont large = TableFontObject.font;
  large.setPointSize(14);
  large.setItalic(true);
  TableFontObject.font = large;
  Settings.UseTableFont = 1;
  ApplyFontsAndColors();
  QApplication::processEvents();
  int columns = 0;
  for (int col = 0; col < form->Grid1->model()->columnCount(); ++col)
    if (!form->Grid1->isColumnHidden(col)) columns += form->Grid1->columnWidth(col);
  EXPECT_GE(form->Grid1->viewport()->width(), columns) << "result columns behind the panel's edge";
  form->ResultsGrid1->showRows(nullptr);
  FoundCount = 0;
  Settings.UseTableFont = saved;
  form->close();
}

struct PointerResultRows : ResultRowSource {
  std::uint64_t rowCount() const override { return 2; }
  bool rowTexts(std::uint64_t row, ResultRowTexts& out) override {
    out = {"", "7FFDDEADBEEF", row == 0 ? "Integer 4 bytes" : "Pointer +56,52 Integer 4 bytes"};
    return true;
  }
};

// The result list's type column holds the longest type text shown (a
// pointer chain's) at the font in use: fitted at the default font, it widens
// again when a larger font is chosen.
TEST_F(GridFit, TheResultTypeColumnFollowsTheFontInUse) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const std::uint8_t saved = Settings.UseTableFont;
  PointerResultRows rows;
  FoundCount = 2;
  form->ResultsGrid1->setRowCount(3);
  form->ResultsGrid1->showRows(&rows);
  QApplication::processEvents();
  const QString chain = QStringLiteral("Pointer +56,52 Integer 4 bytes");
  QTableView* results = form->Grid1;
  EXPECT_TRUE(Whole(results->font(), chain, TextRoom(results, 2))) << "cut at the default font";
  QFont large = TableFontObject.font;
  large.setPointSize(14);
  TableFontObject.font = large;
  Settings.UseTableFont = 1;
  ApplyFontsAndColors();
  QApplication::processEvents();
  ASSERT_EQ(results->font().pointSize(), 14);
  EXPECT_TRUE(Whole(results->font(), chain, TextRoom(results, 2))) << "cut at 14 pt";
  if (const char* dir = std::getenv("KORVANTA_SHOT_DIR"))
    form->grab().save(QString::fromUtf8(dir) + "/results_type_14pt.png");
  form->ResultsGrid1->showRows(nullptr);
  FoundCount = 0;
  Settings.UseTableFont = saved;
  ApplyFontsAndColors();
  form->close();
}

}  // namespace
