#pragma once
// The reporter of the signature family. A kernel share hands on every pattern
// that matches at each position (in table order); after the block the driver
// applies the shares' lists in worker order, that is in address order. A
// signature then takes its first occurrence in the block, the same with one
// worker or four, and no lock is needed.
#include <cstdint>
#include <vector>

struct SignatureHit {
  const std::uint8_t* pos;
  std::uint32_t pattern;
};

// The sink of one share: collects and never takes, so the kernel tries every
// pattern at a position.
struct SignatureCollectSink {
  std::vector<SignatureHit>& hits;
  bool operator()(const std::uint8_t* p, std::uint32_t j) const {
    hits.push_back({p, j});
    return false;
  }
};

// Applies the hits of a block, in the order collected. refs[j] is pattern j's
// signature (fields Addr, Offset, IsMinusOffset): one whose Addr is set keeps
// it; otherwise Addr := the found address moved by the offset, or the found
// address itself when that gives 0. A pattern beyond lastPos[j] does not fit;
// a position takes at most one signature. Returns the signatures set. The
// hits [first, last) are those of one block, buffer its first byte.
template <class Item>
std::uint64_t ApplySignatureHits(const SignatureHit* first, const SignatureHit* last, Item* const* refs,
                                 const std::uint8_t* buffer, std::uint64_t base,
                                 const std::uint8_t* const* lastPos) {
  std::uint64_t found = 0;
  const std::uint8_t* takenAt = nullptr;
  for (; first != last; ++first) {
    const SignatureHit& h = *first;
    if (h.pos == takenAt) continue;
    if (!lastPos[h.pattern] || h.pos > lastPos[h.pattern]) continue;
    Item& s = *refs[h.pattern];
    if (s.Addr != 0) continue;
    const std::uint64_t at = base + static_cast<std::uint64_t>(h.pos - buffer);
    std::uint64_t addr = at;
    if (s.Offset != 0) {
      addr = s.IsMinusOffset ? at - static_cast<std::uint64_t>(s.Offset) : at + static_cast<std::uint64_t>(s.Offset);
      if (addr == 0) addr = at;
    }
    s.Addr = addr;
    ++found;
    takenAt = h.pos;
  }
  return found;
}

template <class Item>
std::uint64_t ApplySignatureHits(const std::vector<SignatureHit>& hits, Item* const* refs,
                                 const std::uint8_t* buffer, std::uint64_t base,
                                 const std::uint8_t* const* lastPos) {
  return ApplySignatureHits(hits.data(), hits.data() + hits.size(), refs, buffer, base, lastPos);
}
