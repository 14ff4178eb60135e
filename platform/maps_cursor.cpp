#include "platform/maps_cursor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace plat {

namespace {

// More than the kernel's buffer for the maps (a page, doubled only for a
// line that does not fit): every read gets whole lines.
constexpr std::size_t kReadAtOnce = 64 * 1024;

std::atomic<std::uint64_t> g_order{0};

}  // namespace

std::uint64_t OrderMark() { return g_order.fetch_add(1) + 1; }

void MapsCursor::Use(int fd) {
  fd_ = fd;
  Restart();
  restarts_ = 0;
  mostLines_ = 0;
}

void MapsCursor::Restart() {
  offset_ = 0;
  from_ = to_ = fresh_ = 0;
  ended_ = false;
  handedTo_ = 0;
  linesOfRead_ = 0;
  ++restarts_;
}

bool MapsCursor::Fill() {
  if (fd_ < 0 || ended_) return false;
  // The start of a cut line goes to the front; the read appends to it.
  if (from_ > 0) {
    std::memmove(buf_.data(), buf_.data() + from_, to_ - from_);
    to_ -= from_;
    from_ = 0;
  }
  if (buf_.size() < to_ + kReadAtOnce + 1) buf_.resize(to_ + kReadAtOnce + 1);
  const std::uint64_t mark = OrderMark();
  ssize_t n;
  do n = ::pread(fd_, buf_.data() + to_, kReadAtOnce, static_cast<off_t>(offset_)); while (n < 0 && errno == EINTR);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  older_ = to_ > 0 ? mark_ : mark;
  mark_ = mark;
  fresh_ = to_;
  offset_ += static_cast<std::uint64_t>(n);
  to_ += static_cast<std::size_t>(n);
  linesOfRead_ = 0;
  return true;
}

bool MapsCursor::LineWaiting() const {
  return to_ > from_ && std::memchr(buf_.data() + from_, '\n', to_ - from_) != nullptr;
}

bool MapsCursor::Next(MapsLine& line, std::uint64_t& madeAt) {
  for (;;) {
    char* start = buf_.data() + from_;
    char* nl = to_ > from_ ? static_cast<char*>(std::memchr(start, '\n', to_ - from_)) : nullptr;
    if (!nl) {
      if (!Fill()) return false;
      continue;
    }
    *nl = '\0';
    const std::size_t at = from_;
    from_ = static_cast<std::size_t>(nl - buf_.data()) + 1;
    madeAt = at < fresh_ ? older_ : mark_;
    mostLines_ = std::max(mostLines_, ++linesOfRead_);
    if (!ParseMapsLine(start, line)) continue;
    handedTo_ = std::max(handedTo_, line.end);
    return true;
  }
}

void MapsCursor::FreshFrom(std::uint64_t addr) {
  // Waiting lines were made before: dropped, noting how far they reached.
  // The start of a cut line may reach anywhere.
  bool reached = ended_ || handedTo_ > addr;
  MapsLine line;
  std::uint64_t made = 0;
  while (!reached && LineWaiting()) {
    Next(line, made);
    reached = handedTo_ > addr;
  }
  if (reached || to_ > from_) {
    Restart();
    return;
  }
  from_ = to_ = fresh_ = 0;
}

}  // namespace plat
