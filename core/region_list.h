#pragma once
// The region lists of the target: what a pass walks (ScanRegions), every
// committed region with a data or code class once (MemoryMap), the regions of
// a signature rescan (SignatureRegions); and the lookups of a block by its
// size and of the end of the region holding an address.
#include <cstdint>
#include <string>
#include <vector>

#include "core/region_end.h"
#include "platform/memory_regions.h"

struct TypeMapProcess {
  std::uint64_t Addr = 0;        // first address (files mode: first file offset)
  std::uint64_t AddrModule = 0;  // module base when stored module-relative, else 0
  std::uint64_t Size = 0;
  std::uint32_t Num = 0;         // 1-based module number (files mode: position in its list)
  plat::MemoryBasicInformation MBI;
  std::string FileName;          // short name of the module holding it (files mode: the file)
  std::string FileNameLower;
  bool AreaDataWritable = false;
  bool AreaDataReadOnly = false;
  bool AreaCodeWritable = false;
  bool AreaCodeReadOnly = false;
  bool AreaShared = false;
  bool AreaSystem = false;
  bool AreaGuarded = false;  // guard pages (MADV_GUARD_INSTALL), a region of their own
  bool AreaHidden = false;   // never set
  bool StaticAddress = false;
  // MemoryMap only: this piece is the rest of the mapping before it, cut
  // where an image's span ended (the lists a pass walks join the two).
  bool ContinuesPrevious = false;
};
// A region list, in the order of its appends (address order for the walk).
using TRegionList = std::vector<TypeMapProcess>;

extern TRegionList ScanRegions;
extern TRegionList MemoryMap;
extern TRegionList SignatureRegions;
// Appends to every list but MemoryMap: their count and total size.
extern std::uint32_t RegionCount;
extern std::uint64_t RegionTotal;

extern std::uint32_t ListsPid;          // TargetPid at the last region build
extern bool RegionsStaticOnly;          // static-only switch of the last ScanRegions build
extern std::uint64_t DataBytes;         // committed data regions of the last build
extern std::uint64_t CodeBytes;         // committed code regions of the last build
extern std::uint32_t RegionQueries;     // region queries of the last build
extern std::uint64_t BlockPointerTarget;
extern std::string BlockPointerBaseText;
// The map region found by the last RegionEnd on this thread; null when none.
// One per thread, since sieve workers look up region ends at the same time.
// Every pass clears the driver's at its start, and a MemoryMap rebuild (never
// during a pass) clears it too; workers are made per pass and start empty.
extern thread_local const TypeMapProcess* RegionEndCursor;

// RangeKind of BuildRegionList.
enum : int { kRangeWhole = 0, kRangeCustom = 1, kRangeEmulator = 2 };

void BuildRegionList(TRegionList& List, TRegionList& MapList, bool FreeList, bool FreeMap, int RangeKind,
                     bool ModuleAddressing, bool StaticOnly, const std::string& ModuleFilter, bool WithSystem,
                     bool WithShared, bool BuildModules, bool MapIncludedOnly, bool FindBlockOf);
void AddRegion(TRegionList& List, std::uint64_t Base, std::uint64_t Size, bool ModuleAddressing,
               bool StaticOnly, const std::string& ModuleFilter, bool WithSystem, bool WithShared);
void FreeRegionList(TRegionList& List);

// Blocks of MemoryMap. Results: 0 none, 1 found, 2 found and another region
// has the same size (not looked for with FirstOnly).
int AddressToBlock(std::uint64_t Address, std::uint64_t& Size, std::uint64_t& Base, std::uint64_t& Offset,
                   bool FirstOnly);
int BlockToAddress(std::uint64_t Offset, std::uint64_t Size, std::uint64_t& Base, std::uint64_t& Address,
                   bool FirstOnly);
// Address: in the offset inside the block, out the block's base (0 when none).
// Values: the block number, then two 4-byte check values.
bool FindSizedBlock(std::uint64_t& Address, std::uint64_t Size, std::uint32_t Count, const std::uint32_t Values[3],
                    bool CheckValues, bool Numbered);
// RegionEnd: core/region_end.h.

// The target's whole address space into ScanRegions and MemoryMap, as
// choosing a target builds it; and forgetting its modules when it does not.
void BuildTargetRegionLists();
void ForgetTargetModules();
