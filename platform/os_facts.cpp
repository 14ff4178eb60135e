/*
 * Gathers system facts from uname, the os-release file and the scheduler; each source that fails
 * leaves its fields at their defaults, so the caller gets no error.
 */
#include "platform/os_facts.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace plat {

std::string PrettyNameOf(std::string_view text) {
  std::string result;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    constexpr std::string_view key = "PRETTY_NAME=";
    if (line.substr(0, key.size()) != key) continue;
    std::string_view value = line.substr(key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    // Cleared for each match, so the last PRETTY_NAME line wins, even an empty one.
    result.clear();
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
      char quote = value.front();
      value.remove_prefix(1);
      if (!value.empty() && value.back() == quote) value.remove_suffix(1);
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Only double quotes give the backslash a meaning: "A \"B\"" yields A "B", while
        // single-quoted text keeps its backslashes.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
        result += value[i];
      }
    } else {
      result = value;
    }
  }
  return result;
}

OsFacts ReadOsFacts() {
  OsFacts f;
  struct utsname u {};
  if (::uname(&u) == 0) {
    f.sysname = u.sysname;
    f.release = u.release;
    f.machine = u.machine;
  }
  // The first file that opens settles the name, even when it holds no PRETTY_NAME.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    f.prettyName = PrettyNameOf(text.str());
    break;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) f.processors = static_cast<unsigned>(CPU_COUNT(&set));
  // The affinity call fails with EINVAL where the kernel's CPU mask is larger than cpu_set_t; the
  // online count then stands in, and 0 means unknown.
  if (f.processors == 0) {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    f.processors = n > 0 ? static_cast<unsigned>(n) : 0;
  }
  return f;
}

}  // namespace plat
