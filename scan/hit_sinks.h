#pragma once
// The reporters of the first-pass kernels: a kernel calls sink(position,
// pattern) at a match, and the sink answers whether it took the hit (false:
// the pattern does not fit in the bytes read there, so a multi-pattern kernel
// tries the next one). The single-thread form stores at once; the worker form
// pushes into the worker's ring and emits it on the worker's turn.
//
// The pointer forms (range kernels of 4- and 8-byte values) also set the
// first offset of the chain: the range's upper bound less the value found.
#include <cstdint>
#include <cstring>

#include "core/search_patterns.h"
#include "core/target_state.h"
#include "scan/block_scan.h"
#include "scan/hit_rings.h"
#include "scan/result_files.h"
#include "scan/search_state.h"

// What every hit of a block shares.
struct BlockHits {
  const std::uint8_t* buffer;
  std::uint64_t base;  // target address (or module offset) of buffer[0]
  std::uint32_t num;
  const TSearchPatternTable* table;
  const std::uint8_t* const* lastPos;  // of this block: the driver may read ahead meanwhile
};

enum class HitForm : std::uint8_t { Plain, Pointer, ReversedPointer };

namespace hitsink {

inline bool fitsAt(const BlockHits& b, const std::uint8_t* p, std::uint32_t j) {
  const std::uint8_t* last = b.lastPos[j];
  return last && p <= last;
}

// The pointer forms: HitOffsets[k][0] := low 32 bits of the upper bound less
// the 32-bit value at p (its reversed bytes in the reversed form).
template <HitForm Form>
inline void setPointerOffset(int k, const std::uint8_t* p) {
  if constexpr (Form != HitForm::Plain) {
    if (!KeepOffsets) return;
    const auto& high = SearchPatternTable.RangeHigh;
    const std::uint32_t bound = Target64Bit ? static_cast<std::uint32_t>(high.Int64) : high.Int32;
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (Form == HitForm::ReversedPointer) v = __builtin_bswap32(v);
    HitOffsets[k][0] = static_cast<std::int32_t>(bound - v);
  }
}

}  // namespace hitsink

// Single thread: stored at once (element 1 of the per-worker cells).
template <HitForm Form = HitForm::Plain>
struct DirectSink {
  const BlockHits& b;
  bool operator()(const std::uint8_t* p, std::uint32_t j) const {
    if (!hitsink::fitsAt(b, p, j)) return false;
    hitsink::setPointerOffset<Form>(1, p);
    const auto& t = *b.table;
    StoreFoundAddress(b.base + static_cast<std::uint64_t>(p - b.buffer), p, t.PatternType[j], t.PatternSize[j], b.num,
                      RegionFileName, 1, &HitOffsets[1], t.PatternEncoding[j]);
    return true;
  }
};

// Worker k: into ring k; a nearly full ring is emitted on k's turn.
template <HitForm Form = HitForm::Plain>
struct RingSink {
  const BlockHits& b;
  int k;
  OrderedDrain& drain;
  bool operator()(const std::uint8_t* p, std::uint32_t j) const {
    if (!hitsink::fitsAt(b, p, j)) return false;
    hitsink::setPointerOffset<Form>(k, p);
    const auto& t = *b.table;
    PushHit(k, b.base + static_cast<std::uint64_t>(p - b.buffer), p, t.PatternType[j], t.PatternSize[j], b.num, 1,
            HitOffsets[k], t.PatternEncoding[j]);
    const tHitRing& ring = HitRings[k];
    if (RingPending(ring.Write.load(std::memory_order_relaxed), ring.Read.load(std::memory_order_relaxed)) >=
        RingLimits.DrainAt)
      drain.ringFull(k);
    return true;
  }
};
