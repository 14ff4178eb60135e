// Emulator definition files: reading, listing, detection, loading and the
// translations, on small files written into a temporary program folder.
#include "core/emulator_map.h"
#include "core/pass_gate.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

#include "core/convert_error.h"
#include "core/emulator_exe_names.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/target_state.h"
#include "tests/core/temp_program_dir.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"

namespace {

namespace fs = std::filesystem;

// The table's emulator record and address width, as the table would give them.
struct FakeTable : TableSide {
  TEmulInfo* emul = nullptr;
  std::function<bool()> is64;
  TEmulInfo* TableEmul() override { return emul; }
  bool TableIs64Bit() override { return is64 ? is64() : TableSide::TableIs64Bit(); }
};

// Gives each test a program folder of its own and two emulator records: table, reached through the
// installed FakeTable, and search, which is the global record of the last search. A test writes a
// definition file with Write, names the running executable with SetExe and then lists or loads.
// stateBack is the first member, so it is destroyed after the others.
class EmulFile : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    Settings.AutoDetectEmulator = 0;
    Settings.TargetObject = 0;
    SetPassGateRunning(false);
    LastWasDump = false;
    fakeTable.emul = &table;
    InstallTableSide(&fakeTable);
    search = TEmulInfo{};
    SetExe("");
    RegionsStaticOnly = false;
  }
  void TearDown() override {
    SetPassGateRunning(false);
    LastWasDump = false;
    InstallTableSide(nullptr);
    search = TEmulInfo{};
    TargetHandle.Close();
    SetExe("");
  }
  // The chosen process and its row in the process box; none for "".
  void SetExe(const std::string& name) {
    process.Item.FileNameEXE = name;
    CurrentProcess = name.empty() ? nullptr : &process;
    ProcessBox().Clear();
    ProcessBox().Add(name);
    ProcessBox().SelectRow(name.empty() ? -1 : 0);
  }
  // Writes the definition file with CR LF line ends.
  void Write(const std::vector<std::string>& lines) {
    // Binary mode keeps the CR LF as written. Opening truncates, so a second Write in a test
    // replaces the file.
    std::ofstream out(EmulFileName(), std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }
  std::vector<std::string> Systems() {
    std::vector<std::string> items;
    ListEmulSystems(items);
    return items;
  }
  std::vector<std::string> Emulators(const std::string& system) {
    std::vector<std::string> items;
    ListSystemEmulators(items, system);
    // Listing also fills the global EmulatorKeys, one key per name at the same index.
    EXPECT_EQ(items.size(), EmulatorKeys.size());
    return items;
  }
  TEmulInfo Load(const std::string& system, const std::string& emulator) {
    TEmulInfo info;
    info.SystemName = system;
    info.EmulatorName = emulator;
    // With false the region lists are not rebuilt; tests that need them call LoadEmulSystem
    // themselves.
    LoadEmulSystem(info, false);
    return info;
  }
  static const tEmulAdress& Block(const TEmulInfo& info, std::size_t i) { return info.FirstAdress->at(i); }
  static std::size_t Count(const TEmulInfo& info) { return info.FirstAdress ? info.FirstAdress->size() : 0; }

  TempProgramDir programDir{"emul", "korvanta"};
  AProcess process;
  TEmulInfo table;
  FakeTable fakeTable;
  TEmulInfo& search = TLastSearch.Emul;
};

using Strings = std::vector<std::string>;

TEST_F(EmulFile, MissingFileListsAndLoadsNothing) {
  EXPECT_TRUE(Systems().empty());
  EXPECT_TRUE(Emulators("NES").empty());
  EXPECT_EQ(FindEmulSystem("NES", "abc"), "");
  TEmulInfo info = Load("NES", "Emu");
  EXPECT_EQ(Count(info), 0u);
  EXPECT_EQ(info.Reverse, 3);
}

// A head runs until the next "*" line. The bare "*" ends the NES section without starting a listed
// one, so Lost belongs to no system, just like the line before the first head.
TEST_F(EmulFile, HeadsCommentsAndSections) {
  Write({"Stray;x.exe;N;ALL  // before the first head: never listed",
         "*NES/Famicom   // the head's comment",
         "// a comment line",
         "Emu A;emu.exe;N;ALL",
         ";RAM;0;1000;800",
         "*",
         "Lost;lost.exe",
         "* SNES ",
         "Emu B;snes*.exe;R;ALL"});
  EXPECT_EQ(Systems(), (Strings{"NES/Famicom", "SNES"}));
  // A system is found by its whole head or by the part before the slash, with blanks around the
  // name ignored; the part after the slash alone does not find it.
  EXPECT_EQ(Emulators("NES/Famicom"), (Strings{"Emu A"}));
  EXPECT_EQ(Emulators(" NES "), (Strings{"Emu A"}));
  EXPECT_TRUE(Emulators("NES/").empty());
  EXPECT_TRUE(Emulators("Famicom").empty());
  EXPECT_TRUE(Emulators("Nes").empty());  // exact case
  EXPECT_EQ(Emulators("SNES"), (Strings{"Emu B"}));
  EXPECT_TRUE(Emulators("").empty());
}

// With the option on, an emulator is listed if its pattern fits the executable's name, whatever
// the letter case, and a system if one of its emulators fits. SNES has two that fit but appears
// once.
TEST_F(EmulFile, AutoDetectionListsOnlyMatchingSystemsAndEmulators) {
  Write({"*NES", "Nes Emu;nesemu.exe;N;ALL", "*SNES", "Other;other.exe;;ALL", "Snes Emu;snes*.exe;N;ALL",
         "Second;snes9x.exe;N;ALL", "*GB", "Any;*;N;ALL"});
  Settings.AutoDetectEmulator = 1;
  SetExe("SNES9X.EXE");
  EXPECT_EQ(Systems(), (Strings{"SNES", "GB"}));  // each head once
  EXPECT_EQ(Emulators("SNES"), (Strings{"Snes Emu", "Second"}));
  // A Linux build of the emulator has no ".exe".
  SetExe("snes9x");
  EXPECT_EQ(Emulators("SNES"), (Strings{"Snes Emu", "Second"}));
  // No process chosen: only "*" matches the empty name.
  SetExe("");
  EXPECT_EQ(Systems(), (Strings{"GB"}));
  Settings.AutoDetectEmulator = 0;
  EXPECT_EQ(Emulators("SNES"), (Strings{"Other", "Snes Emu", "Second"}));
}

TEST(EmulPattern, Rules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"snes*.exe", "snes9x.exe", true}, {"snes*.exe", "snes.exe", true}, {"snes*.exe", "zsnes.exe", false},
      {"a*a", "a", false},               {"a*a", "aa", true},             {"a*b*c", "axb*c", true},
      {"emu??.exe", "emu64.exe", true},  {"emu??.exe", "emu6.exe", false}, {"emu.exe", "emu.exe", true},
      {"emu.exe", "emu.ex", false},      {"*", "anything", true},         {"*", "", true},
      {"", "", true},                    {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EmulPatternMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A third field of one letter gives the byte order in either case: N is 0, R is 1, A is 2, and
// without one of them it is 3. The field after the letter is the key.
TEST_F(EmulFile, LetterAndKey) {
  Write({"*S", "E1;emu.exe;R", "E2;emu.exe;r;ALL", "E3;emu.exe;ALL", "E4;emu.exe;", "E5;emu.exe;A;0123abcd",
         "E6;emu.exe;n", "E7;emu.exe;x;ALL", "E8;emu.exe;;ALL", "E9;emu.exe", "E10"});
  EXPECT_EQ(Emulators("S"), (Strings{"E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "E9"}));
  // E3 has no letter, so its third field is the key. E7's unknown letter is dropped, while E8's
  // empty field stays in the key as ";ALL". E10 lacks a pattern and is not listed, so there are
  // nine keys.
  EXPECT_EQ(EmulatorKeys, (Strings{"", "ALL", "ALL", "", "0123abcd", "", "ALL", ";ALL", ""}));
  const std::map<std::string, int> reverse = {{"E1", 1}, {"E2", 1}, {"E3", 3}, {"E4", 3}, {"E5", 2},
                                              {"E6", 0}, {"E7", 3}, {"E8", 3}, {"E9", 3}, {"E10", 3}};
  for (const auto& [name, r] : reverse) EXPECT_EQ(Load("S", name).Reverse, r) << name;
}

TEST_F(EmulFile, ListedNamesAreTrimmedSoTheyLoad) {
  Write({"*S", "  Emu One ;emu.exe;N;ALL", ";RAM;0;1000;10"});
  EXPECT_EQ(Emulators("S"), (Strings{"Emu One"}));
  EXPECT_EQ(Count(Load("S", Emulators("S")[0])), 1u);
}

// Order of choice: an emulator whose key equals the given one, whatever its pattern; then a
// fitting one whose name ends in "+"; then the last that fits. For emu.exe the patterns of Emu A,
// Emu B+ and Emu C fit, so B+ wins over the later C, and C wins over A once B+ is gone.
TEST_F(EmulFile, AutoDetectionPrefersKeyThenPlusThenLast) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  Write({"*S", "Emu A;emu*.exe;N;ALL", "Emu B+;emu.exe;N;ALL", "Emu C;e*;N;ALL", "Other;other.exe;N;ALL"});
  SetExe("emu.exe");
  EXPECT_EQ(FindEmulSystem("S", "ffff"), "Emu B+");
  SetExe("emu");  // the Linux build
  EXPECT_EQ(FindEmulSystem("S", "ffff"), "Emu B+");
  Write({"*S", "Emu A;emu*.exe;N;ALL", "Emu C;e*;N;ALL", "Other;other.exe;N;ALL"});
  EXPECT_EQ(FindEmulSystem("S", "ffff"), "Emu C");
  Write({"*S", "Emu A;emu*.exe;N;ALL", "Emu B+;emu.exe;N;ALL", "By key;nothing.exe;N;" + md5});
  EXPECT_EQ(FindEmulSystem("S", md5), "By key");
  SetExe("");
  EXPECT_EQ(FindEmulSystem("S", md5), "By key");
  EXPECT_EQ(FindEmulSystem("S", "ffff"), "");  // no executable: no pattern match
}

// RedetectEmulator returns true when it has replaced the record's emulator by another of the same
// system. Finding the same emulator, or one without blocks, leaves the record as it was.
// UseEmulator is carried over.
TEST_F(EmulFile, NewTargetTakesTheEmulatorThatRunsTheSystemNow) {
  Write({"*S", "Old;old.exe;N;ALL", ";RAM;0;1000;10", "New;new*;R;ALL", ";RAM;0;2000;10", "Empty;empty;N;ALL"});
  table = Load("S", "Old");
  table.UseEmulator = true;
  // Both records now hold the same block list; the switch must give table a new one rather than
  // change this one.
  search = table;
  SetExe("old.exe");
  EXPECT_FALSE(RedetectEmulator(table, "md5"));  // the same emulator
  SetExe("empty");
  EXPECT_FALSE(RedetectEmulator(table, "md5"));  // no blocks: kept
  EXPECT_EQ(table.EmulatorName, "Old");
  SetExe("new64");
  EXPECT_TRUE(RedetectEmulator(table, "md5"));
  EXPECT_EQ(table.EmulatorName, "New");
  EXPECT_EQ(table.SystemName, "S");
  EXPECT_TRUE(table.UseEmulator);
  EXPECT_EQ(table.Reverse, 1);
  EXPECT_EQ(Block(table, 0).BegPCAdr, 0x2000u);
  EXPECT_EQ(Block(search, 0).BegPCAdr, 0x1000u);  // the last search keeps its list
}

// A block line holds name, emulator address, PC place and size, the numbers in hexadecimal. Blank
// lines and comments do not end the emulator's list, but the next emulator line does: Lost belongs
// to Next, which leaves five blocks.
TEST_F(EmulFile, BlockLinesFieldsAndScale) {
  Write({"*S", "Emu;emu.exe;N;ALL", "", "// blocks follow", "  ;RAM;7E0000;100/2*4;800  // scaled", "",
         ";ROM;0;400000;0", ";Zero;10;00000000;10", ";Multi;20;1000*2;8", ";Div;30;2000/3;8", "Next;x.exe",
         ";Lost;0;0;10"});
  const TEmulInfo info = Load("S", "Emu");
  ASSERT_EQ(Count(info), 5u);
  const tEmulAdress& ram = Block(info, 0);
  EXPECT_EQ(ram.Name, "RAM");
  EXPECT_EQ(ram.BegEmulAdr, 0x7E0000u);
  EXPECT_EQ(ram.DivideAddr, 2);
  EXPECT_EQ(ram.MultiAddr, 4);
  EXPECT_EQ(ram.BegPCAdr, 0x100u);
  EXPECT_EQ(ram.PointerAddr, 0x100u);
  EXPECT_EQ(ram.SizeEmul, 0x800u);
  // 0x800 emulator bytes times 2, divided by 4.
  EXPECT_EQ(ram.SizePC, 0x400u);
  EXPECT_EQ(ram.EndEmulAdr, 0x7E07FFu);
  EXPECT_EQ(ram.EndPCAdr, 0x4FFu);
  EXPECT_FALSE(ram.IsZero);
  const tEmulAdress& rom = Block(info, 1);
  EXPECT_EQ(rom.SizeEmul, 1u);  // size 0 counts as 1
  EXPECT_EQ(rom.EndEmulAdr, 0u);
  EXPECT_EQ(rom.EndPCAdr, 0x400000u);
  EXPECT_TRUE(Block(info, 2).IsZero);
  EXPECT_EQ(Block(info, 3).SizePC, 4u);   // only M: size / M
  EXPECT_EQ(Block(info, 4).SizePC, 24u);  // only D: size x D
}

// The bad line stands between two good ones: Good must stay, After must not be reached, and the
// byte order is already set from the emulator's line. Two cases are about range: 100000000 needs
// 33 bits for an emulator address, and 70000 does not fit a 16-bit factor.
TEST_F(EmulFile, BadNumbersStopTheLoadAndKeepEarlierBlocks) {
  struct Case {
    const char* line;
    const char* text;  // the text the error names
  } cases[] = {
      {";Bad;0;100*4/2;800", "4/2"},  // the divisor must come first
      {";Bad;XYZ;100;800", "XYZ"},
      {";Bad;0;100;", ""},
      {";Bad;0;100", ""},  // three fields
      {";Bad;;100;10", ""},
      {";Bad;100000000;100;10", "100000000"},
      {";Bad;0;100/70000;10", "70000"},
      {";Bad;0;100/-2;10", "-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write({"*S", "Emu;emu.exe;R;ALL", ";Good;0;100;10", c.line, ";After;0;100;10"});
    // Declared outside the try block, and not filled through Load, so that what was read before
    // the exception can be checked.
    TEmulInfo info;
    info.SystemName = "S";
    info.EmulatorName = "Emu";
    try {
      LoadEmulSystem(info, false);
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is not a valid integer value");
    }
    ASSERT_EQ(Count(info), 1u);
    EXPECT_EQ(Block(info, 0).Name, "Good");
    EXPECT_EQ(info.Reverse, 1);
  }
}

TEST_F(EmulFile, LoadingTwiceLeavesASharedListToItsOtherHolder) {
  Write({"*S", "Emu;emu.exe;N;ALL", ";RAM;0;1000;10"});
  table = Load("S", "Emu");
  search = table;  // the last search holds the same list
  // Reloading has to give table a list of its own; clearing the shared one in place would empty
  // search too.
  LoadEmulSystem(table, false);
  ASSERT_EQ(Count(search), 1u);
  EXPECT_EQ(Block(search, 0).BegPCAdr, 0x1000u);
  FreeEmulAdressList(table.FirstAdress);
  EXPECT_EQ(table.FirstAdress, nullptr);
  EXPECT_EQ(Count(search), 1u);
}

// A field ends before the next semicolon, which stays in the rest and is skipped by the next call.
// After "a" the rest is ";;b": the next call gives the empty field between the two, the one after
// it "b". An empty line gives an empty field.
TEST(EmulField, TakeEmulField) {
  std::string line = ";RAM;0;7E0000;20000";
  EXPECT_EQ(TakeEmulField(line), "RAM");
  EXPECT_EQ(line, ";0;7E0000;20000");
  EXPECT_EQ(TakeEmulField(line), "0");
  EXPECT_EQ(TakeEmulField(line), "7E0000");
  EXPECT_EQ(TakeEmulField(line), "20000");
  EXPECT_EQ(line, "");
  EXPECT_EQ(TakeEmulField(line), "");
  line = "a;;b";
  EXPECT_EQ(TakeEmulField(line), "a");
  EXPECT_EQ(TakeEmulField(line), "");
  EXPECT_EQ(TakeEmulField(line), "b");
}

// Blocks built by hand for the translations.
tEmulAdress MakeBlock(std::uint32_t beg, std::uint32_t size, UIntPtr pc, std::uint16_t m = 0, std::uint16_t d = 0) {
  tEmulAdress b;
  b.BegEmulAdr = beg;
  b.SizeEmul = size;
  b.BegPCAdr = pc;
  b.MultiAddr = m;
  b.DivideAddr = d;
  // Works out the sizes and ends from the fields set above, so it comes last.
  CompleteEmulBlock(b);
  return b;
}

TEST_F(EmulFile, TranslationScalesAndStopsAtTheBlockEnd) {
  search.FirstAdress = std::make_shared<EmulAdressList>(EmulAdressList{
      MakeBlock(0x100, 0x100, 0x5000, 2, 0),  // two emulator bytes per PC byte
      MakeBlock(0x1000, 0x10, 0),              // unresolved: skipped
      MakeBlock(0x1000, 0x20, 0x9000),         // holds the same addresses
      MakeBlock(0x2000, 0x10, 0x7000, 0, 4),
      MakeBlock(0x3000, 0x10, 0x8000, 4, 2),
  });
  // A PC offset is the emulator offset times the divisor, divided by the multiplier, rounded down;
  // a factor of 0 counts as 1. 0x111 lies 17 into the first block: 17 / 2 = 8 gives 0x5008. 0x3007
  // lies 7 in: 7 * 2 / 4 = 3 gives 0x8003. 0x1005 passes over the unresolved block and is found in
  // the next. A refused address stays unchanged, and 0x100000100 must not be cut to 32 bits, where
  // it would be 0x100.
  struct Case {
    std::uint64_t emul;
    bool ok;
    std::uint64_t pc;
  } cases[] = {
      {0x111, true, 0x5008},  {0x1FF, true, 0x507F},  {0x200, false, 0x200},    {0xFF, false, 0xFF},
      {0x1005, true, 0x9005}, {0x101F, true, 0x901F}, {0x2003, true, 0x700C},   {0x3007, true, 0x8003},
      {0x100000100ull, false, 0x100000100ull},
  };
  for (const Case& c : cases) {
    std::uint64_t a = c.emul;
    EXPECT_EQ(EmulToPcAddress(a, false, false), c.ok) << std::hex << c.emul;
    EXPECT_EQ(a, c.pc) << std::hex << c.emul;
  }
  // The table's record is another one.
  std::uint64_t a = 0x111;
  EXPECT_FALSE(EmulToPcAddress(a, true, false));
}

TEST_F(EmulFile, TranslationRoundTripsBothWays) {
  for (auto [m, d] : {std::pair<int, int>{0, 0}, {2, 0}, {0, 2}, {4, 2}, {2, 4}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << "M " << m << " D " << d);
    table.FirstAdress = std::make_shared<EmulAdressList>(EmulAdressList{
        MakeBlock(0x7E0000, 0x20000, 0x20000000, static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(d))});
    // Addresses that fall on whole PC bytes go there and back unchanged.
    const std::uint64_t step = m > d ? static_cast<std::uint64_t>(m / (d ? d : 1)) : 1;
    // With M 4 and D 2 the step is 2: offset 0x2468 becomes 0x1234 on the PC side and comes back
    // whole. An odd offset would be rounded down and return one lower.
    for (std::uint64_t e = 0x7E0000; e <= 0x7FFFFF; e += 0x1234 * step) {
      std::uint64_t a = e;
      ASSERT_TRUE(EmulToPcAddress(a, true, false));
      ASSERT_TRUE(PcToEmulAddress(a, true));
      EXPECT_EQ(a, e);
    }
  }
  std::uint64_t outside = 0x1000;
  EXPECT_FALSE(PcToEmulAddress(outside, true));
  EXPECT_EQ(outside, 0x1000u);
}

// PC address 0 counts as unresolved unless IsZero is set. Then 0x12 lies 2 into the block and
// gives PC address 2.
TEST_F(EmulFile, ZeroBlockTranslatesAndSwapUndoesTheByteOrder) {
  search.FirstAdress = std::make_shared<EmulAdressList>(EmulAdressList{MakeBlock(0x10, 0x10, 0)});
  std::uint64_t a = 0x12;
  EXPECT_FALSE(EmulToPcAddress(a, false, false));
  search.FirstAdress->at(0).IsZero = true;
  EXPECT_TRUE(EmulToPcAddress(a, false, false));
  EXPECT_EQ(a, 2u);
  EXPECT_TRUE(PcToEmulAddress(a, false));
  EXPECT_EQ(a, 0x12u);

  search.FirstAdress = std::make_shared<EmulAdressList>(EmulAdressList{MakeBlock(0x12345678, 0x10, 0x1000)});
  // The swap turns the lower 32 bits, 0x78563412, into 0x12345678 and leaves the upper half, which
  // puts this address outside the block. The swapped value stays in the variable although the
  // translation fails, so the next try starts from a fresh one.
  a = 0xAB00000078563412ull;
  search.Reverse = 0;
  EXPECT_FALSE(EmulToPcAddress(a, false, true));  // only reversed emulators swap
  search.Reverse = 1;
  EXPECT_FALSE(EmulToPcAddress(a, false, true));  // the upper half stays
  EXPECT_EQ(a, 0xAB00000012345678ull);
  a = 0x78563412;
  EXPECT_TRUE(EmulToPcAddress(a, false, true));
  EXPECT_EQ(a, 0x1000u);
}

TEST_F(EmulFile, ScaleOfTheTableBlock) {
  table.FirstAdress = std::make_shared<EmulAdressList>(
      EmulAdressList{MakeBlock(0, 0x10, 0), MakeBlock(0x100, 0x10, 0x1000, 4, 2)});
  // Starting at 9 shows that the zeros below were really written, on failure too.
  std::uint16_t m = 9, d = 9;
  EXPECT_TRUE(GetEmulScale(0x5, m, d));  // unresolved blocks count too
  EXPECT_EQ(m, 0);
  EXPECT_TRUE(GetEmulScale(0x10F, m, d));
  EXPECT_EQ(m, 4);
  EXPECT_EQ(d, 2);
  EXPECT_FALSE(GetEmulScale(0x110, m, d));
  EXPECT_EQ(m, 0);
  EXPECT_EQ(d, 0);
}

// With TargetObject 1 the three blocks placed by a module, a pointer chain or a region size take
// their emulator address as PC address. The plain address 9000 is kept. The recipe of a sized
// block is still parsed and stored, as the last checks show.
TEST_F(EmulFile, FilesTargetMapsEveryKindOntoItsOwnAddresses) {
  Write({"*S", "Emu;emu.exe;N;ALL", ";Mod;100;game.exe+1000;10", ";Ptr;200;P1000,10h,8;10",
         ";Sized;300;S100000,20,1,5;10", ";Fixed;400;9000;10"});
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(::getpid())), 0);
  Settings.TargetObject = 1;
  const TEmulInfo info = Load("S", "Emu");
  Settings.TargetObject = 0;
  ASSERT_EQ(Count(info), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Block(info, i).BegPCAdr, Block(info, i).BegEmulAdr);
    EXPECT_EQ(Block(info, i).EndPCAdr, Block(info, i).EndEmulAdr);
  }
  EXPECT_EQ(Block(info, 3).BegPCAdr, 0x9000u);
  const tEmulAdress& sized = Block(info, 2);
  EXPECT_TRUE(sized.isNumBlock);
  EXPECT_TRUE(sized.isControlRead);
  EXPECT_EQ(sized.PointerAddr, 0x20u);  // hexadecimal by default
  EXPECT_EQ(sized.MABlockSize, 0x100000u);
}

// The test program is its own target: its modules, its regions and the
// chains through its memory.
UIntPtr gCells[2];

std::string Hex(std::uint64_t v) {
  std::ostringstream s;
  s << std::hex << std::uppercase << v;
  return s.str();
}

// Makes the test program its own target, with a region that can be found by its size. The region
// holds a pointer at 0x20 and a 32-bit check value at 0x40, which the definition lines refer to by
// these offsets.
class EmulSelf : public EmulFile {
 protected:
  void SetUp() override {
    EmulFile::SetUp();
    TargetPid = static_cast<std::uint32_t>(::getpid());
    ASSERT_EQ(TargetHandle.Open(TargetPid), 0);
    Settings.OSInfo.x64 = kBuild64;
    fakeTable.is64 = [] { return kBuild64; };
    // A region of a size no other one has, holding a pointer and a check
    // value. Inaccessible pages on both sides keep the kernel from merging it
    // with a neighbour.
    reserved = ::mmap(nullptr, kBlockSize + 2 * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    // mprotect needs a page-aligned start, which one kPage past the start of the mapping gives
    // with pages of 4 KB.
    block = static_cast<char*>(reserved) + kPage;
    ASSERT_EQ(::mprotect(block, kBlockSize, PROT_READ | PROT_WRITE), 0);
    base = reinterpret_cast<UIntPtr>(block);
    const UIntPtr pointer = 0x7000;
    std::memcpy(static_cast<char*>(block) + 0x20, &pointer, sizeof pointer);
    const std::uint32_t check = 0x12345678;
    std::memcpy(static_cast<char*>(block) + 0x40, &check, 4);
  }
  void TearDown() override {
    // SetUp may have stopped early, leaving null or MAP_FAILED.
    if (reserved && reserved != MAP_FAILED) ::munmap(reserved, kBlockSize + 2 * kPage);
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
    FreeModuleList(ModuleList);
    TargetPid = 0;
    EmulFile::TearDown();
  }
  // The definition lines below spell this size out as S123000; change both together.
  static constexpr std::size_t kBlockSize = 0x123000;
  static constexpr std::size_t kPage = 0x1000;
  void* reserved = nullptr;
  void* block = nullptr;
  UIntPtr base = 0;
};

TEST_F(EmulSelf, ResolvesModulesSizedBlocksAndChains) {
  if (testsupport::RunningEmulated()) GTEST_SKIP() << testsupport::kNoI386Kernel << " (qemu-i386 has no process_vm_readv)";
  const auto at = [](int i) { return reinterpret_cast<UIntPtr>(&gCells[i]); };
  // The chain adds 10h, then -8: cell 0 holds the address of cell 1 less 0x10, so the first step
  // reaches cell 1, which holds 0x5008, and the second gives 0x5000. The load does not need memory
  // at that address.
  gCells[0] = at(1) - 0x10;
  gCells[1] = 0x5000 + 8;
  const std::string exeName = fs::read_symlink("/proc/self/exe").filename().string();
  // The upper-case name in the file shows that a module is found whatever the letter case.
  std::string upper = exeName;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Write({"*S", "Emu;emu.exe;N;ALL", ";Mod;100;" + upper + "+1000;10", ";NoMod;100;no_such_module.so+1000;10",
         ";Ptr;200;P" + Hex(at(0)) + ",10h,-8;10", ";BadPtr;200;P10,10h;10", ";Sized;300;S123000,20;10",
         ";Checked;300;S123000,40,1,12345678h;10", ";Unchecked;300;S123000,40,1,99;10",
         ";Lost;300;S377000,20;10", ";SizedPtr;300;SP123000,20,4;10"});
  TEmulInfo info;
  info.SystemName = "S";
  info.EmulatorName = "Emu";
  LoadEmulSystem(info, true);  // the region lists are built before the first sized block
  ASSERT_EQ(Count(info), 9u);
  std::uint64_t moduleBase = 0, address = 0;
  ASSERT_GT(FindModuleBase(0, exeName, moduleBase, address), 0u);
  EXPECT_EQ(Block(info, 0).BegPCAdr, moduleBase + 0x1000);
  EXPECT_EQ(Block(info, 0).EndPCAdr, moduleBase + 0x100F);
  EXPECT_EQ(Block(info, 1).BegPCAdr, 0x1000u);  // module not loaded: its offset
  EXPECT_EQ(Block(info, 2).BegPCAdr, 0x5000u);
  EXPECT_EQ(Block(info, 2).EndPCAdr, 0x500Fu);
  EXPECT_EQ(Block(info, 3).BegPCAdr, 0x200u);  // failed read: own address
  EXPECT_EQ(Block(info, 4).BegPCAdr, base + 0x20);
  EXPECT_EQ(Block(info, 5).BegPCAdr, base + 0x40);
  EXPECT_EQ(Block(info, 6).BegPCAdr, 0x300u);  // check value differs: not found
  EXPECT_EQ(Block(info, 7).BegPCAdr, 0x300u);
  // The pointer at 0x20 in the region, 0x7000, plus 4.
  EXPECT_EQ(Block(info, 8).BegPCAdr, 0x7004u);
  tEmulAdress again = Block(info, 7);
  EXPECT_FALSE(ResolveEmulBlock(again));
  again = Block(info, 3);
  EXPECT_FALSE(ResolveEmulBlock(again));
  again = Block(info, 2);
  EXPECT_TRUE(ResolveEmulBlock(again));

  // The table's blocks are resolved again for the target now open.
  table = info;
  gCells[1] = 0x6000 + 8;
  ResolveEmulBlocks();
  EXPECT_EQ(Block(table, 2).BegPCAdr, 0x6000u);
  TargetHandle.Close();
  // Back to the old value, so a block resolved again would show 0x5000.
  gCells[1] = 0x5000 + 8;
  ResolveEmulBlocks();  // no process: nothing changes
  EXPECT_EQ(Block(table, 2).BegPCAdr, 0x6000u);
}

TEST_F(EmulSelf, RegionListsAreRebuiltOnlyWhenAsked) {
  Write({"*S", "Emu;emu.exe;N;ALL", ";A;0;1000;10", ";B;0;S123000,0;10"});
  TEmulInfo info;
  info.SystemName = "S";
  info.EmulatorName = "Emu";
  // A static-only build left the lists without the block's region.
  RegionsStaticOnly = true;
  FreeRegionList(MemoryMap);
  LoadEmulSystem(info, false);
  EXPECT_TRUE(RegionsStaticOnly);
  EXPECT_EQ(Block(info, 1).BegPCAdr, 0u);
  LoadEmulSystem(info, true);
  EXPECT_FALSE(RegionsStaticOnly);
  EXPECT_EQ(Block(info, 1).BegPCAdr, base);

  // A translation rebuilds after a static-only search only between passes
  // and not under a snapshot's step.
  RegionsStaticOnly = true;
  // The translated address does not matter here; the flag tells whether the lists were built.
  std::uint64_t a = 0;
  SetPassGateRunning(true);
  EmulToPcAddress(a, false, false);
  SetPassGateRunning(false);
  EXPECT_TRUE(RegionsStaticOnly);
  LastWasDump = true;
  EmulToPcAddress(a, false, false);
  LastWasDump = false;
  EXPECT_TRUE(RegionsStaticOnly);
  EmulToPcAddress(a, false, false);
  EXPECT_FALSE(RegionsStaticOnly);
}

// The listed names must each be recognised, and a name may lack ".exe" altogether but not in part:
// "snes9x" passes, "snes9x.ex" does not.
TEST(EmulatorExeNames, KnownNamesWithAndWithoutExtension) {
  EXPECT_STREQ(EmulatorExeNames.front(), "1964.exe");
  EXPECT_STREQ(EmulatorExeNames.back(), "zxspin.exe");
  for (const char* name : EmulatorExeNames) EXPECT_TRUE(IsEmulatorExeName(name)) << name;
  EXPECT_TRUE(IsEmulatorExeName("snes9x"));
  EXPECT_TRUE(IsEmulatorExeName("pcx2-anything.exe"));
  EXPECT_TRUE(IsEmulatorExeName("core.dat"));
  EXPECT_FALSE(IsEmulatorExeName("notepad.exe"));
  EXPECT_FALSE(IsEmulatorExeName(""));
  EXPECT_FALSE(IsEmulatorExeName("snes9x.ex"));
}

}  // namespace
