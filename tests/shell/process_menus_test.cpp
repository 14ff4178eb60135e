// The process commands of the main window's menus act on the chosen target.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/language_plugin.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "shell/process_box.h"
#include "shell/startup.h"
#include "tests/shell/shown_main_window.h"
#include "tests/shell/program_folder_env.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

// The state letter of /proc/PID/stat ('T' while stopped).
char ProcessState(int pid) {
  // The command name stands in parentheses and may itself hold blanks or a ')', so the search runs
  // from the end: in "42 (a) b) S 1" the last ')' is the one before " S", and the letter two
  // places on is the state. A process that is gone gives an empty text and '?'.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Waits a little for the kernel to show a stop or a continue.
char StateSoon(int pid, char wanted) {
  // At most 100 waits of 10 ms, about a second. The state is read once more at the end, so a
  // timeout returns what the process really shows and the caller's check fails with that letter.
  for (int i = 0; i < 100 && ProcessState(pid) != wanted; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ProcessState(pid);
}

class ProcessMenusTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    ResetTargetState();
  }
  void TearDown() override {
    InstallShellSide(nullptr);
    ResetTargetState();
  }
  // Built before SetUp and the test body, so the folder variable is already set when a test
  // creates the main window.
  ProgramFolderEnv folder{"menus"};
};

TEST_F(ProcessMenusTest, EveryCommandHasItsItemInBothMenus) {
  auto form = CreateMainWindow();
  ASSERT_TRUE(form);
  const char* popup[] = {"info2", "StopTheProcess1", "ResumeTheProcess1", "kill2",
                         "Show1", "Hide1", "KeepTheProcessInMemory1", "RunNewProcess1"};
  const char* main[] = {"Info3", "StopTheProcess2", "ResumeTheProcess2", "Kill3",
                        "Show2", "Hide2", "KeepTheProcessInMemory2", "RunNewProcess2"};
  // findChild matches the object name exactly, case included, and gives null when there is none.
  for (const char* name : popup) EXPECT_TRUE(form->TePopupMenu2->findChild<QAction*>(name)) << name;
  for (const char* name : main) EXPECT_TRUE(form->Process1->findChild<QAction*>(name)) << name;
}

TEST_F(ProcessMenusTest, StopAndResumeActOnTheChosenTarget) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.ShowProcesses = 0;

  // Index 13 needs at least 14 entries.
  if (LanTexts.size() < 14) LanTexts.resize(14);
  LanTexts[13] = WithFixedAddition(13, "target chosen");  // as the loader holds it
  form->SelectProcessDropDown();
  p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p) << "the live target is not listed";
  // Item.N counts from 1 and the rows of the box from 0: N 5 is row 4.
  form->SelectProcess->setCurrentIndex(static_cast<int>(p->Item.N) - 1);
  form->SelectProcessChange();
  // Stops the test here if the choice failed, before any stop command is sent.
  ASSERT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  EXPECT_EQ(form->SelectProcess->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), " target chosen");
  EXPECT_EQ(StatusPanelText, 5);

  form->Process1->findChild<QAction*>("StopTheProcess2")->trigger();
  EXPECT_EQ(StateSoon(target.Pid(), 'T'), 'T');

  // Any value but 1 would do: the check below then proves that the command itself changed it.
  ActiveFormId = 34;
  form->TePopupMenu2->findChild<QAction*>("ResumeTheProcess1")->trigger();
  // A resumed target may be running or sleeping, so only 'T' is ruled out.
  EXPECT_NE(StateSoon(target.Pid(), 'S'), 'T');
  EXPECT_EQ(ActiveFormId, 1) << "a popup command puts the main window in front first";
}

}  // namespace
