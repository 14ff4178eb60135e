#pragma once
// What the process commands need of the window system: show or hide a
// top-level window of the target and tell the process of the active window.
// The GUI build installs the X11 backend (korv_x11, shell/); without it, or
// without a display (Wayland, tests, the i386 build), there is none and the
// commands do nothing.
#include <cstdint>
#include <functional>

namespace plat {

struct WindowControl {
  // Restores and raises the window; false when that could not be asked.
  std::function<bool(std::uint64_t window)> Show;
  // Iconifies the window: a withdrawn one would drop out of the window list
  // and could never be found again to be shown.
  std::function<bool(std::uint64_t window)> Hide;
  // The process of the active window; 0 when the window system does not tell.
  std::function<std::uint32_t()> ForegroundPid;
};

void InstallWindowControl(WindowControl control);
const WindowControl& CurrentWindowControl();

}  // namespace plat
