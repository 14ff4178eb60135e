#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/asking_user.h"

namespace plat {

namespace {

// What is wrong with one file system object already looked at; empty when
// nothing is.
std::string OwnerAndModeReason(const struct stat& st, TrustedOwner owner) {
  const std::vector<std::uint32_t> owners = TrustedOwners(owner);
  const bool ownerOk = std::find(owners.begin(), owners.end(), static_cast<std::uint32_t>(st.st_uid)) != owners.end();
  if (!ownerOk) return "belongs to user " + std::to_string(st.st_uid);
  if (st.st_mode & S_IWOTH) return "is writable by others";
  if (st.st_mode & S_IWGRP) return "is writable by its group";
  return {};
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::uint32_t> TrustedOwners(TrustedOwner owner) {
  std::vector<std::uint32_t> owners{0};
  if (owner == TrustedOwner::RootOnly) return owners;
  const auto euid = static_cast<std::uint32_t>(::geteuid());
  if (euid != 0) owners.push_back(euid);
  else if (const std::uint32_t asking = AskingUser(); asking != kNoUser) owners.push_back(asking);
  return owners;
}

std::string UntrustedFolderReason(const std::string& folder, TrustedOwner owner) {
  struct stat st {};
  // A link to the folder is followed: installs are often reached through one.
  if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder + " cannot be read";
  if (!S_ISDIR(st.st_mode)) return folder + " is no folder";
  const std::string why = OwnerAndModeReason(st, owner);
  return why.empty() ? why : "its folder " + folder + " " + why;
}

std::string UntrustedReason(const std::string& path, TrustedOwner owner) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "it does not exist";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (std::string why = OwnerAndModeReason(st, owner); !why.empty()) return "it " + why;
  return UntrustedFolderReason(FolderOf(path), owner);
}

RootProgram::~RootProgram() {
  if (fd_ >= 0) ::close(fd_);
}

RootProgram::RootProgram(RootProgram&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), realPath_(std::move(other.realPath_)), script_(other.script_) {}

RootProgram& RootProgram::operator=(RootProgram&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    realPath_ = std::move(other.realPath_);
    script_ = other.script_;
  }
  return *this;
}

int OpenRootProgram(const std::string& path, RootProgram& program, std::string& why) {
  program = RootProgram();
  auto failed = [&why](int error, const std::string& text) {
    why = text + " (" + std::strerror(error) + ")";
    return error;
  };
  // Root's, and closed to group and others; a sticky folder of root's keeps
  // root's entries in it (the next step checks that they are root's).
  auto refusal = [](const struct stat& st, const std::string& what) -> std::string {
    if (st.st_uid != 0) return what + " belongs to user " + std::to_string(st.st_uid);
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if (!sticky && (st.st_mode & S_IWOTH)) return what + " is writable by others";
    if (!sticky && (st.st_mode & S_IWGRP)) return what + " is writable by its group";
    return {};
  };
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return failed(errno, "it cannot be reached");
  const std::string real = resolved;
  std::free(resolved);

  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed(errno, "the folder / cannot be opened");
  std::string walked;  // the folder dir holds, "" for /
  std::size_t at = 1;
  for (;;) {
    struct stat st {};
    if (::fstat(dir, &st) != 0) {
      const int error = errno;
      ::close(dir);
      return failed(error, "its folder " + (walked.empty() ? std::string("/") : walked) + " cannot be read");
    }
    if (std::string no = refusal(st, "its folder " + (walked.empty() ? std::string("/") : walked)); !no.empty()) {
      ::close(dir);
      why = no;
      return EPERM;
    }
    const std::size_t slash = real.find('/', at);
    if (slash == std::string::npos) break;
    const std::string name = real.substr(at, slash - at);
    // No link is followed: the path was resolved, so a link here is new.
    const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(dir);
    walked += "/" + name;
    if (next < 0) return failed(error, "its folder " + walked + " cannot be opened");
    dir = next;
    at = slash + 1;
  }
  const std::string name = real.substr(at);
  // Looked at before it is opened for reading: opening a device or a pipe
  // can do something of its own.
  const int found = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const int openError = errno;
  ::close(dir);
  if (found < 0) return failed(openError, "the file " + real + " cannot be opened");
  struct stat st {};
  if (::fstat(found, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(found);
    why = "the file " + real + " is no regular file";
    return EPERM;
  }
  if (std::string no = refusal(st, "the file " + real); !no.empty()) {
    ::close(found);
    why = no;
    return EPERM;
  }
  // The same file opened for reading, through its descriptor's own name.
  const int fd = ::open(("/proc/self/fd/" + std::to_string(found)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  const int readError = errno;
  ::close(found);
  if (fd < 0) return failed(readError, "the file " + real + " cannot be read");
  char head[2] = {};
  program.fd_ = fd;
  program.realPath_ = real;
  program.script_ = ::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
  why.clear();
  return 0;
}

bool RunsWithExtraRights() { return ::getauxval(AT_SECURE) != 0; }

std::string ExtraRightsRefusal(const std::string& programPath) {
  const std::string program = programPath.empty() ? std::string("<program>") : programPath;
  return "korvanta: refusing to run with extra rights (set-user-id, set-group-id or file capabilities on " +
         program +
         "): every user who starts it would hold them.\n"
         "Take them away with\n"
         "  sudo setcap -r " + program + "    (or: sudo chmod u-s,g-s " + program + ")\n"
         "and read other programs in one of these ways:\n"
         "  - start the program to be read from Korvanta (Process > Run new process);\n"
         "  - on a machine with one user, run both as that user after\n"
         "      sudo sysctl kernel.yama.ptrace_scope=0\n"
         "  - or run Korvanta as root.";
}

}  // namespace plat
