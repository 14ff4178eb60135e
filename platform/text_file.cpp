/*
 * Reads a file in pieces of up to 16384 bytes until read reports the end or an error.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

int ReadTextFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[16384];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) { out.append(buf, static_cast<std::size_t>(n)); continue; }
    if (n < 0 && errno == EINTR) continue;
    // Saved before close can change errno; out keeps what was read.
    if (n < 0) err = errno;
    break;
  }
  ::close(fd);
  return err;
}

}  // namespace plat
