#include "scan/first_pass_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/info_lines.h"
#include "core/search_patterns.h"
#include "core/target_access.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/scan_buffers.h"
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

// The pass's kernel finds nothing in zeros: blocks of memory the target
// never touched are passed over unread (set once a pass).
bool g_overUntouched = false;
// The end of the untouched run the single-thread walk found last: the blocks
// inside it need no question to the source.
std::uint64_t g_untouchedTo = 0;

struct ReadBlock {
  std::uint8_t* buffer = nullptr;
  bool untouched = false;  // nothing read into buffer: nothing to scan
  // Runs of the block left unwritten as untouched memory (offsets in buffer,
  // apart and in order): zeros, in which the kernel finds nothing, so only
  // the rest and the edges around it are scanned.
  plat::ProcessHandle::UntouchedRuns left;
  std::uint64_t ask = 0, got = 0, step = 0, span = 0;
  const std::uint8_t* first = nullptr;
  std::uint64_t base = 0;
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
  BlockJob job{};
};

// The untouched runs of a block just read, as offsets within the bytes it
// got. A block mostly held is cleared whole and scanned as any other (its
// workers share it); else only the edges of each run are cleared, as far
// as a pattern or a stored value around what the target holds reaches.
void keepHeldRuns(ReadBlock& b, std::uint64_t at, std::uint64_t maxSize) {
  std::uint64_t untouchedBytes = 0;
  std::size_t n = 0;
  for (const auto& [from, to] : b.left) {
    const std::uint64_t lo = std::clamp(from, at, at + b.got) - at, hi = std::clamp(to, at, at + b.got) - at;
    if (hi <= lo) continue;
    b.left[n++] = {lo, hi};
    untouchedBytes += hi - lo;
  }
  b.left.resize(n);
  const bool mostlyHeld = 2 * untouchedBytes < b.got;
  const std::uint64_t edge = maxSize + 16;
  for (const auto& [lo, hi] : b.left) {
    if (mostlyHeld || hi - lo <= 2 * edge) {
      std::memset(b.buffer + lo, 0, static_cast<std::size_t>(hi - lo));
    } else {
      std::memset(b.buffer + lo, 0, static_cast<std::size_t>(edge));
      std::memset(b.buffer + hi - edge, 0, static_cast<std::size_t>(edge));
    }
  }
  if (mostlyHeld) b.left.clear();
}

// Scans the positions of a block read on this thread: all of them, or, when
// it has untouched runs, those whose widest pattern reaches a held byte.
void scanHeld(BlockKernel& kernel, const ReadBlock& b, const BlockHits& hits, std::uint32_t unit,
              std::uint64_t maxSize) {
  const std::uint64_t count = (b.span + unit - 1) / unit;
  if (b.left.empty()) {
    if (count > 0) kernel.scanAlone(KernelShare{b.first, count, unit, b.lastPos}, hits);
    return;
  }
  const std::uint64_t first = static_cast<std::uint64_t>(b.first - b.buffer), posEnd = first + count * unit;
  std::uint64_t done = first;  // positions below it are scanned or need none
  auto scanTo = [&](std::uint64_t heldFrom, std::uint64_t heldTo) {
    std::uint64_t from = std::max(done, heldFrom + 1 > maxSize ? heldFrom + 1 - maxSize : 0);
    from = first + (from - first + unit - 1) / unit * unit;
    const std::uint64_t to = std::min(posEnd, heldTo);
    if (to <= from) return;
    const std::uint64_t n = (to - from + unit - 1) / unit;
    kernel.scanAlone(KernelShare{b.buffer + from, n, unit, b.lastPos}, hits);
    done = from + n * unit;
  };
  std::uint64_t heldFrom = 0;
  for (const auto& [lo, hi] : b.left) {
    if (lo > heldFrom) scanTo(heldFrom, lo);
    heldFrom = hi;
  }
  if (heldFrom < b.got) scanTo(heldFrom, b.got);
}

// Reads the block at RegionOffset of r into b; false when the region is done.
bool readBlock(ScanPass& pass, const TypeMapProcess& r, ReadBlock& b) {
  const auto& t = SearchPatternTable;
  const std::uint64_t minSize = t.MinPatternSize, maxSize = std::max<std::uint64_t>(t.MaxPatternSize, minSize);
  b.ask = std::min<std::uint64_t>(r.Size - RegionOffset, ScanBlockSize);
  if (b.ask < minSize) return false;
  const std::uint64_t at = r.Addr + RegionOffset;
  if (g_overUntouched && at + b.ask > g_untouchedTo && at >= g_untouchedTo)
    g_untouchedTo = pass.Source().untouchedEnd(at, r.Addr + r.Size);
  b.untouched = g_overUntouched && at + b.ask <= g_untouchedTo;
  b.left.clear();
  const SourceBlock read =
      b.untouched        ? pass.UntouchedBlock(at, static_cast<std::uint32_t>(b.ask))
      : g_overUntouched ? pass.ReadBlockLeavingUntouched(at, b.buffer, static_cast<std::uint32_t>(b.ask), b.left)
                        : pass.ReadBlock(at, b.buffer, static_cast<std::uint32_t>(b.ask));
  b.got = read.Count;
  if (b.got > b.ask) return false;  // files mode: a block wholly inside the previous one
  keepHeldRuns(b, at, maxSize);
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

// Reading in parallel (process targets, regions larger than one block): a
// run of up to n x kBlocksPerWorker consecutive blocks, worker k reading and
// scanning its own consecutive blocks (the lowest to worker 1), each in a
// buffer of its own. The blocks are those the driver would read one after
// the other (same offsets, sizes and overlap): a block exists only when
// every block before it in the run was whole and not the region's last.
// A worker scans each of its blocks as soon as it has read it, without
// waiting for the reads below it: those are nearly always whole, and when
// one was not, the worker's hits are dropped on its turn to emit (RingCut),
// when every worker below it has finished. Several blocks a worker make the
// runs, and so the waits for the slowest worker, fewer.
constexpr int kBlocksPerWorker = 4;
constexpr int kMaxRunBlocks = kMaxScanWorkers * kBlocksPerWorker;
struct ParallelBlock {
  std::vector<std::uint8_t> buffer;
  std::uint64_t offset = 0, ask = 0, got = 0;
  bool regionEnd = false, whole = false, counted = false;
  bool reached = false;  // its worker got to it (read it, or found nothing to read)
  bool untouched = false;  // passed over unread: nothing to scan
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
};

// What the reads of a run decide for each block.
struct Settled {
  bool attempted = false;  // the walk one block at a time would have read it
  bool valid = false, last = false;
  std::uint64_t step = 0;
};

struct ParallelRun {
  MemorySource* source = nullptr;
  const TypeMapProcess* region = nullptr;
  BlockKernel* kernel = nullptr;
  OrderedDrain* drain = nullptr;
  std::uint8_t addressType = 0;
  bool moduleRelative = false;
  bool overUntouched = false;
  std::uint64_t unit = 1;
  int n = 0;
  int per = 1;  // blocks a worker in this run
  std::vector<std::unique_ptr<ParallelBlock>> blocks;  // 1..n x kBlocksPerWorker
};

// A block's read on its own, as readBlock decides it when the walk reaches
// the block (attempted: every block before it went on).
Settled settleBlock(const ParallelBlock& b, bool attempted) {
  const auto& t = SearchPatternTable;
  const std::uint64_t minSize = t.MinPatternSize, maxSize = std::max<std::uint64_t>(t.MaxPatternSize, minSize);
  Settled s;
  s.attempted = attempted && b.reached && b.ask >= minSize;
  s.valid = s.attempted && b.got <= b.ask;
  if (s.valid) {
    s.last = b.regionEnd || b.got < b.ask;
    const std::uint64_t width = s.last ? minSize : maxSize;
    s.valid = b.got >= width;
    if (s.valid) s.step = b.got - width + 1;
  }
  return s;
}

// Whether the walk reads the block after this one (as walkRegion decides).
bool goesOn(const ParallelRun& run, const ParallelBlock& b, const Settled& s) {
  return s.valid && !s.last && b.got == b.ask && b.offset + s.step < run.region->Size;
}

// What the reads of the run decide for each block, in block order.
std::array<Settled, kMaxRunBlocks + 1> settleBlocks(const ParallelRun& run) {
  std::array<Settled, kMaxRunBlocks + 1> out{};
  bool goOn = true;
  for (int k = 1; k <= run.n * run.per; ++k) {
    const ParallelBlock& b = *run.blocks[k];
    out[k] = settleBlock(b, goOn);
    goOn = goesOn(run, b, out[k]);
  }
  return out;
}

// Worker k's turn to emit: every worker below it has finished. When one of
// their blocks ended the walk, none of k's blocks exists: its hits go.
bool cutRing(int k, void* context, std::uint32_t& stopAt) {
  const ParallelRun& run = *static_cast<const ParallelRun*>(context);
  bool goOn = true;
  for (int i = 1; i <= (k - 1) * run.per && goOn; ++i) {
    const ParallelBlock& b = *run.blocks[i];
    goOn = goesOn(run, b, settleBlock(b, true));
  }
  if (goOn) return false;
  stopAt = HitRings[k].Read.load(std::memory_order_relaxed);
  return true;
}

void runParallelBlock(int k, void* context) {
  ParallelRun& run = *static_cast<ParallelRun*>(context);
  const TypeMapProcess& r = *run.region;
  const auto& t = SearchPatternTable;
  const int firstBlock = (k - 1) * run.per + 1, lastBlock = k * run.per;
  for (int i = firstBlock; i <= lastBlock; ++i) {
    ParallelBlock& b = *run.blocks[i];
    if (b.ask >= t.MinPatternSize) {
      b.untouched = run.overUntouched && run.source->untouched(r.Addr + b.offset, b.ask);
      if (b.untouched) {
        // Zeros, as the read would have given them.
        b.got = b.ask;
        b.regionEnd = b.offset + b.ask >= r.Size;
        b.whole = b.counted = true;
      } else {
        // Counted by the driver, and only for blocks the walk would have read.
        const SourceBlock read = run.source->readBlock(r.Addr + b.offset, b.buffer.data(),
                                                       static_cast<std::uint32_t>(b.ask), r.Addr + r.Size, false);
        b.got = read.Count;
        b.regionEnd = read.RegionEnd;
        b.whole = read.Whole;
        b.counted = read.Counted;
      }
    }
    b.reached = true;
    // As if the blocks below went on; cutRing drops the hits when they did not.
    const Settled s = settleBlock(b, true);
    if (!s.valid) break;
    std::memset(b.buffer.data() + b.got, 0, 16);
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
      b.lastPos[j] = b.got >= t.PatternSize[j] ? b.buffer.data() + b.got - t.PatternSize[j] : nullptr;
    const std::uint64_t advance = std::min(AlignmentAdvance(r.Addr + b.offset, run.addressType), s.step);
    const std::uint64_t span = s.step - advance;
    if (span > 0 && !b.untouched) {
      const std::uint64_t base = r.Addr + b.offset - (run.moduleRelative ? r.AddrModule : 0);
      const BlockHits hits{b.buffer.data(), base, r.Num, &t, b.lastPos};
      const auto unit = static_cast<std::uint32_t>(run.unit);
      run.kernel->scanShare(k, KernelShare{b.buffer.data() + advance, (span + unit - 1) / unit, unit, b.lastPos},
                            hits, *run.drain);
    }
    if (!goesOn(run, b, s)) break;
  }
  run.drain->shareDone(k);
}

// The region in runs of blocks; false when the pass should stop.
bool walkRegionParallel(ScanPass& pass, const TypeMapProcess& r, BlockKernel& kernel, ScanWorkers& workers) {
  static ParallelRun run;
  const auto& t = SearchPatternTable;
  const int n = workers.count();
  run.source = &pass.Source();
  run.region = &r;
  run.kernel = &kernel;
  run.drain = &workers.drain();
  run.addressType = pass.Settings().AddressType;
  run.moduleRelative = ModuleRelative;
  run.overUntouched = g_overUntouched;
  run.unit = AddressUnit;
  run.n = n;
  const int most = n * kBlocksPerWorker;
  if (static_cast<int>(run.blocks.size()) != most + 1) {
    run.blocks.clear();
    run.blocks.resize(static_cast<std::size_t>(most) + 1);
    for (int k = 1; k <= most; ++k) run.blocks[k] = std::make_unique<ParallelBlock>();
  }
  const std::uint64_t maxSize = std::max<std::uint64_t>(t.MaxPatternSize, t.MinPatternSize);
  const std::uint64_t fullStep = ScanBlockSize - maxSize + 1;
  for (;;) {
    if (run.overUntouched) {
      // The whole blocks of memory never touched, up to the first held
      // page or the region's last block: counted as read, nothing scanned.
      const std::uint64_t to = run.source->untouchedEnd(r.Addr + RegionOffset, r.Addr + r.Size) - r.Addr;
      std::uint64_t skipped = 0;
      while (RegionOffset + ScanBlockSize <= to && RegionOffset + ScanBlockSize < r.Size) {
        ++ReadOkCount;
        NoteBytesRead(ScanBlockSize);
        RegionOffset += fullStep;
        skipped += fullStep;
      }
      if (skipped > 0) {
        ScanProgressStep(skipped);
        if (pass.Stopping()) return false;
      }
      // A held block with untouched memory after it (a page or two touched
      // in a reservation), or the region's last: read and scanned on this
      // thread, as the walk of one thread does, rather than a run of
      // workers woken for one block.
      const std::uint64_t next = RegionOffset + fullStep;
      if (next >= r.Size ||
          run.source->untouched(r.Addr + next, std::min<std::uint64_t>(r.Size - next, ScanBlockSize))) {
        static ReadBlock alone;
        alone.buffer = ScanBuffer;
        if (!readBlock(pass, r, alone)) return !pass.Stopping();
        if (alone.span > 0 && !alone.untouched)
          scanHeld(kernel, alone, BlockHits{alone.buffer, alone.base, r.Num, &t, alone.lastPos},
                   static_cast<std::uint32_t>(AddressUnit), maxSize);
        RegionOffset += alone.step;
        const bool more = alone.got == alone.ask && RegionOffset < r.Size;
        ScanProgressStep(alone.step);
        if (pass.Stopping()) return false;
        if (!more) return true;
        continue;
      }
    }
    // As many blocks a worker as the rest of the region keeps them all busy.
    const std::uint64_t left = r.Size - std::min<std::uint64_t>(RegionOffset, r.Size);
    const std::uint64_t blocksLeft = (left + fullStep - 1) / fullStep;
    run.per = static_cast<int>(std::clamp<std::uint64_t>((blocksLeft + n - 1) / n, 1, kBlocksPerWorker));
    for (int k = 1; k <= n * run.per; ++k) {
      ParallelBlock& b = *run.blocks[k];
      if (b.buffer.size() < ScanBlockSize + 4096u) b.buffer.assign(ScanBlockSize + 4096u, 0);
      b.offset = RegionOffset + static_cast<std::uint64_t>(k - 1) * fullStep;
      b.ask = b.offset < r.Size ? std::min<std::uint64_t>(r.Size - b.offset, ScanBlockSize) : 0;
      b.got = 0;
      b.regionEnd = b.reached = b.counted = b.untouched = false;
      b.whole = true;
    }
    ResetHitRings(n);
    workers.runBlock(runParallelBlock, &run, RingCut{cutRing, &run});
    DrainRings(n);
    const auto settled = settleBlocks(run);
    bool more = false, anyShort = false;
    for (int k = 1; k <= n * run.per; ++k) {
      const ParallelBlock& b = *run.blocks[k];
      if (!settled[k].attempted) break;
      if (b.counted) {
        if (b.whole)
          ++ReadOkCount;
        else
          ++ReadFailCount;
      }
      anyShort = anyShort || !b.whole;
      NoteBytesRead(b.got);
      if (!settled[k].valid) break;
      RegionOffset = b.offset + settled[k].step;
      ScanProgressStep(settled[k].step);
      more = !settled[k].last && b.got == b.ask && RegionOffset < r.Size;
    }
    // As the driver's own reads do: a read that failed because the target
    // ended stops the walk and says so.
    if (anyShort) pass.NoteShortRead();
    if (pass.Stopping()) return false;
    if (!more) return true;
  }
}

// The fewest positions of a process's block that goes to the workers. A
// region of one block reads nothing while they scan it, so they only save
// the scan's time, and below this that is less than waking them costs: a
// pass over 30,000 mappings of two pages each took 1.7 times as long with
// 4 threads as with one. A file's blocks keep the walk's own rule: the next
// block is read while the workers scan.
constexpr std::uint64_t kLoneBlockMinSpan = 65536;

bool walkRegion(ScanPass& pass, const TypeMapProcess& r, BlockKernel& kernel, ScanWorkers* workers) {
  static ReadBlock blocks[2];
  blocks[0].buffer = ScanBuffer;
  blocks[1].buffer = ScanBufferArea(2);
  const auto& t = SearchPatternTable;
  RegionFileName = r.FileName;
  RegionOffset = 0;
  g_untouchedTo = 0;
  // Offsets within a module only where the step keeps the module numbers they
  // need (not after a snapshot step, whose list has none): else absolute.
  ModuleRelative = KeepNumbers && !pass.Settings().FilesMode() && pass.Settings().ModuleAddressing && r.Num > 0;
  if (r.Size < t.MinPatternSize) return true;
  // Regions of more than one block: each worker reads its own block.
  if (workers && workers->count() > 1 && !pass.Settings().FilesMode() && r.Size > ScanBlockSize)
    return walkRegionParallel(pass, r, kernel, *workers);
  const std::uint64_t maxSize = std::max<std::uint64_t>(t.MaxPatternSize, t.MinPatternSize);
  int cur = 0;
  if (!readBlock(pass, r, blocks[cur])) return !pass.Stopping();
  const auto unit = static_cast<std::uint32_t>(AddressUnit);
  for (;;) {
    ReadBlock& b = blocks[cur];
    ReadBlock& next = blocks[1 - cur];
    const BlockHits hits{b.buffer, b.base, r.Num, &t, b.lastPos};
    const bool toWorkers = !b.untouched && b.left.empty() && workers && workers->count() > 1 &&
                           b.span >= kWorkerMinSpan && next.buffer &&
                           (pass.Settings().FilesMode() || b.span >= kLoneBlockMinSpan);
    if (toWorkers) {
      const int n = workers->count();
      ResetHitRings(n);
      b.job = BlockJob{&kernel, hits, b.first, (b.span + unit - 1) / unit, unit, n, &workers->drain()};
      workers->startBlock(runShare, &b.job);
    } else if (b.span > 0 && !b.untouched) {
      scanHeld(kernel, b, hits, unit, maxSize);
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
  // Nothing is passed over that could hold a hit: a search that finds
  // zeros reads them (as zeros, never the target's pages).
  g_overUntouched = !files && !kernel.findsInZeros();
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
