// Starting a search from the dialog's values: what is stored, and which pass
// driver runs with which arguments.
#include "views/search_dispatch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_target.h"
#include "core/io_error.h"
#include "core/build_width.h"
#include "core/language_plugin.h"
#include "core/pass_gate.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/search_patterns.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/results_grid.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "sieve/step_view.h"
#include "core/emulator_map.h"
#include "core/encodings.h"
#include "platform/codepage.h"
#include "tests/core/temp_program_dir.h"
#include "views/structure_window_logic.h"
#include "tests/support/live_target.h"
#include "tests/support/local_file.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace {

using testsupport::TempDir;

// Every driver call as one line: name(arguments), texts in single quotes.
struct Recorder {
  std::vector<std::string> calls;
  // What the byte-order option was while the driver ran.
  std::vector<int> bytesOrders;
  bool throwInDriver = false;

  static std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }
  void add(std::string line) {
    calls.push_back(std::move(line));
    bytesOrders.push_back(Settings.BytesOrder);
    if (throwInDriver) throw std::runtime_error("the pass failed");
  }

  SearchDrivers drivers() {
    SearchDrivers d;
    d.RunScanExact = [this](std::uint8_t k, std::string_view v) {
      add("RunScanExact(" + std::to_string(k) + "," + q(v) + ")");
    };
    d.RunScanNotEqual = [this](std::uint8_t k, std::string_view v) {
      add("RunScanNotEqual(" + std::to_string(k) + "," + q(v) + ")");
    };
    d.RunScanRange = [this](std::uint8_t k, std::string_view s1, std::string_view s2, std::string_view v1,
                            std::string_view v2) {
      add("RunScanRange(" + std::to_string(k) + "," + q(s1) + "," + q(s2) + "," + q(v1) + "," + q(v2) + ")");
    };
    d.RunScanPointer = [this](std::string_view v) { add("RunScanPointer(" + q(v) + ")"); };
    d.RunSieveExact = [this](std::uint8_t k, std::string_view v) {
      add("RunSieveExact(" + std::to_string(k) + "," + q(v) + ")");
    };
    d.RunSieveExactInv = [this](std::uint8_t k, std::string_view v) {
      add("RunSieveExactInv(" + std::to_string(k) + "," + q(v) + ")");
    };
    d.RunSieveRange = [this](std::string_view s1, std::string_view s2, std::string_view v1, std::string_view v2) {
      add("RunSieveRange(" + q(s1) + "," + q(s2) + "," + q(v1) + "," + q(v2) + ")");
    };
    d.SaveMemoryDump = [this] { add("SaveMemoryDump()"); };
    d.OpenSeveralValues = [this] { add("OpenSeveralValues()"); };
    d.RunSieveSecondUnknown = [this](std::string_view s, std::string_view op, std::string_view x, bool byByte) {
      add("RunSieveSecondUnknown(" + q(s) + "," + q(op) + "," + q(x) + "," + (byByte ? "true" : "false") + ")");
    };
    d.RunSieveUnknown = [this](std::string_view s, std::string_view op, std::string_view x, bool byByte,
                               std::uint8_t typeMode) {
      add("RunSieveUnknown(" + q(s) + "," + q(op) + "," + q(x) + "," + (byByte ? "true" : "false") + "," +
          std::to_string(typeMode) + ")");
    };
    return d;
  }
};

// Counts the file target's region builds.
struct FileShell : ShellSide {
  int fileLists = 0;
  void BuildFileList() override { ++fileLists; }
};

enum Pass { kFirst, kAfterSnapshot, kFurther };

class SearchDispatchTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    Settings.PriorityClass = 0x20;  // normal priority: tests share the machine
    ResetTargetState();
    ResetHeadlessUi();
    LanTexts.assign(600, std::string());
    for (int i = 0; i < 600; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
    Settings.WorkDir.set(tmp.dir());
    // A file target: no process needs to live for the routing.
    file = tmp.file("target.bin");
    std::ofstream(file, std::ios::binary) << std::string(4096, '\x11');
    Settings.TargetObject = 1;
    FileTargetPath = file;
    TargetFilesKind = 1;
    FileTargetReady = true;  // as choosing the file in the box leaves it
    InstallShellSide(&shell);
    StepCount = 3;
    FirstPass = false;
    LastWasDump = false;
  }
  void TearDown() override {
    InstallShellSide(nullptr);
    ResetTargetState();
    FileTargetReady = false;
    Settings.TargetObject = 0;
    FirstPass = LastWasDump = false;
    StepCount = 0;
    BlockStartText.clear();
    PointedAddress = 0;
    FreeProcessList();
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
  }
  // Makes the live target the chosen process, as the process box does.
  void chooseLiveTarget(testsupport::LiveTarget& target) {
    Settings.TargetObject = 0;
    Settings.ShowProcesses = 0;
    // The operating system's width, as start-up finds it.
    Settings.OSInfo.x64 = kBuild64;
    Settings.GameType = 0;
    RefreshProcessList();
    p_AProcess proc = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
    ASSERT_TRUE(proc && proc->Item.N != 0) << "the live target is not in the list";
    ProcessBox().SelectRow(static_cast<int>(proc->Item.N) - 1);
    ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  }
  void setPass(Pass pass) {
    FirstPass = pass == kFirst;
    LastWasDump = pass == kAfterSnapshot;
  }

  TempDir tmp{"dispatch"};
  std::string file;
  FileShell shell;
  Recorder rec;
};

struct RouteCase {
  std::uint8_t kind;
  Pass pass;
  int sign, sign1, sign2, compare;
  const char *v1, *v2, *p;
  const char* expected;  // empty: no pass starts
};

// Signs: Sign 0 "=", 1 "<>", 2 ">=", 3 ">", 4 "<=", 5 "<"; Sign1/Sign2 0 ">=", 1 ">", 2 "<=", 3 "<".
const RouteCase kRoutes[] = {
    {0, kFirst, 0, 0, 0, 0, "5", "", "", "RunScanExact(0,'5')"},
    {0, kAfterSnapshot, 0, 0, 0, 0, "5", "", "", "RunScanExact(0,'5')"},
    {0, kFurther, 0, 0, 0, 0, "5", "", "", "RunSieveExact(0,'5')"},
    {0, kFirst, 1, 0, 0, 0, "5", "", "", "RunScanNotEqual(0,'5')"},
    {0, kAfterSnapshot, 1, 0, 0, 0, "5", "", "", "RunScanNotEqual(0,'5')"},
    {0, kFurther, 1, 0, 0, 0, "5", "", "", "RunSieveExactInv(0,'5')"},
    {0, kFirst, 3, 0, 0, 0, "100", "", "", "RunScanRange(2,'<','','100','')"},
    {0, kAfterSnapshot, 2, 0, 0, 0, "100", "", "", "RunScanRange(2,'<=','','100','')"},
    {0, kFurther, 4, 0, 0, 0, "7", "", "", "RunSieveRange('>=','','7','')"},
    {0, kFurther, 5, 0, 0, 0, "7", "9", "", "RunSieveRange('>','','7','')"},
    {1, kFirst, 0, 0, 0, 0, "", "", "", "OpenSeveralValues()"},
    {1, kAfterSnapshot, 0, 0, 0, 0, "", "", "", "OpenSeveralValues()"},
    {1, kFurther, 0, 0, 0, 0, "", "", "", "OpenSeveralValues()"},
    {2, kFirst, 0, 0, 3, 0, "10", "20", "", "RunScanRange(2,'<=','<','10','20')"},
    {2, kAfterSnapshot, 0, 1, 2, 0, "10", "20", "", "RunScanRange(2,'<','<=','10','20')"},
    {2, kFurther, 0, 0, 3, 0, "10", "20", "", "RunSieveRange('<=','<','10','20')"},
    {2, kFirst, 0, 0, 2, 0, "1", "", "", "RunScanRange(2,'<=','<=','1','')"},
    {3, kFirst, 0, 0, 0, 0, "0A 0B", "", "", "RunScanExact(3,'0A 0B')"},
    {3, kAfterSnapshot, 0, 0, 0, 0, "0A 0B", "", "", "RunScanExact(3,'0A 0B')"},
    {3, kFurther, 0, 0, 0, 0, "0A 0B", "", "", "RunSieveExact(3,'0A 0B')"},
    {4, kFirst, 0, 0, 0, 5, "", "3", "", "SaveMemoryDump()"},
    {4, kAfterSnapshot, 0, 0, 0, 5, "", "3", "", "RunSieveSecondUnknown('=','-','3',false)"},
    {4, kFurther, 0, 0, 0, 5, "", "3", "", "RunSieveUnknown('=','-','3',false,0)"},
    {4, kAfterSnapshot, 0, 0, 0, 0, "", "3", "", "RunSieveSecondUnknown('<>','+','',false)"},
    {4, kFurther, 0, 0, 0, 1, "", "3", "", "RunSieveUnknown('=','+','',false,0)"},
    {4, kFurther, 0, 0, 0, 2, "", "3", "", "RunSieveUnknown('>','+','',false,0)"},
    {4, kAfterSnapshot, 0, 0, 0, 3, "", "3", "", "RunSieveSecondUnknown('<','+','',false)"},
    {4, kFurther, 0, 0, 0, 4, "", "3", "", "RunSieveUnknown('=','+','3',false,0)"},
    {4, kAfterSnapshot, 0, 0, 0, 6, "", "3", "", "RunSieveSecondUnknown('=','~','3',false)"},
    {4, kFurther, 0, 0, 0, 7, "", "3", "", ""},
    {5, kFirst, 0, 0, 0, 4, "", "", "", "SaveMemoryDump()"},
    {5, kAfterSnapshot, 0, 0, 0, 0, "", "3", "", "RunSieveSecondUnknown('<>','+','',true)"},
    {5, kFurther, 0, 0, 0, 1, "", "3", "", "RunSieveUnknown('=','+','',true,0)"},
    {5, kAfterSnapshot, 0, 0, 0, 2, "", "3", "", ""},
    {5, kFurther, 0, 0, 0, 5, "", "3", "", ""},
    {6, kFirst, 0, 0, 0, 0, "", "", "", "SaveMemoryDump()"},
    {6, kAfterSnapshot, 0, 0, 0, 0, "", "", "", "SaveMemoryDump()"},
    {6, kFurther, 0, 0, 0, 0, "", "", "", "SaveMemoryDump()"},
    {7, kFirst, 0, 0, 0, 0, "1", "", "1", ""},
    {8, kFurther, 0, 0, 0, 0, "1", "", "1", ""},
    {9, kFirst, 0, 0, 0, 0, "", "", "1000h", "RunScanExact(9,'1000h')"},
    {9, kAfterSnapshot, 0, 0, 0, 0, "", "", "1000h", "RunSieveExact(9,'1000h')"},
    {9, kFurther, 0, 0, 0, 0, "", "", "1000h", "RunSieveExact(9,'1000h')"},
    {10, kAfterSnapshot, 0, 0, 2, 0, "", "", "1000h", "RunSieveExact(9,'1000h')"},
    {10, kFurther, 0, 0, 2, 0, "", "", "1000h", "RunSieveExact(9,'1000h')"},
    {11, kFirst, 0, 0, 0, 0, "", "", "1000h", "RunScanPointer('1000h')"},
    {11, kAfterSnapshot, 0, 0, 0, 0, "", "", "1000h", "RunSieveExact(11,'1000h')"},
    {11, kFurther, 0, 0, 0, 0, "", "", "1000h", "RunSieveExact(11,'1000h')"},
};

TEST_F(SearchDispatchTest, EachKindAndPassRunsItsDriverWithItsArguments) {
  for (const RouteCase& c : kRoutes) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " pass " + std::to_string(c.pass) + " -> " + c.expected);
    ResetHeadlessUi();
    rec.calls.clear();
    shell.fileLists = 0;
    StepCount = 3;
    Settings.NewSearchMode = 77;
    setPass(c.pass);
    const bool wasDump = LastWasDump;
    TSearchDialogValues v;
    v.Kind = c.kind;
    v.Sign = c.sign;
    v.Sign1 = c.sign1;
    v.Sign2 = c.sign2;
    v.SelChanged = c.compare;
    v.Edit1 = c.v1;
    v.Edit2 = c.v2;
    v.EditPointer = c.p;
    v.MaxOffset = "2048";  // the box's own default
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    EXPECT_EQ(+Settings.SearchMode, c.kind);
    EXPECT_EQ(+Settings.NewSearchMode, c.pass == kFirst ? c.kind : 77);
    RunStoredSearch(rec.drivers());

    if (*c.expected) EXPECT_EQ(rec.calls, std::vector<std::string>{c.expected});
    else EXPECT_TRUE(rec.calls.empty()) << rec.calls.front();
    EXPECT_TRUE(Headless().messages.empty());
    // A first pass starts the step count afresh and builds the file's region;
    // a further pass keeps both, and so does the several-values window,
    // which only opens: its OK starts the pass.
    const bool started = c.pass == kFirst && c.kind != 1;
    EXPECT_EQ(StepCount, started ? 0 : 3);
    EXPECT_EQ(LastWasDump, started ? false : wasDump);
    EXPECT_EQ(shell.fileLists, started ? 1 : 0);
    EXPECT_TRUE(FirstPass == (c.pass == kFirst)) << "the opener's flag is only read";
  }
}

TEST_F(SearchDispatchTest, AnEmptyValueLeavesTheDialogOpenAndStoresNothing) {
  struct Case {
    std::uint8_t kind;
    const char *edit1, *pointer;
    SearchRefusal refusal;
  } cases[] = {
      {0, "", "1000h", SearchRefusal::FocusEdit1},
      {9, "5", "", SearchRefusal::FocusEditPointer},
      {10, "5", "", SearchRefusal::FocusEditPointer},
      {11, "5", "", SearchRefusal::FocusEditPointer},
      // Blanks are no value either: every kind's driver would find no pattern
      // for them, so the dialog stays open on the box.
      {0, "  ", "", SearchRefusal::FocusEdit1},
      {2, "", "", SearchRefusal::FocusEdit1},
      {3, "", "", SearchRefusal::FocusEdit1},
      {9, "", "  ", SearchRefusal::FocusEditPointer},
      {0, "5", "", SearchRefusal::None},
      {2, "5", "", SearchRefusal::None},
      {3, "90", "", SearchRefusal::None},
      {9, "", "1000h", SearchRefusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    SetDefaultOptions();
    Settings.PriorityClass = 0x20;  // normal priority: tests share the machine
    Settings.SearchMode = 6;
    Settings.AddressRange = 0;
    Settings.Value1History[0].set("older");
    TSearchDialogValues v;
    v.Kind = c.kind;
    v.Edit1 = c.edit1;
    v.EditPointer = c.pointer;
    v.AddressRange = 1;
    v.Adr1 = "1000";
    EXPECT_EQ(StoreSearchParameters(v), c.refusal);
    const bool refused = c.refusal != SearchRefusal::None;
    EXPECT_EQ(+Settings.SearchMode, refused ? 6 : c.kind);
    EXPECT_EQ(+Settings.AddressRange, refused ? 0 : 1);
    EXPECT_EQ(Settings.Value1History[0].str(), refused ? "older" : c.edit1);
  }
}

// A dialog left open while a pass (or the speed test) started: its OK, and a
// search started by other roads, change nothing the running pass owns (the
// search settings, the step, the region lists) and start no driver.
TEST_F(SearchDispatchTest, NothingStartsWhileAPassRuns) {
  struct Case {
    const char* road;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"the dialog's OK",
       [&] {
         TSearchDialogValues v;
         v.Kind = 0;
         v.Edit1 = "5";
         v.AddressRange = 1;
         EXPECT_EQ(StoreSearchParameters(v), SearchRefusal::PassRuns);
       }},
      {"the stored search", [&] { RunStoredSearch(rec.drivers()); }},
      {"the several-values window's OK", [&] { RunSeveralValuesPass(rec.drivers()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    ResetHeadlessUi();
    rec.calls.clear();
    shell.fileLists = 0;
    setPass(kFirst);
    StepCount = 3;
    Settings.SearchMode = 6;
    Settings.AddressRange = 0;
    SetPassGateRunning(true);
    c.run();
    SetPassGateRunning(false);
    EXPECT_TRUE(rec.calls.empty()) << rec.calls.front();
    EXPECT_EQ(StepCount, 3);
    EXPECT_EQ(shell.fileLists, 0) << "the region list was built again";
    EXPECT_EQ(+Settings.SearchMode, 6);
    EXPECT_EQ(+Settings.AddressRange, 0);
    const std::vector<std::string> status = HeadlessView().statusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), kPassRunsRefusal);
  }
}

// A text is searched in the chosen encodings that hold all its letters; the
// user is told which could not, and a text that none can hold is refused.
TEST_F(SearchDispatchTest, ATextIsSearchedInTheEncodingsThatHoldItAndTheOthersAreNamed) {
  const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";  // Ελληνικά
  const std::string polish = "Zielwert \xC5\x81\xC3\xB3" "d\xC5\xBA";                               // Zielwert Łódź
  const std::string french = "\xC3\xA9t\xC3\xA9";                                                    // été
  const std::string savedAnsi = plat::AnsiCodePage(), savedOem = plat::OemCodePage();
  plat::SetCodePages("CP1252", "CP437");
  LoadEncodings();
  enum class Outcome { Runs, RunsNamingOthers, Refused };
  struct Case {
    const char* name;
    std::uint8_t typeSet;
    int sign;
    std::vector<int> encodings;  // of the text types
    std::string text;
    Outcome outcome;
    const char* named;  // the encodings the message names
    std::vector<std::uint8_t> searchedIn;  // the encodings of the text patterns made
  };
  const Case cases[] = {
      {"Polish in the defaults, ANSI and UNICODE", 7, 0, {1, 3}, polish, Outcome::RunsNamingOthers, "ANSI", {3}},
      {"Greek in the 8-bit page and UTF-16", 7, 0, {1, 3}, greek, Outcome::RunsNamingOthers, "ANSI", {3}},
      {"Greek in three pages", 7, 0, {1, 2, 3}, greek, Outcome::RunsNamingOthers, "ANSI, OEM (DOS)", {3}},
      {"Greek in UTF-16 alone", 7, 0, {3}, greek, Outcome::Runs, "", {3}},
      {"Greek in the DOS page", 8, 1, {2}, greek, Outcome::Refused, "OEM (DOS)", {}},
      {"Polish in the 8-bit page", 9, 0, {1}, polish, Outcome::Refused, "ANSI", {}},
      {"French in the 8-bit page", 7, 0, {1}, french, Outcome::Runs, "", {1}},
      {"no text type searched", 1, 0, {1, 3}, greek, Outcome::Refused, "", {}},
      {"a range has no text", 7, 2, {1}, greek, Outcome::Refused, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetHeadlessUi();
    Recorder rec;
    Settings.TypeSet = c.typeSet;
    for (std::uint8_t* flags : {Settings.TextEncodings, Settings.NullStringEncodings, Settings.PascalStringEncodings}) {
      std::fill_n(flags, 255, 0);
      for (int e : c.encodings) flags[e - 1] = 1;
    }
    for (auto& h : Settings.Value1History) h.clear();
    Settings.Value1History[0].set("older");
    FirstPass = true;
    TSearchDialogValues v;
    v.Kind = 0;
    v.TypeSet = c.typeSet;
    v.Sign = c.sign;
    v.Edit1 = c.text;
    const bool refused = c.outcome == Outcome::Refused;
    ASSERT_EQ(StoreSearchParameters(v), refused ? SearchRefusal::FocusEdit1 : SearchRefusal::None);
    if (c.outcome == Outcome::Runs) {
      EXPECT_TRUE(Headless().messages.empty());
    } else {
      ASSERT_EQ(Headless().messages.size(), 1u);
      EXPECT_NE(Headless().messages[0].text.find(c.named), std::string::npos) << Headless().messages[0].text;
      EXPECT_NE(Headless().messages[0].text.find(c.text), std::string::npos) << "the message shows the text";
    }
    if (refused) {
      EXPECT_EQ(Settings.Value1History[0].str(), "older") << "a refused text is not remembered";
      continue;
    }
    EXPECT_EQ(Settings.Value1History[0].str(), c.text);
    RunStoredSearch(rec.drivers());
    EXPECT_EQ(rec.calls, std::vector<std::string>{"RunScanExact(0,'" + c.text + "')"});
    // The patterns the search would take: only in the encodings that hold the text.
    PrepareSearchValues(0, 0, c.text, "", false, TInputBase::Decimal);
    std::vector<std::uint8_t> searched;
    for (std::uint64_t n = 1; n <= SearchPatternTable.PatternCount; ++n)
      if (SearchPatternTable.PatternType[n] == 10) searched.push_back(SearchPatternTable.PatternEncoding[n]);
    EXPECT_EQ(searched, c.searchedIn);
  }
  // A range of numbers is no text: it runs without a word.
  ResetHeadlessUi();
  Recorder rec;
  Settings.TypeSet = 0;
  TSearchDialogValues v;
  v.Kind = 0;
  v.Sign = 2;
  v.Edit1 = "12";
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  EXPECT_TRUE(Headless().messages.empty());
  RunStoredSearch(rec.drivers());
  EXPECT_EQ(rec.calls, std::vector<std::string>{"RunScanRange(2,'<=','','12','')"});
  plat::SetCodePages(savedAnsi, savedOem);
  LoadEncodings();
}

TEST(ReadNumberText, ReadsLikeTheValueFieldsDo) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"2048", 2048}, {"12ab", 12}, {"0x10", 16}, {"$ff", 255}, {"x1F", 31}, {"X1f", 31},
      {"  42", 42},   {"+7", 7},    {"-7", -7},   {"", 0},      {"   ", 0},  {"abc", 0},
      {"$", 0},       {"0x", 0},    {"10 20", 10}, {"$800h", 2048}, {"-$10", -16},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNumberText(c.text), c.value) << "'" << c.text << "'";
}

TEST_F(SearchDispatchTest, NumberFieldsOfTheDialogAreStoredAsTheirReading) {
  struct Case {
    const char *maxOffset, *adr;
    std::uint32_t offset;
    std::uint64_t address;
  } cases[] = {
      {"800h", "7FFE0000", 2048, 0x7FFE0000},
      {"2048", "", 2048, 0},
      // Hidden outside a pointer search: a text that does not read keeps the setting.
      {"", "10000h", 7, 0x10000},
      {"   ", " 10 ", 7, 0x10},
      {"12zz", "0x10", 7, 0x10},
      {"12ab", "0x10", 0x12AB, 0x10},  // a letter a-f makes it hexadecimal, as in every integer box
      {"0x10", "$20", 16, 0x20},
      {"10H", "zz", 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.maxOffset) + " / " + c.adr);
    Settings.PointerMaxOffset = 7;
    TSearchDialogValues v;
    v.Kind = 2;
    v.Edit1 = "1";
    v.MaxOffset = c.maxOffset;
    v.Adr1 = c.adr;
    v.Adr2 = c.adr;
    v.Level1 = "258";  // the low byte is kept
    v.Level2 = "3";
    v.EFastPointerSize = "64";
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    EXPECT_EQ(+Settings.PointerMaxOffset, c.offset);
    EXPECT_EQ(+Settings.RangeFrom, c.address);
    EXPECT_EQ(+Settings.RangeTo, c.address);
    EXPECT_EQ(+Settings.PointerLevelFrom, 2);
    EXPECT_EQ(+Settings.PointerLevelTo, 3);
    EXPECT_EQ(+Settings.FastPointerSize, 64u);
  }
}

TEST_F(SearchDispatchTest, LongTextsReachTheDriverAndTheHistoryCutTo80Characters) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
  TSearchDialogValues v;
  v.Kind = 3;
  v.Edit1 = text;
  v.Edit2 = text;
  v.EditPointer = text;
  v.GameSystem = "  " + text + "  ";
  setPass(kFirst);
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  RunStoredSearch(rec.drivers());
  const std::string cut = text.substr(0, 80);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"RunScanExact(3,'" + cut + "')"});
  EXPECT_EQ(Settings.Value1History[0].str(), cut);
  EXPECT_EQ(Settings.Value2History[0].str(), cut);
  EXPECT_EQ(Settings.PointerHistory[0].str(), cut);
  // Trimmed first, then cut.
  EXPECT_EQ(Settings.GameSystemName.str(), cut);
}

TEST_F(SearchDispatchTest, TheEmulatedByteOrderHoldsOnlyWhileTheDriverRuns) {
  struct Case {
    int range;
    std::uint8_t reverse;
    bool throws;
    int during;
  } cases[] = {
      {2, 1, false, 1},
      {2, 1, true, 1},  // the user's byte order comes back from a failed pass too
      {2, 3, false, 0},
      {0, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("range " + std::to_string(c.range) + " reverse " + std::to_string(c.reverse) +
                 (c.throws ? " throwing" : ""));
    rec.calls.clear();
    rec.bytesOrders.clear();
    rec.throwInDriver = c.throws;
    Settings.BytesOrder = 0;
    TLastSearch.Emul.Reverse = c.reverse;
    setPass(kFurther);
    TSearchDialogValues v;
    v.Kind = 0;
    v.Edit1 = "5";
    v.AddressRange = c.range;
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    if (c.throws) EXPECT_THROW(RunStoredSearch(rec.drivers()), std::runtime_error);
    else RunStoredSearch(rec.drivers());
    ASSERT_EQ(rec.bytesOrders.size(), 1u);
    EXPECT_EQ(rec.bytesOrders[0], c.during);
    EXPECT_EQ(+Settings.BytesOrder, 0);
  }
}

TEST_F(SearchDispatchTest, AKindWithoutItsDriverSaysSoAndStartsNothing) {
  // The drivers of this program: every kind but the several-values window.
  EXPECT_TRUE(BuiltSearchDrivers().SaveMemoryDump);
  EXPECT_TRUE(BuiltSearchDrivers().RunSieveSecondUnknown);
  EXPECT_TRUE(BuiltSearchDrivers().RunSieveUnknown);
  struct Case {
    std::uint8_t kind;
    Pass pass;
  } cases[] = {{1, kFirst}, {1, kFurther}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    ResetHeadlessUi();
    setPass(c.pass);
    TSearchDialogValues v;
    v.Kind = c.kind;
    v.EditPointer = "1000h";
    v.SelChanged = 0;
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    RunStoredSearch();
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].caption, LanText(23));
    EXPECT_EQ(Headless().messages[0].text, kSearchNotAvailableText);
    EXPECT_FALSE(Headless().messages[0].modal);
  }
  // The sieve over stored values is there: a further pass of either unknown
  // kind reaches it, and a step without stored values is refused with its
  // own message, no step added.
  for (std::uint8_t kind : {4, 5}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    ResetHeadlessUi();
    setPass(kFurther);
    ValueWidth = 0;
    StepCount = 0;
    TSearchDialogValues v;
    v.Kind = kind;
    v.SelChanged = 0;
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    RunStoredSearch();
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].caption, LanText(24));
    EXPECT_NE(Headless().messages[0].text, kSearchNotAvailableText);
    EXPECT_EQ(StepCount, 0);
  }
}

TEST_F(SearchDispatchTest, RegionOptionsOfAFirstPassAreKeptPerKindGroup) {
  struct Case {
    std::uint8_t kind;
    int range;
    int moduleAddressing, rangeAfter;
  } cases[] = {
      {3, 0, 1, 0},
      {9, 0, 1, 0},
      // The emulator range clears module addressing and static-only.
      {3, 2, 0, 2},
      // A pointer that no emulator block holds makes the range the whole target.
      {9, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " range " + std::to_string(c.range));
    for (auto& a : Settings.SavedSearchArea) a = TSavedSearchArea{9, 9, 9, 9, 9};
    setPass(kFirst);
    TSearchDialogValues v;
    v.Kind = c.kind;
    v.Edit1 = "5";
    v.EditPointer = "5";
    v.AddressType = 3;
    v.ModuleAddressing = v.StaticAddressOnly = v.AreaSystem = v.AreaShared = true;
    v.AddressRange = c.range;
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    RunStoredSearch(rec.drivers());
    const int keptIndex = c.kind == 9 ? 0 : 1;
    const TSavedSearchArea kept = Settings.SavedSearchArea[keptIndex];
    const TSavedSearchArea other = Settings.SavedSearchArea[1 - keptIndex];
    EXPECT_EQ(+kept.AddressType, 3);
    EXPECT_EQ(+kept.ModuleAddressing, c.moduleAddressing);
    EXPECT_EQ(+kept.StaticAddressOnly, c.moduleAddressing);
    EXPECT_EQ(+kept.AreaSystem, 1);
    EXPECT_EQ(+kept.AreaShared, 1);
    EXPECT_EQ(+other.AddressType, 9);
    EXPECT_EQ(+Settings.AddressRange, c.rangeAfter);
  }
}

TEST_F(SearchDispatchTest, FileFactsOfTheSearchFollowTheFileBox) {
  setPass(kFurther);
  TargetMd5 = "0123456789abcdef0123456789abcdef";  // left by a process target
  TSearchDialogValues v;
  v.Kind = 0;
  v.Edit1 = "5";
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  RunStoredSearch(rec.drivers());
  EXPECT_EQ(TLastSearch.GameName, "target.bin");
  EXPECT_EQ(TLastSearch.FileName, "target.bin");
  EXPECT_EQ(TLastSearch.ProcessMD5, "") << "a digest that is not the file's";
  EXPECT_EQ(TLastSearch.Target, 1);
  // The file's own digest, once it is known.
  ASSERT_TRUE(BuildFileList());
  const std::string digest = TargetFileMd5();
  ASSERT_EQ(digest.size(), 32u);
  RunStoredSearch(rec.drivers());
  EXPECT_EQ(TLastSearch.ProcessMD5, digest);

  // A file that is gone: no liveness check, the whole box text, no digest.
  FileTargetPath = tmp.file("gone.bin");
  FileTargetReady = false;  // the box found no file there
  TargetFilesKind = 0;
  rec.calls.clear();
  RunStoredSearch(rec.drivers());
  EXPECT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(TLastSearch.GameName, FileTargetPath);
  EXPECT_EQ(TLastSearch.FileName, FileTargetPath);
  EXPECT_EQ(TLastSearch.ProcessMD5, "");
  EXPECT_EQ(TLastSearch.ProcessVersion, "");
  EXPECT_TRUE(Headless().messages.empty());
}

TEST_F(SearchDispatchTest, AnEndedTargetProcessIsReportedAndNoPassStarts) {
  Settings.TargetObject = 0;  // no process is open, and none to find again
  for (const Pass pass : {kFirst, kFurther}) {
    ResetHeadlessUi();
    setPass(pass);
    StepCount = 3;
    TLastSearch.GameName = "kept";
    TSearchDialogValues v;
    v.Kind = 0;
    v.Edit1 = "5";
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    RunStoredSearch(rec.drivers());
    EXPECT_TRUE(rec.calls.empty());
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].caption, LanText(23));
    EXPECT_EQ(Headless().messages[0].text, LanText(371));
    EXPECT_EQ(StepCount, 3);
    EXPECT_EQ(TLastSearch.GameName, "kept");
    // The parameters were stored before the check.
    EXPECT_EQ(Settings.Value1Text.str(), "5");
  }
}

// The live target: a pointer-into-a-block first pass finds the region that
// holds the address, and the target's facts are taken from the process box.
TEST_F(SearchDispatchTest, PointerIntoABlockStartsAtTheRegionThatHoldsTheAddress) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  chooseLiveTarget(target);
  if (HasFatalFailure()) return;
  p_AProcess proc = CurrentProcess;
  ASSERT_NE(proc, nullptr);
  const std::string rowText = ProcessBox().RowText(ProcessBox().SelectedRow());
  TLastSearch.GameName.clear();
  TLastSearch.FileName.clear();

  const std::uint64_t address = target.Address("int32");
  char p[32];
  std::snprintf(p, sizeof p, "%llxh", static_cast<unsigned long long>(address));
  setPass(kFirst);
  TSearchDialogValues v;
  v.Kind = 10;
  v.EditPointer = p;
  v.Sign1 = 0;
  v.Sign2 = 2;
  v.AreaDataWritable = v.AreaDataReadOnly = v.AreaCodeReadOnly = true;
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  RunStoredSearch(rec.drivers());
  ASSERT_EQ(rec.calls.size(), 1u) << (Headless().messages.empty() ? "" : Headless().messages[0].text);
  EXPECT_EQ(PointedAddress, address);
  ASSERT_EQ(BlockStartText.size(), 13u);
  EXPECT_EQ(BlockStartText.back(), 'h');
  const std::uint64_t start = std::stoull(BlockStartText.substr(0, 12), nullptr, 16);
  EXPECT_LE(start, address);
  EXPECT_EQ(rec.calls[0], "RunScanRange(10,'<=','<=','" + BlockStartText + "','" + p + "')");
  EXPECT_FALSE(ScanRegions.empty());
  EXPECT_EQ(TLastSearch.GameName, rowText);
  EXPECT_EQ(TLastSearch.FileName, proc->Item.FileNameEXE);
  // The digest of an executable on a local file system; none read elsewhere.
  if (const std::string why = testsupport::WhyNotOnALocalFileSystem(testsupport::LiveTarget::Path()); why.empty())
    EXPECT_EQ(TLastSearch.ProcessMD5.size(), 32u);
  else
    EXPECT_EQ(TLastSearch.ProcessMD5, "") << why;
  EXPECT_EQ(TLastSearch.Target, 0);

  // A further pass stores changed area options but walks the first pass's regions.
  const TRegionList firstRegions = ScanRegions;
  rec.calls.clear();
  setPass(kFurther);
  v.AreaCodeWritable = v.AreaShared = true;
  v.AreaDataWritable = false;
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  RunStoredSearch(rec.drivers());
  EXPECT_EQ(rec.calls, std::vector<std::string>{"RunSieveExact(9,'" + std::string(p) + "')"});
  EXPECT_EQ(+Settings.AreaCodeWritable, 1);
  EXPECT_EQ(+Settings.AreaDataWritable, 0);
  ASSERT_EQ(ScanRegions.size(), firstRegions.size());
  for (std::size_t i = 0; i < ScanRegions.size(); ++i) {
    EXPECT_EQ(ScanRegions[i].Addr, firstRegions[i].Addr);
    EXPECT_EQ(ScanRegions[i].Size, firstRegions[i].Size);
  }

  // An address no region holds: the message with the typed text, no pass.
  setPass(kFirst);
  rec.calls.clear();
  ResetHeadlessUi();
  v.EditPointer = "10h";
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  RunStoredSearch(rec.drivers());
  EXPECT_TRUE(rec.calls.empty());
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].caption, LanText(23));
  EXPECT_EQ(Headless().messages[0].text, LanText(481) + " 10h");

  target.Stop();
}

// With the emulator range the block comes from the emulator's list, and the
// emulated system's byte order holds while the pass runs.
TEST_F(SearchDispatchTest, PointerIntoAnEmulatorBlockStartsAtTheBlock) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  if (target.Value("fixed") == "none") GTEST_SKIP() << "the target could not map its fixed region";
  chooseLiveTarget(target);
  if (HasFatalFailure()) return;
  TempProgramDir programDir{"dispatch-emul", "korvanta"};
  std::ostringstream file;
  file << "*Console\r\nEmu;korv_target;R;ALL\r\n;RAM;1000;" << std::hex << std::uppercase
       << target.Address("fixed") << ";100\r\n";
  std::ofstream(EmulFileName(), std::ios::binary) << file.str();

  struct Case {
    const char* pointer;
    const char* expected;  // empty: the message of an address in no block
  } cases[] = {
      {"1080h", "RunScanRange(10,'<=','<=','00001000h','1080h')"},
      {"10FFh", "RunScanRange(10,'<=','<=','00001000h','10FFh')"},
      // Outside every block: the range becomes the whole target, whose
      // regions do not hold so low an address either.
      {"5000h", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    rec.calls.clear();
    rec.bytesOrders.clear();
    ResetHeadlessUi();
    Settings.BytesOrder = 0;
    Settings.SavedSearchArea[0] = TSavedSearchArea{9, 9, 9, 9, 9};
    setPass(kFirst);
    TSearchDialogValues v;
    v.Kind = 10;
    v.AddressType = 3;
    v.AreaSystem = true;
    v.EditPointer = c.pointer;
    v.Sign1 = 0;
    v.Sign2 = 2;
    v.AddressRange = 2;
    v.GameSystem = "Console";
    v.Emulator = "Emu";
    v.AreaDataWritable = true;
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    RunStoredSearch(rec.drivers());
    EXPECT_TRUE(TLastSearch.Emul.UseEmulator);
    EXPECT_EQ(TLastSearch.Emul.SystemName, "Console");
    EXPECT_EQ(+Settings.BytesOrder, 0);
    if (*c.expected) {
      EXPECT_EQ(rec.calls, std::vector<std::string>{c.expected});
      EXPECT_EQ(rec.bytesOrders, std::vector<int>{1});
      EXPECT_EQ(+Settings.AddressRange, 2);
      EXPECT_TRUE(Headless().messages.empty());
      // Under the emulator range a pointer search keeps only the divisibility.
      const TSavedSearchArea kept = Settings.SavedSearchArea[0];
      EXPECT_EQ(+kept.AddressType, 3);
      EXPECT_EQ(+kept.AreaSystem, 9);
      EXPECT_EQ(+kept.ModuleAddressing, 9);
    } else {
      EXPECT_TRUE(rec.calls.empty());
      EXPECT_EQ(+Settings.AddressRange, 0);
      ASSERT_EQ(Headless().messages.size(), 1u);
      EXPECT_EQ(Headless().messages[0].text, LanText(481) + " " + c.pointer);
    }
  }
  target.Stop();
}

// Runs a pass through the program's drivers; the error box's text, or "".
std::string FailedPassMessage() {
  try {
    RunStoredSearch(BuiltSearchDrivers());
  } catch (const EInOutError& e) {
    return e.what();
  }
  return {};
}

// A work folder taken away under the program: the search and the filter
// name the folder, say it is gone and what became of the results.
TEST_F(SearchDispatchTest, AGoneWorkFolderIsNamedWithWhatBecameOfTheResults) {
  const std::string work = tmp.file("work") + "/";
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  Settings.WorkDir.set(work);
  InstallShellSide(nullptr);  // the file's region is built, not counted
  TSearchDialogValues v;
  v.Kind = 0;
  v.Edit1 = "17";
  v.SelChanged = 0;

  // A first pass into a folder that is gone keeps nothing.
  ::rmdir(work.c_str());
  setPass(kFirst);
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  std::string said = FailedPassMessage();
  EXPECT_NE(said.find("The work folder \"" + work + "\" no longer exists"), std::string::npos) << said;
  EXPECT_NE(said.find("nothing of it was kept"), std::string::npos) << said;

  // A filter after the folder went: the earlier steps went with it.
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  setPass(kFirst);
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  ASSERT_EQ(FailedPassMessage(), "");
  ASSERT_EQ(StepCount, 1);
  std::filesystem::remove_all(work);
  setPass(kFurther);
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  HeadlessResultsGrid grid;
  grid.rows = 5;  // the rows of step 1 on show
  testsupport::ScopedResultsGrid gridGuard(&grid);
  HeadlessView().clear();
  said = FailedPassMessage();
  EXPECT_NE(said.find("The work folder \"" + work + "\" no longer exists"), std::string::npos) << said;
  EXPECT_NE(said.find("the results of the earlier steps went with the folder"), std::string::npos) << said;
  EXPECT_EQ(said.find("I/O error"), std::string::npos) << said;
  // What the message says is what the window shows: no step, no results.
  EXPECT_EQ(StepCount, 0);
  EXPECT_EQ(FoundCount, 0u);
  EXPECT_EQ(grid.rowCount(), 2u) << "the grid still shows the rows that went";
  EXPECT_GE(grid.cellsCleared, 1u);
  ASSERT_FALSE(HeadlessView().foundTexts().empty());
  FoundCount = 0;
  EXPECT_EQ(HeadlessView().foundTexts().back(), FoundCountText());
}

// A new search replaces the one before, files and all: none of the earlier
// search's steps stays in the work folder (a snapshot does not write every
// kind of file, so a kind the earlier search kept would stay otherwise), and
// a snapshot that has no room counts the space they took as free.
TEST_F(SearchDispatchTest, ANewSearchRemovesTheFilesOfTheSearchItReplaces) {
  const std::string work = tmp.file("work") + "/";
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  Settings.WorkDir.set(work);
  InstallShellSide(nullptr);
  struct Case {
    const char* name;
    std::uint8_t kind;  // of the new search
  };
  const Case cases[] = {{"a snapshot after a value search", 6}, {"a value search after a value search", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier search: two steps, every kind of file.
    const std::vector<std::string> earlier = {"memtemp.a01", "memtemp.v01", "memtemp.n01", "memtemp.o01",
                                              "memtemp.t01", "memtemp.a02", "memtemp.v02", "memtemp.u02"};
    for (const std::string& name : earlier) std::ofstream(work + name) << "of the earlier search";
    StepCount = 2;
    FoundCount = 33;
    TSearchDialogValues v;
    v.Kind = c.kind;
    v.Edit1 = "17";
    v.SelChanged = 0;
    setPass(kFirst);
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    ASSERT_EQ(FailedPassMessage(), "");
    ASSERT_EQ(StepCount, 1);
    for (const std::string& name : earlier) {
      std::ifstream in(work + name);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(text, "of the earlier search") << name << " was left behind";
    }
    EXPECT_FALSE(std::filesystem::exists(work + "memtemp.a02"));
    EXPECT_TRUE(std::filesystem::exists(work + "memtemp.a01")) << "the new search's own step";
    for (const auto& e : std::filesystem::directory_iterator(work)) std::filesystem::remove(e.path());
  }
}

// Results belong to the target they were found in: after a change to
// another process, or between a file and a process, a sieve does not read
// them there; they are put away with a message, kept until their target is
// chosen again or a new search replaces them. The same process chosen
// again, or the same program found again after its process ended, keeps
// them.
TEST_F(SearchDispatchTest, ResultsAreSievedOnlyInTheTargetThatFoundThem) {
  InstallShellSide(nullptr);  // the file's region is built, not counted
  const std::string other = tmp.file("other.bin");
  for (const std::string& path : {file, other}) {
    std::string bytes(4096, '\x11');
    const std::uint32_t value = 123456789;  // the live target's int32
    std::memcpy(&bytes[16], &value, 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  enum Target { kA, kB, kFile, kOther };
  struct Case {
    const char* what;
    Target first, second;
    bool endFirst;  // the process that found the results ends before the change
    bool kept;
  };
  const Case cases[] = {
      {"another process", kA, kB, false, false},
      {"a file after a process", kA, kFile, false, false},
      {"a process after a file", kFile, kA, false, false},
      {"another file", kFile, kOther, false, false},
      {"the same process chosen again", kA, kA, false, true},
      {"the same file chosen again", kFile, kFile, false, true},
      {"the same program after its process ended", kA, kB, true, true},
  };
  TSearchDialogValues v;
  v.Kind = 0;
  v.Edit1 = "123456789";
  v.AreaDataWritable = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LiveTarget a, b;
    ASSERT_TRUE(a.Start()) << a.Error();
    ASSERT_TRUE(b.Start()) << b.Error();
    auto choose = [&](Target t) {
      if (t == kFile || t == kOther) {
        Settings.TargetObject = 1;
        FileTargetPath = t == kFile ? file : other;
        SelectTargetFile();
      } else {
        chooseLiveTarget(t == kA ? a : b);
      }
    };
    // A first pass reads only the page of the planted value: a sanitized
    // target's whole space is terabytes of shadow.
    auto searchPageOf = [&](Target t) {
      const std::uint64_t page =
          t == kA || t == kB ? (t == kA ? a : b).Address("int32") & ~std::uint64_t{0xFFF} : 0;
      char from[24], to[24];
      std::snprintf(from, sizeof from, "%llX", static_cast<unsigned long long>(page));
      std::snprintf(to, sizeof to, "%llX", static_cast<unsigned long long>(page + 0xFFF));
      v.AddressRange = 1;
      v.Adr1 = from;
      v.Adr2 = to;
    };
    ResetHeadlessUi();
    ResultsTarget = TTargetIdentity{};
    choose(c.first);
    if (HasFatalFailure()) return;
    const std::string firstName = CurrentTargetIdentity().Name;
    setPass(kFirst);
    searchPageOf(c.first);
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    ASSERT_EQ(FailedPassMessage(), "");
    ASSERT_EQ(StepCount, 1);
    ASSERT_GT(FoundCount, 0u);
    const TLastSearchInfo factsOfFirst = TLastSearch;
    if (c.endFirst) a.Stop();
    choose(c.second);
    if (HasFatalFailure()) return;
    // The same program found again is decided at the choice, which the main
    // window follows (a command never makes another target the owner).
    if (c.endFirst) ResultsFollowChosenTarget();
    ASSERT_TRUE(Headless().messages.empty()) << Headless().messages[0].text;

    // The further pass, as the dialog left open starts it.
    setPass(kFurther);
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    ASSERT_EQ(FailedPassMessage(), "");
    if (c.kept) {
      EXPECT_EQ(StepCount, 2) << "the sieve did not run";
      EXPECT_TRUE(Headless().messages.empty()) << Headless().messages[0].text;
      continue;
    }
    EXPECT_EQ(StepCount, 0) << "the results were read in another target";
    EXPECT_EQ(FoundCount, 0u);
    EXPECT_TRUE(std::filesystem::exists(tmp.file(ResultFileName('a', 1)))) << "the put-away results were deleted";
    EXPECT_FALSE(std::filesystem::exists(tmp.file(ResultFileName('a', 2)))) << "the sieve ran";
    ASSERT_EQ(Headless().messages.size(), 1u);
    const std::string secondName = CurrentTargetIdentity().Name;
    EXPECT_EQ(Headless().messages[0].text, ResultsPutAwayText(firstName, secondName));
    EXPECT_FALSE(Headless().messages[0].modal);
    // Asked again, the sieve is refused with their target named.
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    ASSERT_EQ(FailedPassMessage(), "");
    EXPECT_EQ(StepCount, 0);
    ASSERT_EQ(Headless().messages.size(), 2u);
    EXPECT_EQ(Headless().messages[1].text, ResultsAwayText(firstName, secondName));
    // Their target chosen again (the main window follows every change):
    // the step is back and the sieve runs there.
    choose(c.first);
    if (HasFatalFailure()) return;
    ResultsFollowChosenTarget();
    EXPECT_EQ(StepCount, 1) << "the results did not come back";
    EXPECT_GT(FoundCount, 0u);
    // With the facts of their search, which Add puts into the table's header.
    EXPECT_EQ(TLastSearch.FileName, factsOfFirst.FileName);
    EXPECT_EQ(TLastSearch.Target, factsOfFirst.Target);
    searchPageOf(c.first);
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    ASSERT_EQ(FailedPassMessage(), "");
    EXPECT_EQ(StepCount, 2);
    EXPECT_EQ(Headless().messages.size(), 2u);
    // A new search in the other target replaces them.
    choose(c.second);
    if (HasFatalFailure()) return;
    ResultsFollowChosenTarget();
    EXPECT_EQ(StepCount, 0);
    setPass(kFirst);
    searchPageOf(c.second);
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    ASSERT_EQ(FailedPassMessage(), "");
    EXPECT_EQ(StepCount, 1);
    EXPECT_TRUE(ResultsTarget.Same(CurrentTargetIdentity()));
    EXPECT_FALSE(std::filesystem::exists(tmp.file(ResultFileName('a', 2)))) << "the put-away steps outlived the search";
    choose(c.first);
    if (HasFatalFailure()) return;
    ResultsFollowChosenTarget();
    EXPECT_EQ(StepCount, 0) << "replaced results came back";
  }
}

// Results put away for a process come back in the same program started
// again once that process has ended and the user chooses it; while it runs,
// a second copy is another target, and no command makes it theirs.
TEST_F(SearchDispatchTest, PutAwayResultsComeBackInTheSameProgramStartedAgain) {
  InstallShellSide(nullptr);
  testsupport::LiveTarget a, b, again;
  ASSERT_TRUE(a.Start()) << a.Error();
  ASSERT_TRUE(b.Start()) << b.Error();
  ASSERT_TRUE(again.Start()) << again.Error();
  TSearchDialogValues v;
  v.Kind = 0;
  v.Edit1 = "123456789";
  v.AreaDataWritable = true;
  const std::uint64_t page = a.Address("int32") & ~std::uint64_t{0xFFF};
  char from[24], to[24];
  std::snprintf(from, sizeof from, "%llX", static_cast<unsigned long long>(page));
  std::snprintf(to, sizeof to, "%llX", static_cast<unsigned long long>(page + 0xFFF));
  v.AddressRange = 1;
  v.Adr1 = from;
  v.Adr2 = to;
  chooseLiveTarget(a);
  const std::string nameA = CurrentTargetIdentity().Name;
  setPass(kFirst);
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  ASSERT_EQ(FailedPassMessage(), "");
  ASSERT_EQ(StepCount, 1);
  const std::uint32_t found = FoundCount;
  chooseLiveTarget(b);
  ResultsFollowChosenTarget();
  ASSERT_TRUE(ResultsAreAway());
  chooseLiveTarget(again);
  ResultsFollowChosenTarget();
  EXPECT_EQ(StepCount, 0) << "a second copy took the results of the running first";
  const std::string nameAgain = CurrentTargetIdentity().Name;
  a.Stop();
  // Their process has ended, but no target was chosen since: a command
  // makes no other copy theirs, and its refusal says their process ended.
  const std::size_t said = Headless().messages.size();
  setPass(kFurther);
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  ASSERT_EQ(FailedPassMessage(), "");
  EXPECT_EQ(StepCount, 0) << "a command made another copy the owner of the results";
  ASSERT_EQ(Headless().messages.size(), said + 1);
  EXPECT_EQ(Headless().messages.back().text, ResultsAwayText(nameA, nameAgain, false));
  chooseLiveTarget(again);
  ResultsFollowChosenTarget();
  EXPECT_FALSE(ResultsAreAway());
  EXPECT_EQ(StepCount, 1) << "the results did not come back";
  EXPECT_EQ(FoundCount, found);
  EXPECT_TRUE(ResultsTarget.Same(CurrentTargetIdentity()));
}

TEST_F(SearchDispatchTest, AReadOnlyWorkFolderIsNamedAsSuch) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder; the folder's words are tested in WorkDir";
  const std::string work = tmp.file("work") + "/";
  ASSERT_EQ(::mkdir(work.c_str(), 0500), 0);
  Settings.WorkDir.set(work);
  InstallShellSide(nullptr);
  TSearchDialogValues v;
  v.Kind = 0;
  v.Edit1 = "17";
  v.SelChanged = 0;
  setPass(kFirst);
  ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  const std::string said = FailedPassMessage();
  ::chmod(work.c_str(), 0700);
  EXPECT_NE(said.find("The work folder \"" + work + "\" is read-only"), std::string::npos) << said;
  EXPECT_NE(said.find("nothing of it was kept"), std::string::npos) << said;
}

// Choosing several values only opens their window: the results listed, their
// steps (undo and redo) and their files stay until the window's OK starts a
// new pass, and its Cancel keeps them all. The OK starts the pass the window
// was opened for, whatever dialog was opened since.
TEST_F(SearchDispatchTest, SeveralValuesCancelledInTheirWindowKeepTheResultsStepsAndUndo) {
  const std::string work = tmp.file("work") + "/";
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  Settings.WorkDir.set(work);
  Settings.EnableUndoRedoTheSieving = 1;
  InstallShellSide(nullptr);
  StructureWindowView view;
  InstallStructureView(&view);
  // 4-byte values 1000, 2000 at 0x100 and 1000, 3000 at 0x200.
  std::string bytes(4096, '\x11');
  auto put = [&](std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); };
  put(0x100, 1000);
  put(0x104, 2000);
  put(0x200, 1000);
  put(0x204, 3000);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  Settings.TypeSet = 0;
  for (auto& t : Settings.TypeSetCustom) t = 0;
  Settings.TypeSetCustom[4 - 1] = 1;
  StepCount = 0;

  auto pass = [&](Pass p, std::uint8_t kind) {
    setPass(p);
    TSearchDialogValues v;
    v.Kind = kind;
    v.Edit1 = "1000";
    v.ValueCount = 2;
    v.SelChanged = 0;
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
    ASSERT_EQ(FailedPassMessage(), "");
  };
  pass(kFirst, 0);
  pass(kFurther, 0);
  ASSERT_EQ(StepCount, 2);
  ASSERT_EQ(FoundCount, 2u);
  const std::vector<std::string> files = {"memtemp.a01", "memtemp.v01", "memtemp.a02", "memtemp.v02"};
  auto filesKept = [&] {
    for (const std::string& name : files)
      if (!std::filesystem::exists(work + name)) return name + " is gone";
    return std::string();
  };
  ASSERT_EQ(filesKept(), "");
  const TLastSearchInfo lastBefore = TLastSearch;

  for (const Pass opened : {kFirst, kFurther}) {
    SCOPED_TRACE(opened == kFirst ? "Search" : "Filter");
    pass(opened, 1);
    ASSERT_TRUE(view.Shown) << "the several-values window did not open";
    EXPECT_EQ(StepCount, 2) << "the results went before any value was typed";
    EXPECT_EQ(FoundCount, 2u);
    EXPECT_EQ(filesKept(), "");
    StructureCancelClick({250, 200, -1}, 500, 300);
    EXPECT_FALSE(view.Shown);
    EXPECT_EQ(StepCount, 2) << "Cancel dropped the results";
    EXPECT_EQ(FoundCount, 2u);
    EXPECT_EQ(filesKept(), "");
    EXPECT_EQ(TLastSearch.GameName, lastBefore.GameName);
    EXPECT_EQ(TLastSearch.ProcessMD5, lastBefore.ProcessMD5);
    UndoFilterPass();
    EXPECT_EQ(StepCount, 1) << "undo lost its step";
    EXPECT_EQ(FoundCount, 2u);
    RedoFilterPass();
    EXPECT_EQ(StepCount, 2) << "redo lost its step";
  }

  // OK starts the new search the window was opened for, though a filter
  // dialog opened meanwhile.
  pass(kFirst, 1);
  setPass(kFurther);
  StructureWindow.Rows[0][static_cast<std::size_t>(StructureWindow.ValueCol)] = "1000";
  StructureWindow.Rows[1][static_cast<std::size_t>(StructureWindow.ValueCol)] = "2000";
  try {
    StructureOKClick({250, 200, -1}, 500, 300, BuiltSearchDrivers());
  } catch (const EInOutError& e) {
    FAIL() << e.what();
  }
  EXPECT_TRUE(Headless().messages.empty()) << Headless().messages.front().text;
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(FoundCount, 1u) << "only 0x100 holds 1000 and 2000 one after the other";
  EXPECT_FALSE(std::filesystem::exists(work + "memtemp.a02")) << "the replaced search's step stayed";
  InstallStructureView(nullptr);
  StructureWindow = TStructureWindowState{};
}

// A float type reads "13.75" as the decimal it is under either reading of
// typed numbers: the search and the filter find the same addresses with
// "Hexadecimal input" on as off, and only where a float holds it.
TEST_F(SearchDispatchTest, AFloatIsFoundUnderHexadecimalInputAsWithout) {
  const std::string work = tmp.file("work") + "/";
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  Settings.WorkDir.set(work);
  InstallShellSide(nullptr);
  std::string bytes(4096, '\x11');
  const float single = 13.75f;
  const double wide = 13.75;
  std::memcpy(&bytes[0x100], &single, 4);
  std::memcpy(&bytes[0x200], &wide, 8);
  std::memcpy(&bytes[0x300], &wide, 8);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  struct Case {
    int typeSet;
    std::uint32_t found;
  };
  // Float 4 and 8 bytes; integers and floats (no integer holds a point).
  for (const Case& c : {Case{2, 3}, Case{3, 3}}) {
    for (const bool hexInput : {false, true}) {
      SCOPED_TRACE("type set " + std::to_string(c.typeSet) + (hexInput ? ", hexadecimal input" : ""));
      ResetHeadlessUi();
      Settings.HexadecimalEdit = hexInput ? 1 : 0;
      TSearchDialogValues v;
      v.Kind = 0;
      v.TypeSet = c.typeSet;
      v.Edit1 = "13.75";
      for (const Pass p : {kFirst, kFurther}) {
        setPass(p);
        ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None)
            << (Headless().messages.empty() ? "" : Headless().messages.back().text);
        ASSERT_EQ(FailedPassMessage(), "");
        EXPECT_EQ(StepCount, p == kFirst ? 1 : 2);
        EXPECT_EQ(FoundCount, c.found);
      }
    }
  }
  Settings.HexadecimalEdit = 0;
}

}  // namespace
