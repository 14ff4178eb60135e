// Table entries: the hot-key text, AddElem's type and duplicate
// rules, result rows, deletion, duplication, moving and the row marks.
#include "table_fixture.h"

#include <filesystem>
#include <fstream>

#include "core/language_plugin.h"
#include "core/pass_gate.h"
#include "core/program_folder.h"
#include "scan/search_state.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace {

using EntriesTest = TableTest;

// Member order is the contract here: a key and its lParam per action, in the same order as the
// first twelve fields of the long spec form, so the expected rows below can be written as the spec
// reads.
struct Keys {
  int freeze, freezeMod, unfreeze, unfreezeMod, set1, set1Mod, set2, set2Mod, add1, add1Mod, add2, add2Mod;
};
// The braces fill Keys by position, not by name, so a member moved in the struct must be moved
// here too, or a key would be compared with a modifier without a compile error.
Keys KeysOf(const TElem& e) {
  return {e.FreezeKey.button,    e.FreezeKey.lParam,    e.UnFreezeKey.button,  e.UnFreezeKey.lParam,
          e.SetValueKey1.button, e.SetValueKey1.lParam, e.SetValueKey2.button, e.SetValueKey2.lParam,
          e.AddValueKey1.button, e.AddValueKey1.lParam, e.AddValueKey2.button, e.AddValueKey2.lParam};
}
// A byte comparison works because the struct holds just twelve ints and so has no padding; a
// member of another size could bring in bytes of no fixed value and make equal keys differ.
bool operator==(const Keys& a, const Keys& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(EntriesTest, HotKeySpecForms) {
  // The settings hold the modifier first and the key second, the reverse of Keys. The empty spec
  // takes its freeze and unfreeze keys from these two slots, so it must yield 70,2 and 85,4 with
  // the other eight numbers 0.
  Settings.GlobalHotKeys[2] = {kHotKeyCtrl, 70};
  Settings.GlobalHotKeys[3] = {kHotKeyShift, 85};
  struct Case {
    const char* spec;
    Keys keys;
    const char *set1, *set2, *add1, *add2;
  };
  // In the eight-field form the first key pair serves both freeze and unfreeze, the next pairs go
  // to set1 and add1, and the last two fields are their values: 112;2;113;0;114;0;5;-5 gives 112,2
  // twice, then 113,0 and 114,0 with texts 5 and -5. In the last row 300 becomes 300 - 256 = 44
  // and -1 becomes 255, while "x1", "2 " with its space, the empty field and "0x10" all give 0.
  const Case cases[] = {
      {"", {70, 2, 85, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "", "", "", ""},
      {"@1,2,3,4,5,6,7,8,9,10,11,12,a,b,c,d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "a", "b", "c", "d"},
      {"1;2;3;4;5;6;7;8;9;10;11;12;a;b;c;d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "a", "b", "c", "d"},
      {"112;2;113;0;114;0;5;-5", {112, 2, 112, 2, 113, 0, 0, 0, 114, 0, 0, 0}, "5", "", "-5", ""},
      // Not exactly fifteen separators: the eight-field form, whose last field keeps the rest.
      {"1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18",
       {1, 2, 1, 2, 3, 4, 0, 0, 5, 6, 0, 0}, "7", "", "8;9;10;11;12;13;14;15;16;17;18", ""},
      // In comma form a semicolon is text.
      {"@112,2,113,0,114,0,1;5,x", {112, 2, 112, 2, 113, 0, 0, 0, 114, 0, 0, 0}, "1;5", "", "x", ""},
      // Number fields that are not decimal integers count as 0; 300 keeps its low 8 bits.
      {"x1;2 ;300;-1;;0x10;t;u", {0, 0, 0, 0, 44, 255, 0, 0, 0, 0, 0, 0}, "t", "", "u", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    TElem e;
    // The old text must not survive a spec that has no second set value; without this line a
    // parser that left the field untouched would pass as well.
    e.ForSetValue2 = "stale";
    ApplyHotKeySpec(e, c.spec);
    EXPECT_TRUE(KeysOf(e) == c.keys);
    EXPECT_EQ(e.ForSetValue1, c.set1);
    EXPECT_EQ(e.ForSetValue2, c.set2);
    EXPECT_EQ(e.ForAddValue1, c.add1);
    EXPECT_EQ(e.ForAddValue2, c.add2);
  }
}

TEST_F(EntriesTest, TypeFromIdOrText) {
  struct Case {
    const char* typeText;
    std::uint8_t id;
    bool reversed;
    std::uint16_t size;
    std::uint8_t encoding;
    std::uint8_t expectId, expectLocal;
    bool expectReverse;
    std::uint64_t expectSize;
    std::uint8_t expectEncoding;
  };
  // With no type text the id decides. Type 4 has a fixed size, so the passed 99 and encoding 3
  // give way to 4 and 1, whereas type 10 keeps its 20 and 2. The reversed mark can come from the
  // flag or from an id that already carries it, as in the third row. A type text overrides the id:
  // "Integer 8 bytes" beats id 1 and gives type 5 with 8 bytes.
  const Case cases[] = {
      {"", 4, false, 99, 3, 4, 4, false, 4, 1},
      {"", 4, true, 0, 1, JoinTypeId(4, true), 4, true, 4, 1},
      {"", JoinTypeId(2, true), false, 0, 1, JoinTypeId(2, true), 2, true, 2, 1},
      {"", 10, false, 20, 2, 10, 10, false, 20, 2},
      // A size beyond the value buffer is cut to it.
      {"", 10, false, 60000, 1, 10, 10, false, kMaxElemSize, 1},
      {"", 25, false, 600, 1, 25, 25, false, kMaxElemSize, 1},
      {"Integer 8 bytes", 1, false, 0, 1, 5, 5, false, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typeText) + " id " + std::to_string(c.id));
    ResetTable();
    // AddElem takes the encoding before the size, the other way round from the Case members, and
    // both are plain integers, so a swap would compile.
    AddElem(false, 0x40, "", c.typeText, c.id, c.reversed, c.encoding, c.size, false, false, "", "", nullptr,
            false, 0, false, 0, false, "");
    const TElem& e = *LastElem();
    EXPECT_EQ(e.IDtype, c.expectId);
    EXPECT_EQ(e.IDLocalType, c.expectLocal);
    EXPECT_EQ(e.Reverse, c.expectReverse);
    EXPECT_EQ(e.Size, c.expectSize);
    EXPECT_EQ(e.Encoding, c.expectEncoding);
  }
}

TEST_F(EntriesTest, NewEntryDefaults) {
  // Two languages are in use, so the numbered default description goes into slots 0 and 1 and slot
  // 2 stays empty. The number is the entry's place in the table: 1 for the first, 2 for the
  // second.
  TableLanguages.LanguageNumber = 2;
  NewElemOffsets[0] = 8;
  NewElemOffsets[1] = -4;
  // A third offset is set although the entry below has two pointer levels; it shows that copying
  // stops at the level count and leaves 0 in the rest.
  NewElemOffsets[2] = 99;
  NewElemOffsetHex[1] = true;
  AddElem(false, 0x1000, "", "", 4, false, 1, 0, false, false, "", "", nullptr, true, 2, false, 0, true, "Game.EXE");
  AddAt(0x2000);
  const TElem& first = *FirstElem();
  EXPECT_EQ(first.Desc[0], LanText8Blank + "1");
  EXPECT_EQ(first.Desc[1], LanText8Blank + "1");
  EXPECT_EQ(first.Desc[2], "");
  EXPECT_EQ(LastElem()->Desc[0], LanText8Blank + "2");
  EXPECT_EQ(first.Offset[0], 8);
  EXPECT_EQ(first.Offset[1], -4);
  EXPECT_EQ(first.Offset[2], 0) << "only the entry's levels are copied";
  EXPECT_TRUE(first.OffsetHex[1]);
  EXPECT_EQ(first.ModuleNameLOWER, "game.exe");
  EXPECT_TRUE(AutoRefresh);
  EXPECT_TRUE(TTableInfo.WasChanged);
  EXPECT_TRUE(IsRowMarked(1));
  EXPECT_EQ(TableRows.SelectedCount, 1);
  // Adding pauses the shell and must resume it again; unequal counts would mean that some path
  // through the add left it paused.
  EXPECT_EQ(shell.pauses, shell.resumes);

  ResetTable();
  Settings.TargetObject = 1;
  AddAt(0x10);
  EXPECT_FALSE(AutoRefresh) << "files mode refreshes only a loaded table";
}

TEST_F(EntriesTest, BufferIsZeroUntilAReadFillsIt) {
  testsupport::FakeMemorySource target;
  target.add(0x20, {0x5A, 1, 2, 3});
  // Declared after the fake source, the guard is destroyed before it, so the object it points to
  // still exists when the guard ends.
  testsupport::ScopedMemorySource targetGuard(&target);
  // The fake holds four bytes from 0x20 on, so the read at 0x10 fails. The entry must still get a
  // buffer of at least the minimum size, all zeros, with BufValid telling a failed read from a
  // value that really is 0.
  AddAt(0x10);
  const TElem& failed = *LastElem();
  EXPECT_FALSE(failed.BufValid);
  ASSERT_GE(failed.BufSize(), kMinElemBuffer);
  for (std::uint8_t b : failed.Buf) EXPECT_EQ(b, 0);
  AddAt(0x20);
  EXPECT_TRUE(LastElem()->BufValid);
  EXPECT_EQ(LastElem()->Buf[0], 0x5A);
  TElem e;
  // Small requests are raised to a floor: asking for 4 bytes gives 10, while 20 is above it and is
  // given as asked.
  EnsureElemBuffer(e, 4);
  EXPECT_EQ(e.BufSize(), 10);
  EnsureElemBuffer(e, 20);
  EXPECT_EQ(e.BufSize(), 20);
}

TEST_F(EntriesTest, DuplicatesSkippedOnlyWhenTheListIsScanned) {
  const std::string pointerRow = PointerWord + " +4 Integer 4 bytes";
  // The scan flag is the one argument that decides whether known addresses are looked for; the
  // batch rows pass false, which is why 0x100 can enter twice.
  auto addRow = [](std::uint64_t addr, const std::string& type, bool scanList) {
    AddElem(false, addr, "", type, 1, false, 1, 0, true, scanList, "", "", nullptr, false, 0, false, 0, false, "");
  };
  // A batch into an empty table takes every row.
  addRow(0x100, "", false);
  addRow(0x200, "", false);
  addRow(0x100, "", false);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x100, 0x200, 0x100}));
  // Into a non-empty table a known address is skipped, a pointer row never.
  const int pauses = shell.pauses;
  addRow(0x200, "", true);
  EXPECT_EQ(ElemCount(), 3u);
  // The skipped row still went through one pause, so the early way out has to resume as well.
  EXPECT_EQ(shell.pauses, pauses + 1);
  EXPECT_EQ(shell.resumes, shell.pauses);
  // The address 0x200 is already there, yet the row is added. Its type text starts with the
  // pointer word, and that alone makes it a pointer, as the pointer argument in addRow is false.
  addRow(0x200, pointerRow, true);
  EXPECT_EQ(ElemCount(), 4u);
  EXPECT_TRUE(LastElem()->IsPointer);
  addRow(0x300, "", true);
  EXPECT_EQ(ElemCount(), 5u);
}

TEST_F(EntriesTest, CountedResultRowsFollowEachOther) {
  // Addresses are read as hexadecimal, and the leading 3 asks for three entries set one type size
  // apart: 0x1000, then 0x1004 and 0x1008 for the four-byte type.
  AddResultRow({"", "1000", "3 " + TypeNames[4]}, false);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1000, 0x1004, 0x1008}));
  for (const auto& node : ElemList) EXPECT_EQ(node->item.IDtype, 4);
  AddResultRow({"", "2000", TypeNames[2]}, true);
  // The address alone makes a duplicate: 0x1004 is held with type 4, and a row of type 2 there is
  // still skipped.
  AddResultRow({"", "1004", TypeNames[2]}, true);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1000, 0x1004, 0x1008, 0x2000}));
  EXPECT_EQ(LastElem()->IDtype, 2);
}

TEST_F(EntriesTest, ResultRowsJoinTheShownGroupAndTheirModule) {
  GroupElem g = Groups.AddGroup("shown", false);
  TTableInfo.VisibleGroup = g;
  Settings.ModuleAddressing = 1;
  // The module cell is trimmed before it is stored. The next row has an empty cell and must stay
  // without module addressing although the setting is on, so both conditions are needed.
  AddResultRow({"  game.exe ", "10", TypeNames[4]}, false);
  AddResultRow({"", "20", TypeNames[4]}, false);
  Settings.ModuleAddressing = 0;
  ASSERT_EQ(ElemCount(), 2u);
  EXPECT_EQ(FirstElem()->Group, g);
  EXPECT_TRUE(FirstElem()->ModuleAddressing);
  EXPECT_EQ(FirstElem()->ModuleName, "game.exe");
  EXPECT_FALSE(LastElem()->ModuleAddressing);
}

TEST_F(EntriesTest, AppendingAfterDeletionsKeepsTheWholeList) {
  // Deleting the first, a middle or the last entry, then adding without a
  // scan of the list (a merge): every entry stays and the new ones come last.
  for (int gone : {1, 2, 3}) {
    SCOPED_TRACE(gone);
    ResetTable();
    AddAt(0x1);
    AddAt(0x2);
    AddAt(0x3);
    DeleteSelected(gone, gone);
    AddAt(0x10);
    AddAt(0x20);
    std::vector<std::uint64_t> expect{0x1, 0x2, 0x3};
    // The list positions in the loop count from 1 and the vector from 0. For 2 the expected list
    // is 0x1, 0x3, 0x10, 0x20. Deleting entry 3 removes the tail itself, the case in which an
    // append could hang on to a node that is gone.
    expect.erase(expect.begin() + (gone - 1));
    expect.push_back(0x10);
    expect.push_back(0x20);
    EXPECT_EQ(Addresses(), expect);
    EXPECT_EQ(ElemCount(), 4u);
    EXPECT_EQ(LastElem()->Addr, 0x20u);
  }
}

TEST_F(EntriesTest, DeleteMarkedRowsCountsVisibleRowsOnly) {
  GroupElem shown = Groups.AddGroup("shown", false);
  AddAt(0x1, shown);
  AddAt(0x2);  // hidden by the filter
  AddAt(0x3, shown);
  AddAt(0x4, shown);
  // Freeze is set directly on the entry, which leaves the totals alone, so the count and the flag
  // are set by hand to agree with it. Deleting the entry must then bring both back down.
  ElemList[2]->item.Freeze = true;
  FrozenCount = 1;
  AnyFrozen = true;
  TTableInfo.VisibleGroup = shown;
  RebuildTableRows();
  UnselectAllRows();
  // With the filter on, the rows are 0x1, 0x3 and 0x4, so row 2 is the third entry of the list.
  // Taking the row number for a list position would delete the hidden 0x2. After the deletion 0x4
  // moves up into row 2.
  MarkRow(2);  // the entry at 0x3
  TableRows.Row = 2;
  DeleteCommand();
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1, 0x2, 0x4}));
  EXPECT_EQ(FrozenCount, 0u);
  EXPECT_FALSE(AnyFrozen);
  EXPECT_EQ(TableRows.SelectedCount, 1);
  EXPECT_TRUE(IsRowMarked(2)) << "the cursor row stays marked";

  TTableInfo.WasChanged = false;
  DeleteAllEntries();
  EXPECT_EQ(ElemCount(), 0u) << "the filter is dropped first, so hidden entries go too";
  EXPECT_EQ(FirstElem(), nullptr);
  EXPECT_FALSE(AutoRefresh);
  EXPECT_FALSE(TTableInfo.WasChanged) << "an emptied table gets a new header";
  EXPECT_EQ(Groups.FirstGroup, nullptr);
}

TEST_F(EntriesTest, DuplicateCopiesTheCurrentEntry) {
  NewElemOffsets[0] = 0x10;
  NewElemOffsets[1] = 0x20;
  GroupElem g = Groups.AddGroup("g", false);
  AddElem(false, 0x500, "f.bin", "", 4, true, 1, 0, false, false, "1;2;3;4;5;6;7;8", "mine", g, true, 2, false, 0,
          false, "");
  FirstElem()->Freeze = true;
  // The defaults for new entries are cleared so that the copy's offset 0x20 can have come from the
  // source entry alone.
  NewElemOffsets = tOffset{};
  TableRows.Row = 1;
  DuplicateCommand();
  ASSERT_EQ(ElemCount(), 2u);
  const TElem& copy = *LastElem();
  EXPECT_EQ(copy.Addr, 0x500u);
  EXPECT_EQ(copy.FileName, "f.bin");
  EXPECT_EQ(copy.IDtype, JoinTypeId(4, true));
  EXPECT_EQ(copy.Group, g);
  EXPECT_EQ(copy.PointerLevel, 2);
  EXPECT_EQ(copy.Offset[1], 0x20);
  // Not everything is carried over: the copy is not frozen, gets a fresh numbered description
  // instead of "mine", and loses the hot keys, where the source has 3 as its first set key.
  EXPECT_FALSE(copy.Freeze);
  EXPECT_EQ(copy.Desc[0], LanText8Blank + "2");
  EXPECT_EQ(copy.SetValueKey1.button, 0);
  EXPECT_EQ(view.dialogRows, (std::vector<int>{2}));

  // While a cell is being edited the command does nothing, so the count stays at 2.
  TableRows.Editing = true;
  DuplicateCommand();
  EXPECT_EQ(ElemCount(), 2u);
}

TEST_F(EntriesTest, DuplicateOnAnEmptyTableAddsABlankEntry) {
  // With no current entry to copy, an entry at address 0 with type 4 is made, and the dialog still
  // opens once for it.
  DuplicateSelected();
  ASSERT_EQ(ElemCount(), 1u);
  EXPECT_EQ(FirstElem()->Addr, 0u);
  EXPECT_EQ(FirstElem()->IDtype, 4);
  EXPECT_EQ(view.dialogRows.size(), 1u);
}

TEST_F(EntriesTest, MoveRowSwapsContentsAndMarks) {
  AddAt(0x1);
  AddAt(0x2);
  AddAt(0x3);
  RebuildTableRows();
  TTableInfo.WasChanged = false;
  // The node is kept by pointer before any move, so that the checks below can tell a swap of
  // contents from a relinking of nodes.
  TElem* second = FindVisibleElement(2);

  struct Case {
    int row, direction;
  };
  // Code 38 moves a row up and 40 moves it down; the first two cases push against the ends of the
  // table, and 37 is no move at all. None may reach the view's swap.
  for (const Case& c : {Case{1, 38}, Case{3, 40}, Case{2, 37}}) {
    TableRows.Row = c.row;
    MoveRow(c.direction);
    EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1, 0x2, 0x3}));
    EXPECT_EQ(TableRows.Row, c.row);
  }
  EXPECT_EQ(view.swaps, 0);

  second->Freeze = true;
  UnselectAllRows();
  MarkRow(2);
  TableRows.Row = 2;
  // Row 2 trades contents with row 3, giving 0x1, 0x3, 0x2. The freeze flag travels with the
  // contents, and the mark and the cursor follow to row 3.
  MoveRow(40);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1, 0x3, 0x2}));
  EXPECT_TRUE(FindVisibleElement(3)->Freeze);
  EXPECT_FALSE(FindVisibleElement(2)->Freeze);
  EXPECT_TRUE(IsRowMarked(3));
  EXPECT_FALSE(IsRowMarked(2));
  EXPECT_EQ(TableRows.Row, 3);
  EXPECT_EQ(second->Addr, 0x3u) << "the node stays, its contents move";
  MoveRow(38);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1, 0x2, 0x3}));
  EXPECT_EQ(TableRows.Row, 2);
  // Reordering by itself does not mark the table as changed.
  EXPECT_FALSE(TTableInfo.WasChanged);
}

TEST_F(EntriesTest, MarksKeepOneRowSelected) {
  for (std::uint64_t a : {1, 2, 3, 4}) AddAt(a);
  RebuildTableRows();
  SelectAllRows();
  EXPECT_EQ(TableRows.SelectedCount, 4);
  TableRows.Row = 3;
  // Inverting four marked rows would leave none, so the cursor row 3 is marked in their place.
  InvertRowMarks();
  EXPECT_EQ(TableRows.SelectedCount, 1);
  EXPECT_TRUE(IsRowMarked(3));

  ToggleRowMark(3, true);
  EXPECT_TRUE(IsRowMarked(3)) << "the only mark stays with keep-last";
  ToggleRowMark(3, false);
  EXPECT_EQ(TableRows.SelectedCount, 0);
  UnmarkRow(3);
  EXPECT_EQ(TableRows.SelectedCount, 0) << "never below zero";

  MarkRow(4);
  // The cursor is put on an unmarked row to show that existing marks win over it. With no marks
  // left, the second call works the other way and marks the row under the cursor.
  TableRows.Row = 1;
  EnsureSelection();
  EXPECT_EQ(TableRows.Row, 4) << "the cursor goes to the first marked row";
  UnselectAllRows();
  EnsureSelection();
  EXPECT_TRUE(IsRowMarked(4));
}

TEST_F(EntriesTest, SelectCurrentGroupMarksThatGroupOnly) {
  GroupElem a = Groups.AddGroup("a", false);
  GroupElem sub = Groups.AddGroup("sub", false);
  // The second entry's group is a child of the first one's; the selection compares the group
  // itself and does not take in its subgroups.
  sub->Parent = a;
  AddAt(0x1, a);
  AddAt(0x2, sub);
  AddAt(0x3, a);
  RebuildTableRows();
  UnselectAllRows();
  TableRows.Row = 1;
  SelectCurrentGroup();
  EXPECT_TRUE(IsRowMarked(1));
  EXPECT_FALSE(IsRowMarked(2));
  EXPECT_TRUE(IsRowMarked(3));
}

}  // namespace

namespace {

// Gives each test a finished search with three results and a filled description of its target.
// These are globals, so TearDown undoes the count, the address range and the target state before
// the base class cleans up.
class ResultsToTableTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    FoundCount = 3;
    LastWasDump = false;
    TLastSearch.GameName = "Game";
    TLastSearch.FileName = "game.exe";
    TLastSearch.ProcessMD5 = "md5";
    TLastSearch.ProcessVersion = "1.0";
    TLastSearch.is64bit = true;
  }
  void TearDown() override {
    FoundCount = 0;
    Settings.AddressRange = 0;
    ResetTargetState();
    TableTest::TearDown();
  }
  // The address 100 occurs twice on purpose, to show whether a batch is filtered for duplicates.
  const std::vector<TResultRowCells> rows{{"", "100", TypeNames[4]}, {"", "200", TypeNames[4]}, {"", "100", TypeNames[4]}};
};

TEST_F(ResultsToTableTest, NothingWithoutResultsOrFromASnapshot) {
  // Each refusal is tried with the other condition in order: first no results, then results that
  // come from a dump. Neither may add entries or fill in the header.
  FoundCount = 0;
  AddResultsToTable(rows);
  FoundCount = 3;
  LastWasDump = true;
  AddResultsToTable(rows);
  LastWasDump = false;
  EXPECT_EQ(ElemCount(), 0u);
  EXPECT_EQ(TTableInfo.Filename, "");
}

TEST_F(ResultsToTableTest, HeaderTakesTheLastSearchAndABatchIsTakenWhole) {
  AddResultsToTable(rows);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x100, 0x200, 0x100}));
  EXPECT_EQ(TTableInfo.Filename, "game.exe");
  EXPECT_EQ(TTableInfo.ProcessMD5, "md5");
  EXPECT_EQ(TTableInfo.ProcessVersion, "1.0");
  EXPECT_EQ(TableLanguages.GameName[0], "Game");
  EXPECT_TRUE(TTableInfo.is64bit);
  TLastSearch.is64bit = false;
  // The table is no longer empty, so this batch is checked against it: 0x200 is skipped and 0x300
  // is added.
  AddResultsToTable({{"", "200", TypeNames[4]}, {"", "300", TypeNames[4]}});
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x100, 0x200, 0x100, 0x300}));
  EXPECT_TRUE(TTableInfo.is64bit) << "never cleared here";
  EXPECT_GE(view.rebuilds, 2);
}

TEST_F(ResultsToTableTest, EmulatorSearchSharesItsBlockList) {
  Settings.AddressRange = 2;
  Settings.GameSystemName.set("console");
  TLastSearch.Emul.FirstAdress = std::make_shared<EmulAdressList>(1);
  TLastSearch.Emul.Reverse = 1;
  // An empty batch still fills in the header, so the emulator data can be checked without any
  // entry.
  AddResultsToTable({});
  EXPECT_TRUE(TTableInfo.Emul.UseEmulator);
  EXPECT_EQ(TTableInfo.Emul.SystemName, "console");
  EXPECT_EQ(TTableInfo.Emul.Reverse, 1);
  // Comparing shared pointers compares the objects they point to, so this proves one shared list,
  // not an equal copy. A new table must therefore let go of its reference and not empty the list,
  // or the last search would lose its block too.
  EXPECT_EQ(TTableInfo.Emul.FirstAdress, TLastSearch.Emul.FirstAdress);
  NewTableInfo(true);
  EXPECT_EQ(TLastSearch.Emul.FirstAdress->size(), 1u);
  Settings.GameSystemName.clear();
}

}  // namespace

namespace {

// Points ProgramDir at a temporary folder with a "Structure" subfolder, where structure rows look
// up their files by name, and puts the old path back afterwards.
class StructureRowTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    savedDir = ProgramDir;
    ProgramDir = dir.dir();
    std::filesystem::create_directory(dir.path() / "Structure");
  }
  void TearDown() override {
    ProgramDir = savedDir;
    TableTest::TearDown();
  }
  // Writes UTF-16 with the low byte first and no byte order mark of its own: the letter и, U+0438,
  // becomes the bytes 38 04. Binary mode keeps the line ends as given.
  void WriteStructure(const std::string& name, const std::u16string& text) {
    std::ofstream out(dir.file("Structure/" + name + ".str"), std::ios::binary);
    for (char16_t c : text) {
      out.put(static_cast<char>(c & 0xFF));
      out.put(static_cast<char>(c >> 8));
    }
  }
  testsupport::TempDir dir{"structure"};
  std::string savedDir;
};

TEST_F(StructureRowTest, LinesBecomeEntriesAndGapsMoveOn) {
  WriteStructure("Player",
                 u"\"ni4\",\"health\",\"100\"\r\n"
                 u"\"e8\",\"gap\",\"\"\r\n"
                 u"\"ne8\",\"prefixed gap\",\"\"\r\n"
                 u"\"rf8\",\"speed\",\"1.5\"\r\n"
                 u"\"zz9\",\"rejected code\",\"\"\r\n"
                 u"no quotes at all here\r\n"
                 u"\"nt12,3\",\"имя\",\"\"\r\n"
                 u"\r\n"
                 u"\"ni2\",\"after the empty line\",\"\"\r\n");
  // The running address moves by each accepted size: health at 0x1000 takes 4, the two gaps take 8
  // each, so speed lands at 0x1000 + 4 + 8 + 8 = 0x1014 and the text at 0x101C. The rejected code
  // and the line without quotes move nothing. The empty line ends the structure, so the entry
  // after it is not added. In "nt12,3" the 12 is the size and the 3 the encoding.
  AddResultRow({"", "1000", StructureWord + " Player"}, false);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x1000, 0x1014, 0x101C}));
  ASSERT_EQ(ElemCount(), 3u);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "health");
  EXPECT_EQ(ElemList[1]->item.IDtype, JoinTypeId(8, true));
  EXPECT_EQ(ElemList[2]->item.Desc[0], "имя");
  EXPECT_EQ(ElemList[2]->item.Size, 12u);
  EXPECT_EQ(ElemList[2]->item.Encoding, 3);

  AddResultRow({"", "2000", StructureWord + " Missing"}, true);
  EXPECT_EQ(ElemCount(), 3u) << "a missing structure file adds nothing";
}

TEST_F(StructureRowTest, ByteOrderMarkKeepsTheFirstLine) {
  WriteStructure("Marked", u"\uFEFF\"ni4\",\"first\",\"\"\r\n\"ni2\",\"second\",\"\"\r\n");
  // The mark has to be dropped before the first line is parsed; if that line were rejected because
  // of it, "second" would stand alone at 0x3000.
  AddResultRow({"", "3000", StructureWord + " Marked"}, false);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x3000, 0x3004}));
  ASSERT_EQ(ElemCount(), 2u);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "first");
}

}  // namespace
