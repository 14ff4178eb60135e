#pragma once
// The X11 side of the window commands (EWMH through XCB): show or iconify a
// top-level window, and the process of the active window. The shell's port
// (shell/qt_shell_side.h) reaches the window system through it.
#include <cstdint>
#include <string>

struct WindowControl {
  // Restores and raises the window; false when that could not be asked.
  bool (*Show)(std::uint64_t window) = nullptr;
  // Iconifies the window: a withdrawn one would drop out of the window list
  // and could never be found again to be shown.
  bool (*Hide)(std::uint64_t window) = nullptr;
  // The process of the active window (shell/x11_window_pid.h); 0 when the
  // window system does not tell.
  std::uint32_t (*ForegroundPid)() = nullptr;
  // The active window itself; 0 when the window system does not tell.
  std::uint64_t (*ForegroundWindow)() = nullptr;
};

// The control, when an X display can be reached; an empty one otherwise
// (Wayland, no display).
WindowControl X11WindowControl();

// Why the X display of that name cannot be reached; empty when it answers.
std::string X11DisplayUnreachable(const std::string& display);
