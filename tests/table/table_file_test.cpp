// The table's text file: byte-exact fixtures, round trips, repeat
// compression and the reader's edge cases.
#include "table/table_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "table/table_entries.h"
#include "table/type_code.h"
#include "table_file_fixture.h"
#include "tests/support/source_dir.h"

namespace {

// One 4-byte entry at 401000h, 8-bit, format 17. "@@@@@@@@" is the checksum.
const char kF1[] =
    R"("Korvanta Table","17","8.07","@@@@@@@@","0","0","1","1","english","Game","game.exe","","","01/02/2024","2","10","0","1","256","9","","A","","b.c","a","M","32","N","N","","0","","","Health","00401000","","","","ni4","","0")";
// WithSum adds this to kTableChecksumSeed and writes the total as eight hex digits in place of the
// @ signs. Because the number is fixed here, it checks the reader's and writer's counting
// independently. Sealed can't do that, since it takes the sum from the reader itself. The value
// belongs to the text with "8.07" in it, so tests subtract VersionSumDelta() for the 32-bit build.
constexpr std::uint32_t kF1Sum = 0x1A8F;

// Format 2: no languages, target name, kind or groups; a comment of two lines.
const char kF3[] =
    "\"Korvanta Table\",\"2\",\"7.00\",\"@@@@@@@@\",\"0\",\"Game\",\"01/02/2000\",\"2\",\"5\",\"1\",\"SP3\",\"A\","
    "\"L\",\"a@b\",\"c1\rc2\",\"Health\",\"00401000\",\"\",\"ni4\"";
// No VersionSumDelta() is needed with this one: the text keeps its own "7.00" in both builds, so
// its sum is the same in both.
constexpr std::uint32_t kF3Sum = 0x12EC;

// Puts this build's program version in place of "8.07". The replaced part is four characters long,
// and the byte positions tested below (29 in 8-bit text, 60 in UTF-16) hold only while
// kProgramVersion has that length too.
std::string F1Text() {
  std::string t = kF1;
  t.replace(t.find("8.07"), 4, kProgramVersion);
  return t;
}

// A file written once by this writer and kept: the x86-64 writer's bytes;
// the i386 writer differs only in the program version and so in the sum.
std::string GoldenFile(const std::string& name) {
  // The path starts from the source folder, so the kept files are found whatever folder the tests
  // run in.
  const std::string path = testsupport::SourceDir() + "/tests/table/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file gives an empty string and is returned as it is, so the comparison fails instead
  // of the code below indexing past the end. The highest index used below is 2 + 37 * 2 = 76, so
  // 80 bytes are enough for both encodings.
  if (kBuild64 || bytes.size() < 80) return bytes;
  // A leading FF is the first byte of the UTF-16 mark. In that case a character takes two bytes
  // and the text starts after the two mark bytes, so character n lies at 2 + 2 * n.
  const bool unicode = bytes[0] == '\xFF';
  const std::size_t unit = unicode ? 2 : 1, base = unicode ? 2 : 0;
  // Character 26 is the last digit of the program version: the quoted title takes 0 to 15, "17"
  // takes 17 to 20, and "8.07" takes 22 to 27 with its quotes. The checksum digits then fill 30 to
  // 37.
  bytes[base + 26 * unit] = '6';
  std::string digits;
  for (std::size_t i = 0; i < 8; ++i) digits += bytes[base + (30 + i) * unit];
  // The version digit drops by one, so the sum drops by one as well. In UTF-16 a character counts
  // 256 times as much, which makes the difference 0x100.
  const auto sum = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16)) - (unicode ? 0x100u : 1u);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", sum);
  // In UTF-16 only the low byte of a digit is replaced; the zero byte after it stays.
  for (std::size_t i = 0; i < 8; ++i) bytes[base + (30 + i) * unit] = hex[i];
  return bytes;
}

// Compares with the kept file; KORV_WRITE_TABLE_FIXTURES=1 writes it anew.
void ExpectGolden(const std::string& name, const std::string& bytes) {
  // Set the variable only after a deliberate change of the format, and look at the new files
  // before keeping them: in such a run nothing is compared and the tests show as skipped.
  if (std::getenv("KORV_WRITE_TABLE_FIXTURES")) {
    // Only the 64-bit build writes, because GoldenFile derives the 32-bit bytes from the 64-bit
    // ones.
    if (kBuild64) std::ofstream(testsupport::SourceDir() + "/tests/table/fixtures/" + name, std::ios::binary) << bytes;
    // The skip returns from this helper only, not from its caller, so the call should stay the
    // last statement of a test.
    GTEST_SKIP() << "fixture " << name << " written";
  }
  // The comparison covers the whole file, checksum digits included, so a change to a single field
  // shows up in two places.
  EXPECT_EQ(bytes, GoldenFile(name)) << name;
}

// Holds the tests of fixed texts: what the writer must produce byte for byte, what the reader must
// take from older formats, and which files it must refuse without touching the table.
class TableFileFormat : public TableFileTest {
 protected:
  // The table that fixture F1 holds.
  void BuildF1() {
    TableLanguages.LanguageNumber = 1;
    TableLanguages.LanguageName[0] = "english";
    TableLanguages.GameName[0] = "Game";
    TTableInfo.Language = 1;
    TTableInfo.Filename = "game.exe";
    TTableInfo.Date.set("01/02/2024");
    // Cleared first so that the service pack, which is not set below, comes out as the empty field
    // after "9".
    TTableInfo.OSInfo = tOSInfo{};
    TTableInfo.OSInfo.PlatformId = 2;
    TTableInfo.OSInfo.MajorVersion = 10;
    TTableInfo.OSInfo.MinorVersion = 0;
    TTableInfo.OSInfo.ProductType = 1;
    TTableInfo.OSInfo.SuiteMask = 256;
    TTableInfo.OSInfo.ProcessorArchitecture = 9;
    TTableInfo.UserName = "A";
    TTableInfo.Email = "a@b.c";
    Add(0x401000, "Health");
  }
};

TEST_F(TableFileFormat, WritesFixtureF1ByteForByte) {
  BuildF1();
  // The expected sum is lowered together with the version text, so the same fixture serves both
  // builds.
  EXPECT_EQ(TableFileBytes(), WithSum(F1Text(), kF1Sum - VersionSumDelta()));
  // The checksum's opening quote is byte 29.
  EXPECT_EQ(TableFileBytes()[29], '"');
}

TEST_F(TableFileFormat, WritesFixtureF2InUtf16) {
  BuildF1();
  TTableInfo.SaveTableInUnicode = true;
  const std::string bytes = TableFileBytes();
  // The sum is shifted by eight bits because a UTF-16 character counts 256 times its 8-bit value:
  // 0x1A8F becomes 0x1A8F00 in the 64-bit build. The mark in front adds nothing to it.
  EXPECT_EQ(bytes, Utf16(WithSum(F1Text(), (kF1Sum - VersionSumDelta()) << 8), true));
  // Byte 29 of the 8-bit file moves to 2 + 29 * 2 = 60, after the two mark bytes. The zero that
  // follows is the high half of the quote.
  EXPECT_EQ(bytes[60], '"');
  EXPECT_EQ(bytes[61], '\0');
}

TEST_F(TableFileFormat, ReadsF1F2AndF2WithoutMark) {
  const std::uint32_t sum = kF1Sum - VersionSumDelta();
  // The third file is UTF-16 without the mark, so the reader has to recognise the encoding from
  // the text itself. Its checksum equals that of the marked file.
  const std::pair<const char*, std::string> files[] = {
      {"f1.kvq", WithSum(F1Text(), sum)},
      {"f2.kvq", Utf16(WithSum(F1Text(), sum << 8), true)},
      {"f2b.kvq", Utf16(WithSum(F1Text(), sum << 8), false)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // Both resets are needed in each pass: otherwise values or messages of the previous file could
    // satisfy the checks for this one.
    ResetTable();
    ResetHeadlessUi();
    const std::string path = Write(name, bytes);
    LoadTableFile(path, false, false);
    EXPECT_TRUE(Headless().messages.empty()) << (MessageTexts().empty() ? "" : MessageTexts()[0]);
    EXPECT_EQ(TableLanguages.LanguageNumber, 1);
    EXPECT_EQ(TableLanguages.LanguageName[0], "english");
    EXPECT_EQ(TTableInfo.Language, 1);
    EXPECT_EQ(TableLanguages.GameName[0], "Game");
    EXPECT_EQ(TTableInfo.Filename, "game.exe");
    // The two stored fields "b.c" and "a" are joined again in the usual order.
    EXPECT_EQ(TTableInfo.Email, "a@b.c");
    EXPECT_EQ(TTableInfo.UserName, "A");
    EXPECT_EQ(TTableInfo.OSInfo.SuiteMask, 256);
    EXPECT_EQ(TTableInfo.OSInfo.ProcessorArchitecture, 9);
    EXPECT_EQ(TTableInfo.TargetObject, 0);
    EXPECT_FALSE(TTableInfo.is64bit);
    EXPECT_FALSE(TTableInfo.Emul.UseEmulator);
    EXPECT_TRUE(TTableInfo.SignatureList.empty());
    EXPECT_EQ(Groups.FirstGroup, nullptr);
    EXPECT_EQ(TTableInfo.LoadFileName, path);
    // Loading sets the encoding for the next save: off for the 8-bit file, on for both UTF-16
    // files. The byte comparison at the end of the loop depends on it.
    EXPECT_EQ(TTableInfo.SaveTableInUnicode, std::string(name) != "f1.kvq");
    EXPECT_FALSE(TTableInfo.WasChanged);
    // An ASSERT, because the lines below dereference the first entry.
    ASSERT_EQ(ElemCount(), 1u);
    const TElem& e = *FirstElem();
    EXPECT_EQ(e.Desc[0], "Health");
    EXPECT_EQ(e.Addr, 0x401000u);
    EXPECT_EQ(e.IDLocalType, 4);
    EXPECT_FALSE(e.IsPointer || e.IsSize || e.ModuleAddressing);
    EXPECT_EQ(e.FreezeType, 0);
    // Saved again, the file is the same, in the encoding it was read in.
    EXPECT_EQ(TableFileBytes(), std::string(name) == "f2b.kvq" ? Utf16(WithSum(F1Text(), sum << 8), true) : bytes);
  }
}

TEST_F(TableFileFormat, ReadsTheOldestFormat) {
  // Format 2 stores just four fields for an entry here: description, address, an empty field and
  // the type. The checks below therefore mix stored values with defaults the loader must supply.
  const std::string path = Write("f3.kvq", WithSum(kF3, kF3Sum));
  LoadTableFile(path, false, false);
  EXPECT_TRUE(Headless().messages.empty());
  // The file has no target name, so this text is a default, as are the one language "english"
  // below and the product type, suite mask and architecture. Of the system data the file holds
  // only "2", "5", "1" and "SP3".
  EXPECT_EQ(TTableInfo.Filename, "Korvanta 6.0");
  EXPECT_EQ(TableLanguages.LanguageNumber, 1);
  EXPECT_EQ(TableLanguages.LanguageName[0], "english");
  EXPECT_EQ(TableLanguages.GameName[0], "Game");
  EXPECT_EQ(TTableInfo.Email, "a@b");
  EXPECT_EQ(TTableInfo.Location, "L");
  EXPECT_EQ(TTableInfo.OSInfo.ServicePack.str(), "SP3");
  EXPECT_EQ(TTableInfo.OSInfo.ProductType, 1);
  EXPECT_EQ(TTableInfo.OSInfo.SuiteMask, 512);
  EXPECT_EQ(TTableInfo.OSInfo.ProcessorArchitecture, 0);
  // A carriage return inside the quoted comment field splits it into two lines.
  EXPECT_EQ(TableCommentMemo, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  ASSERT_EQ(ElemCount(), 1u);
  EXPECT_EQ(FirstElem()->Desc[0], "Health");
  EXPECT_EQ(FirstElem()->Addr, 0x401000u);
}

TEST_F(TableFileFormat, OlderVersionsReadTheFieldsTheyHave) {
  // A case gives the text, the descriptions expected in entry order, and the e-mail address. Their
  // texts use Sealed, as these cases test the fields and not the checksum.
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> descs;
    const char* email;
  };
  // The same three description fields "X", "R", "$R" are read in two ways. Format 12 keeps them as
  // they are. In format 13 "R" repeats the description before it, giving "X" again, and "$R"
  // stands for a literal "R".
  const Case cases[] = {
      // Before 13 "R" and "$R" are plain descriptions; the e-mail is one field.
      {"12",
       R"("Korvanta Table","12","7.00","@@@@@@@@","0","0","1","1","english","Game","game.exe","01/02/2003","2","5","1","1","512","0","","A","L","a@b","M","32","N","N","0","","","X","00001000","","","","ni4","","0","R","00001004","","","","ni4","","0","$R","00001008","","","","ni4","","0")",
       {"X", "R", "$R"}, "a@b"},
      {"13",
       R"("Korvanta Table","13","7.00","@@@@@@@@","0","0","1","1","english","Game","game.exe","01/02/2003","2","5","1","1","512","0","","A","L","b","a","M","32","N","N","0","","","X","00001000","","","","ni4","","0","R","00001004","","","","ni4","","0","$R","00001008","","","","ni4","","0")",
       {"X", "X", "R"}, "a@b"},
      // An address without "@" is kept whole in the first field.
      {"13 plain address",
       R"("Korvanta Table","13","7.00","@@@@@@@@","0","0","1","1","english","Game","game.exe","01/02/2003","2","5","1","1","512","0","","A","L","nobody","","M","32","N","N","0","","","X","00001000","","","","ni4","","0")",
       {"X"}, "nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    ResetHeadlessUi();
    LoadTableFile(Write("v.kvq", Sealed(c.text)), false, false);
    EXPECT_TRUE(Headless().messages.empty());
    EXPECT_EQ(TTableInfo.Email, c.email);
    // The count must be right before the loop, which indexes ElemList by the number of expected
    // descriptions.
    ASSERT_EQ(ElemCount(), c.descs.size());
    for (std::size_t k = 0; k < c.descs.size(); ++k) EXPECT_EQ(ElemList[k]->item.Desc[0], c.descs[k]);
  }

  // Version 5: one visible group by name, group names on entries, the old
  // hot-key form, a file name and a value, and "R" repeats of address, type and value.
  ResetTable();
  // An entry has seven fields here: description, address, hot keys, group, file name, type and
  // value. The description "R" of the first is literal because the format is older than 13, while
  // "R" as the second entry's address, type and value means a repeat, giving 1000h and "ni2".
  LoadTableFile(Write("v5.kvq", Sealed(R"("Korvanta Table","5","5.00","@@@@@@@@","0","0","Game","game.exe","01/02/2003","2","5","1","","A","L","a@b","Weapons","c","R","00001000","1,2,3,4,5,6","Weapons","f.bin","ni2","7","Second","R","","Armor","","R","R")")),
                false, false);
  EXPECT_TRUE(Headless().messages.empty());
  ASSERT_EQ(ElemCount(), 2u);
  const TElem& first = ElemList[0]->item;
  const TElem& second = ElemList[1]->item;
  EXPECT_EQ(first.Desc[0], "R");
  EXPECT_EQ(first.FileName, "f.bin");
  ASSERT_NE(first.Group, nullptr);
  EXPECT_EQ(first.Group->Name[0], "Weapons");
  // Comparing pointers shows that the visible group's name and the entry's group name led to one
  // group, not to two with the same name.
  EXPECT_EQ(TTableInfo.VisibleGroup, first.Group);
  // The old form is a plain list of numbers taken in pairs, a button and its lParam: "1,2" is the
  // freeze key, and "3" begins the pair of the first set-value key.
  EXPECT_EQ(first.FreezeKey.button, 1);
  EXPECT_EQ(first.FreezeKey.lParam, 2);
  EXPECT_EQ(first.SetValueKey1.button, 3);
  EXPECT_EQ(second.Addr, 0x1000u);
  EXPECT_EQ(second.IDLocalType, 2);
  ASSERT_NE(second.Group, nullptr);
  EXPECT_EQ(second.Group->Name[0], "Armor");
  EXPECT_EQ(TableCommentMemo, std::vector<std::string>{"c"});
}

TEST_F(TableFileFormat, RefusedFilesSayWhy) {
  // Changing the last letter from h to k raises the byte sum by 3 while the stored checksum stays,
  // which is the damage T44 reports.
  std::string changed = WithSum(kF3, kF3Sum);
  changed.replace(changed.find("Health"), 6, "Healtk");
  std::string future = WithSum(kF3, kF3Sum);
  // This edit breaks the checksum too, yet T43 is expected. The format number must therefore be
  // judged before the sum, or a newer file would be reported as damaged.
  future.replace(future.find("\"2\""), 3, "\"18\"");
  std::string other = WithSum(kF3, kF3Sum);
  // Two letters change places and the length stays the same; the title still has to match exactly.
  other.replace(other.find("Table"), 5, "Tabel");
  // An empty message means that the load must report nothing; entries is the table size
  // afterwards.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
    bool developer;
    std::uint32_t entries;
  };
  const Case cases[] = {
      // A refused file leaves the table as it was: the old entry stays.
      {"empty", "", "T45", false, 1},
      {"title", other, "T25", false, 1},
      // The format number is named, not the version of the program that wrote it.
      {"version", future, "T43 \"18\" (2 to 17)", false, 1},
      {"changed", changed, "T44", false, 1},
      // In developer mode a damaged table is taken.
      {"developer", changed, "", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    ResetHeadlessUi();
    Add(0x5000, "old");
    // Set in both directions in each pass, because the setting would otherwise carry over from one
    // case to the next.
    Settings.Comment.set(c.developer ? "devword" : "");
    const std::string path = Write(std::string(c.name) + ".kvq", c.bytes);
    LoadTableFile(path, false, false);
    EXPECT_EQ(MessageTexts(), c.message[0] ? std::vector<std::string>{Refusal(path, c.message)} : std::vector<std::string>{});
    // The count is 1 in the developer case too: the file's single entry takes the place of "old".
    // Had the load added to the table, there would be 2.
    EXPECT_EQ(ElemCount(), c.entries);
    // Only a table that was taken names the file a save proposes.
    EXPECT_EQ(TTableInfo.LoadFileName, c.developer ? path : std::string());
    if (!c.developer) {
      // The count alone can't tell the old entry from the file's, so a refused load is also
      // checked by the description.
      ASSERT_EQ(ElemCount(), 1u);
      EXPECT_EQ(ElemList[0]->item.Desc[0], "old");
    }
  }
}

TEST_F(TableFileFormat, AHugeFileIsRefusedUnread) {
  // The front of the file is a complete table with a correct checksum, so the size is the only
  // reason left to refuse it. One byte over the limit tests the exact boundary.
  const std::string path = Write("huge.kvq", WithSum(F1Text(), kF1Sum - VersionSumDelta()));
  std::filesystem::resize_file(path, kMaxTableFileBytes + 1);  // zeros after the table
  LoadTableFile(path, false, false);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                Refusal(path, "T434 the size of the file (more than " + std::to_string(kMaxTableFileBytes) + " bytes)")});
  EXPECT_EQ(ElemCount(), 0u);
}

// A translator's plugin that leaves texts 433 and 434 empty still has the
// refusal say where the file is damaged and that nothing was loaded.
TEST_F(TableFileFormat, ARefusalWithoutTheTwoPluginTextsSaysItInEnglish) {
  const std::string path = Write("huge.kvq", WithSum(F1Text(), kF1Sum - VersionSumDelta()));
  std::filesystem::resize_file(path, kMaxTableFileBytes + 1);
  // SetUp filled these two texts. They are cleared only after that, and TearDown puts the saved
  // list back, so other tests are not affected.
  LanTexts[433].clear();
  LanTexts[434].clear();
  LoadTableFile(path, false, false);
  const std::vector<std::string> texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  // The parts are searched for instead of comparing the whole message, so the wording around the
  // English texts may change without breaking the test.
  EXPECT_NE(texts[0].find(std::string(kDamagedAtFieldText) + " the size of the file"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(kNothingLoadedText), std::string::npos) << texts[0];
  EXPECT_EQ(ElemCount(), 0u);
}

TEST_F(TableFileFormat, AMissingFileChangesNothing) {
  Add(0x5000, "old");
  LoadTableFile(dir.file("none.kvq"), false, false);
  // A folder in place of a file is treated like a missing one: no message, and the entry added
  // above remains.
  LoadTableFile(dir.dir(), false, false);
  EXPECT_EQ(ElemCount(), 1u);
  EXPECT_TRUE(Headless().messages.empty());
}

// ---- The whole table ----

class TableRoundTrip : public TableFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Two languages, nested groups with a shared name, signatures, an
  // emulator, and entries of every address form.
  void BuildTheLot() {
    // The test parameter picks the encoding: false for 8-bit text, true for UTF-16.
    const bool unicode = GetParam();
    TTableInfo.SaveTableInUnicode = unicode;
    TableLanguages.LanguageNumber = 2;
    TableLanguages.LanguageName[0] = "english";
    TableLanguages.LanguageName[1] = "russian";
    TableLanguages.GameName[0] = "Game \"one\"";  // a quote becomes an apostrophe
    // The Cyrillic name is used only for UTF-16, since code page 1252, which SetUp selects, has no
    // such letters. The 8-bit run gets plain "Jeu" instead.
    TableLanguages.GameName[1] = unicode ? "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0" : "Jeu";
    TTableInfo.Language = 1;
    TableCommentMemo = {"first line", "second line"};
    // The 8-bit text has one accented letter, held here as two UTF-8 bytes. Code page 1252 has it
    // as a single byte, so this run tests the conversion both ways without loss.
    TableLanguages.Comment[1] = {unicode ? "\xD0\x9A\xD0\xBE\xD0\xBC" : "Comm\xC3\xA9"};
    TTableInfo.Filename = "game.exe";
    TTableInfo.ProcessVersion = "1.2.3.4";
    TTableInfo.ProcessMD5 = "0123456789abcdef0123456789abcdef";
    TTableInfo.Date.set("12/31/2025");
    TTableInfo.OSInfo.PlatformId = 3;
    TTableInfo.OSInfo.MajorVersion = 6;
    TTableInfo.OSInfo.MinorVersion = 1;
    TTableInfo.OSInfo.ProductType = 1;
    TTableInfo.OSInfo.SuiteMask = 512;
    TTableInfo.OSInfo.ProcessorArchitecture = 9;
    TTableInfo.OSInfo.ServicePack.set("Debian 12");
    TTableInfo.UserName = "Author";
    TTableInfo.Location = "Here";
    TTableInfo.Email = "me@example.org";
    TTableInfo.TargetObject = 1;
    TTableInfo.is64bit = true;
    TTableInfo.AutoApplyTheOffset = true;

    TEmulInfo& emul = TTableInfo.Emul;
    emul.UseEmulator = true;
    emul.SystemName = "SNES";
    emul.EmulatorName = "Emu+";
    emul.Reverse = 1;
    emul.FirstAdress = std::make_shared<EmulAdressList>();
    // The three places cover a fixed address scaled by 2/3, a pointer with an offset and a
    // divisor, and a module with an address and a multiplier.
    for (const auto& [name, begin, place, size] :
         {std::tuple{"RAM", 0x7E0000u, "00400000*2/3", 0x20000u}, std::tuple{"ROM", 0u, "P00401000,10h/4", 0x8000u},
          std::tuple{"LIB", 0x100u, "libstdc++.so.6+00001000*2", 0x10u}}) {
      tEmulAdress b;
      b.Name = name;
      b.BegEmulAdr = begin;
      // A failed ASSERT in here leaves only this helper. The calling test goes on with a
      // half-built table, so read the first failure before the ones that follow it.
      ASSERT_TRUE(ParseEmulPlace(place, b));
      b.SizeEmul = size;
      // Called last, when the place, the start and the size of the block are all set.
      CompleteEmulBlock(b);
      emul.FirstAdress->push_back(b);
    }

    // The second signature leaves several of its parts empty, so optional parts must survive the
    // round trip as well.
    for (const char* text : {"Health;8B 45 ?? 89;400;-10;0F;A;S;game.exe;E", "Mana;90 90;1;;C0;M;N;"}) {
      tSignatureList s;
      ASSERT_TRUE(ParseSignature(s, text));
      TTableInfo.SignatureList.push_back(s);
    }

    GroupElem player = Groups.AddGroup("Player", true);
    GroupElem ammo = Groups.AddGroup("Ammo", true);
    GroupElem ammo2 = Groups.AddGroup("Ammo", true);
    player->Name[1] = "Igrok";
    // Both groups share their names in both languages. An entry or the visible group can then be
    // restored correctly only by number, and the pointer checks after loading would catch a
    // mix-up.
    ammo->Name[1] = ammo2->Name[1] = "Patrony";
    // The nesting is three deep: the second "Ammo" lies in the first, which lies in "Player".
    Groups.SetParent(ammo, player);
    Groups.SetParent(ammo2, ammo);
    TTableInfo.VisibleGroup = ammo;

    struct EntryCase {
      const char* address;
      const char* type;
      const char* hotKeys;
      GroupElem group;
      const char* desc;
      const char* desc2;
      std::uint8_t freeze;
    };
    // The descriptions "R", "$R" and "$$R" look like the repeat mark and its escaped form and must
    // come back unchanged. The address "P000000401000,,8" leaves out its first offset, and the one
    // above 4 GB fits only a 64-bit build.
    const EntryCase entries[] = {
        {"game.exe+00001234", "ni4", "", player, "Health", "Zdorovye", 0},
        {"libstdc++.so.6+P00000010,8", "rf8", "112;2;113;0;0;0;0;0;114;0;0;0;5;;-5;", ammo, "R", "$R", 1},
        {"P000000401000,10h,-8h", "ni2", "", ammo2, "Ammo 1", "", 3},
        {"P000000401000,,8", "nt20,3", "", nullptr, "Name", "Imya", 2},
        {"SP00010000,1234h,8,10h", "rc16", "", nullptr, "Block", "Blok", 0},
        {"S00010000,0h", "ni3", "", nullptr, "Three", "Tri", 0},
        {"7FF6A0001000", "nf10", "", nullptr, "Far", "Far", 0},
        {"00401000", "ns10,2", "", nullptr, "$$R", "x", 0},
    };
    for (const EntryCase& c : entries) {
      const TAddressField a = ParseAddressField(c.address, false);
      // AddElem has no parameter for offsets, so they are handed over in these two globals, which
      // must be set before the call. They are cleared after the loop so that no later entry
      // inherits them.
      NewElemOffsets = a.Offsets;
      NewElemOffsetHex = a.OffsetHex;
      std::uint8_t id = 0;
      std::uint32_t size = 0;
      bool reverse = false;
      std::uint8_t encoding = 1;
      ASSERT_TRUE(ParseTypeCode(c.type, id, size, reverse, encoding)) << c.type;
      AddElem(false, a.Address, "data.bin", "", id, reverse, encoding, static_cast<std::uint16_t>(size), false, false,
              c.hotKeys, c.desc, c.group, a.IsPointer, a.PointerLevel, a.IsSize, a.MABlockSize, a.ModuleAddressing,
              a.ModuleName);
      // AddElem takes a single description and no freeze type, so the second language's text and
      // the freeze type are set on the entry just added.
      LastElem()->Desc[1] = c.desc2;
      LastElem()->FreezeType = c.freeze;
    }
    NewElemOffsets = tOffset{};
    NewElemOffsetHex = tOffsetHex{};
  }
};

TEST_P(TableRoundTrip, TheWholeTableComesBackFieldForField) {
  BuildTheLot();
  const std::string first = TableFileBytes();
  const std::string path = Write("lot.kvq", first);
  // Without this reset, a field the reader skips could still hold the value set by BuildTheLot and
  // pass the checks.
  ResetTable();
  LoadTableFile(path, false, false);
  EXPECT_TRUE(Headless().messages.empty()) << (MessageTexts().empty() ? "" : MessageTexts()[0]);
  // Equal bytes show that the reader and the writer agree with each other. A field the writer
  // drops would be missing from both saves, so the values are checked one by one below.
  EXPECT_EQ(TableFileBytes(), first);

  EXPECT_EQ(TableLanguages.LanguageNumber, 2);
  // The double quote encloses fields in the file, so the one in the name was written as an
  // apostrophe. This change is one-way and the original is not restored.
  EXPECT_EQ(TableLanguages.GameName[0], "Game 'one'");
  EXPECT_EQ(TableCommentMemo, (std::vector<std::string>{"first line", "second line"}));
  EXPECT_EQ(TTableInfo.Email, "me@example.org");
  EXPECT_EQ(TTableInfo.TargetObject, 1);
  EXPECT_TRUE(TTableInfo.is64bit && TTableInfo.AutoApplyTheOffset);
  ASSERT_TRUE(TTableInfo.Emul.FirstAdress);
  const EmulAdressList& blocks = *TTableInfo.Emul.FirstAdress;
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].MultiAddr, 2);
  EXPECT_EQ(blocks[0].DivideAddr, 3);
  // The size on the PC side undoes the scale: with "*2/3", 20000h * 3 / 2 gives 30000h.
  EXPECT_EQ(blocks[0].SizePC, 0x20000u * 3 / 2);
  EXPECT_EQ(blocks[1].DivideAddr, 4);
  EXPECT_EQ(blocks[2].ModuleName, "libstdc++.so.6");
  EXPECT_EQ(TTableInfo.Emul.Reverse, 1);
  ASSERT_EQ(TTableInfo.SignatureList.size(), 2u);
  EXPECT_EQ(TTableInfo.SignatureList[0].HEXSequence, "8B 45 ?? 89");

  GroupElem player = Groups.FirstGroup;
  // The three links are checked first because the lines below follow them without a test for null.
  ASSERT_TRUE(player && player->Next && player->Next->Next);
  GroupElem ammo = player->Next, ammo2 = ammo->Next;
  EXPECT_EQ(player->Name[1], "Igrok");
  EXPECT_EQ(ammo->Parent, player);
  EXPECT_EQ(ammo2->Parent, ammo);
  EXPECT_EQ(TTableInfo.VisibleGroup, ammo);

  ASSERT_EQ(ElemCount(), 8u);
  const TElem& second = ElemList[1]->item;
  EXPECT_EQ(second.Desc[0], "R");
  EXPECT_EQ(second.Desc[1], "$R");
  EXPECT_EQ(second.ModuleName, "libstdc++.so.6");
  EXPECT_EQ(second.Group, ammo);
  EXPECT_EQ(second.FreezeKey.button, 112);
  EXPECT_EQ(second.ForAddValue1, "-5");
  // The offset was given as "-8h". Both the signed value and the fact that it was written in
  // hexadecimal have to survive.
  EXPECT_EQ(ElemList[2]->item.Offset[1], -8);
  EXPECT_TRUE(ElemList[2]->item.OffsetHex[1]);
  EXPECT_EQ(ElemList[2]->item.FreezeType, 3);
  EXPECT_EQ(ElemList[7]->item.Desc[0], "$$R");
  EXPECT_EQ(ElemList[7]->item.FileName, "data.bin");
}

TEST_P(TableRoundTrip, IsWrittenAsTheKeptFile) {
  if (!kBuild64) GTEST_SKIP() << "the table holds an address above 4 GB, which the i386 build reads 32 bits wide";
  BuildTheLot();
  // The round trip would not notice a format change made to the reader and the writer together;
  // the comparison with a kept file does.
  ExpectGolden(GetParam() ? "the_lot_utf16.kvq" : "the_lot_ansi.kvq", TableFileBytes());
}

// The last argument gives the two runs readable name endings, "Ansi" and "Utf16", in place of 0
// and 1.
INSTANTIATE_TEST_SUITE_P(Encodings, TableRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Utf16" : "Ansi"; });

// ---- Repeat compression ----

class TableCompression : public TableFileTest {
 protected:
  // count entries 4 bytes apart from 1000h, all "X" except entry 10 ("R").
  void Build(int count) {
    for (int k = 0; k < count; ++k) Add(0x1000 + 4u * static_cast<unsigned>(k), k == 10 ? "R" : "X");
  }
  // The eight fields of entry k (one language, format 17).
  static std::vector<std::string> EntryFields(const std::vector<std::string>& fields, int k) {
    // The header of a table without emulator, signatures and groups has 33 fields.
    const auto at = static_cast<std::ptrdiff_t>(33 + 8 * k);
    // Skips the header and k entries: entry 10 starts at field 33 + 8 * 10 = 113. Extra header
    // sections shift this, which is why the group test counts its own offset.
    return {fields.begin() + at, fields.begin() + at + 8};
  }
};

TEST_F(TableCompression, LongTablesRepeatAndShortOnesDoNot) {
  using F = std::vector<std::string>;
  struct Case {
    int count;
    F entry1, entry10, entry11;
  };
  // The two counts lie on either side of the limit: 49 entries are written in full, 50 with
  // repeats. The literal "R" is "$R" in both, since the reader takes a bare "R" as a repeat in a
  // short table too. Entry 11 spells out "X" because the description before it is "R".
  const Case cases[] = {
      {49, F{"X", "00001004", "", "", "", "ni4", "", "0"}, F{"$R", "00001028", "", "", "", "ni4", "", "0"},
       F{"X", "0000102C", "", "", "", "ni4", "", "0"}},
      {50, F{"R", "+4", "", "", "", "R", "", "0"}, F{"$R", "+4", "", "", "", "R", "", "0"},
       F{"X", "+4", "", "", "", "R", "", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ResetTable();
    Build(c.count);
    const std::string bytes = TableFileBytes();
    const std::vector<std::string> fields = Fields(bytes);
    // The first entry is complete in both cases, as there is nothing before it to repeat.
    EXPECT_EQ(EntryFields(fields, 0), (F{"X", "00001000", "", "", "", "ni4", "", "0"}));
    EXPECT_EQ(EntryFields(fields, 1), c.entry1);
    EXPECT_EQ(EntryFields(fields, 10), c.entry10);
    EXPECT_EQ(EntryFields(fields, 11), c.entry11);

    ResetTable();
    LoadTableFile(Write("c.kvq", bytes), false, false);
    ASSERT_EQ(ElemCount(), static_cast<std::uint32_t>(c.count));
    // In the long table an address is a step from the entry before, so a single wrong step would
    // shift the entries that follow; that's why the loop checks them all.
    for (int k = 0; k < c.count; ++k) {
      EXPECT_EQ(ElemList[static_cast<std::size_t>(k)]->item.Addr, 0x1000 + 4u * static_cast<unsigned>(k));
      EXPECT_EQ(ElemList[static_cast<std::size_t>(k)]->item.Desc[0], k == 10 ? "R" : "X");
    }
  }
}

TEST_F(TableCompression, ALongTableIsWrittenAsTheKeptFile) {
  Build(50);
  ExpectGolden("compressed_50.kvq", TableFileBytes());
}

TEST_F(TableCompression, GroupNumbersRepeatFromTwoDigits) {
  std::vector<GroupElem> groups;
  for (int k = 1; k <= 12; ++k) groups.push_back(Groups.AddGroup("g" + std::to_string(k), true));
  // Entries 0 to 24 go to the ninth group and 25 to 49 to the eleventh; 50 entries are enough to
  // switch the repeats on.
  for (int k = 0; k < 50; ++k)
    AddElem(false, 0x1000, "", "", 4, false, 1, 0, false, false, "", "x", groups[k < 25 ? 8 : 10], false, 0, false, 0,
            false, "");
  const std::vector<std::string> fields = Fields(TableFileBytes());
  // The group section adds 2 fields per group to the header.
  const auto group = [&](int k) { return fields[static_cast<std::size_t>(33 + 24 + 8 * k + 3)]; };
  EXPECT_EQ(group(0), "9");
  EXPECT_EQ(group(1), "9");  // one digit: written again
  // Entry 25 is the first in its group, so the number is written out; the next one can repeat it.
  EXPECT_EQ(group(25), "11");
  EXPECT_EQ(group(26), "R");
}

TEST_F(TableCompression, RelativeAddressesAndTheirLimits) {
  struct Case {
    std::uint64_t prev, addr;
    const char* field;
  };
  // A difference of up to six hex digits is written as a step: FFF000h - 1000h = FFE000h still
  // fits. With 1000000h the address is written in full, and a difference of zero becomes "R".
  const Case cases[] = {
      {0x1004, 0x1000, "-4"},
      {0x1000, 0x1000000 + 0x1000, "01001000"},  // 7 digits: the full address
      {0x1000, 0xFFF000, "+FFE000"},
      {0x1000, 0x1000, "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ResetTable();
    // The 48 fillers bring the table to 50 entries, the least that is compressed, and leave the
    // tested entry at index 49.
    for (int k = 0; k < 48; ++k) Add(0x100, "fill");
    Add(c.prev, "a");
    Add(c.addr, "b");
    const std::string bytes = TableFileBytes();
    EXPECT_EQ(EntryFields(Fields(bytes), 49)[1], c.field);
    ResetTable();
    LoadTableFile(Write("r.kvq", bytes), false, false);
    ASSERT_EQ(ElemCount(), 50u);
    EXPECT_EQ(LastElem()->Addr, c.addr);
  }
}

TEST_F(TableCompression, RepeatedAddressAfterAPointerIsNoRepeatMark) {
  // "R" would bring back the pointer; the same base is written relative.
  for (int k = 0; k < 49; ++k) {
    // Set before the call, as AddElem takes the offset from here and not from an argument.
    NewElemOffsets[0] = 8;
    AddElem(false, 0x2000, "", "", 4, false, 1, 0, false, false, "", "p", nullptr, true, 1, false, 0, false, "");
  }
  Add(0x2000, "plain");
  const std::string bytes = TableFileBytes();
  EXPECT_EQ(EntryFields(Fields(bytes), 49)[1], "+0");
  ResetTable();
  LoadTableFile(Write("p.kvq", bytes), false, false);
  ASSERT_EQ(ElemCount(), 50u);
  // The address alone would be right even if the pointer had been repeated, so this check is the
  // one that tells "+0" from "R".
  EXPECT_FALSE(LastElem()->IsPointer);
  EXPECT_EQ(LastElem()->Addr, 0x2000u);
}

TEST_F(TableCompression, RelativeAddressesKeepTheFullWidthAbove4GB) {
  if (!kBuild64) GTEST_SKIP() << "addresses above 4 GB need the 64-bit build";
  // With this set, addresses are written with twelve digits instead of eight.
  TTableInfo.is64bit = true;
  for (int k = 0; k < 50; ++k) Add(0x100000000ull + 0x10u * static_cast<unsigned>(k), "hi");
  const std::string bytes = TableFileBytes();
  EXPECT_EQ(EntryFields(Fields(bytes), 0)[1], "000100000000");
  EXPECT_EQ(EntryFields(Fields(bytes), 1)[1], "+10");
  ResetTable();
  LoadTableFile(Write("hi.kvq", bytes), false, false);
  ASSERT_EQ(ElemCount(), 50u);
  // 49 steps of 10h end at 100000310h. A sum kept in 32 bits would lose the leading 1.
  EXPECT_EQ(LastElem()->Addr, 0x100000000ull + 0x10u * 49);
}

// ---- Files that are damaged, hostile or odd ----

// The header of a format-17 table up to its signature field; the rest follows.
const char kHead[] =
    R"("Korvanta Table","17","8.07","@@@@@@@@","0","0","1","1","english","Game","game.exe","","","01/02/2024","2","10","0","1","256","9","","A","","b.c","a","M","32","N",)";

TEST_F(TableFileTest, OddAndHostileFilesLoadWhatIsSoundOrAreRefused) {
  struct Case {
    const char* name;
    std::string tail;        // after the header
    const char* message;     // "" none
    std::uint32_t entries;
    std::uint32_t groups;
  };
  // The texts follow kHead, so they begin with the emulator flag, then signatures, groups, the
  // visible group and the comment before the entries. "unreadable type" has fields after the point
  // where reading stops; they are missing from the sum, hence T44. "freeze type" stops at the very
  // end and is accepted with no entry.
  const Case cases[] = {
      // Parents 1 -> 2 -> 1: the loop is cut, the load goes on.
      {"loop", R"("N","","2","","A","2","B","1","","E","00001000","","1","","ni4","","0")", "", 1, 2},
      // One header field out of its range names that field.
      {"product type", R"("N","","0","","","E","00001000","","","","ni4","","0")",
       "T434 operating system product type \"300\" (0 to 255)", 0, 0},
      {"languages", R"("N","","0","","","E","00001000","","","","ni4","","0")", "T434 language count \"6\" (1 to 5)", 0, 0},
      {"huge size", R"("N","","0","","","E","00001000","","","","nt60000","","0")", "", 1, 0},
      {"groups past the end", R"("N","","4294967295","",)", "T434 group count \"4294967295\" (0 to 10000)", 0, 0},
      {"too many groups", R"("N","","10001","",)", "T434 group count \"10001\" (0 to 10000)", 0, 0},
      {"signatures past the end", R"("N","99999999")", "T434 signature count \"99999999\" (more signatures than the file holds)", 0, 0},
      {"blocks past the end", R"("Y","S","E","N","4000000000")", "T434 emulator block count \"4000000000\" (more blocks than the file holds)", 0, 0},
      {"bad block", R"("Y","S","E","N","1","B","XYZ","0","10","","0","","","E","00001000","","","","ni4","","0")",
       "T434 emulator block start \"XYZ\" (hexadecimal)", 0, 0},
      {"scale", R"("Y","S","E","N","1","B","0","00400000*2/3","10","","0","","","E","00001000","","","","ni4","","0")",
       "", 1, 0},
      // An unreadable freeze type ends the entries; with nothing after it the sum holds.
      {"freeze type", R"("N","","0","","","E","00001000","","","","ni4","","x")", "", 0, 0},
      {"unreadable type", R"("N","","0","","","E","00001000","","","","q4","","0","F","00002000")", "T44", 0, 0},
      {"module", R"("N","","0","","","E","libstdc++.so.6+00001234","","","","ni4","","0")", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    ResetHeadlessUi();
    std::string head = kHead;
    if (std::string(c.name) == "languages") head.replace(head.find(R"("1","1","english")"), 17, R"("6","1","english")");
    if (std::string(c.name) == "product type") head.replace(head.find(R"("1","256","9")"), 15, R"("300","256","9")");
    // Sealed comes after the edits, so the checksum fits the changed text and can't be the reason
    // a bad header field is refused.
    const std::string path = Write("h.kvq", Sealed(head + c.tail));
    LoadTableFile(path, false, false);
    EXPECT_EQ(MessageTexts(), c.message[0] ? std::vector<std::string>{Refusal(path, c.message)} : std::vector<std::string>{});
    EXPECT_EQ(ElemCount(), c.entries);
    EXPECT_EQ(Groups.Count(), c.groups);
    for (GroupElem g = Groups.FirstGroup; g; g = g->Next) {
      int steps = 0;
      // The walk stops after four steps, so a loop left in the groups fails the test instead of
      // hanging it. With two groups, a proper chain has at most two.
      for (GroupElem p = g; p && steps <= 3; p = p->Parent) ++steps;
      EXPECT_LE(steps, 2) << "a parent loop was left";
    }
  }
  // What the sound cases loaded.
  ResetTable();
  LoadTableFile(Write("s.kvq", Sealed(std::string(kHead) + R"("N","","0","","","E","00001000","","","","nt60000","","0")")),
                false, false);
  ASSERT_EQ(ElemCount(), 1u);
  // The size 60000 in the type is cut down to the limit and the entry is kept, not refused.
  EXPECT_EQ(FirstElem()->Size, kMaxElemSize);
  ResetTable();
  // Checks the scale and the module address from the table above by value, here combined in one
  // file.
  LoadTableFile(Write("m.kvq", Sealed(std::string(kHead) +
                                      R"("Y","S","E","N","1","B","0","00400000*2/3","10","","0","","","E","libstdc++.so.6+00001234","","","","ni4","","0")")),
                false, false);
  ASSERT_EQ(ElemCount(), 1u);
  EXPECT_EQ(FirstElem()->ModuleName, "libstdc++.so.6");
  EXPECT_EQ(FirstElem()->Addr, 0x1234u);
  ASSERT_TRUE(TTableInfo.Emul.FirstAdress);
  EXPECT_EQ(TTableInfo.Emul.FirstAdress->front().MultiAddr, 2);
  EXPECT_EQ(TTableInfo.Emul.FirstAdress->front().DivideAddr, 3);
}

TEST_F(TableFileTest, ManyGroupNamesStayBoundedAndQuick) {
  // Version 5 names a group per entry: a new name each time adds no more
  // groups than a table may hold, and the load does not slow down with them.
  std::string text =
      R"("Korvanta Table","5","5.00","@@@@@@@@","0","0","Game","game.exe","01/02/2003","2","5","1","","A","L","a@b","","",)";
  // More than the 10000 groups a table may hold, so the last 2000 names find no room.
  const int count = 12000;
  for (int k = 0; k < count; ++k)
    text += "\"d\",\"" + std::to_string(1000 + k) + "\",\"\",\"g" + std::to_string(k) + "\",\"\",\"ni4\",\"\",";
  LoadTableFile(Write("many.kvq", Sealed(text)), false, false);
  EXPECT_TRUE(Headless().messages.empty());
  EXPECT_EQ(ElemCount(), static_cast<std::uint32_t>(count));
  EXPECT_EQ(Groups.Count(), kMaxTableGroups);
  // An entry whose group could not be made is still loaded, just without a group.
  EXPECT_EQ(LastElem()->Group, nullptr);
  EXPECT_NE(FirstElem()->Group, nullptr);
}

TEST_F(TableFileTest, EveryCutAndChangeOfAFileIsReadSafely) {
  // A table with a bit of everything, then every prefix and many random
  // changes of it: the reader must neither crash nor read past the data.
  TableLanguages.LanguageNumber = 2;
  TableLanguages.LanguageName[1] = "other";
  GroupElem g = Groups.AddGroup("G", true);
  Groups.SetParent(Groups.AddGroup("H", true), g);
  TTableInfo.Emul.UseEmulator = true;
  // A list with one block left at its defaults, enough to have the emulator section written.
  TTableInfo.Emul.FirstAdress = std::make_shared<EmulAdressList>(1);
  tSignatureList s;
  ASSERT_TRUE(ParseSignature(s, "S;90;1;;0F;A;S;m"));
  TTableInfo.SignatureList.push_back(s);
  // Sixty entries are above the limit of 50, so the file contains repeats and relative addresses,
  // and the pattern b, a, a mixes repeated descriptions with new ones.
  for (int k = 0; k < 60; ++k) Add(0x1000 + 8u * static_cast<unsigned>(k), k % 3 ? "a" : "b");
  TableCommentMemo = {"x", "y"};
  for (bool unicode : {false, true}) {
    TTableInfo.SaveTableInUnicode = unicode;
    const std::string bytes = TableFileBytes();
    TTableFileData d;
    // Runs from the empty text to the complete one. A single d takes the results of all these
    // reads, so a read also has to cope with what the one before left in it.
    for (std::size_t n = 0; n <= bytes.size(); ++n) ReadTableText(std::string_view(bytes.data(), n), d);
    // The seed is fixed, so a failing change comes up again in the next run.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
      std::string m = bytes;
      const int edits = 1 + static_cast<int>(random() % 4);
      // Earlier edits may erase the whole text; the test for empty keeps the remainder below from
      // dividing by zero.
      for (int k = 0; k < edits && !m.empty(); ++k) {
        const std::size_t at = random() % m.size();
        switch (random() % 3) {
          case 0: m[at] = static_cast<char>(random()); break;
          // Inserts one of the eight characters that mean something in the format, such as a
          // quote, a comma or the repeat mark, as these upset the reader more often than random
          // bytes.
          case 1: m.insert(at, 1, "\",019R+-"[random() % 8]); break;
          // A length that reaches past the end is cut off by erase, so no check is needed here.
          default: m.erase(at, 1 + random() % 8); break;
        }
      }
      ReadTableText(m, d);
    }
  }
  // Damaged files through the loader as well: a table of some kind results.
  const std::string bytes = TableFileBytes();
  for (std::size_t n : {std::size_t{1}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
    ResetTable();
    LoadTableFile(Write("cut.kvq", bytes.substr(0, n)), false, false);
    // Whether a cut file is refused or partly taken is left open. The test only demands that no
    // more entries appear than were saved.
    EXPECT_LE(ElemCount(), 60u);
  }
}

}  // namespace
