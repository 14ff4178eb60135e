#pragma once
// A desktop of the test's own: an X server (Xvfb) on a free display with a
// window manager (openbox), real input through the XTest extension
// (xdotool), window facts (read over a connection of the test's own,
// XFacts) and screenshots of the whole screen. Every program it starts runs
// in a process group of its own, and Stop ends all of them.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class XFacts;

// How long a desktop step may take to show its effect (a window up, gone,
// active, drawn anew) on a machine busy with other work: a wait returns as
// soon as its condition holds, so only a step that fails takes this long.
inline constexpr int kStepWaitMs = 60000;

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int CenterX() const { return x + width / 2; }
  int CenterY() const { return y + height / 2; }
};

class XDesktop {
 public:
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // Starts the X server and the window manager and waits until the manager
  // has taken the screen. Empty on success, else why the desktop cannot run
  // here (a test skips with it).
  std::string Start(int width = 1280, int height = 1024);
  // Ends every program started on the desktop, then the manager and the server.
  void Stop();
  // Holds the window manager still (SIGSTOP), as a manager too busy to
  // answer is, or lets it go on again.
  void HoldManager(bool held);
  // Ends the X server alone, as the end of a session does, and waits until
  // it has ended; the programs on it are left to end by themselves.
  void EndServer();
  // ":N"; empty before Start.
  const std::string& Display() const { return display_; }

  // Starts a program on the display in a process group of its own, with
  // extra "NAME=value" environment entries (DISPLAY is set, and
  // QT_QPA_PLATFORM=xcb, so that an offscreen default of the test run does
  // not reach it). Its output goes to outFile when given. -1 when it could
  // not start.
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              const std::string& outFile = {});
  // Whether a program started here still runs (reaps it when it ended).
  bool Running(pid_t pid);
  // Waits for a program started here to end; its status as waitpid gives
  // it, or -1 when it did not end in time.
  int Wait(pid_t pid, int timeoutMs);
  // Ends the program's process group (SIGTERM, then SIGKILL).
  void End(pid_t pid);

  // xdotool with the given arguments; its standard output. rc gets the exit code.
  std::string Xdo(const std::vector<std::string>& args, int* rc = nullptr);
  // The visible windows whose title matches the regular expression (as
  // xdotool reads it: case-insensitive; keep to what basic and extended
  // expressions read alike), of one process when pid is given.
  std::vector<unsigned long> FindWindows(const std::string& titleRegex, pid_t pid = 0);
  // The first such window, waiting for it to appear; 0 on time-out.
  unsigned long WaitWindow(const std::string& titleRegex, int timeoutMs = kStepWaitMs, pid_t pid = 0);
  // Waits until no visible window's title matches.
  bool WaitNoWindow(const std::string& titleRegex, int timeoutMs = kStepWaitMs, pid_t pid = 0);
  // The window as it is shown now. A window WaitWindow found that is gone or
  // hidden (a toolkit makes a window anew, or hides it a moment) is looked up
  // again by that title and process, until it is back or the deadline
  // passes; every question and input below about a window goes to it. The
  // window itself when it is shown, or when it cannot be found again.
  unsigned long Current(unsigned long window, int timeoutMs = kStepWaitMs);
  // Waits until the window's title matches; the last title seen.
  std::string WaitTitle(unsigned long window, const std::string& titleRegex, int timeoutMs);
  std::string Title(unsigned long window);
  // Whether the window manager shows the window in a frame of its own (it
  // manages it): the program's own menus and lists are not framed.
  bool Framed(unsigned long window);
  // Whether the window is there and shown.
  bool Shown(unsigned long window);
  // Waits until the window is no longer shown (closed or hidden).
  bool WaitHidden(unsigned long window, int timeoutMs = kStepWaitMs);
  // Waits until the window's program has handled what it was sent before
  // (keys, clicks, the exposure of what a closed window covered) and
  // painted what that showed; until then the screen may still show a
  // closed window's pixels there. False when the program did not answer.
  bool Settled(unsigned long window, int timeoutMs = kStepWaitMs);
  // The window manager's close of the window (its close button, Alt+F4):
  // WM_DELETE_WINDOW sent to it straight away, not through a key the
  // manager must catch first. Under load, a close by Alt+F4 once left the
  // window active and open for a minute, with nothing asked.
  bool Close(unsigned long window);
  // The shown windows of the process that have no frame: its open menus and
  // lists (and tool tips).
  std::vector<unsigned long> Popups(pid_t pid);
  // Opens a menu or list with a click at a place of the window's client
  // area and waits until it shows (the keys typed next reach it only
  // then); the new popup window, 0 when none came.
  unsigned long ClickOpen(unsigned long window, int x, int y, pid_t pid, int timeoutMs = kStepWaitMs);
  // The window's place on the screen, its frame left out.
  WindowGeometry Geometry(unsigned long window);
  // The window's place with the window manager's frame (its
  // _NET_FRAME_EXTENTS) around it; the client area alone when there is none.
  WindowGeometry FrameGeometry(unsigned long window);
  // Waits until the window's frame stays where it is over a few looks (the
  // manager has framed and placed it, the program moved it where it keeps
  // it): a click aimed at a control then finds it. Its client area's place.
  WindowGeometry WaitPlaced(unsigned long window, int timeoutMs = kStepWaitMs);
  unsigned long ActiveWindow();
  // Whether the window manager stacks `upper` above `lower` (both managed).
  bool StackedAbove(unsigned long upper, unsigned long lower);
  // Waits until the window is the active one, by whatever made it so (a
  // click, a key the program acts on); false on time-out.
  bool WaitActive(unsigned long window, int timeoutMs = kStepWaitMs);
  // Asks the window manager to activate the window and waits until it is,
  // asking again now and then (a manager busy with another window's
  // mapping lets a request go).
  bool Activate(unsigned long window, int timeoutMs = kStepWaitMs);

  // Real input: keys ("Tab", "ctrl+a", "Return"), typed text, a click.
  void Key(const std::string& keys);
  void KeyRepeat(const std::string& key, int times);
  void Type(const std::string& text);
  void Click(int x, int y, int button = 1);
  // A click at a place of the window's client area.
  void ClickIn(unsigned long window, int x, int y, int button = 1);

  // The whole screen as a PNG file.
  bool Screenshot(const std::string& path);
  // What a place of the window's client area shows, as a digest of its
  // pixels: equal digests, equal pixels. Empty when it cannot be had.
  std::string Look(unsigned long window, int x, int y, int width, int height);
  // One row of the window's pixels from x on, as the screen holds them
  // (empty when they cannot be read).
  std::vector<std::uint32_t> PixelRow(unsigned long window, int x, int y, int width);
  // Waits until the place's look differs from `before` (or, with same set,
  // equals it); the look seen last.
  std::string WaitLook(unsigned long window, int x, int y, int width, int height, const std::string& before,
                       int timeoutMs, bool same = false);

 private:
  std::string startOnce(int width, int height);
  pid_t spawnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outFile);
  void endGroup(pid_t pid, int termMs);

  std::string display_;
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::vector<pid_t> programs_;
  // What each window WaitWindow handed out was found by, and the window
  // found in its place when it went (Current).
  struct FoundBy {
    std::string titleRegex;
    pid_t pid = 0;
  };
  std::map<unsigned long, FoundBy> foundBy_;
  std::map<unsigned long, unsigned long> replacedBy_;
  // The test's own connection to the display, while it runs.
  std::unique_ptr<XFacts> facts_;
};

// A folder for a test's screenshots: $KORVANTA_SHOT_DIR (or the working
// folder) / the test's suite and name, emptied first.
std::string ShotFolder();

}  // namespace testsupport
