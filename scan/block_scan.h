#pragma once
// The block walk shared by the first passes: the block-scan globals that a
// driver sets before each block, and the block reader.
//
// A region is read in blocks of at most ScanBlockSize bytes into ScanBuffer.
// Consecutive blocks overlap by the widest pattern less one byte, and each
// block tests only the positions at which the widest pattern fits (the
// narrowest in the region's last block), so every position is tested in
// exactly one block whatever the block size.
#include <cstdint>
#include <string>

#include "core/build_width.h"
#include "core/memory_source.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/value_types.h"
#include "scan/hit_rings.h"

// Block-scan globals (GUI thread writes them before a block; the workers
// and reporters only read them while it runs). Per-worker cells 1..4;
// element 1 also serves the single-thread kernels.
extern const TypeMapProcess* CurrentRegion;
extern std::uint64_t RegionOffset;
extern bool ModuleRelative;
extern std::uint64_t AddressUnit;  // 1, 2, 4, 8 or 16
extern tOffset HitOffsets[kMaxScanWorkers + 1];
extern bool HexWildcards;

// The last ReadTargetBlock reached the end of its region or file.
extern bool RegionEndReached;

// Blocks from this many start positions on go to the workers.
inline constexpr std::uint64_t kWorkerMinSpan = kBuild64 ? 128 : 101;

// AddressUnit of TSettings.AddressType: ALL 1, even 2, odd 2, 4, 8, 16.
std::uint64_t AddressUnitOf(std::uint8_t addressType);
// Bytes from absolute address a to the first allowed position.
std::uint64_t AlignmentAdvance(std::uint64_t a, std::uint8_t addressType);
// The block walk's share of the start of every pass (InitScanCounters runs
// it): AddressUnit, the first offsets of HitOffsets, no current region, the
// region-end cursor and the file block cache forgotten.
void ResetBlockScanState(std::uint8_t addressType);

// Reads up to Length bytes of source at Address into Buffer, clipped at the
// end of CurrentRegion (or of the region holding Address). A process read
// counts as good (ReadOkCount) only when it was whole; one that stopped at an
// unreadable page still delivers the bytes before it but counts as failed.
// Files mode: sequential blocks move the overlap within the buffer instead of
// reading it again; FromCache: a sieve worker takes bytes from the block read
// last when they lie in it.
SourceBlock ReadSourceBlock(MemorySource& source, std::uint64_t Address, std::uint8_t* Buffer, std::uint32_t Length,
                            bool FromCache);
// The same over the current memory source: Count the bytes delivered, sets
// RegionEndReached; true when the read counted as good (files: always).
bool ReadTargetBlock(std::uint64_t Address, std::uint8_t* Buffer, std::uint32_t Length, std::uint64_t& Count,
                     bool FromCache);
