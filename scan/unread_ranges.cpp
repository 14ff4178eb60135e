#include "scan/unread_ranges.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_util.h"

namespace {

// The record at p appended to out; false when it does not fit. end: where
// the range ahead ends.
bool takeRecord(const std::uint8_t* p, std::uint64_t snapshotSize, std::uint64_t& end, UnreadRanges& out) {
  std::uint64_t from = 0, length = 0;
  for (int k = 7; k >= 0; --k) {
    from = from << 8 | p[k];
    length = length << 8 | p[8 + k];
  }
  // A sieve passes over these bytes by the list's order: a range out of it,
  // or inside another, would let it compare zeros that were never read.
  if (from > snapshotSize || length > snapshotSize - from || from < end) return false;
  if (length == 0) return true;
  out.emplace_back(from, length);
  end = from + length;
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeUnreadRanges(const UnreadRanges& ranges) {
  std::vector<std::uint8_t> out(ranges.size() * kUnreadRangeRecord);
  std::uint8_t* rec = out.data();
  for (const auto& [from, length] : ranges) {
    for (int i = 0; i < 8; ++i) {
      rec[i] = static_cast<std::uint8_t>(from >> (8 * i));
      rec[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    rec += kUnreadRangeRecord;
  }
  return out;
}

UnreadRangesRead ReadUnreadRanges(const std::string& path, std::uint64_t snapshotSize, UnreadRanges& out) {
  out.clear();
  const int fd = plat::OpenNoFollow(path, O_RDONLY);
  if (fd < 0) return errno == ENOENT ? UnreadRangesRead::Fits : UnreadRangesRead::Unreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return UnreadRangesRead::Unreadable;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  UnreadRangesRead result = size % kUnreadRangeRecord == 0 ? UnreadRangesRead::Fits : UnreadRangesRead::Misfit;
  // Read a part at a time: the file's size says nothing of what it holds.
  std::vector<std::uint8_t> part(4096 * kUnreadRangeRecord);
  std::uint64_t end = 0;
  for (std::uint64_t at = 0; result == UnreadRangesRead::Fits && at < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(part.size(), size - at));
    if (!plat::ReadAllAt(fd, at, part.data(), n)) {
      result = UnreadRangesRead::Unreadable;
      break;
    }
    for (std::size_t i = 0; i < n; i += kUnreadRangeRecord)
      if (!takeRecord(part.data() + i, snapshotSize, end, out)) {
        result = UnreadRangesRead::Misfit;
        break;
      }
    at += n;
  }
  ::close(fd);
  if (result != UnreadRangesRead::Fits) out.clear();
  return result;
}
