#pragma once
// The pointer search: chains of 1 to 5 pointers that lead from a base address
// (every position of the walked regions) to one target address. A chain of
// level L is a base B and offsets o1..oL: A1 = [B], A(k+1) = [A(k) + ok],
// target = A(L) + oL. The first pass walks ScanRegions in blocks that grow
// from 1 KiB while they stay fast; each position's pointer is tested against
// the target (level 1) and followed through MemoryMap (the level search),
// depth first. Chains go to the next step's result files with their level
// and offsets, base address ascending and, for one base, in the order found.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/build_width.h"
#include "core/region_list.h"
#include "core/value_types.h"

struct TSettings;
class MemorySource;
class ScanWorkers;
struct PointerPlan;

// The first pass of the pointer search; ValueText names the target address.
void RunScanPointer(std::string_view ValueText);

// Brings the pointer settings into their ranges, each on the result of the
// one before: levels to 1..5 with From <= To (To 0 keeps From 0: nothing is
// searched), the largest offset to the level-buffer size (levelBufferSize),
// and with fast mode the cache size class to 1..512.
void CorrectPointerSettings(TSettings& s, std::uint32_t levelBufferSize);

// The fast-mode cache's address limit and the bytes of address space per
// bucket for size class s (1..512).
std::uint64_t PointerCacheAddressLimit(bool target64);
std::uint64_t PointerBucketWidth(std::uint32_t s, bool target64);
// The largest address a pointer is followed to. A 32-bit process on a 64-bit
// kernel has the whole 4 GiB: its shared libraries, large blocks, other
// threads' arenas and its stack lie above 3 GiB (0xF7xxxxxx), so nothing of
// it is left out, whichever build searches it.
std::uint64_t PointerFollowLimit(bool target64);

// One chain below a pointed-to address: its level and offsets (elements past
// the level are 0).
struct PointerChain {
  std::uint8_t Level = 0;
  tOffset Offsets{};
};

// The fast-mode cache: the chains found below each pointed-to address, so
// that later bases pointing there are served without reading the target
// again. Held in a hash map keyed by the address: on Linux libraries, stacks
// and mappings lie near the top of the user space, where an array of
// buckets over the whole space would not fit. A node is published only once
// its chains are complete; lookups and stores of the workers take one lock.
// The nodes and their chains count against a budget of bytes (the size the
// user chose); once it is spent no more nodes are kept, and the addresses
// met afterwards are searched each time, with the same chains.
class PointerCache {
 public:
  struct Node {
    std::uint64_t Addr = 0;
    std::vector<PointerChain> Chains;
  };
  // Single thread: the node of a, or a new empty one (found false) that the
  // caller fills in place and then counts with kept(); null (found false)
  // when the budget is spent.
  Node* find(std::uint64_t a, bool& found);
  // Single thread: a node find() made is filled.
  void kept(const Node& node);
  // Workers: the complete node of a, or null.
  const Node* lookup(std::uint64_t a);
  // Workers: publishes a node the worker filled; when another node of its
  // address got there first, the new one is dropped and the first returned
  // (null: the budget was spent, and the node dropped).
  const Node* store(std::unique_ptr<Node> node);
  // Empties the cache; budget: the bytes its nodes may take (0: no bound).
  void clear(std::size_t budget = 0);
  std::size_t size();
  std::size_t bytes();
  // What a node takes, its chains and its entry in the map included.
  static std::size_t bytesOf(const Node& node);

 private:
  bool spent() const { return m_budget != 0 && m_bytes >= m_budget; }
  std::mutex m_lock;
  std::unordered_map<std::uint64_t, std::unique_ptr<Node>> m_nodes;
  std::size_t m_bytes = 0, m_budget = 0;
};

// Which windows of a pass's level searches can still lead to the target,
// known before the walk: the scanned regions are read once per level in
// chunks, and for every place of a pointer there (on the grid of the
// pointers followed) one bit per depth says whether a chain can end there or
// continue from there to the target within the levels left. The level
// search descends only into windows that hold such a place, which changes
// nothing it finds, as long as the target stays as the pass first read it.
// Windows the maps do not cover (outside the scanned regions, or in a chunk
// that could not be read) are searched as before. One bit per place and
// depth 2..LevelTo, bounded by the bytes given to build.
class PointerReach {
 public:
  // Reads the regions and builds the maps, on the workers when there are
  // any; false (no maps: every window may lead on) in emulator mode, with
  // fewer than three levels, with nothing to follow, or when the maps would
  // take more than maxBytes.
  bool build(const PointerPlan& plan, const TRegionList& regions, ScanWorkers* workers, std::size_t maxBytes);
  // Whether the level search at the given depth (2..LevelTo) of the window
  // at a, in the followed region r, can find a chain.
  bool leads(std::uint64_t a, const TypeMapProcess& r, int depth) const;

 private:
  static constexpr std::uint64_t kChunk = 1u << 20;  // a multiple of 64 places of every grid
  struct Interval {
    std::uint64_t lo = 0, hi = 0;  // bytes
    std::uint64_t first = 0;       // first place on the grid
    std::uint64_t places = 0;      // places whose whole pointer lies in [lo, hi)
    std::uint64_t word = 0;        // its first word in each depth's bits
    std::uint64_t chunk = 0;       // its first chunk
  };
  struct Chunk {
    std::uint32_t interval = 0;
    std::uint64_t index = 0;  // within the interval
  };
  friend struct PointerReachStage;
  const std::uint64_t* depthBits(int depth) const { return m_bits.data() + std::size_t(depth - 2) * m_words; }
  std::uint64_t* depthBits(int depth) { return m_bits.data() + std::size_t(depth - 2) * m_words; }
  // One chunk of a stage: depth 0 the places where a chain ends (kept as the
  // last depth's bits), else the depth's places that lead on.
  void chunkStage(const PointerPlan& plan, std::size_t chunk, int depth, std::vector<std::uint8_t>& buffer);

  int m_levelTo = 0, m_levelFrom = 0;
  std::uint32_t m_unit = 1, m_width = 8;
  std::uint32_t m_maxOffset = 0;
  std::uint64_t m_followLow = 0, m_followHigh = 0;  // the span of the follow list
  std::vector<Interval> m_intervals;
  std::vector<Chunk> m_chunks;
  std::vector<std::uint8_t> m_known;  // per chunk: read whole
  std::uint64_t m_words = 0;          // words per depth
  std::vector<std::uint64_t> m_bits;  // depths 2..LevelTo
};

// The target's pages as the level searches of one pass read them: the same
// windows are read again and again below different pointers, and a read of
// the target costs far more than a copy. Shared by the workers (sharded
// locks); a page once read is never changed, so it is copied without a lock.
// Past its page budget it reads through.
class PointerPageCache {
 public:
  static constexpr std::uint32_t kPage = 4096;
  struct Page {
    std::uint32_t valid = 0;  // bytes readable from the page start
    std::uint8_t bytes[kPage];
  };
  // A reader's own memo of pages it met (pages stay put for the pass): most
  // windows are served without a lock.
  struct Memo {
    static constexpr std::size_t kSlots = 1024;
    std::array<std::uint64_t, kSlots> base;
    std::array<const Page*, kSlots> page{};
    Memo() { base.fill(1); }  // no page starts at 1
  };
  explicit PointerPageCache(MemorySource& source, std::size_t maxPages = 16384)
      : m_source(source), m_maxPages(maxPages) {}
  // Up to len bytes at a into buf; stops at the first byte that cannot be
  // read, as a read of the target does.
  std::size_t read(std::uint64_t a, std::uint8_t* buf, std::size_t len, Memo* memo = nullptr);

 private:
  struct Shard {
    alignas(64) std::mutex lock;
    std::unordered_map<std::uint64_t, std::unique_ptr<Page>> pages;
  };
  // The page at base; kept: it stays for the pass (else it is the spare,
  // good until the next call).
  const Page* page(std::uint64_t base, std::unique_ptr<Page>& spare, bool& kept);

  MemorySource& m_source;
  std::size_t m_maxPages;
  std::atomic<std::size_t> m_count{0};
  std::array<Shard, 64> m_shards;
};

// What a window of the last level ends: the last two offsets of its chains.
// They depend on the window's address alone as long as the target stays as
// the pass first read it (the page cache keeps its pages so; a target that
// changes meanwhile gives no consistent chains anyway), and the same windows
// turn up below many pointers, so each is searched once per pass.
// Shared by the kernels of a pass (sharded locks); a window once stored is
// never changed. Past its bound it keeps no more.
class PointerLastWindows {
 public:
  struct Hit {
    std::uint32_t at, last;
  };
  struct Window {
    std::uint64_t addr = 0;
    std::vector<Hit> hits;
  };
  explicit PointerLastWindows(std::size_t maxWindows = kBuild64 ? 65536 : 16384) : m_max(maxWindows) {}
  const Window* find(std::uint64_t a);
  // Keeps w unless another window of its address got there first (that one
  // is returned) or the bound is reached (null).
  const Window* store(std::unique_ptr<Window> w);
  std::size_t size() const { return m_count.load(std::memory_order_relaxed); }

 private:
  struct Shard {
    alignas(64) std::mutex lock;
    std::unordered_map<std::uint64_t, std::unique_ptr<Window>> windows;
  };
  std::size_t m_max;
  std::atomic<std::size_t> m_count{0};
  std::array<Shard, 64> m_shards;
};

// What the kernels of one pass read; fixed before the workers start.
struct PointerPlan {
  std::uint64_t Target = 0;          // the address as typed (emulator mode: an emulator address)
  std::uint32_t MaxOffset = 0;
  std::uint8_t LevelFrom = 1, LevelTo = 1;
  std::uint8_t AddressTypePointer = 0;
  std::uint8_t Width = 8;            // pointer bytes: 8 or 4
  bool Emulator = false;
  bool ReverseEmul = false;
  bool CheckLastOffset = false;      // the target satisfies AddressTypePointer
  std::uint64_t FollowLimit = 0;     // largest address followed
  const TRegionList* Follow = nullptr;  // regions a pointer may lead into, in address order
  MemorySource* Source = nullptr;
  PointerCache* Cache = nullptr;     // fast mode
  PointerPageCache* Pages = nullptr; // null: every window read from Source
  PointerLastWindows* LastWindows = nullptr;  // null: every window of the last level searched
  const PointerReach* Reach = nullptr;  // null: every window followed may lead on
  std::uint32_t LevelBufferSize = 0;
};

// One chain found for a base.
struct PointerHit {
  std::uint64_t Base;
  std::uint8_t Level;
  tOffset Offsets;
};

// Searches the positions first, first + unit, ... (count of them) of a block
// whose byte at buffer[0] has the base address base, and hands every chain to
// sink in the order the pass stores them. The kernel owns one window buffer per depth.
class PointerKernel {
 public:
  // shared: one of several workers of the pass (the cache is then used
  // through its lock, and a node is published only when complete).
  explicit PointerKernel(const PointerPlan& plan, bool shared = false);
  template <class Sink>
  void scan(const std::uint8_t* buffer, std::uint64_t base, const std::uint8_t* first, std::uint64_t count,
            std::uint32_t unit, Sink&& sink);
  // Cache entries served (tests compare fast and normal mode).
  std::uint64_t served() const { return m_served; }

 private:
  struct Out {
    void (*fn)(void*, const PointerHit&);
    void* ctx;
  };
  void position(std::uint64_t base, std::uint64_t v, const Out& out);
  bool targetTest(std::uint64_t v, std::uint64_t& tested) const;
  bool followTest(std::uint64_t v, std::uint64_t& a, const TypeMapProcess*& r) const;
  void levelSearch(PointerCache::Node* node, std::uint64_t base, std::uint64_t a, const TypeMapProcess& r,
                   int depth, std::array<std::int32_t, 6>& path, const Out& out);
  // A chain whose last two offsets are at and last, below path.
  void lastHit(PointerCache::Node* node, std::uint64_t base, int depth, const std::array<std::int32_t, 6>& path,
               std::uint32_t at, std::uint32_t last, const Out& out) const;
  std::uint64_t load(const std::uint8_t* p) const {
    if (m_plan.Width == 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  // A kernel's own memo of the last-level windows it met: most are served
  // without a lock.
  struct LastMemo {
    static constexpr std::size_t kSlots = 4096;
    std::array<std::uint64_t, kSlots> addr{};
    std::array<const PointerLastWindows::Window*, kSlots> window{};
    static std::size_t slot(std::uint64_t a) { return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> 52); }
  };

  // The place after i (whose pointer reads zero) on from which a pointer
  // holds a byte that is not zero; count when none does.
  std::uint64_t nextNonZeroPlace(const std::uint8_t* first, std::uint64_t i, std::uint64_t count,
                                 std::uint32_t unit) const;

  const PointerPlan& m_plan;
  bool m_keepLast = false;
  // A zero read finds nothing (no chain ends at it, none goes on from it):
  // memory is mostly zeros, and their runs are passed over.
  bool m_zeroIdle = false;
  std::unique_ptr<LastMemo> m_lastMemo;
  std::vector<PointerLastWindows::Hit> m_lastFound;  // of the window being searched
  std::vector<std::vector<std::uint8_t>> m_levelBuffers;  // depth 2..5 at [depth]
  std::unique_ptr<PointerPageCache::Memo> m_memo;
  std::uint64_t m_served = 0;
  bool m_shared = false;
  std::uint64_t m_followLow = 1, m_followHigh = 0;  // outside: not followed (outside emulator mode)
};

template <class Sink>
void PointerKernel::scan(const std::uint8_t* buffer, std::uint64_t base, const std::uint8_t* first,
                         std::uint64_t count, std::uint32_t unit, Sink&& sink) {
  using S = std::remove_reference_t<Sink>;
  const Out out{[](void* c, const PointerHit& h) { (*static_cast<S*>(c))(h); }, &sink};
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = first + i * unit;
    const std::uint64_t v = load(p);
    if (v == 0 && m_zeroIdle) {
      i = nextNonZeroPlace(first, i, count, unit) - 1;
      continue;
    }
    position(base + static_cast<std::uint64_t>(p - buffer), v, out);
  }
}

// Test hooks: called with the size asked for before each block is read (null
// in the program), and the chunk size a pass starts with (0: the default).
extern void (*PointerBlockHook)(std::uint32_t size);
