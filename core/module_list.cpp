/*
 * Turns the mapped regions of a process into sorted lists of modules and answers lookups by name
 * or by address. A build takes a snapshot of the address space, adds one node per image base, and
 * on an empty list can add the remaining mapped images in a second pass. Lookups try the table's
 * signatures first and fall back to the target's list, which they build on first use. The shared
 * flag compares paths with this program's own list, so that list has to be built before the
 * target's. A recorded space, when installed, takes the place of the live target throughout.
 */
#include "core/module_list.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>

#include "core/ports.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "core/text_util.h"
#include "platform/proc_text.h"
#include "platform/process_list.h"

tModuleList ModuleList;
tModuleList OwnModuleList;
TModuleElem* MainModule = nullptr;
std::uint64_t ModuleListTime = 0;
// The first rescan falls due once the clock reads at least 60000 ms, since the end time starts at
// 0. RescanOnce then adapts the interval to the time a rescan took.
std::uint32_t SignatureScanTimes[3] = {0, 0, 60000};

std::vector<std::string> SystemModuleFolders = {
    "/lib/", "/lib32/", "/lib64/", "/usr/lib/", "/usr/lib32/", "/usr/lib64/", "/usr/local/lib/",
    // Wine's own DLLs and the system folders of a Wine prefix.
    "*/wine/", "*/drive_c/windows/system32/", "*/drive_c/windows/syswow64/"};

namespace {

std::uint64_t SteadyMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Not owned: whoever installs a recorded space keeps it alive until it is replaced or reset to
// null.
const TAddressSpace* g_recorded = nullptr;

bool EndsWith(const std::string& s, const char* tail) {
  // The size test comes first because s.size() - n would wrap around for a text shorter than the
  // tail.
  const std::size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A ".exe" name of more than the extension.
bool IsExeName(const std::string& nameLower) { return nameLower.size() > 4 && EndsWith(nameLower, ".exe"); }

std::uint32_t OwnPid() { return static_cast<std::uint32_t>(::getpid()); }

// The four names are set together because lookups use different ones: FindModuleBase compares
// NameLOWER, IsSharedModulePath compares FileNameLOWER.
void SetNames(TModuleElem& m, const std::string& path) {
  m.FileName = path;
  m.FileNameLOWER = LowerAscii(path);
  m.Name = plat::FileNamePart(path);
  m.NameLOWER = LowerAscii(m.Name);
}

// The one-entry cache of MappedFileModule.
struct MappedCache {
  // An entry counts only when valid is set and both pid and raw match. The flags are cached too,
  // so whatever changes their basis has to clear valid.
  std::uint32_t pid = 0;
  std::string raw;
  std::string result;
  bool isSystem = false, isShared = false;
  bool valid = false;
} g_mapped;

// The space of a module-list build: the target's, or another process's.
const TAddressSpace* SpaceOf(std::uint32_t pid, TAddressSpace& scratch) {
  // This program's own pid is excluded, so its own list comes from the live maps even when a
  // recorded space carries the same number. The result may point into scratch, which must then
  // outlive its use.
  if (g_recorded && pid == g_recorded->Pid && pid != OwnPid()) return g_recorded;
  return TakeAddressSpace(pid, scratch) ? &scratch : nullptr;
}

// The base of every image mapped in the space (a run of mappings of one
// file that starts with its first page), in address order: what the
// process-status interface lists as the process's modules.
std::vector<const plat::RegionRecord*> ImageBases(const TAddressSpace& space) {
  // The pointers lead into the snapshot's own records, so the space must outlive the returned
  // vector.
  std::vector<const plat::RegionRecord*> bases;
  for (const plat::RegionRecord& r : space.Regions.Records())
    if (r.mbi.Type == plat::MEM_IMAGE && r.mbi.BaseAddress == r.mbi.AllocationBase && r.offset == 0 &&
        !r.path.empty())
      bases.push_back(&r);
  return bases;
}

// Sum of the consecutive regions from base that belong to its allocation.
std::uint64_t AllocationSize(const TAddressSpace& space, std::uint64_t base) {
  // Protection changes split one image into several regions, so their sizes are added up. With
  // base 0x400000 and regions of 0x1000 and 0x5000 bytes the result is 0x6000. A region with
  // another allocation base, a free one or a failed query ends the sum; 0 means that nothing at
  // base belongs to it.
  std::uint64_t size = 0;
  std::uint64_t at = base;
  plat::MemoryBasicInformation mbi;
  while (at < plat::kUserEnd64 && space.Regions.Query(at, mbi) && mbi.AllocationBase == base &&
         mbi.State != plat::MEM_FREE) {
    size += mbi.RegionSize;
    at = mbi.BaseAddress + mbi.RegionSize;
  }
  return size;
}

void SetFlags(TModuleElem& m, const TAddressSpace& space) {
  // The main executable is tested first, so a program installed below a system folder such as
  // /usr/lib/ is not flagged as a system module.
  m.IsSystem = !IsMainExecutablePath(space, m.FileName) && IsSystemModulePath(m.FileNameLOWER, m.NameLOWER);
  m.IsShared = IsSharedModulePath(m.FileNameLOWER);
}

// The mapped-image pass: every region of an allocation that the list does
// not hold yet adds its image, growing it region by region.
void AddMappedImages(tModuleList& List, const TAddressSpace& space, bool isTarget) {
  for (const plat::RegionRecord& r : space.Regions.Records()) {
    const plat::MemoryBasicInformation& mbi = r.mbi;
    if (mbi.BaseAddress >= plat::kUserEnd64) break;
    if (mbi.State == plat::MEM_FREE || mbi.AllocationBase == 0) continue;
    std::uint64_t base = 0;
    bool sys = false, shared = false;
    // A region that a listed module already covers needs no work. This also keeps the sizes set by
    // the first pass from being overwritten.
    if (!ModuleNameAtAddress(List, mbi.BaseAddress, base, sys, shared, false).empty()) continue;
    // For a later region of an image added here, the list itself supplies name and flags through
    // the allocation base. Only the first region has to go through MappedFileModule.
    std::string name = ModuleNameAtAddress(List, mbi.AllocationBase, base, sys, shared, false);
    if (name.empty()) name = MappedFileModule(space, mbi.AllocationBase, sys, shared);
    if (name.empty()) continue;
    TModuleElem* node = nullptr;
    // Measured from the allocation base to the end of this region: base 0x10000 with a region at
    // 0x12000 of 0x3000 bytes gives 0x5000. Unnamed regions in between are thereby included.
    const std::uint64_t size = mbi.BaseAddress - mbi.AllocationBase + mbi.RegionSize;
    // The node goes in with size 0 and gets its real size below. When the base is already listed,
    // node is the existing one, its names and flags stay, and only its size grows.
    if (InsertModuleSorted(List, mbi.AllocationBase, 0, node)) {
      SetNames(*node, name);
      node->IsSystem = sys;
      node->IsShared = shared;
      if (isTarget && IsMainExecutablePath(space, node->FileName)) MainModule = node;
    }
    node->Size = size;
  }
}

// Signatures of the table holding a name or an address; one automatic
// rescan when none has an address and the interval has passed.
template <typename Match>
std::uint32_t FindSignature(Match match, bool& anyNamed, TSignatureRef& found) {
  // The match function answers 2 for a hit, 1 for a signature that justifies a rescan and 0 for
  // one that does not matter. The first hit in table order wins, and the result is its 1-based
  // position. anyNamed is only ever set here, so callers clear it before a second search.
  const std::vector<TSignatureRef> list = TablePort().Signatures();
  std::uint32_t n = 0;
  for (const TSignatureRef& s : list) {
    ++n;
    const int m = match(s);
    if (m == 2) {
      found = s;
      return n;
    }
    if (m == 1) anyNamed = true;
  }
  return 0;
}

// Unsigned subtraction stays right when the 32-bit count wraps: an end at 0xFFFFFF00 and a clock
// of 0x100 give 0x200, that is 512 ms.
bool RescanDue() {
  // Tick counts of 32 bits, as the rescan keeps them.
  return static_cast<std::uint32_t>(testing_hooks::RegionClock()) - SignatureScanTimes[1] >= SignatureScanTimes[2];
}

void RescanOnce() {
  TablePort().RescanSignatures(true);
  // Read after the rescan, so that d is the duration of the one just made. The wait grows with it
  // to keep slow scans rare: 5000 ms leads to a wait of 60000, 40000 to 120000, and 700000 to
  // 1400000.
  const std::uint32_t d = SignatureScanTimes[1] - SignatureScanTimes[0];
  SignatureScanTimes[2] = d > 600000 ? 2 * d : d > 30000 ? 3 * d : 60000;
}

}  // namespace

// A replaceable clock: every time comparison in the lookups goes through this pointer. The default
// is monotonic, so setting the system time does not disturb the intervals.
std::uint64_t (*testing_hooks::RegionClock)() = SteadyMs;

bool TakeAddressSpace(std::uint32_t pid, TAddressSpace& space) {
  // The texts are cleared before anything can fail, so a reused space never keeps the executable
  // of an earlier process. After a false result Pid is already the new one.
  space.Pid = pid;
  space.BinaryType.clear();
  space.MainExecutable.clear();
  if (space.Regions.Take(static_cast<int>(pid)) != 0) return false;
  std::string exe;
  // Linux appends a "(deleted)" mark to the link when the file has been removed. If the link
  // cannot be read, exe stays empty.
  if (plat::ReadLink(plat::ProcPath(pid, "exe"), exe) == 0) plat::StripDeletedSuffix(exe);
  const std::string wine = plat::WineExePath(pid, plat::FileNamePart(exe));
  // A Windows path of argv[0] is no mapped file: the process's own
  // executable stays the main one then.
  space.MainExecutable = !wine.empty() && wine[0] == '/' ? wine : exe;
  return true;
}

const TAddressSpace* testing_hooks::UseRecordedTargetSpace(const TAddressSpace* space) {
  const TAddressSpace* previous = g_recorded;
  g_recorded = space;
  // The new space may have the same pid and paths as the old one but another main executable, so
  // the cached flags cannot be kept.
  g_mapped.valid = false;
  NotePortInstalled("testing_hooks::UseRecordedTargetSpace", space, [] { UseRecordedTargetSpace(nullptr); });
  return previous;
}

// The result is either the recorded space or scratch itself, so the caller keeps scratch alive as
// long as it uses the pointer.
const TAddressSpace* TargetAddressSpace(TAddressSpace& scratch) {
  if (g_recorded) return g_recorded;
  if (!TargetHandle.IsOpen()) return nullptr;
  if (!TakeAddressSpace(TargetHandle.Pid(), scratch)) return nullptr;
  // The pid may have been taken by a later process meanwhile.
  if (!TargetHandle.IsAlive()) return nullptr;
  return &scratch;
}

bool TargetProcessReady() { return Settings.TargetObject == 0 && (g_recorded || TargetHandle.IsOpen()); }

bool QueryTargetRegion(std::uint64_t Address, plat::MemoryBasicInformation& Info) {
  if (g_recorded) return g_recorded->Regions.Query(Address, Info);
  return QueryProcessMem(Address, Info) != 0;
}

bool IsMainExecutablePath(const TAddressSpace& space, const std::string& path) {
  // The empty test matters when the executable is unknown: MainExecutable is then empty too and
  // would equal every empty path. The comparison is case-sensitive, so it takes the original path
  // and not the lowered one.
  return !path.empty() && path == space.MainExecutable;
}

bool IsExecutableName(const std::string& nameLower) {
  if (IsExeName(nameLower)) return true;
  // The ".so." search catches versioned libraries: "libc.so.6" is refused like "libm.so" and
  // "d3d9.dll", while "game" is accepted.
  return !nameLower.empty() && !EndsWith(nameLower, ".so") && nameLower.find(".so.") == std::string::npos &&
         !EndsWith(nameLower, ".dll");
}

std::ptrdiff_t tModuleList::IndexHolding(std::uint64_t address) const {
  // Finds the first module that starts above the address and steps back one. With modules at
  // 0x1000 (size 0x500) and 0x4000, address 0x1200 steps back to the first and gives index 0,
  // while 0x2000 lies past its end and gives -1. This relies on Items being sorted by Addr.
  auto it = std::upper_bound(Items.begin(), Items.end(), address,
                             [](std::uint64_t a, const std::unique_ptr<TModuleElem>& m) { return a < m->Addr; });
  if (it == Items.begin()) return -1;
  --it;
  const TModuleElem& m = **it;
  // Comparing the distance with Size avoids computing Addr + Size, which could overflow.
  return address - m.Addr < m.Size ? it - Items.begin() : -1;
}

void FreeModuleList(tModuleList& List) {
  // MainModule points into the target's list only, so it is reset before those nodes are destroyed
  // and left alone when another list is freed.
  MainModule = &List == &ModuleList ? nullptr : MainModule;
  List.Items.clear();
  if (&List == &ModuleList) TablePort().ClearModuleBases();
}

bool InsertModuleSorted(tModuleList& List, std::uint64_t Addr, std::uint64_t Size, TModuleElem*& Node) {
  // The insertion point found here keeps the ascending order that the binary searches depend on.
  // If the base is already listed, Node receives the existing node, Size is ignored and the result
  // is false.
  auto it = std::lower_bound(List.Items.begin(), List.Items.end(), Addr,
                             [](const std::unique_ptr<TModuleElem>& m, std::uint64_t a) { return m->Addr < a; });
  if (it != List.Items.end() && (*it)->Addr == Addr) {
    Node = it->get();
    return false;
  }
  auto node = std::make_unique<TModuleElem>();
  node->Addr = Addr;
  node->Size = Size;
  // The plain pointer is taken before the move empties the owner. The node itself does not move
  // when the vector grows, so Node stays usable.
  Node = node.get();
  List.Items.insert(it, std::move(node));
  return true;
}

// Matches a base address exactly; an address inside a module is not found. Node is untouched when
// the result is false.
bool FindModuleByAddress(const tModuleList& List, std::uint64_t Addr, TModuleElem*& Node) {
  auto it = std::lower_bound(List.Items.begin(), List.Items.end(), Addr,
                             [](const std::unique_ptr<TModuleElem>& m, std::uint64_t a) { return m->Addr < a; });
  if (it == List.Items.end() || (*it)->Addr != Addr) return false;
  Node = it->get();
  return true;
}

std::string ModuleNameAtAddress(const tModuleList& List, std::uint64_t Address, std::uint64_t& Base,
                                bool& IsSystem, bool& IsShared, bool ShortName, std::uint32_t& Number) {
  const std::ptrdiff_t i = List.IndexHolding(Address);
  if (i < 0) {
    Base = 0;
    IsSystem = IsShared = false;
    Number = 0;
    return {};
  }
  const TModuleElem& m = List.At(static_cast<std::size_t>(i));
  Base = m.Addr;
  IsSystem = m.IsSystem;
  IsShared = m.IsShared;
  Number = static_cast<std::uint32_t>(i + 1);
  return ShortName ? m.Name : m.FileName;
}

std::string ModuleNameAtAddress(const tModuleList& List, std::uint64_t Address, std::uint64_t& Base,
                                bool& IsSystem, bool& IsShared, bool ShortName) {
  std::uint32_t number = 0;
  return ModuleNameAtAddress(List, Address, Base, IsSystem, IsShared, ShortName, number);
}

std::string MappedFileModule(const TAddressSpace& Space, std::uint64_t Address, bool& IsSystem,
                             bool& IsShared) {
  const plat::RegionRecord* r = Space.Regions.Find(Address);
  // Only images name modules; the record at an image's base carries its file.
  if (!r || r->mbi.Type != plat::MEM_IMAGE || r->path.empty()) return {};
  const plat::RegionRecord* head = Space.Regions.Find(r->mbi.AllocationBase);
  // The image must start with the first page of the same file. A file mapped from its middle, or a
  // base that belongs to another file, gives no name.
  if (!head || head->path != r->path || head->offset != 0) return {};
  // Successive regions often belong to the same file, so one remembered entry saves repeating the
  // folder and shared tests.
  if (g_mapped.valid && g_mapped.pid == Space.Pid && g_mapped.raw == r->path) {
    IsSystem = g_mapped.isSystem;
    IsShared = g_mapped.isShared;
    return g_mapped.result;
  }
  const std::string lower = LowerAscii(r->path);
  IsShared = IsSharedModulePath(lower);
  IsSystem = !IsMainExecutablePath(Space, r->path) && IsSystemModulePath(lower, plat::FileNamePart(lower));
  g_mapped = {Space.Pid, r->path, r->path, IsSystem, IsShared, true};
  return r->path;
}

bool IsSystemModulePath(const std::string& LowerPath, const std::string& LowerName) {
  // An executable is never a system module.
  const std::size_t exe = LowerName.find(".exe");
  if (exe != std::string::npos && exe + 4 == LowerName.size()) return false;
  // The folder rules apply to absolute paths only, and both texts must arrive in lower case.
  if (LowerPath.empty() || LowerPath[0] != '/') return false;
  for (const std::string& folder : SystemModuleFolders) {
    if (folder.rfind("*/", 0) == 0) {
      if (LowerPath.find(folder.substr(1)) != std::string::npos) return true;
    } else if (LowerPath.rfind(folder, 0) == 0) {
      return true;
    }
  }
  return false;
}

bool IsSharedModulePath(const std::string& LowerPath) {
  // While this program's own list is empty, no module counts as shared.
  for (const auto& m : OwnModuleList.Items)
    if (m->FileNameLOWER == LowerPath) return true;
  return false;
}

// On a list that already has modules this only adds the missing ones: known nodes keep their size,
// names and flags, and unmapped modules are not removed. A full refresh therefore needs
// FreeModuleList first.
void BuildModuleList(tModuleList& List, const TAddressSpace& Space, bool AddMapped) {
  if (Settings.TargetObject == 1 || Space.Pid == 0) return;
  const bool isTarget = &List == &ModuleList;
  const bool wasEmpty = List.Empty();
  // The shared flags of a cached name depend on this program's own list.
  if (&List == &OwnModuleList) g_mapped.valid = false;
  if (wasEmpty && isTarget) MainModule = nullptr;
  // The maps file is read whole: no module is ever left out for want of room.
  for (const plat::RegionRecord* r : ImageBases(Space)) {
    const std::uint64_t base = r->mbi.BaseAddress;
    TModuleElem* node = nullptr;
    if (FindModuleByAddress(List, base, node)) continue;
    const std::uint64_t size = AllocationSize(Space, base);
    if (size == 0) continue;
    InsertModuleSorted(List, base, size, node);
    SetNames(*node, r->path);
    if (isTarget && IsMainExecutablePath(Space, node->FileName)) MainModule = node;
    // Modules of this program keep both flags false. Its own list is the yardstick of the shared
    // test, so each of them would match itself.
    if (Space.Pid != OwnPid()) SetFlags(*node, Space);
  }
  // The second pass runs only for a list that was empty on entry, not when a later build tops it
  // up.
  if (wasEmpty && AddMapped) AddMappedImages(List, Space, isTarget);
}

void BuildModuleList(tModuleList& List, std::uint32_t Pid, bool AddMapped) {
  if (Settings.TargetObject == 1 || Pid == 0) return;
  TAddressSpace scratch;
  if (const TAddressSpace* space = SpaceOf(Pid, scratch)) BuildModuleList(List, *space, AddMapped);
}

std::uint32_t FindModuleBase(std::uint64_t Offset, const std::string& NameLower, std::uint64_t& Base,
                             std::uint64_t& Address) {
  // Signatures first.
  bool named = false;
  TSignatureRef sig;
  // A signature of the wanted name counts 2 with an address and 1 without. Only the latter allows
  // a rescan, so unknown names do not trigger one.
  auto byName = [&](const TSignatureRef& s) { return s.NameLower != NameLower ? 0 : s.Addr ? 2 : 1; };
  std::uint32_t n = FindSignature(byName, named, sig);
  if (!n && named && RescanDue()) {
    RescanOnce();
    named = false;
    n = FindSignature(byName, named, sig);
  }
  if (n) {
    // Here n is a position among the signatures, while further down it is one in the module list;
    // the result does not tell which.
    Base = sig.Addr;
    Address = sig.Addr + Offset;
    return n;
  }
  if (!TargetProcessReady()) return 0;
  if (ModuleList.Empty()) {
    BuildModuleList(ModuleList, TargetPid, true);
    ModuleListTime = testing_hooks::RegionClock();
  }
  for (std::size_t i = 0; i < ModuleList.Count(); ++i) {
    const TModuleElem& m = ModuleList.At(i);
    // Of several modules with the same name, the one at the lowest address is returned.
    if (m.NameLOWER == NameLower) {
      Base = m.Addr;
      Address = m.Addr + Offset;
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  // An executable that now runs under another file name (a signature's
  // name never stands for it).
  if (MainModule && !named && IsExecutableName(NameLower)) {
    Base = MainModule->Addr;
    Address = Base + Offset;
    return 1;
  }
  const std::uint64_t now = testing_hooks::RegionClock();
  // The newly built list is not searched again: this call still returns 0 and the next one sees
  // the added modules. The 5000 ms count from the last build or miss, as the time is stored either
  // way.
  if (now - ModuleListTime >= 5000) BuildModuleList(ModuleList, TargetPid, true);
  ModuleListTime = testing_hooks::RegionClock();
  return 0;
}

std::uint32_t AddressToModule(std::uint64_t Address, std::string& Name, std::uint64_t& Base,
                              std::uint64_t& Offset) {
  bool missed = false;
  TSignatureRef sig;
  // A signature without an address is ignored. One that has an address but does not hold the
  // wanted one counts 1 and allows a rescan. With Addr 0x5000 and Size 0x100, address 0x5040 is a
  // hit and Offset becomes 0x40.
  auto holding = [&](const TSignatureRef& s) {
    if (!s.Addr) return 0;
    return Address >= s.Addr && Address - s.Addr < s.Size ? 2 : 1;
  };
  std::uint32_t n = FindSignature(holding, missed, sig);
  if (!n && missed && RescanDue()) {
    RescanOnce();
    missed = false;
    n = FindSignature(holding, missed, sig);
  }
  if (n) {
    Name = sig.Name;
    Base = sig.Addr;
    Offset = Address - sig.Addr;
    return n;
  }
  if (!TargetProcessReady()) return 0;
  if (ModuleList.Empty()) BuildModuleList(ModuleList, TargetPid, true);
  const std::ptrdiff_t i = ModuleList.IndexHolding(Address);
  // The outputs are left as they were on a miss, and unlike in FindModuleBase no rebuild is tried.
  if (i < 0) return 0;
  const TModuleElem& m = ModuleList.At(static_cast<std::size_t>(i));
  Name = m.Name;
  Base = m.Addr;
  Offset = Address - m.Addr;
  return static_cast<std::uint32_t>(i + 1);
}

