#include "scan/signature_rescan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/main_timers.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/testing.h"
#include "core/text_util.h"
#include "scan/block_scan.h"
#include "scan/exact_kernels_impl.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_pass.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "scan/signature_hits.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool wildcard(char c) { return c == 'X' || c == 'x' || c == '?'; }

std::uint32_t now() { return static_cast<std::uint32_t>(testing_hooks::RegionClock()); }

// The rescan's own pattern table: a search's patterns stay as they were, so a
// rescan between two passes of a search changes nothing for the next one.
TSearchPatternTable& rescanTable() {
  static TSearchPatternTable t;
  return t;
}

// The patterns whose signature has `wanted` first, each group in its order
// (so the first signature of the table still wins a place two match);
// returns how many have it.
std::uint64_t partition(TSearchPatternTable& t, std::vector<tSignature*>& refs, std::uint64_t count,
                        bool (*wanted)(const tSignature&)) {
  static TSearchPatternTable scratch;
  std::vector<std::uint64_t> order;
  for (std::uint64_t j = 1; j <= count; ++j)
    if (wanted(*refs[j])) order.push_back(j);
  const std::uint64_t n = order.size();
  for (std::uint64_t j = 1; j <= count; ++j)
    if (!wanted(*refs[j])) order.push_back(j);
  bool moved = false;
  for (std::uint64_t i = 0; i < count; ++i) moved = moved || order[i] != i + 1;
  if (!moved) return n;
  std::vector<tSignature*> oldRefs(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(count) + 1);
  for (std::uint64_t j = 1; j <= count; ++j) {
    scratch.PatternSize[j] = t.PatternSize[j];
    std::memcpy(scratch.PatternBytes[j], t.PatternBytes[j], t.PatternSize[j]);
    std::memcpy(scratch.PatternMask[j], t.PatternMask[j], t.PatternSize[j]);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t from = order[i], to = i + 1;
    t.PatternSize[to] = scratch.PatternSize[from];
    std::memcpy(t.PatternBytes[to], scratch.PatternBytes[from], scratch.PatternSize[from]);
    std::memcpy(t.PatternMask[to], scratch.PatternMask[from], scratch.PatternSize[from]);
    refs[to] = oldRefs[from];
  }
  return n;
}

bool usableHere(const tSignature& s) { return s.UseInBlock; }
bool notFound(const tSignature& s) { return s.Addr == 0; }

// Settings a region build reads, saved and put back around it.
struct SavedAreaSettings {
  std::uint8_t dw, dr, cw, cr, guarded, hidden, system, shared, staticOnly, moduleAddressing;
  std::uint32_t regionCount;
  std::uint64_t regionTotal;
  SavedAreaSettings()
      : dw(Settings.AreaDataWritable), dr(Settings.AreaDataReadOnly), cw(Settings.AreaCodeWritable),
        cr(Settings.AreaCodeReadOnly), guarded(Settings.AreaGuarded), hidden(Settings.AreaHidden),
        system(Settings.AreaSystem), shared(Settings.AreaShared), staticOnly(Settings.StaticAddressOnly),
        moduleAddressing(Settings.ModuleAddressing), regionCount(RegionCount), regionTotal(RegionTotal) {}
  ~SavedAreaSettings() {
    Settings.AreaDataWritable = dw;
    Settings.AreaDataReadOnly = dr;
    Settings.AreaCodeWritable = cw;
    Settings.AreaCodeReadOnly = cr;
    Settings.AreaGuarded = guarded;
    Settings.AreaHidden = hidden;
    Settings.AreaSystem = system;
    Settings.AreaShared = shared;
    Settings.StaticAddressOnly = staticOnly;
    Settings.ModuleAddressing = moduleAddressing;
    // The next search's progress total is that of its own regions.
    RegionCount = regionCount;
    RegionTotal = regionTotal;
  }
};

struct ShareJob {
  const ExactKernelPlan* plan;
  const std::uint8_t* first;
  std::uint64_t count;
  const std::uint8_t* const* lastPos;
  int workers;
  std::vector<SignatureHit>* hits;  // [k]
};

void runSignatureShare(int k, void* context) {
  const ShareJob& job = *static_cast<const ShareJob*>(context);
  const std::uint64_t begin = job.count * static_cast<std::uint64_t>(k - 1) / job.workers;
  const std::uint64_t end = job.count * static_cast<std::uint64_t>(k) / job.workers;
  std::vector<SignatureHit>& hits = job.hits[k];
  hits.clear();
  if (end <= begin) return;
  SignatureCollectSink sink{hits};
  RunExactKernel(*job.plan, KernelShare{job.first + begin, end - begin, 1, job.lastPos}, sink);
}

// Pattern j's last start in a block of got bytes at buffer, for the table's
// first `count` patterns.
void lastStarts(const TSearchPatternTable& t, std::uint64_t count, const std::uint8_t* buffer, std::uint64_t got,
                const std::uint8_t** lastPos) {
  for (std::uint64_t j = 1; j <= count; ++j)
    lastPos[j] = got >= t.PatternSize[j] ? buffer + got - t.PatternSize[j] : nullptr;
}

// The blocks of small regions (a process's many mappings of a page or two),
// read one after the other into one buffer and handed to the workers
// together: a hand-over a block cost more than the scan of a page or two.
// Each piece keeps its own base and end; the workers share the positions of
// all of them, lowest first, so the hits come back in address order as one
// block's do. Every piece of one hand-over is scanned for the same patterns
// (the table's first `usable`), as its region's own block would have been.
class JoinedPieces;
struct JoinedJob {
  const ExactKernelPlan* plan;
  const TSearchPatternTable* table;
  const JoinedPieces* pieces;
  std::uint64_t usable;  // the pieces' patterns: the table's first ones
  int workers;
  std::vector<SignatureHit>* hits;  // [k]
};

class JoinedPieces {
 public:
  struct Piece {
    std::size_t offset = 0;   // of its bytes in the buffer
    std::uint64_t got = 0;    // bytes read there, zeros after them
    std::uint64_t span = 0;   // positions scanned
    std::uint64_t base = 0;   // the address of its first byte
    std::uint64_t before = 0; // positions of the pieces before it
  };
  // Blocks of fewer bytes are joined; the workers get the pieces once they
  // hold this many positions a worker.
  static constexpr std::size_t kBelow = 65536;
  static constexpr std::size_t kPerWorker = std::size_t(256) << 10;

  void size(int workers) {
    m_workers = workers;
    m_most = std::size_t(2) * (static_cast<std::size_t>(workers) * kPerWorker + kBelow);
  }
  bool empty() const { return m_pieces.empty(); }
  bool full() const {
    return m_positions >= kPerWorker * static_cast<std::uint64_t>(m_workers) || m_used + kBelow + kPad > m_most;
  }
  std::uint64_t positions() const { return m_positions; }
  const std::vector<Piece>& pieces() const { return m_pieces; }
  const std::uint8_t* bytes(const Piece& p) const { return m_bytes.data() + p.offset; }
  // Where the next piece is read (room for fewer than kBelow bytes and the
  // zeros after them, unless full()).
  std::uint8_t* next() {
    // Grown as pieces come: a rescan of a few small regions takes no more.
    if (m_bytes.size() < m_used + kBelow + kPad)
      m_bytes.resize(std::max(m_used + kBelow + kPad, std::min(2 * m_bytes.size(), m_most)));
    return m_bytes.data() + m_used;
  }
  void add(std::uint64_t got, std::uint64_t span, std::uint64_t base) {
    m_pieces.push_back(Piece{m_used, got, span, base, m_positions});
    m_used += (static_cast<std::size_t>(got) + kPad + 15) & ~std::size_t(15);
    m_positions += span;
  }
  void clear() {
    m_pieces.clear();
    m_used = 0;
    m_positions = 0;
  }

  // While the workers scan the pieces.
  ExactKernelPlan plan;
  JoinedJob job{};

 private:
  // The zeros after a piece's bytes.
  static constexpr std::size_t kPad = 32;
  std::vector<std::uint8_t> m_bytes;
  std::vector<Piece> m_pieces;
  std::size_t m_used = 0, m_most = 0;
  std::uint64_t m_positions = 0;
  int m_workers = 1;
};

// Worker k's share of the joined pieces' positions, each piece scanned up
// to its own end.
void runJoinedShare(int k, void* context) {
  const JoinedJob& job = *static_cast<const JoinedJob*>(context);
  const std::uint64_t count = job.pieces->positions();
  const std::uint64_t begin = count * static_cast<std::uint64_t>(k - 1) / job.workers;
  const std::uint64_t end = count * static_cast<std::uint64_t>(k) / job.workers;
  std::vector<SignatureHit>& hits = job.hits[k];
  hits.clear();
  SignatureCollectSink sink{hits};
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
  for (const JoinedPieces::Piece& p : job.pieces->pieces()) {
    if (p.before >= end) break;
    if (p.before + p.span <= begin) continue;
    const std::uint64_t lo = std::max(begin, p.before) - p.before;
    const std::uint64_t hi = std::min(end, p.before + p.span) - p.before;
    const std::uint8_t* bytes = job.pieces->bytes(p);
    lastStarts(*job.table, job.usable, bytes, p.got, lastPos);
    RunExactKernel(*job.plan, KernelShare{bytes + lo, hi - lo, 1, lastPos}, sink);
  }
}

}  // namespace

bool SignaturePattern(const std::string& text, std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& mask) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '_' && c != 'H' && c != 'h') clean += c;
  if (clean.size() % 2) clean = "0" + clean;
  const std::size_t n = clean.size() / 2;
  bytes.assign(n, 0);
  mask.assign(n, 0);
  if (n == 0 || n > kPatternBytes) return false;
  bool anyCompared = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char hi = clean[2 * i], lo = clean[2 * i + 1];
    if (wildcard(hi) || wildcard(lo)) {
      mask[i] = 1;
      // The other half must still be a digit or a wildcard.
      if ((!wildcard(hi) && hexDigit(hi) < 0) || (!wildcard(lo) && hexDigit(lo) < 0)) return false;
      continue;
    }
    const int a = hexDigit(hi), b = hexDigit(lo);
    if (a < 0 || b < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(a * 16 + b);
    anyCompared = true;
  }
  return anyCompared;
}

bool SignatureWantsRegion(const tSignature& s, const TypeMapProcess& r) {
  bool use = (r.AreaDataWritable && s.AreaDataWritable) || (r.AreaDataReadOnly && s.AreaDataReadOnly) ||
             (r.AreaCodeWritable && s.AreaCodeWritable) || (r.AreaCodeReadOnly && s.AreaCodeReadOnly) ||
             (r.AreaHidden && s.AreaHidden);
  if (r.AreaGuarded && !s.AreaGuarded) use = false;
  if (r.AreaSystem && !s.AreaSystem) use = false;
  if (r.AreaShared && !s.AreaShared) use = false;
  if (!r.StaticAddress && s.StaticAddressOnly) use = false;
  if (use && s.StaticAddressOnly && !s.ModuleName.empty()) {
    if (s.ModuleNameLower == ".exe") {
      // Linux executables have no ".exe": the name means the main executable.
      const bool exe = r.FileNameLower.size() > 4 && r.FileNameLower.ends_with(".exe");
      const bool main = MainModule && !r.FileNameLower.empty() && r.FileNameLower == MainModule->NameLOWER;
      use = exe || main;
    } else {
      use = r.FileNameLower == s.ModuleNameLower;
    }
  }
  return use;
}

void RescanSignatures(std::vector<tSignature>& list, bool OnlyAuto) {
  if (PassRunning()) return;
  SignatureScanTimes[0] = SignatureScanTimes[1] = now();
  TSearchPatternTable& t = rescanTable();
  t.PatternCount = 0;
  t.PatternElements = 1;
  std::vector<tSignature*> refs(kMaxPatterns + 1, nullptr);
  // The region options of the taken signatures.
  bool dw = false, dr = false, cw = false, cr = false, guarded = false, hidden = false, system = false,
       shared = false, staticOnly = true, moduleFacts = false;
  std::string moduleFilter;
  std::vector<std::uint8_t> bytes, mask;
  for (tSignature& s : list) {
    if (s.Addr != 0 || (OnlyAuto && !s.Auto)) continue;
    // Past the table's room the rest wait for the next rescan.
    if (t.PatternCount >= kMaxPatterns) break;
    if (!SignaturePattern(s.HEXSequence, bytes, mask)) continue;
    const std::uint64_t p = ++t.PatternCount;
    t.PatternType[p] = 1;
    t.PatternRound[p] = 0;
    t.PatternEncoding[p] = 0;
    t.PatternSize[p] = bytes.size();
    std::memcpy(t.PatternBytes[p], bytes.data(), bytes.size());
    std::memcpy(t.PatternMask[p], mask.data(), mask.size());
    refs[p] = &s;
    dw = dw || s.AreaDataWritable;
    dr = dr || s.AreaDataReadOnly;
    cw = cw || s.AreaCodeWritable;
    cr = cr || s.AreaCodeReadOnly;
    guarded = guarded || s.AreaGuarded;
    hidden = hidden || s.AreaHidden;
    system = system || s.AreaSystem;
    shared = shared || s.AreaShared;
    staticOnly = staticOnly && s.StaticAddressOnly;
    if (p == 1)
      moduleFilter = s.ModuleNameLower;
    else if (moduleFilter != s.ModuleNameLower)
      moduleFilter.clear();
    moduleFacts = moduleFacts || s.StaticAddressOnly || !s.AreaSystem || !s.AreaShared;
  }
  if (t.PatternCount == 0) return;

  ScanPass pass;
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
  const TRegionList* regions = &ScanRegions;
  if (!settings.FilesMode()) {
    SavedAreaSettings saved;
    Settings.AreaDataWritable = dw;
    Settings.AreaDataReadOnly = dr;
    Settings.AreaCodeWritable = cw;
    Settings.AreaCodeReadOnly = cr;
    Settings.AreaGuarded = guarded;
    Settings.AreaHidden = hidden;
    Settings.AreaSystem = system;
    Settings.AreaShared = shared;
    Settings.StaticAddressOnly = staticOnly;
    Settings.ModuleAddressing = 0;
    // ".exe" is no file name on Linux: the filter would leave nothing.
    const std::string filter = moduleFilter == ".exe" ? std::string() : moduleFilter;
    BuildRegionList(SignatureRegions, MemoryMap, true, false, kRangeWhole, moduleFacts, staticOnly, filter, system,
                    shared, true, false, false);
    regions = &SignatureRegions;
  } else {
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j) refs[j]->UseInBlock = true;
  }
  std::uint64_t total = 0;
  for (const TypeMapProcess& r : *regions) total += r.Size;

  std::uint64_t minSize = t.PatternSize[1], maxSize = t.PatternSize[1];
  for (std::uint64_t j = 2; j <= t.PatternCount; ++j) {
    minSize = std::min(minSize, t.PatternSize[j]);
    maxSize = std::max(maxSize, t.PatternSize[j]);
  }
  // The automatic rescan runs inside a module lookup: the step shown keeps
  // its count and error list; only the status line tells the progress.
  const std::uint32_t shownCount = FoundCount;
  if (OnlyAuto) {
    // What InitScanCounters does for a pass, less the step's count and lines.
    ScanStopped = false;
    PauseTimers();
    SetScanPriority();
    pass.Source().resetBlockCache();
  } else {
    BeginScanDisplay(total, settings.EconomizeDiskSpace, false, true);
  }
  // Its own clock: the time and speed shown are this walk's, not those of
  // the pass that ran last.
  PassStartTick = ScanTickCount();
  const int n = settings.ThreadCount;
  ScanWorkers& workers = pass.Workers();
  if (n > 1) workers.start(n, WorkerPriorityOf(settings.PriorityClass));
  std::vector<SignatureHit> hits[kMaxScanWorkers + 1];
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
  AllocScanBuffers();
  std::uint64_t scanned = 0, found = 0;
  int shownPercent = 0;
  bool done = false;
  const bool files = settings.FilesMode();
  std::uint64_t left = t.PatternCount;  // patterns not found yet, at the front
  plat::ProcessHandle::UntouchedRuns untouchedRuns;
  // The signatures of the current region first; how many there are.
  std::uint64_t usable = 0;
  auto choose = [&] {
    if (files) return left;
    return partition(t, refs, left, usableHere);
  };
  // Memory the target never touched holds zeros only: where no usable
  // signature matches zeros only, the places whose every signature lies
  // inside such a run are passed over unread.
  auto matchesZerosOnly = [&] {
    for (std::uint64_t j = 1; j <= usable; ++j) {
      bool zeros = true;
      for (std::uint64_t i = 0; i < t.PatternSize[j] && zeros; ++i)
        zeros = t.PatternMask[j][i] != 0 || t.PatternBytes[j][i] == 0;
      if (zeros) return true;
    }
    return false;
  };
  bool passOver = false;
  // Found ones leave the table at once; the current region's signatures
  // come first again.
  auto foundSome = [&](std::uint64_t foundHere) {
    found += foundHere;
    if (foundHere == 0) return;
    left = partition(t, refs, left, notFound);
    t.PatternCount = left;
    done = left == 0;
    usable = choose();
    passOver = !files && !matchesZerosOnly();
  };
  // The small blocks joined for the workers: the driver reads into one set
  // while the workers scan the other. The table stays as it is while a
  // piece waits (each is scanned for its first pendingUsable patterns, as
  // its region's own block would be); what they found is applied in address
  // order, and the found ones leave the table once no piece waits.
  // Kept from rescan to rescan, as the scan buffer is: the reads land in
  // memory already the process's, and two sets stay within the cache.
  static JoinedPieces sets[2];
  int filling = 0;
  bool inFlight = false;
  std::uint64_t pendingUsable = 0, foundPending = 0;
  for (JoinedPieces& set : sets) {
    set.clear();
    if (n > 1) set.size(workers.count());
  }
  // A failure while the workers scan a set waits for them before their
  // hits' lists go.
  struct FlightEnd {
    ScanWorkers& workers;
    const bool& inFlight;
    ~FlightEnd() {
      if (!inFlight) return;
      try {
        workers.finishBlock();
      } catch (...) {
      }
    }
  } flightEnd{workers, inFlight};
  auto pending = [&] { return inFlight || !sets[filling].empty(); };
  auto finishFlight = [&] {
    if (!inFlight) return;
    inFlight = false;
    JoinedPieces& set = sets[1 - filling];
    workers.finishBlock();
    std::vector<SignatureHit>& all = hits[0];
    all.clear();
    for (int k = 1; k <= workers.count(); ++k) all.insert(all.end(), hits[k].begin(), hits[k].end());
    const SignatureHit* h = all.data();
    const SignatureHit* const hitsEnd = all.data() + all.size();
    for (const JoinedPieces::Piece& p : set.pieces()) {
      const std::uint8_t* bytes = set.bytes(p);
      const SignatureHit* from = h;
      while (h != hitsEnd && h->pos < bytes + p.span) ++h;
      lastStarts(t, pendingUsable, bytes, p.got, lastPos);
      foundPending += ApplySignatureHits(from, h, refs.data(), bytes, p.base, lastPos);
    }
    set.clear();
  };
  // wait (and after a find): until no piece waits.
  auto handOver = [&](bool wait) {
    finishFlight();
    JoinedPieces& set = sets[filling];
    if (!set.empty()) {
      set.plan = PlanExactKernel(t, ExactFamily::Signatures, 0);
      set.job = JoinedJob{&set.plan, &t, &set, pendingUsable, workers.count(), hits};
      workers.startBlock(runJoinedShare, &set.job);
      inFlight = true;
      filling = 1 - filling;
    }
    if (!wait && foundPending == 0) return;
    finishFlight();
    t.PatternCount = left;
    foundSome(std::exchange(foundPending, 0));
  };
  for (const TypeMapProcess& r : *regions) {
    if (done) break;
    CurrentRegion = &r;
    if (files) {
      const TRegionFileRef ref{r.FileName, r.Addr};
      if (!OpenRegionFile(&ref)) continue;
    }
    RegionOffset = 0;
    ModuleRelative = false;
    if (!files)
      for (std::uint64_t j = 1; j <= left; ++j) refs[j]->UseInBlock = SignatureWantsRegion(*refs[j], r);
    // Pieces of earlier regions were read for other signatures: scanned
    // first.
    if (pending()) {
      bool same = true;
      for (std::uint64_t j = 1; j <= left && same; ++j) same = refs[j]->UseInBlock == (j <= pendingUsable);
      if (!same) handOver(true);
      if (done) break;
    }
    usable = choose();
    passOver = !files && !matchesZerosOnly();
    while (r.Size >= minSize && usable > 0) {
      if (!sets[filling].empty() && sets[filling].full()) {
        handOver(false);
        if (done) break;
        continue;
      }
      if (passOver) {
        const std::uint64_t at = r.Addr + RegionOffset;
        const std::uint64_t untouchedTo = pass.Source().untouchedEnd(at, r.Addr + r.Size);
        if (untouchedTo >= at + maxSize) {
          const std::uint64_t skip = untouchedTo - maxSize + 1 - at;
          RegionOffset += skip;
          scanned += skip;
          if (!OnlyAuto) ScanProgressStep(skip);
          if (pass.Stopping()) {
            done = true;
            break;
          }
          if (RegionOffset >= r.Size) break;
          continue;
        }
      }
      const std::uint64_t want = std::min<std::uint64_t>(r.Size - RegionOffset, ScanBlockSize);
      if (want < minSize) break;
      // A small block waits for the workers with others; a large one is
      // scanned after them.
      const bool join = n > 1 && want < JoinedPieces::kBelow;
      if (!join && pending()) {
        handOver(true);
        if (done) break;
        continue;
      }
      std::uint8_t* const buffer = join ? sets[filling].next() : ScanBuffer;
      const SourceBlock b =
          passOver ? pass.ReadBlockLeavingUntouched(r.Addr + RegionOffset, buffer, static_cast<std::uint32_t>(want),
                                                    untouchedRuns)
                   : pass.ReadBlock(r.Addr + RegionOffset, buffer, static_cast<std::uint32_t>(want));
      const std::uint64_t read = std::min<std::uint64_t>(b.Count, want);
      std::uint64_t got = read;
      // The untouched runs were left unwritten: zeros where the scan reaches
      // them, and the block ends before one that no signature can span
      // (the walk passes over it next).
      bool cut = false;
      if (passOver)
        for (const auto& [from, to] : untouchedRuns) {
          const std::uint64_t f = from - (r.Addr + RegionOffset);
          if (f >= got) break;
          if (f > 0 && to - from >= maxSize && f + maxSize - 1 <= got) {
            std::memset(buffer + f, 0, maxSize - 1);
            got = f + maxSize - 1;
            cut = true;
            break;
          }
          std::memset(buffer + f, 0, std::min(to - from, got - f));
        }
      std::memset(buffer + got, 0, 16);
      const bool last = !cut && (b.RegionEnd || read < want);
      const std::uint64_t width = last ? minSize : maxSize;
      if (got < width) break;
      const std::uint64_t span = got - width + 1;
      const std::uint64_t base = r.Addr + RegionOffset;
      if (join) {
        if (!pending()) pendingUsable = t.PatternCount = usable;
        sets[filling].add(got, span, base);
      } else {
        lastStarts(t, usable, ScanBuffer, got, lastPos);
        // The block tests the usable patterns only.
        t.PatternCount = usable;
        const ExactKernelPlan plan = PlanExactKernel(t, ExactFamily::Signatures, 0);
        std::uint64_t foundHere = 0;
        if (n > 1 && span >= kWorkerMinSpan) {
          ShareJob job{&plan, ScanBuffer, span, lastPos, workers.count(), hits};
          workers.runBlock(runSignatureShare, &job);
          // Worker order is address order: each signature takes its first place.
          for (int k = 1; k <= workers.count(); ++k)
            foundHere += ApplySignatureHits(hits[k], refs.data(), ScanBuffer, base, lastPos);
        } else {
          hits[1].clear();
          SignatureCollectSink sink{hits[1]};
          RunExactKernel(plan, KernelShare{ScanBuffer, span, 1, lastPos}, sink);
          foundHere = ApplySignatureHits(hits[1], refs.data(), ScanBuffer, base, lastPos);
        }
        t.PatternCount = left;
        foundSome(foundHere);
      }
      RegionOffset += span;
      scanned += span;
      if (OnlyAuto) {
        const int percent = total ? static_cast<int>(std::lround(100.0 * static_cast<double>(scanned) /
                                                                 static_cast<double>(total)))
                                  : 100;
        if (percent > shownPercent) {
          shownPercent = percent;
          CurrentScanUi().setStatusText(LanText(647) + " " + std::to_string(percent) + "%");
        }
        CurrentScanUi().processEvents();
      } else {
        ScanProgressStep(span);
      }
      if (done || pass.Stopping()) {
        done = true;
        break;
      }
      if (read < want || RegionOffset >= r.Size) break;
    }
    if (files) CloseTargetFile();
  }
  handOver(true);
  CurrentRegion = nullptr;
  workers.stop();
  if (OnlyAuto) {
    EndScan();
  } else {
    FoundCount = static_cast<std::uint32_t>(found);
    ShowScanFinished(total, true);
  }
  // The step shown is still the one the grid shows.
  FoundCount = shownCount;
  SignatureScanTimes[1] = now();
}

namespace {
// The eight area flags of a signature, in the order of the mask's bits.
template <class Signature>
auto areaFlags(Signature& s) {
  return std::array{&s.AreaDataWritable, &s.AreaDataReadOnly, &s.AreaCodeWritable, &s.AreaCodeReadOnly,
                    &s.AreaShared,       &s.AreaSystem,       &s.AreaGuarded,      &s.AreaHidden};
}
}  // namespace

std::uint8_t SignatureAreaMask(const tSignature& s) {
  std::uint8_t m = 0;
  const auto flags = areaFlags(s);
  for (unsigned bit = 0; bit < flags.size(); ++bit)
    if (*flags[bit]) m = static_cast<std::uint8_t>(m | (1u << bit));
  return m;
}

void SetSignatureAreas(tSignature& s, std::uint8_t mask) {
  s.Regions = mask;
  const auto flags = areaFlags(s);
  for (unsigned bit = 0; bit < flags.size(); ++bit) *flags[bit] = (mask >> bit) & 1u;
}
