// The signature rescan: the pattern of a signature text, and the rescan over
// the live test target started twice (its module at two bases), with its
// refusals and what it leaves alone.
#include "scan/signature_rescan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/module_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "scan/pass_display.h"
#include "scan/progress_text.h"
#include "scan/result_files.h"
#include "scan/search_state.h"
#include "scan_test_util.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SignaturePattern, TextsToBytesAndMasks) {
  struct Case {
    const char* text;
    bool ok;
    Bytes bytes, mask;
  } cases[] = {
      {"8B 45 ?? 89", true, {0x8B, 0x45, 0, 0x89}, {0, 0, 1, 0}},
      {"8b45XX89h", true, {0x8B, 0x45, 0, 0x89}, {0, 0, 1, 0}},
      {"8b-45_xx 89H", true, {0x8B, 0x45, 0, 0x89}, {0, 0, 1, 0}},
      {"ABC", true, {0x0A, 0xBC}, {0, 0}},            // an odd count gets a leading 0
      {"8? 12", true, {0, 0x12}, {1, 0}},             // half a wildcard makes the whole byte one
      {"12 X0", true, {0x12, 0}, {0, 1}},
      {"?? XX", false, {}, {}},                       // wildcards only
      {"8?", false, {}, {}},
      {"G1 22", false, {}, {}},                       // no hex digit
      {"", false, {}, {}},
  };
  for (const Case& c : cases) {
    Bytes bytes, mask;
    EXPECT_EQ(SignaturePattern(c.text, bytes, mask), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(bytes, c.bytes) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
  }
  Bytes bytes, mask;
  EXPECT_TRUE(SignaturePattern(std::string(2 * kPatternBytes, 'A'), bytes, mask));
  EXPECT_FALSE(SignaturePattern(std::string(2 * kPatternBytes + 2, 'A'), bytes, mask)) << "longer than a pattern";
}

TEST(SignatureRegionChoice, AreasModulesAndTheMainExecutable) {
  TypeMapProcess r;
  r.AreaDataWritable = true;
  r.StaticAddress = true;
  r.FileNameLower = "libfoo.so";
  tSignature s;
  s.AreaDataWritable = s.AreaDataReadOnly = s.AreaCodeWritable = s.AreaCodeReadOnly = false;
  EXPECT_FALSE(SignatureWantsRegion(s, r));
  s.AreaDataWritable = true;
  EXPECT_TRUE(SignatureWantsRegion(s, r));
  r.AreaSystem = true;
  s.AreaSystem = false;
  EXPECT_FALSE(SignatureWantsRegion(s, r));
  r.AreaSystem = false;
  s.StaticAddressOnly = true;
  s.ModuleName = s.ModuleNameLower = "libfoo.so";
  EXPECT_TRUE(SignatureWantsRegion(s, r));
  s.ModuleName = s.ModuleNameLower = "libbar.so";
  EXPECT_FALSE(SignatureWantsRegion(s, r));
  s.ModuleName = s.ModuleNameLower = ".exe";
  r.FileNameLower = "game.exe";
  EXPECT_TRUE(SignatureWantsRegion(s, r));
  r.StaticAddress = false;
  EXPECT_FALSE(SignatureWantsRegion(s, r));
}

class SignatureLiveTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    Settings.PriorityClass = 0x20;  // normal priority: tests share the machine
    LanTexts.assign(700, std::string());
    Settings.WorkDir.set(tmp.dir());
    Settings.TargetObject = 0;
    Settings.GameType = 0;
    Settings.OSInfo.x64 = kBuild64;
    Settings.AddressType = 3;
    Target64Bit = kBuild64;
    CreateResultBuffers();
  }
  void TearDown() override {
    TargetHandle.Close();
    FreeResultBuffers();
    ScanRegions.clear();
    MemoryMap.clear();
    SignatureRegions.clear();
    RegionTotal = 0;
    FreeModuleList(ModuleList);
  }
  // Starts the target (again) and opens it.
  void start(testsupport::LiveTarget& target) {
    ASSERT_TRUE(target.Start()) << target.Error();
    TargetHandle.Close();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
  }
  static std::string hex(const Bytes& b) {
    std::string s;
    char d[4];
    for (std::uint8_t x : b) {
      std::snprintf(d, sizeof d, "%02X ", x);
      s += d;
    }
    return s;
  }
  // The table's signatures: the text of the main executable's data with one
  // wildcard byte, the same ten bytes on with a negative offset, one of
  // wildcards only, and one that occurs nowhere.
  std::vector<tSignature> signatures() {
    Bytes text(std::begin(kText), std::end(kText) - 1);
    std::string wild = hex(text);
    wild.replace(3 * 3, 2, "??");
    std::vector<tSignature> list(4);
    list[0].Name = "zero";
    list[0].HEXSequence = wild;
    list[0].StaticAddressOnly = true;
    list[0].ModuleName = list[0].ModuleNameLower = ".exe";
    list[1].Name = "further";
    list[1].HEXSequence = hex(Bytes(text.begin() + 9, text.end()));
    list[1].Offset = 9;
    list[1].IsMinusOffset = true;
    list[1].StaticAddressOnly = true;
    list[1].ModuleName = list[1].ModuleNameLower = ".exe";
    list[2].Name = "nothing";
    list[2].HEXSequence = "?? ?? XX";
    list[3].Name = "nowhere";
    list[3].HEXSequence = "4B 6F 72 76 61 6E 74 61 00 FF FE 13 57";
    list[3].StaticAddressOnly = true;
    return list;
  }

  static constexpr char kText[] = "Korvanta zero-terminated";
  TempDir tmp;
};

TEST_F(SignatureLiveTest, AModuleAtAnotherBaseIsFoundAgain) {
  for (int run = 0; run < 2; ++run) {
    testsupport::LiveTarget target;
    start(target);
    const std::uint64_t at = target.Address("text_zero");
    ASSERT_NE(at, 0u);
    Settings.ThreadCount = run == 0 ? 1 : 3;
    // What the step shown, the next search and the settings hold stays.
    FoundCount = 1234;
    RegionTotal = 777;
    ClearScanErrorLines();
    AddScanErrorLine("shown step's line");
    std::vector<tSignature> list = signatures();
    RescanSignatures(list, run == 0);
    EXPECT_EQ(list[0].Addr, at) << "run " << run;
    EXPECT_EQ(list[1].Addr, at) << "run " << run;
    EXPECT_EQ(list[2].Addr, 0u);
    EXPECT_EQ(list[3].Addr, 0u);
    EXPECT_EQ(FoundCount, 1234u);
    EXPECT_EQ(RegionTotal, 777u);
    EXPECT_EQ(Settings.AddressType, 3);
    if (run == 0) {
      EXPECT_EQ(ScanErrorLines().size(), 1u) << "an automatic rescan keeps the shown step's lines";
    }
    EXPECT_GE(SignatureScanTimes[1], SignatureScanTimes[0]);
    EXPECT_FALSE(PassRunning());
    EXPECT_TRUE(ScanStopped) << "idle again";
    // Found ones are not searched again: a second rescan leaves them.
    list[0].HEXSequence = "00 11 22 33 44 55 66 77";
    RescanSignatures(list, false);
    EXPECT_EQ(list[0].Addr, at);
  }
}

TEST_F(SignatureLiveTest, TheFirstOfTwoAtOnePlaceTakesIt) {
  testsupport::LiveTarget target;
  start(target);
  const std::uint64_t at = target.Address("text_zero");
  std::vector<tSignature> list = signatures();
  list[1] = list[0];
  list[1].Name = "twin";
  Settings.ThreadCount = 2;
  RescanSignatures(list, false);
  EXPECT_EQ(list[0].Addr, at);
  EXPECT_NE(list[1].Addr, at);
}

TEST_F(SignatureLiveTest, RefusedWhileAPassRunsAndNothingToDoWithWildcardsOnly) {
  testsupport::LiveTarget target;
  start(target);
  std::vector<tSignature> list = signatures();
  static std::uint64_t clock = 1000;
  auto* saved = testing_hooks::RegionClock;
  testing_hooks::RegionClock = [] { return clock += 10; };
  SignatureScanTimes[0] = SignatureScanTimes[1] = 5;
  {
    TScanPassGuard running;
    ASSERT_TRUE(running.Claimed());
    RescanSignatures(list, true);
  }
  EXPECT_EQ(list[0].Addr, 0u);
  EXPECT_EQ(SignatureScanTimes[0], 5u);
  EXPECT_EQ(SignatureScanTimes[1], 5u);
  std::vector<tSignature> wild(1, list[2]);
  RescanSignatures(wild, true);
  EXPECT_EQ(wild[0].Addr, 0u);
  EXPECT_NE(SignatureScanTimes[0], 5u);
  EXPECT_EQ(SignatureScanTimes[1], SignatureScanTimes[0]) << "nothing was searched";
  testing_hooks::RegionClock = saved;
}

// Signatures spread over many small mappings, each a block too small to be
// worth a hand-over of its own: every thread count finds each at its first
// place in address order, as one thread does. Of two at one place the first
// takes it and the second the next place; a signature that ends at a
// mapping's last byte is found, the same bytes cut by a mapping's end are
// not; one searched in writable data only and moved by an offset is found
// there, never in the read-only mappings between.
TEST_F(SignatureLiveTest, ManySmallMappingsGiveTheFindingsOfOneThread) {
  testsupport::LiveTarget target;
  start(target);
  constexpr std::uint64_t kMappings = 400, kPage = 4096;
  const std::string answer = target.Command("mappings " + std::to_string(kMappings));
  ASSERT_EQ(answer.rfind("ok 0x", 0), 0u) << answer;
  const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
  auto at = [&](std::uint64_t i, std::uint64_t off) { return base + 3 * i * kPage + off; };
  auto where = [](std::uint64_t a) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(a));
    return std::string(b);
  };
  // In two halves: no buffer of the target ever holds a whole signature.
  auto plant = [&](std::uint64_t a, const Bytes& b) {
    const std::size_t half = b.size() / 2;
    ASSERT_TRUE(target.Set(where(a), Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(half))));
    ASSERT_TRUE(target.Set(where(a + half), Bytes(b.begin() + static_cast<std::ptrdiff_t>(half), b.end())));
  };
  const Bytes twice = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
  const Bytes atEnd = {0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF, 0xB0, 0xC1};
  const Bytes moved = {0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3, 0xB4, 0xC5};
  ASSERT_NO_FATAL_FAILURE(plant(at(40, 0x200), twice));
  ASSERT_NO_FATAL_FAILURE(plant(at(211, 0x3F1), twice));
  ASSERT_TRUE(target.Set(where(at(119, 2 * kPage - 4)), Bytes(atEnd.begin(), atEnd.begin() + 4)));
  ASSERT_NO_FATAL_FAILURE(plant(at(120, 2 * kPage - 8), atEnd));
  // Read-only mappings between writable ones, each holding the bytes the
  // writable-data signature looks for: the regions' signatures change from
  // one mapping to the next.
  for (std::uint64_t i = 300; i <= 310; i += 2) {
    ASSERT_NO_FATAL_FAILURE(plant(at(i, 0x41), moved));
    ASSERT_EQ(target.Command("readonly " + where(at(i, 0)) + " 8192"), "ok");
  }
  ASSERT_NO_FATAL_FAILURE(plant(at(307, 0x41), moved));
  ASSERT_NO_FATAL_FAILURE(plant(at(333, 0x41), moved));
  std::vector<tSignature> list(5);
  list[0].HEXSequence = list[1].HEXSequence = hex(twice);
  list[2].HEXSequence = hex(atEnd);
  std::string wild = hex(moved);
  wild.replace(3 * 2, 2, "??");
  list[3].HEXSequence = wild;
  list[3].Offset = 0x10;
  list[3].AreaDataReadOnly = list[3].AreaCodeWritable = list[3].AreaCodeReadOnly = false;
  list[4].HEXSequence = "4B 6F 72 76 61 6E 74 61 00 FF FE 13 57";
  const std::vector<std::uint64_t> want = {at(40, 0x200), at(211, 0x3F1), at(120, 2 * kPage - 8),
                                           at(307, 0x41) + 0x10, 0};
  for (int n = 1; n <= 4; ++n) {
    for (tSignature& s : list) s.Addr = 0;
    Settings.ThreadCount = static_cast<std::uint8_t>(n);
    RescanSignatures(list, false);
    for (std::size_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(list[i].Addr, want[i]) << "signature " << i << ", threads " << n;
  }
}

std::uint32_t g_rescanTicks = 0;
std::uint32_t rescanFixedClock() { return g_rescanTicks; }
std::uint32_t rescanSteppingClock() { return ++g_rescanTicks; }

// The rescan's progress shows its own time and speed, not the clock of the
// pass that ran minutes before it.
TEST_F(SignatureLiveTest, TheProgressShowsTheRescansOwnTimeAndSpeed) {
  testsupport::LiveTarget target;
  start(target);
  struct Case {
    const char* name;
    std::uint32_t (*clock)();
  } cases[] = {{"a clock that stands", rescanFixedClock}, {"a clock that moves a millisecond a look", rescanSteppingClock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_rescanTicks = 1000000;
    SetScanClock(c.clock);
    PassStartTick = g_rescanTicks - 411000;  // a pass 6 min 51 s ago
    std::vector<tSignature> list = signatures();
    RescanSignatures(list, false);
    const std::uint32_t took = g_rescanTicks - 1000000;
    SetScanClock(nullptr);
    ASSERT_NE(list[0].Addr, 0u);
    EXPECT_LT(took, 60000u);
    const TProgressView& view = ProgressView();
    EXPECT_NE(view.LabelTime, FinalTimeText(411000 + took));
    if (c.clock == rescanFixedClock) {
      EXPECT_EQ(view.LabelTime, FinalTimeText(0));
    } else {
      // At least a Kb in each of the few milliseconds it took.
      std::uint64_t kb = 0;
      for (char ch : view.LabelSpeed)
        if (ch >= '0' && ch <= '9') kb = kb * 10 + static_cast<std::uint64_t>(ch - '0');
      EXPECT_GT(kb, 1u) << view.LabelSpeed;
    }
  }
}

}  // namespace
