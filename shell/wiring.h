#pragma once
// The composition root: the one place that installs the ports the Qt-free
// libraries call upward through (core/ports.h). main() calls it before
// start-up; tests that start the program the same way call it too.
void WirePorts();

// The ports that live in the main window's widgets are wired by the window
// itself (WirePassView, WireResultsGrid, WireTableView).
#include "shell/window_ports.h"
