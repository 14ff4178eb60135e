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
extern std::uint64_t ScanSpan;     // start positions of the block, in bytes, after the alignment advance
extern std::uint64_t AddressUnit;  // 1, 2, 4, 8 or 16
extern std::uint64_t Stride;       // AddressUnit times the thread count
extern const std::uint8_t* ScanPos[kMaxScanWorkers + 1];
extern const std::uint8_t* ScanEnd;
// Per pattern, the last position at which the pattern lies wholly inside the
// bytes read; nullptr when it fits nowhere in the block.
extern const std::uint8_t* LastPos[kMaxPatterns + 1];
extern std::uint64_t BlockBase[kMaxScanWorkers + 1];
extern tOffset HitOffsets[kMaxScanWorkers + 1];
extern bool HexWildcards;

// The block reader: the last read reached the end of the region or file.
extern bool RegionEndReached;
// Files mode: the next sequential read seeks first (set for every newly
// opened region file), and the last block read in sequence.
extern bool FileReseek;
extern std::uint8_t* FileCacheBuf;
extern std::uint64_t FileCacheStart, FileCacheEnd;
extern std::uint32_t FileCacheLen;

// AddressUnit of TSettings.AddressType: ALL 1, even 2, odd 2, 4, 8, 16.
std::uint64_t AddressUnitOf(std::uint8_t addressType);
// Bytes from absolute address a to the first allowed position.
std::uint64_t AlignmentAdvance(std::uint64_t a, std::uint8_t addressType);
// Sets AddressUnit, Stride, ScanPos[1] and the first offsets of HitOffsets
// for a pass.
void InitBlockScanState(std::uint8_t addressType, int threadCount);

// Reads up to Length bytes of the target at Address into Buffer; Count is
// the bytes delivered. Process mode clips at the end of CurrentRegion; files
// mode reads the open target file (sequential blocks move the overlap within
// the buffer instead of reading it again). FromCache: a sieve worker takes
// bytes from the block read last when they lie in it. Sets RegionEndReached.
bool ReadTargetBlock(std::uint64_t Address, std::uint8_t* Buffer, std::uint32_t Length, std::uint64_t& Count,
                     bool FromCache);
