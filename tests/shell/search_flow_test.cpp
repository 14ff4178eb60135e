// The search road through the real window: a target chosen in the main
// window, the Search button, the search dialog with a 4-byte value, the pass
// with its progress window, and the found addresses in the result grid. Once
// for the live test process, once for a file; then the found addresses put
// into the table by each of the window's commands; and a found value carried
// on through the table grid: shown live, set by typing, frozen and let go.
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <filesystem>

#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "shell/message_port.h"
#include "shell/qt_shell_side.h"
#include "shell/process_box.h"
#include "shell/forms/message_form.h"
#include "sieve/step_view.h"
#include "table/freeze.h"
#include "table/grid_fill.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/forms/table_grid_widget.h"
#include "table/table_info.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/progress_window.h"
#include "views/forms/search_dialog.h"

namespace {

std::set<std::uint64_t> hexList(const std::string& text) {
  std::set<std::uint64_t> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.insert(std::stoull(item, nullptr, 16));
  return out;
}

// The addresses in column 1 of the grid's rows.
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

// A pass's clock that moves 60 ms at every reading: the pass lets the window
// take its input after every block, as on a slow machine.
std::atomic<std::uint32_t> searchFlowTicks{0};
std::uint32_t searchFlowClock() { return searchFlowTicks += 60; }

class SearchFlow : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override { ResetHeadlessUi(); }
  void TearDown() override {
    // A test that stopped half-way leaves no entry (frozen or not) to the next.
    DeleteAllEntries();
    RecountFrozen();
    TableRows.Editing = false;
    // The chosen process and its lists go too: a window made by the next
    // test would otherwise take its table header from them.
    ResetTargetState();
    FreeProcessList();
    ProcessBox().Clear();
    Settings.TargetObject = 0;
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }

  // 4-byte integers only, searched for "=" the value.
  static void fourByteSearchSettings() {
    Settings.SearchMode = 0;
    Settings.Sign = 0;
    Settings.TypeSet = 0;
    for (auto& c : Settings.TypeSetCustom) c = 0;
    Settings.TypeSetCustom[4 - 1] = 1;
    Settings.AddressRange = 0;
    Settings.AddressType = 0;
    Settings.ModuleAddressing = 0;
    Settings.StaticAddressOnly = 0;
    Settings.ThreadCount = 2;
  }

  // The Search button, the value typed into the dialog, OK.
  static void searchFromTheWindow(TForm1* form, const std::string& value) {
    QTest::mouseClick(form->Lsearch, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([] { return Form3 && Form3->isVisible(); })) << "the search dialog did not open";
    ASSERT_TRUE(FirstPass);
    Form3->SelMode->setCurrentIndex(0);
    Form3->Sign->setCurrentIndex(0);
    Form3->Edit1->setEditText(QString::fromStdString(value));
    QTest::mouseClick(Form3->OK, Qt::LeftButton);
    // The pass runs within the click; what it posted for the windows is
    // handed over before the test looks at them.
    testsupport::DeliverPosted();
  }

  // The Filter button, the value typed into the dialog, OK.
  static void filterFromTheWindow(TForm1* form, const std::string& value) {
    QTest::mouseClick(form->LFilter, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([] { return Form3 && Form3->isVisible(); })) << "the filter dialog did not open";
    ASSERT_FALSE(FirstPass);
    Form3->SelMode->setCurrentIndex(0);
    Form3->Sign->setCurrentIndex(0);
    Form3->Edit1->setEditText(QString::fromStdString(value));
    QTest::mouseClick(Form3->OK, Qt::LeftButton);
    // The pass runs within the click; what it posted for the windows is
    // handed over before the test looks at them.
    testsupport::DeliverPosted();
  }

  // The message window shows this text (it breaks the text into lines:
  // compared without blanks).
  static bool messageShown(const std::string& text) {
    const auto solid = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
    TForm6* m = MessageForm();
    return m->isVisible() && solid(m->Label1->text()) == solid(QString::fromStdString(text));
  }

  // The live target chosen as the process of the searches (the box's row,
  // then the selection the box's choice runs).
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

  // An entry of the table for the 4-byte value at addr, shown in the grid.
  static void addFourByteEntry(std::uint64_t addr) {
    AddElem(false, addr, "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false, 0, false, "");
    RebuildTableGrid();
  }
  // What the first row of the table grid shows in a column.
  static std::string tableCell(TForm1* form, int col) {
    QAbstractItemModel* table = form->Grid2->model();
    return table->data(table->index(0, col)).toString().toStdString();
  }
  static std::vector<std::uint8_t> le4(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
  }

  ProgramFolderEnv folder{"search-flow"};
};

TEST_F(SearchFlow, AValueOfTheLiveTargetIsFoundFromTheWindow) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start({"--fill", "4"})) << target.Error();
  const std::set<std::uint64_t> planted = hexList(target.Value("fill.hits"));
  ASSERT_FALSE(planted.empty());
  const std::uint32_t value = static_cast<std::uint32_t>(std::stoull(target.Value("fill.value"), nullptr, 16));

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  fourByteSearchSettings();
  Settings.ShowProcesses = 0;
  Settings.TargetObject = 0;
  Settings.OSInfo.x64 = kBuild64 ? 1 : 0;

  // The target chosen in the process box as the user does it.
  form->SelectProcess->showPopup();
  ASSERT_TRUE(testsupport::WaitListOpen(form->SelectProcess)) << "the process list did not open";
  p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p) << "the live target is not listed";
  const int row = static_cast<int>(p->Item.N) - 1;
  QAbstractItemView* view = form->SelectProcess->view();
  view->scrollTo(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
  ASSERT_TRUE(testsupport::WaitFor([&] { return TargetPid == static_cast<std::uint32_t>(target.Pid()); }))
      << "the row chosen in the list did not become the target";

  searchFromTheWindow(form.get(), std::to_string(value));
  EXPECT_FALSE(Form3->isVisible()) << "OK leaves the dialog open";
  ASSERT_TRUE(Form5);
  EXPECT_TRUE(Form5->isVisible()) << "no progress window";
  EXPECT_EQ(StepCount, 1);

  const std::set<std::uint64_t> shown = gridAddresses(form->Grid1);
  for (std::uint64_t addr : planted) EXPECT_TRUE(shown.count(addr)) << std::hex << addr << " is not in the grid";
  EXPECT_TRUE(Headless().messages.empty());
  form->close();
}

// Ctrl+F11 (the process in front becomes the target) pressed while a search
// walks a large target: the key reaches the real handler during the pass,
// which is refused; the pass searches every region of the target it began
// on, and that target stays chosen.
TEST_F(SearchFlow, TheForegroundKeyDuringASearchKeepsTheTarget) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start({"--fill", "64"})) << target.Error();
  testsupport::LiveTarget other;
  ASSERT_TRUE(other.Start()) << other.Error();
  const std::set<std::uint64_t> planted = hexList(target.Value("fill.hits"));
  ASSERT_FALSE(planted.empty());
  const std::uint32_t value = static_cast<std::uint32_t>(std::stoull(target.Value("fill.value"), nullptr, 16));

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  struct FrontShell : QtShellSide {
    std::uint32_t front = 0;
    std::uint32_t ForegroundPid() override { return front; }
  } shell;
  shell.front = static_cast<std::uint32_t>(other.Pid());
  testsupport::ScopedShellSide shellGuard(&shell);
  fourByteSearchSettings();
  Settings.PriorityClass = 0x20;
  chooseProcess(target);
  const std::string targetRow = ProcessBox().RowText(ProcessBox().SelectedRow());
  Settings.HotKeysEnabled = 1;
  for (THotKey& k : Settings.GlobalHotKeys) k = THotKey{};
  Settings.GlobalHotKeys[1] = THotKey{2, 122};  // Ctrl+F11
  SetScanClock(searchFlowClock);
  ASSERT_TRUE(MessagePort());
  int keys = 0;
  bool keyDuringPass = false;
  MessagePort()->handler = [&](std::uint32_t m, std::uint64_t w, std::uint64_t l, bool& handled) {
    if (m == 2049) {
      ++keys;
      keyDuringPass = PassRunning();
    }
    AppMessage(m, w, l, handled);
  };
  // The key is pressed once the pass has begun.
  bool armed = true;
  std::function<void()> press = [&] {
    if (!armed) return;
    if (!PassRunning()) {
      QTimer::singleShot(0, press);
      return;
    }
    armed = false;
    PostAppMessage(2049, 122, 2);
  };
  QTimer::singleShot(0, press);
  searchFromTheWindow(form.get(), std::to_string(value));
  armed = false;
  MessagePort()->handler = AppMessage;
  SetScanClock(nullptr);

  EXPECT_EQ(keys, 1);
  EXPECT_TRUE(keyDuringPass) << "the key did not arrive during the pass";
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  EXPECT_EQ(TargetHandle.Pid(), static_cast<std::uint32_t>(target.Pid()));
  EXPECT_EQ(ProcessBox().RowText(ProcessBox().SelectedRow()), targetRow);
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(FoundCount, planted.size()) << "not every region of the target was searched";
  const std::set<std::uint64_t> shown = gridAddresses(form->Grid1);
  for (std::uint64_t addr : planted) EXPECT_TRUE(shown.count(addr)) << std::hex << addr << " is not in the grid";
  form->close();
}

// A row chosen in the grid goes into the table by the button, the Enter key,
// a double click and the menu; Add all takes every row shown.
TEST_F(SearchFlow, FoundAddressesGoIntoTheTable) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start({"--fill", "4"})) << target.Error();
  const std::uint32_t value = static_cast<std::uint32_t>(std::stoull(target.Value("fill.value"), nullptr, 16));
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  fourByteSearchSettings();
  chooseProcess(target);
  ASSERT_FALSE(HasFatalFailure());
  searchFromTheWindow(form.get(), std::to_string(value));
  QTableView* grid = form->Grid1;
  QAbstractItemModel* model = grid->model();
  ASSERT_GE(model->rowCount(), 2) << "too few results to choose from";
  auto rowAddress = [&](int r) { return model->data(model->index(r, 1)).toString().trimmed().toULongLong(nullptr, 16); };

  struct Way {
    const char* what;
    std::function<void(int)> add;  // adds grid row r, chosen beforehand
  };
  const Way ways[] = {
      {"the Add button", [&](int) { QTest::mouseClick(form->Ladd, Qt::LeftButton); }},
      {"Enter in the grid",
       [&](int) {
         grid->setFocus();
         QTest::keyClick(grid, Qt::Key_Return);
       }},
      {"a double click",
       [&](int r) {
         // The view takes a double click on the row its press began on.
         const QPoint at = grid->visualRect(model->index(r, 1)).center();
         QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
       }},
      {"the Results menu", [&](int) { form->Add2->trigger(); }},
  };
  int r = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    DeleteAllEntries();
    r = (r + 1) % model->rowCount();
    grid->selectRow(r);
    way.add(r);
    ASSERT_TRUE(testsupport::WaitFor([] { return ElemCount() >= 1u; })) << "nothing was added";
    testsupport::DeliverPosted();
    ASSERT_EQ(ElemCount(), 1u);
    const TElem& e = *FirstElem();
    EXPECT_EQ(e.Addr, rowAddress(r));
    EXPECT_EQ(e.IDLocalType, 4) << "not a 4-byte entry";
    EXPECT_EQ(e.Size, 4u);
    EXPECT_EQ(TTableInfo.Filename, TLastSearch.FileName);
  }

  DeleteAllEntries();
  QTest::mouseClick(form->LaddAll, Qt::LeftButton);
  std::set<std::uint64_t> added;
  for (const auto& node : ElemList) added.insert(node->item.Addr);
  EXPECT_EQ(ElemCount(), static_cast<std::uint32_t>(model->rowCount()));
  EXPECT_EQ(added, gridAddresses(grid));
  DeleteAllEntries();
  form->close();
}

// A found value carried on through the table grid as the user does it: the
// row added from the result grid shows the target's value and follows its
// changes at the refresh timer's ticks; a value typed into the value cell
// reaches the target; a click on the freeze column holds it there against
// the target's own change at the freeze timer's ticks; a second click lets
// it go and the freeze timer stops.
TEST_F(SearchFlow, AFoundValueIsShownSetAndFrozenInTheTable) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::uint64_t place = target.Address("int32");
  ASSERT_NE(place, 0u);
  const std::string planted = target.Value("int32.value");
  ASSERT_FALSE(planted.empty());
  // The target's 4-byte value, read by the target itself.
  auto targetHolds = [&]() -> std::int64_t {
    const std::vector<std::uint8_t> b = target.Get("int32", 4);
    if (b.size() != 4) return -1;
    return static_cast<std::int64_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
  };
  auto targetSets = [&](std::uint32_t v) {
    return target.Set("int32", {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
  };

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  // Short ticks, the refresh slower than the freeze, so a test of a few
  // seconds sees many of both.
  Settings.RefreshInterval = 120;
  Settings.FreezeInterval = 40;
  fourByteSearchSettings();
  chooseProcess(target);
  ASSERT_FALSE(HasFatalFailure());

  // 1. Searched from the window; the target's row chosen in the result grid and added.
  searchFromTheWindow(form.get(), planted);
  ASSERT_FALSE(HasFatalFailure());
  // The progress window's OK brings the main window forward, where the values
  // refresh (by default only while it is in front).
  ASSERT_TRUE(Form5 && Form5->isVisible()) << "no progress window";
  QTest::mouseClick(Form5->BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), testsupport::kGuiDeadlineMs))
      << "the main window did not come forward";
  ASSERT_NE(Settings.RefreshTheValues, 0);
  QTableView* results = form->Grid1;
  QAbstractItemModel* found = results->model();
  int foundRow = -1;
  for (int r = 0; r < found->rowCount() && foundRow < 0; ++r)
    if (found->data(found->index(r, 1)).toString().trimmed().toULongLong(nullptr, 16) == place) foundRow = r;
  ASSERT_GE(foundRow, 0) << "the target's int32 is not among the " << found->rowCount() << " results";
  results->scrollTo(found->index(foundRow, 1));
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(found->index(foundRow, 1)).center());
  QTest::mouseClick(form->Ladd, Qt::LeftButton);
  ASSERT_EQ(ElemCount(), 1u);
  ASSERT_EQ(FirstElem()->Addr, place);
  TElem& entry = *FirstElem();

  // 2. The grid's row shows the live value, and follows the target at Timer1's ticks.
  TTableGridView* grid = form->Grid2;
  ASSERT_TRUE(grid);
  QAbstractItemModel* table = grid->model();
  ASSERT_EQ(table->rowCount(), 1);
  auto cell = [&](int col) { return table->data(table->index(0, col)).toString().toStdString(); };
  auto cellAt = [&](int col) { return grid->visualRect(table->index(0, col)).center(); };
  EXPECT_EQ(cell(3), planted);
  ASSERT_TRUE(form->Timer1->isActive()) << "no refresh while the table has an entry";
  EXPECT_FALSE(form->Timer2->isActive()) << "the freeze timer runs with nothing frozen";
  ASSERT_TRUE(targetSets(24680));
  EXPECT_TRUE(QTest::qWaitFor([&] { return cell(3) == "24680"; }, testsupport::kGuiDeadlineMs))
      << "the grid still shows " << cell(3) << " after the target changed its value";

  // 3. The value cell edited as a user does it: a click, a double click, the
  //    new value typed over the old one, Enter.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellAt(3));
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellAt(3));
  QWidget* editor = grid->gridDelegate()->openEditor();
  ASSERT_TRUE(editor) << "a double click on the value cell opened no editor";
  ASSERT_TRUE(TableRows.Editing);
  // A refresh tick while the user types leaves the editor alone.
  QTest::keyClicks(editor, "7531");
  {
    testsupport::TimerTicks refreshes(form->Timer1);
    ASSERT_TRUE(refreshes.WaitMore(3)) << "the refresh timer stopped while the user types";
  }
  ASSERT_TRUE(grid->gridDelegate()->openEditor()) << "a refresh closed the editor";
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->gridDelegate()->openEditor(); }, testsupport::kGuiDeadlineMs))
      << "Enter left the editor open";
  EXPECT_FALSE(TableRows.Editing);
  EXPECT_EQ(targetHolds(), 7531) << "the typed value did not reach the target";
  EXPECT_EQ(cell(3), "7531");

  // 4. A click on the freeze column freezes the entry at its value: the mark
  //    shows and the freeze timer runs. The target's own change is undone by
  //    the freeze timer's ticks, also a second time.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellAt(0));
  ASSERT_TRUE(entry.Freeze) << "the freeze-column click froze nothing";
  EXPECT_EQ(cell(0), FreezeTypeMark(entry));
  EXPECT_FALSE(cell(0).empty()) << "no freeze mark";
  EXPECT_TRUE(form->Timer2->isActive()) << "frozen, but the freeze timer does not run";
  EXPECT_EQ(form->Timer2->interval(), 40);
  for (std::uint32_t change : {1111u, 2222u}) {
    // No event runs between the set and the read: the target did change it.
    ASSERT_TRUE(targetSets(change));
    ASSERT_EQ(targetHolds(), static_cast<std::int64_t>(change));
    EXPECT_TRUE(QTest::qWaitFor([&] { return targetHolds() == 7531; }, testsupport::kGuiDeadlineMs))
        << "the frozen value was not written back; the target holds " << targetHolds();
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return cell(3) == "7531"; }, testsupport::kGuiDeadlineMs)) << "the grid shows " << cell(3);

  // 5. A second click lets it go: no mark, the freeze timer stops, and the
  //    target's change stays through many of its former ticks.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellAt(0));
  EXPECT_FALSE(entry.Freeze);
  EXPECT_TRUE(cell(0).empty()) << "the mark stayed: " << cell(0);
  EXPECT_FALSE(form->Timer2->isActive()) << "nothing frozen, but the freeze timer runs";
  ASSERT_TRUE(targetSets(3333));
  EXPECT_TRUE(QTest::qWaitFor([&] { return cell(3) == "3333"; }, testsupport::kGuiDeadlineMs))
      << "the grid shows " << cell(3);
  // Its former ticks, told in the refresh timer's, which ticks once to
  // three of them.
  {
    testsupport::TimerTicks refreshes(form->Timer1);
    ASSERT_TRUE(refreshes.WaitMore(2)) << "the refresh timer stopped";
  }
  EXPECT_EQ(targetHolds(), 3333) << "the value is still written back after unfreezing";
  EXPECT_TRUE(form->Timer1->isActive());
  form->close();
}

TEST_F(SearchFlow, AValueOfAFileIsFoundFromTheWindow) {
  testsupport::TempDir dir{"search-flow-file"};
  const std::string path = dir.file("game.sav");
  const std::uint32_t value = 0x5EED1234;
  const std::set<std::uint64_t> offsets = {0x10, 0x1003, 0x2FFC};
  {
    std::string bytes(0x3000, '\x07');
    for (std::uint64_t at : offsets)
      for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
    std::ofstream(path, std::ios::binary) << bytes;
  }
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  fourByteSearchSettings();

  form->Files2->trigger();
  ASSERT_TRUE(form->SelectFile->isVisible());
  form->SelectFile->setEditText(QString::fromStdString(path));
  QTest::keyClick(form->SelectFile->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(testsupport::WaitFor([&] { return FileTargetPath == path; })) << "the typed file is not the target";

  searchFromTheWindow(form.get(), std::to_string(value));
  ASSERT_TRUE(Form5);
  EXPECT_TRUE(Form5->isVisible()) << "no progress window";
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(gridAddresses(form->Grid1), offsets);
  EXPECT_TRUE(Headless().messages.empty());
  form->close();
}

// A change of target puts the search away with its target, nothing of it
// lost: in the other process the filter and the other result commands are
// refused with the owner named, choosing the first process again brings the
// steps back with their undo, and only a new search in the other process
// replaces them.
TEST_F(SearchFlow, AnotherTargetPutsTheSearchAwayUntilItsTargetIsChosenAgain) {
  testsupport::LiveTarget a, b;
  ASSERT_TRUE(a.Start({"--fill", "4"})) << a.Error();
  ASSERT_TRUE(b.Start({"--fill", "4"})) << b.Error();
  const std::string valueA = std::to_string(std::stoull(a.Value("fill.value"), nullptr, 16));
  const std::string valueB = std::to_string(std::stoull(b.Value("fill.value"), nullptr, 16));
  const std::set<std::uint64_t> plantedB = hexList(b.Value("fill.hits"));
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  fourByteSearchSettings();
  Settings.PriorityClass = 0x20;
  Settings.EnableUndoRedoTheSieving = 1;
  auto file = [](char letter, std::uint16_t step) { return WorkPath(ResultFileName(letter, step)); };

  // Two steps in A: a first pass and a filter.
  chooseProcess(a);
  const TTargetIdentity targetA = CurrentTargetIdentity();
  const std::string nameA = targetA.Name;
  searchFromTheWindow(form.get(), valueA);
  ASSERT_EQ(StepCount, 1);
  filterFromTheWindow(form.get(), valueA);
  ASSERT_EQ(StepCount, 2);
  const std::uint32_t foundA = FoundCount;
  ASSERT_GT(foundA, 0u);
  const std::set<std::uint64_t> shownA = gridAddresses(form->Grid1);
  ASSERT_FALSE(shownA.empty());
  const std::string foundTextA = form->StatusBar1Panel0->text().toStdString();

  // B chosen by mistake: the results are put away, not deleted.
  chooseProcess(b);
  const std::string nameB = CurrentTargetIdentity().Name;
  EXPECT_TRUE(messageShown(ResultsPutAwayText(nameA, nameB))) << MessageForm()->Label1->text().toStdString();
  EXPECT_EQ(StepCount, 0);
  EXPECT_EQ(FoundCount, 0u);
  EXPECT_TRUE(gridAddresses(form->Grid1).empty()) << "A's results are shown in B";
  EXPECT_EQ(form->StatusBar1Panel0->text().toStdString(), ResultsAwayFoundText(targetA));
  EXPECT_TRUE(std::filesystem::exists(file('a', 1)));
  EXPECT_TRUE(std::filesystem::exists(file('a', 2)));

  // Nothing of them is read in B: each command is refused with A named.
  MessageForm()->hide();
  QTest::mouseClick(form->LFilter, Qt::LeftButton);
  // The refusal said, and then the dialog looked for.
  EXPECT_TRUE(testsupport::WaitFor([&] { return messageShown(ResultsAwayText(nameA, nameB)); }))
      << MessageForm()->Label1->text().toStdString();
  testsupport::DeliverPosted();
  EXPECT_FALSE(Form3 && Form3->isVisible()) << "the filter dialog opened in B";
  const std::size_t entries = ElemList.size();
  for (const auto& [what, command] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"add all", [] { AddAllResults(); }},
           {"undo", [&] { form->UndoFilter2->trigger(); }},
           {"redo", [&] { form->RedoFilter2->trigger(); }}}) {
    SCOPED_TRACE(what);
    MessageForm()->hide();
    command();
    EXPECT_TRUE(messageShown(ResultsAwayText(nameA, nameB))) << MessageForm()->Label1->text().toStdString();
    EXPECT_EQ(StepCount, 0);
    EXPECT_TRUE(gridAddresses(form->Grid1).empty());
  }
  EXPECT_EQ(ElemList.size(), entries);

  // A again: both steps are back, shown as they were, with their undo.
  MessageForm()->hide();
  chooseProcess(a);
  EXPECT_FALSE(MessageForm()->isVisible()) << MessageForm()->Label1->text().toStdString();
  EXPECT_EQ(StepCount, 2);
  EXPECT_EQ(FoundCount, foundA);
  EXPECT_EQ(gridAddresses(form->Grid1), shownA);
  EXPECT_EQ(form->StatusBar1Panel0->text().toStdString(), foundTextA);
  form->UndoFilter2->trigger();
  EXPECT_EQ(StepCount, 1);
  form->RedoFilter2->trigger();
  EXPECT_EQ(StepCount, 2);
  EXPECT_EQ(gridAddresses(form->Grid1), shownA);
  // The filter runs on in A.
  filterFromTheWindow(form.get(), valueA);
  EXPECT_EQ(StepCount, 3);
  EXPECT_EQ(FoundCount, foundA);

  // B again, and a new search there: it replaces A's results for good.
  chooseProcess(b);
  EXPECT_EQ(StepCount, 0);
  MessageForm()->hide();
  searchFromTheWindow(form.get(), valueB);
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(ResultsTarget.Same(CurrentTargetIdentity()));
  const std::set<std::uint64_t> shownB = gridAddresses(form->Grid1);
  for (std::uint64_t addr : plantedB) EXPECT_TRUE(shownB.count(addr)) << std::hex << addr << " is not in the grid";
  EXPECT_FALSE(std::filesystem::exists(file('a', 2))) << "A's steps outlived the new search";
  EXPECT_FALSE(std::filesystem::exists(file('a', 3)));
  // Now B's results are the ones put away: A's do not come back.
  chooseProcess(a);
  EXPECT_EQ(StepCount, 0);
  EXPECT_TRUE(messageShown(ResultsPutAwayText(nameB, nameA))) << MessageForm()->Label1->text().toStdString();
  MessageForm()->hide();
  form->close();
}

// Entries frozen in one copy of a program are never written into another
// copy chosen after it, also not once the first copy has ended (closed, or
// ended by SIGTERM or SIGKILL): the other copy keeps its own value over
// many freeze ticks and the entries look paused all the while. Only the
// user's choice of the same program started again makes them its entries,
// and freezing goes on there.
TEST_F(SearchFlow, FrozenEntriesStayWithTheCopyTheyWereFrozenInWhenItEnds) {
  testsupport::LiveTarget other;
  ASSERT_TRUE(other.Start()) << other.Error();
  if (other.Value("fixed") == "none") GTEST_SKIP() << "the kernel put the fixed region elsewhere";
  const std::uint64_t at = other.Address("fixed_int32");
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.RefreshInterval = 120;
  Settings.FreezeInterval = 40;
  const std::uint32_t frozen = 4242, itsOwn = 77;
  ASSERT_TRUE(other.Set("fixed_int32", le4(itsOwn)));

  struct End {
    const char* what;
    int signal;  // 0: it ends when its input closes, as a game that is quit
  };
  bool first = true;
  for (const End end : {End{"closed", 0}, End{"SIGTERM", SIGTERM}, End{"SIGKILL", SIGKILL}}) {
    SCOPED_TRACE(end.what);
    testsupport::LiveTarget copy;
    ASSERT_TRUE(copy.Start()) << copy.Error();
    ASSERT_EQ(copy.Address("fixed_int32"), at);
    chooseProcess(copy);
    if (first) {
      // Added once a target is chosen: the table takes its width.
      addFourByteEntry(at);
      ASSERT_TRUE(copy.Set("fixed_int32", le4(frozen)));
      FreezeSelected(true, 1, 1);
      first = false;
    }
    // Frozen there (the copy chosen after the last one ended is theirs
    // again): written back after the copy changes it.
    ASSERT_TRUE(copy.Set("fixed_int32", le4(1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return copy.Get("fixed_int32", 4) == le4(frozen); }, testsupport::kGuiDeadlineMs))
        << "not written into the copy it belongs to";
    EXPECT_EQ(tableCell(form.get(), 0), "x");

    chooseProcess(other);
    EXPECT_NE(form->StatusBar2Panel0->text().toStdString().find("Freezing paused"), std::string::npos)
        << form->StatusBar2Panel0->text().toStdString();
    EXPECT_EQ(tableCell(form.get(), 0), kFreezePausedMark);
    if (end.signal) { ASSERT_EQ(::kill(copy.Pid(), end.signal), 0); }
    copy.Stop();
    // Many freeze ticks, and the target watch's.
    {
      testsupport::TimerTicks freezes(form->Timer2), watches(form->TimerTarget);
      ASSERT_TRUE(watches.WaitMore(2)) << "the target watch stopped";
      ASSERT_TRUE(freezes.WaitMore(3)) << "the freeze timer stopped while freezing is paused";
    }
    EXPECT_EQ(other.Get("fixed_int32", 4), le4(itsOwn)) << "written into a copy it was not frozen in";
    EXPECT_EQ(tableCell(form.get(), 0), kFreezePausedMark) << "the paused entry no longer looks paused";
    EXPECT_TRUE(FreezePaused());
  }
  // The same program started again and chosen: freezing goes on there.
  testsupport::LiveTarget again;
  ASSERT_TRUE(again.Start()) << again.Error();
  chooseProcess(again);
  EXPECT_TRUE(QTest::qWaitFor([&] { return again.Get("fixed_int32", 4) == le4(frozen); }, testsupport::kGuiDeadlineMs))
      << "freezing did not go on in the program started again";
  EXPECT_EQ(tableCell(form.get(), 0), "x");
  EXPECT_EQ(other.Get("fixed_int32", 4), le4(itsOwn));
  form->close();
}

// Only a choice in the process box is a choice. Results found and an entry
// frozen in copy A, copy B chosen, A ended: closing the box's list without a
// choice keeps B as it was (paused, the results away, nothing written into
// it over the ticks). Choosing B then takes them over, and the status line
// names both copies.
TEST_F(SearchFlow, TheProcessListClosedWithoutAChoiceChangesNothing) {
  testsupport::LiveTarget a, b;
  ASSERT_TRUE(a.Start()) << a.Error();
  ASSERT_TRUE(b.Start()) << b.Error();
  if (a.Value("fixed") == "none" || b.Value("fixed") == "none")
    GTEST_SKIP() << "the kernel put the fixed region elsewhere";
  const std::uint64_t at = a.Address("fixed_int32");
  ASSERT_EQ(b.Address("fixed_int32"), at);
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.RefreshInterval = 120;
  Settings.FreezeInterval = 40;
  fourByteSearchSettings();
  const std::uint32_t frozen = 4242, itsOwn = 77;
  ASSERT_TRUE(b.Set("fixed_int32", le4(itsOwn)));

  chooseProcess(a);
  ASSERT_FALSE(HasFatalFailure());
  const std::string nameA = CurrentTargetIdentity().Name;
  ASSERT_TRUE(a.Set("fixed_int32", le4(frozen)));
  searchFromTheWindow(form.get(), std::to_string(frozen));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(StepCount, 1);
  QTest::mouseClick(Form5->BitBtn1, Qt::LeftButton);
  addFourByteEntry(at);
  FreezeSelected(true, 1, 1);

  chooseProcess(b);
  ASSERT_FALSE(HasFatalFailure());
  MessageForm()->hide();
  const std::string nameB = CurrentTargetIdentity().Name;
  ASSERT_TRUE(FreezePaused());
  ASSERT_TRUE(ResultsAreAway());
  a.Stop();

  TProcessComboBox* box = form->SelectProcess;
  box->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }, testsupport::kGuiDeadlineMs));
  const std::string before = form->StatusBar2Panel0->text().toStdString();
  QTest::keyClick(box->view(), Qt::Key_Escape);
  // The close is handled once the list has gone: the box shows B again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box->view()->isVisible() && box->currentIndex() == 0; }, testsupport::kGuiDeadlineMs));
  for (int tick = 0; tick < 12; ++tick) RefreshFreeze();
  EXPECT_EQ(TargetHandle.Pid(), static_cast<std::uint32_t>(b.Pid()));
  EXPECT_EQ(b.Get("fixed_int32", 4), le4(itsOwn)) << "A's frozen value was written into B";
  EXPECT_TRUE(FreezePaused());
  EXPECT_EQ(tableCell(form.get(), 0), kFreezePausedMark);
  EXPECT_TRUE(ResultsAreAway()) << "A's results came back as B's";
  EXPECT_EQ(StepCount, 0);
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), before) << "the status line took the close for a choice";

  // Chosen in the box, B takes them over, and the status line says so.
  chooseProcess(b);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), TakenOverText(nameA, nameA, nameB));
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.Get("fixed_int32", 4) == le4(frozen); }, testsupport::kGuiDeadlineMs))
      << "freezing did not go on in B";
  form->close();
}

// A target let go while it runs on (it closed itself to its user after the
// choice) has nothing written into it: its frozen entry looks paused, not
// frozen, beside the status line's reason.
TEST_F(SearchFlow, AnEntryFrozenInATargetLetGoLooksPaused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root keeps its right to a process that closes itself: nothing is let go";
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.FreezeInterval = 40;
  chooseProcess(target);
  ASSERT_FALSE(HasFatalFailure());
  addFourByteEntry(target.Address("int32"));
  FreezeSelected(true, 1, 1);
  EXPECT_EQ(tableCell(form.get(), 0), "x");
  ASSERT_EQ(target.Command("nodump"), "ok");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !TargetHandle.IsOpen(); }, testsupport::kGuiDeadlineMs)) << "the target was not let go";
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), kTargetRightsChangedStatusText);
  EXPECT_EQ(tableCell(form.get(), 0), kFreezePausedMark) << "the entry looks frozen though nothing is written";
  MessageForm()->hide();
  form->close();
}

// A target that runs another program (an exec in the rights it had) stays
// the target, but what was found or frozen in the program it ran before is
// another target's: the window says so once, nothing is written at the
// frozen entry's address into the new program, and the old results are
// refused by the filter and Add all with the reason. Frozen again, the
// entry is written into the new program; a new search there replaces the
// old results.
TEST_F(SearchFlow, AfterAnExecWhatTheOldProgramHeldIsAnotherTargets) {
  testsupport::TempDir dir("exec-follow");
  const std::string launcher = dir.file("korv_launcher"), game = dir.file("korv_game");
  for (const std::string& copy : {launcher, game}) std::filesystem::copy_file(testsupport::LiveTarget::Path(), copy);
  testsupport::LiveTarget target;
  target.SetProgram(launcher);
  ASSERT_TRUE(target.Start()) << target.Error();
  if (target.Value("fixed") == "none") GTEST_SKIP() << "the kernel put the fixed region elsewhere";
  const std::uint64_t at = target.Address("fixed_int32");
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.RefreshInterval = 120;
  Settings.FreezeInterval = 40;
  fourByteSearchSettings();
  chooseProcess(target);
  ASSERT_FALSE(HasFatalFailure());
  const std::string was = CurrentTargetIdentity().Name;
  EXPECT_EQ(was, "korv_launcher  [pid " + std::to_string(target.Pid()) + "]");

  // A search, and an entry frozen, in the launcher.
  const std::uint32_t frozen = 4242;
  ASSERT_TRUE(target.Set("fixed_int32", le4(frozen)));
  searchFromTheWindow(form.get(), std::to_string(frozen));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(StepCount, 1);
  ASSERT_GT(FoundCount, 0u);
  QTest::mouseClick(Form5->BitBtn1, Qt::LeftButton);
  addFourByteEntry(at);
  FreezeSelected(true, 1, 1);
  ASSERT_TRUE(target.Set("fixed_int32", le4(1)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return target.Get("fixed_int32", 4) == le4(frozen); }, testsupport::kGuiDeadlineMs));

  // The launcher runs the game: the same process, its value at the same place.
  ASSERT_TRUE(target.Exec(game)) << target.Error();
  ASSERT_EQ(target.Address("fixed_int32"), at);
  const std::uint32_t itsOwn = 77;
  ASSERT_TRUE(target.Set("fixed_int32", le4(itsOwn)));
  const std::string now = "korv_game  [pid " + std::to_string(target.Pid()) + "]";
  EXPECT_TRUE(QTest::qWaitFor([&] { return messageShown(ImageLeftBehindText(was, now, true, true)); }, testsupport::kGuiDeadlineMs))
      << MessageForm()->Label1->text().toStdString();
  EXPECT_EQ(CurrentTargetIdentity().Name, now);
  EXPECT_EQ(TargetHandle.Pid(), static_cast<std::uint32_t>(target.Pid())) << "the target was let go";
  EXPECT_EQ(ProcessBox().RowText(ProcessBox().SelectedRow()), "korv_game") << "the box names the launcher";
  {
    testsupport::TimerTicks freezes(form->Timer2), watches(form->TimerTarget);
    ASSERT_TRUE(watches.WaitMore(2)) << "the target watch stopped";
    ASSERT_TRUE(freezes.WaitMore(3)) << "the freeze timer stopped while freezing is paused";
  }
  EXPECT_EQ(target.Get("fixed_int32", 4), le4(itsOwn)) << "the old program's frozen value was written into the new";
  EXPECT_EQ(tableCell(form.get(), 0), kFreezePausedMark);
  EXPECT_EQ(StepCount, 0) << "the old program's results are shown over the new one";
  EXPECT_EQ(form->StatusBar1Panel0->text().toStdString(), ResultsAwayFoundText(ResultsTarget));

  // The old results are refused, with the reason.
  MessageForm()->hide();
  QTest::mouseClick(form->LFilter, Qt::LeftButton);
  EXPECT_TRUE(testsupport::WaitFor([&] { return messageShown(ResultsAwayText(was, now, false)); }))
      << MessageForm()->Label1->text().toStdString();
  testsupport::DeliverPosted();
  EXPECT_FALSE(Form3 && Form3->isVisible()) << "the filter dialog opened over the new program";
  MessageForm()->hide();
  const std::size_t entries = ElemList.size();
  AddAllResults();
  EXPECT_TRUE(messageShown(ResultsAwayText(was, now, false))) << MessageForm()->Label1->text().toStdString();
  EXPECT_EQ(ElemList.size(), entries);
  MessageForm()->hide();

  // Frozen again: the new program's now, at the value frozen.
  FreezeSelected(true, 1, 1);
  ASSERT_TRUE(target.Set("fixed_int32", le4(3)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return target.Get("fixed_int32", 4) == le4(frozen); }, testsupport::kGuiDeadlineMs))
      << "frozen again, the entry is not written into the new program";
  EXPECT_EQ(tableCell(form.get(), 0), "x");
  // A new search there replaces the old results.
  searchFromTheWindow(form.get(), std::to_string(frozen));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(ResultsTarget.Same(CurrentTargetIdentity()));
  EXPECT_FALSE(ResultsAreAway());
  form->close();
}

}  // namespace
