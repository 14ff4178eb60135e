#include "scan/scan_exact.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "core/emulator_map.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/exact_kernels_impl.h"
#include "scan/hit_sinks.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"

namespace {

bool needsRoundingScope(ExactFamily f) {
  return f == ExactFamily::Float6 || f == ExactFamily::Float10 || f == ExactFamily::ExactRound;
}

// One block as the workers see it.
struct BlockJob {
  const ExactKernelPlan* plan;
  BlockHits hits;
  const std::uint8_t* first;
  std::uint64_t positions;
  std::uint32_t unit;
  int workers;
  OrderedDrain* drain;
};

// Worker k's share: a contiguous run of positions, cut at whole chunks so
// each worker's vector loop runs on full chunks.
void runShare(int k, void* context) {
  const BlockJob& job = *static_cast<const BlockJob*>(context);
  if (ExactShareStartHook) ExactShareStartHook(k);
  auto cut = [&](int i) {
    if (i >= job.workers) return job.positions;
    return (job.positions * static_cast<std::uint64_t>(i) / job.workers) & ~std::uint64_t(63);
  };
  const std::uint64_t begin = cut(k - 1), end = cut(k);
  if (end > begin) {
    RingSink<> sink{job.hits, k, *job.drain};
    const KernelShare share{job.first + begin * job.unit, end - begin, job.unit, job.hits.lastPos};
    if (needsRoundingScope(job.plan->family)) {
      FloatRoundScope scope(job.plan->roundingType);
      RunExactKernel(*job.plan, share, sink);
    } else {
      RunExactKernel(*job.plan, share, sink);
    }
  }
  job.drain->shareDone(k);
}

// One block as read: where its positions are and what its hits share.
struct ReadBlock {
  std::uint8_t* buffer = nullptr;
  std::uint64_t ask = 0, got = 0, step = 0, span = 0;
  const std::uint8_t* first = nullptr;
  std::uint64_t base = 0;
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
  BlockJob job{};
};

// Reads the block at RegionOffset of r into b; false when the region is done.
bool readBlock(const TypeMapProcess& r, ReadBlock& b) {
  const auto& t = SearchPatternTable;
  const std::uint64_t minSize = t.MinPatternSize, maxSize = std::max<std::uint64_t>(t.MaxPatternSize, minSize);
  b.ask = std::min<std::uint64_t>(r.Size - RegionOffset, ScanBlockSize);
  if (b.ask < minSize) return false;
  b.got = 0;
  ReadTargetBlock(r.Addr + RegionOffset, b.buffer, static_cast<std::uint32_t>(b.ask), b.got, false);
  if (b.got > b.ask) return false;  // files mode: a block wholly inside the previous one
  // A value record of a hit near the end reaches past the bytes read: it
  // gets zeros there, not what an earlier block left.
  std::memset(b.buffer + b.got, 0, 16);
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
    b.lastPos[j] = b.got >= t.PatternSize[j] ? b.buffer + b.got - t.PatternSize[j] : nullptr;
  // A short read ends the region as its end does: the narrowest pattern
  // decides the last position, so no position before the gap goes untested.
  const bool lastBlock = RegionEndReached || b.got < b.ask;
  const std::uint64_t width = lastBlock ? minSize : maxSize;
  if (b.got < width) return false;
  b.step = b.got - width + 1;
  const std::uint64_t advance = std::min(AlignmentAdvance(r.Addr + RegionOffset, Settings.AddressType), b.step);
  b.first = b.buffer + advance;
  b.span = b.step - advance;
  b.base = r.Addr + RegionOffset - (ModuleRelative ? r.AddrModule : 0);
  return true;
}

// The block globals of b, for the reporters and kernels of other passes.
void publish(const ReadBlock& b) {
  std::copy(std::begin(b.lastPos), std::end(b.lastPos), std::begin(LastPos));
  ScanSpan = b.span;
  ScanEnd = b.buffer + b.step;
  ScanPos[1] = b.first;
  BlockBase[1] = b.base;
}

void scanAlone(const ExactKernelPlan& plan, const ReadBlock& b, const BlockHits& hits) {
  if (b.span == 0) return;
  DirectSink<> sink{hits};
  const auto unit = static_cast<std::uint32_t>(AddressUnit);
  const KernelShare share{b.first, (b.span + unit - 1) / unit, unit, b.lastPos};
  if (needsRoundingScope(plan.family)) {
    FloatRoundScope scope(plan.roundingType);
    RunExactKernel(plan, share, sink);
  } else {
    RunExactKernel(plan, share, sink);
  }
}

// The blocks of one region; false when the user stopped the pass. While the
// workers scan one block the driver reads the next one into the other buffer.
bool walkRegion(const TypeMapProcess& r, const ExactKernelPlan& plan, ScanWorkers* workers) {
  static ReadBlock blocks[2];
  blocks[0].buffer = ScanBuffer;
  blocks[1].buffer = ScanBufferArea(2);
  const auto& t = SearchPatternTable;
  RegionFileName = r.FileName;
  RegionOffset = 0;
  ModuleRelative = Settings.TargetObject == 0 && Settings.ModuleAddressing && r.Num > 0;
  if (r.Size < t.MinPatternSize) return true;
  int cur = 0;
  if (!readBlock(r, blocks[cur])) return true;
  for (;;) {
    ReadBlock& b = blocks[cur];
    ReadBlock& next = blocks[1 - cur];
    publish(b);
    const BlockHits hits{b.buffer, b.base, r.Num, &t, b.lastPos};
    const bool toWorkers = workers && workers->count() > 1 && b.span >= kWorkerMinSpan && next.buffer;
    if (toWorkers) {
      const int n = workers->count();
      for (int k = 2; k <= n; ++k) ScanPos[k] = b.first + (k - 1) * AddressUnit;
      ResetHitRings(n);
      const auto unit = static_cast<std::uint32_t>(AddressUnit);
      b.job = BlockJob{&plan, hits, b.first, (b.span + unit - 1) / unit, unit, n, &workers->drain()};
      workers->startBlock(runShare, &b.job);
    } else {
      scanAlone(plan, b, hits);
    }
    RegionOffset += b.step;
    bool more = b.got == b.ask && RegionOffset < r.Size;
    if (toWorkers) {
      try {
        more = more && readBlock(r, next);
      } catch (...) {
        workers->finishBlock();
        throw;
      }
      workers->finishBlock();
      DrainRings(workers->count());  // the workers emitted everything already; kept as the last word
    } else {
      more = more && readBlock(r, next);
    }
    ScanProgressStep(b.step);
    if (ScanStopped) return false;
    if (!more) return true;
    cur = 1 - cur;
  }
}

bool invalid() {
  ReportInvalidValue(LanText(23));
  return false;
}

// Kind 9: the type and value every hit is stored with.
bool preparePointerValue() {
  auto& t = SearchPatternTable;
  PrepareSearchValues(0, 0, "1", "", true);
  if (t.PatternCount == 0) return false;
  HitOffsets[1][0] = 0;
  PointerPassType = t.PatternType[1];
  PointerPassEncoding = t.PatternEncoding[1];
  PointerPassSize = t.PatternSize[1];
  CountTextChars();
  PointerPassWidth = t.MaxPatternSize;
  return true;
}

// Kind 9: reads the pointed-to value once. A failed read leaves zeros, never
// the bytes of an earlier pass.
void readPointerValue() {
  auto& t = SearchPatternTable;
  std::memset(PointerPassValue, 0, sizeof PointerPassValue);
  if (Settings.TargetObject != 0) return;
  std::uint64_t address = Target64Bit ? t.RangeLow.Int64 : t.RangeLow.Int32;
  if (Settings.AddressRange == 2) {
    if (Target64Bit) {
      t.PatternType[1] = 4;
      t.PatternSize[1] = 4;
      t.RangeLow.Int32 = static_cast<std::uint32_t>(t.RangeLow.Int64);
      address = t.RangeLow.Int32;
    }
    EmulToPcAddress(address, false, false);
    if (TLastSearch.Emul.Reverse == 1) std::reverse(t.PatternBytes[1], t.PatternBytes[1] + 4);
  }
  std::uint32_t got = 0;
  const std::uint32_t width = std::min<std::uint32_t>(PointerPassWidth, kPointerPassValueBytes);
  if (!ReadTargetMemory(nullptr, std::string(), address, PointerPassValue, width, got) || got < width)
    std::memset(PointerPassValue + got, 0, width - got);
}

}  // namespace

void (*ExactShareStartHook)(int worker) = nullptr;

void WalkExactRegions(const TRegionList& regions, const ExactKernelPlan& plan, ScanWorkers* workers) {
  AllocScanBuffers();
  for (const TypeMapProcess& r : regions) {
    CurrentRegion = &r;
    if (Settings.TargetObject != 0) {
      const TRegionFileRef ref{r.FileName, r.Addr};
      const bool opened = OpenRegionFile(&ref);
      FileReseek = true;
      if (!opened) continue;
    }
    const bool goOn = walkRegion(r, plan, workers);
    if (Settings.TargetObject != 0) CloseTargetFile();
    if (!goOn) break;
  }
  CurrentRegion = nullptr;
}

void RunScanExact(std::uint8_t Kind, std::string_view ValueText) {
  TScanPassGuard pass;  // one pass at a time; ends an aborted pass in order
  if (!pass.Claimed()) return;
  auto& t = SearchPatternTable;
  HexWildcards = false;
  std::string text(ValueText);
  if (Kind == 3) {
    std::string clean;
    const THexText hex = PrepareHexText(text, clean);
    if (hex == THexText::AllWildcards) return void(invalid());
    HexWildcards = hex == THexText::Wildcards;
    text = clean;
  }
  if (Kind == 9 && !preparePointerValue()) return void(invalid());
  PrepareSearchValues(Kind, 0, text, "", true);
  if (t.PatternCount == 0) return void(invalid());
  CountTextChars();
  ValueWidth = Settings.EconomizeDiskSpace ? 0
                                           : static_cast<std::uint16_t>(std::min<std::uint32_t>(
                                                 Kind == 9 ? PointerPassWidth : t.MaxPatternSize, 10));
  if (Kind == 9) readPointerValue();
  std::uint64_t minSize = t.PatternSize[1];
  for (std::uint64_t j = 2; j <= t.PatternCount; ++j) minSize = std::min(minSize, t.PatternSize[j]);
  t.MinPatternSize = static_cast<std::uint32_t>(minSize);

  BeginScanDisplay(RegionTotal, Settings.EconomizeDiskSpace != 0, false, false);
  const int n = std::min<int>(Settings.ThreadCount, kMaxScanWorkers);
  InitBlockScanState(Settings.AddressType, n);
  OffsetLevels = 1;
  OffsetWidth = 0;

  ScanWorkers workers;
  try {
    OpenResultStreams();
    if (n > 1) {
      AllocHitRings(n);
      workers.start(n, WorkerPriorityOf(Settings.PriorityClass));
    }
    const ExactKernelPlan plan = PlanExactKernel(t, ChooseExactFamily(t, HexWildcards), Settings.RoundingType);
    PassStartTick = ScanTickCount();
    WalkExactRegions(ScanRegions, plan, n > 1 ? &workers : nullptr);
  } catch (...) {
    // Workers ended and streams closed; the guard ends the display.
    workers.stop();
    try {
      CloseResultStreams();
    } catch (...) {
    }
    throw;
  }
  ShowScanFinished(RegionTotal, false);
  // The step counts only once its files are whole: a last bank that cannot
  // be written leaves the step where it was.
  CloseResultStreams();
  if (FoundCount > 0) {
    CurrentScanUi().setStatusText(LanText(14));  // the entry holds its blank
    StatusPanelText = 2;
    ++StepCount;
  }
  workers.stop();
}
