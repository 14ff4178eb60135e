// Which process a window belongs to, on a desktop with a window manager: the
// X server tells, never the window's own _NET_WM_PID, which any client may
// write. A window of our own live target that claims another user's process
// makes neither the process list nor the foreground-process hot key take it.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/module_list.h"
#include "core/ports.h"
#include "core/process_commands.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/process_list.h"
#include "shell/x11_window_control.h"
#include "shell/x11_windows.h"
#include "tests/support/port_check.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_env.h"
#include "tests/support/x_desktop.h"
#include "tests/support/scoped_ports.h"

namespace {

// The window system as the program's shell reaches it, on the test's desktop.
struct DesktopWindowShell : ShellSide {
  X11Windows windows;
  WindowControl control = X11WindowControl();
  bool ListWindows(std::vector<TopWindow>& out) override { return windows.List(out); }
  std::uint32_t ForegroundPid() override { return control.ForegroundPid ? control.ForegroundPid() : 0; }
};

// Writes a 32-bit cardinal property on a window through a connection of its own.
bool ForgeWindowPid(const std::string& display, unsigned long window, std::uint32_t pid) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const char name[] = "_NET_WM_PID";
  xcb_intern_atom_reply_t* a =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const bool ok = a != nullptr;
  if (ok) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), a->atom, XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  std::free(a);
  xcb_disconnect(c);
  return ok;
}

class ForgedWindowPid : public ::testing::Test {
 protected:
  // The foreground-window key fills the process box and may choose a target.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    const std::string why = desk.Start();
    if (!why.empty()) GTEST_SKIP() << why;
    const char* old = std::getenv("DISPLAY");
    hadDisplay = old != nullptr;
    if (old) oldDisplay = old;
    ::setenv("DISPLAY", desk.Display().c_str(), 1);
    ResetTargetState();
    Settings.TargetObject = 0;
    Settings.ShowProcesses = 0;
  }
  void TearDown() override {
    InstallShellSide(nullptr);
    TargetHandle.Close();
    ResetTargetState();
    FreeProcessList();
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
    FreeModuleList(ModuleList);
    if (hadDisplay) ::setenv("DISPLAY", oldDisplay.c_str(), 1);
    else ::unsetenv("DISPLAY");
    desk.Stop();
  }
  // A process of another user: as root, one started here as "nobody";
  // otherwise pid 1 when it is not this user's (it is only named, never touched).
  std::uint32_t OtherUsersProcess(std::string& why) {
    if (::geteuid() != 0) {
      if (!plat::ProcessOfUser(1)) return 1;
      why = "no process of another user to name (pid 1 is this user's)";
      return 0;
    }
    const pid_t p = desk.Spawn({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "300"});
    if (p <= 0) {
      why = "setpriv could not be started";
      return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    plat::ProcessCredentials creds;
    while (std::chrono::steady_clock::now() < deadline) {
      if (plat::ReadProcessCredentials(static_cast<std::uint32_t>(p), creds) && creds.uid[1] == 65534)
        return static_cast<std::uint32_t>(p);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "the process started as nobody did not take that user";
    return 0;
  }
  testsupport::XDesktop desk;
  std::string oldDisplay;
  bool hadDisplay = false;
};

TEST_F(ForgedWindowPid, AWindowClaimingAnotherUsersProcessDoesNotSelectIt) {
  std::string why;
  const std::uint32_t foreign = OtherUsersProcess(why);
  if (foreign == 0) GTEST_SKIP() << why;
  testsupport::LiveTarget game;
  ASSERT_TRUE(game.Start()) << game.Error();
  const auto gamePid = static_cast<std::uint32_t>(game.Pid());
  const std::string title = "Forged pid " + std::to_string(gamePid);
  ASSERT_EQ(game.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  // As long as the hot-key test waits: the builds beside the desktop tests
  // load the machine.
  const unsigned long window = desk.WaitWindow("^" + title + "$", testsupport::kStepWaitMs);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(ForgeWindowPid(desk.Display(), window, foreign));
  ASSERT_TRUE(desk.Activate(window));

  DesktopWindowShell shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  std::vector<TopWindow> windows;
  ASSERT_TRUE(shell.ListWindows(windows));
  bool listed = false;
  for (const TopWindow& w : windows) {
    if (w.Handle != window) continue;
    listed = true;
    EXPECT_EQ(w.ProcessID, gamePid) << "the window's process as the list sees it";
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(shell.ForegroundPid(), gamePid);

  // The hot key's command takes the process that made the window (run as
  // root by a root login, after a question about that very process).
  ResetHeadlessUi();
  Headless().answer = true;
  SelectForegroundProcess();
  Headless().answer = false;
  EXPECT_EQ(TargetPid, gamePid);
  EXPECT_TRUE(TargetHandle.IsOpen());
  for (const UiMessage& m : Headless().messages)
    EXPECT_NE(m.text.find("pid " + std::to_string(gamePid) + " "), std::string::npos) << m.text;
  // In the process list the title is the game's, and the other user's
  // process owns no window.
  RefreshProcessList();
  const p_AProcess mine = FindOrAddProcess(gamePid, false);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->Item.WindowDescription, title);
  const p_AProcess other = FindOrAddProcess(foreign, false);
  if (other) {
    EXPECT_FALSE(other->Item.WindowPresent);
  }
}

// Run by sudo, root's own processes are not the user's: the window in front
// made by a root process (here a live target of root's; so too the window
// manager's, or a pid root reused) is opened by the foreground-process key
// only after a yes. So too with nobody known to have asked for root (a root
// login, or a variable that names nobody usable): any client may have put
// the window in front (_NET_ACTIVE_WINDOW).
TEST_F(ForgedWindowPid, RunAsRootARootWindowInFrontIsOpenedOnlyAfterYes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root's program works for the user who asked for root";
  testsupport::LiveTarget game;
  ASSERT_TRUE(game.Start()) << game.Error();
  const auto gamePid = static_cast<std::uint32_t>(game.Pid());
  const std::string title = "Root window " + std::to_string(gamePid);
  ASSERT_EQ(game.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  const unsigned long window = desk.WaitWindow("^" + title + "$", testsupport::kStepWaitMs);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(desk.Activate(window));
  DesktopWindowShell shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  ASSERT_EQ(shell.ForegroundPid(), gamePid);

  struct Case {
    const char* who;
    const char* sudoUid;
  };
  const Case cases[] = {{"sudo by nobody", "65534"}, {"root's login", nullptr}, {"sudo from root", "0"},
                        {"a uid that is no number", "abc"},  {"an unknown uid", "3999999999"},
                        {"a uid with a sign", "+4321"}};
  testsupport::ScopedEnv sudo("SUDO_UID", nullptr), pkexec("PKEXEC_UID", nullptr);
  for (const Case& c : cases) {
    sudo.Set(c.sudoUid);
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(c.who) + (yes ? ", yes" : ", no"));
      TargetHandle.Close();
      ResetTargetState();
      ResetHeadlessUi();
      Headless().answer = yes;
      SelectForegroundProcess();
      EXPECT_EQ(TargetHandle.IsOpen(), yes);
      ASSERT_EQ(Headless().messages.size(), 1u) << "no question about root's process";
      EXPECT_EQ(Headless().messages[0].text.rfind("The process with pid " + std::to_string(gamePid) +
                                                      " belongs to the user root.\n",
                                                  0),
                0u)
          << Headless().messages[0].text;
    }
  }
  Headless().answer = false;
}

}  // namespace
