// The working end of the pointer search: the tests of one pointer, the level
// search below it, and the fast-mode cache.
#include <algorithm>
#include <cstring>

#include "core/emulator_map.h"
#include "core/memory_source.h"
#include "scan/hit_rings.h"
#include "scan/pointer_search.h"

namespace {

bool satisfies(std::uint64_t a, std::uint8_t addressType) {
  switch (addressType) {
    case 1: return (a & 1) == 0;
    case 2: return (a & 1) == 1;
    case 3: return a % 4 == 0;
    case 4: return a % 8 == 0;
    case 5: return a % 16 == 0;
    default: return true;
  }
}

std::uint32_t unitOf(std::uint8_t addressType) {
  static const std::uint32_t units[] = {1, 2, 2, 4, 8, 16};
  return addressType < 6 ? units[addressType] : 1;
}

// The region of the follow list that holds a (Addr <= a < Addr + Size), or
// null. A pointer to the first byte of a region belongs to it, also when
// another region ends right there (on Linux neighbouring mappings are the
// rule).
const TypeMapProcess* followRegion(const TRegionList& list, std::uint64_t a) {
  auto it = std::lower_bound(list.begin(), list.end(), a,
                             [](const TypeMapProcess& x, std::uint64_t at) { return x.Addr + x.Size <= at; });
  if (it == list.end() || it->Addr > a) return nullptr;
  return &*it;
}

// The first byte from at on that is not zero (len when there is none).
std::uint64_t nextNonZero(const std::uint8_t* bytes, std::uint64_t at, std::uint64_t len) {
  for (std::uint64_t word; at + 8 <= len; at += 8) {
    std::memcpy(&word, bytes + at, 8);
    if (word != 0) break;
  }
  while (at < len && bytes[at] == 0) ++at;
  return at;
}

}  // namespace

// --- The cache ---------------------------------------------------------------

std::size_t PointerCache::bytesOf(const Node& node) {
  // The map's own node and bucket besides ours.
  return sizeof(Node) + 48 + node.Chains.capacity() * sizeof(PointerChain);
}

PointerCache::Node* PointerCache::find(std::uint64_t a, bool& found) {
  found = false;
  if (spent()) {
    auto it = m_nodes.find(a);
    if (it == m_nodes.end()) return nullptr;
    found = true;
    return it->second.get();
  }
  auto [it, inserted] = m_nodes.try_emplace(a);
  found = !inserted;
  if (inserted) {
    it->second = std::make_unique<Node>();
    it->second->Addr = a;
  }
  return it->second.get();
}

void PointerCache::kept(const Node& node) { m_bytes += bytesOf(node); }

const PointerCache::Node* PointerCache::lookup(std::uint64_t a) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_nodes.find(a);
  return it == m_nodes.end() ? nullptr : it->second.get();
}

const PointerCache::Node* PointerCache::store(std::unique_ptr<Node> node) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (spent()) {
    auto it = m_nodes.find(node->Addr);
    return it == m_nodes.end() ? nullptr : it->second.get();
  }
  auto [it, inserted] = m_nodes.try_emplace(node->Addr);
  if (inserted) {
    m_bytes += bytesOf(*node);
    it->second = std::move(node);
  }
  return it->second.get();
}

void PointerCache::clear(std::size_t budget) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nodes.clear();
  m_bytes = 0;
  m_budget = budget;
}

std::size_t PointerCache::bytes() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bytes;
}

std::size_t PointerCache::size() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nodes.size();
}

// --- The page cache ----------------------------------------------------------

const PointerPageCache::Page* PointerPageCache::page(std::uint64_t base, std::unique_ptr<Page>& spare, bool& kept) {
  Shard& shard = m_shards[(base / kPage) % m_shards.size()];
  kept = true;
  {
    std::lock_guard<std::mutex> g(shard.lock);
    auto it = shard.pages.find(base);
    if (it != shard.pages.end()) return it->second.get();
  }
  if (!spare) spare.reset(new Page);  // left uninitialised: the read fills what counts
  const plat::IoResult got = m_source.read(base, spare->bytes, kPage);
  spare->valid = static_cast<std::uint32_t>(std::min<std::size_t>(got.bytes, kPage));
  if (m_count.load(std::memory_order_relaxed) >= m_maxPages) {  // read through
    kept = false;
    return spare.get();
  }
  std::lock_guard<std::mutex> g(shard.lock);
  auto [it, inserted] = shard.pages.try_emplace(base);
  if (inserted) {
    it->second = std::move(spare);
    m_count.fetch_add(1, std::memory_order_relaxed);
  }
  return it->second.get();
}

std::size_t PointerPageCache::read(std::uint64_t a, std::uint8_t* buf, std::size_t len, Memo* memo) {
  std::unique_ptr<Page> spare;
  std::size_t done = 0;
  while (done < len) {
    const std::uint64_t at = a + done;
    const std::uint64_t base = at - at % kPage;
    const Page* p = nullptr;
    const std::size_t slot = (base / kPage) % Memo::kSlots;
    if (memo && memo->base[slot] == base) {
      p = memo->page[slot];
    } else {
      bool kept = false;
      p = page(base, spare, kept);
      if (memo && kept) {
        memo->base[slot] = base;
        memo->page[slot] = p;
      }
    }
    const std::uint32_t from = static_cast<std::uint32_t>(at - base);
    if (p->valid <= from) break;
    const std::size_t n = std::min<std::size_t>(len - done, p->valid - from);
    std::memcpy(buf + done, p->bytes + from, n);
    done += n;
    if (p->valid < kPage) break;
  }
  // Short: a page that starts or ends unreadable may still hold the bytes
  // asked for (regions that do not start on a page); the target decides.
  if (done < len) done = m_source.read(a, buf, len).bytes;
  return done;
}

// --- The last-level windows --------------------------------------------------

const PointerLastWindows::Window* PointerLastWindows::find(std::uint64_t a) {
  Shard& shard = m_shards[(a >> 3) % m_shards.size()];
  std::lock_guard<std::mutex> g(shard.lock);
  auto it = shard.windows.find(a);
  return it == shard.windows.end() ? nullptr : it->second.get();
}

const PointerLastWindows::Window* PointerLastWindows::store(std::unique_ptr<Window> w) {
  Shard& shard = m_shards[(w->addr >> 3) % m_shards.size()];
  std::lock_guard<std::mutex> g(shard.lock);
  auto it = shard.windows.find(w->addr);
  if (it != shard.windows.end()) return it->second.get();
  if (m_count.load(std::memory_order_relaxed) >= m_max) return nullptr;
  m_count.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t a = w->addr;
  return shard.windows.emplace(a, std::move(w)).first->second.get();
}

// --- The kernel ----------------------------------------------------------------

PointerKernel::PointerKernel(const PointerPlan& plan, bool shared)
    : m_plan(plan), m_levelBuffers(6), m_shared(shared) {
  if (plan.Pages) m_memo = std::make_unique<PointerPageCache::Memo>();
  // The span of the map: most values read are no pointers into it at all.
  if (plan.Follow && !plan.Follow->empty()) {
    m_followLow = UINT64_MAX;
    for (const TypeMapProcess& r : *plan.Follow) {
      m_followLow = std::min(m_followLow, r.Addr);
      m_followHigh = std::max(m_followHigh, r.Addr + r.Size);
    }
  }
  for (int d = 2; d <= std::min<int>(plan.LevelTo, 5); ++d) m_levelBuffers[d].resize(std::size_t(plan.MaxOffset) + 16u);
  // Only windows long enough that their search costs more than a lookup.
  m_keepLast = plan.LastWindows && plan.LevelTo >= 2 && plan.MaxOffset / unitOf(plan.AddressTypePointer) >= 64;
  // As position() takes a zero: outside emulator mode it is a chain's end
  // only for a target within the offset of address 0, and it is followed
  // only into a map that starts at 0.
  m_zeroIdle = !plan.Emulator && !(plan.LevelFrom == 1 && plan.LevelTo >= 1 && plan.Target <= plan.MaxOffset) &&
               (plan.LevelTo < 2 || m_followLow > 0);
}

std::uint64_t PointerKernel::nextNonZeroPlace(const std::uint8_t* first, std::uint64_t i, std::uint64_t count,
                                              std::uint32_t unit) const {
  const std::uint64_t w = m_plan.Width;
  // The bytes the places read: up to the last one's pointer.
  const std::uint64_t j = nextNonZero(first, i * unit + w, (count - 1) * unit + w);
  // The first place q whose pointer reaches byte j: q * unit + w > j.
  const std::uint64_t q = (j + 1 - w + unit - 1) / unit;
  return std::min(std::max(q, i + 1), count);
}

void PointerKernel::lastHit(PointerCache::Node* node, std::uint64_t base, int depth,
                            const std::array<std::int32_t, 6>& path, std::uint32_t at, std::uint32_t last,
                            const Out& out) const {
  PointerHit h{base, static_cast<std::uint8_t>(depth), {}};
  for (int k = 0; k < depth - 2; ++k) h.Offsets[k] = path[k];
  h.Offsets[depth - 2] = static_cast<std::int32_t>(at);
  h.Offsets[depth - 1] = static_cast<std::int32_t>(last);
  out.fn(out.ctx, h);
  if (node) node->Chains.push_back(PointerChain{h.Level, h.Offsets});
}

// V <= T and T - V <= MaxOffset, without the sum that could wrap.
bool PointerKernel::targetTest(std::uint64_t v, std::uint64_t& tested) const {
  tested = v;
  if (m_plan.Emulator) {
    std::uint64_t copy = v;
    if (!EmulToPcAddress(copy, false, true)) return false;
    if (m_plan.ReverseEmul) tested = __builtin_bswap32(static_cast<std::uint32_t>(v));
  }
  const std::uint64_t t = m_plan.Target;
  return tested <= t && t - tested <= m_plan.MaxOffset;
}

bool PointerKernel::followTest(std::uint64_t v, std::uint64_t& a, const TypeMapProcess*& r) const {
  a = v;
  if (m_plan.Emulator && !EmulToPcAddress(a, false, true)) return false;
  if (!satisfies(a, m_plan.AddressTypePointer) || a > m_plan.FollowLimit) return false;
  r = followRegion(*m_plan.Follow, a);
  return r != nullptr;
}

void PointerKernel::position(std::uint64_t base, std::uint64_t v, const Out& out) {
  const PointerPlan& plan = m_plan;
  std::uint64_t tested;
  if (plan.LevelFrom == 1 && plan.LevelTo >= 1 && targetTest(v, tested)) {
    PointerHit h{base, 1, {}};
    h.Offsets[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(plan.Target - tested));
    out.fn(out.ctx, h);
  }
  if (plan.LevelTo < 2) return;
  // Most values read are no pointers into the map at all: two compares, not a look-up.
  if (!plan.Emulator && (v < m_followLow || v > m_followHigh)) return;
  std::uint64_t a;
  const TypeMapProcess* r = nullptr;
  if (!followTest(v, a, r)) return;
  if (plan.Reach && !plan.Reach->leads(a, *r, 2)) return;
  std::array<std::int32_t, 6> path{};
  if (!plan.Cache) return levelSearch(nullptr, base, a, *r, 2, path, out);
  auto emitCached = [&](const PointerCache::Node& node) {
    for (const PointerChain& c : node.Chains) out.fn(out.ctx, PointerHit{base, c.Level, c.Offsets});
    ++m_served;
  };
  if (m_shared) {
    if (const PointerCache::Node* node = plan.Cache->lookup(a)) return emitCached(*node);
    auto mine = std::make_unique<PointerCache::Node>();
    mine->Addr = a;
    levelSearch(mine.get(), base, a, *r, 2, path, out);
    plan.Cache->store(std::move(mine));
    return;
  }
  bool found = false;
  PointerCache::Node* node = plan.Cache->find(a, found);
  if (found) return emitCached(*node);
  levelSearch(node, base, a, *r, 2, path, out);
  if (node) plan.Cache->kept(*node);
}

void PointerKernel::levelSearch(PointerCache::Node* node, std::uint64_t base, std::uint64_t a,
                                const TypeMapProcess& r, int depth, std::array<std::int32_t, 6>& path,
                                const Out& out) {
  // Levels 2..5: a chain's offsets fill at most the record's first five slots.
  if (depth < 2 || depth > 5) return;
  const PointerPlan& plan = m_plan;
  const std::uint32_t w = plan.Width;
  const std::uint64_t avail = r.Addr + r.Size - a;
  if (avail < w) return;
  const bool report = depth >= plan.LevelFrom, deeper = depth < plan.LevelTo;
  if (!report && !deeper) return;
  const bool keep = m_keepLast && !deeper;
  if (keep) {
    if (!m_lastMemo) m_lastMemo = std::make_unique<LastMemo>();
    const std::size_t slot = LastMemo::slot(a);
    const PointerLastWindows::Window* known = m_lastMemo->window[slot];
    if (!known || m_lastMemo->addr[slot] != a) {
      known = plan.LastWindows->find(a);
      if (known) {
        m_lastMemo->addr[slot] = a;
        m_lastMemo->window[slot] = known;
      }
    }
    if (known) {
      for (const PointerLastWindows::Hit& h : known->hits) lastHit(node, base, depth, path, h.at, h.last, out);
      return;
    }
    m_lastFound.clear();
  }
  const std::uint64_t len = std::min<std::uint64_t>(avail, std::uint64_t(plan.MaxOffset) + w - 1);
  std::uint8_t* buf = m_levelBuffers[depth].data();
  const std::uint64_t read = plan.Pages ? plan.Pages->read(a, buf, static_cast<std::size_t>(len), m_memo.get())
                                        : plan.Source->read(a, buf, static_cast<std::size_t>(len)).bytes;
  if (read < w) return;
  const std::uint32_t u = unitOf(plan.AddressTypePointer);
  std::uint64_t count = (read - (w - 1)) / u;
  if (count == 0) count = 1;
  // Outside emulator mode the target test is two compares, done here.
  const bool plain = !plan.Emulator;
  const std::uint64_t t = plan.Target, low = t > plan.MaxOffset ? t - plan.MaxOffset : 0;
  auto hit = [&](std::uint32_t at, std::uint64_t tested) {
    const std::uint32_t last = static_cast<std::uint32_t>(plan.Target - tested);
    if (plan.CheckLastOffset && !satisfies(last, plan.AddressTypePointer)) return;
    lastHit(node, base, depth, path, at, last, out);
    if (keep) m_lastFound.push_back(PointerLastWindows::Hit{at, last});
  };
  if (!deeper && plain) {
    // The last level: one subtraction and compare per position.
    const std::uint64_t span = t - low;
    if (plan.Width == 8) {
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t v;
        std::memcpy(&v, buf + i * u, 8);
        if (v - low <= span) hit(static_cast<std::uint32_t>(i * u), v);
      }
    } else {
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, buf + i * u, 4);
        if (v - low <= span) hit(static_cast<std::uint32_t>(i * u), v);
      }
    }
  }
  for (std::uint64_t i = 0; i < count && (deeper || !plain); ++i) {
    const std::uint32_t at = static_cast<std::uint32_t>(i * u);
    const std::uint64_t v = load(buf + at);
    std::uint64_t tested = v;
    if (report && (plain ? v <= t && v >= low : targetTest(v, tested))) hit(at, tested);
    if (deeper && (!plain || (v >= m_followLow && v <= m_followHigh))) {
      std::uint64_t a2;
      const TypeMapProcess* r2 = nullptr;
      if (followTest(v, a2, r2) && (!plan.Reach || plan.Reach->leads(a2, *r2, depth + 1))) {
        path[depth - 2] = static_cast<std::int32_t>(at);
        levelSearch(node, base, a2, *r2, depth + 1, path, out);
      }
    }
  }
  if (!keep) return;
  auto found = std::make_unique<PointerLastWindows::Window>();
  found->addr = a;
  found->hits = m_lastFound;
  if (const PointerLastWindows::Window* kept = plan.LastWindows->store(std::move(found))) {
    const std::size_t slot = LastMemo::slot(a);
    m_lastMemo->addr[slot] = a;
    m_lastMemo->window[slot] = kept;
  }
}

// --- The maps of the windows that lead on ----------------------------------------

// One stage of the build on every worker: the chunks taken in turn.
struct PointerReachStage {
  PointerReach* reach = nullptr;
  const PointerPlan* plan = nullptr;
  int depth = 0;
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::uint8_t>> buffers;  // [k]

  static void run(int k, void* context) {
    auto& stage = *static_cast<PointerReachStage*>(context);
    for (std::size_t c; (c = stage.next.fetch_add(1, std::memory_order_relaxed)) < stage.reach->m_chunks.size();)
      stage.reach->chunkStage(*stage.plan, c, stage.depth, stage.buffers[std::size_t(k)]);
  }
};

bool PointerReach::build(const PointerPlan& plan, const TRegionList& regions, ScanWorkers* workers,
                         std::size_t maxBytes) {
  m_intervals.clear();
  m_chunks.clear();
  m_known.clear();
  m_bits.clear();
  m_bits.shrink_to_fit();
  // Two levels search one window below each pointer, which the page and
  // window caches serve; the maps pay where windows lead to more windows.
  if (plan.Emulator || plan.LevelTo < 3 || plan.LevelTo > 5 || !plan.Follow || plan.Follow->empty() || !plan.Source)
    return false;
  m_levelTo = plan.LevelTo;
  m_levelFrom = plan.LevelFrom;
  m_unit = unitOf(plan.AddressTypePointer);
  m_width = plan.Width;
  m_maxOffset = plan.MaxOffset;
  m_followLow = UINT64_MAX;
  m_followHigh = 0;
  for (const TypeMapProcess& r : *plan.Follow) {
    m_followLow = std::min(m_followLow, r.Addr);
    m_followHigh = std::max(m_followHigh, r.Addr + r.Size);
  }
  // The scanned regions in address order, overlapping and touching ones as one.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const TypeMapProcess& r : regions)
    if (r.Size > 0) spans.emplace_back(r.Addr, r.Addr + r.Size);
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  std::uint64_t words = 0, chunks = 0;
  for (const auto& [lo, hi] : merged) {
    Interval iv;
    iv.lo = lo;
    iv.hi = hi;
    iv.first = lo;
    while (!satisfies(iv.first, plan.AddressTypePointer)) ++iv.first;
    iv.places = hi >= iv.first + m_width ? (hi - m_width - iv.first) / m_unit + 1 : 0;
    if (iv.places == 0) continue;
    iv.word = words;
    iv.chunk = chunks;
    words += (iv.places + 63) / 64;
    const std::uint64_t n = (hi - lo + kChunk - 1) / kChunk;
    for (std::uint64_t k = 0; k < n; ++k) m_chunks.push_back(Chunk{static_cast<std::uint32_t>(m_intervals.size()), k});
    chunks += n;
    m_intervals.push_back(iv);
  }
  m_words = words;
  const std::uint64_t need = std::uint64_t(m_levelTo - 1) * words * sizeof(std::uint64_t) + chunks;
  if (m_intervals.empty() || need > maxBytes) {
    m_intervals.clear();
    m_chunks.clear();
    return false;
  }
  m_known.assign(m_chunks.size(), 0);
  m_bits.assign(std::size_t(m_levelTo - 1) * words, 0);

  PointerReachStage stage;
  stage.reach = this;
  stage.plan = &plan;
  const int n = workers && workers->count() > 1 ? workers->count() : 1;
  stage.buffers.resize(std::size_t(n) + 1);
  auto runStage = [&](int depth) {
    stage.depth = depth;
    stage.next.store(0);
    if (n > 1)
      workers->runBlock(&PointerReachStage::run, &stage);
    else
      PointerReachStage::run(1, &stage);
  };
  // Where chains end first (the last depth's places), then each depth from
  // the deepest up: a depth's places need the windows of the depth below.
  runStage(0);
  for (int depth = m_levelTo - 1; depth >= 2; --depth) {
    runStage(depth);
    if (depth >= m_levelFrom) {
      // Chains also end at the depth's own places.
      const std::uint64_t* ends = depthBits(m_levelTo);
      std::uint64_t* bits = depthBits(depth);
      for (std::uint64_t i = 0; i < m_words; ++i) bits[i] |= ends[i];
    }
  }
  return true;
}

void PointerReach::chunkStage(const PointerPlan& plan, std::size_t c, int depth, std::vector<std::uint8_t>& buffer) {
  const Chunk& ch = m_chunks[c];
  const Interval& iv = m_intervals[ch.interval];
  const std::uint64_t from = iv.lo + ch.index * kChunk;
  const std::uint64_t end = std::min(iv.hi, from + kChunk + m_width - 1);
  const std::uint64_t begin = ch.index * (kChunk / m_unit);  // first place of the chunk
  const std::uint64_t stop = std::min(iv.places, (ch.index + 1) * (kChunk / m_unit));
  if (begin >= stop) return;
  std::uint64_t* bits = depthBits(depth == 0 ? m_levelTo : depth) + iv.word;
  const std::size_t len = static_cast<std::size_t>(end - from);
  if (buffer.size() < len) buffer.resize(len);  // no more than the regions need
  if (plan.Source->read(from, buffer.data(), len).bytes != len) {
    // Unknown: the windows there are searched. A chunk read whole at depth 0
    // that cannot be read later keeps its place in the maps of the depths
    // below, and leads on at this one.
    if (depth != 0)
      for (std::uint64_t i = begin; i < stop; ++i) bits[i / 64] |= std::uint64_t(1) << (i % 64);
    return;
  }
  if (depth == 0) m_known[c] = 1;
  if (!m_known[c]) return;  // unknown since depth 0: never asked for
  const std::uint8_t* bytes = buffer.data();
  const std::uint64_t t = plan.Target, low = t > plan.MaxOffset ? t - plan.MaxOffset : 0, span = t - low;
  const std::uint64_t limit = plan.FollowLimit;
  const std::uint8_t atp = plan.AddressTypePointer;
  const std::uint64_t followLow = m_followLow, followHigh = m_followHigh;
  auto placeSet = [&](std::uint64_t v) {
    if (depth == 0) return v - low <= span && (!plan.CheckLastOffset || satisfies(t - v, atp));
    if (v >= followLow && v <= followHigh && v <= limit && satisfies(v, atp))
      if (const TypeMapProcess* r = followRegion(*plan.Follow, v)) return leads(v, *r, depth + 1);
    return false;
  };
  // Memory is mostly zeros: a run of them, when a zero leads nowhere, is
  // passed over to the first place whose pointer holds a byte that is not.
  const bool zeroSet = placeSet(0);
  for (std::uint64_t i = begin; i < stop; ++i) {
    const std::size_t at = static_cast<std::size_t>(iv.first + i * m_unit - from);
    std::uint64_t v;
    if (m_width == 8) {
      std::memcpy(&v, bytes + at, 8);
    } else {
      std::uint32_t v32;
      std::memcpy(&v32, bytes + at, 4);
      v = v32;
    }
    if (v == 0 && !zeroSet) {
      const std::uint64_t j = nextNonZero(bytes, at + m_width, len);
      // The first place whose pointer reaches byte j: iv.first + q * m_unit - from + m_width > j.
      const std::uint64_t need = j + from + 1 - m_width;
      const std::uint64_t q = need > iv.first ? (need - iv.first + m_unit - 1) / m_unit : 0;
      if (q > i + 1) i = q - 1;
      continue;
    }
    if (placeSet(v)) bits[i / 64] |= std::uint64_t(1) << (i % 64);
  }
}

bool PointerReach::leads(std::uint64_t a, const TypeMapProcess& r, int depth) const {
  // (Also asked while the maps are built, for the depth below the one being built.)
  if (m_intervals.empty() || depth < 2 || depth > m_levelTo) return true;
  // The window the level search reads at a: its places, as it counts them.
  const std::uint64_t avail = r.Addr + r.Size - a;
  if (avail < m_width) return false;
  const std::uint64_t len = std::min<std::uint64_t>(avail, std::uint64_t(m_maxOffset) + m_width - 1);
  std::uint64_t count = (len - (m_width - 1)) / m_unit;
  if (count == 0) count = 1;
  auto it = std::upper_bound(m_intervals.begin(), m_intervals.end(), a,
                             [](std::uint64_t at, const Interval& iv) { return at < iv.lo; });
  if (it == m_intervals.begin()) return true;
  const Interval& iv = *--it;
  if (a < iv.first) return true;
  const std::uint64_t i0 = (a - iv.first) / m_unit, i1 = i0 + count - 1;
  if (i1 >= iv.places) return true;  // reaches past what the maps cover
  const std::uint64_t c0 = iv.chunk + i0 / (kChunk / m_unit), c1 = iv.chunk + i1 / (kChunk / m_unit);
  for (std::uint64_t c = c0; c <= c1; ++c)
    if (!m_known[c]) return true;
  const std::uint64_t* bits = depthBits(depth) + iv.word;
  const std::uint64_t w0 = i0 / 64, w1 = i1 / 64;
  for (std::uint64_t w = w0; w <= w1; ++w) {
    std::uint64_t m = bits[w];
    if (w == w0) m &= ~std::uint64_t(0) << (i0 % 64);
    if (w == w1 && i1 % 64 != 63) m &= (std::uint64_t(1) << (i1 % 64 + 1)) - 1;
    if (m) return true;
  }
  return false;
}
