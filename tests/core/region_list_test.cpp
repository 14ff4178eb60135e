// Region and module lists over recorded maps texts: no live process needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/build_width.h"
#include "core/module_list.h"
#include "core/ports.h"
#include "core/region_list.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "platform/memory_regions.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_ports.h"

namespace {

using plat::MapsLine;
using testing_hooks::RegionClock;
using testing_hooks::UseRecordedTargetSpace;

constexpr std::uint32_t kPid = 4242;

// Files with an inode from 1000 to 2999 are images; 2000..2999 of 0x4000 bytes.
plat::RegionSnapshot::ImageFacts Classify(void*, const MapsLine& first) {
  if (first.inode >= 1000 && first.inode < 2000) return {true, 0};
  if (first.inode >= 2000 && first.inode < 3000) return {true, 0x4000};
  return {};
}

std::uint64_t g_now = 100000;
std::uint64_t FakeClock() { return g_now; }

class RegionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTargetState();
    SetDefaultOptions();
    Settings.TargetObject = 0;
    Settings.GameType = 0;
    Settings.OSInfo.x64 = 1;
    Settings.AreaDataWritable = Settings.AreaDataReadOnly = 1;
    Settings.AreaCodeWritable = Settings.AreaCodeReadOnly = 1;
    Settings.AreaGuarded = 0;
    Settings.ModuleAddressing = 1;
    SignatureScanTimes[0] = SignatureScanTimes[1] = 0;
    SignatureScanTimes[2] = 60000;
    FreeModuleList(ModuleList);
  }
  void TearDown() override {
    UseRecordedTargetSpace(nullptr);
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
    FreeModuleList(ModuleList);
    // Built from a recorded space, this program's own list would name the
    // recorded libraries shared for the tests after it.
    FreeModuleList(OwnModuleList);
    ResetTargetState();
  }
  testsupport::ScopedValue<std::uint64_t (*)()> clock{RegionClock, FakeClock};

  // Records the space from maps lines and makes it the target.
  void Use(const std::string& maps, const std::string& mainExe, const std::string& type = "64BIT") {
    std::vector<MapsLine> lines;
    std::istringstream in(maps);
    std::string line;
    MapsLine m;
    while (std::getline(in, line))
      if (plat::ParseMapsLine(line, m)) lines.push_back(m);
    space_.Pid = kPid;
    space_.MainExecutable = mainExe;
    space_.BinaryType = type;
    space_.Regions.Build(lines, type == "64BIT" ? plat::kUserEnd64 : plat::kUserEnd32, Classify, nullptr);
    TargetPid = kPid;
    UseRecordedTargetSpace(&space_);
  }

  void BuildWhole(bool moduleAddressing = false, bool staticOnly = false, const std::string& filter = "",
                  bool withSystem = true, bool withShared = true) {
    BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, moduleAddressing, staticOnly, filter,
                    withSystem, withShared, true, false, false);
  }

  const TypeMapProcess* ScanAt(std::uint64_t addr) const {
    for (const auto& r : ScanRegions)
      if (r.Addr == addr) return &r;
    return nullptr;
  }

  TAddressSpace space_;
};

const char kGameMaps[] =
    "00400000-00401000 r--p 00000000 08:01 1001 /opt/game/game\n"
    "00401000-00405000 r-xp 00001000 08:01 1001 /opt/game/game\n"
    "00405000-00406000 r--p 00005000 08:01 1001 /opt/game/game\n"
    "00406000-00407000 rw-p 00006000 08:01 1001 /opt/game/game\n"
    "00407000-00409000 rw-p 00000000 00:00 0\n"
    "01000000-01100000 rw-p 00000000 00:00 0 [heap]\n"
    "70000000-70001000 r--p 00000000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70001000-70003000 r-xp 00001000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70003000-70004000 ---p 00003000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70004000-70005000 rw-p 00003000 08:01 1002 /usr/lib/x86_64-linux-gnu/libm.so.6\n"
    "70005000-70007000 rw-p 00000000 00:00 0\n"
    "70010000-70011000 rwxp 00000000 00:00 0\n"
    "70020000-70030000 ---p 00000000 00:00 0\n"
    "70030000-70031000 r--p 00000000 08:01 500 /usr/share/data.bin\n"
    "70040000-70041000 rw-s 00000000 00:05 600 /dev/dri/card0\n"
    "70050000-70051000 r--p 00000000 08:01 1003 /home/u/old.so (deleted)\n"
    "bf000000-bf021000 rw-p 00000000 00:00 0 [stack]\n"
    "bf030000-bf032000 r--p 00000000 00:00 0 [vvar]\n"
    "bf032000-bf034000 r-xp 00000000 00:00 0 [vdso]\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n";

TEST_F(RegionListTest, ClassesOfTheMapAndTheScanList) {
  Use(kGameMaps, "/opt/game/game");
  Settings.AreaCodeReadOnly = 0;  // code that cannot be written is left out of the scan
  BuildWhole();
  struct Want { std::uint64_t addr, size; char cls; bool scanned; };
  // d data writable, r data read-only, c code read-only, x code writable.
  const Want want[] = {
      {0x400000, 0x1000, 'r', true},        {0x401000, 0x4000, 'c', false},
      {0x405000, 0x1000, 'r', true},        {0x406000, 0x1000, 'd', true},
      {0x407000, 0x2000, 'd', true},        {0x1000000, 0x100000, 'd', true},
      {0x70000000, 0x1000, 'r', true},  {0x70001000, 0x2000, 'c', false},
      {0x70004000, 0x1000, 'd', true},  {0x70005000, 0x2000, 'd', true},
      {0x70010000, 0x1000, 'x', true},  {0x70030000, 0x1000, 'r', true},
      {0x70040000, 0x1000, 'd', true},  {0x70050000, 0x1000, 'r', true},
      {0xbf000000, 0x21000, 'd', true}, {0xbf032000, 0x2000, 'c', false},
  };
  ASSERT_EQ(MemoryMap.size(), std::size(want));
  std::uint64_t data = 0, code = 0;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const TypeMapProcess& r = MemoryMap[i];
    EXPECT_EQ(r.Addr, want[i].addr);
    EXPECT_EQ(r.Size, want[i].size);
    EXPECT_EQ(r.AreaDataWritable, want[i].cls == 'd');
    EXPECT_EQ(r.AreaDataReadOnly, want[i].cls == 'r');
    EXPECT_EQ(r.AreaCodeReadOnly, want[i].cls == 'c');
    EXPECT_EQ(r.AreaCodeWritable, want[i].cls == 'x');
    EXPECT_FALSE(r.AreaGuarded);
    EXPECT_EQ(ScanAt(r.Addr) != nullptr, want[i].scanned);
    (want[i].cls == 'd' || want[i].cls == 'r' ? data : code) += want[i].size;
  }
  EXPECT_EQ(DataBytes, data);
  EXPECT_EQ(CodeBytes, code);
  EXPECT_EQ(ListsPid, kPid);
  // The walk met every record up to the end of the user space once.
  EXPECT_EQ(RegionQueries, space_.Regions.Records().size() - 1);  // [vsyscall] lies beyond
  std::uint64_t total = 0;
  for (const auto& r : ScanRegions) total += r.Size;
  EXPECT_EQ(RegionCount, ScanRegions.size());
  EXPECT_EQ(RegionTotal, total);
}

// A library whose bss the system merged with the anonymous memory after it:
// the snapshot cuts that mapping at the image's end.
const char kMergedBssMaps[] =
    "00400000-00401000 r--p 00000000 08:01 1001 /opt/game/game\n"
    "10000000-10001000 r--p 00000000 08:01 2001 /usr/lib/libz.so\n"
    "10001000-10002000 r-xp 00001000 08:01 2001 /usr/lib/libz.so\n"
    "10002000-10003000 rw-p 00002000 08:01 2001 /usr/lib/libz.so\n"
    "10003000-10008000 rw-p 00000000 00:00 0\n"
    "10008000-10009000 rw-p 00000000 00:00 0\n"  // a mapping of its own beside it
    "10009000-1000a000 -w-p 00000000 00:00 0\n"
    "1000a000-1000b000 --xp 00000000 00:00 0\n";

TEST_F(RegionListTest, OneMappingCutAtAnImageEndIsScannedWhole) {
  Use(kMergedBssMaps, "/opt/game/game");
  struct Case {
    bool moduleAddressing, staticOnly;
    std::uint64_t bssScanSize;  // the scan region from the bss on
  } cases[] = {{false, false, 0x5000}, {true, false, 0x5000}, {false, true, 0x1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moduleAddressing * 2 + c.staticOnly);
    BuildWhole(c.moduleAddressing, c.staticOnly);
    // The map keeps the image and the memory after it apart.
    const TypeMapProcess* bss = nullptr;
    const TypeMapProcess* after = nullptr;
    for (const auto& r : MemoryMap) {
      if (r.Addr == 0x10003000) bss = &r;
      if (r.Addr == 0x10004000) after = &r;
    }
    ASSERT_TRUE(bss);
    EXPECT_EQ(bss->Size, 0x1000u);
    EXPECT_EQ(bss->MBI.Type, plat::MEM_IMAGE);
    if (!c.staticOnly) {  // static-only leaves memory of no module out of the map too
      ASSERT_TRUE(after);
      EXPECT_EQ(after->Size, 0x4000u);
      EXPECT_EQ(after->MBI.Type, plat::MEM_PRIVATE);
    }
    // The pass reads across the cut.
    const TypeMapProcess* scan = ScanAt(0x10003000);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->Size, c.bssScanSize);
    EXPECT_EQ(ScanAt(0x10004000), nullptr);
    if (c.moduleAddressing) {
      EXPECT_EQ(scan->FileName, "libz.so");
    }
    // Separate mappings stay separate regions.
    EXPECT_EQ(ScanAt(0x10002000) != nullptr, true);
    EXPECT_EQ(ScanAt(0x10002000)->Size, 0x1000u);
    if (!c.staticOnly) {
      ASSERT_NE(ScanAt(0x10008000), nullptr);
      EXPECT_EQ(ScanAt(0x10008000)->Size, 0x1000u);
    }
    std::uint64_t total = 0;
    for (const auto& r : ScanRegions) total += r.Size;
    EXPECT_EQ(RegionTotal, total);
    EXPECT_EQ(RegionCount, ScanRegions.size());
  }
}

TEST_F(RegionListTest, MemoryThatCannotBeReadIsNotScanned) {
  Use(kMergedBssMaps, "/opt/game/game");
  BuildWhole();
  // Write-only: no readable class at all.
  EXPECT_EQ(ScanAt(0x10009000), nullptr);
  for (const auto& r : MemoryMap) EXPECT_NE(r.Addr, 0x10009000u);
  // Execute-only: code of the map, but no pass reads it.
  EXPECT_EQ(ScanAt(0x1000a000), nullptr);
  bool mapped = false;
  for (const auto& r : MemoryMap)
    if (r.Addr == 0x1000a000) mapped = r.AreaCodeReadOnly;
  EXPECT_TRUE(mapped);
}

TEST_F(RegionListTest, LibraryWithGapDataAndBssIsOneModule) {
  Use(kGameMaps, "/opt/game/game");
  BuildModuleList(ModuleList, kPid, true);
  ASSERT_EQ(ModuleList.Count(), 3u);
  const TModuleElem& game = ModuleList.At(0);
  EXPECT_EQ(game.Addr, 0x400000u);
  EXPECT_EQ(game.Size, 0x9000u);  // with its bss
  EXPECT_EQ(game.Name, "game");
  EXPECT_EQ(MainModule, &game);
  EXPECT_FALSE(game.IsSystem);
  const TModuleElem& libm = ModuleList.At(1);
  EXPECT_EQ(libm.Addr, 0x70000000u);
  EXPECT_EQ(libm.Size, 0x7000u);  // text, gap, data and bss
  EXPECT_EQ(libm.FileName, "/usr/lib/x86_64-linux-gnu/libm.so.6");
  EXPECT_EQ(libm.NameLOWER, "libm.so.6");
  EXPECT_TRUE(libm.IsSystem);
  EXPECT_EQ(ModuleList.At(2).FileName, "/home/u/old.so");  // deleted files keep their name

  std::uint64_t base = 0;
  bool sys = false, shared = true;
  std::uint32_t number = 0;
  EXPECT_EQ(ModuleNameAtAddress(ModuleList, 0x70006fff, base, sys, shared, true, number), "libm.so.6");
  EXPECT_EQ(base, 0x70000000u);
  EXPECT_EQ(number, 2u);
  EXPECT_TRUE(sys);
  EXPECT_FALSE(shared);
  EXPECT_EQ(ModuleNameAtAddress(ModuleList, 0x70007000, base, sys, shared, true), "");
  EXPECT_EQ(base, 0u);
}

TEST_F(RegionListTest, ModuleAddressingAndStaticOnly) {
  Use(kGameMaps, "/opt/game/game");
  BuildWhole(true, true);
  // Only regions inside modules, each with its module's number and base.
  ASSERT_FALSE(ScanRegions.empty());
  for (const auto& r : ScanRegions) {
    SCOPED_TRACE(r.Addr);
    EXPECT_TRUE(r.StaticAddress);
    EXPECT_NE(r.Num, 0u);
    EXPECT_EQ(r.AddrModule, ModuleList.At(r.Num - 1).Addr);
    EXPECT_EQ(r.FileName, ModuleList.At(r.Num - 1).Name);
  }
  EXPECT_NE(ScanAt(0x407000), nullptr);  // the executable's bss
  EXPECT_EQ(ScanAt(0x1000000), nullptr);  // the heap is no module
  EXPECT_TRUE(RegionsStaticOnly);

  // The main executable only, however it is named.
  BuildWhole(false, true, ".EXE");
  ASSERT_FALSE(ScanRegions.empty());
  for (const auto& r : ScanRegions) EXPECT_EQ(r.FileName, "game");
  // A module by name.
  BuildWhole(false, true, "libm.so.6");
  ASSERT_EQ(ScanRegions.size(), 4u);  // all of it but the gap without access
  // Without system modules.
  BuildWhole(false, false, "", false, true);
  for (const auto& r : ScanRegions) EXPECT_NE(r.FileName, "libm.so.6");
  EXPECT_NE(ScanAt(0x1000000), nullptr);
}

TEST_F(RegionListTest, LibraryOfThisProgramIsShared) {
  // The own list tells images by their headers in present pages; under the
  // emulator this process's page map is the emulator's, of other addresses.
  if (testsupport::RunningEmulated()) GTEST_SKIP() << testsupport::kNoI386Kernel;
  // A library this test program has loaded, by its path in our own maps.
  std::ifstream self("/proc/self/maps");
  std::string line, lib;
  MapsLine m;
  while (std::getline(self, line))
    if (plat::ParseMapsLine(line, m) && m.offset == 0 && m.path.find("libc.so") != std::string::npos) lib = m.path;
  ASSERT_FALSE(lib.empty());
  Use("00400000-00401000 r-xp 00000000 08:01 1001 /opt/game/game\n"
      "70000000-70002000 r-xp 00000000 08:01 1005 " + lib + "\n",
      "/opt/game/game");
  BuildWhole(false, false, "", true, false);  // shared areas left out: the own list is built
  ASSERT_FALSE(OwnModuleList.Empty());
  ASSERT_EQ(ModuleList.Count(), 2u);
  EXPECT_TRUE(ModuleList.At(1).IsShared);
  EXPECT_FALSE(ModuleList.At(0).IsShared);
  ASSERT_EQ(ScanRegions.size(), 1u);
  EXPECT_EQ(ScanRegions[0].Addr, 0x400000u);
}

TEST_F(RegionListTest, WineImagesKeepTheirWindowsNames) {
  Use("00400000-00401000 r--p 00000000 08:01 1010 /home/u/.wine/drive_c/Games/Game.exe\n"
      "00401000-00480000 r-xp 00001000 08:01 1010 /home/u/.wine/drive_c/Games/Game.exe\n"
      "7b000000-7b010000 r-xp 00000000 08:01 1011 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll\n"
      "7c000000-7c001000 r-xp 00000000 08:01 1012 /home/u/.wine/drive_c/windows/system32/d3d9.dll\n"
      "7d000000-7d001000 r-xp 00000000 08:01 1013 /home/u/.wine/drive_c/windows/system32/setup.exe\n",
      "/home/u/.wine/drive_c/Games/Game.exe");
  BuildModuleList(ModuleList, kPid, true);
  ASSERT_EQ(ModuleList.Count(), 4u);
  ASSERT_NE(MainModule, nullptr);
  EXPECT_EQ(MainModule->Name, "Game.exe");
  EXPECT_EQ(MainModule->NameLOWER, "game.exe");
  EXPECT_EQ(MainModule->Size, 0x80000u);
  EXPECT_FALSE(MainModule->IsSystem);
  EXPECT_TRUE(ModuleList.At(1).IsSystem);
  EXPECT_TRUE(ModuleList.At(2).IsSystem);
  EXPECT_FALSE(ModuleList.At(3).IsSystem);  // an executable never is
}

TEST_F(RegionListTest, LimitOfTheWalk) {
  // The limit of a 32-bit target, and of every target in the i386 build.
  const std::uint64_t limit = 0xFFFFFFFFull;
  const std::uint64_t straddling = limit + 1 - 0x100000;
  char maps[300];
  std::snprintf(maps, sizeof maps,
                "00010000-00011000 rw-p 00000000 00:00 0\n"
                "%llx-%llx rw-p 00000000 00:00 0\n"
                "200000000-200001000 rw-p 00000000 00:00 0\n",
                static_cast<unsigned long long>(straddling), static_cast<unsigned long long>(limit + 1 + 0x10000));
  Use(maps, "/bin/x");
  Settings.GameType = 2;
  BuildWhole();
  ASSERT_EQ(ScanRegions.size(), 2u);
  EXPECT_EQ(ScanRegions[1].Addr, straddling);
  EXPECT_EQ(ScanRegions[1].Size, limit - straddling);  // cut at the limit
  ASSERT_EQ(MemoryMap.size(), 2u);
  EXPECT_EQ(MemoryMap[1].Size, 0x110000u);  // whole in the map

  if (kBuild64) {
    // A custom range whose end lies above the limit extends the walk.
    Settings.RangeFrom = 0;
    Settings.RangeTo = static_cast<UIntPtr>(0x2FFFFFFFFull);
    BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeCustom, false, false, "", true, true, false, false,
                    false);
    ASSERT_EQ(ScanRegions.size(), 3u);
    EXPECT_EQ(ScanRegions[1].Size, 0x110000u);
    EXPECT_EQ(ScanRegions[2].Addr, 0x200000000u);
  }

  // A 64-bit target goes on to the end of its user space (not in the i386 build).
  Settings.GameType = 0;
  BuildWhole();
  EXPECT_EQ(ScanRegions.size(), kBuild64 ? 3u : 2u);
}

TEST_F(RegionListTest, HugeMappings) {
  // 3 GiB below 4 GiB for both builds; 1 TiB higher up for the 64-bit one.
  Use("10000000-d0000000 rw-p 00000000 00:00 0\n"
      "100000000000-110000000000 r--p 00000000 00:00 0\n",
      "/bin/x");
  BuildWhole();
  ASSERT_GE(MemoryMap.size(), 1u);
  EXPECT_EQ(MemoryMap[0].Size, 0xC0000000ull);
  if (kBuild64) {
    ASSERT_EQ(MemoryMap.size(), 2u);
    EXPECT_EQ(MemoryMap[1].Size, 0x10000000000ull);
    EXPECT_EQ(DataBytes, 0xC0000000ull + 0x10000000000ull);
    EXPECT_EQ(RegionTotal, DataBytes);
  }
  std::uint64_t size = 0, base = 0, offset = 0;
  EXPECT_EQ(AddressToBlock(0xCFFFFFFF, size, base, offset, false), 1);
  EXPECT_EQ(offset, 0xBFFFFFFFull);
}

TEST_F(RegionListTest, CustomRangeCases) {
  Use("00100000-00110000 rw-p 00000000 00:00 0\n"
      "00200000-00210000 rw-p 00000000 00:00 0\n"
      "00300000-00310000 rw-p 00000000 00:00 0\n",
      "/bin/x");
  Settings.RangeFrom = 0x108000;  // F inside the first region
  Settings.RangeTo = 0x304000;    // T inside the third; the second lies inside the range
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeCustom, false, false, "", true, true, false, false, false);
  ASSERT_EQ(ScanRegions.size(), 3u);
  EXPECT_EQ(ScanRegions[0].Addr, 0x108000u);
  EXPECT_EQ(ScanRegions[0].Size, 0x8000u);
  EXPECT_EQ(ScanRegions[1].Addr, 0x200000u);
  EXPECT_EQ(ScanRegions[1].Size, 0x10000u);
  EXPECT_EQ(ScanRegions[2].Addr, 0x300000u);
  EXPECT_EQ(ScanRegions[2].Size, 0x4001u);
  // A range inside one region.
  Settings.RangeFrom = 0x201000;
  Settings.RangeTo = 0x201fff;
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeCustom, false, false, "", true, true, false, false, false);
  ASSERT_EQ(ScanRegions.size(), 1u);
  EXPECT_EQ(ScanRegions[0].Addr, 0x201000u);
  EXPECT_EQ(ScanRegions[0].Size, 0x1000u);
  EXPECT_EQ(MemoryMap.size(), 3u);  // the map stays whole
}

TEST_F(RegionListTest, BlocksBySize) {
  Use("00100000-00110000 rw-p 00000000 00:00 0\n"
      "00200000-00220000 rw-p 00000000 00:00 0\n"
      "00300000-00310000 rw-p 00000000 00:00 0\n",
      "/bin/x");
  BuildWhole();
  std::uint64_t base = 0, address = 0, size = 0, offset = 0;
  EXPECT_EQ(BlockToAddress(0x10, 0x10000, base, address, true), 1);
  EXPECT_EQ(base, 0x100000u);
  EXPECT_EQ(address, 0x100010u);
  EXPECT_EQ(BlockToAddress(0x10, 0x10000, base, address, false), 2);
  EXPECT_EQ(base, 0x100000u);
  EXPECT_EQ(BlockToAddress(0x10, 0x30000, base, address, false), 0);

  EXPECT_EQ(AddressToBlock(0x21ffff, size, base, offset, false), 1);  // a size no other region has
  EXPECT_EQ(size, 0x20000u);
  EXPECT_EQ(base, 0x200000u);
  EXPECT_EQ(offset, 0x1ffffu);
  EXPECT_EQ(AddressToBlock(0x300004, size, base, offset, false), 2);
  EXPECT_EQ(AddressToBlock(0x300004, size, base, offset, true), 1);
  EXPECT_EQ(AddressToBlock(0x400000, size, base, offset, false), 0);

  // The second block of that size by number.
  const std::uint32_t values[3] = {2, 0, 0};
  std::uint64_t at = 0x20;
  EXPECT_TRUE(FindSizedBlock(at, 0x10000, 1, values, false, true));
  EXPECT_EQ(at, 0x300000u);
  const std::uint32_t third[3] = {3, 0, 0};
  at = 0x20;
  EXPECT_FALSE(FindSizedBlock(at, 0x10000, 1, third, false, true));
  EXPECT_EQ(at, 0u);
}

TEST_F(RegionListTest, MapIsTakenAgainAfterAPause) {
  Use("00100000-00110000 rw-p 00000000 00:00 0\n", "/bin/x");
  BuildWhole();
  std::uint64_t base = 0, address = 0;
  EXPECT_EQ(BlockToAddress(0, 0x10000, base, address, false), 1);
  // The target maps a second block of that size.
  Use("00100000-00110000 rw-p 00000000 00:00 0\n00500000-00510000 rw-p 00000000 00:00 0\n", "/bin/x");
  g_now += 1000;
  EXPECT_EQ(BlockToAddress(0, 0x10000, base, address, false), 1);  // no pause: the old map
  g_now += 5000;
  EXPECT_EQ(BlockToAddress(0, 0x10000, base, address, false), 1);  // this call rebuilds after answering
  EXPECT_EQ(BlockToAddress(0, 0x10000, base, address, false), 2);
}

TEST_F(RegionListTest, RegionEndFromTheCursor) {
  Use("00100000-00110000 rw-p 00000000 00:00 0\n"
      "00110000-00120000 r--p 00000000 00:00 0\n"
      "00200000-00210000 rw-p 00000000 00:00 0\n",
      "/bin/x");
  BuildWhole();
  EXPECT_EQ(RegionEnd(0x100010, false), 0x110000u);
  ASSERT_NE(RegionEndCursor, nullptr);
  EXPECT_EQ(RegionEndCursor->Addr, 0x100000u);
  EXPECT_EQ(RegionEnd(0x200000, true), 0x210000u);
  EXPECT_EQ(RegionEnd(0x100000, true), 0x110000u);  // behind the cursor: asked of the target
  EXPECT_EQ(RegionEndCursor, nullptr);
  EXPECT_EQ(RegionEnd(0x150000, false), 0x200000u);  // a free gap ends at the next region
  FreeRegionList(MemoryMap);
  EXPECT_EQ(RegionEndCursor, nullptr);
}

TEST_F(RegionListTest, RenamedExecutableFindsTheMainModule) {
  Use(kGameMaps, "/opt/game/game");
  std::uint64_t base = 0, address = 0;
  EXPECT_EQ(FindModuleBase(0x10, "libm.so.6", base, address), 2u);
  EXPECT_EQ(address, 0x70000010u);
  // A table made when the game's file had another name.
  EXPECT_EQ(FindModuleBase(0x10, "game-1.2", base, address), 1u);
  EXPECT_EQ(base, 0x400000u);
  EXPECT_EQ(address, 0x400010u);
  EXPECT_EQ(FindModuleBase(0x10, "oldgame.exe", base, address), 1u);
  EXPECT_EQ(FindModuleBase(0x10, "libgone.so.1", base, address), 0u);

  std::string name;
  std::uint64_t offset = 0;
  EXPECT_EQ(AddressToModule(0x70004010, name, base, offset), 2u);
  EXPECT_EQ(name, "libm.so.6");
  EXPECT_EQ(offset, 0x4010u);
  EXPECT_EQ(AddressToModule(0x1000000, name, base, offset), 0u);
}

TEST_F(RegionListTest, SignaturesComeFirst) {
  Use(kGameMaps, "/opt/game/game");
  // The table's signatures, and a rescan that finds the one not found.
  struct Table : TableSide {
    int rescans = 0;
    std::vector<TSignatureRef> sigs = {{"Player", "player", 0, 0x100}};
    std::vector<TSignatureRef> Signatures() override { return sigs; }
    void RescanSignatures(bool) override {
      ++rescans;
      sigs[0].Addr = 0x1000000;
      SignatureScanTimes[0] = static_cast<std::uint32_t>(g_now);
      SignatureScanTimes[1] = static_cast<std::uint32_t>(g_now);
    }
  } table;
  int& rescans = table.rescans;
  std::vector<TSignatureRef>& sigs = table.sigs;
  testsupport::ScopedTableSide tableGuard(&table);
  std::uint64_t base = 0, address = 0;
  // Not found yet: one rescan finds it.
  EXPECT_EQ(FindModuleBase(8, "player", base, address), 1u);
  EXPECT_EQ(rescans, 1);
  EXPECT_EQ(address, 0x1000008u);
  std::string name;
  std::uint64_t offset = 0;
  EXPECT_EQ(AddressToModule(0x1000010, name, base, offset), 1u);
  EXPECT_EQ(name, "Player");
  EXPECT_EQ(offset, 0x10u);
  // Lost again: no rescan before the interval has passed.
  // Lost again: no rescan before the interval has passed, and a signature's
  // name never stands for the main executable.
  sigs[0].Addr = 0;
  g_now += 1000;
  EXPECT_EQ(FindModuleBase(8, "player", base, address), 0u);
  EXPECT_EQ(rescans, 1);
  g_now += 60000;
  EXPECT_EQ(FindModuleBase(8, "player", base, address), 1u);
  EXPECT_EQ(rescans, 2);
}

TEST_F(RegionListTest, ManyModulesAllListed) {
  std::string maps;
  char line[160];
  for (int i = 0; i < 700; ++i) {
    std::snprintf(line, sizeof line, "%llx-%llx r-xp 00000000 08:01 %d /usr/lib/lib%d.so\n",
                  0x10000000ull + 0x10000ull * i, 0x10000000ull + 0x10000ull * i + 0x2000, 1100 + i, i);
    maps += line;
  }
  Use(maps, "/bin/x");
  BuildModuleList(ModuleList, kPid, true);
  EXPECT_EQ(ModuleList.Count(), 700u);
  BuildWhole(true);
  EXPECT_EQ(ModuleList.Count(), 700u);
  EXPECT_EQ(ScanRegions.back().Num, 700u);
}

TEST_F(RegionListTest, NoTargetNoLists) {
  UseRecordedTargetSpace(nullptr);
  BuildWhole();
  EXPECT_TRUE(ScanRegions.empty());
  EXPECT_TRUE(MemoryMap.empty());
  std::uint64_t base = 0, address = 0;
  EXPECT_EQ(BlockToAddress(0, 0x1000, base, address, false), 0);
  EXPECT_EQ(FindModuleBase(0, "x", base, address), 0u);
}

}  // namespace
