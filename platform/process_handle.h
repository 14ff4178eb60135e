#pragma once
// A handle on a target process: a pidfd, so that a later process that gets
// the same pid is never taken for the target, and /proc/PID/mem, which stays
// bound to the target's address space. Errors are errno values.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/types.h>

namespace plat {

// The error of a write refused because the process no longer runs the
// program image it ran when it was opened (it ran exec since): write access
// is never opened to another image, which may be another user's program
// (a set-user-id one) that was never chosen.
inline constexpr int kTargetChanged = ESTALE;

// Bytes moved by one read or write, and why it stopped short (0 when whole).
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
  bool Whole(std::size_t asked) const { return error == 0 && bytes == asked; }
};

class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle() { Close(); }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;

  // Opens process pid. When startTime is not 0, a process with another start
  // time (the pid was reused) is refused with ESRCH. Memory is opened for
  // reading only; with write allowed, the first Write opens it for writing
  // too (a search never holds more than it needs). Without, writes fail with
  // EACCES. Returns 0 or an errno value; a previous process is closed first.
  int Open(std::uint32_t pid, std::uint64_t startTime = 0, bool write = true);
  void Close();

  bool IsOpen() const { return memFd_ >= 0; }
  // Writes may be asked (whether the system grants them shows at the first).
  bool CanWrite() const { return writable_; }
  std::uint32_t Pid() const { return pid_; }
  std::uint64_t StartTime() const { return startTime_; }

  // True while the process runs (a zombie has ended), and until a write
  // finds that it runs another program image than it did when opened.
  bool IsAlive() const;
  // A write or RunsChosenImage found the process running another program
  // image (kTargetChanged).
  bool Changed() const { return changed_.load(); }
  // Whether the process still runs the image it ran when opened (its
  // executable and layout); when not, the handle counts it as ended from now on.
  bool RunsChosenImage() const { return SameImage(); }
  // Sends a signal to the process, through its pidfd where there is one, so
  // that it never reaches a later process with the same pid. 0 or an errno
  // value (ESRCH once it has ended).
  int Signal(int sig) const;
  // Waits up to timeoutMs for the process to end; true when it has.
  bool WaitExit(int timeoutMs) const;

  // Reads len bytes at addr. A read that meets an unreadable page returns the
  // bytes before it with EFAULT, as a partial copy is reported on Windows.
  IoResult Read(std::uint64_t addr, void* buf, std::size_t len) const;
  // Writes len bytes at addr, also into read-only and code pages (the kernel
  // copies a private page on write, as a debugger's write does); stops with
  // EFAULT at a page that cannot be read (no access, reserved, unmapped) and
  // at a read-only shared mapping. The first write opens the memory for
  // writing; when the system refuses, the write fails with its reason. Only
  // while the process runs the image it ran when opened (the same executable
  // and layout): after an exec the write fails with kTargetChanged, and the
  // handle takes the process for ended from then on.
  // Read and Write may be called from several threads at once.
  IoResult Write(std::uint64_t addr, const void* buf, std::size_t len) const;

 private:
  IoResult ReadMem(std::uint64_t addr, void* buf, std::size_t len) const;
  IoResult ReadVm(std::uint64_t addr, void* buf, std::size_t len) const;
  bool PageReadable(std::uint64_t addr) const;
  std::uint64_t ReadableEnd(std::uint64_t addr) const;
  int MemFailure(ssize_t n) const;
  // The memory opened for writing (opened on the first call); -errno when
  // the system refuses.
  int WriteFd() const;
  // Whether the process still runs the image it ran when opened; when not,
  // the handle remembers it (Changed).
  bool SameImage() const;

 public:
  // What tells one program image of a process from a later one: the
  // executable file and where the kernel laid the image out.
  struct ImageMark {
    bool exeKnown = false;
    std::uint64_t exeDevice = 0, exeInode = 0;
    bool layoutKnown = false;
    std::uint64_t layout[7] = {};
    bool operator==(const ImageMark& o) const;
  };
  // The mark of process pid's image now; false when the process cannot be read.
  static bool ReadImageMark(std::uint32_t pid, ImageMark& mark);

 private:

  std::uint32_t pid_ = 0;
  std::uint64_t startTime_ = 0;
  int pidFd_ = -1;
  int memFd_ = -1;  // read only
  bool writable_ = false;
  ImageMark image_;
  mutable std::atomic<bool> changed_{false};
  mutable std::atomic<int> writeFd_{-1};
  mutable std::mutex writeOpen_;
};

}  // namespace plat
