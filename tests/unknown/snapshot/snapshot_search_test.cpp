// The snapshot search end to end: a snapshot of the live target, the target
// changes values in known ways, and each condition keeps exactly the right
// addresses, with the next step's files byte for byte the same for 1..4
// threads and several chunk sizes. Then files mode, unreadable pages, a stop,
// a snapshot that no longer fits, and a disk that fills up.
#include "unknown/snapshot/snapshot_search.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/build_width.h"
#include "core/io_error.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/hit_rings.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/live_target.h"
#include "sieve/saved_sets.h"
#include "sieve/sieve_drivers.h"
#include "unknown/snapshot/unknown_conditions.h"
#include "tests/support/planted_link.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t g_clock = 0;
std::uint32_t steppingClock() { return g_clock += 100; }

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

class SnapshotTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 4);
    Settings.EnableUndoRedoTheSieving = 1;  // the snapshot stays for the next condition
    Settings.RoundFloat = 0;
    OnlyTypes({4});
    CreateResultBuffers();
    FirstPass = true;
    StepCount = 0;
    LastWasDump = false;
    ResetHeadlessUi();
    SetScanClock(steppingClock);
  }
  void TearDown() override {
    HeadlessScan().onProcessEvents = nullptr;
    SetScanClock(nullptr);
    RingLimits = HitRingLimits{};
    SnapshotFreeSpaceHook = nullptr;
    EndPassTest();
  }
  std::string file(char kind, std::uint16_t step) const { return tmp.file(ResultFileName(kind, step)); }
  StepFiles files(std::uint16_t step) const {
    return ReadStepFiles(tmp, step);
  }
  // The snapshot as step 1.
  void snapshot() {
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
    SaveMemoryDump();
    FirstPass = false;
    ASSERT_EQ(StepCount, 1);
    ASSERT_TRUE(LastWasDump);
    ASSERT_EQ(FoundCount, static_cast<std::uint32_t>(RegionTotal));
  }
  // One sieve over the snapshot of step 1 with n threads and chunks of
  // `block` bytes; step 2's files.
  StepFiles sieve(const std::string& sign, const std::string& op, const std::string& x, bool byByte, int threads,
                  std::uint32_t block) {
    FreeScanBuffers();
    ScanBlockSize = block;
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 1;
    LastWasDump = true;
    FirstPass = false;
    for (char c : {'a', 'v', 't', 'n', 'o', 'l'}) ::unlink(file(c, 2).c_str());
    SetResultFileNames(1, 2);
    RunSieveSecondUnknown(sign, op, x, byByte);
    EXPECT_EQ(StepCount, 2) << sign << op << x;
    EXPECT_FALSE(LastWasDump);
    return files(2);
  }
  // Every thread count and chunk size, with rings small enough to be emitted
  // in the middle of a chunk: the files must not differ.
  StepFiles sweep(const std::string& sign, const std::string& op, const std::string& x, bool byByte = false) {
    const StepFiles first = sieve(sign, op, x, byByte, 1, 524288);
    for (std::uint32_t block : {524288u, 65536u})
      for (int n = 1; n <= (kBuild64 ? 4 : 1); ++n)
        for (bool smallRings : {false, true}) {
          RingLimits = smallRings ? HitRingLimits{64, 50} : HitRingLimits{};
          const StepFiles f = sieve(sign, op, x, byByte, n, block);
          const std::string what = sign + op + x + " threads " + std::to_string(n) + " block " +
                                   std::to_string(block) + (smallRings ? " small rings" : "");
          EXPECT_EQ(f.a, first.a) << what;
          EXPECT_EQ(f.v, first.v) << what;
          EXPECT_EQ(f.t, first.t) << what;
        }
    RingLimits = HitRingLimits{};
    return first;
  }

  TempDir tmp;
};

// --- The live target ----------------------------------------------------------------

class LiveSnapshotTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
    Target64Bit = kBuild64;
    for (std::uint64_t& b : blocks) {
      const std::string answer = target.Command("alloc " + std::to_string(kSize));
      ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
      b = std::stoull(answer.substr(3), nullptr, 16);
    }
    std::sort(std::begin(blocks), std::end(blocks));  // the region list is in address order
    // Two regions; the values sit near the chunk borders of 64 KiB chunks
    // (positions 65533 and 131066 start the second and third chunks of a
    // region with 4-byte entries) and in the second region.
    SetScanRegions({MakeRegion(blocks[0], kSize), MakeRegion(blocks[1], kSize)});
    places = {blocks[0] + 65532, blocks[0] + 131068, blocks[0] + 200000, blocks[1] + 4, blocks[1] + kSize - 4};
    for (std::uint64_t at : places) ASSERT_TRUE(target.Set(hex(at), le(kOld, 4)));
    Settings.AddressType = 3;  // multiples of 4
  }
  Bytes memory(std::uint64_t at, std::size_t len) { return target.Get(hex(at), len); }

  static constexpr std::uint32_t kSize = 262144;
  static constexpr std::uint32_t kOld = 100;
  testsupport::LiveTarget target;
  std::uint64_t blocks[2] = {};
  std::vector<std::uint64_t> places;
};

TEST_F(LiveSnapshotTest, SnapshotHoldsTheRegionsInListOrder) {
  snapshot();
  const Bytes snap = FileBytes(file('a', 1));
  ASSERT_EQ(snap.size(), 2u * kSize);
  EXPECT_TRUE(Bytes(snap.begin(), snap.begin() + kSize) == memory(blocks[0], kSize));
  EXPECT_TRUE(Bytes(snap.begin() + kSize, snap.end()) == memory(blocks[1], kSize));
  EXPECT_TRUE(Exists(file('t', 1)));
  EXPECT_EQ(FileBytes(file('t', 1)).size(), 0u);
  EXPECT_TRUE(SnapshotHoles(1).empty());
}

TEST_F(LiveSnapshotTest, EachConditionKeepsExactlyTheRightAddresses) {
  snapshot();
  // The target changes: up by 5, down by 10, doubled, unchanged, up by 7.
  const std::uint32_t now[] = {kOld + 5, kOld - 10, kOld * 2, kOld, kOld + 7};
  for (std::size_t i = 0; i < places.size(); ++i) ASSERT_TRUE(target.Set(hex(places[i]), le(now[i], 4)));
  auto at = [&](std::initializer_list<int> idx) {
    std::vector<std::uint64_t> out;
    for (int i : idx) out.push_back(places[static_cast<std::size_t>(i)]);
    return out;
  };
  struct Case {
    const char *sign, *op, *x;
    std::vector<std::uint64_t> want;
  } cases[] = {
      {"<>", "+", "", at({0, 1, 2, 4})},
      {">", "+", "", at({0, 2, 4})},
      {"<", "+", "", at({1})},
      {"=", "+", "5", at({0})},
      {"=", "-", "10", at({1})},
      {"=", "*", "2", at({2})},
      {"=", "/", "2", {}},
      {"=", "~", "5", at({0})},
      {"=", "~", "10", at({1})},
      {">", "+", "5", at({2, 4})},
      {">=", "+", "5", at({0, 2, 4})},
      {"<", "+", "0", at({1})},
      {"<>", "/", "0", {}},
  };
  for (const Case& c : cases) {
    const StepFiles f = sweep(c.sign, c.op, c.x);
    EXPECT_EQ(f.addrs, c.want) << c.sign << c.op << c.x;
    ASSERT_EQ(f.v.size(), f.addrs.size() * 4) << c.sign << c.op << c.x;
    for (std::size_t i = 0; i < f.addrs.size(); ++i) {
      const auto k = static_cast<std::size_t>(std::find(places.begin(), places.end(), f.addrs[i]) - places.begin());
      EXPECT_EQ(Bytes(f.v.begin() + 4 * i, f.v.begin() + 4 * i + 4), le(now[k], 4)) << "the value now";
    }
  }
  // Unchanged: every aligned place but the changed ones.
  const StepFiles same = sweep("=", "+", "");
  EXPECT_EQ(same.addrs.size(), 2u * (kSize / 4) - 4u);
  for (int i : {0, 1, 2, 4})
    EXPECT_FALSE(std::binary_search(same.addrs.begin(), same.addrs.end(), places[static_cast<std::size_t>(i)]));
  EXPECT_TRUE(std::binary_search(same.addrs.begin(), same.addrs.end(), places[3]));
  // Byte by byte at every address: the one low byte of each changed value.
  Settings.AddressType = 0;
  const StepFiles bytes = sweep("<>", "+", "", true);
  EXPECT_EQ(bytes.addrs, at({0, 1, 2, 4}));
}

TEST_F(LiveSnapshotTest, WithoutUndoTheSnapshotGoesAndTheStepKeepsItsTypes) {
  snapshot();
  Settings.EnableUndoRedoTheSieving = 0;
  ASSERT_TRUE(target.Set(hex(places[0]), le(kOld + 1, 4)));
  const StepFiles f = sieve(">", "+", "", false, 1, 524288);
  EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{places[0]});
  EXPECT_FALSE(Exists(file('a', 1))) << "the snapshot was used up";
  // Shown again later (undo, redo), the step's rows show their own types.
  EXPECT_EQ(f.types, std::vector<std::uint8_t>{4});
}

TEST_F(LiveSnapshotTest, UnreadablePagesAreZerosInTheSnapshotAndNeverCompared) {
  // Three pages with the middle one gone.
  const std::string answer = target.Command("map 12288 rw");
  ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
  const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
  Bytes fill(12288, 0x5A);
  ASSERT_TRUE(target.Set(hex(base), fill));
  ASSERT_EQ(target.Command("unmap " + hex(base + 4096) + " 4096"), "ok");
  SetScanRegions({MakeRegion(base, 12288)});
  Settings.AddressType = 0;
  snapshot();
  const Bytes snap = FileBytes(file('a', 1));
  ASSERT_EQ(snap.size(), 12288u) << "every region keeps its size";
  EXPECT_TRUE(std::all_of(snap.begin(), snap.begin() + 4096, [](std::uint8_t b) { return b == 0x5A; }));
  EXPECT_TRUE(std::all_of(snap.begin() + 4096, snap.begin() + 8192, [](std::uint8_t b) { return b == 0; }))
      << "never the bytes of another address";
  EXPECT_TRUE(std::all_of(snap.begin() + 8192, snap.end(), [](std::uint8_t b) { return b == 0x5A; }))
      << "the page after the hole is read";
  const auto holes = SnapshotHoles(1);
  ASSERT_EQ(holes.size(), 1u);
  EXPECT_EQ(holes[0], std::make_pair(std::uint64_t(4096), std::uint64_t(4096)));
  // Unchanged 4-byte values: both readable pages, nothing that touches the hole.
  const StepFiles f = sweep("=", "+", "");
  ASSERT_EQ(f.addrs.size(), 2u * (4096 - 3));
  EXPECT_EQ(f.addrs.front(), base);
  EXPECT_EQ(f.addrs[4092], base + 4092);
  EXPECT_EQ(f.addrs[4093], base + 8192);
  EXPECT_EQ(f.addrs.back(), base + 12288 - 4);
}

TEST_F(LiveSnapshotTest, ModuleAddressingKeepsTheMapAndStoresModuleNumbers) {
  // A library's data: the region list as a first pass builds it.
  Settings.ModuleAddressing = 1;
  Settings.GameType = 1;
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, true, false, "", true, true, true, false, false);
  const std::uint64_t value = target.Address("lib_value");
  const std::vector<TypeMapProcess> holding = RegionsHolding(value);
  ASSERT_EQ(holding.size(), 1u);
  ASSERT_GT(holding[0].Num, 0u) << "the value lies in a module";
  SetScanRegions(holding);
  snapshot();
  ASSERT_TRUE(Exists(file('l', 1))) << "the map list";
  const std::uint32_t was = static_cast<std::uint32_t>(std::stoul(target.Value("lib_value.value")));
  ASSERT_TRUE(target.Set("lib_value", le(was + 1, 4)));
  const StepFiles f = sieve("=", "+", "1", false, 1, 524288);
  ASSERT_EQ(f.addrs.size(), 1u);
  EXPECT_EQ(f.addrs[0], value - holding[0].AddrModule) << "stored relative to its module";
  ASSERT_EQ(f.n.size(), 4u);
  std::uint32_t num = 0;
  std::memcpy(&num, f.n.data(), 4);
  EXPECT_GT(num, 0u);
  EXPECT_TRUE(Exists(file('l', 2))) << "the module list of the step";
  // A list that is no region map names no region: nothing is compared, and
  // the step is made all the same.
  PutFile(file('l', 1), {'m', 0, 'o', 0, 'd', 0, '\r', 0, '\n', 0});
  const StepFiles none = sieve("<>", "+", "", false, 1, 524288);
  EXPECT_TRUE(none.addrs.empty());
  EXPECT_TRUE(Exists(file('a', 2)));
}

// A value search right after a snapshot walks the regions as a first pass
// does, but its step keeps no module numbers: it stores the value's own
// address, which the sieve after it reads back.
TEST_F(LiveSnapshotTest, AValueSearchAfterASnapshotStoresAddressesItCanReadBack) {
  Settings.ModuleAddressing = 1;
  Settings.GameType = 1;
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, true, false, "", true, true, true, false, false);
  const std::uint64_t value = target.Address("lib_value");
  const std::vector<TypeMapProcess> holding = RegionsHolding(value);
  ASSERT_EQ(holding.size(), 1u);
  ASSERT_GT(holding[0].AddrModule, 0u) << "the value lies in a module";
  SetScanRegions(holding);
  snapshot();
  const std::uint32_t now = 0x6B1D2C3Eu;
  ASSERT_TRUE(target.Set("lib_value", le(now, 4)));
  Settings.SearchMode = 0;
  StepCount = 1;
  SetResultFileNames(1, 2);
  RunScanExact(0, std::to_string(now));
  ASSERT_EQ(StepCount, 2);
  const StepFiles f = files(2);
  ASSERT_EQ(f.addrs.size(), 1u);
  if (f.n.empty())
    EXPECT_EQ(f.addrs[0], value) << "without module numbers the address is absolute";
  else
    EXPECT_EQ(f.addrs[0], value - holding[0].AddrModule);
  SetResultFileNames(2, 3);
  RunSieveExact(0, std::to_string(now));
  ASSERT_EQ(StepCount, 3);
  EXPECT_EQ(files(3).addrs, f.addrs) << "the sieve finds the value where the step says it is";
}

// The pointer sieves take a step's addresses; a snapshot step has none (its
// address file is raw memory), so they refuse it and leave it as it is.
TEST_F(LiveSnapshotTest, PointerSievesRefuseASnapshotStep) {
  snapshot();
  const std::uint64_t snapBytes = FileBytes(file('a', 1)).size();
  ASSERT_GT(snapBytes, 0u);
  char text[32];
  std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(places[0]));
  for (std::uint8_t kind : {9, 11})
    for (bool flagKnown : {true, false}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (flagKnown ? "" : ", told by the empty type file alone"));
      Settings.SearchMode = kind;
      StepCount = 1;
      FirstPass = false;
      LastWasDump = flagKnown;
      SetResultFileNames(1, 2);
      EXPECT_THROW(RunSieveExact(kind, text), EInOutError);
      EXPECT_EQ(StepCount, 1);
      EXPECT_FALSE(Exists(file('a', 2)));
      EXPECT_EQ(FileBytes(file('a', 1)).size(), snapBytes) << "the snapshot stays";
    }
}

TEST_F(LiveSnapshotTest, BreakKeepsTheStepBefore) {
  // A snapshot broken off on top of step 1: step 1 stays the current one.
  snapshot();
  const Bytes step1 = FileBytes(file('a', 1));
  HeadlessScan().onProcessEvents = [] { ScanStopped = true; };
  FreeScanBuffers();
  ScanBlockSize = 65536;
  FirstPass = false;
  StepCount = 1;
  LastWasDump = false;
  FoundCount = 77;
  SetResultFileNames(1, 2);
  SaveMemoryDump();
  EXPECT_EQ(StepCount, 1);
  EXPECT_FALSE(LastWasDump);
  EXPECT_EQ(FoundCount, 77u);
  EXPECT_FALSE(Exists(file('a', 2)));
  EXPECT_FALSE(Exists(file('t', 2)));
  EXPECT_EQ(FileBytes(file('a', 1)), step1);
  // A sieve broken off after its first chunk: what was not compared would be
  // lost, so the snapshot stays the current step and nothing is kept.
  for (std::uint64_t at : places) ASSERT_TRUE(target.Set(hex(at), le(kOld + 1, 4)));
  FreeScanBuffers();
  ScanBlockSize = 65536;
  Settings.ThreadCount = 1;
  Settings.EnableUndoRedoTheSieving = 0;  // a finished pass would delete the snapshot
  StepCount = 1;
  LastWasDump = true;
  SetResultFileNames(1, 2);
  RunSieveSecondUnknown("<>", "+", "", false);
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(LastWasDump);
  EXPECT_FALSE(Exists(file('a', 2)));
  EXPECT_EQ(FileBytes(file('a', 1)), step1);
  EXPECT_EQ(FoundCount, static_cast<std::uint32_t>(step1.size()));
  EXPECT_FALSE(PassRunning());
}

// --- Files mode, refusals and failures ------------------------------------------------

class FileSnapshotTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    Settings.TargetObject = 1;
    TargetFilesKind = 1;
    path = tmp.file("target.bin");
    FileTargetPath = path;
    std::mt19937 rng(5);
    data.resize(300001);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4);
    PutFile(path, data);
    SetScanRegions({MakeRegion(0, data.size(), 1, "")});
  }
  std::string path;
  Bytes data;
};

TEST_F(FileSnapshotTest, SnapshotEqualsTheFileAndTheSieveFindsEveryChangedByte) {
  for (std::uint32_t block : {65536u, 524288u}) {
    FreeScanBuffers();
    ScanBlockSize = block;
    snapshot();
    EXPECT_TRUE(FileBytes(file('a', 1)) == data) << "byte for byte, chunks of " << block;
    EXPECT_FALSE(Exists(file('l', 1))) << "files mode has no map list";
  }
  Bytes changed = data;
  std::vector<std::uint64_t> want;
  for (std::uint64_t at : {0ull, 65535ull, 65536ull, 131071ull, 200000ull, 300000ull}) {
    changed[at] ^= 0x80;
    want.push_back(at);
  }
  PutFile(path, changed);
  const StepFiles f = sweep("<>", "+", "", true);
  EXPECT_EQ(f.addrs, want);
  // Bytes that grew, as 2-byte values at even places.
  OnlyTypes({2});
  Settings.AddressType = 1;
  const StepFiles grown = sweep(">", "+", "");
  std::vector<std::uint64_t> wantGrown;
  for (std::uint64_t p = 0; p + 2 <= data.size(); p += 2) {
    const unsigned o = data[p] | (data[p + 1] << 8), n = changed[p] | (changed[p + 1] << 8);
    if (n > o) wantGrown.push_back(p);
  }
  EXPECT_EQ(grown.addrs, wantGrown);
  // Changes everywhere (the chunks go to the workers): 4-byte values that fell.
  Bytes dense = data;
  for (std::size_t i = 0; i < dense.size(); i += 3) dense[i] ^= 1;
  PutFile(path, dense);
  OnlyTypes({4});
  Settings.AddressType = 0;
  const StepFiles fell = sweep("<", "+", "");
  std::vector<std::uint64_t> wantFell;
  auto u32 = [](const Bytes& b, std::size_t p) {
    return std::uint32_t(b[p]) | std::uint32_t(b[p + 1]) << 8 | std::uint32_t(b[p + 2]) << 16 |
           std::uint32_t(b[p + 3]) << 24;
  };
  for (std::size_t p = 0; p + 4 <= data.size(); ++p)
    if (u32(dense, p) < u32(data, p)) wantFell.push_back(p);
  EXPECT_EQ(fell.addrs, wantFell);
}

// A snapshot of a file whose size is no multiple of an address record saves
// as a result set and loads back, and the sieve compares with it.
TEST_F(FileSnapshotTest, ASavedSnapshotOfAnySizeLoadsBack) {
  ASSERT_NE(data.size() % AddressRecordSize, 0u);
  snapshot();
  TempDir sets;
  const std::string base = sets.file("snap");
  ASSERT_TRUE(SaveResultSet(base, 1));
  ASSERT_EQ(CheckResultSet(base), SetRefusal::None);
  DeleteTempFiles(0);
  ASSERT_EQ(LoadResultSet(base), SetRefusal::None);
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(FileBytes(file('a', 1)) == data);
  Bytes changed = data;
  changed[300000] ^= 0x40;
  PutFile(path, changed);
  const StepFiles f = sieve("<>", "+", "", true, 1, 524288);
  EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{300000});
}

TEST_F(FileSnapshotTest, ASnapshotThatNoLongerFitsIsRefusedAndNothingChanges) {
  snapshot();
  const Bytes snap = FileBytes(file('a', 1));
  struct Case {
    const char* what;
    Bytes content;
    bool present;
  } cases[] = {{"one byte short", Bytes(snap.begin(), snap.end() - 1), true},
               {"one byte long", [&] { Bytes b = snap; b.push_back(0); return b; }(), true},
               {"missing", {}, false}};
  for (const Case& c : cases) {
    if (c.present)
      PutFile(file('a', 1), c.content);
    else
      ::unlink(file('a', 1).c_str());
    ResetHeadlessUi();
    StepCount = 1;
    LastWasDump = true;
    SetResultFileNames(1, 2);
    RunSieveSecondUnknown("<>", "+", "", false);
    ASSERT_EQ(Headless().messages.size(), 1u) << c.what;
    EXPECT_EQ(Headless().messages[0].text, LanText(34)) << c.what;
    EXPECT_EQ(StepCount, 1) << c.what;
    EXPECT_TRUE(LastWasDump) << c.what;
    EXPECT_FALSE(Exists(file('a', 2))) << c.what;
  }
  // No type chosen.
  PutFile(file('a', 1), snap);
  OnlyTypes({});
  ResetHeadlessUi();
  RunSieveSecondUnknown("<>", "+", "", false);
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, LanText(37));
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(Exists(file('a', 1)));
}

// The list of ranges a snapshot could not read is taken only when it fits
// the snapshot: ranges out of order, or one inside another, would let the
// sieve compare zeros that were never read as old values. Such a list ends
// the pass with a file error; the snapshot stays the current step.
TEST_F(FileSnapshotTest, AListOfUnreadRangesThatDoesNotFitIsRefused) {
  snapshot();
  auto range = [](std::uint64_t from, std::uint64_t length) {
    Bytes b = le(from, 8);
    const Bytes l = le(length, 8);
    b.insert(b.end(), l.begin(), l.end());
    return b;
  };
  auto two = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Never read: all of it. A changed byte there must not be found.
  Bytes changed = data;
  changed[70000] ^= 0x80;
  PutFile(path, changed);
  const std::uint64_t size = data.size();
  struct Case {
    const char* what;
    Bytes list;
  } cases[] = {{"a range inside another", two(range(0, size), range(100, 1))},
               {"ranges out of order", two(range(65536, size - 65536), range(0, 65536))},
               {"ranges that overlap", two(range(0, 65537), range(65536, size - 65536))},
               {"a range past the snapshot", range(0, size + 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(file('u', 1), c.list);
    FreeScanBuffers();
    ScanBlockSize = 65536;
    StepCount = 1;
    LastWasDump = true;
    SetResultFileNames(1, 2);
    EXPECT_THROW(RunSieveSecondUnknown("<>", "+", "", true), EInOutError);
    EXPECT_EQ(StepCount, 1);
    EXPECT_TRUE(LastWasDump);
    EXPECT_FALSE(Exists(file('a', 2)));
    EXPECT_FALSE(PassRunning());
  }
  // The same ranges in order: nothing is compared, nothing found.
  PutFile(file('u', 1), two(range(0, 65536), range(65536, size - 65536)));
  const StepFiles f = sieve("<>", "+", "", true, 1, 65536);
  EXPECT_TRUE(f.addrs.empty());
}

// The snapshot holds the target's memory: its files are the user's alone and
// made new, so a link planted under a name of the step is never written
// through, by the snapshot or by the sieve after it.
TEST_F(FileSnapshotTest, SnapshotAndSieveFilesArePrivateAndNeverWrittenThroughALink) {
  testsupport::Victim victim;
  for (char kind : {'a', 't', 'u', 'l'}) victim.plantLinkAt(file(kind, 1));
  for (char kind : {'a', 'v', 't'}) victim.plantLinkAt(file(kind, 2));
  snapshot();
  EXPECT_TRUE(victim.intact());
  EXPECT_TRUE(FileBytes(file('a', 1)) == data);
  for (char kind : {'a', 't'}) {
    EXPECT_TRUE(testsupport::IsRegularNoLink(file(kind, 1))) << kind;
    EXPECT_EQ(testsupport::ModeOf(file(kind, 1)), 0600) << kind;
  }
  Bytes changed = data;
  changed[1000] ^= 0x10;
  PutFile(path, changed);
  const StepFiles f = sieve("<>", "+", "", true, 1, 524288);
  EXPECT_EQ(f.addrs, std::vector<std::uint64_t>{1000});
  EXPECT_TRUE(victim.intact());
  for (char kind : {'a', 'v', 't'}) {
    EXPECT_TRUE(testsupport::IsRegularNoLink(file(kind, 2))) << kind;
    EXPECT_EQ(testsupport::ModeOf(file(kind, 2)), 0600) << kind;
  }
}

TEST_F(FileSnapshotTest, AFullDiskEndsThePassAndKeepsTheStepBefore) {
  snapshot();
  const Bytes step1 = FileBytes(file('a', 1));
  // Too little room to begin with: said before anything is written.
  SnapshotFreeSpaceHook = [](const std::string&) -> std::uint64_t { return 1000; };
  ResetHeadlessUi();
  StepCount = 1;
  SetResultFileNames(1, 2);
  SaveMemoryDump();
  SnapshotFreeSpaceHook = nullptr;
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, kSnapshotNoRoomText);
  EXPECT_EQ(StepCount, 1);
  EXPECT_FALSE(Exists(file('a', 2)));
  // The disk fills up while the snapshot is written: a file size limit makes
  // every write past it fail as a full disk would.
  struct rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit small = was;
  small.rlim_cur = 100000;
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    SaveMemoryDump();
  } catch (const EInOutError&) {
    raised = true;
  }
  // The sieve's results fill the disk: step 1 stays the snapshot to compare with.
  bool sieveRaised = false;
  StepCount = 1;
  LastWasDump = true;
  SetResultFileNames(1, 2);
  try {
    RunSieveSecondUnknown("=", "+", "", true);
  } catch (const EInOutError&) {
    sieveRaised = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(sieveRaised);
  EXPECT_FALSE(Exists(file('a', 2)));
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(raised);
  EXPECT_EQ(StepCount, 1);
  EXPECT_TRUE(LastWasDump);
  EXPECT_FALSE(Exists(file('a', 2))) << "the part written is removed";
  EXPECT_FALSE(Exists(file('t', 2)));
  EXPECT_EQ(FileBytes(file('a', 1)), step1) << "the step before is intact";
  EXPECT_FALSE(PassRunning()) << "the pass ended in order";
  // The program goes on: the snapshot of step 1 still serves its sieve.
  const StepFiles f = sieve("=", "+", "", true, 1, 524288);
  EXPECT_EQ(f.addrs.size(), data.size());
}

}  // namespace
