#pragma once
// The program's name and version, the one place the version is written.
// The title (name and version) is the main window's caption, the about
// window's title, the desktop shortcut's name, the subject of the mail to a
// translator and the caption of the messages that speak for the program as
// a whole; the name alone names the application and its files.
#include <string>

#include "core/build_width.h"

inline constexpr char kProgramTitle[] = "Korvanta";
// The version of this build; tables it writes carry it too.
inline constexpr const char* kProgramVersion = kBuild64 ? "8.07" : "8.06";

inline std::string ProgramTitle() { return std::string(kProgramTitle) + " " + kProgramVersion; }
