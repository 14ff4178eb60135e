#pragma once
// In place of the Windows debug privilege: whether this program may read and
// write the memory of other processes, and if not, what the user can do.
#include <cstdint>
#include <string>

namespace plat {

struct TraceRight {
  bool ok = false;
  // Empty when ok; else what is missing and how to grant it.
  std::string text;
};

// Facts the check rests on, read from the system; tests fill them by hand.
struct TraceFacts {
  std::uint32_t euid = 0;
  bool capSysPtrace = false;  // CAP_SYS_PTRACE in the effective set
  int ptraceScope = -1;       // kernel.yama.ptrace_scope; -1 when there is no Yama
  // Of a given target (targetPid not 0):
  std::uint32_t targetPid = 0;
  bool targetUidKnown = false;
  std::uint32_t targetUid = 0;  // real, effective and saved uid of the target all equal this
  bool targetUidsEqual = true;  // its real, effective and saved uids agree, and it may be dumped
  bool targetIsDescendant = false;
};

TraceFacts ReadTraceFacts(std::uint32_t targetPid = 0);
// The rule itself.
TraceRight EvaluateTraceRight(const TraceFacts& facts);
// Reads the facts and evaluates them. With targetPid 0: whether processes of
// this user that it did not start can be read.
TraceRight CheckTraceRight(std::uint32_t targetPid = 0);

}  // namespace plat
