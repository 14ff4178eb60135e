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
};

// Walks the regions with open result streams. workers may be null (single thread).
void WalkFirstPassRegions(ScanPass& pass, const TRegionList& regions, BlockKernel& kernel, ScanWorkers* workers);
