// The pointer search: the settings it corrects, the level search below one
// pointer, the whole pass over an in-memory target (the chain file byte for
// byte, thread counts, fast mode, a target that ends) and over the live test
// target (chains of 1 to 5 levels from its module and from a heap block).
#include "scan/pointer_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <fstream>
#include <algorithm>
#include <tuple>

#include <unistd.h>

#include "core/info_lines.h"
#include "core/memory_source.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_pass.h"
#include "scan/scan_testing.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr unsigned kW = kBuild64 ? 8 : 4;  // pointer width of this build's targets

void putPointer(Bytes& b, std::size_t at, std::uint64_t v) { std::memcpy(&b[at], &v, kW); }

std::vector<std::int32_t> offs(const tOffset& o) { return std::vector<std::int32_t>(o.v, o.v + 6); }

// --- Settings -------------------------------------------------------------------

TEST(PointerSettings, AreCorrectedInOrderAndWrittenBack) {
  struct Case {
    int from, to;
    std::uint32_t maxOffset, fastSize;
    bool fast;
    int wantFrom, wantTo;
    std::uint32_t wantMax, wantFast;
  } cases[] = {
      {1, 2, 256, 5, false, 1, 2, 256, 5},
      {0, 0, 256, 5, false, 0, 0, 256, 5},          // To 0: From follows it down to 0
      {4, 3, 256, 5, false, 3, 3, 256, 5},
      {0, 9, 256, 5, false, 1, 5, 256, 5},
      {1, 2, 0x100000, 5, false, 1, 2, 0x80000, 5},  // capped at the level-buffer size
      {1, 2, 65535, 0, true, 1, 2, 65535, 1},
      {1, 2, 65535, 600, true, 1, 2, 65535, 512},
      {1, 2, 65535, 600, false, 1, 2, 65535, 600},  // the size class is left alone without fast mode
  };
  for (const Case& c : cases) {
    TSettings s{};
    s.PointerLevelFrom = static_cast<std::uint8_t>(c.from);
    s.PointerLevelTo = static_cast<std::uint8_t>(c.to);
    s.PointerMaxOffset = c.maxOffset;
    s.FastPointerSize = c.fastSize;
    s.FastPointerMode = c.fast;
    CorrectPointerSettings(s, 0x80000);
    EXPECT_EQ(s.PointerLevelFrom, c.wantFrom) << c.from << ".." << c.to;
    EXPECT_EQ(s.PointerLevelTo, c.wantTo) << c.from << ".." << c.to;
    EXPECT_EQ(s.PointerMaxOffset, c.wantMax);
    EXPECT_EQ(s.FastPointerSize, c.wantFast);
  }
}

TEST(PointerSettings, BucketWidthByTableAndRule) {
  const std::tuple<std::uint32_t, bool, std::uint64_t> cases[] = {
      {1, true, 0x800000}, {4, true, 0x250000}, {10, true, 0xD0000}, {128, true, 0x10000},
      {11, true, 3355440}, {1, false, 0x10000}, {5, false, 0x1000},  {6, false, 3264},
      {128, false, 128},   {512, false, 32},
  };
  for (const auto& [s, wide, want] : cases) EXPECT_EQ(PointerBucketWidth(s, wide), want) << s << " " << wide;
  EXPECT_EQ(PointerCacheAddressLimit(true), 0x80000000000ull);
  EXPECT_EQ(PointerCacheAddressLimit(false), 0xFFFFFFFFull);
  EXPECT_EQ(PointerFollowLimit(true), 0x800000000000ull);
  EXPECT_EQ(PointerFollowLimit(false), 0xFFFFFFFFull) << "a 32-bit target's whole 4 GiB";
}

// --- The level search below one pointer -------------------------------------------

class PointerKernelTest : public ::testing::Test {
 protected:
  PointerPlan plan(std::uint64_t target, std::uint32_t maxOffset, int from, int to, std::uint8_t atp) {
    PointerPlan p;
    p.Target = target;
    p.MaxOffset = maxOffset;
    p.LevelFrom = static_cast<std::uint8_t>(from);
    p.LevelTo = static_cast<std::uint8_t>(to);
    p.AddressTypePointer = atp;
    p.Width = kW;
    const std::uint64_t u = atp == 5 ? 16 : atp == 4 ? 8 : atp == 3 ? 4 : atp ? 2 : 1;
    p.CheckLastOffset = atp != 0 && (atp == 2 ? target % 2 == 1 : target % u == 0);
    p.FollowLimit = PointerFollowLimit(kBuild64);
    p.Follow = &follow;
    p.Source = &source;
    p.LevelBufferSize = 0x10000;
    return p;
  }
  // The chains of one base whose pointer is v.
  std::vector<PointerHit> chains(const PointerPlan& p, std::uint64_t v) {
    Bytes cell(kW + 16, 0);
    putPointer(cell, 0, v);
    PointerKernel k(p);
    std::vector<PointerHit> out;
    k.scan(cell.data(), 0x100, cell.data(), 1, 1, [&](const PointerHit& h) { out.push_back(h); });
    return out;
  }
  void region(std::uint64_t base, Bytes bytes) {
    follow.push_back(MakeRegion(base, bytes.size()));
    source.add(base, std::move(bytes));
  }

  testsupport::FakeMemorySource source;
  TRegionList follow;
};

TEST_F(PointerKernelTest, WindowTestsOffsetsBelowTheLargestAndTheLastUpToIt) {
  // One pointer 48 below the target at window offset o: a level-2 chain
  // exactly when o is a position the window tests.
  const std::uint64_t target = 0x90000;
  for (std::uint8_t atp : {0, 3, 4}) {
    const std::uint32_t u = atp == 4 ? 8 : atp == 3 ? 4 : 1;
    std::size_t positions = 0;
    for (std::uint32_t o = 0; o < 112; ++o) {
      Bytes block(0x400, 0);
      putPointer(block, o, target - 48);
      follow.clear();
      region(0x10000, block);
      const auto found = chains(plan(target, 100, 2, 2, atp), 0x10000);
      const bool want = o % u == 0 && o / u < 100 / u;  // (MaxOffset + 7 - 7) div u positions
      ASSERT_EQ(found.size(), want ? 1u : 0u) << "alignment " << int(atp) << " offset " << o;
      if (!want) continue;
      ++positions;
      EXPECT_EQ(offs(found[0].Offsets), (std::vector<std::int32_t>{static_cast<std::int32_t>(o), 48, 0, 0, 0, 0}))
          << "offsets past the level are zero";
    }
    EXPECT_EQ(positions, atp == 0 ? 100u : atp == 3 ? 25u : 12u);
  }
  // A window with room for one pointer only still tests offset 0, whatever the alignment.
  Bytes block(0x400 + kW, 0);
  putPointer(block, 0x400, target - 48);
  follow.clear();
  region(0x10000, block);
  for (std::uint8_t atp : {0, 3, 4, 5})
    EXPECT_EQ(chains(plan(target, 100, 2, 2, atp), 0x10400).size(), 1u) << int(atp);
}

TEST_F(PointerKernelTest, PointersNearARegionEndLeadNowhere) {
  const std::uint64_t target = 0x90000;
  Bytes block(0x100, 0);
  for (std::size_t i = 0; i + kW <= block.size(); ++i) putPointer(block, i, target);
  region(0x10000, block);
  EXPECT_TRUE(chains(plan(target, 64, 2, 2, 0), 0x10000 + 0x100 - kW + 1).empty());
  EXPECT_TRUE(chains(plan(target, 64, 2, 2, 0), 0x10000 + 0x100).empty());   // at Addr + Size
  EXPECT_TRUE(chains(plan(target, 64, 2, 2, 0), 0x10000 + 0x101).empty());   // past the region
  EXPECT_FALSE(chains(plan(target, 64, 2, 2, 0), 0x10000 + 0x100 - kW).empty());
}

// A pointer to the first byte of a region that directly follows another
// belongs to the second one and leads on; one past the last region's end
// still leads nowhere.
TEST_F(PointerKernelTest, APointerToTheStartOfAnAdjacentRegionLeadsIntoIt) {
  const std::uint64_t target = 0x90000;
  Bytes first(0x100, 0), second(0x100, 0);
  putPointer(second, 0x10, target - 8);
  region(0x10000, first);
  region(0x10100, second);
  const auto found = chains(plan(target, 64, 2, 2, 0), 0x10100);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(offs(found[0].Offsets), (std::vector<std::int32_t>{0x10, 8, 0, 0, 0, 0}));
  EXPECT_TRUE(chains(plan(target, 64, 2, 2, 0), 0x10200).empty());
}

// A 32-bit target on a 64-bit kernel keeps its large blocks, libraries and
// stack above 3 GiB: a chain of 4-byte pointers through them is followed
// to the last byte of the 4 GiB, in either build.
TEST_F(PointerKernelTest, FourBytePointersAreFollowedThroughTheTopGigabyte) {
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  const std::uint64_t target = 0xFFFDE010;  // on the stack
  Bytes arena(0x100, 0), block(0x100, 0), top(0x1000, 0);
  put32(arena, 0x20, 0xF7A00000);
  put32(block, 0x08, 0xFFFDE000);
  put32(top, 0x10, 0xFFFDE008);  // in the 4 GiB's last page
  region(0xF7A00000, block);
  region(0xF7E00000, arena);
  region(0xFFFFF000, top);
  auto chains32 = [&](std::uint64_t limit, std::uint32_t v) {
    PointerPlan p = plan(target, 0x40, 2, 3, 3);
    p.Width = 4;
    p.FollowLimit = limit;
    Bytes cell(4 + 16, 0);
    put32(cell, 0, v);
    PointerKernel k(p);
    std::vector<std::vector<std::int32_t>> out;
    k.scan(cell.data(), 0x100, cell.data(), 1, 4, [&](const PointerHit& h) { out.push_back(offs(h.Offsets)); });
    return out;
  };
  using Chains = std::vector<std::vector<std::int32_t>>;
  EXPECT_EQ(chains32(PointerFollowLimit(false), 0xF7E00000), (Chains{{0x20, 0x08, 0x10, 0, 0, 0}}));
  EXPECT_EQ(chains32(PointerFollowLimit(false), 0xFFFFF000), (Chains{{0x10, 0x08, 0, 0, 0, 0}}));
  // Where 3 GiB was the limit these were left out.
  EXPECT_TRUE(chains32(0xBFFFFFFF, 0xF7E00000).empty());
  EXPECT_TRUE(chains32(0xBFFFFFFF, 0xFFFFF000).empty());
}

TEST_F(PointerKernelTest, LastOffsetFollowsTheTargetsAlignment) {
  // Pointers 0x1000 - k for k = 0..15 in consecutive 16-byte slots.
  Bytes block(0x200, 0);
  for (std::size_t k = 0; k < 16; ++k) putPointer(block, k * 16, 0x1000 - k);
  region(0x20000, block);
  auto lastOffsets = [&](std::uint64_t target) {
    std::vector<std::int32_t> out;
    for (const PointerHit& h : chains(plan(target, 0x100, 2, 2, 3), 0x20000)) out.push_back(h.Offsets[1]);
    return out;
  };
  // 0x1002 is even but no multiple of 4: no last-offset test.
  const auto odd = lastOffsets(0x1002);
  EXPECT_EQ(odd.size(), 16u);
  // 0x1004: only multiples of 4.
  EXPECT_EQ(lastOffsets(0x1004), (std::vector<std::int32_t>{4, 8, 12, 16}));
  // Level 1 has no last-offset test.
  const auto one = chains(plan(0x1004, 0x100, 1, 1, 3), 0x1001);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Offsets[0], 3);
}

TEST_F(PointerKernelTest, TargetTestBoundsAndChainsOfFiveLevels) {
  const std::uint64_t target = 0x50000;
  EXPECT_EQ(chains(plan(target, 0x40, 1, 1, 0), target).size(), 1u);
  EXPECT_EQ(chains(plan(target, 0x40, 1, 1, 0), target - 0x40).size(), 1u);
  EXPECT_TRUE(chains(plan(target, 0x40, 1, 1, 0), target - 0x41).empty());
  EXPECT_TRUE(chains(plan(target, 0x40, 1, 1, 0), target + 1).empty());
  // 0x1000 -> [0x1000 + 8] -> 0x2000 -> [0x2000 + 0x18] -> 0x3000 -> ... -> target.
  const std::uint64_t blocks[] = {0x1000, 0x2000, 0x3000, 0x4000};
  const std::int32_t steps[] = {8, 0x18, 0x20, 0x10};
  for (int i = 0; i < 4; ++i) {
    Bytes b(0x100, 0);
    putPointer(b, steps[i], i < 3 ? blocks[i + 1] : target - 0x30);
    region(blocks[i], b);
  }
  const auto found = chains(plan(target, 0x40, 1, 5, 4), 0x1000);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Level, 5);
  EXPECT_EQ(offs(found[0].Offsets), (std::vector<std::int32_t>{8, 0x18, 0x20, 0x10, 0x30, 0}));
  EXPECT_TRUE(chains(plan(target, 0x40, 1, 4, 4), 0x1000).empty());
  EXPECT_TRUE(chains(plan(target, 0x40, 1, 5, 4), 0x1004).empty()) << "a pointer off the alignment is not followed";
}

TEST_F(PointerKernelTest, CacheServesLaterBasesTheSameChains) {
  const std::uint64_t target = 0x50000;
  Bytes b(0x100, 0);
  putPointer(b, 0x10, target - 8);
  putPointer(b, 0x30, target - 16);
  region(0x1000, b);
  PointerPlan p = plan(target, 0x40, 2, 2, 0);
  const auto normal = chains(p, 0x1000);
  ASSERT_EQ(normal.size(), 2u);
  PointerCache cache;
  p.Cache = &cache;
  for (bool shared : {false, true}) {
    cache.clear();
    PointerKernel k(p, shared);
    Bytes cells(2 * kW + 16, 0);
    putPointer(cells, 0, 0x1000);
    putPointer(cells, kW, 0x1000);
    std::vector<PointerHit> out;
    k.scan(cells.data(), 0x200, cells.data(), 2, kW, [&](const PointerHit& h) { out.push_back(h); });
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(k.served(), 1u) << "the second base comes from the cache";
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(out[i].Base, 0x200u + (i / 2) * kW);
      EXPECT_EQ(offs(out[i].Offsets), offs(normal[i % 2].Offsets));
    }
  }
  // A node stored second is dropped; later lookups see the first.
  cache.clear();
  auto first = std::make_unique<PointerCache::Node>();
  first->Addr = 0x1000;
  first->Chains.push_back(PointerChain{2, {}});
  auto second = std::make_unique<PointerCache::Node>();
  second->Addr = 0x1000;
  const PointerCache::Node* kept = cache.store(std::move(first));
  EXPECT_EQ(cache.store(std::move(second)), kept);
  EXPECT_EQ(cache.lookup(0x1000)->Chains.size(), 1u);
}

// The fast-mode cache keeps nodes only up to its budget of bytes; the
// addresses met after that are searched each time, with the same chains in
// the same order, by one kernel and by kernels that share the cache.
TEST_F(PointerKernelTest, ACacheOutOfBudgetSearchesAgainWithTheSameChains) {
  const std::uint64_t target = 0x50000;
  Bytes b(0x1000, 0);
  for (std::size_t k = 0; k < 0x1000 / 0x40; ++k) putPointer(b, k * 0x40 + 8, target - 8 * (k % 5));
  region(0x1000, b);
  // Bases pointing at 40 places of the region, each met several times.
  Bytes cells(240 * kW + 16, 0);
  for (std::size_t i = 0; i < 240; ++i) putPointer(cells, i * kW, 0x1000 + (i % 40) * 0x40);
  PointerPlan p = plan(target, 0x40, 2, 2, 0);
  auto all = [&](bool shared) {
    PointerKernel k(p, shared);
    std::vector<std::tuple<std::uint64_t, int, std::vector<std::int32_t>>> out;
    k.scan(cells.data(), 0x200, cells.data(), 240, kW,
           [&](const PointerHit& h) { out.emplace_back(h.Base, h.Level, offs(h.Offsets)); });
    return out;
  };
  const auto want = all(false);
  ASSERT_EQ(want.size(), 240u);
  PointerCache cache;
  p.Cache = &cache;
  for (bool shared : {false, true}) {
    cache.clear();
    EXPECT_EQ(all(shared), want) << "no bound, shared " << shared;
    EXPECT_EQ(cache.size(), 40u);
    const std::size_t node = cache.bytes() / 40;
    cache.clear(10 * node);
    EXPECT_EQ(all(shared), want) << "ten nodes' bytes, shared " << shared;
    EXPECT_EQ(cache.size(), 10u);
    EXPECT_LE(cache.bytes(), 10 * node);
  }
}

// The windows of the last level are met below many pointers. Kernels that
// keep what each of them ends and serve it again (shared by the kernels of a
// pass) must give the chains of a kernel that searches every window, in the
// same order: through other paths above the window, for windows cut short
// by their region's end, with the last offset's alignment tested, in fast
// mode too, and past the bound of windows kept.
TEST_F(PointerKernelTest, WindowsMetAgainGiveTheChainsOfWindowsReadEachTime) {
  std::mt19937_64 rng(11);
  constexpr std::uint64_t kRegion = 0x1000;
  std::vector<std::uint64_t> bases;
  for (int i = 0; i < 12; ++i) bases.push_back(0x100000ull + i * 0x2000ull);
  const std::uint64_t target = bases[3] + 0x120;
  for (std::uint64_t b : bases) {
    Bytes bytes(kRegion, 0);
    for (int k = 0; k < 96; ++k) {
      // Eight places per region pointed to again and again, the last ones
      // so near the end that their windows are cut; some values near the
      // target, a few of them off its alignment.
      const std::uint64_t to = rng() % 4 == 0 ? target - (rng() % 96) * 4
                                              : bases[rng() % bases.size()] + (rng() % 8) * 0x1F8;
      putPointer(bytes, (rng() % (kRegion / 8)) * 8, to);
    }
    region(b, std::move(bytes));
  }
  PointerPageCache pages(source);
  Bytes cells(kRegion + 16, 0);
  ASSERT_EQ(source.read(bases[0], cells.data(), kRegion).bytes, kRegion);
  auto all = [&](const PointerPlan& p, bool shared) {
    PointerKernel k(p, shared);
    std::vector<std::tuple<std::uint64_t, int, std::vector<std::int32_t>>> out;
    k.scan(cells.data(), bases[0], cells.data(), kRegion / 8, 8,
           [&](const PointerHit& h) { out.emplace_back(h.Base, h.Level, offs(h.Offsets)); });
    return out;
  };
  for (int levels : {3, 4}) {
    PointerPlan p = plan(target, 0x400, 1, levels, 4);
    ASSERT_TRUE(p.CheckLastOffset);
    const auto want = all(p, false);
    std::size_t deepest = 0;
    for (const auto& c : want) deepest += std::get<1>(c) == levels;
    ASSERT_GT(deepest, 200u) << "windows of the last level met again and again";
    p.Pages = &pages;
    PointerLastWindows windows;
    p.LastWindows = &windows;
    EXPECT_EQ(all(p, false), want) << levels << " levels";
    EXPECT_GT(windows.size(), 0u);
    EXPECT_EQ(all(p, true), want) << levels << " levels, served by the windows another kernel kept";
    PointerLastWindows few(5);
    p.LastWindows = &few;
    EXPECT_EQ(all(p, false), want) << levels << " levels, five windows kept";
    EXPECT_EQ(few.size(), 5u);
    PointerCache cache;
    p.Cache = &cache;
    for (bool shared : {false, true}) {
      PointerLastWindows fresh;
      p.LastWindows = &fresh;
      cache.clear();
      EXPECT_EQ(all(p, shared), want) << levels << " levels, fast mode, shared " << shared;
    }
  }
}

// --- The pass over an in-memory target ----------------------------------------------

struct PassOut {
  Bytes a, v, o;
  std::vector<std::uint64_t> addrs;
};

class PointerPassTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    Settings.PriorityClass = 0x20;  // normal priority: tests share the machine
    LanTexts.assign(700, std::string());
    Settings.WorkDir.set(tmp.dir());
    Settings.TypeSet = 0;
    for (auto& c : Settings.TypeSetCustom) c = 0;
    Settings.TypeSetCustom[4 - 1] = 1;
    Settings.BytesOrder = 0;
    Settings.SearchMode = 11;
    Settings.TargetObject = 0;
    Settings.ModuleAddressing = 0;
    Settings.EconomizeDiskSpace = 0;
    Target64Bit = kBuild64;
    CreateResultBuffers();
    InstallMemorySource(&source);
  }
  void TearDown() override {
    InstallMemorySource(nullptr);
    FreeResultBuffers();
    ScanRegions.clear();
    MemoryMap.clear();
    RegionTotal = 0;
    SetScanClock(nullptr);
    PointerBlockHook = nullptr;
    // Sized for this test's block size: a later test may read larger blocks.
    FreeScanBuffers();
  }
  void region(std::uint64_t base, Bytes bytes, bool scanned = true) {
    if (scanned) {
      ScanRegions.push_back(MakeRegion(base, bytes.size()));
      RegionTotal += bytes.size();
    }
    MemoryMap.push_back(MakeRegion(base, bytes.size()));
    source.add(base, std::move(bytes));
  }
  PassOut run(const std::string& text, int threads, bool fast = false) {
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    Settings.FastPointerMode = fast;
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
    DeleteTempFiles(1);
    RunScanPointer(text);
    PassOut out;
    out.a = FileBytes(tmp.file(ResultFileName('a', 1)));
    out.v = FileBytes(tmp.file(ResultFileName('v', 1)));
    out.o = FileBytes(tmp.file(ResultFileName('o', 1)));
    for (std::size_t i = 0; i + AddressRecordSize <= out.a.size(); i += AddressRecordSize) {
      std::uint64_t x = 0;
      std::memcpy(&x, &out.a[i], AddressRecordSize);
      out.addrs.push_back(x);
    }
    return out;
  }
  // Levels 1 to 3 over pointers aligned to their width, offsets up to
  // maxOffset; the target as the pass's value text.
  static std::string alignedLevelsOneToThree(std::uint64_t target, std::uint32_t maxOffset) {
    Settings.PointerMaxOffset = maxOffset;
    Settings.AddressType = kW == 8 ? 4 : 3;
    Settings.AddressTypePointer = kW == 8 ? 4 : 3;
    Settings.PointerLevelFrom = 1;
    Settings.PointerLevelTo = 3;
    char text[32];
    std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(target));
    return text;
  }
  // 2 to 4 threads, in normal and in fast mode, write the files one thread wrote.
  void expectFilesOfOneThread(const std::string& text, const PassOut& first) {
    for (int threads = 2; threads <= 4; ++threads)
      for (bool fast : {false, true}) {
        const PassOut f = run(text, threads, fast);
        EXPECT_EQ(f.a, first.a) << threads << " " << fast;
        EXPECT_EQ(f.o, first.o) << threads << " " << fast;
      }
  }
  static Bytes u16s(std::initializer_list<std::uint16_t> v) {
    Bytes b;
    for (std::uint16_t x : v) {
      b.push_back(std::uint8_t(x));
      b.push_back(std::uint8_t(x >> 8));
    }
    return b;
  }

  testsupport::FakeMemorySource source;
  TempDir tmp;
};

TEST_F(PointerPassTest, TwoLevelExampleWritesTheChainFileExactly) {
  // 0x1000 -> 0x5000, 0x5010 -> 0x9000, target 0x9008; both alignments multiples of 8.
  Bytes low(0x100, 0), mid(0x200, 0);
  putPointer(low, 0, 0x5000);
  putPointer(mid, 0x10, 0x9000);
  region(0x1000, low);
  region(0x5000, mid);
  Settings.PointerMaxOffset = 256;
  Settings.AddressType = 4;
  Settings.AddressTypePointer = 4;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 2;
  std::memset(PointerPassValue, 0xAB, sizeof PointerPassValue);  // what an earlier pass left
  for (int threads = 1; threads <= 4; ++threads)
    for (bool fast : {false, true}) {
      const PassOut f = run("9008h", threads, fast);
      EXPECT_EQ(f.addrs, (std::vector<std::uint64_t>{0x1000, 0x5010})) << threads << " " << fast;
      // Header: 2 levels of 2 bytes; then level and both offsets per chain,
      // zeros past a chain's level.
      EXPECT_EQ(f.o, u16s({2, 2, 2, 16, 8, 1, 8, 0})) << threads << " " << fast;
      // 0x9008 cannot be read: every value record is zeros, not stale bytes.
      EXPECT_EQ(f.v, Bytes(2 * 4, 0));
      EXPECT_EQ(StepCount, 1);
    }
  Settings.PointerLevelFrom = 2;
  const PassOut two = run("9008h", 1);
  EXPECT_EQ(two.addrs, (std::vector<std::uint64_t>{0x1000}));
  EXPECT_EQ(two.o, u16s({2, 2, 2, 16, 8}));
  // Levels 0..0 store nothing and announce 0 levels.
  Settings.PointerLevelFrom = 0;
  Settings.PointerLevelTo = 0;
  const PassOut none = run("9008h", 1);
  EXPECT_TRUE(none.addrs.empty());
  EXPECT_EQ(none.o, u16s({0, 2}));
  EXPECT_EQ(StepCount, 0);
  // A large offset widens the chain file to 4 bytes and is written back capped.
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 2;
  Settings.PointerMaxOffset = 0x100000;
  const PassOut wide = run("9008h", 1);
  EXPECT_EQ(Settings.PointerMaxOffset, ScanAreaSize);
  ASSERT_GE(wide.o.size(), 4u);
  EXPECT_EQ(wide.o[2], 4);
}

TEST_F(PointerPassTest, ATextThatIsNoAddressRunsNoPass) {
  region(0x1000, Bytes(0x100, 0));
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 2;
  Settings.PointerMaxOffset = 256;
  const std::size_t before = Headless().messages.size();
  const PassOut f = run("not an address", 1);
  EXPECT_TRUE(f.a.empty());
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 1))));
  EXPECT_GT(Headless().messages.size(), before);
  EXPECT_EQ(StepCount, 0);
}

// A random heap of blocks linked by pointers (some above 2^43 in the 64-bit
// build, where an array of buckets would not reach): every thread count and
// both modes give the same files, every chain leads to the target, and the
// planted chains are among them.
// Runs of zeros are passed over only where a zero finds nothing. A target
// within the offset of address 0 makes every zero a chain's end, and a map
// that starts at 0 makes every zero a pointer into it: each place of a
// region of zeros is then a chain, with every thread count and in fast mode.
TEST_F(PointerPassTest, ZerosAreChainsWhereTheTargetOrAMapIsAtZero) {
  constexpr std::uint64_t kZeros = 0x10000, kSize = 0x1000;
  region(kZeros, Bytes(kSize, 0));
  Bytes atZero(0x100, 0), near(0x100, 0);
  putPointer(atZero, 0x18, 0x5000);
  region(0, std::move(atZero), false);
  region(0x5000, std::move(near), false);
  Settings.PointerMaxOffset = 0x40;
  Settings.AddressType = kW == 8 ? 4 : 3;
  Settings.AddressTypePointer = kW == 8 ? 4 : 3;
  struct Case {
    const char* what;
    const char* target;
    int from, to;
    std::vector<std::uint16_t> offsets;  // the record of every chain
  };
  const Case cases[] = {
      {"target near 0", "20h", 1, 1, {1, 0x20}},
      {"a map at 0", "5008h", 2, 2, {2, 0x18, 8}},
  };
  for (const Case& c : cases) {
    Settings.PointerLevelFrom = static_cast<std::uint8_t>(c.from);
    Settings.PointerLevelTo = static_cast<std::uint8_t>(c.to);
    for (int threads : {1, 3})
      for (bool fast : {false, true}) {
        const PassOut f = run(c.target, threads, fast);
        std::vector<std::uint64_t> every;
        for (std::uint64_t at = kZeros; at + kW <= kZeros + kSize; at += kW) every.push_back(at);
        EXPECT_EQ(f.addrs, every) << c.what << ", threads " << threads << ", fast " << fast;
        Bytes records;
        for (std::size_t k = 0; k < every.size(); ++k)
          for (std::uint16_t x : c.offsets) {
            records.push_back(std::uint8_t(x));
            records.push_back(std::uint8_t(x >> 8));
          }
        ASSERT_GE(f.o.size(), 4u);
        EXPECT_EQ(Bytes(f.o.begin() + 4, f.o.end()), records) << c.what << ", threads " << threads << ", fast " << fast;
      }
  }
}

// The maps of the windows that lead on pass over runs of zeros too, but
// not where a zero ends a chain: with the target within the offset of
// address 0, the chains that end in a window of zeros are found with the
// maps as without them.
TEST_F(PointerPassTest, ZerosThatEndChainsStayInTheMaps) {
  constexpr std::uint64_t kZeros = 0x10000, kA = 0x20000, kB = 0x30000;
  region(kZeros, Bytes(0x1000, 0));
  Bytes a(0x100, 0), b(0x100, 0);
  putPointer(a, 0, kB);
  putPointer(b, 8, kZeros + 0x100);
  region(kA, std::move(a));
  region(kB, std::move(b));
  Settings.PointerMaxOffset = 0x40;
  Settings.AddressType = kW == 8 ? 4 : 3;
  Settings.AddressTypePointer = kW == 8 ? 4 : 3;
  Settings.PointerLevelFrom = 3;
  Settings.PointerLevelTo = 3;
  const PassOut every = [&] {
    testsupport::ScopedPointersWithoutReachMaps withoutMaps(true);
    return run("20h", 1);
  }();
  ASSERT_FALSE(every.addrs.empty());
  EXPECT_EQ(every.addrs.front(), kA) << "the planted chain";
  for (int threads : {1, 3})
    for (bool fast : {false, true}) {
      const PassOut f = run("20h", threads, fast);
      EXPECT_EQ(f.a, every.a) << "threads " << threads << ", fast " << fast;
      EXPECT_EQ(f.o, every.o) << "threads " << threads << ", fast " << fast;
    }
}

TEST_F(PointerPassTest, ThreadsAndFastModeGiveTheSameChainsAndEachLeadsToTheTarget) {
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> bases;
  for (int i = 0; i < 24; ++i) bases.push_back((kBuild64 && i % 3 == 0 ? 0x7F1200000000ull : 0x100000ull) + i * 0x1000ull);
  const std::uint64_t target = bases[5] + 0x48;
  std::map<std::uint64_t, Bytes> mem;
  for (std::uint64_t b : bases) {
    Bytes bytes(0x800, 0);
    for (int k = 0; k < 40; ++k) {
      const std::uint64_t to = bases[rng() % bases.size()] + (rng() % 0x20) * 8;
      putPointer(bytes, (rng() % (0x800 / 8)) * 8, to);
    }
    mem[b] = bytes;
  }
  // A planted chain of three levels from bases[0] + 0x7F8.
  putPointer(mem[bases[0]], 0x7F8, bases[1]);
  putPointer(mem[bases[1]], 0x20, bases[2]);
  putPointer(mem[bases[2]], 0x38, target - 0x10);
  for (auto& [b, bytes] : mem) region(b, bytes);
  Settings.PointerMaxOffset = 0x100;
  Settings.AddressType = 4;
  Settings.AddressTypePointer = 4;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 3;
  char text[32];
  std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(target));
  const PassOut first = run(text, 1);
  ASSERT_FALSE(first.addrs.empty());
  for (int threads = 1; threads <= 4; ++threads)
    for (bool fast : {false, true}) {
      if (threads == 1 && !fast) continue;
      const PassOut f = run(text, threads, fast);
      EXPECT_EQ(f.a, first.a) << threads << " " << fast;
      EXPECT_EQ(f.o, first.o) << threads << " " << fast;
    }
  auto readPtr = [&](std::uint64_t at, std::uint64_t& v) {
    v = 0;
    return source.read(at, &v, kW).bytes == kW;
  };
  bool planted = false;
  const std::size_t rec = 2 + 3 * 2;
  ASSERT_EQ(first.o.size(), 4 + first.addrs.size() * rec);
  for (std::size_t i = 0; i < first.addrs.size(); ++i) {
    std::uint16_t f[4];
    std::memcpy(f, &first.o[4 + i * rec], sizeof f);
    const int level = f[0];
    ASSERT_GE(level, 1);
    ASSERT_LE(level, 3);
    std::uint64_t a = 0;
    ASSERT_TRUE(readPtr(first.addrs[i], a));
    for (int k = 1; k < level; ++k) {
      EXPECT_LT(f[k], 0x100);
      ASSERT_TRUE(readPtr(a + f[k], a));
    }
    EXPECT_EQ(a + f[level], target) << "chain " << i;
    for (int k = level + 1; k <= 3; ++k) EXPECT_EQ(f[k], 0);
    if (first.addrs[i] == bases[0] + 0x7F8 && level == 3 && f[1] == 0x20 && f[2] == 0x38 && f[3] == 0x10)
      planted = true;
    if (i > 0) {
      EXPECT_LE(first.addrs[i - 1], first.addrs[i]);
    }
  }
  EXPECT_TRUE(planted);
}

// Blocks of 4 KiB over many regions of memory dense with pointers into each
// other and near the target: far more blocks than the walk keeps in flight,
// and runs of positions that the workers take across block and region ends.
// Every thread count, in normal and in fast mode, writes the files of one
// thread byte for byte.
TEST_F(PointerPassTest, ManySmallBlocksInFlightGiveTheFilesOfOneThread) {
  const std::uint32_t savedBlock = ScanBlockSize;
  ScanBlockSize = 4096;
  std::mt19937_64 rng(43);
  constexpr std::uint64_t kRegion = 0x4000;
  std::vector<std::uint64_t> bases;
  for (int i = 0; i < 48; ++i) bases.push_back(0x200000ull + i * 0x10000ull);
  const std::uint64_t target = bases[17] + 0x1230;
  for (std::uint64_t b : bases) {
    Bytes bytes(kRegion);
    for (auto& x : bytes) x = static_cast<std::uint8_t>(rng());
    for (std::uint64_t at = 0; at + 32 <= kRegion; at += 32) {
      const std::uint64_t to = rng() % 6 == 0 ? target - (rng() % 8) * kW
                                              : bases[rng() % bases.size()] + (rng() % (kRegion / kW)) * kW;
      putPointer(bytes, at + (rng() % (32 / kW)) * kW, to);
    }
    region(b, std::move(bytes));
  }
  const std::string text = alignedLevelsOneToThree(target, 0x40);
  const PassOut first = run(text, 1);
  ScanBlockSize = savedBlock;
  ASSERT_GT(first.addrs.size(), 1000u);
  ScanBlockSize = 4096;
  expectFilesOfOneThread(text, first);
  ScanBlockSize = savedBlock;
}

// Many regions of a page or two, as a process of tens of thousands of small
// mappings has them, read into one block each a piece of its own and handed
// over together: every region ends in a pointer to the target, which the
// search must find at that region's own address (a piece that took bytes of
// its neighbour would find it elsewhere or not at all), and some listed
// regions cannot be read (holes among the pieces of one block). Every thread
// count, in normal and in fast mode, writes the files of one thread.
TEST_F(PointerPassTest, ManySmallRegionsJoinedGiveTheFilesOfOneThread) {
  std::mt19937_64 rng(71);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;  // base, size
  for (std::uint64_t i = 0, at = 0x10000000; i < 300; ++i, at += 0x3000)
    regions.emplace_back(at, 0x1000 * (1 + i % 2));
  const std::uint64_t target = regions[100].first + 0x40;
  std::vector<std::uint64_t> ends;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto [base, size] = regions[i];
    if (i % 9 == 4) {
      // Listed, but gone: its read fails.
      ScanRegions.push_back(MakeRegion(base, size));
      MemoryMap.push_back(MakeRegion(base, size));
      RegionTotal += size;
      continue;
    }
    Bytes bytes(size, 0);
    for (std::uint64_t p = 0; p + 64 <= size - kW; p += 64) {
      const auto& to = regions[rng() % regions.size()];
      putPointer(bytes, p + (rng() % (64 / kW)) * kW, to.first + (rng() % 8) * 0x10);
    }
    putPointer(bytes, size - kW, target - 8);
    ends.push_back(base + size - kW);
    region(base, std::move(bytes));
  }
  const std::string text = alignedLevelsOneToThree(target, 0x100);
  const PassOut first = run(text, 1);
  for (std::uint64_t end : ends)
    EXPECT_NE(std::find(first.addrs.begin(), first.addrs.end(), end), first.addrs.end()) << std::hex << end;
  expectFilesOfOneThread(text, first);
}

// Large regions between many small ones, with blocks larger than the small
// blocks the walk keeps besides its large ones: each block must go to a
// buffer that holds it and stay there until its runs are stored, while the
// small regions' blocks overtake a large one. Windows long enough to be kept
// per pass. Every thread count, in normal and in fast mode, writes the files
// of one thread byte for byte.
TEST_F(PointerPassTest, BlocksOfMixedSizesInFlightGiveTheFilesOfOneThread) {
  const std::uint32_t savedBlock = ScanBlockSize;
  ScanBlockSize = 0x40000;
  std::mt19937_64 rng(59);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;  // base, size
  std::uint64_t at = 0x400000;
  for (int i = 0; i < 44; ++i) {
    const std::uint64_t size = i % 11 == 0 ? 0x58000 : 0x1000 * (1 + rng() % 6);
    regions.emplace_back(at, size);
    at += (size + 0xFFFF) & ~0xFFFFull;
  }
  const std::uint64_t target = regions[7].first + 0x230;
  for (auto [base, size] : regions) {
    Bytes bytes(size);
    for (auto& x : bytes) x = static_cast<std::uint8_t>(rng());
    for (std::uint64_t p = 0; p + 64 <= size; p += 64) {
      const auto& to = regions[rng() % regions.size()];
      const std::uint64_t v = rng() % 5 == 0 ? target - (rng() % 32) * kW : to.first + (rng() % 8) * 0x100;
      putPointer(bytes, p + (rng() % (64 / kW)) * kW, v);
    }
    region(base, std::move(bytes));
  }
  const std::string text = alignedLevelsOneToThree(target, 0x200);
  const PassOut first = run(text, 1);
  ASSERT_GT(first.addrs.size(), 1000u);
  expectFilesOfOneThread(text, first);
  ScanBlockSize = savedBlock;
}

// Knowing before the walk which windows can still lead to the target must
// change nothing the search finds. A generated heap: regions of pointers
// into each other and a few near the target (some off the width), one
// larger than the chunks the maps are read in, some right after another, one
// the map lists but the walk does not scan (its windows are not known
// beforehand), one scanned only in its first half, one scanned past its end
// (its chunk cannot be read whole, its windows can) and one scanned region
// that cannot be read. For every level count 1 to 5 (from level 1, from
// level 2, and the deepest level alone), pointers of any
// alignment and multiples of the width, normal and fast mode, one thread and
// three: the files equal those of the search that reads every window it
// follows, and from three levels on the target is read less often.
TEST_F(PointerPassTest, WindowsThatLeadNowhereAreSkippedWithTheSameFiles) {
  std::mt19937_64 rng(71);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // base, size
  std::uint64_t at = 0x300000;
  for (int i = 0; i < 18; ++i) {
    const std::uint64_t size = i == 5 ? 0x140000 : 0x1000 * (1 + rng() % 10);
    spans.emplace_back(at, size);
    at += size + (i % 3 == 0 ? 0 : 0x1000 * (1 + rng() % 4));
  }
  const std::uint64_t target = spans[2].first + 0x6A8;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto [base, size] = spans[i];
    Bytes bytes(size, 0);
    const std::uint64_t slot = i == 5 ? 512 : 32;
    for (std::uint64_t p = 0; p + slot <= size; p += slot) {
      const auto& to = spans[rng() % spans.size()];
      std::uint64_t v = to.first + (rng() % (to.second / kW)) * kW;
      if (rng() % 40 == 0) v = target - (rng() % 24) * kW;
      if (rng() % 8 == 0) v += 1 + rng() % (kW - 1);
      putPointer(bytes, p + (rng() % (slot / kW)) * kW, v);
      putPointer(bytes, p + (rng() % (slot / kW)) * kW, rng() % 100000);
    }
    region(base, std::move(bytes), i != 9 && i != 11 && i != 14);
  }
  for (auto [i, scanned] : {std::pair<int, std::uint64_t>{11, spans[11].second / 2}, {14, spans[14].second + 0x1000},
                            {-1, 0x2000}}) {
    ScanRegions.push_back(MakeRegion(i < 0 ? at + 0x10000 : spans[std::size_t(i)].first, scanned));
    RegionTotal += scanned;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(target));
  Settings.PointerMaxOffset = 0x40;
  Settings.AddressType = kW == 8 ? 4 : 3;
  std::size_t deepest = 0;
  for (std::uint8_t atp : {std::uint8_t(kW == 8 ? 4 : 3), std::uint8_t(0)})
    for (int levels = 1; levels <= 5; ++levels) {
      std::vector<int> froms{1};
      if (levels >= 2) froms.push_back(2);
      if (levels >= 3) froms.push_back(levels);
      for (int from : froms) {
        Settings.AddressTypePointer = atp;
        Settings.PointerLevelFrom = static_cast<std::uint8_t>(from);
        Settings.PointerLevelTo = static_cast<std::uint8_t>(levels);
        const std::string what = "alignment " + std::to_string(atp) + ", levels " + std::to_string(from) + ".." +
                                 std::to_string(levels);
        int readsBefore = source.reads();
        PassOut every;
        {
          testsupport::ScopedPointersWithoutReachMaps without(true);
          every = run(text, 1);
        }
        const int readsEvery = source.reads() - readsBefore;
        if (levels >= 3) deepest += every.addrs.size();
        for (int threads : {1, 3})
          for (bool fast : {false, true}) {
            readsBefore = source.reads();
            const PassOut f = run(text, threads, fast);
            EXPECT_EQ(f.a, every.a) << what << ", threads " << threads << ", fast " << fast;
            EXPECT_EQ(f.o, every.o) << what << ", threads " << threads << ", fast " << fast;
            EXPECT_EQ(f.v, every.v) << what << ", threads " << threads << ", fast " << fast;
            if (levels >= 3 && threads == 1 && !fast) {
              // Most of the reads are the walk's own, the same in both.
              EXPECT_LT(source.reads() - readsBefore, readsEvery * 3 / 5) << what;
            }
          }
      }
    }
  EXPECT_GT(deepest, 500u) << "chains of three levels and more to compare";
}

TEST_F(PointerPassTest, BlocksGrowFromOneKilobyteWhileTheyAreFast) {
  if (!kBuild64) GTEST_SKIP() << "the i386 build reads whole blocks from the first";
  region(0x100000, Bytes(4u << 20, 0));
  Settings.PointerMaxOffset = 256;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 1;
  static std::vector<std::uint32_t> sizes;
  static std::uint32_t now, step;
  PointerBlockHook = [](std::uint32_t size) { sizes.push_back(size); };
  SetScanClock([] { return now += step; });
  for (std::uint32_t perCall : {5u, 2000u}) {
    sizes.clear();
    step = perCall;
    run("1234h", 1);
    ASSERT_GE(sizes.size(), 4u);
    if (perCall == 5) {
      std::vector<std::uint32_t> want;
      for (std::uint32_t s = 1024; s < ScanBlockSize; s *= 2) want.push_back(s);
      want.push_back(ScanBlockSize);
      EXPECT_EQ(std::vector<std::uint32_t>(sizes.begin(), sizes.begin() + want.size()), want);
      EXPECT_EQ(sizes[want.size()], ScanBlockSize);
    } else {
      for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 1024u) << "a slow first block stops the growth";
    }
  }
}

TEST_F(PointerPassTest, ATargetThatEndsMidPassKeepsTheChainsFoundBefore) {
  // One level-1 chain per 64 KiB of a 4 MiB region: several blocks whatever
  // their size.
  Bytes big(4u << 20, 0);
  for (std::size_t p = 0; p < big.size(); p += 65536) putPointer(big, p, 0x9000);
  region(0x1000000, big);
  Settings.PointerMaxOffset = 256;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 2;
  source.vanishAfterReads(4);
  const PassOut f = run("9008h", 1);
  EXPECT_FALSE(f.addrs.empty());
  EXPECT_LT(f.addrs.size(), 64u);
  EXPECT_EQ(f.addrs.front(), 0x1000000u);
  const auto& lines = ScanErrorLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(kTargetEndedLine)), lines.end());
}

TEST_F(PointerPassTest, MapsThatChangedSinceTheyWereTakenEndOnlyTheirBranch) {
  // 0x3000 was in the scan list and 0x7000 in the map when they were taken,
  // but neither can be read now: the walk skips the one and the level search
  // ends quietly below a pointer into the other.
  Bytes a(0x100, 0), c(0x200, 0);
  putPointer(a, 0, 0x7000);
  putPointer(a, 0x10, 0x9000);
  putPointer(c, 0x10, 0x9000);
  region(0x1000, a);
  ScanRegions.push_back(MakeRegion(0x3000, 0x100));
  MemoryMap.push_back(MakeRegion(0x7000, 0x1000));
  region(0x5000, c);
  Settings.PointerMaxOffset = 256;
  Settings.AddressType = 4;
  Settings.AddressTypePointer = 4;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 3;
  for (int threads : {1, 4}) {
    const PassOut f = run("9008h", threads);
    EXPECT_EQ(f.addrs, (std::vector<std::uint64_t>{0x1010, 0x5010})) << threads;
    EXPECT_EQ(StepCount, 1);
    const auto& lines = ScanErrorLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), std::string(kTargetEndedLine)), lines.end());
  }
}

TEST_F(PointerPassTest, AFileGivesLevelOneChainsAndIsNotFollowed) {
  // The example's bytes in a file: its pointers are process addresses, so
  // only the level-1 chain exists there, whatever map the last process left.
  Bytes bytes(0x200, 0);
  putPointer(bytes, 0, 0x5000);
  putPointer(bytes, 0x10, 0x9000);
  const std::string path = tmp.file("target.bin");
  PutFile(path, bytes);
  InstallMemorySource(nullptr);
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  FileTargetPath = path;
  SetScanRegions({MakeRegion(0, bytes.size())});
  MemoryMap = {MakeRegion(0x5000, 0x200)};
  Settings.PointerMaxOffset = 256;
  Settings.AddressType = 4;
  Settings.AddressTypePointer = 4;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 3;
  const PassOut f = run("9008h", 2);
  Settings.TargetObject = 0;
  TargetFilesKind = 0;
  FileTargetPath.clear();
  EXPECT_EQ(f.addrs, (std::vector<std::uint64_t>{0x10}));
  EXPECT_EQ(f.o, u16s({3, 2, 1, 8, 0, 0}));
}

// --- The live test target ----------------------------------------------------------

class PointerLiveTest : public PointerPassTest {
 protected:
  void SetUp() override {
    PointerPassTest::SetUp();
    InstallMemorySource(nullptr);
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
    // The readable mappings of the target, in address order.
    std::ifstream maps("/proc/" + std::to_string(target.Pid()) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      unsigned long long lo = 0, hi = 0;
      char perms[8] = {};
      if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) == 3 && perms[0] == 'r')
        MemoryMap.push_back(MakeRegion(lo, hi - lo));
    }
    ASSERT_FALSE(MemoryMap.empty());
  }
  void TearDown() override {
    TargetHandle.Close();
    PointerPassTest::TearDown();
  }
  std::uint64_t readPtr(std::uint64_t at) {
    std::uint64_t v = 0;
    std::uint32_t got = 0;
    ReadProcessMem(at, &v, kW, got);
    return v;
  }
  testsupport::LiveTarget target;
};

// On Linux one mapping often starts where another ends (here anonymous
// memory right after a mapped file): a chain through a pointer to its first
// byte is found.
TEST_F(PointerLiveTest, AChainThroughTheFirstByteOfAnAdjacentMappingIsFound) {
  const std::string image = tmp.file("image.so");
  WriteSpanImage(image, 4096);
  const std::string answer = target.Command("cutmap " + image + " 8192");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  std::uint64_t file = 0, anon = 0;
  ASSERT_EQ(std::sscanf(answer.c_str(), "ok %llx %llx", reinterpret_cast<unsigned long long*>(&file),
                        reinterpret_cast<unsigned long long*>(&anon)), 2);
  ASSERT_EQ(anon, file + 4096);
  MemoryMap.clear();
  std::ifstream maps("/proc/" + std::to_string(target.Pid()) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long long lo = 0, hi = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) == 3 && perms[0] == 'r')
      MemoryMap.push_back(MakeRegion(lo, hi - lo));
  }
  const auto starts = [&](std::uint64_t a) {
    return std::any_of(MemoryMap.begin(), MemoryMap.end(), [&](const TypeMapProcess& r) { return r.Addr == a; });
  };
  ASSERT_TRUE(starts(file) && starts(anon)) << "two mappings, one right after the other";
  // base -> anon; [anon + 0x10] -> target - 8.
  const std::uint64_t base = anon + 0x1000, goal = anon + 0x1800;
  auto bytesOf = [](std::uint64_t v) {
    Bytes b(kW);
    std::memcpy(b.data(), &v, kW);
    return b;
  };
  char at[32];
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(base));
  ASSERT_TRUE(target.Set(at, bytesOf(anon)));
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(anon + 0x10));
  ASSERT_TRUE(target.Set(at, bytesOf(goal - 8)));
  Settings.PointerMaxOffset = 0x20;
  Settings.AddressType = 4;
  Settings.AddressTypePointer = 4;
  Settings.PointerLevelFrom = 2;
  Settings.PointerLevelTo = 2;
  ScanRegions = {MakeRegion(base, 4096)};
  RegionTotal = 4096;
  char text[32];
  std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(goal));
  for (int threads : {1, 3}) {
    const PassOut f = run(text, threads);
    ASSERT_EQ(f.addrs, (std::vector<std::uint64_t>{base})) << "threads " << threads;
    std::uint16_t rec[3];
    std::memcpy(rec, &f.o[4], sizeof rec);
    EXPECT_EQ(rec[0], 2);
    EXPECT_EQ(rec[1], 0x10);
    EXPECT_EQ(rec[2], 8);
  }
}

TEST_F(PointerLiveTest, ChainsOfOneToFiveLevelsFromTheModuleAndFromABlock) {
  Settings.PointerMaxOffset = 0x48;
  // Bases and pointers aligned as the target's pointers are: the linker
  // places a 32-bit target's statics 4 apart.
  Settings.AddressType = kW == 8 ? 4 : 3;
  Settings.AddressTypePointer = kW == 8 ? 4 : 3;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 5;
  for (int level = 1; level <= 5; ++level) {
    const std::string key = "chain" + std::to_string(level);
    const std::uint64_t statics = target.Address(key);
    const std::uint64_t block = readPtr(statics);
    const std::uint64_t address = target.Address(key + ".address");
    std::vector<std::int32_t> offsets;
    std::stringstream list(target.Value(key + ".offsets"));
    for (std::string o; std::getline(list, o, ',');) offsets.push_back(static_cast<std::int32_t>(std::stoul(o, nullptr, 16)));
    ASSERT_EQ(offsets.size(), static_cast<std::size_t>(level));
    // The static's page in the module, and the page of the first block.
    ScanRegions = {MakeRegion(statics & ~std::uint64_t(4095), 4096), MakeRegion(block & ~std::uint64_t(4095), 8192)};
    RegionTotal = 3 * 4096;
    char text[32];
    std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(address));
    const PassOut first = run(text, 1);
    for (int threads = 2; threads <= 4; ++threads) {
      const PassOut f = run(text, threads, threads == 3);
      EXPECT_EQ(f.a, first.a) << level << " threads " << threads;
      EXPECT_EQ(f.o, first.o) << level << " threads " << threads;
    }
    const std::size_t rec = 2 + 5 * 2;
    ASSERT_EQ(first.o.size(), 4 + first.addrs.size() * rec);
    bool fromModule = false, fromBlock = level == 1;
    for (std::size_t i = 0; i < first.addrs.size(); ++i) {
      std::uint16_t f[6];
      std::memcpy(f, &first.o[4 + i * rec], sizeof f);
      // Every chain found reads the value.
      std::uint64_t a = readPtr(first.addrs[i]);
      for (int k = 1; k < f[0]; ++k) a = readPtr(a + f[k]);
      ASSERT_EQ(a + f[f[0]], address) << level << " chain " << i;
      std::vector<std::int32_t> got(f + 1, f + 1 + f[0]);
      if (first.addrs[i] == statics && got == offsets) fromModule = true;
      if (level > 1 && first.addrs[i] == block + offsets[0] &&
          got == std::vector<std::int32_t>(offsets.begin() + 1, offsets.end()))
        fromBlock = true;
    }
    EXPECT_TRUE(fromModule) << level;
    EXPECT_TRUE(fromBlock) << level;
    ASSERT_GE(first.v.size(), 4u);
    EXPECT_EQ(static_cast<std::uint64_t>(first.v[0] | first.v[1] << 8 | first.v[2] << 16 | first.v[3] << 24),
              target.Number(key + ".value"));
  }
}

// --- A 32-bit live target ---------------------------------------------------------

// The target of the other width (the i386 build's beside the x86-64 build),
// when it has been built.
std::string OtherWidthTarget() {
  const char* p = std::getenv("KORVANTA_OTHER_TARGET");
  return p && ::access(p, X_OK) == 0 ? p : "";
}

// The i386 target, searched by either build: the x86-64 build's search of a
// 32-bit game, and the i386 build's own.
class PointerLive32Test : public PointerPassTest {
 protected:
  void SetUp() override {
    PointerPassTest::SetUp();
    InstallMemorySource(nullptr);
    const std::string program = kBuild64 ? OtherWidthTarget() : testsupport::LiveTarget::Path();
    if (program.empty()) GTEST_SKIP() << "no i386 target was built beside this build";
    target.SetProgram(program);
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
    Target64Bit = false;
  }
  // The readable mappings of the target, in address order.
  void readMaps() {
    MemoryMap.clear();
    std::ifstream maps("/proc/" + std::to_string(target.Pid()) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      unsigned long long lo = 0, hi = 0;
      char perms[8] = {};
      if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) == 3 && perms[0] == 'r')
        MemoryMap.push_back(MakeRegion(lo, hi - lo));
    }
  }
  void TearDown() override {
    TargetHandle.Close();
    TargetPid = 0;
    PointerPassTest::TearDown();
  }
  std::uint64_t map(std::uint32_t size) {
    const std::string answer = target.Command("map " + std::to_string(size) + " rw");
    EXPECT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
    return answer.rfind("ok 0x", 0) == 0 ? std::stoull(answer.substr(3), nullptr, 16) : 0;
  }
  testsupport::LiveTarget target;
};

// On a 64-bit kernel a 32-bit process's mapped blocks (large allocations,
// other threads' arenas), its libraries and its stack lie above 3 GiB: a
// chain through them is found, with one thread and with several.
TEST_F(PointerLive32Test, AChainThroughBlocksAboveThreeGigabytesIsFound) {
  const std::uint64_t from = map(65536), via = map(65536);
  ASSERT_GT(from, 0xC0000000ull) << "a 32-bit process on a 64-bit kernel maps its blocks high";
  ASSERT_GT(via, 0xC0000000ull);
  // base -> via; [via + 0x10] -> goal - 8.
  const std::uint64_t base = from + 0x100, goal = from + 0x800;
  auto bytes4 = [](std::uint64_t v) {
    Bytes b(4);
    const auto x = static_cast<std::uint32_t>(v);
    std::memcpy(b.data(), &x, 4);
    return b;
  };
  char at[32];
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(base));
  ASSERT_TRUE(target.Set(at, bytes4(via)));
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(via + 0x10));
  ASSERT_TRUE(target.Set(at, bytes4(goal - 8)));
  readMaps();
  Settings.PointerMaxOffset = 0x20;
  Settings.AddressType = 3;
  Settings.AddressTypePointer = 3;
  Settings.PointerLevelFrom = 2;
  Settings.PointerLevelTo = 2;
  ScanRegions = {MakeRegion(from, 4096)};
  RegionTotal = 4096;
  char text[32];
  std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(goal));
  for (int threads : {1, 4}) {
    const PassOut f = run(text, threads);
    ASSERT_EQ(f.addrs, (std::vector<std::uint64_t>{base})) << "threads " << threads;
    std::uint16_t rec[3];
    std::memcpy(rec, &f.o[4], sizeof rec);
    EXPECT_EQ(rec[0], 2);
    EXPECT_EQ(rec[1], 0x10);
    EXPECT_EQ(rec[2], 8);
  }
}

}  // namespace
