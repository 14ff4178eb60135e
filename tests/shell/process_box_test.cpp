// The process box of the real main window: it lists the live target, choosing
// a row makes it the target, closing the list without a choice keeps it.
#include <unistd.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QRegularExpression>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "shell/process_box.h"
#include "shell/startup.h"
#include "tests/shell/shown_main_window.h"
#include "tests/shell/program_folder_env.h"
#include "tests/support/gui_wait.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace fs = std::filesystem;

namespace {

class ProcessBoxTest : public ::testing::Test {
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
  // The row whose entry has this process id; -1 when it is not listed.
  static int RowOf(pid_t pid) {
    p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(pid), false);
    return p ? static_cast<int>(p->Item.N) - 1 : -1;
  }
  ProgramFolderEnv folder{"box"};
};

TEST_F(ProcessBoxTest, ListsChoosesAndKeepsTheTarget) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.ShowProcesses = 0;
  TProcessComboBox* box = form->SelectProcess;
  ASSERT_TRUE(box);
  EXPECT_EQ(box->objectName(), "SelectProcess");

  box->showPopup();
  ASSERT_TRUE(testsupport::WaitListOpen(box)) << "the list did not open";
  const int row = RowOf(target.Pid());
  ASSERT_GE(row, 0) << "the live target is not listed";
  EXPECT_EQ(RowOf(getpid()), -1) << "the program lists itself";
  EXPECT_EQ(box->count(), static_cast<int>(ProcessBox().Count()));
  EXPECT_EQ(box->currentIndex(), -1);
  // The path; with the pid when other copies of the target (of tests beside
  // this one) are listed too.
  const std::string path = fs::canonical(testsupport::LiveTarget::Path()).string();
  const std::string shown = box->itemText(row).toStdString();
  EXPECT_TRUE(shown == path || shown == path + "  [pid " + std::to_string(target.Pid()) + "]") << shown;

  // Choose the target's row with the mouse.
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(view->isVisible());
  view->scrollTo(view->model()->index(row, 0));
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_TRUE(testsupport::WaitFor([&] { return !view->isVisible(); })) << "the click left the list open";
  testsupport::DeliverPosted();
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(box->currentIndex(), row);
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  ASSERT_TRUE(TargetHandle.IsOpen());
  std::uint32_t v = 0, n = 0;
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));
  EXPECT_EQ(v, 123456789u);
  // No error message came up.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << w->windowTitle().toStdString();

  // Open the list again: it opens at the target's row, which is not chosen
  // by that. Closed without a choice, the target stays, the only entry,
  // with its text.
  box->showPopup();
  ASSERT_TRUE(testsupport::WaitListOpen(box)) << "the list did not open";
  const int again = RowOf(target.Pid());
  ASSERT_GE(again, 0) << "the live target is not listed";
  EXPECT_EQ(view->currentIndex().row(), again) << "the list opened at another row than the target's";
  EXPECT_EQ(box->currentIndex(), again);
  EXPECT_EQ(ProcessBox().SelectedRow(), -1) << "opening the list chose a row";
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(testsupport::WaitFor([&] { return !view->isVisible(); })) << "Escape left the list open";
  testsupport::DeliverPosted();
  EXPECT_EQ(box->count(), 1);
  EXPECT_EQ(box->currentIndex(), 0);
  // Its pid is added only while other copies (of tests beside this one) are
  // listed with it, which may change between the two openings.
  const std::string kept = box->currentText().toStdString();
  EXPECT_TRUE(kept == path || kept == path + "  [pid " + std::to_string(target.Pid()) + "]") << kept;
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  EXPECT_TRUE(TargetHandle.IsOpen());
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));

  // Enter takes the row the list opened at: the target, chosen again.
  box->showPopup();
  ASSERT_TRUE(testsupport::WaitListOpen(box)) << "the list did not open";
  const int chosen = RowOf(target.Pid());
  ASSERT_GE(chosen, 0) << "the live target is not listed";
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_TRUE(testsupport::WaitFor([&] { return !view->isVisible(); })) << "Enter left the list open";
  testsupport::DeliverPosted();
  EXPECT_EQ(ProcessBox().SelectedRow(), chosen) << "the target's row taken again was no choice";
  EXPECT_EQ(box->currentIndex(), chosen);
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  EXPECT_TRUE(TargetHandle.IsOpen());

  // Ended, the target is not brought back by closing the list.
  target.Stop();
  EXPECT_FALSE(IsTargetAlive(false));
  box->showPopup();
  ASSERT_TRUE(testsupport::WaitListOpen(box)) << "the list did not open";
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(testsupport::WaitFor([&] { return !view->isVisible(); })) << "Escape left the list open";
  testsupport::DeliverPosted();
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(box->currentIndex(), -1);
  form->close();
}

// The main window watches its target: when the process ends, the status
// line says so without any command asking.
TEST_F(ProcessBoxTest, TheEndOfTheTargetIsSaidInTheStatusLineAtOnce) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.ShowProcesses = 0;
  RefreshProcessList();
  ProcessBox().SelectRow(RowOf(target.Pid()));
  ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), LanText(13));
  target.Stop();
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return form->StatusBar2Panel0->text().toStdString() == TargetEndedStatusText(); }));
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), TargetEndedStatusText());
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(form->SelectProcess->currentIndex(), -1);
  form->close();
}

// Choosing another process puts the results of the one that found them
// away at once, and a message says so.
TEST_F(ProcessBoxTest, AnotherProcessPutsTheResultsAwayAndSaysSo) {
  testsupport::LiveTarget found, other;
  ASSERT_TRUE(found.Start()) << found.Error();
  ASSERT_TRUE(other.Start()) << other.Error();
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.ShowProcesses = 0;
  RefreshProcessList();
  ProcessBox().SelectRow(RowOf(found.Pid()));
  ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  const TTargetIdentity foundTarget = CurrentTargetIdentity();
  const std::string foundName = foundTarget.Name;
  StepCount = 1;
  FoundCount = 4;
  NoteResultsTarget();
  RefreshProcessList();
  ProcessBox().SelectRow(RowOf(other.Pid()));
  ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  EXPECT_EQ(StepCount, 0);
  EXPECT_EQ(FoundCount, 0u);
  EXPECT_EQ(form->StatusBar1Panel0->text().toStdString(), ResultsAwayFoundText(foundTarget));
  // The message window breaks its text into lines: compared without blanks.
  const auto solid = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
  const QString said = solid(QString::fromStdString(ResultsPutAwayText(foundName, CurrentTargetIdentity().Name)));
  bool shown = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    for (QLabel* label : w->findChildren<QLabel*>())
      if (w->isVisible() && solid(label->text()) == said) shown = true;
  EXPECT_TRUE(shown) << said.toStdString();
  ResultsTarget = TTargetIdentity{};
  form->close();
}

}  // namespace
