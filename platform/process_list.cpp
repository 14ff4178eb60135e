#include "platform/process_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "platform/asking_user.h"
#include "platform/binary_type.h"
#include "platform/maps_line.h"
#include "platform/proc_text.h"

namespace plat {

namespace {

constexpr std::uint32_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

bool EndsWithExe(const std::string& s) {
  if (s.size() < 5) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsPeImage(std::uint32_t pid, const std::string& path) {
  // The file as the target sees it (its mount namespace), else as we do.
  BinaryType t = BinaryTypeOfFile(ProcPath(pid, "root") + path);
  if (t == BinaryType::Unknown) t = BinaryTypeOfFile(path);
  return t == BinaryType::Bit32 || t == BinaryType::Bit64;
}

}  // namespace

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ParseProcStat(const std::string& text, ProcStat& st) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  st.comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string tok;
  // Fields after the name, numbered from 3 (state) on.
  for (int field = 3; field <= 22 && (rest >> tok); ++field) {
    switch (field) {
      case 3: st.state = tok[0]; break;
      case 4: st.parentPid = static_cast<std::uint32_t>(std::strtoul(tok.c_str(), nullptr, 10)); break;
      case 9: st.flags = static_cast<std::uint32_t>(std::strtoul(tok.c_str(), nullptr, 10)); break;
      case 22:
        st.startTime = std::strtoull(tok.c_str(), nullptr, 10);
        return true;
      default: break;
    }
  }
  return false;
}

bool ReadProcStat(std::uint32_t pid, ProcStat& st) {
  std::string text;
  if (ReadTextFile(ProcPath(pid, "stat"), text) != 0) return false;
  return ParseProcStat(text, st);
}

bool ParseStatusUsers(const std::string& text, std::uint32_t& uid, std::uint32_t& euid) {
  std::size_t at = text.rfind("\nUid:");
  if (at == std::string::npos) {
    if (text.compare(0, 4, "Uid:") != 0) return false;
    at = 0;
  } else {
    ++at;
  }
  std::size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  std::istringstream line(text.substr(at + 4, end - (at + 4)));
  unsigned long long real = 0, effective = 0;
  if (!(line >> real >> effective) || real >= kNoUser || effective >= kNoUser) return false;
  uid = static_cast<std::uint32_t>(real);
  euid = static_cast<std::uint32_t>(effective);
  return true;
}

bool ReadProcessUsers(std::uint32_t pid, std::uint32_t& uid, std::uint32_t& euid) {
  std::string text;
  if (ReadTextFile(ProcPath(pid, "status"), text) != 0) return false;
  return ParseStatusUsers(text, uid, euid);
}

bool OwnedByUser(std::uint32_t uid, std::uint32_t euid) {
  const std::uint32_t user = WorkingUser();
  return uid == user && euid == user;
}

std::uint32_t ShownOwner(std::uint32_t uid, std::uint32_t euid) { return euid != WorkingUser() ? euid : uid; }

bool ProcessOfUser(std::uint32_t pid) {
  std::uint32_t uid = kNoUser, euid = kNoUser;
  return pid != 0 && ReadProcessUsers(pid, uid, euid) && OwnedByUser(uid, euid);
}

std::string UserName(std::uint32_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(4096);
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name &&
      *pw.pw_name)
    return pw.pw_name;
  return std::to_string(uid);
}

std::string WineExePath(std::uint32_t pid, const std::string& exeName) {
  std::string cmdline;
  ReadTextFile(ProcPath(pid, "cmdline"), cmdline);
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (exeName.rfind("wine", 0) != 0 && !EndsWithExe(argv0)) return {};

  std::string maps;
  if (ReadTextFile(ProcPath(pid, "maps"), maps) == 0) {
    const std::string wanted = Lower(FileNamePart(argv0));
    std::string first;
    std::istringstream in(maps);
    std::string line;
    MapsLine m;
    while (std::getline(in, line)) {
      if (!ParseMapsLine(line, m) || m.offset != 0 || m.inode == 0 || !EndsWithExe(m.path)) continue;
      if (m.path == first || !IsPeImage(pid, m.path)) continue;
      if (Lower(FileNamePart(m.path)) == wanted) return m.path;
      if (first.empty()) first = m.path;
    }
    if (!first.empty()) return first;
  }
  return EndsWithExe(argv0) ? argv0 : std::string();
}

bool ReadProcessInfo(std::uint32_t pid, ProcessInfo& info) {
  ProcStat st;
  // Kernel threads and ended processes (zombies) cannot be targets.
  if (!ReadProcStat(pid, st) || (st.flags & kKernelThreadFlag) != 0 || st.state == 'Z' || st.state == 'X')
    return false;
  info = ProcessInfo{};
  info.pid = pid;
  info.parentPid = st.parentPid;
  info.startTime = st.startTime;
  std::string exe;
  if (ReadLink(ProcPath(pid, "exe"), exe) == 0) {
    StripDeletedSuffix(exe);
    info.exePath = exe;
  }
  const std::string wine = WineExePath(pid, FileNamePart(info.exePath));
  if (!wine.empty()) info.exePath = wine;
  info.name = info.exePath.empty() ? st.comm : FileNamePart(info.exePath);
  ReadProcessUsers(pid, info.uid, info.euid);
  return true;
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> list;
  DIR* dir = ::opendir("/proc");
  if (!dir) return list;
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (!std::isdigit(static_cast<unsigned char>(n[0]))) continue;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(n, &end, 10);
    if (*end != '\0') continue;
    ProcessInfo info;
    if (ReadProcessInfo(static_cast<std::uint32_t>(pid), info)) list.push_back(std::move(info));
  }
  ::closedir(dir);
  std::sort(list.begin(), list.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return list;
}

}  // namespace plat
