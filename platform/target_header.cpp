/*
 * Works out what image a process has mapped, and how wide its addresses are, from /proc data
 * alone. MappedBinaryType gives the header parsers ReadMapped as their reader, which turns image
 * offsets into process addresses and passes them to PresentPages. That class checks the page map
 * before it reads each page, so an absent page reaches the parsers as a short read.
 */
#include "platform/target_header.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/proc_text.h"

namespace plat {

namespace {

constexpr std::uint64_t kPresentPage = 4096;
constexpr std::uint64_t kPresentBit = 1ull << 63;

struct MappedImage {
  PresentPages* memory;
  std::uint64_t start, end;
};

std::size_t ReadMapped(void* ctx, std::uint64_t off, void* buf, std::size_t len) {
  auto* m = static_cast<MappedImage*>(ctx);
  // Comparing the offset with the length keeps start + off below end.
  if (off >= m->end - m->start) return 0;
  return m->memory->Read(m->start + off, buf, len, m->end);
}

// Whether the words of a vector of `word` bytes each read as one: keys of
// the kernel's small set, and among them the page size, before its end.
bool AuxvOfWords(const std::string& auxv, std::size_t word) {
  bool pageSize = false;
  for (std::size_t at = 0; at + 2 * word <= auxv.size(); at += 2 * word) {
    std::uint64_t key = 0, value = 0;
    // With 4-byte words the upper half stays zero, which gives the right number on a little-endian
    // machine.
    std::memcpy(&key, auxv.data() + at, word);
    std::memcpy(&value, auxv.data() + at + word, word);
    if (key == 0) return pageSize;  // AT_NULL
    // This exposes a wrong width. The 64-bit pair 6, 4096 read as 4-byte words gives the pairs (6,
    // 0) and (4096, 0), and the second key is too large.
    if (key >= 64) return false;
    if (key == 6) pageSize = value != 0 && (value & (value - 1)) == 0;  // AT_PAGESZ
  }
  return false;
}

}  // namespace

PresentPages::~PresentPages() {
  if (memFd_ >= 0) ::close(memFd_);
  if (pagemapFd_ >= 0) ::close(pagemapFd_);
}

bool PresentPages::Present(std::uint64_t page) {
  std::uint64_t entry = 0;
  // The page map has one 8-byte entry per page: address 0x3000 is page 3, at offset 24.
  const std::uint64_t offset = page / kPresentPage * sizeof entry;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  ssize_t n;
  do n = ::pread(pagemapFd_, &entry, sizeof entry, static_cast<off_t>(offset)); while (n < 0 && errno == EINTR);
  // A failed or short read counts as not present.
  return n == static_cast<ssize_t>(sizeof entry) && (entry & kPresentBit) != 0;
}

std::size_t PresentPages::Read(std::uint64_t addr, void* buf, std::size_t len, std::uint64_t limit) {
  if (!opened_) {
    // Set before the opens, so a failed open is not tried again and later reads return 0.
    opened_ = true;
    memFd_ = ::open(ProcPath(pid_, "mem").c_str(), O_RDONLY | O_CLOEXEC);
    pagemapFd_ = ::open(ProcPath(pid_, "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (memFd_ < 0 || pagemapFd_ < 0 || addr >= limit) return 0;
  len = static_cast<std::size_t>(std::min<std::uint64_t>(len, limit - addr));
  std::size_t got = 0;
  while (got < len) {
    const std::uint64_t at = addr + got;
    if (at > static_cast<std::uint64_t>(INT64_MAX) || !Present(at & ~(kPresentPage - 1))) break;
    // Up to the page's end: the next page is looked at on its own.
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(len - got, kPresentPage - at % kPresentPage));
    const ssize_t n = ::pread(memFd_, static_cast<char*>(buf) + got, part, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    // A short read ends the loop; the caller gets what was read so far.
    if (static_cast<std::size_t>(n) < part) break;
  }
  return got;
}

BinaryType MappedBinaryType(PresentPages& memory, std::uint64_t start, std::uint64_t end, std::uint64_t* span) {
  if (span) *span = 0;
  if (end <= start) return BinaryType::Unknown;
  MappedImage image{&memory, start, end};
  const BinaryType type = BinaryTypeOf(ReadMapped, &image);
  if (span && (type == BinaryType::Bit32 || type == BinaryType::Bit64)) *span = ImageSpan(ReadMapped, &image);
  return type;
}

int AuxvWidth(const std::string& auxv) {
  if (AuxvOfWords(auxv, 8)) return 64;
  if (AuxvOfWords(auxv, 4)) return 32;
  return 0;
}

int ProcessWidth(std::uint32_t pid) {
  std::string auxv;
  // An unreadable vector gives 0, the same as one that fits neither width.
  if (ReadTextFile(ProcPath(pid, "auxv"), auxv) != 0) return 0;
  return AuxvWidth(auxv);
}

}  // namespace plat
