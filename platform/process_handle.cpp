#include "platform/process_handle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <string>
#include <utility>

#include "platform/maps_line.h"
#include "platform/platform_testing.h"
#include "platform/proc_text.h"
#include "platform/process_control.h"
#include "platform/process_list.h"

namespace plat {

namespace {

// Tests and benchmarks: the newer queries refused (platform/platform_testing.h).
std::atomic<bool> g_refuseQueries{false};
// Tests: the target's mapped files refused, as to a normal user.
std::atomic<bool> g_refuseMappedFiles{false};

constexpr std::uint64_t kPage = 4096;

int PidfdOpen(std::uint32_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// The pidfd is readable once the process has exited.
bool PidfdExited(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, 0); while (n < 0 && errno == EINTR);
  return n > 0;
}

// Fields of the stat file that place a program image (numbered as proc(5)
// numbers them): start and end of the code, the stack's start, the data's
// start, the heap's start, the arguments' and the environment's start. An
// exec lays a new image out afresh; the process itself can move them too
// (prctl PR_SET_MM_MAP needs no right of the administrator), so a new layout
// alone shows a new image, not new rights.
constexpr int kLayoutFields[] = {26, 27, 28, 45, 47, 48, 50};
// The stat file's flags field: the thread is exiting.
constexpr std::uint32_t kPfExiting = 0x4;

bool SameStart(std::uint32_t pid, std::uint64_t startTime) {
  ProcStat st;
  return ReadProcStat(pid, st) && st.startTime == startTime && st.state != 'Z' && st.state != 'X';
}

}  // namespace

bool ProcessHandle::ImageMark::OtherImage(const ImageMark& now) const {
  if (exeKnown && now.exeKnown && (exeDevice != now.exeDevice || exeInode != now.exeInode)) return true;
  if (layoutKnown && now.layoutKnown)
    for (std::size_t i = 0; i < std::size(layout); ++i)
      if (layout[i] != now.layout[i]) return true;
  return false;
}

void ProcessHandle::ParseImageMark(const std::string& text, const StatusFile& status, ImageMark& mark) {
  mark = ImageMark{};
  mark.rightsKnown = ParseStatusCredentials(status, mark.rights);
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return;
  // Fields after the name, numbered from 3 (the state) on.
  std::size_t at = close + 1, found = 0;
  for (int field = 3; at < text.size() && found < std::size(kLayoutFields); ++field) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    if (end == at) break;
    if (field == kLayoutFields[found]) mark.layout[found++] = std::strtoull(text.c_str() + at, nullptr, 10);
    at = end;
  }
  // Without memory every field reads 0; hidden from a reader without the
  // right to trace, the code's start and end read 1 and the others 0.
  mark.layoutKnown = found == std::size(kLayoutFields) && (mark.layout[0] > 1 || mark.layout[1] > 1);
}

bool ProcessHandle::ReadImageMark(std::uint32_t pid, ImageMark& mark) {
  mark = ImageMark{};
  std::string text;
  StatusFile status;
  if (ReadTextFile(ProcPath(pid, "stat"), text) != 0) return false;
  if (text.rfind(')') == std::string::npos) return false;
  ReadStatusFile(pid, status);
  ParseImageMark(text, status, mark);
  struct stat st {};
  if (::stat(ProcPath(pid, "exe").c_str(), &st) == 0) {
    mark.exeKnown = true;
    mark.exeDevice = static_cast<std::uint64_t>(st.st_dev);
    mark.exeInode = static_cast<std::uint64_t>(st.st_ino);
  }
  return true;
}

ProcessHandle::ImageState ProcessHandle::LetGo(ImageState how) const {
  ImageState had = ImageState::Same;
  return changed_.compare_exchange_strong(had, how) ? how : had;
}

ProcessHandle::ImageState ProcessHandle::LookAtImage() const {
  if (const ImageState how = changed_.load(); how != ImageState::Same) return how;
  ImageMark now;
  // Ended, or ending: IsAlive and Ending say so.
  if (!ReadImageMark(pid_, now)) return ImageState::Same;
  if (!image_.OtherImage(now)) {
    const bool kept = !now.rightsKnown || !image_.rightsKnown ||
                      KeepsChosenRights(image_.rights, now.rights, WorkingUserRights());
    return kept ? ImageState::Same : LetGo(ImageState::MoreRights);
  }
  // A new image in the rights it had: it gained nothing by the exec. Rights
  // that cannot be read are not taken for the same.
  if (now.rightsKnown && image_.rightsKnown && SameRightsAfterExec(image_.rights, now.rights))
    return ImageState::SameRights;
  return LetGo(ImageState::OtherRights);
}

bool ProcessHandle::RightsStillChosen() const {
  if (changed_.load() != ImageState::Same) return false;
  // A change of the effective or file-system ids or of the permitted
  // capabilities, or a closing, makes the process non-dumpable (its files
  // root's); a process of the user's own can change nothing else.
  struct stat st {};
  if (ownerTellsRights_ && ::stat(ProcPath(pid_, "status").c_str(), &st) == 0 &&
      st.st_uid == image_.rights.uid[1] && st.st_gid == image_.rights.gid[1])
    return true;
  ProcessCredentials now;
  // Ended: the write fails on its own.
  if (!image_.rightsKnown || !ReadProcessCredentials(pid_, now)) return true;
  if (KeepsChosenRights(image_.rights, now, WorkingUserRights())) return true;
  // An exec tells itself by its image; whatever the look finds, rights
  // that changed once are not trusted again.
  if (LookAtImage() != ImageState::OtherRights) LetGo(ImageState::MoreRights);
  return false;
}

bool ProcessHandle::Ending() const {
  if (memFd_ < 0 || !IsAlive()) return true;
  ProcStat st;
  if (!ReadProcStat(pid_, st)) return true;
  if (st.state != 'Z' && st.state != 'X' && !(st.flags & kPfExiting)) return false;
  // The first thread may end alone (pthread_exit) while the others go on.
  bool any = false;
  for (const std::uint32_t tid : ListThreadIds(pid_)) {
    std::string text;
    ProcStat t;
    const std::string path = ProcPath(pid_, "task/") + std::to_string(tid) + "/stat";
    if (ReadTextFile(path, text) != 0 || !ParseProcStat(text, t)) continue;  // gone meanwhile
    any = true;
    if (t.state != 'Z' && t.state != 'X' && !(t.flags & kPfExiting)) return false;
  }
  return any || !IsAlive();
}

ProcessHandle::ProcessHandle(ProcessHandle&& o) noexcept { *this = std::move(o); }

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& o) noexcept {
  if (this != &o) {
    Close();
    pid_ = std::exchange(o.pid_, 0);
    startTime_ = std::exchange(o.startTime_, 0);
    pidFd_ = std::exchange(o.pidFd_, -1);
    memFd_ = std::exchange(o.memFd_, -1);
    pagemapFd_ = std::exchange(o.pagemapFd_, -1);
    mapsFd_ = std::exchange(o.mapsFd_, -1);
    // A pass running keeps running on this object (a target followed
    // through an exec is opened afresh into it).
    checked_.Use(mapsFd_);
    o.checked_.Use(-1);
    looks_ = std::move(o.looks_);
    layout_ = std::exchange(o.layout_, nullptr);
    fileLayout_ = std::exchange(o.fileLayout_, nullptr);
    mappedFilesShown_.store(o.mappedFilesShown_.exchange(true));
    held_ = std::exchange(o.held_, nullptr);
    writable_ = std::exchange(o.writable_, false);
    image_ = std::exchange(o.image_, ImageMark{});
    ownerTellsRights_ = std::exchange(o.ownerTellsRights_, false);
    changed_.store(o.changed_.exchange(ImageState::Same));
    writeFd_.store(o.writeFd_.exchange(-1));
  }
  return *this;
}

int ProcessHandle::Open(std::uint32_t pid, std::uint64_t startTime, bool write) {
  Close();
  if (pid == 0) return ESRCH;
  // The pidfd first: whatever the pid means later, it stays this process.
  const int pidFd = PidfdOpen(pid);
  if (pidFd < 0 && errno != ENOSYS) return errno;
  // The image as it is chosen, before anything of it is opened: write access
  // is later opened only to this image.
  ImageMark image;
  ProcStat st;
  if (!ReadImageMark(pid, image) || !ReadProcStat(pid, st) || st.state == 'Z' || st.state == 'X' ||
      (startTime != 0 && st.startTime != startTime)) {
    if (pidFd >= 0) ::close(pidFd);
    return ESRCH;
  }
  const std::string mem = ProcPath(pid, "mem");
  const int memFd = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
  const int err = errno;
  if (memFd < 0) {
    if (pidFd >= 0) ::close(pidFd);
    return err;
  }
  // Still running after the open: the mem file is this process's.
  if (pidFd >= 0 ? PidfdExited(pidFd) : !SameStart(pid, st.startTime)) {
    ::close(memFd);
    if (pidFd >= 0) ::close(pidFd);
    return ESRCH;
  }
  pid_ = pid;
  startTime_ = st.startTime;
  pidFd_ = pidFd;
  memFd_ = memFd;
  // Bound to this process's memory as the mem file is; another kernel or
  // other rights may refuse it, and then every read reads.
  pagemapFd_ = ::open(ProcPath(pid, "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  mapsFd_ = ::open(ProcPath(pid, "maps").c_str(), O_RDONLY | O_CLOEXEC);
  checked_.Use(mapsFd_);
  looks_ = std::make_shared<MappingLooks>();
  writable_ = write;
  image_ = image;
  const ProcessCredentials& r = image.rights;
  ownerTellsRights_ = image.rightsKnown && r.dumpable == ProcessCredentials::Dumpable::Yes &&
                      (r.uid[1] != 0 || r.gid[1] != 0) && OwnedByUser(r);
  changed_.store(ImageState::Same);
  return 0;
}

void ProcessHandle::Close() {
  if (const int fd = writeFd_.exchange(-1); fd >= 0) ::close(fd);
  if (memFd_ >= 0) ::close(memFd_);
  if (pidFd_ >= 0) ::close(pidFd_);
  if (pagemapFd_ >= 0) ::close(pagemapFd_);
  if (mapsFd_ >= 0) ::close(mapsFd_);
  memFd_ = pidFd_ = pagemapFd_ = mapsFd_ = -1;
  checked_.Use(-1);
  looks_.reset();
  {
    const std::lock_guard<std::mutex> lock(layoutLock_);
    layout_.reset();
    fileLayout_.reset();
  }
  mappedFilesShown_.store(true);
  ForgetHeld();
  pid_ = 0;
  startTime_ = 0;
  writable_ = false;
  image_ = ImageMark{};
  ownerTellsRights_ = false;
  changed_.store(ImageState::Same);
}

bool ProcessHandle::IsAlive() const {
  if (memFd_ < 0 || Changed()) return false;
  if (pidFd_ >= 0) return !PidfdExited(pidFd_);
  return SameStart(pid_, startTime_);
}

int ProcessHandle::Signal(int sig) const {
  if (memFd_ < 0) return EBADF;
  if (!IsAlive()) return ESRCH;
#ifdef SYS_pidfd_send_signal
  if (pidFd_ >= 0)
    return ::syscall(SYS_pidfd_send_signal, pidFd_, sig, nullptr, 0) == 0 ? 0 : errno;
#endif
  return ::kill(static_cast<pid_t>(pid_), sig) == 0 ? 0 : errno;
}

bool ProcessHandle::WaitExit(int timeoutMs) const {
  if (memFd_ < 0) return true;
  if (pidFd_ >= 0) {
    pollfd p{pidFd_, POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, timeoutMs); while (n < 0 && errno == EINTR);
    return n > 0;
  }
  for (int waited = 0; IsAlive(); waited += 10) {
    if (waited >= timeoutMs) return false;
    ::usleep(10000);
  }
  return true;
}

IoResult ProcessHandle::ReadMem(std::uint64_t addr, void* buf, std::size_t len) const {
  IoResult r;
  // The mem file also reads pages without access; stop where the target
  // itself could not read, as every other read does.
  const std::uint64_t readable = ReadableEnd(addr);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len, readable - addr));
  while (r.bytes < want) {
    const std::uint64_t at = addr + r.bytes;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) { r.error = EFAULT; break; }
    const ssize_t n = ::pread(memFd_, static_cast<char*>(buf) + r.bytes, want - r.bytes,
                              static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { r.error = MemFailure(n); break; }
    r.bytes += static_cast<std::size_t>(n);
  }
  if (r.error == 0 && r.bytes < len) r.error = IsAlive() ? EFAULT : ESRCH;
  return r;
}

// End of the run of readable mappings from addr (addr itself when its page
// cannot be read), from /proc/PID/maps: for addresses that process_vm_readv
// cannot reach from the i386 build.
std::uint64_t ProcessHandle::ReadableEnd(std::uint64_t addr) const {
  std::string text;
  if (ReadTextFile(ProcPath(pid_, "maps"), text) != 0) return addr;
  std::uint64_t end = addr;
  std::size_t pos = 0;
  MapsLine m;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    if (ParseMapsLine(text.substr(pos, nl - pos), m) && m.end > end) {
      if (m.start > end || !m.read) break;
      end = m.end;
    }
    pos = nl + 1;
  }
  return end;
}

// One process_vm_readv of a range that the program's pointers can address.
IoResult ProcessHandle::ReadVm(std::uint64_t addr, void* buf, std::size_t len) const {
  IoResult r;
  while (r.bytes < len) {
    const std::uint64_t at = addr + r.bytes;
    // On a short read, go on page by page: only a page that cannot be read
    // ends the copy.
    const std::size_t chunk = r.bytes == 0 ? len : std::min<std::uint64_t>(len - r.bytes, kPage - at % kPage);
    iovec local{static_cast<char*>(buf) + r.bytes, chunk};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)), chunk};
    const ssize_t n = ::process_vm_readv(static_cast<pid_t>(pid_), &local, 1, &remote, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { r.error = n == 0 ? EFAULT : errno; break; }
    r.bytes += static_cast<std::size_t>(n);
  }
  return r;
}

IoResult ProcessHandle::Read(std::uint64_t addr, void* buf, std::size_t len) const {
  IoResult r;
  if (memFd_ < 0) { r.error = EBADF; return r; }
  if (len == 0) return r;
  // Program pointers are 32-bit in the i386 build: the part of a range above
  // them goes through the mem file.
  const std::uint64_t last = addr + (len - 1);
  if (last < addr) { r.error = EFAULT; return r; }
  if (last > UINTPTR_MAX) {
    if (addr > UINTPTR_MAX) return ReadMem(addr, buf, len);
    const std::size_t low = static_cast<std::size_t>(static_cast<std::uint64_t>(UINTPTR_MAX) - addr + 1);
    r = ReadVm(addr, buf, low);
    if (r.error) return r;
    const IoResult high = ReadMem(addr + low, static_cast<char*>(buf) + low, len - low);
    r.bytes += high.bytes;
    r.error = high.error;
  } else {
    r = ReadVm(addr, buf, len);
  }
  // process_vm_readv goes by pid: make sure the pid was still the target's
  // while it read.
  if (r.bytes > 0 && !IsAlive()) return IoResult{0, ESRCH};
  if (r.error == ESRCH && !IsAlive()) r.bytes = 0;
  return r;
}

IoResult ProcessHandle::Write(std::uint64_t addr, const void* buf, std::size_t len) const {
  IoResult r;
  if (memFd_ < 0) { r.error = EBADF; return r; }
  if (!writable_) { r.error = EACCES; return r; }
  if (len == 0) return r;
  // What is written is held from now on.
  ForgetHeld();
  // The memory opened for writing reaches the process whatever rights it
  // took since it was chosen.
  if (!RightsStillChosen()) {
    r.error = kTargetChanged;
    return r;
  }
  const int fd = WriteFd();
  if (fd < 0) { r.error = -fd; return r; }
  while (r.bytes < len) {
    const std::uint64_t at = addr + r.bytes;
    const std::size_t piece = std::min<std::uint64_t>(len - r.bytes, kPage - at % kPage);
    // The mem file writes even into pages without any access; a page that
    // cannot be read is refused, as reserved and no-access memory is on
    // Windows.
    const bool readable = at <= UINTPTR_MAX ? PageReadable(at) : ReadableEnd(at) > at;
    if (!readable) { r.error = IsAlive() ? EFAULT : ESRCH; break; }
    if (at > static_cast<std::uint64_t>(INT64_MAX)) { r.error = EFAULT; break; }
    const ssize_t n = ::pwrite(fd, static_cast<const char*>(buf) + r.bytes, piece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = MemFailure(n);
      // Opened before an exec, the file reaches only the old image, now gone.
      r.error = error == EFAULT && !SameImage() ? kTargetChanged : error;
      break;
    }
    r.bytes += static_cast<std::size_t>(n);
  }
  return r;
}

int ProcessHandle::WriteFd() const {
  int fd = writeFd_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  const std::lock_guard<std::mutex> lock(writeOpen_);
  fd = writeFd_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  fd = ::open(ProcPath(pid_, "mem").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return IsAlive() ? -err : -ESRCH;
  }
  // Opened by pid: only while the process has not ended, and still runs the
  // image it ran when chosen, is the file that image's. (An exec after the
  // open leaves the file on the old image, where writes reach nothing.)
  if (!IsAlive()) {
    ::close(fd);
    return -ESRCH;
  }
  if (!SameImage()) {
    ::close(fd);
    return -kTargetChanged;
  }
  writeFd_.store(fd, std::memory_order_release);
  return fd;
}

namespace {

// Pagemap entry bits: the page is in memory, in swap, a file's or shared
// page, a guard region (since 6.15; reading one fails, as a plain read
// should find).
constexpr std::uint64_t kPagePresent = 1ull << 63;
constexpr std::uint64_t kPageSwapped = 1ull << 62;
constexpr std::uint64_t kPageFile = 1ull << 61;
constexpr std::uint64_t kPageGuard = 1ull << 58;
constexpr std::uint64_t kPageHeld = kPagePresent | kPageSwapped | kPageGuard;
// Entries read at a time: 2 MiB of the target.
constexpr std::size_t kStatesAtOnce = 512;

// The page map's scan (PAGEMAP_SCAN, Linux 6.7): the runs of pages of a
// range that are in any of some categories, without an entry per page. Its
// interface, as the kernel's headers give it (ours may predate it).
struct PageRegion {
  std::uint64_t start, end, categories;
};
struct PageScanArg {
  std::uint64_t size, flags, start, end, walkEnd, vec, vecLen, maxPages;
  std::uint64_t categoryInverted, categoryMask, categoryAnyOf, returnMask;
};
constexpr unsigned long kPagemapScan = _IOWR('f', 16, PageScanArg);
constexpr std::uint64_t kScanFile = 1u << 2, kScanPresent = 1u << 3, kScanSwapped = 1u << 4, kScanGuard = 1u << 8;
// The maps file's query of the one mapping that holds an address
// (PROCMAP_QUERY, Linux 6.11), as the kernel's headers give it.
struct MapQuery {
  std::uint64_t size, queryFlags, queryAddr, vmaStart, vmaEnd, vmaFlags, vmaPageSize, vmaOffset, inode;
  std::uint32_t devMajor, devMinor, vmaNameSize, buildIdSize;
  std::uint64_t vmaNameAddr, buildIdAddr;
};
constexpr unsigned long kProcmapQuery = _IOWR('f', 17, MapQuery);
constexpr std::uint64_t kQueryReadable = 1, kQueryShared = 8, kQueryCoveringOrNext = 0x10;
// Whether this kernel has the query: 0 not known yet, 1 yes, 2 no (the
// maps are read instead).
std::atomic<int> g_queryKind{0};

// What this kernel takes: 0 not tried yet, 1 the scan with guard regions,
// 2 without (a kernel before them has none), 3 no scan (read the entries).
std::atomic<int> g_scanKind{0};

// Where the page map is read entry by entry (no scan), the most pages of one
// range whose entries a check of untouched runs reads at a time: 1 GiB, 2 MiB
// of entries (a terabyte reserved, as a sanitizer's shadow, would take
// seconds).
constexpr std::uint64_t kEntriesReadAtMost = 262144;
std::uint64_t MostPagesRead() {
  const bool noScan = g_refuseQueries.load(std::memory_order_relaxed) || g_scanKind.load(std::memory_order_relaxed) == 3;
  return noScan ? kEntriesReadAtMost : 0;
}

// Up to vecLen runs of held pages (present, swapped, a file's, a guard) of
// [from, to) (page aligned), at most maxPages pages (0: any number), into
// vec: their count, and in walkEnd how far the answer reaches; -1 when the
// scan cannot tell.
int ScanHeldPages(int fd, std::uint64_t from, std::uint64_t to, PageRegion* vec, std::size_t vecLen,
                  std::uint64_t maxPages, std::uint64_t& walkEnd) {
  if (g_refuseQueries.load(std::memory_order_relaxed)) return -1;
  int kind = g_scanKind.load(std::memory_order_relaxed);
  while (kind != 3) {
    PageScanArg arg{};
    arg.size = sizeof arg;
    arg.start = from;
    arg.end = to;
    arg.vec = reinterpret_cast<std::uintptr_t>(vec);
    arg.vecLen = vecLen;
    arg.maxPages = maxPages;
    arg.categoryAnyOf = kScanFile | kScanPresent | kScanSwapped | (kind == 2 ? 0 : kScanGuard);
    arg.returnMask = arg.categoryAnyOf;
    const int n = ::ioctl(fd, kPagemapScan, &arg);
    if (n >= 0) {
      g_scanKind.store(kind == 0 ? 1 : kind, std::memory_order_relaxed);
      walkEnd = std::min<std::uint64_t>(arg.walkEnd, to);
      return n;
    }
    if (errno == EINTR) continue;
    if (kind == 0 && errno == EINVAL) {
      kind = 2;  // perhaps a kernel from before guard regions
      continue;
    }
    // A kernel without the scan (or without it for this width): the
    // entries are read from now on.
    if (errno == EINVAL || errno == ENOTTY) g_scanKind.store(3, std::memory_order_relaxed);
    return -1;
  }
  return -1;
}

// Every run of pages of [from, to) in any of the categories anyOf, handed
// to visit (its categories as returnMask keeps them), the scan asked again
// until it has walked the whole range; false where it cannot tell (a kernel
// without the scan, or without one of the categories).
template <class Visit>
bool ScanAllRuns(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t anyOf, std::uint64_t returnMask,
                 Visit visit) {
  PageRegion vec[64];
  while (from < to) {
    PageScanArg arg{};
    arg.size = sizeof arg;
    arg.start = from;
    arg.end = to;
    arg.vec = reinterpret_cast<std::uintptr_t>(vec);
    arg.vecLen = std::size(vec);
    arg.categoryAnyOf = anyOf;
    arg.returnMask = returnMask;
    const int n = ::ioctl(fd, kPagemapScan, &arg);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || arg.walkEnd <= from) return false;
    for (int i = 0; i < n; ++i)
      if (vec[i].end > vec[i].start) visit(vec[i].start, std::min<std::uint64_t>(vec[i].end, to), vec[i].categories);
    from = arg.walkEnd;
  }
  return true;
}

// Adds [a, b) to runs, joined to the last where they meet.
void AddRun(PageRuns& runs, std::uint64_t a, std::uint64_t b) {
  if (!runs.empty() && runs.back().second == a)
    runs.back().second = b;
  else if (a < b)
    runs.emplace_back(a, b);
}

}  // namespace

bool GuardPageRuns(std::uint32_t pid, std::uint64_t from, std::uint64_t to, PageRuns& runs) {
  runs.clear();
  if (g_refuseQueries.load(std::memory_order_relaxed)) return false;
  const int fd = ::open(ProcPath(pid, "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool told = ScanAllRuns(fd, from, to, kScanGuard, kScanGuard,
                                [&](std::uint64_t a, std::uint64_t b, std::uint64_t) { AddRun(runs, a, b); });
  ::close(fd);
  if (!told) runs.clear();
  return told;
}

namespace {

// Whether a page of [from, to) (page aligned) is held: 1 yes (region holds
// the first run of such pages), 0 no, -1 when the scan cannot tell.
int AnyHeldPage(int fd, std::uint64_t from, std::uint64_t to, PageRegion& region) {
  region = PageRegion{};
  std::uint64_t walkEnd = 0;
  const int n = ScanHeldPages(fd, from, to, &region, 1, 1, walkEnd);
  if (n < 0) return -1;
  if (n > 0) return 1;
  return walkEnd >= to ? 0 : -1;
}

// What one scan of the page map holds: up to so many runs and held pages
// (2 MiB worth of blocks of a pass, read soon after), and for so long (the
// target goes on touching its memory).
constexpr std::size_t kHeldRunsAtOnce = 64;
constexpr std::uint64_t kHeldPagesAtOnce = 2048;
constexpr std::int64_t kHeldFreshNs = 20'000'000;
// A memory file's window without the maps' query (ProcessHandle::FileWindow):
// so many pages of page map at most, trusted as the untouched windows are.
constexpr std::uint64_t kFileWindowPages = 16384;
constexpr std::int64_t kFileWindowFreshNs = 20'000'000;
constexpr std::int64_t kFileWindowTrustPerCost = 10;
constexpr std::size_t kFileWindowsKept = 8;

std::int64_t nowNs() { return WindowClockNs(); }

}  // namespace

void ProcessHandle::ForgetHeld() const {
  {
    const std::lock_guard<std::mutex> lock(heldLock_);
    held_.reset();
  }
  checked_.Forget();
  ForgetFileWindow();
}

void ProcessHandle::ForgetFileWindow() const {
  const std::lock_guard<std::mutex> lock(fileWindowLock_);
  fileWindows_.clear();
  fileWindowSlowestNs_ = 0;
}

void ProcessHandle::EndPass() const {
  int was = passes_.load();
  while (was > 0 && !passes_.compare_exchange_weak(was, was - 1)) {
  }
  if (was == 1) {
    checked_.Forget();
    ForgetFileWindow();
  }
}

std::shared_ptr<const ProcessHandle::HeldScan> ProcessHandle::HeldNear(std::uint64_t addr,
                                                                        std::uint64_t rangeEnd) const {
  const std::int64_t now = nowNs();
  const std::uint64_t from = addr / kPage * kPage;
  // Known for addr: inside the scan, and a run reaching past it or the
  // scan reaching the range's end.
  auto answers = [&](const HeldScan& s) {
    if (s.from > from || s.knownTo <= addr) return false;
    return s.knownTo >= rangeEnd || (!s.runs.empty() && s.runs.back().second > addr);
  };
  {
    const std::lock_guard<std::mutex> lock(heldLock_);
    if (held_ && now - held_->takenNs < kHeldFreshNs && answers(*held_)) return held_;
  }
  const std::uint64_t to = rangeEnd % kPage ? rangeEnd - rangeEnd % kPage + kPage : rangeEnd;
  PageRegion vec[kHeldRunsAtOnce];
  auto scan = std::make_shared<HeldScan>();
  const int n = ScanHeldPages(pagemapFd_, from, to, vec, kHeldRunsAtOnce, kHeldPagesAtOnce, scan->knownTo);
  if (n < 0 || scan->knownTo <= from) return nullptr;
  scan->from = from;
  scan->takenNs = now;
  for (int i = 0; i < n; ++i)
    if (vec[i].end > vec[i].start) scan->runs.emplace_back(vec[i].start, vec[i].end);
  {
    const std::lock_guard<std::mutex> lock(heldLock_);
    held_ = scan;
  }
  return scan;
}

void ProcessHandle::TakeAnonymousLayout() const {
  ForgetHeld();
  // The system refused the mapped files in the last pass: not asked again.
  if (const auto last = MemoryFileLayout(); last && last->files && last->files->MappedFilesRefused())
    mappedFilesShown_.store(false);
  std::shared_ptr<AnonymousLayout> layout;
  std::shared_ptr<FileLayout> files;
  std::string text;
  if (memFd_ >= 0 && ReadTextFile(ProcPath(pid_, "maps"), text) == 0) {
    if (pagemapFd_ >= 0) layout = std::make_shared<AnonymousLayout>();
    files = std::make_shared<FileLayout>();
    files->files = std::make_shared<MemoryFiles>(
        pid_, mappedFilesShown_.load() && !g_refuseMappedFiles.load(std::memory_order_relaxed));
    auto add = [](AnonymousLayout& to, const MapsLine& m) {
      if (!to.empty() && m.start < to.back().second) return;
      if (!to.empty() && to.back().second == m.start)
        to.back().second = m.end;
      else
        to.emplace_back(m.start, m.end);
    };
    MapsLine m;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      if (ParseMapsLine(text.substr(pos, nl - pos), m) && m.end > m.start) {
        if (PrivateAnonymous(m)) {
          if (layout) add(*layout, m);
        } else if (m.read && m.inode != 0 && files->files->MemoryDevice(m.devMajor, m.devMinor) &&
                   (files->ranges.empty() || files->ranges.back().second <= m.start)) {
          // One range per mapping: each is a file of its own.
          files->ranges.emplace_back(m.start, m.end);
          files->facts.push_back({!m.shared, m.devMajor, m.devMinor, m.inode});
        }
      }
      pos = nl + 1;
    }
  }
  const std::lock_guard<std::mutex> lock(layoutLock_);
  layout_ = std::move(layout);
  fileLayout_ = std::move(files);
}

std::shared_ptr<const ProcessHandle::FileLayout> ProcessHandle::MemoryFileLayout() const {
  const std::lock_guard<std::mutex> lock(layoutLock_);
  return fileLayout_;
}

bool ProcessHandle::FileHoles(const FileLayout& files, const FileFacts& facts, std::uint64_t addr, std::uint64_t limit,
                              std::uint64_t rangeEnd, UntouchedRuns& holes, std::uint64_t& toldTo) const {
  holes.clear();
  toldTo = addr;
  if (!files.files || limit <= addr) return false;
  // Outside a pass (a table entry, the memory editor, on the window's
  // thread) a memory file is read as it is: no look at it, so no wait for
  // the leases of the machine's files; the page a read may add is one the
  // user asked to see.
  if (passes_.load() == 0) return false;
  // Seen no way to in this pass (or leased): read, whatever is mapped there now.
  if (files.files->ReadWhole(facts.devMajor, facts.devMinor, facts.inode)) return false;
  const bool privately = facts.privately;
  // Mapped private: the pages the process holds of its own are read. What
  // the page map tells is read before the mapping is looked at, so that a
  // mapping found to be the file after it was so when it was read.
  AnonymousLayout notHeld;
  std::uint64_t pagesKnownTo = limit;
  MappingNow now;
  if (!MappingQueryWorks()) {
    const std::shared_ptr<const FileWindow> w = FileWindowAt(addr, rangeEnd, privately);
    if (!w) return false;
    now = w->now;
    if (privately) {
      pagesKnownTo = std::min(limit, w->to);
      for (const auto& [from, to] : w->notHeld) {
        const std::uint64_t a = std::max(from, addr), b = std::min(to, pagesKnownTo);
        if (a < b) notHeld.emplace_back(a, b);
      }
    }
  } else if (privately) {
    if (pagemapFd_ < 0) return false;
    if (const auto scan = HeldNear(addr, rangeEnd); scan && scan->knownTo > addr) {
      pagesKnownTo = std::min(limit, scan->knownTo);
      std::uint64_t at = addr;
      for (const auto& [from, to] : scan->runs) {
        if (to <= at) continue;
        if (from >= pagesKnownTo) break;
        if (from > at) notHeld.emplace_back(at, from);
        at = std::max(at, to);
      }
      if (at < pagesKnownTo) notHeld.emplace_back(at, pagesKnownTo);
    } else {
      std::uint64_t states[kStatesAtOnce];
      const std::uint64_t page = addr / kPage;
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>((limit - 1) / kPage - page + 1, kStatesAtOnce));
      if (!ReadPageStates(page, count, states)) return false;
      pagesKnownTo = std::min(limit, (page + count) * kPage);
      for (std::size_t i = 0; i < count; ++i) {
        if (states[i] & kPageHeld) continue;
        const std::uint64_t from = std::max(addr, (page + i) * kPage), to = std::min(pagesKnownTo, (page + i + 1) * kPage);
        if (!notHeld.empty() && notHeld.back().second == from)
          notHeld.back().second = to;
        else if (from < to)
          notHeld.emplace_back(from, to);
      }
    }
  }
  if (MappingQueryWorks()) now = MappingAt(addr);
  if (now.end <= addr || now.inode == 0 || now.anonymous) return false;
  // A private mapping where the layout had a shared one: its page map was not read.
  if (!now.shared && !privately) return false;
  if (!files.files->MemoryDevice(now.devMajor, now.devMinor)) return false;
  limit = std::min(limit, now.end);
  if (!now.shared) limit = std::min(limit, pagesKnownTo);
  if (limit <= addr) return false;
  MappedFile file;
  file.start = now.start;
  file.end = now.end;
  file.devMajor = now.devMajor;
  file.devMinor = now.devMinor;
  file.inode = now.inode;
  file.path = now.path;
  file.offset = now.offset;
  auto offset = [&](std::uint64_t a) { return now.offset + (a - now.start); };
  auto address = [&](std::uint64_t o) { return now.start + (o - now.offset); };
  MemoryFiles::Runs fileHoles;
  std::uint64_t toldOffset = 0;
  const MemoryFiles::ShownPages shown = [this](std::uint64_t from, std::uint64_t to, MemoryFiles::Runs& runs,
                                               std::uint64_t& ownPages) { return FilePagesShown(from, to, runs, ownPages); };
  if (!files.files->Holes(file, offset(addr), offset(limit), offset(now.end), fileHoles, toldOffset, shown))
    return false;
  toldTo = address(toldOffset);
  for (const auto& [from, to] : fileHoles) {
    const std::uint64_t a = address(from), b = address(to);
    if (now.shared) {
      holes.emplace_back(a, b);
      continue;
    }
    // Holes of the file where the process holds no page of its own.
    for (const auto& [c, d] : notHeld) {
      const std::uint64_t x = std::max(a, c), y = std::min(b, d);
      if (x >= y) continue;
      if (!holes.empty() && holes.back().second == x)
        holes.back().second = y;
      else
        holes.emplace_back(x, y);
    }
  }
  return toldTo > addr;
}

bool ProcessHandle::FilePagesShown(std::uint64_t from, std::uint64_t to, PageRuns& runs,
                                   std::uint64_t& ownPages) const {
  runs.clear();
  ownPages = 0;
  if (pagemapFd_ < 0 || to <= from || from % kPage != 0 || to % kPage != 0) return false;
  // A page of the file shown (present), or a copy of the process's own (not
  // the file's: in memory or in swap).
  auto take = [&](std::uint64_t a, std::uint64_t b, std::uint64_t categories) {
    if (!(categories & kScanFile))
      ownPages += (b - a) / kPage;
    else if (categories & kScanPresent)
      AddRun(runs, a, b);
  };
  // The scan, where the kernel has it: the runs alone, however large the
  // mapping.
  if (!g_refuseQueries.load(std::memory_order_relaxed) && g_scanKind.load(std::memory_order_relaxed) != 3) {
    if (ScanAllRuns(pagemapFd_, from, to, kScanPresent | kScanSwapped, kScanPresent | kScanSwapped | kScanFile, take))
      return true;
    runs.clear();
    ownPages = 0;
  }
  // Else entry by entry, as many as a check of untouched runs reads at most.
  const std::uint64_t pages = (to - from) / kPage;
  if (pages > kEntriesReadAtMost) return false;
  std::vector<std::uint64_t> states(static_cast<std::size_t>(std::min<std::uint64_t>(pages, 8192)));
  for (std::uint64_t page = from / kPage; page < to / kPage;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(to / kPage - page, states.size()));
    if (!ReadPageStates(page, count, states.data())) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t st = states[i];
      if (st & (kPagePresent | kPageSwapped))
        take((page + i) * kPage, (page + i + 1) * kPage,
             (st & kPagePresent ? kScanPresent : 0) | (st & kPageFile ? kScanFile : 0));
    }
    page += count;
  }
  return true;
}

FileSight ProcessHandle::MemoryFileSight(std::uint64_t addr) const {
  const auto files = MemoryFileLayout();
  if (!files || !files->files) return FileSight::NotLooked;
  const MappingNow now = MappingAt(addr);
  if (now.end <= addr || now.inode == 0) return FileSight::NotLooked;
  return files->files->Sight(now.devMajor, now.devMinor, now.inode);
}

bool ProcessHandle::MappingQueryWorks() const {
  if (mapsFd_ < 0 || g_refuseQueries.load(std::memory_order_relaxed)) return false;
  int kind = g_queryKind.load(std::memory_order_relaxed);
  if (kind == 0) {
    // Asked of page 0, where nothing is mapped: a kernel with the query
    // says so, one without does not know the request.
    MapQuery q{};
    q.size = sizeof q;
    int rc;
    do rc = ::ioctl(mapsFd_, kProcmapQuery, &q); while (rc < 0 && errno == EINTR);
    if (rc == 0 || errno == ENOENT)
      kind = 1;
    else if (errno == ENOTTY || errno == EINVAL)
      kind = 2;
    else
      return false;  // the process gone: not known yet
    g_queryKind.store(kind, std::memory_order_relaxed);
  }
  return kind == 1;
}

struct ProcessHandle::MappingLooks {
  struct Look {
    int fd = -1;
    MapsCursor cursor;
    std::uint64_t handedTo = 0;  // where the lines it handed out end
  };
  ~MappingLooks() {
    for (Look& l : looks)
      if (l.fd >= 0) ::close(l.fd);
  }
  std::mutex lock;
  std::deque<Look> looks;
};

bool ProcessHandle::ReadableMappingFrom(std::uint64_t addr, std::uint64_t& start, std::uint64_t& end) const {
  start = end = 0;
  if (memFd_ < 0) return false;
  if (MappingQueryWorks()) {
    MapQuery q{};
    q.size = sizeof q;
    q.queryFlags = kQueryCoveringOrNext | kQueryReadable;
    q.queryAddr = addr;
    int rc;
    do rc = ::ioctl(mapsFd_, kProcmapQuery, &q); while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      start = q.vmaStart;
      end = q.vmaEnd;
      return true;
    }
    if (errno == ENOENT) return false;  // nothing readable from there on
    // Else read from the maps themselves.
  }
  // At most so many cursors: about one per thread of a pass.
  constexpr std::size_t kMostLooks = 8;
  if (!looks_) return false;
  const std::lock_guard<std::mutex> lock(looks_->lock);
  auto& looks = looks_->looks;
  // The cursor that stands nearest below addr reads on from there; else a
  // new one, or the one that stands lowest, from the start.
  MappingLooks::Look* use = nullptr;
  for (MappingLooks::Look& l : looks)
    if (l.fd >= 0 && l.handedTo <= addr && (!use || l.handedTo > use->handedTo)) use = &l;
  if (!use && looks.size() < kMostLooks) {
    const int fd = ::open(ProcPath(pid_, "maps").c_str(), O_RDONLY | O_CLOEXEC);
    // Opened by the number: still this process only while it runs.
    if (fd >= 0 && !IsAlive()) {
      ::close(fd);
      return false;
    }
    if (fd >= 0) {
      looks.emplace_back();
      looks.back().fd = fd;
      looks.back().cursor.Use(fd);
      use = &looks.back();
    }
  }
  if (!use)
    for (MappingLooks::Look& l : looks)
      if (l.fd >= 0 && (!use || l.handedTo < use->handedTo)) use = &l;
  if (!use) return false;
  // A mapping named by a line made since the pass began answers that
  // memory is there (what a failed read asks: whether the target is
  // ending, and how far the gap it met goes); a line made before is read
  // again. That nothing readable lies from addr on is told only by lines
  // made after this look began.
  const std::uint64_t lookMark = OrderMark();
  const std::uint64_t passMark = passes_.load() > 0 ? passMark_.load() : lookMark;
  bool fresh = use->handedTo > addr;
  if (fresh) use->cursor.FreshFrom(addr);
  bool allFresh = true;
  MapsLine m;
  std::uint64_t mark = 0;
  for (;;) {
    if (!use->cursor.Next(m, mark)) {
      use->handedTo = 0;  // read to its end: the next look reads from the start
      if (allFresh) return false;
      // Lines made before this look were passed over: asked again.
      use->cursor.FreshFrom(addr);
      fresh = allFresh = true;
      continue;
    }
    if (mark < passMark && !fresh) {
      use->cursor.FreshFrom(addr);
      fresh = allFresh = true;
      continue;
    }
    if (mark < lookMark) allFresh = false;
    use->handedTo = m.end;
    if (m.end > addr && m.read) {
      start = m.start;
      end = m.end;
      return true;
    }
  }
}

ProcessHandle::MappingNow ProcessHandle::MappingAt(std::uint64_t addr) const {
  MappingNow now;
  now.start = now.end = addr;
  MapsLine m;
  if (MappingQueryWorks()) {
    // An anonymous mapping's name is at most "[anon:" and 80 characters;
    // a longer one is a file's path, too long for the buffer.
    char name[256];
    MapQuery q{};
    q.size = sizeof q;
    q.queryAddr = addr;
    q.vmaNameAddr = reinterpret_cast<std::uintptr_t>(name);
    q.vmaNameSize = sizeof name;
    int rc;
    do rc = ::ioctl(mapsFd_, kProcmapQuery, &q); while (rc < 0 && errno == EINTR);
    // Nothing mapped there (ENOENT), or a path too long for an anonymous
    // name, or the process gone: no untouched memory.
    if (rc != 0) return now;
    m.start = q.vmaStart;
    m.end = q.vmaEnd;
    m.read = (q.vmaFlags & kQueryReadable) != 0;
    m.shared = (q.vmaFlags & kQueryShared) != 0;
    m.inode = q.inode;
    m.offset = q.vmaOffset;
    m.devMajor = q.devMajor;
    m.devMinor = q.devMinor;
    m.path = q.vmaNameSize > 0 ? std::string(name, ::strnlen(name, sizeof name)) : std::string();
    if (m.start > addr || addr >= m.end) return now;
  } else if (!checked_.LineAt(addr, m)) {
    return now;
  }
  return NowOf(m);
}

ProcessHandle::MappingNow ProcessHandle::NowOf(MapsLine& m) {
  MappingNow now;
  now.anonymous = PrivateAnonymous(m);
  now.shared = m.shared && m.read;
  now.start = m.start;
  now.end = m.end;
  now.offset = m.offset;
  if (m.read && !now.anonymous) {
    now.devMajor = m.devMajor;
    now.devMinor = m.devMinor;
    now.inode = m.inode;
    now.path = std::move(m.path);
  }
  return now;
}

std::shared_ptr<const ProcessHandle::FileWindow> ProcessHandle::FileWindowAt(std::uint64_t addr,
                                                                            std::uint64_t rangeEnd,
                                                                            bool privately) const {
  const std::lock_guard<std::mutex> lock(fileWindowLock_);
  const std::int64_t started = nowNs();
  const std::int64_t trust = std::max(kFileWindowFreshNs, kFileWindowTrustPerCost * fileWindowSlowestNs_);
  for (const auto& kept : fileWindows_)
    if (kept->privately == privately && kept->from <= addr && addr < kept->to && started - kept->takenNs < trust)
      return kept;
  auto w = std::make_shared<FileWindow>();
  w->from = addr / kPage * kPage;
  w->takenNs = started;
  w->privately = privately;
  std::uint64_t to = rangeEnd;
  if (privately) {
    // The page map first: the line made after it tells that the pages it
    // showed were the file's mapping's when it was read.
    if (pagemapFd_ < 0 || rangeEnd <= w->from) return nullptr;
    to = std::min((rangeEnd - 1) / kPage * kPage + kPage, w->from + kFileWindowPages * kPage);
    std::uint64_t states[kStatesAtOnce];
    for (std::uint64_t page = w->from / kPage; page < to / kPage;) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(to / kPage - page, kStatesAtOnce));
      if (!ReadPageStates(page, count, states)) return nullptr;
      for (std::size_t i = 0; i < count; ++i) {
        if (states[i] & kPageHeld) continue;
        const std::uint64_t a = (page + i) * kPage;
        if (!w->notHeld.empty() && w->notHeld.back().second == a)
          w->notHeld.back().second = a + kPage;
        else
          w->notHeld.emplace_back(a, a + kPage);
      }
      page += count;
    }
  }
  MapsLine line;
  std::uint64_t made = 0;
  if (!checked_.FileLineAt(addr, line, made)) return nullptr;
  w->now = NowOf(line);
  w->to = std::min(to, w->now.end);
  if (w->to <= addr) return nullptr;
  fileWindowSlowestNs_ = std::max(fileWindowSlowestNs_, nowNs() - started);
  // The oldest of those kept gives way.
  if (fileWindows_.size() >= kFileWindowsKept) fileWindows_.erase(fileWindows_.begin());
  fileWindows_.push_back(w);
  return w;
}

std::shared_ptr<const ProcessHandle::AnonymousLayout> ProcessHandle::Layout() const {
  const std::lock_guard<std::mutex> lock(layoutLock_);
  return layout_;
}

bool ProcessHandle::ReadPageStates(std::uint64_t firstPage, std::size_t count, std::uint64_t* out) const {
  const std::size_t want = count * sizeof(std::uint64_t);
  // Pagemap offsets pass 2 GiB for a 64-bit target: off_t is 64 bits in
  // every build (_FILE_OFFSET_BITS).
  const std::uint64_t offset = firstPage * sizeof(std::uint64_t);
  if (firstPage > static_cast<std::uint64_t>(INT64_MAX) / sizeof(std::uint64_t)) return false;
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(pagemapFd_, reinterpret_cast<char*>(out) + done, want - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// A read's buffer filled part by part: read as Read does, or never touched
// (zeros, or listed in left); result as Read would say it.
class PartRead {
 public:
  PartRead(const ProcessHandle& handle, std::uint64_t addr, void* buf, ProcessHandle::UntouchedRuns* left)
      : handle_(handle), addr_(addr), out_(static_cast<std::uint8_t*>(buf)), left_(left) {}
  // Reads [at, to); false when it stopped short.
  bool Plain(std::uint64_t at, std::uint64_t to) {
    const IoResult got = handle_.Read(at, out_ + (at - addr_), static_cast<std::size_t>(to - at));
    // A target gone meanwhile delivers nothing, as Read says it.
    result.bytes = got.error == ESRCH && got.bytes == 0 ? 0 : result.bytes + got.bytes;
    result.error = got.error;
    return got.Whole(static_cast<std::size_t>(to - at));
  }
  void Untouched(std::uint64_t at, std::uint64_t to) {
    if (!left_)
      std::memset(out_ + (at - addr_), 0, static_cast<std::size_t>(to - at));
    else if (!left_->empty() && left_->back().second == at)
      left_->back().second = to;
    else
      left_->emplace_back(at, to);
    result.bytes += static_cast<std::size_t>(to - at);
  }
  IoResult result;

 private:
  const ProcessHandle& handle_;
  std::uint64_t addr_;
  std::uint8_t* out_;
  ProcessHandle::UntouchedRuns* left_;
};

}  // namespace

IoResult ProcessHandle::ReadKeepingUntouched(std::uint64_t addr, void* buf, std::size_t len,
                                             UntouchedRuns* left) const {
  if (left) left->clear();
  const std::uint64_t end = addr + len;
  // Outside a pass, where only the maps tell what is mapped, a page or two
  // is read as it is: a check would read the maps, milliseconds for a large
  // process, for each table entry or editor row shown.
  if (len > 0 && end > addr && passes_.load() == 0 && (end - 1) / kPage - addr / kPage < 2 && !MappingQueryWorks())
    return Read(addr, buf, len);
  const std::shared_ptr<const FileLayout> files = MemoryFileLayout();
  if (!files || files->ranges.empty() || len == 0 || end < addr) return ReadAnonymousKeeping(addr, buf, len, left);
  const auto& ranges = files->ranges;
  auto* out = static_cast<std::uint8_t*>(buf);
  IoResult r;
  UntouchedRuns part;
  std::uint64_t at = addr;
  while (at < end) {
    // The memory file's range holding at, else the next one above it: the
    // file, or what lies before it.
    auto f = std::upper_bound(ranges.begin(), ranges.end(), at,
                              [](std::uint64_t a, const auto& range) { return a < range.second; });
    const bool inFile = f != ranges.end() && f->first <= at;
    const std::uint64_t to = inFile ? std::min(end, f->second) : f == ranges.end() ? end : std::min(end, f->first);
    const std::size_t n = static_cast<std::size_t>(to - at);
    const IoResult got =
        inFile ? ReadFileKeeping(*files, files->facts[static_cast<std::size_t>(f - ranges.begin())], at, f->second,
                                 out + (at - addr), n, left ? &part : nullptr)
               : ReadAnonymousKeeping(at, out + (at - addr), n, left ? &part : nullptr);
    if (left)
      for (const auto& run : part) {
        if (!left->empty() && left->back().second == run.first)
          left->back().second = run.second;
        else
          left->push_back(run);
      }
    r.bytes = got.error == ESRCH && got.bytes == 0 ? 0 : r.bytes + got.bytes;
    r.error = got.error;
    if (!got.Whole(n)) return r;
    at = to;
  }
  return r;
}

IoResult ProcessHandle::ReadFileKeeping(const FileLayout& files, const FileFacts& facts, std::uint64_t addr,
                                        std::uint64_t rangeEnd, void* buf, std::size_t len, UntouchedRuns* left) const {
  if (left) left->clear();
  const std::uint64_t end = addr + len;
  PartRead part(*this, addr, buf, left);
  UntouchedRuns holes;
  std::uint64_t at = addr;
  while (at < end) {
    std::uint64_t toldTo = at;
    if (!FileHoles(files, facts, at, end, rangeEnd, holes, toldTo)) {
      part.Plain(at, end);
      return part.result;
    }
    for (const auto& [from, to] : holes) {
      if (from > at && !part.Plain(at, from)) return part.result;
      part.Untouched(from, to);
      at = to;
    }
    if (at < toldTo && !part.Plain(at, toldTo)) return part.result;
    at = std::max(at, toldTo);
  }
  return part.result;
}

IoResult ProcessHandle::ReadAnonymousKeeping(std::uint64_t addr, void* buf, std::size_t len,
                                             UntouchedRuns* left) const {
  if (left) left->clear();
  const std::shared_ptr<const AnonymousLayout> layout = Layout();
  const std::uint64_t end = addr + len;
  if (!layout || layout->empty() || pagemapFd_ < 0 || len == 0 || end < addr) return Read(addr, buf, len);
  if (!MappingQueryWorks()) return ReadCheckedKeeping(addr, buf, len, left, *layout);
  PartRead part(*this, addr, buf, left);
  std::uint64_t at = addr;
  while (at < end) {
    // The anonymous range holding at, else the next one above it.
    auto it = std::upper_bound(layout->begin(), layout->end(), at,
                               [](std::uint64_t a, const auto& range) { return a < range.second; });
    if (it == layout->end() || it->first >= end) {
      part.Plain(at, end);
      return part.result;
    }
    if (it->first > at) {
      if (!part.Plain(at, it->first)) return part.result;
      at = it->first;
    }
    std::uint64_t spanEnd = std::min(end, it->second);
    // What the page map tells of the span: a scan that covers it, else the
    // entries of its first pages. Read before the mapping is looked at, so
    // that a mapping found anonymous after it was so when they were read.
    const auto scan = HeldNear(at, it->second);
    const bool scanned = scan && scan->knownTo >= spanEnd;
    std::uint64_t states[kStatesAtOnce];
    const std::uint64_t page = at / kPage;
    std::size_t count = 0;
    bool known = scanned;
    if (!scanned) {
      count = static_cast<std::size_t>(std::min<std::uint64_t>((spanEnd - 1) / kPage - page + 1, kStatesAtOnce));
      known = ReadPageStates(page, count, states);
      // A file's page in what was anonymous: the layout is no longer so.
      for (std::size_t i = 0; known && i < count; ++i) known = (states[i] & kPageFile) == 0;
      spanEnd = std::min(spanEnd, (page + count) * kPage);
    }
    if (!known) {
      if (!part.Plain(at, spanEnd)) return part.result;
      at = spanEnd;
      continue;
    }
    // The runs of the span, held (read) or untouched: zeros only while the
    // mapping there is private anonymous memory, looked at before the
    // first of them; a file mapped over it, or nothing mapped, is read.
    bool looked = false;
    auto untouchedOrRead = [&](std::uint64_t from, std::uint64_t to) {
      if (!looked) {
        looked = true;
        const MappingNow now = MappingAt(from);
        if (!now.anonymous) {
          spanEnd = now.end > from ? std::min(spanEnd, now.end) : spanEnd;
          const bool whole = part.Plain(from, spanEnd);
          at = spanEnd;
          return whole;
        }
        spanEnd = std::min(spanEnd, now.end);
        to = std::min(to, spanEnd);
      }
      part.Untouched(from, to);
      at = to;
      return true;
    };
    if (scanned) {
      auto run = std::upper_bound(scan->runs.begin(), scan->runs.end(), at,
                                  [](std::uint64_t a, const auto& r) { return a < r.second; });
      while (at < spanEnd) {
        const bool held = run != scan->runs.end() && run->first <= at;
        const std::uint64_t runEnd =
            std::min(spanEnd, held ? run->second : run != scan->runs.end() ? run->first : spanEnd);
        if (held) {
          if (!part.Plain(at, runEnd)) return part.result;
          ++run;
          at = runEnd;
        } else if (!untouchedOrRead(at, runEnd)) {
          return part.result;
        }
      }
      continue;
    }
    // Page by page in runs of the same kind.
    while (at < spanEnd) {
      const std::size_t i = static_cast<std::size_t>(at / kPage - page);
      const bool held = (states[i] & kPageHeld) != 0;
      std::size_t j = i + 1;
      while (j < count && ((states[j] & kPageHeld) != 0) == held) ++j;
      const std::uint64_t runEnd = std::min(spanEnd, (page + j) * kPage);
      if (held) {
        if (!part.Plain(at, runEnd)) return part.result;
        at = runEnd;
      } else if (!untouchedOrRead(at, runEnd)) {
        return part.result;
      }
    }
  }
  return part.result;
}

std::uint64_t ProcessHandle::UntouchedEnd(std::uint64_t addr, std::uint64_t limit) const {
  if (limit <= addr) return addr;
  if (const auto files = MemoryFileLayout(); files && !files->ranges.empty()) {
    const auto& ranges = files->ranges;
    auto f = std::upper_bound(ranges.begin(), ranges.end(), addr,
                              [](std::uint64_t a, const auto& range) { return a < range.second; });
    if (f != ranges.end() && f->first <= addr) {
      UntouchedRuns holes;
      std::uint64_t toldTo = addr;
      if (!FileHoles(*files, files->facts[static_cast<std::size_t>(f - ranges.begin())], addr,
                     std::min(limit, f->second), f->second, holes, toldTo) ||
          holes.empty() || holes.front().first > addr)
        return addr;
      return holes.front().second;
    }
  }
  const std::shared_ptr<const AnonymousLayout> layout = Layout();
  if (!layout || pagemapFd_ < 0 || limit <= addr) return addr;
  auto it = std::upper_bound(layout->begin(), layout->end(), addr,
                             [](std::uint64_t a, const auto& range) { return a < range.second; });
  if (it == layout->end() || it->first > addr) return addr;
  if (!MappingQueryWorks()) return CheckedUntouchedEnd(addr, limit, *layout);
  const std::uint64_t to = std::min(limit, it->second);
  const std::uint64_t fromPage = addr / kPage * kPage;
  const std::uint64_t toPage = to % kPage ? to - to % kPage + kPage : to;
  // Where the run ends by the page map; then only while the mapping there
  // is still private anonymous memory.
  std::uint64_t runEnd = to;
  if (const auto scan = HeldNear(addr, it->second)) {
    // The first held run at or after addr, where the kernel can scan for it.
    auto run = std::upper_bound(scan->runs.begin(), scan->runs.end(), addr,
                                [](std::uint64_t a, const auto& r) { return a < r.second; });
    if (run == scan->runs.end())
      runEnd = std::max(addr, std::min(to, scan->knownTo));
    else
      runEnd = run->first <= addr ? addr : std::min(to, run->first);
  } else if (PageRegion region{}; AnyHeldPage(pagemapFd_, fromPage, toPage, region) >= 0) {
    // The first held page, when there is one.
    runEnd = region.end > region.start ? std::clamp(region.start, addr, to) : to;
  } else {
    std::uint64_t states[kStatesAtOnce];
    bool stop = false;
    for (std::uint64_t page = fromPage / kPage, last = (to - 1) / kPage; page <= last && !stop;) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(last - page + 1, kStatesAtOnce));
      if (!ReadPageStates(page, count, states)) {
        runEnd = std::max(addr, page * kPage);
        break;
      }
      for (std::size_t i = 0; i < count && !stop; ++i)
        if (states[i] & (kPageHeld | kPageFile)) {
          runEnd = std::max(addr, (page + i) * kPage);
          stop = true;
        }
      page += count;
    }
  }
  if (runEnd <= addr) return addr;
  const MappingNow now = MappingAt(addr);
  return now.anonymous ? std::min(runEnd, now.end) : addr;
}

bool ProcessHandle::UntouchedRunsIn(std::uint64_t from, std::uint64_t to, AnonymousLayout& runs) const {
  auto add = [&](std::uint64_t a, std::uint64_t b) {
    if (a >= b) return;
    if (!runs.empty() && runs.back().second == a)
      runs.back().second = b;
    else
      runs.emplace_back(a, b);
  };
  // The scan's held runs, where the kernel has it: what lies between them
  // is untouched.
  PageRegion vec[kHeldRunsAtOnce];
  std::uint64_t at = from;
  while (at < to) {
    std::uint64_t walkEnd = 0;
    const int n = ScanHeldPages(pagemapFd_, at, to, vec, kHeldRunsAtOnce, 0, walkEnd);
    if (n < 0) break;
    std::uint64_t pos = at;
    for (int i = 0; i < n; ++i) {
      add(pos, std::min(vec[i].start, to));
      pos = std::max(pos, vec[i].end);
    }
    if (walkEnd > pos) {
      add(pos, walkEnd);
      pos = walkEnd;
    }
    if (pos <= at) return false;
    at = pos;
  }
  // Else the entries, page by page.
  std::uint64_t states[kStatesAtOnce];
  while (at < to) {
    const std::uint64_t page = at / kPage;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>((to - at) / kPage, kStatesAtOnce));
    if (!ReadPageStates(page, count, states)) return false;
    for (std::size_t i = 0; i < count; ++i)
      if ((states[i] & (kPageHeld | kPageFile)) == 0) add((page + i) * kPage, (page + i + 1) * kPage);
    at += count * kPage;
  }
  return true;
}

IoResult ProcessHandle::ReadCheckedKeeping(std::uint64_t addr, void* buf, std::size_t len, UntouchedRuns* left,
                                           const AnonymousLayout& layout) const {
  const std::uint64_t end = addr + len;
  const bool inPass = passes_.load() > 0;
  PartRead part(*this, addr, buf, left);
  const UntouchedWindows::PageMapRead pageMap = [this](std::uint64_t from, std::uint64_t to, AnonymousLayout& runs) {
    return UntouchedRunsIn(from, to, runs);
  };
  std::shared_ptr<const UntouchedWindows::Window> w;
  if (!inPass) w = checked_.Once(addr, end, layout, pageMap, MostPagesRead());
  std::uint64_t at = addr;
  while (at < end) {
    if (!w || !w->Tells(at)) {
      // Outside a pass the one window is all that is checked.
      if (!inPass) {
        part.Plain(at, end);
        return part.result;
      }
      auto it = std::upper_bound(layout.begin(), layout.end(), at,
                                 [](std::uint64_t a, const auto& range) { return a < range.second; });
      if (it == layout.end() || it->first >= end) {
        part.Plain(at, end);
        return part.result;
      }
      if (it->first > at) {
        if (!part.Plain(at, it->first)) return part.result;
        at = it->first;
      }
      w = checked_.Near(at, layout, pageMap, MostPagesRead());
      if (!w->Tells(at)) {
        // Not checked (the maps could not be read): read.
        const std::uint64_t to = std::min(end, it->second);
        if (!part.Plain(at, to)) return part.result;
        at = to;
        continue;
      }
    }
    // To the window's end or its next hole (which another window tells).
    std::uint64_t to = std::min(end, w->to);
    const auto hole = std::upper_bound(w->holes.begin(), w->holes.end(), at,
                                       [](std::uint64_t a, const auto& h) { return a < h.second; });
    if (hole != w->holes.end()) to = std::min(to, hole->first);
    auto run = std::upper_bound(w->untouched.begin(), w->untouched.end(), at,
                                [](std::uint64_t a, const auto& run) { return a < run.second; });
    while (at < to) {
      if (run != w->untouched.end() && run->first <= at) {
        const std::uint64_t runEnd = std::min(to, run->second);
        part.Untouched(at, runEnd);
        at = runEnd;
        ++run;
      } else {
        const std::uint64_t heldEnd = run != w->untouched.end() ? std::min(to, run->first) : to;
        if (!part.Plain(at, heldEnd)) return part.result;
        at = heldEnd;
      }
    }
  }
  return part.result;
}

std::uint64_t ProcessHandle::CheckedUntouchedEnd(std::uint64_t addr, std::uint64_t limit,
                                                 const AnonymousLayout& layout) const {
  const UntouchedWindows::PageMapRead pageMap = [this](std::uint64_t from, std::uint64_t to, AnonymousLayout& runs) {
    return UntouchedRunsIn(from, to, runs);
  };
  std::shared_ptr<const UntouchedWindows::Window> w;
  if (passes_.load() > 0)
    w = checked_.Near(addr, layout, pageMap, MostPagesRead());
  else if (limit - addr > 2 * kPage)
    w = checked_.Once(addr, limit, layout, pageMap, MostPagesRead());
  if (!w || !w->Tells(addr)) return addr;
  auto run = std::upper_bound(w->untouched.begin(), w->untouched.end(), addr,
                              [](std::uint64_t a, const auto& r) { return a < r.second; });
  if (run == w->untouched.end() || run->first > addr) return addr;
  return std::min(limit, run->second);
}

bool ProcessHandle::PageReadable(std::uint64_t addr) const {
  char byte;
  iovec local{&byte, 1};
  iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr)), 1};
  return ::process_vm_readv(static_cast<pid_t>(pid_), &local, 1, &remote, 1, 0) == 1;
}

int ProcessHandle::MemFailure(ssize_t n) const {
  if (n == 0 || errno == EIO) return IsAlive() ? EFAULT : ESRCH;
  return errno;
}

}  // namespace plat

bool testing_hooks::RefuseMapQueries(bool refuse) { return plat::g_refuseQueries.exchange(refuse); }

bool testing_hooks::MapQueriesRefused() { return plat::g_refuseQueries.load(); }

bool testing_hooks::RefuseMappedFiles(bool refuse) { return plat::g_refuseMappedFiles.exchange(refuse); }

bool testing_hooks::MappedFilesRefused() { return plat::g_refuseMappedFiles.load(); }
