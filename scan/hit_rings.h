#pragma once
// The worker pool of the first passes and the hit rings its workers fill.
//
// A block is cut into one contiguous share per worker (worker 1 the lowest
// addresses), so the hits of worker k all lie above those of worker k-1.
// Each worker pushes its hits into its own ring without a lock. A ring that
// nearly fills is emitted by its own worker, but only when that worker's turn
// has come: the workers below it have emitted everything and finished their
// shares. The lowest unfinished worker never waits, so the block always ends,
// and every hit reaches StoreFoundAddress in address order: the result files
// are the same for any thread count. (Emitting whichever ring head is lowest
// while a slower worker still scans lower addresses would lose that worker's
// later hits to the ordering rule of the store.)
//
// Events are process-local (plat::AutoResetEvent): nothing outside this
// process can wake or stop a worker.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/value_types.h"
#include "platform/auto_reset_event.h"

inline constexpr int kMaxScanWorkers = 4;

// One hit of a worker, as StoreFoundAddress takes it.
struct tScanHit {
  std::uint64_t Addr;
  const std::uint8_t* ValuePtr;  // into the block buffer: valid until the block is emitted
  std::uint64_t Size;
  std::uint32_t Num;
  tOffset Offset;
  std::uint8_t IDtype;
  std::uint8_t Encoding;
  std::uint8_t PointerLevel;
};

// Ring size and the pending count at which a worker emits its ring; tests
// shrink them to put the rings under pressure.
struct HitRingLimits {
  std::uint32_t Slots = 10000;
  std::uint32_t DrainAt = 9990;
};
extern HitRingLimits RingLimits;

// Slots 1..Slots; the write counter is the slot written last, the read
// counter the slot emitted last (0 after a reset).
struct tHitRing {
  std::vector<tScanHit> Slot;
  std::atomic<std::uint32_t> Write{0};
  std::atomic<std::uint32_t> Read{0};
};
// Rings 1..4 (element 0 unused).
extern std::array<tHitRing, kMaxScanWorkers + 1> HitRings;

// Makes rings 1..n with RingLimits.Slots slots (kept when big enough).
void AllocHitRings(int n);
// Sets the counters of rings 1..n to 0.
void ResetHitRings(int n);
std::uint32_t RingPending(std::uint32_t Write, std::uint32_t Read);
// Appends one hit to ring k; called by worker k only. The record is complete
// before the write counter shows it.
void PushHit(int k, std::uint64_t Addr, const std::uint8_t* ValuePtr, std::uint8_t IDtype, std::uint64_t Size,
             std::uint32_t Num, std::uint8_t Level, const tOffset& Offsets, std::uint8_t Encoding);
// Passes the record in slot ReadCounter of ring k to StoreFoundAddress.
void EmitRingHead(int k, std::uint32_t ReadCounter);
// The file name that emitted hits carry: the current region's.
extern std::string RegionFileName;
// The driver's merge after a block, rings 1..n: the lowest head address
// first, on equal addresses the higher ring.
void DrainRings(int n);

// How much of ring k may be emitted, asked on worker k's turn (the workers
// below k have finished, k itself is not pushing). A worker that pushes hits
// before it knows whether its work will count (it scans a block while the
// blocks below it may still turn out short) says here which hits to drop:
// true and stopAt = the write counter at which the hits to keep end; the
// rest of the ring is dropped.
struct RingCut {
  using Fn = bool (*)(int k, void* context, std::uint32_t& stopAt);
  Fn fn = nullptr;
  void* context = nullptr;
};

// The order in which the workers of one block may emit their rings.
class OrderedDrain {
 public:
  void begin(int n, RingCut cut = {});
  // Worker k's ring has reached RingLimits.DrainAt: waits for k's turn and
  // emits the ring. Throws WorkerAborted when another worker failed.
  void ringFull(int k);
  // Worker k has scanned its share: on its turn it emits its ring and hands
  // the turn on, emitting the rings of workers above that finished already.
  void shareDone(int k);
  // A worker failed: every waiting worker gives up.
  void abort();

  struct WorkerAborted {};

 private:
  void emitRing(int k);
  void handOn();

  std::mutex m_lock;
  std::condition_variable m_turn;
  int m_count = 0;
  int m_next = 1;
  bool m_done[kMaxScanWorkers + 1] = {};
  bool m_aborted = false;
  RingCut m_cut;
};

// The thread priority of the workers by TSettings.PriorityClass.
enum class WorkerPriority : std::uint8_t { Normal, Idle, Highest, TimeCritical };
WorkerPriority WorkerPriorityOf(std::uint32_t priorityClass);

// Workers 1..n of one pass. Each waits on its start event, runs the published
// job for its number, and sets its stop event, also when the job failed (the
// failure goes to the driver, which never waits for ever).
class ScanWorkers {
 public:
  using Job = void (*)(int k, void* context);

  ScanWorkers() = default;
  ~ScanWorkers() { stop(); }
  ScanWorkers(const ScanWorkers&) = delete;
  ScanWorkers& operator=(const ScanWorkers&) = delete;

  // Sets up n (2..4) workers; 1 or less sets up none. Their threads start
  // with the first block given them: a pass that never needs them (a
  // reservation the target barely touched) never waits for threads to start.
  void start(int n, WorkerPriority priority);
  int count() const { return m_count; }
  // Runs job(k, context) on every worker and waits for all of them; then
  // rethrows the first failure of a worker, if any. cut: see RingCut.
  void runBlock(Job job, void* context, RingCut cut = {});
  // The same in two steps, so the caller can read the next block meanwhile.
  void startBlock(Job job, void* context, RingCut cut = {});
  void finishBlock();
  // Asks every worker to end, wakes it and waits for it.
  void stop();

  OrderedDrain& drain() { return m_drain; }

 private:
  struct Worker {
    std::thread thread;
    plat::AutoResetEvent startEvent, stopEvent;
    std::atomic<bool> done{false};
    std::exception_ptr error;
  };
  void loop(int k, WorkerPriority priority, std::uint64_t seen);
  void startThreads();

  std::array<std::unique_ptr<Worker>, kMaxScanWorkers + 1> m_workers;
  int m_count = 0;
  bool m_started = false;
  WorkerPriority m_priority = WorkerPriority::Normal;
  std::atomic<bool> m_ending{false};
  // Blocks come every few hundred microseconds: a waiter first spins for a
  // short while (when there are cores to spare) before it sleeps on its event.
  // The workers spin only while blocks come that often: when they came
  // further apart (a sieve's joined windows), a spin after every block only
  // took the processor time the driver needed to read the next.
  std::atomic<std::uint64_t> m_generation{0};
  bool m_spin = false;
  std::atomic<bool> m_blocksClose{true};
  std::chrono::steady_clock::time_point m_lastStart{};
  Job m_job = nullptr;
  void* m_context = nullptr;
  OrderedDrain m_drain;
};
