/*
 * Routes reads and writes either to the target process or to a target file, depending on the
 * current memory source. A source that opens per access gets a full open, transfer and close for
 * every call, and only on the owner thread; otherwise the call goes straight to the source. The
 * file routines share one file source, so opening a target file closes the one before it. The rest
 * resolves file names and sizes.
 */
#include "core/target_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/memory_source.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/file_util.h"

namespace {

// Set during static initialisation, which runs on the main thread.
std::thread::id g_ownerThread = std::this_thread::get_id();

bool OnOwnerThread() { return std::this_thread::get_id() == g_ownerThread; }

}  // namespace

void SetTargetOwnerThread() { g_ownerThread = std::this_thread::get_id(); }

bool ReadProcessMem(std::uint64_t Address, void* Buffer, std::uint32_t Size, std::uint32_t& BytesRead) {
  const plat::IoResult r = TargetProcessSource().read(Address, Buffer, Size);
  BytesRead = static_cast<std::uint32_t>(r.bytes);
  return r.Whole(Size);
}

bool WriteProcessMem(std::uint64_t Address, const void* Buffer, std::uint32_t Size,
                     std::uint32_t& BytesWritten) {
  const plat::IoResult r = TargetProcessSource().write(Address, Buffer, Size);
  BytesWritten = static_cast<std::uint32_t>(r.bytes);
  return r.Whole(Size);
}

std::uint32_t QueryProcessMem(std::uint64_t Address, plat::MemoryBasicInformation& Info) {
  Info = {};
  if (!TargetHandle.IsOpen()) return 0;
  plat::RegionSnapshot snapshot;
  // Take reports success as 0, Query as true. The snapshot is taken anew on each call, so the
  // answer follows the target's current mappings.
  if (snapshot.Take(TargetHandle) != 0 || !snapshot.Query(Address, Info)) return 0;
  return sizeof(Info);
}

bool ProtectProcessMem(std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t& OldProtection) {
  OldProtection = 0;
  return false;
}

bool ReadTargetMemory(const TEntryFile* Elem, const std::string& FileName, std::uint64_t Address,
                      void* Buffer, std::uint32_t Count, std::uint32_t& BytesRead) {
  BytesRead = 0;
  MemorySource& source = CurrentMemorySource();
  const bool perAccess = source.opensPerAccess();
  if (perAccess) {
    // Checked before opening, because OpenTargetFile closes the shared file and would pull it from
    // under the owner thread.
    if (!OnOwnerThread()) return false;
    std::string error;
    if (!OpenTargetFile(Elem, FileName, error)) return false;
  }
  const plat::IoResult r = source.read(Address, Buffer, Count);
  BytesRead = static_cast<std::uint32_t>(r.bytes);
  if (!perAccess) return r.Whole(Count);
  source.endAccess();
  // A short read still returns true here, so callers must compare BytesRead with Count.
  return true;
}

bool WriteTargetMemory(const TEntryFile* Elem, const std::string& FileName, std::uint64_t Address,
                       const void* Buffer, std::uint32_t Count, std::uint32_t& BytesWritten) {
  BytesWritten = 0;
  MemorySource& source = CurrentMemorySource();
  if (source.opensPerAccess()) {
    if (!OnOwnerThread()) return false;
    std::string error;
    if (!OpenTargetFile(Elem, FileName, error, true)) return false;
    const plat::IoResult r = source.write(Address, Buffer, Count);
    BytesWritten = static_cast<std::uint32_t>(r.bytes);
    // A refused write keeps the file opened for writing no longer than any other.
    source.endAccess();
    // Only EFAULT with nothing written counts as failure; after any other shortfall the result is
    // true and BytesWritten tells how much was written.
    return r.error != EFAULT || r.bytes > 0;
  }
  plat::IoResult r = source.write(Address, Buffer, Count);
  BytesWritten = static_cast<std::uint32_t>(r.bytes);
  // Only a short write to the process itself goes on to the retry.
  if (r.Whole(Count) || &source != &TargetProcessSource()) return r.Whole(Count);
  // Windows needs the page made writable first; here the write reaches
  // read-only private pages already, so the retry only runs where a
  // protection change is possible.
  plat::MemoryBasicInformation info;
  if (QueryProcessMem(Address, info) == 0) return false;
  // The retry is limited to committed, unmapped regions whose protection is one of the read-only
  // kinds.
  if (info.State != plat::MEM_COMMIT || info.Type == plat::MEM_MAPPED ||
      (info.Protect & (plat::PAGE_READONLY | plat::PAGE_EXECUTE | plat::PAGE_EXECUTE_READ)) == 0)
    return false;
  std::uint32_t old = 0;
  if (!ProtectProcessMem(info.BaseAddress, info.RegionSize, plat::PAGE_EXECUTE_READWRITE, old)) return false;
  // Writes the whole buffer again from Address, so BytesWritten is replaced, not added to.
  const bool ok = WriteProcessMem(Address, Buffer, Count, BytesWritten);
  ProtectProcessMem(info.BaseAddress, info.RegionSize, info.Protect, old);
  return ok;
}

bool OpenTargetFile(const TEntryFile* Elem, const std::string& FileName, std::string& ErrorText,
                    bool ForWriting) {
  ErrorText.clear();
  FileMemorySource& files = TargetFileSource();
  files.close();
  std::string name = FileName;
  // With Elem given, FileName is ignored, even when neither kind matches and the name ends up
  // empty.
  if (Elem) {
    if (TargetFilesKind == 2) {
      name = TargetFilePath(FileTargetPath, Elem->FileName);
    } else if (TargetFilesKind == 1) {
      name = FileTargetPath;
    } else {
      name.clear();
    }
  }
  if (!files.open(name, ForWriting, ErrorText)) {
    // ErrorFlag is a reference, so this sets the caller's flag although Elem is const. A later
    // success does not clear it here.
    if (Elem) Elem->ErrorFlag = true;
    return false;
  }
  return true;
}

std::string TargetFilePath(const std::string& folder, const std::string& name) {
  // "/data" with "a.bin" gives "/data/a.bin", and "/data/" gets no second slash. An empty folder
  // leaves the name as it is.
  if (name.empty() || folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

void CloseTargetFile() { TargetFileSource().close(); }

bool RegularFileSize(const std::string& path, std::uint64_t& size) {
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file counts as one. On failure size keeps
  // its old value.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::uint64_t FileSizeByName(const std::string& FileName) {
  switch (plat::KindOfFile(FileName)) {
    case plat::FileKind::Regular: {
      struct stat st{};
      return ::stat(FileName.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    case plat::FileKind::BlockDevice: {
      // stat gives no usable length for a block device, so the size is asked of an open
      // descriptor.
      const int fd = plat::OpenForReadingNoWait(FileName);
      if (fd < 0) return 0;
      const std::int64_t size = plat::FdSize(fd);
      ::close(fd);
      return size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    default:
      return 0;
  }
}
