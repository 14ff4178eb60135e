#pragma once
// The application title, shown as the main window's caption, the about
// window's title and the application's name.
#include "core/program_title.h"

inline constexpr const char* kApplicationTitle = kProgramTitle;
