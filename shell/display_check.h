#pragma once
// Whether the program can reach a display at all, asked before the GUI
// library starts: without one it would end with a long text about platform
// plugins that says nothing about the cause.
#include <functional>
#include <string>
#include <vector>

// Reads an environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;
// Tries to reach the X display of that name; the reason when it cannot, else
// empty.
using DisplayProbe = std::function<std::string(const std::string& display)>;

// The one line to print when no display can be reached, else empty. The
// platform asked for is the "-platform" argument, else QT_QPA_PLATFORM; a
// list (separated by ';') is tried in order, so one platform that needs no
// display (offscreen, vnc, ...) is enough.
// When the only platforms asked for are X11 and DISPLAY names a server that
// does not answer (probed with `probe`), the line names that display: the GUI
// library would abort with advice to reinstall.
std::string NoDisplayText(const EnvReader& env, const std::vector<std::string>& args,
                          const DisplayProbe& probe = {});

// The same for this process's environment and arguments, probing the X
// display for real.
std::string NoDisplayText(int argc, char** argv);
