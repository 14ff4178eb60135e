#include "platform/priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/proc_text.h"
#include "platform/process_list.h"

namespace plat {

namespace {
constexpr int kCapSysNice = 23;
}  // namespace

bool NiceOfPriorityClass(std::uint32_t priorityClass, int& nice) {
  switch (priorityClass) {
    case kIdlePriorityClass: nice = 19; return true;
    case kBelowNormalPriorityClass: nice = 10; return true;
    case kNormalPriorityClass: nice = 0; return true;
    case kAboveNormalPriorityClass: nice = -5; return true;
    case kHighPriorityClass: nice = -10; return true;
    // Short of the top, which is left to the scan workers of that class.
    case kRealtimePriorityClass: nice = -15; return true;
    default: return false;
  }
}

std::vector<int> ThreadIds(int pid) {
  std::vector<int> ids;
  std::error_code ec;
  std::filesystem::directory_iterator it(ProcPath(static_cast<std::uint32_t>(pid), "task"), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* stop = nullptr;
    const long tid = std::strtol(name.c_str(), &stop, 10);
    if (stop != name.c_str() && *stop == '\0' && tid > 0) ids.push_back(static_cast<int>(tid));
  }
  return ids;
}

bool ThreadNice(int tid, int& nice) {
  errno = 0;
  const int v = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (v == -1 && errno != 0) return false;
  nice = v;
  return true;
}

int LowestPermittedNice() {
  ProcessCredentials self;
  if (ReadProcessCredentials(static_cast<std::uint32_t>(::getpid()), self) && ((self.capEff >> kCapSysNice) & 1))
    return -20;
  rlimit lim{};
  if (::getrlimit(RLIMIT_NICE, &lim) != 0) return 20;
  // RLIMIT_NICE n allows nice values down to 20 - n.
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= 40) return -20;
  return 20 - static_cast<int>(lim.rlim_cur);
}

int SetThreadNice(int tid, int current, int wanted) {
  // A refused step is retried one nearer to the current value: as far as
  // the limits allow, never further than asked.
  const int step = wanted < current ? 1 : -1;
  for (int v = wanted; v != current; v += step) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), v) == 0) return v;
    if (errno != EPERM && errno != EACCES) break;
  }
  return current;
}

}  // namespace plat
