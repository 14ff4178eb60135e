// The command line as a table: each option, bad numbers, unknown words, a
// table file; what it sets or the conversion error it raises, never a crash.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/convert_error.h"
#include "core/settings.h"
#include "scan/scan_buffers.h"
#include "shell/command_line.h"

namespace {

// Runs option words through ReadCommandLine and compares the global state it leaves with a table
// of expected values. Each row resets the globals to known values, reads its words, notes whether
// EConvertError came, then takes a snapshot with Now() and compares it field by field. The options
// write to shared globals, so a row is independent only because of that reset. Two smaller tests
// check InstallerMode and MergeLanguageName through their return values alone.
struct Effect {
  std::string pending;
  int threads;
  // b1 mirrors ScanBlockSize and b2 ScanAreaSize; the rows fill them by position, so swapping them
  // would still compile.
  std::uint32_t b1, b2;
  std::string plugin, manual;
  int undoc;
};

// The effect is compared even when convertError is true, so a refused line must also leave exactly
// the stated values behind.
struct Case {
  std::vector<std::string> line;
  Effect effect;
  bool convertError;
};

Effect Now() {
  // The order must follow the fields of Effect, as the values are matched by position.
  return {PendingTable, CmdThreadCount, ScanBlockSize, ScanAreaSize, Settings.LanguagePlugin.str(),
          Settings.ManualLanguage.str(), Settings.UndocumentedMode};
}

// Start value of both sizes in each row, so D in an expected effect means the size was left alone
// or came out equal to the default.
constexpr std::uint32_t D = kDefaultScanBlockSize;

TEST(CommandLine, EveryOptionBadNumbersAndUnknownWords) {
  // Some rows pin an order of steps. np=256 gives 0 because the low eight bits are taken before
  // the limit of 4; limiting first would give 4. With np=3 before a .kvq name, the whole line,
  // joined by a space, becomes the pending table and the thread count stays 0.
  const Case cases[] = {
      // thread count: low eight bits, above 4 is 4, 0 no override, any case
      {{"np=9"}, {"", 4, D, D, "english", "english", 0}, false},
      {{"np=0"}, {"", 0, D, D, "english", "english", 0}, false},
      {{"np=260"}, {"", 4, D, D, "english", "english", 0}, false},
      {{"np=256"}, {"", 0, D, D, "english", "english", 0}, false},
      {{"NP=2"}, {"", 2, D, D, "english", "english", 0}, false},
      // sizes
      {{"b1=32k"}, {"", 0, 65536, D, "english", "english", 0}, false},
      {{"b1=2m"}, {"", 0, 2097152, D, "english", "english", 0}, false},
      {{"b1="}, {"", 0, 65536, D, "english", "english", 0}, false},
      {{"b2=4m"}, {"", 0, D, D, "english", "english", 0}, false},
      {{"b2=100k", "b1=1m"}, {"", 0, 1048576, 102400, "english", "english", 0}, false},
      {{"B1=1M", "b2=2m"}, {"", 0, 1048576, 1048576, "english", "english", 0}, false},
      {{"b1=40000"}, {"", 0, 65536, D, "english", "english", 0}, false},
      {{"b1=65537", "b2=64K"}, {"", 0, 65537, 65536, "english", "english", 0}, false},
      {{"b1=1024k", "b2=300000"}, {"", 0, 1048576, 300000, "english", "english", 0}, false},
      {{"b1=4294967295"}, {"", 0, D, D, "english", "english", 0}, true},  // digits beyond 32 signed bits
      {{"b2=0"}, {"", 0, D, D, "english", "english", 0}, false},  // a window of nothing: kept as it is
      // modes
      {{"undoc"}, {"", 0, D, D, "english", "english", 1}, false},
      {{"UNDOC", "doc"}, {"", 0, D, D, "english", "english", 0}, false},
      // plugin and manual: exact words, parameter 2 taken
      {{"plugin", "german"}, {"", 0, D, D, "german", "english", 0}, false},
      {{"Plugin", "german"}, {"", 0, D, D, "english", "english", 0}, false},
      {{"manual", "Russian"}, {"", 0, D, D, "english", "Russian2", 0}, false},
      {{"manual", "french"}, {"", 0, D, D, "english", "french", 0}, false},
      {{"plugin"}, {"", 0, D, D, "", "english", 0}, false},
      // a manual is a file of the Help folder: names with path parts are refused
      {{"manual", "../../../tmp/x"}, {"", 0, D, D, "english", "english", 0}, false},
      {{"manual", "/home/Ann/evil"}, {"", 0, D, D, "english", "english", 0}, false},
      {{"manual", ".."}, {"", 0, D, D, "english", "english", 0}, false},
      {{"manual", "sub\\english"}, {"", 0, D, D, "english", "english", 0}, false},
      {{"manual", "deutsch..v2"}, {"", 0, D, D, "english", "deutsch..v2", 0}, false},
      // a table file, its case kept; nothing else read
      {{"/home/Ann/Tables/My.KVQ"}, {"/home/Ann/Tables/My.KVQ", 0, D, D, "english", "english", 0}, false},
      {{"/t/old.gh"}, {"/t/old.gh", 0, D, D, "english", "english", 0}, false},
      {{"np=3", "/t/missing.kvq"}, {"np=3 /t/missing.kvq", 0, D, D, "english", "english", 0}, false},
      // unknown and short words are ignored
      {{"hello", "x", "np", "--help", "INSTALL"}, {"", 0, D, D, "english", "english", 0}, false},
      // refused numbers: the options before stay, the ones after are not read
      {{"undoc", "np=abc", "np=2"}, {"", 0, D, D, "english", "english", 1}, true},
      {{"np="}, {"", 0, D, D, "english", "english", 0}, true},
      {{"b1=12q"}, {"", 0, D, D, "english", "english", 0}, true},
      {{"b1=4096m"}, {"", 0, D, D, "english", "english", 0}, true},
      {{"b1=-1"}, {"", 0, D, D, "english", "english", 0}, true},
      {{"b2=99999999999"}, {"", 0, D, D, "english", "english", 0}, true},
      {{"b1=5000000000"}, {"", 0, D, D, "english", "english", 0}, true},
      {{"b2=12x"}, {"", 0, D, D, "english", "english", 0}, true},
      {{"b1=abc"}, {"", 0, D, D, "english", "english", 0}, true},
      {{"np=0x10"}, {"", 0, D, D, "english", "english", 0}, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Joins the row's words for the failure messages, which otherwise would not tell which row
    // failed.
    for (const std::string& p : c.line) shown += p + " ";
    // The globals outlive a row: without this reset, an np=2 row would leave 2 threads for the
    // next one, which expects 0.
    PendingTable.clear();
    CmdThreadCount = 0;
    ScanBlockSize = ScanAreaSize = D;
    // Both names start as "english", so a refused manual name shows up as "english" unchanged.
    Settings.LanguagePlugin.set("english");
    Settings.ManualLanguage.set("english");
    Settings.UndocumentedMode = 0;
    bool threw = false;
    try {
      // Only EConvertError is caught; another exception type leaves the loop and fails the test.
      ReadCommandLine(c.line);
    } catch (const EConvertError&) {
      threw = true;
    }
    // EXPECT rather than ASSERT, so one bad row does not hide the results of those after it.
    EXPECT_EQ(threw, c.convertError) << shown;
    const Effect e = Now();
    EXPECT_EQ(e.pending, c.effect.pending) << shown;
    EXPECT_EQ(e.threads, c.effect.threads) << shown;
    EXPECT_EQ(e.b1, c.effect.b1) << shown;
    EXPECT_EQ(e.b2, c.effect.b2) << shown;
    EXPECT_EQ(e.plugin, c.effect.plugin) << shown;
    EXPECT_EQ(e.manual, c.effect.manual) << shown;
    EXPECT_EQ(e.undoc, c.effect.undoc) << shown;
  }
  // Puts the defaults back for tests that run later in the same process.
  ScanBlockSize = ScanAreaSize = D;
  PendingTable.clear();
  CmdThreadCount = 0;
}

// Unlike np= or undoc, the word must match in case and stand first; an empty list gives false.
TEST(CommandLine, InstallerModeIsTheExactFirstWord) {
  EXPECT_TRUE(InstallerMode({"INSTALL"}));
  EXPECT_TRUE(InstallerMode({"INSTALL", "np=2"}));
  EXPECT_FALSE(InstallerMode({"install"}));
  EXPECT_FALSE(InstallerMode({"np=2", "INSTALL"}));
  EXPECT_FALSE(InstallerMode({}));
}

// The search ignores case, but the word put in is lower-case "english". The first match may lie in
// a folder name, and then the file name keeps its "russian". Without a match the result is empty,
// not the unchanged path.
TEST(CommandLine, MergeNameReplacesTheFirstRussianAndKeepsTheCase) {
  EXPECT_EQ(MergeLanguageName("/t/Game_Russian.kvq"), "/t/Game_english.kvq");
  EXPECT_EQ(MergeLanguageName("/T/russian/russian.kvq"), "/T/english/russian.kvq");
  EXPECT_EQ(MergeLanguageName("/t/Game.kvq"), "");
}

}  // namespace
