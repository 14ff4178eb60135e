// The pass as its drivers share it: the file the user chose is the one
// searched, the block reader's counts, the per-pass resets, a target that ends
// during a pass, and a pass that fails to write its files.
#include "scan/scan_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <random>

#include "core/info_lines.h"
#include "core/io_error.h"
#include "core/memory_source.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/block_scan.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_exact.h"
#include "scan/scan_testing.h"
#include "scan/results_grid.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class ScanPassTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 0);
    LanTexts.assign(700, std::string());
    OnlyTypes({4});
    Settings.ThreadCount = 1;
    CreateResultBuffers();
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
  }
  void TearDown() override {
    InstallMemorySource(nullptr);
    FreeResultBuffers();
    ScanRegions.clear();
    RegionTotal = 0;
    FileTargetPath.clear();
    TargetFilesKind = 0;
    Settings.TargetObject = 0;
  }

  std::vector<std::uint64_t> stored() const {
    std::vector<std::uint64_t> out;
    const Bytes a = FileBytes(tmp.file(ResultFileName('a', 1)));
    for (std::size_t i = 0; i + AddressRecordSize <= a.size(); i += AddressRecordSize) {
      std::uint64_t v = 0;
      std::memcpy(&v, &a[i], AddressRecordSize);
      out.push_back(v);
    }
    return out;
  }
  // Records of the address file as it lies on disk (0 when it is no file).
  std::uint64_t recordsOnDisk() const {
    const std::string path = tmp.file(ResultFileName('a', 1));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    return std::filesystem::file_size(path) / AddressRecordSize;
  }

  TempDir tmp;
};

constexpr std::uint32_t kValue = 0x7E5A3C19;

Bytes Filler(std::size_t n, std::initializer_list<std::size_t> planted) {
  std::mt19937 rng(5);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 200 + 40);  // never 0x19 or 0x3C
  for (std::size_t at : planted) std::memcpy(&b[at], &kValue, 4);
  return b;
}

TEST_F(ScanPassTest, FilesModeSearchesTheFileTheUserChose) {
  const Bytes data = Filler(100000, {3, 70001, 99996});
  const std::string path = tmp.file("chosen.bin");
  PutFile(path, data);
  FileTargetPath = path;  // as the form sets it
  TargetFilesKind = 1;
  Settings.TargetObject = 1;
  SetScanRegions({MakeRegion(0, data.size())});
  RunScanExact(0, std::to_string(kValue));
  EXPECT_EQ(stored(), (std::vector<std::uint64_t>{3, 70001, 99996}));
  EXPECT_EQ(FoundCount, 3u);
  EXPECT_EQ(ScanErrorCount, 0u) << (ScanErrorLines().empty() ? "" : ScanErrorLines().front());
}

TEST_F(ScanPassTest, AReadThatStopsAtAHoleCountsAsFailedButDeliversItsBytes) {
  testsupport::FakeMemorySource fake;
  fake.add(0x10000, Filler(0x2000, {}));  // a hole follows at 0x12000
  testsupport::ScopedMemorySource fakeGuard(&fake);
  const TypeMapProcess r = MakeRegion(0x10000, 0x3000);
  CurrentRegion = &r;
  ReadOkCount = 0;
  ReadFailCount = 0;
  Bytes buf(0x2000);
  std::uint64_t count = 0;
  EXPECT_FALSE(ReadTargetBlock(0x11000, buf.data(), 0x2000, count, false));
  EXPECT_EQ(count, 0x1000u);
  EXPECT_EQ(ReadOkCount, 0u);
  EXPECT_EQ(ReadFailCount, 1u);
  EXPECT_TRUE(ReadTargetBlock(0x10000, buf.data(), 0x1000, count, false));
  EXPECT_EQ(ReadOkCount, 1u);
  CurrentRegion = nullptr;
}

TEST_F(ScanPassTest, EveryPassStartsFromTheSameBlockWalkState) {
  const TypeMapProcess r = MakeRegion(0x1000, 0x1000);
  CurrentRegion = &r;
  RegionEndCursor = &r;
  AddressUnit = 16;
  for (auto& o : HitOffsets) o[0] = 77;
  Settings.AddressType = 3;
  InitScanCounters();
  EndScan();
  EXPECT_EQ(CurrentRegion, nullptr);
  EXPECT_EQ(RegionEndCursor, nullptr);
  EXPECT_EQ(AddressUnit, 4u);
  for (int k = 1; k <= kMaxScanWorkers; ++k) EXPECT_EQ(HitOffsets[k][0], 0) << k;
}

TEST_F(ScanPassTest, ATargetThatEndsDuringThePassEndsItAndSaysSo) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    FreeScanBuffers();
    ScanBlockSize = ScanAreaSize = 65536;
    testsupport::FakeMemorySource fake;
    fake.add(0x100000, Filler(65536, {16}));
    fake.add(0x200000, Filler(65536, {32}));
    fake.add(0x300000, Filler(65536, {48}));
    fake.vanishAfterReads(2);  // the third region's read finds it gone
    testsupport::ScopedMemorySource fakeGuard(&fake);
    SetScanRegions({MakeRegion(0x100000, 65536), MakeRegion(0x200000, 65536), MakeRegion(0x300000, 65536)});
    StepCount = 0;
    DeleteTempFiles(1);
    ASSERT_NO_THROW(RunScanExact(0, std::to_string(kValue)));
    EXPECT_EQ(stored(), (std::vector<std::uint64_t>{0x100010, 0x200020}));
    EXPECT_EQ(FoundCount, 2u);
    ASSERT_FALSE(ScanErrorLines().empty());
    EXPECT_EQ(ScanErrorLines().back(), kTargetEndedLine);
    EXPECT_TRUE(ProgressView().ErrorsVisible) << "the end display must show the pass's errors";
    EXPECT_EQ(fake.reads(), 3) << "the walk went on reading after the target had gone";
    EXPECT_FALSE(PassRunning());
  }
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
}

TEST_F(ScanPassTest, AFailedPassLeavesACountThatAgreesWithItsFiles) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // More hits than one bank holds, so banks are written during the walk.
  Settings.TypeSetCustom[4 - 1] = 0;
  Settings.TypeSetCustom[1 - 1] = 1;
  const Bytes data(30000, 0x2A);
  const std::string path = tmp.file("target.bin");
  PutFile(path, data);
  FileTargetPath = path;
  TargetFilesKind = 1;
  Settings.TargetObject = 1;
  SetScanRegions({MakeRegion(0, data.size())});
  FullDisk full(tmp.file(ResultFileName('a', 1)));
  EXPECT_THROW(RunScanExact(0, "42"), EInOutError);
  full.end();
  EXPECT_EQ(FoundCount, recordsOnDisk());
  EXPECT_EQ(StepCount, 0);
  EXPECT_FALSE(PassRunning());
}

// A fake target whose read number `stopAt` comes with the user's Break, as
// the progress window's button sets it between blocks.
class BreakAtReadSource : public testsupport::FakeMemorySource {
 public:
  int stopAt = -1;
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override {
    const plat::IoResult r = FakeMemorySource::read(addr, buf, len);
    if (reads() == stopAt) ScanStopped = true;
    return r;
  }
};

// A first pass broken off by the user or by the end of its target keeps what
// it found, and the status line and the progress window say that it is
// partial and why, never "100%" or the text of a finished pass.
TEST_F(ScanPassTest, ACutFirstPassKeepsWhatItFoundAndSaysItIsPartial) {
  LanTexts[14] = " Search results stored";
  struct Case {
    const char* what;
    int breakAt, vanishAfter;
    std::vector<std::size_t> planted;  // region of each planted value
    bool holeInRegion2;                // its second half cannot be read
    std::vector<std::uint64_t> kept;
    const char* status;                // the status line's start
    const char* per;
  };
  const Case cases[] = {
      {"complete", -1, -1, {0, 2}, false, {0x100010, 0x300010}, " Search results stored", "100%"},
      {"the target ends", -1, 2, {0, 1, 2}, false, {0x100010, 0x200010},
       " Partial results stored: the target ended at 66 %", "66%"},
      {"Break", 1, -1, {0, 1}, false, {0x100010}, " Partial results stored: stopped at 33 %", "33%"},
      {"Break before anything was found", 1, -1, {1}, false, {},
       " Nothing found before the pass ended: stopped at 33 %", "33%"},
      {"a read fails", -1, -1, {0, 2}, true, {0x100010, 0x300010}, " Partial results stored: 1 read failed", "83%"},
  };
  for (int threads : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
      Settings.ThreadCount = static_cast<std::uint8_t>(threads);
      FreeScanBuffers();
      ScanBlockSize = ScanAreaSize = 65536;
      BreakAtReadSource fake;
      for (std::size_t r = 0; r < 3; ++r) {
        const bool planted = std::find(c.planted.begin(), c.planted.end(), r) != c.planted.end();
        fake.add(0x100000 * (r + 1), planted ? Filler(r == 1 && c.holeInRegion2 ? 32768 : 65536, {16})
                                             : Filler(r == 1 && c.holeInRegion2 ? 32768 : 65536, {}));
      }
      fake.stopAt = c.breakAt;
      if (c.vanishAfter >= 0) fake.vanishAfterReads(c.vanishAfter);
      testsupport::ScopedMemorySource fakeGuard(&fake);
      SetScanRegions({MakeRegion(0x100000, 65536), MakeRegion(0x200000, 65536), MakeRegion(0x300000, 65536)});
      StepCount = 0;
      DeleteTempFiles(1);
      HeadlessScan().clear();
      ASSERT_NO_THROW(RunScanExact(0, std::to_string(kValue)));
      EXPECT_EQ(c.kept.empty() ? std::vector<std::uint64_t>{} : stored(), c.kept);
      EXPECT_EQ(StepCount, c.kept.empty() ? 0 : 1);
      const std::vector<std::string> status = HeadlessScan().statusTexts();
      ASSERT_FALSE(status.empty());
      EXPECT_EQ(status.back(), c.status);
      EXPECT_EQ(ProgressView().Per, c.per);
      const bool broken = c.breakAt >= 0 || c.vanishAfter >= 0;
      EXPECT_EQ(ProgressView().LFilename.rfind("Partial results: ", 0) == 0, broken || c.holeInRegion2)
          << ProgressView().LFilename;
      // The bar stays at the share of the bytes searched.
      EXPECT_EQ(ProgressView().BarPos == ProgressView().BarMax, !broken && !c.holeInRegion2);
      EXPECT_FALSE(PassRunning());
    }
  }
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
}

// A region of many blocks is read by the workers themselves: when the target
// ends under them, the pass says that it ended, not that reads failed.
TEST_F(ScanPassTest, AnEndedTargetUnderTheWorkersIsNamedAsSuch) {
  LanTexts[14] = " Search results stored";
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    FreeScanBuffers();
    ScanBlockSize = ScanAreaSize = 65536;
    testsupport::FakeMemorySource fake;
    fake.add(0x100000, Filler(16 * 65536, {16, 15 * 65536 + 16}));
    fake.vanishAfterReads(2);
    testsupport::ScopedMemorySource fakeGuard(&fake);
    SetScanRegions({MakeRegion(0x100000, 16 * 65536)});
    StepCount = 0;
    DeleteTempFiles(1);
    HeadlessScan().clear();
    ASSERT_NO_THROW(RunScanExact(0, std::to_string(kValue)));
    // Which blocks were read before the end depends on the workers' order:
    // whether the first hit was kept does too, never the reason said.
    const std::vector<std::string> status = HeadlessScan().statusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_NE(status.back().find(": the target ended at "), std::string::npos) << status.back();
    EXPECT_EQ(status.back().find("failed"), std::string::npos) << status.back();
    EXPECT_EQ(ProgressView().LFilename.rfind("Partial results: the target ended at ", 0), 0u)
        << ProgressView().LFilename;
    ASSERT_FALSE(ScanErrorLines().empty());
    EXPECT_EQ(ScanErrorLines().front(), kTargetEndedLine);
  }
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
}

// A process at its end: its memory is torn down (reads fail, no region is
// left) while it still counts as running, as a large one does for a while.
class TornDownSource : public testsupport::FakeMemorySource {
 public:
  int readsBeforeTeardown = 1;
  plat::IoResult read(std::uint64_t addr, void* buf, std::size_t len) override {
    if (readsBeforeTeardown-- > 0) return FakeMemorySource::read(addr, buf, len);
    return {0, EFAULT};
  }
  bool regionAt(std::uint64_t addr, SourceRegion& out) override {
    if (readsBeforeTeardown < 0) {
      out = {};
      return false;
    }
    return FakeMemorySource::regionAt(addr, out);
  }
};

// The reads of a target that is ending fail: the pass says that the target
// ended, never that reads failed.
TEST_F(ScanPassTest, ReadsThatFailAsTheTargetEndsAreNamedAsItsEnd) {
  LanTexts[14] = " Search results stored";
  for (int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    FreeScanBuffers();
    ScanBlockSize = ScanAreaSize = 65536;
    TornDownSource fake;
    for (std::size_t r = 0; r < 3; ++r) fake.add(0x100000 * (r + 1), Filler(65536, {16}));
    testsupport::ScopedMemorySource fakeGuard(&fake);
    SetScanRegions({MakeRegion(0x100000, 65536), MakeRegion(0x200000, 65536), MakeRegion(0x300000, 65536)});
    StepCount = 0;
    DeleteTempFiles(1);
    HeadlessScan().clear();
    ASSERT_NO_THROW(RunScanExact(0, std::to_string(kValue)));
    const std::vector<std::string> status = HeadlessScan().statusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_NE(status.back().find("the target ended at "), std::string::npos) << status.back();
    EXPECT_EQ(status.back().find("failed"), std::string::npos) << status.back();
    EXPECT_EQ(ProgressView().LFilename.find("failed"), std::string::npos) << ProgressView().LFilename;
  }
  FreeScanBuffers();
  ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
}

// A first pass whose files cannot all be written (a full work folder) keeps
// the results every file holds whole from its start, the files cut to them,
// and says they are partial; when there are none it stores nothing. Either
// way the grid, the step and the status line agree, and the error is raised.
TEST_F(ScanPassTest, AFullWorkFolderKeepsWhatWasWrittenWholeAndSaysSo) {
  struct Case {
    const char* what;
    std::uint64_t writable;  // bytes the writers may write
    bool kept;
  };
  // 200,000 one-byte results: their addresses, 200,000 bytes of values and
  // 400,002 of types, each file several banks of 65,536 bytes. Whatever order
  // the writers take, 100,000 bytes short of the whole hold the first bank
  // of every file (the values, the smallest, lose at most 100,000) but not
  // all of them.
  const std::uint64_t whole = 200000ull * (AddressRecordSize + 1 + 2) + 2;
  const Case cases[] = {{"nothing written", 1, false}, {"part written", whole - 100000, true}};
  for (int threads : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
      Settings.ThreadCount = static_cast<std::uint8_t>(threads);
      OnlyTypes({1});
      testsupport::FakeMemorySource fake;
      fake.add(0x100000, Bytes(200000, 0x2A));
      testsupport::ScopedMemorySource fakeGuard(&fake);
      SetScanRegions({MakeRegion(0x100000, 200000)});
      StepCount = 0;
      DeleteTempFiles(1);
      HeadlessScan().clear();
      HeadlessGrid().cellsCleared = 0;
      testsupport::ScopedResultWriteLimit writeLimit(c.writable);
      EXPECT_THROW(RunScanExact(0, "42"), EInOutError);
      EXPECT_FALSE(PassRunning());
      EXPECT_FALSE(HeadlessScan().rows().empty()) << "the pass showed rows before it failed";
      ASSERT_FALSE(HeadlessScan().statusTexts().empty());
      const std::string status = HeadlessScan().statusTexts().back();
      if (!c.kept) {
        EXPECT_EQ(FoundCount, 0u);
        EXPECT_EQ(StepCount, 0);
        EXPECT_EQ(recordsOnDisk(), 0u);
        EXPECT_GT(HeadlessGrid().cellsCleared, 1u) << "the rows it showed were not cleared";
        EXPECT_EQ(HeadlessGrid().rowCount(), 2u);
        EXPECT_EQ(status, kPassFailedStatusText);
        EXPECT_EQ(ProgressView().LabelFound, "0");
        EXPECT_EQ(ProgressView().LFilename, "Failed: nothing stored");
        continue;
      }
      EXPECT_EQ(StepCount, 1);
      ASSERT_GT(FoundCount, 0u);
      EXPECT_LT(FoundCount, 200000u);
      // Every file holds exactly the results kept, the first ones in order.
      const std::vector<std::uint64_t> addrs = stored();
      ASSERT_EQ(addrs.size(), FoundCount);
      for (std::size_t i = 0; i < addrs.size(); i += 997) EXPECT_EQ(addrs[i], 0x100000 + i) << i;
      EXPECT_EQ(addrs.back(), 0x100000 + addrs.size() - 1);
      EXPECT_EQ(FileBytes(tmp.file(ResultFileName('v', 1))), Bytes(FoundCount, 0x2A));
      EXPECT_EQ(FileBytes(tmp.file(ResultFileName('t', 1))).size(), 2 + 2 * std::size_t(FoundCount));
      EXPECT_EQ(status, " Partial results stored: the results could not all be written (Disk full)");
      EXPECT_EQ(ProgressView().LabelFound, std::to_string(FoundCount));
      EXPECT_EQ(ProgressView().LFilename, "Partial results: the results could not all be written (Disk full)");
    }
  }
}

}  // namespace
