/*
 * Classifies an executable and measures its memory image from header bytes alone. Both jobs fetch
 * those bytes through a caller's read callback and opaque context, so one parser serves buffers,
 * files and mapped images. Two small adapters supply that callback for a buffer and for a path. A
 * read that returns fewer bytes than asked means the header ends there, which either settles the
 * kind or gives Unknown or 0.
 */
#include "platform/binary_type.h"

#include <algorithm>
#include <cstring>

#include "platform/proc_text.h"

namespace plat {

namespace {

constexpr std::uint64_t kPage = 4096;

// Works because kPage is a power of two: 4097 becomes 8192, while 4096 stays 4096.
std::uint64_t AlignUp(std::uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }
std::uint64_t AlignDown(std::uint64_t v) { return v & ~(kPage - 1); }

template <typename T>
T Get(const unsigned char* p) {
  // Copied, not cast: p may be misaligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool ReadExact(ImageReader read, void* ctx, std::uint64_t off, void* buf, std::size_t len) {
  return read(ctx, off, buf, len) == len;
}

struct HeaderBytes {
  const unsigned char* data;
  std::size_t size;
};

std::size_t ReadFromHeader(void* ctx, std::uint64_t off, void* buf, std::size_t len) {
  const auto* h = static_cast<const HeaderBytes*>(ctx);
  // Must precede the subtraction below, which would wrap for an offset past the end.
  if (off >= h->size) return 0;
  const std::size_t n = std::min<std::uint64_t>(len, h->size - off);
  std::memcpy(buf, h->data + off, n);
  return n;
}

std::size_t ReadFromFile(void* ctx, std::uint64_t off, void* buf, std::size_t len) {
  return ReadFileAt(*static_cast<const std::string*>(ctx), off, buf, len);
}

}  // namespace

BinaryType BinaryTypeOf(ImageReader read, void* ctx) {
  unsigned char h[64];
  // Four bytes first, so a file too short for the full 64 can still be classified.
  if (!ReadExact(read, ctx, 0, h, 4)) return BinaryType::Unknown;
  if (std::memcmp(h, "\x7f" "ELF", 4) == 0) {
    if (!ReadExact(read, ctx, 4, h + 4, 1)) return BinaryType::Unknown;
    return h[4] == 2 ? BinaryType::Bit64 : h[4] == 1 ? BinaryType::Bit32 : BinaryType::Unknown;
  }
  if (h[0] != 'M' || h[1] != 'Z') return BinaryType::Unknown;
  if (!ReadExact(read, ctx, 0, h, 64)) return BinaryType::Dos;
  const std::uint32_t lfanew = Get<std::uint32_t>(h + 0x3C);
  unsigned char nt[26];
  const std::size_t got = read(ctx, lfanew, nt, sizeof nt);
  // Two bytes are enough to spot NE, but PE needs all 26: signature 4, file header 20, magic 2.
  if (lfanew < 64 || got < 2) return BinaryType::Dos;
  if (nt[0] == 'N' && nt[1] == 'E') return BinaryType::Bit16;
  if (got == sizeof nt && std::memcmp(nt, "PE\0\0", 4) == 0) {
    const std::uint16_t magic = Get<std::uint16_t>(nt + 24);
    if (magic == 0x10B) return BinaryType::Bit32;
    if (magic == 0x20B) return BinaryType::Bit64;
    return BinaryType::Unknown;
  }
  return BinaryType::Dos;
}

BinaryType BinaryTypeOfHeader(const unsigned char* data, std::size_t size) {
  HeaderBytes h{data, size};
  return BinaryTypeOf(ReadFromHeader, &h);
}

BinaryType BinaryTypeOfFile(const std::string& path) {
  std::string p = path;
  return BinaryTypeOf(ReadFromFile, &p);
}

std::uint64_t ImageSpan(ImageReader read, void* ctx) {
  unsigned char h[64];
  if (!ReadExact(read, ctx, 0, h, sizeof h)) return 0;
  if (std::memcmp(h, "\x7f" "ELF", 4) == 0) {
    const bool is64 = h[4] == 2;
    const std::uint64_t phoff = is64 ? Get<std::uint64_t>(h + 0x20) : Get<std::uint32_t>(h + 0x1C);
    const std::uint16_t phentsize = Get<std::uint16_t>(h + (is64 ? 0x36 : 0x2A));
    const std::uint16_t phnum = Get<std::uint16_t>(h + (is64 ? 0x38 : 0x2C));
    if (phnum == 0 || phnum > 256 || phentsize < (is64 ? 56 : 32)) return 0;
    // With no loadable segment these stay inverted, and the result is 0.
    std::uint64_t lo = UINT64_MAX, hi = 0;
    unsigned char ph[64];
    for (unsigned i = 0; i < phnum; ++i) {
      if (!ReadExact(read, ctx, phoff + std::uint64_t(i) * phentsize, ph, is64 ? 56 : 32)) return 0;
      if (Get<std::uint32_t>(ph) != 1) continue;  // PT_LOAD
      const std::uint64_t vaddr = is64 ? Get<std::uint64_t>(ph + 0x10) : Get<std::uint32_t>(ph + 0x08);
      const std::uint64_t memsz = is64 ? Get<std::uint64_t>(ph + 0x28) : Get<std::uint32_t>(ph + 0x14);
      // Gaps between segments count: 0x400000 size 0x1234 and 0x403E10 size 0x300 give lo
      // 0x400000, hi 0x405000, span 0x5000.
      lo = std::min(lo, AlignDown(vaddr));
      hi = std::max(hi, AlignUp(vaddr + memsz));
    }
    return hi > lo ? hi - lo : 0;
  }
  if (h[0] == 'M' && h[1] == 'Z') {
    const std::uint32_t lfanew = Get<std::uint32_t>(h + 0x3C);
    // Just long enough to include the four-byte field at optional-header offset 56.
    unsigned char nt[24 + 60];
    if (!ReadExact(read, ctx, lfanew, nt, sizeof nt) || std::memcmp(nt, "PE\0\0", 4) != 0) return 0;
    return AlignUp(Get<std::uint32_t>(nt + 24 + 56));  // SizeOfImage, same place in PE32 and PE32+
  }
  return 0;
}

}  // namespace plat
