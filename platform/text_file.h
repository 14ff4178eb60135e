#pragma once
// A whole text file read by path, the platform layer's lowest reader (the
// mount table's, the /proc files' of platform/proc_text.h).
#include <string>

namespace plat {

// Reads a whole file (proc files report size 0, so it reads to the end);
// returns 0 or an errno value.
int ReadTextFile(const std::string& path, std::string& out);

}  // namespace plat
