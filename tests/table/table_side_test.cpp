// The table as core sees it through its port: the header a new target fills,
// the address width following the target, the emulator chosen by the
// executable's digest, the signatures in list order and the cached module
// bases; once on a live target chosen as the program chooses one.
#include "table/table_side.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/emulator_map.h"
#include "core/file_md5.h"
#include "core/file_target.h"
#include "core/module_list.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/target_select.h"
#include "core/text_util.h"
#include "table_fixture.h"
#include "tests/core/temp_program_dir.h"
#include "tests/support/live_target.h"
#include "tests/support/local_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class TableSideTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ResetTargetState();
    ResetHeadlessUi();
    InstallTableSide(&side);
    savedTexts = LanTexts;
    LanTexts.assign(500, "");
    for (int n : {472, 490, 491, 492, 493}) LanTexts[static_cast<std::size_t>(n)] = "text" + std::to_string(n);
    Settings.AutoDetectEmulator = 0;
    Settings.OSInfo.x64 = 1;
  }
  void TearDown() override {
    InstallTableSide(nullptr);
    LanTexts = savedTexts;
    ProcessBox().Clear();
    ResetTargetState();
    ResetHeadlessUi();
    Settings.TargetObject = 0;
    TableTest::TearDown();
  }
  static TElem& Entry(std::size_t i) { return ElemList.at(i)->item; }

  AddressTableSide side;
  std::vector<std::string> savedTexts;
};

TEST_F(TableSideTest, ANewTargetNamesOnlyWhatTheTableLacks) {
  struct Case {
    const char* what;
    bool entries;
    const char* game;
    const char* file;
    const char* version;
    // expected
    const char* gameAfter;
    const char* fileAfter;
    const char* versionAfter;
    bool md5Kept;
  };
  // No such file: its version text is empty, which tells a replaced version
  // from a kept one.
  const Case cases[] = {
      {"empty table takes everything", false, "old game", "old.exe", "1.0", "New (42)", "new.exe", "", false},
      {"entries keep their names", true, "old game", "old.exe", "1.0", "old game", "old.exe", "1.0", true},
      {"entries, blank names filled", true, "", "", "1.0", "New (42)", "new.exe", "1.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElemList.clear();
    if (c.entries) AddAt(0x1000);
    CurrentGameName() = c.game;
    TTableInfo.Filename = c.file;
    TTableInfo.ProcessVersion = c.version;
    TTableInfo.ProcessMD5 = "feedface";
    TTableInfo.is64bit = false;
    Target64Bit = true;
    TablePort().FillTableHeader("New (42)", "new.exe", "/nowhere/new.exe");
    EXPECT_EQ(CurrentGameName(), c.gameAfter);
    EXPECT_EQ(TTableInfo.Filename, c.fileAfter);
    EXPECT_EQ(TTableInfo.ProcessVersion, c.versionAfter);
    EXPECT_EQ(TTableInfo.ProcessMD5, c.md5Kept ? "feedface" : "");
    // Only an empty table takes the target's width here; a full one is asked.
    EXPECT_EQ(TTableInfo.is64bit, !c.entries);
  }
}

// Files mode names the table through the port's names: the file's short name
// in the current description language, kept while the table holds entries.
TEST_F(TableSideTest, ATargetFileNamesTheTableInItsLanguage) {
  testsupport::TempDir dir{"table-side-file"};
  const std::string path = dir.file("save.dat");
  std::ofstream(path, std::ios::binary) << std::string(64, 'x');
  Settings.TargetObject = 1;
  Settings.AddressRange = 0;
  TableLanguages.LanguageNumber = 2;
  TTableInfo.Language = 2;
  FileTargetPath = path;
  ASSERT_TRUE(BuildFileList());
  EXPECT_EQ(TableLanguages.GameName[1], "save.dat");
  EXPECT_EQ(TableLanguages.GameName[0], "");
  EXPECT_EQ(TTableInfo.Filename, "save.dat");

  AddAt(0x10);
  const std::string other = dir.file("other.dat");
  std::ofstream(other, std::ios::binary) << std::string(64, 'y');
  FileTargetPath = other;
  ASSERT_TRUE(BuildFileList());
  EXPECT_EQ(TableLanguages.GameName[1], "save.dat") << "a table with entries keeps its name";
  EXPECT_EQ(TTableInfo.Filename, "save.dat");
}

TEST_F(TableSideTest, TheAddressWidthFollowsTheTarget) {
  struct Entry {
    std::uint64_t addr;
    bool pointer;
    bool module = false;  // Addr is an offset into a module
    bool block = false;   // Addr is an offset into a block found by its size
  };
  struct Case {
    const char* what;
    std::uint8_t targetObject;  // 1: files mode, which needs no open process
    bool target64;
    bool table64;
    bool answer;
    std::vector<Entry> entries;
    // expected
    const char* question;  // nullptr: nothing asked
    bool table64After;
    std::vector<std::uint64_t> addrsAfter;
    bool tooWide;
  };
  const Case cases[] = {
      {"empty table", 1, true, false, true, {}, nullptr, false, {}, false},
      {"process mode, nothing open", 0, true, false, true, {{0x1000, false}}, nullptr, false, {0x1000}, false},
      {"same width", 1, true, true, true, {{0x1000, false}}, nullptr, true, {0x1000}, false},
      {"to 64, yes", 1, true, false, true, {{0x1000, false}}, "text491", true, {0x1000}, false},
      {"to 64, no", 1, true, false, false, {{0x1000, false}}, "text491", false, {0x1000}, false},
      {"to 32, no", 1, false, true, false, {{0x140001000, false}}, "text492", true, {0x140001000}, false},
      {"to 32, fitting", 1, false, true, true, {{0x2000, false}, {0x1000, false}}, "text492", false,
       {0x2000, 0x1000}, false},
      {"to 32, moved down, chains stay", 1, false, true, true,
       {{0x140003000, false}, {0x2000, true}, {0x140001000, false}}, "text492", false,
       {0x2000, 0x2000, 0}, false},
      // A chain's own base above 4 GiB cannot be kept in 32 bits: told as
      // for a span too wide, and nothing moves.
      {"to 32, a chain's base above 4 GiB", 1, false, true, true,
       {{0x140003000, false}, {0x140002000, true}, {0x140001000, false}}, "text492", false,
       {0x140003000, 0x140002000, 0x140001000}, true},
      {"to 32, a chain's base above 4 GiB among low entries", 1, false, true, true,
       {{0x1000, false}, {0x7FF000000000, true}}, "text492", false, {0x1000, 0x7FF000000000}, true},
      {"to 32, a chain's base above 4 GiB alone", 1, false, true, true, {{0x100000000, true}}, "text492", false,
       {0x100000000}, true},
      {"to 32, a chain's base at 4 GiB - 1", 1, false, true, true, {{0xFFFFFFFF, true}}, "text492", false,
       {0xFFFFFFFF}, false},
      {"to 32, too wide", 1, false, true, true, {{0x1000, false}, {0x7FF000000000, false}}, "text492", false,
       {0x1000, 0x7FF000000000}, true},
      // Offsets from a module or a block are no addresses: they neither move
      // nor count for the span, and the absolute entry alone is rebased.
      {"to 32, relative entries keep their offsets", 1, false, true, true,
       {{0x140001000, false}, {0x1234, false, true}, {0x5000, true}, {0x20, false, false, true},
        {0x140001800, false}},
       "text492", false, {0, 0x1234, 0x5000, 0x20, 0x800}, false},
      // Chains from a module or a block: their bases are offsets too.
      {"to 32, relative chains keep their offsets", 1, false, true, true,
       {{0x140001000, false}, {0x140005000, true, true}, {0x140006000, true, false, true}}, "text492", false,
       {0, 0x140005000, 0x140006000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElemList.clear();
    Headless().messages.clear();
    shell.questions.clear();
    for (const Entry& e : c.entries) {
      AddAt(e.addr);
      LastElem()->IsPointer = e.pointer;
      LastElem()->PointerLevel = e.pointer ? 1 : 0;
      LastElem()->ModuleAddressing = e.module;
      LastElem()->ModuleName = e.module ? "game.exe" : "";
      LastElem()->ModuleNameLOWER = LastElem()->ModuleName;
      LastElem()->IsSize = e.block;
      LastElem()->MABlockSize = e.block ? 0x3000 : 0;
    }
    Settings.TargetObject = c.targetObject;
    Target64Bit = c.target64;
    TTableInfo.is64bit = c.table64;
    TTableInfo.AutoApplyTheOffset = false;
    shell.answers = {c.answer};
    TablePort().SwitchTableBitness(false);
    if (c.question) {
      ASSERT_EQ(shell.questions.size(), 1u);
      EXPECT_EQ(shell.questions[0], c.question);
    } else {
      EXPECT_TRUE(shell.questions.empty());
    }
    EXPECT_EQ(TTableInfo.is64bit, c.table64After);
    EXPECT_EQ(TablePort().TableIs64Bit(), c.table64After);
    EXPECT_EQ(Addresses(), c.addrsAfter);
    ASSERT_EQ(Headless().messages.size(), c.tooWide ? 1u : 0u);
    if (c.tooWide) {
      EXPECT_EQ(Headless().messages[0].text, "text493");
    }
  }
}

// An empty table has nothing to rebase: it is not asked about, and stays
// as it is.
TEST_F(TableSideTest, AnEmptyTableIsNotAskedToBecome32Bit) {
  ElemList.clear();
  shell.answers = {true};
  TTableInfo.is64bit = true;
  EXPECT_FALSE(SwitchTableTo32());
  EXPECT_TRUE(shell.questions.empty());
  EXPECT_TRUE(TTableInfo.is64bit);
  EXPECT_EQ(shell.answers.size(), 1u) << "no answer taken";
}

class TableSideEmul : public TableSideTest {
 protected:
  void Write(const std::vector<std::string>& lines) {
    std::ofstream out(EmulFileName(), std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }
  TempProgramDir programDir{"table-side-emul", "korvanta"};
};

TEST_F(TableSideEmul, TheExecutablesDigestChoosesTheEmulator) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  Write({"*S", "Plain;game*;N;ALL", ";RAM;0;1000;10", "Exact;game*;R;" + md5, ";RAM;0;3000;10"});
  AProcess process;
  process.Item.FileNameEXE = "game.exe";
  CurrentProcess = &process;
  struct Case {
    const char* what;
    const char* tableEmulator;
    std::string digest;
    // expected
    const char* emulatorAfter;
    bool changed;
    std::uint64_t firstBlockPc;
  };
  const Case cases[] = {
      {"the digest's own line", "Plain", md5, "Exact", true, 0x3000},
      {"another digest: the general line, already in use", "Plain", "ffffffffffffffffffffffffffffffff", "Plain",
       false, 0x1000},
      {"the digest's line in use already", "Exact", md5, "Exact", false, 0x3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTableInfo.Emul = TEmulInfo{};
    TTableInfo.Emul.SystemName = "S";
    TTableInfo.Emul.EmulatorName = c.tableEmulator;
    TTableInfo.Emul.UseEmulator = true;
    LoadEmulSystem(TTableInfo.Emul, false);
    TTableInfo.WasChanged = false;
    ASSERT_TRUE(TablePort().TableUsesEmulator());
    TablePort().DetectEmulator(c.digest);
    EXPECT_EQ(TTableInfo.Emul.EmulatorName, c.emulatorAfter);
    EXPECT_EQ(TTableInfo.WasChanged, c.changed);
    EXPECT_EQ(TablePort().TableEmul(), &TTableInfo.Emul);
    ASSERT_TRUE(TTableInfo.Emul.FirstAdress);
    EXPECT_EQ(TTableInfo.Emul.FirstAdress->at(0).BegPCAdr, c.firstBlockPc);
  }
  CurrentProcess = nullptr;
}

TEST_F(TableSideTest, SignaturesAreSeenInListOrder) {
  auto sig = [](const char* name, std::uint64_t addr, std::uint64_t size) {
    tSignature s;
    s.Name = name;
    s.NameLower = LowerAscii(name);
    s.Addr = addr;
    s.Size = size;
    return s;
  };
  TTableInfo.SignatureList = {sig("Player", 0, 0x40), sig("Enemy", 0x7000, 0x10), sig("Player", 0x9000, 0x20)};
  const std::vector<TSignatureRef> seen = TablePort().Signatures();
  ASSERT_EQ(seen.size(), 3u);
  const char* names[] = {"Player", "Enemy", "Player"};
  const std::uint64_t addrs[] = {0, 0x7000, 0x9000}, sizes[] = {0x40, 0x10, 0x20};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].Name, names[i]);
    EXPECT_EQ(seen[i].NameLower, LowerAscii(names[i]));
    EXPECT_EQ(seen[i].Addr, addrs[i]);
    EXPECT_EQ(seen[i].Size, sizes[i]);
  }
  // The module lookups take the first one of the name that has an address,
  // and give its place in the list.
  std::uint64_t base = 0, address = 0;
  EXPECT_EQ(FindModuleBase(8, "player", base, address), 3u);
  EXPECT_EQ(address, 0x9008u);
  std::string name;
  std::uint64_t offset = 0;
  EXPECT_EQ(AddressToModule(0x7004, name, base, offset), 2u);
  EXPECT_EQ(name, "Enemy");

  // A new target: every address forgotten, the next lookup searches again.
  SignatureScanTimes[0] = 5;
  SignatureScanTimes[1] = 9;
  SignatureScanTimes[2] = 123;
  TablePort().ResetSignatures();
  for (const tSignature& s : TTableInfo.SignatureList) EXPECT_EQ(s.Addr, 0u) << s.Name;
  EXPECT_EQ(SignatureScanTimes[0], 0u);
  EXPECT_EQ(SignatureScanTimes[1], 0u);
  EXPECT_EQ(SignatureScanTimes[2], 60000u);
  // Without signatures the times are not the table's to change.
  TTableInfo.SignatureList.clear();
  SignatureScanTimes[2] = 123;
  TablePort().ResetSignatures();
  EXPECT_EQ(SignatureScanTimes[2], 123u);
}

TEST_F(TableSideTest, ModuleBasesAreForgottenWithTheModuleList) {
  for (std::uint64_t a : {0x10u, 0x20u, 0x30u}) {
    AddAt(a);
    LastElem()->ModuleAddressing = true;
    LastElem()->ModuleStartAddr = 0x400000 + a;
  }
  FreeModuleList(ModuleList);
  for (const auto& node : ElemList) EXPECT_EQ(node->item.ModuleStartAddr, 0u) << node->item.Addr;
}

// The live target chosen as the process box chooses it: the empty table takes
// its names and width, the emulator line of its executable's digest replaces
// the table's, and a signature is found in its memory.
TEST_F(TableSideEmul, ALiveTargetFillsTheHeaderAndItsSignaturesAreFound) {
  // The digest is read only from a local file system: where the build folder
  // lies elsewhere, the target runs from a copy in a folder of the test's own.
  const testsupport::TempDir dir("korv_table_emul");
  std::string program = testsupport::LiveTarget::Path();
  if (!testsupport::WhyNotOnALocalFileSystem(program).empty()) {
    const fs::path copy = dir.path() / fs::path(program).filename();
    fs::copy_file(program, copy);
    if (const std::string why = testsupport::WhyNotOnALocalFileSystem(copy.string()); !why.empty())
      GTEST_SKIP() << "no executable here whose digest the program reads: " << why;
    program = copy.string();
  }
  testsupport::LiveTarget target;
  target.SetProgram(program);
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string exe = fs::path(program).filename().string();
  const std::string md5 = FileMd5(program);
  ASSERT_EQ(md5.size(), 32u);
  Write({"*S", "Plain;" + exe + ";N;ALL", ";RAM;0;1000;10", "Exact;" + exe + ";N;" + md5, ";RAM;0;3000;10"});
  TTableInfo.Emul.SystemName = "S";
  TTableInfo.Emul.EmulatorName = "Plain";
  TTableInfo.Emul.UseEmulator = true;

  // A marker planted in the target's executable, with a wildcard byte; the
  // search stays inside the executable (an instrumented target reserves
  // terabytes elsewhere).
  const std::uint64_t at = target.Address("text_zero");
  ASSERT_NE(at, 0u);
  const std::vector<std::uint8_t> marker = {0x4B, 0x9D, 0x13, 0xE7, 0x55, 0xA0, 0x3C, 0xF1,
                                            0x62, 0x0E, 0xB8, 0x27, 0xD4, 0x81, 0x6F, 0x19};
  char where[32];
  std::snprintf(where, sizeof where, "0x%llx", static_cast<unsigned long long>(at));
  ASSERT_TRUE(target.Set(where, marker));
  tSignature s;
  s.Name = "Marker";
  s.NameLower = "marker";
  s.HEXSequence = testsupport::ToHex(marker);
  s.HEXSequence.replace(10, 2, "??");
  s.Offset = 8;
  s.StaticAddressOnly = true;
  s.ModuleName = s.ModuleNameLower = ".exe";
  s.Addr = 0x1234;  // from the last target: forgotten at the choice
  TTableInfo.SignatureList = {s};

  Settings.TargetObject = 0;
  Settings.ShowProcesses = 0;
  Settings.GameType = 0;
  RefreshProcessList();
  p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p && p->Item.N > 0) << "the live target is not listed";
  ProcessBox().SelectRow(static_cast<int>(p->Item.N) - 1);
  SetChosenProcessRow(static_cast<int>(p->Item.N) - 1);
  const std::string rowText = ProcessBox().RowText(static_cast<int>(p->Item.N) - 1);
  ASSERT_TRUE(SelectTargetProcess(true, true, 0));

  EXPECT_EQ(CurrentGameName(), rowText);
  EXPECT_EQ(TTableInfo.Filename, exe);
  EXPECT_EQ(TTableInfo.is64bit, Target64Bit);
  EXPECT_EQ(TTableInfo.Emul.EmulatorName, "Exact");
  EXPECT_TRUE(TTableInfo.WasChanged);
  EXPECT_EQ(TTableInfo.SignatureList[0].Addr, 0u);

  TablePort().RescanSignatures(false);
  EXPECT_EQ(TTableInfo.SignatureList[0].Addr, at + 8);
  std::uint64_t base = 0, address = 0;
  EXPECT_EQ(FindModuleBase(0x10, "marker", base, address), 1u);
  EXPECT_EQ(address, at + 8 + 0x10);

  TargetHandle.Close();
  FreeProcessList();
  FreeRegionList(ScanRegions);
  FreeRegionList(MemoryMap);
  FreeModuleList(ModuleList);
}

}  // namespace
