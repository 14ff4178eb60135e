#pragma once
// The program's title: the main window's caption and the caption of the
// messages that speak for the program as a whole.
inline constexpr char kProgramTitle[] = "Kor*va*nta";
