// The real main window with a private program folder: the start-up steps in
// their order, the status bars and the splitter, the installer's question
// and its desktop entry, and closing that ends in the written shut-down.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QAction>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/active_form.h"
#include "core/file_target.h"
#include "core/os_info.h"
#include "core/target_state.h"
#include "table/languages.h"
#include "table/table_info.h"
#include "views/search_dispatch.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/testing.h"
#include "scan/search_state.h"
#include "shell/main_window.h"
#include "shell/forms/message_form.h"
#include "shell/startup.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace fs = std::filesystem;

namespace {

// Runs the program's own start-up and shut-down in a private folder and checks what they leave
// behind: the step names in StartupTrace(), globals such as Settings and TTableInfo, and the
// messages the headless side recorded. Most windows come from ShownMainWindow; where a box must be
// recorded during the start, the test calls WirePorts, InstallShellSide and CreateMainWindow
// itself, in that order. A restart is played inside one process: closing writes the settings file,
// SetDefaultOptions wipes the values in memory, and the next window reads the file back. The trace
// keeps growing, so a test clears it just before the step whose trace it compares as a whole.
class Startup : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  // The members are built before this runs, so the private folder is already in place. What is
  // reset here is process-wide and would otherwise carry over from an earlier test.
  void SetUp() override {
    ResetHeadlessUi();
    testing_hooks::ResetConfigSaveBlock();
    CommandLine.clear();
  }
  // Runs while the members still live, so the shell side is dropped before the folder and the
  // saved ports go.
  void TearDown() override {
    CommandLine.clear();
    InstallShellSide(nullptr);
  }
  // Built from ExeBaseName on each call. Whether this file exists decides if a start counts as the
  // first run, which is why some tests remove it between rounds.
  fs::path settingsFile() const { return dir / (ExeBaseName + ".cfg"); }
  // Position of a step in the trace; -1 when it was not taken.
  static int at(const std::string& step) {
    const auto& t = StartupTrace();
    // Finds the first occurrence only, so a step taken twice reports its earlier position. Clear
    // the trace first when a repeat is what matters.
    auto it = std::find(t.begin(), t.end(), step);
    return it == t.end() ? -1 : static_cast<int>(it - t.begin());
  }
  // Must stay declared above dir, which is initialised from it; members are built in the order of
  // their declaration.
  ProgramFolderEnv folder{"startup"};
  fs::path dir = folder.path();
};

TEST_F(Startup, StepsRunInTheirOrderAndClosingShutsDownInOrder) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  // The forms in the program block's order, the main window first.
  const std::vector<std::string> forms = {"TForm1", "TForm2", "TForm3", "TForm4", "TForm5", "TForm6", "TForm8",
                                          "TForm9", "TForm10", "TForm11", "TForm12", "TForm13", "TForm15",
                                          "TForm16", "TForm17", "TForm21", "TForm22", "TForm23", "TForm25",
                                          "TForm26", "TForm34"};
  // Starting at -1 makes the check below fail for a missing form as well as for a misplaced one,
  // since at() gives -1 for a step not taken.
  int last = -1;
  for (const std::string& f : forms) {
    int pos = at("create " + f);
    // A form the program does not build is traced with this suffix and must still hold its place
    // in the order.
    if (pos < 0) pos = at("create " + f + " (not built)");
    ASSERT_GT(pos, last) << f << " out of order";
    last = pos;
  }
  // at() never gives less than -1, so each of these comparisons also proves that its right-hand
  // step was taken. The left-hand step needs its own proof, which the comparison before it or the
  // loop above gives.
  EXPECT_LT(at("create TForm1"), at("InitProgram"));
  EXPECT_LT(at("InitProgram"), at("FirstRunSetup")) << "no settings file: the first run's import";
  EXPECT_LT(at("FirstRunSetup"), at("create TForm2")) << "InitProgram runs before any other form";
  EXPECT_LT(last, at("ActivateMainWindow")) << "activation comes with the message loop";
  EXPECT_LT(at("ActivateMainWindow"), at("LoadLanguagePlugin"));
  EXPECT_LT(at("LoadLanguagePlugin"), at("NewTableInfo")) << "the first table is made after the texts";
  EXPECT_LT(at("NewTableInfo"), at("InitMainWindow"));
  EXPECT_EQ(at("CommandLine"), -1) << "no parameters: the command line is not read";
  // Looked up by object name among the window's descendants: Qt deletes these forms together with
  // the window.
  for (const char* name : {"Form5", "Form6", "Form10", "Form15", "Form17", "Form22", "Form23"})
    EXPECT_TRUE(form->findChild<QWidget*>(name)) << name;

  // Status bars: the first panel shows text 12 over the bar's width.
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), LanText(12));
  EXPECT_EQ(StatusPanelText, 4);
  EXPECT_GE(form->StatusBar2Panel0->width(), form->StatusBar2->width() - 30);
  EXPECT_EQ(ActiveFormId, 1);
  EXPECT_TRUE(ScanStopped);

  // A second activation loads nothing and sets nothing up again, and leaves
  // a running pass alone (a window manager activates the main window when
  // the search dialog closes).
  StartupTrace().clear();
  // Plays a running pass, so that an activation which wrongly stopped it would show as true below.
  ScanStopped = false;
  ActivateMainWindow(form.get());
  EXPECT_EQ(StartupTrace(), std::vector<std::string>{"ActivateMainWindow"}) << "no new table either";
  EXPECT_FALSE(ScanStopped);
  // Put back before the close, so that the shut-down does not find a pass marked as running.
  ScanStopped = true;

  // Written once the window is up, so only the closing can account for the files that vanish.
  std::ofstream(dir / "Temp" / "memtemp.a1") << "x";
  std::ofstream(dir / "Temp" / "idtemp.v") << "x";
  std::ofstream(dir / "Temp" / "keep.txt") << "x";
  StartupTrace().clear();
  form->close();
  // Comparing the whole trace fixes the order, settings saved before the temporary files go, and
  // also shows that no other step was traced.
  EXPECT_EQ(StartupTrace(), (std::vector<std::string>{"ShutdownMain", "SaveConfig", "DeleteTempFiles"}));
  EXPECT_TRUE(fs::exists(settingsFile()));
  EXPECT_FALSE(fs::exists(dir / "Temp" / "memtemp.a1"));
  EXPECT_FALSE(fs::exists(dir / "Temp" / "idtemp.v"));
  EXPECT_TRUE(fs::exists(dir / "Temp" / "keep.txt")) << "only the result files go";
  // Exit and a later close: the shut-down runs once.
  StartupTrace().clear();
  // The window object outlives its close, because form owns it and deletes it only at the end of
  // the scope; it can still be passed here.
  ShutdownMain(form.get());
  EXPECT_TRUE(StartupTrace().empty());
}

// The first window lives in a scope of its own, so it is closed and deleted before the second
// start begins.
TEST_F(Startup, SplitterDragWidensTheResultPanelAndTheWidthSurvivesARestart) {
  int before = 0;
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    before = form->Panel4Width();
    EXPECT_EQ(before, Settings.ResultsPanelWidth);
    // Pressed at x = 2 and released at x = 32: the panel has to grow by 32 - 2 = 30 pixels.
    QTest::mousePress(form->Panel6, Qt::LeftButton, {}, QPoint(2, 10));
    // A move event names no button as its cause and lists the held ones separately. The left
    // button in that second place is what makes this a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(32, 10), form->Panel6->mapToGlobal(QPointF(32, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->Panel6, &move);
    QTest::mouseRelease(form->Panel6, Qt::LeftButton, {}, QPoint(32, 10));
    EXPECT_EQ(form->Panel4Width(), before + 30);
    EXPECT_FALSE(PanelDragging);
    form->close();
  }
  // Forgets the width in memory, so the one found after the restart can only come from the
  // settings file.
  SetDefaultOptions();
  auto again = ShownMainWindow();
  ASSERT_TRUE(again);
  EXPECT_EQ(Settings.ResultsPanelWidth, before + 30) << "the width was not saved";
  EXPECT_EQ(again->Panel4Width(), before + 30);
  again->close();
}

// Drags the splitter by dx pixels.
void DragSplitter(TForm1& form, int dx) {
  // The press at x = 2 is the origin, so the target 2 + dx gives a distance of exactly dx: for
  // 5000 the move ends at 5002. The events are sent straight to Panel6, so they arrive even when
  // the point lies outside it.
  QTest::mousePress(form.Panel6, Qt::LeftButton, {}, QPoint(2, 10));
  const QPointF to(2 + dx, 10);
  QMouseEvent move(QEvent::MouseMove, to, form.Panel6->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Panel6, &move);
  QTest::mouseRelease(form.Panel6, Qt::LeftButton, {}, to.toPoint());
}

// The window on the screen with room for the table beside the result panel.
void ExpectWithinTheScreen(TForm1& form, const char* when) {
  // Pending resizes are handled and the layout is applied at once; without both, the widths read
  // below could still be those from before the change.
  QApplication::processEvents();
  form.centralWidget()->layout()->activate();
  const QRect area = form.screen()->availableGeometry();
  EXPECT_LE(form.width(), area.width()) << when << ": the window is wider than the screen";
  const QWidget* table = form.findChild<QWidget*>("TablePanel");
  ASSERT_TRUE(table);
  EXPECT_GE(table->width(), 100) << when << ": the result panel left the table no room";
  // The panel's right edge, its x plus its width, must not pass the window's width.
  EXPECT_LE(form.Panel4->x() + form.Panel4Width(), form.width()) << when;
}

TEST_F(Startup, TheResultPanelStaysWithinTheWindowAndTheScreen) {
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    const int before = form->Panel4Width();
    // Asks for far more than can be granted; the checks after it want the panel wider than before,
    // yet still bounded.
    DragSplitter(*form, 5000);
    EXPECT_GT(form->Panel4Width(), before) << "the drag did not widen the panel at all";
    ExpectWithinTheScreen(*form, "dragged");
    // A width kept by a version that did not bound it, saved at exit.
    form->Panel4->setFixedWidth(4000);
    form->close();
  }
  // The close stores the width as it stands, here 4000. The bounding this test looks for happens
  // when the next start restores it.
  ASSERT_EQ(Settings.ResultsPanelWidth, 4000);
  SetDefaultOptions();
  auto again = ShownMainWindow();
  ASSERT_TRUE(again);
  EXPECT_LT(again->Panel4Width(), 4000);
  ExpectWithinTheScreen(*again, "restored");
  again->close();
  EXPECT_LT(Settings.ResultsPanelWidth, 4000) << "the bounded width is what is saved";
}

TEST_F(Startup, DeveloperCodeInTheCommentShowsMergeLan) {
  for (bool developer : {false, true}) {
    {
      // A whole session comes first, so Settings holds what a normal start and close leave before
      // the comment is changed and saved.
      auto form = ShownMainWindow();
      ASSERT_TRUE(form);
      form->close();
    }
    std::string code;
    // The code is found by trial: the program's base name followed by 0, 1, 2 and so on up to
    // 9999, without leading zeros, until IsDeveloperCode accepts one. Tying it to ExeBaseName
    // keeps the test valid when the program is renamed.
    for (int digits = 0; digits < 10000 && code.empty(); ++digits)
      if (IsDeveloperCode(ExeBaseName + std::to_string(digits))) code = ExeBaseName + std::to_string(digits);
    ASSERT_FALSE(code.empty());
    Settings.Comment.set(developer ? code : "a comment");
    ASSERT_TRUE(SaveConfig());
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    EXPECT_EQ(DeveloperMode, developer);
    EXPECT_EQ(form->MergeLan->isVisible(), developer);
    form->close();
  }
}

TEST_F(Startup, AChangedPluginIsLoadedAtTheNextActivationWithoutSetUpAgain) {
  // A copy under another name is a plugin that loads, so the name is the only thing that changes.
  fs::copy_file(dir / "Plugin" / "english.lng", dir / "Plugin" / "second.lng");
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  InstallShellSide(nullptr);  // a plain box of the loader is recorded, not shown
  // Setting the name loads nothing by itself; the next activation notices that it differs from the
  // plugin in place.
  Settings.LanguagePlugin.set("second");
  StartupTrace().clear();
  ActivateMainWindow(form.get());
  // Two steps and no more: neither NewTableInfo nor InitMainWindow follows, so the open table and
  // the window's set-up are left alone.
  EXPECT_EQ(StartupTrace(), (std::vector<std::string>{"ActivateMainWindow", "LoadLanguagePlugin"}));
  StartupTrace().clear();
  ActivateMainWindow(form.get());
  EXPECT_EQ(StartupTrace(), std::vector<std::string>{"ActivateMainWindow"}) << "the same plugin is not loaded again";
  form->close();
}

TEST_F(Startup, TheFirstTableHasTheAuthorTheDateAndTheSystem) {
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    form->close();
  }
  Settings.UserName.set("\xC5\x81ukasz");  // Łukasz
  // The literal is split before the d because d is a hexadecimal digit: written together, the
  // escape \xB3 would swallow it and no longer stand for one byte.
  Settings.Location.set("\xC5\x81\xC3\xB3" "d\xC5\xBA");
  Settings.Email.set("l@example.org");
  Settings.Comment.set("a comment");
  ASSERT_TRUE(SaveConfig());
  // What an earlier table left behind.
  TTableInfo.UserName = "stale";
  TTableInfo.Date.set("01/01/1990");
  TTableInfo.OSInfo = tOSInfo{};
  // This value and the next are the opposite of what a new table must have, so finding them right
  // below proves that they were set and not just left over.
  TTableInfo.Write = 0;
  TTableInfo.WasChanged = true;
  TableLanguages.Comment[0] = {"old line"};
  // And what the last pass recorded as its results' type.
  PointerPassType = 9;
  PointerPassEncoding = 3;
  PointerPassSize = 77;

  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  EXPECT_EQ(TTableInfo.UserName, "\xC5\x81ukasz");
  EXPECT_EQ(TTableInfo.Location, "\xC5\x81\xC3\xB3" "d\xC5\xBA");
  EXPECT_EQ(TTableInfo.Email, "l@example.org");
  // The first ten characters are the date alone, in the same form as the 01/01/1990 set above.
  EXPECT_EQ(TTableInfo.Date.str(), CurrentDateText().substr(0, 10));
  // Compares the raw bytes of the two structures, so every field has to match, not only the
  // system's name.
  EXPECT_EQ(std::memcmp(&TTableInfo.OSInfo, &Settings.OSInfo, sizeof(tOSInfo)), 0) << "the system facts";
  EXPECT_FALSE(Settings.OSInfo.OSName.str().empty());
  EXPECT_EQ(TTableInfo.Write, 1);
  EXPECT_FALSE(TTableInfo.WasChanged);
  EXPECT_EQ(TableLanguages.Comment[0], std::vector<std::string>{"a comment"});
  // The unary plus hands EXPECT_EQ a plain value and not a reference to the global itself.
  EXPECT_EQ(+PointerPassType, 4);
  EXPECT_EQ(+PointerPassEncoding, 1);
  EXPECT_EQ(+PointerPassSize, 0u);
  form->close();
}

TEST_F(Startup, AMissingPluginIsNamedTheShippedOneTakesItsPlaceAndLaterStartsWork) {
  // params is the command line, missing the path below ProgramDir that the message must name. The
  // word plugin without a name after it gives an empty name, hence Plugin/.lng.
  struct Case { std::vector<QString> params; std::string missing; };
  const Case cases[] = {
      {{"plugin", "nosuch"}, "Plugin/nosuch.lng"},
      {{"plugin"}, "Plugin/.lng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    ResetHeadlessUi();
    SetDefaultOptions();
    CommandLine = QStringList(c.params.begin(), c.params.end());
    // Done by hand because the plugin is loaded while the window is being shown: the headless side
    // must be in place by then, and it has to be installed after WirePorts to replace the side
    // wired there.
    WirePorts();
    InstallShellSide(nullptr);  // the plain box is recorded
    auto form = CreateMainWindow();
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
    ASSERT_EQ(Headless().plainMessages.size(), 1u);
    EXPECT_NE(Headless().plainMessages[0].find(ProgramDir + c.missing), std::string::npos)
        << Headless().plainMessages[0];
    EXPECT_FALSE(TerminationRequested());
    // The fallback also changes the setting, which is why the second activation below sees no
    // difference and loads nothing.
    EXPECT_EQ(Settings.LanguagePlugin.str(), "english");
    EXPECT_GE(at("InitMainWindow"), 0) << "the program goes on with the shipped texts";
    EXPECT_FALSE(LanText(12).empty());
    StartupTrace().clear();
    ActivateMainWindow(form.get());
    EXPECT_EQ(StartupTrace(), std::vector<std::string>{"ActivateMainWindow"}) << "the plugin in place is kept";
    form->close();

    // The next start, without parameters, reads the saved setting.
    CommandLine.clear();
    ResetHeadlessUi();
    SetDefaultOptions();
    // A marker: if the start did not read the settings file, this name would still be there and
    // the check for english would fail.
    Settings.LanguagePlugin.set("unsaved");
    auto again = ShownMainWindow();
    ASSERT_TRUE(again);
    InstallShellSide(nullptr);
    EXPECT_EQ(Settings.LanguagePlugin.str(), "english");
    EXPECT_TRUE(Headless().plainMessages.empty());
    EXPECT_FALSE(TerminationRequested());
    again->close();
    // Without the file the next case begins as a first run, like this one did.
    fs::remove(settingsFile());
  }
}

// A start whose plugin cannot be used ends before its session began: the
// message says nothing else was changed, so neither the close nor a signal
// writes the settings file, whether there was one or not.
TEST_F(Startup, AStartEndedByAnUnusablePluginWritesNothing) {
  // The file exists but cannot be read as a plugin. Unlike a missing plugin, which the shipped one
  // replaces, this ends the program.
  std::ofstream(dir / "Plugin" / "broken.lng") << "not a plugin";
  // settingsBefore writes a settings file ahead of the start; bySignal calls the signal's save
  // before the shut-down.
  struct Case {
    const char* name;
    bool settingsBefore;
    bool bySignal;
  };
  const Case cases[] = {{"no settings file, closed", false, false},
                        {"no settings file, a signal", false, true},
                        {"a settings file, closed", true, false},
                        {"a settings file, a signal", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(settingsFile());
    std::string before;
    if (c.settingsBefore) {
      SetDefaultOptions();
      Settings.MainWidth = 777;
      ASSERT_TRUE(SaveConfig());
      // Kept as raw bytes, so that any rewriting with other content shows, whichever setting it
      // touches.
      std::ifstream in(settingsFile(), std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(in), {});
    }
    ResetHeadlessUi();
    // Also drops the 777 from memory; from here on only the file holds it.
    SetDefaultOptions();
    CommandLine = {"plugin", "broken"};
    WirePorts();
    InstallShellSide(nullptr);
    auto form = CreateMainWindow();
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
    ASSERT_FALSE(Headless().plainMessages.empty());
    EXPECT_NE(Headless().plainMessages[0].find("broken.lng\" is damaged"), std::string::npos)
        << Headless().plainMessages[0];
    EXPECT_NE(Headless().plainMessages[0].find("nothing else was changed"), std::string::npos);
    EXPECT_TRUE(TerminationRequested());
    // The function is called directly and no signal is raised. The shut-down below still runs
    // afterwards, so these cases go through both ways of saving.
    if (c.bySignal) SaveSessionOnSignal(SIGTERM);
    EXPECT_TRUE(ShutdownMain(form.get())) << "the close is never refused";
    // The window is deleted before the file is looked at, so its destruction is covered by the
    // check too.
    form.reset();
    if (!c.settingsBefore) {
      EXPECT_FALSE(fs::exists(settingsFile())) << "a settings file was written";
    } else {
      std::ifstream in(settingsFile(), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << "the settings file was changed";
    }
  }
  CommandLine.clear();
}

// A plugin chosen during a session that cannot be used ends the session as
// usual; the saved setting names the plugin that loaded, not the broken one.
TEST_F(Startup, AnUnusablePluginChosenInASessionEndsItAndIsNotSaved) {
  std::ofstream(dir / "Plugin" / "broken.lng") << "not a plugin";
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  InstallShellSide(nullptr);
  // Drops whatever the start recorded, so the first message read below belongs to this activation.
  ResetHeadlessUi();
  Settings.LanguagePlugin.set("broken");
  ActivateMainWindow(form.get());
  ASSERT_FALSE(Headless().plainMessages.empty());
  EXPECT_NE(Headless().plainMessages[0].find("broken.lng\" is damaged"), std::string::npos) << Headless().plainMessages[0];
  EXPECT_TRUE(TerminationRequested());
  // Read after the failed load, when the setting has already been put back to a plugin whose file
  // exists.
  const std::string kept = Settings.LanguagePlugin.str();
  EXPECT_NE(kept, "broken");
  EXPECT_TRUE(fs::exists(dir / "Plugin" / (kept + ".lng"))) << kept;
  ShutdownMain(form.get());
  SetDefaultOptions();
  // A marker that LoadConfig must overwrite; without it, the value still in memory could pass for
  // the saved one.
  Settings.LanguagePlugin.set("unsaved");
  ASSERT_TRUE(LoadConfig());
  EXPECT_EQ(Settings.LanguagePlugin.str(), kept) << "the saved setting names a plugin that loads";
}

TEST_F(Startup, TableOnTheCommandLineIsTakenAfterTheSetUpOnce) {
  // The test creates no such file: only the place of the steps in the trace is checked, not what
  // gets loaded.
  CommandLine = {"/tmp/Tables/My.kvq"};
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  // Checked before the order, so that a missing step stops the test here with a clear result.
  ASSERT_GE(at("LoadPendingTable"), 0);
  EXPECT_LT(at("CommandLine"), at("InitMainWindow"));
  EXPECT_LT(at("InitMainWindow"), at("LoadPendingTable"));
  StartupTrace().clear();
  ActivateMainWindow(form.get());
  EXPECT_EQ(at("LoadPendingTable"), -1) << "a pending table is taken once";
  form->close();
}

TEST_F(Startup, FullScreenFillsTheWorkAreaOnce) {
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    form->close();
  }
  // Has to be set after the close above, because closing stores the flag anew from the window's
  // own geometry.
  Settings.MainFullScreen = 1;
  ASSERT_TRUE(SaveConfig());
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->screen());
  // The frame (the window's decoration, 2 pixels here) is brought onto the
  // screen a moment after the showing: then the frame fills the work area.
  EXPECT_TRUE(testsupport::WaitFor([&] { return form->frameGeometry() == form->screen()->availableGeometry(); }))
      << "the frame " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
      << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " does not fill the work area";
  form->move(40, 30);
  // The full-screen geometry is applied once and not enforced, so a later move has to hold.
  EXPECT_EQ(form->pos(), QPoint(40, 30)) << "the window stays movable";
  form->close();
  EXPECT_EQ(Settings.MainFullScreen, 0) << "moved away from the corner, it is no longer full screen";
}

// A window manager puts a new window at the corner: a window of its own size
// there comes back at that size, not filling the screen.
TEST_F(Startup, ASmallWindowAtTheCornerKeepsItsSize) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->screen());
  const QSize area = form->screen()->availableGeometry().size();
  form->move(0, 0);
  // Sixty pixels short both ways: with a work area 800 wide the window is 740, and that is the
  // width to be stored. Standing at the corner must not be enough to count as full screen.
  form->resize(area.width() - 60, area.height() - 60);
  form->close();
  EXPECT_EQ(Settings.MainFullScreen, 0);
  EXPECT_EQ(Settings.MainWidth, area.width() - 60);
  auto again = ShownMainWindow();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), QSize(area.width() - 60, area.height() - 60));
  // Now position and size both match the work area, the one case in this test that sets the flag.
  again->setGeometry(again->screen()->availableGeometry());
  again->close();
  EXPECT_EQ(Settings.MainFullScreen, 1) << "a window that fills the work area is stored as full screen";
}

TEST_F(Startup, ExitShutsDownOnceAndTheCloseAfterItDoesNothingMore) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  QAction* exit = form->findChild<QAction*>("Exit1");
  ASSERT_TRUE(exit);
  StartupTrace().clear();
  // The menu action runs the whole shut-down itself; the window is still there afterwards and gets
  // its ordinary close below.
  exit->trigger();
  EXPECT_EQ(StartupTrace(), (std::vector<std::string>{"ShutdownMain", "SaveConfig", "DeleteTempFiles"}));
  EXPECT_TRUE(fs::exists(settingsFile()));
  StartupTrace().clear();
  form->close();
  EXPECT_TRUE(StartupTrace().empty()) << "the window's close must not shut down a second time";
}

TEST_F(Startup, ColumnWidthsBelowFiveAreRaisedAndKept) {
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    form->close();
  }
  // Four cases: 3 and 0 lie below five and become 5, 200 stays, and -1 is left as it is although
  // it is below five too.
  Settings.ColumnWidths[0] = 3;
  Settings.ColumnWidths[1] = -1;
  Settings.ColumnWidths[2] = 0;
  Settings.ColumnWidths[3] = 200;
  // Sends the raw values through the file, so it is the next start that reads and raises them.
  ASSERT_TRUE(SaveConfig());
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  EXPECT_EQ(Settings.ColumnWidths[0], 5);
  EXPECT_EQ(Settings.ColumnWidths[1], -1);
  EXPECT_EQ(Settings.ColumnWidths[2], 5);
  EXPECT_EQ(Settings.ColumnWidths[3], 200);
  form->close();
}

// The installer's question; yes writes the desktop entry into the user's
// applications folder (a private one here).
class AnsweringShell : public ShellSide {
 public:
  bool answer = false;
  std::vector<std::string> asked;
  bool AskQuestion(const std::string& caption, const std::string& text) override {
    // Caption and text are joined by a bar, so one comparison checks both and their order.
    asked.push_back(caption + "|" + text);
    return answer;
  }
};

TEST_F(Startup, InstallerModeAsksAndWritesADesktopEntryOnYes) {
  testsupport::TempDir home("xdg");
  // Must come before the folder is asked for, because Qt derives the applications folder from this
  // variable. The private folder keeps the entry out of the user's own.
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  // No comes first on purpose of the check below: an entry written by the yes round would still be
  // there and make the no round fail.
  for (bool yes : {false, true}) {
    CommandLine = {"INSTALL"};
    WirePorts();
    AnsweringShell shell;
    shell.answer = yes;
    // Installed after WirePorts so that it replaces the wired side. The window is declared after
    // shell and guard and is therefore destroyed before them, while the side it may call still
    // exists.
    testsupport::ScopedShellSide shellGuard(&shell);
    // The question comes at the first activation, when the window shows.
    auto form = CreateMainWindow();
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
    ASSERT_EQ(shell.asked.size(), 1u) << yes;
    EXPECT_EQ(shell.asked[0], LanText(392) + "|" + LanText(393));
    const fs::path entry = fs::path(apps.toStdString()) / (std::string(kProgramTitle) + ".desktop");
    EXPECT_EQ(fs::exists(entry), yes);
    if (yes) {
      std::ifstream in(entry);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(text.find("Type=Application"), std::string::npos);
      // The leading line break ties the match to the start of a line, so a longer key that ends in
      // Name= cannot satisfy it.
      EXPECT_NE(text.find("\nName=" + ProgramTitle() + "\n"), std::string::npos) << "named with its version: " << text;
      EXPECT_NE(text.find("Exec=\"" + ProgramDir + ExeBaseName + "\""), std::string::npos) << text;
      EXPECT_NE(text.find("Path=" + ProgramDir + "\n"), std::string::npos) << text;
    }
    form->close();
  }
  // The folder it names is deleted with home, so later tests must not find the variable.
  unsetenv("XDG_DATA_HOME");
}

TEST_F(Startup, BadNumberOnTheCommandLineShowsTheErrorAndStartUpGoesOn) {
  CommandLine = {"undoc", "np=abc", "doc"};
  // Starting from 0, the 1 expected below can only come from this command line.
  Settings.UndocumentedMode = 0;
  WirePorts();
  InstallShellSide(nullptr);  // the error box is recorded
  auto form = CreateMainWindow();
  ASSERT_TRUE(form);
  // Checked before the window is shown: the command line is read while the window is being
  // created.
  ASSERT_EQ(Headless().errorBoxes.size(), 1u);
  EXPECT_EQ(Headless().errorBoxes[0], "'abc' is not a valid integer value");
  EXPECT_EQ(Settings.UndocumentedMode, 1) << "the options before the bad one are read";
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs));
  EXPECT_NE(std::find(StartupTrace().begin(), StartupTrace().end(), "InitMainWindow"), StartupTrace().end());
  form->close();
}

// A program folder whose name has letters outside the 8-bit code page.
class StartupInAPolishFolder : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    testing_hooks::ResetConfigSaveBlock();
    CommandLine.clear();
  }
  // Beyond what the other fixture undoes, this leaves files mode and forgets the chosen file and
  // the pending first pass, which the search below sets.
  void TearDown() override {
    CommandLine.clear();
    InstallShellSide(nullptr);
    Settings.TargetObject = 0;
    FileTargetPath.clear();
    FirstPass = false;
  }
  ProgramFolderEnv folder{"pf\xC5\x81\xC3\xB3" "d\xC5\xBA"};
  fs::path dir = folder.path();
};

TEST_F(StartupInAPolishFolder, TheWorkFolderTheFileHistoryAndASearchKeepTheName) {
  const std::string target = (dir / "save\xCE\xB1.dat").string();  // saveα.dat
  std::string bytes(4096, '\x11');
  // The value is stored lowest byte first: 19 3C 5A 7E is 0x7E5A3C19, or 2119842841. Four bytes
  // replace four at offset 100, so the file stays 4096 bytes long.
  bytes.replace(100, 4, "\x19\x3C\x5A\x7E");  // 2119842841
  std::ofstream(target, std::ios::binary) << bytes;
  {
    auto form = ShownMainWindow();
    ASSERT_TRUE(form);
    InstallShellSide(nullptr);  // messages are recorded, not shown
    EXPECT_EQ(Settings.WorkDir.str(), dir.string() + "/Temp/");
    EXPECT_TRUE(fs::is_directory(Settings.WorkDir.str()));

    // Files mode on a file in the folder, then an exact search from the dialog's values.
    Settings.TargetObject = 1;
    // Set before SelectTargetFile, which takes no argument and works on this path.
    FileTargetPath = target;
    SelectTargetFile();
    ASSERT_TRUE(FileTargetReady);
    // The file just chosen stands at the front of the history.
    EXPECT_EQ(Settings.FileHistory[0].str(), target);
    Settings.PriorityClass = 0x20;  // normal priority: tests share the machine
    Settings.ThreadCount = 1;
    FirstPass = true;
    TSearchDialogValues v;
    v.Kind = 0;
    v.TypeSet = 0;
    // Types are counted from 1 and the array from 0, so type 4 sits at index 3.
    Settings.TypeSetCustom[4 - 1] = 1;
    v.Edit1 = "2119842841";
    v.AreaDataWritable = true;
    // Checks the dialog's values and stores them. RunStoredSearch takes no arguments and works on
    // what was stored, so a refusal has to stop the test here.
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    RunStoredSearch();
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(Headless().errorBoxes.empty()) << Headless().errorBoxes.front();
    // Everything else in the file is 0x11, so the value placed at offset 100 is the only match.
    EXPECT_EQ(FoundCount, 1u);
    EXPECT_EQ(StepCount, 1);
    form->close();
  }
  // The next start shows the file again.
  SetDefaultOptions();
  // With the defaults restored in memory, the path and its Greek letter must have survived the
  // writing and reading of the settings file.
  auto again = ShownMainWindow();
  ASSERT_TRUE(again);
  EXPECT_EQ(Settings.FileHistory[0].str(), target);
  EXPECT_EQ(Settings.WorkDir.str(), dir.string() + "/Temp/");
  again->close();
}

}  // namespace
