// The range and not-equal first passes end to end: a target file and the live
// target, result files compared byte for byte across thread counts 1 to 4 and
// two block sizes, and against a plain scan of the same bytes.
#include "scan/scan_range.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <utility>

#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/range_kernels.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_not_equal.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Addrs = std::vector<std::uint64_t>;

struct PassFiles {
  Bytes a, v, t, o;  // t, o: the records, without the files' headers
  Addrs addrs;       // the addresses of a, read by sweep
};

// One pass as the search dialog starts it.
struct PassCall {
  std::uint8_t kind;  // 0 not-equal, 2 range, 10 pointer into a block
  std::string sign1, sign2, value1, value2;
};

class RangePassTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    PassTestSettings(tmp.dir(), 2);
    Settings.EnableUndoRedoTheSieving = 1;  // the type file too
    Settings.RoundFloat = 0;
    CreateResultBuffers();
    FirstPass = true;
  }
  void TearDown() override {
    EndPassTest();
    Target64Bit = kBuild64;
  }

  // Runs the pass; its files, read into the fixture's own buffers (the same
  // memory run after run: a sweep reads megabytes nine times over).
  const PassFiles& run(const PassCall& c, int threads, std::uint32_t b1) {
    if (ScanBlockSize != b1) {
      FreeScanBuffers();
      ScanBlockSize = ScanAreaSize = b1;
    }
    Settings.ThreadCount = static_cast<std::uint8_t>(threads);
    StepCount = 0;
    SetResultFileNames(0, 1);
    DeleteTempFiles(1);
    if (c.kind == 0)
      RunScanNotEqual(0, c.value1);
    else
      RunScanRange(c.kind, c.sign1, c.sign2, c.value1, c.value2);
    PassFiles& f = files;
    readResultFile('a', 0, f.a);
    readResultFile('v', 0, f.v);
    readResultFile('t', 2, f.t);  // the file's header
    readResultFile('o', 4, f.o);  // levels and width
    return f;
  }

  // The bytes of the pass's file `letter` after its first `header` bytes
  // (all of a shorter file) into out, in out's memory.
  void readResultFile(char letter, std::size_t header, Bytes& out) const {
    out.clear();
    const int fd = ::open(tmp.file(ResultFileName(letter, 1)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      const auto size = static_cast<std::size_t>(st.st_size);
      const std::size_t from = size >= header ? header : 0;
      out.resize(size - from);
      std::size_t got = 0;
      while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      out.resize(got);
    }
    ::close(fd);
  }

  static Addrs addresses(const Bytes& a) {
    Addrs out;
    out.reserve(a.size() / AddressRecordSize);
    for (std::size_t i = 0; i + AddressRecordSize <= a.size(); i += AddressRecordSize) {
      std::uint64_t x = 0;
      std::memcpy(&x, &a[i], AddressRecordSize);
      out.push_back(x);
    }
    return out;
  }

  // Every thread count and both block sizes give the same files as the first
  // run. The block size the last sweep ended with goes first: a new size
  // makes the scan buffers anew (several MiB), once per sweep, not twice.
  PassFiles sweep(const PassCall& c) {
    std::uint32_t sizes[] = {65536u, 524288u};
    if (ScanBlockSize == sizes[1]) std::swap(sizes[0], sizes[1]);
    PassFiles first = run(c, 1, sizes[0]);
    first.addrs = addresses(first.a);
    for (std::uint32_t b1 : sizes)
      for (int n = 1; n <= 4; ++n) {
        const PassFiles& f = run(c, n, b1);
        const std::string what = c.sign1 + " " + c.value1 + " " + c.sign2 + " " + c.value2 + " threads " +
                                 std::to_string(n) + " b1 " + std::to_string(b1);
        EXPECT_EQ(f.a, first.a) << what;
        EXPECT_EQ(f.v, first.v) << what;
        EXPECT_EQ(f.t, first.t) << what;
        EXPECT_EQ(f.o, first.o) << what;
      }
    return first;
  }

  // What the pass just run must have found in bytes at base: every position
  // the plain scalar answer takes (the table as the pass prepared it), with
  // its type and encoding.
  static void reference(const Bytes& bytes, std::uint64_t base, bool notEqual, Addrs& addrs, Bytes& typ) {
    const auto& t = SearchPatternTable;
    const RangeKernelPlan plan = PlanRangeKernel(t, ChooseRangeFamily(t, RangeCondition), RangeCondition);
    Bytes padded = bytes;
    padded.resize(bytes.size() + 1024, 0);
    const std::uint8_t* lastPos[kMaxPatterns + 1] = {};
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j)
      lastPos[j] = bytes.size() >= t.PatternSize[j] ? padded.data() + bytes.size() - t.PatternSize[j] : nullptr;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint32_t j = notEqual ? NotEqualReferenceAt(t, padded.data() + i, lastPos)
                                       : RangeReferenceAt(plan, padded.data() + i, lastPos);
      if (!j) continue;
      addrs.push_back(base + i);
      typ.push_back(t.PatternType[j]);
      typ.push_back(t.PatternEncoding[j]);
    }
  }

  TempDir tmp;
  PassFiles files;  // the last run's
};

// --- Files ----------------------------------------------------------------------

class RangeFilePassTest : public RangePassTest {
 protected:
  void SetUp() override {
    RangePassTest::SetUp();
    Settings.TargetObject = 1;
    TargetFilesKind = 1;
    std::mt19937 rng(5);
    data.resize(300001);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0);
    // Small numbers and floats near 1, some across the 64 KiB block ends.
    for (std::size_t at = 61; at + 8 < data.size(); at += 997) {
      const std::uint32_t small = static_cast<std::uint32_t>(rng() % 40);
      std::memcpy(&data[at], &small, 4);
      const float f = static_cast<float>(rng() % 2000) / 1000.0f - 1.0f;
      std::memcpy(&data[at + 5], &f, 4);
    }
    for (std::size_t at : {std::size_t(65534), std::size_t(131070), std::size_t(196607)}) {
      const std::uint32_t v = 15;
      std::memcpy(&data[at], &v, 4);
    }
    path = tmp.file("target.bin");
    put();
    FileTargetPath = path;
    SetScanRegions({MakeRegion(0, data.size())});
  }
  void put() { PutFile(path, data); }

  Bytes data;
  std::string path;
};

TEST_F(RangeFilePassTest, EveryFormOfRangeFindsThePlainScansValues) {
  struct Case {
    std::vector<int> types;
    std::uint8_t order;
    PassCall call;
    std::function<bool(std::uint32_t)> fourByte;  // the 4-byte answer, when the case has one type of 4 bytes
  };
  const Case cases[] = {
      {{4}, 0, {2, "<=", "<=", "10", "20"}, [](std::uint32_t x) { return x >= 10 && x <= 20; }},
      {{4}, 0, {2, ">", ">", "10", "20"}, [](std::uint32_t x) { return x < 10 || x > 20; }},
      {{4}, 0, {2, "<", ">", "10", "20"}, [](std::uint32_t x) { return x > 20; }},
      {{4}, 0, {2, ">", "<", "10", "20"}, [](std::uint32_t x) { return x < 10; }},
      {{4}, 0, {2, "<", "", "5", ""}, [](std::uint32_t x) { return x > 5; }},
      {{4}, 0, {2, "<", "<", "5", ""}, [](std::uint32_t x) { return x > 5; }},  // no second value: one bound
      {{4}, 0, {2, "<>", "", "7", ""}, [](std::uint32_t x) { return x != 7; }},
      {{4}, 0, {2, "foo", "<=", "3", "9"}, [](std::uint32_t x) { return x >= 3; }},
      {{4}, 0, {2, "<=", "<", "10", "20"}, [](std::uint32_t x) { return x >= 10 && x < 20; }},
      {{4}, 1, {2, "<=", "<=", "10", "20"}, {}},
      {{1, 2, 4, 5}, 0, {2, "<=", "<=", "0", "30"}, {}},
      {{1, 2, 3, 4}, 2, {2, "<", "<=", "0", "30"}, {}},
      {{6, 8}, 0, {2, "<=", "<=", "-0.5", "0.5"}, {}},
      {{6}, 0, {2, "<=", "<=", "-0.5", "0.5"}, {}},
      {{6, 7, 8, 9}, 2, {2, ">=", ">", "-0.25", "0.25"}, {}},
      {{2, 6}, 0, {2, "<>", "", "0", ""}, {}},
  };
  for (const Case& c : cases) {
    OnlyTypes(c.types);
    Settings.BytesOrder = c.order;
    const PassFiles f = sweep(c.call);
    const std::string what = c.call.sign1 + " " + c.call.value1 + " " + c.call.sign2 + " " + c.call.value2;
    Addrs want;
    Bytes typ;
    reference(data, 0, false, want, typ);
    EXPECT_EQ(f.addrs, want) << what;
    EXPECT_EQ(f.t, typ) << what;
    if (c.fourByte && c.order == 0) {
      Addrs plain;
      for (std::size_t i = 0; i + 4 <= data.size(); ++i) {
        std::uint32_t x;
        std::memcpy(&x, &data[i], 4);
        if (c.fourByte(x)) plain.push_back(i);
      }
      EXPECT_EQ(f.addrs, plain) << what;
    }
    EXPECT_FALSE(f.addrs.empty()) << what;
  }
}

// A bound typed negative makes every integer width compare signed, in every
// kernel family (the typed range, the conditions, the word filters); bounds
// that are not negative keep the unsigned compare.
TEST_F(RangeFilePassTest, NegativeBoundsCompareSignedInEveryWidth) {
  data.assign(8192, 0x40);
  const std::int64_t planted[] = {-5,  0,   5,        100,       -1,    -10,       10,        -11, 127,
                                  -128, 200, 0x7FFFFF, -0x800000, 70000, INT64_MAX, INT64_MIN, -6};
  struct Case {
    PassCall call;  // as the dialog passes it: V1 Sign1 X, X Sign2 V2
    std::function<bool(std::int64_t, std::uint64_t)> holds;  // the value signed and unsigned
    int minWidth = 1;  // narrower types cannot hold a bound
  };
  const Case cases[] = {
      {{2, ">", "", "0", ""}, [](std::int64_t s, std::uint64_t) { return s < 0; }},
      {{2, "<", "", "-10", ""}, [](std::int64_t s, std::uint64_t) { return s > -10; }},
      {{2, ">=", "", "-5", ""}, [](std::int64_t s, std::uint64_t) { return s <= -5; }},
      {{2, "<=", "<=", "-10", "10"}, [](std::int64_t s, std::uint64_t) { return s >= -10 && s <= 10; }},
      {{2, "<", "<", "-10", "10"}, [](std::int64_t s, std::uint64_t) { return s > -10 && s < 10; }},
      {{2, "<=", "<=", "-11", "-5"}, [](std::int64_t s, std::uint64_t) { return s >= -11 && s <= -5; }},
      {{2, ">", ">", "-10", "10"}, [](std::int64_t s, std::uint64_t) { return s < -10 || s > 10; }},
      {{2, "<=", "<=", "10", "-10"}, [](std::int64_t, std::uint64_t) { return false; }},
      {{2, "<=", "", "5", ""}, [](std::int64_t, std::uint64_t u) { return u >= 5; }},
      {{2, "<=", "<=", "5", "200"}, [](std::int64_t, std::uint64_t u) { return u >= 5 && u <= 200; }},
      // A bound beyond the width's signed range is that range's end, never a
      // wrapped number (-5..200 on one byte is -5..127): every zero byte is in.
      {{2, "<=", "<=", "-5", "100"}, [](std::int64_t s, std::uint64_t) { return s >= -5 && s <= 100; }},
      {{2, "<=", "<=", "-5", "200"}, [](std::int64_t s, std::uint64_t) { return s >= -5 && s <= 200; }},
      {{2, "<=", "<=", "-1", "255"}, [](std::int64_t s, std::uint64_t) { return s >= -1 && s <= 255; }},
      {{2, "<", "<", "-5", "200"}, [](std::int64_t s, std::uint64_t) { return s > -5 && s < 200; }},
      {{2, ">=", ">=", "-5", "200"}, [](std::int64_t s, std::uint64_t) { return s <= -5 || s >= 200; }},
      {{2, ">=", ">=", "-5", "40000"}, [](std::int64_t s, std::uint64_t) { return s <= -5 || s >= 40000; }, 2},
      {{2, "<=", "<=", "-5", "10000000"}, [](std::int64_t s, std::uint64_t) { return s >= -5 && s <= 10000000; }, 3},
      {{2, ">=", ">=", "-5", "10000000"}, [](std::int64_t s, std::uint64_t) { return s <= -5 || s >= 10000000; }, 3},
      // A bound from 2^63 up typed in hexadecimal beside a negative one lies
      // above every signed value, never a wrapped negative number.
      {{2, "<=", "<=", "-5", "7FFFFFFFFFFFFFFFh"}, [](std::int64_t s, std::uint64_t) { return s >= -5; }, 8},
      {{2, "<=", "<=", "-5", "8000000000000000h"}, [](std::int64_t s, std::uint64_t) { return s >= -5; }, 8},
      {{2, "<=", "<=", "-5", "FFFFFFFFFFFFFFFFh"}, [](std::int64_t s, std::uint64_t) { return s >= -5; }, 8},
      {{2, "<", "<", "-5", "8000000000000000h"}, [](std::int64_t s, std::uint64_t) { return s > -5; }, 8},
      {{2, "<=", "<", "-5", "FFFFFFFFFFFFFFFFh"}, [](std::int64_t s, std::uint64_t) { return s >= -5; }, 8},
      {{2, "<", "<=", "-5", "8000000000000000h"}, [](std::int64_t s, std::uint64_t) { return s > -5; }, 8},
      {{2, ">", ">", "-5", "8000000000000000h"}, [](std::int64_t s, std::uint64_t) { return s < -5; }, 8},
      {{2, ">=", ">=", "-5", "FFFFFFFFFFFFFFFFh"}, [](std::int64_t s, std::uint64_t) { return s <= -5; }, 8},
      {{2, ">=", ">", "-5", "8000000000000000h"}, [](std::int64_t s, std::uint64_t) { return s <= -5; }, 8},
      {{2, ">", ">=", "-5", "FFFFFFFFFFFFFFFFh"}, [](std::int64_t s, std::uint64_t) { return s < -5; }, 8},
      {{2, "<=", "<=", "8000000000000000h", "-5"}, [](std::int64_t, std::uint64_t) { return false; }, 8},
      {{2, ">", ">", "FFFFFFFFFFFFFFFFh", "-5"}, [](std::int64_t, std::uint64_t) { return true; }, 8},
  };
  for (const int width : {1, 2, 3, 4, 8}) {
    std::fill(data.begin(), data.end(), 0x40);
    for (std::size_t k = 0; 16 * k + 8 + width <= data.size(); ++k)
      std::memcpy(&data[16 * k + 8], &planted[k % std::size(planted)], width);  // little-endian low bytes
    put();
    SetScanRegions({MakeRegion(0, data.size())});
    OnlyTypes({width == 8 ? 5 : width});
    for (const Case& c : cases) {
      if (width < c.minWidth) continue;
      const std::string what = std::to_string(width) + " bytes: " + c.call.sign1 + " " + c.call.value1 + " " +
                               c.call.sign2 + " " + c.call.value2;
      const PassFiles f = sweep(c.call);
      Addrs want;
      for (std::size_t i = 0; i + width <= data.size(); ++i) {
        std::uint64_t u = 0;
        std::memcpy(&u, &data[i], width);
        const int shift = 64 - 8 * width;
        const std::int64_t sv = static_cast<std::int64_t>(u << shift) >> shift;
        if (c.holds(sv, u)) want.push_back(i);
      }
      EXPECT_EQ(f.addrs, want) << what;
    }
  }
  // Several types at once (the general kernel) agree with the scalar answer.
  OnlyTypes({1, 2, 4, 5});
  const PassFiles f = sweep({2, "<=", "<=", "-10", "10"});
  Addrs want;
  Bytes typ;
  reference(data, 0, false, want, typ);
  EXPECT_EQ(f.addrs, want);
  EXPECT_EQ(f.t, typ);
  EXPECT_NE(std::find(f.addrs.begin(), f.addrs.end(), 8u), f.addrs.end());  // the -5 planted first
  // A bound above every signed value beside a float pattern (the general
  // kernel over several types): the largest 8-byte value is in, as an integer.
  OnlyTypes({5, 8});
  const PassFiles wide = sweep({2, "<=", "<=", "-5", "FFFFFFFFFFFFFFFFh"});
  Addrs wideWant;
  Bytes wideTyp;
  reference(data, 0, false, wideWant, wideTyp);
  EXPECT_EQ(wide.addrs, wideWant);
  EXPECT_EQ(wide.t, wideTyp);
  const std::uint64_t largest = 16 * 14 + 8;  // where INT64_MAX was planted
  const auto at = std::find(wide.addrs.begin(), wide.addrs.end(), largest);
  ASSERT_NE(at, wide.addrs.end());
  EXPECT_EQ(wide.t[2 * static_cast<std::size_t>(at - wide.addrs.begin())], 5);
}

TEST_F(RangeFilePassTest, AValueNoTypeCanHoldStoresNothing) {
  OnlyTypes({1});
  StepCount = 0;
  SetResultFileNames(0, 1);
  DeleteTempFiles(1);
  RunScanRange(2, "<=", "<=", "300", "400");
  EXPECT_EQ(StepCount, 0);
  EXPECT_FALSE(Exists(tmp.file(ResultFileName('a', 1))));
}

// Pointers into a block store the distance to the address as their first
// offset, whatever the signs (the inclusive pair runs the typed kernel, the
// others the general one).
TEST_F(RangeFilePassTest, PointerIntoABlockStoresTheOffsetForEverySignPair) {
  Target64Bit = false;  // 4-byte pointers
  Settings.SearchMode = 10;
  const std::uint32_t pointers[] = {0x1000, 0x1001, 0x1800, 0x1FFF, 0x2000};
  for (std::size_t k = 0; k < 5; ++k) std::memcpy(&data[1001 + 13 * k], &pointers[k], 4);
  put();
  OnlyTypes({4});
  struct Case {
    const char* s1;
    const char* s2;
    std::uint32_t lo, hi;  // the values found, inclusive
  };
  for (const Case& c : {Case{"<=", "<=", 0x1000, 0x2000}, Case{"<", "<", 0x1001, 0x1FFF},
                        Case{"<=", "<", 0x1000, 0x1FFF}, Case{"<", "<=", 0x1001, 0x2000}}) {
    const PassFiles f = sweep({10, c.s1, c.s2, "1000h", "2000h"});
    Addrs want;
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i + 4 <= data.size(); ++i) {
      std::uint32_t x;
      std::memcpy(&x, &data[i], 4);
      if (x >= c.lo && x <= c.hi) {
        want.push_back(i);
        offsets.push_back(0x2000 - x);
      }
    }
    EXPECT_EQ(f.addrs, want) << c.s1 << c.s2;
    ASSERT_EQ(f.o.size(), want.size() * 8) << c.s1 << c.s2;
    for (std::size_t i = 0; i < want.size(); ++i) {
      std::uint32_t level, offset;
      std::memcpy(&level, &f.o[8 * i], 4);
      std::memcpy(&offset, &f.o[8 * i + 4], 4);
      EXPECT_EQ(level, 1u);
      EXPECT_EQ(offset, offsets[i]) << c.s1 << c.s2 << " at " << want[i];
    }
  }
}

TEST_F(RangeFilePassTest, NotEqualStoresTheFirstTypeThatFitsAndDiffers) {
  std::fill(data.begin(), data.end(), 0);
  for (std::size_t at : {std::size_t(0), std::size_t(1000), std::size_t(65535), std::size_t(65536 + 2),
                         std::size_t(131071), data.size() - 1})
    data[at] = 1;
  put();
  OnlyTypes({4});
  Settings.SearchMode = 0;
  PassFiles f = sweep({0, "", "", "0", ""});
  Addrs want;
  for (std::size_t i = 0; i + 4 <= data.size(); ++i)
    if (data[i] | data[i + 1] | data[i + 2] | data[i + 3]) want.push_back(i);
  EXPECT_EQ(f.addrs, want);
  EXPECT_EQ(std::count(f.addrs.begin(), f.addrs.end(), 1000u), 1);

  // 4-, 2- and 1-byte: near the end the narrower types decide.
  OnlyTypes({1, 2, 4});
  f = sweep({0, "", "", "0", ""});
  Addrs want2;
  Bytes typ;
  reference(data, 0, true, want2, typ);
  EXPECT_EQ(f.addrs, want2);
  EXPECT_EQ(f.t, typ);
  const std::uint64_t n = data.size();
  ASSERT_GE(f.addrs.size(), 3u);
  EXPECT_EQ(Addrs(f.addrs.end() - 3, f.addrs.end()), (Addrs{n - 4, n - 2, n - 1}));
  EXPECT_EQ(f.t[f.t.size() - 6], 4);
  EXPECT_EQ(f.t[f.t.size() - 4], 2);
  EXPECT_EQ(f.t[f.t.size() - 2], 1);
}

// --- The live target ------------------------------------------------------------

class RangeLivePassTest : public RangePassTest {
 protected:
  void SetUp() override {
    RangePassTest::SetUp();
    ASSERT_TRUE(target.Start({"--fill", "2"})) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    Target64Bit = kBuild64;
    std::uint64_t lo = UINT64_MAX, hi = 0;
    for (const char* name : {"int8", "int16", "int32", "int64", "float", "real48", "double", "extended", "int16r",
                             "int32r", "int64r", "floatr", "real48r", "doubler", "extendedr", "chain2"}) {
      lo = std::min(lo, target.Address(name));
      hi = std::max(hi, target.Address(name) + 16);
    }
    lo &= ~std::uint64_t(4095);
    hi = (hi + 4095) & ~std::uint64_t(4095);
    SetScanRegions({MakeRegion(lo, hi - lo), MakeRegion(target.Address("heap"), 4096)});
  }

  std::vector<std::pair<std::uint64_t, Bytes>> readRegions() const {
    std::vector<std::pair<std::uint64_t, Bytes>> memory;
    for (const auto& r : ScanRegions) {
      Bytes b(r.Size);
      std::uint32_t got = 0;
      ReadProcessMem(r.Addr, b.data(), static_cast<std::uint32_t>(r.Size), got);
      b.resize(got);
      memory.push_back({r.Addr, b});
    }
    return memory;
  }
  static bool contains(const Addrs& v, std::uint64_t a) { return std::find(v.begin(), v.end(), a) != v.end(); }

  testsupport::LiveTarget target;
};

TEST_F(RangeLivePassTest, EveryTypeFindsItsValueBetweenBounds) {
  struct Case {
    int id;
    const char* name;
    const char* lo;
    const char* hi;
  };
  const Case cases[] = {{1, "int8", "120", "125"},
                        {2, "int16", "12340", "12345"},
                        {3, "int24", "1234567", "1234570"},
                        {4, "int32", "123456789", "123456790"},
                        {5, "int64", "1234567890123456000", "1234567890123457000"},
                        {6, "float", "3", "3.5"},
                        {7, "real48", "1234", "1235"},
                        {8, "double", "1234.5", "1234.6"},
                        {9, "extended", "98765", "98766"}};
  for (const Case& c : cases)
    for (std::uint8_t order : {0, 1}) {
      if (order == 1 && c.id == 1) continue;
      Settings.BytesOrder = order;
      OnlyTypes({c.id});
      const PassFiles f = sweep({2, "<=", "<=", c.lo, c.hi});
      const std::string where = order ? std::string(c.name) + "r" : c.name;
      EXPECT_TRUE(contains(f.addrs, target.Address(where))) << where;
      Addrs want;
      Bytes typ;
      for (const auto& [base, bytes] : readRegions()) reference(bytes, base, false, want, typ);
      EXPECT_EQ(f.addrs, want) << where;
      EXPECT_EQ(f.t, typ) << where;
    }
}

TEST_F(RangeLivePassTest, TheFilledAreaHoldsItsValueExactlyAtTheReportedPlaces) {
  SetScanRegions({MakeRegion(target.Address("fill"), target.Number("fill.size"))});
  OnlyTypes({4});
  const std::string v = std::to_string(target.Number("fill.value"));
  const PassFiles f = sweep({2, "<=", "<=", v, v});
  Addrs planted;
  std::stringstream hits(target.Value("fill.hits"));
  for (std::string h; std::getline(hits, h, ',');) planted.push_back(std::stoull(h, nullptr, 16));
  EXPECT_EQ(f.addrs, planted);
}

TEST_F(RangeLivePassTest, PointerIntoABlockLeadsToTheAddress) {
  Settings.SearchMode = 10;
  OnlyTypes({4});
  const Bytes slot = target.Get("chain2", sizeof(void*));
  ASSERT_EQ(slot.size(), sizeof(void*));
  std::uint64_t pointed = 0;
  std::memcpy(&pointed, slot.data(), slot.size());
  char lo[32], hi[32];
  std::snprintf(lo, sizeof lo, "%llXh", static_cast<unsigned long long>(pointed - 0x100));
  std::snprintf(hi, sizeof hi, "%llXh", static_cast<unsigned long long>(pointed + 0x10));
  for (const auto& [s1, s2] : {std::pair{"<=", "<="}, std::pair{"<", "<"}, std::pair{"<=", "<"}}) {
    const PassFiles f = sweep({10, s1, s2, lo, hi});
    const auto at = std::find(f.addrs.begin(), f.addrs.end(), target.Address("chain2"));
    ASSERT_NE(at, f.addrs.end()) << s1;
    const std::size_t i = static_cast<std::size_t>(at - f.addrs.begin());
    ASSERT_GE(f.o.size(), 8 * (i + 1));
    std::uint32_t offset;
    std::memcpy(&offset, &f.o[8 * i + 4], 4);
    EXPECT_EQ(offset, 0x10u) << s1;
    // Every value record holds the value at the block's start, read once.
    ASSERT_EQ(f.v.size(), f.addrs.size() * PointerPassWidth);
  }
}

TEST_F(RangeLivePassTest, NotEqualFindsTheChangedBytesAndStopsAtTheHole) {
  const std::uint64_t hole = target.Address("hole");
  ASSERT_TRUE(target.Set("0x" + [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(hole + 100));
    return std::string(b);
  }(), {0x12}));
  char last[32];
  std::snprintf(last, sizeof last, "0x%llX", static_cast<unsigned long long>(hole + 4095));
  ASSERT_TRUE(target.Set(last, {0x13}));
  SetScanRegions({MakeRegion(hole, 3 * 4096)});
  Settings.SearchMode = 0;
  OnlyTypes({1});
  PassFiles f = sweep({0, "", "", "17", ""});
  EXPECT_EQ(f.addrs, (Addrs{hole + 100, hole + 4095}));
  OnlyTypes({2});
  f = sweep({0, "", "", "4369", ""});  // 11 11
  EXPECT_EQ(f.addrs, (Addrs{hole + 99, hole + 100, hole + 4094}));
}

// A region of several blocks with an unmapped stretch: the walk (and each
// worker reading its own block) ends the region at the gap, whatever the
// thread count and block size, and counts only the reads the walk makes.
TEST_F(RangeLivePassTest, AHoleInALargeRegionEndsItForEveryReader) {
  const std::string mapped = target.Command("map 0x100000 rw");  // 1 MiB of zeros
  ASSERT_EQ(mapped.rfind("ok ", 0), 0u) << mapped;
  const std::uint64_t base = std::stoull(mapped.substr(3), nullptr, 16);
  const std::uint64_t gap = 200 * 1024 + 4096 * 3;  // inside the fourth 64 KiB block
  char unmap[64];
  std::snprintf(unmap, sizeof unmap, "unmap 0x%llX 0x1000", static_cast<unsigned long long>(base + gap));
  ASSERT_EQ(target.Command(unmap), "ok");
  SetScanRegions({MakeRegion(base, 0x100000)});
  OnlyTypes({1, 2});
  Settings.SearchMode = 2;
  for (std::uint8_t addressType : {0, 3}) {
    Settings.AddressType = addressType;
    const std::uint64_t unit = addressType == 3 ? 4 : 1;
    const PassFiles f = sweep({2, "<=", "<=", "0", "0"});
    Addrs want;
    for (std::uint64_t a = base; a < base + gap; a += unit) want.push_back(a);
    EXPECT_EQ(f.addrs, want) << "address type " << int(addressType);
    // The 2-byte reading fits up to the byte before the gap; the last byte is a 1-byte hit.
    ASSERT_GE(f.t.size(), 4u);
    EXPECT_EQ(f.t[f.t.size() - 2], addressType == 0 ? 1 : 2);
  }
  // One read fails (the one that meets the gap), as the one-block walk has it.
  Settings.AddressType = 0;
  ReadOkCount = 0;
  ReadFailCount = 0;
  run({2, "<=", "<=", "0", "0"}, 4, 65536);
  EXPECT_EQ(ReadFailCount.load(), 1u);
  EXPECT_EQ(ReadOkCount.load(), 3u);
}

}  // namespace
