#pragma once
// The compare of the snapshot sieve over one chunk: the chunk's current bytes
// and the snapshot's bytes of the same addresses, every aligned position in a
// run of positions, every entry of the pattern table that fits there.
//
// Codes 0 and 1 report every entry that meets them (the result writer keeps
// the first at an address, so the earlier entry in the table wins); the
// typed codes report the first entry that meets them and go on with the
// next position. A kernel is a template over its sink (scan/hit_sinks.h), so
// the single-thread form and a worker's share run the same code.
//
// Codes that need a change (0, 2, 3) jump from one differing byte to the
// next: only positions whose widest entry reaches a byte that differs can
// hit, and memory that stayed the same is passed over a word at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/search_patterns.h"
#include "unknown/snapshot/unknown_conditions.h"

// What stays the same for every chunk of a pass.
struct SnapshotComparePlan {
  tUnknownCondition Code = 0;
  TUnknownOperand X;
  const TSearchPatternTable* Table = nullptr;
  std::uint32_t MaxSize = 1;  // the widest entry
};

// One chunk: Current and Old hold Count valid bytes each (the same
// addresses); the positions are First, First + Unit, ... (offsets into the
// buffers); LastPos[j] is the last position at which entry j fits (null:
// nowhere).
struct SnapshotChunk {
  const std::uint8_t* Current = nullptr;
  const std::uint8_t* Old = nullptr;
  std::uint64_t Count = 0;
  std::uint64_t First = 0;
  std::uint32_t Unit = 1;
  const std::uint8_t* const* LastPos = nullptr;
};

// The offset of the first byte in [from, end) where a and b differ, else end.
inline std::uint64_t NextDifferingByte(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t from,
                                       std::uint64_t end) {
  auto word = [](const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  std::uint64_t i = from;
  while (i + 32 <= end) {
    const std::uint64_t d = (word(a + i) ^ word(b + i)) | (word(a + i + 8) ^ word(b + i + 8)) |
                            (word(a + i + 16) ^ word(b + i + 16)) | (word(a + i + 24) ^ word(b + i + 24));
    if (d) break;
    i += 32;
  }
  while (i + 8 <= end) {
    const std::uint64_t d = word(a + i) ^ word(b + i);
    if (d) return i + static_cast<std::uint64_t>(__builtin_ctzll(d) / 8);  // little-endian: the lowest byte
    i += 8;
  }
  while (i < end && a[i] == b[i]) ++i;
  return i;
}

// Positions [from, to) of the chunk (position i lies at First + i * Unit).
template <class Sink>
void CompareSnapshotPositions(const SnapshotComparePlan& plan, const SnapshotChunk& c, std::uint64_t from,
                              std::uint64_t to, Sink& sink) {
  if (from >= to) return;
  const TSearchPatternTable& t = *plan.Table;
  const auto count = static_cast<std::uint32_t>(t.PatternCount);
  const tUnknownCondition code = plan.Code;
  const bool every = code <= 1;
  auto examine = [&](std::uint64_t off) {
    const std::uint8_t* p = c.Current + off;
    const std::uint8_t* q = c.Old + off;
    for (std::uint32_t j = 1; j <= count; ++j) {
      const std::uint8_t* last = c.LastPos[j];
      if (!last || p > last) continue;
      if (!UnknownEntryHits(code, t.PatternType[j], static_cast<std::uint32_t>(t.PatternSize[j]), q, p, plan.X))
        continue;
      sink(p, j);
      if (!every) return;
    }
  };
  const std::uint64_t unit = c.Unit;
  if (!UnknownConditionNeedsChange(code)) {
    for (std::uint64_t i = from; i < to; ++i) examine(c.First + i * unit);
    return;
  }
  const std::uint64_t reach = std::min<std::uint64_t>(c.Count, c.First + (to - 1) * unit + plan.MaxSize);
  std::uint64_t i = from;
  while (i < to) {
    const std::uint64_t at = c.First + i * unit;
    const std::uint64_t d = NextDifferingByte(c.Current, c.Old, at, reach);
    if (d >= reach) return;
    // The positions whose widest entry covers byte d and were not examined yet.
    const std::uint64_t low = std::max<std::uint64_t>(at, d + 1 >= plan.MaxSize ? d + 1 - plan.MaxSize : 0);
    const std::uint64_t iLow = (low - c.First + unit - 1) / unit;
    const std::uint64_t iHigh = std::min<std::uint64_t>((d - c.First) / unit, to - 1);
    for (std::uint64_t k = iLow; k <= iHigh; ++k) examine(c.First + k * unit);
    i = std::max(i, iHigh) + 1;
  }
}
