// The sieves end to end: a first pass over the live target, the target
// changes values, and each sieve keeps exactly the right addresses, with
// step N+1's files byte for byte the same for 1..4 threads and several window
// sizes. Then the comparisons against a file target, and step files that
// cannot serve a pass.
#include "sieve/sieve_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/emulator_map.h"
#include "core/encodings.h"
#include "core/io_error.h"
#include "core/real48_ext80.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "core/services.h"
#include "scan/pass_display.h"
#include "scan/scan_testing.h"
#include "scan/result_files.h"
#include "scan/scan_ui.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "sieve/range_compare.h"
#include "sieve/sieve_drivers.h"
#include "sieve/step_view.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "platform/codepage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class SieveTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 0);
    Settings.EnableUndoRedoTheSieving = 1;
    OnlyTypes({4});
    Settings.RoundFloat = 0;
    CreateResultBuffers();
    FirstPass = true;
    StepCount = 0;
  }
  void TearDown() override { EndPassTest(); }
  StepFiles files(std::uint16_t step) const {
    return ReadStepFiles(tmp, step);
  }
  // Writes step `step` by hand: addresses (and 4-byte values when given).
  void writeStep(std::uint16_t step, const std::vector<std::uint64_t>& addrs) {
    Bytes a;
    for (std::uint64_t x : addrs)
      for (unsigned i = 0; i < AddressRecordSize; ++i) a.push_back(std::uint8_t(x >> (8 * i)));
    PutFile(tmp.file(ResultFileName('a', step)), a);
  }
  // Runs a sieve over step 1 with n threads and window bytes; step 2's files.
  template <typename F>
  StepFiles sieve(F run, int threads, std::uint32_t window) {
    ScanAreaSize = window;
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 1;
    for (char c : {'a', 'v', 't', 'n', 'o', 'l'}) ::unlink(tmp.file(ResultFileName(c, 2)).c_str());
    run();
    EXPECT_EQ(StepCount, 2) << "threads " << threads << " window " << window;
    return files(2);
  }
  // Every thread count and window size: step 2 must not differ.
  template <typename F>
  StepFiles sweep(F run) {
    const StepFiles first = sieve(run, 1, 524288);
    for (std::uint32_t window : {524288u, 8192u, 4096u})
      for (int n = 1; n <= 4; ++n) {
        const StepFiles f = sieve(run, n, window);
        EXPECT_EQ(f.a, first.a) << "threads " << n << " window " << window;
        EXPECT_EQ(f.v, first.v) << "threads " << n << " window " << window;
        EXPECT_EQ(f.t, first.t) << "threads " << n << " window " << window;
      }
    return first;
  }

  TempDir tmp;
};

// --- The live target ----------------------------------------------------------------

class LiveSieveTest : public SieveTest {
 protected:
  void SetUp() override {
    SieveTest::SetUp();
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    Target64Bit = kBuild64;
    const std::string answer = target.Command("alloc " + std::to_string(kSize));
    ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
    block = std::stoull(answer.substr(3), nullptr, 16);
    // A dense run (a window holds far more entries than it hands over), then
    // sparse entries a page apart (their windows go to the workers).
    Bytes dense;
    for (std::uint32_t i = 0; i < kDense; ++i) {
      const Bytes v = le(kValue, 4);
      dense.insert(dense.end(), v.begin(), v.end());
      places.push_back(block + 4ull * i);
    }
    ASSERT_TRUE(target.Set(hex(block), dense));
    for (std::uint64_t at = block + 32768 + 12; at + 4 <= block + kSize; at += 4096) {
      ASSERT_TRUE(target.Set(hex(at), le(kValue, 4)));
      places.push_back(at);
    }
    TypeMapProcess r;
    r.Addr = block;
    r.Size = kSize;
    ScanRegions = {r};
    RegionTotal = kSize;
    Settings.ThreadCount = 1;
    SetResultFileNames(0, 1);
    RunScanExact(0, std::to_string(kValue));
    ASSERT_EQ(StepCount, 1);
    ASSERT_EQ(files(1).addrs, places);
  }
  static Bytes le(std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
  }
  static std::string hex(std::uint64_t a) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
    return b;
  }
  // The target changes every seventh place, and the first and last.
  std::vector<std::uint64_t> change(std::uint32_t to) {
    std::vector<std::uint64_t> changed;
    for (std::size_t i = 0; i < places.size(); ++i)
      if (i % 7 == 3 || i == 0 || i + 1 == places.size()) {
        EXPECT_TRUE(target.Set(hex(places[i]), le(to, 4)));
        changed.push_back(places[i]);
      }
    return changed;
  }

  static constexpr std::uint32_t kSize = 262144;
  static constexpr std::uint32_t kDense = 4096;
  static constexpr std::uint32_t kValue = 0x5A17C3E1;
  testsupport::LiveTarget target;
  std::uint64_t block = 0;
  std::vector<std::uint64_t> places;
};

TEST_F(LiveSieveTest, EachSieveKeepsExactlyTheRightAddresses) {
  const std::vector<std::uint64_t> changed = change(kValue + 1);
  std::vector<std::uint64_t> same;
  for (std::uint64_t a : places)
    if (std::find(changed.begin(), changed.end(), a) == changed.end()) same.push_back(a);

  StepFiles f = sweep([] { RunSieveExact(0, std::to_string(kValue)); });
  EXPECT_EQ(f.addrs, same);
  ASSERT_EQ(f.v.size(), same.size() * 4);
  for (std::size_t i = 0; i < same.size(); ++i) EXPECT_EQ(Bytes(f.v.begin() + 4 * i, f.v.begin() + 4 * i + 4), le(kValue, 4));

  f = sweep([] { RunSieveExactInv(0, std::to_string(kValue)); });
  EXPECT_EQ(f.addrs, changed);
  ASSERT_EQ(f.v.size(), changed.size() * 4);
  EXPECT_EQ(Bytes(f.v.begin(), f.v.begin() + 4), le(kValue + 1, 4));

  // X > kValue: "<" as the dialog mirrors it, one bound.
  f = sweep([] { RunSieveRange("<", "", std::to_string(kValue), ""); });
  EXPECT_EQ(f.addrs, changed);
  f = sweep([] { RunSieveRange("<=", "<=", std::to_string(kValue), std::to_string(kValue + 1)); });
  EXPECT_EQ(f.addrs, places);
}

// The windows of the sparse entries go to the workers, and they keep the
// same addresses as the calling thread alone.
TEST_F(LiveSieveTest, TheSparseWindowsGoToTheWorkers) {
  if (!kBuild64) GTEST_SKIP() << kSievesOnTheCallingThread;
  const std::vector<std::uint64_t> changed = change(kValue + 1);
  static std::atomic<int> shares{0};
  shares = 0;
  testsupport::ScopedValue<void (*)(int)> hook(SieveShareStartHook, [](int) { ++shares; });
  const StepFiles one = sieve([] { RunSieveExactInv(0, std::to_string(kValue)); }, 1, 4096);
  EXPECT_EQ(shares.load(), 0) << "one thread tests every window itself";
  const StepFiles four = sieve([] { RunSieveExactInv(0, std::to_string(kValue)); }, 4, 4096);
  EXPECT_GT(shares.load(), 0) << "the sparse windows went to the workers";
  EXPECT_EQ(four.addrs, changed);
  EXPECT_EQ(four.a, one.a);
  EXPECT_EQ(four.v, one.v);
}

// The region and module lists a test built from its own target go when it
// ends.
struct TargetListsBack {
  ~TargetListsBack() {
    FreeRegionList(MemoryMap);
    FreeRegionList(ScanRegions);
    ForgetTargetModules();
    TargetPid = 0;
  }
};

// Starts the live target and opens it as the program's target.
void OpenLiveTarget(testsupport::LiveTarget& target) {
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  TargetPid = static_cast<std::uint32_t>(target.Pid());
  Target64Bit = kBuild64;
}

// One mapping listed as two pieces (an image's span ends inside it): the
// first pass walks them joined and finds a value across the cut; the sieve
// reads the same joined region, so on unchanged memory it keeps that value.
TEST_F(SieveTest, AValueAcrossACutInsideOneMappingIsKept) {
  TargetListsBack lists;
  testsupport::LiveTarget target;
  ASSERT_NO_FATAL_FAILURE(OpenLiveTarget(target));
  const std::string image = tmp.file("image.so");
  WriteSpanImage(image, 0x2000);
  const std::string answer = target.Command("cutmap " + image + " 12288");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  unsigned long long file = 0, anon = 0;
  ASSERT_EQ(std::sscanf(answer.c_str(), "ok %llx %llx", &file, &anon), 2);
  const std::uint64_t cut = file + 0x2000;
  const std::uint32_t value = 0x5A17C3E1;
  const std::vector<std::uint64_t> places = {anon + 0x100, cut - 2, cut + 0x100};
  for (std::uint64_t at : places) {
    char where[32];
    std::snprintf(where, sizeof where, "0x%llX", static_cast<unsigned long long>(at));
    Bytes b(4);
    std::memcpy(b.data(), &value, 4);
    ASSERT_TRUE(target.Set(where, b));
  }
  Settings.GameType = 1;  // the whole address space of this build's targets
  BuildTargetRegionLists();
  const auto piece = std::find_if(MemoryMap.begin(), MemoryMap.end(),
                                  [&](const TypeMapProcess& r) { return r.Addr == cut; });
  auto nearby = [&] {
    std::string out;
    char b[80];
    for (const TypeMapProcess& r : MemoryMap)
      if (r.Addr + r.Size > file && r.Addr < file + 0x5000) {
        std::snprintf(b, sizeof b, " %llx+%llx", static_cast<unsigned long long>(r.Addr),
                      static_cast<unsigned long long>(r.Size));
        out += b;
      }
    return out;
  };
  ASSERT_NE(piece, MemoryMap.end()) << "the map lists the mapping cut at the image's end (" << MemoryMap.size() << " regions):" << nearby();
  const std::vector<TypeMapProcess> holding = RegionsHolding(cut - 2);
  ASSERT_EQ(holding.size(), 1u);
  ASSERT_EQ(holding[0].Addr, anon);
  ASSERT_GE(holding[0].Addr + holding[0].Size, cut + 0x1000) << "the scan list joins the pieces";
  SetScanRegions(holding);
  Settings.ThreadCount = 1;
  SetResultFileNames(0, 1);
  RunScanExact(0, std::to_string(value));
  ASSERT_EQ(StepCount, 1);
  ASSERT_EQ(files(1).addrs, places);
  const StepFiles f = sweep([&] { RunSieveExact(0, std::to_string(value)); });
  EXPECT_EQ(f.addrs, places);
}

// The windows of many small mappings, an entry or two each: the workers get
// many of them in one hand-over, not one each, and keep what one thread
// keeps in the same order, also where a mapping went after the map was
// taken (a hole among the windows handed over together).
TEST_F(SieveTest, SmallWindowsGoToTheWorkersJoined) {
  if (!kBuild64) GTEST_SKIP() << kSievesOnTheCallingThread;
  TargetListsBack lists;
  testsupport::LiveTarget target;
  ASSERT_NO_FATAL_FAILURE(OpenLiveTarget(target));
  constexpr std::uint64_t kMappings = 600;
  const std::string answer = target.Command("mappings " + std::to_string(kMappings));
  ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
  const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
  auto at = [&](std::uint64_t i) { return base + 3 * i * 4096; };  // two pages, a 1 at the start
  auto where = [](std::uint64_t a) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
    return std::string(b);
  };
  const Bytes one = {1, 0, 0, 0};
  std::vector<std::uint64_t> step, kept;
  for (std::uint64_t i = 0; i < kMappings; ++i) {
    step.push_back(at(i));
    if (i % 3 == 1) {
      ASSERT_TRUE(target.Set(where(at(i) + 0x800), one));
      step.push_back(at(i) + 0x800);
    }
  }
  Settings.GameType = 1;  // the whole address space of this build's targets
  BuildTargetRegionLists();
  // After the map was taken: every seventh mapping goes, every fifth of the
  // others holds another value at its start.
  std::uint64_t windows = 0;
  for (std::uint64_t i = 0; i < kMappings; ++i) {
    if (i % 7 == 3) {
      ASSERT_EQ(target.Command("unmap " + where(at(i)) + " 8192"), "ok");
      continue;
    }
    ++windows;
    if (i % 5 == 2)
      ASSERT_TRUE(target.Set(where(at(i)), {2, 0, 0, 0}));
    else
      kept.push_back(at(i));
    if (i % 3 == 1) kept.push_back(at(i) + 0x800);
  }
  writeStep(1, step);
  ::unlink(tmp.file(ResultFileName('v', 1)).c_str());
  ::unlink(tmp.file(ResultFileName('t', 1)).c_str());
  static std::atomic<int> shares{0};
  testsupport::ScopedValue<void (*)(int)> hook(SieveShareStartHook, [](int) { ++shares; });
  const auto run = [] { RunSieveExact(0, "1"); };
  const StepFiles alone = sieve(run, 1, 524288);
  EXPECT_EQ(alone.addrs, kept);
  for (std::uint32_t window : {524288u, 4096u})
    for (int n = 2; n <= 4; ++n) {
      shares = 0;
      const StepFiles f = sieve(run, n, window);
      EXPECT_EQ(f.a, alone.a) << "threads " << n << " window " << window;
      EXPECT_EQ(f.v, alone.v) << "threads " << n << " window " << window;
      EXPECT_GT(shares.load(), 0) << "the windows went to the workers";
      EXPECT_LT(shares.load() / n, static_cast<int>(windows / 20))
          << windows << " windows, handed over one by one; threads " << n << " window " << window;
    }
}

TEST_F(LiveSieveTest, AResultWhoseMemoryIsGoneIsDroppedAndTheRestStay) {
  // Step 1 also names a place that no longer exists (never mapped here).
  std::vector<std::uint64_t> step = places;
  step.push_back(block + kSize + (64ull << 30));
  writeStep(1, step);
  ::unlink(tmp.file(ResultFileName('v', 1)).c_str());
  ::unlink(tmp.file(ResultFileName('t', 1)).c_str());
  const StepFiles f = sweep([] { RunSieveExact(0, std::to_string(kValue)); });
  EXPECT_EQ(f.addrs, places);
}

TEST_F(LiveSieveTest, StepNPlusOneIsWrittenEvenWhenNothingIsKept) {
  change(1);
  for (std::uint64_t a : places) target.Set(hex(a), le(1, 4));
  const StepFiles f = sweep([] { RunSieveExact(0, std::to_string(kValue)); });
  EXPECT_TRUE(f.addrs.empty());
  EXPECT_TRUE(Exists(tmp.file(ResultFileName('a', 2))));
}

// Entries at every byte of the block: far more windows in a row than are
// read ahead at once, and more entries than one block of stored addresses,
// ending with a place that cannot be read. Only where the 4 bytes hold the
// value is anything kept, the same for every thread count and window.
TEST_F(LiveSieveTest, LongDenseRunsAcrossAddressBlocks) {
  change(kValue + 1);
  Bytes memory(kSize);
  ASSERT_EQ(TargetHandle.Read(block, memory.data(), memory.size()).bytes, memory.size());
  std::vector<std::uint64_t> step, expected;
  for (std::uint32_t i = 0; i + 4 <= kSize; ++i) {
    step.push_back(block + i);
    std::uint32_t v = 0;
    std::memcpy(&v, &memory[i], 4);
    if (v == kValue) expected.push_back(block + i);
  }
  ASSERT_GT(step.size(), 4u * 32768u);
  step.push_back(block + kSize + (64ull << 30));
  writeStep(1, step);
  ::unlink(tmp.file(ResultFileName('v', 1)).c_str());
  ::unlink(tmp.file(ResultFileName('t', 1)).c_str());
  // The exact sieve compares one word; the range sieve runs the general test.
  for (bool exact : {true, false}) {
    const std::string value = std::to_string(kValue);
    const StepFiles f = exact ? sweep([&] { RunSieveExact(0, value); })
                              : sweep([&] { RunSieveRange("<=", "<=", value, value); });
    EXPECT_EQ(f.addrs, expected) << (exact ? "exact" : "range");
    ASSERT_EQ(f.v.size(), expected.size() * 4);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(Bytes(f.v.begin() + 4 * i, f.v.begin() + 4 * i + 4), le(kValue, 4)) << i;
  }
}

// Random memory read by several readers at once, from a map taken before a
// page of it was unmapped: a window is claimed with the bytes the map
// promises, the read that meets the hole gets fewer (or none), and the
// windows claimed after it must be dropped and read again where they really
// open. Every thread count and window keeps the same places: those outside
// the hole that hold the value.
TEST_F(LiveSieveTest, AHoleTheMapDoesNotKnowKeepsEveryThreadCountAlike) {
  constexpr std::uint32_t kMapped = 64 * 4096;
  const std::string answer = target.Command("map " + std::to_string(kMapped) + " rw");
  ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
  const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
  std::mt19937 rng(43);
  Bytes memory(kMapped);
  for (std::uint32_t i = 0; i < kMapped; i += 4) {
    const std::uint32_t v = rng() % 5 == 0 ? kValue : static_cast<std::uint32_t>(rng());
    std::memcpy(&memory[i], &v, 4);
  }
  ASSERT_EQ(TargetHandle.Write(base, memory.data(), memory.size()).bytes, memory.size());
  // The entries begin half a page in, so that windows of whole pages end
  // inside pages and a short read leaves readable bytes before the window
  // claimed next.
  constexpr std::uint32_t kFrom = 2048;
  std::vector<std::uint64_t> step;
  for (std::uint32_t i = kFrom; i < kMapped; i += 4) step.push_back(base + i);
  writeStep(1, step);
  ::unlink(tmp.file(ResultFileName('v', 1)).c_str());
  ::unlink(tmp.file(ResultFileName('t', 1)).c_str());
  ScanRegions = {MakeRegion(base, kMapped)};
  RegionTotal = kMapped;
  MemoryMap = {MakeRegion(base, kMapped)};
  // Two holes: one page (a window of a page meets it with nothing read) and
  // three pages (a longer window meets it part way).
  const std::uint64_t holes[][2] = {{base + 9 * 4096, 4096}, {base + 30 * 4096, 3 * 4096}};
  for (const auto& h : holes)
    ASSERT_EQ(target.Command("unmap " + hex(h[0]) + " " + std::to_string(h[1])), "ok");
  std::vector<std::uint64_t> expected;
  for (std::uint32_t i = kFrom; i < kMapped; i += 4) {
    const std::uint64_t at = base + i;
    bool gone = false;
    for (const auto& h : holes) gone = gone || (at >= h[0] && at < h[0] + h[1]);
    std::uint32_t v = 0;
    std::memcpy(&v, &memory[i], 4);
    if (!gone && v == kValue) expected.push_back(at);
  }
  const StepFiles f = sweep([] { RunSieveExact(0, std::to_string(kValue)); });
  EXPECT_EQ(f.addrs, expected);
  MemoryMap.clear();
}

// --- Every kind of entry against the live target ----------------------------------------
//
// Per case: a first pass over the target's globals and heap block finds the
// value at its place; the target changes the place; then the exact sieve
// with the old value keeps every other result, the not-equal sieve keeps the
// place alone, and the exact sieve with the new value finds it again, each
// byte for byte the same for 1..4 threads and three window sizes.

class LiveEntryTest : public SieveTest {
 protected:
  void SetUp() override {
    SieveTest::SetUp();
    savedAnsi = plat::AnsiCodePage();
    savedOem = plat::OemCodePage();
    // The code pages the target's 8-bit texts are written in.
    plat::SetCodePages("CP1252", "CP866");
    LoadEncodings();
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
    Target64Bit = kBuild64;
    std::uint64_t lo = UINT64_MAX, hi = 0;
    for (const char* name : {"int8", "int16", "int24", "int32", "int64", "float", "real48", "double", "extended",
                             "int16r", "int32r", "int64r", "floatr", "real48r", "doubler", "extendedr", "text_ansi",
                             "text_oem", "text_utf16", "chain2"}) {
      lo = std::min(lo, target.Address(name));
      hi = std::max(hi, target.Address(name) + 64);
    }
    lo &= ~std::uint64_t(4095);
    hi = (hi + 4095) & ~std::uint64_t(4095);
    SetScanRegions({MakeRegion(lo, hi - lo), MakeRegion(target.Address("heap"), 4096)});
  }
  void TearDown() override {
    plat::SetCodePages(savedAnsi, savedOem);
    LoadEncodings();
    TLastSearch.Emul = TEmulInfo{};
    Settings.AddressRange = 0;
    Settings.ModuleAddressing = 0;
    TargetPid = 0;
    SieveTest::TearDown();
  }
  static Bytes le(std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
  }
  static Bytes reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }
  static Bytes of(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Bytes(b, b + n);
  }
  static std::string hex(std::uint64_t a) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
    return b;
  }
  // A first pass from step 0 with the settings as they stand.
  std::vector<std::uint64_t> firstPass(std::uint8_t kind, const std::string& text) {
    StepCount = 0;
    FirstPass = true;
    Settings.ThreadCount = 1;
    SetResultFileNames(0, 1);
    RunScanExact(kind, text);
    EXPECT_EQ(StepCount, 1);
    return files(1).addrs;
  }

  testsupport::LiveTarget target;
  std::string savedAnsi, savedOem;
};

TEST_F(LiveEntryTest, EveryTypeByteOrderAndEncoding) {
  const float f725 = 7.25f;
  const double d725 = 7.25;
  Bytes r48(6), e80(10);
  DoubleToReal48(7.25, r48.data());
  DoubleToExtended80(7.25, e80.data());
  Bytes e1234(10);
  DoubleToExtended80(1234.5, e1234.data());
  struct Case {
    const char* place;     // manifest name of the value
    std::vector<int> types;
    std::uint8_t order;    // byte order setting
    std::uint8_t encoding; // text encoding searched (0: not a text)
    bool rounded;          // floats rounded to nearest
    std::string text;      // the value as typed
    Bytes changeTo;        // what the target then writes at the place
    std::string newText;   // the changed value as typed
    Bytes start = {};      // written at the place before the first pass, when given
  };
  const std::string ansi = target.Value("text_ansi.utf8"), oem = target.Value("text_oem.utf8"),
                    utf16 = target.Value("text_utf16.utf8");
  const std::vector<Case> cases = {
      {"int8", {1}, 0, 0, false, "123", le(124, 1), "124"},
      {"int16", {2}, 0, 0, false, "12345", le(12346, 2), "12346"},
      {"int24", {3}, 0, 0, false, "1234567", le(1234568, 3), "1234568"},
      {"int32", {4}, 0, 0, false, "123456789", le(123456790, 4), "123456790"},
      {"int64", {5}, 0, 0, false, "1234567890123456789", le(1234567890123456790ull, 8), "1234567890123456790"},
      {"int16r", {2}, 1, 0, false, "12345", reversed(le(12346, 2)), "12346"},
      {"int24r", {3}, 1, 0, false, "1234567", reversed(le(1234568, 3)), "1234568"},
      {"int32r", {4}, 1, 0, false, "123456789", reversed(le(123456790, 4)), "123456790"},
      {"int64r", {5}, 1, 0, false, "1234567890123456789", reversed(le(1234567890123456790ull, 8)),
       "1234567890123456790"},
      {"float", {6}, 0, 0, true, "3", of(&f725, 4), "7"},
      {"real48", {7}, 0, 0, true, "1234", r48, "7"},
      {"double", {8}, 0, 0, true, "1235", of(&d725, 8), "7"},
      {"extended", {9}, 0, 0, true, "98765", e80, "7"},
      {"floatr", {6}, 1, 0, false, "3.25", reversed(of(&f725, 4)), "7.25"},
      {"real48r", {7}, 1, 0, false, "1234.5", reversed(r48), "7.25"},
      {"doubler", {8}, 1, 0, false, "1234.5678", reversed(of(&d725, 8)), "7.25"},
      {"extendedr", {9}, 1, 0, false, "1234.5", reversed(e80), "7.25", reversed(e1234)},
      // Texts: the first character becomes an X.
      {"text_ansi", {10}, 0, kEncodingAnsi, false, ansi, {'X'}, "X" + ansi.substr(1)},
      {"text_oem", {10}, 0, kEncodingOem, false, oem, {'X'}, "X" + oem.substr(2)},
      {"text_utf16", {10}, 0, kEncodingUnicode, false, utf16, {'X', 0}, "X" + utf16.substr(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.place) + " " + c.text);
    OnlyTypes({});
    for (int id : c.types) Settings.TypeSetCustom[id - 1] = 1;
    Settings.BytesOrder = c.order;
    Settings.RoundFloat = c.rounded;
    Settings.RoundingType = 0;
    std::fill(std::begin(Settings.TextEncodings), std::end(Settings.TextEncodings), 0);
    if (c.encoding) Settings.TextEncodings[c.encoding - 1] = 1;
    const std::uint64_t place = target.Address(c.place);
    const Bytes original = target.Get(c.place, std::max(c.start.size(), c.changeTo.size()));
    if (!c.start.empty()) {
      ASSERT_TRUE(target.Set(c.place, c.start));
    }
    const std::vector<std::uint64_t> step1 = firstPass(0, c.text);
    ASSERT_NE(std::find(step1.begin(), step1.end(), place), step1.end()) << "the first pass finds the place";
    ASSERT_TRUE(target.Set(c.place, c.changeTo));
    std::vector<std::uint64_t> others = step1;
    others.erase(std::find(others.begin(), others.end(), place));

    StepFiles f = sweep([&] { RunSieveExact(0, c.text); });
    EXPECT_EQ(f.addrs, others) << "the old value";
    if (!c.rounded) {
      f = sweep([&] { RunSieveExactInv(0, c.text); });
      EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{place}) << "not the old value";
    }
    f = sweep([&] { RunSieveExact(0, c.newText); });
    EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{place}) << "the new value";
    if (!c.encoding && !c.rounded) {
      // Both bounds at the old value: a range of one value.
      f = sweep([&] { RunSieveRange("<=", "<=", c.text, c.text); });
      EXPECT_EQ(f.addrs, others) << "the old value as a range";
    }
    ASSERT_TRUE(target.Set(c.place, original));
  }
}

TEST_F(LiveEntryTest, PointerChainsOfEveryDepth) {
  // Step 1 by hand: the bases of the chains of 1..5 levels, each with its
  // offsets; every chain ends at the value 1000 x level + 7.
  std::vector<std::uint64_t> bases;
  Bytes chains = {5, 0, 4, 0};  // up to five levels, 4-byte items
  const std::uint32_t offsets[5] = {0x10, 0x28, 0x08, 0x40, 0x18};
  for (std::uint32_t level = 1; level <= 5; ++level) {
    bases.push_back(target.Address("chain" + std::to_string(level)));
    Bytes rec = le(level, 4);
    for (std::uint32_t i = 0; i < 5; ++i) {
      const Bytes o = le(i < level ? offsets[i] : 0, 4);
      rec.insert(rec.end(), o.begin(), o.end());
    }
    chains.insert(chains.end(), rec.begin(), rec.end());
  }
  writeStep(1, bases);
  PutFile(tmp.file(ResultFileName('o', 1)), chains);
  ValueWidth = 4;
  OnlyTypes({4});
  for (std::uint32_t level = 1; level <= 5; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string value = std::to_string(1000 * level + 7);
    const std::string end = target.Value("chain" + std::to_string(level) + ".address");
    StepFiles f = sweep([&] { RunSieveExact(0, value); });
    EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{bases[level - 1]});
    ASSERT_EQ(f.v.size(), 4u);
    EXPECT_EQ(f.v, le(1000 * level + 7, 4)) << "the value at the chain's end";
    ASSERT_EQ(f.o.size(), 4u + 24u);
    EXPECT_EQ(Bytes(f.o.begin() + 4, f.o.end()), Bytes(chains.begin() + 4 + 24 * (level - 1),
                                                       chains.begin() + 4 + 24 * level));
    // The target changes the value at the end: only the pointer kind still
    // keeps the chain, by its end address.
    ASSERT_TRUE(target.Set(end, le(1, 4)));
    f = sweep([&] { RunSieveExact(0, value); });
    EXPECT_TRUE(f.addrs.empty());
    char typed[32];
    std::snprintf(typed, sizeof typed, "%llXh", static_cast<unsigned long long>(std::stoull(end, nullptr, 16)));
    f = sweep([&] { RunSieveExact(9, typed); });
    EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{bases[level - 1]}) << "the pointer kind";
    ASSERT_TRUE(target.Set(end, le(1000 * level + 7, 4)));
  }
}

TEST_F(LiveEntryTest, EmulatorChainsAreTranslated) {
  if (target.Value("fixed") == "none") GTEST_SKIP() << "the kernel did not place the fixed region";
  // The fixed region is an emulated machine's memory from emulator address 0.
  const std::uint64_t fixed = target.Address("fixed");
  tEmulAdress block;
  block.BegEmulAdr = 0;
  block.SizeEmul = static_cast<std::uint32_t>(target.Number("fixed.size"));
  block.BegPCAdr = static_cast<UIntPtr>(fixed);
  CompleteEmulBlock(block);
  TLastSearch.Emul.FirstAdress = std::make_shared<EmulAdressList>(EmulAdressList{block});
  TLastSearch.Emul.UseEmulator = true;
  Settings.AddressRange = 2;
  // Entries 0x100 + 8i hold 4-byte emulator pointers to records 0x2000 +
  // 0x40i whose value at +0x10 is 50 + i % 3.
  std::vector<std::uint64_t> entries;
  Bytes chains = {1, 0, 4, 0};
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t record = 0x2000 + 0x40 * i;
    ASSERT_TRUE(target.Set(hex(fixed + 0x100 + 8 * i), le(record, 4)));
    ASSERT_TRUE(target.Set(hex(fixed + record + 0x10), le(50 + i % 3, 4)));
    entries.push_back(fixed + 0x100 + 8 * i);
    const Bytes rec = {1, 0, 0, 0, 0x10, 0, 0, 0};
    chains.insert(chains.end(), rec.begin(), rec.end());
  }
  writeStep(1, entries);
  PutFile(tmp.file(ResultFileName('o', 1)), chains);
  ValueWidth = 4;
  OnlyTypes({4});
  std::vector<std::uint64_t> fifty;
  for (std::uint32_t i = 0; i < 12; i += 3) fifty.push_back(entries[i]);
  StepFiles f = sweep([] { RunSieveExact(0, "50"); });
  EXPECT_EQ(f.addrs, fifty);
  // The pointer kind compares the end as an emulator address.
  f = sweep([] { RunSieveExact(9, "2090h"); });  // record 2: 0x2080 + 0x10
  EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{entries[2]});
}

TEST_F(LiveEntryTest, ModuleRelativeEntriesAreReadAtTheModuleBase) {
  Settings.ModuleAddressing = 1;
  Settings.GameType = 1;
  // The whole address space, each module's regions numbered by their module.
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, true, false, "", true, true, true, false, false);
  const std::uint64_t place = target.Address("lib_value");
  const std::vector<TypeMapProcess> holding = RegionsHolding(place);
  ASSERT_EQ(holding.size(), 1u);
  ASSERT_GT(holding[0].Num, 0u) << "the library's region belongs to a module";
  SetScanRegions(holding);
  OnlyTypes({4});
  const std::string value = target.Value("lib_value.value");
  const std::vector<std::uint64_t> step1 = firstPass(0, value);
  const std::uint64_t offset = place - target.Address("lib.base");
  ASSERT_NE(std::find(step1.begin(), step1.end(), offset), step1.end()) << "stored as the module offset";
  ASSERT_FALSE(files(1).n.empty());

  const Bytes before = target.Get("lib_value", 4);
  ASSERT_TRUE(target.Set("lib_value", le(std::stoul(value) + 1, 4)));
  std::vector<std::uint64_t> others = step1;
  others.erase(std::find(others.begin(), others.end(), offset));
  StepFiles f = sweep([&] { RunSieveExact(0, value); });
  EXPECT_EQ(f.addrs, others);
  f = sweep([&] { RunSieveExactInv(0, value); });
  EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{offset});
  const Bytes n1 = files(1).n;
  const auto at = static_cast<std::size_t>(std::find(step1.begin(), step1.end(), offset) - step1.begin());
  ASSERT_GE(n1.size(), 4 * at + 4);
  EXPECT_EQ(f.n, Bytes(n1.begin() + 4 * at, n1.begin() + 4 * at + 4))
      << "the module number is kept";
  ASSERT_TRUE(target.Set("lib_value", before));
}

// --- A file target: the comparisons ---------------------------------------------------

class FileSieveTest : public SieveTest {
 protected:
  void SetUp() override {
    SieveTest::SetUp();
    Settings.TargetObject = 1;
    TargetFilesKind = 1;
    path = tmp.file("target.bin");
    FileTargetPath = path;
    data.assign(65536, 0xEE);
  }
  // Puts the values at 64-byte places and makes step 1 of those places.
  void values(const std::vector<Bytes>& vs) {
    std::vector<std::uint64_t> at;
    for (std::size_t i = 0; i < vs.size(); ++i) {
      std::memcpy(&data[64 * i + 8], vs[i].data(), vs[i].size());
      at.push_back(64 * i + 8);
    }
    PutFile(path, data);
    writeStep(1, at);
    ValueWidth = 8;
  }
  // The indices of the values kept.
  template <typename F>
  std::vector<int> kept(F run) {
    const StepFiles f = sweep(run);
    std::vector<int> out;
    for (std::uint64_t a : f.addrs) out.push_back(static_cast<int>((a - 8) / 64));
    lastTypes = f.types;
    return out;
  }
  static Bytes f32(float v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  }
  static Bytes u(std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
  }
  Bytes data;
  std::string path;
  std::vector<std::uint8_t> lastTypes;
};

TEST_F(FileSieveTest, ExactTakesTheFirstTypeThatMatches) {
  // 5 then zeros matches the 8-byte pattern; 5 then 0xEE only the 4-byte one.
  values({u(5, 8), u(5, 4), u(6, 8)});
  OnlyTypes({5, 4});
  EXPECT_EQ(kept([] { RunSieveExact(0, "5"); }), (std::vector<int>{0, 1}));
  EXPECT_EQ(lastTypes, (std::vector<std::uint8_t>{5, 4}));
}

// The bar of a sieve walks the stored results: its scale counts them, not
// bytes of the file (which would read as ten times the file's size here).
TEST_F(FileSieveTest, TheProgressScaleCountsTheResults) {
  values({u(5, 8), u(5, 4), u(6, 8)});
  OnlyTypes({5, 4});
  kept([] { RunSieveExact(0, "5"); });
  EXPECT_EQ(ProgressView().Label2, "3" + LanText(19));
  EXPECT_EQ(ProgressView().Label3, "1");
}

// A step shown from its files (a loaded set, an undo) says "Step N" in the
// status line; a filter on it says what the filter did, not those words.
TEST_F(FileSieveTest, AFilterOnAShownStepSaysWhatTheFilterDid) {
  values({u(5, 4), u(15, 4), u(25, 4)});
  OnlyTypes({1});
  InstallResultsGrid(nullptr);
  struct Case {
    const char* what;
    const char* value;
    std::string said;
  };
  const Case cases[] = {{"something kept", "15", LanText(14)}, {"nothing kept", "99", LanText(15)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeStep(1, {8, 72, 136});
    for (char k : {'a', 'v', 't', 'n', 'o', 'l'}) ::unlink(tmp.file(ResultFileName(k, 2)).c_str());
    StepCount = 1;
    ShowFilterPass(1);
    ASSERT_EQ(HeadlessScan().statusTexts().back(), LanText(192) + " 1");
    RunSieveExact(0, c.value);
    EXPECT_EQ(HeadlessScan().statusTexts().back(), c.said);
  }
  ShownStepRows().close();
}

TEST_F(FileSieveTest, HexWildcardsMaskWholeBytes) {
  values({{0x12, 0x00, 0x56}, {0x12, 0xFF, 0x56}, {0x13, 0x00, 0x56}, {0x20, 0x34}});
  EXPECT_EQ(kept([] { RunSieveExact(3, "12 ?? 56"); }), (std::vector<int>{0, 1}));
  EXPECT_EQ(kept([] { RunSieveExact(3, "1X 34"); }), (std::vector<int>{3}));
  // Only wildcards: a message, and the step stays.
  StepCount = 1;
  RunSieveExact(3, "XX ??");
  EXPECT_EQ(StepCount, 1);
}

TEST_F(FileSieveTest, RoundedFloatsFollowTheRoundingDirection) {
  values({f32(99.7f), f32(100.4f), f32(100.6f), f32(1.2549f), f32(1.2551f)});
  OnlyTypes({6});
  Settings.RoundFloat = 1;
  Settings.RoundingType = 0;
  EXPECT_EQ(kept([] { RunSieveExact(0, "100"); }), (std::vector<int>{0, 1}));
  Settings.RoundingType = 1;
  EXPECT_EQ(kept([] { RunSieveExact(0, "100"); }), (std::vector<int>{1, 2}));
  Settings.RoundingType = 0;
  EXPECT_EQ(kept([] { RunSieveExact(0, "1.25"); }), (std::vector<int>{3}));
}

TEST_F(FileSieveTest, NotEqualKeepsTheFirstTypeItDiffersFrom) {
  values({u(100, 4), u(356, 4), u(99, 4)});
  OnlyTypes({4, 1});
  EXPECT_EQ(kept([] { RunSieveExactInv(0, "100"); }), (std::vector<int>{1, 2}));
  EXPECT_EQ(lastTypes, (std::vector<std::uint8_t>{4, 4}));
}

TEST_F(FileSieveTest, RangeStates) {
  values({u(5, 4), u(9, 4), u(10, 4), u(15, 4), u(20, 4), u(21, 4), u(25, 4)});
  struct Case {
    const char *s1, *s2, *v1, *v2;
    std::vector<int> keep;
  };
  const Case cases[] = {
      {"<=", "<=", "10", "20", {2, 3, 4}},           // state 4
      {">", ">", "10", "20", {0, 1, 5, 6}},          // state 8
      {"<=", ">=", "abc", "20", {4, 5, 6}},          // state 0 (X >= 20): "abc" never parsed
      {">=", "<", "10", "abc", {0, 1, 2}},           // state 1 on 10 alone
      {"<=", "<=", "20", "10", {}},                  // V1 > V2 inside: nothing
      {">", ">", "20", "10", {0, 1, 2, 3, 4, 5, 6}}, // outside: everything
      {"<=", "<=", "10", "", {2, 3, 4, 5, 6}},       // one bound: X >= 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s1) + c.v1 + " " + c.s2 + c.v2);
    EXPECT_EQ(kept([&] { RunSieveRange(c.s1, c.s2, c.v1, c.v2); }), c.keep);
  }
}

// The sieve compares integers as the first pass does: signed in every width
// when a bound was typed negative, unsigned otherwise (so the 8-byte -1 that
// "X >= 5" finds first is kept by the same sieve on unchanged memory).
TEST_F(FileSieveTest, NegativeBoundsCompareSignedInEveryWidth) {
  const std::int64_t v[] = {-5, 0, 5, 100, -1};
  struct Case {
    const char *s1, *s2, *v1, *v2;
    std::vector<int> keep;
  };
  const Case cases[] = {
      {">", "", "0", "", {0, 4}},                 // X < 0
      {"<", "", "-10", "", {0, 1, 2, 3, 4}},      // X > -10
      {"<=", "<=", "-10", "10", {0, 1, 2, 4}},    // -10 <= X <= 10
      {">", ">", "-1", "5", {0, 3}},              // X < -1 or X > 5
      {"<=", "", "5", "", {0, 2, 3, 4}},          // X >= 5, unsigned
      {"<=", "<=", "5", "100", {2, 3}},           // unsigned
      // A bound beyond the width's signed range is that range's end, never a
      // wrapped number: -5..200 on one byte is -5..127.
      {"<=", "<=", "-5", "200", {0, 1, 2, 3, 4}},
      {"<=", "<=", "-1", "255", {1, 2, 3, 4}},
      {">=", ">=", "-5", "200", {0}},             // X <= -5 or X >= 200
  };
  for (const int width : {1, 2, 3, 4, 8}) {
    std::vector<Bytes> vs;
    for (std::int64_t x : v) vs.push_back(u(static_cast<std::uint64_t>(x), width));
    values(vs);
    OnlyTypes({width == 8 ? 5 : width});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(width) + " bytes: " + c.s1 + c.v1 + " " + c.s2 + c.v2);
      EXPECT_EQ(kept([&] { RunSieveRange(c.s1, c.s2, c.v1, c.v2); }), c.keep);
    }
  }
  // The ends of the one-byte range: the same answer as the values' true
  // signed order in every width.
  const std::int64_t ends[] = {127, -128, 0, -1};
  const Case endCases[] = {
      {"<", "<", "-5", "200", {0, 2, 3}},         // -5 < X < 200
      {"<", "", "-128", "", {0, 2, 3}},           // X > -128
      {"<=", "<=", "-1", "255", {0, 2, 3}},
      {"<=", "<=", "-128", "127", {0, 1, 2, 3}},
      {">=", ">=", "-128", "127", {0, 1}},        // X <= -128 or X >= 127
      {">=", ">=", "-5", "200", {1}},             // X <= -5 or X >= 200
  };
  for (const int width : {1, 2, 3, 4, 8}) {
    std::vector<Bytes> vs;
    for (std::int64_t x : ends) vs.push_back(u(static_cast<std::uint64_t>(x), width));
    values(vs);
    OnlyTypes({width == 8 ? 5 : width});
    for (const Case& c : endCases) {
      SCOPED_TRACE(std::to_string(width) + " bytes at the ends: " + c.s1 + c.v1 + " " + c.s2 + c.v2);
      EXPECT_EQ(kept([&] { RunSieveRange(c.s1, c.s2, c.v1, c.v2); }), c.keep);
    }
  }
  // A bound from 2^63 up typed in hexadecimal beside a negative one lies
  // above every signed 8-byte value, never a wrapped negative number.
  const std::int64_t wide[] = {INT64_MAX, INT64_MIN, 0, -1, -5, 5};
  const Case wideCases[] = {
      {"<=", "<=", "-5", "7FFFFFFFFFFFFFFFh", {0, 2, 3, 4, 5}},
      {"<=", "<=", "-5", "7FFFFFFFFFFFFFFEh", {2, 3, 4, 5}},
      {"<=", "<=", "-5", "8000000000000000h", {0, 2, 3, 4, 5}},
      {"<=", "<=", "-5", "FFFFFFFFFFFFFFFFh", {0, 2, 3, 4, 5}},
      {"<", "<", "-5", "8000000000000000h", {0, 2, 3, 5}},      // -5 < X < 2^63
      {"<=", "<", "-1", "FFFFFFFFFFFFFFFFh", {0, 2, 3, 5}},
      {"<", "<=", "-1", "8000000000000000h", {0, 2, 5}},
      {">", ">", "-1", "8000000000000000h", {1, 4}},            // X < -1 or X > 2^63
      {">=", ">=", "-1", "FFFFFFFFFFFFFFFFh", {1, 3, 4}},
      {">=", ">", "-5", "8000000000000000h", {1, 4}},
      {">", ">=", "-5", "FFFFFFFFFFFFFFFFh", {1}},
      {"<=", "<=", "8000000000000000h", "-5", {}},
      {">", ">", "FFFFFFFFFFFFFFFFh", "-5", {0, 1, 2, 3, 4, 5}},  // X < 2^64 - 1 or X > -5
      {">", ">=", "8000000000000000h", "-1", {0, 1, 2, 3, 4, 5}},
  };
  std::vector<Bytes> vs;
  for (std::int64_t x : wide) vs.push_back(u(static_cast<std::uint64_t>(x), 8));
  values(vs);
  OnlyTypes({5});
  for (const Case& c : wideCases) {
    SCOPED_TRACE(std::string("8 bytes: ") + c.s1 + c.v1 + " " + c.s2 + c.v2);
    EXPECT_EQ(kept([&] { RunSieveRange(c.s1, c.s2, c.v1, c.v2); }), c.keep);
  }
}

TEST_F(FileSieveTest, UndoAndRedoAroundARangeSieve) {
  // Byte values 5, 15, 25; the sieve keeps 15. Undo shows step 1 again
  // either way (its address file stays), and redo the later step with its
  // own type, with undo and redo kept or not.
  values({u(5, 4), u(15, 4), u(25, 4)});
  OnlyTypes({1});
  InstallResultsGrid(nullptr);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "undo and redo kept" : "not kept");
    Settings.EnableUndoRedoTheSieving = keep;
    writeStep(1, {8, 72, 136});
    for (char c : {'a', 'v', 't', 'n', 'o', 'l'}) ::unlink(tmp.file(ResultFileName(c, 2)).c_str());
    StepCount = 1;
    RunSieveRange("<=", "<=", "10", "20");
    ASSERT_EQ(StepCount, 2);
    UndoFilterPass();
    EXPECT_EQ(StepCount, 1);
    EXPECT_EQ(FoundCount, 3u);
    RedoFilterPass();
    EXPECT_EQ(StepCount, 2);
    EXPECT_EQ(FoundCount, 1u);
    ResultRowTexts row;
    ASSERT_TRUE(HeadlessGrid().source && HeadlessGrid().source->rowTexts(0, row));
    EXPECT_EQ(row.Address, ResultAddressText(72, Target64Bit));
    EXPECT_EQ(row.Type, TypeDescription({}, 1, 1, 0, 1, false, 0));
  }
  ShownStepRows().close();
}

TEST_F(FileSieveTest, ChainEntriesKeepTheirOwnEndValue) {
  // Entry i holds a pointer to a record whose value (at +0x10) is 5 in its
  // low four bytes and i above them; every third one holds 6 instead.
  Target64Bit = true;
  const int count = 200;
  data.assign(0x40000 + 0x20 * count + 64, 0);
  std::vector<std::uint64_t> at;
  Bytes chains = {1, 0, 4, 0};  // one level, 4-byte items
  for (int i = 0; i < count; ++i) {
    const std::uint64_t entry = 1024ull * i + 8, record = 0x40000 + 0x20ull * i;
    std::memcpy(&data[entry], &record, 8);
    const std::uint32_t value = i % 3 ? 5 : 6;
    std::memcpy(&data[record + 0x10], &value, 4);
    std::memcpy(&data[record + 0x14], &i, 4);
    at.push_back(entry);
    const Bytes rec = {1, 0, 0, 0, 0x10, 0, 0, 0};
    chains.insert(chains.end(), rec.begin(), rec.end());
  }
  PutFile(path, data);
  writeStep(1, at);
  PutFile(tmp.file(ResultFileName('o', 1)), chains);
  ValueWidth = 8;
  OnlyTypes({4});
  const StepFiles f = sweep([] { RunSieveExact(0, "5"); });
  ASSERT_EQ(f.addrs.size(), 133u);
  ASSERT_EQ(f.v.size(), 133u * 8);
  for (std::size_t k = 0; k < f.addrs.size(); ++k) {
    const std::uint32_t i = static_cast<std::uint32_t>((f.addrs[k] - 8) / 1024);
    EXPECT_NE(i % 3, 0u);
    std::uint32_t low, high;
    std::memcpy(&low, &f.v[8 * k], 4);
    std::memcpy(&high, &f.v[8 * k + 4], 4);
    EXPECT_EQ(low, 5u);
    EXPECT_EQ(high, i) << "entry " << i << " carries another entry's value";
  }
  EXPECT_EQ(f.o.size(), chains.size() - 8 * 67);
}

TEST(RangeCompareTest, SignednessAndFloats) {
  TSearchPatternTable& t = FreshPatternTable();
  TRangeBound &lo = t.RangeLow, &hi = t.RangeHigh;
  lo.Int32 = 0x7FFFFFFF;
  const Bytes ones(10, 0xFF);
  EXPECT_TRUE(RangePasses(ones.data(), 4, 2, t));  // unsigned 4-byte
  t.SignedBounds = true;
  EXPECT_FALSE(RangePasses(ones.data(), 4, 2, t));  // signed: -1 is not above the top
  lo.Int64 = 0;
  t.SignedBounds = false;
  EXPECT_FALSE(RangePasses(ones.data(), 5, 3, t));  // unsigned 8-byte: the top is not below 0
  t.SignedBounds = true;
  EXPECT_TRUE(RangePasses(ones.data(), 5, 3, t));  // signed 8-byte: -1 < 0
  t.SignedBounds = false;
  const float inf = __builtin_inff(), nan = __builtin_nanf("");
  for (tRangeCondition s = 0; s < 12; ++s) {
    EXPECT_FALSE(RangePasses(reinterpret_cast<const std::uint8_t*>(&inf), 6, s, t)) << int(s);
    EXPECT_FALSE(RangePasses(reinterpret_cast<const std::uint8_t*>(&nan), 6, s, t)) << int(s);
  }
  // 1e400 as a 10-byte value: exponent 0x452F, beyond the double range.
  const Bytes big = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x2F, 0x45};
  EXPECT_FALSE(RangePasses(big.data(), 9, 0, t));
  // A pseudo-zero (zero significand, exponent 0x3FFF) is no number, as the
  // first pass has it; the true zeros lie in -1..1.
  lo.Extended = -1;
  hi.Extended = 1;
  const Bytes pseudoZero = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x3F};
  EXPECT_FALSE(RangePasses(pseudoZero.data(), 9, 4, t));
  const Bytes zero(10, 0), minusZero = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_TRUE(RangePasses(zero.data(), 9, 4, t));
  EXPECT_TRUE(RangePasses(minusZero.data(), 9, 4, t));
}

// --- Step files that cannot serve a pass ---------------------------------------------

TEST_F(FileSieveTest, DamagedStepFilesAreRefusedAndChangeNothing) {
  values({u(5, 4), u(5, 4)});
  struct Case {
    const char* what;
    char letter;
    Bytes bytes;
    bool list = true;  // the module list of the numbers is there
  };
  const Case cases[] = {
      {"numbers shorter than addresses", 'n', {1, 0, 0, 0}},
      {"numbers without their module list", 'n', {0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"chain header too deep", 'o', {9, 0, 4, 0}},
      {"chain width 3", 'o', {1, 0, 3, 0}},
      {"chain header cut short", 'o', {1, 0}},
      {"chain records missing", 'o', {1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.list) PutFile(tmp.file(ResultFileName('l', 1)), {});
    PutFile(tmp.file(ResultFileName(c.letter, 1)), c.bytes);
    StepCount = 1;
    EXPECT_THROW(RunSieveExact(0, "5"), EInOutError);
    EXPECT_EQ(StepCount, 1);
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
    EXPECT_FALSE(PassRunning());
    ::unlink(tmp.file(ResultFileName(c.letter, 1)).c_str());
    ::unlink(tmp.file(ResultFileName('l', 1)).c_str());
  }
}

// Undo off (the default): a first pass of several types, a sieve, then Undo.
// The rows of the step shown again read their own types, not one for all.
TEST_F(FileSieveTest, UndoShowsEachRowsOwnTypeWithUndoOff) {
  Settings.EnableUndoRedoTheSieving = 0;
  SetDefaultTypeNames();
  const float five = 5.0f;
  const std::uint32_t fiveInt = 5;
  std::memcpy(&data[64], &fiveInt, 4);
  std::memcpy(&data[128], &five, 4);
  std::memcpy(&data[192], &fiveInt, 4);
  PutFile(path, data);
  SetScanRegions({MakeRegion(0, data.size())});
  OnlyTypes({4, 6});
  StepCount = 0;
  FirstPass = true;
  SetResultFileNames(0, 1);
  RunScanExact(0, "5");
  ASSERT_EQ(StepCount, 1);
  ASSERT_EQ(files(1).addrs, (std::vector<std::uint64_t>{64, 128, 192}));
  RunSieveExact(0, "5");
  ASSERT_EQ(StepCount, 2);
  UndoFilterPass();
  ASSERT_EQ(StepCount, 1);
  ASSERT_NE(HeadlessGrid().source, nullptr);
  const std::string want[] = {TypeNames[4], TypeNames[6], TypeNames[4]};
  for (std::uint64_t i = 0; i < 3; ++i) {
    ResultRowTexts r;
    ASSERT_TRUE(HeadlessGrid().source->rowTexts(i, r)) << i;
    EXPECT_EQ(r.Type, want[i]) << "row " << i;
  }
  RedoFilterPass();
  ASSERT_EQ(StepCount, 2);
  ResultRowTexts r;
  ASSERT_TRUE(HeadlessGrid().source->rowTexts(1, r));
  EXPECT_EQ(r.Type, TypeNames[6]);
  ShownStepRows().close();
}

TEST_F(FileSieveTest, UndoOffDeletesStepNValuesButKeepsItsAddresses) {
  values({u(5, 4)});
  PutFile(tmp.file(ResultFileName('v', 1)), u(5, 8));
  Settings.EnableUndoRedoTheSieving = 0;
  StepCount = 1;
  RunSieveExact(0, "5");
  EXPECT_EQ(StepCount, 2);
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('v', 1))));
  EXPECT_TRUE(Exists(tmp.file(ResultFileName('a', 1))));
  EXPECT_EQ(files(2).addrs.size(), 1u);
}

// --- A sieve broken off or failing, over an in-memory target -------------------------

// Reads of the fake target; read number `breakAt` comes with the user's Break.
class SieveBreakSource : public testsupport::FakeMemorySource {
 public:
  std::atomic<int> breakAt{-1};
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override {
    const plat::IoResult r = FakeMemorySource::read(addr, buf, len);
    if (reads() == breakAt.load()) ScanStopped = true;
    return r;
  }
};

class FakeSieveTest : public SieveTest {
 protected:
  static constexpr std::uint64_t kBase = 0x400000;
  static constexpr int kEntries = 64;
  void SetUp() override {
    SieveTest::SetUp();
    Target64Bit = kBuild64;
    Settings.EnableUndoRedoTheSieving = 0;  // a finished sieve would delete step 1's values
    // One entry every 8 KiB, each 5, each in a window of its own.
    Bytes bytes(std::size_t(kEntries) * 8192, 0);
    std::vector<std::uint64_t> at;
    for (int i = 0; i < kEntries; ++i) {
      bytes[std::size_t(i) * 8192] = 5;
      at.push_back(kBase + 8192ull * std::uint64_t(i));
    }
    source.add(kBase, bytes);
    InstallMemorySource(&source);
    SetScanRegions({MakeRegion(kBase, bytes.size())});
    writeStep(1, at);
    PutFile(tmp.file(ResultFileName('v', 1)), Bytes(std::size_t(kEntries) * 4, 5));
    ValueWidth = 4;
    step1a = FileBytes(tmp.file(ResultFileName('a', 1)));
    step1v = FileBytes(tmp.file(ResultFileName('v', 1)));
    StepCount = 1;
    ShowFilterPass(1);
  }
  void TearDown() override {
    testing_hooks::FailResultWritesAfter(0);
    InstallMemorySource(nullptr);
    ShownStepRows().close();
    SieveTest::TearDown();
  }
  // Step 1 is the current step as it was: its files, the count, the grid.
  void expectStep1Kept() {
    EXPECT_EQ(StepCount, 1);
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('v', 2))));
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('t', 2))));
    EXPECT_EQ(FileBytes(tmp.file(ResultFileName('a', 1))), step1a);
    EXPECT_EQ(FileBytes(tmp.file(ResultFileName('v', 1))), step1v);
    EXPECT_EQ(FoundCount, std::uint32_t(kEntries));
    ASSERT_NE(HeadlessGrid().source, nullptr) << "the grid shows no step";
    EXPECT_EQ(HeadlessGrid().source->rowCount(), std::uint64_t(kEntries)) << "the grid shows another step";
    EXPECT_FALSE(PassRunning());
  }
  SieveBreakSource source;
  Bytes step1a, step1v;
};

// A sieve broken off, by the user or by the end of its target, keeps nothing:
// the entries it never tested would be lost, so step 1 stays current and
// unchanged, and the window and status line say why.
TEST_F(FakeSieveTest, ABrokenOffSieveLeavesTheStepBeforeCurrentAndUnchanged) {
  struct Case {
    const char* what;
    int breakAt, vanishAfter;
    const char* status;  // the status line's start
  };
  const Case cases[] = {
      {"Break", 20, -1, " Filter stopped at "},
      {"the target ends", -1, 20, " Filter the target ended at "},
  };
  for (int threads : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
      Settings.ThreadCount = static_cast<std::uint8_t>(threads);
      ScanAreaSize = 4096;
      SieveBreakSource fresh;
      fresh.add(kBase, source.bytesAt(kBase));
      fresh.breakAt = c.breakAt;
      if (c.vanishAfter >= 0) fresh.vanishAfterReads(c.vanishAfter);
      testsupport::ScopedMemorySource freshGuard(&fresh);
      StepCount = 1;
      HeadlessScan().clear();
      ASSERT_NO_THROW(RunSieveExact(0, "5"));
      InstallMemorySource(&source);
      expectStep1Kept();
      const std::vector<std::string> status = HeadlessScan().statusTexts();
      ASSERT_FALSE(status.empty());
      EXPECT_EQ(status.back().rfind(c.status, 0), 0u) << status.back();
      EXPECT_NE(status.back().find("step 1 is kept unchanged"), std::string::npos) << status.back();
      EXPECT_NE(ProgressView().Per, "100%");
      EXPECT_EQ(ProgressView().LFilename.rfind("Nothing stored, the step before stays: ", 0), 0u)
          << ProgressView().LFilename;
    }
  }
  // Not broken off, the same sieve makes step 2 of every entry.
  Settings.ThreadCount = 1;
  StepCount = 1;
  RunSieveExact(0, "5");
  EXPECT_EQ(StepCount, 2);
  EXPECT_EQ(files(2).addrs.size(), std::size_t(kEntries));
  EXPECT_EQ(ProgressView().Per, "100%");
}

// Entries in memory freed since step 1 (the map the pass took still holds
// it): each read there fails, and whether the target ended is looked up once
// for the gap, not once per entry; a target that ends past the gap is still
// seen to end.
TEST_F(FakeSieveTest, EntriesInAFreedGapAreDroppedWithOneLookAndAnEndPastItIsSeen) {
  constexpr std::uint64_t kGapEntries = 512, kAfter = 16;
  const std::uint64_t aEnd = kBase + std::uint64_t(kEntries) * 8192, bBase = aEnd + 4 * 4096 * 64;
  std::vector<std::uint64_t> at;
  for (int i = 0; i < kEntries; ++i) at.push_back(kBase + 8192ull * std::uint64_t(i));
  for (std::uint64_t i = 0; i < kGapEntries; ++i) at.push_back(aEnd + 512 * i);
  Bytes after(kAfter * 8192, 0);
  for (std::uint64_t i = 0; i < kAfter; ++i) {
    after[i * 8192] = 5;
    at.push_back(bBase + 8192 * i);
  }
  ASSERT_LT(at[kEntries + kGapEntries - 1], bBase);
  writeStep(1, at);
  PutFile(tmp.file(ResultFileName('v', 1)), Bytes(at.size() * 4, 5));
  SetScanRegions({MakeRegion(kBase, bBase + after.size() - kBase)});
  MemoryMap = ScanRegions;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    ScanAreaSize = 4096;
    // The target stays: the gap's entries go, the rest stay.
    {
      SieveBreakSource fresh;
      fresh.add(kBase, source.bytesAt(kBase));
      fresh.add(bBase, after);
      testsupport::ScopedMemorySource freshGuard(&fresh);
      StepCount = 1;
      ASSERT_NO_THROW(RunSieveExact(0, "5"));
      InstallMemorySource(&source);
      EXPECT_EQ(StepCount, 2);
      std::vector<std::uint64_t> kept(at.begin(), at.begin() + kEntries);
      kept.insert(kept.end(), at.end() - kAfter, at.end());
      EXPECT_EQ(files(2).addrs, kept);
      EXPECT_LE(fresh.presenceLooks(), 4) << "the gap is looked up per entry";
    }
    // The target ends past the gap: the sieve stops and keeps step 1.
    {
      SieveBreakSource fresh;
      fresh.add(kBase, source.bytesAt(kBase));
      fresh.add(bBase, after);
      fresh.vanishAfterReads(static_cast<int>(kEntries + kGapEntries + kAfter / 2));
      testsupport::ScopedMemorySource freshGuard(&fresh);
      StepCount = 1;
      ::unlink(tmp.file(ResultFileName('a', 2)).c_str());
      ASSERT_NO_THROW(RunSieveExact(0, "5"));
      InstallMemorySource(&source);
      EXPECT_EQ(StepCount, 1) << "the end past the gap was not seen";
      EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
    }
  }
  MemoryMap.clear();
}

// A sieve whose files cannot be written (a full work folder) fails, and the
// grid, the step and the status line agree again on step 1.
TEST_F(FakeSieveTest, AFullWorkFolderLeavesTheStepBeforeShown) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 1;
    HeadlessScan().clear();
    testsupport::ScopedResultWriteLimit writeLimit(1);
    EXPECT_THROW(RunSieveExact(0, "5"), EInOutError);
    expectStep1Kept();
    const std::vector<std::string> status = HeadlessScan().statusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), " Nothing stored: the filter failed, step 1 is kept unchanged");
  }
}

}  // namespace
