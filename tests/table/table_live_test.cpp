// Entries over the live test target: every address form shows the value the
// target reports, a set value reaches the target, and every freeze kind holds
// or limits a value while the target changes it.
#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/module_list.h"
#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/testing.h"
#include "core/services.h"
#include "core/target_select.h"
#include "core/text_util.h"
#include "platform/process_handle.h"
#include "platform/process_list.h"
#include "scan/block_scan.h"
#include "table/freeze.h"
#include "table/table_file.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_ports.h"
#include "tests/support/temp_dir.h"
#include "value_fixture.h"

namespace {

using testsupport::LiveTarget;

std::string Where(std::uint64_t addr) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%" PRIX64, addr);
  return b;
}

// "10,28,08" -> {0x10, 0x28, 0x08}
std::vector<std::int32_t> HexList(const std::string& text) {
  std::vector<std::int32_t> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(static_cast<std::int32_t>(std::stoul(item, nullptr, 16)));
  return out;
}

class TableLive : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(target.Pid());
    Settings.TargetObject = 0;
    Settings.IntegerView = 0;
    Settings.HexadecimalView = 0;
    Settings.OSInfo.x64 = sizeof(void*) == 8;
    Settings.AreaDataWritable = Settings.AreaDataReadOnly = 1;
    Settings.AreaCodeWritable = Settings.AreaCodeReadOnly = 1;
    TTableInfo.is64bit = target.Number("pointer_size") == 8;
    InstallTableSide(&header);
    FreeModuleList(ModuleList);
    BuildTargetRegionLists();
    BuildModuleList(ModuleList, TargetPid, true);
    FreezeTick = 0;
  }
  void TearDown() override {
    ElemList.clear();
    InstallTableSide(nullptr);
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
    FreeModuleList(ModuleList);
    TargetHandle.Close();
    ResetTargetState();
    TableTest::TearDown();
  }

  // An address form of an entry whose value is a 4-byte integer: the entry,
  // made ready, and the place that holds the value.
  struct Form {
    std::string name;
    std::function<bool(TElem&)> make;  // false: the target lacks it (skipped)
    std::string valueKey;              // the manifest's value
    std::uint64_t at = 0;
  };
  std::vector<Form> Forms() {
    std::vector<Form> forms;
    forms.push_back({"absolute", [this](TElem& e) {
                       e.Addr = target.Address("int32");
                       return true;
                     },
                     "int32.value", target.Address("int32")});
    for (const char* key : {"int32", "lib_value"}) {
      forms.push_back({std::string("module-relative ") + key, [this, key](TElem& e) {
                         std::uint64_t base = 0;
                         bool system = false, shared = false;
                         const std::string name =
                             ModuleNameAtAddress(ModuleList, target.Address(key), base, system, shared, true);
                         if (name.empty()) return false;
                         e.Addr = target.Address(key) - base;
                         e.ModuleAddressing = true;
                         e.ModuleName = name;
                         e.ModuleNameLOWER = LowerAscii(name);
                         return true;
                       },
                       std::string(key) + ".value", target.Address(key)});
    }
    forms.push_back({"block", [this](TElem& e) {
                       if (target.Value("fixed") == "none") return false;
                       e.IsSize = true;
                       e.MABlockSize = target.Number("fixed.size");
                       e.Addr = target.Address("fixed_int32") - target.Address("fixed");
                       // Another region of the same size further down would be taken first.
                       std::uint64_t base = 0, at = 0;
                       return BlockToAddress(e.Addr, e.MABlockSize, base, at, true) != 0 &&
                              base == target.Address("fixed");
                     },
                     "fixed_int32.value", target.Address("fixed_int32")});
    forms.push_back({"emulator", [this](TElem& e) {
                       if (target.Value("fixed") == "none") return false;
                       tEmulAdress b;
                       b.SizeEmul = b.SizePC = static_cast<std::uint32_t>(target.Number("fixed.size"));
                       b.EndEmulAdr = b.SizeEmul - 1;
                       b.BegPCAdr = static_cast<UIntPtr>(target.Address("fixed"));
                       b.EndPCAdr = static_cast<UIntPtr>(b.BegPCAdr + b.SizePC - 1);
                       TTableInfo.Emul.UseEmulator = true;
                       TTableInfo.Emul.FirstAdress = std::make_shared<EmulAdressList>(EmulAdressList{b});
                       e.Addr = target.Address("fixed_int32") - target.Address("fixed");
                       return true;
                     },
                     "fixed_int32.value", target.Address("fixed_int32")});
    for (int level = 1; level <= 5; ++level) {
      const std::string key = "chain" + std::to_string(level);
      forms.push_back({key, [this, key](TElem& e) {
                         const std::vector<std::int32_t> offsets = HexList(target.Value(key + ".offsets"));
                         e.Addr = target.Address(key);
                         e.IsPointer = true;
                         e.PointerLevel = static_cast<std::uint8_t>(offsets.size());
                         for (std::size_t k = 0; k < offsets.size(); ++k) e.Offset[static_cast<int>(k)] = offsets[k];
                         return true;
                       },
                       key + ".value", target.Address(key + ".address")});
    }
    return forms;
  }

  // Adds the entry of a form to the table (a 4-byte integer) and returns it;
  // nullptr when the target lacks the form.
  TElem* Add(const Form& f) {
    TTableInfo.Emul = TEmulInfo{};
    ElemList.clear();
    TElem probe;
    if (!f.make(probe)) return nullptr;
    AddElem(false, probe.Addr, "", "", 4, false, 1, 0, false, false, "", "", nullptr, false, 0, false, 0, false, "");
    TElem& e = *LastElem();
    f.make(e);
    e.ModuleStartAddr = 0;
    return &e;
  }
  std::uint32_t TargetValue(std::uint64_t at) {
    const std::vector<std::uint8_t> b = target.Get(Where(at), 4);
    if (b.size() != 4) return 0xBAD0BAD0;
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  void SetTarget(std::uint64_t at, std::uint32_t v) { ASSERT_TRUE(target.Set(Where(at), LE(v, 4))); }
  // A 4-byte entry at at, frozen at value in the chosen target, and seen
  // written back there by a tick after the target changed it.
  void FreezeFourBytesAt(std::uint64_t at, std::uint32_t value) {
    AddElem(false, at, "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false, 0, false, "");
    SetTarget(at, value);
    FreezeSelected(true, 1, 1);
    SetTarget(at, value + 1);
    RefreshFreeze();
    ASSERT_EQ(TargetValue(at), value);
  }

  LiveTarget target;
  HeaderTable header;
};

TEST_F(TableLive, EveryAddressFormShowsTheValueAndTakesANewOne) {
  for (const Form& f : Forms()) {
    SCOPED_TRACE(f.name);
    TElem* e = Add(f);
    if (!e) {
      ADD_FAILURE() << "the target lacks this form";
      continue;
    }
    EXPECT_EQ(ReadElemValue(*e, 0, false), target.Value(f.valueKey));
    EXPECT_EQ(e->RealAddr, f.at);
    const auto v = static_cast<std::uint32_t>(target.Number(f.valueKey));
    ASSERT_TRUE(SetElemValue(*e, std::to_string(v + 11), TInputBase::Decimal));
    EXPECT_EQ(TargetValue(f.at), v + 11);
    SetTarget(f.at, v);  // forms share places
  }
  // A value on a page the target itself may only read.
  TElem& ro = *Add({"read-only", [this](TElem& e) {
                      e.Addr = target.Address("ro_int32");
                      return true;
                    },
                    "ro_int32.value", target.Address("ro_int32")});
  EXPECT_EQ(ReadElemValue(ro, 0, false), target.Value("ro_int32.value"));
  ASSERT_TRUE(SetElemValue(ro, "4242", TInputBase::Decimal));
  EXPECT_EQ(TargetValue(target.Address("ro_int32")), 4242u);
  // A zero-terminated text, read up to its zero.
  AddElem(false, target.Address("text_zero"), "", "", 11, false, 1, 1, false, false, "", "", nullptr, false, 0, false,
          0, false, "");
  EXPECT_EQ(ReadElemValue(*LastElem(), 0, false), target.Value("text_zero.utf8"));
  EXPECT_EQ(LastElem()->Size, target.Value("text_zero.utf8").size() + 1);
}

TEST_F(TableLive, EveryFreezeKindHoldsOrLimitsTheValueWhileTheTargetChangesIt) {
  struct Kind {
    const char* name;
    std::uint8_t type;
    // (what the target writes, what the tick leaves), in turn, relative to the frozen value v
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  };
  const Kind kinds[] = {
      {"keep", 0, {{+5, 0}, {-5, 0}}},
      {"rise", 1, {{+5, +5}, {-5, +5}}},
      {"fall", 2, {{-5, -5}, {+5, -5}}},
      {"range v-10..v+10", 3, {{+3, +3}, {+50, +3}, {-10, -10}, {-11, -10}}},
  };
  for (const Form& f : Forms()) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(f.name + ", " + k.name);
      TElem* e = Add(f);
      ASSERT_NE(e, nullptr);
      const auto v = static_cast<std::uint32_t>(target.Number(f.valueKey));
      SetTarget(f.at, v);
      e->FreezeType = k.type;
      SetElemMin(*e, std::to_string(v - 10), TInputBase::Decimal);
      SetElemMax(*e, std::to_string(v + 10), TInputBase::Decimal);
      FreezeSelected(true, 1, 1);
      ASSERT_TRUE(e->BufValid);
      for (auto [writes, leaves] : k.steps) {
        SetTarget(f.at, static_cast<std::uint32_t>(v + writes));
        RefreshFreeze();
        EXPECT_EQ(TargetValue(f.at), static_cast<std::uint32_t>(v + leaves)) << "target wrote " << writes;
      }
      FreezeSelected(false, 1, 1);
      SetTarget(f.at, v);
    }
  }
}

TEST_F(TableLive, ATargetThatEndsNeverStopsTheTicks) {
  TElem* e = Add(Forms().front());
  ASSERT_NE(e, nullptr);
  FreezeSelected(true, 1, 1);
  ASSERT_TRUE(AnyFrozen);
  target.Stop();
  RefreshFreeze();
  EXPECT_FALSE(FreezeBusy);
  EXPECT_TRUE(e->ErrorFlag);
  EXPECT_FALSE(TargetHandle.IsOpen()) << "the ended target was closed";
  EXPECT_TRUE(AnyFrozen) << "the entry stays frozen for a target chosen again";
  RefreshFreeze();
  EXPECT_EQ(ReadElemValue(*e, 0, false), LanText(234));
}

// An entry frozen in one process writes nothing into another process picked
// after it (the same program, its value at the same address), and the
// status line says so; back in its own process it is written again; frozen
// again in the other, it is written there.
TEST_F(TableLive, AFrozenEntryWritesNothingIntoAnotherProcessUntilFrozenAgain) {
  if (target.Value("fixed") == "none") GTEST_SKIP() << "the kernel put the fixed region elsewhere";
  LiveTarget other;
  ASSERT_TRUE(other.Start()) << other.Error();
  const std::uint64_t at = target.Address("fixed_int32");
  ASSERT_EQ(other.Address("fixed_int32"), at);
  const std::uint32_t start = static_cast<std::uint32_t>(target.Number("fixed_int32.value"));
  HeadlessView().clear();
  ASSERT_NO_FATAL_FAILURE(FreezeFourBytesAt(at, 4242));

  auto choose = [](const LiveTarget& t) {
    ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(t.Pid())), 0);
    TargetPid = static_cast<std::uint32_t>(t.Pid());
  };
  choose(other);
  for (int tick = 0; tick < 12; ++tick) RefreshFreeze();
  EXPECT_EQ(other.Get("fixed_int32", 4), LE(start, 4)) << "written into a process it was not frozen in";
  const std::vector<std::string> status = HeadlessView().statusTexts();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(status[0].find("Freezing paused"), std::string::npos) << status[0];
  EXPECT_NE(status[0].find("pid " + std::to_string(other.Pid())), std::string::npos) << status[0];

  choose(target);
  SetTarget(at, 2);
  RefreshFreeze();
  EXPECT_EQ(TargetValue(at), 4242u);

  choose(other);
  RefreshFreeze();
  EXPECT_EQ(other.Get("fixed_int32", 4), LE(start, 4));
  FreezeSelected(true, 1, 1);
  RefreshFreeze();
  EXPECT_EQ(other.Get("fixed_int32", 4), LE(4242, 4));
}

// The chosen process runs another program (an exec in its own rights): it
// stays the target, but an entry frozen in the program it ran before is
// not written at its address into the new one; the status line says so
// once. Frozen again, it is the new program's.
TEST_F(TableLive, AnEntryFrozenBeforeAnExecIsNotWrittenIntoTheNewProgram) {
  if (target.Value("fixed") == "none") GTEST_SKIP() << "the kernel put the fixed region elsewhere";
  testsupport::TempDir dir;
  const std::string game = dir.file("korv_other_program");
  std::filesystem::copy_file(LiveTarget::Path(), game);
  ::chmod(game.c_str(), 0755);
  const std::uint64_t at = target.Address("fixed_int32");
  HeadlessView().clear();
  ASSERT_NO_FATAL_FAILURE(FreezeFourBytesAt(at, 4242));

  ASSERT_TRUE(target.Exec(game)) << target.Error();
  ASSERT_EQ(target.Address("fixed_int32"), at);
  const std::uint32_t itsOwn = static_cast<std::uint32_t>(target.Number("fixed_int32.value"));
  for (int tick = 0; tick < 12; ++tick) RefreshFreeze();
  ASSERT_TRUE(TargetHandle.IsOpen()) << "the target was let go";
  EXPECT_EQ(TargetValue(at), itsOwn) << "the old program's frozen value was written into the new one";
  EXPECT_TRUE(FreezePaused());
  std::size_t said = 0;
  for (const std::string& text : HeadlessView().statusTexts()) said += text.find("Freezing paused") != std::string::npos;
  EXPECT_EQ(said, 1u);

  FreezeSelected(true, 1, 1);
  RefreshFreeze();
  EXPECT_EQ(TargetValue(at), 4242u);
  EXPECT_FALSE(FreezePaused());
}

// After a pass, which notes where the target's untouched memory lay, the
// target changes its memory: an entry where memory went shows that it
// cannot be read, an entry over a file mapped there the file's bytes, and
// freezing that entry writes back only what the target held. Also as on a
// kernel without the maps' query of one mapping and the page map's scan.
class TableLiveMapQueries : public TableLive, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) withoutMapQueries.emplace(true);
    TableLive::SetUp();
  }
  std::optional<testsupport::ScopedMapQueriesRefused> withoutMapQueries;
};
INSTANTIATE_TEST_SUITE_P(Kernels, TableLiveMapQueries, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MapQueries" : "WithoutMapQueries"; });

TEST_P(TableLiveMapQueries, AfterAPassEntriesShowWhatTheTargetHoldsWhereItsMemoryWentOrAFileCame) {
  auto place = [&](const std::string& command) {
    const std::string answer = target.Command(command);
    EXPECT_EQ(answer.rfind("ok 0x", 0), 0u) << command << ": " << answer;
    return answer.size() > 3 ? std::stoull(answer.substr(3), nullptr, 16) : 0;
  };
  constexpr std::uint64_t kSize = 64 * 1024;
  const std::uint64_t stays = place("sparse " + std::to_string(kSize));
  const std::uint64_t unmapped = place("sparse " + std::to_string(kSize));
  const std::uint64_t fileOver = place("sparse " + std::to_string(kSize));
  const std::uint64_t heap = place("heap " + std::to_string(kSize));
  ASSERT_TRUE(stays && unmapped && fileOver && heap);
  // The file, written before the target maps it: none of its pages is
  // in the target's page tables until the target touches it.
  testsupport::TempDir dir("layout");
  const std::string file = dir.file("mapped.bin");
  Bytes bytes(kSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xD3 ^ (i * 7) ^ (i >> 8));
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto fileBytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::uint64_t off = 0x2340;
  const std::uint32_t fileValue = bytes[off] | bytes[off + 1] << 8 | bytes[off + 2] << 16 |
                                  static_cast<std::uint32_t>(bytes[off + 3]) << 24;
  struct Entry {
    const char* name;
    std::uint64_t at;
  };
  const Entry entries[] = {{"untouched", stays + 0x100},
                           {"unmapped", unmapped + 0x100},
                           {"trimmed heap", heap + kSize / 2},
                           {"file mapped over", fileOver + off}};
  std::vector<TElem*> elems;
  for (const Entry& e : entries) {
    AddElem(false, e.at, "", "", 4, false, 1, 0, false, false, "", "", nullptr, false, 0, false, 0, false, "");
    elems.push_back(LastElem());
  }
  // A pass's start: where untouched memory lies is taken from the maps.
  ResetBlockScanState(Settings.AddressType);
  for (std::size_t i = 0; i < elems.size(); ++i)
    EXPECT_EQ(ReadElemValue(*elems[i], 0, false), "0") << entries[i].name;

  // The trim first: a longer command line takes heap memory above the block.
  const std::string trim = target.Command("trim");
  ASSERT_EQ(trim.rfind("ok", 0), 0u) << trim;
  ASSERT_EQ(target.Command("unmap " + Where(unmapped) + " " + std::to_string(kSize)), "ok");
  ASSERT_EQ(target.Command("mapover " + Where(fileOver) + " " + file), "ok");
  const std::string wanted[] = {"0", LanText(234), trim == "ok gone" ? LanText(234) : "0",
                                std::to_string(fileValue)};
  for (std::size_t i = 0; i < elems.size(); ++i) {
    EXPECT_EQ(ReadElemValue(*elems[i], 0, false), wanted[i]) << entries[i].name;
    EXPECT_EQ(elems[i]->ErrorFlag, wanted[i] == LanText(234)) << entries[i].name;
  }
  if (trim != "ok gone") std::printf("[   NOTE   ] the allocator kept the heap block mapped after the trim\n");

  // Frozen at what it shows, the entry over the file writes those bytes.
  FreezeSelected(true, 4, 4);
  ASSERT_TRUE(elems[3]->Freeze);
  for (int tick = 0; tick < 3; ++tick) RefreshFreeze();
  EXPECT_EQ(TargetValue(fileOver + off), fileValue);
  EXPECT_TRUE(fileBytes() == bytes) << "the file holds what was written into it";
  FreezeSelected(false, 4, 4);
}

// A load finds its process by the table's file name only among the user's
// own processes, and the status line says which one it took.
class StatusView : public CountingView {
 public:
  std::string status;
  void ShowTableStatus(const std::string& text) override { status = text; }
};

TEST_F(TableTest, ALoadTakesOnlyTheUsersProcessOfTheTablesNameAndSaysWhich) {
  StatusView statusView;
  testsupport::ScopedTableView statusViewGuard(&statusView);
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  plat::ProcessInfo ours;
  ASSERT_TRUE(plat::ReadProcessInfo(static_cast<std::uint32_t>(target.Pid()), ours));
  ASSERT_EQ(ours.name, "korv_target");
  // Another user's process of that name, listed first (its path sorts
  // first); no such process runs, so nothing real is ever touched.
  plat::ProcessInfo foreign = ours;
  foreign.pid = 0x7FFFFFF0;
  foreign.exePath = "/0/korv_target";
  foreign.uid = foreign.euid = static_cast<std::uint32_t>(::getuid()) + 1;
  foreign.creds = plat::PlainCredentials(foreign.uid, foreign.euid, static_cast<std::uint32_t>(::getgid()));
  bool withOurs = true;
  testing_hooks::InstallProcessLister([&] {
    std::vector<plat::ProcessInfo> list{foreign};
    if (withOurs) list.push_back(ours);
    return list;
  });
  AddAt(target.Address("int32"));
  TTableInfo.Filename = "korv_target";
  testsupport::TempDir dir;
  const std::string file = dir.file("found.kvq");
  ASSERT_TRUE(WriteTableFile(file));

  struct Case {
    bool withOurs;
    std::uint32_t pid;  // the target the load takes (0: none)
  };
  for (const Case c : {Case{true, static_cast<std::uint32_t>(target.Pid())}, Case{false, 0}}) {
    ResetTable();
    ResetTargetState();
    statusView.status.clear();
    withOurs = c.withOurs;
    LoadTableFile(file, false, false);
    ASSERT_EQ(ElemCount(), 1u);
    EXPECT_EQ(TargetHandle.IsOpen(), c.pid != 0) << c.withOurs;
    EXPECT_NE(TargetPid, foreign.pid) << c.withOurs;
    if (c.pid == 0) {
      EXPECT_EQ(statusView.status.find("pid"), std::string::npos) << statusView.status;
      continue;
    }
    EXPECT_EQ(TargetPid, c.pid);
    EXPECT_NE(statusView.status.find("pid " + std::to_string(c.pid) + ", " + ours.exePath), std::string::npos)
        << statusView.status;
  }
  testing_hooks::InstallProcessLister(nullptr);
  TargetHandle.Close();
  ResetTargetState();
  FreeProcessList();
  FreeRegionList(ScanRegions);
  FreeRegionList(MemoryMap);
  FreeModuleList(ModuleList);
}

// Run by sudo or pkexec, the user's own processes are those of the user
// who asked for root: a load takes that user's game, never root's process of
// the same name, and asks nothing about it; logged in as root, root's is the
// user's own.
TEST_F(TableTest, UnderSudoALoadTakesTheProcessOfTheUserWhoAskedForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can start a process as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  StatusView statusView;
  testsupport::ScopedTableView statusViewGuard(&statusView);
  LiveTarget roots;
  ASSERT_TRUE(roots.Start()) << roots.Error();
  LiveTarget users;
  if (!users.StartThrough("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups"}))
    GTEST_SKIP() << "the live target cannot run as nobody here (" << users.Error() << ")";
  // Only these two are listed: the live targets of tests that run beside
  // this one have the same name.
  plat::ProcessInfo rootsInfo, usersInfo;
  ASSERT_TRUE(plat::ReadProcessInfo(static_cast<std::uint32_t>(roots.Pid()), rootsInfo));
  ASSERT_TRUE(plat::ReadProcessInfo(static_cast<std::uint32_t>(users.Pid()), usersInfo));
  ASSERT_EQ(usersInfo.uid, 65534u);
  testsupport::ScopedProcessLister scopedGuard([&] { return std::vector<plat::ProcessInfo>{rootsInfo, usersInfo}; });
  AddAt(roots.Address("int32"));
  TTableInfo.Filename = "korv_target";
  testsupport::TempDir dir;
  const std::string file = dir.file("sudo.kvq");
  ASSERT_TRUE(WriteTableFile(file));

  struct Case {
    const char* who;
    const char* sudoUid;
    const char* pkexecUid;
    const LiveTarget* taken;
  };
  const Case cases[] = {{"sudo by nobody", "65534", nullptr, &users},
                        {"pkexec by nobody", nullptr, "65534", &users},
                        {"root's login", nullptr, nullptr, &roots}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    testsupport::ScopedEnv sudo("SUDO_UID", c.sudoUid), pkexec("PKEXEC_UID", c.pkexecUid);
    ResetTable();
    ResetTargetState();
    ResetHeadlessUi();
    statusView.status.clear();
    LoadTableFile(file, false, false);
    ASSERT_EQ(ElemCount(), 1u);
    const auto pid = static_cast<std::uint32_t>(c.taken->Pid());
    EXPECT_TRUE(TargetHandle.IsOpen());
    EXPECT_EQ(TargetPid, pid);
    EXPECT_TRUE(Headless().messages.empty()) << "asked about the user's own process";
    EXPECT_NE(statusView.status.find("pid " + std::to_string(pid) + ","), std::string::npos) << statusView.status;
  }
  TargetHandle.Close();
  ResetTargetState();
  FreeProcessList();
  FreeRegionList(ScanRegions);
  FreeRegionList(MemoryMap);
  FreeModuleList(ModuleList);
}

}  // namespace
