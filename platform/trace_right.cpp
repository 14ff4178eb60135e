#include "platform/trace_right.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/proc_text.h"
#include "platform/process_list.h"

namespace plat {

namespace {

constexpr int kCapSysPtrace = 19;

bool IsDescendantOfSelf(std::uint32_t pid) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (int depth = 0; pid > 1 && depth < 4096; ++depth) {
    ProcStat st;
    if (!ReadProcStat(pid, st)) return false;
    if (st.parentPid == self) return true;
    pid = st.parentPid;
  }
  return false;
}

// The safe ways only. A capability on the program would be lent to every
// user who starts it, and it does not even open another user's memory file.
constexpr const char* kStartFromHere =
    "Start the program from Korvanta (Process > Run new process): Korvanta may read the programs it started.";
constexpr const char* kScopeZero =
    "On a machine with one user, allow the programs of one user to read each other with:\n"
    "  sudo sysctl kernel.yama.ptrace_scope=0";
constexpr const char* kAsRoot = "Or run Korvanta as root (sudo).";

}  // namespace

TraceFacts ReadTraceFacts(std::uint32_t targetPid) {
  TraceFacts f;
  f.euid = static_cast<std::uint32_t>(::geteuid());
  ProcessCredentials self;
  if (ReadProcessCredentials(static_cast<std::uint32_t>(::getpid()), self))
    f.capSysPtrace = (self.capEff >> kCapSysPtrace) & 1;
  std::string scope;
  if (ReadTextFile("/proc/sys/kernel/yama/ptrace_scope", scope) == 0 && !scope.empty())
    f.ptraceScope = std::atoi(scope.c_str());
  if (targetPid != 0) {
    f.targetPid = targetPid;
    ProcessCredentials target;
    if (ReadProcessCredentials(targetPid, target)) {
      f.targetUidKnown = true;
      f.targetUid = target.uid[0];
      // A process that may not be dumped (a set-uid program, or one that
      // asked for it) is closed to its own user too.
      f.targetUidsEqual = target.uid[0] == target.uid[1] && target.uid[0] == target.uid[2] &&
                          target.dumpable != ProcessCredentials::Dumpable::No;
    }
    f.targetIsDescendant = IsDescendantOfSelf(targetPid);
  }
  return f;
}

TraceRight EvaluateTraceRight(const TraceFacts& f) {
  TraceRight r;
  if (f.ptraceScope >= 3) {
    r.text = "Reading the memory of other programs is switched off on this system "
             "(kernel.yama.ptrace_scope is 3) and can only be switched on again by a restart "
             "of the system with a lower setting.";
    return r;
  }
  if (f.capSysPtrace) {  // root has it too, unless a container took it away
    r.ok = true;
    return r;
  }
  if (f.ptraceScope == 2) {
    // Even a child may not be read at this setting.
    r.text = std::string("Only administrators may read the memory of other programs here "
                         "(kernel.yama.ptrace_scope is 2).\nRun Korvanta as root (sudo).\n") +
             kScopeZero;
    return r;
  }
  if (f.targetPid != 0 && f.targetUidKnown && (f.targetUid != f.euid || !f.targetUidsEqual)) {
    r.text = "The program belongs to another user: only root may read it.\n"
             "Run it as your own user, or run Korvanta as root (sudo).";
    return r;
  }
  if (f.ptraceScope == 1 && !(f.targetPid != 0 && f.targetIsDescendant)) {
    r.text = std::string("Korvanta may only read programs it started itself (kernel.yama.ptrace_scope is 1).\n") +
             kStartFromHere + "\n" + kScopeZero + "\n" + kAsRoot;
    return r;
  }
  r.ok = true;
  return r;
}

TraceRight CheckTraceRight(std::uint32_t targetPid) {
  return EvaluateTraceRight(ReadTraceFacts(targetPid));
}

}  // namespace plat
