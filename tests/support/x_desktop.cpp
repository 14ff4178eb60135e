/*
 * Runs a private X server with a window manager for desktop tests, starts programs on it, and lets
 * a test find windows, send input and read pixels. Start brings up the server, then the connection
 * in facts_, then the manager; Stop undoes this, programs first. Questions about windows and
 * pixels go through facts_, and without it they give empty, false or zero answers; keys, clicks
 * and activation go through short xdotool runs. WaitWindow remembers how it found a window, so
 * that Current can later find the one that took its place. Most waits poll against a steady-clock
 * deadline.
 */
#include "tests/support/x_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/file_bytes.h"
#include "tests/support/x_facts.h"

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The test's environment with the entries given replacing those of the same name.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  // The name is what stands before the "=", so an extra entry "DISPLAY=:7" drops an inherited
  // "DISPLAY=:0". Entries of extra are compared with the inherited ones, not with each other.
  std::vector<std::string> env;
  auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The array that exec-style calls want, ended by a null pointer. It points into the strings
// themselves, so they must outlive it and must not be changed while it is in use.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Runs a short helper program to its end; its standard output.
std::string runCapture(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, int* rc,
                       int timeoutMs = 15000) {
  // Stays -1 on each early return, so the caller can tell a helper that never ran from one that
  // printed nothing.
  if (rc) *rc = -1;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both pipe ends close on exec; the copy made here as descriptor 1 does not. With the parent's
  // write end closed below, the read loop sees the end of the output once the helper, and whatever
  // inherited its output, has closed it.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> env = environment(extraEnv);
  std::vector<char*> args = pointers(argv), envp = pointers(env);
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    return {};
  }
  std::string text;
  // One deadline for the whole output: each poll gets only the time that is left, so a helper that
  // prints slowly cannot stretch it. What was read until then is still returned.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[4096];
    const ssize_t got = ::read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  // The output can end a little before the process does, so it gets about two more seconds (200
  // times 10 ms) before it is killed. If the loop reaps it, the next waitpid answers -1 rather
  // than 0, the kill is skipped, and status keeps the value from the loop.
  if (::waitpid(pid, &status, WNOHANG) != pid) {
    for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) sleepMs(10);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  // A helper ended by a signal, including the kill above, has no exit code and is reported as -1.
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

}  // namespace

// A fresh folder named after the running test, with a trailing "/". Whatever an earlier call for
// the same test left there is deleted, so a test should call this once and keep the result.
// Outside a test the name is "shots".
std::string ShotFolder() {
  const char* base = std::getenv("KORVANTA_SHOT_DIR");
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "shots";
  // Parameterized tests have slashes in their names: "Sizes/Main.Opens/0" becomes the one folder
  // "Sizes_Main.Opens_0" instead of three nested ones.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::path(base ? base : ".") / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir.string() + "/";
}

// Starts a program without waiting for it and returns its pid, or -1 when it could not be started.
// The pid is also the id of its process group, which endGroup and Wait rely on when they signal
// -pid. argvIn must hold at least the program.
pid_t XDesktop::spawnGroup(const std::vector<std::string>& argvIn, const std::vector<std::string>& extraEnv,
                           const std::string& outFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = outFile.empty() ? "/dev/null" : outFile;
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must come after descriptor 1 is opened: errors then go to the same file, in the order written.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // A group of its own, so that ending it ends whatever it started too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> argv = argvIn;
  std::vector<std::string> env = environment(extraEnv);
  std::vector<char*> args = pointers(argv), envp = pointers(env);
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return err == 0 ? pid : -1;
}

void XDesktop::endGroup(pid_t pid, int termMs) {
  // Guards the negated pid below: 0 would signal the test's own group, and -1 would turn into
  // process 1.
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  // Waits for the leader only, and no longer than it needs; termMs is the most it gets to end by
  // itself.
  const auto deadline = Clock::now() + std::chrono::milliseconds(termMs);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < deadline) sleepMs(10);
  // Whatever of the group is left (the leader included) goes now.
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, WNOHANG);
}

XDesktop::XDesktop() = default;
XDesktop::~XDesktop() { Stop(); }

std::string XDesktop::Start(int width, int height) {
  // Now and then the window manager ends as it starts on a fresh server; a
  // new server and manager are tried then, and only a third failure is the
  // test's answer, with what the manager printed.
  std::string why;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    why = startOnce(width, height);
    // Only reasons that begin with "openbox" lead to another try, so the wording of startOnce's
    // messages matters. "openbox ended at start-up" is tried again; "/usr/bin/openbox is not
    // installed" begins with a slash and is returned at once, as are the Xvfb failures.
    if (why.empty() || why.rfind("openbox", 0) != 0) return why;
  }
  return why;
}

// One try at a server, a connection and a manager, in that order. Returns an empty string when the
// desktop is ready, else the reason; failures after the server has started go through Stop, so
// nothing half started remains for the next try.
std::string XDesktop::startOnce(int width, int height) {
  Stop();
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"})
    if (!executable(tool))
      return std::string(tool) + " is not installed (packages.txt lists the desktop tests' packages)";
  ::signal(SIGPIPE, SIG_IGN);
  // The server picks a free display itself and writes its number to us.
  int fd[2];
  if (::pipe(fd) != 0) return "no pipe for the X server's display number";
  ::fcntl(fd[0], F_SETFD, FD_CLOEXEC);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Descriptor 3 is the one that "-displayfd" names in the arguments below.
  posix_spawn_file_actions_adddup2(&fa, fd[1], 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen};
  std::vector<char*> args = pointers(argv);
  const int err = ::posix_spawn(&server_, "/usr/bin/Xvfb", &fa, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fd[1]);
  if (err != 0) {
    ::close(fd[0]);
    server_ = -1;
    return "Xvfb could not be started";
  }
  std::string number;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStepWaitMs);
  // Reads up to the line end, because the number may come in pieces: "1" followed by "2\n" is
  // display 12, not display 1.
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fd[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) {
      if (::waitpid(server_, nullptr, WNOHANG) == server_) {
        // The server has just been reaped, so its pid may soon belong to another process; Stop
        // must not signal it.
        server_ = -1;
        break;
      }
      continue;
    }
    char buf[32];
    const ssize_t got = ::read(fd[0], buf, sizeof buf);
    // The parent's copy of the write end is closed, so an end of file here means that the server
    // closed its own, as it does when it ends.
    if (got <= 0) break;
    number.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd[0]);
  if (number.find('\n') == std::string::npos) {
    Stop();
    return "Xvfb did not start (no display number within " + std::to_string(kStepWaitMs / 1000) + " s)";
  }
  // "12\n" becomes ":12", the form that DISPLAY takes.
  display_ = ":" + number.substr(0, number.find('\n'));
  // Connected before the manager: the server then also never resets
  // itself (a reset comes when its last client goes, and reads the
  // keyboard's layout anew).
  facts_ = std::make_unique<XFacts>(display_);
  if (!facts_->Connected()) {
    Stop();
    return "no connection to the X server's display";
  }

  const std::string managerLog =
      (std::filesystem::temp_directory_path() / ("korv_openbox_" + std::to_string(::getpid()) + ".log")).string();
  manager_ = spawnGroup({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + display_}, managerLog);
  if (manager_ < 0) {
    Stop();
    return "openbox could not be started";
  }
  // What the manager printed, for the reason of a failed start.
  auto managerSaid = [&managerLog] {
    // Reads the log and deletes it, so it is called once per start, on success just to remove the
    // file. The failure paths call it after Stop, when the manager has ended and can add nothing
    // more.
    std::string text = ReadWholeFile(managerLog);
    std::error_code ec;
    std::filesystem::remove(managerLog, ec);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string() : " (it said: " + text + ")";
  };
  // The manager has taken the screen when it names its check window.
  const auto wmDeadline = Clock::now() + std::chrono::milliseconds(kStepWaitMs);
  while (Clock::now() < wmDeadline) {
    if (facts_->ManagerCheckWindow()) {
      // The check window comes early in the manager's start: a window mapped
      // in the moments after it was now and then never shown at all. A
      // window of the test's own, framed, says the manager is done starting.
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(wmDeadline - Clock::now()).count());
      // The framing check gets what is left of the wait, but at least a second, even when the
      // check window appeared just before the deadline. If it fails, the break leads to the same
      // message as a manager that never took the screen.
      if (!facts_->ManagerFramesAWindow(std::max(left, 1000))) break;
      managerSaid();
      return {};
    }
    if (!Running(manager_)) {
      // Running has reaped the manager, so Stop must find no pid to signal.
      manager_ = -1;
      Stop();
      return "openbox ended at start-up" + managerSaid();
    }
    sleepMs(50);
  }
  Stop();
  return "openbox did not take the screen within " + std::to_string(kStepWaitMs / 1000) + " s" + managerSaid();
}

// Ends the programs while their server and manager still run, then the manager, the connection and
// last the server. Window ids mean nothing on another server, so both maps are emptied too.
// Calling it again is harmless: the pids are -1 and the lists empty by then.
void XDesktop::Stop() {
  for (pid_t pid : programs_) endGroup(pid, 3000);
  programs_.clear();
  foundBy_.clear();
  replacedBy_.clear();
  // A manager held still takes no SIGTERM until it goes on.
  HoldManager(false);
  endGroup(manager_, 2000);
  manager_ = -1;
  facts_.reset();
  endGroup(server_, 3000);
  server_ = -1;
  display_.clear();
}

void XDesktop::HoldManager(bool held) {
  // Without the check, a manager_ of -1 would send the signal to every process the user may
  // signal.
  if (manager_ > 0) ::kill(manager_, held ? SIGSTOP : SIGCONT);
}

// Takes the server away from under the running programs, which stay in programs_ for the test to
// watch or wait for. The connection is dropped first, so from here on the window questions get
// their empty answers until the next Start.
void XDesktop::EndServer() {
  facts_.reset();
  endGroup(server_, kStepWaitMs);
  server_ = -1;
}

pid_t XDesktop::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& outFile) {
  std::vector<std::string> full{"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"};
  full.insert(full.end(), env.begin(), env.end());
  const pid_t pid = spawnGroup(argv, full, outFile);
  // Listed so that Stop ends it if the test does not.
  if (pid > 0) programs_.push_back(pid);
  return pid;
}

// Reaps a program that has ended, and its exit status is lost with that: a later Wait for the same
// pid answers -1.
bool XDesktop::Running(pid_t pid) {
  if (pid <= 0) return false;
  int status = 0;
  const pid_t w = ::waitpid(pid, &status, WNOHANG);
  return w == 0;
}

// Returns the raw status of waitpid, to be read with WIFEXITED and WEXITSTATUS: exit code 3 comes
// back as 768. The answer is -1 on a timeout, when the program runs on and stays listed, and for a
// pid that is no longer a child to wait for.
int XDesktop::Wait(pid_t pid, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0) return -1;
    if (Clock::now() >= deadline) return -1;
    sleepMs(20);
  }
  // What the program itself started goes with it.
  ::kill(-pid, SIGKILL);
  std::erase(programs_, pid);
  return status;
}

void XDesktop::End(pid_t pid) {
  endGroup(pid, 3000);
  std::erase(programs_, pid);
}

// Runs xdotool to its end and returns what it printed. rc, when given, gets its exit code, or -1
// when it could not be started or was ended by a signal.
std::string XDesktop::Xdo(const std::vector<std::string>& args, int* rc) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCapture(argv, {"DISPLAY=" + display_}, rc);
}

std::vector<unsigned long> XDesktop::FindWindows(const std::string& titleRegex, pid_t pid) {
  return facts_ ? facts_->Search(titleRegex, pid) : std::vector<unsigned long>{};
}

// The id to use now for a window the test knows by an older id. Replacements already noted are
// followed first; if the result is not viewable, the search that WaitWindow noted for the id is
// repeated until it finds something or time runs out. A window that WaitWindow did not return has
// no such search, and its id comes back without a wait.
unsigned long XDesktop::Current(unsigned long window, int timeoutMs) {
  if (!facts_ || window == 0) return window;
  unsigned long now = window;
  for (auto r = replacedBy_.find(now); r != replacedBy_.end(); r = replacedBy_.find(now)) now = r->second;
  if (facts_->Viewable(now)) return now;
  const auto by = foundBy_.find(window);
  if (by == foundBy_.end()) return now;
  const FoundBy query = by->second;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The window is looked at and searched for before the deadline is, so a timeout of 0 still
    // gives one full try.
    if (facts_->Viewable(now)) break;
    const std::vector<unsigned long> found = FindWindows(query.titleRegex, query.pid);
    if (!found.empty()) {
      now = found.front();
      break;
    }
    if (Clock::now() >= deadline) return now;
    sleepMs(50);
  }
  // Later calls start from the new window: once 10 was replaced by 25, Current(10) goes straight
  // to 25 and searches only if that is not viewable either.
  if (now != window) replacedBy_[window] = now;
  return now;
}

// Returns the first window that matches, or 0 after the timeout; at least one search is made. A
// pid narrows the search, and is kept with the title for Current to repeat.
unsigned long XDesktop::WaitWindow(const std::string& titleRegex, int timeoutMs, pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    const std::vector<unsigned long> found = FindWindows(titleRegex, pid);
    if (!found.empty()) {
      foundBy_.insert_or_assign(found.front(), FoundBy{titleRegex, pid});
      return found.front();
    }
    sleepMs(50);
  } while (Clock::now() < deadline);
  return 0;
}

bool XDesktop::WaitNoWindow(const std::string& titleRegex, int timeoutMs, pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (FindWindows(titleRegex, pid).empty()) return true;
    sleepMs(50);
  } while (Clock::now() < deadline);
  return false;
}

bool XDesktop::Framed(unsigned long window) { return facts_ && facts_->Framed(window); }

bool XDesktop::Shown(unsigned long window) { return facts_ && facts_->Viewable(window); }

// Asks about exactly the id given, not about Current's replacement: a window that was swapped for
// another counts as hidden.
bool XDesktop::WaitHidden(unsigned long window, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Shown(window)) {
    if (Clock::now() >= deadline) return false;
    sleepMs(50);
  }
  return true;
}

bool XDesktop::Settled(unsigned long window, int timeoutMs) {
  // A toolkit answers a ping as it reads it, and paints after the events
  // read with it: the answer to a second ping, read later, comes after
  // that painting.
  const unsigned long now = Current(window, 0);
  return facts_ && facts_->Ping(now, timeoutMs) && facts_->Ping(now, timeoutMs);
}

bool XDesktop::Close(unsigned long window) { return facts_ && facts_->AskToClose(Current(window, 0)); }

// Menus, lists and the like are windows that the manager puts no frame around. "^" matches each
// title, the empty one included, so the frame alone decides.
std::vector<unsigned long> XDesktop::Popups(pid_t pid) {
  std::vector<unsigned long> out;
  for (unsigned long w : FindWindows("^", pid))
    if (!Framed(w)) out.push_back(w);
  return out;
}

unsigned long XDesktop::ClickOpen(unsigned long window, int x, int y, pid_t pid, int timeoutMs) {
  // Taken before the click, so that a popup already open is not mistaken for the one the click
  // opens. The result is 0 when no new one comes in time.
  const std::vector<unsigned long> before = Popups(pid);
  ClickIn(window, x, y);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (unsigned long w : Popups(pid))
      if (std::find(before.begin(), before.end(), w) == before.end()) return w;
    if (Clock::now() >= deadline) return 0;
    sleepMs(50);
  }
}

// No wait: a title is also read of windows just listed, some of them closing.
std::string XDesktop::Title(unsigned long window) { return facts_ ? facts_->Name(Current(window, 0)) : std::string(); }

// Returns the last title read whether it matches or not, so that a failed test can show it; the
// caller has to compare it. The pattern is a POSIX extended one, found anywhere in the title.
std::string XDesktop::WaitTitle(unsigned long window, const std::string& titleRegex, int timeoutMs) {
  const std::regex re(titleRegex, std::regex::extended);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string t;
  do {
    t = Title(window);
    if (std::regex_search(t, re)) return t;
    sleepMs(50);
  } while (Clock::now() < deadline);
  return t;
}

WindowGeometry XDesktop::FrameGeometry(unsigned long window) {
  window = Current(window);
  WindowGeometry g = Geometry(window);
  // Left, right, top, bottom.
  int e[4] = {0, 0, 0, 0};
  // Grows the client area by the frame's edges. A client at 100,120 of 400x300 with edges 1, 1, 20
  // and 5 gives a frame at 99,100 of 402x325. Without known edges the client area is returned as
  // it is.
  if (facts_ && facts_->FrameExtents(window, e)) {
    g.x -= e[0];
    g.y -= e[2];
    g.width += e[0] + e[1];
    g.height += e[2] + e[3];
  }
  return g;
}

WindowGeometry XDesktop::Geometry(unsigned long window) {
  // The client area's place on the screen, whatever frame the window
  // manager put around it.
  WindowGeometry g;
  if (facts_) facts_->Place(Current(window), g.x, g.y, g.width, g.height);
  // A window that is gone gives no place: clicks relative to it would land
  // anywhere, so the test is told here.
  if (g.width <= 0 || g.height <= 0) ADD_FAILURE() << "window " << window << " has no geometry (is it gone?)";
  return g;
}

// Waits until the window stops moving: three readings in a row, 100 ms apart, equal to the one
// before, and a change starts the count again. The frame is what is compared, but the client area
// is what is returned, also when time ran out first.
WindowGeometry XDesktop::WaitPlaced(unsigned long window, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto same = [](const WindowGeometry& a, const WindowGeometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  WindowGeometry last = FrameGeometry(window);
  for (int still = 0; still < 3 && Clock::now() < deadline;) {
    sleepMs(100);
    const WindowGeometry now = FrameGeometry(window);
    still = same(now, last) ? still + 1 : 0;
    last = now;
  }
  return Geometry(window);
}

unsigned long XDesktop::ActiveWindow() { return facts_ ? facts_->ActiveWindow() : 0; }

bool XDesktop::StackedAbove(unsigned long upper, unsigned long lower) {
  if (!facts_) return false;
  // The list runs from the bottom of the stack to the top, so the window further along is the
  // upper one. If either is not in the list, the answer is false.
  const std::vector<unsigned long> stack = facts_->Stacking();
  const auto up = std::find(stack.begin(), stack.end(), Current(upper, 0));
  const auto low = std::find(stack.begin(), stack.end(), Current(lower, 0));
  return up != stack.end() && low != stack.end() && up > low;
}

bool XDesktop::WaitActive(unsigned long window, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Current is asked again on each turn, so a window replaced during the wait is still recognized.
  while (ActiveWindow() != Current(window, 0)) {
    if (Clock::now() >= deadline) return false;
    sleepMs(50);
  }
  return true;
}

// Asks the manager to activate the window, and asks again every two seconds or so, since a request
// may be declined. The last check catches a window that became active during the final pause.
bool XDesktop::Activate(unsigned long window, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool askedOnce = false;
  Clock::time_point asked;
  do {
    const unsigned long now = Current(window, timeoutMs);
    if (ActiveWindow() == now) return true;
    // Not --sync: xdotool would wait for good when the manager declines.
    if (!askedOnce || Clock::now() - asked >= std::chrono::seconds(2)) {
      Xdo({"windowactivate", std::to_string(now)});
      askedOnce = true;
      asked = Clock::now();
    }
    sleepMs(50);
  } while (Clock::now() < deadline);
  return ActiveWindow() == Current(window, 0);
}

void XDesktop::Key(const std::string& keys) { Xdo({"key", "--delay", "60", keys}); }

void XDesktop::KeyRepeat(const std::string& key, int times) {
  if (times <= 0) return;
  // One xdotool run sends all the presses, which keeps their pace even and saves a process for
  // each.
  Xdo({"key", "--delay", "60", "--repeat", std::to_string(times), "--repeat-delay", "60", key});
}

void XDesktop::Type(const std::string& text) { Xdo({"type", "--delay", "40", text}); }

void XDesktop::Click(int x, int y, int button) {
  // Not --sync: xdotool waits for a motion that never comes when the pointer
  // is there already. One xdotool for both, with its own pause between.
  Xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05", "click", std::to_string(button)});
}

void XDesktop::ClickIn(unsigned long window, int x, int y, int button) {
  // Coordinates are relative to the client area: 10,20 in a window whose client area starts at
  // 200,150 clicks the screen at 210,170.
  const WindowGeometry g = Geometry(window);
  Click(g.x + x, g.y + y, button);
}

// A digest of a rectangle of the window as the screen shows it, to be compared with another Look
// rather than read. Whatever covers the window there is part of it.
std::string XDesktop::Look(unsigned long window, int x, int y, int width, int height) {
  const WindowGeometry g = Geometry(window);
  return facts_ ? facts_->PixelDigest(g.x + x, g.y + y, width, height) : std::string();
}

std::vector<std::uint32_t> XDesktop::PixelRow(unsigned long window, int x, int y, int width) {
  const WindowGeometry g = Geometry(window);
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  // Anything but exactly one row of pixels counts as a failure and gives an empty result.
  if (!facts_ || !facts_->Pixels(g.x + x, g.y + y, width, 1, pixels, w, h) || h != 1) return {};
  pixels.resize(static_cast<std::size_t>(w));
  return pixels;
}

std::string XDesktop::WaitLook(unsigned long window, int x, int y, int width, int height, const std::string& before,
                               int timeoutMs, bool same) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string now = Look(window, x, y, width, height);
  // With same false this waits for the picture to differ from before; with same true, for it to be
  // equal to before again. The last digest is returned in either case, so the caller compares it
  // to learn whether the wait succeeded.
  while ((now == before) != same && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = Look(window, x, y, width, height);
  }
  return now;
}

bool XDesktop::Screenshot(const std::string& path) { return facts_ && facts_->WritePng(path); }

}  // namespace testsupport
