#pragma once
// What the program's search is measured against in the live tests: the
// target read as a plain reader reads it, every page, none passed over; and
// how large the target's memory is, by its status.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/memory_source.h"
#include "core/target_state.h"

namespace testsupport {

// The process source as it was before untouched pages were passed over.
class EveryPageRead : public ProcessMemorySource {
 public:
  EveryPageRead() : ProcessMemorySource(TargetHandle) {}
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override {
    plat::IoResult r = TargetHandle.Read(addr, buf, len);
    if (r.bytes < len && r.error == 0) r.error = EFAULT;
    return r;
  }
  plat::IoResult readLeavingUntouched(std::uint64_t addr, void* buf, std::size_t len,
                                      plat::ProcessHandle::UntouchedRuns& left) override {
    left.clear();
    return read(addr, buf, len);
  }
  void resetBlockCache() override {}
  std::uint64_t untouchedEnd(std::uint64_t addr, std::uint64_t) override { return addr; }
};

// A field of a process's status in KiB ("RssAnon:", "RssShmem:"), of a
// process the test started; -1 when unknown.
inline long StatusKiB(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

}  // namespace testsupport
