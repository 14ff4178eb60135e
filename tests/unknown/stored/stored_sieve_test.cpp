// The stored-value sieve end to end: a first pass stores values of the live
// target, the target changes them, and each condition code keeps exactly
// the right addresses, with step N+1's files byte for byte the same for 1..4
// threads and several window sizes; pointer chains and module-relative
// results; then the refusals, step files that cannot serve a pass, and an
// error in the middle of a pass.
#include "unknown/stored/stored_sieve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "core/memory_source.h"
#include "core/real48_ext80.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/search_state.h"
#include "sieve/sieve_pass.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Addrs = std::vector<std::uint64_t>;

Bytes le(std::uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
std::string hex(std::uint64_t a) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
  return b;
}
Bytes addressBytes(const Addrs& addrs) {
  Bytes a;
  for (std::uint64_t x : addrs) {
    const Bytes b = le(x, AddressRecordSize);
    a.insert(a.end(), b.begin(), b.end());
  }
  return a;
}

class StoredSieveTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 0);  // the first passes are exact searches
    Settings.EnableUndoRedoTheSieving = 1;
    OnlyTypes({4});
    CreateResultBuffers();
    FirstPass = true;
    StepCount = 0;
    ResetHeadlessUi();
  }
  void TearDown() override {
    SieveShareStartHook = nullptr;
    Settings.StopProcessDuringSearch = 0;
    EndPassTest();
  }
  StepFiles files(std::uint16_t step) const {
    return ReadStepFiles(tmp, step);
  }
  void putStep(std::uint16_t step, const Addrs& addrs, const Bytes& values, std::uint16_t width) {
    PutFile(tmp.file(ResultFileName('a', step)), addressBytes(addrs));
    PutFile(tmp.file(ResultFileName('v', step)), values);
    ValueWidth = width;
  }
  // One pass over step 1 with n threads and window bytes; step 2's files.
  StepFiles sieve(const std::function<void()>& run, int threads, std::uint32_t window) {
    ScanAreaSize = window;
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 1;
    for (char c : {'a', 'v', 't', 'n', 'o', 'l'}) ::unlink(tmp.file(ResultFileName(c, 2)).c_str());
    run();
    EXPECT_EQ(StepCount, 2) << "threads " << threads << " window " << window;
    return files(2);
  }
  // Every thread count and window size: step 2 must be the same.
  StepFiles sweep(const std::function<void()>& run) {
    const StepFiles first = sieve(run, 1, 524288);
    for (std::uint32_t window : {524288u, 8192u, 4096u})
      for (int n = 1; n <= 4; ++n) {
        const StepFiles f = sieve(run, n, window);
        EXPECT_EQ(f.a, first.a) << "threads " << n << " window " << window;
        EXPECT_EQ(f.v, first.v) << "threads " << n << " window " << window;
        EXPECT_EQ(f.t, first.t) << "threads " << n << " window " << window;
        EXPECT_EQ(f.n, first.n) << "threads " << n << " window " << window;
        EXPECT_EQ(f.o, first.o) << "threads " << n << " window " << window;
      }
    return first;
  }

  TempDir tmp;
};

// What the target's value at a place becomes, by the place's number, and
// which codes (with X = 5) keep it. The stored value is kValue.
constexpr std::uint32_t kValue = 1000;
struct Change {
  std::uint32_t to;
};
constexpr Change kChanges[] = {{kValue}, {kValue + 5}, {kValue - 5}, {kValue + 7}, {0xFFFFFFFF}, {3}};

bool keeps(int code, std::uint32_t now) {
  switch (code) {
    case 0: return now != kValue;
    case 1: return now == kValue;
    case 2: return now > kValue;
    case 3: return now < kValue;
    case 6: return now == kValue + 5;
    case 7: return now == kValue - 5;
    case 30: return now == kValue + 5 || now == kValue - 5;
    default: return false;
  }
}

class LiveStoredSieveTest : public StoredSieveTest {
 protected:
  void SetUp() override {
    StoredSieveTest::SetUp();
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
    Target64Bit = kBuild64;
  }
  void TearDown() override {
    TargetPid = 0;
    Settings.ModuleAddressing = 0;
    StoredSieveTest::TearDown();
  }
  std::uint64_t alloc(std::uint64_t size) {
    const std::string answer = target.Command("alloc " + std::to_string(size));
    EXPECT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
    return std::stoull(answer.substr(3), nullptr, 16);
  }
  // The first pass of the search: every place holding kValue, its value stored.
  Addrs firstPass() {
    StepCount = 0;
    FirstPass = true;
    Settings.ThreadCount = 1;
    SetResultFileNames(0, 1);
    RunScanExact(0, std::to_string(kValue));
    EXPECT_EQ(StepCount, 1);
    EXPECT_EQ(ValueWidth, 4);
    return files(1).addrs;
  }
  char state() const { return processState(target.Pid()); }
  static char processState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
  }

  testsupport::LiveTarget target;
};

TEST_F(LiveStoredSieveTest, EachCodeKeepsExactlyTheRightAddresses) {
  constexpr std::uint32_t kSize = 262144;
  const std::uint64_t block = alloc(kSize);
  // A dense run (its windows stay on the driver), then places a page apart
  // (their windows go to the workers).
  Addrs places;
  Bytes dense;
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const Bytes v = le(kValue, 4);
    dense.insert(dense.end(), v.begin(), v.end());
    places.push_back(block + 4ull * i);
  }
  ASSERT_TRUE(target.Set(hex(block), dense));
  for (std::uint64_t at = block + 32768 + 12; at + 4 <= block + kSize; at += 4096) {
    ASSERT_TRUE(target.Set(hex(at), le(kValue, 4)));
    places.push_back(at);
  }
  SetScanRegions({MakeRegion(block, kSize)});
  ASSERT_EQ(firstPass(), places);
  // The target changes the places, the six kinds of change mixed over the
  // dense run and the sparse places.
  std::vector<std::uint32_t> now(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    now[i] = kChanges[(i * 7 + i / 5) % std::size(kChanges)].to;
    if (now[i] != kValue) {
      ASSERT_TRUE(target.Set(hex(places[i]), le(now[i], 4)));
    }
  }
  struct Code {
    int code;
    const char *sign, *op, *x;
  } codes[] = {{0, "<>", "+", ""}, {1, "=", "+", ""}, {2, ">", "+", ""},  {3, "<", "+", ""},
               {6, "=", "+", "5"}, {7, "=", "-", "5"}, {30, "=", "~", "5"}};
  for (const Code& c : codes) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    Addrs want;
    Bytes values;
    for (std::size_t i = 0; i < places.size(); ++i)
      if (keeps(c.code, now[i])) {
        want.push_back(places[i]);
        const Bytes v = le(now[i], 4);
        values.insert(values.end(), v.begin(), v.end());
      }
    ASSERT_FALSE(want.empty());
    const StepFiles f = sweep([&] { RunSieveUnknown(c.sign, c.op, c.x, false); });
    EXPECT_EQ(f.addrs, want);
    EXPECT_EQ(f.v, values) << "the values now become the stored ones";
  }
  // Changed bytes: the first byte of each value.
  Addrs firstByte;
  for (std::size_t i = 0; i < places.size(); ++i)
    if ((now[i] & 0xFF) != (kValue & 0xFF)) firstByte.push_back(places[i]);
  EXPECT_EQ(sweep([] { RunSieveUnknown("<>", "+", "", true); }).addrs, firstByte);
}

// Pointer chains of one to five levels (the value at each chain's end is
// stored) and the records of a first pass of pointers to an address (an
// empty chain file: one level, offset 0).
TEST_F(LiveStoredSieveTest, ChainedResultsCompareTheValueAtTheirEnd) {
  Addrs bases;
  Bytes chains = {5, 0, 4, 0}, values;
  const std::uint32_t offsets[5] = {0x10, 0x28, 0x08, 0x40, 0x18};
  for (std::uint32_t level = 1; level <= 5; ++level) {
    bases.push_back(target.Address("chain" + std::to_string(level)));
    Bytes rec = le(level, 4);
    for (std::uint32_t i = 0; i < 5; ++i) {
      const Bytes o = le(i < level ? offsets[i] : 0, 4);
      rec.insert(rec.end(), o.begin(), o.end());
    }
    chains.insert(chains.end(), rec.begin(), rec.end());
    const Bytes v = le(1000 * level + 7, 4);
    values.insert(values.end(), v.begin(), v.end());
  }
  // The bases in address order, with their records and values.
  std::vector<std::size_t> order(5);
  for (std::size_t i = 0; i < 5; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return bases[x] < bases[y]; });
  Addrs a;
  Bytes o = {5, 0, 4, 0}, v;
  for (std::size_t i : order) {
    a.push_back(bases[i]);
    o.insert(o.end(), chains.begin() + 4 + 24 * i, chains.begin() + 4 + 24 * (i + 1));
    v.insert(v.end(), values.begin() + 4 * i, values.begin() + 4 * i + 4);
  }
  putStep(1, a, v, 4);
  PutFile(tmp.file(ResultFileName('o', 1)), o);
  // Levels 2 and 4 change their end value by + 5.
  for (std::uint32_t level : {2u, 4u})
    ASSERT_TRUE(target.Set(target.Value("chain" + std::to_string(level) + ".address"), le(1000 * level + 12, 4)));
  auto rows = [&](bool changed) {
    Addrs want;
    Bytes recs, vals;
    for (std::size_t k = 0; k < 5; ++k) {
      const std::uint32_t level = static_cast<std::uint32_t>(order[k] + 1);
      if ((level == 2 || level == 4) != changed) continue;
      want.push_back(a[k]);
      recs.insert(recs.end(), o.begin() + 4 + 24 * k, o.begin() + 4 + 24 * (k + 1));
      const Bytes x = le(1000 * level + 7 + (changed ? 5 : 0), 4);
      vals.insert(vals.end(), x.begin(), x.end());
    }
    return std::make_tuple(want, recs, vals);
  };
  for (int code : {0, 6, 1}) {
    SCOPED_TRACE("code " + std::to_string(code));
    const auto [want, recs, vals] = rows(code != 1);
    const StepFiles f = sweep([code] {
      if (code == 0) RunSieveUnknown("<>", "+", "", false);
      else if (code == 6) RunSieveUnknown("=", "+", "5", false);
      else RunSieveUnknown("=", "+", "", false);
    });
    EXPECT_EQ(f.addrs, want);
    EXPECT_EQ(f.v, vals) << "each chain's own end value";
    ASSERT_GE(f.o.size(), 4u);
    EXPECT_EQ(Bytes(f.o.begin(), f.o.begin() + 4), Bytes({5, 0, 4, 0}));
    EXPECT_EQ(Bytes(f.o.begin() + 4, f.o.end()), recs) << "the chains go on to the next step";
  }

  // Pointers to an address: entry i holds a pointer to its record, whose
  // first four bytes were stored; the chain file is empty.
  const std::uint64_t block = alloc(65536);
  Addrs entries;
  Bytes stored;
  for (std::uint32_t i = 0; i < 64; ++i) {
    const std::uint64_t record = block + 0x8000 + 0x40ull * i;
    ASSERT_TRUE(target.Set(hex(block + 16ull * i), le(record, kBuild64 ? 8 : 4)));
    ASSERT_TRUE(target.Set(hex(record), le(500 + i, 4)));
    entries.push_back(block + 16ull * i);
    const Bytes x = le(500 + i, 4);
    stored.insert(stored.end(), x.begin(), x.end());
  }
  putStep(1, entries, stored, 4);
  PutFile(tmp.file(ResultFileName('o', 1)), {});
  Addrs changed;
  for (std::uint32_t i = 0; i < 64; i += 5) {
    ASSERT_TRUE(target.Set(hex(block + 0x8000 + 0x40ull * i), le(900, 4)));
    changed.push_back(entries[i]);
  }
  const StepFiles f = sweep([] { RunSieveUnknown("<>", "+", "", false); });
  EXPECT_EQ(f.addrs, changed);
  Bytes oneLevel = {1, 0, 4, 0};
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const Bytes r = {1, 0, 0, 0, 0, 0, 0, 0};
    oneLevel.insert(oneLevel.end(), r.begin(), r.end());
  }
  EXPECT_EQ(f.o, oneLevel) << "one level, offset 0, written out";
  Bytes nowValues;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const Bytes x = le(900, 4);
    nowValues.insert(nowValues.end(), x.begin(), x.end());
  }
  EXPECT_EQ(f.v, nowValues) << "the value where each pointer points";
}

TEST_F(LiveStoredSieveTest, ModuleRelativeResultsAreReadAtTheModuleBase) {
  Settings.ModuleAddressing = 1;
  Settings.GameType = 1;
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, true, false, "", true, true, true, false, false);
  const std::uint64_t place = target.Address("lib_value");
  const std::vector<TypeMapProcess> holding = RegionsHolding(place);
  ASSERT_EQ(holding.size(), 1u);
  ASSERT_GT(holding[0].Num, 0u) << "the library's region belongs to a module";
  SetScanRegions(holding);
  const std::string value = target.Value("lib_value.value");
  StepCount = 0;
  FirstPass = true;
  Settings.ThreadCount = 1;
  SetResultFileNames(0, 1);
  RunScanExact(0, value);
  ASSERT_EQ(StepCount, 1);
  const Addrs step1 = files(1).addrs;
  const std::uint64_t offset = place - target.Address("lib.base");
  const auto at = std::find(step1.begin(), step1.end(), offset);
  ASSERT_NE(at, step1.end()) << "stored as the module offset";
  const Bytes n1 = files(1).n;
  const auto i = static_cast<std::size_t>(at - step1.begin());
  ASSERT_GE(n1.size(), 4 * i + 4);

  const Bytes before = target.Get("lib_value", 4);
  const std::uint32_t old = static_cast<std::uint32_t>(std::stoul(value));
  ASSERT_TRUE(target.Set("lib_value", le(old - 3, 4)));
  Addrs others = step1;
  others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
  StepFiles f = sweep([] { RunSieveUnknown("=", "-", "3", false); });
  EXPECT_EQ(f.addrs, Addrs{offset});
  EXPECT_EQ(f.n, Bytes(n1.begin() + 4 * i, n1.begin() + 4 * i + 4)) << "the module number is kept";
  EXPECT_EQ(f.v, le(old - 3, 4));
  EXPECT_EQ(FileBytes(tmp.file(ResultFileName('l', 2))), FileBytes(tmp.file(ResultFileName('l', 1))))
      << "the module list goes on with the numbers";
  f = sweep([] { RunSieveUnknown("=", "+", "", false); });
  EXPECT_EQ(f.addrs, others);
  ASSERT_TRUE(target.Set("lib_value", before));
}

// A file of step N that fails in the middle of a pass (here the value file,
// cut while the workers test a window): the error ends the pass, the target
// is no longer stopped, no step is added and no half step is left.
TEST_F(LiveStoredSieveTest, AnErrorInThePassResumesTheTargetAndAddsNoStep) {
  if (!kBuild64) GTEST_SKIP() << kSievesOnTheCallingThread;
  // More entries than one block of two threads, 512 bytes apart: 8 to a
  // 4096-byte window, which goes to the workers.
  constexpr std::uint32_t kEntries = 2 * 32768 + 100;
  const std::uint64_t block = alloc(std::uint64_t(kEntries) * 512 + 4096);
  SetScanRegions({MakeRegion(block, std::uint64_t(kEntries) * 512 + 4096)});
  Addrs entries;
  for (std::uint32_t i = 0; i < kEntries; ++i) entries.push_back(block + 512ull * i);
  putStep(1, entries, Bytes(std::size_t(kEntries) * 4, 0), 4);
  Settings.StopProcessDuringSearch = 1;
  Settings.ThreadCount = 2;
  ScanAreaSize = 4096;
  StepCount = 1;
  static std::string valueFile;
  static std::atomic<char> during{'?'};
  static int pid = 0;
  valueFile = tmp.file(ResultFileName('v', 1));
  pid = target.Pid();
  during = '?';
  SieveShareStartHook = [](int) {
    if (during.load() != '?') return;
    // A stop signal takes effect a little after it was sent.
    char now = processState(pid);
    for (int i = 0; i < 200 && now != 'T'; ++i) {
      ::usleep(10000);
      now = processState(pid);
    }
    during = now;
    if (::truncate(valueFile.c_str(), 0) != 0) during = 'E';
  };
  EXPECT_THROW(RunSieveUnknown("<>", "+", "", false), EInOutError);
  SieveShareStartHook = nullptr;
  EXPECT_EQ(during.load(), 'T') << "the target was stopped for the pass";
  char after = state();
  for (int i = 0; i < 200 && after == 'T'; ++i) {
    ::usleep(10000);
    after = state();
  }
  EXPECT_NE(after, 'T') << "and runs again";
  EXPECT_EQ(StepCount, 1);
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
  EXPECT_FALSE(PassRunning());
  EXPECT_EQ(target.Command("ping").rfind("ok", 0), 0u);
}

// The user breaks the pass off during a window of the workers: the entries
// never tested would be lost, so nothing of the pass is kept and step 1
// stays the current step, its files, grid and count as they were.
TEST_F(LiveStoredSieveTest, AStoppedPassKeepsTheStepBefore) {
  if (!kBuild64) GTEST_SKIP() << kSievesOnTheCallingThread;
  constexpr std::uint32_t kEntries = 4000;
  const std::uint64_t block = alloc(std::uint64_t(kEntries) * 512);
  SetScanRegions({MakeRegion(block, std::uint64_t(kEntries) * 512)});
  Addrs entries;
  for (std::uint32_t i = 0; i < kEntries; ++i) entries.push_back(block + 512ull * i);
  // Stored as 1: every entry holds 0 now and counts as changed.
  Bytes stored;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    const Bytes x = le(1, 4);
    stored.insert(stored.end(), x.begin(), x.end());
  }
  putStep(1, entries, stored, 4);
  const StepFiles before = files(1);
  ScanAreaSize = 4096;
  Settings.ThreadCount = 3;
  Settings.EnableUndoRedoTheSieving = 0;  // the end of a finished pass would delete step 1's values
  StepCount = 1;
  HeadlessScan().clear();
  static std::atomic<int> windows{0};
  windows = 0;
  SieveShareStartHook = [](int k) {
    if (k == 1 && ++windows == 5) ScanStopped = true;
  };
  RunSieveUnknown("<>", "+", "", false);
  SieveShareStartHook = nullptr;
  EXPECT_EQ(StepCount, 1);
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('v', 2))));
  const StepFiles after = files(1);
  EXPECT_EQ(after.addrs, before.addrs);
  EXPECT_EQ(after.v, before.v);
  EXPECT_EQ(FoundCount, kEntries) << "the count is step 1's again";
  const std::vector<std::string> status = HeadlessScan().statusTexts();
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().rfind(" Filter stopped at ", 0), 0u) << status.back();
  EXPECT_NE(status.back().find("step 1 is kept unchanged"), std::string::npos) << status.back();
  EXPECT_FALSE(PassRunning());
}

// The windows of entries a page apart go to the workers, which keep what
// one thread keeps.
TEST_F(LiveStoredSieveTest, SparseWindowsGoToTheWorkers) {
  if (!kBuild64) GTEST_SKIP() << kSievesOnTheCallingThread;
  constexpr std::uint32_t kEntries = 400;
  const std::uint64_t block = alloc(std::uint64_t(kEntries) * 512);
  SetScanRegions({MakeRegion(block, std::uint64_t(kEntries) * 512)});
  Addrs entries;
  Bytes stored;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    entries.push_back(block + 512ull * i);
    const Bytes x = le(i % 3 == 0 ? 0 : 1, 4);  // every third still holds what was stored
    stored.insert(stored.end(), x.begin(), x.end());
  }
  Addrs changed;
  for (std::uint32_t i = 0; i < kEntries; ++i)
    if (i % 3 != 0) changed.push_back(entries[i]);
  static std::atomic<int> shares{0};
  shares = 0;
  testsupport::ScopedValue<void (*)(int)> hook(SieveShareStartHook, [](int) { ++shares; });
  ScanAreaSize = 4096;
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    putStep(1, entries, stored, 4);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 1;
    RunSieveUnknown("<>", "+", "", false);
    ASSERT_EQ(StepCount, 2);
    EXPECT_EQ(files(2).addrs, changed);
    if (threads == 1) {
      EXPECT_EQ(shares.load(), 0) << "one thread tests every window itself";
    }
  }
  EXPECT_GT(shares.load(), 0) << "the sparse windows went to the workers";
}

// The process source that calls a test's function before each read of the
// target, on whichever thread of the pass reads: errors and a break that
// come while the pass reads, in every build and for any thread count.
class ReadWatch : public ProcessMemorySource {
 public:
  explicit ReadWatch(void (*before)(int read)) : ProcessMemorySource(TargetHandle), before_(before) {}
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override {
    before_(++reads_);
    return ProcessMemorySource::read(addr, buf, len);
  }
  SourceBlock readBlock(std::uint64_t addr, std::uint8_t* buf, std::uint32_t len, std::uint64_t regionEnd,
                        bool fromCache) override {
    before_(++reads_);
    return ProcessMemorySource::readBlock(addr, buf, len, regionEnd, fromCache);
  }

 private:
  void (*before_)(int);
  std::atomic<int> reads_{0};
};

// A file of step N that fails while the pass reads the target (the value
// file, cut at its first read): the error ends the pass, the target that
// was stopped for it runs again, no step is added and no half step is left.
TEST_F(LiveStoredSieveTest, AnErrorWhileThePassReadsResumesTheTargetAndAddsNoStep) {
  // More entries than one block of values (32768 an entry thread), 512
  // bytes apart: the values of the second block are read after the cut.
  constexpr std::uint32_t kEntries = 2 * 32768 + 100;
  const std::uint64_t block = alloc(std::uint64_t(kEntries) * 512 + 4096);
  SetScanRegions({MakeRegion(block, std::uint64_t(kEntries) * 512 + 4096)});
  Addrs entries;
  for (std::uint32_t i = 0; i < kEntries; ++i) entries.push_back(block + 512ull * i);
  Settings.StopProcessDuringSearch = 1;
  ScanAreaSize = 4096;
  static std::string valueFile;
  static std::atomic<char> during{'?'};
  static int pid = 0;
  valueFile = tmp.file(ResultFileName('v', 1));
  pid = target.Pid();
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    putStep(1, entries, Bytes(std::size_t(kEntries) * 4, 0), 4);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 1;
    during = '?';
    ReadWatch watch([](int read) {
      if (read != 1) return;
      // A stop signal takes effect a little after it was sent.
      char now = processState(pid);
      for (int i = 0; i < 200 && now != 'T'; ++i) {
        ::usleep(10000);
        now = processState(pid);
      }
      during = now;
      if (::truncate(valueFile.c_str(), 0) != 0) during = 'E';
    });
    {
      testsupport::ScopedMemorySource use(&watch);
      EXPECT_THROW(RunSieveUnknown("<>", "+", "", false), EInOutError);
    }
    EXPECT_EQ(during.load(), 'T') << "the target was stopped for the pass";
    char after = state();
    for (int i = 0; i < 200 && after == 'T'; ++i) {
      ::usleep(10000);
      after = state();
    }
    EXPECT_NE(after, 'T') << "and runs again";
    EXPECT_EQ(StepCount, 1);
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
    EXPECT_FALSE(PassRunning());
    EXPECT_EQ(target.Command("ping").rfind("ok", 0), 0u);
  }
}

// The user breaks the pass off while it reads: the entries never tested
// would be lost, so nothing of the pass is kept and step 1 stays the
// current step, its files, grid and count as they were.
TEST_F(LiveStoredSieveTest, ABreakWhileThePassReadsKeepsTheStepBefore) {
  constexpr std::uint32_t kEntries = 4000;
  const std::uint64_t block = alloc(std::uint64_t(kEntries) * 512);
  SetScanRegions({MakeRegion(block, std::uint64_t(kEntries) * 512)});
  Addrs entries;
  Bytes stored;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    entries.push_back(block + 512ull * i);
    const Bytes x = le(1, 4);  // every entry holds 0 now and counts as changed
    stored.insert(stored.end(), x.begin(), x.end());
  }
  ScanAreaSize = 4096;
  Settings.EnableUndoRedoTheSieving = 0;  // the end of a finished pass would delete step 1's values
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    putStep(1, entries, stored, 4);
    const StepFiles before = files(1);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 1;
    HeadlessScan().clear();
    ReadWatch watch([](int read) {
      if (read == 5) ScanStopped = true;
    });
    {
      testsupport::ScopedMemorySource use(&watch);
      RunSieveUnknown("<>", "+", "", false);
    }
    EXPECT_EQ(StepCount, 1);
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('v', 2))));
    const StepFiles after = files(1);
    EXPECT_EQ(after.addrs, before.addrs);
    EXPECT_EQ(after.v, before.v);
    EXPECT_EQ(FoundCount, kEntries) << "the count is step 1's again";
    const std::vector<std::string> status = HeadlessScan().statusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().rfind(" Filter stopped at ", 0), 0u) << status.back();
    EXPECT_NE(status.back().find("step 1 is kept unchanged"), std::string::npos) << status.back();
    EXPECT_FALSE(PassRunning());
  }
}

// --- Refusals and damaged step files, against a file target -------------------

class FileStoredSieveTest : public StoredSieveTest {
 protected:
  void SetUp() override {
    StoredSieveTest::SetUp();
    Settings.TargetObject = 1;
    TargetFilesKind = 1;
    path = tmp.file("target.bin");
    FileTargetPath = path;
    Bytes data(65536, 0);
    for (int i = 0; i < 4; ++i) data[64 * i + 8] = static_cast<std::uint8_t>(10 + i);
    PutFile(path, data);
    Bytes v;
    for (int i = 0; i < 4; ++i) {
      const Bytes x = le(10, 4);
      v.insert(v.end(), x.begin(), x.end());
    }
    putStep(1, {8, 72, 136, 200}, v, 4);
  }
  // Runs code 0 over step 1; whether it became step 2.
  bool runs() {
    StepCount = 1;
    ResetHeadlessUi();
    for (char c : {'a', 'v', 't', 'n', 'o', 'l'}) ::unlink(tmp.file(ResultFileName(c, 2)).c_str());
    RunSieveUnknown("<>", "+", "", false);
    EXPECT_FALSE(PassRunning());
    return StepCount == 2;
  }
  std::string path;
};

TEST_F(FileStoredSieveTest, RefusalsShowTheirMessageAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;
  };
  const std::string v1 = tmp.file(ResultFileName('v', 1));
  const Case cases[] = {
      {"no type chosen", [] { OnlyTypes({}); }, LanText(37)},
      {"values narrower than the type", [] { ValueWidth = 2; }, LanText(38) + "2" + LanText(32)},
      {"no values stored", [] { ValueWidth = 0; }, LanText(38) + "0" + LanText(32)},
      {"no value file", [&] { ::unlink(v1.c_str()); }, LanText(34)},
      {"a value missing", [&] { PutFile(v1, Bytes(12, 0)); }, LanText(34)},
      {"a value too many", [&] { PutFile(v1, Bytes(20, 0)); }, LanText(34)},
  };
  const Bytes a1 = FileBytes(tmp.file(ResultFileName('a', 1))), v1Bytes = FileBytes(v1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnlyTypes({4});
    ValueWidth = 4;
    PutFile(v1, v1Bytes);
    c.make();
    EXPECT_FALSE(runs());
    EXPECT_EQ(StepCount, 1);
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].caption, LanText(24));
    EXPECT_EQ(Headless().messages[0].text, c.message);
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
    EXPECT_EQ(FileBytes(tmp.file(ResultFileName('a', 1))), a1);
  }
  // An operand that fits no chosen type: no type to compare.
  OnlyTypes({1});
  ValueWidth = 4;
  PutFile(v1, v1Bytes);
  StepCount = 1;
  ResetHeadlessUi();
  RunSieveUnknown("=", "+", "1000", false);
  EXPECT_EQ(StepCount, 1);
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, LanText(37));
}

TEST_F(FileStoredSieveTest, DamagedStepFilesEndThePassBeforeAnythingChanges) {
  struct Case {
    const char* what;
    char letter;
    Bytes bytes;
  };
  const Case cases[] = {
      {"chain levels far beyond six", 'o', {0xFF, 0xFF, 4, 0}},
      {"chain width 3", 'o', {1, 0, 3, 0}},
      {"chain header cut short", 'o', {1, 0}},
      {"chain records missing", 'o', {1, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"numbers shorter than the addresses", 'n', {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(tmp.file(ResultFileName('l', 1)), {});
    PutFile(tmp.file(ResultFileName(c.letter, 1)), c.bytes);
    StepCount = 1;
    EXPECT_THROW(RunSieveUnknown("<>", "+", "", false), EInOutError);
    EXPECT_EQ(StepCount, 1);
    EXPECT_FALSE(PassRunning());
    EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
    EXPECT_TRUE(Exists(tmp.file(ResultFileName('v', 1))));
    ::unlink(tmp.file(ResultFileName(c.letter, 1)).c_str());
    ::unlink(tmp.file(ResultFileName('l', 1)).c_str());
  }
}

TEST_F(FileStoredSieveTest, AModuleListThatCannotBeCopiedEndsThePass) {
  PutFile(tmp.file(ResultFileName('n', 1)), Bytes(16, 0));
  PutFile(tmp.file(ResultFileName('l', 1)), {'m', 'o', 'd', '\n'});
  // Step 2's list cannot be written: a folder stands in its place.
  const std::string next = tmp.file(ResultFileName('l', 2));
  ASSERT_TRUE(std::filesystem::create_directory(next));
  StepCount = 1;
  EXPECT_THROW(RunSieveUnknown("<>", "+", "", false), EInOutError);
  EXPECT_EQ(StepCount, 1);
  EXPECT_FALSE(PassRunning());
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 2))));
  std::filesystem::remove(next);
  EXPECT_TRUE(runs());
  EXPECT_EQ(FileBytes(next), Bytes({'m', 'o', 'd', '\n'}));
  EXPECT_EQ(files(2).n, Bytes(12, 0));
}

// The operand as the dialog types it reaches every type in its own form.
TEST_F(FileStoredSieveTest, TheTypedOperandInEveryForm) {
  auto bytesOf = [](int type, double v) {
    Bytes b(10, 0);
    switch (type) {
      case 6: { const float f = static_cast<float>(v); std::memcpy(b.data(), &f, 4); break; }
      case 7: DoubleToReal48(v, b.data()); break;
      case 8: std::memcpy(b.data(), &v, 8); break;
      case 9: DoubleToExtended80(v, b.data()); break;
      default: {
        const auto i = static_cast<std::int64_t>(v);
        std::memcpy(b.data(), &i, 8);
        break;
      }
    }
    return b;
  };
  struct Case {
    int type;
    const char *op, *x;
    double old, now;
    bool kept;
  } cases[] = {
      // The integer forms are the operand's low bits, unsigned up to 4 bytes:
      // -1 is 255, 65535 and 2^32 - 1 (with no wrap for 1 and 2 bytes).
      {6, "+", "2.5", 1.5, 4.0, true},     {7, "+", "2.5", 1.5, 4.0, true},    {8, "+", "2.5", 1.5, 4.0, true},
      {9, "+", "2.5", 1.5, 4.0, true},     {8, "-", "0.25", 1.5, 1.25, true},  {9, "~", "0.5", 1.5, 1.0, true},
      {6, "+", "2.5", 1.5, 4.5, false},    {1, "+", "-1", 0, 255, true},       {2, "-", "-1", 65535, 0, true},
      {4, "+", "-1", 1, 0, true},          {5, "-", "-2", -1, 1, true},        {2, "+", "-1", 1, 0, false},
      {3, "+", "-1", 5, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.op + " " + c.x);
    OnlyTypes({c.type});
    Bytes data(4096, 0);
    const Bytes now = bytesOf(c.type, c.now);
    std::copy(now.begin(), now.end(), data.begin() + 8);
    PutFile(path, data);
    putStep(1, {8}, bytesOf(c.type, c.old), 10);
    StepCount = 1;
    ResetHeadlessUi();
    for (char l : {'a', 'v', 't'}) ::unlink(tmp.file(ResultFileName(l, 2)).c_str());
    RunSieveUnknown("=", c.op, c.x, false);
    EXPECT_TRUE(Headless().messages.empty());
    ASSERT_EQ(StepCount, 2);
    EXPECT_EQ(files(2).addrs, c.kept ? Addrs{8} : Addrs{});
  }
}

TEST_F(FileStoredSieveTest, TheListAsTheFilesHoldIt) {
  // Values 10..13 stored as 10: code 0 keeps 11, 12, 13.
  EXPECT_TRUE(runs());
  EXPECT_EQ(files(2).addrs, (Addrs{72, 136, 200}));
  // An address file with a torn last record: the record is ignored and the
  // values must match the whole ones.
  Bytes a = FileBytes(tmp.file(ResultFileName('a', 1)));
  a.resize(a.size() - AddressRecordSize + 3);
  PutFile(tmp.file(ResultFileName('a', 1)), a);
  PutFile(tmp.file(ResultFileName('v', 1)), Bytes(12, 0));
  EXPECT_TRUE(runs());
  Bytes want;
  for (int i = 0; i < 3; ++i) {
    const Bytes x = le(10 + i, 4);
    want.insert(want.end(), x.begin(), x.end());
  }
  EXPECT_EQ(files(2).v, want);
  // An empty list: an empty next step.
  PutFile(tmp.file(ResultFileName('a', 1)), {});
  PutFile(tmp.file(ResultFileName('v', 1)), {});
  EXPECT_TRUE(runs());
  EXPECT_TRUE(Exists(tmp.file(ResultFileName('a', 2))));
  EXPECT_TRUE(files(2).addrs.empty());
  // Without undo, step N's values go; its addresses stay.
  putStep(1, {8}, le(10, 4), 4);
  Settings.EnableUndoRedoTheSieving = 0;
  EXPECT_TRUE(runs());
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('v', 1))));
  EXPECT_TRUE(Exists(tmp.file(ResultFileName('a', 1))));
}

}  // namespace
