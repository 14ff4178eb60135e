// A real exact first pass over the live target with the Qt display: the
// progress window shows, Break ends the walk early with the results stored so
// far, and the end shows the totals and the read errors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "core/language_plugin.h"
#include "core/main_timers.h"
#include "core/process_commands.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/search_state.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/info_window.h"
#include "views/forms/progress_window.h"
#include "views/forms/scan_display.h"

namespace {

TypeMapProcess region(std::uint64_t addr, std::uint64_t size) {
  TypeMapProcess r;
  r.Addr = addr;
  r.Size = size;
  return r;
}

std::vector<std::uint64_t> hexList(const std::string& text) {
  std::vector<std::uint64_t> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stoull(item, nullptr, 16));
  return out;
}

TEST(LivePass, BreakKeepsTheResultsSoFarAndTheEndShowsTotalsAndErrors) {
  // The target chosen here and the pass's step are put back after the test,
  // however it ends.
  testsupport::ProgramStateBack stateBack;
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start({"--fill", "64"})) << target.Error();
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  Target64Bit = kBuild64;
  const std::vector<std::uint64_t> planted = hexList(target.Value("fill.hits"));
  ASSERT_EQ(planted.size(), 64u);

  TempDir tmp;
  SetDefaultOptions();
  LanTexts.assign(700, std::string());
  // As the plugin loader fills them, fixed blanks included.
  for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
  Settings.WorkDir.set(tmp.dir());
  Settings.TargetObject = 0;
  Settings.SearchMode = 0;
  Settings.TypeSet = 0;
  for (auto& c : Settings.TypeSetCustom) c = 0;
  Settings.TypeSetCustom[4 - 1] = 1;
  Settings.AddressType = 0;
  Settings.ModuleAddressing = 0;
  Settings.StopProcessDuringSearch = 1;
  Settings.PriorityClass = 0x20;
  Settings.ThreadCount = 2;
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = 65536;
  CreateResultBuffers();

  // Two hundred regions the target does not map (a hole it made and gave
  // back), then the filled area: more failed reads than good ones before
  // the Break.
  const std::string mapped = target.Command("map 1048576 rw");
  ASSERT_EQ(mapped.rfind("ok ", 0), 0u) << mapped;
  const std::string holeText = mapped.substr(3);
  const std::uint64_t hole = std::stoull(holeText, nullptr, 16);
  ASSERT_EQ(target.Command("unmap " + holeText + " 1048576"), "ok");
  ScanRegions.clear();
  for (int i = 0; i < 200; ++i) ScanRegions.push_back(region(hole + i * 4096ull, 4096));
  ScanRegions.push_back(region(target.Address("fill"), target.Number("fill.size")));
  RegionTotal = 0;
  for (const auto& r : ScanRegions) RegionTotal += r.Size;
  // Each worker's share of a block takes a millisecond: the walk lasts about
  // a second, so the Break lands in the middle of it.
  ExactShareStartHook = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };

  QMainWindow main;
  main.resize(800, 600);
  TForm5 form5;
  TForm17 form17;
  form5.MainWindowForm = &main;
  QtScanUi ui(&form5, &form17);
  testsupport::ScopedPassView uiGuard(&ui);
  main.show();

  bool shownDuringPass = false, suspendedDuringPass = false, timersPausedDuringPass = false;
  // Break at the first event turn after something was stored.
  std::function<void()> breakOnceFound = [&] {
    if (FoundCount == 0)
      QTimer::singleShot(0, breakOnceFound);
    else
      QTest::mouseClick(form5.BitBtn1, Qt::LeftButton);
  };
  // The first event turn is the window's first paint; the click comes at a
  // later turn, in the middle of the walk.
  QTimer::singleShot(0, [&] {
    shownDuringPass = form5.isVisible() && form5.Per->text() == "0%";
    suspendedDuringPass = SuspendDepth() == 1;
    timersPausedDuringPass = !TimersRunning();
    QTimer::singleShot(0, breakOnceFound);
  });

  FirstPass = true;
  StepCount = 0;
  SetResultFileNames(0, 1);
  RunScanExact(0, "2119842841");  // 0x7E5A3C19, the planted value

  EXPECT_TRUE(shownDuringPass);
  EXPECT_TRUE(suspendedDuringPass);
  EXPECT_TRUE(timersPausedDuringPass);
  // Broken off: some of the planted values, the first ones in order, stored.
  EXPECT_GT(FoundCount, 0u);
  EXPECT_LT(FoundCount, 64u);
  EXPECT_EQ(StepCount, 1);
  const auto a = FileBytes(tmp.file(ResultFileName('a', 1)));
  ASSERT_EQ(a.size(), FoundCount * AddressRecordSize);
  for (std::uint32_t i = 0; i < FoundCount; ++i) {
    std::uint64_t addr = 0;
    for (std::size_t b = 0; b < AddressRecordSize; ++b) addr |= std::uint64_t(a[i * AddressRecordSize + b]) << (8 * b);
    EXPECT_EQ(addr, planted[i]) << i;
  }

  // The end: totals, OK button, errors; the target runs again.
  EXPECT_FALSE(PassRunning());
  EXPECT_TRUE(TimersRunning());
  EXPECT_EQ(SuspendDepth(), 0u);
  EXPECT_EQ(target.Command("ping"), "ok");
  // Broken off: the window says the results are partial, and why.
  EXPECT_NE(form5.Per->text().toStdString(), "100%");
  EXPECT_EQ(form5.LFilename->text().toStdString().rfind("Partial results: stopped at ", 0), 0u)
      << form5.LFilename->text().toStdString();
  EXPECT_EQ(form5.LabelFound->text().toStdString(), std::to_string(FoundCount));
  EXPECT_EQ(form5.BitBtn1->text().toStdString(), "T208");
  EXPECT_FALSE(form5._Errors->isHidden());
  EXPECT_EQ(form5._Errors->text().toStdString(), "T274 (1)");
  QTest::mouseClick(form5._Errors, Qt::LeftButton);
  EXPECT_TRUE(form17.isVisible());
  const std::string memo = form17.Memo1->toPlainText().toStdString();
  EXPECT_EQ(memo.rfind("Read Memory Error 200 > ", 0), 0u) << memo;

  ExactShareStartHook = nullptr;
  FreeResultBuffers();
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
  ScanRegions.clear();
  RegionTotal = 0;
  TargetHandle.Close();
}

}  // namespace
