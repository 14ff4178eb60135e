/*
 * Turns the text of mountinfo and fdinfo into mount entries and mount ids, and judges a file
 * system by its type name and options. The parsers work on text alone, while MountIdOf and
 * ReadOwnMountTable fetch that text from /proc and hand it to them. OnLocalFileSystem joins both
 * by mount id: from descriptor to id, from id to table row, from row to type. The one shared state
 * is a replacement table under a mutex, which ReadOwnMountTable takes before the system's own.
 */
#include "platform/mount_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "platform/platform_testing.h"
#include "platform/text_file.h"

namespace plat {

namespace {

std::string Unescape(const std::string& s) {
  // The kernel writes a space, tab, newline and backslash of a mount point
  // as \ooo.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Three characters must follow the backslash; one nearer the end is copied as it stands. \040
    // gives 0 * 64 + 4 * 8 + 0 = 32, a space.
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::mutex g_tableMutex;
std::string g_tableText;  // a test's table; empty: the process's own

}  // namespace

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t end = line.find_first_of(" \t", pos);
    const std::size_t stop = end == std::string::npos ? line.size() : end;
    // Blanks at the end of the line leave stop equal to pos, so no empty field is ever added.
    if (stop > pos) out.push_back(line.substr(pos, stop - pos));
    pos = stop;
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::vector<std::string> f = SplitFields(text.substr(pos, nl - pos));
    pos = nl + 1;
    // id parent major:minor root point options [optional...] - type source superoptions
    const auto dash = std::find(f.begin() + std::min<std::size_t>(f.size(), 6), f.end(), "-");
    // The search for the dash starts at index 6, so a root or mount point named "-" is not taken
    // for it, and however many optional fields precede it do not matter. In "36 35 98:0 / /mnt rw
    // - ext4 /dev/sda1 rw" it is f[6], the type f[7], the super options f[9].
    if (f.size() < 7 || dash == f.end() || dash + 1 == f.end()) continue;
    MountEntry m;
    char* end = nullptr;
    m.id = std::strtoll(f[0].c_str(), &end, 10);
    if (*end) continue;
    m.parent = std::strtoll(f[1].c_str(), &end, 10);
    if (*end) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(f[2].c_str(), "%u:%u", &major, &minor) != 2) continue;
    m.devMajor = major;
    m.devMinor = minor;
    m.point = Unescape(f[4]);
    m.fsType = *(dash + 1);
    if (dash + 3 < f.end()) m.superOptions = *(dash + 3);
    out.push_back(std::move(m));
  }
  return out;
}

// Success hangs on the mount id alone: inode stays 0 where the text has no "ino:" line.
bool ParseFdInfo(const std::string& text, std::int64_t& mountId, std::uint64_t& inode) {
  mountId = -1;
  inode = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    if (line.rfind("mnt_id:", 0) == 0) mountId = std::strtoll(line.c_str() + 7, nullptr, 10);
    if (line.rfind("ino:", 0) == 0) inode = std::strtoull(line.c_str() + 4, nullptr, 10);
    pos = nl + 1;
  }
  return mountId >= 0;
}

std::int64_t MountIdOf(int fd) {
  std::string info;
  std::int64_t mount = -1;
  std::uint64_t inode = 0;
  if (fd < 0 || ReadTextFile("/proc/self/fdinfo/" + std::to_string(fd), info) != 0 ||
      !ParseFdInfo(info, mount, inode))
    return -1;
  return mount;
}

bool ServedByUser(const MountEntry& mount) {
  // The dot in the prefix matters: "fuse.sshfs" matches, the kernel's "fusectl" does not.
  return mount.fsType == "fuse" || mount.fsType == "fuseblk" || mount.fsType.rfind("fuse.", 0) == 0;
}

std::int64_t MountUser(const MountEntry& mount) {
  const std::string key = "user_id=";
  for (std::size_t at = 0; at < mount.superOptions.size();) {
    std::size_t comma = mount.superOptions.find(',', at);
    if (comma == std::string::npos) comma = mount.superOptions.size();
    // Compared only where an option starts. In "rw,user_id=1000,group_id=1000" at is 3 and comma
    // 15, which leaves 15 - 3 - 8 = 4 digits.
    if (mount.superOptions.compare(at, key.size(), key) == 0) {
      const std::string digits = mount.superOptions.substr(at + key.size(), comma - at - key.size());
      // Ten digits hold any 32-bit user id and cannot overflow the 64-bit result.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 10)
        return -1;
      return std::strtoll(digits.c_str(), nullptr, 10);
    }
    at = comma + 1;
  }
  return -1;
}

// A type not listed counts as not local, so an unknown file system is taken for one that may wait.
bool LocalFileSystem(const std::string& type) {
  static const std::set<std::string> kLocal = {"tmpfs", "devtmpfs", "ramfs",    "ext2",  "ext3",     "ext4",
                                               "xfs",   "btrfs",    "f2fs",     "jfs",   "reiserfs", "squashfs",
                                               "erofs", "vfat",     "msdos",    "exfat", "ntfs3",    "iso9660",
                                               "udf",   "nilfs2",   "bcachefs", "zfs",   "hfsplus",  "overlay"};
  return kLocal.count(type) != 0;
}

bool OnLocalFileSystem(int fd, std::string* fsType) {
  if (fsType) fsType->clear();
  const std::int64_t mount = MountIdOf(fd);
  std::vector<MountEntry> mounts;
  if (mount < 0 || ReadOwnMountTable(mounts) != 0) return false;
  for (const MountEntry& m : mounts)
    if (m.id == mount) {
      // Set before the verdict, so a caller also learns the type of a file system that is not
      // local; it stays empty when the mount was not found.
      if (fsType) *fsType = m.fsType;
      return LocalFileSystem(m.fsType);
    }
  return false;
}

int ReadOwnMountTable(std::vector<MountEntry>& mounts) {
  std::string text;
  {
    const std::lock_guard<std::mutex> lock(g_tableMutex);
    // Copied under the lock, so that reading /proc and parsing run without it.
    text = g_tableText;
  }
  if (text.empty()) {
    // On an error mounts is left as the caller passed it.
    if (const int err = ReadTextFile("/proc/self/mountinfo", text); err != 0) return err;
  }
  mounts = ParseMountInfo(text);
  return 0;
}

}  // namespace plat

std::string testing_hooks::UseMountTable(std::string text) {
  const std::lock_guard<std::mutex> lock(plat::g_tableMutex);
  // Hands back the text it replaces, so a caller can restore it later.
  return std::exchange(plat::g_tableText, std::move(text));
}

bool testing_hooks::MountTableReplaced() {
  const std::lock_guard<std::mutex> lock(plat::g_tableMutex);
  return !plat::g_tableText.empty();
}
