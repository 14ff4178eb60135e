#pragma once
// The X11 side of the window commands (EWMH through XCB): show or iconify a
// top-level window, and the process of the active window.
#include "platform/window_control.h"

// The control, when an X display can be reached; an empty one otherwise.
plat::WindowControl X11WindowControl();
