/*
 * Drives the result writer through the globals that steer it and checks what it leaves on disk and
 * in the headless grid. The fixture puts the globals in a known state and names step 1 as the one
 * being written; a test then sets the keep flags and widths, opens the streams, stores hits and
 * closes them. Only after the close are files compared byte for byte, since hits may wait in
 * memory banks until then. Flags have to be set before the open, which creates or deletes files by
 * them, and a further pass in the same test first resets the count and the last stored address.
 */
#include "scan/result_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

#include "core/io_error.h"
#include "core/search_patterns.h"
#include "core/settings.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/planted_link.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian bytes of an address record of this build.
Bytes Adr(std::uint64_t a) {
  // Low byte first, cut to the record size: Adr(0x12345678) starts 78 56 34 12 and is padded with
  // zeros if the record is wider than four bytes.
  Bytes b;
  for (std::size_t i = 0; i < AddressRecordSize; ++i) b.push_back(std::uint8_t(a >> (8 * i)));
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ResultFilesTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // The buffers must exist before a test opens the streams, and the resets must come before the
  // first hit, or the count and ordering state of an earlier test would carry over.
  void SetUp() override {
    SetDefaultOptions();
    Settings.WorkDir.set(tmp.dir());
    Settings.EnableUndoRedoTheSieving = 0;
    Settings.SearchMode = 0;
    SearchPatternTable.PatternTextChars = 0;
    CreateResultBuffers();
    HeadlessScan().clear();
    FirstPass = true;
    // With every optional kind off a pass leaves only the address file, so each test turns on just
    // the kinds it is about.
    KeepNumbers = KeepValues = KeepTypes = KeepOffsets = false;
    ValueWidth = 0;
    OffsetLevels = 1;
    OffsetWidth = 4;
    ResetStoredResults();
    // Step 0 is the one read and step 1 the one written, hence the fixed 1 in next() and
    // nextExists().
    SetResultFileNames(0, 1);
  }
  void TearDown() override { FreeResultBuffers(); }

  // Call this after CloseResultStreams(); before it, stored hits may not have reached the file.
  Bytes next(char letter) const { return FileBytes(tmp.file(ResultFileName(letter, 1))); }
  bool nextExists(char letter) const { return Exists(tmp.file(ResultFileName(letter, 1))); }

  // A plain (non-pointer) hit.
  void hit(std::uint64_t addr, std::uint32_t num, const Bytes& value, std::uint8_t type, std::uint8_t enc = 0) {
    // The chain is all zeros at level 1, and the name follows from the number, so a hit with num 2
    // can be recognised in the grid as "mod2".
    tOffset offsets = {};
    StoreFoundAddress(addr, value.data(), type, value.size(), num, "mod" + std::to_string(num), 1, &offsets, enc);
  }

  TempDir tmp;
};

TEST(StepSuffix, HexWithTwoOrMoreDigits) {
  struct Case {
    std::uint16_t step;
    const char* suffix;
  };
  // The suffix is padded to two digits but never cut: 9 gives "09", 256 gives "100", and the
  // largest 16-bit step gives "FFFF".
  for (Case c : {Case{0, "00"}, Case{1, "01"}, Case{9, "09"}, Case{26, "1A"}, Case{255, "FF"}, Case{256, "100"},
                 Case{300, "12C"}, Case{65535, "FFFF"}})
    EXPECT_EQ(StepSuffix(c.step), c.suffix) << c.step;
  // This test has no fixture, so the names stay changed afterwards; the fixture's SetUp names
  // steps 0 and 1 again for the tests that use it.
  SetResultFileNames(26, 27);
  EXPECT_EQ(CurrentStepFiles.Adr, "memtemp.a1A");
  EXPECT_EQ(NextStepFiles.Lst, "memtemp.l1B");
  EXPECT_EQ(NextStepFiles.Off, "memtemp.o1B");
}

// Module-numbered values and types of a process pass, byte by byte.
TEST_F(ResultFilesTest, ModulePassFilesAreByteExact) {
  KeepNumbers = KeepValues = KeepTypes = true;
  ValueWidth = 4;
  SearchPatternTable.PatternTextChars = 3;
  PutFile(tmp.file("memtemp.o01"), {1});  // stale files of kinds this pass does not keep
  PutFile(tmp.file("memtemp.v02"), {1});
  OpenResultStreams();
  EXPECT_FALSE(nextExists('o'));
  hit(0x10, 1, {0x01, 0x02, 0x03, 0x04}, 4);
  hit(0x04, 2, {0xAA, 0xBB, 0xCC, 0xDD}, 4);  // lower, but in the next module
  hit(0x12345678, 0, {0x05, 0x06, 0x07, 0x08}, 6, 2);
  CloseResultStreams();

  EXPECT_EQ(FoundCount, 3u);
  EXPECT_EQ(next('a'), Cat({Adr(0x10), Adr(0x04), Adr(0x12345678)}));
  EXPECT_EQ(next('v'), (Bytes{1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD, 5, 6, 7, 8}));
  // The types file opens with PatternTextChars as two bytes (3, 0), followed by a type and
  // encoding pair for each hit; the last pair is the 6 and 2 of the third hit.
  EXPECT_EQ(next('t'), (Bytes{3, 0, 4, 0, 4, 0, 6, 2}));
  // Module numbers take four bytes each, low byte first: 1, 2, 0 in the order stored.
  EXPECT_EQ(next('n'), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(nextExists('o'));
  EXPECT_TRUE(Exists(tmp.file("memtemp.v02")));  // another step's file is left alone

  auto rows = HeadlessScan().rows();
  ASSERT_EQ(rows.size(), 3u);
  // Row numbers count from 1 while the vector counts from 0, so index 1 holds row 2.
  EXPECT_EQ(rows[1].Row, 2u);
  EXPECT_TRUE(rows[1].ShowName);
  EXPECT_EQ(rows[1].Name, "mod2");
  EXPECT_EQ(rows[2].Addr, 0x12345678u);
  EXPECT_EQ(rows[2].Form, ResultGridRow::TypeForm::Plain);
  EXPECT_EQ(rows[2].IDtype, 6);
  EXPECT_EQ(rows[2].Encoding, 2);
}

// Without a window the grid's rows are kept as the grid keeps them, row N in
// place N: a session of many passes holds the rows of one pass, not every
// row every pass showed.
TEST_F(ResultFilesTest, PassAfterPassTheHeadlessGridHoldsOnePassOfRows) {
  for (std::uint64_t pass = 1; pass <= 50; ++pass) {
    // The count starts over here, which is what makes each pass number its rows 1 to 3 again and
    // replace those of the pass before.
    ResetStoredResults();
    OpenResultStreams();
    for (std::uint64_t k = 0; k < 3; ++k) hit(0x1000 * pass + k, 0, {1, 2, 3, 4}, 4);
    CloseResultStreams();
  }
  const auto rows = HeadlessScan().rows();
  ASSERT_EQ(rows.size(), 3u);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].Row, k + 1);
    // Only pass 50 is left: 0x1000 * 50 is 0x32000, so the rows hold 0x32000 to 0x32002.
    EXPECT_EQ(rows[k].Addr, 0x1000u * 50 + k);
  }
}

// The pointer search: width-2 chains, the pass's value and type for every hit,
// a repeated base kept, and a negative offset cut to its low 16 bits.
TEST_F(ResultFilesTest, PointerPassFilesAreByteExact) {
  // FirstPass is still true from SetUp. Together with KeepOffsets that makes the writer take
  // value, type, encoding and size from the PointerPass globals instead of from the arguments of
  // each call.
  KeepValues = KeepTypes = KeepOffsets = true;
  ValueWidth = 4;
  // A chain record has a two-byte level and then room for every level, so two levels of width 2
  // make 2 + 2 * 2 = 6 bytes.
  OffsetLevels = 2;
  OffsetWidth = 2;
  PointerPassType = 4;
  PointerPassEncoding = 1;
  PointerPassSize = 4;
  std::memset(PointerPassValue, 0, sizeof PointerPassValue);
  PointerPassValue[0] = 0x2A;
  OpenResultStreams();
  std::uint8_t scanBytes[4] = {9, 9, 9, 9};  // not what a pointer pass stores
  tOffset chain1 = {{16, 8}}, chain2 = {{8, 0}}, chain3 = {{-1, 4}};
  StoreFoundAddress(0x1000, scanBytes, 5, 8, 0, "", 2, &chain1, 0);
  // Level 1 uses only the first offset, yet the record still carries the second slot as 0, which
  // keeps all records the same length.
  StoreFoundAddress(0x5010, scanBytes, 5, 8, 0, "", 1, &chain2, 0);
  // The same base as the hit before, reached by another chain; with chains kept, an equal address
  // is not a duplicate.
  StoreFoundAddress(0x5010, scanBytes, 5, 8, 0, "", 2, &chain3, 0);
  CloseResultStreams();

  EXPECT_EQ(next('a'), Cat({Adr(0x1000), Adr(0x5010), Adr(0x5010)}));
  // Four header bytes give the levels (2) and the offset width (2). Three records of six bytes
  // follow, each a level and two offsets, 22 bytes in all; the -1 of the last chain appears as FF
  // FF.
  EXPECT_EQ(next('o'), (Bytes{2, 0, 2, 0, /**/ 2, 0, 16, 0, 8, 0, /**/ 1, 0, 8, 0, 0, 0, /**/ 2, 0, 0xFF, 0xFF, 4, 0}));
  EXPECT_EQ(next('v'), (Bytes{0x2A, 0, 0, 0, 0x2A, 0, 0, 0, 0x2A, 0, 0, 0}));
  // The header is 0 because the fixture sets PatternTextChars to 0. The pairs are 4 and 1, not the
  // 5 and 0 passed with each hit.
  EXPECT_EQ(next('t'), (Bytes{0, 0, 4, 1, 4, 1, 4, 1}));
  auto rows = HeadlessScan().rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Form, ResultGridRow::TypeForm::Pointer);
  EXPECT_EQ(rows[0].IDtype, 4);
  // Taken from PointerPassSize; the calls above passed 8.
  EXPECT_EQ(rows[0].Size, 4u);
  EXPECT_EQ(rows[0].Level, 2);
  EXPECT_EQ(rows[0].Offsets[0], 16);
  EXPECT_FALSE(rows[0].ShowName);
}

// Width-4 chains (range pass into a block) and the empty chain file of a
// pointer-to-an-address pass.
TEST_F(ResultFilesTest, ChainHeadersOfWidthFourAndZero) {
  KeepOffsets = true;
  FirstPass = false;  // a sieve keeps each hit's own type
  OffsetLevels = 1;
  OffsetWidth = 4;
  OpenResultStreams();
  tOffset chain = {{-2}};
  // A null value is fine here because KeepValues is off and no values file is written.
  StoreFoundAddress(0x20, nullptr, 4, 4, 0, "", 1, &chain, 0);
  CloseResultStreams();
  // The header reads one level of width 4, then comes level 1 and the offset -2 as four bytes, FE
  // FF FF FF.
  EXPECT_EQ(next('o'), (Bytes{1, 0, 4, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(nextExists('v'));
  EXPECT_FALSE(nextExists('t'));

  ResetStoredResults();
  // Width 0 still creates the chain file but leaves out both header and records, so its presence
  // alone tells that chains were kept.
  OffsetWidth = 0;
  OpenResultStreams();
  StoreFoundAddress(0x20, nullptr, 4, 4, 0, "", 1, &chain, 0);
  CloseResultStreams();
  EXPECT_TRUE(nextExists('o'));
  EXPECT_TRUE(next('o').empty());
  EXPECT_EQ(next('a'), Adr(0x20));
}

TEST_F(ResultFilesTest, KindsNotKeptLoseTheirStaleFiles) {
  // One stale byte for each optional kind, so that a file that is merely left over would be
  // noticed after the pass.
  for (char letter : {'v', 't', 'n', 'o', 'l'}) PutFile(tmp.file(ResultFileName(letter, 1)), {7});
  ValueWidth = 0;
  KeepValues = true;  // width 0 still makes no values file
  OpenResultStreams();
  // No hit was stored, but the open has already created the address file, which therefore exists
  // after the close.
  CloseResultStreams();
  for (char letter : {'v', 't', 'n', 'o', 'l'}) EXPECT_FALSE(nextExists(letter)) << letter;
  EXPECT_TRUE(nextExists('a'));
}

// One step of the ordering rule: an optional earlier hit, then the hit in question. The field
// stored is the expectation for the 64-bit build only.
struct OrderCase {
  const char* what;
  bool keepNumbers, keepOffsets;
  std::uint32_t lastNum;
  std::uint64_t lastAddr;  // UINT64_MAX: nothing stored before
  std::uint32_t num;
  std::uint64_t addr;
  bool stored;
};

class StoreOrder : public ResultFilesTest, public ::testing::WithParamInterface<OrderCase> {};

// A hit below the last one is dropped unless module numbers are kept and the module changes: after
// 0x500 in module 1, 0x10 in module 2 stays but 0x400 in module 1 goes. An equal address stays
// only when chains are kept. The first hit has nothing to be compared with, so address 0 must not
// pass for a repeat of the reset state.
INSTANTIATE_TEST_SUITE_P(
    Rules, StoreOrder,
    ::testing::Values(OrderCase{"first hit at 0 is kept", false, false, 0, UINT64_MAX, 0, 0, true},
                      OrderCase{"first hit at 0 in module 0", true, false, 0, UINT64_MAX, 0, 0, true},
                      OrderCase{"same address dropped", false, false, 0, 0x100, 0, 0x100, false},
                      OrderCase{"same address kept for chains", false, true, 0, 0x100, 0, 0x100, true},
                      OrderCase{"lower dropped for chains", false, true, 0, 0x100, 0, 0xFF, false},
                      OrderCase{"next module may go lower", true, false, 1, 0x500, 2, 0x10, true},
                      OrderCase{"same module lower dropped", true, false, 1, 0x500, 1, 0x400, false},
                      OrderCase{"higher kept", false, false, 0, 0x100, 0, 0x101, true}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
      // must differ, so two texts may not become equal once their other characters are replaced.
      std::string n = info.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST_P(StoreOrder, FollowsTheOrderingRule) {
  const OrderCase& c = GetParam();
  KeepNumbers = c.keepNumbers;
  KeepOffsets = c.keepOffsets;
  OffsetWidth = 4;
  OpenResultStreams();
  tOffset chain = {};
  // Skipped for UINT64_MAX, so those cases meet the ordering state exactly as ResetStoredResults()
  // leaves it.
  if (c.lastAddr != UINT64_MAX) StoreFoundAddress(c.lastAddr, nullptr, 4, 4, c.lastNum, "", 1, &chain, 0);
  std::uint32_t before = FoundCount;
  StoreFoundAddress(c.addr, nullptr, 4, 4, c.num, "", 1, &chain, 0);
  CloseResultStreams();
  // The i386 build keeps every address.
  bool stored = kBuild64 ? c.stored : true;
  EXPECT_EQ(FoundCount, before + (stored ? 1 : 0));
  // A dropped hit must leave no bytes anywhere: the address and number files both have to hold
  // exactly FoundCount records, or later rows would be paired with the wrong module.
  EXPECT_EQ(next('a').size(), std::size_t(FoundCount) * AddressRecordSize);
  if (KeepNumbers) {
    EXPECT_EQ(next('n').size(), std::size_t(FoundCount) * 4);
  }
}

TEST_F(ResultFilesTest, OnlyTheFirstRowsReachTheGrid) {
  // The limit applies to the grid alone; all five hits still have to reach the address file.
  Settings.ResultsShown = 3;
  // Search mode 7 is what gives the rows the Structure form checked below.
  Settings.SearchMode = 7;
  OpenResultStreams();
  for (std::uint64_t a = 1; a <= 5; ++a) hit(a * 4, 0, {}, 4);
  CloseResultStreams();
  auto rows = HeadlessScan().rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.back().Row, 3u);
  EXPECT_EQ(rows.back().Form, ResultGridRow::TypeForm::Structure);
  EXPECT_EQ(next('a').size(), 5u * AddressRecordSize);
}

// Records that span several banks of the writers come back through the
// readers as written.
TEST_F(ResultFilesTest, ManyHitsRoundTripThroughTheReaders) {
  KeepNumbers = KeepValues = KeepTypes = true;
  ValueWidth = 6;
  OpenResultStreams();
  const std::uint32_t n = 30000;
  for (std::uint32_t i = 0; i < n; ++i) {
    Bytes v = {std::uint8_t(i), std::uint8_t(i >> 8), 1, 2, 3, 4};
    // Addresses start over at 0 every 1000 hits, which the ordering rule allows only because the
    // module number rises too: hit 999 is 7992 in module 1, hit 1000 is 0 in module 2.
    hit(std::uint64_t(i % 1000) * 8, i / 1000 + 1, v, std::uint8_t(1 + i % 5));
  }
  CloseResultStreams();
  EXPECT_EQ(FoundCount, n);

  // Makes the step just written the current one, so that CurrentStepFiles names its files.
  SetResultFileNames(1, 1);
  TReadBuffer a, v, t, num;
  ASSERT_TRUE(a.Start(WorkPath(CurrentStepFiles.Adr), AddressRecordSize));
  ASSERT_TRUE(v.Start(WorkPath(CurrentStepFiles.Val), 6));
  ASSERT_TRUE(t.Start(WorkPath(CurrentStepFiles.Typ), 2));
  ASSERT_TRUE(num.Start(WorkPath(CurrentStepFiles.Num), 4));
  EXPECT_EQ(a.Val_LenA(), n);
  // In two-byte records the header counts as one, so 30000 hits give 30001, and the header has to
  // be read before the first pair.
  EXPECT_EQ(t.Val_LenA(), n + 1);  // the header is one more record
  // Starts at a value the file does not hold, so a read that leaves it untouched fails the check
  // below.
  std::uint16_t header = 1;
  t.Read2B(header);
  EXPECT_EQ(header, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t addr = 0;
    std::uint8_t value[6];
    std::uint8_t type = 0, enc = 9;
    std::uint32_t module = 0;
    a.ReadAdr(addr);
    v.ReadVal(value);
    t.Read1B(type);
    // Type and encoding share a record; without reading the encoding too, the next type would come
    // from the wrong byte.
    t.Read1B(enc);
    num.Read4B(module);
    ASSERT_EQ(addr, std::uint64_t(i % 1000) * 8) << i;
    ASSERT_EQ(value[0], std::uint8_t(i));
    ASSERT_EQ(value[1], std::uint8_t(i >> 8));
    ASSERT_EQ(type, 1 + i % 5);
    ASSERT_EQ(module, i / 1000 + 1);
  }
  for (TReadBuffer* r : {&a, &v, &t, &num}) r->Finish(false);
}

// A run stored at once must leave the same files, rows, count and ordering
// state as its results stored one by one, in every keep combination.
struct RunCase {
  const char* what;
  bool numbers, values, types, offsets, firstPass;
  std::uint16_t valueWidth, offsetWidth;
  std::uint32_t rowsShown;
};
// GoogleTest finds this by argument lookup and prints the label in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

class StoreRun : public ResultFilesTest, public ::testing::WithParamInterface<RunCase> {
 protected:
  // Everything one way of storing leaves behind. A file enters the map only if it exists, so a
  // missing file and an empty one count as different.
  struct Outcome {
    std::map<char, Bytes> files;
    std::vector<std::string> rows;
    std::uint32_t found = 0;
    std::uint64_t lastAddr = 0;
    std::uint32_t lastNum = 0;
  };
  // Results in module runs: rising addresses with repeats and steps back
  // (which the ordering rule drops), a run's first result below the last
  // one stored (a new module may go lower), and runs long enough to fill
  // several banks.
  struct Result {
    std::uint64_t addr;
    std::uint32_t num;
    Bytes value;
    std::uint8_t type, enc;
    std::uint16_t level;
    tOffset offsets;
  };
  // Depends on nothing but its own constants, so both ways of storing get the same 49006 results.
  static std::vector<Result> results() {
    std::vector<Result> out;
    const std::uint32_t lengths[] = {1, 9000, 3, 40000, 2};
    std::uint64_t addr = 0;
    for (std::uint32_t m = 0; m < std::size(lengths); ++m) {
      // Odd runs go back to 0x10 while even ones continue from the address before, so some run
      // borders step down and others do not.
      addr = m % 2 ? 0x10 : addr;
      for (std::uint32_t i = 0; i < lengths[m]; ++i) {
        Result r{};
        // The run that starts at 0x10 goes 0x14, 0x19, 0x1F, 0x23, 0x28, then 0x28 again at i = 5,
        // 0x2C at i = 6, and 0x28 at i = 7. The step back does not change addr, so the climb
        // resumes from 0x2C.
        r.addr = i % 97 == 5 ? addr : i % 89 == 7 ? addr - 4 : (addr += 4 + i % 3);
        // The modules are 1, 2, 0, 4 and 5, so the number falls once as well as rising.
        r.num = m == 2 ? 0 : m + 1;
        // Ten bytes are enough for the widest ValueWidth among the cases.
        for (int k = 0; k < 10; ++k) r.value.push_back(std::uint8_t(i * 3 + k + m));
        r.type = std::uint8_t(1 + i % 7);
        r.enc = std::uint8_t(i % 3);
        r.level = std::uint16_t(i % 4);
        for (int k = 0; k < 6; ++k) r.offsets[k] = std::int32_t(i * 8 + k);
        out.push_back(r);
      }
    }
    return out;
  }
  // Stores the whole list one by one or in batches and reads the outcome into memory before
  // returning, because the next call writes the same step 1 files again.
  Outcome run(bool asRuns) {
    const RunCase& c = GetParam();
    ResetStoredResults();
    HeadlessScan().clear();
    FirstPass = c.firstPass;
    KeepNumbers = c.numbers;
    KeepValues = c.values;
    KeepTypes = c.types;
    KeepOffsets = c.offsets;
    ValueWidth = c.valueWidth;
    OffsetLevels = 3;
    OffsetWidth = c.offsetWidth;
    Settings.ResultsShown = c.rowsShown;
    // Type 9 occurs in no result (they use 1 to 7) and size 5 differs from their 10 bytes, so
    // output that came from the wrong source would show.
    PointerPassType = 9;
    PointerPassEncoding = 2;
    PointerPassSize = 5;
    for (std::size_t k = 0; k < kPointerPassValueBytes; ++k) PointerPassValue[k] = std::uint8_t(k + 1);
    OpenResultStreams();
    const std::vector<Result> all = results();
    if (!asRuns) {
      for (const Result& r : all)
        StoreFoundAddress(r.addr, r.value.data(), r.type, r.value.size(), r.num, "m" + std::to_string(r.num),
                          r.level, &r.offsets, r.enc);
    } else {
      // Runs of one module, cut at odd lengths.
      std::vector<TFoundResult> batch;
      for (std::size_t i = 0; i < all.size();) {
        // A batch ends where the module changes or at 4093 results, so the 9000 results of module
        // 2 go in as 4093, 4093 and 814. The later cuts check that the ordering state carries over
        // from one call to the next.
        std::size_t j = i;
        while (j < all.size() && all[j].num == all[i].num && j - i < 4093) ++j;
        batch.clear();
        for (std::size_t k = i; k < j; ++k) {
          const Result& r = all[k];
          // The entry is built from pointers into all, so that vector must stay unchanged while
          // the batch is in use.
          batch.push_back({r.addr, r.value.data(), r.value.size(), &r.offsets, r.type, r.enc, r.level});
        }
        CurrentResultWriter().storeRun(batch.data(), batch.size(), all[i].num, "m" + std::to_string(all[i].num));
        // The inner loop always accepts result i itself, so j is beyond i and the loop moves on.
        i = j;
      }
    }
    CloseResultStreams();
    Outcome o;
    for (char letter : {'a', 'v', 't', 'n', 'o'})
      if (nextExists(letter)) o.files[letter] = next(letter);
    for (const ResultGridRow& row : HeadlessScan().rows()) {
      // Flattened to text so that whole rows compare with == and a mismatch prints readably; the
      // casts to int keep the byte fields from printing as characters.
      std::ostringstream line;
      line << row.Row << ' ' << row.ShowName << ' ' << row.Name << ' ' << row.Addr << ' ' << int(row.Form) << ' '
           << int(row.IDtype) << ' ' << int(row.Encoding) << ' ' << row.Size << ' ' << row.Level;
      for (int k = 0; k < 6; ++k) line << ' ' << row.Offsets[k];
      o.rows.push_back(line.str());
    }
    o.found = FoundCount;
    o.lastAddr = LastStoredAddr;
    o.lastNum = LastStoredNum;
    return o;
  }
};

// The widths include 1, 3 and 10 beside the usual 4 and 8. The row limits run from 0, past 5, 10
// and 30, to 50000 and 100000, both more than the 49006 results.
INSTANTIATE_TEST_SUITE_P(
    KeepKinds, StoreRun,
    ::testing::Values(RunCase{"everything", true, true, true, false, false, 4, 4, 100000},
                      RunCase{"addresses alone", false, false, false, false, false, 0, 4, 10},
                      RunCase{"odd value width", true, true, false, false, false, 3, 4, 0},
                      RunCase{"wide values", false, true, true, false, false, 10, 4, 50000},
                      RunCase{"one byte values", false, true, false, false, false, 1, 4, 5},
                      RunCase{"empty chain file", true, true, true, true, false, 8, 0, 30},
                      RunCase{"chain records", true, true, true, true, false, 4, 4, 30},
                      RunCase{"pointer first pass", true, true, true, true, true, 4, 0, 30}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST_P(StoreRun, RunsLeaveWhatSingleStoresLeave) {
  const Outcome one = run(false);
  const Outcome runs = run(true);
  EXPECT_EQ(runs.files, one.files);
  EXPECT_EQ(runs.rows, one.rows);
  EXPECT_EQ(runs.found, one.found);
  EXPECT_EQ(runs.lastAddr, one.lastAddr);
  EXPECT_EQ(runs.lastNum, one.lastNum);
  // The case reaches what it is about: drops and several banks.
  if (kBuild64) {
    // Guards the test itself: if nothing were dropped, the two ways could agree without the
    // ordering rule having been used.
    EXPECT_LT(one.found, results().size());
  }
  EXPECT_GT(one.files.at('a').size(), BlockSize);
}

// A full disk in the middle of a pass: the error reaches the caller with the
// text for its code, and the next pass works.
TEST_F(ResultFilesTest, DiskFullEndsThePassWithItsError) {
  FullDisk full(tmp.file("memtemp.a01"));
  OpenResultStreams();
  std::string text;
  // The failure may surface in any later hit or only at the close, so both stand inside the try.
  try {
    for (std::uint64_t a = 1; a <= 100000; ++a) hit(a, 0, {}, 4);
    CloseResultStreams();
  } catch (const EInOutError& e) {
    text = e.what();
    CloseResultStreams();  // the driver's clean-up must not fail again
  }
  full.end();
  // The exact text is required only where device() says a real full device is behind the file;
  // elsewhere any message will do.
  if (full.device()) EXPECT_EQ(text, "Disk full");
  else EXPECT_FALSE(text.empty());
  std::filesystem::remove(tmp.file("memtemp.a01"));
  // Without this the address 8 would lie below the last one stored by the failed pass, and the
  // 64-bit build would drop it.
  ResetStoredResults();
  OpenResultStreams();
  hit(8, 0, {}, 4);
  CloseResultStreams();
  EXPECT_EQ(next('a'), Adr(8));
}

// Linux lists one entry in this folder for each thread of the process.
std::size_t ThreadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// After a failed pass the writer threads still end with their buffers: none
// is left behind, and none hangs the shut-down.
TEST_F(ResultFilesTest, NoWriterThreadOutlivesTheBuffers) {
  // SetUp has already made the buffers; freeing them first gives a baseline without their writer
  // threads.
  FreeResultBuffers();
  const std::size_t before = ThreadsOfThisProcess();
  CreateResultBuffers();
  EXPECT_EQ(ThreadsOfThisProcess(), before + (kBuild64 ? 5 : 0));
  {
    FullDisk full(tmp.file("memtemp.a01"));
    OpenResultStreams();
    EXPECT_THROW(
        {
          for (std::uint64_t a = 1; a <= 20000; ++a) hit(a, 0, {}, 4);
          CloseResultStreams();
        },
        EInOutError);
  }
  // No close is repeated after the failure, so the freeing has to end the threads by itself.
  // TearDown calls it once more, so a second call has to be harmless.
  FreeResultBuffers();
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

TEST_F(ResultFilesTest, UnusableResultFileEndsThePassAtOpen) {
  // A folder under the result file's name cannot be opened for writing, whatever rights the user
  // has.
  std::filesystem::create_directory(tmp.file("memtemp.a01"));
  try {
    OpenResultStreams();
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.code(), ioAccessDenied);
  }
  // Closing after a failed open must not throw; an exception here would fail the test.
  CloseResultStreams();
}

TEST_F(ResultFilesTest, DeleteTempFilesByKind) {
  // Planted anew for each case, since the case before has deleted some of them.
  auto make = [&] {
    for (const char* f : {"memtemp.a01", "memtemp.l1A", "idtemp.x", "idtemp.", "other.txt", "xmemtemp.a01"})
      PutFile(tmp.file(f), {1});
  };
  std::filesystem::create_directory(tmp.file("memtemp.dir"));
  struct Case {
    int which;
    bool memGone, idGone;
  };
  // Kind 1 removes memtemp files, 2 idtemp files and 0 both. The name must begin with the prefix,
  // so "xmemtemp.a01" stays, while "idtemp." goes even with nothing after the dot.
  for (Case c : {Case{1, true, false}, Case{2, false, true}, Case{0, true, true}}) {
    make();
    DeleteTempFiles(c.which);
    EXPECT_EQ(!Exists(tmp.file("memtemp.a01")), c.memGone) << c.which;
    EXPECT_EQ(!Exists(tmp.file("memtemp.l1A")), c.memGone) << c.which;
    EXPECT_EQ(!Exists(tmp.file("idtemp.x")), c.idGone) << c.which;
    EXPECT_EQ(!Exists(tmp.file("idtemp.")), c.idGone) << c.which;
    EXPECT_TRUE(Exists(tmp.file("other.txt")));
    EXPECT_TRUE(Exists(tmp.file("xmemtemp.a01")));
    EXPECT_TRUE(Exists(tmp.file("memtemp.dir")));
  }
}

// Clean-up removes the user's own result files only: a link is left (and its
// target untouched), and so is another user's file.
TEST_F(ResultFilesTest, DeleteTempFilesLeavesLinksAndOthersFiles) {
  testsupport::Victim victim;
  victim.plantLinkAt(tmp.file("memtemp.a05"));
  PutFile(tmp.file("memtemp.v05"), {1});
  PutFile(tmp.file("idtemp.theirs"), {1});
  // Giving a file away usually needs root. When it fails, the file is still the user's own and the
  // last check expects it to be deleted.
  const bool others = testsupport::GiveToAnotherUser(tmp.file("idtemp.theirs"));
  DeleteTempFiles(0);
  EXPECT_TRUE(testsupport::IsLink(tmp.file("memtemp.a05")));
  EXPECT_TRUE(victim.intact());
  EXPECT_FALSE(Exists(tmp.file("memtemp.v05")));
  EXPECT_EQ(Exists(tmp.file("idtemp.theirs")), others);
}

TEST_F(ResultFilesTest, CloseErasesTheGridReadersFilesUnlessUndoRedo) {
  for (bool undoRedo : {false, true}) {
    Settings.EnableUndoRedoTheSieving = undoRedo;
    PutFile(tmp.file("memtemp.a00"), Adr(4));
    PutFile(tmp.file("memtemp.t00"), {0, 0});
    // The close erases the file this reader has open, so it must be started before the pass; with
    // undo and redo enabled the file has to survive.
    ASSERT_TRUE(AdrReader->Start(tmp.file("memtemp.a00"), AddressRecordSize));
    ASSERT_TRUE(TypReader->Start(tmp.file("memtemp.t00"), 1));
    OpenResultStreams();
    CloseResultStreams();
    EXPECT_EQ(Exists(tmp.file("memtemp.a00")), undoRedo);
    EXPECT_TRUE(Exists(tmp.file("memtemp.t00")));  // the type reader is not among them
    EXPECT_TRUE(TypReader->OpenIt());
    TypReader->Finish(false);
  }
}

}  // namespace
