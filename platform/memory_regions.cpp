#include "platform/memory_regions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/proc_text.h"
#include "platform/process_handle.h"
#include "platform/process_list.h"
#include "platform/target_header.h"

namespace plat {

namespace {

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
  PresentPages memory;
};

// A file mapped private is an image where the target's memory shows an
// executable's headers at the file's start. Nothing is opened, and a page
// the target never touched is not read (platform/target_header.h): a run
// whose first page is not there is taken for no image.
RegionSnapshot::ImageFacts ClassifyLive(void* context, const MapsLine& first) {
  RegionSnapshot::ImageFacts facts;
  if (first.offset != 0 || !first.read) return facts;
  const BinaryType type =
      MappedBinaryType(static_cast<LiveContext*>(context)->memory, first.start, first.end, &facts.span);
  facts.image = type == BinaryType::Bit32 || type == BinaryType::Bit64;
  if (!facts.image) facts.span = 0;
  return facts;
}

}  // namespace

bool ProcessIs64Bit(int pid) { return ProcessWidth(static_cast<std::uint32_t>(pid)) == 64; }

bool TargetBinaryType(int pid, BinaryType& type) {
  const auto upid = static_cast<std::uint32_t>(pid);
  std::string exe;
  ReadLink(ProcPath(upid, "exe"), exe);
  StripDeletedSuffix(exe);
  type = BinaryType::Unknown;
  // A Windows program: the kind of its mapped .exe, as its headers in the
  // target's memory tell it.
  const std::string wine = WineExePath(upid, FileNamePart(exe));
  std::string maps;
  if (!wine.empty() && wine[0] == '/' && ReadTextFile(ProcPath(upid, "maps"), maps) == 0) {
    PresentPages memory(upid);
    std::istringstream in(maps);
    std::string line;
    MapsLine m;
    while (type == BinaryType::Unknown && std::getline(in, line))
      if (ParseMapsLine(line, m) && m.offset == 0 && m.inode != 0 && m.read && m.path == wine)
        type = MappedBinaryType(memory, m.start, m.end, nullptr);
  }
  if (type == BinaryType::Unknown) {
    const int width = ProcessWidth(upid);
    type = width == 64 ? BinaryType::Bit64 : width == 32 ? BinaryType::Bit32 : BinaryType::Unknown;
  }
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

namespace {

// Guard pages inside a readable mapping are a guarded region of their own
// (PAGE_GUARD, as a guarded region of the mapping's protection is on
// Windows): the mapping's record is cut around them, and the parts before
// and after are read as any other memory (a read that met one would end
// there).
void CutAtGuardPages(std::vector<RegionRecord>& records, const PageRuns& guards) {
  if (guards.empty()) return;
  std::vector<RegionRecord> out;
  out.reserve(records.size() + 2 * guards.size());
  auto g = guards.begin();
  for (const RegionRecord& rec : records) {
    const bool readable = rec.mbi.State == MEM_COMMIT && (rec.mbi.Protect & 0xFF) != PAGE_NOACCESS &&
                          (rec.mbi.Protect & 0xFF) != PAGE_EXECUTE;
    while (g != guards.end() && g->second <= rec.mbi.BaseAddress) ++g;
    if (!readable || g == guards.end() || g->first >= rec.End()) {
      out.push_back(rec);
      continue;
    }
    std::uint64_t at = rec.mbi.BaseAddress;
    auto piece = [&](std::uint64_t from, std::uint64_t to, bool guard) {
      RegionRecord r = rec;
      r.mbi.BaseAddress = from;
      r.mbi.RegionSize = to - from;
      r.offset = rec.offset + (from - rec.mbi.BaseAddress);
      if (from != rec.mbi.BaseAddress) r.continuesPrevious = false;
      if (guard) r.mbi.Protect |= PAGE_GUARD;
      out.push_back(r);
    };
    for (auto run = g; run != guards.end() && run->first < rec.End(); ++run) {
      const std::uint64_t from = std::max(run->first, rec.mbi.BaseAddress);
      const std::uint64_t to = std::min(run->second, rec.End());
      if (from > at) piece(at, from, false);
      piece(from, to, true);
      at = to;
    }
    if (at < rec.End()) piece(at, rec.End(), false);
  }
  records.swap(out);
}

}  // namespace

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
  LiveContext ctx{PresentPages(static_cast<std::uint32_t>(pid))};
  Build(lines, ProcessIs64Bit(pid) ? kUserEnd64 : kUserEnd32, ClassifyLive, &ctx);
  PageRuns guards;
  // The scan takes only ranges this program itself could address (the
  // top page of a space is never mapped).
  const std::uint64_t scanEnd = sizeof(void*) == 4 ? 0xFFFFE000u : kUserEnd64 - 0x1000;
  if (GuardPageRuns(static_cast<std::uint32_t>(pid), 0, std::min(userEnd_, scanEnd), guards))
    CutAtGuardPages(records_, guards);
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
