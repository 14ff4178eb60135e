#pragma once
// A table over an in-memory target: the fake source holds the values, a
// recorded address space stands for the target's modules and blocks, and the
// table's side of the ports gives its own emulator record and width.
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/emulator_map.h"
#include "core/encodings.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/testing.h"
#include "platform/registry.h"
#include "table/elem_value.h"
#include "table/freeze.h"
#include "table/table_grid.h"
#include "table_fixture.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/temp_dir.h"

using Bytes = std::vector<std::uint8_t>;

// The table's header as the table's side of the ports hands it to core.
class HeaderTable : public TableSide {
 public:
  TEmulInfo* TableEmul() override { return &TTableInfo.Emul; }
  bool TableIs64Bit() override { return TTableInfo.is64bit; }
};

// The shell's freeze-timer switch, recorded.
class TimerShell : public QueuedShell {
 public:
  std::vector<bool> freezeTimer;
  std::vector<bool> anyFrozenAtResume;
  void EnableFreezeTimer(bool on) override { freezeTimer.push_back(on); }
  void ResumeTimers() override {
    QueuedShell::ResumeTimers();
    anyFrozenAtResume.push_back(AnyFrozen);
  }
};

inline Bytes LE(std::uint64_t v, std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// The target's layout: a plain data region, a module, a block found by its
// size, the emulated machine's RAM and a heap for pointer chains.
inline constexpr std::uint64_t kData = 0x1000, kDataSize = 0x1000;
inline constexpr std::uint64_t kModule = 0x400000, kModuleSize = 0x10000;
inline constexpr std::uint64_t kBlock = 0x10000000, kBlockSize = 0x3000;
inline constexpr std::uint64_t kRam = 0x20000000, kRamSize = 0x10000;
inline constexpr std::uint64_t kHeap = 0x30000000, kHeapSize = 0x10000;

class ValueTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    InstallShellSide(&timerShell);
    plat::SetRegistryFile(plat::RegScope::User, registry.file("user.ini"));
    LoadEncodings();
    Settings.IntegerView = 0;
    Settings.HexadecimalView = 0;
    TTableInfo.is64bit = true;
    for (auto [base, size] : {std::pair{kData, kDataSize}, {kModule, kModuleSize}, {kBlock, kBlockSize},
                              {kRam, kRamSize}, {kHeap, kHeapSize}})
      mem.add(base, Bytes(size, 0));
    InstallMemorySource(&mem);
    InstallTableSide(&table);
    RecordSpace();
    // The grid's cells are global: each test starts from an empty grid.
    for (int row = 0; row < 64; ++row)
      for (int col = 0; col < 6; ++col) SetTableCell(col, row, "");
  }
  void TearDown() override {
    InstallTableSide(nullptr);
    testing_hooks::UseRecordedTargetSpace(nullptr);
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
    FreeModuleList(ModuleList);
    ResetTargetState();
    plat::SetRegistryFile(plat::RegScope::User, "");
    TableTest::TearDown();
  }

  // The target's maps as the region and module lists see them: the module
  // is an image, the block the only region of its size.
  void RecordSpace() {
    std::ostringstream maps;
    maps << std::hex << kData << '-' << kData + kDataSize << " rw-p 00000000 00:00 0\n"
         << kModule << '-' << kModule + kModuleSize << " rw-p 00000000 08:01 1001 /opt/game/game.exe\n"
         << kBlock << '-' << kBlock + kBlockSize << " rw-p 00000000 00:00 0\n"
         << kRam << '-' << kRam + kRamSize << " rw-p 00000000 00:00 0\n"
         << kHeap << '-' << kHeap + kHeapSize << " rw-p 00000000 00:00 0\n";
    space.Pid = 4242;
    space.MainExecutable = "/opt/game/game.exe";
    space.BinaryType = "64BIT";
    TargetPid = space.Pid;
    Settings.TargetObject = 0;
    Settings.OSInfo.x64 = 1;
    Settings.AreaDataWritable = Settings.AreaDataReadOnly = 1;
    Settings.AreaCodeWritable = Settings.AreaCodeReadOnly = 1;
    UseMaps(maps.str());
  }
  // The target's regions become those of this maps text, and the region
  // lists are built from them.
  void UseMaps(const std::string& maps) {
    std::vector<plat::MapsLine> lines;
    std::istringstream in(maps);
    std::string line;
    plat::MapsLine m;
    while (std::getline(in, line))
      if (plat::ParseMapsLine(line, m)) lines.push_back(m);
    space.Regions.Build(lines, plat::kUserEnd64, &Classify, nullptr);
    testing_hooks::UseRecordedTargetSpace(&space);
    BuildTargetRegionLists();
  }
  static plat::RegionSnapshot::ImageFacts Classify(void*, const plat::MapsLine& first) {
    return first.inode == 1001 ? plat::RegionSnapshot::ImageFacts{true, 0} : plat::RegionSnapshot::ImageFacts{};
  }

  // The emulated machine's addresses 0..FFFF lie at kRam.
  void UseEmulator() {
    tEmulAdress b;
    b.BegEmulAdr = 0;
    b.SizeEmul = b.SizePC = static_cast<std::uint32_t>(kRamSize);
    b.EndEmulAdr = b.SizeEmul - 1;
    b.BegPCAdr = static_cast<UIntPtr>(kRam);
    b.EndPCAdr = static_cast<UIntPtr>(kRam + kRamSize - 1);
    TTableInfo.Emul.UseEmulator = true;
    TTableInfo.Emul.FirstAdress = std::make_shared<EmulAdressList>(EmulAdressList{b});
  }

  // The test's own bytes, never among the writes the source logs for the program.
  void Put(std::uint64_t addr, const Bytes& bytes) {
    const bool logged = mem.logsWrites();
    mem.logWrites(false);
    const bool whole = mem.write(addr, bytes.data(), bytes.size()).Whole(bytes.size());
    mem.logWrites(logged);
    ASSERT_TRUE(whole);
  }
  Bytes Get(std::uint64_t addr, std::size_t n) {
    Bytes b(n);
    mem.read(addr, b.data(), n);
    return b;
  }
  std::uint64_t Get32(std::uint64_t addr) {
    const Bytes b = Get(addr, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint64_t>(b[3]) << 24;
  }

  // A chain from base through nodes in the heap: level k's pointer leads to
  // node k, whose address plus the level's offset is the next place; the
  // last place holds value. Returns the final address.
  std::uint64_t LayChain(std::uint64_t base, const std::vector<std::int32_t>& offsets, std::uint64_t nodes,
                         std::size_t width = 8) {
    std::uint64_t at = base;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const std::uint64_t node = nodes + 0x100 * k + 0x80;
      Put(at, LE(node, width));
      at = node + static_cast<std::uint64_t>(static_cast<std::int64_t>(offsets[k]));
    }
    return at;
  }

  // An entry of a type id at an address, as AddElem makes one.
  static TElem Entry(std::uint64_t addr, std::uint8_t id = 4) {
    TElem e;
    e.Addr = addr;
    e.IDtype = id;
    const SplitType split = SplitTypeId(id);
    e.IDLocalType = split.base;
    e.Reverse = split.reversed;
    e.Size = TypeSize[split.base];
    e.Encoding = 1;
    EnsureElemBuffer(e, static_cast<std::size_t>(e.Size));
    return e;
  }
  static void Chain(TElem& e, const std::vector<std::int32_t>& offsets) {
    e.IsPointer = true;
    e.PointerLevel = static_cast<std::uint8_t>(offsets.size());
    for (std::size_t k = 0; k < offsets.size(); ++k) e.Offset[static_cast<int>(k)] = offsets[k];
  }

  testsupport::FakeMemorySource mem;
  testsupport::TempDir registry{"table-value"};
  HeaderTable table;
  TimerShell timerShell;
  TAddressSpace space;
};
