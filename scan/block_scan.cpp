/*
 * Defines the globals of the block walk and the reader behind it. ResetBlockScanState prepares
 * them at the start of a pass; after that each read is clipped by CurrentRegion, so the driver has
 * to set the region before it reads. ReadTargetBlock passes through ReadSourceBlock, which keeps
 * the good and failed counts.
 */
#include "scan/block_scan.h"

#include "core/memory_source.h"
#include "scan/search_state.h"

const TypeMapProcess* CurrentRegion = nullptr;
std::uint64_t RegionOffset = 0;
bool ModuleRelative = false;
std::uint64_t AddressUnit = 1;
tOffset HitOffsets[kMaxScanWorkers + 1] = {};
bool HexWildcards = false;

bool RegionEndReached = false;

std::uint64_t AddressUnitOf(std::uint8_t addressType) {
  static const std::uint64_t units[] = {1, 2, 2, 4, 8, 16};
  return addressType < 6 ? units[addressType] : 1;
}

// Type 1 moves address 7 on to 8, type 2 moves 6 on to 7, and type 3 moves 10 on to 12; an address
// already allowed gives 0.
std::uint64_t AlignmentAdvance(std::uint64_t a, std::uint8_t addressType) {
  switch (addressType) {
    case 1: return a & 1;        // even
    case 2: return (a & 1) ^ 1;  // odd
    case 3:
    case 4:
    case 5: {
      const std::uint64_t m = AddressUnitOf(addressType);
      return a % m ? m - a % m : 0;
    }
    default: return 0;
  }
}

void ResetBlockScanState(std::uint8_t addressType) {
  AddressUnit = AddressUnitOf(addressType);
  for (auto& o : HitOffsets) o[0] = 0;
  CurrentRegion = nullptr;
  RegionEndCursor = nullptr;
  CurrentMemorySource().resetBlockCache();
}

SourceBlock ReadSourceBlock(MemorySource& source, std::uint64_t Address, std::uint8_t* Buffer, std::uint32_t Length,
                            bool FromCache) {
  // With no current region the end passed on is 0.
  const std::uint64_t end = CurrentRegion ? CurrentRegion->Addr + CurrentRegion->Size : 0;
  const SourceBlock b = source.readBlock(Address, Buffer, Length, end, FromCache);
  // Uncounted blocks touch neither counter.
  if (b.Counted) {
    if (b.Whole)
      ++ReadOkCount;
    else
      ++ReadFailCount;
  }
  return b;
}

bool ReadTargetBlock(std::uint64_t Address, std::uint8_t* Buffer, std::uint32_t Length, std::uint64_t& Count,
                     bool FromCache) {
  const SourceBlock b = ReadSourceBlock(CurrentMemorySource(), Address, Buffer, Length, FromCache);
  Count = b.Count;
  RegionEndReached = b.RegionEnd;
  return b.Whole;
}
