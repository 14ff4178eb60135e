#include "unknown/snapshot/snapshot_search.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/build_width.h"
#include "core/fpu.h"
#include "core/io_error.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/block_scan.h"
#include "scan/hit_rings.h"
#include "scan/hit_sinks.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_pass.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"
#include "scan/unread_ranges.h"
#include "unknown/snapshot/snapshot_compare.h"
#include "platform/file_util.h"

std::uint64_t (*SnapshotFreeSpaceHook)(const std::string& folder) = nullptr;

namespace {

using Holes = UnreadRanges;

constexpr std::uint64_t kPageSize = 4096;

[[noreturn]] void raiseErrno(int err) { throw EInOutError(EInOutError::FromErrno(err)); }

// A file of the work folder opened by descriptor; closed when it goes.
class WorkFile {
 public:
  WorkFile() = default;
  ~WorkFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  bool openRead(const std::string& path) {
    m_fd = plat::OpenNoFollow(path, O_RDONLY);
    if (m_fd >= 0) ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return m_fd >= 0;
  }
  void create(const std::string& path) {
    m_fd = plat::ReplaceWithPrivateFile(path);
    if (m_fd < 0) raiseErrno(errno);
  }
  void write(const void* data, std::size_t len) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (len > 0) {
      const ssize_t put = ::write(m_fd, p, len);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) raiseErrno(errno);
      if (put == 0) raiseErrno(ENOSPC);
      p += put;
      len -= static_cast<std::size_t>(put);
    }
  }
  void readAt(std::uint64_t offset, void* data, std::size_t len) const {
    auto* p = static_cast<std::uint8_t*>(data);
    while (len > 0) {
      const ssize_t got = ::pread(m_fd, p, len, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) raiseErrno(errno);
      if (got == 0) throw EInOutError(ioReadBeyondEnd);  // the snapshot shrank under the pass
      p += got;
      offset += static_cast<std::uint64_t>(got);
      len -= static_cast<std::size_t>(got);
    }
  }
  // Closes and reports a failed close (the last delayed write error).
  void close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) raiseErrno(errno);
  }

 private:
  int m_fd = -1;
};

// Reads stretches of the snapshot on a thread of its own, so that a chunk's
// snapshot bytes come in while the driver reads the target's.
class SnapshotReadAhead {
 public:
  explicit SnapshotReadAhead(const WorkFile& file) : m_file(file), m_thread([this] { loop(); }) {}
  ~SnapshotReadAhead() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_ending = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  SnapshotReadAhead(const SnapshotReadAhead&) = delete;
  SnapshotReadAhead& operator=(const SnapshotReadAhead&) = delete;

  void start(std::uint64_t at, std::uint8_t* buffer, std::size_t len) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_at = at;
      m_buffer = buffer;
      m_len = len;
      m_asked = true;
      m_done = false;
    }
    m_wake.notify_all();
  }
  // Waits for the read started last; raises its failure.
  void finish() {
    std::unique_lock<std::mutex> g(m_lock);
    m_wake.wait(g, [this] { return m_done; });
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
      m_wake.wait(g, [this] { return m_ending || m_asked; });
      if (m_ending) return;
      m_asked = false;
      const std::uint64_t at = m_at;
      std::uint8_t* buffer = m_buffer;
      const std::size_t len = m_len;
      g.unlock();
      std::exception_ptr error;
      try {
        m_file.readAt(at, buffer, len);
      } catch (...) {
        error = std::current_exception();
      }
      g.lock();
      m_error = error;
      m_done = true;
      m_wake.notify_all();
    }
  }

  const WorkFile& m_file;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::uint64_t m_at = 0;
  std::uint8_t* m_buffer = nullptr;
  std::size_t m_len = 0;
  bool m_asked = false, m_done = true, m_ending = false;
  std::exception_ptr m_error;
  std::thread m_thread;  // last: starts when everything it uses is there
};

std::uint64_t freeSpace(const std::string& folder) {
  if (SnapshotFreeSpaceHook) return SnapshotFreeSpaceHook(folder);
  struct statvfs st{};
  if (::statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;  // unknown: the writes will tell
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void removeFiles(std::initializer_list<const std::string*> paths) {
  for (const std::string* p : paths) ::unlink(p->c_str());
}

// --- The snapshot ---------------------------------------------------------------------

// Walks the regions into the open snapshot; false when the pass stopped.
bool writeSnapshot(ScanPass& pass, WorkFile& out, Holes& holes) {
  const bool files = pass.Settings().FilesMode();
  AllocScanBuffers();
  std::uint8_t* buffer = ScanBuffer;
  const std::uint64_t chunk = ScanBlockSize;
  std::uint64_t at = 0;  // file offset of the region's first byte
  for (const TypeMapProcess& r : ScanRegions) {
    CurrentRegion = &r;
    RegionFileName = r.FileName;
    if (files) {
      const TRegionFileRef ref{r.FileName, r.Addr};
      if (!OpenRegionFile(&ref)) continue;  // missing from the snapshot: the sieve refuses its size
    }
    bool stopped = false;
    for (std::uint64_t done = 0; done < r.Size;) {
      const auto len = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, r.Size - done));
      // Unreadable pages are passed over one at a time: the chunk's readable
      // pages after them are still read.
      for (std::uint32_t got = 0; got < len;) {
        const SourceBlock b = pass.ReadBlock(r.Addr + done + got, buffer + got, len - got);
        got += static_cast<std::uint32_t>(std::min<std::uint64_t>(b.Count, len - got));
        if (got >= len) break;
        const std::uint32_t skip = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(len - got, kPageSize - (r.Addr + done + got) % kPageSize));
        // Never the bytes of another address: zeros, and the range is listed.
        std::memset(buffer + got, 0, skip);
        const std::uint64_t from = at + done + got;
        if (!holes.empty() && holes.back().first + holes.back().second == from)
          holes.back().second += skip;
        else
          holes.emplace_back(from, skip);
        got += skip;
        if (pass.Stopping()) break;
      }
      out.write(buffer, len);
      done += len;
      ScanProgressStep(len);
      if (pass.Stopping()) {
        stopped = true;
        break;
      }
    }
    if (files) CloseTargetFile();
    at += r.Size;
    if (stopped) return false;
  }
  CurrentRegion = nullptr;
  return true;
}

void writeHoles(const std::string& path, const Holes& holes) {
  WorkFile f;
  f.create(path);
  const std::vector<std::uint8_t> records = EncodeUnreadRanges(holes);
  f.write(records.data(), records.size());
  f.close();
}

// --- The sieve ------------------------------------------------------------------------

// The entry list of the pass in SearchPatternTable; false when it is empty.
bool prepareEntries(tUnknownCondition code, std::string_view x, bool byByte) {
  auto& t = SearchPatternTable;
  if (byByte) {
    BuildByteList();
  } else {
    if (code <= 5) {
      BuildTypeList();
    } else {
      PrepareSearchValues(2, 0, x, "", false, TypedInputBase());
      // The arithmetic codes compare numbers only.
      std::uint64_t n = 0;
      for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
        if (!UnknownTypedId(t.PatternType[j])) continue;
        ++n;
        if (n == j) continue;
        t.PatternType[n] = t.PatternType[j];
        t.PatternSize[n] = t.PatternSize[j];
        t.PatternEncoding[n] = t.PatternEncoding[j];
        t.PatternRound[n] = t.PatternRound[j];
        std::memcpy(t.PatternBytes[n], t.PatternBytes[j], kPatternBytes);
      }
      t.PatternCount = n;
    }
    CountTextChars();
  }
  if (t.PatternCount == 0 || t.MaxPatternSize == 0) return false;
  std::uint64_t minSize = t.PatternSize[1];
  for (std::uint64_t j = 2; j <= t.PatternCount; ++j) minSize = std::min(minSize, t.PatternSize[j]);
  t.MinPatternSize = static_cast<std::uint32_t>(minSize);
  ValueWidth = static_cast<std::uint16_t>(std::min<std::uint32_t>(t.MaxPatternSize, 10));
  return true;
}

// One chunk: the current bytes, the snapshot's bytes and what the compare needs.
struct Chunk {
  std::vector<std::uint8_t> current, old;
  const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
  std::uint64_t ask = 0, got = 0, advance = 0;
  std::uint64_t first = 0, positions = 0, stepEnd = 0;
  std::uint64_t base = 0;
  bool compare = false;
  bool holed = false;  // the snapshot has unread bytes in it
  bool fewChanges = false;  // a condition that needs a change: few bytes differ
  std::uint64_t snapshotAt = 0;
};

// Worker k's share of a chunk: a contiguous run of positions, lowest to worker 1.
struct ShareJob {
  const SnapshotComparePlan* plan;
  SnapshotChunk chunk;
  BlockHits hits;
  std::uint64_t positions;
  int workers;
  OrderedDrain* drain;
};

void runShare(int k, void* context) {
  const ShareJob& job = *static_cast<const ShareJob*>(context);
  auto cut = [&](int i) {
    if (i >= job.workers) return job.positions;
    return (job.positions * static_cast<std::uint64_t>(i) / job.workers) & ~std::uint64_t(63);
  };
  const std::uint64_t from = cut(k - 1), to = cut(k);
  if (to > from) {
    RoundNearestScope nearest;
    RingSink<> sink{job.hits, k, *job.drain};
    CompareSnapshotPositions(*job.plan, job.chunk, from, to, sink);
  }
  job.drain->shareDone(k);
}

// Chunks with fewer positions are compared on the driver's thread.
constexpr std::uint64_t kWorkerMinPositions = 128;
// Stretches of differing bytes below which a chunk of a condition that needs
// a change is compared on the driver's thread.
constexpr std::uint64_t kFewChanges = 2048;

// The stretches of up to 8 bytes in which a and b differ, counted up to cap
// (one pass over the bytes that agree, a group of words at a time).
std::uint64_t countChanges(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t len, std::uint64_t cap) {
  std::uint64_t count = 0;
  for (std::uint64_t i = 0; count < cap;) {
    const std::uint64_t d = NextDifferingByte(a, b, i, len);
    if (d >= len) break;
    ++count;
    i = d + 8;
  }
  return count;
}

class SieveWalk {
 public:
  // threads: the workers to start when a chunk first needs them (1: none).
  SieveWalk(ScanPass& pass, const WorkFile& snapshot, const Holes& holes, const SnapshotComparePlan& plan,
            bool relative, int threads)
      : m_pass(pass), m_snapshot(snapshot), m_holes(holes), m_plan(plan), m_relative(relative), m_threads(threads) {
    const std::size_t size = std::size_t(ScanBlockSize) + 4096;
    for (Chunk& c : m_chunks) {
      c.current.assign(size, 0);
      c.old.assign(size, 0);
    }
    if (threads > 1) m_ahead = std::make_unique<SnapshotReadAhead>(snapshot);
  }

  // Walks every region; false when the pass stopped.
  bool run() {
    const bool files = m_pass.Settings().FilesMode();
    std::uint64_t snapshotPos = 0;
    for (const TypeMapProcess& r : ScanRegions) {
      CurrentRegion = &r;
      RegionFileName = r.FileName;
      bool goOn = true;
      if (!files || openFile(r)) {
        goOn = walkRegion(r, snapshotPos);
        if (files) CloseTargetFile();
      }
      snapshotPos += r.Size;
      if (!goOn) return false;
    }
    CurrentRegion = nullptr;
    return true;
  }

 private:
  static bool openFile(const TypeMapProcess& r) {
    const TRegionFileRef ref{r.FileName, r.Addr};
    return OpenRegionFile(&ref);
  }

  // Reads the chunk at offset off of r and sets what its compare needs.
  void read(const TypeMapProcess& r, std::uint64_t snapshotPos, std::uint64_t off, Chunk& c) {
    const auto& t = SearchPatternTable;
    c.compare = false;
    c.ask = std::min<std::uint64_t>(r.Size - off, ScanBlockSize);
    c.advance = c.ask;
    c.snapshotAt = snapshotPos + off;
    SourceBlock b;
    if (m_ahead) {
      // The snapshot's bytes of the whole chunk (the file holds them all)
      // come in meanwhile.
      m_ahead->start(c.snapshotAt, c.old.data(), c.ask);
      try {
        b = m_pass.ReadBlock(r.Addr + off, c.current.data(), static_cast<std::uint32_t>(c.ask));
      } catch (...) {
        try {
          m_ahead->finish();
        } catch (...) {
        }
        throw;
      }
      m_ahead->finish();
    } else {
      b = m_pass.ReadBlock(r.Addr + off, c.current.data(), static_cast<std::uint32_t>(c.ask));
    }
    c.got = std::min<std::uint64_t>(b.Count, c.ask);
    if (c.got == 0) {
      // Nothing to compare: the unreadable page is passed over.
      c.advance = std::min(c.ask, kPageSize - (r.Addr + off) % kPageSize);
      return;
    }
    if (!m_ahead) m_snapshot.readAt(c.snapshotAt, c.old.data(), c.got);
    std::memset(c.current.data() + c.got, 0, 16);
    std::memset(c.old.data() + c.got, 0, 16);
    // A short read ends what can be compared here as the region's end does;
    // the walk goes on after the page that could not be read.
    const bool last = b.RegionEnd || off + c.got >= r.Size || c.got < c.ask;
    if (c.got < c.ask) c.advance = std::min(c.ask, c.got + kPageSize - (r.Addr + off + c.got) % kPageSize);
    const std::uint64_t width = last ? t.MinPatternSize : std::max<std::uint32_t>(t.MaxPatternSize, t.MinPatternSize);
    if (c.got < width) return;
    const std::uint64_t step = c.got - width + 1;
    if (!last) c.advance = step;
    const std::uint64_t skip = std::min(AlignmentAdvance(r.Addr + off, m_pass.Settings().AddressType), step);
    c.first = skip;
    c.stepEnd = step;
    c.positions = (step - skip + AddressUnit - 1) / AddressUnit;
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
      c.lastPos[j] = c.got >= t.PatternSize[j] ? c.current.data() + c.got - t.PatternSize[j] : nullptr;
    c.base = r.Addr + off - (m_relative && r.Num > 0 ? r.AddrModule : 0);
    c.holed = touchesHole(c.snapshotAt, c.got);
    c.compare = c.positions > 0;
    // A condition that needs a change has nothing to find where the bytes
    // are all the same, and little where few differ: such a chunk (most of
    // them, usually) is compared on this thread, or not at all, since
    // handing it over would cost more than comparing it.
    c.fewChanges = false;
    if (c.compare && UnknownConditionNeedsChange(m_plan.Code)) {
      const std::uint64_t changes = countChanges(c.current.data(), c.old.data(), c.got, kFewChanges);
      c.compare = changes > 0;
      c.fewChanges = changes < kFewChanges;
    }
  }

  bool touchesHole(std::uint64_t from, std::uint64_t len) const {
    auto it = std::upper_bound(m_holes.begin(), m_holes.end(), std::make_pair(from, UINT64_MAX));
    if (it != m_holes.begin() && std::prev(it)->first + std::prev(it)->second > from) return true;
    return it != m_holes.end() && it->first < from + len;
  }

  SnapshotChunk view(const Chunk& c) const {
    SnapshotChunk v;
    v.Current = c.current.data();
    v.Old = c.old.data();
    v.Count = c.got;
    v.First = c.first;
    v.Unit = static_cast<std::uint32_t>(AddressUnit);
    v.LastPos = c.lastPos;
    return v;
  }

  // The chunk on this thread; a chunk whose snapshot bytes were partly not
  // read is compared in the stretches between them.
  void compareAlone(const TypeMapProcess& r, Chunk& c) {
    RoundNearestScope nearest;
    const auto& t = SearchPatternTable;
    const BlockHits hits{c.current.data(), c.base, r.Num, &t, c.lastPos};
    DirectSink<> sink{hits};
    if (!c.holed) {
      CompareSnapshotPositions(m_plan, view(c), 0, c.positions, sink);
      return;
    }
    // The stretches of the chunk between unread snapshot bytes.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    std::uint64_t start = 0;
    for (const auto& h : m_holes) {
      if (h.first + h.second <= c.snapshotAt) continue;
      if (h.first >= c.snapshotAt + c.got) break;
      const std::uint64_t hs = h.first > c.snapshotAt ? h.first - c.snapshotAt : 0;
      const std::uint64_t he = std::min<std::uint64_t>(h.first + h.second - c.snapshotAt, c.got);
      if (hs > start) stretches.emplace_back(start, hs);
      start = std::max(start, he);
    }
    if (start < c.got) stretches.emplace_back(start, c.got);
    const std::uint64_t unit = AddressUnit;
    const std::uint8_t* limited[kMaxPatterns + 1] = {};
    for (const auto& [from, end] : stretches) {
      for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
        const std::uint64_t size = t.PatternSize[j];
        const std::uint8_t* cap = end >= size ? c.current.data() + end - size : nullptr;
        limited[j] = c.lastPos[j] && cap ? std::min(c.lastPos[j], cap) : nullptr;
      }
      const std::uint64_t lo = std::max(from, c.first), hi = std::min(end, c.stepEnd);
      if (hi <= lo) continue;
      SnapshotChunk v = view(c);
      v.LastPos = limited;
      const BlockHits stretch{c.current.data(), c.base, r.Num, &t, limited};
      DirectSink<> part{stretch};
      CompareSnapshotPositions(m_plan, v, (lo - c.first + unit - 1) / unit, (hi - c.first + unit - 1) / unit, part);
    }
  }

  bool walkRegion(const TypeMapProcess& r, std::uint64_t snapshotPos) {
    const auto& t = SearchPatternTable;
    std::uint64_t off = 0;
    int cur = 0;
    if (r.Size == 0) return true;
    read(r, snapshotPos, off, m_chunks[cur]);
    for (;;) {
      Chunk& c = m_chunks[cur];
      Chunk& next = m_chunks[1 - cur];
      const bool toWorkers =
          c.compare && !c.holed && !c.fewChanges && m_threads > 1 && c.positions >= kWorkerMinPositions;
      ShareJob job{};
      if (toWorkers && !m_workers) {
        // Started at the first chunk that needs them: a pass that finds
        // little costs no threads.
        AllocHitRings(m_threads);
        m_pass.Workers().start(m_threads, WorkerPriorityOf(m_pass.Settings().PriorityClass));
        m_workers = &m_pass.Workers();
      }
      if (toWorkers) {
        const int n = m_workers->count();
        ResetHitRings(n);
        job = ShareJob{&m_plan, view(c), BlockHits{c.current.data(), c.base, r.Num, &t, c.lastPos},
                       c.positions, n, &m_workers->drain()};
        m_workers->startBlock(runShare, &job);
      } else if (c.compare) {
        compareAlone(r, c);
      }
      off += c.advance;
      const bool more = off < r.Size;
      if (toWorkers) {
        // The next chunk is read while the workers compare this one.
        try {
          if (more) read(r, snapshotPos, off, next);
        } catch (...) {
          m_workers->finishBlock();
          throw;
        }
        m_workers->finishBlock();
        DrainRings(m_workers->count());
      } else if (more) {
        read(r, snapshotPos, off, next);
      }
      ScanProgressStep(c.advance);
      if (m_pass.Stopping()) return false;
      if (!more) return true;
      cur = 1 - cur;
    }
  }

  ScanPass& m_pass;
  const WorkFile& m_snapshot;
  const Holes& m_holes;
  const SnapshotComparePlan& m_plan;
  bool m_relative;
  int m_threads;
  ScanWorkers* m_workers = nullptr;
  std::unique_ptr<SnapshotReadAhead> m_ahead;  // with two threads or more
  Chunk m_chunks[2];
};

// The unread ranges of a snapshot of snapshotSize bytes. A list that cannot
// be read, or does not fit the snapshot, would make zeros count as old values.
Holes readHoles(const std::string& path, std::uint64_t snapshotSize) {
  Holes out;
  if (ReadUnreadRanges(path, snapshotSize, out) != UnreadRangesRead::Fits) throw EInOutError(ioReadBeyondEnd);
  return out;
}

std::vector<TypeMapProcess> regionsOf(const std::vector<StepRegion>& list) {
  std::vector<TypeMapProcess> out;
  out.reserve(list.size());
  for (const StepRegion& s : list) {
    TypeMapProcess r;
    r.Addr = s.Addr;
    r.AddrModule = s.AddrModule;
    r.Size = s.Size;
    r.Num = s.Num;
    r.FileName = s.FileName;
    r.FileNameLower = s.FileName;
    std::transform(r.FileNameLower.begin(), r.FileNameLower.end(), r.FileNameLower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    r.StaticAddress = !s.FileName.empty();
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

UnreadRanges SnapshotHoles(std::uint16_t step) {
  std::uint64_t size = 0;  // no snapshot: no range fits
  RegularFileSize(WorkPath(ResultFileName('a', step)), size);
  return readHoles(WorkPath(ResultFileName('u', step)), size);
}

void SaveMemoryDump() {
  ScanPass pass;
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
  const std::uint16_t step = StepCount;
  const bool wasDump = LastWasDump;
  const std::uint32_t wasFound = FoundCount;
  const auto next = static_cast<std::uint16_t>(step + 1);
  SetResultFileNames(step, next);
  const std::string snapPath = WorkPath(ResultFileName('a', next));
  const std::string typePath = WorkPath(ResultFileName('t', next));
  const std::string listPath = WorkPath(ResultFileName('l', next));
  const std::string holePath = WorkPath(ResultFileName('u', next));

  // A snapshot that cannot fit would only end in a full disk.
  std::uint64_t replaced = 0;
  RegularFileSize(snapPath, replaced);
  if (freeSpace(Settings.WorkDir.str()) + replaced < RegionTotal) {
    ShowMessageForm(LanText(23), kSnapshotNoRoomText, false);
    return;
  }

  WorkFile snapshot;
  bool listWritten = false;
  auto undo = [&] {
    removeFiles({&snapPath, &typePath, &holePath});
    if (listWritten) removeFiles({&listPath});
    StepCount = step;
    LastWasDump = wasDump;
    FoundCount = wasFound;
  };
  bool done = false;
  try {
    WorkFile type;
    type.create(typePath);
    type.close();
    // A new file rather than the old one cut to nothing: the file system
    // would write a file cut and refilled back at its close.
    ::unlink(snapPath.c_str());
    snapshot.create(snapPath);
    ::unlink(holePath.c_str());  // an old list would name bytes of another snapshot
    BeginScanDisplay(RegionTotal, false, true, false);
    LastWasDump = true;
    if (!settings.FilesMode() && settings.ModuleAddressing) {
      listWritten = true;
      WriteRegionMap(listPath);
    }
    PassStartTick = ScanTickCount();
    Holes holes;
    done = writeSnapshot(pass, snapshot, holes);
    if (done && !holes.empty()) writeHoles(holePath, holes);
    if (!done) SetPassCutStoresNothing();
    ShowScanFinished(RegionTotal, false);
    snapshot.close();
  } catch (...) {
    undo();
    try {
      ShowFoundCount();
    } catch (...) {
    }
    throw;
  }
  if (!done) {
    // Broken off: the step before stays the current one.
    undo();
    ShowFoundCount();
    if (!PassCutReason().empty()) {
      CurrentScanUi().setStatusText(" Snapshot " + PassCutReason() + ": nothing stored, the step before stays");
      StatusPanelText = 0;
    }
    return;
  }
  StepCount = next;
  FoundCount = static_cast<std::uint32_t>(RegionTotal);
  CurrentScanUi().setFoundText(LanText(30));
  CurrentScanUi().setStatusText(LanText(14));
  StatusPanelText = 2;
}

void RunSieveSecondUnknown(std::string_view Sign, std::string_view Op, std::string_view X, bool ByByte) {
  ScanPass pass;
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
  const tUnknownCondition code = UnknownConditionOf(Sign, Op, X);
  const std::uint16_t step = StepCount;
  SetResultFileNames(step, static_cast<std::uint16_t>(step + 1));
  const TResultFileNames cur = CurrentStepFiles;
  const TResultFileNames next = NextStepFiles;
  const std::string snapPath = WorkPath(cur.Adr);
  const std::string mapPath = WorkPath(cur.Lst);

  // The snapshot must cover the regions byte for byte; nothing has changed yet.
  std::uint64_t snapSize = 0;
  if (!RegularFileSize(snapPath, snapSize) || snapSize != RegionTotal) {
    ReportNoOldValues();
    return;
  }
  // With module addressing the walk follows the snapshot's own regions,
  // moved with their modules. Every region is kept (also without a module
  // when only static addresses are wanted): the file holds their bytes.
  std::vector<StepRegion> map;
  std::uint64_t mapTotal = 0;
  std::uint32_t mapCount = 0;
  bool useMap = false;
  if (!settings.FilesMode() && settings.ModuleAddressing && ::access(mapPath.c_str(), F_OK) == 0) {
    const std::uint8_t staticOnly = Settings.StaticAddressOnly;
    Settings.StaticAddressOnly = 0;
    try {
      ReadRegionMap(mapPath, map, mapCount, mapTotal);
    } catch (...) {
      Settings.StaticAddressOnly = staticOnly;
      throw;
    }
    Settings.StaticAddressOnly = staticOnly;
    // A list that names other sizes than the file holds cannot be walked;
    // one that is not a region map names nothing, and the pass finds nothing.
    if (mapTotal != snapSize && !map.empty()) {
      ReportNoOldValues();
      return;
    }
    useMap = true;
  }
  WorkFile snapshot;
  if (!snapshot.openRead(snapPath)) {
    ReportNoOldValues();
    return;
  }
  if (!prepareEntries(code, X, ByByte)) {
    ReportNoTypes();
    return;
  }
  SnapshotComparePlan plan;
  plan.Code = code;
  plan.Table = &SearchPatternTable;
  plan.MaxSize = std::max<std::uint32_t>(SearchPatternTable.MaxPatternSize, 1);
  if (code >= 6) plan.X = TUnknownOperand::FromBound(SearchPatternTable.RangeLow);
  const Holes holes = readHoles(WorkPath(ResultFileName('u', step)), snapSize);

  FirstPass = false;
  const std::uint64_t total = useMap ? mapTotal : RegionTotal;
  BeginScanDisplay(total, false, false, false);
  const int n = kBuild64 ? settings.ThreadCount : 1;  // the i386 build compares on the calling thread
  ScanWorkers& workers = pass.Workers();
  try {
    if (useMap) {
      ScanRegions = regionsOf(map);
      RegionCount = mapCount;
      RegionTotal = mapTotal;
      KeepNumbers = true;
      WriteModuleList(WorkPath(next.Lst));
    }
    OpenResultStreams(true);
    if (!useMap) ::unlink(WorkPath(next.Lst).c_str());  // a list left by an earlier run would name other modules
    ResetFpu();
    PassStartTick = ScanTickCount();
    SieveWalk walk(pass, snapshot, holes, plan, useMap, n);
    const bool walked = walk.run();
    if (!walked) SetPassCutStoresNothing();
    ShowScanFinished(total, false);
    if (!walked && !PassCutReason().empty()) {
      // Broken off: what was not compared would be lost, so the snapshot
      // stays the current step and nothing of this pass is kept.
      snapshot.close();
      pass.Abandon(false);
      LastWasDump = true;
      FoundCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(snapSize, UINT32_MAX));
      CurrentScanUi().setFoundText(LanText(30));
      CurrentScanUi().setStatusText(" Filter " + PassCutReason() + ": step " + std::to_string(step) +
                                    " is kept unchanged");
      StatusPanelText = 0;
      return;
    }
    snapshot.close();
    CloseResultStreams();
  } catch (...) {
    pass.Abandon();
    LastWasDump = true;  // step N is still the snapshot: the next pass compares with it again
    throw;
  }
  if (Settings.EnableUndoRedoTheSieving == 0) {
    ::unlink(snapPath.c_str());
    ::unlink(mapPath.c_str());
    ::unlink(WorkPath(ResultFileName('u', step)).c_str());
  }
  workers.stop();
  ++StepCount;
}
