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

#include "platform/mount_table.h"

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

// The mounts a walk passes, judged without a call into their file systems.
// A mount whose owners a user's server tells (FUSE) is judged by the user it
// was made for, never by what the server says, and is asked nothing at all
// unless that user is trusted: its server may report root as every owner,
// or leave a stat or a lookup waiting. The table is read once a walk, and
// again for a mount made since.
class MountJudge {
 public:
  explicit MountJudge(const std::vector<std::uint32_t>& owners) : owners_(owners) {
    readError_ = ReadOwnMountTable(mounts_);
  }

  // Why a name must not be opened: the path it has is the point of such a
  // mount (until it is stepped into, a mount point is the mount's below it).
  std::string AtPoint(const std::string& path, const std::string& what) const {
    for (const MountEntry& m : mounts_)
      if (m.point == path && ServedByUser(m))
        if (std::string refusal = judge(m, what); !refusal.empty()) return refusal;
    return {};
  }

  // Why what is open as fd (O_PATH, nothing asked of its file system yet)
  // must not be looked at: it is on such a mount, or on one that cannot be
  // told.
  std::string Of(int fd, const std::string& what) {
    const std::int64_t id = MountIdOf(fd);
    const MountEntry* m = find(id);
    if (!m && id >= 0) {
      readError_ = ReadOwnMountTable(mounts_);
      m = find(id);
    }
    if (!m) {
      const std::string cause =
          id < 0       ? std::string("its descriptor's mount is not told")
          : readError_ ? std::string("the mount table cannot be read: ") + std::strerror(readError_)
                       : std::string("its mount is not in the mount table");
      return what + " cannot be judged (" + cause + ")";
    }
    return judge(*m, what);
  }

 private:
  const MountEntry* find(std::int64_t id) const {
    for (const MountEntry& m : mounts_)
      if (id >= 0 && m.id == id) return &m;
    return nullptr;
  }
  std::string judge(const MountEntry& m, const std::string& what) const {
    if (!ServedByUser(m)) return {};
    const std::int64_t user = MountUser(m);
    if (user >= 0 && OneOf(owners_, static_cast<uid_t>(user))) return {};
    return what + " is on a " + m.fsType + " mount " +
           (user < 0 ? std::string("of no user it names") : "of user " + std::to_string(user)) +
           ", whose server tells the owners";
  }

  const std::vector<std::uint32_t>& owners_;
  std::vector<MountEntry> mounts_;
  int readError_ = 0;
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
  MountJudge mounts(owners);
  if (std::string text = mounts.Of(top, "its folder /"); !text.empty()) return refused(text);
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
    const std::string what = (last ? endWord : std::string("its folder ")) + at;
    if (std::string text = mounts.AtPoint(at, what); !text.empty()) return refused(text);
    const int fd = ::openat(chain.Here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return failed(error, what + " cannot be opened");
    }
    if (std::string text = mounts.Of(fd, what); !text.empty()) {
      ::close(fd);
      return refused(text);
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
