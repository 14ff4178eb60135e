#pragma once
// Hooks that only tests use: they replace a clock, a source of facts or a
// guard of the running program. Production code never calls these.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/process_list.h"

struct TAddressSpace;

namespace testing_hooks {

// The region and module builds read this space in place of the live
// target's and count it as open (nullptr: the live target again). The space
// must outlive its use. Like every hook here that a test sets for a while,
// it returns what it replaced, and notes it among the installed ports.
const TAddressSpace* UseRecordedTargetSpace(const TAddressSpace* space);
// Milliseconds of a steady clock for the module list's build times and the
// signature rescan interval.
extern std::uint64_t (*RegionClock)();

// The running processes the process list is built from (empty: /proc).
using ProcessLister = std::function<std::vector<plat::ProcessInfo>()>;
ProcessLister InstallProcessLister(ProcessLister lister);
// The program's own process id, which the list never shows (0: the real one).
std::uint32_t SetOwnProcessId(std::uint32_t pid);

// Lets SaveConfig write again after LoadConfig rejected a damaged file.
void ResetConfigSaveBlock();

}  // namespace testing_hooks
