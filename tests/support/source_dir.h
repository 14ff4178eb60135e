#pragma once
// Paths of the checkout that the build wrote into the test programs (the
// source tree's data and fixtures, plugins the build made). The test
// command's run without rights may run the programs from a copy of the tree
// that another user can read, where the checkout is closed to that user:
// $KORVANTA_TREE names the checkout and $KORVANTA_TREE_COPY the copy.
#include <cstdlib>
#include <string>

namespace testsupport {

inline std::string Relocated(const std::string& built) {
  const char* tree = std::getenv("KORVANTA_TREE");
  const char* copy = std::getenv("KORVANTA_TREE_COPY");
  if (!tree || !*tree || !copy || !*copy) return built;
  const std::string from = tree;
  if (built.compare(0, from.size(), from) != 0 || (built.size() > from.size() && built[from.size()] != '/'))
    return built;
  return copy + built.substr(from.size());
}

// The source tree; the program's CMakeLists defines KORV_SOURCE_DIR.
inline std::string SourceDir() { return Relocated(KORV_SOURCE_DIR); }

}  // namespace testsupport
