#pragma once
// The scan buffer block: one allocation made once for the run that holds the
// read buffers of the first passes and sieves, the level buffers of the
// pointer search and the table's value buffer, laid out in 20 areas:
//
//   1..4    ScanBlockSize + 4096 each   (i386: areas 1 and 2 only)
//   5..19   ScanAreaSize + 1024 each
//   20      2048 bytes                  (i386: 512)
//
// The spare bytes at the end of each area belong to it: a kernel may read
// into them past the bytes it was given. The sieves keep their work in
// buffers of their own, sized by their windows; the block holds none of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t kDefaultScanBlockSize = 524288;
inline constexpr std::uint32_t kMinScanBlockSize = 65536;
inline constexpr int kScanBufferAreas = 20;

// b1 and b2: the bytes of a first-pass block and of a sieve window.
extern std::uint32_t ScanBlockSize;
extern std::uint32_t ScanAreaSize;

// The command line sets both (ParseCommandOption, shell/command_line.h, the
// one reader of "b1=" and "b2="), before the block is allocated.

// Allocates the block once (later calls do nothing). The block is asked for
// at the address 0x10000000 and taken wherever the system gives it. b2 is
// kept at most b1 first, whatever order the options came in.
void AllocScanBuffers();
bool ScanBuffersAllocated();
// Frees everything (tests; the program keeps the block to the end).
void FreeScanBuffers();

// Area k (1..20) and its size in bytes; nullptr and 0 for an area the build
// does not have or before the allocation.
std::uint8_t* ScanBufferArea(int k);
std::size_t ScanBufferAreaSize(int k);
std::size_t ScanBufferBlockBytes();

// Area 1: every block of a first pass and the windows of the sieve drivers.
extern std::uint8_t* ScanBuffer;
// Area 20: the address table's scratch for reading, freezing and adding to values.
std::uint8_t* TableValueBuffer();

