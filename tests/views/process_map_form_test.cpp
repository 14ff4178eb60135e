// The process map window over recorded address spaces: a refill shows exactly
// the regions found, the rows are painted in their flag's colours (the
// current row darker), a region opens one editor at its base and a search
// over its range, the export takes what the grid shows, and the size and
// column widths go back into the settings.
#include "views/forms/process_map.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <sstream>
#include <unistd.h>

#include "core/language_plugin.h"
#include "core/module_list.h"
#include "core/pass_view.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "platform/memory_regions.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

plat::RegionSnapshot::ImageFacts Classify(void*, const plat::MapsLine& first) {
  if (first.inode >= 1000 && first.inode < 2000) return {true, 0};
  return {};
}

void Record(TAddressSpace& space, const std::string& maps) {
  std::vector<plat::MapsLine> lines;
  std::istringstream in(maps);
  std::string line;
  plat::MapsLine m;
  while (std::getline(in, line))
    if (plat::ParseMapsLine(line, m)) lines.push_back(m);
  space.Pid = 4242;
  space.MainExecutable = "/opt/game/game";
  space.Regions.Build(lines, plat::kUserEnd64, Classify, nullptr);
}

// 11 regions: free, game (2), free, heap, free, libm (2, system), free,
// libkit (shared), free.
const char kBig[] =
    "00400000-00401000 r--p 00000000 08:01 1001 /opt/game/game\n"
    "00401000-00405000 r-xp 00001000 08:01 1001 /opt/game/game\n"
    "01000000-01100000 rw-p 00000000 00:00 0 [heap]\n"
    "70000000-70001000 r--p 00000000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70001000-70003000 r-xp 00001000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "72000000-72001000 r-xp 00000000 08:01 1003 /opt/game/libkit.so\n";
// 3 regions: free, heap, free.
const char kSmall[] = "01000000-01100000 rw-p 00000000 00:00 0 [heap]\n";

class ProcessMapForm : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    LanTexts.assign(700, std::string());
    for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
    Settings.TargetObject = 0;
    FreeModuleList(ModuleList);
    FreeModuleList(OwnModuleList);
    TModuleElem* node = nullptr;
    ASSERT_TRUE(InsertModuleSorted(OwnModuleList, 0x7f0000000000ull, 0x1000, node));
    node->FileName = node->FileNameLOWER = "/opt/game/libkit.so";
    Record(big_, kBig);
    Record(small_, kSmall);
  }
  void TearDown() override {
    testing_hooks::UseRecordedTargetSpace(nullptr);
    InstallPassView(nullptr);
    FreeModuleList(ModuleList);
    FreeModuleList(OwnModuleList);
    ResetTargetState();
  }
  void use(const TAddressSpace& space) {
    FreeModuleList(ModuleList);
    testing_hooks::UseRecordedTargetSpace(&space);
    TargetPid = space.Pid;
  }
  int rowOf(const TForm21& form, const char* base) {
    for (int r = 0; r < form.Grid1->rowCount(); ++r)
      if (form.Grid1->item(r, 1)->text() == base) return r;
    return -1;
  }

  TAddressSpace big_, small_;
};

TEST_F(ProcessMapForm, ARefillShowsExactlyTheRegionsFound) {
  TForm21 form;
  use(big_);
  form.FillProcessMap();
  ASSERT_EQ(form.Grid1->rowCount(), 11);
  EXPECT_TRUE(form.Grid1->isColumnHidden(9));
  EXPECT_EQ(form.RowCells(10)[0], "11");
  EXPECT_TRUE(form.LEmpty->text().isEmpty());

  // A smaller process: no row of the first one stays below the new ones.
  use(small_);
  form.FillProcessMap();
  ASSERT_EQ(form.Grid1->rowCount(), 3);
  EXPECT_EQ(form.RowCells(1),
            (std::vector<std::string>{"2", "000001000000", "000001000000", "100000", "COMMIT ", "READWRITE ",
                                      "READWRITE ", "PRIVATE ", "[heap]", ""}));
  EXPECT_EQ(form.RowCells(2)[4], "FREE ");
  EXPECT_EQ(form.Sheet().Rows.size(), 4u);

  // Files mode: nothing to map, and the window says why.
  Settings.TargetObject = 1;
  form.FillProcessMap();
  EXPECT_EQ(form.Grid1->rowCount(), 0);
  EXPECT_EQ(form.LEmpty->text().toStdString(), LanText(12));
  EXPECT_EQ(form.Sheet().Rows.size(), 1u);  // the header alone
}

TEST_F(ProcessMapForm, RowsArePaintedInTheirFlagsColours) {
  TForm21 form;
  use(big_);
  form.resize(900, 400);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, testsupport::kGuiDeadlineMs));
  form.FillProcessMap();
  const int system = rowOf(form, "000070000000"), shared = rowOf(form, "000072000000"),
            plain = rowOf(form, "000001000000");
  ASSERT_GE(system, 0);
  ASSERT_GE(shared, 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(form.RowCells(system)[9], "1");
  EXPECT_EQ(form.RowCells(shared)[9], "2");

  // A pixel of column 0 near the cell's right end, away from its short number.
  auto colourAt = [&](int row) {
    const QRect cell = form.Grid1->visualRect(form.Grid1->model()->index(row, 0));
    const QImage image = form.Grid1->viewport()->grab().toImage();
    return image.pixelColor(cell.right() - 3, cell.center().y()).rgb() & 0xFFFFFF;
  };
  struct Case {
    int row;
    bool current;
    QRgb rgb;
  };
  for (const Case& c : {Case{system, false, 0xCCFFCC}, Case{system, true, 0xC0DCC0}, Case{shared, false, 0xF5F6B7},
                        Case{shared, true, 0xFFFF00}, Case{plain, false, 0xFFFFFF}, Case{plain, true, 0xC0C0C0}}) {
    form.Grid1->setCurrentCell(c.current ? c.row : (c.row == 0 ? 1 : 0), 0);
    QApplication::processEvents();
    EXPECT_EQ(colourAt(c.row), c.rgb) << "row " << c.row << (c.current ? " current" : "");
  }
}

TEST_F(ProcessMapForm, ARegionOpensOneEditorAtItsBaseAndASearchOverItsRange) {
  TForm21 form;
  use(big_);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, testsupport::kGuiDeadlineMs));
  form.FillProcessMap();
  std::vector<std::uint64_t> opened;
  form.OpenEditorHook = [&](std::uint64_t base) { opened.push_back(base); };
  const int heap = rowOf(form, "000001000000");
  ASSERT_GE(heap, 0);
  form.Grid1->selectRow(heap);
  form.activateWindow();
  form.Grid1->setFocus();
  QApplication::processEvents();
  QTest::keyClick(form.Grid1, Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(opened, (std::vector<std::uint64_t>{0x1000000}));
  form.MemoryEditor->trigger();
  EXPECT_EQ(opened.size(), 2u);

  // The search: the region's range as the custom range, then the dialog.
  HeadlessPassView watch;
  testsupport::ScopedPassView watchGuard(&watch);
  // The search needs a living target; this program stands in for it.
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(::getpid())), 0);
  Settings.AddressRange = 0;
  form.SearchInThisMemoryBlock1->trigger();
  EXPECT_EQ(watch.searchDialogShown(), 1u);
  EXPECT_EQ(Settings.AddressRange, 1);
  EXPECT_EQ(static_cast<std::uint64_t>(Settings.RangeFrom), 0x1000000u);
  EXPECT_EQ(static_cast<std::uint64_t>(Settings.RangeTo), 0x10FFFFFu);

  // Without a row nothing opens.
  use(small_);
  Settings.TargetObject = 1;
  form.FillProcessMap();
  form.MemoryEditor->trigger();
  form.SearchInThisMemoryBlock1->trigger();
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(watch.searchDialogShown(), 1u);
}

TEST_F(ProcessMapForm, SizeAndColumnWidthsLiveInTheSettings) {
  for (int c = 0; c < 10; ++c) Settings.ColumnWidths[19 + c] = c == 9 ? -1 : 100 + c;
  Settings.WindowSizes[2] = 700;
  Settings.WindowSizes[3] = 333;
  TForm21 form;
  EXPECT_EQ(form.width(), 700);
  EXPECT_EQ(form.height(), 333);
  EXPECT_EQ(form.Grid1->columnWidth(8), 108);
  EXPECT_TRUE(form.Grid1->isColumnHidden(9));
  form.Grid1->setColumnWidth(8, 222);
  form.resize(640, 480);
  form.TakeBackState();
  EXPECT_EQ(Settings.ColumnWidths[19 + 8], 222);
  EXPECT_EQ(Settings.ColumnWidths[19 + 9], -1);
  EXPECT_EQ(Settings.WindowSizes[2], 640);
  EXPECT_EQ(Settings.WindowSizes[3], 480);

  // Close stores the size too.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, testsupport::kGuiDeadlineMs));
  form.resize(610, 470);
  form.EClose->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Settings.WindowSizes[2], 610);
  EXPECT_EQ(Settings.WindowSizes[3], 470);
}

}  // namespace
