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
#include "platform/path_walk.h"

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

namespace {

// The kernel runs at most 5 "#!" scripts one after another, each the
// interpreter of the one before, ahead of the program that ends the chain.
constexpr int kMaxScripts = 5;

// OpenRootProgram at a depth of interpreters: the descriptor read-only,
// the path walked and whether it is a script.
int OpenRootProgramAt(const std::string& path, std::string& why, int depth, int& fdOut, std::string& realOut,
                      bool& scriptOut) {
  auto failed = [&why](int error, const std::string& text) {
    why = text + " (" + std::strerror(error) + ")";
    return error;
  };
  auto refused = [&why](const std::string& text) {
    why = text;
    return EPERM;
  };
  // The path is walked as given, by descriptor, from / down: every folder
  // it passes, through links too, must be root's and closed to others, and
  // a link is followed only when it is root's (it lies in a folder that
  // passed), so that nobody else chose where it leads or what it is called.
  const std::vector<std::uint32_t> rootOnly{0};
  WalkEnd walked;
  if (const int err = WalkFromRoot(path, rootOnly, "the file ", walked, why); err != 0) return err;
  const std::string real = walked.real;
  if (!S_ISREG(walked.st.st_mode)) return refused("the file " + real + " is no regular file");
  if (std::string no = ClosedToOthersRefusal(walked.st, "the file " + real, rootOnly); !no.empty())
    return refused(no);
  const int found = walked.Release();
  // Looked at before it is opened for reading (O_PATH): opening a device or
  // a pipe can do something of its own. The same file opened for reading,
  // through its descriptor's own name.
  const int fd = ::open(("/proc/self/fd/" + std::to_string(found)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  const int readError = errno;
  ::close(found);
  if (fd < 0) return failed(readError, "the file " + real + " cannot be read");
  // The kernel reads the "#!" line from the first 256 bytes; the program it
  // names is run as root by name, so it passes the same walk.
  char head[256] = {};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  if (script) {
    std::size_t i = 2;
    const std::size_t n = static_cast<std::size_t>(got);
    while (i < n && (head[i] == ' ' || head[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < n && head[end] != ' ' && head[end] != '\t' && head[end] != '\n' && head[end] != '\0') ++end;
    const std::string interpreter(head + i, end - i);
    auto refuseWith = [&](int err, const std::string& text) {
      ::close(fd);
      why = text;
      return err;
    };
    // depth scripts lead to this one.
    if (depth >= kMaxScripts)
      return refuseWith(ELOOP, "the file " + real + " is script " + std::to_string(depth + 1) +
                                   " of a chain of \"#!\" interpreters: the system runs at most " +
                                   std::to_string(kMaxScripts) + " one after another");
    if (interpreter.empty()) return refuseWith(ENOEXEC, "the file " + real + " names no interpreter after its \"#!\"");
    if (interpreter[0] != '/')
      return refuseWith(EPERM, "its interpreter " + interpreter + " is not a full path");
    std::string interpreterWhy;
    int interpreterFd = -1;
    std::string interpreterReal;
    bool interpreterScript = false;
    const int err =
        OpenRootProgramAt(interpreter, interpreterWhy, depth + 1, interpreterFd, interpreterReal, interpreterScript);
    if (interpreterFd >= 0) ::close(interpreterFd);
    // A missing interpreter is no missing program: it is said.
    if (err != 0)
      return refuseWith(err == ENOENT ? ENOEXEC : err, "its interpreter " + interpreter + ": " + interpreterWhy);
  }
  fdOut = fd;
  realOut = real;
  scriptOut = script;
  why.clear();
  return 0;
}

}  // namespace

int OpenRootProgram(const std::string& path, RootProgram& program, std::string& why) {
  program = RootProgram();
  int fd = -1;
  std::string real;
  bool script = false;
  const int err = OpenRootProgramAt(path, why, 0, fd, real, script);
  if (err != 0) return err;
  program.fd_ = fd;
  program.realPath_ = real;
  program.script_ = script;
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
