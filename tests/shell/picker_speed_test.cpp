// The "..." button with a fake picker (a script that records how it was
// started and answers on its output), the offer window when none is
// registered; and the speed test through the main window's item: a whole
// run with its score, a run closed early, a second start during a run.
#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/language_plugin.h"
#include "core/main_timers.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/process_picker.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/registry.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"
#include "shell/forms/about_form.h"
#include "shell/forms/speed_test.h"
#include "shell/main_window.h"
#include "shell/main_window_picker.h"
#include "shell/message_port.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace {

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string block(std::uint32_t pid, const std::string& path, const std::string& title, std::uint32_t rights) {
  TPickerTransfer b{};
  b.Ready = 1;
  b.ProcessID = pid;
  b.FilePath.setBytes(path);
  b.WindowText.setBytes(title);
  b.ExtraRights = rights;
  return std::string(reinterpret_cast<const char*>(&b), sizeof b);
}

class PickerFlow : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    plat::SetRegistryFile(plat::RegScope::Machine, dir.file("machine.ini"));
    std::ofstream(dir.file("machine.ini")) << "; empty\n";
    std::filesystem::create_directories(dir.path() / "Fake Picker");
    script = dir.file("Fake Picker/fake picker");
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KORV_FAKE_PICKER_ARGS\"\n"
                             "pwd >> \"$KORV_FAKE_PICKER_ARGS\"\n"
                             "cat \"$KORV_FAKE_PICKER_ANSWER\"\n";
    ::chmod(script.c_str(), 0755);
    qputenv("KORV_FAKE_PICKER_ARGS", QByteArray::fromStdString(dir.file("args.txt")));
    qputenv("KORV_FAKE_PICKER_ANSWER", QByteArray::fromStdString(dir.file("answer.bin")));
  }
  void TearDown() override {
    plat::SetRegistryFile(plat::RegScope::Machine, "");
    qunsetenv("KORV_FAKE_PICKER_ARGS");
    qunsetenv("KORV_FAKE_PICKER_ANSWER");
    TargetHandle.Close();
    TargetPid = 0;
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }
  ProgramFolderEnv folder{"picker"};
  testsupport::TempDir dir{"picker"};
  std::string script;
};

TEST_F(PickerFlow, TheStartedPickersFirstAnswerChoosesTheTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the machine registry and the picker are taken only from root's files";
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::uint32_t pid = static_cast<std::uint32_t>(target.Pid());
  std::ofstream(dir.file("machine.ini")) << "[Software\\Quellspire]\n\"Path\"=\"" << script
                                         << "\"\n\"Transfer\"=\"2\"\n";
  // The chosen process, then a second block the program must not take.
  std::ofstream(dir.file("answer.bin"), std::ios::binary)
      << block(pid, testsupport::LiveTarget::Path(), "Picked target", 0x10 | 0x40000000)
      << block(static_cast<std::uint32_t>(::getppid()), "/bin/sh", "Second answer", 0);

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.TargetObject = 0;
  QPushButton* button = PickerButton(form.get());
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->isVisible());

  // The message alone, with no block filled, chooses nothing (once it was
  // handed over).
  ASSERT_TRUE(PostAppMessage(2051, 0, 0));
  QCoreApplication::sendPostedEvents(MessagePort());
  EXPECT_EQ(TargetPid, 0u);

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(testsupport::WaitFor([&] { return TargetPid == pid; })) << "the picked process is not the target";
  // The second block comes to nothing: looked at once the picker has ended
  // and all it wrote was read, and what that posted handed over.
  EXPECT_TRUE(testsupport::WaitFor([&] { return form->findChildren<QProcess*>().isEmpty(); }))
      << "the picker did not end";
  QCoreApplication::sendPostedEvents(MessagePort());
  EXPECT_EQ(TargetPid, pid);
  EXPECT_EQ(PickerTransfer.Ready, 0);
  ASSERT_EQ(ProcessBox().Count(), 1);
  EXPECT_EQ(ProcessBox().RowText(0), "Picked target");

  char address[32];
  std::snprintf(address, sizeof address, "%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&PickerTransfer)));
  EXPECT_EQ(lines(dir.file("args.txt")),
            (std::vector<std::string>{script, "KORVANTA", "2", std::to_string(::getpid()),
                                      std::to_string(MainThreadId), address, "210", "2051",
                                      dir.path().string() + "/Fake Picker"}));

  // The message again: the block was taken, nothing changes.
  ASSERT_TRUE(PostAppMessage(2051, 0, 0));
  QCoreApplication::sendPostedEvents(MessagePort());
  EXPECT_EQ(TargetPid, pid);
  EXPECT_EQ(ProcessBox().RowText(0), "Picked target");
  form->close();
}

TEST_F(PickerFlow, NoRegisteredPickerShowsTheOffer) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.TargetObject = 0;
  ASSERT_TRUE(Form23);
  EXPECT_FALSE(Form23->isVisible());
  QTest::mouseClick(PickerButton(form.get()), Qt::LeftButton);
  EXPECT_TRUE(Form23->isVisible());
  EXPECT_FALSE(PickerSession().Pending());
  EXPECT_FALSE(std::filesystem::exists(dir.file("args.txt")));
  Form23->close();

  // A path that names a folder counts as none.
  std::ofstream(dir.file("machine.ini")) << "[Software\\Quellspire]\n\"Path\"=\"" << dir.dir() << "\"\n";
  QTest::mouseClick(PickerButton(form.get()), Qt::LeftButton);
  EXPECT_TRUE(Form23->isVisible());
  EXPECT_FALSE(PickerSession().Pending());
  Form23->close();
  form->close();
}

class SpeedTestFlow : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override { ResetHeadlessUi(); }
  void TearDown() override {
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }
  static QAction* benchmarkItem(TForm1* form) { return form->Help1->findChild<QAction*>("Benchmark"); }
  ProgramFolderEnv folder{"speed-test"};
};

TEST_F(SpeedTestFlow, AWholeRunStoresItsScoreAndASecondStartDoesNothing) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.PriorityClass = 0x20;
  Settings.ThreadCount = 2;
  Settings.BenchmarkScore = 0;
  Settings.OSInfo.OSver = 9;
  QAction* item = benchmarkItem(form.get());
  ASSERT_TRUE(item);

  // The run's own clock: TimerTest ticks once a second of the test.
  testsupport::TimerTicks seconds(form->TimerTest);
  bool nestedRan = false, runGoesOnAfterNested = false;
  int nestedTicks = -1;
  testsupport::WhenReady(
      form.get(), [&] { return BenchmarkRunning() && form->TimerTest->isActive(); },
      [&] {
        nestedRan = true;
        const int before = seconds.Count();
        item->trigger();  // while the first run goes on
        nestedTicks = seconds.Count() - before;
        runGoesOnAfterNested = BenchmarkRunning();
      });
  item->trigger();

  EXPECT_TRUE(nestedRan) << "the run was never seen going on";
  // A test of its own would have run its seconds and ended the run with it.
  EXPECT_EQ(nestedTicks, 0) << "the second start ran a test of its own";
  EXPECT_TRUE(runGoesOnAfterNested) << "the second start ended the first run";
  EXPECT_GE(seconds.Count(), 6) << "the run ended before its measured second";
  EXPECT_FALSE(BenchmarkRunning());
  ASSERT_TRUE(Form13);
  EXPECT_GT(Settings.BenchmarkScore, 0u);
  const std::vector<TBenchmarkBar>& bars = Form13->Chart1->bars();
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[0].Value, 162u);  // the middle column for version 9
  EXPECT_EQ(bars[3].Value, Settings.BenchmarkScore);
  EXPECT_EQ(Form13->BitBtn1->text().toStdString(), LanText(208));
  EXPECT_TRUE(TimersRunning());
  EXPECT_FALSE(form->TimerTest->isActive());

  // The bars in their colours: blue references, the own score red.
  const QImage image = Form13->Chart1->grab().toImage();
  const QRect own = Form13->Chart1->barRect(3), first = Form13->Chart1->barRect(0);
  ASSERT_GT(own.height(), 2);
  EXPECT_EQ(image.pixelColor(own.center()).rgb() & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.pixelColor(first.center()).rgb() & 0xFFFFFF, 0x0000FFu);
  Form13->close();
  form->close();
}

TEST_F(SpeedTestFlow, ClosingEarlyKeepsTheOldScoreAndRestoresTheTimers) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.PriorityClass = 0x20;
  Settings.BenchmarkScore = 1234;
  QAction* item = benchmarkItem(form.get());
  ASSERT_TRUE(item);
  bool pausedDuringRun = false;
  testsupport::TimerTicks seconds(form->TimerTest);
  testsupport::WhenReady(
      form.get(), [&] { return BenchmarkRunning() && form->TimerTest->isActive(); },
      [&] {
        pausedDuringRun = !TimersRunning() && form->TimerTest->isActive();
        Form13->BitBtn1->click();
      });
  item->trigger();
  // The sixth second of the run's own clock ends a run that was not closed.
  EXPECT_LT(seconds.Count(), 6) << "closing the window did not end the test";
  EXPECT_TRUE(pausedDuringRun);
  EXPECT_FALSE(BenchmarkRunning());
  EXPECT_EQ(Settings.BenchmarkScore, 1234u);
  EXPECT_EQ(Form13->Chart1->bars()[3].Value, 1234u);
  // The chart says what its bars and numbers are.
  EXPECT_EQ(Form13->Legend->text().toStdString(), LanTextOr(428, kBenchmarkLegend));
  EXPECT_NE(Form13->Legend->text().indexOf("per second"), -1) << "the score's unit";
  EXPECT_TRUE(TimersRunning());
  EXPECT_FALSE(form->TimerTest->isActive());
  EXPECT_FALSE(Form13->isVisible());
  form->close();
}

// The speed test and a pass never run together: the test does not start
// while a pass runs, and while the test runs it holds the pass, so that the
// hot key's memory dump (a pass of its own) is refused and leaves the search
// state alone.
TEST_F(SpeedTestFlow, TheTestAndAPassNeverRunTogether) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.PriorityClass = 0x20;
  Settings.BenchmarkScore = 55;
  QAction* item = benchmarkItem(form.get());
  ASSERT_TRUE(item);
  {
    TScanPassGuard pass;
    ASSERT_TRUE(pass.Claimed());
    testsupport::TimerTicks seconds(form->TimerTest);
    item->trigger();
    EXPECT_EQ(seconds.Count(), 0) << "the test ran beside the pass";
    EXPECT_FALSE(form->TimerTest->isActive()) << "the test ran beside the pass";
    EXPECT_FALSE(BenchmarkRunning());
    EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), kPassRunsRefusal);
  }

  Settings.HotKeysEnabled = 1;
  Settings.GlobalHotKeys[10] = THotKey{2, 121};  // Ctrl+F10
  Settings.SearchMode = 0;
  FirstPass = true;
  StepCount = 0;
  form->StatusBar2Panel0->clear();
  bool claimedDuringRun = false;
  // The dump key pressed while the test runs; the window closed once the
  // key was answered.
  testsupport::WhenReady(
      form.get(), [&] { return BenchmarkRunning() && form->TimerTest->isActive(); },
      [&] {
        claimedDuringRun = PassRunning();
        PostAppMessage(2049, 121, 2);
        testsupport::WhenReady(
            form.get(), [&] { return form->StatusBar2Panel0->text().toStdString() == kPassRunsRefusal; },
            [&] { Form13->BitBtn1->click(); });
      });
  item->trigger();
  EXPECT_TRUE(claimedDuringRun);
  EXPECT_FALSE(PassRunning()) << "the test gave the pass back";
  EXPECT_EQ(Settings.SearchMode, 0) << "the dump key acted during the test";
  EXPECT_TRUE(FirstPass);
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), kPassRunsRefusal);
  EXPECT_EQ(Settings.BenchmarkScore, 55u);
  Settings.GlobalHotKeys[10] = THotKey{};
  form->close();
}

TEST_F(SpeedTestFlow, TheMainWindowsActivationEndsTheTest) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.PriorityClass = 0x20;
  Settings.BenchmarkScore = 77;
  testsupport::TimerTicks seconds(form->TimerTest);
  testsupport::WhenReady(
      form.get(), [&] { return BenchmarkRunning() && form->TimerTest->isActive(); },
      [&] {
        // The test window was in front; then the user clicks the main window.
        Form13->FormActivate();
        BenchmarkMainWindowActivated();
      });
  benchmarkItem(form.get())->trigger();
  EXPECT_LT(seconds.Count(), 6) << "the activation did not end the test";
  EXPECT_EQ(Settings.BenchmarkScore, 77u);
  EXPECT_TRUE(TimersRunning());
  // Without a run, an activation stops nothing.
  ScanStopped = false;
  BenchmarkMainWindowActivated();
  EXPECT_FALSE(ScanStopped);
  Form13->close();
  form->close();
}

}  // namespace
