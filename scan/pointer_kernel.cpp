// The working end of the pointer search: the tests of one pointer, the level
// search below it, and the fast-mode cache.
#include <algorithm>
#include <cstring>

#include "core/emulator_map.h"
#include "core/memory_source.h"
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

}  // namespace

// --- The cache ---------------------------------------------------------------

PointerCache::Node* PointerCache::find(std::uint64_t a, bool& found) {
  auto [it, inserted] = m_nodes.try_emplace(a);
  found = !inserted;
  if (inserted) {
    it->second = std::make_unique<Node>();
    it->second->Addr = a;
  }
  return it->second.get();
}

const PointerCache::Node* PointerCache::lookup(std::uint64_t a) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_nodes.find(a);
  return it == m_nodes.end() ? nullptr : it->second.get();
}

const PointerCache::Node* PointerCache::store(std::unique_ptr<Node> node) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto [it, inserted] = m_nodes.try_emplace(node->Addr);
  if (inserted) it->second = std::move(node);
  return it->second.get();
}

void PointerCache::clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nodes.clear();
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
  // The region with Addr <= a < Addr + Size. A pointer to the first byte of
  // a region belongs to it, also when another region ends right there (on
  // Linux neighbouring mappings are the rule).
  const TRegionList& list = *m_plan.Follow;
  auto it = std::lower_bound(list.begin(), list.end(), a,
                             [](const TypeMapProcess& x, std::uint64_t at) { return x.Addr + x.Size <= at; });
  if (it == list.end() || it->Addr > a) return false;
  r = &*it;
  return true;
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
  std::uint64_t a;
  const TypeMapProcess* r = nullptr;
  if (!followTest(v, a, r)) return;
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
      if (followTest(v, a2, r2)) {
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
