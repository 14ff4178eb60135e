/*
 * Reads files and links through plain descriptors and handles the path forms of /proc. Failures
 * come back as errno values or short counts, and no descriptor outlives a call. The strict reader
 * judges the file it has opened before taking any content; ReadFileAt accepts whatever the path
 * opens.
 */
#include "platform/proc_text.h"

#include "platform/file_util.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

// The checks use fstat on the descriptor, so the file judged is the file read, even if the path is
// renamed meanwhile. out stays empty on failure.
int ReadOwnSmallFile(const std::string& path, std::size_t maxBytes, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (const int notOwn = OwnRegularFileError(st)) err = notOwn;
  else if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) err = EFBIG;
  // One byte more than allowed tells a file that grew since.
  std::string buf(maxBytes + 1, '\0');
  std::size_t got = 0;
  while (err == 0 && got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n > 0) { got += static_cast<std::size_t>(n); continue; }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    break;
  }
  ::close(fd);
  // With maxBytes 100 the buffer holds 101, and filling it means the file is too large.
  if (err == 0 && got > maxBytes) err = EFBIG;
  if (err == 0) out.assign(buf.data(), got);
  return err;
}

int ReadLink(const std::string& path, std::string& out) {
  out.clear();
  std::string buf(256, '\0');
  for (;;) {
    // readlink cuts a long target without saying so; a completely filled buffer is therefore
    // doubled and tried again.
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < buf.size()) {
      out.assign(buf.data(), static_cast<std::size_t>(n));
      return 0;
    }
    buf.resize(buf.size() * 2);
  }
}

std::size_t ReadFileAt(const std::string& path, std::uint64_t offset, void* buf, std::size_t len) {
  // Not waiting: a named pipe given as an image must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 0;
  std::size_t got = 0;
  while (got < len) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buf) + got, len - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // The end of the file and an error both stop here, and the caller sees only a short count.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got;
}

bool StripDeletedSuffix(std::string& path) {
  static const std::string kDeleted = " (deleted)";
  // A path that is nothing but the suffix is kept, so the result is never empty.
  if (path.size() <= kDeleted.size() ||
      path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) != 0)
    return false;
  path.resize(path.size() - kDeleted.size());
  return true;
}

std::string ProcPath(std::uint32_t pid, const char* rest) {
  return "/proc/" + std::to_string(pid) + "/" + rest;
}

}  // namespace plat
