#pragma once
// Top-level windows of an X display, for the process list: the window
// manager's client list in stacking order (or, without a window manager, the
// root's children), each with its process id (as the X server knows it:
// shell/x11_window_pid.h), title, owner and visibility.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/process_list.h"

class X11Windows {
 public:
  // Connects to the display (nullptr: $DISPLAY) on the first List.
  explicit X11Windows(const char* display = nullptr);
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // Topmost first; false when the display cannot be reached.
  bool List(std::vector<TopWindow>& windows);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// An ICCCM STRING property (Latin-1) as UTF-8.
std::string X11Latin1ToUtf8(std::string_view text);
