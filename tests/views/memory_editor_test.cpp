// The memory editor window on the live target and on a file: opened at a
// result it shows the target's bytes, an in-place edit reaches the target,
// the timer keeps an edited cell, and the export writes the grid's texts.
// Over a fake target that logs its writes: a move of the view drops an open
// edit, and an edit left unchanged writes nothing.
#include "views/forms/memory_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QScreen>
#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/language_plugin.h"
#include "core/memory_source.h"
#include "core/pass_gate.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "table/table_testing.h"
#include "tests/support/gui_wait.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "views/forms/memory_editor_grid.h"

namespace {

struct OneRow : ResultRowSource {
  std::string address;
  std::uint64_t rowCount() const override { return 1; }
  bool rowTexts(std::uint64_t, ResultRowTexts& out) override {
    out = {"", address, "4 bytes"};
    return true;
  }
};

std::string hex(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(v));
  return buf;
}

// Screenshots go where $KORVANTA_EDITOR_SHOTS (or $KORVANTA_SHOT_DIR) points;
// none otherwise.
void shot(QWidget* w, const char* name) {
  const char* dir = std::getenv("KORVANTA_EDITOR_SHOTS");
  if (!dir || !*dir) dir = std::getenv("KORVANTA_SHOT_DIR");
  if (!dir || !*dir) return;
  QApplication::processEvents();
  w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class MemoryEditorWindow : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    ResetTargetState();
    LanTexts.assign(700, std::string());
    for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
    SetDefaultTypeNames();
    testing_hooks::ResetTableState();
    Settings.WorkDir.set(tmp.dir());
    Settings.TargetObject = 0;
    Settings.ModuleAddressing = 0;
    LastWasDump = false;
    TEditorSettings& e = Settings.EditorSettings;
    e.CellType = 1;
    e.HexView = 1;
    e.HexEdit = 1;
    e.CurType = 4;
    e.RefreshTime = 50;
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TForm14*>(w)) w->close();
    QApplication::processEvents();
    HeadlessGrid().showRows(nullptr);
    TargetHandle.Close();
    InstallMemorySource(nullptr);
  }
  TForm14* openAt(std::uint64_t addr) {
    rows.address = hex(addr);
    HeadlessGrid().setRowCount(2);
    HeadlessGrid().showRows(&rows);
    HeadlessGrid().setSelection(0, 1, 2, 1);
    FoundCount = 1;
    TForm14* f = OpenEditorAtResult();
    if (f) {
      f->resize(1180, 560);
      QApplication::processEvents();
    }
    return f;
  }

  testsupport::TempDir tmp{"editor-window"};
  OneRow rows;
};

TEST_F(MemoryEditorWindow, OpensAtAResultShowsTheTargetAndWritesAnEdit) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  Target64Bit = kBuild64;
  const std::uint64_t at = target.Address("int32");
  ASSERT_NE(at, 0u);
  const std::vector<std::uint8_t> bytes = target.Get("int32", 4);
  ASSERT_EQ(bytes.size(), 4u);

  TForm14* f = openAt(at);
  ASSERT_NE(f, nullptr);
  TMemoryEditor& ed = f->editor();
  EXPECT_EQ(ed.StartInEditor, at);
  EXPECT_EQ(f->Model->rowCount(), ed.CountLinesInEditor);
  EXPECT_GT(ed.CountLinesInEditor, 3);
  char first[4];
  std::snprintf(first, sizeof first, "%02X", bytes[0]);
  EXPECT_EQ(f->Model->index(0, 1).data().toString().toStdString(), first);
  EXPECT_EQ(f->Model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "00");
  {
    // The titles follow the values' base, and the header is told so.
    QSignalSpy titles(f->Model, &QAbstractItemModel::headerDataChanged);
    const bool hex = f->HexBoxView->isChecked();
    f->HexBoxView->setChecked(!hex);
    EXPECT_EQ(f->Model->headerData(16, Qt::Horizontal, Qt::DisplayRole).toString(), hex ? "15" : "0F");
    EXPECT_GE(titles.count(), 1);
    f->HexBoxView->setChecked(hex);
    EXPECT_EQ(f->Model->headerData(16, Qt::Horizontal, Qt::DisplayRole).toString(), hex ? "0F" : "15");
  }
  // The current cell shows the 4-byte value there, as the box reads it back:
  // in hexadecimal with its mark under the window's hexadecimal input, else
  // in decimal; the box follows a change of the tick.
  f->Grid1->setCurrentIndex(f->Model->index(0, 1));
  std::uint32_t value;
  std::memcpy(&value, bytes.data(), 4);
  char hexValue[16];
  std::snprintf(hexValue, sizeof hexValue, "%Xh", value);
  const bool hexInput = f->HexBoxEdit->isChecked();
  EXPECT_EQ(f->EValue->text().toStdString(), hexInput ? hexValue : std::to_string(value));
  f->HexBoxEdit->setChecked(!hexInput);
  EXPECT_EQ(f->EValue->text().toStdString(), hexInput ? std::to_string(value) : hexValue);
  f->HexBoxEdit->setChecked(hexInput);
  shot(f, "editor_at_result");

  // An in-place edit of a value cell (hexadecimal) reaches the target.
  f->Grid1->setFocus();
  f->Grid1->edit(f->Model->index(0, 2));
  auto* editor = f->Grid1->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(f->Timer1->isActive()) << "no refresh while a cell is edited";
  editor->setText("5a");
  // A timer tick during the edit leaves the typed text alone.
  f->RefreshEditor(-1, -1);
  EXPECT_EQ(editor->text(), "5a");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(target.Get("int32", 4)[1], 0x5A);
  EXPECT_EQ(f->Model->index(0, 2).data().toString(), "5A");
  EXPECT_TRUE(f->Timer1->isActive());

  // Escape gives the old text back and writes nothing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor goes
  f->Grid1->setCurrentIndex(f->Model->index(0, 3));
  QTest::keyClick(f->Grid1, Qt::Key_Return);  // Enter opens the edit
  editor = f->Grid1->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("11");
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(target.Get("int32", 4)[2], bytes[2]);
  EXPECT_EQ(f->Model->index(0, 3).data().toString().toStdString(), f->editor().Cell(3, 1));
  EXPECT_TRUE(f->Timer1->isActive()) << "Escape lets the timer run again";

  // The target changes: the next tick shows it.
  ASSERT_TRUE(target.Set("int32", {0x01, 0x02, 0x03, 0x04}));
  EXPECT_TRUE(testsupport::WaitFor([&] { return f->Model->index(0, 4).data().toString() == "04"; }))
      << "the editor still shows " << f->Model->index(0, 4).data().toString().toStdString();

  // A selection and the moving panel.
  f->Grid1->selectionModel()->select(QItemSelection(f->Model->index(0, 1), f->Model->index(2, 4)),
                                     QItemSelectionModel::ClearAndSelect);
  shot(f, "editor_selection");
  f->MovingBox->setCurrentIndex(3);
  QApplication::processEvents();
  EXPECT_EQ(f->address->text().toStdString(), f->editor().AddressText(at));
  shot(f, "editor_moving_to_address");
  f->close();
  QApplication::processEvents();
  EXPECT_EQ(Settings.EditorSettings.MovingMode, 3);
}

// Over a fake target that logs every write: three memory blocks, the
// window at the second one.
class MemoryEditorEdits : public MemoryEditorWindow {
 protected:
  void SetUp() override {
    MemoryEditorWindow::SetUp();
    InstallMemorySource(&mem);
    mem.logWrites();
    Target64Bit = false;
    ScanRegions.assign(3, TypeMapProcess{});
    for (std::uint64_t i = 0; i < 3; ++i) {
      const std::uint64_t base = 0x1000 + 0x2000 * i;
      std::vector<std::uint8_t> bytes(0x100);
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(0x41 + i + k % 26);
      mem.add(base, bytes);
      ScanRegions[i].Addr = base;
      ScanRegions[i].Size = 0x100;
    }
    RegionCount = 3;
  }
  void TearDown() override {
    MemoryEditorWindow::TearDown();
    ScanRegions.clear();
    RegionCount = 0;
  }
  TForm14* openAtSecondBlock() {
    TForm14* f = OpenEditorAtRegion(0x3000);
    if (!f) return nullptr;
    f->resize(1180, 560);
    QApplication::processEvents();
    f->ChangeMoving(1);
    return f;
  }
  // Opens the cell editor of (col, grid row 2) as a double-click does.
  static QPointer<QLineEdit> openCell(TForm14* f, int col) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QModelIndex at = f->Model->index(1, col);
    f->Grid1->setFocus();
    f->Grid1->setCurrentIndex(at);
    f->Grid1->edit(at);
    return qobject_cast<QLineEdit*>(f->Grid1->indexWidget(at));
  }

  testsupport::FakeMemorySource mem;
};

TEST_F(MemoryEditorEdits, AMoveOfTheViewDropsAnOpenEditAndEnterWritesNothingThere) {
  using Write = testsupport::FakeMemorySource::Write;
  struct Move {
    const char* name;
    void (*run)(TForm14*);
    bool moves;
  };
  const Move moves[] = {
      {"a timer tick", [](TForm14* f) { f->RefreshEditor(-1, -1); }, false},
      {"scroll arrow down", [](TForm14* f) { f->ScrollBar1->triggerAction(QScrollBar::SliderSingleStepAdd); }, true},
      {"scroll arrow up", [](TForm14* f) { f->ScrollBar1->triggerAction(QScrollBar::SliderSingleStepSub); }, true},
      {"First", [](TForm14* f) { f->First->click(); }, true},
      {"Previous", [](TForm14* f) { f->Previous->click(); }, true},
      {"Next", [](TForm14* f) { f->Next->click(); }, true},
      {"Last", [](TForm14* f) { f->Last->click(); }, true},
      {"go to",
       [](TForm14* f) {
         f->Current->setValue(3);
         f->findChild<QPushButton*>("KvwBtn2")->click();
       },
       true},
      {"to an address",
       [](TForm14* f) {
         f->address->setText("00005000");
         f->findChild<QPushButton*>("KvwBtn4")->click();
       },
       true},
  };
  struct CellEdit {
    const char* name;
    int col;
    Write expect;  // a commit where the edit began: grid row 2 starts at 0x3010
  };
  const CellEdit edits[] = {{"text cell", 17, {0x3012, {'z'}}}, {"value cell", 3, {0x3012, {0x5A}}}};
  for (const Move& m : moves) {
    for (const CellEdit& c : edits) {
      SCOPED_TRACE(std::string(m.name) + ", " + c.name);
      TForm14* f = openAtSecondBlock();
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(f->editor().StartInEditor, 0x3000u);
      QPointer<QLineEdit> editor = openCell(f, c.col);
      ASSERT_FALSE(editor.isNull());
      QString typed = "5a";
      if (c.col == 17) {
        typed = editor->text();
        typed[2] = QChar('z');
      }
      editor->setText(typed);
      mem.clearWrites();
      std::string name = std::string("editor_edit_") + m.name + "_" + c.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      shot(f, (name + "_before").c_str());

      m.run(f);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      shot(f, (name + "_after").c_str());
      if (!m.moves) {
        ASSERT_FALSE(editor.isNull()) << "the edit stays open in place";
        EXPECT_EQ(editor->text(), typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();  // the commit is queued after the key
        EXPECT_EQ(mem.writes(), std::vector<Write>{c.expect});
      } else {
        EXPECT_TRUE(editor.isNull()) << "the edit is dropped";
        EXPECT_NE(f->editor().StartInEditor, 0x3000u);
        EXPECT_FALSE(f->editor().Editing());
        EXPECT_TRUE(f->Timer1->isActive());
        // Enter now opens the new cell's edit; Enter again leaves it unchanged.
        QTest::keyClick(f->Grid1, Qt::Key_Return);
        auto* again = qobject_cast<QLineEdit*>(f->Grid1->indexWidget(f->Grid1->currentIndex()));
        ASSERT_NE(again, nullptr);
        QTest::keyClick(again, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_TRUE(mem.writes().empty()) << "written at " << std::hex << mem.writes().front().addr;
      }
      f->close();
      QApplication::processEvents();
    }
  }
}

TEST_F(MemoryEditorEdits, AnAddressTypedInTheAddressCellMovesTheViewWhateverItsLength) {
  // Grid row 2 shows the typed address: the view starts one row (16 bytes) before it.
  const struct {
    const char* typed;
    std::uint64_t rowAt;
  } cases[] = {{"00005000", 0x5000}, {"005020", 0x5020}, {"5040", 0x5040}, {"17", 0x17}, {"ab", 0xAB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TForm14* f = openAtSecondBlock();
    ASSERT_NE(f, nullptr);
    QPointer<QLineEdit> editor = openCell(f, 0);
    ASSERT_FALSE(editor.isNull());
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, c.typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f->editor().StartInEditor, c.rowAt - 16);
    EXPECT_EQ(f->editor().Cell(0, 2), f->editor().AddressText(c.rowAt));
    f->close();
    QApplication::processEvents();
  }
}

// A 10-byte pattern that is no number shows its own text in the cell and in
// the Value box, never a blank; Enter in the box as it shows it, and in the
// cell's editor, writes nothing, and the box says so.
TEST_F(MemoryEditorEdits, TenBytePatternsThatAreNoNumberAreShownAndEnterWritesNothing) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0x40}, "Unnormal"},
      {{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}, "NaN"},
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, "-Infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::uint8_t> block(0x100, 0x20);
    std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + 0x12);
    mem.add(0x3000, block);
    TForm14* f = openAtSecondBlock();
    ASSERT_NE(f, nullptr);
    f->TypeBox->setCurrentIndex(8);  // Float 10 bytes
    f->CurTypeBox->setCurrentIndex(8);
    f->Grid1->setCurrentIndex(f->Model->index(1, 3));
    QApplication::processEvents();
    EXPECT_EQ(f->Model->index(1, 3).data().toString(), c.text);
    EXPECT_EQ(f->EValue->text(), c.text);
    mem.clearWrites();
    ResetHeadlessUi();
    f->EValue->setFocus();
    QTest::keyClick(f->EValue, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(mem.writes().empty());
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_NE(Headless().messages[0].text.find("nothing was written"), std::string::npos)
        << Headless().messages[0].text;
    EXPECT_EQ(f->EValue->text(), c.text) << "the box keeps its text";
    QPointer<QLineEdit> editor = openCell(f, 3);
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(editor->text(), c.text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(mem.writes().empty());
    EXPECT_EQ(std::vector<std::uint8_t>(mem.bytesAt(0x3000).begin() + 0x12, mem.bytesAt(0x3000).begin() + 0x1C),
              c.bytes);
    f->close();
    QApplication::processEvents();
  }
}

TEST_F(MemoryEditorEdits, LeavingAnUnchangedCellEditWritesNothing) {
  struct Case {
    const char* name;
    int typeIndex;  // the cell view's type list
    bool hexView;
    std::vector<std::uint8_t> bytes;
    bool byEnter;  // else by a click on another cell
    // What the cell's editor starts with, when it differs from the cell: a
    // number the editor reads back as the one shown.
    const char* edits = nullptr;
  };
  const float f32 = 1.2345678f;
  std::vector<std::uint8_t> floatBytes(4);
  std::memcpy(floatBytes.data(), &f32, 4);
  const std::vector<Case> cases = {
      {"4-byte float, another cell clicked", 5, false, floatBytes, false},
      {"4-byte float, Enter", 5, false, floatBytes, true},
      {"42 in decimal with hexadecimal input, Enter", 3, false, {42, 0, 0, 0}, true, "2Ah"},
      {"42 in decimal with hexadecimal input, another cell clicked", 0, false, {42}, false, "2Ah"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> block(0x100, 0x20);
    std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + 0x12);
    mem.add(0x3000, block);
    TForm14* f = openAtSecondBlock();
    ASSERT_NE(f, nullptr);
    f->HexBoxView->setChecked(c.hexView);
    f->HexBoxEdit->setChecked(true);
    f->TypeBox->setCurrentIndex(c.typeIndex);
    const QString cell = f->Model->index(1, 3).data().toString();
    QPointer<QLineEdit> editor = openCell(f, 3);
    ASSERT_FALSE(editor.isNull());
    const QString shown = editor->text();
    EXPECT_EQ(shown, c.edits ? QString(c.edits) : cell);
    mem.clearWrites();
    if (c.byEnter)
      QTest::keyClick(editor, Qt::Key_Return);
    else
      f->Grid1->setCurrentIndex(f->Model->index(0, 5));
    QApplication::processEvents();
    EXPECT_TRUE(mem.writes().empty()) << "shown as " << shown.toStdString();
    EXPECT_EQ(std::vector<std::uint8_t>(mem.bytesAt(0x3000).begin() + 0x12,
                                        mem.bytesAt(0x3000).begin() + 0x12 + static_cast<long>(c.bytes.size())),
              c.bytes);
    EXPECT_EQ(f->Model->index(1, 3).data().toString(), cell);
    f->close();
    QApplication::processEvents();
  }
}

// What the user typed is written, though it reads as the text shown: at no
// decimals a 4-byte float holding 12.75 shows "13" in its cell and in the
// Value box, and "13" typed into either writes 13.0. The Value box left as
// it was, Enter writes nothing.
TEST_F(MemoryEditorEdits, ThirteenTypedOverTheThirteenShownIsWritten) {
  const float twelve = 12.75f, thirteen = 13.0f;
  const auto bytesOf = [](float v) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const auto held = [this] {
    return std::vector<std::uint8_t>(mem.bytesAt(0x3000).begin() + 0x12, mem.bytesAt(0x3000).begin() + 0x16);
  };
  // The keys a user empties a box with, then "13".
  const auto retype = [](QLineEdit* box) {
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    ASSERT_EQ(box->text(), "");
    QTest::keyClicks(box, "13");
  };
  for (const char* how : {"Value box typed", "Value box untouched", "cell typed"}) {
    SCOPED_TRACE(how);
    std::vector<std::uint8_t> block(0x100, 0x20);
    const std::vector<std::uint8_t> start = bytesOf(twelve);
    std::copy(start.begin(), start.end(), block.begin() + 0x12);
    mem.add(0x3000, block);
    Settings.DecimalDigits = 0;
    TForm14* f = openAtSecondBlock();
    ASSERT_NE(f, nullptr);
    f->HexBoxEdit->setChecked(false);
    f->TypeBox->setCurrentIndex(5);  // Float 4 bytes
    f->CurTypeBox->setCurrentIndex(5);
    f->Grid1->setCurrentIndex(f->Model->index(1, 3));
    QApplication::processEvents();
    ASSERT_EQ(f->Model->index(1, 3).data().toString(), "13");
    ASSERT_EQ(f->EValue->text(), "13");
    mem.clearWrites();
    ResetHeadlessUi();
    const std::string way = how;
    if (way == "cell typed") {
      QPointer<QLineEdit> editor = openCell(f, 3);
      ASSERT_FALSE(editor.isNull());
      ASSERT_EQ(editor->text(), "13");
      retype(editor);
      QTest::keyClick(editor, Qt::Key_Return);
    } else {
      f->EValue->setFocus();
      if (way == "Value box typed") retype(f->EValue);
      QTest::keyClick(f->EValue, Qt::Key_Return);
    }
    QApplication::processEvents();
    EXPECT_TRUE(Headless().messages.empty()) << Headless().messages.front().text;
    EXPECT_EQ(held(), bytesOf(way == "Value box untouched" ? twelve : thirteen));
    if (way == "Value box untouched") {
      EXPECT_TRUE(mem.writes().empty());
    }
    f->close();
    QApplication::processEvents();
  }
}

// The mouse wheel over the grid moves the view as the scroll bar's arrows
// do: a row a notch (a high-resolution wheel's small turns add up to one).
TEST_F(MemoryEditorEdits, TheWheelOverTheGridStepsRowsAsTheScrollBarDoes) {
  const struct {
    const char* name;
    std::vector<int> turns;  // eighths of a degree, as the wheel reports them
    int rows;                // down
  } cases[] = {{"a notch down", {-120}, 1},
               {"a notch up", {120}, -1},
               {"two notches down", {-120, -120}, 2},
               {"half notches", {-60, -60, -60}, 1},
               {"a double notch up", {240}, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What the scroll bar's arrows do, in a window of its own.
    TForm14* bar = openAtSecondBlock();
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < std::abs(c.rows); ++i)
      bar->ScrollBar1->triggerAction(c.rows > 0 ? QScrollBar::SliderSingleStepAdd : QScrollBar::SliderSingleStepSub);
    const std::uint64_t byBar = bar->editor().StartInEditor;
    ASSERT_NE(byBar, 0x3000u);
    bar->close();
    QApplication::processEvents();

    TForm14* f = openAtSecondBlock();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->editor().StartInEditor, 0x3000u);
    const QPoint at = f->Grid1->viewport()->rect().center();
    for (const int turn : c.turns) {
      QWheelEvent wheel(at, f->Grid1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(f->Grid1->viewport(), &wheel);
    }
    EXPECT_EQ(f->editor().StartInEditor, byBar);
    EXPECT_EQ(f->editor().Cell(0, 1), f->editor().AddressText(byBar)) << "the grid shows the new rows";
    f->close();
    QApplication::processEvents();
  }
}

// Each cell view's values show whole: the value columns are as wide as the
// widest value shown, and narrow again for a view of bytes.
TEST_F(MemoryEditorEdits, ValueColumnsFitTheCellViewsWidestValue) {
  // Values that take many digits in each view.
  std::vector<std::uint8_t> block(0x100);
  const double wide = -3.96e-123;
  for (std::size_t k = 0; k + 8 <= block.size(); k += 8) std::memcpy(block.data() + k, &wide, 8);
  mem.add(0x3000, block);
  const struct {
    const char* name;
    int typeIndex;  // the cell view's type list: type id - 1
    bool hexView;
  } views[] = {{"4-byte float", 5, false},
               {"8-byte float", 7, false},
               {"4-byte integer in decimal", 3, false},
               {"8-byte integer in decimal", 4, false}};
  const int keptWidth = Settings.EditorSettings.ColWidths[1];
  TForm14* f = openAtSecondBlock();
  ASSERT_NE(f, nullptr);
  const int byteWidth = f->Grid1->columnWidth(1);
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    f->HexBoxView->setChecked(v.hexView);
    f->TypeBox->setCurrentIndex(v.typeIndex);
    QApplication::processEvents();
    const QFontMetrics fm(f->Grid1->font());
    int widest = 0;
    for (int r = 1; r <= f->editor().CountLinesInEditor; ++r)
      for (int c = 1; c <= f->editor().N; ++c) {
        const QString text = f->Model->index(r - 1, c).data().toString();
        widest = std::max(widest, fm.horizontalAdvance(text));
        // The delegate draws the text a pixel in from each side.
        ASSERT_LE(fm.horizontalAdvance(text), f->Grid1->columnWidth(c) - 2)
            << "\"" << text.toStdString() << "\" cut in column " << c;
      }
    EXPECT_GT(widest, byteWidth) << "the values of this view are no wider than a byte's";
    // A refresh keeps them whole.
    f->RefreshEditor(-1, -1);
    for (int c = 1; c <= f->editor().N; ++c)
      EXPECT_GE(f->Grid1->columnWidth(c), fm.horizontalAdvance(f->Model->index(0, c).data().toString()) + 2);
  }
  f->HexBoxView->setChecked(true);
  f->TypeBox->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_EQ(f->Grid1->columnWidth(1), byteWidth) << "the columns stay as wide as the floats were";
  // Closed in a float view, the widths kept for the next editor are the
  // user's, not the floats'.
  f->TypeBox->setCurrentIndex(5);
  QApplication::processEvents();
  ASSERT_GT(f->Grid1->columnWidth(1), byteWidth);
  f->close();
  QApplication::processEvents();
  EXPECT_EQ(Settings.EditorSettings.ColWidths[1], keptWidth);
  EXPECT_EQ(Settings.EditorSettings.ColWidths[2], keptWidth);
}

// One wide value in a float view widens its own column, not every column;
// the window grows for the columns where its screen holds them all, and
// comes back to the width the user gave it when a view of bytes follows. At
// the default font and at 14 pt.
TEST_F(MemoryEditorEdits, AWideFloatWidensItsColumnAndTheWindowComesBack) {
  std::vector<std::uint8_t> block(0x100, 0);
  // Fixed-point: twenty-three digits in one cell; its bytes (00 00 80 60)
  // give the cells that overlap it short texts.
  const float wide = 0x1p66f;
  std::memcpy(block.data() + 2, &wide, 4);
  mem.add(0x3000, block);
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    QFont font = QApplication::font();
    if (points) font.setPointSize(points);
    const QFont appFont = QApplication::font();
    QApplication::setFont(font);
    // Few columns: a window the small screen of the test can widen.
    Settings.EditorSettings.ValueColumns = 2;
    TForm14* f = OpenEditorAtRegion(0x3000);
    ASSERT_NE(f, nullptr);
    f->ChangeMoving(1);
    f->resize(520, 480);
    QApplication::processEvents();
    const int own = f->width();
    // The view of bytes, fitted: as wide as the user made it, or as its
    // columns need.
    f->TypeBox->setCurrentIndex(1);
    f->TypeBox->setCurrentIndex(0);
    QApplication::processEvents();
    const int bytesWidth = f->width();
    EXPECT_GE(bytesWidth, own);
    const int byteWidth = f->Grid1->columnWidth(2);
    f->HexBoxView->setChecked(false);
    f->TypeBox->setCurrentIndex(5);  // Float 4 bytes
    QApplication::processEvents();
    // Row 2, column 1 holds the wide float (bytes 2..5 of the block).
    const QString text = f->Model->index(1, 1).data().toString();
    ASSERT_GE(text.size(), 20) << text.toStdString();
    const QFontMetrics fm(f->Grid1->font());
    EXPECT_GE(f->Grid1->columnWidth(1), fm.horizontalAdvance(text) + 2) << "the wide value is cut";
    int widestOther = 0;
    for (int c = 2; c <= f->editor().N; ++c) {
      int widestShown = 0;
      for (int r = 0; r < f->editor().CountLinesInEditor; ++r)
        widestShown = std::max(widestShown, fm.horizontalAdvance(f->Model->index(r, c).data().toString()));
      widestOther = std::max(widestOther, f->Grid1->columnWidth(c));
      EXPECT_LT(f->Grid1->columnWidth(c), fm.horizontalAdvance(text)) << "column " << c << " as wide as column 1";
      EXPECT_GE(f->Grid1->columnWidth(c), widestShown + 2) << "column " << c << " cuts its value";
    }
    const QRect area = f->screen()->availableGeometry();
    int columns = 0;
    for (int c = 0; c < f->Model->columnCount(); ++c) columns += f->Grid1->columnWidth(c);
    const bool held = f->width() - f->Grid1->viewport()->width() + columns <= area.width();
    if (!points) ASSERT_TRUE(held) << "the test's screen cannot hold the row of floats";
    if (held) {
      EXPECT_GT(f->width(), bytesWidth) << "the window did not widen for the float columns";
      EXPECT_LE(columns, f->Grid1->viewport()->width()) << "float columns out of view";
    } else {
      // At 14 pt the small screen of the test cannot hold the row: it
      // scrolls in the window the user gave.
      EXPECT_EQ(f->width(), bytesWidth) << "the window grew for a row the screen cannot hold";
    }
    EXPECT_LE(f->frameGeometry().width(), area.width()) << "wider than the screen";
    shot(f, points ? "editor_float_view_14pt" : "editor_float_view");
    f->HexBoxView->setChecked(true);
    f->TypeBox->setCurrentIndex(0);  // Integer 1 byte
    QApplication::processEvents();
    EXPECT_EQ(f->width(), bytesWidth) << "the window stays as wide as the floats made it";
    EXPECT_EQ(f->Grid1->columnWidth(1), byteWidth);
    shot(f, points ? "editor_back_to_bytes_14pt" : "editor_back_to_bytes");
    // Closed in the view of bytes, the next editor opens at that width.
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(Settings.EditorSettings.Width, bytesWidth);
    Settings.EditorSettings.CellType = 1;
    QApplication::setFont(appFont);
  }
}

// A view whose row the screen cannot hold whole (10-byte floats, each
// column as wide as the widest it shows) leaves the window as wide as the
// user gave it: grown to the screen's edge it would scroll all the same. The
// values still show whole in their columns, a scroll away. At the default
// font and at 14 pt.
TEST_F(MemoryEditorEdits, AViewTheScreenCannotHoldScrollsInTheWindowTheUserGave) {
  static_assert(sizeof(long double) >= 10, "an x87 long double holds the 10-byte float");
  // 1e30 back to back: about thirty-four digits fixed-point, in a cell of
  // every one of three columns within the first rows.
  std::vector<std::uint8_t> block(0x100, 0);
  const long double wide = 1e30L;
  for (std::size_t k = 0; k + 10 <= block.size(); k += 10) std::memcpy(block.data() + k, &wide, 10);
  mem.add(0x3000, block);
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    const QFont appFont = QApplication::font();
    QFont font = appFont;
    if (points) font.setPointSize(points);
    QApplication::setFont(font);
    Settings.EditorSettings.ValueColumns = 3;
    TForm14* f = OpenEditorAtRegion(0x3000);
    ASSERT_NE(f, nullptr);
    f->ChangeMoving(1);
    f->resize(520, 480);
    QApplication::processEvents();
    f->TypeBox->setCurrentIndex(1);
    f->TypeBox->setCurrentIndex(0);
    QApplication::processEvents();
    const int bytesWidth = f->width();
    const QRect area = f->screen()->availableGeometry();
    ASSERT_LT(f->frameGeometry().width(), area.width()) << "the view of bytes already fills the test's screen";
    f->TypeBox->setCurrentIndex(8);  // Float 10 bytes
    QApplication::processEvents();
    int columns = 0;
    for (int c = 0; c < f->Model->columnCount(); ++c) columns += f->Grid1->columnWidth(c);
    ASSERT_GT(f->width() - f->Grid1->viewport()->width() + columns, area.width())
        << "the test's screen holds the row of floats";
    EXPECT_EQ(f->width(), bytesWidth) << "the window grew for a row the screen cannot hold";
    const QFontMetrics fm(f->Grid1->font());
    for (int c = 1; c <= f->editor().N; ++c) {
      int widest = 0;
      for (int r = 0; r < f->editor().CountLinesInEditor; ++r)
        widest = std::max(widest, fm.horizontalAdvance(f->Model->index(r, c).data().toString()));
      EXPECT_GE(f->Grid1->columnWidth(c), widest + 2) << "column " << c << " cuts its value";
    }
    shot(f, points ? "editor_wide_floats_scroll_14pt" : "editor_wide_floats_scroll");
    f->TypeBox->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(f->width(), bytesWidth);
    f->close();
    QApplication::processEvents();
    Settings.EditorSettings.CellType = 1;
    QApplication::setFont(appFont);
  }
}

// A new editor opens where the user left the last one, not over the window
// it was opened from.
TEST_F(MemoryEditorEdits, ANewEditorOpensWhereTheLastWasClosed) {
  // Narrow enough to open there whole on the small screen of the test.
  Settings.EditorSettings.ValueColumns = 4;
  TForm14* f = openAtSecondBlock();
  ASSERT_NE(f, nullptr);
  const QRect area = f->screen()->availableGeometry();
  const QPoint left = area.topLeft() + QPoint(37, 23);
  f->resize(400, 300);
  f->move(left);
  QApplication::processEvents();
  f->close();
  QApplication::processEvents();
  TForm14* again = OpenEditorAtRegion(0x3000);
  ASSERT_NE(again, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(again->frameGeometry().topLeft(), left);
  again->close();
  QApplication::processEvents();
}

TEST_F(MemoryEditorWindow, TheFileEditorsAddressBoxesTakeTypingAndMoveThere) {
  const std::string path = tmp.file("typed.bin");
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 512; ++i) out.put(static_cast<char>(i));
  }
  Settings.TargetObject = 1;
  FileTargetPath = path;
  TargetFilesKind = 1;
  // The moving panel's box (moving to address) and the current cell's box.
  const struct {
    const char* name;
    int movingMode;
    QLineEdit* TForm14::*box;
  } boxes[] = {{"moving", 3, &TForm14::address}, {"current cell", 2, &TForm14::Eaddress}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.name);
    TForm14* f = OpenEditorAtFirstBlock();
    ASSERT_NE(f, nullptr);
    f->resize(900, 420);
    f->MovingBox->setCurrentIndex(b.movingMode);
    QApplication::processEvents();
    QLineEdit* box = f->*b.box;
    ASSERT_TRUE(box->isVisible());
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "1a0");
    f->RefreshEditor(-1, -1);  // as a refresh would
    QApplication::processEvents();
    EXPECT_EQ(box->text(), "1A0") << "the typed address stays while it is typed";
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f->editor().StartInEditor, 0x1A0u);
    EXPECT_EQ(f->editor().Cell(0, 1), f->editor().AddressText(0x1A0));
    EXPECT_EQ(f->Eaddress->text().toStdString(), f->editor().AddressText(0x1A0));
    f->close();
    QApplication::processEvents();
  }
  Settings.TargetObject = 0;
}

TEST_F(MemoryEditorWindow, ExportWritesTheGridAsShown) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip program to read the workbook";
  const std::string path = tmp.file("view.bin");
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 256; ++i) out.put(static_cast<char>(i));
  }
  Settings.TargetObject = 1;
  FileTargetPath = path;
  TargetFilesKind = 1;
  TForm14* f = OpenEditorAtFirstBlock();
  ASSERT_NE(f, nullptr);
  f->resize(900, 420);
  QApplication::processEvents();
  EXPECT_FALSE(f->Timer1->isActive()) << "files mode reads on demand";
  const std::string xlsx = f->GoInExcelEditor(tmp.dir());
  ASSERT_FALSE(xlsx.empty());
  const std::string cmd = "unzip -p '" + xlsx + "' xl/worksheets/sheet1.xml";
  std::string sheet;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) sheet.append(buf, n);
    pclose(p);
  }
  const TMemoryEditor& ed = f->editor();
  std::size_t rowsSeen = 0;
  for (std::size_t at = sheet.find("<row "); at != std::string::npos; at = sheet.find("<row ", at + 1)) ++rowsSeen;
  EXPECT_EQ(rowsSeen, static_cast<std::size_t>(ed.RowCount()));
  EXPECT_EQ(ed.ColCount(), 18);
  EXPECT_NE(sheet.find("<col min=\"18\" max=\"18\""), std::string::npos);
  // Editing the file never makes it longer.
  f->editor().CurTypeEditor = 5;
  f->EValue->setText("1");
  f->Grid1->setCurrentIndex(f->Model->index(15, 14));
  f->SetArea();
  std::ifstream in(path, std::ios::binary);
  in.seekg(254);
  EXPECT_EQ(in.get(), 254) << "an 8-byte value over the end is not written in part";
  EXPECT_EQ(std::filesystem::file_size(path), 256u);
  Settings.TargetObject = 0;
}

}  // namespace
