// Sorting the pointer rows of the result grid by their chains.
#include "table/pointer_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pass_gate.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"

namespace {

// A shown step's rows.
class Rows : public ResultRowSource {
 public:
  // The grid is handed the address of this object, so a test can still change a row after Show, as
  // the plain-row case below does.
  std::vector<ResultRowTexts> rows;
  std::uint64_t rowCount() const override { return rows.size(); }
  // Index i counts data rows from 0, while the grid's own rows count from 1 below the header. An
  // index past the end throws from at().
  bool rowTexts(std::uint64_t i, ResultRowTexts& out) override {
    out = rows.at(i);
    return true;
  }
};

// The type text of a chain of 4-byte integers.
std::string Chain(const std::vector<std::int32_t>& offsets) {
  // Value-initialised, so levels beyond the given offsets hold zero.
  tOffset o{};
  for (std::size_t k = 0; k < offsets.size(); ++k) o[static_cast<int>(k)] = offsets[k];
  // The vector's length becomes the level count: {0x10, 8} passes 2. The true before it marks a
  // pointer row; the plain row further down passes false and 0.
  return TypeDescription(o, 4, 1, 4, 1, true, static_cast<std::uint8_t>(offsets.size()));
}

// The grid, the result count and the settings are globals shared by the whole test program, so
// each test sets them before it starts and puts them back afterwards.
class PointerSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallResultsGrid(nullptr);
    HeadlessGrid().clearCells();
    FoundCount = 0;
    LastWasDump = false;
    Settings.TargetObject = 0;
    Settings.ModuleAddressing = 1;
  }
  void TearDown() override {
    HeadlessGrid().clearCells();
    HeadlessGrid().rows = 2;
    FoundCount = 0;
    LastWasDump = false;
    Settings.ModuleAddressing = 0;
  }
  // The grid shows these rows (module, address, chain offsets).
  void Show(const std::vector<std::pair<std::string, std::vector<std::int32_t>>>& chains) {
    // Labels restart at ADDR1 with each call, so an address names the place a row had before
    // sorting.
    source.rows.clear();
    int n = 0;
    for (const auto& [module, offsets] : chains)
      source.rows.push_back({module, "ADDR" + std::to_string(++n), Chain(offsets)});
    // One more than the data rows, for the header at row 0: seven chains make eight grid rows.
    HeadlessGrid().rows = static_cast<std::uint32_t>(source.rows.size() + 1);
    HeadlessGrid().showRows(&source);
    // The sort does nothing while this count is zero, so it has to match the rows shown.
    FoundCount = static_cast<std::uint32_t>(source.rows.size());
  }
  // The address column of every row, top to bottom.
  static std::vector<std::string> Order() {
    std::vector<std::string> out;
    // Starts at 1 to leave out the header row.
    for (std::uint32_t r = 1; r < HeadlessGrid().rowCount(); ++r) out.push_back(HeadlessGrid().rowTexts(r).Address);
    return out;
  }
  // A member rather than a local of Show, because the grid keeps using it after Show returns.
  Rows source;
};

// Level count decides first, then the offsets as signed numbers. One-level rows give -8, 8, 8,
// 0x40; then {0x10, -4} comes before {0x10, 8}, and the three-level row is last. Compared
// unsigned, -8 would land behind 0x40.
TEST_F(PointerSortTest, ShorterChainsFirstThenBySignedOffsetsWithinAModule) {
  Show({
      {"game.exe", {0x10, 8}},  // 1
      {"game.exe", {0x40}},     // 2
      {"game.exe", {-8}},       // 3
      {"game.exe", {0x10, -4}}, // 4
      {"game.exe", {0x8}},      // 5
      {"game.exe", {0x8, 0, 4}},// 6
      {"game.exe", {0x8}},      // 7, equal to 5: stays after it
  });
  SortPointersByOffset();
  EXPECT_EQ(Order(), (std::vector<std::string>{"ADDR3", "ADDR5", "ADDR7", "ADDR2", "ADDR4", "ADDR1", "ADDR6"}));
  // Each row moved whole: its module and type text with its address.
  const ResultRowTexts first = HeadlessGrid().rowTexts(1);
  EXPECT_EQ(first.Name, "game.exe");
  EXPECT_EQ(first.Type, Chain({-8}));
}

// Only neighbouring rows with the same trimmed name are sorted together. The first b.so run turns
// 0x30, 0x10 into ADDR2, ADDR1, and a.so gives ADDR4, ADDR3. The last b.so row stays at the bottom
// although 0x05 is smaller than both offsets of the first run.
TEST_F(PointerSortTest, ModulesSortOnlyWhereTheirRowsFollowOneAnother) {
  Show({
      {"b.so ", {0x30}},  // the name is trimmed
      {"b.so", {0x10}},
      {"a.so", {0x20}},
      {"a.so", {0x00}},
      {"b.so", {0x05}},  // a run of its own: after a.so's rows
  });
  SortPointersByOffset();
  EXPECT_EQ(Order(), (std::vector<std::string>{"ADDR2", "ADDR1", "ADDR4", "ADDR3", "ADDR5"}));
  EXPECT_EQ(HeadlessGrid().rowTexts(2).Name, "b.so ") << "the cell as the step shows it";
}

TEST_F(PointerSortTest, RowsWithoutNamesOfALevelAreOneRun) {
  // Empty names compare equal, so all five rows are sorted as one: 4, 0x10, 0x20, 0x30, then the
  // two-level chain, although its first offset is only 8.
  Show({{"", {0x30}}, {"", {0x20}}, {"", {0x10}}, {"", {0x8, 0}}, {"", {0x4}}});
  SortPointersByOffset();
  EXPECT_EQ(Order(), (std::vector<std::string>{"ADDR5", "ADDR3", "ADDR2", "ADDR1", "ADDR4"}));
}

// What the name column shows comes from the step itself (module names, or
// file names when files are searched), whatever the options say now.
TEST_F(PointerSortTest, TheNameColumnMovesWithItsRowWhateverTheOptions) {
  struct Case {
    const char* what;
    std::uint8_t targetObject;
    std::uint8_t moduleAddressing;
  } cases[] = {
      {"a process, module addressing", 0, 1},
      {"a process, module addressing turned off since", 0, 0},
      {"files", 1, 0},
      {"files, module addressing on", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings.TargetObject = c.targetObject;
    Settings.ModuleAddressing = c.moduleAddressing;
    // Drops the order left by the case before, so each case starts from unsorted rows.
    HeadlessGrid().clearCells();
    Show({{"b.bin", {0x30}}, {"b.bin", {0x10}}, {"a.bin", {0x20}}, {"a.bin", {0x00}}});
    SortPointersByOffset();
    EXPECT_EQ(Order(), (std::vector<std::string>{"ADDR2", "ADDR1", "ADDR4", "ADDR3"}));
    // Runs keep their places, so the name column reads the same before and after the sort.
    const std::vector<std::string> names = {"b.bin", "b.bin", "a.bin", "a.bin"};
    for (std::uint32_t r = 1; r <= names.size(); ++r) EXPECT_EQ(HeadlessGrid().rowTexts(r).Name, names[r - 1]) << r;
  }
  Settings.TargetObject = 0;
}

TEST_F(PointerSortTest, NothingMovesWithoutPointerRowsOrResults) {
  struct Case {
    const char* what;
    bool plainRow;
    bool dump;
    bool noResults;
  } cases[] = {
      {"one row is not a pointer row", true, false, false},
      {"a memory snapshot is the current step", false, true, false},
      {"no results", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show({{"m", {0x30}}, {"m", {0x10}}, {"m", {0x20}}});
    // Changed after Show. This single row holds back the whole sort, which would otherwise give
    // ADDR2, ADDR3, ADDR1.
    if (c.plainRow) source.rows[1].Type = TypeDescription(tOffset{}, 4, 1, 4, 1, false, 0);
    LastWasDump = c.dump;
    // Has to follow Show, which sets the count to 3.
    if (c.noResults) FoundCount = 0;
    SortPointersByOffset();
    EXPECT_EQ(Order(), (std::vector<std::string>{"ADDR1", "ADDR2", "ADDR3"}));
    LastWasDump = false;
  }
}

TEST_F(PointerSortTest, AnotherStepShownForgetsTheSortedRows) {
  Show({{"m", {0x30}}, {"m", {0x10}}});
  SortPointersByOffset();
  ASSERT_EQ(Order(), (std::vector<std::string>{"ADDR2", "ADDR1"}));
  // The same two rows are shown again, so seeing ADDR1 first can only mean that the earlier order
  // was dropped.
  HeadlessGrid().clearCells();
  Show({{"m", {0x30}}, {"m", {0x10}}});
  EXPECT_EQ(Order(), (std::vector<std::string>{"ADDR1", "ADDR2"}));
}

}  // namespace
