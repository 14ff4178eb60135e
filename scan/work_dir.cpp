#include "scan/work_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* kLockName = ".korvanta.lock";
constexpr std::string_view kInstancePrefix = "instance-";

int g_lockFd = -1;
std::string g_privateDir;  // the subfolder this process made, if any

// Opens and locks the lock file of dir; -1 when the lock is held elsewhere
// or the file cannot be made.
int lockFolder(const std::string& dir) {
  int fd = ::open((dir + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Removes the subfolders of copies that have ended.
void clearAbandoned(const std::string& baseDir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(baseDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, kInstancePrefix.size(), kInstancePrefix) != 0) continue;
    long pid = std::strtol(name.c_str() + kInstancePrefix.size(), nullptr, 10);
    if (pid == ::getpid() || processAlive(pid)) continue;
    std::string dir = it->path().string() + "/";
    int fd = lockFolder(dir);
    if (fd < 0) continue;
    std::error_code fileEc;
    for (std::filesystem::directory_iterator f(dir, fileEc), fend; !fileEc && f != fend; f.increment(fileEc)) {
      const std::string fname = f->path().filename().string();
      if (fname.rfind("memtemp.", 0) == 0 || fname.rfind("idtemp.", 0) == 0) ::unlink(f->path().c_str());
    }
    ::unlink((dir + kLockName).c_str());
    ::close(fd);
    ::rmdir(dir.c_str());
  }
}

}  // namespace

std::string ClaimWorkDir(const std::string& baseDir) {
  ReleaseWorkDir();
  std::string base = baseDir;
  if (!base.empty() && base.back() != '/') base += '/';
  if (base.empty()) return base;
  g_lockFd = lockFolder(base);
  if (g_lockFd >= 0) {
    clearAbandoned(base);
    return base;
  }
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0 || ::access(base.c_str(), W_OK) != 0) return base;
  clearAbandoned(base);
  std::string mine = base + std::string(kInstancePrefix) + std::to_string(::getpid()) + "/";
  if (::mkdir(mine.c_str(), 0700) != 0 && errno != EEXIST) return base;
  g_lockFd = lockFolder(mine);
  if (g_lockFd < 0) return base;
  g_privateDir = mine;
  return mine;
}

void ReleaseWorkDir() {
  if (g_lockFd < 0) return;
  if (!g_privateDir.empty()) {
    ::unlink((g_privateDir + kLockName).c_str());
    ::rmdir(g_privateDir.c_str());
  }
  ::close(g_lockFd);
  g_lockFd = -1;
  g_privateDir.clear();
}
