#pragma once
// The program folder (ending in "/") and the base name that names the
// program's own files (settings ".cfg", emulator definitions ".emul", ...).
#include <string>

extern std::string ProgramDir;
extern std::string ExeBaseName;

// The file name less its extension when it has one: "korvanta" stays
// "korvanta", "korvanta.exe" gives "korvanta".
std::string BaseNameOf(const std::string& fileName);

// Sets ProgramDir and ExeBaseName from the executable's path. The environment
// variable KORVANTA_PROGRAM_DIR, when set, names another program folder (tests
// and installs that keep data apart from the binary). It cannot lend rights:
// a program started with extra rights refuses to run before this is read.
void InitProgramPaths(const std::string& exePath);

// Whether name is the plain name of one file in one of the program's folders
// (a language, a manual): not empty, no "/" or "\\", not "." or "..", no
// control characters. Names that come from settings, the command line or a
// descriptor file are taken only when they are.
bool IsPlainName(const std::string& name);
