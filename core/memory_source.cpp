/*
 * Routes reads and writes of the search target to the live process or to one open file, behind a
 * common interface. A pass asks for blocks; each is clipped at the end of its region, read, and
 * returned with its byte count and end flags. The process source works through a shared handle and
 * fetches region data when asked. The file source needs a successful open first, treats the whole
 * file as one region, and remembers the last block so that an overlapping one reads only its new
 * bytes. An installed source takes precedence over both.
 */
#include "core/memory_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ports.h"
#include "core/region_end.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_file_kind.h"
#include "platform/file_util.h"
#include "core/target_state.h"
#include "platform/memory_regions.h"

namespace {

// Not owned: replacing it deletes nothing. Null lets the settings choose the source.
MemorySource* g_installed = nullptr;

// Committed alone is not enough: a no-access or guard page is committed too, yet counts as
// unreadable here.
bool readableRecord(const plat::MemoryBasicInformation& m) {
  return m.State == plat::MEM_COMMIT && (m.Protect & plat::PAGE_NOACCESS) == 0 && (m.Protect & plat::PAGE_GUARD) == 0;
}

bool writableProtect(std::uint32_t p) {
  return (p & (plat::PAGE_READWRITE | plat::PAGE_WRITECOPY | plat::PAGE_EXECUTE_READWRITE |
               plat::PAGE_EXECUTE_WRITECOPY)) != 0;
}

}  // namespace

// ---------------------------------------------------------------- any source

SourceBlock MemorySource::readBlock(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len, std::uint64_t regionEnd,
                                    bool) {
  // With no end given, regionAt supplies it. That call may return a region that starts above addr;
  // the end then becomes addr, the length drops to 0 and the block comes back empty with RegionEnd
  // set.
  SourceBlock b;
  if (regionEnd == 0) {
    SourceRegion r;
    regionEnd = regionAt(addr, r) && r.Base <= addr ? r.End() : addr;
  }
  // A block that stops exactly at the end counts as reaching it. With an end of 0x3000, addr
  // 0x2800 and len 0x1000, the read is cut to 0x800 bytes.
  b.RegionEnd = addr + len >= regionEnd;
  if (b.RegionEnd) len = static_cast<std::uint32_t>(regionEnd > addr ? regionEnd - addr : 0);
  const plat::IoResult r = read(addr, buf, len);
  b.Count = r.bytes;
  // Measured against the clipped length, so a block cut at the region end can still be whole; the
  // count test keeps an empty one from passing as whole.
  b.Whole = r.Whole(len) && b.Count > 0;
  return b;
}

SourceBlock MemorySource::readBlockLeavingUntouched(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len,
                                                    std::uint64_t regionEnd, plat::ProcessHandle::UntouchedRuns& left) {
  // Cleared before the fallback, since readBlock knows nothing of the list and the caller would
  // otherwise take stale runs as zeros.
  left.clear();
  if (regionEnd == 0 || opensPerAccess()) return readBlock(addr, buf, len, regionEnd, false);
  SourceBlock b;
  b.RegionEnd = addr + len >= regionEnd;
  if (b.RegionEnd) len = static_cast<std::uint32_t>(regionEnd > addr ? regionEnd - addr : 0);
  const plat::IoResult r = readLeavingUntouched(addr, buf, len, left);
  b.Count = r.bytes;
  b.Whole = r.Whole(len) && b.Count > 0;
  return b;
}

// ---------------------------------------------------------------- process memory

plat::IoResult ProcessMemorySource::read(std::uint64_t addr, void* buf, std::size_t len) {
  if (!m_handle.IsOpen()) return {0, ESRCH};
  plat::IoResult r = m_handle.ReadKeepingUntouched(addr, buf, len);
  // Keeps the rule that a short read carries an error: 1000 of 4096 bytes with error 0 becomes
  // EFAULT, while an error already reported stays.
  if (r.bytes < len && r.error == 0) r.error = EFAULT;
  return r;
}

plat::IoResult ProcessMemorySource::readLeavingUntouched(std::uint64_t addr, void* buf, std::size_t len,
                                                         plat::ProcessHandle::UntouchedRuns& left) {
  left.clear();
  if (!m_handle.IsOpen()) return {0, ESRCH};
  plat::IoResult r = m_handle.ReadKeepingUntouched(addr, buf, len, &left);
  if (r.bytes < len && r.error == 0) r.error = EFAULT;
  return r;
}

plat::IoResult ProcessMemorySource::write(std::uint64_t addr, const void* buf, std::size_t len) {
  if (!m_handle.IsOpen()) return {0, ESRCH};
  plat::IoResult r = m_handle.Write(addr, buf, len);
  if (r.bytes < len && r.error == 0) r.error = EFAULT;
  return r;
}

// Takes a new snapshot on every call, so the answer follows the target's current mappings at the
// price of a full walk.
bool ProcessMemorySource::regionAt(std::uint64_t addr, SourceRegion& out) {
  out = {};
  if (!m_handle.IsOpen()) return false;
  plat::RegionSnapshot snapshot;
  if (snapshot.Take(m_handle) != 0) return false;
  for (const plat::RegionRecord& rec : snapshot.Records()) {
    // A region's end is exclusive: one ending at 0x2000 is passed over for addr 0x2000. The first
    // readable record left may therefore start above addr.
    if (rec.End() <= addr || !readableRecord(rec.mbi)) continue;
    out.Base = rec.mbi.BaseAddress;
    out.Size = rec.mbi.RegionSize;
    out.Writable = writableProtect(rec.mbi.Protect);
    return true;
  }
  return false;
}

// Writable stays false from the reset whatever the mapping allows, so it must not be read as a
// refusal.
bool ProcessMemorySource::readableFrom(std::uint64_t addr, SourceRegion& out) {
  out = {};
  std::uint64_t start = 0, end = 0;
  if (!m_handle.IsOpen() || !m_handle.ReadableMappingFrom(addr, start, end)) return false;
  out.Base = start;
  out.Size = end - start;
  return true;
}

void ProcessMemorySource::resetBlockCache() {
  if (m_handle.IsOpen()) m_handle.TakeAnonymousLayout();
}

std::uint64_t ProcessMemorySource::untouchedEnd(std::uint64_t addr, std::uint64_t limit) {
  // Returning addr means an empty run, so with a closed handle nothing is skipped as zeros.
  return m_handle.IsOpen() ? m_handle.UntouchedEnd(addr, limit) : addr;
}

std::string ProcessMemorySource::identity() const { return "pid " + std::to_string(m_handle.Pid()); }

SourceBlock ProcessMemorySource::readBlock(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len,
                                           std::uint64_t regionEnd, bool fromCache) {
  // The end is looked up before the shared reader runs; should the lookup give 0, that reader
  // falls back to regionAt.
  return MemorySource::readBlock(addr, buf, len, regionEnd ? regionEnd : RegionEnd(addr, true), fromCache);
}

// ---------------------------------------------------------------- files

bool FileMemorySource::open(const std::string& path, bool forWriting, std::string& errorText) {
  errorText.clear();
  close();
  // close() leaves the size alone, so it is reset here; otherwise a failed open would still report
  // the previous file's size.
  m_size = 0;
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    errorText = LanText(271);
    return false;
  }
  // Only a file or a disk holds bytes at offsets; a pipe or a device is
  // never opened (opening some does something).
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    errorText = NotATargetFileText(path);
    // Changed under us since the stat: still refused, never without a text.
    if (errorText.empty()) errorText = LanText(271);
    return false;
  }
  // Non-blocking, so that a pipe named as the target cannot hang the program.
  const int flags = (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  // A file without write permission stays as the user left it: a write to
  // it is refused rather than the permission changed behind the user's back.
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    errorText = LanText(272);
    return false;
  }
  m_fd = fd;
  m_writable = forWriting;
  m_path = path;
  const std::int64_t size = plat::FdSize(fd);
  m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  return true;
}

// The path and size survive, which lets present() and identity() answer between accesses. Calling
// it twice is harmless because the descriptor is set to -1.
void FileMemorySource::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_writable = false;
}

bool FileMemorySource::beginAccess(const std::string& path, bool forWriting, std::string& errorText) {
  return open(path, forWriting, errorText);
}

bool FileMemorySource::present() const {
  struct stat st{};
  return !m_path.empty() && ::stat(m_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Loops because pread may deliver less than asked. End of file and a read error both just stop it,
// so callers see only a smaller count.
std::uint64_t FileMemorySource::readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) const {
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(m_fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

plat::IoResult FileMemorySource::read(std::uint64_t addr, void* buf, std::size_t len) {
  if (m_fd < 0) return {0, EBADF};
  const std::uint64_t got = readAt(addr, static_cast<std::uint8_t*>(buf), len);
  return {static_cast<std::size_t>(got), got < len ? EFAULT : 0};
}

plat::IoResult FileMemorySource::write(std::uint64_t addr, const void* buf, std::size_t len) {
  if (m_fd < 0 || !m_writable) return {0, EBADF};
  // At the end of the file a write appends; beyond it there is nothing to write to.
  if (addr > m_size) return {0, EFAULT};
  std::size_t done = 0;
  const auto* in = static_cast<const std::uint8_t*>(buf);
  while (done < len) {
    const ssize_t n = ::pwrite(m_fd, in + done, len - done, static_cast<off_t>(addr + done));
    if (n < 0 && errno == EINTR) continue;
    // A write that moves nothing is reported as ENOSPC instead of being retried, which could loop
    // forever. Bytes already written are still counted.
    if (n <= 0) return {done, n < 0 ? errno : ENOSPC};
    done += static_cast<std::size_t>(n);
  }
  // Writing 8 bytes at 96 in a 100-byte file makes the size 104, so later region and block limits
  // include the new bytes.
  if (addr + done > m_size) m_size = addr + done;
  return {done, 0};
}

bool FileMemorySource::regionAt(std::uint64_t addr, SourceRegion& out) {
  out = {};
  // Base stays 0: the single region runs from the file's start, even when addr lies in its middle.
  if (m_fd < 0 || addr >= m_size) return false;
  out.Size = m_size;
  out.Writable = m_writable;
  return true;
}

SourceBlock FileMemorySource::readBlock(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len,
                                        std::uint64_t regionEnd, bool fromCache) {
  SourceBlock b;
  b.Counted = false;
  b.Whole = true;
  std::uint64_t length = len;
  if (addr + length < m_size) {
    b.RegionEnd = regionEnd != 0 && addr + length >= regionEnd;
  } else {
    b.RegionEnd = true;
    length = m_size > addr ? m_size - addr : 0;
  }
  if (fromCache) {
    // Sieve workers: only copies inside the cache; pread needs no file position.
    // A reset cache may still point at the previous file's block.
    if (!m_reseek && m_cacheBuf && addr >= m_cacheStart && addr + length <= m_cacheEnd) {
      std::memcpy(buf, m_cacheBuf + (addr - m_cacheStart), length);
      b.Count = length;
    } else {
      b.Count = readAt(addr, buf, length);
      m_reseek = true;
    }
    noteShortened(b, length);
    return b;
  }
  // The overlap can be reused only if the caller passes the same buffer again and addr lies within
  // the previous block or right at its end.
  if (m_reseek || addr < m_cacheStart || addr > m_cacheEnd || buf != m_cacheBuf) {
    b.Count = readAt(addr, buf, length);
    m_reseek = false;
  } else if (addr < m_cacheEnd) {
    // The block overlaps the previous one, which lies in the same buffer.
    const std::uint64_t keep = m_cacheEnd - addr;
    // After a block covering 0 to 4096, a read at 4092 keeps 4 bytes: they move to the front and
    // reading resumes at 4096. memmove is needed because the two ranges can overlap.
    std::memmove(buf, buf + m_cacheLen - keep, keep);
    b.Count = keep + (length > keep ? readAt(m_cacheEnd, buf + keep, length - keep) : 0);
  } else {
    b.Count = readAt(addr, buf, length);
  }
  m_cacheBuf = buf;
  m_cacheStart = addr;
  // Uses the bytes delivered, not those asked for, so a short block never claims data it lacks.
  m_cacheEnd = addr + b.Count;
  m_cacheLen = static_cast<std::uint32_t>(b.Count);
  noteShortened(b, length);
  return b;
}

// If 4096 bytes were expected and 1000 arrived, the block is marked as the region's end, so the
// pass need not look for more behind it.
void FileMemorySource::noteShortened(SourceBlock& b, std::uint64_t asked) {
  if (b.Count >= asked) return;
  b.Shortened = true;
  b.Whole = false;
  b.RegionEnd = true;
}

// ---------------------------------------------------------------- the current source

ProcessMemorySource& TargetProcessSource() {
  // Built on first use and bound to TargetHandle by reference, so it sees whatever process that
  // handle has open.
  static ProcessMemorySource source(TargetHandle);
  return source;
}

FileMemorySource& TargetFileSource() {
  static FileMemorySource source;
  return source;
}

MemorySource& CurrentMemorySource() {
  if (g_installed) return *g_installed;
  if (Settings.TargetObject == 1) return TargetFileSource();
  return TargetProcessSource();
}

MemorySource* InstallMemorySource(MemorySource* source) {
  MemorySource* previous = g_installed;
  g_installed = source;
  // Registered with a callback that puts null back, which undoes the installation without the
  // caller's help.
  NotePortInstalled("MemorySource", source, [] { InstallMemorySource(nullptr); });
  return previous;
}
