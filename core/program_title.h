#pragma once
// The program's name and version: the main window's caption, the about
// window's title and the caption of the messages that speak for the program
// as a whole.
#include "core/build_width.h"

inline constexpr char kProgramTitle[] = "Korvanta";
// The version of this build; tables it writes carry it too.
inline constexpr const char* kProgramVersion = kBuild64 ? "8.07" : "8.06";
