#include "scan/hit_rings.h"

#include <algorithm>
#include <chrono>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/priority.h"
#include "scan/result_files.h"

HitRingLimits RingLimits;
std::array<tHitRing, kMaxScanWorkers + 1> HitRings;
std::string RegionFileName;

void AllocHitRings(int n) {
  for (int k = 1; k <= n && k <= kMaxScanWorkers; ++k)
    if (HitRings[k].Slot.size() != RingLimits.Slots + 1) HitRings[k].Slot.assign(RingLimits.Slots + 1, tScanHit{});
}

void ResetHitRings(int n) {
  for (int k = 1; k <= n && k <= kMaxScanWorkers; ++k) {
    HitRings[k].Write.store(0, std::memory_order_relaxed);
    HitRings[k].Read.store(0, std::memory_order_relaxed);
  }
}

std::uint32_t RingPending(std::uint32_t Write, std::uint32_t Read) {
  return Write >= Read ? Write - Read : Write - Read + RingLimits.Slots;
}

void PushHit(int k, std::uint64_t Addr, const std::uint8_t* ValuePtr, std::uint8_t IDtype, std::uint64_t Size,
             std::uint32_t Num, std::uint8_t Level, const tOffset& Offsets, std::uint8_t Encoding) {
  tHitRing& ring = HitRings[k];
  const std::uint32_t w = ring.Write.load(std::memory_order_relaxed);
  const std::uint32_t slot = w == RingLimits.Slots ? 1 : w + 1;
  ring.Slot[slot] = tScanHit{Addr, ValuePtr, Size, Num, Offsets, IDtype, Encoding, Level};
  ring.Write.store(slot, std::memory_order_release);
}

void EmitRingHead(int k, std::uint32_t ReadCounter) {
  const tScanHit& h = HitRings[k].Slot[ReadCounter];
  StoreFoundAddress(h.Addr, h.ValuePtr, h.IDtype, h.Size, h.Num, RegionFileName, h.PointerLevel, &h.Offset,
                    h.Encoding);
}

namespace {

std::uint32_t headSlot(const tHitRing& ring) {
  const std::uint32_t r = ring.Read.load(std::memory_order_relaxed);
  return r == RingLimits.Slots ? 1 : r + 1;
}

bool ringEmpty(const tHitRing& ring) {
  return ring.Write.load(std::memory_order_acquire) == ring.Read.load(std::memory_order_relaxed);
}

}  // namespace

void DrainRings(int n) {
  for (;;) {
    int best = 0;
    std::uint64_t bestAddr = 0;
    for (int k = 1; k <= n; ++k) {
      if (ringEmpty(HitRings[k])) continue;
      const std::uint64_t a = HitRings[k].Slot[headSlot(HitRings[k])].Addr;
      if (best == 0 || a <= bestAddr) {  // on equal addresses the higher ring
        best = k;
        bestAddr = a;
      }
    }
    if (best == 0) return;
    const std::uint32_t slot = headSlot(HitRings[best]);
    HitRings[best].Read.store(slot, std::memory_order_relaxed);
    EmitRingHead(best, slot);
  }
}

// --- Ordered emission within a block ------------------------------------------

void OrderedDrain::begin(int n, RingCut cut) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_cut = cut;
  m_count = n;
  m_next = 1;
  m_aborted = false;
  for (bool& d : m_done) d = false;
}

void OrderedDrain::emitRing(int k) {
  tHitRing& ring = HitRings[k];
  std::uint32_t stopAt = 0;
  const bool cut = m_cut.fn && m_cut.fn(k, m_cut.context, stopAt);
  while (!ringEmpty(ring)) {
    if (cut && ring.Read.load(std::memory_order_relaxed) == stopAt) {
      ring.Read.store(ring.Write.load(std::memory_order_acquire), std::memory_order_relaxed);
      break;
    }
    const std::uint32_t slot = headSlot(ring);
    ring.Read.store(slot, std::memory_order_relaxed);
    EmitRingHead(k, slot);
  }
}

void OrderedDrain::ringFull(int k) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_turn.wait(lock, [&] { return m_next == k || m_aborted; });
  if (m_aborted) throw WorkerAborted{};
  emitRing(k);
}

void OrderedDrain::handOn() {
  ++m_next;
  while (m_next <= m_count && m_done[m_next]) emitRing(m_next++);
  m_turn.notify_all();
}

void OrderedDrain::shareDone(int k) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_aborted) return;
  m_done[k] = true;
  if (m_next != k) return;  // the worker whose turn it is emits this ring later
  emitRing(k);
  handOn();
}

void OrderedDrain::abort() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_aborted = true;
  m_turn.notify_all();
}

// --- Workers --------------------------------------------------------------------

WorkerPriority WorkerPriorityOf(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case 0x40: return WorkerPriority::Idle;
    case 0x80: return WorkerPriority::Highest;
    case 0x100: return WorkerPriority::TimeCritical;
    default: return WorkerPriority::Normal;
  }
}

namespace {

// The calling worker's priority against the thread that started it, whose
// nice value it inherited (the pass's class): highest a step above it,
// time-critical at the top, idle at the bottom. Raising needs a right the
// program may not have: the worker then gets as near as it is allowed.
void applyPriority(WorkerPriority p) {
  if (p == WorkerPriority::Normal) return;
  const auto tid = static_cast<int>(::syscall(SYS_gettid));
  int current = 0;
  if (!plat::ThreadNice(tid, current)) return;
  int wanted = current;
  switch (p) {
    case WorkerPriority::Normal: break;
    case WorkerPriority::Idle: wanted = 19; break;
    case WorkerPriority::Highest: wanted = std::max(-20, current - 5); break;
    case WorkerPriority::TimeCritical: wanted = -20; break;
  }
  if (wanted != current) plat::SetThreadNice(tid, current, wanted);
}

// Blocks that follow each other within this are worth a worker's spin.
constexpr std::chrono::microseconds kCloseBlocks{500};

// Waits until ready() holds: a short spin, then sleeps on the event. The
// condition is set before the event, so no wake-up is lost; an event left set
// by a spin that saw the condition first only costs one more test.
template <class Ready>
void waitUntil(Ready ready, plat::AutoResetEvent& event, bool spin) {
  if (spin) {
    // Yielding keeps a spinning thread from holding a core that the thread
    // it waits for needs, when the machine is busy.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int i = 0; !ready(); ++i) {
      if ((i & 15) == 15) {
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::yield();
      }
      __builtin_ia32_pause();
    }
  }
  while (!ready()) event.wait();
}

}  // namespace

void ScanWorkers::start(int n, WorkerPriority priority) {
  stop();
  if (n < 2) return;
  if (n > kMaxScanWorkers) n = kMaxScanWorkers;
  m_ending = false;
  m_count = n;
  m_spin = std::thread::hardware_concurrency() > static_cast<unsigned>(n);
  m_priority = priority;
  m_started = false;
}

void ScanWorkers::startThreads() {
  const std::uint64_t seen = m_generation.load(std::memory_order_acquire);
  for (int k = 1; k <= m_count; ++k) m_workers[k] = std::make_unique<Worker>();
  m_started = true;
  for (int k = 1; k <= m_count; ++k) m_workers[k]->thread = std::thread(&ScanWorkers::loop, this, k, m_priority, seen);
}

void ScanWorkers::loop(int k, WorkerPriority priority, std::uint64_t seen) {
  applyPriority(priority);
  Worker& w = *m_workers[k];
  for (;;) {
    waitUntil([&] { return m_ending || m_generation.load(std::memory_order_acquire) != seen; }, w.startEvent,
              m_spin && m_blocksClose.load(std::memory_order_relaxed));
    if (m_ending) return;
    seen = m_generation.load(std::memory_order_acquire);
    try {
      m_job(k, m_context);
    } catch (const OrderedDrain::WorkerAborted&) {
      // another worker failed first; its error is the one reported
    } catch (...) {
      w.error = std::current_exception();
      m_drain.abort();
    }
    w.done.store(true, std::memory_order_release);
    w.stopEvent.set();
  }
}

void ScanWorkers::runBlock(Job job, void* context, RingCut cut) {
  startBlock(job, context, cut);
  finishBlock();
}

void ScanWorkers::startBlock(Job job, void* context, RingCut cut) {
  if (!m_started) startThreads();
  const auto now = std::chrono::steady_clock::now();
  m_blocksClose.store(now - m_lastStart < kCloseBlocks, std::memory_order_relaxed);
  m_lastStart = now;
  m_job = job;
  m_context = context;
  m_drain.begin(m_count, cut);
  for (int k = 1; k <= m_count; ++k) m_workers[k]->done.store(false, std::memory_order_relaxed);
  m_generation.fetch_add(1, std::memory_order_release);
  for (int k = 1; k <= m_count; ++k) m_workers[k]->startEvent.set();
}

void ScanWorkers::finishBlock() {
  for (int k = 1; k <= m_count; ++k) {
    Worker& w = *m_workers[k];
    waitUntil([&] { return w.done.load(std::memory_order_acquire); }, w.stopEvent, m_spin);
  }
  for (int k = 1; k <= m_count; ++k)
    if (auto e = std::exchange(m_workers[k]->error, nullptr)) std::rethrow_exception(e);
}

void ScanWorkers::stop() {
  m_ending = true;
  for (int k = 1; k <= m_count && m_started; ++k) {
    m_workers[k]->startEvent.set();
    if (m_workers[k]->thread.joinable()) m_workers[k]->thread.join();
    m_workers[k].reset();
  }
  m_count = 0;
  m_started = false;
}
