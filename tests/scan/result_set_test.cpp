// A step's results read back by row, against what the result writer stored.
#include "scan/result_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/search_patterns.h"
#include "core/settings.h"
#include "scan/result_files.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/port_check.h"

namespace {

class ResultSetTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    Settings.WorkDir.set(tmp.dir());
    Settings.SearchMode = 0;
    CreateResultBuffers();
    // With FirstPass off, each hit keeps its own type and value even when chains are stored.
    FirstPass = false;
    KeepNumbers = KeepValues = KeepTypes = KeepOffsets = false;
    ValueWidth = 0;
    OffsetLevels = 1;
    OffsetWidth = 4;
    ResetStoredResults();
    SetResultFileNames(0, 1);
  }
  void TearDown() override { FreeResultBuffers(); }

  // n rows over three modules, each with a value, a type and an address of its own.
  void writeRows(std::uint32_t n) {
    // The keep flags and widths must be set before the call. Addresses rise by 8, so the ordering
    // rule drops none and row i is hit i.
    OpenResultStreams();
    for (std::uint32_t i = 0; i < n; ++i) {
      // The product wraps at 32 bits; the odd factor keeps the values of different rows distinct.
      const std::uint32_t value = i * 2654435761u;
      tOffset chain = {{static_cast<std::int32_t>(i), -static_cast<std::int32_t>(i)}};
      StoreFoundAddress(0x10000 + std::uint64_t(i) * 8, &value, static_cast<std::uint8_t>(1 + i % 7), 4, i / 5000,
                        "", static_cast<std::uint16_t>(1 + i % 2), &chain, static_cast<std::uint8_t>(i % 3));
    }
    CloseResultStreams();
  }

  TempDir tmp;
};

TEST_F(ResultSetTest, EveryRowReadsBackWhateverOrderItIsAskedIn) {
  KeepNumbers = KeepValues = KeepTypes = true;
  ValueWidth = 4;
  SearchPatternTable.PatternTextChars = 9;
  // Three full chunks and a partial one, so the last chunk is read short.
  const std::uint32_t n = 3 * TResultSet::kRowsPerChunk + 17;
  writeRows(n);

  TResultSet set;
  ASSERT_EQ(set.open(tmp.dir(), 1, 4), ResultSetError::None);
  EXPECT_EQ(set.rowCount(), n);
  EXPECT_EQ(set.textChars(), 9);
  EXPECT_TRUE(set.hasNumbers() && set.hasValues() && set.hasTypes());
  EXPECT_FALSE(set.hasChains());

  // Jumps from the first row to the last, then over a chunk border and backwards over the module
  // border at 5000, so a chunk kept from an earlier read cannot answer for the wrong row.
  std::vector<std::uint64_t> order = {0, n - 1, TResultSet::kRowsPerChunk - 1, TResultSet::kRowsPerChunk, 5000, 4999};
  std::mt19937 rng(3);
  for (int k = 0; k < 300; ++k) order.push_back(rng() % n);
  for (std::uint64_t i : order) {
    TResultRow r;
    ASSERT_TRUE(set.row(i, r)) << i;
    EXPECT_EQ(r.Addr, 0x10000 + i * 8) << i;
    EXPECT_EQ(r.Num, i / 5000) << i;
    EXPECT_EQ(r.IDtype, 1 + i % 7) << i;
    EXPECT_EQ(r.Encoding, i % 3) << i;
    std::uint32_t v = 0;
    ASSERT_EQ(r.ValueSize, 4);
    std::memcpy(&v, r.Value, 4);
    // The 64-bit product is cut to 32 bits, which matches the wrapped value that was written.
    EXPECT_EQ(v, static_cast<std::uint32_t>(i * 2654435761u)) << i;
  }
  TResultRow r;
  EXPECT_FALSE(set.row(n, r));
}

TEST_F(ResultSetTest, PointerChainsOfBothWidths) {
  KeepOffsets = true;
  OffsetLevels = 2;
  for (std::uint16_t width : {std::uint16_t(2), std::uint16_t(4)}) {
    OffsetWidth = width;
    // The second pass starts again at 0x10000, below the last address of the first; without the
    // reset its rows would be dropped in the 64-bit build.
    ResetStoredResults();
    writeRows(10);
    TResultSet set;
    ASSERT_EQ(set.open(tmp.dir(), 1, 0), ResultSetError::None) << width;
    ASSERT_TRUE(set.hasChains());
    TResultRow r;
    ASSERT_TRUE(set.row(7, r));
    // Row 7 is odd, so writeRows gave it level 1 + 1 = 2 and the offsets 7 and -7.
    EXPECT_EQ(r.Level, 2);
    EXPECT_EQ(r.Offsets[0], 7);
    // In 16 bits -7 is 65536 - 7 = 0xFFF9, and it is read back without its sign.
    EXPECT_EQ(r.Offsets[1], width == 4 ? -7 : 0xFFF9) << "width 2 keeps offsets as 16-bit fields";
  }
}

TEST_F(ResultSetTest, AMissingStepAndFilesThatDoNotMatch) {
  TResultSet set;
  EXPECT_EQ(set.open(tmp.dir(), 1, 4), ResultSetError::NoAddressFile);
  KeepNumbers = KeepValues = true;
  ValueWidth = 4;
  writeRows(100);
  // A hundred values of four bytes take 400 bytes, so 399 is no whole number of records.
  std::filesystem::resize_file(tmp.file(ResultFileName('v', 1)), 399);
  EXPECT_EQ(set.open(tmp.dir(), 1, 4), ResultSetError::Inconsistent);
  EXPECT_EQ(set.rowCount(), 0u);
  // Growing the file fills in a zero byte; only the size matters to the checks that follow.
  std::filesystem::resize_file(tmp.file(ResultFileName('v', 1)), 400);
  // At width 2 the 400 bytes would be 200 values for 100 addresses.
  EXPECT_EQ(set.open(tmp.dir(), 1, 2), ResultSetError::Inconsistent) << "the wrong value width";
  // The same object opens normally after its failed attempts.
  EXPECT_EQ(set.open(tmp.dir(), 1, 4), ResultSetError::None);
  EXPECT_EQ(set.rowCount(), 100u);
}

}  // namespace
