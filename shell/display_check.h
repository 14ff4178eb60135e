#pragma once
// Whether the program can reach a display at all, asked before the GUI
// library starts: without one it would end with a long text about platform
// plugins that says nothing about the cause.
#include <functional>
#include <string>
#include <vector>

// Reads an environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// The one line to print when no display can be reached, else empty. The
// platform asked for is the "-platform" argument, else QT_QPA_PLATFORM; a
// list (separated by ';') is tried in order, so one platform that needs no
// display (offscreen, vnc, ...) is enough.
std::string NoDisplayText(const EnvReader& env, const std::vector<std::string>& args);

// The same for this process's environment and arguments.
std::string NoDisplayText(int argc, char** argv);
