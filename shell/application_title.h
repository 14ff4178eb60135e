#pragma once
// The application title, shown as the main window's caption, the about
// window's title and the application's name.
#include "core/program_title.h"

#include <string>

inline constexpr const char* kApplicationTitle = kProgramTitle;

// The main window's caption: the name and the version of the build.
inline std::string MainWindowTitle() { return std::string(kApplicationTitle) + " " + kProgramVersion; }
