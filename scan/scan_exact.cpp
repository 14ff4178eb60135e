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
#include "scan/scan_pass.h"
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
bool readBlock(ScanPass& pass, const TypeMapProcess& r, ReadBlock& b) {
  const auto& t = SearchPatternTable;
  const std::uint64_t minSize = t.MinPatternSize, maxSize = std::max<std::uint64_t>(t.MaxPatternSize, minSize);
  b.ask = std::min<std::uint64_t>(r.Size - RegionOffset, ScanBlockSize);
  if (b.ask < minSize) return false;
  const SourceBlock read = pass.ReadBlock(r.Addr + RegionOffset, b.buffer, static_cast<std::uint32_t>(b.ask));
  b.got = read.Count;
  if (b.got > b.ask) return false;  // files mode: a block wholly inside the previous one
  // A value record of a hit near the end reaches past the bytes read: it
  // gets zeros there, not what an earlier block left.
  std::memset(b.buffer + b.got, 0, 16);
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
    b.lastPos[j] = b.got >= t.PatternSize[j] ? b.buffer + b.got - t.PatternSize[j] : nullptr;
  // A short read ends the region as its end does: the narrowest pattern
  // decides the last position, so no position before the gap goes untested.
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
bool walkRegion(ScanPass& pass, const TypeMapProcess& r, const ExactKernelPlan& plan, ScanWorkers* workers) {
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
  for (;;) {
    ReadBlock& b = blocks[cur];
    ReadBlock& next = blocks[1 - cur];
    const BlockHits hits{b.buffer, b.base, r.Num, &t, b.lastPos};
    const bool toWorkers = workers && workers->count() > 1 && b.span >= kWorkerMinSpan && next.buffer;
    if (toWorkers) {
      const int n = workers->count();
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
        more = more && readBlock(pass, r, next);
      } catch (...) {
        workers->finishBlock();
        throw;
      }
      workers->finishBlock();
      DrainRings(workers->count());  // the workers emitted everything already; kept as the last word
    } else {
      more = more && readBlock(pass, r, next);
    }
    ScanProgressStep(b.step);
    if (pass.Stopping()) return false;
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
void readPointerValue(const PassSettings& settings) {
  auto& t = SearchPatternTable;
  std::memset(PointerPassValue, 0, sizeof PointerPassValue);
  if (settings.FilesMode()) return;
  std::uint64_t address = Target64Bit ? t.RangeLow.Int64 : t.RangeLow.Int32;
  if (settings.AddressRange == 2) {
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

void WalkExactRegions(ScanPass& pass, const TRegionList& regions, const ExactKernelPlan& plan,
                      ScanWorkers* workers) {
  AllocScanBuffers();
  const bool files = pass.Settings().FilesMode();
  for (const TypeMapProcess& r : regions) {
    CurrentRegion = &r;
    if (files) {
      const TRegionFileRef ref{r.FileName, r.Addr};
      if (!OpenRegionFile(&ref)) continue;
    }
    const bool goOn = walkRegion(pass, r, plan, workers);
    if (files) CloseTargetFile();
    if (!goOn) break;
  }
  CurrentRegion = nullptr;
}

void RunScanExact(std::uint8_t Kind, std::string_view ValueText) {
  ScanPass pass;  // one pass at a time; ends an aborted pass in order
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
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
  ValueWidth = settings.EconomizeDiskSpace ? 0
                                           : static_cast<std::uint16_t>(std::min<std::uint32_t>(
                                                 Kind == 9 ? PointerPassWidth : t.MaxPatternSize, 10));
  if (Kind == 9) readPointerValue(settings);
  std::uint64_t minSize = t.PatternSize[1];
  for (std::uint64_t j = 2; j <= t.PatternCount; ++j) minSize = std::min(minSize, t.PatternSize[j]);
  t.MinPatternSize = static_cast<std::uint32_t>(minSize);

  BeginScanDisplay(RegionTotal, settings.EconomizeDiskSpace, false, false);
  const int n = settings.ThreadCount;
  OffsetLevels = 1;
  OffsetWidth = 0;

  ScanWorkers& workers = pass.Workers();
  try {
    OpenResultStreams();
    if (n > 1) {
      AllocHitRings(n);
      workers.start(n, WorkerPriorityOf(settings.PriorityClass));
    }
    const ExactKernelPlan plan = PlanExactKernel(t, ChooseExactFamily(t, HexWildcards), settings.RoundingType);
    PassStartTick = ScanTickCount();
    WalkExactRegions(pass, ScanRegions, plan, n > 1 ? &workers : nullptr);
    ShowScanFinished(RegionTotal, false);
    // The step counts only once its files are whole: a last bank that cannot
    // be written leaves the step where it was.
    CloseResultStreams();
  } catch (...) {
    // The guard ends the display.
    pass.Abandon();
    throw;
  }
  if (FoundCount > 0) {
    CurrentScanUi().setStatusText(LanText(14));  // the entry holds its blank
    StatusPanelText = 2;
    ++StepCount;
  }
  workers.stop();
}
