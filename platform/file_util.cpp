#include "platform/file_util.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/asking_user.h"
#include "platform/path_walk.h"

namespace plat {
namespace {

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies what in holds, from where it stands, to out: 0 or an errno.
int copyBytes(int in, int out) {
  constexpr std::size_t kChunk = 1 << 18;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    const ssize_t n = ::read(in, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!writeAll(out, std::string_view(buf.get(), static_cast<std::size_t>(n)))) return errno;
  }
}

// Twelve letters or digits nobody can foretell: a temporary or exported
// file's name must not be one another user could have put a link under.
std::string randomPart() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[12] = {};
  std::size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // cannot happen after boot; O_EXCL still guards the name
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (unsigned char c : raw) out += kAlphabet[c % (sizeof kAlphabet - 1)];
  return out;
}

// Opens stem + a random part + suffix with O_EXCL; retried on a taken name.
// In the open folder dir (stem a name there) when dir is not AT_FDCWD.
int createUnique(const std::string& stem, const std::string& suffix, mode_t mode, std::string& made,
                 int dir = AT_FDCWD) {
  for (int tries = 0; tries < 100; ++tries) {
    made = stem + randomPart() + suffix;
    const int fd = ::openat(dir, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder a file is written into, held open: the temporary file, its
// owner and its rename all happen in that very folder, whatever its path
// names meanwhile (a folder of the user's that the user swaps for a link
// steers nothing).
struct HeldFolder {
  int fd = -1;
  explicit HeldFolder(const std::string& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~HeldFolder() {
    if (fd >= 0) ::close(fd);
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
};

// Whom a file made in a folder is given to. Run as root for a user who
// asked for root, a file made in a folder of that user's is that user's
// (their primary group's; a file of theirs it replaces keeps its owner and
// group, one of root's stays root's): written for them, where they could
// have written it themselves. Decided on the open folder, never on a path
// the user could change.
struct GivenOwner {
  bool give = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

GivenOwner ownerForNewFile(int dir, const struct stat* replaced) {
  GivenOwner o;
  if (::geteuid() != 0) return o;
  const std::uint32_t asking = AskingUser();
  struct stat folder {};
  if (asking == kNoUser || ::fstat(dir, &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != static_cast<uid_t>(asking))
    return o;
  if (replaced && S_ISREG(replaced->st_mode) && replaced->st_uid == ::geteuid()) return o;
  o.uid = static_cast<uid_t>(asking);
  if (replaced && S_ISREG(replaced->st_mode) && replaced->st_uid == o.uid) {
    o.gid = replaced->st_gid;
  } else {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(o.uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return o;
    o.gid = pw.pw_gid;
  }
  o.give = true;
  return o;
}

// Gives the open file to o: 0 or an errno. A file system that keeps its own
// owners (a memory stick mounted for the user) may refuse what it already
// gave the user.
int giveFile(int fd, const GivenOwner& o) {
  if (!o.give || ::fchown(fd, o.uid, o.gid) == 0) return 0;
  const int err = errno;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == o.uid ? 0 : err;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, int* error, FileModeOf mode) {
  const HeldFolder dir(folderOf(path));
  if (dir.fd < 0) {
    if (error) *error = errno;
    return false;
  }
  return WriteFileAtomicIn(dir.fd, baseName(path), bytes, error, mode);
}

bool WriteFileAtomicIn(int folder, const std::string& name, std::string_view bytes, int* error, FileModeOf mode) {
  auto fail = [&](int err) {
    if (error) *error = err;
    return false;
  };
  if (name.empty() || name.find('/') != std::string::npos) return fail(EXDEV);
  std::string tmp;
  const int fd = createUnique(name + ".tmp", "", mode == FileModeOf::Private ? 0600 : 0666, tmp, folder);
  if (fd < 0) return fail(errno);

  struct stat old {};
  const bool replaces = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  const GivenOwner owner = ownerForNewFile(folder, replaces ? &old : nullptr);
  int err = giveFile(fd, owner);
  // A link at path is replaced by the rename; its target's bits are not
  // ours, nor are another user's file's (run as root, its set-id bits would
  // make a root-owned program of it), but for the file of the user it is
  // given to. Set-id and sticky bits are never kept.
  const bool keptMode = replaces && S_ISREG(old.st_mode) &&
                        (old.st_uid == ::geteuid() || (owner.give && old.st_uid == owner.uid));
  if (!err && mode == FileModeOf::KeptOrUmask && keptMode && ::fchmod(fd, old.st_mode & 0777) != 0) err = errno;
  if (!err && !writeAll(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::renameat(folder, tmp.c_str(), folder, name.c_str()) != 0) err = errno;
  if (err) {
    ::unlinkat(folder, tmp.c_str(), 0);
    return fail(err);
  }
  // Makes the rename durable; a failure here no longer loses data.
  ::fsync(folder);
  return true;
}

std::string OwnLinkEnd(const std::string& path, std::string* why) {
  auto refuse = [why](const std::string& text) {
    if (why) *why = text;
    return std::string();
  };
  std::string at = path;
  for (int hop = 0; hop <= 8; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return hop == 0 ? std::string() : refuse(at + " does not exist");
    if (!S_ISLNK(st.st_mode)) {
      if (hop == 0) return {};
      if (const int err = OwnRegularFileError(st))
        return refuse(at + (err == EINVAL ? " is no regular file" : " belongs to user " + std::to_string(st.st_uid)));
      char* real = ::realpath(at.c_str(), nullptr);
      if (!real) return refuse(at + " cannot be reached");
      std::string end = real;
      std::free(real);
      return end;
    }
    if (st.st_uid != ::geteuid()) return refuse("the link " + at + " belongs to user " + std::to_string(st.st_uid));
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return refuse("the link " + at + " cannot be read");
    target.resize(static_cast<std::size_t>(n));
    at = target[0] == '/' ? target : folderOf(at) + "/" + target;
  }
  return refuse("the links lead on too far");
}

namespace {

// A set-aside copy: its number ("1" for the plain name, the digits of "-N";
// empty for a name of the unforeseeable kind), and when it was set aside.
struct AsideCopy {
  std::string number;
  struct timespec asideAt {};
  std::string name;  // in the folder
};

// Numbers of any length, compared as numbers.
bool numberBefore(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string nextNumber(std::string n) {
  for (std::size_t i = n.size(); i-- > 0;) {
    if (n[i] != '9') {
      ++n[i];
      return n;
    }
    n[i] = '0';
  }
  return "1" + n;
}

constexpr std::size_t kRandomNameSize = 12;

// The copies of stem in the open folder dir, as they stand.
std::vector<AsideCopy> asideCopies(int dir, const std::string& stem) {
  std::vector<AsideCopy> copies;
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* list = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!list) {
    if (listed >= 0) ::close(listed);
    return copies;
  }
  while (const dirent* e = ::readdir(list)) {
    const std::string name = e->d_name;
    if (name.compare(0, stem.size(), stem) != 0) continue;
    const std::string rest = name.substr(stem.size());
    AsideCopy copy;
    if (rest.empty()) {
      copy.number = "1";
    } else if (rest.size() > 1 && rest[0] == '-' && rest[1] != '0' &&
               rest.find_first_not_of("0123456789", 1) == std::string::npos) {
      copy.number = rest.substr(1);
    } else if (rest.size() == 2 + kRandomNameSize && rest.compare(0, 2, "-r") == 0 &&
               std::all_of(rest.begin() + 2, rest.end(), [](char c) {
                 return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
               })) {
      // numberless: set aside when no number was left
    } else {
      continue;
    }
    copy.name = name;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A rename or a new name changes the file's status time: the moment it
    // was set aside.
    copy.asideAt = st.st_ctim;
    copies.push_back(std::move(copy));
  }
  ::closedir(list);
  return copies;
}

// Renames from to to in the open folder dir, never over a file that has
// the name: 0, or an errno.
int renameNoReplace(int dir, const std::string& from, const std::string& to) {
  int moved = ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE);
  // A file system that cannot promise "never over another" is asked first.
  if (moved != 0 && errno == EINVAL) {
    struct stat taken {};
    if (::fstatat(dir, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) errno = EEXIST;
    else moved = ::renameat(dir, from.c_str(), dir, to.c_str());
  }
  return moved == 0 ? 0 : errno;
}

// Puts name under kept in the open folder dir, never over a file that has
// the name: 0, or an errno.
int keepUnder(int dir, const std::string& name, const std::string& kept, bool alsoInPlace) {
  if (!alsoInPlace) return renameNoReplace(dir, name, kept);
  if (::linkat(dir, name.c_str(), dir, kept.c_str(), 0) == 0) return 0;
  if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return errno;
  // No second names here: a copy of the bytes, renamed into place.
  const int in = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return EINVAL;
  }
  std::string made;
  const int out = createUnique(kept + ".tmp", "", 0600, made, dir);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  int error = giveFile(out, ownerForNewFile(dir, nullptr));
  if (!error) error = copyBytes(in, out);
  ::close(in);
  if (::close(out) != 0 && !error) error = errno;
  if (!error) error = renameNoReplace(dir, made, kept);
  if (error) ::unlinkat(dir, made.c_str(), 0);
  return error;
}

}  // namespace

std::string KeepAside(const std::string& path, const std::string& word, int keep, int* error, bool alsoInPlace) {
  const HeldFolder dir(folderOf(path));
  if (dir.fd < 0) {
    if (error) *error = errno;
    return {};
  }
  const std::string kept = KeepAsideIn(dir.fd, baseName(path), word, keep, error, alsoInPlace);
  return kept.empty() ? kept : path.substr(0, path.size() - baseName(path).size()) + kept;
}

std::string KeepAsideIn(int folder, const std::string& name, const std::string& word, int keep, int* error,
                        bool alsoInPlace) {
  const auto fail = [error](int err) {
    if (error) *error = err;
    return std::string();
  };
  if (name.empty() || name.find('/') != std::string::npos) return fail(EXDEV);
  const std::string stem = name + "." + word;
  std::vector<AsideCopy> copies = asideCopies(folder, stem);
  std::string next = "1";
  for (const AsideCopy& c : copies)
    if (!c.number.empty() && !numberBefore(c.number, next)) next = nextNumber(c.number);

  std::string kept;
  // The next number, again while another copy takes it meanwhile; then a
  // name nobody can foretell, when the numbers grow too long for a name.
  for (int tries = 0; tries < 200 && kept.empty(); ++tries) {
    const bool numbered = tries < 100;
    const std::string aside = stem + (!numbered     ? "-r" + randomPart()
                                      : next == "1" ? std::string()
                                                    : "-" + next);
    const int err = keepUnder(folder, name, aside, alsoInPlace);
    if (err == 0) kept = aside;
    else if (err == ENAMETOOLONG && numbered) tries = 99;
    else if (err != EEXIST) return fail(err);
    if (numbered) next = nextNumber(next);
  }
  if (kept.empty()) return fail(EEXIST);

  // The newest copies stay; older ones of the user's own (files, or links
  // that were the settings file) go, so that bad starts never fill the folder.
  std::sort(copies.begin(), copies.end(), [](const AsideCopy& a, const AsideCopy& b) {
    if (a.asideAt.tv_sec != b.asideAt.tv_sec) return a.asideAt.tv_sec < b.asideAt.tv_sec;
    if (a.asideAt.tv_nsec != b.asideAt.tv_nsec) return a.asideAt.tv_nsec < b.asideAt.tv_nsec;
    // A numberless copy came after every number.
    if (a.number.empty() != b.number.empty()) return !a.number.empty();
    return numberBefore(a.number, b.number);
  });
  const std::size_t older = keep > 1 ? static_cast<std::size_t>(keep - 1) : 0;
  for (std::size_t i = 0; i + older < copies.size(); ++i) {
    struct stat st {};
    if (::fstatat(folder, copies[i].name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == ::geteuid() &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
      ::unlinkat(folder, copies[i].name.c_str(), 0);
  }
  return kept;
}

bool ReadAllAt(int fd, std::uint64_t offset, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::int64_t FdSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  if (!S_ISBLK(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
  // A disk tells its size only by its end.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  return end < 0 ? -1 : static_cast<std::int64_t>(end);
}

FileKind KindOfFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileKind::Missing;
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Folder;
  if (S_ISBLK(st.st_mode)) return FileKind::BlockDevice;
  if (S_ISFIFO(st.st_mode)) return FileKind::Pipe;
  if (S_ISSOCK(st.st_mode)) return FileKind::Socket;
  if (S_ISCHR(st.st_mode)) return FileKind::CharDevice;
  return FileKind::Other;
}

int OpenForReadingNoWait(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

int OpenNoFollow(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC); }

int ReplaceWithPrivateFile(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    errno = ENOENT;
    return -1;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // A character device is written as it stands (/dev/null, or /dev/full
    // standing in for a full disk); only root can put one in a folder.
    if (S_ISCHR(st.st_mode)) return ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    // A pipe or a socket is never removed; O_EXCL below refuses it.
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && ::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int CreateUniqueFile(const std::string& stem, const std::string& suffix, std::string* made) {
  if (stem.empty() || stem[0] != '/') {
    errno = ENOENT;
    return -1;
  }
  const HeldFolder dir(folderOf(stem));
  if (dir.fd < 0) return -1;
  std::string name;
  const int fd = createUnique(baseName(stem), suffix, 0600, name, dir.fd);
  if (fd < 0) return -1;
  if (const int err = giveFile(fd, ownerForNewFile(dir.fd, nullptr)); err != 0) {
    ::unlinkat(dir.fd, name.c_str(), 0);
    ::close(fd);
    errno = err;
    return -1;
  }
  if (made) *made = stem.substr(0, stem.rfind('/') + 1) + name;
  return fd;
}

bool CopyToUniqueFile(const std::string& from, const std::string& stem, const std::string& suffix,
                      std::string* made, int* error) {
  auto fail = [&](int err) {
    if (error) *error = err;
    return false;
  };
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return fail(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(in);
    return fail(err);
  }
  std::string name;
  const int out = CreateUniqueFile(stem, suffix, &name);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail(err);
  }
  int err = copyBytes(in, out);
  ::close(in);
  if (::close(out) != 0 && !err) err = errno;
  if (err) {
    ::unlink(name.c_str());
    return fail(err);
  }
  if (made) *made = name;
  if (error) *error = 0;
  return true;
}

bool CopyFileReplacing(const std::string& from, const std::string& to, int* error) {
  std::string made;
  if (!CopyToUniqueFile(from, to + ".tmp", "", &made, error)) return false;
  if (!RenameInFolder(made, to, error)) {
    ::unlink(made.c_str());
    return false;
  }
  return true;
}

bool RenameInFolder(const std::string& from, const std::string& to, int* error) {
  const std::string folder = folderOf(from);
  if (folderOf(to) != folder) {
    if (error) *error = EXDEV;
    return false;
  }
  const HeldFolder dir(folder);
  if (dir.fd < 0 || ::renameat(dir.fd, baseName(from).c_str(), dir.fd, baseName(to).c_str()) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

namespace {

// The own-folder rule for uid; whether its owner can write it is asked of
// the kernel for the effective user (it knows of ACLs and read-only mounts),
// read from the mode for another.
// The own-folder rule on a folder's status: a folder of uid's that no one
// else can write.
std::string ownFolderRule(const struct stat& st, uid_t uid) {
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != uid) return "it belongs to user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others can write to it";
  return {};
}

std::string folderRefusal(const std::string& path, uid_t uid, bool toWrite) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (p.empty() || ::lstat(p.c_str(), &st) != 0) {
    const int error = p.empty() ? ENOENT : errno;
    return std::string("it cannot be reached: ") + std::strerror(error);
  }
  if (S_ISLNK(st.st_mode)) return "it is a link";
  if (std::string rule = ownFolderRule(st, uid); !rule.empty()) return rule;
  if (!toWrite) return {};
  if (uid != ::geteuid()) {
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) return "it cannot be written";
  } else if (::faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    return std::string("it cannot be written: ") + std::strerror(error);
  }
  return {};
}

}  // namespace

std::string OwnFolderRefusal(const std::string& path, bool toWrite) { return folderRefusal(path, ::geteuid(), toWrite); }

std::string FolderRefusalFor(const std::string& path, std::uint32_t uid) {
  return folderRefusal(path, static_cast<uid_t>(uid), true);
}

std::string WhyFolderNotMade(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) {
      const int error = errno;
      if (error != ENOENT) return "it cannot be reached: " + std::string(std::strerror(error));
      const std::string parent = part.substr(0, part.rfind('/') + 1);
      if (const std::string refusal = OwnFolderRefusal(parent); !refusal.empty())
        return "it cannot be made in " + parent + " (" + refusal + ")";
      if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int denied = errno;
        return "it cannot be made in " + parent + ": " + std::strerror(denied);
      }
      return {};
    }
    if (slash == std::string::npos) return {};
  }
}

int OwnRegularFileError(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_uid != ::geteuid()) return EPERM;
  return 0;
}

bool IsOwnRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && OwnRegularFileError(st) == 0;
}

namespace {

// WriteNewFile's work in the open folder dir: names(n) is the n-th name in
// it, or "" for a name in another folder (EXDEV). The n whose name was
// taken; or 0 with *error.
int writeNewIn(int dir, const std::function<std::string(int)>& names, int maxTries, std::string_view bytes,
               int* error, FileModeOf mode) {
  const auto fail = [error](int err) {
    if (error) *error = err;
    return 0;
  };
  const std::string first = names(1);
  if (first.empty()) return fail(EXDEV);
  std::string tmp;
  const int fd = createUnique(first + ".tmp", "", mode == FileModeOf::Private ? 0600 : 0666, tmp, dir);
  if (fd < 0) return fail(errno);
  int err = giveFile(fd, ownerForNewFile(dir, nullptr));
  if (!err && !writeAll(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return fail(err);
  }
  // The finished file gets its name only where no file, link or folder has
  // it: an exclusive rename, or a hard link where the file system has no
  // such rename. Another process taking the same name at the same moment
  // makes this one try the next.
  err = EEXIST;
  for (int n = 1; n <= maxTries; ++n) {
    const std::string name = n == 1 ? first : names(n);
    // Every name is taken in the folder the file was written in.
    if (name.empty()) {
      err = EXDEV;
      break;
    }
    bool taken = ::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0;
    err = taken ? 0 : errno;
    if (!taken && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)) {
      taken = ::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) == 0;
      err = taken ? 0 : errno;
      if (taken) ::unlinkat(dir, tmp.c_str(), 0);
    }
    if (taken) {
      // Makes the name durable; a failure here no longer loses data.
      ::fsync(dir);
      if (error) *error = 0;
      return n;
    }
    if (err != EEXIST) break;
  }
  ::unlinkat(dir, tmp.c_str(), 0);
  return fail(err);
}

}  // namespace

std::string WriteNewFile(const std::function<std::string(int)>& nameOf, int maxTries, std::string_view bytes,
                         int* error, FileModeOf mode) {
  const std::string folder = folderOf(nameOf(1));
  const HeldFolder dir(folder);
  if (dir.fd < 0) {
    if (error) *error = errno;
    return {};
  }
  const auto names = [&nameOf, &folder](int n) {
    const std::string path = nameOf(n);
    return folderOf(path) == folder ? baseName(path) : std::string();
  };
  const int n = writeNewIn(dir.fd, names, maxTries, bytes, error, mode);
  return n == 0 ? std::string() : nameOf(n);
}

std::string WriteNewFileIn(int folder, const std::function<std::string(int)>& nameOf, int maxTries,
                           std::string_view bytes, int* error, FileModeOf mode) {
  const auto names = [&nameOf](int n) {
    const std::string name = nameOf(n);
    return name.find('/') == std::string::npos ? name : std::string();
  };
  const int n = writeNewIn(folder, names, maxTries, bytes, error, mode);
  return n == 0 ? std::string() : nameOf(n);
}

int OpenOwnFolder(const std::string& folder, std::string* why) {
  const uid_t me = ::geteuid();
  std::vector<std::uint32_t> owners{0};
  if (me != 0) owners.push_back(static_cast<std::uint32_t>(me));
  WalkEnd end;
  std::string text;
  if (WalkFromRoot(folder, owners, "the folder ", end, text) != 0) {
    if (why) *why = text;
    return -1;
  }
  const auto refuse = [why](const std::string& reason) {
    if (why) *why = reason;
    return -1;
  };
  // The own-folder rule, on the folder as opened; whether it can be
  // written is asked of the kernel (ACLs, a read-only mount).
  if (std::string rule = ownFolderRule(end.st, me); !rule.empty()) return refuse(rule);
  const int fd = ::openat(end.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return refuse(std::string("it cannot be opened: ") + std::strerror(error));
  }
  if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    ::close(fd);
    return refuse(std::string("it cannot be written: ") + std::strerror(error));
  }
  if (why) why->clear();
  return fd;
}

namespace {

// Holds the exclusive lock of an open file, waiting a little while for it:
// those who hold it (copies of this program) keep it only for a write.
bool lockBriefly(int fd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > until) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The user's own regular file with no other name, still at its name in the
// open folder dir.
int ownSingleFileError(int fd, int dir, const std::string& name) {
  struct stat st {};
  struct stat named {};
  if (::fstat(fd, &st) != 0) return errno;
  if (const int err = OwnRegularFileError(st)) return err;
  if (st.st_nlink > 1) return EMLINK;
  // Removed (or replaced) since it was opened: opened again.
  if (st.st_nlink == 0 || ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return ESTALE;
  return 0;
}

}  // namespace

bool AppendToOwnFile(const std::string& path, std::string_view separator, std::string_view bytes,
                     std::size_t maxBytes, int* error) {
  const HeldFolder dir(folderOf(path));
  if (dir.fd < 0) {
    if (error) *error = errno;
    return false;
  }
  return AppendToOwnFileIn(dir.fd, baseName(path), separator, bytes, maxBytes, error);
}

bool AppendToOwnFileIn(int folder, const std::string& name, std::string_view separator, std::string_view bytes,
                       std::size_t maxBytes, int* error) {
  if (name.empty() || name.find('/') != std::string::npos) {
    if (error) *error = EXDEV;
    return false;
  }
  int err = ESTALE;
  for (int tries = 0; tries < 5 && err == ESTALE; ++tries) {
    const int fd = ::openat(folder, name.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      err = errno;
      break;
    }
    err = lockBriefly(fd) ? ownSingleFileError(fd, folder, name) : errno;
    if (err == 0) {
      const off_t had = ::lseek(fd, 0, SEEK_END);
      std::string record = had > 0 ? std::string(separator) : std::string();
      record += bytes;
      if (had < 0) err = errno;
      else if (static_cast<std::uint64_t>(had) + record.size() > maxBytes) err = EFBIG;
      else if (!writeAll(fd, record) || ::fsync(fd) != 0) {
        err = errno;
        // Nothing half written stays behind.
        if (::ftruncate(fd, had) != 0) err = err ? err : errno;
      }
    }
    ::close(fd);
  }
  if (error) *error = err;
  return err == 0;
}

bool RemoveOwnFileIfItHolds(const std::string& path, std::string_view text) {
  const HeldFolder dir(folderOf(path));
  const std::string name = baseName(path);
  const int fd =
      dir.fd < 0 ? -1 : ::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  if (lockBriefly(fd) && ownSingleFileError(fd, dir.fd, name) == 0) {
    std::string now;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || now.size() > text.size()) break;
      now.append(buf, static_cast<std::size_t>(n));
    }
    // Under the lock: nothing can be added between the reading and the removal.
    if (now == text) removed = ::unlinkat(dir.fd, name.c_str(), 0) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace plat
