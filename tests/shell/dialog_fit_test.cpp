// The dialogs that show addresses and titles, at the default font and at a
// 14 pt font: no address box scrolls a 64-bit value, no label, title or page
// name is cut, the memory editor opens with every column in view and the
// progress window's lines show whole.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QCheckBox>
#include <QHeaderView>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/info_lines.h"
#include "core/memory_source.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "shell/appliers.h"
#include "shell/font_record.h"
#include "shell/forms/message_form.h"
#include "shell/forms/options_dialog.h"
#include "shell/main_window.h"
#include "table/address_dialog_logic.h"
#include "table/freeze.h"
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
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/info_window.h"
#include "views/forms/memory_editor.h"
#include "views/forms/memory_editor_grid.h"
#include "views/forms/progress_window.h"
#include "scan/search_state.h"
#include "views/forms/search_dialog.h"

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

// A label shows its text whole: as wide and as tall as the text needs (a
// line cut at the foot loses the tails of "g" and "y").
::testing::AssertionResult LabelShowsWhole(const QLabel* label) {
  if (!label->isVisibleTo(label->window()) || label->text().isEmpty()) return ::testing::AssertionSuccess();
  const int textHeight = QFontMetrics(label->font()).height();
  if (label->width() >= label->sizeHint().width() && label->contentsRect().height() >= textHeight)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << label->objectName().toStdString() << " \"" << label->text().toStdString()
                                       << "\" cut: " << label->width() << "x" << label->contentsRect().height()
                                       << " of " << label->sizeHint().width() << "x" << textHeight;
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

// The window's frame (none offscreen) lies on its screen's work area.
::testing::AssertionResult OnTheScreen(const QWidget* w) {
  const QRect area = w->screen()->availableGeometry();
  if (area.contains(w->frameGeometry())) return ::testing::AssertionSuccess();
  const QRect f = w->frameGeometry();
  return ::testing::AssertionFailure() << w->objectName().toStdString() << " at " << f.x() << "," << f.y() << " "
                                       << f.width() << "x" << f.height() << " leaves the screen " << area.width()
                                       << "x" << area.height();
}

// The widest 12- and 16-digit values the boxes and columns take.
const QString kUserAddress = QStringLiteral("7FFDDEADBEEF");
const QStringList kAnyValues = {QStringLiteral("FFFFFFFFFFFFFFFF"), QStringLiteral("DDDDDDDDDDDDDDDD"),
                                QStringLiteral("8888888888888888")};

class DialogFit : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    testing_hooks::ResetTableState();
    form = ShownMainWindow();
    ASSERT_TRUE(form);
    mem.add(0x7FFDDEAD0000, std::vector<std::uint8_t>(0x2000, 0x41));
    InstallMemorySource(&mem);
  }
  // The three fonts chosen at `points` (0: the system's) and switched on,
  // applied as the options window applies them.
  void UseFontsAt(int points) {
    for (TFontObject* o : {&TableFontObject, &FaceFontObject, &EditFontObject}) o->font = FontAt(points);
    Settings.UseTableFont = Settings.UseFaceFont = Settings.UseEditFont = points ? 1 : 0;
    ApplyFontsAndColors();
    QApplication::processEvents();
  }
  void TearDown() override {
    TableFontObject = savedTable;
    FaceFontObject = savedFace;
    EditFontObject = savedEdit;
    Settings.UseTableFont = savedUse[0];
    Settings.UseFaceFont = savedUse[1];
    Settings.UseEditFont = savedUse[2];
    if (Form3) Form3->hide();
    if (Form2) Form2->hide();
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
  const TFontObject savedTable = TableFontObject, savedFace = FaceFontObject, savedEdit = EditFontObject;
  const std::uint8_t savedUse[3] = {Settings.UseTableFont, Settings.UseFaceFont, Settings.UseEditFont};
  ShownWindow form;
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
    ASSERT_TRUE(testsupport::WaitFor([] { return Form8->isVisible(); })) << "the dialog did not open";
    testsupport::DeliverPosted();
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

// A Text entry's Size box takes the input colour; stored as a system colour
// (the window background, in the form of either age) it is the palette's
// base, never the RGB of its low bytes (5, 0, 0: black), and the size shows.
TEST_F(DialogFit, AddressDialogOfATextEntryShowsItsSizeBoxInTheInputColour) {
  ASSERT_TRUE(Form8);
  TTableInfo.is64bit = true;
  AddElem(false, 0x7FFDDEAD0010, "", "", 10, false, 1, 12, false, false, "", "Name", nullptr, false, 0, false, 0,
          false, "");
  RebuildTableRows();
  const std::uint32_t kept = Settings.InputColor;
  const struct {
    const char* name;
    std::uint32_t stored;
  } colours[] = {{"window colour", 0xFF000005u}, {"window colour, older form", 0x80000005u},
                 {"a colour of the user's", 0x0080FFFFu}};
  for (const int points : {0, 14}) {
    for (const auto& c : colours) {
      SCOPED_TRACE(std::string(c.name) + (points ? ", 14 pt" : ", default font"));
      Settings.InputColor = c.stored;
      Form8->setFont(FontAt(points));
      TableViewPort().OpenAddressDialog(1);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(Form8, testsupport::kGuiDeadlineMs));
      QSpinBox* size = Form8->Esize;
      ASSERT_TRUE(size->isVisible()) << "a Text entry's address dialog hides its Size box";
      const QImage picture = size->grab().toImage();
      // The box's inside, away from its frame, the digits and the arrows.
      const QColor inside = picture.pixelColor(4, picture.height() - 4);
      const QColor expected = c.stored == 0x0080FFFFu ? QColor(0xFF, 0xFF, 0x80)
                                                      : QApplication::palette().color(QPalette::Base);
      EXPECT_EQ(inside.name().toStdString(), expected.name().toStdString());
      EXPECT_NE(inside.name().toStdString(), "#050000");
      EXPECT_GE(size->value(), 1);
      EXPECT_TRUE(BoxShowsWhole(size->findChild<QLineEdit*>(), size->text()));
      // Its digits in the font of the window's boxes, not tiny beside them.
      EXPECT_EQ(size->findChild<QLineEdit*>()->font().pointSize(), Form8->EEncoding->font().pointSize());
      EXPECT_TRUE(LabelShowsWhole(Form8->LEncoding));
      EXPECT_TRUE(LabelShowsWhole(Form8->LSize));
      if (const char* dir = std::getenv("KORVANTA_SHOT_DIR"); dir && c.stored == 0xFF000005u)
        Form8->grab().save(QString::fromUtf8(dir) +
                           (points ? "/address_dialog_text_14pt.png" : "/address_dialog_text.png"));
      Form8->hide();
    }
  }
  Settings.InputColor = kept;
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form11, testsupport::kGuiDeadlineMs));
    TSignaturePage* page = Form11->SignaturesPage;
    ASSERT_TRUE(page);
    page->ApplyColumnWidths();
    QApplication::processEvents();
    // The window grows for the text (at 14 pt the small offscreen screen
    // stops it) and the box stays inside it; the tool tip holds it whole.
    if (points == 0) { EXPECT_TRUE(BoxShowsWhole(Form11->OS, Form11->OS->text())); }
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, testsupport::kGuiDeadlineMs));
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
    // The side panel's words: labels, boxes' captions and buttons whole.
    for (const QLabel* label : editor->findChildren<QLabel*>()) EXPECT_TRUE(LabelShowsWhole(label));
    for (const QAbstractButton* b : editor->findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(editor) || b->text().isEmpty()) continue;
      // A button's text with the frame's few pixels on each side.
      const int text = QFontMetrics(b->font()).horizontalAdvance(b->text());
      EXPECT_GE(b->width(), text + 8) << b->objectName().toStdString() << " \"" << b->text().toStdString()
                                      << "\" cut: " << b->width() << " of " << text;
    }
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5, testsupport::kGuiDeadlineMs));
    QApplication::processEvents();
    for (const QLabel* label : Form5->findChildren<QLabel*>()) EXPECT_TRUE(LabelShowsWhole(label));
    Form5->hide();
  }
}

// The information window lists what a table load could not take, one long
// line each: a line the screen has room for shows whole on one line (the
// window widens for it), a longer one wraps at the window's edge; none is
// cut. The width it took is not kept as the user's.
TEST_F(DialogFit, TheInformationWindowShowsItsLinesWhole) {
  ASSERT_TRUE(Form17);
  const std::vector<std::string> lines = {
      "Entry 1 \"Gold of the hero\": the value was left unwritten: \"1.5.5\" is no number of the 8-byte float.",
      "Entry 12 \"Points\": the lower limit was left unwritten: \"2*(3+4)\" holds more than the 4-byte integer.",
      "Entry 3 \"Name\": " + std::string(300, '7') + ".",
  };
  const std::uint16_t keptWidth = Settings.WindowSizes[0];
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    UseFontsAt(points);
    ShowInfoWindow("Table", lines);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form17, testsupport::kGuiDeadlineMs));
    QApplication::processEvents();
    EXPECT_TRUE(OnTheScreen(Form17));
    QPlainTextEdit* memo = Form17->Memo1;
    const int room = memo->viewport()->width() - 2 * static_cast<int>(memo->document()->documentMargin());
    const int screenRoom = Form17->screen()->availableGeometry().width();
    const QFontMetrics fm(memo->font());
    int block = 0, whole = 0;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next(), ++block) {
      const QString text = b.text();
      QTextLayout* layout = b.layout();
      ASSERT_TRUE(layout);
      for (int i = 0; i < layout->lineCount(); ++i)
        EXPECT_LE(layout->lineAt(i).naturalTextWidth(), room + 1) << "line " << block << " cut";
      if (fm.horizontalAdvance(text) + Form17->width() - room < screenRoom) {
        ++whole;
        EXPECT_EQ(layout->lineCount(), 1) << "line " << block << " wrapped in a window the screen could widen";
      }
    }
    EXPECT_EQ(block, 3);
    // At the default font the small screen of the test holds the two short
    // lines.
    if (!points) EXPECT_EQ(whole, 2);
    // OK keeps the width the user gave, not the one the lines took.
    Form17->OK->click();
    EXPECT_EQ(Settings.WindowSizes[0], keptWidth);
    QApplication::processEvents();
  }
}

}  // namespace

namespace {

// The search dialog opened wide with its arrow at the running fonts: every
// control inside it and the whole window on the screen, wherever the main
// window stands.
TEST_F(DialogFit, TheSearchDialogOpenedWideStaysOnTheScreen) {
  const QRect area = form->screen()->availableGeometry();
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    UseFontsAt(points);
    // The main window low on the screen: the dialog opens over it and grows
    // downwards.
    form->resize(std::min(700, area.width()), std::min(300, area.height()));
    form->move(area.left(), area.bottom() - form->frameGeometry().height());
    QApplication::processEvents();
    Settings.MoreOptions = 0;
    FirstPass = true;
    ASSERT_TRUE(Form3);
    Form3->show();
    ASSERT_TRUE(testsupport::WaitShown(Form3)) << "the dialog did not open";
    ASSERT_TRUE(Form3->isVisible());
    const int narrow = Form3->height();
    QTest::mouseClick(Form3->MoreOptions, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_GT(Form3->height(), narrow) << "the arrow did not open the dialog wide";
    ASSERT_LE(Form3->frameGeometry().height(), area.height()) << "taller than the screen";
    EXPECT_TRUE(OnTheScreen(Form3));
    EXPECT_TRUE(InsideItsParents(Form3->ScanMemoryRegions));
    for (const QLabel* label : Form3->findChildren<QLabel*>()) EXPECT_TRUE(LabelShowsWhole(label));
    Form3->hide();
  }
}

// The signature page at the fonts the options apply: titles and cells whole
// where the grid has room (the fonts come after the widths were first set).
TEST_F(DialogFit, TheSignatureGridFitsItsTitlesAndCellsAtTheRunningFonts) {
  ASSERT_TRUE(Form11);
  CurrentGameName() = "Game";
  for (int col = 0; col < kSignatureColumns; ++col) Settings.ColumnWidths[9 + col] = 12;
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    ShowTableInfo();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form11, testsupport::kGuiDeadlineMs));
    TSignaturePage* page = Form11->SignaturesPage;
    ASSERT_TRUE(page);
    Form11->Pages->setCurrentWidget(page);
    page->ApplyColumnWidths();
    TSignatureGrid& cells = page->Cells;
    cells.Rows.assign(2, TSignatureGrid::Row{});
    cells.Rows[1] = {"X", "HEX sequence of the hero", "7FFDDEADBEEF", "8", "54 52 45 41 53 55 52 45",
                     "-12", "0F", "X", "tinyquest.exe", ""};
    MarkSignatureGridFilled(cells);
    page->ShowCells();
    UseFontsAt(points);
    QApplication::processEvents();
    QTableWidget* grid = page->SignatureGrid1;
    EXPECT_EQ(grid->font().pointSize(), FontAt(points).pointSize()) << "the grid does not take the face font";
    EXPECT_EQ(grid->horizontalHeader()->font().pointSize(), FontAt(points).pointSize())
        << "the titles do not take the face font";
    ExpectGridTitlesWhole(grid);
    int columns = 0;
    for (int col = 0; col < kSignatureColumns; ++col) columns += grid->columnWidth(col);
    for (int col = 0; col < kSignatureColumns; ++col) {
      const QString text = grid->item(0, col)->text();
      // The pattern may be cut only where the grid has no room left for it.
      if (col == kSigColPattern && columns >= grid->viewport()->width()) continue;
      EXPECT_TRUE(CellShowsWhole(grid, col, text))
          << "\"" << text.toStdString() << "\" cut; the columns take " << columns << " of "
          << grid->viewport()->width();
    }
    EXPECT_GE(grid->rowHeight(0), QFontMetrics(grid->font()).height()) << "the row is cut top and bottom";
    Form11->hide();
  }
}

// A module address at the running fonts: the word "Module" and the module's
// name whole beside the address.
TEST_F(DialogFit, TheAddressDialogShowsAModuleAndItsNameWhole) {
  ASSERT_TRUE(Form8);
  TTableInfo.is64bit = true;
  AddElem(false, 0x7FFDDEAD0010, "", "", 4, false, 1, 0, false, false, "", "Gold", nullptr, false, 0, false, 0, false,
          "");
  RebuildTableRows();
  for (const char* name : {"tinyquest", "tinyquest-launcher-x86_64.bin"}) {
    for (const int points : {0, 14}) {
      SCOPED_TRACE(std::string(name) + (points ? ", 14 pt" : ", default font"));
      UseFontsAt(points);
      TableViewPort().OpenAddressDialog(1);
      ASSERT_TRUE(testsupport::WaitFor([] { return Form8->isVisible(); })) << "the dialog did not open";
      testsupport::DeliverPosted();
      ASSERT_TRUE(Form8->isVisible());
      AddressDialog.Kinds[0] = TAddressRowKind::Module;
      AddressDialog.Module = name;
      Form8->ShowState();
      Form8->Layout();
      QApplication::processEvents();
      EXPECT_TRUE(LabelShowsWhole(Form8->LModule));
      // Whole, or the dialog is as wide as the screen lets it be and the tip
      // holds the name.
      const ::testing::AssertionResult whole = BoxShowsWhole(Form8->eModule, QString::fromLatin1(name));
      if (!whole) {
        EXPECT_GE(Form8->width(), Form8->screen()->availableGeometry().width() - 60) << whole.message();
        EXPECT_EQ(Form8->eModule->toolTip(), QString::fromLatin1(name));
      }
      if (std::string(name) == "tinyquest") { EXPECT_TRUE(whole); }
      EXPECT_TRUE(InsideItsParents(Form8->eModule));
      EXPECT_LE(Form8->eModule->geometry().left(), Form8->eModule->geometry().right());
      EXPECT_FALSE(Form8->LModule->geometry().intersects(Form8->eModule->geometry())) << "the name over its label";
      EXPECT_FALSE(Form8->LModule->geometry().intersects(Form8->EAddress[0]->geometry())) << "the label over the address";
      for (const QLabel* label : Form8->findChildren<QLabel*>()) EXPECT_TRUE(LabelShowsWhole(label));
      Form8->hide();
    }
  }
}

// The options window shown at large fonts, the fonts switched off: shown
// again, it is as small as its pages need now, not as it was at 14 pt.
TEST_F(DialogFit, TheOptionsWindowShrinksBackWhenTheFontsAreSwitchedOff) {
  ASSERT_TRUE(Form2);
  UseFontsAt(14);
  Form2->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2, testsupport::kGuiDeadlineMs));
  const QSize large = Form2->size();
  Form2->hide();
  UseFontsAt(0);
  Form2->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2, testsupport::kGuiDeadlineMs));
  QApplication::processEvents();
  EXPECT_LT(Form2->width() * Form2->height(), large.width() * large.height()) << "it keeps its 14 pt size";
  EXPECT_EQ(Form2->size(), Form2->sizeHint().expandedTo(Form2->minimumSizeHint()));
  // Grown again, it holds its pages whole.
  Form2->hide();
  UseFontsAt(14);
  Form2->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2, testsupport::kGuiDeadlineMs));
  EXPECT_GE(Form2->width(), Form2->minimumSizeHint().width());
  EXPECT_GE(Form2->height(), Form2->minimumSizeHint().height());
  Form2->hide();
}

// A message shown before the fonts are applied (start-up tells of a hot-key
// library that will not load before the fonts come): its text is laid out
// again in the new font, whole, the button below it.
TEST_F(DialogFit, AMessageShownWhileTheFontsChangeStaysWhole) {
  TForm6* message = MessageForm();
  ASSERT_TRUE(message);
  const std::string text =
      "Cannot load the library \"/home/player/games/korvanta/korvanta.so\": there is no such file.";
  for (const int points : {14, 0}) {
    SCOPED_TRACE(points ? "to 14 pt" : "back to the default font");
    message->ShowMessageForm("Hotkeys", text, false);
    QApplication::processEvents();
    UseFontsAt(points);
    QApplication::processEvents();
    EXPECT_EQ(message->Label1->font().pointSize(), FontAt(points).pointSize());
    EXPECT_TRUE(LabelShowsWhole(message->Label1));
    EXPECT_GE(message->Label1->height(), message->Label1->sizeHint().height()) << "the text is cut top or bottom";
    EXPECT_TRUE(InsideItsParents(message->Label1));
    EXPECT_TRUE(InsideItsParents(message->OK));
    EXPECT_LE(message->Label1->geometry().bottom(), message->OK->geometry().top()) << "the text under the button";
    message->hide();
  }
}

// The main window's status line at the default font and at 14 pt: a text
// longer than the window is wide (two targets named) goes on in further
// lines, every one shown whole, and the window keeps its width.
TEST_F(DialogFit, TheStatusLineShowsALongTextWholeWithoutWideningTheWindow) {
  QLabel* line = form->StatusBar2Panel0;
  ASSERT_TRUE(line);
  const std::string text = FreezePausedText("a_game_with_a_long_file_name.x86_64  [pid 4194303]",
                                            "a_game_with_a_long_file_name.x86_64  [pid 4194302]");
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    QApplication::setFont(FontAt(points));
    UseFontsAt(points);
    // The window as the fonts leave it (at least as wide as its rows of
    // buttons need), before the text comes.
    line->setText(QStringLiteral("Short"));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const int width = form->width();
    line->setText(QString::fromStdString(text));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(form->width(), width) << "the status line widened the window";
    const QRect needed = QFontMetrics(line->font()).boundingRect(QRect(0, 0, line->contentsRect().width(), 10000),
                                                                 Qt::TextWordWrap, line->text());
    EXPECT_GE(line->contentsRect().height(), needed.height())
        << "the text is cut: " << line->contentsRect().height() << " of " << needed.height();
    EXPECT_GE(line->contentsRect().width(), needed.width());
    EXPECT_TRUE(InsideItsParents(line));
    EXPECT_TRUE(form->rect().contains(line->mapTo(form.get(), line->rect().bottomRight())))
        << "the status line lies below the window's edge";
  }
}

}  // namespace
