// Window facts from an X server of the test's own (Xvfb): ids, titles,
// owners, visibility and stacking order.
#include <signal.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_list.h"
#include "shell/x11_window_control.h"
#include "shell/x11_window_pid.h"
#include "shell/x11_windows.h"
#include "tests/support/scoped_env.h"

namespace {

class XServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    for (int n = 90 + getpid() % 300; n < 400 && !conn; n += 7) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (::access(socket.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0) continue;
      display = ":" + std::to_string(n);
      server = fork();
      ASSERT_GE(server, 0);
      if (server == 0) {
        std::vector<const char*> argv{"Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        for (const std::string& a : serverArgs) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv("/usr/bin/Xvfb", const_cast<char* const*>(argv.data()));
        _exit(127);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!conn && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(server, nullptr, WNOHANG) == server) {
          server = -1;  // it gave up (the display was taken meanwhile)
          break;
        }
        if (::access(socket.c_str(), F_OK) != 0) continue;
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (!xcb_connection_has_error(c)) conn = c;
        else xcb_disconnect(c);
      }
      if (!conn) StopServer();
    }
    if (!conn) GTEST_SKIP() << "no X server could be started";
    root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  }
  void TearDown() override {
    if (conn) xcb_disconnect(conn);
    StopServer();
  }
  void StopServer() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
      server = -1;
    }
  }
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r->atom;
    free(r);
    return a;
  }
  void Prop(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, std::uint8_t format, const void* data, std::uint32_t n) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, prop, type, format, n, data);
  }
  xcb_window_t Window(const char* netName, const char* latin1Name, std::uint32_t pid, bool map) {
    const xcb_window_t w = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    if (netName) Prop(w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8, netName, static_cast<std::uint32_t>(std::strlen(netName)));
    if (latin1Name) Prop(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, latin1Name, static_cast<std::uint32_t>(std::strlen(latin1Name)));
    if (pid) Prop(w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
    if (map) xcb_map_window(conn, w);
    return w;
  }
  // Extra arguments of the server (set before SetUp).
  std::vector<std::string> serverArgs;
  std::string display;
  pid_t server = -1;
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
};

TEST_F(XServer, WindowFacts) {
  const xcb_window_t shown = Window("Spiel \xC3\xBC", nullptr, 4321, true);
  const xcb_window_t hidden = Window(nullptr, "Fen\xFC", 4321, false);
  const xcb_window_t dialog = Window("Dialog", nullptr, 4321, true);
  Prop(dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, &shown, 1);
  const xcb_window_t minimized = Window("Minimized", nullptr, 777, true);
  const xcb_atom_t hiddenState = Atom("_NET_WM_STATE_HIDDEN");
  Prop(minimized, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, &hiddenState, 1);
  const xcb_window_t anonymous = Window("No pid", nullptr, 0, true);
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));

  X11Windows x11(display.c_str());
  std::vector<TopWindow> windows;
  ASSERT_TRUE(x11.List(windows));
  // Without a window manager: the root's children, topmost (last created) first.
  // Every window is this test's: the server says so, whatever the windows'
  // own properties claim.
  const auto self = static_cast<std::uint32_t>(::getpid());
  ASSERT_EQ(windows.size(), 5u);
  for (const TopWindow& w : windows) EXPECT_EQ(w.ProcessID, self) << w.Title;
  EXPECT_EQ(windows[0].Handle, anonymous);
  EXPECT_EQ(windows[1].Handle, minimized);
  EXPECT_FALSE(windows[1].Visible);
  EXPECT_EQ(windows[2].Handle, dialog);
  EXPECT_TRUE(windows[2].HasOwner);
  EXPECT_EQ(windows[3].Handle, hidden);
  EXPECT_EQ(windows[3].Title, "Fen\xC3\xBC");
  EXPECT_FALSE(windows[3].Visible);
  EXPECT_EQ(windows[4].Handle, shown);
  EXPECT_EQ(windows[4].Title, "Spiel \xC3\xBC");
  EXPECT_TRUE(windows[4].Visible);
  EXPECT_FALSE(windows[4].HasOwner);

  // With a window manager's stacking list, that list and its order count.
  const xcb_window_t stack[] = {hidden, shown};
  Prop(root, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, stack, 2);
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  ASSERT_TRUE(x11.List(windows));
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].Handle, shown);
  EXPECT_EQ(windows[1].Handle, hidden);

  // A display that cannot be reached gives no window facts.
  X11Windows none(":12345");
  EXPECT_FALSE(none.List(windows));
  EXPECT_TRUE(windows.empty());
}

// A server without the client-id query: a window's _NET_WM_PID is taken only
// when it names a process of this program's user (any client may write it).
class XServerWithoutResources : public XServer {
 protected:
  void SetUp() override {
    serverArgs = {"-extension", "X-Resource"};
    XServer::SetUp();
  }
};

TEST_F(XServerWithoutResources, OnlyTheUsersOwnProcessIsTakenFromTheProperty) {
  ASSERT_FALSE(X11WindowPids(conn).ServerTells()) << "the server still has the client-id query";
  const auto self = static_cast<std::uint32_t>(::getpid());
  // Read only: pid 1 stands for another user's process unless it is ours.
  const bool initOurs = plat::ProcessOfUser(1);
  const std::uint32_t unused = 0x7FFFFFF0;  // no such process
  struct Case {
    const char* title;
    std::uint32_t property;
    std::uint32_t expected;
  };
  // Run as root for nobody known (a root login), not even this process is
  // known to be the user's.
  const std::uint32_t own = plat::WorkingUserKnown() ? self : 0;
  const Case cases[] = {{"own", self, own},
                        {"init", 1, initOurs && plat::WorkingUserKnown() ? 1u : 0u},
                        {"none", unused, 0},
                        {"no property", 0, 0}};
  for (const Case& c : cases) Window(c.title, nullptr, c.property, true);
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  X11Windows x11(display.c_str());
  std::vector<TopWindow> windows;
  ASSERT_TRUE(x11.List(windows));
  ASSERT_EQ(windows.size(), std::size(cases));
  for (const Case& c : cases) {
    const auto w = std::find_if(windows.begin(), windows.end(), [&](const TopWindow& t) { return t.Title == c.title; });
    ASSERT_NE(w, windows.end()) << c.title;
    EXPECT_EQ(w->ProcessID, c.expected) << c.title;
  }
}

// Run by sudo or pkexec, a window's own word for its process is taken only
// for a process of the user who asked for root: root's processes (this one
// among them) are not that user's. The server's answer is taken as it is:
// opening whatever it names asks first when it is not the user's.
TEST(WindowPidRule, UnderSudoThePropertyNamesOnlyTheAskingUsersProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root's program works for the user who asked for root";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // Dumpable again, as a program the user started is: dropping the ids
    // closed it to its user.
    const bool ok = ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 &&
                    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
    const char byte = ok ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool became = ::read(ready[0], &byte, 1) == 1 && byte == 1;
  ::close(ready[0]);
  struct End {
    pid_t pid;
    ~End() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } end{child};
  ASSERT_TRUE(became) << "the child could not become nobody";

  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto nobodys = static_cast<std::uint32_t>(child);
  struct Case {
    const char* who;
    const char* sudoUid;
    std::uint32_t server, property, taken;
  };
  const Case cases[] = {
      {"sudo, root's process named", "65534", 0, self, 0},
      {"sudo, the user's process named", "65534", 0, nobodys, nobodys},
      {"sudo, the server tells", "65534", self, nobodys, self},
      // With nobody known to have asked, no process is known to be the
      // user's: any client could name root's X server.
      {"root's login, root's process named", nullptr, 0, self, 0},
      {"root's login, another user's process named", nullptr, 0, nobodys, 0},
      {"root's login, the server tells", nullptr, self, nobodys, self},
      {"sudo from root, root's process named", "0", 0, self, 0},
      {"a uid that is no number, the user's process named", "abc", 0, nobodys, 0},
      {"an unknown uid, root's process named", "3999999999", 0, self, 0},
      {"a uid with a sign, root's process named", "+4321", 0, self, 0},
  };
  testsupport::ScopedEnv pkexec("PKEXEC_UID", nullptr), sudo("SUDO_UID", nullptr);
  const bool loginUser = plat::AskingUser(0, [](const char*) -> const char* { return nullptr; }) != plat::kNoUser;
  for (const Case& c : cases) {
    if (!c.sudoUid && loginUser) continue;  // the session's login uid names a user
    sudo.Set(c.sudoUid);
    EXPECT_EQ(TrustedWindowPid(c.server, c.property), c.taken) << c.who;
  }
}

// Every show and iconify request reaches the window manager, also when each
// goes through a connection of its own that closes right after it (this
// test's connection stands in for the window manager).
TEST_F(XServer, EveryShowAndHideRequestReachesTheWindowManager) {
  const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
  xcb_generic_error_t* err =
      xcb_request_check(conn, xcb_change_window_attributes_checked(conn, root, XCB_CW_EVENT_MASK, &redirect));
  ASSERT_EQ(err, nullptr) << "another client already manages this display";
  const xcb_window_t w = Window("Target", nullptr, 0, false);
  const xcb_atom_t active = Atom("_NET_ACTIVE_WINDOW"), change = Atom("WM_CHANGE_STATE");
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));

  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", display.c_str(), 1);
  const WindowControl control = X11WindowControl();
  ASSERT_TRUE(control.Show && control.Hide);
  constexpr int kRequests = 60;
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_TRUE(control.Show(w));
    EXPECT_TRUE(control.Hide(w));
  }
  if (old) setenv("DISPLAY", saved.c_str(), 1);
  else unsetenv("DISPLAY");

  int shown = 0, hidden = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((shown < kRequests || hidden < kRequests) && std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* e = xcb_poll_for_event(conn);
    if (!e) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      if (m->window == w && m->type == active && m->data.data32[0] == 2) ++shown;
      if (m->window == w && m->type == change && m->data.data32[0] == 3) ++hidden;
    }
    free(e);
  }
  EXPECT_EQ(shown, kRequests) << "show requests lost";
  EXPECT_EQ(hidden, kRequests) << "iconify requests lost";
}

}  // namespace
