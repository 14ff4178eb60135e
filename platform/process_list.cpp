/*
 * Turns the text under /proc into process records and decides whether a process holds anything
 * beyond a given user's rights. ListProcesses walks the numeric entries, and ReadProcessInfo
 * builds a record from stat, the exe link, the Wine lookup and status, in that order. For rights,
 * ReadStatusFile and ParseStatusCredentials produce a ProcessCredentials, which RightsBeyondUser
 * compares with a UserRights; OwnedBy and KeepsChosenRights rest on that result. The only state
 * kept between calls is the cached rights in WorkingUserRights, under its mutex. A record comes
 * from several separate reads, so the process may change or end between them.
 */
#include "platform/process_list.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <pwd.h>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "platform/asking_user.h"
#include "platform/binary_type.h"
#include "platform/maps_line.h"
#include "platform/proc_text.h"
#include "platform/target_header.h"

namespace plat {

namespace {

constexpr std::uint32_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// At least one character must stand before the suffix: "a.exe" passes, a bare ".exe" does not.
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

// Whether the mapping of a file's start holds a 32- or 64-bit executable,
// by its headers in the process's memory: the file itself is never opened
// (it may wait on its file system, or be a device or a link the process
// chose), and a page the process never touched is not read.
bool IsPeImage(PresentPages& memory, const MapsLine& m) {
  const BinaryType t = MappedBinaryType(memory, m.start, m.end, nullptr);
  return t == BinaryType::Bit32 || t == BinaryType::Bit64;
}

}  // namespace

std::string FileNamePart(const std::string& path) {
  // Backslashes count because argv[0] of a Wine program may be a Windows path: "C:\games\foo.exe"
  // gives "foo.exe". A path that ends in a separator gives an empty name.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the name from the first '(' to the last ')', so "7 (a) b) S 1 ..." gives comm "a) b",
// state 'S' and parent 1. Splitting the whole text at blanks would shift every later field for
// such a name. On false, st may already hold the fields read so far.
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
      // The start time is the last field needed, and reaching it is the only way to succeed; a
      // text that ends earlier returns false.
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

ProcessCredentials PlainCredentials(std::uint32_t uid, std::uint32_t euid, std::uint32_t gid) {
  ProcessCredentials c;
  c.uid[0] = uid;
  // The order is real, effective, saved, file-system, as in the status file; the last two follow
  // the effective id. The capability masks keep their default of zero.
  c.uid[1] = c.uid[2] = c.uid[3] = euid;
  for (std::uint32_t& g : c.gid) g = gid;
  c.dumpable = ProcessCredentials::Dumpable::Yes;
  return c;
}

namespace {

// The line "Key:" of a status text (the last one: a name cannot hold a line
// end), without its key. Read for every write into the target: no copies.
bool StatusLine(std::string_view text, std::string_view key, std::string_view& value) {
  bool found = false;
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a line end runs to the end of the text; at then moves past the size and
    // the loop stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    // The colon must follow the key directly, so a longer key that starts with the same letters
    // does not match. The size test comes first to keep line[key.size()] in range. The value is a
    // view into text and lives no longer than it.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      value = line.substr(key.size() + 1);
      found = true;
    }
    at = end + 1;
  }
  return found;
}

// The next blank-separated word of a line.
std::string_view NextWord(std::string_view& line) {
  // On a line with nothing but blanks left, both positions become the line's size: the word is
  // empty and the line is used up, so callers must check for an empty word.
  const std::size_t start = std::min(line.find_first_not_of(" \t"), line.size());
  const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
  const std::string_view word = line.substr(start, end - start);
  line.remove_prefix(end);
  return word;
}

// Needs four whole decimal words; on failure ids may be partly overwritten, so callers pass a
// scratch object.
bool FourIds(std::string_view text, std::string_view key, std::uint32_t (&ids)[4]) {
  std::string_view line;
  if (!StatusLine(text, key, line)) return false;
  for (std::uint32_t& id : ids) {
    const std::string_view word = NextWord(line);
    unsigned long long v = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), v);
    // The value is parsed in a wider type, so 4294967296 is refused here instead of wrapping to 0,
    // which is root. Refusing kNoUser keeps a parsed id distinct from an unknown one.
    if (word.empty() || error != std::errc() || end != word.data() + word.size() || v >= kNoUser) return false;
    id = static_cast<std::uint32_t>(v);
  }
  return true;
}

bool CapabilityMask(std::string_view text, std::string_view key, std::uint64_t& mask) {
  std::string_view line;
  if (!StatusLine(text, key, line)) return false;
  const std::string_view hex = NextWord(line);
  // Sixteen hex digits fill the 64-bit mask; a longer word is refused. The end check below also
  // refuses trailing characters.
  if (hex.empty() || hex.size() > 16) return false;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), mask, 16);
  return error == std::errc() && end == hex.data() + hex.size();
}

// Returns an empty list, and leaves primary as it was, when the user has no passwd entry. The
// strings of pw point into buf, so buf must outlive the getgrouplist calls.
std::vector<std::uint32_t> GroupsOf(std::uint32_t uid, std::uint32_t& primary) {
  std::vector<std::uint32_t> out;
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) != 0 || !found) return out;
  primary = pw.pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // A negative result means that the array was too small, and count then holds the number needed:
  // with 70 groups the first call fails at 64 and the second gets room for 70. If that fails too,
  // count becomes 0 and only the primary group is returned.
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) count = 0;
  }
  out.assign(groups.begin(), groups.begin() + count);
  out.push_back(pw.pw_gid);
  return out;
}

}  // namespace

bool ReadStatusFile(std::uint32_t pid, StatusFile& file) {
  file = StatusFile{};
  const int fd = ::open(ProcPath(pid, "status").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The owner is the one the kernel gave the file as it was opened.
  struct stat st {};
  // Asked of the open descriptor, so owner and text belong to the same process even if the pid is
  // reused meanwhile. If it fails, the owner stays kNoUser and dumpability later reads as Unknown.
  if (::fstat(fd, &st) == 0) {
    file.ownerUid = static_cast<std::uint32_t>(st.st_uid);
    file.ownerGid = static_cast<std::uint32_t>(st.st_gid);
  }
  char buf[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      file.text.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only a read of 0 bytes, the end of the file, is success; after an error the text may be cut
    // short.
    ok = n == 0;
    break;
  }
  ::close(fd);
  return ok;
}

// Works on a local copy, so c changes only when all four lines were parsed.
bool ParseStatusCredentials(const StatusFile& file, ProcessCredentials& c) {
  ProcessCredentials r;
  const std::string& text = file.text;
  if (!FourIds(text, "Uid", r.uid) || !FourIds(text, "Gid", r.gid) || !CapabilityMask(text, "CapPrm", r.capPrm) ||
      !CapabilityMask(text, "CapEff", r.capEff))
    return false;
  // The kernel gives a dumpable process's files its effective user and
  // group, a non-dumpable one's root's (of its user namespace: a process in
  // a namespace of the user's own, which the user is let into). Without
  // memory (no "VmSize" line) every process's are root's: nothing is known.
  std::string_view vm;
  using Dumpable = ProcessCredentials::Dumpable;
  // With effective ids 1000 and 1000, an owner of 1000:1000 gives Yes and 0:0 gives No. Both user
  // and group must match.
  if (file.ownerUid == kNoUser || !StatusLine(text, "VmSize", vm)) r.dumpable = Dumpable::Unknown;
  else if (file.ownerUid == r.uid[1] && file.ownerGid == r.gid[1]) r.dumpable = Dumpable::Yes;
  else r.dumpable = Dumpable::No;
  c = r;
  return true;
}

bool ReadProcessCredentials(std::uint32_t pid, ProcessCredentials& c) {
  StatusFile file;
  return ReadStatusFile(pid, file) && ParseStatusCredentials(file, c);
}

UserRights WorkingUserRights() {
  // The group database is asked again only for another user.
  static std::mutex lock;
  static UserRights kept;
  static bool have = false;
  const std::uint32_t user = WorkingUser();
  const std::lock_guard<std::mutex> guard(lock);
  if (have && kept.uid == user) return kept;
  UserRights r;
  r.uid = user;
  if (user == kNoUser) {
    // Nobody: no process is theirs.
  } else if (user == static_cast<std::uint32_t>(::getuid())) {
    // This program is the user's own process: its groups and capabilities
    // are what the user's processes hold.
    r.groups.push_back(static_cast<std::uint32_t>(::getgid()));
    const int n = ::getgroups(0, nullptr);
    // The first call only asks for the count; the list is used only if the second call returns the
    // same number.
    std::vector<gid_t> g(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0 && ::getgroups(n, g.data()) == n) r.groups.insert(r.groups.end(), g.begin(), g.end());
    // Root's processes may hold every capability (a root login).
    ProcessCredentials self;
    // The mask joins permitted and effective, as RightsBeyondUser does for the process it judges.
    // If the own status cannot be read, it stays 0 and any capability counts as beyond the user.
    if (user == 0) r.caps = ~0ull;
    else if (ReadProcessCredentials(static_cast<std::uint32_t>(::getpid()), self)) r.caps = self.capPrm | self.capEff;
  } else {
    // The user who asked for root: that user's groups, and no capability.
    std::uint32_t primary = kNoUser;
    // If the lookup finds no such user the list stays empty, and every group id then counts as
    // beyond the user.
    r.groups = GroupsOf(user, primary);
  }
  kept = r;
  have = true;
  return r;
}

// Returns 0 only when nothing is beyond the user. For user 1000, the user ids 1000, 1000, 0, 1000
// set only kBeyondSavedUser among the user bits: the process runs as the user now but can take id
// 0 back.
unsigned RightsBeyondUser(const ProcessCredentials& c, const UserRights& user) {
  // Must come first: ids that were never read are kNoUser too and would compare equal to an
  // unknown user.
  if (user.uid == kNoUser) return kBeyondOtherUser;
  unsigned beyond = 0;
  if (c.uid[0] != user.uid || c.uid[1] != user.uid) beyond |= kBeyondOtherUser;
  if (c.uid[2] != user.uid || c.uid[3] != user.uid) beyond |= kBeyondSavedUser;
  // Root's own groups, capabilities and a closed process add nothing to
  // what root may do.
  if (user.uid == 0) return beyond;
  for (const std::uint32_t g : c.gid)
    if (std::find(user.groups.begin(), user.groups.end(), g) == user.groups.end()) beyond |= kBeyondGroup;
  // Keeps the bits the user lacks: a process mask of 0x5 against user caps of 0x1 leaves 0x4, so
  // the flag is set.
  if (((c.capEff | c.capPrm) & ~user.caps) != 0) beyond |= kBeyondCapabilities;
  // Unknown counts as closed here; KeepsChosenRights replaces it first where an earlier state is
  // known.
  if (c.dumpable != ProcessCredentials::Dumpable::Yes) beyond |= kBeyondNotDumpable;
  return beyond;
}

bool OwnedBy(const ProcessCredentials& c, const UserRights& user) { return RightsBeyondUser(c, user) == 0; }

bool OwnedByUser(const ProcessCredentials& c) { return OwnedBy(c, WorkingUserRights()); }

namespace {

// Leaves dumpable out, unlike operator==, because both callers judge it by rules of their own.
bool SameIdsAndCapabilities(const ProcessCredentials& a, const ProcessCredentials& b) {
  return std::equal(std::begin(a.uid), std::end(a.uid), std::begin(b.uid)) &&
         std::equal(std::begin(a.gid), std::end(a.gid), std::begin(b.gid)) && a.capEff == b.capEff &&
         a.capPrm == b.capPrm;
}

}  // namespace

bool KeepsChosenRights(const ProcessCredentials& was, const ProcessCredentials& now, const UserRights& user) {
  using Dumpable = ProcessCredentials::Dumpable;
  // A process that is ending reads as of unknown dumpability: no news.
  const bool closedSince = now.dumpable == Dumpable::No && was.dumpable != Dumpable::No;
  // Unchanged rights pass without asking whether they are the user's own, so a process chosen
  // while it belonged to someone else stays chosen. A change from Yes or Unknown to No is the
  // exception and is judged below.
  if (SameIdsAndCapabilities(was, now) && !closedSince) return true;
  ProcessCredentials judged = now;
  // Without this, a process that changed an id while its dumpability reads as Unknown would fail
  // OwnedBy on that alone, except for root.
  if (judged.dumpable == Dumpable::Unknown) judged.dumpable = was.dumpable;
  return OwnedBy(judged, user);
}

bool SameRightsAfterExec(const ProcessCredentials& was, const ProcessCredentials& now) {
  return SameIdsAndCapabilities(was, now) && now.dumpable == ProcessCredentials::Dumpable::Yes;
}

// For working user 1000, real 1000 with effective 0 shows 0, and real 0 with effective 1000 also
// shows 0, so a foreign id on either side is what gets shown.
std::uint32_t ShownOwner(std::uint32_t uid, std::uint32_t euid) { return euid != WorkingUser() ? euid : uid; }

bool ProcessOfUser(std::uint32_t pid) {
  ProcessCredentials c;
  return pid != 0 && ReadProcessCredentials(pid, c) && OwnedByUser(c);
}

std::string UserName(std::uint32_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(4096);
  // The name points into buf; the return copies it into a string before buf goes away.
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name &&
      *pw.pw_name)
    return pw.pw_name;
  return std::to_string(uid);
}

std::string GroupName(std::uint32_t gid) {
  group gr{};
  group* found = nullptr;
  // The buffer must also hold the group's member list; an entry that does not fit fails the lookup
  // and the number is returned.
  std::vector<char> buf(16384);
  if (::getgrgid_r(static_cast<gid_t>(gid), &gr, buf.data(), buf.size(), &found) == 0 && found && gr.gr_name &&
      *gr.gr_name)
    return gr.gr_name;
  return std::to_string(gid);
}

std::string WineExePath(std::uint32_t pid, const std::string& exeName) {
  std::string cmdline;
  ReadTextFile(ProcPath(pid, "cmdline"), cmdline);
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  // Skips the costly maps scan unless the executable's name starts with "wine" or argv[0] ends in
  // ".exe".
  if (exeName.rfind("wine", 0) != 0 && !EndsWithExe(argv0)) return {};

  std::string maps;
  if (ReadTextFile(ProcPath(pid, "maps"), maps) == 0) {
    const std::string wanted = Lower(FileNamePart(argv0));
    std::string first;
    PresentPages memory(pid);
    std::istringstream in(maps);
    std::string line;
    MapsLine m;
    while (std::getline(in, line)) {
      // Headers sit at the start of a file, so only readable mappings at offset 0 count; inode 0
      // means that no file is behind the mapping.
      if (!ParseMapsLine(line, m) || m.offset != 0 || m.inode == 0 || !m.read || !EndsWithExe(m.path)) continue;
      // A path equal to first has already passed the image check and failed the name match, so its
      // memory is not looked at again.
      if (m.path == first || !IsPeImage(memory, m)) continue;
      // An image named like argv[0] wins over one mapped earlier: for "C:\games\Foo.EXE", a mapped
      // "/srv/games/foo.exe" is returned even if another .exe came before it. Without a match, the
      // first image found is used.
      if (Lower(FileNamePart(m.path)) == wanted) return m.path;
      if (first.empty()) first = m.path;
    }
    if (!first.empty()) return first;
  }
  return EndsWithExe(argv0) ? argv0 : std::string();
}

// Leaves info untouched on false. Once stat has been read, an unreadable link or status file only
// leaves its fields at their defaults, and the result is still true.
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
  // Runs after the link is read because it needs that file name; for a Wine program the link names
  // the loader, so the .exe replaces it before info.name is derived.
  const std::string wine = WineExePath(pid, FileNamePart(info.exePath));
  if (!wine.empty()) info.exePath = wine;
  info.name = info.exePath.empty() ? st.comm : FileNamePart(info.exePath);
  StatusFile status;
  if (ReadStatusFile(pid, status) && ParseStatusCredentials(status, info.creds)) {
    info.uid = info.creds.uid[0];
    info.euid = info.creds.uid[1];
  }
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
    // The whole entry name must be digits, since /proc also holds entries that are not processes.
    if (*end != '\0') continue;
    ProcessInfo info;
    // A process that ended since readdir returned its entry fails here and is left out.
    if (ReadProcessInfo(static_cast<std::uint32_t>(pid), info)) list.push_back(std::move(info));
  }
  ::closedir(dir);
  // readdir promises no order, so the ascending pids come from this sort.
  std::sort(list.begin(), list.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return list;
}

}  // namespace plat
