// A library a caller plants where the program or the GUI library might look
// for plugins: loaded, it leaves a mark in the file $KORV_PLANTED_MARK.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
  const char* mark = std::getenv("KORV_PLANTED_MARK");
  if (!mark) return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return;
  const char text[] = "planted code ran\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, text, sizeof text - 1);
  ::close(fd);
}

}  // namespace
