#include "scan/pointer_search.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <string>
#include <utility>

#include "core/emulator_map.h"
#include "core/ports.h"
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
#include "scan/scan_testing.h"
#include "scan/search_state.h"

void (*PointerBlockHook)(std::uint32_t size) = nullptr;

namespace {
bool gWithoutReachMaps = false;
}  // namespace

bool testing_hooks::SearchPointersWithoutReachMaps(bool without) {
  const bool previous = gWithoutReachMaps;
  gWithoutReachMaps = without;
  NotePortInstalled("testing_hooks::SearchPointersWithoutReachMaps", without ? &gWithoutReachMaps : nullptr,
                    [] { SearchPointersWithoutReachMaps(false); });
  return previous;
}

void CorrectPointerSettings(TSettings& s, std::uint32_t levelBufferSize) {
  if (s.PointerLevelTo > 5) s.PointerLevelTo = 5;
  if (s.PointerLevelFrom == 0) s.PointerLevelFrom = 1;
  if (s.PointerLevelFrom > s.PointerLevelTo) s.PointerLevelFrom = s.PointerLevelTo;
  if (s.PointerMaxOffset > levelBufferSize) s.PointerMaxOffset = levelBufferSize;
  if (s.FastPointerMode) s.FastPointerSize = std::clamp<std::uint32_t>(s.FastPointerSize, 1, 512);
}

std::uint64_t PointerCacheAddressLimit(bool target64) { return target64 ? 0x80000000000ull : 0xFFFFFFFFull; }
std::uint64_t PointerFollowLimit(bool target64) { return target64 ? 0x800000000000ull : 0xFFFFFFFFull; }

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

// The chains of a pass are stored as the single-thread walk finds them. With
// workers the walk is a pipeline: the driver reads block after block (a few
// ahead) and cuts each into many small runs of positions; the workers take
// the runs in order from one queue across blocks and regions (the work below
// one pointer varies a lot, and no worker waits at a block's end for the
// others); the driver stores the runs in order as they finish. The small
// regions of a process (tens of thousands of a page or two) are read into
// one block one after the other, each a piece of its own, and handed over
// together: a block each kept the driver waiting for a worker at every one.
struct Piece {
  std::size_t offset = 0;      // of its bytes in the block
  std::uint64_t base = 0;      // base address of its first byte
  std::uint64_t first = 0;     // offset of its first position
  std::uint64_t count = 0;     // positions
  std::uint32_t unit = 1;
  std::uint32_t num = 0;
  const std::string* name = nullptr;
};

struct Block {
  std::vector<std::uint8_t> bytes;
  std::vector<Piece> pieces;
  std::size_t used = 0;        // bytes the pieces take
  std::uint64_t span = 0;      // bytes of the regions the block moves on
  std::uint64_t runsLeft = 0;  // runs not stored yet
  std::uint32_t started = 0;   // tick of its read
  bool growth = false;         // its time decides whether blocks grow
};

struct Run {
  Block* block = nullptr;
  std::uint32_t piece = 0;
  std::uint64_t begin = 0, end = 0;  // positions of the piece
  std::vector<PointerHit> hits;
  bool done = false;
};

class RunQueue {
 public:
  explicit RunQueue(std::size_t capacity) : m_runs(capacity) {}
  std::size_t capacity() const { return m_runs.size(); }
  std::size_t pending() {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<std::size_t>(m_published - m_stored);
  }
  // Driver: room for one more run.
  bool room() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_published - m_stored < m_runs.size();
  }
  // Driver: the runs of perRun positions of b from begin to end, as many as
  // there is room for, under one lock (a driver that let a woken worker in
  // after each run would be preempted in the middle); returns where it
  // stopped. An empty range is one run.
  std::uint64_t publish(Block* b, std::uint32_t piece, std::uint64_t begin, std::uint64_t end, std::uint64_t perRun) {
    std::size_t n = 0;
    {
      std::lock_guard<std::mutex> g(m_lock);
      do {
        if (m_published - m_stored >= m_runs.size()) break;
        Run& r = m_runs[m_published % m_runs.size()];
        r.block = b;
        r.piece = piece;
        r.begin = begin;
        r.end = std::min(end, begin + perRun);
        r.hits.clear();
        r.done = false;
        ++m_published;
        ++n;
        begin = r.end;
      } while (begin < end);
    }
    if (n > 1)
      m_work.notify_all();
    else if (n == 1)
      m_work.notify_one();
    return begin;
  }
  // Driver: the oldest run once it is done, null when a worker failed.
  Run* oldest() {
    std::unique_lock<std::mutex> g(m_lock);
    Run& r = m_runs[m_stored % m_runs.size()];
    m_doneChanged.wait(g, [&] { return r.done || m_failed; });
    return r.done ? &r : nullptr;
  }
  void stored() {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_stored;
  }
  // Workers: the next run to search, null at the end.
  Run* take() {
    std::unique_lock<std::mutex> g(m_lock);
    m_work.wait(g, [&] { return m_ending || m_failed || m_taken < m_published; });
    if (m_failed || m_taken >= m_published) return nullptr;
    return &m_runs[m_taken++ % m_runs.size()];
  }
  void done(Run& r) {
    bool oldest;
    {
      std::lock_guard<std::mutex> g(m_lock);
      r.done = true;
      oldest = &r == &m_runs[m_stored % m_runs.size()];
    }
    // The driver waits for the oldest run only: waking it for any other
    // would take a core from the workers for nothing.
    if (oldest) m_doneChanged.notify_one();
  }
  void fail() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_failed = true;
    }
    m_work.notify_all();
    m_doneChanged.notify_all();
  }
  // No more runs: the workers end when the queue is empty (or at once when
  // drop, the runs not taken yet being left).
  void end(bool drop) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_ending = true;
      if (drop) m_published = m_taken;
    }
    m_work.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_work, m_doneChanged;
  std::vector<Run> m_runs;
  std::uint64_t m_published = 0, m_taken = 0, m_stored = 0;
  bool m_ending = false, m_failed = false;
};

struct PipelineJob {
  std::vector<std::unique_ptr<PointerKernel>>* kernels = nullptr;  // [k]
  RunQueue* queue = nullptr;
};

void runPointerRuns(int k, void* context) {
  PipelineJob& job = *static_cast<PipelineJob*>(context);
  PointerKernel& kernel = *(*job.kernels)[k];
  while (Run* run = job.queue->take()) {
    const Block& b = *run->block;
    try {
      const Piece& p = b.pieces[run->piece];
      const std::uint8_t* bytes = b.bytes.data() + p.offset;
      kernel.scan(bytes, p.base, bytes + p.first + run->begin * p.unit, run->end - run->begin, p.unit,
                  [&](const PointerHit& h) { run->hits.push_back(h); });
    } catch (...) {
      job.queue->fail();
      throw;
    }
    job.queue->done(*run);
  }
}

void storeHit(const PointerHit& h, std::uint32_t num, const std::string& name) {
  const auto& t = SearchPatternTable;
  StoreFoundAddress(h.Base, PointerPassValue, t.PatternType[1], t.PatternSize[1], num, name, h.Level,
                    &h.Offsets, t.PatternEncoding[1]);
}

class PointerWalk {
 public:
  // Blocks in flight: a few of the largest size, and more small ones for the
  // many small regions of a process, so that a slow run in an old block does
  // not leave the driver without a free block while the workers run dry.
  static constexpr int kLargeBlocks = 6, kSmallBlocks = 32;
  static constexpr std::uint32_t kSmallBlockSize = 65536;

  PointerWalk(ScanPass& pass, const PointerPlan& plan, ScanWorkers* workers)
      : m_pass(pass), m_plan(plan), m_workers(workers && workers->count() > 1 ? workers : nullptr), m_alone(plan),
        m_queue(4096) {
    if (m_workers)
      for (int k = 0; k <= m_workers->count(); ++k)
        m_shared.push_back(k ? std::make_unique<PointerKernel>(plan, true) : nullptr);
  }

  void walk() {
    AllocScanBuffers();
    const bool files = m_pass.Settings().FilesMode();
    // Blocks start small and double while they take under a second, so the
    // progress window answers soon even when the first pointers lead deep.
    m_chunk = kBuild64 ? 1024u : ScanBlockSize;
    m_growing = kBuild64;
    PipelineJob job{&m_shared, &m_queue};
    if (m_workers) {
      // The blocks stay from pass to pass, as the scan buffer does: memory
      // new to the process costs a page fault per page, more than a short
      // pass searches.
      static std::vector<std::unique_ptr<Block>> blocks;
      blocks.resize(kLargeBlocks + kSmallBlocks);
      const std::uint32_t large = std::max<std::uint32_t>(ScanBlockSize, 1024u);
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) blocks[i] = std::make_unique<Block>();
        blocks[i]->bytes.resize((i < kLargeBlocks ? large : std::min(large, kSmallBlockSize)) + 16u);
        m_free.push_back(blocks[i].get());
      }
      m_workers->startBlock(runPointerRuns, &job);
    }
    try {
      for (const TypeMapProcess& r : ScanRegions) {
        CurrentRegion = &r;
        if (files) {
          const TRegionFileRef ref{r.FileName, r.Addr};
          if (!OpenRegionFile(&ref)) continue;
        }
        bool goOn = walkRegion(r);
        // A file's blocks are done before the next file opens.
        if (goOn && files && m_workers) goOn = drain(0);
        if (files) CloseTargetFile();
        if (!goOn) break;
      }
      if (m_workers && !m_stopped && (!m_open || publishOpen())) drain(0);
    } catch (...) {
      if (m_workers) {
        m_queue.end(true);
        try {
          m_workers->finishBlock();
        } catch (...) {
        }
      }
      CurrentRegion = nullptr;
      throw;
    }
    if (m_workers) {
      m_queue.end(m_stopped);
      m_workers->finishBlock();  // raises a worker's failure
    }
    CurrentRegion = nullptr;
  }

 private:
  bool walkRegion(const TypeMapProcess& r) {
    const std::uint32_t w = m_plan.Width;
    RegionFileName = r.FileName;
    RegionOffset = 0;
    ModuleRelative = KeepNumbers && !m_pass.Settings().FilesMode() && m_pass.Settings().ModuleAddressing && r.Num > 0;
    std::uint32_t started = ScanTickCount();
    while (RegionOffset < r.Size) {
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_chunk, r.Size - RegionOffset));
      if (want < w) break;
      if (PointerBlockHook) PointerBlockHook(want);
      Block* block = nullptr;
      std::uint8_t* into = ScanBuffer;
      // The rest of a region that fits a small block joins the block being
      // filled (once blocks have stopped growing; a file's blocks are done
      // before the next file opens).
      const bool joins = m_workers && !m_growing && !m_pass.Settings().FilesMode() && want <= kSmallBlockSize &&
                         want == r.Size - RegionOffset;
      if (joins) {
        if (m_open && m_open->used + want + 16u > m_open->bytes.size() && !publishOpen()) return false;
        if (!m_open) {
          // A large block if one is free: more pieces a hand-over.
          while (!(m_open = freeBlock(ScanBlockSize)) && !(m_open = freeBlock(want)))
            if (!storeOldest()) return false;
          m_free.erase(std::find(m_free.begin(), m_free.end(), m_open));
          m_open->pieces.clear();
          m_open->used = 0;
          m_open->span = 0;
          m_open->started = started;
          m_open->growth = false;
        }
        block = m_open;
        into = block->bytes.data() + block->used;
      } else if (m_workers) {
        // The pieces read before go first.
        if (m_open && !publishOpen()) return false;
        // A free block that holds want bytes, storing what is done until one is.
        while (!(block = freeBlock(want)))
          if (!storeOldest()) return false;
        into = block->bytes.data();
      }
      const SourceBlock b = m_pass.ReadBlock(r.Addr + RegionOffset, into, want);
      // A short block is not searched: the rest of the region is skipped.
      if (b.Count != want) return !m_pass.Stopping();
      const std::uint64_t span = want - w + 1;
      const std::uint64_t advance = std::min(AlignmentAdvance(r.Addr + RegionOffset, m_pass.Settings().AddressType), span);
      const auto unit = static_cast<std::uint32_t>(AddressUnit);
      const std::uint64_t positions = span - advance;
      const std::uint64_t count = (positions + unit - 1) / unit;
      const std::uint64_t base = r.Addr + RegionOffset - (ModuleRelative ? r.AddrModule : 0);
      RegionOffset += span;
      if (joins) {
        block->pieces.push_back(Piece{block->used, base, advance, count, unit, r.Num, &r.FileName});
        block->used += (want + 16u + 15u) & ~std::size_t(15);
        block->span += span;
      } else if (m_workers) {
        m_free.erase(std::find(m_free.begin(), m_free.end(), block));
        block->pieces.assign(1, Piece{0, base, advance, count, unit, r.Num, &r.FileName});
        block->used = want;
        block->span = span;
        block->started = started;
        block->growth = m_growing;
        publish(*block);
        if (!m_growing) {
          // Store what is done meanwhile, so the queue keeps moving.
          if (!drain(m_queue.capacity() / 2)) return false;
        } else if (!drain(0)) {
          // While blocks grow, each is timed alone.
          return false;
        }
      } else {
        if (count > 0)
          m_alone.scan(ScanBuffer, base, ScanBuffer + advance, count, unit,
                       [&](const PointerHit& h) { storeHit(h, r.Num, r.FileName); });
        grow(started);
        ScanProgressStep(span);
        if (m_pass.Stopping()) return false;
      }
      started = ScanTickCount();
    }
    return true;
  }

  // The smallest free block that holds want bytes (and 16 more), or null.
  Block* freeBlock(std::uint32_t want) const {
    Block* best = nullptr;
    for (Block* b : m_free)
      if (b->bytes.size() >= std::size_t(want) + 16u && (!best || b->bytes.size() < best->bytes.size())) best = b;
    return best;
  }

  void grow(std::uint32_t started) {
    if (!m_growing) return;
    if (ScanTickCount() - started < 1000) {
      m_chunk *= 2;
      if (m_chunk >= ScanBlockSize) {
        m_chunk = ScanBlockSize;
        m_growing = false;
      }
    } else {
      m_growing = false;
    }
  }

  // The fewest positions of a run: a run is taken and stored under the
  // queue's lock, and runs of a few positions (a small mapping's block cut
  // into 128ths) cost the workers more in that lock than in searching.
  static constexpr std::uint64_t kMinRunPositions = 512;

  void publish(Block& b) {
    const auto n = static_cast<std::uint64_t>(m_workers->count());
    auto perRun = [&](const Piece& p) { return std::max(kMinRunPositions, p.count / (n * 32)); };
    // Nothing to search: one empty run, so that the piece is done in its turn.
    b.runsLeft = 0;
    for (const Piece& p : b.pieces) b.runsLeft += std::max<std::uint64_t>(1, (p.count + perRun(p) - 1) / perRun(p));
    for (std::uint32_t k = 0; k < b.pieces.size(); ++k) {
      const Piece& p = b.pieces[k];
      std::uint64_t begin = 0;
      do {
        while (!m_queue.room())
          if (!storeOldest()) return;
        begin = m_queue.publish(&b, k, begin, p.count, perRun(p));
      } while (begin < p.count);
    }
  }

  // Hands the pieces read into the block being filled over; false when the
  // pass stops.
  bool publishOpen() {
    Block* b = std::exchange(m_open, nullptr);
    if (b->pieces.empty()) {
      m_free.push_back(b);
      return true;
    }
    publish(*b);
    return !m_stopped && drain(m_queue.capacity() / 2);
  }

  // Stores finished runs in order until at most `keep` are pending (0: all);
  // false when the pass stops.
  bool drain(std::size_t keep) {
    while (m_queue.pending() > keep)
      if (!storeOldest()) return false;
    return true;
  }

  // Waits for the oldest run and stores its chains; a block whose last run
  // was stored moves the progress on and is free again. False when the pass
  // stops (or a worker failed: finishBlock raises it).
  bool storeOldest() {
    if (m_stopped) return false;
    Run* run = m_queue.oldest();
    if (!run) {
      m_stopped = true;
      return false;
    }
    Block& b = *run->block;
    const Piece& p = b.pieces[run->piece];
    for (const PointerHit& h : run->hits) storeHit(h, p.num, *p.name);
    m_queue.stored();
    if (--b.runsLeft > 0) return true;
    if (b.growth) grow(b.started);
    m_free.push_back(&b);
    ScanProgressStep(b.span);
    if (m_pass.Stopping()) {
      m_stopped = true;
      return false;
    }
    return true;
  }

  ScanPass& m_pass;
  const PointerPlan& m_plan;
  ScanWorkers* m_workers;
  PointerKernel m_alone;
  std::vector<std::unique_ptr<PointerKernel>> m_shared;
  RunQueue m_queue;
  std::vector<Block*> m_free;
  Block* m_open = nullptr;  // small pieces read, not handed over yet
  std::uint32_t m_chunk = 1024;
  bool m_growing = false;
  bool m_stopped = false;
};

// The most the maps of the windows that lead on may take (one bit per place
// of a pointer and depth); a search that would need more runs without them.
constexpr std::size_t kReachMapBytes = kBuild64 ? std::size_t(256) << 20 : std::size_t(64) << 20;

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
  PrepareSearchValues(0, 0, "1", "", true, TInputBase::Decimal);
  if (t.PatternCount == 0) return ReportNoValueType(LanText(23));
  PointerPassType = t.PatternType[1];
  PointerPassEncoding = t.PatternEncoding[1];
  PointerPassSize = t.PatternSize[1];
  CountTextChars();
  PointerPassWidth = static_cast<std::uint16_t>(t.MaxPatternSize);

  PrepareSearchValues(11, 0, std::string(ValueText), "", true, TypedInputBase());
  if (t.PatternCount == 0) return ReportInvalidValue(LanText(23), "Pointer", ValueText);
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
  plan.FollowLimit = PointerFollowLimit(Target64Bit);
  // The pass's own copy of the map it follows pointers into, in address
  // order. A file holds no memory map: its pointers are not followed.
  TRegionList follow = settings.FilesMode() ? TRegionList{} : emulator ? ScanRegions : MemoryMap;
  std::stable_sort(follow.begin(), follow.end(),
                   [](const TypeMapProcess& a, const TypeMapProcess& b) { return a.Addr < b.Addr; });
  plan.Follow = &follow;
  plan.Source = &pass.Source();
  PointerPageCache pages(pass.Source(), kBuild64 ? 16384 : 1024);
  plan.Pages = &pages;
  PointerLastWindows lastWindows;
  plan.LastWindows = &lastWindows;
  plan.LevelBufferSize = ScanAreaSize;
  // The fast-mode cache keeps at most the megabytes the user chose.
  static PointerCache cache;
  cache.clear(std::size_t(Settings.FastPointerSize) << 20);
  plan.Cache = fast ? &cache : nullptr;
  PointerReach reach;

  pass.BeginValuePass(PointerPassWidth);
  t.MinPatternSize = t.MaxPatternSize = width;
  OffsetLevels = plan.LevelTo;
  OffsetWidth = plan.MaxOffset > 65535 ? 4 : 2;
  try {
    pass.RunFirstPass(true, [&](ScanWorkers* workers) {
      if (!gWithoutReachMaps && reach.build(plan, ScanRegions, workers, kReachMapBytes)) plan.Reach = &reach;
      PointerWalk walk(pass, plan, workers);
      walk.walk();
    });
  } catch (...) {
    cache.clear();
    throw;
  }
  cache.clear();
}
