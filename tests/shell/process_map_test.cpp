// The process map of the live target through the real window: its program
// and its heap with their protections, a search limited to one region that
// finds the value planted there and not the same value in another region,
// and Ctrl+M opening one editor at a region's base.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

#include <cstdint>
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
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/live_target.h"
#include "tests/support/planted_link.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/xlsx_export.h"
#include "views/forms/process_map.h"
#include "views/forms/search_dialog.h"

namespace {

std::uint64_t hexOf(const QTableWidgetItem* item) {
  return item ? item->text().trimmed().toULongLong(nullptr, 16) : 0;
}

// The grid row whose region holds address; -1 when none.
int rowHolding(QTableWidget* grid, std::uint64_t address) {
  for (int r = 0; r < grid->rowCount(); ++r) {
    const std::uint64_t base = hexOf(grid->item(r, 1)), size = hexOf(grid->item(r, 3));
    if (address >= base && address - base < size) return r;
  }
  return -1;
}

std::set<std::uint64_t> gridAddresses(QTableView* grid) {
  std::set<std::uint64_t> out;
  QAbstractItemModel* model = grid->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    const QString text = model->data(model->index(r, 1)).toString().trimmed();
    if (!text.isEmpty()) out.insert(text.toULongLong(nullptr, 16));
  }
  return out;
}

std::string littleEndianHex(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return buf;
}

class ProcessMapLive : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override { ResetHeadlessUi(); }
  void TearDown() override {
    TargetHandle.Close();
    TargetPid = 0;
    Settings.TargetObject = 0;
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }
  ProgramFolderEnv folder{"process-map"};
};

TEST_F(ProcessMapLive, TheMapOfTheLiveTargetSearchesOneRegionAndOpensOneEditor) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  // Two regions the target maps with different rights (so the system keeps
  // them apart), the same value planted in each.
  const std::string first = target.Command("map 65536 rw"), second = target.Command("map 65536 rwx");
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  ASSERT_EQ(second.rfind("ok ", 0), 0u) << second;
  const std::uint64_t inside = std::stoull(first.substr(3), nullptr, 16) + 0x120;
  const std::uint64_t outside = std::stoull(second.substr(3), nullptr, 16) + 0x240;
  const std::uint32_t value = 0x5A17C3E9;
  for (std::uint64_t at : {inside, outside}) {
    char where[32];
    std::snprintf(where, sizeof where, "0x%llx", static_cast<unsigned long long>(at));
    ASSERT_TRUE(target.Set(where, {0xE9, 0xC3, 0x17, 0x5A})) << littleEndianHex(value);
  }
  const std::string heap = target.Command("alloc 64");
  ASSERT_EQ(heap.rfind("ok ", 0), 0u) << heap;
  const std::uint64_t heapAddress = std::stoull(heap.substr(3), nullptr, 16);

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.ShowProcesses = 0;
  Settings.TargetObject = 0;
  Settings.OSInfo.x64 = kBuild64 ? 1 : 0;
  Settings.SearchMode = 0;
  Settings.Sign = 0;
  Settings.TypeSet = 0;
  for (auto& c : Settings.TypeSetCustom) c = 0;
  Settings.TypeSetCustom[4 - 1] = 1;
  Settings.AddressType = 0;
  Settings.ModuleAddressing = 0;
  Settings.StaticAddressOnly = 0;
  Settings.ThreadCount = 2;
  Settings.PriorityClass = 0x20;
  RefreshProcessList();
  p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p) << "the live target is not listed";
  const int row = static_cast<int>(p->Item.N) - 1;
  ProcessBox().SelectRow(row);
  SetChosenProcessRow(row);
  ASSERT_TRUE(SelectTargetProcess(true, true, 0));

  auto* item = form->Process1->findChild<QAction*>("ProcessMap2");
  ASSERT_TRUE(item) << "no process map item in the Process menu";
  item->trigger();
  ASSERT_TRUE(Form21);
  ASSERT_TRUE(Form21->isVisible());
  QTableWidget* grid = Form21->Grid1;
  ASSERT_GT(grid->rowCount(), 10);

  // The target's program: an image with code that runs and reads.
  const std::string program = testsupport::LiveTarget::Path();
  bool programCode = false;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 8)->text().toStdString() == program && grid->item(r, 6)->text() == "EXECUTE_READ " &&
        grid->item(r, 7)->text() == "IMAGE ")
      programCode = true;
  EXPECT_TRUE(programCode) << "no code region of " << program;
  const int heapRow = rowHolding(grid, heapAddress);
  ASSERT_GE(heapRow, 0);
  EXPECT_EQ(grid->item(heapRow, 4)->text(), "COMMIT ");
  EXPECT_EQ(grid->item(heapRow, 6)->text(), "READWRITE ");
  EXPECT_EQ(grid->item(heapRow, 7)->text(), "PRIVATE ");
  EXPECT_EQ(grid->item(heapRow, 8)->text(), "[heap]");

  // Ctrl+M on the region of the first planted value: one editor at its base.
  const int blockRow = rowHolding(grid, inside);
  ASSERT_GE(blockRow, 0);
  ASSERT_NE(blockRow, rowHolding(grid, outside));
  const std::uint64_t base = hexOf(grid->item(blockRow, 1)), size = hexOf(grid->item(blockRow, 3));
  std::vector<std::uint64_t> editors;
  Form21->OpenEditorHook = [&](std::uint64_t at) { editors.push_back(at); };
  grid->selectRow(blockRow);
  Form21->activateWindow();
  grid->setFocus();
  QApplication::processEvents();
  QTest::keyClick(grid, Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(editors, std::vector<std::uint64_t>{base});
  Form21->OpenEditorHook = nullptr;

  // Search in this block: the dialog opens for a first pass over the region.
  Form21->SearchInThisMemoryBlock1->trigger();
  ASSERT_TRUE(testsupport::WaitFor([] { return Form3 && Form3->isVisible(); })) << "the search dialog did not open";
  ASSERT_TRUE(Form3);
  ASSERT_TRUE(Form3->isVisible()) << "the search dialog did not open";
  Form3->SelMode->setCurrentIndex(0);
  Form3->Sign->setCurrentIndex(0);
  Form3->Edit1->setEditText(QString::number(value));
  QTest::mouseClick(Form3->OK, Qt::LeftButton);
  // The pass runs within the click; the grid's rows it posted handed over.
  testsupport::DeliverPosted();
  EXPECT_EQ(Settings.AddressRange, 1);
  const std::set<std::uint64_t> found = gridAddresses(form->Grid1);
  EXPECT_TRUE(found.count(inside)) << std::hex << inside << " not found in its block";
  EXPECT_FALSE(found.count(outside)) << std::hex << outside << " lies outside the block";
  for (std::uint64_t at : found) EXPECT_TRUE(at >= base && at - base < size) << std::hex << at;

  // Each export is a new private file in the work folder, and the user is
  // told which one before it is opened.
  InstallShellSide(nullptr);  // messages are recorded, nothing is opened
  ResetHeadlessUi();
  for (int i = 0; i < 2; ++i) QTest::mouseClick(Form21->Excel, Qt::LeftButton);
  const std::vector<std::string>& opened = Headless().openedDocuments;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0], opened[1]);
  ASSERT_EQ(Headless().messages.size(), 2u);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    EXPECT_EQ(opened[i].rfind(Settings.WorkDir.str() + "process_map-", 0), 0u) << opened[i];
    EXPECT_EQ(Headless().messages[i].text, kExportWrittenText + opened[i]);
    EXPECT_EQ(testsupport::ModeOf(opened[i]), 0600) << opened[i];
  }
  Form21->close();
  form->close();
}

}  // namespace
