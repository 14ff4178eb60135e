#include "scan/work_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/io_error.h"
#include "core/settings.h"
#include "core/user_folders.h"
#include "platform/file_util.h"
#include "scan/search_state.h"

namespace {

constexpr const char* kLockName = ".korvanta.lock";
constexpr std::string_view kInstancePrefix = "instance-";

int g_lockFd = -1;
std::string g_privateDir;  // the subfolder this process made, if any
std::string g_claimedDir;  // the folder claimed, the subfolder's parent

bool ownEntry(const struct stat& st) { return st.st_uid == ::geteuid(); }

// Opens and locks the lock file in the folder dirFd; -1 when the lock is held
// elsewhere, or the name is no regular file of the user's (a link is never
// followed).
int lockFolderAt(int dirFd) {
  int fd = ::openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || plat::OwnRegularFileError(st) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int lockFolder(const std::string& dir) {
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return -1;
  const int fd = lockFolderAt(dirFd);
  ::close(dirFd);
  return fd;
}

bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The pid of "instance-<pid>", digits only; 0 for any other name.
long instancePid(const std::string& name) {
  if (name.compare(0, kInstancePrefix.size(), kInstancePrefix) != 0) return 0;
  const std::string digits = name.substr(kInstancePrefix.size());
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::strtol(digits.c_str(), nullptr, 10);
}

std::vector<std::string> entryNames(int dirFd) {
  std::vector<std::string> names;
  const int dup = ::dup(dirFd);
  if (dup < 0) return names;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return names;
  }
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// Empties and removes the subfolder `name` of baseFd when its copy has ended.
// Only the user's own real folders are entered, and only the user's own
// regular result files in them removed; links are never followed.
void clearAbandonedOne(int baseFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(baseFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || !ownEntry(st))
    return;
  const int sub = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return;
  struct stat opened {};
  if (::fstat(sub, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(sub);
    return;
  }
  const int lock = lockFolderAt(sub);
  if (lock < 0) {
    ::close(sub);
    return;
  }
  for (const std::string& f : entryNames(sub)) {
    if (f.rfind("memtemp.", 0) != 0 && f.rfind("idtemp.", 0) != 0) continue;
    struct stat fst {};
    if (::fstatat(sub, f.c_str(), &fst, AT_SYMLINK_NOFOLLOW) == 0 && plat::OwnRegularFileError(fst) == 0)
      ::unlinkat(sub, f.c_str(), 0);
  }
  ::unlinkat(sub, kLockName, 0);
  ::close(lock);
  ::close(sub);
  ::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR);  // only when empty
}

// Removes the subfolders of copies that have ended.
void clearAbandoned(const std::string& baseDir) {
  const int baseFd = ::open(baseDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (baseFd < 0) return;
  for (const std::string& name : entryNames(baseFd)) {
    const long pid = instancePid(name);
    if (pid == 0 || pid == ::getpid() || processAlive(pid)) continue;
    clearAbandonedOne(baseFd, name);
  }
  ::close(baseFd);
}

std::string withSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string ChooseWorkDir(const std::string& programDir) {
  const std::string program = withSlash(programDir);
  // Reached from / through folders nobody else can change, as every folder
  // the program writes into: a program folder of root's inside another
  // user's folder, which that user could swap, is passed over.
  if (!program.empty() && plat::IsPrivateFolder(program) && plat::IsPrivateFolder(program + "Temp")) {
    const int temp = plat::OpenOwnFolder(program + "Temp", nullptr);
    if (temp >= 0) {
      ::close(temp);
      return program + "Temp/";
    }
  }
  // The cache folders in the order the user sets them; the account's own
  // home last, for a HOME that names another user's home (sudo -E).
  return MakeUserFolder(UserFolderKind::Cache);
}

std::string ClaimWorkDir(const std::string& baseDir) {
  ReleaseWorkDir();
  g_claimedDir.clear();
  const std::string base = withSlash(baseDir);
  if (base.empty()) return base;
  struct stat st {};
  if (::lstat(base.substr(0, base.size() - 1).c_str(), &st) != 0) return base;
  if (!plat::IsPrivateFolder(base)) return "";
  g_claimedDir = base;
  g_lockFd = lockFolder(base);
  if (g_lockFd >= 0) {
    clearAbandoned(base);
    return base;
  }
  clearAbandoned(base);
  const std::string mine = base + std::string(kInstancePrefix) + std::to_string(::getpid()) + "/";
  if (::mkdir(mine.c_str(), 0700) != 0 && errno != EEXIST) return base;
  // A folder of this name left by someone else is never taken over.
  if (!plat::IsPrivateFolder(mine)) return "";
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

std::string ClaimedWorkDir() { return g_claimedDir; }

bool WorkFolderGone(const std::string& workDir) {
  struct stat st {};
  return workDir.empty() || ::stat(workDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

std::string WorkFolderTrouble(int ioCode, const std::string& workDir) {
  const std::string named = "The work folder \"" + workDir + "\"";
  if (WorkFolderGone(workDir)) return named + " no longer exists, so the result files cannot be kept there.";
  if (ioCode == ioDiskFull) return "The disk that holds the work folder \"" + workDir + "\" is full.";
  struct stat st {};
  struct statvfs fs {};
  // By the mode bits too: a user with every right still sees a folder made
  // read-only by its owner named as such.
  const bool readOnly = (::stat(workDir.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) ||
                        ::access(workDir.c_str(), W_OK) != 0 ||
                        (::statvfs(workDir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0);
  if (readOnly) return named + " is read-only, so the result files cannot be written there.";
  return {};
}

std::string FailedPassText(int ioCode, const std::string& ioText, bool firstPass) {
  const std::string workDir = Settings.WorkDir.str();
  std::string text = WorkFolderTrouble(ioCode, workDir);
  const bool folderTrouble = !text.empty();
  if (!folderTrouble) text = "A result file in the work folder \"" + workDir + "\" could not be used: " + ioText + ".";
  if (firstPass) {
    text += FoundCount > 0 && StepCount > 0 && !WorkFolderGone(workDir)
                ? " The search ended early; the " + std::to_string(FoundCount) + " results written whole are kept."
                : " The search ended; nothing of it was kept.";
  } else if (WorkFolderGone(workDir)) {
    text += " The filter did not run, and the results of the earlier steps went with the folder: start a new search.";
  } else {
    text += " The filter ended; the results of step " + std::to_string(StepCount) + " are kept unchanged.";
  }
  if (folderTrouble) text += " Make the folder usable again, or start the program again to have one chosen.";
  return text;
}
