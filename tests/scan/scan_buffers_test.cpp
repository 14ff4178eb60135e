#include "scan/scan_buffers.h"

#include <gtest/gtest.h>

#include "core/build_width.h"

namespace {

class ScanBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeScanBuffers();
    ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
  }
  void TearDown() override {
    FreeScanBuffers();
    ScanBlockSize = ScanAreaSize = kDefaultScanBlockSize;
  }
};

TEST_F(ScanBuffersTest, DefaultBlockIsOneAllocationInTwentyAreas) {
  AllocScanBuffers();
  ASSERT_TRUE(ScanBuffersAllocated());
  EXPECT_EQ(ScanBufferBlockBytes(), ByWidth<std::size_t>(9995264, 2 * 528384 + 15 * 525312 + 512));
  EXPECT_EQ(ScanBuffer, ScanBufferArea(1));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ScanBuffer) % 4096, 0u);
  std::uint8_t* end = ScanBuffer;
  std::size_t total = 0;
  for (int k = 1; k <= kScanBufferAreas; ++k) {
    std::size_t want = k <= 4 ? (kBuild64 || k <= 2 ? 528384 : 0) : k < 20 ? 525312 : ByWidth<std::size_t>(2048, 512);
    EXPECT_EQ(ScanBufferAreaSize(k), want) << k;
    if (!want) {
      EXPECT_EQ(ScanBufferArea(k), nullptr) << k;
      continue;
    }
    EXPECT_EQ(ScanBufferArea(k), end) << "areas follow one another: " << k;
    end += want;
    total += want;
  }
  EXPECT_EQ(total, ScanBufferBlockBytes());
  EXPECT_EQ(TableValueBuffer(), ScanBufferArea(20));
  // Every byte is usable, the last one of the table's buffer included.
  TableValueBuffer()[ScanBufferAreaSize(20) - 1] = 1;
  ScanBuffer[0] = 1;

  std::uint8_t* first = ScanBuffer;
  AllocScanBuffers();  // a second call keeps the block
  EXPECT_EQ(ScanBuffer, first);
}

TEST_F(ScanBuffersTest, ABlockSizeNearFourGigabytesNeverGetsASmallerArea) {
  // In the i386 build b1 + 4096 does not fit a size_t: the defaults are used.
  ScanBlockSize = 4294967295u;  // what "b1=4294967295" sets
  AllocScanBuffers();
  ASSERT_TRUE(ScanBuffersAllocated());
  EXPECT_GE(std::uint64_t(ScanBufferAreaSize(1)), std::uint64_t(ScanBlockSize) + 4096);
  EXPECT_GE(std::uint64_t(ScanBufferAreaSize(2)), std::uint64_t(ScanBlockSize) + 4096);
  EXPECT_GE(ScanBlockSize, kMinScanBlockSize);
}

TEST_F(ScanBuffersTest, AreaSizeNeverExceedsBlockSizeWhateverTheOrder) {
  ScanAreaSize = kDefaultScanBlockSize;  // "b2=1m" capped at the default b1 ...
  ScanBlockSize = 102400;               // ... then "b1=100k" drops below it
  AllocScanBuffers();
  EXPECT_EQ(ScanAreaSize, ScanBlockSize);
  EXPECT_EQ(ScanBufferAreaSize(5), std::size_t(102400) + 1024);
}

}  // namespace
