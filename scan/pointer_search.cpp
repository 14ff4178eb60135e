#include "scan/pointer_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <string>

#include "core/emulator_map.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/block_scan.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_pass.h"
#include "scan/search_state.h"

void (*PointerBlockHook)(std::uint32_t size) = nullptr;

void CorrectPointerSettings(TSettings& s, std::uint32_t levelBufferSize) {
  if (s.PointerLevelTo > 5) s.PointerLevelTo = 5;
  if (s.PointerLevelFrom == 0) s.PointerLevelFrom = 1;
  if (s.PointerLevelFrom > s.PointerLevelTo) s.PointerLevelFrom = s.PointerLevelTo;
  if (s.PointerMaxOffset > levelBufferSize) s.PointerMaxOffset = levelBufferSize;
  if (s.FastPointerMode) s.FastPointerSize = std::clamp<std::uint32_t>(s.FastPointerSize, 1, 512);
}

std::uint64_t PointerCacheAddressLimit(bool target64) { return target64 ? 0x80000000000ull : 0xFFFFFFFFull; }

std::uint64_t PointerBucketWidth(std::uint32_t s, bool target64) {
  s = std::clamp<std::uint32_t>(s, 1, 512);
  if (target64) {
    static const std::uint64_t table[] = {0,        0x800000, 0x400000, 0x300000, 0x250000, 0x200000,
                                          0x150000, 0x130000, 0x115000, 0x100000, 0xD0000};
    if (s <= 10) return table[s];
    if (s == 128) return 0x10000;
  } else if (s <= 5) {
    static const std::uint64_t table[] = {0, 0x10000, 0x8000, 0x4000, 0x2000, 0x1000};
    return table[s];
  }
  std::uint64_t w = PointerCacheAddressLimit(target64) / (std::uint64_t(s - 1) * 262144u);
  if (w > 80) w &= ~std::uint64_t(15);
  return w;
}

namespace {

// The chains of a pass are stored as the single-thread walk finds them: with
// workers, a block is cut into many small runs of positions that the workers
// take in turn (the work below one pointer varies a lot), each run collects
// its chains, and the driver stores the runs in block order as they finish.
struct Run {
  std::vector<PointerHit> hits;
  bool done = false;
};

struct BlockJob {
  std::vector<std::unique_ptr<PointerKernel>>* kernels = nullptr;  // [k]
  const std::uint8_t* buffer = nullptr;
  const std::uint8_t* first = nullptr;
  std::uint64_t base = 0, count = 0, perRun = 0;
  std::uint32_t unit = 1;
  std::vector<std::unique_ptr<Run>>* runs = nullptr;
  std::size_t runCount = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  int workers = 0;
  int finished = 0;  // under lock
  std::mutex lock;
  std::condition_variable changed;
};

void runPointerShare(int k, void* context) {
  BlockJob& job = *static_cast<BlockJob*>(context);
  struct Finish {
    BlockJob& job;
    ~Finish() {
      {
        std::lock_guard<std::mutex> g(job.lock);
        ++job.finished;
      }
      job.changed.notify_all();
    }
  } finish{job};
  PointerKernel& kernel = *(*job.kernels)[k];
  for (;;) {
    const std::size_t i = job.next.fetch_add(1);
    if (i >= job.runCount || job.failed.load()) return;
    Run& run = *(*job.runs)[i];
    const std::uint64_t begin = i * job.perRun, end = std::min(job.count, begin + job.perRun);
    try {
      kernel.scan(job.buffer, job.base, job.first + begin * job.unit, end - begin, job.unit,
                  [&](const PointerHit& h) { run.hits.push_back(h); });
    } catch (...) {
      job.failed = true;
      throw;
    }
    {
      std::lock_guard<std::mutex> g(job.lock);
      run.done = true;
    }
    job.changed.notify_all();
  }
}

void storeHit(const PointerHit& h, std::uint32_t num) {
  const auto& t = SearchPatternTable;
  StoreFoundAddress(h.Base, PointerPassValue, t.PatternType[1], t.PatternSize[1], num, RegionFileName, h.Level,
                    &h.Offsets, t.PatternEncoding[1]);
}

class PointerWalk {
 public:
  PointerWalk(ScanPass& pass, const PointerPlan& plan, ScanWorkers* workers)
      : m_pass(pass), m_plan(plan), m_workers(workers), m_alone(plan) {
    if (m_workers)
      for (int k = 0; k <= m_workers->count(); ++k)
        m_shared.push_back(k ? std::make_unique<PointerKernel>(plan, true) : nullptr);
  }

  void walk() {
    AllocScanBuffers();
    const bool files = m_pass.Settings().FilesMode();
    // Blocks start small and double while they take under a second, so the
    // progress window answers soon even when the first pointers lead deep.
    std::uint32_t chunk = kBuild64 ? 1024u : ScanBlockSize;
    bool growing = kBuild64;
    for (const TypeMapProcess& r : ScanRegions) {
      CurrentRegion = &r;
      if (files) {
        const TRegionFileRef ref{r.FileName, r.Addr};
        if (!OpenRegionFile(&ref)) continue;
      }
      const bool goOn = walkRegion(r, chunk, growing);
      if (files) CloseTargetFile();
      if (!goOn) break;
    }
    CurrentRegion = nullptr;
  }

 private:
  bool walkRegion(const TypeMapProcess& r, std::uint32_t& chunk, bool& growing) {
    const std::uint32_t w = m_plan.Width;
    RegionFileName = r.FileName;
    RegionOffset = 0;
    ModuleRelative = KeepNumbers && !m_pass.Settings().FilesMode() && m_pass.Settings().ModuleAddressing && r.Num > 0;
    std::uint32_t started = ScanTickCount();
    while (RegionOffset < r.Size) {
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, r.Size - RegionOffset));
      if (want < w) break;
      if (PointerBlockHook) PointerBlockHook(want);
      const SourceBlock b = m_pass.ReadBlock(r.Addr + RegionOffset, ScanBuffer, want);
      // A short block is not searched: the rest of the region is skipped.
      if (b.Count != want) return !m_pass.Stopping();
      const std::uint64_t span = want - w + 1;
      const std::uint64_t advance = std::min(AlignmentAdvance(r.Addr + RegionOffset, m_pass.Settings().AddressType), span);
      const auto unit = static_cast<std::uint32_t>(AddressUnit);
      const std::uint64_t positions = span - advance;
      const std::uint64_t count = (positions + unit - 1) / unit;
      const std::uint64_t base = r.Addr + RegionOffset - (ModuleRelative ? r.AddrModule : 0);
      if (m_workers && positions >= kWorkerMinSpan)
        searchShared(base, ScanBuffer + advance, count, unit, r.Num);
      else if (count > 0)
        m_alone.scan(ScanBuffer, base, ScanBuffer + advance, count, unit,
                     [&](const PointerHit& h) { storeHit(h, r.Num); });
      if (growing) {
        if (ScanTickCount() - started < 1000) {
          chunk *= 2;
          if (chunk >= ScanBlockSize) {
            chunk = ScanBlockSize;
            growing = false;
          }
        } else {
          growing = false;
        }
      }
      RegionOffset += span;
      ScanProgressStep(span);
      if (m_pass.Stopping()) return false;
      started = ScanTickCount();
    }
    return true;
  }

  void searchShared(std::uint64_t base, const std::uint8_t* first, std::uint64_t count, std::uint32_t unit,
                    std::uint32_t num) {
    const int n = m_workers->count();
    BlockJob job;
    job.kernels = &m_shared;
    job.buffer = ScanBuffer;
    job.first = first;
    job.base = base;
    job.count = count;
    job.unit = unit;
    job.workers = n;
    job.perRun = std::max<std::uint64_t>(16, count / (static_cast<std::uint64_t>(n) * 32));
    job.runCount = static_cast<std::size_t>((count + job.perRun - 1) / job.perRun);
    while (m_runs.size() < job.runCount) m_runs.push_back(std::make_unique<Run>());
    for (std::size_t i = 0; i < job.runCount; ++i) {
      m_runs[i]->hits.clear();
      m_runs[i]->done = false;
    }
    job.runs = &m_runs;
    m_workers->startBlock(runPointerShare, &job);
    for (std::size_t i = 0; i < job.runCount; ++i) {
      Run& run = *m_runs[i];
      {
        std::unique_lock<std::mutex> g(job.lock);
        job.changed.wait(g, [&] { return run.done || job.finished == n; });
        if (!run.done) break;  // a worker failed: finishBlock raises it
      }
      for (const PointerHit& h : run.hits) storeHit(h, num);
    }
    m_workers->finishBlock();
  }

  ScanPass& m_pass;
  const PointerPlan& m_plan;
  ScanWorkers* m_workers;
  PointerKernel m_alone;
  std::vector<std::unique_ptr<PointerKernel>> m_shared;
  std::vector<std::unique_ptr<Run>> m_runs;
};

bool invalidValue() {
  ReportInvalidValue(LanText(23));
  return false;
}

}  // namespace

void RunScanPointer(std::string_view ValueText) {
  ScanPass pass;  // one pass at a time; ends an aborted pass in order
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
  auto& t = SearchPatternTable;
  // The corrected values are the user's from now on.
  CorrectPointerSettings(Settings, ScanAreaSize);
  const bool fast = Settings.FastPointerMode != 0;
  HexWildcards = false;

  // The type and value every chain is stored with: the value 1 over the chosen types.
  PrepareSearchValues(0, 0, "1", "", true);
  if (t.PatternCount == 0) return void(invalidValue());
  PointerPassType = t.PatternType[1];
  PointerPassEncoding = t.PatternEncoding[1];
  PointerPassSize = t.PatternSize[1];
  CountTextChars();
  PointerPassWidth = static_cast<std::uint16_t>(t.MaxPatternSize);

  PrepareSearchValues(11, 0, std::string(ValueText), "", true);
  if (t.PatternCount == 0) return void(invalidValue());
  CountTextChars();

  const bool emulator = settings.AddressRange == 2;
  const std::uint8_t width = Target64Bit && !emulator ? 8 : 4;
  std::uint64_t target = Target64Bit ? t.RangeLow.Int64 : t.RangeLow.Int32;
  if (emulator) target &= 0xFFFFFFFFull;
  std::uint64_t at = target;
  // The value every chain is shown with, read once. A failed read leaves
  // zeros, never the bytes of an earlier pass.
  std::memset(PointerPassValue, 0, sizeof PointerPassValue);
  if (!settings.FilesMode()) {
    if (emulator) EmulToPcAddress(at, false, false);
    const std::uint32_t n = std::min<std::uint32_t>(PointerPassWidth, kPointerPassValueBytes);
    std::uint32_t got = 0;
    if (!ReadTargetMemory(nullptr, std::string(), at, PointerPassValue, n, got) || got < n)
      std::memset(PointerPassValue, 0, n);
  }

  PointerPlan plan;
  plan.Target = target;
  plan.MaxOffset = Settings.PointerMaxOffset;
  plan.LevelFrom = Settings.PointerLevelFrom;
  plan.LevelTo = Settings.PointerLevelTo;
  plan.AddressTypePointer = Settings.AddressTypePointer <= 5 ? Settings.AddressTypePointer : 0;
  plan.Width = width;
  plan.Emulator = emulator;
  plan.ReverseEmul = TLastSearch.Emul.Reverse == 1;
  const std::uint8_t atp = plan.AddressTypePointer;
  plan.CheckLastOffset = atp >= 1 && atp <= 5 &&
                         (atp == 1   ? at % 2 == 0
                          : atp == 2 ? at % 2 == 1
                                     : at % (atp == 3 ? 4 : atp == 4 ? 8 : 16) == 0);
  // The family follows the target's width; in emulator mode the pointers
  // are 4-byte values whatever it is, and what they translate to may lie
  // anywhere the target's own pointers may.
  plan.FollowLimit = Target64Bit ? 0x800000000000ull : 0xBFFFFFFFull;
  // The pass's own copy of the map it follows pointers into, in address
  // order. A file holds no memory map: its pointers are not followed.
  TRegionList follow = settings.FilesMode() ? TRegionList{} : emulator ? ScanRegions : MemoryMap;
  std::stable_sort(follow.begin(), follow.end(),
                   [](const TypeMapProcess& a, const TypeMapProcess& b) { return a.Addr < b.Addr; });
  plan.Follow = &follow;
  plan.Source = &pass.Source();
  PointerPageCache pages(pass.Source(), kBuild64 ? 16384 : 1024);
  plan.Pages = &pages;
  plan.LevelBufferSize = ScanAreaSize;
  static PointerCache cache;
  cache.clear();
  plan.Cache = fast ? &cache : nullptr;

  pass.BeginValuePass(PointerPassWidth);
  t.MinPatternSize = t.MaxPatternSize = width;
  OffsetLevels = plan.LevelTo;
  OffsetWidth = plan.MaxOffset > 65535 ? 4 : 2;
  try {
    pass.RunFirstPass(true, [&](ScanWorkers* workers) {
      PointerWalk walk(pass, plan, workers);
      walk.walk();
    });
  } catch (...) {
    cache.clear();
    throw;
  }
  cache.clear();
}
