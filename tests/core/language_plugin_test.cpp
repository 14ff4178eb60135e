/*
 * Builds language plugins in memory from the shipped source text, damages or re-signs them, loads
 * them through a temporary folder and checks the result, the texts taken over and the messages
 * shown. The usual path is sourceLines, joinLines, signedCopy and then load, while some tests hand
 * the bytes straight to ParsePlugin or TPluginReader. Loading fills global texts, type names and
 * the record of the headless user interface, so the fixture resets these around each test, and
 * tests with several rows reset the record again for each row. Text number n stands at index n + 4
 * of the lines, after the header, the version and three credit lines.
 */
#include "core/language_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/build_width.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"
#include "tests/support/source_dir.h"

namespace {

// A file that cannot be opened gives an empty string and no error, so a caller that needs the
// content has to check for that.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the loader
// can read the whole file right afterwards.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kSource = testsupport::SourceDir() + "/data/Plugin/english.txt";
const std::string kShipped = testsupport::SourceDir() + "/data/Plugin/english.lng";

std::vector<std::string> sourceLines() {
  std::vector<std::string> lines;
  std::string why;
  EXPECT_TRUE(PluginSourceLines(readFile(kSource), lines, why)) << why;
  lines.emplace_back();
  return lines;
}

// Each UTF-16 unit is written low byte first, so "S" (0x0053) becomes 53 00. No byte-order mark is
// added here, which lets callers use it for pieces such as a sum line.
std::string utf16le(const std::string& utf8) {
  std::string out;
  for (char16_t u : plat::Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// Plugin bytes from lines: UTF-16LE with a byte-order mark, or 8-bit.
std::string joinLines(const std::vector<std::string>& lines, bool ansi, const std::string& eol = "\r\n") {
  // Line ends go between the lines, not after the last one. An empty last element is therefore
  // what ends the line before it.
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? eol : "");
  return ansi ? plat::Utf8ToAnsi(text) : "\xFF\xFE" + utf16le(text);
}

// Signing changes the bytes in place, so the parameter is taken by value and the caller's lines or
// bytes can be used again unsigned.
std::string signedCopy(std::string bytes) {
  std::string why;
  EXPECT_TRUE(SignPluginBytes(bytes, why)) << why;
  return bytes;
}

class LanguagePluginTest : public ::testing::Test {
 protected:
  // The code page is fixed because 8-bit plugins depend on it: under CP1252 the byte E9 is the
  // letter whose UTF-8 form is C3 A9, as LineReading expects.
  void SetUp() override {
    ResetHeadlessUi();
    Settings.HideTheText = 0;
    plat::SetCodePages("CP1252", "CP437");
  }
  // These are globals that outlive the fixture. The default type names are set first and then kept
  // as the previous ones, so that no plugin's names stay behind in either set.
  void TearDown() override {
    ResetHeadlessUi();
    Settings.HideTheText = 0;
    LanTexts.clear();
    SetDefaultTypeNames();
    KeepTypeNamesAsPrevious();
  }
  // Each call overwrites the same test.lng, and FixtureTable looks for exactly this path in the
  // message about an invalid file.
  TPluginLoadOutcome load(const std::string& bytes) {
    const std::string path = dir_.file("test.lng");
    writeFile(path, bytes);
    return LoadLanguagePluginFile(path);
  }
  testsupport::TempDir dir_{"plugin"};
};

// The bytes are compared inside EXPECT_TRUE so that a mismatch prints the short advice and not two
// whole binary files.
TEST_F(LanguagePluginTest, ShippedPluginIsBuiltFromItsSourceAndOfficial) {
  const std::string shipped = readFile(kShipped);
  ASSERT_FALSE(shipped.empty()) << kShipped;
  // Regenerate with: korv_plugin_sign --build data/Plugin/english.txt data/Plugin/english.lng
  EXPECT_TRUE(BuildSignedPlugin(sourceLines()) == shipped)
      << "data/Plugin/english.lng is stale or unsigned: rebuild it from english.txt";
  const TPluginParse p = ParsePlugin(shipped, false);
  EXPECT_TRUE(p.Official());
  EXPECT_EQ(p.Mode, 2);
  EXPECT_EQ(p.AppliedThrough, kPluginTextCount);
  EXPECT_LE(shipped.size(), kPluginMaxBytes);
  // Credit lines stay empty: the text-marking option would mark them.
  EXPECT_EQ(p.CreditCaption, "");
}

// Every damaged or altered plugin gives its one result.
TEST_F(LanguagePluginTest, FixtureTable) {
  const std::vector<std::string> lines = sourceLines();
  const std::string good = readFile(kShipped);

  std::vector<std::string> changedText = lines;
  // Index 161 is text 157. What follows the two slashes is a comment and is dropped on reading, so
  // the text becomes "Seek" and the old sum no longer fits.
  changedText[157 + 4] = "Seek// 157";
  std::vector<std::string> changedComment = lines;
  // The text stays "Search" and only the comment differs. The row using it expects an official
  // plugin under the old sum, so comments must stay out of the sum.
  changedComment[157 + 4] = "Search// the search button";
  std::vector<std::string> empty650 = lines;
  // A line holding only a comment is an empty text. An empty text 650 stops the taking over, which
  // leaves 649 as the last one applied.
  empty650[650 + 5 - 1] = "// 650";
  std::vector<std::string> v806 = lines;
  v806[1] = "8.06";
  // A hundred lines reach only to text 95, so text 157 is empty. The expected 649 shows that empty
  // texts below 650 do not stop the loading, while 650 does.
  std::vector<std::string> hundred(lines.begin(), lines.begin() + 100);

  std::string oversize = signedCopy(joinLines(lines, false));
  // Grow a comment until the file is exactly at the limit, then one byte more.
  {
    std::vector<std::string> padded = lines;
    const std::size_t size = signedCopy(joinLines(padded, false)).size();
    // Each added character takes two bytes in UTF-16, hence the division by two. The size measured
    // before already includes the sum line, so the signed result lands exactly on the limit.
    padded[659].append((kPluginMaxBytes - size) / 2, 'x');
    oversize = signedCopy(joinLines(padded, false));
  }
  ASSERT_EQ(oversize.size(), kPluginMaxBytes);
  const std::string atLimit = oversize;
  oversize.push_back('\0');

  std::string utf8Bom = "\xEF\xBB\xBF";
  for (const std::string& l : lines) utf8Bom += l + "\r\n";
  std::string utf16be;
  // Swapping each pair of bytes also turns the mark FF FE into FE FF. The loop reads two bytes at
  // a time and relies on the shipped file having an even size.
  for (std::size_t i = 0; i < good.size(); i += 2) utf16be += std::string{good[i + 1], good[i]};

  char sumHex[16];
  // Eight digits with leading zeros, the form of the sum line. It is the sum of the unaltered
  // UTF-16 plugin, put under altered content below.
  std::snprintf(sumHex, sizeof sumHex, "%08X", ParsePlugin(good, false).StoredSum);
  const std::string ansiSigned = signedCopy(joinLines(lines, true));
  // Taking off the two mark bytes alone makes the stored sum wrong, as the row with the kept sum
  // shows. Signed anew without the mark, the same texts are official again.
  const std::string noBomSigned = signedCopy(good.substr(2));

  using R = PluginLoadResult;
  struct Case {
    const char* name;
    std::string bytes;
    R result;
    int appliedThrough;  // when not invalid
    int text157;         // which text number 157 shows: 1 "Search", 0 empty, 2 "Seek"
  };
  // The sum is the last 16 bytes of the shipped file, eight digits of two bytes each, which is
  // what the "wrong sum" row cuts off and replaces. Rows joined without a sum can at best be not
  // official.
  const Case cases[] = {
      {"signed", good, R::Official, 655, 1},
      {"at the size limit", atLimit, R::Official, 655, 1},
      {"no byte-order mark, signed", noBomSigned, R::Official, 655, 1},
      {"no byte-order mark, UTF-16 sum kept", good.substr(2), R::NotOfficial, 655, 1},
      {"8-bit, signed", ansiSigned, R::Official, 655, 1},
      {"8-bit with the UTF-16 sum", joinLines(lines, true) + sumHex, R::NotOfficial, 655, 1},
      {"wrong sum", good.substr(0, good.size() - 16) + utf16le("00000000"), R::NotOfficial, 655, 1},
      {"a text changed", joinLines(changedText, false) + utf16le(sumHex), R::NotOfficial, 655, 2},
      {"only a comment changed", joinLines(changedComment, false) + utf16le(sumHex), R::Official, 655, 1},
      {"100 lines", joinLines(hundred, false), R::NotOfficial, 649, 0},
      {"empty text 650", joinLines(empty650, false), R::NotOfficial, 649, 1},
      {"LF line ends", joinLines(lines, false, "\n"), R::Invalid, 0, 0},
      {"UTF-8 with byte-order mark", utf8Bom, R::Invalid, 0, 0},
      {"UTF-16 big-endian", utf16be, R::Invalid, 0, 0},
      {"131,073 bytes", oversize, R::Invalid, 0, 0},
      {"version 8.06", joinLines(v806, false), kBuild64 ? R::Invalid : R::NotOfficial, 655, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages, the request to terminate and the texts of the row before would otherwise count for
    // this one.
    ResetHeadlessUi();
    LanTexts.clear();
    const TPluginLoadOutcome out = load(c.bytes);
    EXPECT_EQ(out.Result, c.result);
    const auto& plain = Headless().plainMessages;
    switch (c.result) {
      case R::Official:
        EXPECT_TRUE(plain.empty());
        break;
      case R::NotOfficial:
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(plain[0], "This language plugin is not official!");
        break;
      case R::Invalid:
        ASSERT_EQ(plain.size(), 1u);
        // Finding the phrase at position 0 with rfind means that the message begins with it, so
        // the path must be named first.
        EXPECT_EQ(plain[0].rfind("The language file \"" + dir_.file("test.lng") + "\" ", 0), 0u) << plain[0];
        EXPECT_NE(plain[0].find("copy \"test.lng\" again into"), std::string::npos) << plain[0];
        break;
    }
    // Only an invalid plugin ends the program.
    EXPECT_EQ(Headless().terminateRequested, c.result == R::Invalid);
    // The last two columns mean nothing for an invalid plugin, which is why those rows hold zeros
    // or values that go unchecked.
    if (c.result == R::Invalid) continue;
    EXPECT_EQ(out.AppliedThrough, c.appliedThrough);
    EXPECT_EQ(LanText(157), c.text157 == 1 ? "Search" : c.text157 == 2 ? "Seek" : "");
    // Nothing past a failing text is taken.
    if (c.appliedThrough < 655) {
      // Both rows that stop early stop before text 650, so 652 must be empty even where the file
      // itself has a text there.
      EXPECT_EQ(LanText(652), "");
    }
  }
}

// A plugin that cannot be used ends the program with one message that names
// the file, says what is wrong with it and where to put it back.
TEST_F(LanguagePluginTest, AnUnusableFileIsNamedWithWhatIsWrongAndHowToRestoreIt) {
  struct Case {
    const char* name;
    // A function rather than a path, so that each file or folder is created only when its row
    // runs.
    std::function<std::string()> make;  // gives the path loaded
    const char* what;
  };
  const Case cases[] = {
      {"missing", [&] { return dir_.file("none.lng"); }, "is missing"},
      {"the shipped one missing", [&] { return dir_.file("english.lng"); }, "is missing"},
      {"empty", [&] { writeFile(dir_.file("empty.lng"), ""); return dir_.file("empty.lng"); }, "is empty"},
      {"damaged", [&] { writeFile(dir_.file("bad.lng"), "Korvanta Plugin\r\n"); return dir_.file("bad.lng"); },
       "is damaged"},
      {"a folder", [&] { std::filesystem::create_directory(dir_.file("dir.lng")); return dir_.file("dir.lng"); },
       "is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetHeadlessUi();
    const std::string path = c.make();
    EXPECT_EQ(LoadLanguagePluginFile(path).Result, PluginLoadResult::Invalid);
    ASSERT_EQ(Headless().plainMessages.size(), 1u);
    const std::string& said = Headless().plainMessages[0];
    EXPECT_EQ(said.rfind("The language file \"" + path + "\" " + c.what, 0), 0u) << said;
    // The advice depends on the file name alone: english.lng gets the advice for the shipped
    // plugin even in this temporary folder.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The shipped file comes from the program's package; another from where it came.
    const std::string restore = name == "english.lng"
                                    ? "copy \"english.lng\" from the program's package (its Plugin folder) into \"" + dir_.dir() +
                                          "\", or install the program again."
                                    : "copy \"" + name + "\" again into \"" + dir_.dir() + "\" from where it came";
    EXPECT_NE(said.find(restore), std::string::npos) << said;
    EXPECT_TRUE(Headless().terminateRequested);
  }
}

// Run as root, the texts come only from a file nobody else could have
// written: another user's plugin, one others can write, or a link is not
// read. A chosen plugin refused so gives way to the shipped one; the
// shipped one refused ends the start, saying why.
TEST_F(LanguagePluginTest, RunAsRootTheTextsComeOnlyFromAFileNobodyElseCouldWrite) {
  // Giving a file to another user needs root, and the refusals checked here apply to a start as
  // root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the plugins planted are another user's";
  const std::string shipped = readFile(kShipped);
  ASSERT_FALSE(shipped.empty()) << kShipped;
  const std::string savedDir = ProgramDir;
  const std::string savedPlugin = Settings.LanguagePlugin.str();
  // The destructor puts the two globals back even when an ASSERT leaves the test early. TearDown
  // does not restore them.
  struct PutBack {
    std::string dir, plugin;
    ~PutBack() {
      ProgramDir = dir;
      Settings.LanguagePlugin.set(plugin);
    }
  } putBack{savedDir, savedPlugin};
  std::filesystem::create_directory(dir_.file("Plugin"));
  ProgramDir = dir_.dir();
  struct Case {
    const char* what;
    bool shippedOne;  // the plugin refused is english.lng itself
    // An ASSERT that fails inside one of these functions leaves only that function; the row itself
    // still goes on.
    std::function<void(const std::string&)> plant;
    const char* says;
  };
  const Case cases[] = {
      {"another user's", false, [](const std::string& p) { ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); },
       "it belongs to user 65534"},
      {"writable by others", false, [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0666), 0); },
       "it is writable by others"},
      {"a link", false,
       [](const std::string& p) {
         // The target keeps its owner and its mode 0644, so the link itself is the only reason
         // left to refuse the file.
         std::filesystem::rename(p, p + ".real");
         std::filesystem::create_symlink(p + ".real", p);
       },
       "it is a symbolic link"},
      {"the shipped one, another user's", true,
       [](const std::string& p) { ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); }, "it belongs to user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHeadlessUi();
    const std::string english = dir_.file("Plugin/english.lng");
    const std::string chosen = dir_.file("Plugin/other.lng");
    // Writing over a leftover file would keep its foreign owner, or go through the link to its
    // target. Removing takes away the link and not what it points to, and a name that does not
    // exist is no error.
    for (const std::string& p : {english, chosen, chosen + ".real"}) std::filesystem::remove(p);
    writeFile(english, shipped);
    writeFile(chosen, shipped);
    // Setting the mode outright keeps the process's umask from deciding whether the untouched file
    // is acceptable.
    ASSERT_EQ(::chmod(english.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(chosen.c_str(), 0644), 0);
    const std::string refused = c.shippedOne ? english : chosen;
    c.plant(refused);
    // The setting holds the bare name, without folder or ending. After a chosen plugin is refused
    // it must read "english", so the fallback is stored too.
    Settings.LanguagePlugin.set(c.shippedOne ? "english" : "other");
    const TPluginLoadOutcome out = LoadLanguagePlugin();
    ASSERT_FALSE(Headless().plainMessages.empty());
    // The refusal has to be the first message; the check allows others after it.
    const std::string& said = Headless().plainMessages[0];
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (c.shippedOne) {
      EXPECT_EQ(out.Result, PluginLoadResult::Invalid);
      EXPECT_TRUE(Headless().terminateRequested);
    } else {
      EXPECT_EQ(out.Result, PluginLoadResult::Official) << said;
      EXPECT_EQ(Settings.LanguagePlugin.str(), "english");
      EXPECT_FALSE(Headless().terminateRequested);
    }
  }
}

// The sum depends on the encoding and not only on the texts, so an 8-bit copy needs a signature of
// its own.
TEST_F(LanguagePluginTest, SameTextsInEightBitAndUtf16HaveDifferentSums) {
  const std::vector<std::string> lines = sourceLines();
  EXPECT_NE(ParsePlugin(joinLines(lines, true), false).ComputedSum,
            ParsePlugin(joinLines(lines, false), false).ComputedSum);
}

TEST_F(LanguagePluginTest, LineReading) {
  // 8-bit: line 1 is also tried as UTF-16 first.
  const std::string bytes = std::string("Korvanta Plugin\r\n") + "Hello //x\r\n" + "a//b//c\r\n" + "x\ny\r" +
                            "Znext\r\n" + "\xE9t\xE9";
  // The lines cover one rule each: the blank before the slashes stays, the first pair of slashes
  // ends the text, a lone LF belongs to the text, and a CR ends the line and swallows the next
  // character whatever it is, so "Znext" reads as "next". The last line needs no line end.
  TPluginReader r(bytes);
  ASSERT_TRUE(r.ReadPluginLine(false));
  // Mode 1 is 8-bit; the shipped UTF-16 plugin gives 2.
  EXPECT_EQ(r.PluginMode, 1);
  const char* expected[] = {"Hello ", "a", "x\ny", "next", "\xC3\xA9t\xC3\xA9"};
  for (const char* e : expected) {
    EXPECT_TRUE(r.ReadPluginLine(true));
    EXPECT_EQ(r.TextUtf8(), e);
  }
  // Past the end: an empty text, read outside the data.
  EXPECT_FALSE(r.ReadPluginLine(true));
  EXPECT_EQ(r.TextUtf8(), "");
}

// The mark goes in after the first character, so "Search" becomes "S'earch" and the one-letter
// text 8 stays as it is. Text 3 is the date template, whose tokens a mark would break. The plugin
// is signed before the option is set and must still check as official.
TEST_F(LanguagePluginTest, HideTheTextMarksTextsButNotTheTemplateOrTheSum) {
  std::vector<std::string> lines = sourceLines();
  lines[2] = "Credit";
  lines[3] = "Name";
  lines[4] = "a@b";
  lines[5 + 8 - 1] = "X// 8";
  const std::string bytes = signedCopy(joinLines(lines, false));
  Settings.HideTheText = 1;
  EXPECT_EQ(load(bytes).Result, PluginLoadResult::Official);
  EXPECT_EQ(LanText(157), "S'earch");
  EXPECT_EQ(LanText(8), "X");
  EXPECT_EQ(LanText(3), "<ms> <d>, <yyyy>");
  EXPECT_EQ(TranslatorCredit.Caption, "Credit");
  EXPECT_EQ(TranslatorCredit.Name, "Name");
  EXPECT_EQ(TranslatorCredit.Email, "a@b");
}

TEST_F(LanguagePluginTest, EntriesHoldTheirFixedAdditions) {
  std::vector<std::string> lines = sourceLines();
  auto set = [&](int n, const std::string& t) { lines[static_cast<std::size_t>(n + 4)] = t; };
  // Each text is replaced by its own number, so an entry shows both which text it came from and
  // what was added. The lines carry no sum, yet the texts are applied.
  for (int n : {12, 17, 21, 174, 293, 482, 483, 8, 100}) set(n, "t" + std::to_string(n));
  ASSERT_EQ(load(joinLines(lines, false)).Result, PluginLoadResult::NotOfficial);
  const struct {
    int n;
    const char* entry;
  } cases[] = {{12, " t12"},          {17, "t17 "},       {21, " t21 "}, {174, "t174:"},
               {293, "t293 - "},      {482, "t482 (t483)"}, {483, ""},   {100, "t100"},
               {14, " Search results stored"}, {35, " sec "}, {288, "Threads:"}};
  // Entry 482 joins two texts, "t482" and "t483" in brackets, and leaves 483 empty. Texts 14, 35
  // and 288 were not replaced and show the additions on the shipped wording.
  for (const auto& c : cases) EXPECT_EQ(LanText(c.n), c.entry) << c.n;
  // Text 8 with a blank after it is kept apart from entry 8.
  EXPECT_EQ(LanText8Blank, "t8 ");
}

TEST_F(LanguagePluginTest, RemovingALineShiftsEveryLaterText) {
  std::vector<std::string> lines = sourceLines();
  // Only the position numbers a text, not the number in its comment: with index 6 gone, text 157
  // is read as 156.
  lines.erase(lines.begin() + 5 + 2 - 1);  // text 2
  load(joinLines(lines, false));
  EXPECT_EQ(LanText(156), "Search");
}

// Dates come in as month/day/year. Each token is replaced once, so the second <d> stays, and a
// month outside 1 to 12, such as 00 or 13, gives January. The plugin is loaded first for its month
// names.
TEST_F(LanguagePluginTest, FormatDateByTemplate) {
  ASSERT_EQ(load(readFile(kShipped)).Result, PluginLoadResult::Official);
  const struct {
    const char* tmpl;
    const char* date;
    const char* result;
  } cases[] = {
      {"<dd>.<mm>.<yyyy>", "03/07/2019", "07.03.2019"},
      {"<d> <ms> <yyyy>", "03/07/2019", "7 March 2019"},
      {"<yy>/<m>", "03/07/2019", "19/3"},
      {"<ms>", "00/07/2019", "January"},
      {"<ms>", "13/07/2019", "January"},
      {"no tokens", "03/07/2019", "no tokens"},
      {"<d>-<d>", "12/05/2020", "5-<d>"},
      {"<ms> <d>, <yyyy>", "12/25/2020", "December 25, 2020"},
  };
  for (const auto& c : cases) {
    // The template is written straight into entry 3, in place of the one loaded from the plugin.
    LanTexts[3] = c.tmpl;
    EXPECT_EQ(FormatDateByTemplate(c.date), c.result) << c.tmpl;
  }
}

// The shipped type names, pointer and structure words read back as themselves.
TEST_F(LanguagePluginTest, ShippedTypeNamesRoundTrip) {
  ASSERT_EQ(load(readFile(kShipped)).Result, PluginLoadResult::Official);
  for (int id = 1; id <= 24; ++id) {
    SCOPED_TRACE(id);
    const std::string name = TypeNames[id];
    ASSERT_FALSE(name.empty());
    // A name that opened with a digit, or with the word for a pointer or a structure, could be
    // confused with those parts when a type text is read back.
    EXPECT_FALSE(name[0] >= '0' && name[0] <= '9');
    EXPECT_NE(name.rfind(PointerWord, 0), 0u);
    EXPECT_NE(name.rfind(StructureWord, 0), 0u);
    for (int pointer = 0; pointer < 2; ++pointer) {
      tOffset offsets{};
      const std::string text = TypeDescription(offsets, static_cast<std::uint8_t>(id), 1, 5, 1, pointer != 0, 1);
      TElemTypeInfo e;
      // Only the type and the pointer flag are compared after the round trip, once for the plain
      // type and once for a pointer to it.
      ParseTypeText(text, e, false);
      EXPECT_EQ(e.IDtype, id) << text;
      EXPECT_EQ(e.IsPointer, pointer != 0) << text;
    }
  }
  EXPECT_EQ(TypeNames[25], "Byte block");
  EXPECT_EQ(MonthNames[3], "March");
}

TEST_F(LanguagePluginTest, ReloadKeepsThePreviousNames) {
  std::vector<std::string> lines = sourceLines();
  ASSERT_EQ(load(readFile(kShipped)).Result, PluginLoadResult::Official);
  // Text 49 names type 4 and text 235 is the word for a pointer. The second load must move the
  // English names to the previous set before it replaces them.
  lines[5 + 49 - 1] = "Ganzzahl 4 Byte";
  lines[5 + 235 - 1] = "Zeiger";
  load(signedCopy(joinLines(lines, false)));
  EXPECT_EQ(TypeNames[4], "Ganzzahl 4 Byte");
  EXPECT_EQ(PrevTypeNames[4], "Integer 4 bytes");
  EXPECT_EQ(PointerWord, "Zeiger");
  EXPECT_EQ(PrevPointerWord, "Pointer");
}

// The signer rewrites line 661 whole, whatever stands there.
TEST_F(LanguagePluginTest, SignerRewritesTheSumLineWhole) {
  const std::string good = readFile(kShipped);
  // Cuts off the sum, eight digits of two bytes each, and keeps the line end before it.
  const std::string body = good.substr(0, good.size() - 16);
  // No sum, one too short, one too long and one followed by a line end must each give the shipped
  // bytes exactly, with nothing of the old tail left over.
  for (const std::string& tail : {std::string(), utf16le("1"), utf16le("0123456789ABCDEF"), utf16le("00000000\r\n")}) {
    std::string bytes = body + tail;
    std::string why;
    ASSERT_TRUE(SignPluginBytes(bytes, why)) << why;
    EXPECT_TRUE(bytes == good);
  }
  std::vector<std::string> lines = sourceLines();
  // With 200 lines the file ends long before the sum line, so there is no place to sign and the
  // signer has to refuse. The LF file is refused as well, since only a CR ends a line.
  std::string shortFile = joinLines(std::vector<std::string>(lines.begin(), lines.begin() + 200), false);
  std::string why;
  EXPECT_FALSE(SignPluginBytes(shortFile, why));
  std::string lf = joinLines(lines, false, "\n");
  EXPECT_FALSE(SignPluginBytes(lf, why));
}

// Line 660 ending in a bare CR at the end of the file: the signed file is
// official when read back, in both encodings.
TEST_F(LanguagePluginTest, ABareCrAtTheEndSignsAFileThatChecksOfficial) {
  const std::vector<std::string> lines = sourceLines();
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "8-bit" : "UTF-16");
    std::string bytes = joinLines(lines, ansi);
    // One LF is one byte in 8-bit and two in UTF-16. Reading skips the character after a CR, so a
    // sum written directly behind this one would lose its first digit.
    bytes.erase(bytes.size() - (ansi ? 1 : 2));  // the last LF
    const TPluginParse before = ParsePlugin(bytes, false);
    ASSERT_TRUE(before.Valid && before.AllLinesTerminated);
    EXPECT_EQ(before.SumLineOffset, bytes.size()) << "the sum line starts at the end, not past it";
    std::string why;
    ASSERT_TRUE(SignPluginBytes(bytes, why)) << why;
    const TPluginParse after = ParsePlugin(bytes, false);
    EXPECT_TRUE(after.Official()) << "stored " << after.StoredSum << " computed " << after.ComputedSum;
    std::string again = bytes;
    ASSERT_TRUE(SignPluginBytes(again, why)) << why;
    EXPECT_TRUE(again == bytes) << "signing a signed file changes nothing";
  }
}

}  // namespace
