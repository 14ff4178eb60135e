/*
 * Keeps one process-wide window backend; an install overwrites the object that earlier returned
 * references still see.
 */
#include "platform/window_control.h"

#include <utility>

namespace plat {

namespace {
WindowControl g_control;
}

void InstallWindowControl(WindowControl control) { g_control = std::move(control); }
const WindowControl& CurrentWindowControl() { return g_control; }

}  // namespace plat
