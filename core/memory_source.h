#pragma once
// What is being searched: the memory of the target process, or in files mode
// the target file (one file, or the file of a folder target that a pass is
// at). Every read and write of the target goes through one source; the named
// routines of core/target_access.h and ReadTargetBlock are thin facades over
// the current one.
//
// Reads and writes report the bytes moved and an errno value; they never
// throw. A short read always carries an error: EFAULT for a hole, an
// unreadable page or the end of a file, ESRCH once the target is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/process_handle.h"

// A run of readable bytes of a source.
struct SourceRegion {
  std::uint64_t Base = 0;
  std::uint64_t Size = 0;
  bool Writable = false;
  std::uint64_t End() const { return Base + Size; }
};

// One block read of a pass (ReadTargetBlock): the bytes delivered, whether
// the read reached the end of its region, and whether it was whole.
struct SourceBlock {
  std::uint64_t Count = 0;
  bool RegionEnd = false;
  bool Whole = false;
  // The read counts towards the pass's good and failed reads (process
  // memory; a file is read whole or up to its end).
  bool Counted = true;
  // A file ended before the size it had when it was opened (cut shorter
  // since): the region ends here, and the pass says so.
  bool Shortened = false;
};

class MemorySource {
 public:
  virtual ~MemorySource() = default;

  // --- access
  virtual plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) = 0;
  // As read, except that the runs of memory the target never touched may
  // be left unwritten in buf and listed in left instead (target addresses,
  // in order; the caller takes them as zeros). Sources without such memory
  // read everything and list nothing.
  virtual plat::IoResult readLeavingUntouched(std::uint64_t addr, void* buf, std::size_t len,
                                              plat::ProcessHandle::UntouchedRuns& left) {
    left.clear();
    return read(addr, buf, len);
  }
  virtual plat::IoResult write(std::uint64_t addr, const void* buf, std::size_t len) = 0;
  // The readable region holding addr, else the first one above it; false
  // when there is none.
  virtual bool regionAt(std::uint64_t addr, SourceRegion& out) = 0;
  // The same at the cost of a look at one mapping rather than a walk of the
  // whole space: what a pass asks after a read that failed (the target may
  // have unmapped thousands of small mappings as it runs). The run it gives
  // may be a mapping that holds several regions; Writable is not told.
  virtual bool readableFrom(std::uint64_t addr, SourceRegion& out) { return regionAt(addr, out); }

  // --- capabilities and identity
  // Writes can be made at all (a file opened for reading cannot).
  virtual bool writable() const = 0;
  // Writes also reach pages that are read-only for the target itself, as a
  // debugger's write does.
  virtual bool writesReachReadOnly() const { return false; }
  // The target is still there (the process runs, the file exists).
  virtual bool present() const = 0;
  // "pid 1234" or the file's path.
  virtual std::string identity() const = 0;

  // --- one access of a table entry or a region of a pass
  // Every access opens its own file (files mode): a read then succeeds
  // whenever the file opened, however many bytes were there.
  virtual bool opensPerAccess() const { return false; }
  // Opens what one access needs: in files mode the file by its full path
  // (forWriting asks for write access); nothing elsewhere. errorText is the
  // user's text of a failure.
  virtual bool beginAccess(const std::string& path, bool forWriting, std::string& errorText) {
    (void)path, (void)forWriting, (void)errorText;
    return true;
  }
  virtual void endAccess() {}

  // --- the block reader of the passes
  // Reads up to len bytes at addr, clipped at regionEnd (0: the end of the
  // region holding addr). fromCache: a sieve worker may take the bytes from
  // the block read last.
  virtual SourceBlock readBlock(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len, std::uint64_t regionEnd,
                                bool fromCache);
  // The same block read with readLeavingUntouched (a first pass whose kernel
  // finds nothing in zeros scans only around what the target holds). Without
  // regionEnd, or in a source that opens a file per access, readBlock as it is.
  SourceBlock readBlockLeavingUntouched(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len,
                                        std::uint64_t regionEnd, plat::ProcessHandle::UntouchedRuns& left);
  // A new walk starts (a region file opened, a pass begins): forget the
  // block read last; the process source takes afresh where its untouched
  // memory may lie.
  virtual void resetBlockCache() {}
  // A pass reads from here until passEnds (ScanPass brackets its reads):
  // what the process source learns of the target for one of its reads may
  // answer the next ones, as a plain read of a moment of the pass would.
  virtual void passBegins() {}
  virtual void passEnds() {}
  // The end of the run of memory the target never touched that starts at
  // addr, at most limit: it reads as zeros without being read (a pass that
  // finds nothing in zeros passes over it). addr when none, or when that is
  // not known for certain.
  virtual std::uint64_t untouchedEnd(std::uint64_t addr, std::uint64_t limit) {
    (void)limit;
    return addr;
  }
  // Every byte of [addr, addr + len) is such memory.
  bool untouched(std::uint64_t addr, std::uint64_t len) { return len > 0 && untouchedEnd(addr, addr + len) >= addr + len; }
};

// The memory of the open target process: TargetHandle and its region map.
// Its reads hand zeros for the pages of private anonymous memory that the
// target never touched, without reading them
// (plat::ProcessHandle::ReadKeepingUntouched): a read would give the target
// real pages. Where such memory may lie is taken at each pass's start; a
// page there is handed as zeros only while the mapping that holds it is
// still private anonymous memory when it is read.
class ProcessMemorySource : public MemorySource {
 public:
  explicit ProcessMemorySource(const plat::ProcessHandle& handle) : m_handle(handle) {}
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override;
  plat::IoResult readLeavingUntouched(std::uint64_t addr, void* buf, std::size_t len,
                                      plat::ProcessHandle::UntouchedRuns& left) override;
  plat::IoResult write(std::uint64_t addr, const void* buf, std::size_t len) override;
  bool regionAt(std::uint64_t addr, SourceRegion& out) override;
  bool readableFrom(std::uint64_t addr, SourceRegion& out) override;
  bool writable() const override { return m_handle.IsOpen() && m_handle.CanWrite(); }
  bool writesReachReadOnly() const override { return true; }
  bool present() const override { return m_handle.IsOpen() && m_handle.IsAlive(); }
  std::string identity() const override;
  // Without a region end the region list says where the region ends.
  SourceBlock readBlock(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len, std::uint64_t regionEnd,
                        bool fromCache) override;
  void resetBlockCache() override;
  void passBegins() override { m_handle.BeginPass(); }
  void passEnds() override { m_handle.EndPass(); }
  std::uint64_t untouchedEnd(std::uint64_t addr, std::uint64_t limit) override;

 private:
  const plat::ProcessHandle& m_handle;
};

// Files mode: the one target file open at a time, within one access or one
// region of a pass, and the block cache of the pass over it. GUI thread,
// except reads inside the cache (sieve workers).
class FileMemorySource : public MemorySource {
 public:
  ~FileMemorySource() override { close(); }
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override;
  plat::IoResult write(std::uint64_t addr, const void* buf, std::size_t len) override;
  bool regionAt(std::uint64_t addr, SourceRegion& out) override;
  bool writable() const override { return m_fd >= 0 && m_writable; }
  bool present() const override;
  std::string identity() const override { return m_path; }
  bool opensPerAccess() const override { return true; }
  bool beginAccess(const std::string& path, bool forWriting, std::string& errorText) override;
  void endAccess() override { close(); }
  SourceBlock readBlock(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len, std::uint64_t regionEnd,
                        bool fromCache) override;
  void resetBlockCache() override { m_reseek = true; }

  // Opens path (closing a file left open). Errors: text 271 when there is no
  // such file, 272 when it cannot be opened. A file without write permission
  // is refused for writing; its permissions are never changed.
  bool open(const std::string& path, bool forWriting, std::string& errorText);
  void close();
  bool isOpen() const { return m_fd >= 0; }
  // Size of the open file; 0 when none is open or the last open failed.
  std::uint64_t size() const { return m_size; }

 private:
  std::uint64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) const;
  // Marks a block that got fewer bytes than the file's size promised.
  static void noteShortened(SourceBlock& b, std::uint64_t asked);

  int m_fd = -1;
  bool m_writable = false;
  std::uint64_t m_size = 0;
  std::string m_path;
  // The block read last in sequence; the next sequential block keeps the
  // overlap instead of reading it again.
  bool m_reseek = true;
  std::uint8_t* m_cacheBuf = nullptr;
  std::uint64_t m_cacheStart = 0, m_cacheEnd = 0;
  std::uint32_t m_cacheLen = 0;
};

// The sources of the target: its process memory and its files.
ProcessMemorySource& TargetProcessSource();
FileMemorySource& TargetFileSource();
// The source being searched: the one installed, else the target's files in
// files mode and its process memory otherwise. GUI thread: a pass takes it
// once and hands it to its workers.
MemorySource& CurrentMemorySource();
// Installs source (nullptr: back to the target's own) and returns the one it
// replaced. The caller keeps it alive.
MemorySource* InstallMemorySource(MemorySource* source);
