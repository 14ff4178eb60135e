// The exact first pass end to end: files and the live target, every search
// kind, result files compared byte for byte across thread counts 1 to 4 and
// two block sizes, and against a plain scan of the same bytes.
#include "scan/scan_exact.h"
#include "scan/scan_not_equal.h"
#include "scan/pointer_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "core/encodings.h"
#include "core/io_error.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/memory_source.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct PassFiles {
  Bytes a, v, t, n, o;
  bool oExists = false;
  std::vector<std::uint64_t> addrs;
};

class ExactPassTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 0);
    Settings.EnableUndoRedoTheSieving = 1;  // the type file too
    Settings.RoundFloat = 0;
    CreateResultBuffers();
    FirstPass = true;
  }
  void TearDown() override {
    EndPassTest();
    RingLimits = HitRingLimits{};
  }

  PassFiles run(std::uint8_t kind, const std::string& text, int threads, std::uint32_t b1) {
    if (ScanBlockSize != b1) {
      FreeScanBuffers();
      ScanBlockSize = ScanAreaSize = b1;
    }
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 0;
    SetResultFileNames(0, 1);
    DeleteTempFiles(1);
    RunScanExact(kind, text);
    PassFiles f;
    f.a = FileBytes(tmp.file(ResultFileName('a', 1)));
    f.v = FileBytes(tmp.file(ResultFileName('v', 1)));
    f.t = FileBytes(tmp.file(ResultFileName('t', 1)));
    f.n = FileBytes(tmp.file(ResultFileName('n', 1)));
    f.oExists = Exists(tmp.file(ResultFileName('o', 1)));
    f.o = FileBytes(tmp.file(ResultFileName('o', 1)));
    for (std::size_t i = 0; i + AddressRecordSize <= f.a.size(); i += AddressRecordSize) {
      std::uint64_t a = 0;
      std::memcpy(&a, &f.a[i], AddressRecordSize);
      f.addrs.push_back(a);
    }
    return f;
  }

  // Every thread count with two block sizes: the files must not differ.
  PassFiles sweep(std::uint8_t kind, const std::string& text) {
    PassFiles first = run(kind, text, 1, 65536);
    for (std::uint32_t b1 : {65536u, 524288u})
      for (int n = 1; n <= 4; ++n) {
        const PassFiles f = run(kind, text, n, b1);
        EXPECT_EQ(f.a, first.a) << text << " threads " << n << " b1 " << b1;
        EXPECT_EQ(f.v, first.v) << text << " threads " << n << " b1 " << b1;
        EXPECT_EQ(f.t, first.t) << text << " threads " << n << " b1 " << b1;
        EXPECT_EQ(f.n, first.n) << text << " threads " << n << " b1 " << b1;
      }
    return first;
  }

  TempDir tmp;
};

// --- Files ----------------------------------------------------------------------

class ExactFilePassTest : public ExactPassTest {
 protected:
  void SetUp() override {
    ExactPassTest::SetUp();
    Settings.TargetObject = 1;
    TargetFilesKind = 1;
    Target64Bit = false;  // the pointers below are planted four bytes wide
    std::mt19937 rng(11);
    data.resize(300001);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 200 + 40);  // no 0x19, 0x3C: no stray hits
    const std::uint32_t v = 0x7E5A3C19;
    // The first byte, across 64 KiB block ends, and the last four bytes.
    for (std::size_t at : {std::size_t(0), std::size_t(65534), std::size_t(131071), std::size_t(196608 - 3),
                           std::size_t(250000), data.size() - 4})
      std::memcpy(&data[at], &v, 4);
    path = tmp.file("target.bin");
    PutFile(path, data);
    FileTargetPath = path;
    SetScanRegions({MakeRegion(0, data.size())});
  }

  std::vector<std::uint64_t> plainScan(const Bytes& pat, const Bytes& mask = {}) const {
    std::vector<std::uint64_t> hits;
    for (std::size_t i = 0; i + pat.size() <= data.size(); ++i) {
      bool same = true;
      for (std::size_t k = 0; k < pat.size() && same; ++k) same = (!mask.empty() && mask[k]) || data[i + k] == pat[k];
      if (same) hits.push_back(i);
    }
    return hits;
  }

  Bytes data;
  std::string path;
};

TEST_F(ExactFilePassTest, FourByteIntegerAtFileStartAcrossBlocksAndAtTheEnd) {
  OnlyTypes({4});
  const PassFiles f = sweep(0, "2119842841");
  const std::vector<std::uint64_t> want = plainScan({0x19, 0x3C, 0x5A, 0x7E});
  EXPECT_EQ(f.addrs, want);
  ASSERT_EQ(want.size(), 6u);
  EXPECT_EQ(f.addrs.front(), 0u);
  EXPECT_EQ(f.v.size(), want.size() * 4);
  EXPECT_EQ(StepCount, 1);
}

TEST_F(ExactFilePassTest, SeveralWidthsTakeTheFirstPatternThatFits) {
  OnlyTypes({2, 4, 8});
  const PassFiles f = sweep(0, "15385");  // 0x3C19: the low half of the planted value
  const auto& t = SearchPatternTable;
  ASSERT_GE(t.PatternCount, 2u);
  std::vector<std::uint64_t> want;
  Bytes wantTypes = {f.t.size() >= 2 ? f.t[0] : std::uint8_t(0), f.t.size() >= 2 ? f.t[1] : std::uint8_t(0)};
  for (std::size_t i = 0; i < data.size(); ++i)
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
      if (i + t.PatternSize[j] <= data.size() && std::memcmp(&data[i], t.PatternBytes[j], t.PatternSize[j]) == 0) {
        want.push_back(i);
        wantTypes.push_back(t.PatternType[j]);
        wantTypes.push_back(t.PatternEncoding[j]);
        break;
      }
  EXPECT_EQ(f.addrs, want);
  EXPECT_EQ(f.t, wantTypes);
}

TEST_F(ExactFilePassTest, HexWithWildcards) {
  const PassFiles f = sweep(3, "19 3c ?A 7e");
  EXPECT_EQ(f.addrs, plainScan({0x19, 0x3C, 0x00, 0x7E}, {0, 0, 1, 0}));
  EXPECT_EQ(f.addrs.size(), 6u);
  // Only wildcards: refused, nothing written, the step stays.
  StepCount = 0;
  RunScanExact(3, "?? xX");
  EXPECT_EQ(StepCount, 0);
}

TEST_F(ExactFilePassTest, FloatRoundingDirections) {
  const float stored[] = {12.6f, 12.4f, 13.2f, -12.6f};
  for (std::size_t k = 0; k < 4; ++k) std::memcpy(&data[1000 + 37 * k], &stored[k], 4);
  PutFile(path, data);
  OnlyTypes({6});
  Settings.RoundFloat = 1;
  struct Case {
    std::uint8_t mode;
    const char* text;
    std::vector<std::uint64_t> planted;  // of the four planted floats, those that must be found
  };
  const Case cases[] = {{0, "13", {1000, 1074}}, {1, "12", {1000, 1037}}, {2, "13", {1000, 1037}},
                        {3, "12", {1000, 1037}}, {3, "-12", {1111}},     {0, "12.6", {1000}}};
  for (const Case& c : cases) {
    Settings.RoundingType = c.mode;
    const PassFiles f = sweep(0, c.text);
    // The random bytes hold further floats that round to the pattern: the
    // scalar rounding at every position says which.
    std::vector<std::uint64_t> want;
    FloatRoundScope scope(c.mode);
    for (std::size_t i = 0; i + 4 <= data.size(); ++i) {
      std::uint8_t out[4];
      if (RoundScaledAt(&data[i], 4, SearchPatternTable.DecimalMultiplier, out) &&
          std::memcmp(out, SearchPatternTable.PatternBytes[1], 4) == 0)
        want.push_back(i);
    }
    EXPECT_EQ(f.addrs, want) << c.text << " mode " << int(c.mode);
    for (std::uint64_t a : {1000, 1037, 1074, 1111}) {
      const bool found = std::find(f.addrs.begin(), f.addrs.end(), a) != f.addrs.end();
      const bool expected = std::find(c.planted.begin(), c.planted.end(), a) != c.planted.end();
      EXPECT_EQ(found, expected) << c.text << " mode " << int(c.mode) << " at " << a;
    }
  }
}

TEST_F(ExactFilePassTest, SeveralValuesInARow) {
  const std::uint32_t pair[2] = {0x11223344, 0x55667788};
  std::memcpy(&data[5001], pair, 8);
  std::memcpy(&data[70000], pair, 4);  // the first value alone is no hit
  PutFile(path, data);
  OnlyTypes({4});
  Settings.ValueCount = 2;
  Settings.StructureValues[0].set("287454020");
  Settings.StructureValues[1].set("1432778632");
  const PassFiles f = sweep(1, "287454020");
  EXPECT_EQ(f.addrs, (std::vector<std::uint64_t>{5001}));
}

TEST_F(ExactFilePassTest, PointerPassStoresZerosForTheValueItCannotRead) {
  const std::uint32_t pointer = 0x00123456;
  std::memcpy(&data[777], &pointer, 4);
  PutFile(path, data);
  Settings.SearchMode = 9;
  OnlyTypes({4});
  std::memset(PointerPassValue, 0xEE, sizeof PointerPassValue);  // left over from an earlier pass
  const PassFiles f = sweep(9, "123456h");
  EXPECT_EQ(f.addrs, (std::vector<std::uint64_t>{777}));
  ASSERT_EQ(f.v.size(), 4u);
  EXPECT_EQ(f.v, Bytes(4, 0));
  EXPECT_TRUE(f.oExists);
  EXPECT_TRUE(f.o.empty());
}

TEST_F(ExactFilePassTest, RingsUnderPressureLoseNoHit) {
  std::fill(data.begin(), data.end(), 0);
  PutFile(path, data);
  OnlyTypes({1});
  RingLimits.Slots = 64;
  RingLimits.DrainAt = 60;
  // Worker 1, which holds the lowest addresses, starts late in every block.
  ExactShareStartHook = [](int k) {
    if (k == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  const PassFiles f = sweep(0, "0");
  ExactShareStartHook = nullptr;
  ASSERT_EQ(f.addrs.size(), data.size());
  for (std::size_t i = 0; i < f.addrs.size(); ++i) ASSERT_EQ(f.addrs[i], i);
}

TEST_F(ExactFilePassTest, AlignmentMultipleOfFour) {
  OnlyTypes({4});
  Settings.AddressType = 3;
  const PassFiles f = sweep(0, "2119842841");
  std::vector<std::uint64_t> want;
  for (auto a : plainScan({0x19, 0x3C, 0x5A, 0x7E}))
    if (a % 4 == 0) want.push_back(a);
  EXPECT_EQ(f.addrs, want);
}

TEST_F(ExactFilePassTest, RegionSmallerThanThePatternIsSkipped) {
  OnlyTypes({4});
  SetScanRegions({MakeRegion(0, 3), MakeRegion(0, 4)});
  const PassFiles f = run(0, "2119842841", 1, 65536);
  EXPECT_EQ(f.addrs, (std::vector<std::uint64_t>{0}));
}

TEST_F(ExactFilePassTest, AnAddressFileThatCannotBeWrittenLeavesTheStep) {
  OnlyTypes({4});
  Settings.ThreadCount = 1;
  StepCount = 0;
  SetResultFileNames(0, 1);
  DeleteTempFiles(1);
  // The few hits stay in the bank until the end, where the write fails.
  FullDisk full(tmp.file(ResultFileName('a', 1)));
  EXPECT_THROW(RunScanExact(0, "2119842841"), EInOutError);
  full.end();
  EXPECT_EQ(StepCount, 0);
  EXPECT_FALSE(PassRunning());
}

TEST_F(ExactFilePassTest, AWorkFolderAndATextOutsideTheCodePageFindTheText) {
  // A program folder like ".../pfŁódź/" holds the work folder.
  const std::string work = tmp.file("pf\xC5\x81\xC3\xB3" "d\xC5\xBA") + "/Temp/";
  std::filesystem::create_directories(work);
  Settings.WorkDir.set(work);
  ASSERT_EQ(Settings.WorkDir.str(), work);
  // "Ελληνικά" as UTF-16 at two places of the file.
  const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";
  const Bytes utf16 = {0x95, 0x03, 0xBB, 0x03, 0xBB, 0x03, 0xB7, 0x03, 0xBD, 0x03, 0xB9, 0x03, 0xBA, 0x03, 0xAC, 0x03};
  for (std::size_t at : {std::size_t(1000), std::size_t(200000)}) std::memcpy(&data[at], utf16.data(), utf16.size());
  PutFile(path, data);
  LoadEncodings();
  OnlyTypes({10});
  std::fill_n(Settings.TextEncodings, 255, 0);
  Settings.TextEncodings[2] = 1;  // UTF-16 alone
  Settings.ThreadCount = 1;
  StepCount = 0;
  SetResultFileNames(0, 1);
  RunScanExact(0, greek);
  EXPECT_EQ(StepCount, 1);
  const Bytes a = FileBytes(work + ResultFileName('a', 1));
  std::vector<std::uint64_t> addrs;
  for (std::size_t i = 0; i + AddressRecordSize <= a.size(); i += AddressRecordSize) {
    std::uint64_t v = 0;
    std::memcpy(&v, &a[i], AddressRecordSize);
    addrs.push_back(v);
  }
  // The pattern is the whole text: 8 letters, not 8 stand-ins.
  EXPECT_EQ(addrs, (std::vector<std::uint64_t>{1000, 200000}));
  DeleteTempFiles(0);
}

// --- The live target ------------------------------------------------------------

class ExactLivePassTest : public ExactPassTest {
 protected:
  void SetUp() override {
    ExactPassTest::SetUp();
    ASSERT_TRUE(target.Start({"--fill", "2"})) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    Target64Bit = kBuild64;
    // The globals' pages, the heap block and the filled area: the pass then
    // depends on nothing the C library put there.
    std::uint64_t lo = UINT64_MAX, hi = 0;
    for (const char* name : {"int8", "int16", "int32", "int64", "float", "real48", "double", "extended", "int16r",
                             "int32r", "int64r", "floatr", "real48r", "doubler", "extendedr", "chain2"}) {
      lo = std::min(lo, target.Address(name));
      hi = std::max(hi, target.Address(name) + 16);
    }
    lo &= ~std::uint64_t(4095);
    hi = (hi + 4095) & ~std::uint64_t(4095);
    const std::uint64_t heap = target.Address("heap");
    SetScanRegions({MakeRegion(lo, hi - lo), MakeRegion(heap, 4096), MakeRegion(target.Address("fill"), target.Number("fill.size"))});
    memory.clear();
    for (const auto& r : ScanRegions) {
      Bytes b(r.Size);
      std::uint32_t got = 0;
      ReadProcessMem(r.Addr, b.data(), static_cast<std::uint32_t>(r.Size), got);
      memory.push_back({r.Addr, b});
    }
  }

  // Addresses of the bytes in the walked regions, found by a plain scan.
  std::vector<std::uint64_t> plainScan(const Bytes& pat, const Bytes& mask = {}) const {
    std::vector<std::uint64_t> hits;
    for (const auto& [base, bytes] : memory)
      for (std::size_t i = 0; i + pat.size() <= bytes.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < pat.size() && same; ++k)
          same = (!mask.empty() && mask[k]) || bytes[i + k] == pat[k];
        if (same) hits.push_back(base + i);
      }
    return hits;
  }

  static Bytes le(std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
  }
  static Bytes reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }
  static Bytes hex(const std::string& s) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(std::uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
  }
  static bool contains(const std::vector<std::uint64_t>& v, std::uint64_t a) {
    return std::find(v.begin(), v.end(), a) != v.end();
  }

  testsupport::LiveTarget target;
  std::vector<std::pair<std::uint64_t, Bytes>> memory;
};

TEST_F(ExactLivePassTest, EveryIntegerWidthAndByteOrder) {
  struct Case {
    int id;
    const char* name;
    std::uint64_t value;
    int width;
  };
  const Case cases[] = {{1, "int8", 123, 1},
                        {2, "int16", 12345, 2},
                        {3, "int24", 1234567, 3},
                        {4, "int32", 123456789, 4},
                        {5, "int64", 1234567890123456789ull, 8}};
  for (const Case& c : cases) {
    for (std::uint8_t order : {0, 1}) {
      if (order == 1 && c.width == 1) continue;
      Settings.BytesOrder = order;
      OnlyTypes({c.id});
      const PassFiles f = sweep(0, std::to_string(c.value));
      const Bytes pat = order ? reversed(le(c.value, c.width)) : le(c.value, c.width);
      EXPECT_EQ(f.addrs, plainScan(pat)) << c.name << " order " << int(order);
      const std::string where = order ? std::string(c.name) + "r" : c.name;
      EXPECT_TRUE(contains(f.addrs, target.Address(where))) << where;
    }
  }
  // The planted value of the filled area, exactly at the reported places.
  Settings.BytesOrder = 0;
  OnlyTypes({4});
  const PassFiles f = sweep(0, std::to_string(target.Number("fill.value")));
  std::vector<std::uint64_t> planted;
  std::stringstream hits(target.Value("fill.hits"));
  for (std::string h; std::getline(hits, h, ',');) planted.push_back(std::stoull(h, nullptr, 16));
  EXPECT_EQ(f.addrs, planted);
}

TEST_F(ExactLivePassTest, FloatsRoundedEachDirectionAndWithDecimals) {
  SetScanRegions({ScanRegions[0], ScanRegions[1]});  // the scalar rounding of four types: the globals suffice
  Settings.RoundFloat = 1;
  OnlyTypes({6, 7, 8, 9});
  // float 3.25, real48 1234.5, double 1234.5678, extended 98765.4321.
  struct Case {
    std::uint8_t mode;
    const char* text;
    std::vector<const char*> names;
  };
  const Case cases[] = {{0, "3", {"float"}},         {2, "4", {"float"}},        {1, "3", {"float"}},
                        {3, "1234", {"real48", "double"}}, {2, "1235", {"double"}}, {0, "1234.57", {"double"}},
                        {0, "98765", {"extended"}},  {0, "98765.432", {"extended"}}};
  for (const Case& c : cases) {
    Settings.RoundingType = c.mode;
    const PassFiles f = sweep(0, c.text);
    for (const char* name : c.names)
      EXPECT_TRUE(contains(f.addrs, target.Address(name))) << c.text << " mode " << int(c.mode) << " " << name;
    EXPECT_FALSE(f.addrs.empty());
  }
}

TEST_F(ExactLivePassTest, SeveralValuesAndHex) {
  OnlyTypes({4});
  // The heap block holds 987654321 and then four zero bytes.
  Settings.ValueCount = 2;
  Settings.StructureValues[0].set("987654321");
  Settings.StructureValues[1].set("0");
  PassFiles f = sweep(1, "987654321");
  Bytes pair = le(987654321, 4);
  const Bytes second = le(0, 4);
  pair.insert(pair.end(), second.begin(), second.end());
  EXPECT_EQ(f.addrs, plainScan(pair));
  EXPECT_TRUE(contains(f.addrs, target.Address("heap_int32")));

  const std::string bytes = target.Value("extended.bytes");
  std::string wild = bytes;
  wild[4] = '?';  // one digit: the whole third byte matches anything
  f = sweep(3, wild);
  EXPECT_TRUE(contains(f.addrs, target.Address("extended")));
  Bytes mask(bytes.size() / 2, 0);
  mask[2] = 1;
  EXPECT_EQ(f.addrs, plainScan(hex(bytes), mask));
}

TEST_F(ExactLivePassTest, AShortReadEndsTheRegionAfterItsLastPosition) {
  // Three pages with the middle one unmapped; the first is all 0x11.
  const std::uint64_t hole = target.Address("hole");
  SetScanRegions({MakeRegion(hole, 3 * 4096)});
  OnlyTypes({1, 2});  // 17 as 11 and as 11 00: the narrower fits up to the last byte read
  const PassFiles f = sweep(0, "17");
  ASSERT_EQ(f.addrs.size(), 4096u);
  EXPECT_EQ(f.addrs.front(), hole);
  EXPECT_EQ(f.addrs.back(), hole + 4095);
}

// A region of many blocks read by several workers at once, with a page gone
// in the middle: the walk ends the region at the short read, so the values in
// the blocks after it (which other workers read and scanned meanwhile) are
// not results, whichever worker holds the hole, also when the rings fill
// and are emitted while the workers scan.
TEST_F(ExactLivePassTest, AHoleInsideARegionOfManyBlocksEndsItForEveryWorker) {
  constexpr std::uint64_t kSize = 1 << 20, kPage = 4096;
  const std::uint32_t v = 0x7E5A3C19;
  struct Case {
    std::uint64_t holeAt;  // in worker 1's second block or in worker 2's, with 64 KiB blocks
    bool dense;            // every zero byte a hit, small rings
  };
  for (const Case c : {Case{100 * 1024, false}, Case{360 * 1024, false}, Case{360 * 1024, true}}) {
    const std::string mapped = target.Command("map " + std::to_string(kSize) + " rw");
    ASSERT_EQ(mapped.rfind("ok ", 0), 0u) << mapped;
    const std::uint64_t base = std::stoull(mapped.substr(3), nullptr, 16);
    Bytes image(kSize, 0);
    for (std::uint64_t at = 4; at + 4 <= kSize; at += 20 * 1024 + 12) {
      if (at + 4 > c.holeAt && at < c.holeAt + kPage) continue;
      ASSERT_TRUE(target.Set(std::to_string(base + at), le(v, 4)));
      std::memcpy(&image[at], &v, 4);
    }
    ASSERT_EQ(target.Command("unmap " + std::to_string(base + c.holeAt) + " " + std::to_string(kPage)), "ok");
    SetScanRegions({MakeRegion(base, kSize)});
    std::vector<std::uint64_t> want;
    const Bytes pat = c.dense ? Bytes{0} : le(v, 4);
    for (std::uint64_t at = 0; at + pat.size() <= c.holeAt; ++at)
      if (std::memcmp(&image[at], pat.data(), pat.size()) == 0) want.push_back(base + at);
    OnlyTypes({c.dense ? 1 : 4});
    if (c.dense) {
      RingLimits.Slots = 64;
      RingLimits.DrainAt = 60;
    }
    const PassFiles f = sweep(0, c.dense ? "0" : std::to_string(v));
    RingLimits = HitRingLimits{};
    EXPECT_EQ(f.addrs, want) << "hole at " << c.holeAt << (c.dense ? " dense" : "");
  }
}

// Regions of one block each, as a process's many small mappings are: a block
// too small to be worth waking the workers (a page or two, less than 64
// KiB) is scanned on the driver's thread, a larger one by the workers, and
// every page written finds what one thread finds.
TEST_F(ExactLivePassTest, ALoneSmallBlockIsScannedWithoutWakingTheWorkers) {
  const std::uint32_t v = 0x6C3A5E17;
  static std::atomic<int> shares{0};
  testsupport::ScopedValue<void (*)(int)> hook(ExactShareStartHook, [](int) { ++shares; });
  OnlyTypes({4});
  struct Case {
    std::uint64_t size;
    bool toWorkers;
  };
  for (const Case c : {Case{8192, false}, Case{60 * 1024, false}, Case{256 * 1024, true}}) {
    const std::string mapped = target.Command("map " + std::to_string(c.size) + " rw");
    ASSERT_EQ(mapped.rfind("ok ", 0), 0u) << mapped;
    const std::uint64_t base = std::stoull(mapped.substr(3), nullptr, 16);
    std::vector<std::uint64_t> want;
    for (std::uint64_t at = 4; at < c.size; at += 4096) {
      ASSERT_TRUE(target.Set(std::to_string(base + at), le(v, 4)));
      want.push_back(base + at);
    }
    SetScanRegions({MakeRegion(base, c.size)});
    const PassFiles alone = run(0, std::to_string(v), 1, 524288);
    EXPECT_EQ(alone.addrs, want) << c.size;
    shares = 0;
    const PassFiles four = run(0, std::to_string(v), 4, 524288);
    EXPECT_EQ(four.a, alone.a) << c.size;
    EXPECT_EQ(four.v, alone.v) << c.size;
    EXPECT_EQ(shares.load() > 0, c.toWorkers) << c.size << " bytes, " << shares.load() << " shares";
  }
}

TEST_F(ExactLivePassTest, PointerToAnAddress) {
  Settings.SearchMode = 9;
  OnlyTypes({4});  // the type of the value pointed to
  const Bytes slot = target.Get("chain2", sizeof(void*));
  ASSERT_EQ(slot.size(), sizeof(void*));
  std::uint64_t pointed = 0;
  std::memcpy(&pointed, slot.data(), slot.size());
  char text[32], where[32];
  std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(pointed));
  std::snprintf(where, sizeof where, "0x%llX", static_cast<unsigned long long>(pointed));
  const PassFiles f = sweep(9, text);
  EXPECT_TRUE(contains(f.addrs, target.Address("chain2")));
  EXPECT_EQ(f.addrs, plainScan(slot));
  // Every value record holds the value at the address, read once; the chain file is empty.
  ASSERT_EQ(f.v.size(), f.addrs.size() * PointerPassWidth);
  const Bytes at = target.Get(where, PointerPassWidth);
  for (std::size_t i = 0; i < f.addrs.size(); ++i)
    EXPECT_TRUE(std::equal(at.begin(), at.end(), f.v.begin() + i * PointerPassWidth));
  EXPECT_TRUE(f.oExists);
  EXPECT_TRUE(f.o.empty());
}

// A value a driver cannot use is refused naming its box and the text, not
// with a bare "Invalid value!"; a pointer pass with no type chosen that can
// hold a pointer says that no type is chosen.
TEST_F(ExactFilePassTest, ADriversRefusalNamesTheBoxAndTheText) {
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* said;  // the start of the message
  };
  const Case cases[] = {
      {"value", [] { RunScanExact(0, "zz"); }, "Value: \"zz\""},
      {"pointer", [] { RunScanExact(9, "zz"); }, "Pointer: \"zz\""},
      {"not equal", [] { RunScanNotEqual(0, "1 2"); }, "Value: \"1 2\""},
      {"pointer search", [] { RunScanPointer("qq"); }, "Pointer: \"qq\""},
  };
  OnlyTypes({4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetHeadlessUi();
    c.run();
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text.rfind(c.said, 0), 0u) << Headless().messages[0].text;
  }
  // No type chosen: the pointer's stored value has no type to take.
  Settings.TypeSet = 0;
  std::fill(std::begin(Settings.TypeSetCustom), std::end(Settings.TypeSetCustom), std::uint8_t{0});
  const std::vector<std::string> texts = LanTexts;
  LanTexts.assign(700, std::string());
  LanTexts[37] = "There is no value type to compare.";
  ResetHeadlessUi();
  RunScanExact(9, "1000h");
  const std::vector<UiMessage> said = Headless().messages;
  LanTexts = texts;
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].text, "There is no value type to compare.");
}

}  // namespace
