// The hit rings, the driver's merge and the worker pool's failure path.
#include "scan/hit_rings.h"

#include "core/search_patterns.h"
#include "core/target_state.h"
#include "scan/hit_sinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>
#include <stdexcept>

#include "core/settings.h"
#include "scan/result_files.h"
#include "platform/priority.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/port_check.h"

namespace {

// Slots run from 1 to 10000, so a write index below the read index has wrapped: 3 - 9998 + 10000
// gives 5. Equal indexes mean an empty ring, so 9999 is the largest count shown.
TEST(HitRings, PendingCountWrapsAtTheRingSize) {
  EXPECT_EQ(RingPending(3, 9998), 5u);
  EXPECT_EQ(RingPending(0, 0), 0u);
  EXPECT_EQ(RingPending(10000, 1), 9999u);
}

// Each test starts with three empty rings and open result streams, with every Keep flag off. Tests
// push hits by ring number, drain the rings into the streams and read the result files back.
class RingMergeTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    Settings.WorkDir.set(tmp.dir());
    CreateResultBuffers(false);
    FirstPass = true;
    KeepNumbers = KeepValues = KeepTypes = KeepOffsets = false;
    ResetStoredResults();
    SetResultFileNames(0, 1);
    OpenResultStreams();
    AllocHitRings(3);
    ResetHitRings(3);
  }
  void TearDown() override { FreeResultBuffers(); }
  // Closes the streams before reading, so that the file is complete; a test that wants to store
  // more must open them again.
  std::vector<std::uint64_t> stored() {
    CloseResultStreams();
    const auto bytes = FileBytes(tmp.file(ResultFileName('a', 1)));
    std::vector<std::uint64_t> out;
    // A partial record at the end is left out. The zeroed 64-bit value allows for records narrower
    // than eight bytes.
    for (std::size_t i = 0; i + AddressRecordSize <= bytes.size(); i += AddressRecordSize) {
      std::uint64_t a = 0;
      std::memcpy(&a, &bytes[i], AddressRecordSize);
      out.push_back(a);
    }
    return out;
  }
  void push(int k, std::uint64_t addr, std::uint32_t num = 0) { PushHit(k, addr, value, 4, 4, num, 1, offsets, 1); }

  TempDir tmp;
  std::uint8_t value[16] = {};
  tOffset offsets = {};
};

TEST_F(RingMergeTest, LowestHeadFirstAndTheHigherRingOnEqualAddresses) {
  KeepNumbers = true;  // lets equal addresses of different modules through
  // SetUp opened the streams with KeepNumbers off, so they are opened again under the new flag
  // before anything is drained.
  CloseResultStreams();
  OpenResultStreams();
  push(1, 0x10, 1);
  push(1, 0x30, 1);
  push(2, 0x10, 2);
  push(2, 0x20, 2);
  push(3, 0x05, 3);
  // Only the ring heads are compared, which gives a sorted result because the addresses within
  // each ring already ascend.
  DrainRings(3);
  const auto nums = [&] {
    CloseResultStreams();
    return FileBytes(tmp.file(ResultFileName('n', 1)));
  }();
  // 0x05 (ring 3), 0x10 of ring 2 before ring 1's, 0x10 (ring 1), 0x20, 0x30.
  ASSERT_EQ(nums.size(), 20u);
  // The numbers are four bytes each, so every fourth byte is the low byte of one hit's number.
  EXPECT_EQ(nums[0], 3);
  EXPECT_EQ(nums[4], 2);
  EXPECT_EQ(nums[8], 1);
  EXPECT_EQ(nums[12], 2);
  EXPECT_EQ(nums[16], 1);
}

TEST_F(RingMergeTest, RingContinuesInSlotOneAfterTheLast) {
  RingLimits.Slots = 8;
  // The ring was allocated for the default size in SetUp; it is emptied so that it can be
  // allocated again with eight slots.
  HitRings[1].Slot.clear();
  AllocHitRings(1);
  HitRings[1].Write = 6;
  HitRings[1].Read = 6;
  for (std::uint64_t a = 1; a <= 5; ++a) push(1, a);
  // Five pushes move the index from 6 through 7, 8, 1 and 2 to 3; slot 0 is skipped. The pending
  // count is then 3 - 6 + 8 = 5.
  EXPECT_EQ(HitRings[1].Write.load(), 3u);
  EXPECT_EQ(RingPending(HitRings[1].Write, HitRings[1].Read), 5u);
  DrainRings(1);
  EXPECT_EQ(stored(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  // The limits are global, so they go back to their defaults for the tests that follow.
  RingLimits = HitRingLimits{};
  HitRings[1].Slot.clear();
}

TEST_F(RingMergeTest, PointerFormsStoreTheBoundLessTheValue) {
  KeepOffsets = true;
  OffsetLevels = 1;
  OffsetWidth = 4;
  CloseResultStreams();
  OpenResultStreams();
  Target64Bit = false;
  SearchPatternTable.RangeHigh.Int32 = 0x1010;
  SearchPatternTable.PatternType[1] = 4;
  SearchPatternTable.PatternSize[1] = 4;
  std::uint8_t block[16] = {0x00, 0x10, 0, 0, 0, 0, 0x0F, 0xF0};  // 0x1000 at 0; 0x00000FF0 reversed at 4
  // Indexed by pattern number, hence the null at 0. Position 12 is the last where four bytes still
  // fit in the 16-byte block.
  const std::uint8_t* lastPos[2] = {nullptr, block + 12};
  const BlockHits hits{block, 0x5000, 0, &SearchPatternTable, lastPos};
  DirectSink<HitForm::Pointer>{hits}(block, 1);
  DirectSink<HitForm::ReversedPointer>{hits}(block + 4, 1);
  EXPECT_FALSE(DirectSink<HitForm::Pointer>{hits}(block + 13, 1));  // beyond the last position
  CloseResultStreams();
  const auto o = FileBytes(tmp.file(ResultFileName('o', 1)));
  // Header, then (level, offset) per result: 0x1010 - 0x1000 and 0x1010 - 0xFF0.
  ASSERT_EQ(o.size(), 4u + 2 * 8u);
  // The first offset lies after the 4-byte header and a 4-byte level, at 8; the second is one
  // 8-byte record further on.
  std::uint32_t first, second;
  std::memcpy(&first, &o[8], 4);
  std::memcpy(&second, &o[16], 4);
  EXPECT_EQ(first, 0x10u);
  EXPECT_EQ(second, 0x20u);
  HitOffsets[1][0] = 0;
}

struct FailingJob {
  std::atomic<int> ran{0};
};

TEST(ScanWorkers, AFailingWorkerReachesTheDriverAndThePoolStaysUsable) {
  ScanWorkers workers;
  workers.start(4, WorkerPriority::Normal);
  ASSERT_EQ(workers.count(), 4);
  FailingJob job;
  auto fail3 = [](int k, void* ctx) {
    // Counted before the throw, so the failing worker is included. A count of 4 right after
    // runBlock throws shows that it waited for the other workers too.
    static_cast<FailingJob*>(ctx)->ran++;
    if (k == 3) throw std::runtime_error("worker 3");
  };
  EXPECT_THROW(workers.runBlock(fail3, &job), std::runtime_error);
  EXPECT_EQ(job.ran.load(), 4);
  auto fine = [](int, void* ctx) { static_cast<FailingJob*>(ctx)->ran++; };
  EXPECT_NO_THROW(workers.runBlock(fine, &job));
  EXPECT_EQ(job.ran.load(), 8);
  workers.stop();
  EXPECT_EQ(workers.count(), 0);
}

// Worker 1 throws without passing its turn on. Unless that failure ends worker 2's wait, runBlock
// would never return.
TEST(ScanWorkers, AWorkerWaitingForItsTurnGivesUpWhenALowerOneFails) {
  ScanWorkers workers;
  workers.start(2, WorkerPriority::Normal);
  auto job = [](int k, void* ctx) {
    auto& w = *static_cast<ScanWorkers*>(ctx);
    if (k == 2) w.drain().ringFull(2);  // waits for worker 1's turn to pass
    if (k == 1) throw std::runtime_error("worker 1");
  };
  EXPECT_THROW(workers.runBlock(job, &workers), std::runtime_error);
}

// The nice value each worker runs at.
void RecordNice(int k, void* context) {
  // 99 lies outside the nice range of -20 to 19, so a failed query cannot pass for a real value.
  int nice = 99;
  plat::ThreadNice(static_cast<int>(::syscall(SYS_gettid)), nice);
  // Each worker writes only its own element, so no lock is needed.
  static_cast<int*>(context)[k] = nice;
}

TEST(ScanWorkers, WorkersRunAboveTheThreadsTheyServe) {
  // Linux keeps nice values per thread, so the kernel's thread id is used here.
  const int self = static_cast<int>(::syscall(SYS_gettid));
  int start = 0;
  ASSERT_TRUE(plat::ThreadNice(self, start));
  if (start != 0 || plat::LowestPermittedNice() > -20)
    GTEST_SKIP() << "needs the right to raise priorities, from nice 0";
  SetDefaultOptions();
  struct Case {
    std::uint32_t priorityClass;
    bool above;  // workers strictly above the pass's thread, else level with it
  } cases[] = {{0x20, false}, {0x40, false}, {0x80, true}, {0x100, true}, {0x8000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priorityClass);
    Settings.PriorityClass = c.priorityClass;
    SetScanPriority();
    int pass = 99;
    ASSERT_TRUE(plat::ThreadNice(self, pass));
    // Workers count from 1, so elements 1 to 3 are filled.
    int nice[5] = {99, 99, 99, 99, 99};
    {
      ScanWorkers workers;
      workers.start(3, WorkerPriorityOf(c.priorityClass));
      workers.runBlock(RecordNice, nice);
    }
    ResetScanPriority();
    for (int k = 1; k <= 3; ++k) {
      // A lower nice value means a higher priority, so "above" is tested as less than.
      if (c.above)
        EXPECT_LT(nice[k], pass) << "worker " << k;
      else
        EXPECT_EQ(nice[k], pass) << "worker " << k;
    }
    int after = 99;
    ASSERT_TRUE(plat::ThreadNice(self, after));
    // The starting level must be back before the next case, which would otherwise begin from a
    // shifted one.
    EXPECT_EQ(after, start);
  }
}

}  // namespace
