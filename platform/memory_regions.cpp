#include "platform/memory_regions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/uio.h>

#include "platform/proc_text.h"
#include "platform/process_handle.h"
#include "platform/process_list.h"

namespace plat {

namespace {

constexpr std::uint64_t kPage = 4096;

std::uint64_t AlignUp(std::uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }
std::uint64_t AlignDown(std::uint64_t v) { return v & ~(kPage - 1); }

template <typename T>
T Get(const unsigned char* p) {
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
  if (off >= h->size) return 0;
  const std::size_t n = std::min<std::uint64_t>(len, h->size - off);
  std::memcpy(buf, h->data + off, n);
  return n;
}

std::size_t ReadFromFile(void* ctx, std::uint64_t off, void* buf, std::size_t len) {
  return ReadFileAt(*static_cast<const std::string*>(ctx), off, buf, len);
}

struct TargetMemory {
  int pid;
  std::uint64_t base;
};

std::size_t ReadFromTarget(void* ctx, std::uint64_t off, void* buf, std::size_t len) {
  const auto* t = static_cast<const TargetMemory*>(ctx);
  const std::uint64_t addr = t->base + off;
  if (addr > UINTPTR_MAX) return 0;
  iovec local{buf, len};
  iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr)), len};
  const ssize_t n = ::process_vm_readv(t->pid, &local, 1, &remote, 1, 0);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

BinaryType BinaryTypeVia(ImageReader read, void* ctx) {
  unsigned char h[64];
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

bool IsPseudoNoAccess(const std::string& path) {
  return path.rfind("[vvar", 0) == 0 || path == "[vsyscall]";
}

// An anonymous private mapping that may belong to an image run (its bss).
bool IsPlainAnonymous(const MapsLine& m) { return m.inode == 0 && m.path.empty() && !m.shared; }

bool SameFile(const MapsLine& a, const MapsLine& b) {
  return a.inode != 0 && a.inode == b.inode && a.devMajor == b.devMajor &&
         a.devMinor == b.devMinor && a.path == b.path;
}

RegionRecord FreeRecord(std::uint64_t from, std::uint64_t to) {
  RegionRecord r;
  r.mbi.BaseAddress = from;
  r.mbi.RegionSize = to - from;
  r.mbi.State = MEM_FREE;
  r.mbi.Protect = PAGE_NOACCESS;
  return r;
}

struct LiveContext {
  int pid;
};

RegionSnapshot::ImageFacts ClassifyLive(void* context, const MapsLine& first) {
  const int pid = static_cast<LiveContext*>(context)->pid;
  RegionSnapshot::ImageFacts facts;
  // The headers as mapped, when the run starts with the file's first page;
  // else (or when unreadable) from the file itself.
  BinaryType type = BinaryType::Unknown;
  if (first.offset == 0 && first.read) {
    TargetMemory mem{pid, first.start};
    type = BinaryTypeVia(ReadFromTarget, &mem);
    if (type == BinaryType::Bit32 || type == BinaryType::Bit64) {
      facts.image = true;
      facts.span = ImageSpan(ReadFromTarget, &mem);
      return facts;
    }
    if (type != BinaryType::Unknown) return facts;  // DOS / 16-bit data file: not an image
  }
  std::string path = ProcPath(static_cast<std::uint32_t>(pid), "root") + first.path;
  type = BinaryTypeVia(ReadFromFile, &path);
  if (type == BinaryType::Unknown && !first.deleted) {
    path = first.path;
    type = BinaryTypeVia(ReadFromFile, &path);
  }
  if (type == BinaryType::Bit32 || type == BinaryType::Bit64) {
    facts.image = true;
    if (first.offset == 0) facts.span = ImageSpan(ReadFromFile, &path);
  }
  return facts;
}

}  // namespace

bool ParseMapsLine(const std::string& line, MapsLine& out) {
  out = MapsLine{};
  const char* p = line.c_str();
  char* end = nullptr;
  out.start = std::strtoull(p, &end, 16);
  if (*end != '-') return false;
  out.end = std::strtoull(end + 1, &end, 16);
  if (*end != ' ' || out.end < out.start) return false;
  p = end + 1;
  if (std::strlen(p) < 5 || p[4] != ' ') return false;
  out.read = p[0] == 'r';
  out.write = p[1] == 'w';
  out.exec = p[2] == 'x';
  out.shared = p[3] == 's';
  out.offset = std::strtoull(p + 5, &end, 16);
  if (*end != ' ') return false;
  out.devMajor = static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 16));
  if (*end != ':') return false;
  out.devMinor = static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 16));
  if (*end != ' ') return false;
  out.inode = std::strtoull(end + 1, &end, 10);
  if (*end != ' ' && *end != '\0') return false;
  p = end;
  while (*p == ' ') ++p;
  out.path = p;
  while (!out.path.empty() && (out.path.back() == '\n' || out.path.back() == '\r')) out.path.pop_back();
  out.deleted = StripDeletedSuffix(out.path);
  return true;
}

BinaryType BinaryTypeOfHeader(const unsigned char* data, std::size_t size) {
  HeaderBytes h{data, size};
  return BinaryTypeVia(ReadFromHeader, &h);
}

BinaryType BinaryTypeOfFile(const std::string& path) {
  std::string p = path;
  return BinaryTypeVia(ReadFromFile, &p);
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
    std::uint64_t lo = UINT64_MAX, hi = 0;
    unsigned char ph[64];
    for (unsigned i = 0; i < phnum; ++i) {
      if (!ReadExact(read, ctx, phoff + std::uint64_t(i) * phentsize, ph, is64 ? 56 : 32)) return 0;
      if (Get<std::uint32_t>(ph) != 1) continue;  // PT_LOAD
      const std::uint64_t vaddr = is64 ? Get<std::uint64_t>(ph + 0x10) : Get<std::uint32_t>(ph + 0x08);
      const std::uint64_t memsz = is64 ? Get<std::uint64_t>(ph + 0x28) : Get<std::uint32_t>(ph + 0x14);
      lo = std::min(lo, AlignDown(vaddr));
      hi = std::max(hi, AlignUp(vaddr + memsz));
    }
    return hi > lo ? hi - lo : 0;
  }
  if (h[0] == 'M' && h[1] == 'Z') {
    const std::uint32_t lfanew = Get<std::uint32_t>(h + 0x3C);
    unsigned char nt[24 + 60];
    if (!ReadExact(read, ctx, lfanew, nt, sizeof nt) || std::memcmp(nt, "PE\0\0", 4) != 0) return 0;
    return AlignUp(Get<std::uint32_t>(nt + 24 + 56));  // SizeOfImage, same place in PE32 and PE32+
  }
  return 0;
}

bool ProcessIs64Bit(int pid) {
  return BinaryTypeOfFile(ProcPath(static_cast<std::uint32_t>(pid), "exe")) == BinaryType::Bit64;
}

bool TargetBinaryType(int pid, BinaryType& type) {
  const auto upid = static_cast<std::uint32_t>(pid);
  std::string exe;
  ReadLink(ProcPath(upid, "exe"), exe);
  const std::string wine = WineExePath(upid, FileNamePart(exe));
  type = BinaryType::Unknown;
  if (!wine.empty() && wine[0] == '/') {
    type = BinaryTypeOfFile(ProcPath(upid, "root") + wine);
    if (type == BinaryType::Unknown) type = BinaryTypeOfFile(wine);
  }
  if (type == BinaryType::Unknown) type = BinaryTypeOfFile(ProcPath(upid, "exe"));
  return type != BinaryType::Unknown;
}

std::uint32_t ProtectOf(bool read, bool write, bool exec) {
  // Pages the system does not let another process read are no readable
  // class, whatever the processor lets the owner do with them.
  if (!read) return exec ? PAGE_EXECUTE : PAGE_NOACCESS;
  if (exec) return write ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
  return write ? PAGE_READWRITE : PAGE_READONLY;
}

void RegionSnapshot::Build(const std::vector<MapsLine>& input, std::uint64_t userEnd,
                           Classifier classify, void* context) {
  std::vector<MapsLine> v = input;
  std::sort(v.begin(), v.end(), [](const MapsLine& a, const MapsLine& b) { return a.start < b.start; });
  // A mapping past the assumed end (below the canonical 64-bit limit) means
  // the target's space is wider than its executable told.
  for (const MapsLine& m : v)
    if (m.end > userEnd && m.start < kUserEnd64) userEnd = kUserEnd64;
  userEnd_ = userEnd;
  records_.clear();
  std::vector<RegionRecord> above;

  // The image run being followed.
  bool inRun = false;
  MapsLine runFile;
  std::uint64_t runBase = 0, runEnd = 0;  // runEnd 0: size unknown, follow adjacency
  std::uint32_t runProtect = 0;
  bool prevWritableFile = false, anonTaken = false;

  std::uint64_t cursor = 0;
  std::uint64_t aboveCursor = 0;  // the same for the lines above the user end
  for (std::size_t i = 0; i < v.size(); ++i) {
    MapsLine m = v[i];
    // Overlapping lines of a torn read: the records must stay sorted and
    // apart, above the user end too (the lookups rely on it). A record of
    // no bytes would be found for no address.
    if (m.end <= m.start || m.start < (m.start >= userEnd ? aboveCursor : cursor)) continue;
    const bool anon = m.inode == 0;
    bool image = false;
    if (inRun) {
      const bool adjacent = m.start == cursor;
      if (SameFile(m, runFile)) {
        image = runEnd ? m.start < runEnd : adjacent;
      } else if (IsPlainAnonymous(m)) {
        image = runEnd ? m.start < runEnd : adjacent && prevWritableFile && !anonTaken;
        if (image) anonTaken = true;
      }
      if (image && runEnd && m.end > runEnd) {
        // The kernel merged the bss with a neighbouring mapping: the part past
        // the image is a region of its own.
        MapsLine rest = m;
        rest.start = runEnd;
        rest.continued = true;
        // In its place by address: a later line may start below it.
        const auto at = std::upper_bound(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, v.end(), rest.start,
                                         [](std::uint64_t a, const MapsLine& x) { return a < x.start; });
        v.insert(at, rest);
        m.end = runEnd;
      }
      if (!image) inRun = false;
    }
    if (!image && !anon && !m.shared && classify) {
      const ImageFacts facts = classify(context, m);
      if (facts.image) {
        image = inRun = true;
        runFile = m;
        runBase = m.start;
        runEnd = facts.span ? m.start + facts.span : 0;
        runProtect = ProtectOf(m.read, m.write, m.exec);
        anonTaken = false;
      }
    }
    prevWritableFile = image && !anon && m.write;

    RegionRecord r;
    r.mbi.BaseAddress = m.start;
    r.mbi.RegionSize = m.end - m.start;
    r.mbi.State = MEM_COMMIT;
    r.mbi.Protect = IsPseudoNoAccess(m.path) ? PAGE_NOACCESS : ProtectOf(m.read, m.write, m.exec);
    if (image) {
      r.mbi.Type = MEM_IMAGE;
      r.mbi.AllocationBase = runBase;
      r.mbi.AllocationProtect = runProtect;
    } else {
      r.mbi.Type = (!anon || m.shared) ? MEM_MAPPED : MEM_PRIVATE;
      r.mbi.AllocationBase = m.start;
      r.mbi.AllocationProtect = r.mbi.Protect;
      if (anon && !m.shared && !m.read && !m.write && !m.exec &&
          (m.path.empty() || m.path.rfind("[anon:", 0) == 0)) {
        r.mbi.State = MEM_RESERVE;
        r.mbi.Protect = 0;
        r.mbi.AllocationProtect = PAGE_NOACCESS;
      }
    }
    r.path = m.path;
    r.deleted = m.deleted;
    r.offset = m.offset;
    r.devMajor = m.devMajor;
    r.devMinor = m.devMinor;
    r.inode = m.inode;
    r.shared = m.shared;
    r.continuesPrevious = m.continued;

    if (m.start >= userEnd) {
      aboveCursor = m.end;
      above.push_back(std::move(r));
      continue;
    }
    if (m.start > cursor) records_.push_back(FreeRecord(cursor, m.start));
    records_.push_back(std::move(r));
    cursor = m.end;
    // A line that crosses the user end covers the start of the space above.
    aboveCursor = std::max(aboveCursor, cursor);
  }
  if (cursor < userEnd) records_.push_back(FreeRecord(cursor, userEnd));
  for (RegionRecord& r : above) records_.push_back(std::move(r));
}

int RegionSnapshot::Take(int pid) {
  records_.clear();
  userEnd_ = 0;
  std::string text;
  if (const int err = ReadTextFile(ProcPath(static_cast<std::uint32_t>(pid), "maps"), text)) return err;
  std::vector<MapsLine> lines;
  std::istringstream in(text);
  std::string line;
  MapsLine m;
  while (std::getline(in, line))
    if (ParseMapsLine(line, m)) lines.push_back(m);
  if (lines.empty()) return ESRCH;  // an ended process (zombie) has no mappings
  LiveContext ctx{pid};
  Build(lines, ProcessIs64Bit(pid) ? kUserEnd64 : kUserEnd32, ClassifyLive, &ctx);
  return 0;
}

int RegionSnapshot::Take(const ProcessHandle& target) {
  if (!target.IsOpen()) return EBADF;
  int err = Take(static_cast<int>(target.Pid()));
  if (!target.IsAlive()) err = ESRCH;
  if (err != 0) {
    records_.clear();
    userEnd_ = 0;
  }
  return err;
}

const RegionRecord* RegionSnapshot::Find(std::uint64_t address) const {
  auto it = std::upper_bound(records_.begin(), records_.end(), address,
                             [](std::uint64_t a, const RegionRecord& r) { return a < r.mbi.BaseAddress; });
  if (it == records_.begin()) return nullptr;
  --it;
  return address - it->mbi.BaseAddress < it->mbi.RegionSize ? &*it : nullptr;
}

bool RegionSnapshot::Query(std::uint64_t address, MemoryBasicInformation& info) const {
  const RegionRecord* r = Find(address);
  if (!r) return false;
  info = r->mbi;
  return true;
}

}  // namespace plat
