#pragma once
// Whether a file lies where the program reads a target's executable: on a
// local disk or memory file system only. A build folder on a network or
// FUSE mount (an NFS home, a virtual machine's shared folder, sshfs) holds a
// target whose digest and version the program leaves unknown, as it should;
// tests that check them say which case they met.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/mount_table.h"

namespace testsupport {

// Empty where the file lies on a local file system; else why not.
inline std::string WhyNotOnALocalFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return path + " cannot be looked at";
  std::string type;
  const bool local = plat::OnLocalFileSystem(fd, &type);
  ::close(fd);
  if (local) return "";
  if (type.empty()) return "the mount of " + path + " cannot be told";
  return path + " lies on a " + type + " file system, not a local one";
}

}  // namespace testsupport
