#pragma once
// The block walk of the value first passes other than the exact one (range,
// not-equal), over a kernel object chosen once per pass. The same walk as the
// exact pass: blocks of ScanBlockSize overlapping by the widest pattern less
// one byte, the alignment advance, the next block read while the workers scan
// one, progress and stop after every block, and every hit stored in address
// order whatever the thread count and block size.
#include <cstdint>

#include "scan/block_scan.h"
#include "scan/exact_kernels.h"
#include "scan/hit_rings.h"
#include "scan/hit_sinks.h"

class ScanPass;

// One family of a pass, as the walk calls it once per block or share.
class BlockKernel {
 public:
  virtual ~BlockKernel() = default;
  // The whole block on the driver's thread.
  virtual void scanAlone(const KernelShare& share, const BlockHits& hits) = 0;
  // Worker k's share; its hits go to ring k.
  virtual void scanShare(int k, const KernelShare& share, const BlockHits& hits, OrderedDrain& drain) = 0;
  // Whether the kernel finds anything in a run of zeros (asked once a pass,
  // after the patterns are prepared). When it does not, the walk passes over
  // the blocks of memory the target never touched without reading them.
  virtual bool findsInZeros() { return true; }
};

// The probe of findsInZeros: runs kernel(share, sink) over a page of zeros
// with a sink that only notes a hit that fits.
template <class Kernel>
bool KernelFindsInZeros(Kernel kernel) {
  alignas(64) static const std::uint8_t zeros[2 * 4096] = {};
  const auto& t = SearchPatternTable;
  if (t.MaxPatternSize > 4096) return true;
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j) lastPos[j] = zeros + sizeof zeros - t.PatternSize[j];
  const BlockHits hits{zeros, 0, 0, &t, lastPos};
  struct Sink {
    const BlockHits& b;
    bool& found;
    bool operator()(const std::uint8_t* p, std::uint32_t j) const {
      if (!hitsink::fitsAt(b, p, j)) return false;
      found = true;
      return true;
    }
  };
  bool found = false;
  Sink sink{hits, found};
  const auto unit = static_cast<std::uint32_t>(AddressUnit);
  kernel(KernelShare{zeros, 4096 / unit, unit, lastPos}, sink);
  return found;
}

// Walks the regions with open result streams. workers may be null (single thread).
void WalkFirstPassRegions(ScanPass& pass, const TRegionList& regions, BlockKernel& kernel, ScanWorkers* workers);
