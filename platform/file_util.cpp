#include "platform/file_util.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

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
int createUnique(const std::string& stem, const std::string& suffix, mode_t mode, std::string& made) {
  for (int tries = 0; tries < 100; ++tries) {
    made = stem + randomPart() + suffix;
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, int* error, FileModeOf mode) {
  auto fail = [&](int err) {
    if (error) *error = err;
    return false;
  };
  std::string tmp;
  const int fd = createUnique(path + ".tmp", "", mode == FileModeOf::Private ? 0600 : 0666, tmp);
  if (fd < 0) return fail(errno);

  int err = 0;
  struct stat old {};
  // A link at path is replaced by the rename; its target's bits are not ours.
  if (mode == FileModeOf::KeptOrUmask && ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 07777) != 0)
    err = errno;
  if (!err && !writeAll(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return fail(err);
  }
  // Make the rename itself durable; a failure here no longer loses data.
  int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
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
  std::string name;
  const int fd = createUnique(stem, suffix, 0600, name);
  if (fd >= 0 && made) *made = name;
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
  int err = 0;
  std::unique_ptr<char[]> buf(new char[1 << 18]);
  for (;;) {
    const ssize_t n = ::read(in, buf.get(), 1 << 18);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if (!writeAll(out, std::string_view(buf.get(), static_cast<std::size_t>(n)))) {
      err = errno;
      break;
    }
  }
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
  if (::rename(made.c_str(), to.c_str()) != 0) {
    if (error) *error = errno;
    ::unlink(made.c_str());
    return false;
  }
  return true;
}

bool IsPrivateFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (p.empty() || ::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsOwnRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace plat
