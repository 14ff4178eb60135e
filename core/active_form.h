#pragma once
// The number of the window the user works in, kept topmost while the program
// stays on top (1 the main window, 5 the progress window, 17 the information
// window, ...). Every form sets it on activation; lists and popup menus set
// their own numbers when they open. GUI thread only.
#include <cstdint>

extern std::uint8_t ActiveFormId;
