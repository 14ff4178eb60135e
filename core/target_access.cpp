#include "core/target_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"

TUntypedFile TargetFile;
std::uint64_t TargetFileSize = 0;
std::uint8_t TargetFileOpenCount = 0;

namespace {

// Set during static initialisation, which runs on the main thread.
std::thread::id g_ownerThread = std::this_thread::get_id();

bool FilesMode() { return Settings.TargetObject == 1; }

bool OnOwnerThread() { return std::this_thread::get_id() == g_ownerThread; }

void Fail(const TEntryFile* Elem, std::string& ErrorText, int text) {
  if (Elem) Elem->ErrorFlag = true;
  ErrorText = LanText(text);
}

// Full read or write at the current position, retried on interruption;
// returns the bytes moved.
template <typename Op>
std::uint32_t MoveAll(Op op, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = op(done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

}  // namespace

void SetTargetOwnerThread() { g_ownerThread = std::this_thread::get_id(); }

bool ReadProcessMem(std::uint64_t Address, void* Buffer, std::uint32_t Size, std::uint32_t& BytesRead) {
  BytesRead = 0;
  if (!TargetHandle.IsOpen()) return false;
  const plat::IoResult r = TargetHandle.Read(Address, Buffer, Size);
  BytesRead = static_cast<std::uint32_t>(r.bytes);
  return r.Whole(Size);
}

bool WriteProcessMem(std::uint64_t Address, const void* Buffer, std::uint32_t Size,
                     std::uint32_t& BytesWritten) {
  BytesWritten = 0;
  if (!TargetHandle.IsOpen()) return false;
  const plat::IoResult r = TargetHandle.Write(Address, Buffer, Size);
  BytesWritten = static_cast<std::uint32_t>(r.bytes);
  return r.Whole(Size);
}

std::uint32_t QueryProcessMem(std::uint64_t Address, plat::MemoryBasicInformation& Info) {
  Info = {};
  if (!TargetHandle.IsOpen()) return 0;
  plat::RegionSnapshot snapshot;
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
  if (!FilesMode()) return ReadProcessMem(Address, Buffer, Count, BytesRead);
  if (!OnOwnerThread()) return false;
  std::string error;
  if (!OpenTargetFile(Elem, FileName, error)) return false;
  if (Address < TargetFileSize && SetFilePos64(TargetFile, Address)) {
    auto* out = static_cast<unsigned char*>(Buffer);
    BytesRead = MoveAll([&](std::uint32_t at, std::uint32_t n) { return ::read(TargetFile.Handle, out + at, n); },
                        Count);
  }
  CloseTargetFile();
  return true;
}

bool WriteTargetMemory(const TEntryFile* Elem, const std::string& FileName, std::uint64_t Address,
                       const void* Buffer, std::uint32_t Count, std::uint32_t& BytesWritten) {
  BytesWritten = 0;
  if (!FilesMode()) {
    if (WriteProcessMem(Address, Buffer, Count, BytesWritten)) return true;
    // Windows needs the page made writable first; here the write reaches
    // read-only private pages already, so the retry only runs where a
    // protection change is possible.
    plat::MemoryBasicInformation info;
    if (QueryProcessMem(Address, info) == 0) return false;
    if (info.State != plat::MEM_COMMIT || info.Type == plat::MEM_MAPPED ||
        (info.Protect & (plat::PAGE_READONLY | plat::PAGE_EXECUTE | plat::PAGE_EXECUTE_READ)) == 0)
      return false;
    std::uint32_t old = 0;
    if (!ProtectProcessMem(info.BaseAddress, info.RegionSize, plat::PAGE_EXECUTE_READWRITE, old)) return false;
    const bool ok = WriteProcessMem(Address, Buffer, Count, BytesWritten);
    ProtectProcessMem(info.BaseAddress, info.RegionSize, info.Protect, old);
    return ok;
  }
  if (!OnOwnerThread()) return false;
  std::string error;
  if (!OpenTargetFile(Elem, FileName, error, true)) return false;
  if (Address > TargetFileSize || !SetFilePos64(TargetFile, Address)) {
    // Refused: the file opened for writing is not kept open.
    CloseTargetFile();
    return false;
  }
  const auto* in = static_cast<const unsigned char*>(Buffer);
  BytesWritten = MoveAll([&](std::uint32_t at, std::uint32_t n) { return ::write(TargetFile.Handle, in + at, n); },
                         Count);
  CloseTargetFile();
  return true;
}

bool OpenTargetFile(const TEntryFile* Elem, const std::string& FileName, std::string& ErrorText,
                    bool ForWriting) {
  ErrorText.clear();
  if (TargetFileOpenCount > 0) CloseTargetFile();
  std::string name = FileName;
  if (Elem) {
    const std::string& box = FileTargetPath;
    if (TargetFilesKind == 2) {
      name = TargetFilePath(box, Elem->FileName);
    } else if (TargetFilesKind == 1) {
      name = box;
    } else {
      Fail(Elem, ErrorText, 271);
      return false;
    }
  }
  TargetFileSize = 0;
  struct stat st{};
  if (name.empty() || ::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    Fail(Elem, ErrorText, 271);
    return false;
  }
  // Non-blocking, so that a pipe named as the target cannot hang the program.
  const int flags = (ForWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(name.c_str(), flags);
  if (fd < 0 && ForWriting && errno == EACCES && st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) == 0 &&
      ::chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0)
    fd = ::open(name.c_str(), flags);
  if (fd < 0) {
    Fail(Elem, ErrorText, 272);
    return false;
  }
  TargetFile.Handle = fd;
  TargetFile.Writable = ForWriting;
  TargetFileSize = FileSize64(TargetFile);
  ++TargetFileOpenCount;
  return true;
}

std::string TargetFilePath(const std::string& folder, const std::string& name) {
  if (name.empty() || folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

void CloseTargetFile() {
  if (TargetFileOpenCount == 0) return;
  --TargetFileOpenCount;
  if (TargetFile.Handle >= 0) ::close(TargetFile.Handle);
  TargetFile = TUntypedFile{};
}

bool SetFilePos64(TUntypedFile& File, std::uint64_t Offset) {
  if (File.Handle < 0) return false;
  return ::lseek(File.Handle, static_cast<off_t>(Offset), SEEK_SET) == static_cast<off_t>(Offset);
}

std::uint64_t FileSize64(const TUntypedFile& File) {
  struct stat st{};
  if (File.Handle < 0 || ::fstat(File.Handle, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t FileSizeByName(const std::string& FileName) {
  struct stat st{};
  if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}
