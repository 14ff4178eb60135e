#pragma once
#include <functional>

// Calls `end` on the GUI thread when the connection to the X server is
// lost (the server ended or crashed, a forwarded connection dropped), before
// the GUI library ends the process with exit(1): `end` is expected not to
// return (it ends the process itself). Called once at most; nothing on an
// application without an X11 connection (offscreen). The loss is found
// whatever the user's logging rules let through of the library's messages.
void OnDisplayLost(std::function<void()> end);

// Whether the GUI library's X connection has broken; false without one.
bool DisplayConnectionLost();
