#include "sieve/sieve_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/target_access.h"
#include "core/build_width.h"
#include "core/emulator_map.h"
#include "core/info_lines.h"
#include "core/io_error.h"
#include "core/memory_source.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/block_scan.h"
#include "scan/hit_rings.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_pass.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"
#include "platform/file_util.h"
#include "sieve/step_view.h"

void (*SieveShareStartHook)(int worker) = nullptr;

namespace {

constexpr std::uint32_t kMaxChainLevels = 5;
// Zeroed bytes after the bytes read, so a value record never carries what an
// earlier window left.
constexpr std::uint32_t kSlack = 1024;

// A file of step N read with positional reads; closed when it goes.
struct InputFile {
  int fd = -1;
  ~InputFile() {
    if (fd >= 0) ::close(fd);
  }
  bool open(const std::string& path) {
    fd = plat::OpenNoFollow(path, O_RDONLY);
    return fd >= 0;
  }
  void readAt(std::uint64_t offset, void* buf, std::size_t len) const {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (len > 0) {
      const ssize_t got = ::pread(fd, p, len, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EInOutError(EInOutError::FromErrno(errno));
      if (got == 0) throw EInOutError(ioReadBeyondEnd);  // the file shrank under the pass
      p += got;
      offset += static_cast<std::uint64_t>(got);
      len -= static_cast<std::size_t>(got);
    }
  }
};

std::uint64_t chainRecordSize(const SieveInput& in) {
  return in.ChainRecords ? std::uint64_t(in.Levels + 1) * in.Width : 0;
}

// The per-pass state every window reads.
struct Frame {
  const SieveTest* test = nullptr;
  MemorySource* source = nullptr;
  SieveInput in;
  // The current block of step N.
  std::vector<std::uint64_t> addrs;
  std::vector<std::uint32_t> nums;
  std::vector<std::uint8_t> chains;
  std::uint64_t recordSize = 0;
  // The stored values of the block, when the test reads them.
  std::vector<std::uint8_t> olds;
  std::uint32_t oldWidth = 0;
  const std::uint8_t* old(std::size_t e) const { return olds.empty() ? nullptr : olds.data() + e * oldWidth; }
  // The current window.
  std::vector<std::uint8_t> window;
  std::uint64_t first = 0;     // stored address of the window's first entry
  std::uint64_t base = 0;      // what is added to a stored address to reach the target (a module's base)
  std::uint32_t bytesRead = 0;
  std::uint32_t num = 0;
  std::uint32_t need = 1;      // bytes an entry needs: widest pattern, value record, pointer
  std::uint32_t pointerWidth = 8;
  bool emulator = false;
};

// Per worker: the chain values of its share (kept until the share's hits
// were stored) and the offsets of the entry at hand.
struct WorkerScratch {
  std::vector<std::uint8_t> chainValues;
  std::uint32_t used = 0;
  tOffset offsets{};
};
WorkerScratch g_scratch[kMaxScanWorkers + 1];

std::uint32_t readPointer(const std::uint8_t* p, std::uint32_t width, std::uint64_t& v) {
  v = 0;
  std::memcpy(&v, p, width);
  return width;
}

// Follows entry e's chain from its value in the window; false drops it.
bool followChain(const Frame& f, std::size_t e, const std::uint8_t* own, std::uint32_t ownAvail, int worker,
                 SieveEntry& out, std::uint16_t& level) {
  WorkerScratch& s = g_scratch[worker];
  const std::uint8_t* rec = f.chains.data() + e * f.recordSize;
  std::uint32_t count = 0;
  std::memcpy(&count, rec, f.in.Width);
  if (count > f.in.Levels) return false;  // only a damaged file holds that
  level = static_cast<std::uint16_t>(count);
  s.offsets = {};
  for (std::uint32_t i = 0; i < f.in.Levels && i < 6; ++i) {
    const std::uint8_t* at = rec + (i + 1) * f.in.Width;
    if (f.in.Width == 4) {
      std::int32_t o;
      std::memcpy(&o, at, 4);
      s.offsets[static_cast<int>(i)] = o;
    } else {
      std::uint16_t o;
      std::memcpy(&o, at, 2);
      s.offsets[static_cast<int>(i)] = o;
    }
  }
  if (ownAvail < f.pointerWidth) return false;
  std::uint64_t p = 0;
  readPointer(own, f.pointerWidth, p);
  for (std::uint32_t i = 1; i <= count; ++i) {
    if (f.emulator && !EmulToPcAddress(p, false, false)) return false;
    p += static_cast<std::uint64_t>(static_cast<std::int64_t>(s.offsets[static_cast<int>(i - 1)]));
    if (i < count) {
      std::uint8_t b[8] = {};
      const plat::IoResult r = f.source->read(p, b, f.pointerWidth);
      if (r.bytes < f.pointerWidth) return false;
      readPointer(b, f.pointerWidth, p);
    }
  }
  out.Chain = true;
  out.ChainEnd = p;
  // The value at the chain's end, in this worker's share buffer.
  const std::uint32_t stride = f.need + 16;
  if (s.chainValues.size() < std::size_t(s.used + 1) * stride) {
    if (worker == 1 && s.used == 0) s.chainValues.resize(stride);
    else return false;  // the share was sized before it began; never reached
  }
  std::uint8_t* slot = s.chainValues.data() + std::size_t(s.used) * stride;
  std::memset(slot, 0, stride);
  const plat::IoResult r = f.source->read(p, slot, f.need);
  if (r.bytes == 0 && !f.test->testsEndAddress()) return false;
  out.Value = slot;
  out.Avail = static_cast<std::uint32_t>(r.bytes);
  ++s.used;
  return true;
}

// The bytes of one window as its entries are tested: the current window, or
// one of the windows joined for the workers.
struct WindowBytes {
  const std::uint8_t* bytes = nullptr;
  std::uint64_t first = 0;  // stored address of bytes[0]
  std::uint64_t read = 0;   // bytes read; zeros after them
  std::uint32_t num = 0;
};

WindowBytes currentWindow(const Frame& f) { return WindowBytes{f.window.data(), f.first, f.bytesRead, f.num}; }

// Tests entry e of the block (which lies in window w) on worker k (1 also
// for the driver's own kernel). Kept: the entry's value, match, level.
bool testEntry(const Frame& f, const WindowBytes& w, std::size_t e, int k, SieveMatch& m,
               const std::uint8_t*& value, std::uint16_t& level) {
  const std::uint64_t off = f.addrs[e] - w.first;
  const std::uint8_t* own = w.bytes + off;
  const auto ownAvail = static_cast<std::uint32_t>(w.read - off);
  SieveEntry entry;
  entry.Old = f.old(e);
  level = 0;
  if (f.in.ChainRecords) {
    if (!followChain(f, e, own, ownAvail, k, entry, level)) return false;
  } else {
    entry.Value = own;
    entry.Avail = ownAvail;
  }
  if (!f.test->test(entry, k, m)) return false;
  value = entry.Value;
  return true;
}

// Results kept by the driver are stored a run at a time.
constexpr std::size_t kRunLength = 4096;

// The entries [from, to) of a window without chains under a word test, kept
// ones written to out (room for to - from); returns how many were kept.
template <std::uint32_t Size>
std::size_t keepWords(const Frame& f, std::size_t from, std::size_t to, const SieveWord& w, TFoundResult* out) {
  const std::uint8_t* window = f.window.data();
  const std::uint64_t* addrs = f.addrs.data();
  const std::uint64_t first = f.first;
  const std::uint64_t bytesRead = f.bytesRead;
  std::size_t kept = 0;
  // The window was just filled on another thread: its lines are fetched a
  // few entries ahead. A line past the window's end is only a hint.
  constexpr std::size_t kAhead = 16;
  for (std::size_t e = from; e < to; ++e) {
    if (e + kAhead < to) __builtin_prefetch(window + (addrs[e + kAhead] - first));
    const std::uint64_t off = addrs[e] - first;
    // Reading past the bytes read stays inside the window's zeroed slack;
    // such an entry is not kept.
    std::uint64_t v = 0;
    std::memcpy(&v, window + off, Size);
    TFoundResult& r = out[kept];
    r.Addr = addrs[e];
    r.Value = window + off;
    r.Size = w.Match.Size;
    r.IDtype = w.Match.IDtype;
    r.Encoding = w.Match.Encoding;
    kept += (bytesRead - off >= Size) & (v == w.Value);
  }
  return kept;
}

// The same for a word against each entry's stored value: kept when the
// word read differs from it (differ) or equals it.
template <std::uint32_t Size>
std::size_t keepStoredWords(const Frame& f, std::size_t from, std::size_t to, const SieveWord& w, bool differ,
                            TFoundResult* out) {
  const std::uint8_t* window = f.window.data();
  const std::uint64_t* addrs = f.addrs.data();
  const std::uint8_t* olds = f.olds.data();
  const std::size_t oldWidth = f.oldWidth;
  const std::uint64_t first = f.first;
  const std::uint64_t bytesRead = f.bytesRead;
  std::size_t kept = 0;
  constexpr std::size_t kAhead = 16;
  for (std::size_t e = from; e < to; ++e) {
    if (e + kAhead < to) __builtin_prefetch(window + (addrs[e + kAhead] - first));
    const std::uint64_t off = addrs[e] - first;
    std::uint64_t v = 0, o = 0;
    std::memcpy(&v, window + off, Size);
    std::memcpy(&o, olds + e * oldWidth, Size);
    TFoundResult& r = out[kept];
    r.Addr = addrs[e];
    r.Value = window + off;
    r.Size = w.Match.Size;
    r.IDtype = w.Match.IDtype;
    r.Encoding = w.Match.Encoding;
    kept += (bytesRead - off >= Size) & ((v != o) == differ);
  }
  return kept;
}

// Tests the entries [pos, end) of a window without chains on the driver's
// thread and stores the kept ones in order.
void sieveOwnWindow(const Frame& f, std::size_t pos, std::size_t end, std::vector<TFoundResult>& run) {
  run.resize(kRunLength);
  TResultWriter& writer = CurrentResultWriter();
  SieveWord word;
  const bool byWord = f.test->wordTest(word);
  bool differ = false;
  const bool byStoredWord = !byWord && f.oldWidth && f.test->storedWordTest(word, differ);
  for (std::size_t from = pos; from < end; from += kRunLength) {
    const std::size_t to = std::min(end, from + kRunLength);
    std::size_t kept = 0;
    if (byStoredWord) {
      switch (word.Size) {
        case 1: kept = keepStoredWords<1>(f, from, to, word, differ, run.data()); break;
        case 2: kept = keepStoredWords<2>(f, from, to, word, differ, run.data()); break;
        case 4: kept = keepStoredWords<4>(f, from, to, word, differ, run.data()); break;
        default: kept = keepStoredWords<8>(f, from, to, word, differ, run.data()); break;
      }
    } else if (byWord) {
      switch (word.Size) {
        case 1: kept = keepWords<1>(f, from, to, word, run.data()); break;
        case 2: kept = keepWords<2>(f, from, to, word, run.data()); break;
        case 4: kept = keepWords<4>(f, from, to, word, run.data()); break;
        default: kept = keepWords<8>(f, from, to, word, run.data()); break;
      }
    } else {
      for (std::size_t e = from; e < to; ++e) {
        const std::uint64_t off = f.addrs[e] - f.first;
        SieveEntry entry;
        entry.Old = f.old(e);
        entry.Value = f.window.data() + off;
        entry.Avail = static_cast<std::uint32_t>(f.bytesRead - off);
        SieveMatch m;
        if (!f.test->test(entry, 1, m)) continue;
        TFoundResult& r = run[kept++];
        r.Addr = f.addrs[e];
        r.Value = entry.Value;
        r.Size = m.Size;
        r.IDtype = m.IDtype;
        r.Encoding = m.Encoding;
      }
    }
    writer.storeRun(run.data(), kept, f.num, RegionFileName);
  }
}

// The windows that go to the workers, joined until they are worth a
// hand-over: a window of a small mapping serves an entry or two, and waking
// every worker for each one cost more than testing them (a sieve over
// 30,000 small mappings took four times as long with 4 threads as with
// one). Their bytes are kept back to back, each followed by zeros as the
// window's slack; their entries follow each other in the block, so the
// workers' shares of all of them are stored in order. Every window of one
// hand-over carries the same file name (the hits' name at their store).
class JoinedWindows {
 public:
  struct Window {
    std::size_t begin = 0, end = 0;  // its entries in the block
    std::size_t offset = 0;          // of its bytes
    std::uint64_t first = 0, read = 0;
    std::uint32_t num = 0;
  };
  // Hands over once the windows serve this many entries a worker, or hold
  // this many bytes.
  static constexpr std::size_t kEntriesPerWorker = 128;
  static constexpr std::size_t kMaxBytes = std::size_t(8) << 20;

  bool empty() const { return m_windows.empty(); }
  std::size_t entries() const { return m_entries; }
  std::size_t bytes() const { return m_used; }
  const std::vector<Window>& windows() const { return m_windows; }
  WindowBytes at(const Window& w) const { return WindowBytes{m_bytes.data() + w.offset, w.first, w.read, w.num}; }
  // Whether the window's entries [begin, end) join the others without a
  // hand-over first.
  bool fits(const Frame& f, std::size_t end) const { return empty() || m_used + room(f, end) <= kMaxBytes; }
  // Only the bytes the entries reach are kept (the window opens at its
  // first entry, and a test reads at most `need` bytes of an entry): a
  // window of a small mapping is a page or two for an entry or two, and
  // copying it whole cost the driver more than the workers saved it.
  void add(const Frame& f, std::size_t begin, std::size_t end) {
    const std::size_t kept = keptOf(f, end);
    const std::size_t offset = m_used;
    m_used += room(f, end);
    if (m_bytes.size() < m_used) m_bytes.resize(std::max(m_used, std::min(2 * m_bytes.size(), kMaxBytes)));
    std::memcpy(m_bytes.data() + offset, f.window.data(), kept);
    std::memset(m_bytes.data() + offset + kept, 0, slackOf(f));
    m_windows.push_back(Window{begin, end, offset, f.first, kept, f.num});
    m_entries += end - begin;
  }
  void clear() {
    m_windows.clear();
    m_entries = m_used = 0;
  }

 private:
  // The zeros after the bytes read that an entry's test may reach, as the
  // window has them.
  static std::size_t slackOf(const Frame& f) { return kSlack + f.need; }
  // The bytes read up to the last entry's end: every entry still sees at
  // least min(its bytes read, need), so each test decides as on the window.
  static std::size_t keptOf(const Frame& f, std::size_t end) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(f.bytesRead, f.addrs[end - 1] - f.first + f.need));
  }
  static std::size_t room(const Frame& f, std::size_t end) {
    return (keptOf(f, end) + slackOf(f) + 15) & ~std::size_t(15);
  }

  std::vector<std::uint8_t> m_bytes;
  std::size_t m_used = 0, m_entries = 0;
  std::vector<Window> m_windows;
};

struct ShareJob {
  const Frame* frame;
  const JoinedWindows* joined;
  int workers;
  OrderedDrain* drain;
};

// Worker k's share: a contiguous run of the joined windows' entries, lowest
// first.
void runShare(int k, void* context) {
  const ShareJob& job = *static_cast<const ShareJob*>(context);
  if (SieveShareStartHook) SieveShareStartHook(k);
  const Frame& f = *job.frame;
  const std::size_t count = job.joined->entries();
  const std::size_t from = count * std::size_t(k - 1) / job.workers;
  const std::size_t to = count * std::size_t(k) / job.workers;
  WorkerScratch& s = g_scratch[k];
  s.used = 0;
  if (f.in.ChainRecords) {
    const std::size_t want = (to - from + 1) * (f.need + 16);
    if (s.chainValues.size() < want) s.chainValues.resize(want);
  }
  std::size_t before = 0;  // entries of the windows before w
  for (const JoinedWindows::Window& w : job.joined->windows()) {
    const std::size_t size = w.end - w.begin;
    if (before + size > from && before < to) {
      const WindowBytes bytes = job.joined->at(w);
      const std::size_t lo = w.begin + (std::max(from, before) - before);
      const std::size_t hi = w.begin + (std::min(to, before + size) - before);
      for (std::size_t e = lo; e < hi; ++e) {
        SieveMatch m;
        const std::uint8_t* value = nullptr;
        std::uint16_t level = 0;
        if (!testEntry(f, bytes, e, k, m, value, level)) continue;
        PushHit(k, f.addrs[e], value, m.IDtype, m.Size, w.num, static_cast<std::uint8_t>(level), s.offsets,
                m.Encoding);
        const tHitRing& ring = HitRings[k];
        if (RingPending(ring.Write.load(std::memory_order_relaxed), ring.Read.load(std::memory_order_relaxed)) >=
            RingLimits.DrainAt)
          job.drain->ringFull(k);
      }
    }
    before += size;
    if (before >= to) break;
  }
  job.drain->shareDone(k);
}

// Where a window opens: its first entry's stored address, module number and
// base, and whether it can be read at all.
struct WindowPlace {
  std::uint64_t first = 0, base = 0;
  std::uint32_t num = 0;
  bool readable = true;
  std::string name;
};

// What decides where a window ends and who tests it, shared by the driver
// and the reader so that both walk the same windows.
struct WindowRule {
  std::uint32_t length = 0;   // bytes a window reads
  std::uint32_t need = 1;     // bytes an entry needs
  int threads = 1;
  std::uint64_t entries = 0;  // entries of the pass
  // The end of the window opened by entry pos of the block after got bytes.
  static std::size_t end(const Frame& f, std::size_t pos, std::uint64_t got, std::uint32_t need) {
    const std::uint64_t first = f.addrs[pos];
    const std::uint64_t windowEnd = got >= need ? first + got - need : first;
    std::size_t end = pos + 1;
    while (end < f.addrs.size() && f.nums[end] == f.nums[pos] && f.addrs[end] >= first && f.addrs[end] <= windowEnd)
      ++end;
    return end;
  }
  // The hand-over rule: a window with few entries goes to the workers.
  bool toWorkers(std::uint64_t got, std::uint64_t done, std::size_t count) const {
    const auto n = static_cast<std::uint64_t>(threads);
    const std::uint64_t c = std::max<std::uint64_t>(n * got / 2048, 8ull * n);
    return threads >= 2 && got >= 4096 && entries - done >= 8ull * n && count < c;
  }
};

// The windows after the current one, read by reader threads of the pass
// while the driver tests dense windows: from a given entry on, the readers
// read window after window into a ring of buffers, as long as each window
// read stays on the driver (dense), opens in the current block and, with
// module numbers, only the one the driver placed. So the driver finds its
// next window read, and while it tests only it and the readers are busy (the
// workers wait): no more threads work at once than the pass has.
//
// Where a window ends depends on the bytes its read gets. With several
// readers, a window is claimed with the bytes its region holds (the read of
// a readable region gets them all), so that the next reader can claim the
// next window at once; a read that gets fewer ends the claims, and the
// driver, finding the window after it not the one it needs, drops the rest.
// The region's end is taken at the claim, one reader at a time, and handed
// to the read, so the readers never look it up at once.
inline void spinPause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

class WindowReader {
 public:
  struct Slot {
    std::vector<std::uint8_t> buffer;
    std::size_t pos = 0;  // the entry that opens it
    WindowPlace place;
    SourceBlock block;
    std::exception_ptr error;
    std::uint64_t regionEnd = 0;
    bool ready = false;
  };

  // readers: reader threads; regionEnds: the claim can take a window's
  // region end (with one reader, the read looks it up itself).
  WindowReader(MemorySource& source, std::size_t slots, std::size_t bufferSize, int readers,
               std::uint64_t (*regionEnd)(std::uint64_t))
      : m_source(source),
        m_slots(std::max<std::size_t>(slots, std::size_t(readers) + 1)),
        m_bufferSize(bufferSize),
        m_regionEndOf(regionEnd) {
    for (int i = 0; i < std::max(readers, 1); ++i) m_threads.emplace_back([this] { loop(); });
  }
  // Waits for reads still running.
  ~WindowReader() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_ending = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;

  // Reads on from entry pos of the block, whose window opens at place; at
  // most `windows` windows (0: no limit). done: the entries done before the
  // block's entry 0. The block stays as it is until the reader is idle.
  void start(const Frame& f, const WindowRule& rule, std::size_t pos, const WindowPlace& place, std::uint64_t done,
             std::uint64_t regionEnd, std::size_t windows) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_frame = &f;
      m_rule = rule;
      m_next = pos;
      m_place = place;
      m_blockDone = done;
      m_regionEnd = regionEnd;
      m_left = windows ? windows : SIZE_MAX;
      m_reading = true;
      m_nextKnown = true;
      m_head = m_tail = 0;
      ++m_generation;
    }
    m_wake.notify_all();
  }
  // Whether the window that entry pos opens is read or being read.
  bool has(std::size_t pos) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_head < m_tail) return m_slots[m_head % m_slots.size()].pos == pos;
    return m_reading && m_nextKnown && m_next == pos;
  }
  bool active() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_head < m_tail || m_reading;
  }
  // The window of has(pos), once read; its failure is rethrown here. The
  // caller swaps the buffer out and calls release().
  Slot& wait() {
    std::unique_lock<std::mutex> g(m_lock);
    // The readers are usually a window ahead: when not, the driver first
    // spins some microseconds (no longer: on a busy machine the spin would
    // take the readers' time) before it sleeps.
    for (int i = 0; i < 64 && !(m_head < m_tail && m_slots[m_head % m_slots.size()].ready); ++i) {
      g.unlock();
      for (int k = 0; k < 8; ++k) spinPause();
      g.lock();
    }
    m_wake.wait(g, [this] { return m_head < m_tail && m_slots[m_head % m_slots.size()].ready; });
    Slot& s = m_slots[m_head % m_slots.size()];
    if (s.error) {
      std::exception_ptr e = std::exchange(s.error, nullptr);
      stopLocked(g);
      std::rethrow_exception(e);
    }
    return s;
  }
  // Frees the slot wait() gave.
  void release() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_slots[m_head % m_slots.size()].ready = false;
      ++m_head;
    }
    m_wake.notify_all();
  }
  // Drops what was read ahead and waits until the readers are idle.
  void stop() {
    std::unique_lock<std::mutex> g(m_lock);
    stopLocked(g);
  }

 private:
  void stopLocked(std::unique_lock<std::mutex>& g) {
    m_reading = false;
    ++m_generation;
    m_wake.wait(g, [this] { return m_busy == 0; });
    for (Slot& s : m_slots) {
      s.ready = false;
      s.error = nullptr;
    }
    m_head = m_tail = 0;
  }

  bool canClaim() const { return m_reading && m_nextKnown && m_tail - m_head < m_slots.size(); }

  // Where the driver goes on after the window of pos that got `got` bytes
  // (next), and whether the readers read that window too.
  bool moveOn(const Frame& f, const WindowRule& rule, std::size_t pos, std::uint64_t got, std::uint64_t done,
              std::size_t& next) const {
    next = pos + 1;
    if (got == 0) return false;
    next = WindowRule::end(f, pos, got, rule.need);
    return !rule.toWorkers(got, done + pos, next - pos) && next < f.addrs.size();
  }
  // Under the lock: the readers go on at next, or stop.
  void goOn(const Frame& f, bool more, std::size_t next) {
    if (more && --m_left > 0) {
      m_next = next;
      m_place = WindowPlace{};
      m_place.first = f.addrs[next];
      m_place.num = f.nums[next];
    } else {
      m_reading = false;
    }
    m_nextKnown = true;
  }

  void loop() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
      m_wake.wait(g, [this] { return m_ending || canClaim(); });
      if (m_ending) return;
      const std::size_t ticket = m_tail++;
      const std::uint64_t generation = m_generation;
      Slot& s = m_slots[ticket % m_slots.size()];
      s.pos = m_next;
      s.place = m_place;
      s.ready = false;
      s.error = nullptr;
      const Frame& f = *m_frame;
      const WindowRule rule = m_rule;
      const std::uint64_t done = m_blockDone;
      const std::uint64_t at = s.place.first + s.place.base;
      s.regionEnd = m_regionEnd;
      // Until the next window's place is known, no other reader claims;
      // the driver waits only for the lock's short holds.
      m_nextKnown = false;
      ++m_busy;
      g.unlock();
      std::uint64_t claimed = 0;
      if (m_regionEndOf) {
        if (s.regionEnd == 0) s.regionEnd = m_regionEndOf(at);
        // The bytes the read gets when the region can be read.
        claimed = s.regionEnd > at ? std::min<std::uint64_t>(rule.length, s.regionEnd - at) : 0;
        std::size_t next = 0;
        const bool more = moveOn(f, rule, s.pos, claimed, done, next);
        g.lock();
        if (generation == m_generation && m_reading) goOn(f, more, next);
        m_wake.notify_all();
        g.unlock();
      }
      SourceBlock block;
      std::exception_ptr error;
      try {
        // A slot's buffer is made when it is first read into: a filter of a
        // few entries reads ahead a window or two, not the 8 MiB of slots.
        if (s.buffer.size() != m_bufferSize) s.buffer.assign(m_bufferSize, 0);
        block = m_source.readBlock(at, s.buffer.data(), rule.length, s.regionEnd, false);
      } catch (...) {
        error = std::current_exception();
      }
      const std::uint64_t got = error ? 0 : std::min<std::uint64_t>(block.Count, rule.length);
      std::size_t next = 0;
      const bool more = !m_regionEndOf && !error && moveOn(f, rule, s.pos, got, done, next);
      g.lock();
      --m_busy;
      s.block = block;
      s.error = error;
      s.ready = true;
      if (generation == m_generation) {
        if (m_regionEndOf) {
          // Fewer bytes than claimed: the windows claimed after it open in
          // the wrong places; no more are claimed.
          if (error || got != claimed) m_reading = false;
        } else if (m_reading) {
          goOn(f, more, next);
        }
      }
      m_wake.notify_all();
    }
  }

  MemorySource& m_source;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<Slot> m_slots;
  std::size_t m_bufferSize;
  std::uint64_t (*m_regionEndOf)(std::uint64_t);
  std::size_t m_head = 0, m_tail = 0;  // tickets: the driver's next, the next to claim
  std::uint64_t m_generation = 0;      // one per start and stop
  const Frame* m_frame = nullptr;
  WindowRule m_rule;
  std::size_t m_next = 0, m_left = 0;
  WindowPlace m_place;
  std::uint64_t m_blockDone = 0, m_regionEnd = 0;
  int m_busy = 0;          // reads running
  bool m_reading = false;  // more windows are to be claimed
  bool m_nextKnown = true; // the next window's place is known
  bool m_ending = false;
  std::vector<std::thread> m_threads;  // last: start when everything they use is there
};

// Module k of the step's list at its base in the target now; false when the
// module is not loaded (its entries are dropped: reading the offset as an
// absolute address would test unrelated bytes).
struct ModuleBases {
  std::vector<StepModule> list;
  std::vector<std::int8_t> known;  // 0 not looked up, 1 found, -1 missing
  std::vector<std::uint64_t> base;

  bool resolve(std::uint32_t k, std::uint64_t& out) {
    if (k == 0 || k > list.size()) return false;
    if (known.size() < list.size() + 1) {
      known.assign(list.size() + 1, 0);
      base.assign(list.size() + 1, 0);
    }
    if (known[k] == 0) {
      if (ModuleList.Empty() && TargetPid != 0) BuildModuleList(ModuleList, TargetPid, false);
      const StepModule& m = list[k - 1];
      known[k] = -1;
      for (const auto& item : ModuleList.Items)
        if (item->FileNameLOWER == m.FileNameLOWER) {
          known[k] = 1;
          base[k] = item->Addr;
          break;
        }
      if (known[k] < 0 && !m.NameLOWER.empty())
        for (const auto& item : ModuleList.Items)
          if (item->NameLOWER == m.NameLOWER) {
            known[k] = 1;
            base[k] = item->Addr;
            break;
          }
    }
    out = base[k];
    return known[k] > 0;
  }
};

}  // namespace

std::uint32_t SieveWindowLength() { return SieveWindowSize ? SieveWindowSize : ScanAreaSize; }

bool CheckSieveInput(std::uint16_t step, SieveInput& in, std::string& why) {
  in = SieveInput{};
  std::uint64_t aSize = 0;
  if (!RegularFileSize(WorkPath(ResultFileName('a', step)), aSize)) {
    why = "no address file";
    return false;
  }
  in.Entries = aSize / AddressRecordSize;
  // A memory snapshot (its type file empty) holds raw bytes, no addresses:
  // only the snapshot's own sieve compares with it.
  std::uint64_t tSize = 0;
  if (LastWasDump || (RegularFileSize(WorkPath(ResultFileName('t', step)), tSize) && tSize == 0)) {
    why = "a memory snapshot";
    return false;
  }
  std::uint64_t nSize = 0, lSize = 0, oSize = 0;
  const bool numbers = RegularFileSize(WorkPath(ResultFileName('n', step)), nSize);
  in.Numbers = numbers && RegularFileSize(WorkPath(ResultFileName('l', step)), lSize);
  // Without its list a module number names nothing, and its offset would be
  // taken for an address.
  if (numbers && !in.Numbers && in.Entries > 0) {
    why = "module numbers without their module list";
    return false;
  }
  if (in.Numbers && nSize < in.Entries * 4) {
    why = "module numbers shorter than the addresses";
    return false;
  }
  in.Chains = RegularFileSize(WorkPath(ResultFileName('o', step)), oSize);
  if (in.Chains && oSize > 0) {
    InputFile o;
    std::uint16_t head[2] = {};
    if (oSize < 4 || !o.open(WorkPath(ResultFileName('o', step))) || ::pread(o.fd, head, 4, 0) != 4) {
      why = "chain file without its header";
      return false;
    }
    in.Levels = head[0];
    in.Width = head[1];
    if (in.Levels < 1 || in.Levels > kMaxChainLevels || (in.Width != 2 && in.Width != 4)) {
      why = "chain header out of range";
      return false;
    }
    in.ChainRecords = true;
    if ((oSize - 4) / chainRecordSize(in) < in.Entries) {
      why = "chain records shorter than the addresses";
      return false;
    }
  }
  return true;
}

namespace {

// Step N shown again in the grid, the found count and the status line after
// a sieve that kept nothing, so that they agree with the current step.
void showStepAgain(std::uint16_t step, const std::string& status) noexcept {
  try {
    ShowFilterPass(step);
    CurrentScanUi().setStatusText(status);
    StatusPanelText = 0;
  } catch (...) {
  }
}

}  // namespace

void RunSievePass(ScanPass& pass, const SieveTest& test) {
  const PassSettings& settings = pass.Settings();
  const std::uint16_t step = StepCount;
  SieveInput in;
  std::string why;
  // Nothing has changed yet: a step that cannot be sieved stays as it is.
  if (!CheckSieveInput(step, in, why)) throw EInOutError(in.Entries == 0 && why == "no address file"
                                                             ? EInOutError::FromErrno(ENOENT)
                                                             : ioReadBeyondEnd);
  // A value file that does not hold one record per address is refused the
  // same way; a test that reads it never sees a record of another entry.
  std::uint64_t vSize = 0;
  if (test.readsStoredValues() &&
      (ValueWidth == 0 || !RegularFileSize(WorkPath(ResultFileName('v', step)), vSize) || vSize / ValueWidth != in.Entries ||
       vSize % ValueWidth != 0))
    throw EInOutError(ioReadBeyondEnd);
  if (in.Chains && !in.ChainRecords && test.emptyChainsArePointers()) {
    in.ChainRecords = in.OneLevel = true;
    in.Levels = 1;
    in.Width = 4;
  }
  FirstPass = false;
  SetResultFileNames(step, static_cast<std::uint16_t>(step + 1));
  const TResultFileNames cur = CurrentStepFiles;
  const TResultFileNames next = NextStepFiles;

  InputFile aFile, nFile, oFile, vFile;
  if (!aFile.open(WorkPath(cur.Adr))) throw EInOutError(EInOutError::FromErrno(errno));
  if (test.readsStoredValues() && !vFile.open(WorkPath(cur.Val))) throw EInOutError(EInOutError::FromErrno(errno));

  const auto& t = SearchPatternTable;
  const std::uint64_t total = in.Entries * std::max<std::uint64_t>(t.MaxPatternSize, 1);
  BeginScanDisplay(total, settings.EconomizeDiskSpace, false, false);
  ScaleProgressInResults(in.Entries);

  auto f = std::make_unique<Frame>();
  f->test = &test;
  f->source = &pass.Source();
  f->in = in;
  f->emulator = settings.AddressRange == 2;
  f->pointerWidth = Target64Bit && !f->emulator ? 8 : 4;
  f->recordSize = chainRecordSize(in);
  f->oldWidth = test.readsStoredValues() ? ValueWidth : 0;
  f->need = std::max<std::uint32_t>({t.MaxPatternSize, ValueWidth, in.ChainRecords ? f->pointerWidth : 1u, 1u});

  const int n = kBuild64 ? settings.ThreadCount : 1;  // the i386 build sieves on the calling thread
  ScanWorkers& workers = pass.Workers();
  ModuleBases modules;
  bool filesOpen = true;
  // Joined windows the workers are testing while the driver reads on; they
  // read the frame's block, so it stays until they are done.
  bool inFlight = false;
  try {
    if (in.Numbers) {
      KeepNumbers = true;
      if (!nFile.open(WorkPath(cur.Num))) throw EInOutError(EInOutError::FromErrno(errno));
      int err = 0;
      if (!plat::CopyFileReplacing(WorkPath(cur.Lst), WorkPath(next.Lst), &err))
        throw EInOutError(EInOutError::FromErrno(err));
      if (!settings.FilesMode()) ReadModuleList(WorkPath(cur.Lst), modules.list);
    }
    if (in.Chains) {
      KeepOffsets = true;
      OffsetLevels = in.Levels;
      OffsetWidth = in.Width;  // 0: an empty chain file passes on empty
      if (in.ChainRecords && !in.OneLevel && !oFile.open(WorkPath(cur.Off)))
        throw EInOutError(EInOutError::FromErrno(errno));
    }
    OpenResultStreams(true);
    if (settings.FilesMode()) {
      const TRegionFileRef whole{"", 0};
      filesOpen = OpenRegionFile(&whole);
    }
    if (n > 1) {
      AllocHitRings(n);
      workers.start(n, WorkerPriorityOf(settings.PriorityClass));
    }
    test.floatSetup();
    PassStartTick = ScanTickCount();

    const std::uint32_t windowLength = SieveWindowLength();
    f->window.assign(std::size_t(windowLength) + kSlack + f->need, 0);
    const WindowRule rule{windowLength, f->need, n, in.Entries};
    // Process targets only: a file source keeps one position and cache.
    // Up to 8 MiB of windows read ahead, at least one.
    std::unique_ptr<WindowReader> reader;
    if (n >= 2 && !settings.FilesMode()) {
      // The pass's other threads read while the driver tests.
      const int readers = n - 1;
      const std::size_t slots = std::clamp<std::size_t>((std::size_t(8) << 20) / f->window.size(), 1, 8);
      // A process's region ends come from the region list, as its own reads take them.
      std::uint64_t (*regionEnd)(std::uint64_t) = nullptr;
      if (readers >= 2 && dynamic_cast<ProcessMemorySource*>(&pass.Source()))
        regionEnd = [](std::uint64_t a) { return RegionEnd(a, true); };
      reader = std::make_unique<WindowReader>(pass.Source(), slots, f->window.size(), readers, regionEnd);
    }
    // Where the window opened by entry i of the block is read.
    auto locate = [&](std::size_t i, WindowPlace& w) {
      w.first = f->addrs[i];
      w.num = f->nums[i];
      w.base = 0;
      w.readable = true;
      if (in.Numbers && !settings.FilesMode()) {
        if (w.num != 0) w.readable = modules.resolve(w.num, w.base);
        const StepModule* m = w.num >= 1 && w.num <= modules.list.size() ? &modules.list[w.num - 1] : nullptr;
        w.name = m ? m->Name : std::string();
      }
    };
    // The windows for the workers, handed over together: the driver fills
    // one set while the workers test the other (their bytes kept from pass
    // to pass, as the scan buffer is). The progress of windows read while
    // the workers store theirs is shown once they are done.
    static JoinedWindows joinedSets[2];
    int filling = 0;
    for (JoinedWindows& j : joinedSets) j.clear();
    ShareJob job{f.get(), nullptr, n, &workers.drain()};
    std::uint64_t progressLeft = 0;
    auto finishFlight = [&] {
      if (!inFlight) return;
      inFlight = false;
      workers.finishBlock();
      DrainRings(n);  // the workers emitted everything already; kept as the last word
      joinedSets[1 - filling].clear();
      ScanProgressStep(std::exchange(progressLeft, 0));
    };
    // wait: until the workers are done (the driver stores next, or the
    // block or the file name changes).
    auto handOver = [&](bool wait) {
      finishFlight();
      JoinedWindows& joined = joinedSets[filling];
      if (!joined.empty()) {
        ResetHitRings(n);
        job.joined = &joined;
        workers.startBlock(runShare, &job);
        inFlight = true;
        filling = 1 - filling;
      }
      if (wait) finishFlight();
    };
    const std::uint64_t blockEntries = 32768ull * static_cast<std::uint64_t>(n);
    std::vector<std::uint8_t> raw;
    std::vector<TFoundResult> run;
    std::uint64_t read = 0, done = 0;
    std::size_t pos = 0;
    const std::uint32_t mps = std::max<std::uint32_t>(t.MaxPatternSize, 1);
    while (filesOpen && done < in.Entries) {
      if (pos >= f->addrs.size()) {
        handOver(true);  // its windows test entries of the block read last
        if (read >= in.Entries) break;
        const std::uint64_t count = std::min(blockEntries, in.Entries - read);
        f->addrs.resize(count);
        if constexpr (AddressRecordSize == sizeof(std::uint64_t)) {
          aFile.readAt(read * AddressRecordSize, f->addrs.data(), count * AddressRecordSize);
        } else {
          raw.resize(count * AddressRecordSize);
          aFile.readAt(read * AddressRecordSize, raw.data(), raw.size());
          for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t a = 0;
            std::memcpy(&a, raw.data() + i * AddressRecordSize, AddressRecordSize);
            f->addrs[i] = a;
          }
        }
        f->nums.assign(count, 0);
        if (in.Numbers) nFile.readAt(read * 4, f->nums.data(), count * 4);
        if (in.OneLevel) {
          f->chains.assign(count * f->recordSize, 0);
          for (std::uint64_t i = 0; i < count; ++i) f->chains[i * f->recordSize] = 1;
        } else if (in.ChainRecords) {
          f->chains.resize(count * f->recordSize);
          oFile.readAt(4 + read * f->recordSize, f->chains.data(), f->chains.size());
        }
        if (f->oldWidth) {
          f->olds.resize(count * f->oldWidth);
          vFile.readAt(read * f->oldWidth, f->olds.data(), f->olds.size());
        }
        read += count;
        pos = 0;
      }
      // The window's first entry.
      WindowPlace here;
      // A window read ahead for another entry (never expected) is dropped.
      if (reader && reader->active() && !reader->has(pos)) reader->stop();
      bool readAhead = reader && reader->has(pos);
      if (reader && !readAhead && pos == 0) {
        // A new block: the readers read its first windows at once, the
        // driver waiting for the first one only.
        locate(pos, here);
        if (here.readable) {
          reader->start(*f, rule, pos, here, done, CurrentRegion ? CurrentRegion->Addr + CurrentRegion->Size : 0,
                        in.Numbers ? 1 : 0);
          readAhead = true;
        }
      }
      SourceBlock aheadBlock;
      if (readAhead) {
        WindowReader::Slot& slot = reader->wait();
        aheadBlock = slot.block;
        here = std::move(slot.place);
        std::swap(f->window, slot.buffer);
        reader->release();
      } else {
        locate(pos, here);
      }
      f->first = here.first;
      f->num = here.num;
      f->base = here.base;
      if (in.Numbers && !settings.FilesMode() && here.name != RegionFileName) {
        handOver(true);  // stored under the name they were read with
        RegionFileName = here.name;
      }
      std::uint64_t got = 0;
      if (readAhead) {
        // Counted now, as the driver's own read would have been.
        const SourceBlock& b = aheadBlock;
        pass.NoteBlock(f->first + f->base, b);
        if (b.Counted) {
          if (b.Whole)
            ++ReadOkCount;
          else
            ++ReadFailCount;
        }
        got = std::min<std::uint64_t>(b.Count, windowLength);
      } else if (here.readable) {
        const SourceBlock b = pass.ReadBlock(f->first + f->base, f->window.data(), windowLength);
        got = std::min<std::uint64_t>(b.Count, windowLength);
      }
      if (got == 0) {
        // This entry cannot be read any more: it is dropped, the next one opens a window.
        ++pos;
        ++done;
        if (pass.Stopping()) break;
        continue;
      }
      f->bytesRead = static_cast<std::uint32_t>(got);
      // Zeros as far as an entry's test reaches past the bytes read, not the
      // whole window: a window of a small mapping reads a page or two of
      // the half a megabyte it has room for.
      std::memset(f->window.data() + got, 0, std::min<std::size_t>(f->window.size() - got, kSlack + f->need));
      const std::size_t end = WindowRule::end(*f, pos, got, f->need);
      const std::size_t entries = end - pos;
      const bool toWorkers = rule.toWorkers(got, done, entries);
      if (toWorkers) {
        if (!joinedSets[filling].fits(*f, end)) handOver(false);
        JoinedWindows& joined = joinedSets[filling];
        joined.add(*f, pos, end);
        if (joined.entries() >= JoinedWindows::kEntriesPerWorker * static_cast<std::size_t>(n)) handOver(false);
      } else {
        handOver(true);  // the windows before this one are stored first
        // The reader reads the next windows meanwhile (those that open in
        // this block); with module numbers only the next one, placed here.
        if (reader && !reader->active() && end < f->addrs.size()) {
          WindowPlace next;
          locate(end, next);
          if (next.readable)
            reader->start(*f, rule, end, next, done - pos,
                          CurrentRegion ? CurrentRegion->Addr + CurrentRegion->Size : 0, in.Numbers ? 1 : 0);
        }
        WorkerScratch& s = g_scratch[1];
        if (!in.ChainRecords) {
          sieveOwnWindow(*f, pos, end, run);
        } else {
          for (std::size_t e = pos; e < end; ++e) {
            s.used = 0;
            SieveMatch m;
            const std::uint8_t* value = nullptr;
            std::uint16_t level = 0;
            if (testEntry(*f, currentWindow(*f), e, 1, m, value, level))
              StoreFoundAddress(f->addrs[e], value, m.IDtype, m.Size, f->num, RegionFileName, level, &s.offsets,
                                m.Encoding);
          }
        }
      }
      pos = end;
      done += entries;
      test.floatSetup();
      if (inFlight)
        progressLeft += entries * mps;
      else
        ScanProgressStep(entries * mps);
      if (pass.Stopping()) break;
    }
    finishFlight();
    // Broken off (the user's Break, the target gone) before every entry was
    // tested: the entries never tested would be lost, so step N stays the
    // current step as it was and nothing of this pass is kept.
    if (done < in.Entries && pass.Stopping()) {
      SetPassCutStoresNothing();
      ShowScanFinished(total, false);
      pass.Abandon(false);
      showStepAgain(step, " Filter " + PassCutReason() + ": step " + std::to_string(step) + " is kept unchanged");
      return;
    }
    handOver(true);
    ShowScanFinished(total, false);
    CloseResultStreams();
  } catch (...) {
    if (inFlight) {
      try {
        workers.finishBlock();
      } catch (...) {
      }
    }
    pass.Abandon();
    showStepAgain(step, " Nothing stored: the filter failed, step " + std::to_string(step) + " is kept unchanged");
    throw;
  }
  if (Settings.EnableUndoRedoTheSieving == 0) {
    ::unlink(WorkPath(cur.Val).c_str());
    ::unlink(WorkPath(cur.Lst).c_str());
  }
  workers.stop();
  ++StepCount;
  // The line speaks of this pass, not of what was shown before it (a loaded
  // set's step, an earlier search); a filter that kept nothing said so.
  if (FoundCount > 0) {
    CurrentScanUi().setStatusText(LanText(14));  // the entry holds its blank
    StatusPanelText = 2;
  }
}
