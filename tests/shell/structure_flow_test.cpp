// The several-values search through the real windows: the search dialog's
// several-values kind opens the structure window with one row per value, the
// values typed there run the exact first pass and, later, the exact sieve
// over the live target; and the table's structure items open the window with
// the entries' rows and gaps, the search dialog behind it set to their bytes.
#include <QAbstractItemModel>
#include <QAction>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "shell/process_box.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/element_editor.h"
#include "views/forms/search_dialog.h"
#include "views/forms/structure_window.h"
#include "views/structure_window_logic.h"

namespace {

std::set<std::uint64_t> gridAddresses(QTableView* grid) {
  std::set<std::uint64_t> out;
  QAbstractItemModel* model = grid->model();
  if (!model) return out;
  for (int r = 0; r < model->rowCount(); ++r) {
    const QString text = model->data(model->index(r, 1)).toString().trimmed();
    if (!text.isEmpty()) out.insert(text.toULongLong(nullptr, 16));
  }
  return out;
}

// Little-endian hexadecimal bytes of 4-byte values, for the target's "set".
std::string hexWords(std::initializer_list<std::uint32_t> words) {
  std::string out;
  char b[3];
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) {
      std::snprintf(b, sizeof b, "%02x", (w >> (8 * i)) & 0xFF);
      out += b;
    }
  return out;
}

// With KORV_SHOT_DIR set and a real X server (scripts/structure_shots.sh),
// the whole screen at this moment goes to that folder; otherwise nothing.
void shot(const char* name) {
  const char* dir = std::getenv("KORV_SHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") return;
  // Every window on screen exposed and drawn.
  EXPECT_TRUE(testsupport::WaitFor([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !(w->windowHandle() && w->windowHandle()->isExposed())) return false;
    return true;
  })) << name;
  testsupport::DeliverPosted();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->grabWindow(0).save(QString::fromUtf8(dir) + "/" + name + ".png")) << name;
}

class StructureFlow : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override { ResetHeadlessUi(); }
  void TearDown() override {
    DeleteAllEntries();
    TargetHandle.Close();
    TargetPid = 0;
    Settings.TargetObject = 0;
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }

  static void chooseProcess(const testsupport::LiveTarget& target) {
    Settings.ShowProcesses = 0;
    Settings.TargetObject = 0;
    Settings.OSInfo.x64 = kBuild64 ? 1 : 0;
    RefreshProcessList();
    p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
    ASSERT_TRUE(p) << "the live target is not listed";
    const int row = static_cast<int>(p->Item.N) - 1;
    ProcessBox().SelectRow(row);
    SetChosenProcessRow(row);
    ASSERT_TRUE(SelectTargetProcess(true, true, 0));
  }

  // Search (or Filter), the several-values kind with three values, OK; then
  // the values typed into the structure window and its OK.
  static void severalValues(TForm1* form, bool first, const std::vector<std::string>& values,
                            const char* shotName = nullptr) {
    QTest::mouseClick(first ? form->Lsearch : form->LFilter, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([] { return Form3 && Form3->isVisible(); })) << "the search dialog did not open";
    Form3->SelMode->setCurrentIndex(1);
    Form3->SpinEdit1->setValue(static_cast<int>(values.size()));
    QTest::mouseClick(Form3->OK, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([] { return Form25 && Form25->isVisible(); }))
        << "the structure window did not open";
    ASSERT_FALSE(Form3->isVisible());
    QTableWidget* grid = Form25->grid1;
    ASSERT_EQ(grid->rowCount(), static_cast<int>(values.size()));
    ASSERT_TRUE(grid->isColumnHidden(2)) << "value mode hides the type column";
    // Typed as the user does: the first value cell opens for editing, Enter
    // goes one row down, and past the last row the focus goes to OK.
    for (int r = 0; r < grid->rowCount(); ++r) {
      const QModelIndex index = grid->model()->index(r, 1);
      if (r == 0) { ASSERT_TRUE(grid->indexWidget(index)) << "the first value cell is not open for editing"; }
      EXPECT_EQ(grid->currentIndex(), index);
      if (!grid->indexWidget(index)) grid->edit(index);
      auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(index));
      ASSERT_TRUE(editor) << "row " << r;
      editor->selectAll();
      QTest::keyClicks(editor, QString::fromStdString(values[static_cast<std::size_t>(r)]));
      QTest::keyClick(editor, Qt::Key_Return);
      QTest::qWait(0);
    }
    for (int r = 0; r < grid->rowCount(); ++r)
      ASSERT_EQ(grid->item(r, 1)->text().toStdString(), values[static_cast<std::size_t>(r)]) << "row " << r;
    if (shotName) shot(shotName);
    QTest::mouseClick(Form25->OK, Qt::LeftButton);
    EXPECT_TRUE(testsupport::WaitFor([] { return !Form25->isVisible(); })) << "the structure window stayed open";
  }

  ProgramFolderEnv folder{"structure-flow"};
};

TEST_F(StructureFlow, SeveralValuesFindTheRecordAndTheSieveFollowsIt) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start({})) << target.Error();
  const std::string allocated = target.Command("alloc 64");
  ASSERT_EQ(allocated.rfind("ok ", 0), 0u) << allocated;
  const std::uint64_t record = std::stoull(allocated.substr(3), nullptr, 16);
  char at[32];
  std::snprintf(at, sizeof at, "0x%llx", static_cast<unsigned long long>(record));
  // A hero: level, hit points and gold side by side, a gap, then more.
  const std::uint32_t level = 918273645, hp = 564738291, gold = 192837465, otherHp = 564738299;
  const std::string set = std::string("set ") + at + " ";

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.TypeSet = 0;
  for (auto& c : Settings.TypeSetCustom) c = 0;
  Settings.TypeSetCustom[4 - 1] = 1;
  Settings.BytesOrder = 0;
  Settings.AddressRange = 0;
  Settings.AddressType = 0;
  Settings.ModuleAddressing = 0;
  Settings.StaticAddressOnly = 0;
  Settings.PriorityClass = 0x20;
  chooseProcess(target);
  ASSERT_FALSE(HasFatalFailure());

  const std::vector<std::string> before = {std::to_string(level), std::to_string(hp), std::to_string(gold)};
  const std::vector<std::string> after = {std::to_string(level), std::to_string(otherHp), std::to_string(gold)};
  for (int threads = 1; threads <= 4; ++threads) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    ASSERT_EQ(target.Command(set + hexWords({level, hp, gold, 0, 77})), "ok");
    severalValues(form.get(), true, before, threads == 1 ? "structure_value_mode" : nullptr);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(StepCount, 1);
    EXPECT_EQ(gridAddresses(form->Grid1), std::set<std::uint64_t>{record});

    // The target changes its hit points: the new values keep the record,
    // the old ones drop it.
    ASSERT_EQ(target.Command(set + hexWords({level, otherHp})), "ok");
    severalValues(form.get(), false, after);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(StepCount, 2);
    EXPECT_EQ(gridAddresses(form->Grid1), std::set<std::uint64_t>{record});
    severalValues(form.get(), false, before);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(StepCount, 3);
    EXPECT_TRUE(gridAddresses(form->Grid1).empty());
  }
  EXPECT_TRUE(Headless().messages.empty());
  form->close();
}

TEST_F(StructureFlow, TheTablesStructureItemShowsTheEntriesAndTheirGap) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start({})) << target.Error();
  const std::string allocated = target.Command("alloc 64");
  ASSERT_EQ(allocated.rfind("ok ", 0), 0u) << allocated;
  const std::uint64_t record = std::stoull(allocated.substr(3), nullptr, 16);
  char at[32];
  std::snprintf(at, sizeof at, "set 0x%llx ", static_cast<unsigned long long>(record));
  ASSERT_EQ(target.Command(at + hexWords({7, 250, 0, 0, 900})), "ok");

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  chooseProcess(target);
  ASSERT_FALSE(HasFatalFailure());
  // Three entries out of order: gold after a 8-byte gap.
  const struct {
    std::uint64_t offset;
    const char* name;
  } entries[] = {{16, "gold"}, {0, "level"}, {4, "hp"}};
  for (const auto& e : entries)
    AddElem(false, record + e.offset, "", "", 4, false, 1, 0, false, true, "", e.name, nullptr, false, 0, false, 0,
            false, "");
  RebuildTableRows();

  QAction* item = form->findChild<QAction*>("SearchTheStructureT2");
  ASSERT_TRUE(item);
  item->trigger();
  ASSERT_TRUE(testsupport::WaitFor([] { return Form25 && Form25->isVisible(); })) << "the structure window did not open";
  QTableWidget* grid = Form25->grid1;
  ASSERT_EQ(grid->rowCount(), 4);
  auto cell = [&](int r, int c) { return grid->item(r, c) ? grid->item(r, c)->text().toStdString() : std::string(); };
  EXPECT_EQ(cell(0, 0), "level");
  EXPECT_EQ(cell(1, 0), "hp");
  EXPECT_EQ(cell(2, 0), "");
  EXPECT_EQ(cell(2, 1), TypeDescription(tOffset{}, 24, 1, 8, 1, false, 0)) << "the gap row";
  EXPECT_EQ(cell(3, 0), "gold");
  EXPECT_TRUE(grid->isColumnHidden(2)) << "edit mode hides the values";
  EXPECT_TRUE(grid->horizontalHeader()->isVisible());
  EXPECT_EQ(Form25->SizeLabel->text().toStdString(), LanText(120) + " 20" + LanText(33));
  // The dialog behind it searches for the structure: its bytes, the gap free.
  EXPECT_EQ(Settings.SearchMode, 3);
  EXPECT_EQ(Settings.Value1Text.str(), "07000000FA000000????????????????84030000");
  shot("structure_edit_mode");

  // Enter opens the element editor on the current row; it blocks the grid.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_TRUE(testsupport::WaitFor([] { return Form26 && Form26->isVisible(); })) << "no element editor";
  EXPECT_EQ(Form26->windowTitle().toStdString(), LanText(451) + " 1");
  EXPECT_EQ(Form26->eName->text().toStdString(), "level");
  EXPECT_EQ(Form26->eType->currentIndex(), 3);
  EXPECT_FALSE(Form26->eEncoding->isVisible()) << "a number has no encoding";
  Form26->eType->setCurrentIndex(9);  // a text: size and encoding show
  EXPECT_TRUE(Form26->eEncoding->isVisible());
  EXPECT_TRUE(Form26->eSize->isVisible());
  shot("element_editor");
  QTest::mouseClick(Form26->Cancel, Qt::LeftButton);
  EXPECT_TRUE(testsupport::WaitFor([] { return !Form26->isVisible(); })) << "Cancel left the element editor open";
  EXPECT_EQ(grid->item(0, 1)->text().toStdString(), TypeDescription(tOffset{}, 4, 1, 4, 1, false, 0))
      << "Cancel changes nothing";

  // OK goes back to the search dialog.
  QTest::mouseClick(Form25->OK, Qt::LeftButton);
  EXPECT_TRUE(testsupport::WaitFor([] { return Form3 && Form3->isVisible(); })) << "the search dialog did not come back";
  EXPECT_FALSE(ReturnToSearchDialog);
  ASSERT_TRUE(Form3);
  EXPECT_EQ(Form3->SelMode->currentIndex(), 3) << "the HEX sequence kind";
  EXPECT_EQ(Form3->Edit1->currentText().toStdString(), "07000000FA000000????????????????84030000");
  // Its OK finds the structure where it lies.
  Settings.PriorityClass = 0x20;
  QTest::mouseClick(Form3->OK, Qt::LeftButton);
  // The pass runs within the click; the grid's rows it posted handed over.
  testsupport::DeliverPosted();
  EXPECT_EQ(gridAddresses(form->Grid1).count(record), 1u) << "the structure was not found";
  Form3->close();
  Form25->close();
  form->close();
}

}  // namespace
