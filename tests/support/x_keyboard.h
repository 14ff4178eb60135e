#pragma once
// The keyboard of a test's X display: its layouts and the one in use.
#include <string>

namespace testsupport {

// Gives the display the layouts (setxkbmap's list, "us,de") and makes layout
// `group` (0 the first) the one in use. Empty on success, else what failed.
std::string UseKeyboardLayouts(const std::string& display, const std::string& layouts, unsigned group);

}  // namespace testsupport
