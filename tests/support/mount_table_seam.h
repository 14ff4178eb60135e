#pragma once
// The mount table the program judges file systems by, replaced for a test
// (testing_hooks::UseMountTable), and the text that tells one mount of this
// process as a user's FUSE file system.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "platform/platform_testing.h"

namespace testsupport {

// Puts a mount table in place of the process's own while it lives.
class ScopedMountTable {
 public:
  explicit ScopedMountTable(std::string text) : previous_(testing_hooks::UseMountTable(std::move(text))) {}
  ~ScopedMountTable() { testing_hooks::UseMountTable(previous_); }
  ScopedMountTable(const ScopedMountTable&) = delete;
  ScopedMountTable& operator=(const ScopedMountTable&) = delete;

 private:
  std::string previous_;
};

// This process's mount table with the mount of id `mount` told as a FUSE
// file system's: what the program then knows of a file on it is what it
// would know of a file a user's server answers for.
inline std::string TableWithMountServed(std::int64_t mount) {
  std::ifstream in("/proc/self/mountinfo");
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const std::size_t dash = line.find(" - ");
    if (std::strtoll(line.c_str(), nullptr, 10) == mount && dash != std::string::npos) {
      const std::size_t end = line.find(' ', dash + 3);
      line = line.substr(0, dash + 3) + "fuse.korv_test" + (end == std::string::npos ? "" : line.substr(end));
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace testsupport
