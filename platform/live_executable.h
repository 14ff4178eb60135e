#pragma once
// The executable of a running process, opened only where opening it can
// neither wait nor act: its file is reached through /proc without a lookup
// (the process's own link, or its mapped file for a Windows program's .exe),
// its file system judged by the descriptor's mount and the mount table with
// no call into it, and only a regular file on a local disk or memory file
// system opened for reading. A file of a FUSE or network file system is
// never opened: a server that does not answer would hold the caller in a
// sleep no signal ends.
#include <cstdint>
#include <string>

namespace plat {

class LiveExecutable {
 public:
  // imagePath: the file the process is known by; where it is not what the
  // process's own link names (a Windows program under its loader), the file
  // is reached through the process's mapping of it, which takes the right
  // to see mapped files (root); else it stays closed.
  LiveExecutable(std::uint32_t pid, const std::string& imagePath);
  ~LiveExecutable();
  LiveExecutable(const LiveExecutable&) = delete;
  LiveExecutable& operator=(const LiveExecutable&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // A path that reaches the open file without a lookup ("/proc/self/fd/N"),
  // for readers that take a path; empty when it is not open.
  std::string Path() const;

 private:
  int fd_ = -1;
};

// The O_PATH descriptor fd (taken) reopened for reading when it is a regular
// file on a mount the table judges local; else -1, fd closed.
int ReopenWhereLocal(int fd);

}  // namespace plat
