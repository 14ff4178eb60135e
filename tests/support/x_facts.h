#pragma once
// What a test reads of the desktop's windows, over one X connection of the
// test's own: the same facts the X tools give (xdotool's search, window
// name and active window; xwininfo's place; xprop's properties), without
// starting a program for each question. A desktop test asks many of them
// while it waits, and a tool started per question cost more processor time
// than the program under test. Input stays with xdotool (XDesktop).
// Screenshots are written here too (PNG), without ImageMagick's start-up.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class XFacts {
 public:
  // Connects to the display; Connected() says whether it worked. A broken
  // connection (the server ended) answers every question with nothing.
  explicit XFacts(const std::string& display);
  ~XFacts();
  XFacts(const XFacts&) = delete;
  XFacts& operator=(const XFacts&) = delete;
  bool Connected() const;

  // As `xdotool search --all --onlyvisible [--pid P] --name RE`: the viewable
  // windows whose WM_NAME matches the extended, case-insensitive regular
  // expression (and whose _NET_WM_PID is pid, when pid > 0), in xdotool's
  // order: each window's children, then their children, child by child.
  std::vector<unsigned long> Search(const std::string& nameRegex, pid_t pid);
  // As `xdotool getwindowname`: _NET_WM_NAME, else WM_NAME; empty when none.
  std::string Name(unsigned long window);
  // The root's _NET_ACTIVE_WINDOW; 0 when there is none.
  unsigned long ActiveWindow();
  // The managed windows from the bottom of the stack to its top, as the
  // window manager lists them (_NET_CLIENT_LIST_STACKING).
  std::vector<unsigned long> Stacking();
  // Whether a window manager names its check window on the root
  // (_NET_SUPPORTING_WM_CHECK).
  bool ManagerCheckWindow();
  // Maps a small window of its own and waits until a window manager has
  // framed it, then destroys it: the manager handles the windows mapped
  // from now on. False when it was not framed within the time.
  bool ManagerFramesAWindow(int timeoutMs);
  // Whether the window is there and shown (mapped, its parents too).
  bool Viewable(unsigned long window);
  // Whether the window is shown in a frame of the window manager (a child
  // of another window than the root): a window the manager manages, not
  // one of the toolkit's own beside them (a menu, a list, a window left
  // over when the toolkit made it anew).
  bool Framed(unsigned long window);
  // The window's client area on the screen as xwininfo gives it ("Absolute
  // upper-left X/Y", "Width", "Height"); false when the window is gone.
  bool Place(unsigned long window, int& x, int& y, int& width, int& height);
  // _NET_FRAME_EXTENTS: left, right, top, bottom; false when it has none.
  bool FrameExtents(unsigned long window, int extents[4]);
  // A digest of the screen's pixels in the rectangle (cut to the screen):
  // equal digests, equal colours. Empty when it cannot be read.
  std::string PixelDigest(int x, int y, int width, int height);
  // The whole screen as a PNG file; false when it could not be written.
  bool WritePng(const std::string& path);
  // The screen's pixels in the rectangle cut to the screen, row by row,
  // each the bits of the screen's depth; w and h the part read.
  bool Pixels(int x, int y, int width, int height, std::vector<std::uint32_t>& pixels, int& w, int& h);
  // Sends the window's client a _NET_WM_PING (as a window manager does) and
  // waits for its answer on the root: the client has read every event sent
  // to it before. False when no answer came within the time (a client that
  // does not answer pings, or a hung one).
  bool Ping(unsigned long window, int timeoutMs);
  // Sends the window's client WM_DELETE_WINDOW, as a window manager does for
  // its close button or Alt+F4; false when it could not be sent.
  bool AskToClose(unsigned long window);

 private:

  struct Connection;
  std::unique_ptr<Connection> c_;
  std::string display_;
};

}  // namespace testsupport
