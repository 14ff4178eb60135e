#include "platform/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

namespace plat {

namespace {

// The kernel follows at most 40 links in a path.
constexpr int kMaxWalkLinks = 40;

bool OneOf(const std::vector<std::uint32_t>& owners, uid_t uid) {
  return std::find(owners.begin(), owners.end(), static_cast<std::uint32_t>(uid)) != owners.end();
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

}  // namespace

std::string ClosedToOthersRefusal(const struct stat& st, const std::string& what,
                                  const std::vector<std::uint32_t>& owners) {
  if (!OneOf(owners, st.st_uid)) return what + " belongs to user " + std::to_string(st.st_uid);
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if (!sticky && (st.st_mode & S_IWOTH)) return what + " is writable by others";
  if (!sticky && (st.st_mode & S_IWGRP)) return what + " is writable by its group";
  return {};
}

WalkEnd::~WalkEnd() {
  if (fd >= 0) ::close(fd);
}

int WalkEnd::Release() { return std::exchange(fd, -1); }

int WalkFromRoot(const std::string& path, const std::vector<std::uint32_t>& owners, const std::string& endWord,
                 WalkEnd& end, std::string& why) {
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
  FolderChain chain;
  const int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    const int error = errno;
    return failed(error, "the folder / cannot be opened");
  }
  chain.Push(top, "");
  auto folderRefusal = [&chain, &owners](std::string& text) {
    struct stat st {};
    if (::fstat(chain.Here(), &st) != 0) {
      const int error = errno;
      text = "its folder " + chain.Path() + " cannot be read (" + std::strerror(error) + ")";
      return error;
    }
    text = ClosedToOthersRefusal(st, "its folder " + chain.Path(), owners);
    return text.empty() ? 0 : EPERM;
  };
  if (std::string text; const int err = folderRefusal(text)) {
    why = text;
    return err;
  }
  std::deque<std::string> rest;
  PushPath(rest, absolute);
  int links = 0;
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
      return failed(error, (last ? endWord : std::string("its folder ")) + at + " cannot be opened");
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
      if (!OneOf(owners, st.st_uid))
        return refused("the link " + at + " belongs to user " + std::to_string(st.st_uid));
      if (n < 0) return failed(error, "the link " + at + " cannot be read");
      if (++links > kMaxWalkLinks) return failed(ELOOP, "the link " + at + " cannot be followed");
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
    if (!last) {
      ::close(fd);
      return failed(ENOTDIR, "its folder " + at + " cannot be opened");
    }
    end.fd = fd;
    end.st = st;
    end.real = at;
    why.clear();
    return 0;
  }
  // The path ended in a folder the walk stands in ("/", "x/", "x/.").
  const int fd = ::fcntl(chain.Here(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || ::fstat(fd, &end.st) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return failed(error, endWord + chain.Path() + " cannot be opened");
  }
  end.fd = fd;
  end.real = chain.Path();
  why.clear();
  return 0;
}

}  // namespace plat
