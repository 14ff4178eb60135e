/*
 * Finds the version resource of a PE image and answers queries on it in two separate steps. The
 * file step goes from the DOS header to the section table and down the resource tree, then copies
 * the resource out. It sees the file only through a Reader, so a path and a memory buffer share
 * the same walk, and a short read ends it. The query step needs no file: it works on the copied
 * bytes alone, descending one block per part of the path.
 */
#include "platform/pe_version.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/codepage.h"
#include "platform/proc_text.h"

namespace plat {

namespace {

using Reader = std::function<std::size_t(std::uint64_t offset, void* buf, std::size_t len)>;

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;
// These two cap the loops whose counts come from the file. A larger count is cut, not refused: a
// header that claims 65535 sections has 96 of them read.
constexpr unsigned kMaxSections = 96;
constexpr unsigned kMaxEntries = 4096;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ReadExact(const Reader& read, std::uint64_t off, void* buf, std::size_t len) {
  return read(off, buf, len) == len;
}

struct Section {
  std::uint32_t va, vsize, rawSize, rawPtr;
};

// Turns an address of the loaded image into a file offset. With va 0x1000 and rawPtr 0x400, rva
// 0x1234 gives 0x634. An address past rawSize has no bytes in the file and is not found. Only the
// start is checked here; the later read finds out whether the whole length is there.
bool RvaToOffset(const std::vector<Section>& sections, std::uint32_t rva, std::uint64_t& offset) {
  for (const Section& s : sections) {
    const std::uint32_t span = std::max(s.vsize, s.rawSize);
    if (rva >= s.va && rva - s.va < span && rva - s.va < s.rawSize) {
      offset = static_cast<std::uint64_t>(s.rawPtr) + (rva - s.va);
      return true;
    }
  }
  return false;
}

// One entry of a resource directory: by index, or the first with an id.
bool DirectoryEntry(const Reader& read, std::uint64_t root, std::uint32_t dir, bool byId, std::uint32_t id,
                    std::uint32_t& target) {
  std::uint8_t h[16];
  if (!ReadExact(read, root + dir, h, sizeof h)) return false;
  // Named entries come first and entries with ids follow in the same array, so the two counts are
  // added.
  const unsigned count = std::min<unsigned>(U16(h + 12) + U16(h + 14), kMaxEntries);
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t e[8];
    if (!ReadExact(read, root + dir + 16 + 8ull * i, e, sizeof e)) return false;
    const std::uint32_t name = U32(e);
    if (byId && ((name & kHighBit) || name != id)) continue;
    // Handed back with its high bit, by which the caller tells a subdirectory from a data entry.
    target = U32(e + 4);
    return true;
  }
  return false;
}

bool FindVia(const Reader& read, std::vector<std::uint8_t>& data) {
  std::uint8_t dos[64];
  if (!ReadExact(read, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const std::uint32_t pe = U32(dos + 0x3C);
  std::uint8_t nt[24];
  if (!ReadExact(read, pe, nt, sizeof nt) || std::memcmp(nt, "PE\0\0", 4) != 0) return false;
  const unsigned sectionCount = std::min<unsigned>(U16(nt + 6), kMaxSections);
  const std::uint16_t optSize = U16(nt + 20);
  std::vector<std::uint8_t> opt(optSize);
  // The size is tested first, since the magic below takes two bytes of opt. 24ull widens the sum,
  // so a header offset near 4 GiB does not wrap.
  if (optSize < 2 || !ReadExact(read, pe + 24ull, opt.data(), optSize)) return false;
  const std::uint16_t magic = U16(opt.data());
  std::size_t countAt, dirsAt;
  // PE32 and PE32+ differ in the width of some fields, which puts the directory count and the
  // directories 16 bytes further on in the latter.
  if (magic == 0x10B) {
    countAt = 92, dirsAt = 96;
  } else if (magic == 0x20B) {
    countAt = 108, dirsAt = 112;
  } else {
    return false;
  }
  // The resource directory is the third, at 8 bytes each: it starts at dirsAt + 16 and ends at
  // dirsAt + 24, so a PE32 header needs at least 120 bytes here.
  if (optSize < dirsAt + 24 || U32(opt.data() + countAt) < 3) return false;
  const std::uint32_t rsrcRva = U32(opt.data() + dirsAt + 16);
  if (rsrcRva == 0) return false;

  std::vector<Section> sections;
  for (unsigned i = 0; i < sectionCount; ++i) {
    std::uint8_t s[40];
    if (!ReadExact(read, pe + 24ull + optSize + 40ull * i, s, sizeof s)) return false;
    // The header stores the virtual size before the address; the order here is that of Section's
    // fields.
    sections.push_back({U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)});
  }
  std::uint64_t root = 0;
  if (!RvaToOffset(sections, rsrcRva, root)) return false;

  // Type RT_VERSION, then its first name, then its first language.
  std::uint32_t next = 0;
  // The high bit must be set on the first two levels (a subdirectory follows) and clear on the
  // third (a data entry). Directory offsets count from root.
  if (!DirectoryEntry(read, root, 0, true, kRtVersion, next) || !(next & kHighBit)) return false;
  if (!DirectoryEntry(read, root, next & ~kHighBit, false, 0, next) || !(next & kHighBit)) return false;
  if (!DirectoryEntry(read, root, next & ~kHighBit, false, 0, next) || (next & kHighBit)) return false;
  std::uint8_t entry[16];
  if (!ReadExact(read, root + next, entry, sizeof entry)) return false;
  // Unlike the offsets of the tree, this is an image address and goes through the section table
  // again.
  const std::uint32_t dataRva = U32(entry), dataSize = U32(entry + 4);
  std::uint64_t at = 0;
  if (dataSize < 6 || dataSize > kMaxVersionResource || !RvaToOffset(sections, dataRva, at)) return false;
  data.resize(dataSize);
  return ReadExact(read, at, data.data(), dataSize);
}

// A block of the version resource: length, value length, type, key, value,
// then child blocks, each on a 4-byte boundary.
struct Block {
  // Offsets count from the start of the resource, not of the block. After ParseBlock, start <=
  // valueAt <= valueEnd <= childrenAt <= end.
  std::size_t start = 0, end = 0;
  std::uint16_t valueLength = 0, type = 0;
  std::u16string key;
  std::size_t valueAt = 0, valueEnd = 0;
  std::size_t childrenAt = 0;
};

std::size_t Align4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

// Parses the block at `at`, which must end by limit (the parent's end, at most d.size()). On
// false, b is left as it was.
bool ParseBlock(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t limit, Block& b) {
  if (at + 6 > limit) return false;
  const std::uint16_t length = U16(&d[at]);
  // The minimum of 6 also guarantees that end lies beyond at, so a walk over sibling blocks moves
  // forward.
  if (length < 6 || at + length > limit) return false;
  b.start = at;
  b.end = at + length;
  b.valueLength = U16(&d[at + 2]);
  b.type = U16(&d[at + 4]);
  b.key.clear();
  std::size_t p = at + 6;
  for (; p + 2 <= b.end; p += 2) {
    const char16_t c = U16(&d[p]);
    if (c == 0) break;
    b.key.push_back(c);
  }
  // Steps over the key's terminator. A key that runs to the block's end has none, and the clamp
  // below keeps valueAt inside.
  p += 2;
  b.valueAt = std::min(Align4(p), b.end);
  // Text lengths count characters, binary ones bytes.
  const std::size_t valueBytes = b.type == 1 ? std::size_t(b.valueLength) * 2 : b.valueLength;
  // A text value of length 5 takes 10 bytes, a binary one of length 52 takes 52; either is cut at
  // the block's end.
  b.valueEnd = std::min(b.valueAt + valueBytes, b.end);
  b.childrenAt = std::min(Align4(b.valueEnd), b.end);
  return true;
}

bool SameKey(const std::u16string& key, const std::string& want) {
  if (key.size() != want.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char b = want[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != static_cast<unsigned char>(b)) return false;
  }
  return true;
}

}  // namespace

bool FindVersionResource(const std::uint8_t* file, std::size_t size, std::vector<std::uint8_t>& data) {
  data.clear();
  const Reader read = [&](std::uint64_t off, void* buf, std::size_t len) -> std::size_t {
    if (off >= size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, size - off));
    std::memcpy(buf, file + off, n);
    return n;
  };
  if (FindVia(read, data)) return true;
  // The walk may have sized data before its last read failed.
  data.clear();
  return false;
}

bool ReadVersionResource(const std::string& path, std::vector<std::uint8_t>& data) {
  data.clear();
  const Reader read = [&](std::uint64_t off, void* buf, std::size_t len) { return ReadFileAt(path, off, buf, len); };
  if (FindVia(read, data)) return true;
  data.clear();
  return false;
}

bool QueryVersionValue(const std::vector<std::uint8_t>& data, const std::string& subBlock, VersionValue& value) {
  value = VersionValue{};
  Block b;
  if (!ParseBlock(data, 0, data.size(), b)) return false;
  std::size_t pos = 0;
  while (pos < subBlock.size()) {
    std::size_t sep = subBlock.find('\\', pos);
    if (sep == std::string::npos) sep = subBlock.size();
    const std::string part = subBlock.substr(pos, sep - pos);
    pos = sep + 1;
    // A lone "\" has only empty parts, so the search stays at the root block, whose value is the
    // fixed record.
    if (part.empty()) continue;
    bool found = false;
    Block child;
    for (std::size_t at = b.childrenAt; at < b.end; at = Align4(child.end)) {
      // Without a valid length the next sibling cannot be located, so the search ends here.
      if (!ParseBlock(data, at, b.end, child)) break;
      if (SameKey(child.key, part)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    b = child;
  }
  // A block that was found but holds no value counts as a failed query.
  if (b.valueEnd <= b.valueAt) return false;
  value.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(b.valueAt),
                     data.begin() + static_cast<std::ptrdiff_t>(b.valueEnd));
  if (b.type == 1) {
    std::u16string text;
    // text ends at the first zero, while bytes keeps the whole value, terminator included.
    for (std::size_t p = b.valueAt; p + 2 <= b.valueEnd; p += 2) {
      const char16_t c = U16(&data[p]);
      if (c == 0) break;
      text.push_back(c);
    }
    value.text = Utf16ToUtf8(text);
    value.isText = true;
  }
  return true;
}

}  // namespace plat
