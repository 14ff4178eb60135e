#include "platform/live_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/maps_line.h"
#include "platform/mount_table.h"
#include "platform/proc_text.h"
#include "platform/text_file.h"

namespace plat {

namespace {

// An O_PATH descriptor of the mapping of imagePath in the process's maps
// (/proc/PID/map_files: a magic link, no lookup); -1.
int MappedImageAt(std::uint32_t pid, const std::string& imagePath) {
  std::string maps;
  if (ReadTextFile(ProcPath(pid, "maps"), maps) != 0) return -1;
  std::istringstream in(maps);
  for (std::string line; std::getline(in, line);) {
    MapsLine m;
    if (!ParseMapsLine(line, m) || m.path != imagePath) continue;
    char name[64];
    std::snprintf(name, sizeof name, "map_files/%llx-%llx", static_cast<unsigned long long>(m.start),
                  static_cast<unsigned long long>(m.end));
    return ::open(ProcPath(pid, name).c_str(), O_PATH | O_CLOEXEC);
  }
  return -1;
}

}  // namespace

int ReopenWhereLocal(int fd) {
  if (fd < 0) return -1;
  const bool local = OnLocalFileSystem(fd);
  // Its file system answers from this machine: a stat cannot wait now. A
  // device's or a pipe's open would run its driver or wait for a writer.
  struct stat st{};
  if (!local || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // The magic link reopens the very file; no lookup, no link it names is
  // followed (O_NOFOLLOW would refuse the magic link itself).
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const int file = ::open(self, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  ::close(fd);
  struct stat opened{};
  if (file >= 0 && (::fstat(file, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
    ::close(file);
    return -1;
  }
  return file;
}

LiveExecutable::LiveExecutable(std::uint32_t pid, const std::string& imagePath) {
  std::string link;
  if (ReadLink(ProcPath(pid, "exe"), link) != 0) return;
  StripDeletedSuffix(link);
  const int at = imagePath.empty() || link == imagePath ? ::open(ProcPath(pid, "exe").c_str(), O_PATH | O_CLOEXEC)
                                                        : MappedImageAt(pid, imagePath);
  fd_ = ReopenWhereLocal(at);
}

LiveExecutable::~LiveExecutable() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LiveExecutable::Path() const {
  return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_);
}

}  // namespace plat
