// The search road through the real window: a target chosen in the main
// window, the Search button, the search dialog with a 4-byte value, the pass
// with its progress window, and the found addresses in the result grid. Once
// for the live test process, once for a file; then the found addresses put
// into the table by each of the window's commands.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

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
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "shell/process_box.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/live_target.h"
#include "tests/support/temp_dir.h"
#include "views/progress_window.h"
#include "views/search_dialog.h"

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

class SearchFlow : public ::testing::Test {
 protected:
  void SetUp() override { ResetHeadlessUi(); }
  void TearDown() override {
    TargetHandle.Close();
    TargetPid = 0;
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
    QTest::qWait(20);
    ASSERT_TRUE(Form3);
    ASSERT_TRUE(Form3->isVisible()) << "the search dialog did not open";
    ASSERT_TRUE(FirstPass);
    Form3->SelMode->setCurrentIndex(0);
    Form3->Sign->setCurrentIndex(0);
    Form3->Edit1->setEditText(QString::fromStdString(value));
    QTest::mouseClick(Form3->OK, Qt::LeftButton);
    QTest::qWait(20);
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
  QTest::qWait(20);
  p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p) << "the live target is not listed";
  const int row = static_cast<int>(p->Item.N) - 1;
  QAbstractItemView* view = form->SelectProcess->view();
  view->scrollTo(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
  QTest::qWait(50);
  ASSERT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));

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

// A row chosen in the grid goes into the table by the button, the Enter key,
// a double click and the menu; Add all takes every row shown.
TEST_F(SearchFlow, FoundAddressesGoIntoTheTable) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start({"--fill", "4"})) << target.Error();
  const std::uint32_t value = static_cast<std::uint32_t>(std::stoull(target.Value("fill.value"), nullptr, 16));
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  fourByteSearchSettings();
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
    QTest::qWait(10);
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
  QTest::qWait(20);
  ASSERT_EQ(FileTargetPath, path);

  searchFromTheWindow(form.get(), std::to_string(value));
  ASSERT_TRUE(Form5);
  EXPECT_TRUE(Form5->isVisible()) << "no progress window";
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(gridAddresses(form->Grid1), offsets);
  EXPECT_TRUE(Headless().messages.empty());
  form->close();
}

}  // namespace
