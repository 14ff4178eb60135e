#include "scan/pass_display.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <climits>
#include <fstream>
#include <stdexcept>

#include "core/language_plugin.h"
#include "core/info_lines.h"
#include "core/io_error.h"
#include "core/process_commands.h"
#include "core/main_timers.h"
#include "core/ports.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "platform/priority.h"
#include "scan/result_files.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "core/memory_source.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan_test_util.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

std::uint32_t g_now = 0;
std::uint32_t fakeClock() { return g_now; }


// Opens the live target as the program's target.
bool openLive(testsupport::LiveTarget& target) {
  if (!target.Start()) return false;
  return TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())) == 0;
}

// The process state letter of /proc/PID/stat, '?' when it cannot be read.
char stateOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : '?';
}

// The state becomes `state` within five seconds (a loaded machine schedules
// a woken target late).
bool stateBecomes(int pid, char state) {
  for (int i = 0; i < 500; ++i) {
    if (stateOf(pid) == state) return true;
    usleep(10000);
  }
  return false;
}

// The target runs again: neither stopped nor gone. Whether it is asleep or
// still running when looked at depends on the machine's load.
bool runsAgain(int pid) {
  for (int i = 0; i < 500; ++i) {
    const char now = stateOf(pid);
    if (now == 'S' || now == 'R') return true;
    usleep(10000);
  }
  return false;
}

// Texts "T<n>", so every text of the display shows its number.
void fillTexts() {
  LanTexts.assign(700, std::string());
  // As the plugin loader fills them, fixed blanks included.
  for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
}

class PassDisplayTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    fillTexts();
    Settings.WorkDir.set(tmp.dir());
    Settings.TargetObject = 0;
    Settings.ModuleAddressing = 0;
    Settings.StopProcessDuringSearch = 0;
    Settings.PriorityClass = 0x20;
    Settings.SearchMode = 0;
    Settings.ResultsShown = 100;
    SearchPatternTable.FloatPatterns = false;
    HeadlessScan().clear();
    HeadlessGrid() = HeadlessResultsGrid();
    ResetHeadlessUi();
    SetScanClock(fakeClock);
    g_now = 1000000;
    TargetFilesKind = 0;
    StepCount = 0;
    FirstPass = true;
    ValueWidth = 4;
    SetResultFileNames(0, 1);
  }
  void TearDown() override {
    SetScanClock(nullptr);
    TargetHandle.Close();
    ScanStopped = true;
  }

  // Opens a pass as a driver does.
  void begin(std::uint64_t total, bool noResultList = false) {
    BeginScanDisplay(total, false, false, noResultList);
    PassStartTick = g_now;
  }
  std::size_t views() const { return HeadlessScan().progressViews().size(); }

  TempDir tmp;
};

TEST_F(PassDisplayTest, BarUnitSwitchesAboveTenMillionBytes) {
  begin(10000000);
  EXPECT_EQ(BarUnit, 1u);
  EXPECT_EQ(ProgressView().BarMax, 10000000u);
  EndScan();
  begin(10000001);
  EXPECT_EQ(BarUnit, 1024u);
  EXPECT_EQ(ProgressView().BarMax, 9765u);
  EndScan();
}

TEST_F(PassDisplayTest, CaptionsByPass) {
  begin(100, true);
  EXPECT_EQ(ProgressView().Caption, "T647");
  EXPECT_FALSE(ProgressView().MainForm);
  EndScan();
  begin(100);
  EXPECT_EQ(ProgressView().Caption, "T28 ( T159 1 )");
  EXPECT_TRUE(ProgressView().MainForm);
  EndScan();
  StepCount = 2;
  FirstPass = false;
  begin(100);
  EXPECT_EQ(ProgressView().Caption, "T29 ( T159 3 ) ");
  EndScan();
}

TEST_F(PassDisplayTest, StartStateOfTheWindow) {
  begin(1000);
  const TProgressView& v = ProgressView();
  EXPECT_TRUE(v.Visible);
  EXPECT_EQ(v.Per, "0%");
  EXPECT_EQ(v.LabelFound, "0");
  EXPECT_EQ(v.LabelTime, "0 T35 ");
  EXPECT_EQ(v.LabelTimeToFinish, "?");
  EXPECT_EQ(v.ButtonCaption, "T116");
  EXPECT_FALSE(v.ButtonIsOk);
  EXPECT_FALSE(v.ErrorsVisible);
  EXPECT_EQ(v.BarPos, 0u);
  EXPECT_FALSE(ScanStopped);
  EXPECT_TRUE(PassRunning());
  EXPECT_EQ(HeadlessScan().tableCountShown(), 1u);
  EXPECT_EQ(HeadlessGrid().rows, 101u);
  EndScan();
  EXPECT_FALSE(PassRunning());
  EXPECT_TRUE(ScanStopped);
}

TEST_F(PassDisplayTest, NothingShownBelowHalfAPercent) {
  begin(1000);
  const std::size_t before = views();
  g_now += 5000;
  AdvanceScanProgress(4);  // 0.4 %
  ShowScanProgress();
  EXPECT_EQ(views(), before);
  EXPECT_EQ(LastPercent, 0u);
  EXPECT_EQ(ProgressView().Per, "0%");
  EndScan();
}

TEST_F(PassDisplayTest, UnderOneSecondShowsNoSpeedOrTimes) {
  begin(1000);
  g_now += 999;
  AdvanceScanProgress(500);
  ShowScanProgress();
  EXPECT_EQ(ProgressView().Per, "50%");
  EXPECT_EQ(ProgressView().LabelSpeed, "");
  EXPECT_EQ(ProgressView().LabelTimeToFinish, "?");
  EXPECT_EQ(ProgressView().LabelTime, "0 T35 ");
  EndScan();
}

TEST_F(PassDisplayTest, SpeedAndTimesDuringThePass) {
  begin(1000000000);  // 976562 units of 1024 bytes
  FoundCount = 7;
  g_now += 90 * 1000;
  AdvanceScanProgress(250000000);  // a quarter
  ShowScanProgress();
  const TProgressView& v = ProgressView();
  EXPECT_EQ(v.Per, "25%");
  EXPECT_EQ(v.LabelFound, "7");
  // 244140 units / 90 s = 2713 Kb/sec
  EXPECT_EQ(v.LabelSpeed, "2713 Kb/sec");
  EXPECT_EQ(v.LabelTimeToFinish, "4 T36 30 T35 ");
  EXPECT_EQ(v.LabelTime, "1 T36 30 T35 ");
  EndScan();
  // Fast: above 10000 Kb/sec the speed is in Mb/sec; a whole minute shows no
  // seconds.
  begin(1000000000);
  g_now += 120 * 1000;
  AdvanceScanProgress(500000000);  // 488281 units in 120 s: 4069 Kb/sec
  ShowScanProgress();
  EXPECT_EQ(ProgressView().LabelSpeed, "4069 Kb/sec");
  EXPECT_EQ(ProgressView().LabelTime, "2 T36 ");
  EXPECT_EQ(ProgressView().LabelTimeToFinish, "2 T36 0 T35 ");
  EndScan();
  begin(1000000000);
  g_now += 2000;
  AdvanceScanProgress(500000000);  // 244140 Kb/sec
  ShowScanProgress();
  EXPECT_EQ(ProgressView().LabelSpeed, "238 Mb/sec");
  EndScan();
}

// The speeds are those of the bytes read, over the milliseconds gone: a
// sieve's bar counts 3 entries of 4 bytes while it reads whole windows, and
// 1.9 seconds are no single second.
TEST_F(PassDisplayTest, SpeedsFollowTheBytesActuallyRead) {
  begin(12);
  EXPECT_EQ(ProgressView().Label2, "12b");
  EXPECT_EQ(ProgressView().Label3, "6b");
  g_now += 1500;
  NoteBytesRead(300ull << 20);
  ScanProgressStep(12);
  EXPECT_EQ(ProgressView().LabelSpeed, "200 Mb/sec");
  ShowScanFinished(12, false);
  EXPECT_EQ(ProgressView().LabelSpeed, "200.0 Mb/sec");

  begin(100000000);  // bar units of 1024 bytes, no reads noted: the bar's bytes
  g_now += 1900;
  AdvanceScanProgress(19456000);
  ShowScanProgress();
  EXPECT_EQ(ProgressView().LabelSpeed, "10000 Kb/sec");
  EndScan();
}

TEST_F(PassDisplayTest, ProgressTextsAtMostTenTimesASecond) {
  begin(1000);
  g_now += 2000;
  AdvanceScanProgress(100);
  ShowScanProgress();
  EXPECT_EQ(ProgressView().Per, "10%");
  g_now += 10;
  AdvanceScanProgress(100);
  ShowScanProgress();
  EXPECT_EQ(ProgressView().Per, "10%");  // too soon
  g_now += 100;
  ShowScanProgress();
  EXPECT_EQ(ProgressView().Per, "20%");
  EndScan();
}

TEST_F(PassDisplayTest, EndTimeTexts) {
  struct Case {
    std::uint32_t ms;
    const char* text;
  } cases[] = {{2345, "2.345 T35 "}, {12345, "12.3 T35 "}, {120000, "2 T36 "}, {61000, "1 T36 1 T35 "},
               {5, "0.005 T35 "},    {10000, "10.0 T35 "}, {0, "0.000 T35 "}};
  for (const Case& c : cases) {
    begin(1000);
    g_now += c.ms;
    ShowScanFinished(1000, false);
    EXPECT_EQ(ProgressView().LabelTime, c.text) << c.ms;
    EXPECT_EQ(ProgressView().Per, "100%");
    EXPECT_EQ(ProgressView().LabelTimeToFinish, "0 T35 ");
    EXPECT_EQ(ProgressView().BarPos, ProgressView().BarMax);
  }
}

TEST_F(PassDisplayTest, EndSpeedTexts) {
  struct Case {
    std::uint64_t bytes;
    std::uint32_t ms;
    const char* text;
  } cases[] = {{1024000, 1000, "1000 Kb/sec"}, {10240000, 1000, "10000 Kb/sec"}, {12902400, 1000, "12.3 Mb/sec"}};
  for (const Case& c : cases) {
    begin(c.bytes);
    g_now += c.ms;
    ShowScanFinished(c.bytes, false);
    EXPECT_EQ(ProgressView().LabelSpeed, c.text) << c.bytes;
  }
}

TEST_F(PassDisplayTest, SpeedOfABrokenPassCountsTheBytesWalked) {
  begin(102400000);
  g_now += 1000;
  ScanProgressStep(10240000);
  ScanStopped = true;  // Break
  ShowScanFinished(102400000, false);
  EXPECT_EQ(ProgressView().LabelSpeed, "10000 Kb/sec");
}

TEST_F(PassDisplayTest, EndTurnsTheButtonAndShowsTheCount) {
  begin(1000);
  { std::ofstream(tmp.file("target.bin")) << "data"; }
  std::string error;
  ASSERT_TRUE(OpenTargetFile(nullptr, tmp.file("target.bin"), error));
  FoundCount = 3;
  g_now += 10;
  ShowScanFinished(1000, false);
  EXPECT_TRUE(ProgressView().ButtonIsOk);
  EXPECT_EQ(ProgressView().ButtonCaption, "T208");
  EXPECT_EQ(ProgressView().LabelFound, "3");
  ASSERT_FALSE(HeadlessScan().foundTexts().empty());
  EXPECT_EQ(HeadlessScan().foundTexts().back(), " T17 3 T19");
  EXPECT_EQ(HeadlessGrid().rows, 4u);
  EXPECT_TRUE(ScanStopped);
  EXPECT_FALSE(PassRunning());
  EXPECT_FALSE(TargetFileSource().isOpen());  // the pass's end closes the target file
}

TEST_F(PassDisplayTest, NothingFoundClearsTheGrid) {
  begin(1000);
  ShowScanFinished(1000, false);
  EXPECT_EQ(HeadlessGrid().rows, 2u);
  EXPECT_EQ(HeadlessGrid().rowHeight, -1);
  EXPECT_EQ(HeadlessGrid().selection[1], -1);
  ASSERT_FALSE(HeadlessScan().statusTexts().empty());
  EXPECT_EQ(HeadlessScan().statusTexts().back(), " T15");
  EXPECT_EQ(StatusPanelText, 3);
}

TEST_F(PassDisplayTest, FoundCountWords) {
  struct Case {
    std::uint32_t count;
    const char* word;
  } cases[] = {{0, "T18"}, {1, "T20"}, {2, "T19"}, {4, "T19"}, {5, "T18"}, {21, "T18"}, {22, "T18"}};
  for (const Case& c : cases) {
    FoundCount = c.count;
    EXPECT_EQ(FoundCountText(), " T17 " + std::to_string(c.count) + " " + c.word);
  }
}

TEST_F(PassDisplayTest, ReadErrorsAndTheErrorsButton) {
  // No problems: the button stays hidden.
  begin(1000);
  ReadOkCount = 5;
  ReadFailCount = 5;
  ShowScanFinished(1000, false);
  EXPECT_FALSE(ProgressView().ErrorsVisible);
  EXPECT_TRUE(ScanErrorLines().empty());

  // More failed reads than good ones: one line, and the count on the button.
  begin(1000);
  AddScanErrorLine("file a");
  AddScanErrorLine("file b");
  ReadOkCount = 1;
  ReadFailCount = 3;
  ShowScanFinished(1000, false);
  ASSERT_EQ(ScanErrorLines().size(), 3u);
  EXPECT_EQ(ScanErrorLines()[2], "Read Memory Error 3 > 1");
  EXPECT_TRUE(ProgressView().ErrorsVisible);
  EXPECT_EQ(ProgressView().ErrorsCaption, "T274 (3)");

  // The next pass starts with an empty list; files mode adds no read line.
  Settings.TargetObject = 1;
  begin(1000);
  EXPECT_TRUE(ScanErrorLines().empty());
  EXPECT_EQ(ScanErrorCount, 0u);
  ReadFailCount = 3;
  ShowScanFinished(1000, false);
  EXPECT_TRUE(ScanErrorLines().empty());
}

TEST_F(PassDisplayTest, KeepFlagsAndTheStepList) {
  struct Case {
    std::uint8_t mode;
    bool first;
    std::uint8_t object, filesKind, modules;
    bool dump, numbers, offsets, listWritten;
  } cases[] = {
      {0, true, 0, 0, 0, false, false, false, false},  {0, true, 0, 0, 1, false, true, false, true},
      {0, false, 0, 0, 1, false, false, false, false}, {0, true, 1, 2, 0, false, true, false, true},
      {0, true, 1, 1, 0, false, false, false, false},  {4, true, 0, 0, 1, true, true, false, false},
      {4, false, 0, 0, 0, false, false, false, false}, {6, false, 0, 0, 0, true, false, false, false},
      {9, true, 0, 0, 0, false, false, true, false},   {11, false, 0, 0, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    std::remove(WorkPath(NextStepFiles.Lst).c_str());
    Settings.SearchMode = c.mode;
    FirstPass = c.first;
    Settings.TargetObject = c.object;
    TargetFilesKind = c.filesKind;
    Settings.ModuleAddressing = c.modules;
    Settings.EnableUndoRedoTheSieving = 1;
    ValueWidth = 2;
    BeginScanDisplay(100, false, false, false);
    const std::string what = "mode " + std::to_string(c.mode);
    EXPECT_EQ(LastWasDump, c.dump) << what;
    EXPECT_EQ(KeepNumbers, c.numbers) << what;
    EXPECT_EQ(KeepOffsets, c.offsets) << what;
    EXPECT_TRUE(KeepValues) << what;
    EXPECT_TRUE(KeepTypes) << what;
    EXPECT_EQ(Exists(WorkPath(NextStepFiles.Lst)), c.listWritten) << what;
    EndScan();
  }
  // Types are kept with undo off too: a step shown again needs them.
  Settings.EnableUndoRedoTheSieving = 0;
  BeginScanDisplay(100, false, false, false);
  EXPECT_TRUE(KeepTypes);
  EndScan();
  Settings.EnableUndoRedoTheSieving = 1;
  // No values kept without a value width or with NoValues.
  ValueWidth = 0;
  BeginScanDisplay(100, false, false, false);
  EXPECT_FALSE(KeepValues);
  EndScan();
  ValueWidth = 4;
  BeginScanDisplay(100, true, false, false);
  EXPECT_FALSE(KeepValues);
  EndScan();
}

TEST_F(PassDisplayTest, TargetSuspendedForThePass) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(openLive(target)) << target.Error();
  Settings.StopProcessDuringSearch = 1;
  begin(100);
  EXPECT_EQ(SuspendDepth(), 1u);
  EXPECT_TRUE(stateBecomes(target.Pid(), 'T'));
  ShowScanFinished(100, false);
  EXPECT_EQ(SuspendDepth(), 0u);
  EXPECT_TRUE(runsAgain(target.Pid()));
  // Files mode and a pass without a result list leave the target alone.
  Settings.TargetObject = 1;
  begin(100);
  EXPECT_EQ(SuspendDepth(), 0u);
  ShowScanFinished(100, false);
  Settings.TargetObject = 0;
  begin(100, true);
  EXPECT_EQ(SuspendDepth(), 0u);
  ShowScanFinished(100, true);
  EXPECT_EQ(target.Command("ping"), "ok");
}

TEST_F(PassDisplayTest, TimersPausedForThePass) {
  struct Shell : ShellSide {
    int pauses = 0, resumes = 0;
    void PauseTimers() override { ++pauses; }
    void ResumeTimers() override { ++resumes; }
  } shell;
  const int& pauses = shell.pauses;
  const int& resumes = shell.resumes;
  testsupport::ScopedShellSide shellGuard(&shell);
  begin(100);
  EXPECT_FALSE(TimersRunning());
  EXPECT_EQ(pauses, 1);
  ShowScanFinished(100, false);
  EXPECT_TRUE(TimersRunning());
  EXPECT_EQ(resumes, 1);
}

// A pass ended by an error still lets the target go on, resumes the timers
// and ends the pass, so that the next one can start.
TEST_F(PassDisplayTest, GuardEndsAPassLeftByAnError) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(openLive(target)) << target.Error();
  Settings.StopProcessDuringSearch = 1;
  EXPECT_THROW(
      {
        TScanPassGuard pass;
        ASSERT_TRUE(pass.Claimed());
        begin(100);
        EXPECT_FALSE(TimersRunning());
        EXPECT_TRUE(stateBecomes(target.Pid(), 'T'));
        throw EInOutError(ioDiskFull);
      },
      EInOutError);
  EXPECT_EQ(SuspendDepth(), 0u);
  EXPECT_TRUE(runsAgain(target.Pid()));
  EXPECT_EQ(target.Command("ping"), "ok");
  EXPECT_TRUE(TimersRunning());
  EXPECT_TRUE(ScanStopped);
  EXPECT_FALSE(PassRunning());
  EXPECT_TRUE(ProgressView().ButtonIsOk);
}

TEST_F(PassDisplayTest, OnlyOnePassAtATime) {
  TScanPassGuard first;
  ASSERT_TRUE(first.Claimed());
  {
    TScanPassGuard second;
    EXPECT_FALSE(second.Claimed());
  }
  EXPECT_TRUE(PassRunning());  // the refused claim leaves the first alone
  begin(100);
  ShowScanFinished(100, false);
  EXPECT_TRUE(PassRunning());  // still claimed by its driver
}

TEST_F(PassDisplayTest, BreakDuringAnEventTurnStopsThePass) {
  begin(1000000);
  HeadlessScan().onProcessEvents = [] { ScanStopped = true; };
  int blocks = 0;
  while (!ScanStopped && blocks < 100) {
    g_now += 60;
    ScanProgressStep(1000);
    ++blocks;
  }
  HeadlessScan().onProcessEvents = nullptr;
  EXPECT_EQ(blocks, 1);
  ShowScanFinished(1000000, false);
}

TEST_F(PassDisplayTest, EventTurnsAreThrottled) {
  begin(1000000);
  const unsigned before = HeadlessScan().eventTurns();
  for (int i = 0; i < 10; ++i) {
    g_now += 10;
    ScanProgressStep(10);
  }
  EXPECT_EQ(HeadlessScan().eventTurns() - before, 2u);  // at 50 and 100 ms
  EndScan();
}

TEST_F(PassDisplayTest, LayoutShowsTheNameColumnWhenNamesAreKept) {
  HeadlessResultsGrid& grid = HeadlessGrid();
  Settings.ColumnWidths[0] = 90;
  Settings.ResultsRowHeight = 17;
  Settings.ModuleAddressing = 1;
  LayoutResultsGrid();
  EXPECT_EQ(grid.widths[0], 90);
  EXPECT_EQ(grid.titles[0], "T379");
  EXPECT_EQ(grid.panel, 90 + 120 + 120 + 26);
  EXPECT_EQ(grid.rowHeight, 17);
  EXPECT_EQ(grid.selection[1], 1);
  EXPECT_EQ(grid.selection[2], 3);

  // Without names the column is hidden and its width kept; the panel does
  // not shrink.
  grid.widths[0] = 75;
  Settings.ModuleAddressing = 0;
  LayoutResultsGrid();
  EXPECT_EQ(grid.widths[0], -1);
  EXPECT_EQ(Settings.ColumnWidths[0], 75);
  EXPECT_EQ(grid.panel, 90 + 120 + 120 + 26);
}

TEST_F(PassDisplayTest, Reports) {
  ReportInvalidValue("T23");
  ReportNoOldValues();
  ReportNoTypes();
  ReportStoredSizeTooSmall(1);
  ReportStoredSizeTooSmall(4);
  const auto& m = Headless().messages;
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].caption, "T23");
  EXPECT_EQ(m[0].text, "T26");
  EXPECT_EQ(m[1].caption, "T24");
  EXPECT_EQ(m[1].text, "T34");
  EXPECT_EQ(m[2].text, "T37");
  EXPECT_EQ(m[3].text, "T38 1 T31");
  EXPECT_EQ(m[4].text, "T38 4 T32");
  EXPECT_FALSE(m[4].modal);
}

TEST_F(PassDisplayTest, FloatPassKeepsItsRoundingModeAcrossProgress) {
  SearchPatternTable.FloatPatterns = true;
  begin(1000);
  std::fesetround(FE_UPWARD);
  g_now += 1500;
  AdvanceScanProgress(333);
  ShowScanProgress();
  EXPECT_EQ(ProgressView().Per, "33%");
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  ShowScanFinished(1000, false);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  SearchPatternTable.FloatPatterns = false;
}

TEST(ScaleProgressBar, FitsTheIntRange) {
  int max = 0, pos = 0;
  ScaleProgressBar(9765, 100, max, pos);
  EXPECT_EQ(max, 9765);
  EXPECT_EQ(pos, 100);
  // 16 TiB in 1024-byte units is above INT_MAX.
  const std::uint64_t units = (16ull << 40) / 1024;
  ScaleProgressBar(units, units / 2, max, pos);
  EXPECT_GT(max, 0);
  EXPECT_LE(max, INT_MAX);
  EXPECT_NEAR(double(pos) / max, 0.5, 1e-6);
  ScaleProgressBar(UINT64_MAX, UINT64_MAX, max, pos);
  EXPECT_EQ(max, pos);
  EXPECT_GT(max, 0);
}

// The priority of the program's threads rises for the pass as far as the
// system allows and goes back afterwards.
TEST_F(PassDisplayTest, PriorityRaisedForThePassAndPutBack) {
  int before = 0;
  ASSERT_TRUE(plat::ThreadNice(static_cast<int>(::gettid()), before));
  if (before <= -10) GTEST_SKIP() << "already at nice " << before;
  Settings.PriorityClass = 0x80;
  begin(100);
  int during = 0;
  ASSERT_TRUE(plat::ThreadNice(static_cast<int>(::gettid()), during));
  // -10, or as near to it as the limits allow.
  EXPECT_EQ(during, std::max(-10, std::min(plat::LowestPermittedNice(), before)));
  ShowScanFinished(100, false);
  int after = 0;
  ASSERT_TRUE(plat::ThreadNice(static_cast<int>(::gettid()), after));
  EXPECT_EQ(after, before);
}

// In a child without root's rights, under a RLIMIT_NICE: the nice value of
// the pass's thread while it runs, plus 100 when it was not put back after.
int NiceInChildWithoutRights(rlim_t niceLimit, std::uint32_t priorityClass) {
  pid_t child = fork();
  if (child == 0) {
    rlimit lim{niceLimit, niceLimit};
    if (setrlimit(RLIMIT_NICE, &lim) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(250);
    const int tid = static_cast<int>(::gettid());
    int start = 0, during = 0, after = 0;
    if (!plat::ThreadNice(tid, start)) _exit(251);
    Settings.PriorityClass = priorityClass;
    SetScanPriority();
    plat::ThreadNice(tid, during);
    ResetScanPriority();
    plat::ThreadNice(tid, after);
    _exit(during + 20 + (after == start ? 0 : 100));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) - 20 : -1000;
}

TEST(ScanPriority, AsFarAsTheLimitsAllowAndBackAfterwards) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child with other limits";
  int start = 0;
  ASSERT_TRUE(plat::ThreadNice(static_cast<int>(::gettid()), start));
  if (start != 0) GTEST_SKIP() << "runs at nice " << start;
  struct Case {
    rlim_t limit;
    std::uint32_t priorityClass;
    int during;
  } cases[] = {
      {0, 0x100, 0},    // no right to raise at all: nothing changes, nothing fails
      {0, 0x40, 0},     // idle could not be undone without the right: left alone
      {25, 0x100, -5},  // allowed down to -5: real time goes that far
      {25, 0x80, -5},
      {20, 0x40, 19},   // with room to come back, idle is taken
  };
  int ran = 0;
  for (const Case& c : cases) {
    const int got = NiceInChildWithoutRights(c.limit, c.priorityClass);
    if (got == 250 - 20) continue;  // this system lets no one raise the limit
    ++ran;
    EXPECT_EQ(got, c.during) << "limit " << c.limit << " class " << c.priorityClass;
  }
  EXPECT_GE(ran, 2);
}

TEST(PriorityClass, NiceValues) {
  int nice = 99;
  EXPECT_TRUE(plat::NiceOfPriorityClass(0x100, nice));
  EXPECT_EQ(nice, -15);
  EXPECT_TRUE(plat::NiceOfPriorityClass(0x80, nice));
  EXPECT_EQ(nice, -10);
  EXPECT_TRUE(plat::NiceOfPriorityClass(0x20, nice));
  EXPECT_EQ(nice, 0);
  EXPECT_TRUE(plat::NiceOfPriorityClass(0x40, nice));
  EXPECT_EQ(nice, 19);
  EXPECT_FALSE(plat::NiceOfPriorityClass(0x1234, nice));
}

}  // namespace
