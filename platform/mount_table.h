#pragma once
// The mount table as /proc/PID/mountinfo lists it, and which mount a
// descriptor is on, both read without a call into any file system: a file
// system whose answers come from a server (FUSE, a network) can make a stat
// or an open wait, and a user's FUSE server reports whatever owners it likes.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A mount as /proc/PID/mountinfo lists it.
struct MountEntry {
  std::int64_t id = -1, parent = -1;
  std::uint32_t devMajor = 0, devMinor = 0;
  std::string point;  // where it is mounted, unescaped
  std::string fsType;
  std::string superOptions;  // the file system's own options ("rw,user_id=1000,...")
};
// The mounts of a mountinfo text; lines it cannot read are left out.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// A line's fields, parted by blanks and tabs.
std::vector<std::string> SplitFields(const std::string& line);

// The mount id and inode of a descriptor, from its fdinfo text; false when
// the mount id is missing (an inode the kernel does not tell reads 0).
bool ParseFdInfo(const std::string& text, std::int64_t& mountId, std::uint64_t& inode);
// The mount id of an open descriptor (O_PATH too) of this process, from
// /proc/self/fdinfo: the file system is not asked. -1 when it cannot be read.
std::int64_t MountIdOf(int fd);

// Whether the mount's owners are told by a user's server: FUSE ("fuse",
// "fuse.NAME", "fuseblk").
bool ServedByUser(const MountEntry& mount);
// The user a FUSE mount was made for (its "user_id=" option); -1 when it
// names none.
std::int64_t MountUser(const MountEntry& mount);

// File systems whose lookups and opens are answered by this machine alone:
// a walk through them or an open of a regular file on them never waits on a
// server or a daemon (as FUSE, network file systems and automount points
// can).
bool LocalFileSystem(const std::string& fsType);
// Whether the open descriptor (O_PATH too) lies on a mount that is
// LocalFileSystem, judged by its mount id and the mount table with no call
// into it; fsType (may be null): that mount's type, empty where the mount
// is not told.
bool OnLocalFileSystem(int fd, std::string* fsType = nullptr);

// The mount table of this process: /proc/self/mountinfo, or the text a test
// put in its place (testing_hooks::UseMountTable). 0 or an errno value.
int ReadOwnMountTable(std::vector<MountEntry>& mounts);

}  // namespace plat
