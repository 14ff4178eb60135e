// The shipped emulator definitions against the live target, whose region at a
// fixed address plays the emulated machine's RAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/emulator_map.h"
#include "core/module_list.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/program_folder.h"
#include "core/region_list.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "platform/process_handle.h"
#include "tests/core/temp_program_dir.h"
#include "tests/support/live_target.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LiveTarget;

// The table's emulator record and address width, as the table would give them.
struct FakeTable : TableSide {
  // No test here sets it, so the table has no emulator record and the last search's is the one in
  // use.
  TEmulInfo* emul = nullptr;
  std::function<bool()> is64;
  TEmulInfo* TableEmul() override { return emul; }
  // Without a function the base class answers.
  bool TableIs64Bit() override { return is64 ? is64() : TableSide::TableIs64Bit(); }
};

// Runs the live target as the chosen process and opens its memory. TearDown runs even after a skip
// or a failed assertion in SetUp, so it must cope with a target that was never opened. It also has
// to clear the global pointers to fakeTable and process, which die with the fixture.
class EmulLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(target.Start()) << target.Error();
    if (target.Value("fixed") == "none") GTEST_SKIP() << "the target could not map its fixed region";
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    Settings.TargetObject = 0;
    Settings.AutoDetectEmulator = 1;
    Settings.OSInfo.x64 = sizeof(void*) == 8;
    fakeTable.is64 = [this] { return target.Number("pointer_size") == 8; };
    InstallTableSide(&fakeTable);
    // Auto-detection compares this name with the patterns of the definition file.
    process.Item.FileNameEXE = "korv_target";
    CurrentProcess = &process;
    ProcessBox().Clear();
    ProcessBox().Add("korv_target");
    ProcessBox().SelectRow(0);
  }
  void TearDown() override {
    InstallTableSide(nullptr);
    search = TEmulInfo{};
    TargetHandle.Close();
    CurrentProcess = nullptr;
    ProcessBox().Clear();
    Settings.AutoDetectEmulator = 0;
  }
  // copy_file throws if the file is already there, so one call per program folder.
  void UseShippedFile() {
    fs::copy_file(fs::path(testsupport::SourceDir()) / "data" / "korvanta.emul", EmulFileName());
  }
  // A short read is reported but does not stop the test.
  std::uint32_t ReadU32(std::uint64_t addr) {
    std::uint32_t v = 0;
    EXPECT_TRUE(TargetHandle.Read(addr, &v, 4).Whole(4)) << std::hex << addr;
    return v;
  }
  void Load(const std::string& system, const std::string& emulator) {
    search.SystemName = system;
    search.EmulatorName = emulator;
    LoadEmulSystem(search, false);
  }

  LiveTarget target;
  FakeTable fakeTable;
  AProcess process;
  TempProgramDir programDir{"emul-live", "korvanta"};
  // The global record itself: translations called with false for the table read it, so Load works
  // in place.
  TEmulInfo& search = TLastSearch.Emul;
};

TEST_F(EmulLive, ShippedFileFindsTheTestMachineAndReadsItsRam) {
  UseShippedFile();
  std::vector<std::string> systems;
  ListEmulSystems(systems);
  ASSERT_EQ(systems, std::vector<std::string>{"Korvanta Test Machine/KTM"});
  EXPECT_EQ(FindEmulSystem("Korvanta Test Machine", "no such key"), "Korvanta Test+");

  const std::uint64_t ram = target.Address("fixed");
  // The emulated RAM starts at 0, so an emulator address is the distance from the start of the
  // region.
  const std::uint64_t at = target.Address("fixed_int32") - ram;
  const auto expected = static_cast<std::uint32_t>(target.Number("fixed_int32.value"));
  Load("Korvanta Test Machine", "Korvanta Test+");
  std::uint64_t a = at;
  ASSERT_TRUE(EmulToPcAddress(a, false, false));
  EXPECT_EQ(a, target.Address("fixed_int32"));
  EXPECT_EQ(ReadU32(a), expected);
  ASSERT_TRUE(PcToEmulAddress(a, false));
  EXPECT_EQ(a, at);

  // Two PC bytes per emulator byte: the value lies at half the offset.
  Load("Korvanta Test Machine", "Korvanta Test Halved");
  // Dividing loses nothing as long as the offset is even.
  a = at / 2;
  ASSERT_TRUE(EmulToPcAddress(a, false, false));
  EXPECT_EQ(ReadU32(a), expected);

  // The RAM found by its size in the target's region map.
  TargetPid = static_cast<std::uint32_t>(target.Pid());
  search.SystemName = "Korvanta Test Machine";
  search.EmulatorName = "Korvanta Test Sized";
  // Load passes false; here true has the region lists built, for which TargetPid is set first.
  LoadEmulSystem(search, true);
  a = at;
  ASSERT_TRUE(EmulToPcAddress(a, false, false));
  EXPECT_EQ(a, target.Address("fixed_int32"));
  FreeRegionList(ScanRegions);
  FreeRegionList(MemoryMap);
  FreeModuleList(ModuleList);
  TargetPid = 0;
}

TEST_F(EmulLive, PointerChainBlockFollowsTheTarget) {
  // A block reached through the target's one-level chain: the base holds a
  // pointer, the block starts at the offset behind it.
  std::ostringstream file;
  // The chain's base goes in as hexadecimal and its offset with an h: base 5000 and offset 10
  // would read "P5000,10h". The block covers emulator addresses 1000 to 100F.
  file << "*Chain\r\nEmu;korv_target;N;ALL\r\n;Value;1000;P" << std::hex << std::uppercase
       << target.Address("chain1") << "," << target.Value("chain1.offsets") << "h;10\r\n";
  // The unnamed stream closes at the end of the statement, so the text is on disk before Load
  // reads it.
  std::ofstream(EmulFileName(), std::ios::binary) << file.str();
  Load("Chain", "Emu");
  ASSERT_TRUE(search.FirstAdress);
  EXPECT_EQ(search.FirstAdress->at(0).BegPCAdr, target.Address("chain1.address"));
  std::uint64_t a = 0x1000;
  ASSERT_TRUE(EmulToPcAddress(a, false, false));
  EXPECT_EQ(ReadU32(a), target.Number("chain1.value"));
}

}  // namespace
