/*
 * Derives the program folder and base name from the executable's path, and tests whether a name is
 * a plain file name.
 */
#include "core/program_folder.h"

#include <cstdlib>

std::string ProgramDir;
std::string ExeBaseName;

std::string BaseNameOf(const std::string& fileName) {
  auto dot = fileName.rfind('.');
  // A leading dot starts no extension: ".cfg" stays whole.
  if (dot == std::string::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

void InitProgramPaths(const std::string& exePath) {
  auto slash = exePath.rfind('/');
  std::string dir = slash == std::string::npos ? std::string("./") : exePath.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
  if (const char* over = std::getenv("KORVANTA_PROGRAM_DIR"); over && *over) {
    dir = over;
    if (dir.back() != '/') dir += '/';
  }
  ProgramDir = dir;
  ExeBaseName = BaseNameOf(file);
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}
