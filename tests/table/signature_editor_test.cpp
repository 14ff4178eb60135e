// The signature editor over the Signatures page, offscreen: a new row and an
// edit through the editor, deletion by key, a refused name, the module
// field's switch and the grid's column widths. With $KORVANTA_SHOT_DIR set,
// the editor over a page with two signatures is saved there as
// signature_editor.png.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QPainter>

#include "core/active_form.h"
#include "core/services.h"
#include "core/settings.h"
#include "table/forms/signature_editor.h"
#include "table/forms/signature_page.h"
#include "table/table_info.h"
#include "table/table_testing.h"
#include "tests/support/gui_wait.h"

namespace {

// The page shows the signature rows and the editor writes into them. Both work on global table
// state, options and texts, which are reset around each test.
class SignatureEditorForm : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_hooks::ResetTableState();
    ResetHeadlessUi();
    SetDefaultOptions();
    // The texts are looked up by index, so the list must reach past 648; the rest stay empty. The
    // text at 648 is expected as the editor's caption for a new row.
    LanTexts.assign(700, std::string());
    LanTexts[648] = "Add signature";
    TTableInfo.is64bit = true;
    page = std::make_unique<TSignaturePage>();
    editor = std::make_unique<TForm34>();
    page->resize(600, 300);
    page->show();
    // Mouse and key events need a window that is really on screen. A fatal failure here makes
    // GoogleTest skip the test body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), testsupport::kGuiDeadlineMs));
  }
  void TearDown() override {
    // The editor goes first, in the reverse order of construction, as it works on the page's rows.
    editor.reset();
    page.reset();
    LanTexts.clear();
    testing_hooks::ResetTableState();
    ResetHeadlessUi();
  }
  QString cell(int row, int col) {
    QTableWidgetItem* item = page->SignatureGrid1->item(row, col);
    // QTableWidget returns null for a cell without an item. The marker keeps that apart from an
    // item with empty text, which several checks expect.
    return item ? item->text() : QString("<none>");
  }
  // A new row through the button and the editor's OK.
  void addRow(const char* name, const char* pattern) {
    page->AddSignature->click();
    // A failed assertion here returns from this helper only, not from the test that called it.
    ASSERT_TRUE(editor->isVisible());
    editor->Ename->setText(name);
    editor->EHEXSequence->setText(pattern);
    editor->OK->click();
  }
  // NameLower gets the same text as Name, so callers pass names already in lower case. An address
  // of 0 serves where the test does not look at it.
  static tSignature signature(const char* name, std::uint64_t addr) {
    tSignature s;
    s.Name = name;
    s.NameLower = name;
    s.HEXSequence = "90 90";
    s.Addr = addr;
    s.Size = 64;
    return s;
  }
  // The page with the plugin's column titles, and the editor open on its
  // second row, drawn over it.
  void saveShot(const char* dir) {
    const char* titles[] = {"A'uto", "Name", "Address", "Size", "HEX sequence", "Offset", "S'tatus", "F'ound",
                            "Module", "Emulator"};
    // Relies on the page having made a header item for each of its ten columns, since
    // horizontalHeaderItem returns null otherwise.
    for (int col = 0; col < 10; ++col) page->SignatureGrid1->horizontalHeaderItem(col)->setText(titles[col]);
    page->resize(720, 300);
    // Needs at least two rows in the grid, because the second is made current before the editor
    // opens.
    page->SignatureGrid1->setCurrentCell(1, 1);
    page->EditClick();
    ASSERT_TRUE(testsupport::WaitShown(editor.get())) << "the editor did not open";
    testsupport::DeliverPosted();
    const QPixmap under = page->grab();
    const QPixmap over = editor->grab();
    // The editor is drawn at (340, 90), so the picture grows when the editor reaches past the
    // page. An editor 400 wide needs 740, more than the page's 720.
    QPixmap shot(std::max(under.width(), 340 + over.width()), std::max(under.height(), 90 + over.height()));
    shot.fill(Qt::darkGray);
    QPainter p(&shot);
    p.drawPixmap(0, 0, under);
    p.setPen(Qt::black);
    // One pixel outside the editor's picture, so that drawing the editor next does not cover the
    // frame.
    p.drawRect(340 - 1, 90 - 1, over.width() + 1, over.height() + 1);
    p.drawPixmap(340, 90, over);
    // The painter has to let go of the pixmap before it is saved.
    p.end();
    EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/signature_editor.png"));
    // Closes the editor without writing, so the test that asked for the picture goes on with its
    // rows unchanged.
    editor->Cancel->click();
  }
  std::unique_ptr<TSignaturePage> page;
  std::unique_ptr<TForm34> editor;
};

TEST_F(SignatureEditorForm, BuiltAsNamed) {
  // Building the form also sets the global pointer Form34.
  EXPECT_EQ(Form34, editor.get());
  EXPECT_EQ(editor->objectName(), "Form34");
  for (const char* name : {"Ename", "EHEXSequence", "Auto", "Size", "offset", "StaticAddressOnly", "ModuleName",
                           "LModuleName", "ScanMemoryRegions", "AreaDataWritable", "AreaHidden", "OK", "Cancel",
                           "EditAsTheAssemblyCode", "Panel2", "Memo1", "ConvertToHex", "LName", "LSize", "LOffset",
                           "LHEXSequence"})
    EXPECT_TRUE(editor->findChild<QObject*>(name)) << name;
  EXPECT_EQ(editor->Size->minimum(), 1);
  EXPECT_EQ(editor->Size->maximum(), 1048576);
  EXPECT_EQ(page->SignatureGrid1->columnCount(), 10);
  // Looked up as QObject because the names cover menu actions as well as widgets.
  for (const char* name : {"SignatureGrid1", "AddSignature", "RescanSignatures", "signaturemenu1", "Edit", "Add",
                           "Delete"})
    EXPECT_TRUE(page->findChild<QObject*>(name)) << name;
}

TEST_F(SignatureEditorForm, NewRowThroughTheEditor) {
  // These options are what the editor's boxes start from for a new row, as the checks after the
  // click show.
  Settings.StaticAddressOnly = 1;
  Settings.AreaDataWritable = 1;
  Settings.AreaDataReadOnly = 0;
  Settings.AreaCodeWritable = 0;
  Settings.AreaCodeReadOnly = 1;
  Settings.AreaShared = Settings.AreaSystem = Settings.AreaGuarded = Settings.AreaHidden = 0;
  // Set up before the first OK, so the count of 1 further down also proves that the refused OK
  // sent no signal.
  QSignalSpy written(page.get(), &TSignaturePage::SignatureRowWritten);
  page->SignaturesToGrid();
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 1) << "the empty grid's blank row";
  // The blank row exists only in the widget; the page's own cells hold nothing. That is why the
  // row count is still 1 after the first signature is added.
  EXPECT_TRUE(page->Cells.IsEmpty());

  page->AddSignature->click();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(ActiveFormId, 81);
  EXPECT_EQ(editor->windowTitle(), "Add signature");
  EXPECT_EQ(editor->height(), TForm34::kHeight);
  EXPECT_FALSE(editor->Panel2->isVisible());
  EXPECT_TRUE(editor->Auto->isChecked());
  EXPECT_EQ(editor->Size->value(), 1024);
  EXPECT_TRUE(editor->StaticAddressOnly->isChecked());
  EXPECT_TRUE(editor->ModuleName->isEnabled());
  EXPECT_TRUE(editor->AreaDataWritable->isChecked());
  EXPECT_TRUE(editor->AreaCodeReadOnly->isChecked());
  EXPECT_FALSE(editor->AreaDataReadOnly->isChecked());
  // Zero stands for a new row. An edit holds the row number counted from 1, so the grid's row 1
  // gives 2.
  EXPECT_EQ(editor->EditLine, 0u);

  // Empty fields keep the editor open and change nothing.
  editor->OK->click();
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(page->Cells.IsEmpty());

  // The surrounding spaces are trimmed on OK: the cell reads "Player".
  editor->Ename->setText(" Player ");
  editor->EHEXSequence->setText("8B 0D ?? ??");
  editor->offset->setText("-16");
  editor->ModuleName->setText("game.exe");
  editor->OK->click();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(written.count(), 1);
  ASSERT_EQ(page->SignatureGrid1->rowCount(), 1);
  EXPECT_EQ(cell(0, kSigColName), "Player");
  EXPECT_EQ(cell(0, kSigColAuto), "X");
  EXPECT_EQ(cell(0, kSigColSize), "1024");
  // Two region boxes are ticked, which gives two bits, 8 + 1 = 9, written as two hex digits.
  EXPECT_EQ(cell(0, kSigColRegions), "09");
  EXPECT_EQ(cell(0, kSigColStatic), "X");
  EXPECT_EQ(cell(0, kSigColModule), "game.exe");
  EXPECT_EQ(cell(0, kSigColOffset), "-16");

  // Reaches the table only through the window's OK.
  EXPECT_TRUE(TTableInfo.SignatureList.empty());
  page->GridToSignatures(true);
  ASSERT_EQ(TTableInfo.SignatureList.size(), 1u);
  // The sign and the size are stored apart: the cell "-16" becomes this flag and an offset of 16.
  EXPECT_TRUE(TTableInfo.SignatureList[0].IsMinusOffset);
  EXPECT_EQ(TTableInfo.SignatureList[0].Offset, 16u);
  EXPECT_EQ(TTableInfo.SignatureList[0].Regions, 0x09);

  addRow("Ammo", "FF");
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 2);
  EXPECT_EQ(cell(1, kSigColName), "Ammo");
}

TEST_F(SignatureEditorForm, EditByDoubleClickClearsTheAddress) {
  // The emulator mark has to travel from the row into the editor and back, since OK writes the
  // whole row again.
  tSignature emu = signature("emu", 0x401000);
  emu.Emulator = true;
  TTableInfo.SignatureList = {signature("first", 0x7FF600001000ull), emu};
  page->SignaturesToGrid();
  ASSERT_EQ(page->SignatureGrid1->rowCount(), 2);
  EXPECT_EQ(cell(0, kSigColAddress), "7FF600001000");
  // Addresses are padded to twelve hex digits, so 0x401000 gets six leading zeros.
  EXPECT_EQ(cell(1, kSigColAddress), "000000401000");

  // A text of the test's own, to show that opening a row for edit leaves the caption alone, unlike
  // a new row.
  editor->setWindowTitle("before");
  if (const char* dir = std::getenv("KORVANTA_SHOT_DIR")) saveShot(dir);
  page->SignatureGrid1->setCurrentCell(1, 1);
  // Taken after the optional picture, which resizes the page and could move the cell.
  const QRect r = page->SignatureGrid1->visualItemRect(page->SignatureGrid1->item(1, 1));
  // A double click comes after the press of its first click.
  QTest::mouseClick(page->SignatureGrid1->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(page->SignatureGrid1->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->windowTitle(), "before") << "an edit keeps the caption";
  EXPECT_EQ(editor->EditLine, 2u);
  EXPECT_EQ(editor->Ename->text(), "emu");
  EXPECT_EQ(editor->Size->value(), 64);
  EXPECT_TRUE(editor->Emulator);
  // This signature is not limited to static addresses, so the module field and its label start
  // disabled and follow the check box.
  EXPECT_FALSE(editor->ModuleName->isEnabled());
  EXPECT_FALSE(editor->LModuleName->isEnabled());
  editor->StaticAddressOnly->click();
  EXPECT_TRUE(editor->ModuleName->isEnabled());
  EXPECT_TRUE(editor->LModuleName->isEnabled());
  // The second click puts the box back, so OK writes the row with its static setting as it was.
  editor->StaticAddressOnly->click();

  editor->Ename->setText("renamed");
  editor->OK->click();
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 2);
  EXPECT_EQ(cell(1, kSigColName), "renamed");
  // Writing a row empties its address even though only the name changed. The row above, which was
  // not edited, keeps its own.
  EXPECT_EQ(cell(1, kSigColAddress), "");
  EXPECT_EQ(cell(1, kSigColEmulator), "X");
  EXPECT_EQ(cell(0, kSigColAddress), "7FF600001000");

  // Cancel leaves the grid as it was.
  page->SignatureGrid1->setCurrentCell(0, 1);
  page->EditClick();
  editor->Ename->setText("not taken");
  editor->Cancel->click();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(cell(0, kSigColName), "first");
}

TEST_F(SignatureEditorForm, KeysAndMenuOfTheGrid) {
  TTableInfo.SignatureList = {signature("a", 0), signature("b", 0), signature("c", 0)};
  page->SignaturesToGrid();
  page->SignatureGrid1->setFocus();
  // Both the keys and the menu act on the current row, here the third.
  page->SignatureGrid1->setCurrentCell(2, 1);
  QTest::keyClick(page->SignatureGrid1, Qt::Key_Return);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->EditLine, 3u);
  editor->Cancel->click();
  QTest::keyClick(page->SignatureGrid1, Qt::Key_Insert);
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->EditLine, 0u);
  editor->Cancel->click();
  // Insert and Cancel have not moved the current row, so Edit opens the third one again.
  page->Edit->trigger();
  EXPECT_EQ(editor->EditLine, 3u) << "the menu's Edit";
  editor->Cancel->click();

  // Removing the middle row shows that the later one moves up: "c" takes the place of "b".
  page->SignatureGrid1->setCurrentCell(1, 1);
  QTest::keyClick(page->SignatureGrid1, Qt::Key_Delete);
  ASSERT_EQ(page->SignatureGrid1->rowCount(), 2);
  EXPECT_EQ(cell(0, kSigColName), "a");
  EXPECT_EQ(cell(1, kSigColName), "c");

  page->SignatureGrid1->setCurrentCell(0, 1);
  page->Delete->trigger();
  // The current cell is set again because the delete before it changed the rows. One row goes by
  // the menu action and the next by a direct call, so both ways are covered.
  page->SignatureGrid1->setCurrentCell(0, 1);
  page->DeleteClick();
  EXPECT_TRUE(page->Cells.IsEmpty());
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 1) << "the blank row";
  EXPECT_EQ(cell(0, kSigColName), "");
  // The blank row must not reach the table as a signature of its own.
  page->GridToSignatures(true);
  EXPECT_TRUE(TTableInfo.SignatureList.empty());
}

// The editor is not modal: rows deleted beneath it while it is open.
TEST_F(SignatureEditorForm, RowsDeletedWhileTheEditorIsOpen) {
  struct Case {
    int edited;   // grid row (0-based) the editor opens on
    int deleted;  // grid row deleted while it is open
    bool open;    // the editor is still open after the delete
    const char* row0;
    const char* row1;
  };
  const Case cases[] = {
      {2, 0, true, "b", "renamed"},   // a row above: the editor follows its row
      {0, 2, true, "renamed", "b"},   // a row below: nothing moves
      {1, 1, false, "a", "c"},        // its own row: the editor goes
  };
  for (const Case& c : cases) {
    // The trace number joins both rows: edited 2 and deleted 0 reads 20.
    SCOPED_TRACE(c.edited * 10 + c.deleted);
    TTableInfo.SignatureList = {signature("a", 0), signature("b", 0), signature("c", 0)};
    page->SignaturesToGrid();
    page->SignatureGrid1->setCurrentCell(c.edited, 1);
    page->EditClick();
    ASSERT_TRUE(editor->isVisible());
    // Typed before the delete, so the cases that stay open also show that unsaved text survives
    // it.
    editor->Ename->setText("renamed");
    // Watching starts before the delete, so a count of 1 after OK means the delete itself sent no
    // signal.
    QSignalSpy written(page.get(), &TSignaturePage::SignatureRowWritten);
    page->SignatureGrid1->setCurrentCell(c.deleted, 1);
    page->DeleteClick();
    ASSERT_EQ(page->SignatureGrid1->rowCount(), 2);
    // In the first case "c" is edited and "a" deleted. The edited row moves from grid row 2 to 1,
    // and OK must write "renamed" there, leaving "b" above it.
    EXPECT_EQ(editor->isVisible(), c.open);
    if (c.open) {
      editor->OK->click();
      EXPECT_FALSE(editor->isVisible());
      EXPECT_EQ(written.count(), 1);
    }
    EXPECT_EQ(page->SignatureGrid1->rowCount(), 2);
    EXPECT_EQ(cell(0, kSigColName), c.row0);
    EXPECT_EQ(cell(1, kSigColName), c.row1);
    // The next case needs the editor closed, even when a check above has failed.
    editor->hide();
  }
}

// An edit whose row is gone all the same is said, and the window is not told
// of a change.
TEST_F(SignatureEditorForm, OkOnARowGoneWritesNothing) {
  TTableInfo.SignatureList = {signature("a", 0), signature("b", 0)};
  page->SignaturesToGrid();
  page->SignatureGrid1->setCurrentCell(1, 1);
  page->EditClick();
  ASSERT_TRUE(editor->isVisible());
  // The row removed behind the page's back (not through its commands).
  page->Cells.SelectionTop = 2;
  // The leading colons pick the free function. The page's own DeleteClick would close the editor
  // on this row, and the OK below could not be tried.
  ASSERT_TRUE(::DeleteSignatureRow(page->Cells));
  // Brings the widget in line with the changed cells, which the direct delete did not go through
  // the page to do.
  page->ShowCells();
  QSignalSpy written(page.get(), &TSignaturePage::SignatureRowWritten);
  editor->OK->click();
  EXPECT_EQ(written.count(), 0);
  // The user gets one message instead of a silent loss of the edit.
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 1);
  EXPECT_EQ(cell(0, kSigColName), "a");
}

// The table's list shown again rebuilds the rows under an open editor.
TEST_F(SignatureEditorForm, RefilledGridClosesTheEditor) {
  TTableInfo.SignatureList = {signature("a", 0), signature("b", 0)};
  page->SignaturesToGrid();
  page->SignatureGrid1->setCurrentCell(1, 1);
  page->EditClick();
  ASSERT_TRUE(editor->isVisible());
  TTableInfo.SignatureList = {signature("x", 0)};
  page->SignaturesToGrid();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(cell(0, kSigColName), "x");
}

TEST_F(SignatureEditorForm, SemicolonInTheNameIsRefused) {
  TTableInfo.SignatureList = {signature("a", 0)};
  page->SignaturesToGrid();
  page->AddSignature->click();
  editor->Ename->setText("one;two");
  editor->EHEXSequence->setText("90");
  editor->OK->click();
  EXPECT_TRUE(editor->isVisible()) << "the editor stays open";
  // Messages pile up over the test and are not cleared between attempts, so the next refusal is
  // expected to make two.
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_NE(Headless().messages[0].text.find("name"), std::string::npos) << Headless().messages[0].text;
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 1);

  editor->Ename->setText("one two");
  // The module name counts only for static addresses, so the box is ticked before the module text
  // is tried.
  editor->StaticAddressOnly->setChecked(true);
  // The name is acceptable now, which leaves the quotes in the module name as the one reason to
  // refuse.
  editor->ModuleName->setText("\"game\"");
  editor->OK->click();
  EXPECT_TRUE(editor->isVisible());
  ASSERT_EQ(Headless().messages.size(), 2u);
  EXPECT_NE(Headless().messages[1].text.find("module"), std::string::npos) << Headless().messages[1].text;

  editor->ModuleName->setText("game");
  editor->OK->click();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 2);
  EXPECT_EQ(cell(1, kSigColName), "one two");
}

TEST_F(SignatureEditorForm, APatternOrOffsetThatDoesNotReadKeepsTheEditorOnItsBox) {
  TTableInfo.SignatureList = {signature("a", 0)};
  page->SignaturesToGrid();
  page->AddSignature->click();
  editor->Ename->setText("sig");
  // Pattern and offset are both unreadable on purpose. Only the pattern is reported at first,
  // which fixes the order of the checks; the offset gets its turn once the pattern reads.
  editor->EHEXSequence->setText("zz");
  editor->offset->setText("12 34");
  editor->OK->click();
  EXPECT_TRUE(editor->isVisible()) << "the editor stays open";
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].caption, "Signatures") << "the refusal speaks for the signatures";
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the rest of the wording free.
  EXPECT_EQ(Headless().messages[0].text.rfind("HEX sequence: \"zz\"", 0), 0u) << Headless().messages[0].text;
  // The focus goes to the box that was refused, so the user can correct it at once.
  EXPECT_EQ(editor->focusWidget(), editor->EHEXSequence);
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 1);

  editor->EHEXSequence->setText("8B 0D ?? ??");
  editor->OK->click();
  EXPECT_TRUE(editor->isVisible());
  ASSERT_EQ(Headless().messages.size(), 2u);
  EXPECT_EQ(Headless().messages[1].caption, "Signatures");
  EXPECT_EQ(Headless().messages[1].text.rfind("Offset: \"12 34\"", 0), 0u) << Headless().messages[1].text;
  EXPECT_EQ(editor->focusWidget(), editor->offset);
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 1);

  editor->offset->setText("-16");
  editor->OK->click();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(page->SignatureGrid1->rowCount(), 2);
  EXPECT_EQ(cell(1, kSigColOffset), "-16");

  // The offset box reads a number as the value boxes do; the grid keeps it
  // in decimal, which is how a table file and the search read it.
  struct Case {
    const char* typed;
    const char* cell;
  } cases[] = {{"1A", "26"}, {"-1Ah", "-26"}, {"0x10", "16"}, {"0", ""}, {" 42 ", "42"}};
  // Each case edits the same row over the last one. A letter digit, a trailing h or 0x makes the
  // text hex: 1A is 1 * 16 + 10 = 26. Plain digits stay decimal, so " 42 " is 42. Zero empties the
  // cell that held 16.
  for (const Case& c : cases) {
    page->SignatureGrid1->setCurrentCell(1, 1);
    page->Edit->trigger();
    ASSERT_TRUE(editor->isVisible()) << c.typed;
    editor->offset->setText(QString::fromUtf8(c.typed));
    editor->OK->click();
    EXPECT_FALSE(editor->isVisible()) << c.typed;
    EXPECT_EQ(cell(1, kSigColOffset), c.cell) << c.typed;
  }
}

TEST_F(SignatureEditorForm, ColumnWidthsFromAndIntoTheOptions) {
  std::int32_t widths[10] = {20, 90, 90, 50, 70, -1, 45, 20, 70, -1};
  // The grid's columns take ten places from index 9 on: column 1 is at 10, column 5 at 14 and
  // column 9 at 18. A width of -1 hides the column.
  for (int i = 0; i < 10; ++i) Settings.ColumnWidths[9 + i] = widths[i];
  page->ApplyColumnWidths();
  EXPECT_TRUE(page->SignatureGrid1->isColumnHidden(5));
  EXPECT_TRUE(page->SignatureGrid1->isColumnHidden(9));
  EXPECT_EQ(page->SignatureGrid1->columnWidth(1), 90);
  // Stands for the user dragging the column wider, from 90 to 120.
  page->SignatureGrid1->setColumnWidth(1, 120);
  page->TakeBackColumnWidths();
  EXPECT_EQ(Settings.ColumnWidths[10], 120);
  // Column 5 is hidden and Qt reports its width as 0, so the -1 has to be kept or the mark for a
  // hidden column would be lost.
  EXPECT_EQ(Settings.ColumnWidths[14], -1);
  EXPECT_EQ(Settings.ColumnWidths[8 + 1], 20) << "the grid's first column";
}

}  // namespace
