// The options window on the real main window: opened from the button and the
// menu, OK without a change keeps the settings, and a changed option takes
// effect at once (process filter, timers, fonts, menu bar, target kind).
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/active_form.h"
#include "core/language_plugin.h"
#include "core/main_timers.h"
#include "core/options_logic.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "scan/pass_display.h"
#include "shell/appliers.h"
#include "shell/forms/options_dialog.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "shell/process_box.h"
#include "shell/qt_shell_side.h"
#include "shell/startup.h"
#include "shell/take_back.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "table/table_view.h"
#include "table/forms/table_grid_widget.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

class OptionsDialog : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    form = ShownMainWindow();
    ASSERT_TRUE(form);
    ASSERT_TRUE(Form2) << "the options window is made at start-up";
  }
  void TearDown() override {
    form.reset();
    InstallShellSide(nullptr);
    testing_hooks::InstallProcessLister(nullptr);
    FreeProcessList();
    AutoRefresh = false;
    ResetHeadlessUi();
  }
  // Opens the window as the user does and lets it fill.
  void open() {
    form->LOptions->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2, testsupport::kGuiDeadlineMs));
  }
  void ok() {
    Form2->OK->click();
    QApplication::processEvents();
  }
  ProgramFolderEnv folder{"options"};
  ShownWindow form;
};

TEST_F(OptionsDialog, OpensFromButtonAndMenuOnTheLastPage) {
  Settings.OptionsPage = 4;
  open();
  EXPECT_FALSE(Form2->isModal());
  EXPECT_EQ(Form2->TePageControl1->currentWidget(), Form2->InterfacePage);
  EXPECT_EQ(ActiveFormId, 2);
  // OK remembers the page that is open.
  Form2->TePageControl1->setCurrentWidget(Form2->SearchPage);
  ok();
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_EQ(Settings.OptionsPage, 2);
  form->Options1->trigger();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2, testsupport::kGuiDeadlineMs));
  EXPECT_EQ(Form2->TePageControl1->currentWidget(), Form2->SearchPage);
  // The Debug page exists and its tab is never shown.
  const int debug = Form2->TePageControl1->indexOf(Form2->DebugPage);
  ASSERT_GE(debug, 0);
  EXPECT_FALSE(Form2->TePageControl1->isTabVisible(debug));
  // Every later plugin load hides it again.
  Form2->TePageControl1->setTabVisible(debug, true);
  ASSERT_TRUE(LoadPluginIntoForms());
  EXPECT_FALSE(Form2->TePageControl1->isTabVisible(debug));
}

TEST_F(OptionsDialog, OkWithoutAChangeKeepsEverySetting) {
  // Away from the defaults where the mappings could slip.
  Settings.BytesOrder = 2;
  Settings.PriorityClass = 0x80;
  Settings.GameType = 3;
  Settings.RoundFloat = 1;
  Settings.RoundingType = 2;
  Settings.UserName.set("Some One");
  Settings.ShowTreeOfGroups = 2;
  open();
  const TSettings before = Settings;
  ok();
  const auto* a = reinterpret_cast<const unsigned char*>(&before);
  const auto* b = reinterpret_cast<const unsigned char*>(&Settings);
  const std::size_t page = offsetof(TSettings, OptionsPage);
  for (std::size_t i = 0; i < sizeof(TSettings); ++i) {
    if (i >= page && i < page + sizeof(Settings.OptionsPage)) continue;
    ASSERT_EQ(a[i], b[i]) << "byte " << i;
  }
}

TEST_F(OptionsDialog, ProcessFilterChangesTheProcessBox) {
  // One process without windows, one with a shown window.
  struct WindowShell : QtShellSide {
    bool ListWindows(std::vector<TopWindow>& out) override {
      out = {{0x11, 32, true, false, "Shown"}};
      return true;
    }
  } shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  auto proc = [](std::uint32_t pid, const char* path) {
    plat::ProcessInfo p;
    p.pid = pid;
    p.parentPid = 1;
    p.name = path;
    p.exePath = path;
    return p;
  };
  testing_hooks::InstallProcessLister(
      [&] { return std::vector<plat::ProcessInfo>{proc(31, "/bin/windowless"), proc(32, "/bin/windowed")}; });
  Settings.ShowProcesses = 2;
  form->SelectProcessDropDown();
  EXPECT_EQ(form->SelectProcess->count(), 1);
  open();
  EXPECT_EQ(Form2->EShowProcesses->currentIndex(), 2);
  Form2->EShowProcesses->setCurrentIndex(0);
  ok();
  form->SelectProcessDropDown();
  EXPECT_EQ(form->SelectProcess->count(), 2);
}

// Under a running pass the target kind and the process stay: the options'
// OK with another kind, the Files item, the process box's list and a row
// taken with the keys are refused with the status line's word, and the
// window shows what still holds.
TEST_F(OptionsDialog, TheTargetStaysWhileAPassRuns) {
  auto proc = [](std::uint32_t pid, const char* path) {
    plat::ProcessInfo p;
    p.pid = pid;
    p.parentPid = 1;
    p.name = path;
    p.exePath = path;
    return p;
  };
  testing_hooks::InstallProcessLister(
      [&] { return std::vector<plat::ProcessInfo>{proc(31, "/bin/first"), proc(32, "/bin/second")}; });
  Settings.ShowProcesses = 0;
  Settings.TargetObject = 0;
  form->ApplyTargetObject();
  form->SelectProcessDropDown();
  ASSERT_EQ(form->SelectProcess->count(), 2);
  ProcessBox().SelectRow(0);
  SetChosenProcessRow(0);
  CurrentProcess = FindProcessByNumber(1);
  ASSERT_TRUE(CurrentProcess);
  const p_AProcess target = CurrentProcess;
  FileTargetPath.clear();
  QLabel* status = form->StatusBar2Panel0;

  struct Case {
    const char* command;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"the options' OK with another kind",
       [&] {
         open();
         Form2->TargetObject->setCurrentIndex(1);
         ok();
       }},
      {"the Files item", [&] { form->Files2->trigger(); }},
      {"the Select file item",
       [&] {
         // A file dialog that opened after all is closed again, so that the test goes on.
         // The timer ends with this step: left running, it closed the window in front
         // a second later, in whichever test ran then.
         QObject step;
         QTimer::singleShot(1000, &step, [] {
           if (QWidget* w = QApplication::activeModalWidget()) w->close();
         });
         form->SelectFile2Click();
       }},
      {"the process box's list", [&] { form->SelectProcess->showPopup(); }},
      {"a row taken with the keys", [&] { QTest::keyClick(form->SelectProcess, Qt::Key_Down); }},
  };
  TScanPassGuard pass;
  ASSERT_TRUE(pass.Claimed());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    status->clear();
    c.run();
    QApplication::processEvents();
    EXPECT_EQ(Settings.TargetObject, 0);
    EXPECT_EQ(FileTargetPath, "");
    EXPECT_TRUE(form->Process2->isChecked());
    EXPECT_FALSE(form->SelectProcess->isHidden());
    EXPECT_FALSE(form->SelectProcess->view()->isVisible()) << "the list opened";
    EXPECT_EQ(CurrentProcess, target) << "the process list was made again";
    EXPECT_EQ(ProcessBox().SelectedRow(), 0);
    EXPECT_EQ(form->SelectProcess->currentIndex(), 0);
    EXPECT_EQ(status->text().toStdString(), kPassRunsRefusal);
  }
}

TEST_F(OptionsDialog, RefreshIntervalReachesTimer1AndZeroKeepsItStill) {
  AutoRefresh = true;
  open();
  Form2->SpinEdit1->setValue(250);
  Form2->SpinEdit2->setValue(150);
  EXPECT_TRUE(Form2->LRefreshStopped->isHidden());
  EXPECT_TRUE(Form2->LFreezeStopped->isHidden());
  ok();
  EXPECT_EQ(form->Timer1->interval(), 250);
  EXPECT_EQ(form->Timer2->interval(), 150);
  EXPECT_TRUE(form->Timer1->isActive());

  open();
  Form2->SpinEdit1->setValue(0);
  // The box says what 0 does before it is taken.
  EXPECT_FALSE(Form2->LRefreshStopped->isHidden());
  EXPECT_EQ(Form2->LRefreshStopped->text().toStdString(), kRefreshStoppedText);
  EXPECT_TRUE(Form2->LFreezeStopped->isHidden());
  ok();
  EXPECT_FALSE(form->Timer1->isActive());
  // Opened again on the stored 0, it still says so.
  open();
  EXPECT_FALSE(Form2->LRefreshStopped->isHidden());
  Form2->SpinEdit2->setValue(0);
  EXPECT_FALSE(Form2->LFreezeStopped->isHidden());
  ok();
  // Nor does a command's resume start it: interval 0 would fire at once and
  // for ever.
  PauseTimers();
  ResumeTimers();
  EXPECT_FALSE(form->Timer1->isActive());
}

// A number box keeps every digit typed; OK refuses a number outside the
// box's range, naming the box as its label shows it, and stays open on it,
// storing nothing.
TEST_F(OptionsDialog, NumberBoxesKeepWhatIsTypedAndOkRefusesANumberOutOfRange) {
  struct Said : ShellSide {
    std::vector<std::string> messages;
    void ShowMessage(const std::string&, const std::string& text, bool) override { messages.push_back(text); }
  } said;
  struct Case {
    QSpinBox* TForm2::*box;
    const char* typed;
    const char* says;  // after the box's label; empty: taken
    int stored;
  } cases[] = {
      {&TForm2::SpinEdit2, "99999", ": \"99999\" lies outside the range 0 to 10000.", 0},
      {&TForm2::SpinEdit1, "10050", ": \"10050\" lies outside the range 0 to 10000.", 0},
      {&TForm2::SpinEdit2, "450", "", 450},
      // The whole text or nothing: no key dropped, no part read, an emptied
      // box not taken as the old number.
      {&TForm2::SpinEdit2, "1e999",
       ": \"1e999\" cannot be read as a whole number from 0 to 10000. Accepted: decimal digits.", 0},
      {&TForm2::SpinEdit2, "abc", ": \"abc\" cannot be read as a whole number from 0 to 10000. Accepted: decimal digits.",
       0},
      {&TForm2::SpinEdit1, "", ": no number was typed. The box takes a whole number from 0 to 10000.", 0},
      {&TForm2::SpinEdit2, " 250 ", "", 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    Settings.FreezeInterval = 300;
    Settings.RefreshInterval = 700;
    open();
    said.messages.clear();
    QSpinBox* box = Form2->*c.box;
    {
      testsupport::ScopedShellSide quiet(&said);
      Form2->TePageControl1->setCurrentWidget(Form2->GeneralPage);
      box->setFocus();
      box->selectAll();
      QTest::keyClick(box, Qt::Key_Backspace);
      QTest::keyClicks(box, c.typed);
      // The click on OK takes the focus first: the box keeps its text.
      Form2->OK->setFocus();
      EXPECT_EQ(box->text().toStdString(), c.typed);
      ok();
    }
    if (*c.says) {
      std::string label;
      for (QLabel* l : Form2->findChildren<QLabel*>())
        if (l->buddy() == box) label = l->text().toStdString();
      ASSERT_FALSE(label.empty());
      EXPECT_EQ(said.messages, std::vector<std::string>{label + c.says});
      EXPECT_TRUE(Form2->isVisible()) << "the dialog stays open on the box";
      EXPECT_EQ(box->text().toStdString(), c.typed);
      EXPECT_EQ(Form2->focusWidget() == box || Form2->focusWidget() == box->findChild<QLineEdit*>(), true);
      EXPECT_EQ(+Settings.FreezeInterval, 300u);
      EXPECT_EQ(+Settings.RefreshInterval, 700u);
      Form2->close();
    } else {
      EXPECT_TRUE(said.messages.empty());
      EXPECT_FALSE(Form2->isVisible());
      EXPECT_EQ(+Settings.FreezeInterval, static_cast<std::uint32_t>(c.stored));
    }
  }
  // Opened again, the boxes show the stored numbers, not the text refused.
  Settings.FreezeInterval = 300;
  open();
  EXPECT_EQ(Form2->SpinEdit2->text().toStdString(), "300");
  Form2->close();
  // The arrows stay inside the range.
  open();
  Form2->SpinEdit2->setValue(9990);
  Form2->SpinEdit2->stepUp();
  EXPECT_EQ(Form2->SpinEdit2->value(), 10000);
  Form2->SpinEdit2->stepUp();
  EXPECT_EQ(Form2->SpinEdit2->value(), 10000);
  Form2->close();
}

TEST_F(OptionsDialog, TableFontReachesTheGridsOnly) {
  open();
  QFont chosen(QStringLiteral("Monospace"));
  chosen.setPointSize(17);
  Form2->TableFontSample.font = chosen;
  Form2->LTableFont->setChecked(true);
  Form2->LFaceFont->setChecked(false);
  const QFont faceBefore = Form2->font();
  ok();
  EXPECT_EQ(TableFontObject.font.pointSize(), 17);
  EXPECT_EQ(form->Grid1->font().pointSize(), 17);
  EXPECT_EQ(static_cast<QWidget*>(form->Grid2)->font().pointSize(), 17);
  EXPECT_EQ(Form2->font(), faceBefore);
  EXPECT_NE(form->SelectProcess->font().pointSize(), 17);
}

TEST_F(OptionsDialog, HiddenMenuBarKeepsItsShortcuts) {
  // A main-menu item with a Ctrl shortcut (the menus' own items may have
  // none yet).
  QAction* keyed = form->Help1->addAction(QStringLiteral("Probe"));
  keyed->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F12")));
  QSignalSpy fired(keyed, &QAction::triggered);
  open();
  Form2->ShowMainMenu->setChecked(false);
  ok();
  EXPECT_FALSE(Settings.ShowMainMenu);
  EXPECT_TRUE(form->menuBar()->isHidden());
  form->activateWindow();
  if (!QTest::qWaitForWindowActive(form.get())) GTEST_SKIP() << "this platform activates no window";
  QTest::keySequence(form.get(), keyed->shortcut());
  EXPECT_EQ(fired.count(), 1);
  // And back.
  open();
  Form2->ShowMainMenu->setChecked(true);
  ok();
  EXPECT_FALSE(form->menuBar()->isHidden());
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), testsupport::kGuiDeadlineMs));
  QTest::keySequence(form.get(), keyed->shortcut());
  EXPECT_EQ(fired.count(), 2);
}

TEST_F(OptionsDialog, TargetKindSwitchesTheMainWindowAtOnce) {
  ASSERT_EQ(Settings.TargetObject, 0);
  open();
  Form2->TargetObject->setCurrentIndex(1);
  ok();
  EXPECT_EQ(Settings.TargetObject, 1);
  EXPECT_FALSE(form->SelectFile->isHidden());
  EXPECT_TRUE(form->SelectProcess->isHidden());
  EXPECT_EQ(LastTargetObject, 1);
}

// The groups tree shown by the options takes its room from the window,
// within the screen, not from the table's values: in a window the user left
// narrow the value column stays in view. An OK with the tree already shown
// leaves the window as the user sized it.
TEST_F(OptionsDialog, TheTreeShownByTheOptionsKeepsTheTablesValueColumnInView) {
  form->resize(form->minimumSizeHint().width(), form->height());
  QApplication::processEvents();
  ASSERT_EQ(form->TreePanelWidth(), 0);
  open();
  Form2->ShowTreeOfGroups->setCurrentIndex(1);
  ok();
  ASSERT_GT(form->TreePanelWidth(), 0) << "the options did not show the tree";
  testsupport::DeliverPosted();
  const QTableView* table = form->Grid2;
  EXPECT_EQ(table->columnViewportPosition(0), 0) << "the table's first column scrolled away";
  EXPECT_LE(table->columnViewportPosition(3) + table->columnWidth(3), table->viewport()->width())
      << "the value column is out of view in a window of " << form->width();

  form->resize(form->minimumSizeHint().width(), form->height());
  QApplication::processEvents();
  const QSize narrowed = form->size();
  open();
  ok();
  EXPECT_EQ(form->size(), narrowed) << "an OK with the tree shown widened the window the user sized";
}

TEST_F(OptionsDialog, DependentControlsFollowEachOther) {
  open();
  Form2->EnableUndoRedoTheSieving->setChecked(true);
  Form2->EconomizeDiskSpace->setChecked(false);
  Form2->EconomizeDiskSpace->click();
  EXPECT_FALSE(Form2->EnableUndoRedoTheSieving->isChecked());
  EXPECT_FALSE(Form2->EnableUndoRedoTheSieving->isEnabled());
  Form2->EconomizeDiskSpace->click();
  EXPECT_TRUE(Form2->EnableUndoRedoTheSieving->isEnabled());
  EXPECT_FALSE(Form2->EnableUndoRedoTheSieving->isChecked());

  Form2->EShowVisibleGroupPanel->setChecked(true);
  Form2->ShowTreeOfGroups->setCurrentIndex(1);
  EXPECT_FALSE(Form2->EShowVisibleGroupPanel->isChecked());
  Form2->EShowVisibleGroupPanel->click();
  EXPECT_EQ(Form2->ShowTreeOfGroups->currentIndex(), 0);

  Form2->RoundFloat->setChecked(true);
  Form2->RoundFloat->click();
  EXPECT_FALSE(Form2->RoundingType->isEnabled());
  Form2->RoundFloat->click();
  EXPECT_TRUE(Form2->RoundingType->isEnabled());

  // The date and time of the folder filter show only for "More then" and
  // "Less then".
  Form2->ModificationTime->setCurrentIndex(5);
  EXPECT_TRUE(Form2->FileDate->isHidden());
  Form2->ModificationTime->setCurrentIndex(6);
  EXPECT_FALSE(Form2->FileDate->isHidden());
}

TEST_F(OptionsDialog, DefaultsThenCancelStayInTheRecord) {
  Settings.RefreshInterval = 1234;
  Settings.ThreadCount = 3;
  open();
  Form2->Default->click();
  EXPECT_EQ(Form2->SpinEdit1->value(), 800);
  Form2->Cancel->click();
  EXPECT_EQ(Settings.RefreshInterval, 800u);
  // The worker count is the machine's, not an option.
  EXPECT_EQ(Settings.ThreadCount, 3);
}

TEST_F(OptionsDialog, CancelStoresNothing) {
  open();
  Form2->SpinEdit1->setValue(4321);
  Form2->AlwaysOnTop->setChecked(!Form2->AlwaysOnTop->isChecked());
  const TSettings before = Settings;
  Form2->Cancel->click();
  EXPECT_EQ(std::memcmp(&before, &Settings, sizeof(TSettings)), 0);
}

TEST_F(OptionsDialog, HideTheTextReloadsThePluginAtTheNextActivation) {
  auto loads = [] {
    const auto& t = StartupTrace();
    return std::count(t.begin(), t.end(), std::string("LoadLanguagePlugin"));
  };
  const auto first = loads();
  open();
  ok();
  ActivateMainWindow(form.get());
  EXPECT_EQ(loads(), first) << "unchanged: no reload";
  open();
  Form2->HideTheText->setChecked(true);
  ok();
  ActivateMainWindow(form.get());
  EXPECT_EQ(loads(), first + 1);
  // The texts now carry the mark.
  EXPECT_EQ(Form2->OK->text(), QString::fromStdString(LanTextsAsRead[208]));
  EXPECT_TRUE(Form2->OK->text().contains('\''));
  Settings.HideTheText = 0;
}

// The typed texts' boxes take what their fields hold, counted in UTF-8
// bytes: typed to the limit, the text is stored as the box shows it.
TEST_F(OptionsDialog, ABoxFullOfNonAsciiTextIsStoredWhole) {
  // The mask as an older build wrote it: 100 bytes of the ANSI code page,
  // twice as many as UTF-8. Its box is disabled here: OK must keep it.
  Settings.FileMask.len = 100;
  std::memset(Settings.FileMask.s, 0xC6, 100);
  const std::string oldMask(Settings.FileMask.bytes());
  open();
  struct Case {
    QLineEdit* box;
    int shown;  // characters of "Ж" (two bytes) the box takes
  };
  const Case cases[] = {{Form2->UserName, 100}, {Form2->Location, 50}, {Form2->Email, 50},
                        {Form2->Comment, 9}};
  for (const Case& c : cases) {
    c.box->clear();
    c.box->setFocus();
    // Typed one key at a time, as a Cyrillic keyboard sends them.
    for (int i = 0; i < 120; ++i) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0416)));
      QApplication::sendEvent(c.box, &press);
    }
    EXPECT_EQ(c.box->text().size(), c.shown) << c.box->objectName().toStdString();
  }
  const std::string user = Form2->UserName->text().toStdString(), place = Form2->Location->text().toStdString(),
                    mail = Form2->Email->text().toStdString(), comment = Form2->Comment->text().toStdString();
  ok();
  EXPECT_EQ(Settings.UserName.str(), user);
  EXPECT_EQ(Settings.Location.str(), place);
  EXPECT_EQ(Settings.Email.str(), mail);
  EXPECT_EQ(Settings.Comment.str(), comment);
  EXPECT_EQ(std::string(Settings.FileMask.bytes()), oldMask);
  // Opened again and left alone, OK keeps them.
  open();
  ok();
  EXPECT_EQ(Settings.Location.str(), place);
  EXPECT_EQ(Settings.UserName.str(), user);
}

TEST_F(OptionsDialog, PersonalTextsReachAHeaderMadeHere) {
  TTableInfo.Write = 1;
  TTableInfo.UserName = "old";
  open();
  Form2->UserName->setText(QStringLiteral("New Author"));
  ok();
  EXPECT_EQ(Settings.UserName.str(), "New Author");
  EXPECT_EQ(TTableInfo.UserName, "New Author");
  TTableInfo.Write = 0;
  open();
  Form2->UserName->setText(QStringLiteral("Third"));
  ok();
  EXPECT_EQ(TTableInfo.UserName, "New Author");
  TTableInfo.Write = 1;
}

TEST_F(OptionsDialog, DeveloperBoxesShowAndTheTableReadsTheirState) {
  DeveloperMode = false;
  open();
  EXPECT_TRUE(Form2->SetTableInfo->isHidden());
  EXPECT_TRUE(Form2->AutoMerge->isHidden());
  Form2->SetTableInfo->setChecked(true);
  EXPECT_FALSE(TableViewPort().TakeAuthorFromOptions()) << "outside developer mode";
  Form2->Cancel->click();
  DeveloperMode = true;
  open();
  EXPECT_FALSE(Form2->SetTableInfo->isHidden());
  EXPECT_FALSE(Form2->AutoMerge->isHidden());
  EXPECT_TRUE(TableViewPort().TakeAuthorFromOptions());
  Form2->SetTableInfo->setChecked(false);
  EXPECT_FALSE(TableViewPort().TakeAuthorFromOptions());
  DeveloperMode = false;
}

TEST_F(OptionsDialog, StayOnTopSwitchesItsTimer) {
  Settings.AlwaysOnTop = 0;
  form->TimerOnTop->stop();
  open();
  Form2->AlwaysOnTop->setChecked(true);
  ok();
  EXPECT_TRUE(form->TimerOnTop->isActive());
  EXPECT_EQ(ActiveFormId, 1);
  open();
  Form2->AlwaysOnTop->setChecked(false);
  ok();
  EXPECT_FALSE(form->TimerOnTop->isActive());
  EXPECT_FALSE(Settings.AlwaysOnTop);
}

TEST_F(OptionsDialog, ColoursReachTheirControlsOnlyWithTheirFlags) {
  auto base = [](QWidget* w) { return w->palette().color(QPalette::Base); };
  const QColor gridBefore = base(form->Grid1);
  // Flags off: nothing changes, whatever the colours say.
  Settings.UseTableColor = 0;
  Settings.UseInputColor = 0;
  Settings.TableColor = 0x000000FF;
  Settings.InputColor = 0x0000FF00;
  ApplyFontsAndColors();
  EXPECT_EQ(base(form->Grid1), gridBefore);
  // On: the grids take the table colour, the input controls the input
  // colour (0x00BBGGRR), the options window's boxes among them.
  Settings.UseTableColor = 1;
  Settings.UseInputColor = 1;
  ApplyFontsAndColors();
  EXPECT_EQ(base(form->Grid1), QColor(255, 0, 0));
  EXPECT_EQ(base(form->Grid2), QColor(255, 0, 0));
  EXPECT_EQ(base(form->SelectProcess), QColor(0, 255, 0));
  EXPECT_EQ(base(Form2->UserName), QColor(0, 255, 0));
  // A system colour takes the running style's palette role.
  Settings.TableColor = 0xFF00000F;  // button face
  ApplyFontsAndColors();
  EXPECT_EQ(base(form->Grid1), form->Grid1->palette().color(QPalette::Button));
  // Switched off again, the controls keep what they had until the next start.
  Settings.UseInputColor = 0;
  ApplyFontsAndColors();
  EXPECT_EQ(base(form->SelectProcess), QColor(0, 255, 0));
}

TEST_F(OptionsDialog, APluginFileGoneSinceOpeningKeepsTheStoredName) {
  std::filesystem::copy_file(folder.path() / "Plugin/english.lng", folder.path() / "Plugin/other.lng");
  open();
  const int other = Form2->ELanguage->findText(QStringLiteral("other"));
  ASSERT_GE(other, 0);
  Form2->ELanguage->setCurrentIndex(other);
  std::filesystem::remove(folder.path() / "Plugin/other.lng");
  ok();
  EXPECT_EQ(Settings.LanguagePlugin.str(), "english");
}

}  // namespace
