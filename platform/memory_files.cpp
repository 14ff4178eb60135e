#include "platform/memory_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string_view>
#include <system_error>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/platform_testing.h"
#include "platform/proc_text.h"
#include "platform/untouched_windows.h"

namespace plat {

namespace {

std::int64_t SteadyNs() { return WindowClockNs(); }

// A file this pass does not look at again: read whole.
bool Final(FileSight sight) {
  return sight == FileSight::Leased || sight == FileSight::PathNotLocal || sight == FileSight::Unseen;
}

// What one look at a file holds: up to so many runs of data, for so long
// (the process goes on writing its memory): as the page map's scan is kept.
constexpr std::size_t kDataRunsAtOnce = 1024;
constexpr std::int64_t kWindowFreshNs = 20'000'000;
// A look that cost more is kept so many times its cost: on a slow machine a
// look would otherwise be made again every block or two.
constexpr std::int64_t kWindowTrustPerCost = 10;

#ifndef SYS_openat2
#define SYS_openat2 437
#endif
struct OpenHow {
  std::uint64_t flags, mode, resolve;
};
constexpr std::uint64_t kResolveNoXdev = 0x01, kResolveNoMagicLinks = 0x02, kResolveNoSymlinks = 0x04;

}  // namespace

std::vector<WalkStep> LocalPathWalk(const std::vector<MountEntry>& mounts, const std::string& path,
                                    std::uint32_t devMajor, std::uint32_t devMinor) {
  if (path.size() < 2 || path[0] != '/') return {};
  // The mount on top of the stack of mounts on `point` that starts at m.
  auto top = [&](const MountEntry* m) {
    for (bool more = true; more;) {
      more = false;
      for (const MountEntry& c : mounts)
        if (c.parent == m->id && c.id != m->id && c.point == m->point) {
          m = &c;
          more = true;
          break;
        }
    }
    return m;
  };
  // The root: the mount on "/" whose parent is not itself on "/".
  const MountEntry* at = nullptr;
  for (const MountEntry& m : mounts) {
    if (m.point != "/") continue;
    const bool parentOnRoot = std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& p) {
      return p.id == m.parent && p.id != m.id && p.point == "/";
    });
    if (!parentOnRoot) {
      at = top(&m);
      break;
    }
  }
  if (!at) return {};
  std::vector<WalkStep> steps{{0, at->id}};
  std::string prefix;
  std::size_t pos = 1, parts = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(pos, slash - pos);
    // A canonical path, as the kernel writes it: no empty, "." or ".." part.
    if (part.empty() || part == "." || part == "..") return {};
    prefix += "/" + part;
    ++parts;
    // A mount on this place of the walk's current mount: the walk goes on in it.
    for (const MountEntry& m : mounts)
      if (m.parent == at->id && m.id != at->id && m.point == prefix) {
        at = top(&m);
        if (!LocalFileSystem(at->fsType)) return {};
        steps.push_back({parts, at->id});
        break;
      }
    pos = slash + 1;
  }
  if (at->fsType != "tmpfs" || at->devMajor != devMajor || at->devMinor != devMinor) return {};
  return steps;
}

bool PathWalkStaysLocal(const std::vector<MountEntry>& mounts, const std::string& path, std::uint32_t devMajor,
                        std::uint32_t devMinor) {
  return !LocalPathWalk(mounts, path, devMajor, devMinor).empty();
}

std::vector<LeaseKey> BlockingLeases(const std::string& locks) {
  std::vector<LeaseKey> out;
  std::size_t pos = 0;
  while (pos < locks.size()) {
    std::size_t nl = locks.find('\n', pos);
    if (nl == std::string::npos) nl = locks.size();
    // Most lines are other kinds of locks: only a lease's is split.
    const std::string_view line(locks.data() + pos, nl - pos);
    if (line.find("LEASE") == std::string_view::npos && line.find("DELEG") == std::string_view::npos) {
      pos = nl + 1;
      continue;
    }
    std::vector<std::string> f = SplitFields(locks.substr(pos, nl - pos));
    pos = nl + 1;
    // "N: KIND STATE TYPE PID MAJOR:MINOR:INODE START END"; a waiter's
    // line has "->" after the number.
    std::size_t k = 1;
    if (k < f.size() && f[k] == "->") ++k;
    if (k >= f.size() || (f[k] != "LEASE" && f[k] != "DELEG")) continue;
    const std::string state = k + 1 < f.size() ? f[k + 1] : "", type = k + 2 < f.size() ? f[k + 2] : "";
    if (state == "ACTIVE" && type == "READ") continue;
    for (std::size_t i = k + 1; i < f.size(); ++i) {
      unsigned major = 0, minor = 0;
      unsigned long long ino = 0;
      char rest = 0;
      if (std::sscanf(f[i].c_str(), "%x:%x:%llu%c", &major, &minor, &ino, &rest) == 3) {
        out.push_back({major, minor, ino});
        break;
      }
    }
  }
  return out;
}

bool LeaseBlocksReading(const std::string& locks, std::uint32_t devMajor, std::uint32_t devMinor,
                        std::uint64_t inode) {
  const std::vector<LeaseKey> leases = BlockingLeases(locks);
  return std::any_of(leases.begin(), leases.end(), [&](const LeaseKey& k) {
    return k.devMajor == devMajor && k.devMinor == devMinor && k.inode == inode;
  });
}

// One reading of /proc/locks, made by a thread of its own: the kernel makes
// the file under the machine's lock of every file lock, a page per read,
// each from the list's start (100,000 locks of another user's take most of a
// second, on a busy machine several, in a sleep no signal ends). Whoever
// waits for it waits while it goes on, up to a bound.
struct LocksReading {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool answered = false;  // read whole within the bound
  std::vector<LeaseKey> leases;
  std::string file;  // /proc/locks, or a test's
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // When the kernel last gave it a page.
  std::atomic<std::int64_t> progressNs{std::chrono::steady_clock::now().time_since_epoch().count()};
};

namespace {

std::atomic<std::uint64_t> g_locksReads{0};

// What one reading takes at most: so many bytes (about 140,000 locks); so
// long without a page from the kernel, and so long in all, for those who
// wait for it. A file whose leases are not known by then is read as it is
// (which adds the pages of its holes to it): a reading that goes on is
// waited for, as a file read whole can be the size of the machine's memory.
constexpr std::size_t kLocksBytesAtMost = 8u << 20;
constexpr auto kLocksStall = std::chrono::milliseconds(1000);
constexpr auto kLocksWaitAtMost = std::chrono::milliseconds(5000);

void ReadLocks(const std::shared_ptr<LocksReading>& reading) {
  g_locksReads.fetch_add(1);
  std::string text;
  bool whole = false;
  const int fd = ::open(reading->file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Without file locking in the kernel there is no lease to break.
    whole = errno == ENOENT;
  } else {
    std::vector<char> buf(64 * 1024);
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        whole = true;
        break;
      }
      text.append(buf.data(), static_cast<std::size_t>(n));
      reading->progressNs.store(std::chrono::steady_clock::now().time_since_epoch().count());
      if (text.size() > kLocksBytesAtMost) break;
    }
    ::close(fd);
  }
  std::vector<LeaseKey> leases;
  if (whole) leases = BlockingLeases(text);
  const std::lock_guard<std::mutex> hold(reading->lock);
  reading->finished = true;
  reading->answered = whole;
  reading->leases = std::move(leases);
  reading->done.notify_all();
}

}  // namespace

bool KernelShmMount(std::uint32_t& devMajor, std::uint32_t& devMinor, std::int64_t& mountId) {
  struct Known {
    bool ok = false;
    std::uint32_t major = 0, minor = 0;
    std::int64_t mount = -1;
  };
  static const Known known = [] {
    Known k;
#ifdef SYS_memfd_create
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "korvanta-shm", 1u /* MFD_CLOEXEC */));
    if (fd < 0) return k;
    struct stat st {};
    std::string info;
    std::uint64_t inode = 0;
    if (::fstat(fd, &st) == 0 && ReadTextFile("/proc/self/fdinfo/" + std::to_string(fd), info) == 0 &&
        ParseFdInfo(info, k.mount, inode)) {
      k.ok = true;
      k.major = major(st.st_dev);
      k.minor = minor(st.st_dev);
    }
    ::close(fd);
#endif
    return k;
  }();
  devMajor = known.major;
  devMinor = known.minor;
  mountId = known.mount;
  return known.ok;
}

const char* FileSightText(FileSight sight) {
  switch (sight) {
    case FileSight::NotLooked: return "not looked at";
    case FileSight::MappedFiles: return "through the process's mapped files";
    case FileSight::Descriptor: return "through a descriptor the process holds";
    case FileSight::Path: return "by its path";
    case FileSight::PageTable: return "by the process's page table, the file not opened";
    case FileSight::Leased: return "read: a lease on it would be broken by an open";
    case FileSight::PathNotLocal: return "read: its path passes through a file system that may wait";
    case FileSight::Unseen: return "read: no way to see it";
  }
  return "";
}

MemoryFiles::MemoryFiles(std::uint32_t pid, bool mappedFilesShown) : pid_(pid), mappedFilesShown_(mappedFilesShown) {
  shmKnown_ = KernelShmMount(shmMajor_, shmMinor_, shmMount_);
  std::string text;
  if (ReadTextFile("/proc/self/mountinfo", text) == 0)
    for (MountEntry& m : ParseMountInfo(text)) mounts_[m.id] = std::move(m);
  // The process may live in other mounts (a container): its own table.
  if (ReadTextFile(ProcPath(pid, "mountinfo"), text) == 0)
    for (MountEntry& m : ParseMountInfo(text)) mounts_.emplace(m.id, std::move(m));
}

MemoryFiles::~MemoryFiles() = default;

bool MemoryFiles::MemoryDevice(std::uint32_t devMajor, std::uint32_t devMinor) const {
  if (shmKnown_ && devMajor == shmMajor_ && devMinor == shmMinor_) return true;
  for (const auto& [id, m] : mounts_)
    if (m.fsType == "tmpfs" && m.devMajor == devMajor && m.devMinor == devMinor) return true;
  return false;
}

int MemoryFiles::LookAt(const std::string& name, const MappedFile& m, int* openError) const {
  const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
  if (openError) *openError = fd < 0 ? errno : 0;
  return Checked(fd, m);
}

int MemoryFiles::Checked(int fd, const MappedFile& m) const {
  if (fd < 0) return -1;
  // Only on a mount of the system's memory is a stat sure not to wait.
  struct stat st {};
  if (!OnMemoryMount(fd, m.devMajor, m.devMinor) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      major(st.st_dev) != m.devMajor || minor(st.st_dev) != m.devMinor ||
      static_cast<std::uint64_t>(st.st_ino) != m.inode) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int MemoryFiles::WalkTo(const std::string& path, const std::vector<WalkStep>& steps) const {
  // Part by part from the root, no link followed, and into no mount but
  // the ones the table showed: a mount made on the way since (a FUSE file
  // system over the target's folder) is refused, never entered, so no
  // lookup waits on its server.
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || MountIdOf(dir) != steps.front().mount) {
    if (dir >= 0) ::close(dir);
    return -1;
  }
  std::size_t next = 1, parts = 0, pos = 1;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    ++parts;
    // Where the table showed a mount, the walk goes into it, and only if
    // the mount it comes to is that one (O_PATH: entering a mount's root
    // asks its file system nothing).
    const bool crossing = next < steps.size() && steps[next].parts == parts;
    OpenHow how{O_PATH | O_NOFOLLOW | O_CLOEXEC, 0,
                kResolveNoSymlinks | kResolveNoMagicLinks | (crossing ? 0 : kResolveNoXdev)};
    const int fd = static_cast<int>(::syscall(SYS_openat2, dir, part.c_str(), &how, sizeof how));
    ::close(dir);
    if (fd < 0) return -1;
    if (crossing && MountIdOf(fd) != steps[next++].mount) {
      ::close(fd);
      return -1;
    }
    dir = fd;
  }
  return dir;
}

bool MemoryFiles::MemoryMount(std::int64_t mount, std::uint32_t devMajor, std::uint32_t devMinor) const {
  if (shmKnown_ && mount == shmMount_) return devMajor == shmMajor_ && devMinor == shmMinor_;
  const auto it = mounts_.find(mount);
  return it != mounts_.end() && it->second.fsType == "tmpfs" && it->second.devMajor == devMajor &&
         it->second.devMinor == devMinor;
}

bool MemoryFiles::OnMemoryMount(int fd, std::uint32_t devMajor, std::uint32_t devMinor) const {
  const std::int64_t mount = MountIdOf(fd);
  return mount >= 0 && MemoryMount(mount, devMajor, devMinor);
}

bool MemoryFiles::DescriptorMayBe(int n, const MappedFile& m) const {
  std::string info;
  std::int64_t mount = -1;
  std::uint64_t inode = 0;
  return ReadTextFile(ProcPath(pid_, "fdinfo/") + std::to_string(n), info) == 0 && ParseFdInfo(info, mount, inode) &&
         (inode == 0 || inode == m.inode) && MemoryMount(mount, m.devMajor, m.devMinor);
}

std::vector<int> MemoryFiles::DescriptorsOf(const MappedFile& m) {
  if (!descriptorsListed_) {
    descriptorsListed_ = true;
    if (DIR* dir = ::opendir(ProcPath(pid_, "fd").c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        if (*end || end == e->d_name || n < 0 || n > INT32_MAX) continue;
        std::string info;
        std::int64_t mount = -1;
        std::uint64_t inode = 0;
        if (ReadTextFile(ProcPath(pid_, "fdinfo/") + e->d_name, info) != 0 || !ParseFdInfo(info, mount, inode))
          continue;
        descriptors_.push_back({inode, mount, static_cast<int>(n)});
      }
      ::closedir(dir);
    }
  }
  std::vector<int> out;
  for (const Descriptor& d : descriptors_)
    if ((d.inode == 0 || d.inode == m.inode) && MemoryMount(d.mount, m.devMajor, m.devMinor)) out.push_back(d.number);
  return out;
}

void MemoryFiles::StartLocksReading() {
  if (locks_) return;
  // One reading at a time in the program: a pass that finds one going on
  // (an earlier pass's, a second target's) takes its answer. Readings one
  // beside another would each hold every file lock of the machine by turns.
  static std::mutex inFlightLock;
  static std::weak_ptr<LocksReading> inFlight;
  const std::string file = testing_hooks::LocksFile ? testing_hooks::LocksFile : "/proc/locks";
  const std::lock_guard<std::mutex> one(inFlightLock);
  if (auto going = inFlight.lock(); going && going->file == file) {
    const std::lock_guard<std::mutex> hold(going->lock);
    if (!going->finished) {
      locks_ = std::move(going);
      return;
    }
  }
  locks_ = std::make_shared<LocksReading>();
  locks_->file = file;
  inFlight = locks_;
  // Not waited for by its end: a reading the kernel holds up past the
  // bound is left to end by itself.
  try {
    std::thread([reading = locks_] { ReadLocks(reading); }).detach();
  } catch (const std::system_error&) {
    const std::lock_guard<std::mutex> hold(locks_->lock);
    locks_->finished = true;
  }
}

bool MemoryFiles::LeasedOrUnknown(const MappedFile& m) {
  StartLocksReading();
  std::unique_lock<std::mutex> hold(locks_->lock);
  const auto last = locks_->started + kLocksWaitAtMost;
  while (!locks_->finished) {
    const std::chrono::steady_clock::time_point progress{
        std::chrono::steady_clock::duration(locks_->progressNs.load())};
    const auto until = std::min(last, progress + kLocksStall);
    if (std::chrono::steady_clock::now() >= until) break;
    locks_->done.wait_until(hold, until);
  }
  if (!locks_->answered) return true;
  return std::any_of(locks_->leases.begin(), locks_->leases.end(), [&](const LeaseKey& k) {
    return k.devMajor == m.devMajor && k.devMinor == m.devMinor && k.inode == m.inode;
  });
}

int MemoryFiles::LookAtFile(const MappedFile& m, FileSight& sight) {
  int look = -1;
  sight = FileSight::Unseen;
  if (mappedFilesShown_ && !mappedFilesRefused_) {
    char name[64];
    std::snprintf(name, sizeof name, "map_files/%" PRIx64 "-%" PRIx64, m.start, m.end);
    int err = 0;
    look = LookAt(ProcPath(pid_, name), m, &err);
    // Refused to this user: not for any file of the process.
    if (err == EPERM || err == EACCES) mappedFilesRefused_ = true;
    if (look >= 0) sight = FileSight::MappedFiles;
  }
  if (look < 0)
    for (const int n : DescriptorsOf(m)) {
      // The process may have put another file under that number since the
      // listing: looked at again right before.
      if (!DescriptorMayBe(n, m)) continue;
      look = LookAt(ProcPath(pid_, "fd/") + std::to_string(n), m, nullptr);
      if (look >= 0) {
        sight = FileSight::Descriptor;
        break;
      }
    }
  if (look < 0 && !m.path.empty() && m.path[0] == '/') {
    std::string path = m.path;
    std::vector<MountEntry> table;
    // The walk's mounts as they are now, not as the pass began.
    if (!StripDeletedSuffix(path) && ReadOwnMountTable(table) == 0) {
      const std::vector<WalkStep> steps = LocalPathWalk(table, path, m.devMajor, m.devMinor);
      if (steps.empty()) {
        sight = FileSight::PathNotLocal;
      } else {
        look = Checked(WalkTo(path, steps), m);
        if (look >= 0) sight = FileSight::Path;
      }
    }
  }
  return look;
}

bool MemoryFiles::DataShown(const MappedFile& m, int look, std::uint64_t from, std::uint64_t end,
                            const ShownPages& shown, Runs& data, std::uint64_t& size) const {
  data.clear();
  if (!shown || m.end <= m.start) return false;
  constexpr std::uint64_t kPage = 4096;
  // What the file holds, in memory or in swap (a file of the system's
  // memory counts its pages in its blocks), against the pages of it the
  // mapping shows present: where they are as many, each page the file holds
  // is one the mapping shows, and the rest are holes. Mapped private, a
  // page the process wrote is a copy of its own, read as such, over the
  // file's page its write made: those count too. A page the file holds that
  // the process never mapped tells otherwise, and the file is looked into
  // instead.
  struct stat before {};
  if (::fstat(look, &before) != 0 || before.st_size < 0 || before.st_blocks < 0) return false;
  const std::uint64_t fileSize = static_cast<std::uint64_t>(before.st_size);
  const std::uint64_t held = static_cast<std::uint64_t>(before.st_blocks) * 512;
  const std::uint64_t fileEnd = fileSize / kPage * kPage + (fileSize % kPage ? kPage : 0);
  const std::uint64_t viewEnd = std::min(m.offset + (m.end - m.start), fileEnd);
  const std::uint64_t view = viewEnd > m.offset ? viewEnd - m.offset : 0;
  if (held % kPage != 0 || held > view || m.offset % kPage != 0) return false;
  Runs pages;
  std::uint64_t count = 0;
  if (view > 0 && !shown(m.start, m.start + view, pages, count)) return false;
  count *= kPage;
  for (const auto& [a, b] : pages)
    if (b > a) count += std::min(b, m.start + view) - std::min(a, m.start + view);
  // The file as large and as full after the page table was read: a page
  // it gained meanwhile is not taken for a hole.
  struct stat after {};
  if (::fstat(look, &after) != 0 || after.st_blocks != before.st_blocks || after.st_size != before.st_size ||
      count != held)
    return false;
  for (const auto& [a, b] : pages) {
    const std::uint64_t x = std::max(m.offset + (a - m.start), from), y = std::min(m.offset + (b - m.start), end);
    if (x < y) data.emplace_back(x, y);
  }
  size = fileSize;
  return true;
}

int MemoryFiles::OpenForReading(const MappedFile& m, int look, FileSight& sight) {
  // An open for reading breaks a write lease (with O_NONBLOCK too: the
  // break starts before the open gives up): a leased file stays unopened.
  // Without file locking in the kernel there is no lease to break.
  if (LeasedOrUnknown(m)) {
    ::close(look);
    sight = FileSight::Leased;
    return -1;
  }
  // Through the descriptor looked at: the file checked, whatever its names
  // are now.
  const int fd =
      ::open(("/proc/self/fd/" + std::to_string(look)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int err = errno;
  ::close(look);
  if (fd < 0) sight = err == EWOULDBLOCK ? FileSight::Leased : FileSight::Unseen;
  return fd;
}

bool MemoryFiles::Holes(const MappedFile& m, std::uint64_t from, std::uint64_t to, std::uint64_t windowEnd,
                        Runs& holes, std::uint64_t& toldTo, const ShownPages& shown) {
  holes.clear();
  toldTo = from;
  if (to <= from) return false;
  const std::lock_guard<std::mutex> lock(lock_);
  FileState& file = files_[{makedev(m.devMajor, m.devMinor), m.inode}];
  if (Final(file.sight)) return false;
  const std::int64_t now = SteadyNs();
  std::shared_ptr<const Window> w = file.window;
  const bool fresh = w && now - w->takenNs < std::max(kWindowFreshNs, w->trustNs) && w->from <= from;
  // Past the file's end nothing is told; a mapping often reaches beyond it
  // (room to grow), and each of its blocks would look at the file again.
  if (fresh && from >= w->size) return false;
  if (!fresh || w->knownTo <= from) {
    FileSight sight = FileSight::Unseen;
    const int seen = LookAtFile(m, sight);
    if (seen < 0) {
      file.sight = sight;
      file.window.reset();
      return false;
    }
    auto look = std::make_shared<Window>();
    look->takenNs = now;
    look->from = from;
    std::uint64_t shownSize = 0;
    // Offsets past the file's end cannot be read: not told.
    if (DataShown(m, seen, from, std::max(windowEnd, to), shown, look->data, shownSize)) {
      ::close(seen);
      file.sight = FileSight::PageTable;
      look->size = shownSize;
      look->knownTo = std::max(from, std::min(std::max(windowEnd, to), std::max(shownSize, from)));
      while (!look->data.empty() && look->data.back().first >= look->knownTo) look->data.pop_back();
      if (!look->data.empty()) look->data.back().second = std::min(look->data.back().second, look->knownTo);
      file.window = look;
      w = look;
    } else {
      const int fd = OpenForReading(m, seen, sight);
      file.sight = sight;
      if (fd < 0) {
        file.window.reset();
        return false;
      }
      struct stat st {};
      const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      look->size = size;
      const std::uint64_t end = std::min(std::max(windowEnd, to), std::max(size, from));
      std::uint64_t pos = from;
      while (pos < end && look->data.size() < kDataRunsAtOnce) {
        off_t data = ::lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
        if (data < 0) {
          if (errno != ENXIO) break;
          data = static_cast<off_t>(end);  // no data after pos
        }
        const std::uint64_t d = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), end);
        if (d >= end) {
          pos = end;
          break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
          pos = d;
          break;
        }
        const std::uint64_t h = std::min<std::uint64_t>(std::max<std::uint64_t>(static_cast<std::uint64_t>(hole), d + 1), end);
        look->data.emplace_back(d, h);
        pos = h;
      }
      ::close(fd);
      look->knownTo = pos;
      file.window = look;
      w = look;
    }
    // (Not past a second: a look that waited for the leases cost that wait.)
    look->trustNs = std::min<std::int64_t>((SteadyNs() - now) * kWindowTrustPerCost, 1'000'000'000);
  }
  toldTo = std::min(to, w->knownTo);
  std::uint64_t at = from;
  for (const auto& [d, h] : w->data) {
    if (h <= at) continue;
    if (d >= toldTo) break;
    if (d > at) holes.emplace_back(at, d);
    at = h;
  }
  if (at < toldTo) holes.emplace_back(at, toldTo);
  return toldTo > from;
}

FileSight MemoryFiles::Sight(std::uint32_t devMajor, std::uint32_t devMinor, std::uint64_t inode) const {
  const std::lock_guard<std::mutex> lock(lock_);
  const auto it = files_.find({makedev(devMajor, devMinor), inode});
  return it == files_.end() ? FileSight::NotLooked : it->second.sight;
}

bool MemoryFiles::ReadWhole(std::uint32_t devMajor, std::uint32_t devMinor, std::uint64_t inode) const {
  return Final(Sight(devMajor, devMinor, inode));
}

bool MemoryFiles::MappedFilesRefused() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return mappedFilesRefused_;
}

}  // namespace plat

std::uint64_t testing_hooks::LocksReads() { return plat::g_locksReads.load(); }
const char* testing_hooks::LocksFile = nullptr;
