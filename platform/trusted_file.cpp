#include "platform/trusted_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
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

namespace {

// The kernel follows at most 40 links in a path, and runs at most 5 "#!"
// scripts one after another, each the interpreter of the one before, ahead
// of the program that ends the chain.
constexpr int kMaxLinks = 40;
constexpr int kMaxScripts = 5;

// Root's, and closed to group and others; a sticky folder of root's keeps
// root's entries in it (the next step checks that they are root's).
std::string RootOnlyRefusal(const struct stat& st, const std::string& what) {
  if (st.st_uid != 0) return what + " belongs to user " + std::to_string(st.st_uid);
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if (!sticky && (st.st_mode & S_IWOTH)) return what + " is writable by others";
  if (!sticky && (st.st_mode & S_IWGRP)) return what + " is writable by its group";
  return {};
}

void PushPath(std::deque<std::string>& rest, const std::string& text) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t slash = text.find('/', at);
    const std::size_t end = slash == std::string::npos ? text.size() : slash;
    parts.push_back(text.substr(at, end - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

// The folders a walk stands in, / first, each open by descriptor.
class FolderChain {
 public:
  ~FolderChain() { Clear(); }
  int Here() const { return fds_.back(); }
  std::string Path() const {
    std::string p;
    for (const std::string& n : names_) p += "/" + n;
    return p.empty() ? std::string("/") : p;
  }
  std::string PathOf(const std::string& name) const { return (names_.empty() ? std::string() : Path()) + "/" + name; }
  void Push(int fd, const std::string& name) {
    fds_.push_back(fd);
    if (fds_.size() > 1) names_.push_back(name);
  }
  void Up() {
    if (fds_.size() <= 1) return;
    ::close(fds_.back());
    fds_.pop_back();
    names_.pop_back();
  }
  void ToRoot() {
    while (fds_.size() > 1) Up();
  }
  void Clear() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
    names_.clear();
  }

 private:
  std::vector<int> fds_;
  std::vector<std::string> names_;
};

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
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
      const int error = errno;
      return failed(error, "it cannot be reached");
    }
    absolute = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  // The path is walked as given, by descriptor, from / down: every folder
  // it passes, through links too, must be root's and closed to others, and
  // a link is followed only when it is root's (it lies in a folder that
  // passed), so that nobody else chose where it leads or what it is called.
  FolderChain chain;
  const int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    const int error = errno;
    return failed(error, "the folder / cannot be opened");
  }
  chain.Push(top, "");
  auto folderRefusal = [&chain](std::string& text) {
    struct stat st {};
    if (::fstat(chain.Here(), &st) != 0) {
      const int error = errno;
      text = "its folder " + chain.Path() + " cannot be read (" + std::strerror(error) + ")";
      return error;
    }
    text = RootOnlyRefusal(st, "its folder " + chain.Path());
    return text.empty() ? 0 : EPERM;
  };
  if (std::string text; const int err = folderRefusal(text)) {
    why = text;
    return err;
  }
  std::deque<std::string> rest;
  PushPath(rest, absolute);
  int links = 0;
  int found = -1;
  std::string real;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      chain.Up();
      continue;
    }
    bool last = true;
    for (const std::string& r : rest) last = last && (r.empty() || r == ".");
    const std::string at = chain.PathOf(name);
    const int fd = ::openat(chain.Here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return failed(error, (last ? "the file " : "its folder ") + at + " cannot be opened");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return failed(error, at + " cannot be read");
    }
    if (S_ISLNK(st.st_mode)) {
      std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
      const ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
      const int error = errno;
      ::close(fd);
      if (st.st_uid != 0) return refused("the link " + at + " belongs to user " + std::to_string(st.st_uid));
      if (n < 0) return failed(error, "the link " + at + " cannot be read");
      if (++links > kMaxLinks) return failed(ELOOP, "the link " + at + " cannot be followed");
      const std::string leadsTo(target.data(), static_cast<std::size_t>(n));
      if (!leadsTo.empty() && leadsTo[0] == '/') chain.ToRoot();
      PushPath(rest, leadsTo);
      continue;
    }
    if (S_ISDIR(st.st_mode) && !(last && rest.empty())) {
      chain.Push(fd, name);
      if (std::string text; const int err = folderRefusal(text)) {
        why = text;
        return err;
      }
      continue;
    }
    if (S_ISDIR(st.st_mode) || !last) {
      ::close(fd);
      if (!last) return failed(ENOTDIR, "its folder " + at + " cannot be opened");
      return refused("the file " + at + " is no regular file");
    }
    found = fd;
    real = at;
    if (!S_ISREG(st.st_mode)) {
      ::close(found);
      return refused("the file " + real + " is no regular file");
    }
    if (std::string no = RootOnlyRefusal(st, "the file " + real); !no.empty()) {
      ::close(found);
      return refused(no);
    }
    break;
  }
  chain.Clear();
  if (found < 0) return refused("the file " + absolute + " is no regular file");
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
