/*
 * Walks the memory regions of a target process, classes the committed ones by page protection and
 * records them in a map for lookups and in lists that a pass scans. BuildRegionList drives the
 * walk and leaves the facts of the current region in g_walk, from which AddRegion makes each
 * record. The block and region-end lookups then search MemoryMap through an index that is rebuilt
 * on the first lookup after a change, so code that alters MemoryMap must clear the index's valid
 * flag. The record counters are shared by the lists other than MemoryMap, and freeing one such
 * list resets them.
 */
#include "core/region_list.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <unordered_map>

#include "core/build_width.h"
#include "core/emul_blocks.h"
#include "core/module_list.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/binary_type.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "core/text_util.h"
#include "platform/process_list.h"

TRegionList ScanRegions;
TRegionList MemoryMap;
TRegionList SignatureRegions;
std::uint32_t RegionCount = 0;
std::uint64_t RegionTotal = 0;
std::uint32_t ListsPid = 0;
bool RegionsStaticOnly = false;
std::uint64_t DataBytes = 0;
std::uint64_t CodeBytes = 0;
std::uint32_t RegionQueries = 0;
std::uint64_t BlockPointerTarget = 0;
std::string BlockPointerBaseText;
thread_local const TypeMapProcess* RegionEndCursor = nullptr;

namespace {

// The region of the walk that AddRegion describes: its record and class.
struct WalkFacts {
  plat::MemoryBasicInformation mbi;
  bool dataWritable = false, dataReadOnly = false, codeWritable = false, codeReadOnly = false;
  bool guarded = false;
  // The region goes on one mapping of the system that the snapshot cut for
  // an image's end: a pass reads it on from the region before.
  bool continuesPrevious = false;
} g_walk;

// Sizes of the MemoryMap regions, for the block lookups; rebuilt when the
// map changed.
struct MapIndex {
  bool valid = false;
  // True while each region starts at or after the end of the one before; MapHolding may search by
  // halves only then.
  bool sorted = true;
  // Positions are pushed in map order, so front() is the first block of a size and the n-th entry
  // is block number n for FindSizedBlock.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> bySize;
} g_mapIndex;

const MapIndex& Index() {
  if (!g_mapIndex.valid) {
    g_mapIndex.bySize.clear();
    g_mapIndex.sorted = true;
    for (std::size_t i = 0; i < MemoryMap.size(); ++i) {
      g_mapIndex.bySize[MemoryMap[i].Size].push_back(static_cast<std::uint32_t>(i));
      // A region at 2800h after one covering 1000h to 2FFFh clears the flag, since two regions
      // could then hold one address.
      if (i && MemoryMap[i].Addr < MemoryMap[i - 1].Addr + MemoryMap[i - 1].Size) g_mapIndex.sorted = false;
    }
    g_mapIndex.valid = true;
  }
  return g_mapIndex;
}

// Index of the first map region from `from` on that holds address, or -1.
std::ptrdiff_t MapHolding(std::size_t from, std::uint64_t address) {
  // Comparing the distance from the start, not an end address, keeps the test right for a region
  // that reaches the top of the address space.
  auto holds = [&](const TypeMapProcess& r) { return r.Size != 0 && address >= r.Addr && address - r.Addr < r.Size; };
  if (!Index().sorted) {
    for (std::size_t i = from; i < MemoryMap.size(); ++i)
      if (holds(MemoryMap[i])) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  // Finds the first region that starts past the address, so the one before it is the sole
  // candidate. With regions at 1000h and 5000h, address 1800h lands on the second and steps back
  // to the first, whose size then decides.
  auto it = std::upper_bound(MemoryMap.begin() + static_cast<std::ptrdiff_t>(from), MemoryMap.end(), address,
                             [](std::uint64_t a, const TypeMapProcess& r) { return a < r.Addr; });
  if (it == MemoryMap.begin() + static_cast<std::ptrdiff_t>(from)) return -1;
  --it;
  return holds(*it) ? it - MemoryMap.begin() : -1;
}

// The pointer leads into the index and is good only until the index is rebuilt; null means no
// region has that size.
const std::vector<std::uint32_t>* RegionsOfSize(std::uint64_t size) {
  const auto& by = Index().bySize;
  auto it = by.find(size);
  return it == by.end() ? nullptr : &it->second;
}

int BitnessClass(const TAddressSpace& space) {
  if (Settings.GameType != 0) return Settings.GameType;
  const std::string type = space.BinaryType.empty() ? ProcessBinaryType() : space.BinaryType;
  int cls = type == "64BIT" ? 1 : type == "16BIT" ? 3 : type == "DOS" ? 4 : 2;
  if (cls == 1 && !Settings.OSInfo.x64) cls = 2;
  return cls;
}

std::string HexAddress(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%012llX", static_cast<unsigned long long>(v));
  return std::string(b) + "h";
}

// The share of [F, T] that a region from base to last (its last byte) holds:
// F inside, T inside, or the region inside the range.
void AddRangePart(TRegionList& List, std::uint64_t base, std::uint64_t last, std::uint64_t F, std::uint64_t T,
                  std::uint64_t firstLength, bool ModuleAddressing, bool StaticOnly, const std::string& ModuleFilter,
                  bool WithSystem, bool WithShared) {
  // When both ends of the range lie in one region, firstLength makes the cut: 1200h to 12FFh
  // inside 1000h to 1FFFh gives 100h bytes. When the range runs on, the rest of the region is
  // taken, and the region holding T supplies the tail up to and including T.
  if (F >= base && F <= last)
    AddRegion(List, F, std::min(last - F + 1, firstLength), ModuleAddressing, StaticOnly, ModuleFilter, WithSystem,
              WithShared);
  else if (T >= base && T <= last)
    AddRegion(List, base, T - base + 1, ModuleAddressing, StaticOnly, ModuleFilter, WithSystem, WithShared);
  else if (F <= base && base <= T)
    AddRegion(List, base, last - base + 1, ModuleAddressing, StaticOnly, ModuleFilter, WithSystem, WithShared);
}

}  // namespace

void FreeRegionList(TRegionList& List) {
  List.clear();
  if (&List == &MemoryMap) {
    // The cursor points into the map's storage and would dangle once the map is refilled. Only the
    // calling thread's cursor is reset.
    RegionEndCursor = nullptr;
    g_mapIndex.valid = false;
  } else {
    RegionCount = 0;
    RegionTotal = 0;
  }
}

// Records a region, or a part of one, with the protection and class held in g_walk, so it has to
// be called while the walk stands on that region. Addr and Size describe the part, while MBI still
// describes the whole region.
void AddRegion(TRegionList& List, std::uint64_t Base, std::uint64_t Size, bool ModuleAddressing, bool StaticOnly,
               const std::string& ModuleFilter, bool WithSystem, bool WithShared) {
  if (Size == 0) return;
  std::string name;
  bool isSystem = false, isShared = false;
  std::uint64_t moduleBase = 0;
  std::uint32_t moduleNumber = 0;
  // The module lookup is skipped when no option depends on it; the record then has no name and
  // StaticAddress stays false, even for memory inside a module.
  if (Settings.TargetObject == 0 && (ModuleAddressing || StaticOnly || !WithSystem || !WithShared)) {
    name = ModuleNameAtAddress(ModuleList, Base, moduleBase, isSystem, isShared, true, moduleNumber);
    if ((isSystem && !WithSystem) || (isShared && !WithShared)) return;
    if (StaticOnly && name.empty()) return;
    // Module numbers count from 1, and 0 means that no module holds the address.
    const TModuleElem* module = moduleNumber ? &ModuleList.At(moduleNumber - 1) : nullptr;
    // ".EXE" stands for the main module whatever its name. Other filters are compared with the
    // lower-case name, so they must come in lower case.
    if (ModuleFilter == ".EXE") {
      if (!module || module != MainModule) return;
    } else if (!ModuleFilter.empty()) {
      if (!module || module->NameLOWER != ModuleFilter) return;
    }
  }
  // A value may lie across the cut inside one mapping: the part after the
  // cut lengthens the region before it in the lists a pass walks (the map
  // keeps both, with their own modules). Separate mappings stay apart.
  if (&List != &MemoryMap && g_walk.continuesPrevious && Settings.TargetObject == 0 && !List.empty() &&
      List.back().Addr + List.back().Size == Base && List.back().MBI.Protect == g_walk.mbi.Protect) {
    // RegionCount stays as it is because no record is added, and the joined record keeps the
    // module fields of its first piece. A piece of 800h after one of 1000h leaves a single record
    // of 1800h.
    List.back().Size += Size;
    RegionTotal += Size;
    return;
  }
  TypeMapProcess r;
  r.Addr = Base;
  r.Size = Size;
  r.MBI = g_walk.mbi;
  r.FileName = name;
  r.FileNameLower = LowerAscii(name);
  r.AreaDataWritable = g_walk.dataWritable;
  r.AreaDataReadOnly = g_walk.dataReadOnly;
  r.AreaCodeWritable = g_walk.codeWritable;
  r.AreaCodeReadOnly = g_walk.codeReadOnly;
  r.AreaGuarded = g_walk.guarded;
  r.AreaShared = isShared;
  r.AreaSystem = isSystem;
  r.StaticAddress = !name.empty();
  r.ContinuesPrevious = g_walk.continuesPrevious && Settings.TargetObject == 0;
  if (&List == &MemoryMap) {
    g_mapIndex.valid = false;
  } else {
    ++RegionCount;
    RegionTotal += Size;
  }
  if (Settings.TargetObject == 1) {
    // RegionCount was raised just above for a scan list, so its first record gets number 1.
    r.Num = RegionCount;
  } else if (Settings.ModuleAddressing && ModuleAddressing) {
    r.Num = moduleNumber;
    r.AddrModule = moduleBase;
  }
  List.push_back(std::move(r));
}

// FreeList and FreeMap decide both whether a list is emptied and whether the walk fills it; with
// one false, that list is left untouched. ModuleList is emptied on every call and filled again
// only when BuildModules is set and an option needs module facts.
void BuildRegionList(TRegionList& List, TRegionList& MapList, bool FreeList, bool FreeMap, int RangeKind,
                     bool ModuleAddressing, bool StaticOnly, const std::string& ModuleFilter, bool WithSystem,
                     bool WithShared, bool BuildModules, bool MapIncludedOnly, bool FindBlockOf) {
  if (FreeList) FreeRegionList(List);
  if (FreeMap) FreeRegionList(MapList);
  FreeModuleList(ModuleList);
  TAddressSpace scratch;
  const TAddressSpace* space = TargetAddressSpace(scratch);
  // Without an address space the freed lists stay empty, and ListsPid, DataBytes and CodeBytes
  // keep their values from the build before.
  if (!space) return;
  ListsPid = TargetPid;
  // Only a build of ScanRegions itself changes what its switch was.
  if (&List == &ScanRegions && FreeList) RegionsStaticOnly = StaticOnly;

  const int cls = BitnessClass(*space);
  const bool moduleFacts = BuildModules && (ModuleAddressing || StaticOnly || !WithSystem || !WithShared);
  if (BuildModules) {
    // The program's own modules are gathered only for a build that leaves shared modules out, and
    // only while that list is empty.
    if (!WithShared && OwnModuleList.Empty())
      BuildModuleList(OwnModuleList, static_cast<std::uint32_t>(::getpid()), true);
    // From the walk's own snapshot, so that both see the same mappings.
    if (moduleFacts) BuildModuleList(ModuleList, *space, false);
  }
  // The i386 build walks a target up to 4 GiB as well: a 32-bit process on
  // an x86-64 kernel keeps its libraries and stack above 3 GiB.
  std::uint64_t limit = kBuild64 && cls == 1 ? 0x800000000000ull : 0xFFFFFFFFull;
  // A custom range may end past the usual limit; without this the walk would stop before reaching
  // RangeTo.
  if (RangeKind == kRangeCustom && Settings.RangeTo > limit) limit = Settings.RangeTo;
  DataBytes = CodeBytes = 0;
  RegionQueries = 0;
  // The resolved blocks of the last search's emulator.
  std::vector<const tEmulAdress*> emul;
  // A start address of 0 counts as unresolved unless IsZero marks it as a real one.
  if (RangeKind == kRangeEmulator && TLastSearch.Emul.FirstAdress)
    for (const tEmulAdress& e : *TLastSearch.Emul.FirstAdress)
      if (e.BegPCAdr != 0 || e.IsZero) emul.push_back(&e);

  std::uint64_t at = 0;
  for (;;) {
    ++RegionQueries;
    plat::MemoryBasicInformation mbi;
    if (!space->Regions.Query(at, mbi)) break;
    const std::uint64_t base = mbi.BaseAddress, size = mbi.RegionSize;
    // Starts from blank facts, or a class flag of the region before would stay set beside the new
    // one.
    g_walk = WalkFacts{};
    g_walk.mbi = mbi;
    if (const plat::RegionRecord* record = space->Regions.Find(base))
      g_walk.continuesPrevious = record->continuesPrevious;

    // Covers mappings that the module list does not hold yet. This has to come before the
    // AddRegion calls below, whose filters look the region up in the same list.
    if (moduleFacts && mbi.State != plat::MEM_FREE && mbi.AllocationBase != 0) {
      std::uint64_t b = 0;
      bool sys = false, shared = false;
      if (ModuleNameAtAddress(ModuleList, base, b, sys, shared, false).empty()) {
        std::string name = ModuleNameAtAddress(ModuleList, mbi.AllocationBase, b, sys, shared, false);
        if (name.empty()) name = MappedFileModule(*space, mbi.AllocationBase, sys, shared);
        if (!name.empty()) {
          TModuleElem* node = nullptr;
          if (InsertModuleSorted(ModuleList, mbi.AllocationBase, 0, node)) {
            node->FileName = name;
            node->FileNameLOWER = LowerAscii(name);
            node->Name = plat::FileNamePart(name);
            node->NameLOWER = LowerAscii(node->Name);
            node->IsSystem = sys;
            node->IsShared = shared;
            if (IsMainExecutablePath(*space, name)) MainModule = node;
          }
          // Name and flags are set for a new entry only, but the size is set each time, so the
          // module grows as more of its regions are met. Allocation base 10000h with a region of
          // 2000h at 14000h gives 6000h.
          node->Size = base - mbi.AllocationBase + size;
        }
      }
    }

    if (mbi.State == plat::MEM_COMMIT) {
      if (FindBlockOf && BlockPointerTarget >= base && BlockPointerTarget - base <= size)
        BlockPointerBaseText = HexAddress(base);
      bool included = false, hasClass = true;
      const std::uint32_t p = mbi.Protect;
      // The byte totals count each region of a class before the area switches are applied, so they
      // also include regions that no pass will read.
      if (p & plat::PAGE_READWRITE) {
        g_walk.dataWritable = true;
        DataBytes += size;
        included = Settings.AreaDataWritable;
      } else if (p & plat::PAGE_READONLY) {
        g_walk.dataReadOnly = true;
        DataBytes += size;
        included = Settings.AreaDataReadOnly;
      } else if (p & plat::PAGE_EXECUTE_READWRITE) {
        g_walk.codeWritable = true;
        CodeBytes += size;
        included = Settings.AreaCodeWritable;
      } else if (p & (plat::PAGE_EXECUTE | plat::PAGE_EXECUTE_READ)) {
        g_walk.codeReadOnly = true;
        CodeBytes += size;
        included = Settings.AreaCodeReadOnly;
      } else {
        // Such a region goes into neither the map nor the scan list, since included stays false.
        hasClass = false;
      }
      if (p & plat::PAGE_GUARD) {
        g_walk.guarded = true;
        // A guarded region needs its class switch and the guard switch both on.
        included = included && Settings.AreaGuarded;
      }
      // Execute-only memory is code, but the system lets no other process
      // read it: a pass would only count failed reads there.
      if ((p & 0xFF) == plat::PAGE_EXECUTE) included = false;

      // The full map takes every region with a class, under the caller's module filters. The other
      // form takes only what the area switches admit and ignores the static-only switch and the
      // name filter.
      if (FreeMap && !MapIncludedOnly && hasClass)
        AddRegion(MapList, base, size, ModuleAddressing, StaticOnly, ModuleFilter, WithSystem, WithShared);
      else if (FreeMap && MapIncludedOnly && included)
        AddRegion(MapList, base, size, false, false, "", Settings.AreaSystem, Settings.AreaShared);

      if (FreeList && included) {
        // The last byte, not the end, is used so that the comparisons in AddRangePart stay
        // inclusive: 1000h bytes at 1000h end at 1FFFh.
        const std::uint64_t last = base + (size - 1);
        if (RangeKind == kRangeWhole) {
          // A region that crosses the limit is scanned only up to it, while the map entry made
          // above keeps the full size.
          const std::uint64_t cut = base + size > limit ? limit - base : size;
          // For a DOS target, regions that start from 400000h through 80000000h are not scanned.
          if (cls != 4 || base < 0x400000 || base > 0x80000000)
            AddRegion(List, base, cut, ModuleAddressing, StaticOnly, ModuleFilter, WithSystem, WithShared);
        } else if (RangeKind == kRangeCustom) {
          const std::uint64_t F = Settings.RangeFrom, T = Settings.RangeTo;
          AddRangePart(List, base, last, F, T, T - F + 1, ModuleAddressing, StaticOnly, ModuleFilter, WithSystem,
                       WithShared);
        } else if (RangeKind == kRangeEmulator) {
          // One region can hold several emulator blocks, and each overlap is added on its own.
          for (const tEmulAdress* e : emul)
            AddRangePart(List, base, last, e->BegPCAdr, e->EndPCAdr, e->SizePC, ModuleAddressing, StaticOnly,
                         ModuleFilter, WithSystem, WithShared);
        }
      }
    }

    const std::uint64_t next = base + size;
    // The second test ends the walk when the sum wraps around or makes no progress, which would
    // otherwise loop forever.
    if (next >= limit || next <= at) break;
    at = next;
  }
  // An AddRegion call made outside a walk must not pick up the facts of the last region.
  g_walk = WalkFacts{};
}

// Turns an address into a block size and an offset, which BlockToAddress can turn back after the
// block has moved. When nothing is found, Size and Base are 0 and Offset is not written.
int AddressToBlock(std::uint64_t Address, std::uint64_t& Size, std::uint64_t& Base, std::uint64_t& Offset,
                   bool FirstOnly) {
  Size = Base = 0;
  if (!TargetProcessReady()) return 0;
  const std::ptrdiff_t i = MapHolding(0, Address);
  if (i < 0) return 0;
  const TypeMapProcess& r = MemoryMap[static_cast<std::size_t>(i)];
  Base = r.Addr;
  Size = r.Size;
  Offset = Address - r.Addr;
  // The region just found is itself in the index, so the lookup by its size cannot give null here.
  if (!FirstOnly && RegionsOfSize(r.Size)->size() > 1) return 2;
  return 1;
}

// Takes the first region of the given size, even when the result is 2 and others share it. Offset
// 40h in a block now at 7000h gives 7040h. With result 0, Base and Address are not written.
int BlockToAddress(std::uint64_t Offset, std::uint64_t Size, std::uint64_t& Base, std::uint64_t& Address,
                   bool FirstOnly) {
  if (!TargetProcessReady()) return 0;
  int result = 0;
  if (const std::vector<std::uint32_t>* same = RegionsOfSize(Size)) {
    Base = MemoryMap[same->front()].Addr;
    Address = Offset + Base;
    result = !FirstOnly && same->size() > 1 ? 2 : 1;
  }
  // The regions move while the target runs: after a pause in lookups the map
  // is taken again, for the next lookup.
  static std::uint64_t lastCall = 0;
  const std::uint64_t now = testing_hooks::RegionClock();
  // The gap is measured from the previous call, not from the last rebuild, so a steady run of
  // lookups keeps the same map. The results are set before this point because the rebuild makes
  // the index entry stale.
  const bool rebuild = now - lastCall > 4999;
  lastCall = now;
  // With FreeList false, ScanRegions is passed but not changed.
  if (rebuild)
    BuildRegionList(ScanRegions, MemoryMap, false, true, kRangeWhole, false, false, "", true, true, false, false,
                    false);
  return result;
}

// Tries the regions of one size in map order. Count is the number of entries in use in Values:
// with 2, Values[1] is checked at the offset; with 3, Values[2] is checked 4 bytes further on as
// well.
bool FindSizedBlock(std::uint64_t& Address, std::uint64_t Size, std::uint32_t Count, const std::uint32_t Values[3],
                    bool CheckValues, bool Numbered) {
  // The offset is saved first because Address is cleared at once, so that every failing return
  // leaves 0 in it.
  const std::uint64_t offset = Address;
  Address = 0;
  if (!TargetProcessReady()) return false;
  const std::vector<std::uint32_t>* same = RegionsOfSize(Size);
  if (!same) return false;
  auto holds = [](std::uint64_t at, std::uint32_t want) {
    std::uint32_t v = 0, got = 0;
    // A failed or short read counts as a mismatch, and the search goes on to the next block.
    return ReadProcessMem(at, &v, 4, got) && got == 4 && v == want;
  };
  std::uint32_t k = 0;
  for (std::uint32_t i : *same) {
    ++k;
    // Block numbers count from 1 within the size: a Values[0] of 2 tries only the second such
    // region, and if its check fails nothing is found.
    if (Numbered && k != Values[0]) continue;
    const std::uint64_t base = MemoryMap[i].Addr;
    if (CheckValues && Count > 1) {
      if (!holds(base + offset, Values[1])) continue;
      if (Count > 2 && !holds(base + offset + 4, Values[2])) continue;
    }
    Address = base;
    return true;
  }
  return false;
}

std::uint64_t RegionEnd(std::uint64_t Address, bool FromCursor) {
  std::size_t from = 0;
  // Searching from the last hit suits addresses that rise. An address below the cursor's region is
  // not found in the map and goes to the direct query below.
  if (FromCursor && RegionEndCursor) from = static_cast<std::size_t>(RegionEndCursor - MemoryMap.data());
  const std::ptrdiff_t i = from < MemoryMap.size() ? MapHolding(from, Address) : -1;
  if (i >= 0) {
    std::size_t k = static_cast<std::size_t>(i);
    // The cursor stays on the piece that holds the address, not on the last one joined, so a later
    // address in a piece between them is still found.
    RegionEndCursor = &MemoryMap[k];
    // The same joining as the scan lists (AddRegion): a value across the cut
    // is read whole.
    std::uint64_t end = MemoryMap[k].Addr + MemoryMap[k].Size;
    // With joined pieces 1000h to 1FFFh and 2000h to 2FFFh, address 1800h gives 3000h.
    while (k + 1 < MemoryMap.size() && MemoryMap[k + 1].ContinuesPrevious && MemoryMap[k + 1].Addr == end &&
           MemoryMap[k + 1].MBI.Protect == MemoryMap[k].MBI.Protect) {
      ++k;
      end = MemoryMap[k].Addr + MemoryMap[k].Size;
    }
    return end;
  }
  RegionEndCursor = nullptr;
  plat::MemoryBasicInformation mbi;
  // When the query fails, the address itself comes back, which leaves the caller a length of zero.
  if (!QueryTargetRegion(Address, mbi)) return Address;
  return mbi.BaseAddress + mbi.RegionSize;
}

// With system and shared regions let in and no module option set, AddRegion needs no module
// lookup, and ModuleList is left empty.
void BuildTargetRegionLists() {
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, false, false, "", true, true, false, false, false);
}

void ForgetTargetModules() {
  FreeModuleList(ModuleList);
  // The time is reset with the list, so that it does not describe modules already dropped.
  ModuleListTime = 0;
}
