// The older binary entry list and the ".gh" tables of the other tool: files
// built here byte by byte, read into a fresh table.
#include "table/older_tables.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "core/language_plugin.h"
#include "core/main_timers.h"
#include "table/table_grid.h"
#include "table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace {

using Bytes = std::string;

// Binary mode keeps line ends and zero bytes exactly as given. The ASSERT leaves this helper
// alone, not the calling test, which goes on after a failed write.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Lowest byte first: 0x00401000 becomes 00 10 40 00. The braces build the string from a list of
// characters, so zero bytes are kept, where a plain C string would end at the first one.
Bytes Le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
          static_cast<char>(v >> 24)};
}

// One 50-byte record of the binary list: length byte, 44 name bytes (filled
// with 'Z' beyond the name, which the reader must not take), address, code.
Bytes ListRecord(const Bytes& name, std::uint32_t address, std::uint8_t code, int lengthByte = -1) {
  // A negative lengthByte writes the name's real length. Another value lets the byte disagree with
  // the name, as with 200 for a name of 44 characters.
  Bytes rec(1, static_cast<char>(lengthByte < 0 ? name.size() : static_cast<std::size_t>(lengthByte)));
  Bytes field = name.substr(0, 44);
  field.resize(44, 'Z');
  rec += field + Le32(address) + static_cast<char>(code);
  // 1 length byte, 44 name bytes, 4 address bytes and 1 code byte make 50. The tests index into
  // records and cut files by this size.
  EXPECT_EQ(rec.size(), 50u);
  return rec;
}
// The mark has the layout of an ordinary entry: length byte 13, the text, address 0 and code 1.
Bytes ListMark() { return ListRecord("Korvanta List", 0, 1); }

// One ".gh" record: address, type character, description, flag, unused byte,
// value bytes, four unused bytes.
Bytes GameHackRecord(std::uint32_t address, char type, const Bytes& desc, std::uint8_t flag = 0,
                     const Bytes& value = "") {
  // The fixed parts take 12 bytes, to which the description and the value add their lengths. The
  // length is a single byte, so a description longer than 255 bytes would be written with a wrong
  // length.
  return Le32(address) + type + static_cast<char>(desc.size()) + desc + static_cast<char>(flag) + '\x7F' + value +
         Bytes("\xEE\xEE\xEE\xEE", 4);
}
// A header that holds "o" and "n" apart before the first "on" pair.
const Bytes kGameHackHead("GameHack\x00o\x01n\x02table on", 21);

using OlderTablesTest = TableTest;

TEST_F(OlderTablesTest, ListMarkIsTheWholeFirstRecord) {
  testsupport::TempDir dir("older");
  const Bytes mark = ListMark();
  Bytes otherType = mark;
  // In a record, byte 0 is the length, 1 to 44 the name, 45 to 48 the address and 49 the type
  // code.
  otherType[49] = 2;
  Bytes otherLength = mark;
  otherLength[0] = 12;
  Bytes otherText = mark;
  // The 13 letters of the mark fill bytes 1 to 13, so this changes the last letter and nothing
  // else.
  otherText[13] = 'u';
  Bytes otherAddress = mark;
  otherAddress[45] = '\x44';
  struct Case {
    const char* what;
    Bytes bytes;
    bool isList;
  };
  // Length, text and type code must all match and the record must be complete. The address is not
  // compared, and whatever follows the first 50 bytes does not matter.
  const Case cases[] = {
      {"the mark alone", mark, true},
      {"the mark and an entry", mark + ListRecord("x", 1, 3), true},
      {"an address in the mark record", otherAddress, true},
      {"49 bytes of the mark", mark.substr(0, 49), false},
      {"type code 2", otherType, false},
      {"length byte 12", otherLength, false},
      {"another text", otherText, false},
      {"a text table", Bytes("\"Korvanta Table\",\"17\",\"8.07\"") + Bytes(40, ' '), false},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("t.dat");
    WriteBytes(path, c.bytes);
    EXPECT_EQ(IsBinaryTableList(path), c.isList);
  }
  // A missing file and a folder are answered with false, like a file of another kind.
  EXPECT_FALSE(IsBinaryTableList(dir.file("missing.dat")));
  EXPECT_FALSE(IsBinaryTableList(dir.dir()));
}

TEST_F(OlderTablesTest, ListTakesWholeRecordsOnly) {
  testsupport::TempDir dir("older");
  // The full file has 150 bytes. A cut at 99 leaves 49 bytes of the first entry, which is dropped;
  // a cut at 149 keeps that entry and drops the second.
  const Bytes full = ListMark() + ListRecord("one", 0x1000, 1) + ListRecord("two", 0x2000, 1);
  const struct {
    std::size_t size;
    std::uint32_t entries;
  } cases[] = {{50, 0}, {99, 0}, {100, 1}, {149, 1}, {150, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ResetTable();
    const std::string path = dir.file("list.dat");
    WriteBytes(path, full.substr(0, c.size));
    ReadBinaryTableList(path, false);
    EXPECT_EQ(ElemCount(), c.entries);
    // The label is set when at least one entry was read; a list holding just the mark leaves it
    // empty.
    EXPECT_EQ(TTableInfo.Filename, c.entries ? "Korvanta 6.0" : "");
  }
}

TEST_F(OlderTablesTest, ListOldTypeCodes) {
  struct Case {
    std::uint8_t code, id;
    bool reversed;
  };
  // Codes 10 to 16 give the same ids as codes 2, 3, 4, 6, 7, 8 and 9, but reversed. The tested
  // codes from 17 up all become reversed id 4, so an unknown code still yields an entry.
  const Case cases[] = {{0, 4, false},  {1, 1, false},  {2, 2, false},  {3, 4, false},   {4, 6, false},
                        {5, 4, false},  {6, 7, false},  {7, 8, false},  {8, 9, false},   {9, 10, false},
                        {10, 2, true},  {11, 4, true},  {12, 6, true},  {13, 7, true},   {14, 8, true},
                        {15, 9, true},  {16, 10, true}, {17, 4, true},  {20, 4, true},   {255, 4, true}};
  Bytes file = ListMark();
  // The code doubles as the record's address, so an entry that was skipped or came out of order
  // shows up in the address check.
  for (const Case& c : cases) file += ListRecord("e", c.code, c.code);
  testsupport::TempDir dir("older");
  WriteBytes(dir.file("codes.dat"), file);
  ReadBinaryTableList(dir.file("codes.dat"), false);
  // This has to be an ASSERT: the loop below steps through cases by its own counter and would run
  // past the array's end if there were more entries.
  ASSERT_EQ(ElemCount(), std::size(cases));
  std::size_t i = 0;
  for (const auto& node : ElemList) {
    const Case& c = cases[i++];
    const TElem& e = node->item;
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(e.Addr, c.code);
    EXPECT_EQ(e.IDLocalType, c.id);
    EXPECT_EQ(e.Reverse, c.reversed);
    EXPECT_EQ(e.IDtype, JoinTypeId(c.id, c.reversed));
    // Fixed-size types take their size; the text types the size 0 they were given.
    EXPECT_EQ(e.Size, TypeSize[c.id]);
    EXPECT_EQ(e.Encoding, 1);
  }
}

TEST_F(OlderTablesTest, ListNamesAddressesAndHeader) {
  const Bytes long44(44, 'n');
  struct Case {
    const char* what;
    Bytes record;
    std::string desc;
    std::uint32_t addr;
  };
  // The address 0x89ABCDEF has its top bit set, so widening it as a signed number would give
  // 0xFFFFFFFF89ABCDEF. The last case reads names as Windows-1252 and stores UTF-8: byte E9
  // becomes C3 A9, and byte 80 becomes E2 82 AC.
  const Case cases[] = {
      {"length 44", ListRecord(long44, 0x89ABCDEF, 3), long44, 0x89ABCDEF},
      // Any length byte above 44 stops at the name's end, never in the address.
      {"length 200", ListRecord(long44, 0x01020304, 3, 200), long44, 0x01020304},
      {"length 45", ListRecord(long44, 7, 3, 45), long44, 7},
      {"bytes beyond the length", ListRecord("Gold", 0x400000, 3), "Gold", 0x400000},
      {"code page", ListRecord("caf\xE9 \x80", 1, 3), "caf\xC3\xA9 \xE2\x82\xAC", 1},
  };
  Bytes file = ListMark();
  for (const Case& c : cases) file += c.record;
  file += ListRecord("", 9, 3);  // no name: the default description
  testsupport::TempDir dir("older");
  // The name has two dots. The game name loses what follows the last one and stays "My Game.v2".
  const std::string path = dir.file("My Game.v2.lst");
  WriteBytes(path, file);
  ReadBinaryTableList(path, false);
  ASSERT_EQ(ElemCount(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const TElem& e = ElemList[i]->item;
    EXPECT_EQ(e.Desc[0], cases[i].desc);
    EXPECT_EQ(e.Addr, cases[i].addr);
    EXPECT_FALSE(e.IsPointer);
    EXPECT_FALSE(e.ModuleAddressing);
    EXPECT_EQ(e.Group, nullptr);
  }
  // The default description ends in the entry's number in the table: five cases come before it, so
  // this one ends in 6.
  EXPECT_EQ(LastElem()->Desc[0], LanText8Blank + std::to_string(std::size(cases) + 1));
  EXPECT_EQ(TableLanguages.GameName[0], "My Game.v2");
  EXPECT_EQ(TTableInfo.LoadFileName, path);
  EXPECT_EQ(TTableInfo.Filename, "Korvanta 6.0");
}

TEST_F(OlderTablesTest, ListLoadReplacesMergeAppends) {
  testsupport::TempDir dir("older");
  const std::string path = dir.file("old.lst");
  WriteBytes(path, ListMark() + ListRecord("a", 0xA0, 3) + ListRecord("b", 0xB0, 3));
  GroupElem group = Groups.AddGroup("g", false);
  AddAt(0x10);
  AddAt(0x20);
  TTableInfo.LoadFileName = "/kept.kvq";
  TTableInfo.VisibleGroup = group;

  // With true the file is merged: its entries go behind the existing ones and the table keeps its
  // own file name. The visible group is cleared all the same.
  ReadBinaryTableList(path, true);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x10, 0x20, 0xA0, 0xB0}));
  EXPECT_EQ(TTableInfo.LoadFileName, "/kept.kvq");
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);

  ReadBinaryTableList(path, false);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0xA0, 0xB0}));
  EXPECT_EQ(TTableInfo.LoadFileName, path);
  EXPECT_EQ(TableLanguages.GameName[0], "old");

  // A file without the mark leaves the table as it was.
  const std::string notList = dir.file("not.lst");
  // One letter of the mark is wrong while the entry behind it is well formed. Although this is a
  // replacing load, the old entries must survive, so the mark has to be checked before the table
  // is cleared.
  WriteBytes(notList, ListRecord("Korvanta Lisx", 0, 1) + ListRecord("c", 0xC0, 3));
  ReadBinaryTableList(notList, false);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0xA0, 0xB0}));
  EXPECT_EQ(TTableInfo.LoadFileName, path);
}

TEST_F(OlderTablesTest, GameHackPathByExtension) {
  // Just the spellings ".gh" and ".GH" count, and a name must stand before the dot. The extension
  // is taken from the last path part, so a folder called "d.gh" does not count.
  const struct {
    const char* path;
    bool gh;
  } cases[] = {
      {"game.gh", true},       {"/t/game.GH", true},   {"a.gh", true},         {"/t/game.Gh", false},
      {"/t/game.gH", false},   {"/t/laugh", false},    {"/t/laughGH", false},  {"/t/x.ugh", false},
      {"/t/x.gh.txt", false},  {"/t/d.gh/file", false}, {"/t/.gh", false},    {".gh", false},
      {"gh", false},           {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGameHackPath(c.path), c.gh) << c.path;
}

TEST_F(OlderTablesTest, GameHackRecordsByTypeCharacter) {
  struct Case {
    char type;
    std::uint8_t flag;
    Bytes value;
    std::uint8_t id;
    std::uint64_t size;
  };
  // Flag 1 carries the stored value, of the type's size; any other flag none.
  const Case cases[] = {
      {'1', 1, "\x11", 1, 1},
      {'2', 1, "\x22\x22", 2, 2},
      {'4', 1, "\x44\x44\x44\x44", 4, 4},
      {'8', 1, Bytes(8, '\x88'), 5, 8},
      {'f', 1, "\xFF\xFF\xFF\xFF", 6, 4},
      {'d', 1, Bytes(8, '\xDD'), 8, 8},
      {'d', 0, "", 8, 8},
      {'d', 2, "", 8, 8},
      {'x', 1, "\x01", 1, 1},
      {'F', 0, "", 1, 1},
  };
  Bytes file = kGameHackHead;
  std::uint32_t addr = 0x00401000;
  // The addresses run on by one per record, so a reader that skipped too many or too few value
  // bytes would misread the next record. Types 'x' and 'F' are unknown and fall back to id 1,
  // which makes the value after flag 1 a single byte.
  for (const Case& c : cases)
    file += GameHackRecord(addr++, c.type, std::string("v") + c.type, c.flag, c.value);
  // Coming last, this record is read correctly only if the sizes of all records before it were
  // right. Its address has the top bit set and must not be sign-extended.
  file += GameHackRecord(0xFEDCBA98, '4', "caf\xE9");
  testsupport::TempDir dir("older");
  WriteBytes(dir.file("game.gh"), file);
  ReadGameHackTable(dir.file("game.gh"), false);
  ASSERT_EQ(ElemCount(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(1, c.type) + " flag " + std::to_string(c.flag));
    const TElem& e = ElemList[i]->item;
    EXPECT_EQ(e.Addr, 0x00401000u + i);
    EXPECT_EQ(e.Desc[0], std::string("v") + c.type);
    EXPECT_EQ(e.IDLocalType, c.id);
    EXPECT_EQ(e.IDtype, c.id);
    EXPECT_FALSE(e.Reverse);
    EXPECT_EQ(e.Size, c.size);
  }
  EXPECT_EQ(LastElem()->Addr, 0xFEDCBA98u);
  EXPECT_EQ(LastElem()->Desc[0], "caf\xC3\xA9");
}

TEST_F(OlderTablesTest, GameHackEndsAtTheFileOrTheFirstShortRecord) {
  testsupport::TempDir dir("older");
  const std::string path = dir.file("t.gh");
  const Bytes two = GameHackRecord(1, '4', "first") + GameHackRecord(2, 'd', "second", 1, Bytes(8, 'v'));
  // The first record takes 12 + 5 = 17 bytes and the second 12 + 6 + 8 = 26, so the cuts run from
  // 17 to 43 and just the last one holds both records whole.
  const std::size_t firstEnd = GameHackRecord(1, '4', "first").size();
  // Every cut inside the second record leaves the first entry alone.
  for (std::size_t cut = firstEnd; cut <= two.size(); ++cut) {
    SCOPED_TRACE(cut);
    ResetTable();
    WriteBytes(path, kGameHackHead + two.substr(0, cut));
    ReadGameHackTable(path, false);
    EXPECT_EQ(ElemCount(), cut == two.size() ? 2u : 1u);
  }
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t entries;
  };
  const Bytes one = GameHackRecord(5, '1', "");  // 12 bytes
  // An empty record has 12 bytes, so a 7-byte head makes 19 bytes and an 8-byte head 20, the
  // smallest size accepted. The 'd' record with flag 1 needs 8 value bytes and finds 7. Literals
  // with zero bytes pass their length, as the text would otherwise end at the first zero.
  const Case cases[] = {
      {"19 bytes", Bytes("xxxxxon", 7) + one, 0},
      {"20 bytes", Bytes("xxxxxxon", 8) + one, 1},
      {"no \"on\"", Bytes("xxxxxxxxxxxxxxxxxxxxxxxx") + one + one, 0},
      {"\"o\" and \"n\" apart", Bytes("xxxxxxxxxo.nxxxxxxxxxx") + one, 0},
      {"a description running past the end", kGameHackHead + Le32(9) + "4\xFF" + "short", 0},
      {"a value running past the end", kGameHackHead + one + Le32(9) + Bytes("d\x00\x01\x00", 4) + "1234567", 1},
      {"nothing after \"on\"", Bytes(30, 'x') + "on", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTable();
    WriteBytes(path, c.bytes);
    ReadGameHackTable(path, false);
    EXPECT_EQ(ElemCount(), c.entries);
  }
}

TEST_F(OlderTablesTest, GameHackHeaderAndLanguages) {
  testsupport::TempDir dir("older");
  const std::string path = dir.file("My Game.gh");
  WriteBytes(path, kGameHackHead + GameHackRecord(0x10, '4', "Gold"));
  // A table in three languages, the second current, with something in it.
  TableLanguages.Add("german");
  TableLanguages.Add("french");
  // The name exists already, so this selects slot 2 without adding a language.
  TableLanguages.ChangeLanguage("german");
  ASSERT_EQ(TTableInfo.Language, 2);
  TableCommentMemo = {"german comment"};
  // These are values a fresh table does not have, so the checks after the load show that it reset
  // them.
  TTableInfo.is64bit = true;
  TTableInfo.TableCode = 0x1234;
  AddAt(0x99);
  // Changing languages rebuilds the view too, so the load is measured against the count at this
  // point.
  const int rebuildsBefore = view.rebuilds;

  ReadGameHackTable(path, false);
  EXPECT_EQ(Addresses(), std::vector<std::uint64_t>{0x10});
  // The folder and base name are kept and the extension becomes ".kvq", so the table no longer
  // points at the file it was read from.
  EXPECT_EQ(TTableInfo.LoadFileName, dir.file("My Game.kvq"));
  EXPECT_EQ(TTableInfo.Filename, "GameHack 2.0");
  EXPECT_EQ(TableLanguages.GameName[0], "My Game");
  EXPECT_TRUE(AutoRefresh);
  EXPECT_FALSE(TTableInfo.is64bit);
  EXPECT_EQ(TTableInfo.TableCode, 0u);
  EXPECT_EQ(TableLanguages.LanguageNumber, 1);
  EXPECT_EQ(TableLanguages.LanguageName[0], "english");
  EXPECT_EQ(TTableInfo.Language, 1);
  EXPECT_GT(view.rebuilds, rebuildsBefore);
  EXPECT_TRUE(TimersRunning());

  // A merge of the same kind in a table of two languages, the second current:
  // the entries stay, the second language's comment is kept in its slot.
  TableLanguages.Add("german");
  TableCommentMemo = {"german text"};
  TTableInfo.LoadFileName = "/kept.kvq";
  ReadGameHackTable(path, true);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x10, 0x10}));
  // A merge also ends with one language, the first, although it keeps the entries and the file
  // name.
  EXPECT_EQ(TTableInfo.LoadFileName, "/kept.kvq");
  EXPECT_EQ(TTableInfo.Language, 1);
  EXPECT_EQ(TableLanguages.LanguageNumber, 1);
  EXPECT_EQ(TableLanguages.Comment[1], TCommentLines{"german text"});

  // An empty file is no table: it changes nothing.
  WriteBytes(path, "");
  // This is a replacing load, yet the two entries stay: the empty file is turned down before
  // anything is cleared.
  EXPECT_FALSE(ReadGameHackTable(path, false));
  EXPECT_EQ(ElemCount(), 2u);

  // No entries: no label, no refresh.
  WriteBytes(path, Bytes(30, 'x') + "on");
  // Unlike the empty file, these 32 bytes count as a table without records, so the replacing load
  // does clear the entries.
  ReadGameHackTable(path, false);
  EXPECT_EQ(ElemCount(), 0u);
  TTableInfo.Filename = "before";
  AutoRefresh = true;
  ReadGameHackTable(path, true);
  EXPECT_FALSE(AutoRefresh);
  EXPECT_EQ(TTableInfo.Filename, "before");
}

TEST_F(OlderTablesTest, GameHackCompanionTextIsTheComment) {
  testsupport::TempDir dir("older");
  struct Case {
    const char* ghName;
    const char* txtName;
    Bytes text;
    TCommentLines lines;
  };
  // "\r\n", "\n" and a lone "\r" each end one line. A line end at the file's end adds no empty
  // line, while leading ones do. An empty companion still replaces the comment, with no lines. The
  // ".TXT" case needs a file system that tells upper from lower case.
  const Case cases[] = {
      {"game.gh", "game.txt", "first\r\nsecond\nthird\rcaf\xE9", {"first", "second", "third", "caf\xC3\xA9"}},
      {"game.GH", "game.txt", "one line\r\n", {"one line"}},
      {"game.gh", "game.txt", "\n\nlast", {"", "", "last"}},
      {"game.gh", "game.txt", "", {}},
      // Only the same name with ".txt" is the companion.
      {"game.gh", "game.TXT", "not mine", {"kept"}},
      {"game.gh", "game.gh.txt", "not mine", {"kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ghName) + " " + c.txtName);
    // Each case gets its own folder; otherwise a "game.txt" left by an earlier case would be found
    // by the cases that expect no companion.
    testsupport::TempDir sub("older");
    WriteBytes(sub.file(c.ghName), kGameHackHead + GameHackRecord(1, '1', "a"));
    WriteBytes(sub.file(c.txtName), c.text);
    // Starting the memo and the slot with "kept" tells a comment left alone from one that was
    // emptied.
    TableCommentMemo = {"kept"};
    TableLanguages.Comment[0] = {"kept"};
    ReadGameHackTable(sub.file(c.ghName), true);
    EXPECT_EQ(TableCommentMemo, c.lines);
    EXPECT_EQ(TableLanguages.Comment[0], c.lines);
  }
  // A folder of that name is no companion.
  WriteBytes(dir.file("g.gh"), kGameHackHead);
  // A folder can be there under the companion's name without being readable as text, so a check
  // for mere existence would not do.
  ASSERT_EQ(mkdir(dir.file("g.txt").c_str(), 0700), 0);
  TableCommentMemo = {"kept"};
  ReadGameHackTable(dir.file("g.gh"), true);
  EXPECT_EQ(TableCommentMemo, TCommentLines{"kept"});
}

// The reader asks the view whether the author facts in the options should replace those of the
// table; this view gives the answer the test sets.
class AuthorView : public CountingView {
 public:
  bool takeAuthor = false;
  bool TakeAuthorFromOptions() override { return takeAuthor; }
};

TEST_F(OlderTablesTest, GameHackAuthorFactsInDeveloperMode) {
  testsupport::TempDir dir("older");
  WriteBytes(dir.file("a.gh"), kGameHackHead + GameHackRecord(1, '1', "a"));
  AuthorView author;
  // The guard is declared after the view it refers to, so it is destroyed first and never outlives
  // that view.
  testsupport::ScopedTableView authorGuard(&author);
  Settings.UserName.set("Options Author");
  Settings.Location.set("Options Place");
  Settings.Email.set("options@example.org");
  for (const bool take : {false, true}) {
    SCOPED_TRACE(take);
    author.takeAuthor = take;
    // The facts are written anew in each round, so both outcomes are compared with known texts.
    TTableInfo.UserName = "File Author";
    TTableInfo.Location = "File Place";
    TTableInfo.Email = "file@example.org";
    ReadGameHackTable(dir.file("a.gh"), true);
    EXPECT_EQ(TTableInfo.UserName, take ? "Options Author" : "File Author");
    EXPECT_EQ(TTableInfo.Location, take ? "Options Place" : "File Place");
    EXPECT_EQ(TTableInfo.Email, take ? "options@example.org" : "file@example.org");
  }
  InstallTableView(&view);
}

TEST_F(OlderTablesTest, EntriesPerFileAreBounded) {
  testsupport::TempDir dir("older");
  const Bytes rec = GameHackRecord(7, '1', "");
  Bytes file = kGameHackHead;
  file.reserve(file.size() + rec.size() * (kMaxOlderTableEntries + 2));
  // Two records more than the limit are written. Reading stops at the limit and keeps what it has
  // read, rather than refusing the file.
  for (std::uint32_t i = 0; i < kMaxOlderTableEntries + 2; ++i) file += rec;
  WriteBytes(dir.file("big.gh"), file);
  ReadGameHackTable(dir.file("big.gh"), false);
  EXPECT_EQ(ElemCount(), kMaxOlderTableEntries);
}

}  // namespace
