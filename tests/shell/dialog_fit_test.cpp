// The dialogs that show addresses and titles, at the default font and at a
// 14 pt font: no address box scrolls a 64-bit value, no label, title or page
// name is cut, the memory editor opens with every column in view and the
// progress window's lines show whole.
#include <QApplication>
#include <QFontMetrics>
#include <QCheckBox>
#include <QHeaderView>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_source.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "shell/main_window.h"
#include "table/address_dialog_logic.h"
#include "table/forms/address_dialog.h"
#include "table/forms/signature_page.h"
#include "table/forms/table_info_dialog.h"
#include "table/signature_grid.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/table_info.h"
#include "table/table_testing.h"
#include "table/table_view.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/fake_memory_source.h"
#include "views/forms/memory_editor.h"
#include "views/forms/memory_editor_grid.h"
#include "views/forms/progress_window.h"

namespace {

// A line edit shows `text` whole when, with the cursor at its end, the text
// has not been scrolled to the left.
::testing::AssertionResult BoxShowsWhole(QLineEdit* box, const QString& text) {
  const QString kept = box->text();
  box->setText(text);
  box->setCursorPosition(0);
  const int start = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  box->setCursorPosition(static_cast<int>(text.size()));
  const int end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  const int advance = QFontMetrics(box->font()).horizontalAdvance(text);
  box->setText(kept);
  if (end - start + 1 >= advance && end < box->width()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << box->objectName().toStdString() << " shows \"" << text.toStdString()
                                       << "\" scrolled: width " << box->width() << ", text " << advance;
}

// A widget is drawn whole when no parent cuts it off.
::testing::AssertionResult InsideItsParents(const QWidget* w) {
  for (const QWidget* child = w; child->parentWidget() && !child->isWindow(); child = child->parentWidget()) {
    if (!child->parentWidget()->rect().contains(child->geometry()))
      return ::testing::AssertionFailure() << child->objectName().toStdString() << " reaches out of "
                                           << child->parentWidget()->objectName().toStdString();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult LabelShowsWhole(const QLabel* label) {
  if (!label->isVisibleTo(label->window()) || label->text().isEmpty()) return ::testing::AssertionSuccess();
  if (label->width() >= label->sizeHint().width()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << label->objectName().toStdString() << " \"" << label->text().toStdString()
                                       << "\" cut: width " << label->width() << " of "
                                       << label->sizeHint().width();
}

void ExpectGridTitlesWhole(const QTableView* grid) {
  const QHeaderView* header = grid->horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int col = 0; col < header->count(); ++col) {
    if (grid->isColumnHidden(col)) continue;
    const QString title = grid->model()->headerData(col, Qt::Horizontal).toString();
    EXPECT_EQ(QFontMetrics(header->font()).elidedText(title, Qt::ElideRight, header->sectionSize(col) - 2 * margin),
              title)
        << grid->objectName().toStdString() << " column " << col << " at width " << header->sectionSize(col);
  }
}

bool CellShowsWhole(const QTableView* grid, int col, const QString& text) {
  const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
  return QFontMetrics(grid->font()).elidedText(text, Qt::ElideRight, grid->columnWidth(col) - 2 * margin) == text;
}

QFont FontAt(int points) {
  QFont f = QApplication::font();
  if (points) f.setPointSize(points);
  return f;
}

// The widest 12- and 16-digit values the boxes and columns take.
const QString kUserAddress = QStringLiteral("7FFDDEADBEEF");
const QStringList kAnyValues = {QStringLiteral("FFFFFFFFFFFFFFFF"), QStringLiteral("DDDDDDDDDDDDDDDD"),
                                QStringLiteral("8888888888888888")};

class DialogFit : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessUi();
    testing_hooks::ResetTableState();
    form = ShownMainWindow();
    ASSERT_TRUE(form);
    mem.add(0x7FFDDEAD0000, std::vector<std::uint8_t>(0x2000, 0x41));
    InstallMemorySource(&mem);
  }
  void TearDown() override {
    QApplication::setFont(appFont);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TForm14*>(w)) w->close();
    if (Form8) Form8->hide();
    if (Form11) Form11->hide();
    QApplication::processEvents();
    InstallMemorySource(nullptr);
    testing_hooks::ResetTableState();
    InstallShellSide(nullptr);
    ResetHeadlessUi();
    if (form) form->close();
  }
  ProgramFolderEnv folder{"dialog-fit"};
  const QFont appFont = QApplication::font();
  std::unique_ptr<TForm1> form;
  testsupport::FakeMemorySource mem;
};

TEST_F(DialogFit, AddressDialogShowsEveryLabelAndA64BitAddress) {
  ASSERT_TRUE(Form8);
  TTableInfo.is64bit = true;
  AddElem(false, 0x7FFDDEAD0010, "", "", 4, false, 1, 0, false, false, "", "Gold", nullptr, false, 0, false, 0, false,
          "");
  RebuildTableRows();
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    Form8->setFont(FontAt(points));
    TableViewPort().OpenAddressDialog(1);
    QTest::qWait(10);
    ASSERT_TRUE(Form8->isVisible());
    for (QLineEdit* box : Form8->EAddress)
      for (const QString& value : kAnyValues) EXPECT_TRUE(BoxShowsWhole(box, value));
    for (const QLabel* label : Form8->findChildren<QLabel*>()) EXPECT_TRUE(LabelShowsWhole(label));
    // Every word an address row may show (a module, a pointer, a block).
    for (TAddressRowKind kind : {TAddressRowKind::Address, TAddressRowKind::Pointer, TAddressRowKind::Module,
                                 TAddressRowKind::Block, TAddressRowKind::Emulated, TAddressRowKind::Host}) {
      const QString kept = Form8->LAddress[0]->text();
      Form8->LAddress[0]->setText(QString::fromStdString(AddressRowWord(kind)));
      EXPECT_TRUE(LabelShowsWhole(Form8->LAddress[0]));
      Form8->LAddress[0]->setText(kept);
    }
    // A block's row 1 names its size where a pointer's shows "+".
    Form8->Lplus[0]->setText(QString::fromStdString(LanText(120).empty() ? std::string("Size") : LanText(120)));
    Form8->Lplus[0]->show();
    EXPECT_TRUE(LabelShowsWhole(Form8->Lplus[0]));
    Form8->hide();
  }
}

TEST_F(DialogFit, TablePropertiesShowPageTitlesSystemTextAndSignatureTitles) {
  ASSERT_TRUE(Form11);
  CurrentGameName() = "Game";
  // As this program writes it, longer than the box of the window's first size.
  TTableInfo.OSInfo.OSName.set("Linux Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x64 SMP PREEMPT");
  // The narrow widths an older settings file may hold.
  // (the signature grid keeps its widths from element 9 of the list on)
  for (int col = 0; col < kSignatureColumns; ++col) Settings.ColumnWidths[9 + col] = 12;
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    Form11->setFont(FontAt(points));
    ShowTableInfo();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form11));
    TSignaturePage* page = Form11->SignaturesPage;
    ASSERT_TRUE(page);
    page->ApplyColumnWidths();
    QApplication::processEvents();
    // The window grows for the text (at 14 pt the small offscreen screen
    // stops it) and the box stays inside it; the tool tip holds it whole.
    if (points == 0) EXPECT_TRUE(BoxShowsWhole(Form11->OS, Form11->OS->text()));
    EXPECT_TRUE(InsideItsParents(Form11->OS));
    EXPECT_EQ(Form11->OS->toolTip(), Form11->OS->text());
    const QTabBar* tabs = Form11->Pages->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
      EXPECT_GE(tabs->tabRect(i).width(), QFontMetrics(tabs->font()).horizontalAdvance(tabs->tabText(i)) +
                                               tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs))
          << "page title \"" << tabs->tabText(i).toStdString() << "\" cut";
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << "the last page's title is out of view";
    ExpectGridTitlesWhole(page->SignatureGrid1);
    EXPECT_TRUE(CellShowsWhole(page->SignatureGrid1, kSigColAddress, kUserAddress));
    ExpectGridTitlesWhole(Form11->EmulGrid1);
    Form11->hide();
  }
}

TEST_F(DialogFit, MemoryEditorOpensWithEveryColumnInView) {
  Target64Bit = true;
  Settings.EditorSettings.ValueColumns = 16;
  // The window and column widths an older settings file may hold.
  Settings.EditorSettings.Width = 420;
  for (int& w : Settings.EditorSettings.ColWidths) w = 10;
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    QApplication::setFont(FontAt(points));
    TForm14* editor = OpenEditorAtRegion(0x7FFDDEAD0000);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    QTableView* grid = editor->Grid1;
    int columns = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c) columns += grid->columnWidth(c);
    // As wide as the columns need, or as the screen allows.
    const int screenRoom = editor->screen()->availableGeometry().width() - 20;
    if (editor->width() < screenRoom)
      EXPECT_LE(columns, grid->viewport()->width()) << "value or text columns out of view";
    else
      EXPECT_LE(editor->width(), editor->screen()->availableGeometry().width()) << "wider than the screen";
    ExpectGridTitlesWhole(grid);
    EXPECT_TRUE(CellShowsWhole(grid, 0, kUserAddress));
    // More columns, their titles in decimal: three digits from 100 on.
    editor->NumberOfValueColumns->setValue(120);
    editor->HexBoxView->setChecked(false);
    QApplication::processEvents();
    ExpectGridTitlesWhole(grid);
    editor->close();
    QApplication::processEvents();
  }
  Target64Bit = false;
}

TEST_F(DialogFit, ProgressWindowShowsItsLinesWhole) {
  ASSERT_TRUE(Form5);
  TProgressView view;
  view.Pass = 1;
  view.Visible = true;
  view.Caption = "Search";
  view.Per = "100%";
  view.BarMax = 100;
  view.BarPos = 50;
  view.Label2 = "1024 Mb";
  view.Label3 = "512 Mb";
  view.LabelTime = "59 min 59 sec";
  view.LabelSpeed = "1234567 Kb/sec";
  view.LabelTimeToFinish = "59 min 59 sec";
  view.LabelFound = "4,294,967,295";
  view.ButtonCaption = "Break";
  view.LFilename = "/home/player/games/a-rather-long-folder-name/and-another/level-data/savegame-slot-12.dat";
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    Form5->setFont(FontAt(points));
    ++view.Pass;
    Form5->ApplyView(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5));
    QApplication::processEvents();
    for (const QLabel* label : Form5->findChildren<QLabel*>()) EXPECT_TRUE(LabelShowsWhole(label));
    Form5->hide();
  }
}

}  // namespace
