/*
 * Loads the layouts by running setxkbmap, locks the wanted group over a connection of its own,
 * then reads the keyboard state back to see that it took.
 */
#include "tests/support/x_keyboard.h"

#include <sys/wait.h>

#include <cstdlib>

#include <X11/XKBlib.h>

namespace testsupport {

std::string UseKeyboardLayouts(const std::string& display, const std::string& layouts, unsigned group) {
  const std::string cmd = "setxkbmap -display '" + display + "' -layout '" + layouts + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return "setxkbmap failed: " + cmd;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "cannot open display " + display;
  // True only means that the request was sent; the group read back below shows whether the server
  // took it.
  const bool locked = XkbLockGroup(d, XkbUseCoreKbd, group);
  XkbStateRec state{};
  XSync(d, False);
  XkbGetState(d, XkbUseCoreKbd, &state);
  XCloseDisplay(d);
  if (!locked || state.group != group) return "the display did not take layout " + std::to_string(group);
  return {};
}

}  // namespace testsupport
