#include "platform/trace_right.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/proc_text.h"
#include "platform/process_list.h"

namespace plat {

namespace {

constexpr int kCapSysPtrace = 19;

// The Uid line of a status file: real, effective, saved, file system.
bool ParseUids(const std::string& status, std::uint32_t uids[4]) {
  const std::size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  std::istringstream in(status.substr(at + 5, status.find('\n', at + 1) - at - 5));
  for (int i = 0; i < 4; ++i)
    if (!(in >> uids[i])) return false;
  return true;
}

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

bool ParseCapEff(const std::string& status, std::uint64_t& caps) {
  const std::size_t at = status.find("CapEff:");
  if (at == std::string::npos) return false;
  char* end = nullptr;
  caps = std::strtoull(status.c_str() + at + 7, &end, 16);
  return end != status.c_str() + at + 7;
}

TraceFacts ReadTraceFacts(std::uint32_t targetPid) {
  TraceFacts f;
  f.euid = static_cast<std::uint32_t>(::geteuid());
  std::string status;
  std::uint64_t caps = 0;
  if (ReadTextFile("/proc/self/status", status) == 0 && ParseCapEff(status, caps))
    f.capSysPtrace = (caps >> kCapSysPtrace) & 1;
  std::string scope;
  if (ReadTextFile("/proc/sys/kernel/yama/ptrace_scope", scope) == 0 && !scope.empty())
    f.ptraceScope = std::atoi(scope.c_str());
  if (targetPid != 0) {
    f.targetPid = targetPid;
    std::uint32_t uids[4];
    if (ReadTextFile(ProcPath(targetPid, "status"), status) == 0 && ParseUids(status, uids)) {
      f.targetUidKnown = true;
      f.targetUid = uids[0];
      f.targetUidsEqual = uids[0] == uids[1] && uids[0] == uids[2];
      // A process that may not be dumped (a set-uid program, or one that
      // asked for it) has its /proc files owned by root.
      struct stat st {};
      if (::stat(ProcPath(targetPid, "").c_str(), &st) == 0 && st.st_uid != uids[1])
        f.targetUidsEqual = false;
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
