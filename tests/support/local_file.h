#pragma once
// Whether a file lies where the program reads a target's executable: on a
// local disk or memory file system only. A build folder on a network or
// FUSE mount (an NFS home, a virtual machine's shared folder, sshfs) holds a
// target whose digest and version the program leaves unknown, as it should;
// tests that check them say which case they met.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mount_table.h"

namespace testsupport {

// Empty where the file lies on a local file system; else why not.
inline std::string WhyNotOnALocalFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return path + " cannot be looked at";
  const std::int64_t id = plat::MountIdOf(fd);
  ::close(fd);
  std::vector<plat::MountEntry> mounts;
  if (id < 0 || plat::ReadOwnMountTable(mounts) != 0) return "the mount of " + path + " cannot be told";
  for (const plat::MountEntry& m : mounts) {
    if (m.id != id) continue;
    if (plat::LocalFileSystem(m.fsType)) return "";
    return path + " lies on a " + m.fsType + " file system, not a local one";
  }
  return "the mount of " + path + " is not in the mount table";
}

}  // namespace testsupport
