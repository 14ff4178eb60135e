#include "scan/first_pass_walk.h"

#include <algorithm>
#include <cstring>

#include "core/search_patterns.h"
#include "core/target_access.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_pass.h"
#include "scan/search_state.h"

namespace {

struct BlockJob {
  BlockKernel* kernel;
  BlockHits hits;
  const std::uint8_t* first;
  std::uint64_t positions;
  std::uint32_t unit;
  int workers;
  OrderedDrain* drain;
};

// Worker k's share: a contiguous run of positions cut at whole chunks, lowest
// addresses to worker 1.
void runShare(int k, void* context) {
  const BlockJob& job = *static_cast<const BlockJob*>(context);
  auto cut = [&](int i) {
    if (i >= job.workers) return job.positions;
    return (job.positions * static_cast<std::uint64_t>(i) / job.workers) & ~std::uint64_t(63);
  };
  const std::uint64_t begin = cut(k - 1), end = cut(k);
  if (end > begin) {
    const KernelShare share{job.first + begin * job.unit, end - begin, job.unit, job.hits.lastPos};
    job.kernel->scanShare(k, share, job.hits, *job.drain);
  }
  job.drain->shareDone(k);
}

struct ReadBlock {
  std::uint8_t* buffer = nullptr;
  std::uint64_t ask = 0, got = 0, step = 0, span = 0;
  const std::uint8_t* first = nullptr;
  std::uint64_t base = 0;
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
  BlockJob job{};
};

// Reads the block at RegionOffset of r into b; false when the region is done.
bool readBlock(ScanPass& pass, const TypeMapProcess& r, ReadBlock& b) {
  const auto& t = SearchPatternTable;
  const std::uint64_t minSize = t.MinPatternSize, maxSize = std::max<std::uint64_t>(t.MaxPatternSize, minSize);
  b.ask = std::min<std::uint64_t>(r.Size - RegionOffset, ScanBlockSize);
  if (b.ask < minSize) return false;
  const SourceBlock read = pass.ReadBlock(r.Addr + RegionOffset, b.buffer, static_cast<std::uint32_t>(b.ask));
  b.got = read.Count;
  if (b.got > b.ask) return false;  // files mode: a block wholly inside the previous one
  // Values of hits near the end reach past the bytes read: zeros there, not
  // what an earlier block left.
  std::memset(b.buffer + b.got, 0, 16);
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
    b.lastPos[j] = b.got >= t.PatternSize[j] ? b.buffer + b.got - t.PatternSize[j] : nullptr;
  // A short read ends the region as its end does.
  const bool lastBlock = read.RegionEnd || b.got < b.ask;
  const std::uint64_t width = lastBlock ? minSize : maxSize;
  if (b.got < width) return false;
  b.step = b.got - width + 1;
  const std::uint64_t advance = std::min(AlignmentAdvance(r.Addr + RegionOffset, pass.Settings().AddressType), b.step);
  b.first = b.buffer + advance;
  b.span = b.step - advance;
  b.base = r.Addr + RegionOffset - (ModuleRelative ? r.AddrModule : 0);
  return true;
}

bool walkRegion(ScanPass& pass, const TypeMapProcess& r, BlockKernel& kernel, ScanWorkers* workers) {
  static ReadBlock blocks[2];
  blocks[0].buffer = ScanBuffer;
  blocks[1].buffer = ScanBufferArea(2);
  const auto& t = SearchPatternTable;
  RegionFileName = r.FileName;
  RegionOffset = 0;
  ModuleRelative = !pass.Settings().FilesMode() && pass.Settings().ModuleAddressing && r.Num > 0;
  if (r.Size < t.MinPatternSize) return true;
  int cur = 0;
  if (!readBlock(pass, r, blocks[cur])) return !pass.Stopping();
  const auto unit = static_cast<std::uint32_t>(AddressUnit);
  for (;;) {
    ReadBlock& b = blocks[cur];
    ReadBlock& next = blocks[1 - cur];
    const BlockHits hits{b.buffer, b.base, r.Num, &t, b.lastPos};
    const bool toWorkers = workers && workers->count() > 1 && b.span >= kWorkerMinSpan && next.buffer;
    if (toWorkers) {
      const int n = workers->count();
      ResetHitRings(n);
      b.job = BlockJob{&kernel, hits, b.first, (b.span + unit - 1) / unit, unit, n, &workers->drain()};
      workers->startBlock(runShare, &b.job);
    } else if (b.span > 0) {
      kernel.scanAlone(KernelShare{b.first, (b.span + unit - 1) / unit, unit, b.lastPos}, hits);
    }
    RegionOffset += b.step;
    bool more = b.got == b.ask && RegionOffset < r.Size;
    if (toWorkers) {
      try {
        more = more && readBlock(pass, r, next);
      } catch (...) {
        workers->finishBlock();
        throw;
      }
      workers->finishBlock();
      DrainRings(workers->count());
    } else {
      more = more && readBlock(pass, r, next);
    }
    ScanProgressStep(b.step);
    if (pass.Stopping()) return false;
    if (!more) return true;
    cur = 1 - cur;
  }
}

}  // namespace

void WalkFirstPassRegions(ScanPass& pass, const TRegionList& regions, BlockKernel& kernel, ScanWorkers* workers) {
  AllocScanBuffers();
  const bool files = pass.Settings().FilesMode();
  for (const TypeMapProcess& r : regions) {
    CurrentRegion = &r;
    if (files) {
      const TRegionFileRef ref{r.FileName, r.Addr};
      if (!OpenRegionFile(&ref)) continue;
    }
    const bool goOn = walkRegion(pass, r, kernel, workers);
    if (files) CloseTargetFile();
    if (!goOn) break;
  }
  CurrentRegion = nullptr;
}
