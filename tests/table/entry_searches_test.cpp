// Searches started from a table entry: the memory block that holds it, the
// pointer searches preset from it, and a structure built from entries and
// handed to the structure window; once over the live target.
#include "table/entry_searches.h"

#include <gtest/gtest.h>

#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/services.h"
#include "scan/result_files.h"
#include "scan/search_state.h"
#include "sieve/sieve_drivers.h"
#include "table/table_file.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_ports.h"
#include "value_fixture.h"
#include "views/search_dispatch.h"

namespace {

using testsupport::FakeMemorySource;

// What the search dialog is preset with, and whether it was shown.
struct Preset {
  int addressRange;
  // Both bounds are inclusive: a block of 1000h bytes at 10000h ends at 10FFFh.
  std::uint64_t rangeFrom, rangeTo;
  std::string pointerText;
  // The tests here meet 9, 10 and 11 for the pointer searches and 3 for a HEX sequence.
  int searchMode;
  // Counts the dialogs since the last HeadlessView().clear(), so a test that loops over cases has
  // to clear the view before each one.
  unsigned dialogs;
};

// Copies the global settings and the view's counter as they stand and resets nothing, so it has to
// be called after the command under test.
Preset TakePreset() {
  return {Settings.AddressRange, Settings.RangeFrom, Settings.RangeTo, Settings.PointerText.str(), Settings.SearchMode,
          HeadlessView().searchDialogShown()};
}

// The searches take their input from global state (the table, its current row, the chosen target)
// and leave their result in Settings. The fixture therefore sets these globals to a known start
// before a test and puts them back afterwards.
class EntrySearchTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ResetTargetState();
    ResetHeadlessUi();
    HeadlessView().clear();
    ProcessBox().Clear();
    // A chosen file: the search dialog opens without a process.
    Settings.TargetObject = 1;
    TargetFilesKind = 1;
    StepCount = 0;
    Settings.AddressRange = 0;
    Settings.RangeFrom = Settings.RangeTo = 0;
    Settings.SearchMode = 0;
    Settings.PointerText.clear();
    TTableInfo.is64bit = true;
  }
  // PrepareSearchFromElement also writes the three PointerResult globals, so they are set back
  // here along with the target choice; otherwise the type of the last entry would carry over into
  // the next test.
  void TearDown() override {
    ResetTargetState();
    HeadlessView().clear();
    Settings.TargetObject = 0;
    TargetFilesKind = 0;
    PointerResultType = 4;
    PointerResultEncoding = 1;
    PointerResultSize = 0;
    TableTest::TearDown();
  }
  // An entry of a type id at an address; it is the grid's current row.
  static TElem& AddCurrent(std::uint64_t addr, std::uint8_t id = 4) {
    // The id joins a base type with a byte order flag, while AddElem takes the two apart.
    // JoinTypeId(2, true) in a case below comes back here as base 2, reversed.
    const SplitType t = SplitTypeId(id);
    AddElem(false, addr, "", "", t.base, t.reversed, 1, 0, false, false, "", "", nullptr, false, 0, false, 0, false,
            "");
    // The grid has to know the new entry before it can become the current row. Rows count from 1,
    // so with no group filter the last entry's row equals the number of entries.
    RebuildTableRows();
    TableRows.Row = static_cast<int>(ElemCount());
    return ElemList.back()->item;
  }
};

// Two regions that touch stay two blocks. 11000h is one past the end of the first and also the
// start of the second, and must give 11000h to 12FFFh; an end compared as inclusive would pick the
// first region instead.
TEST_F(EntrySearchTest, TheBlockIsTheReadableRegionThatHoldsTheAddress) {
  FakeMemorySource mem;
  mem.add(0x10000, Bytes(0x1000));
  mem.add(0x11000, Bytes(0x2000));  // right after the first
  mem.add(0x20000, Bytes(0x1000));
  testsupport::ScopedMemorySource memGuard(&mem);
  struct Case {
    const char* what;
    std::uint64_t address;
    bool found;
    std::uint64_t first, last;
  } cases[] = {
      {"the first byte of a region, not the end of the one before", 0x11000, true, 0x11000, 0x12FFF},
      {"the last byte of a region", 0x10FFF, true, 0x10000, 0x10FFF},
      {"inside", 0x20800, true, 0x20000, 0x20FFF},
      {"a hole below a region", 0x15000, false, 0, 0},
      {"just past the last region", 0x21000, false, 0, 0},
      {"below every region", 0x100, false, 0, 0},
      {"above the user space", 0x800000000000ull, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Start values that no case expects, so a call that reports success without filling the range
    // fails the checks below.
    std::uint64_t first = 1, last = 1;
    ASSERT_EQ(MemoryBlockRange(c.address, first, last), c.found);
    if (c.found) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, c.last);
    }
  }
}

// The memory source does cover the entry's address, 100h within 0 to FFFh, so the refusal has to
// come from the target being a file and not from a missing region.
TEST_F(EntrySearchTest, AFileHasNoBlockToSearchIn) {
  FakeMemorySource mem;
  mem.add(0, Bytes(0x1000));
  testsupport::ScopedMemorySource memGuard(&mem);
  AddCurrent(0x100);
  EXPECT_FALSE(SearchInBlock());
  const Preset p = TakePreset();
  EXPECT_EQ(p.addressRange, 0);
  EXPECT_EQ(p.dialogs, 0u);
}

// The address text has 12 digits in a 64-bit table and 8 in a 32-bit one, followed by h. An
// address that needs more digits keeps them: 17FF6A000h has nine in a 32-bit table and loses none.
TEST_F(EntrySearchTest, PointerSearchesArePresetFromTheEntry) {
  struct Case {
    const char* what;
    int kind;
    bool table64;
    std::uint64_t addr;
    std::uint8_t id;
    bool pointer;  // resolved (RealAddr) at 0x5000
    const char* text;
    int base;      // the one custom type box set
    int order;
  } cases[] = {
      {"32-bit table", 9, false, 0x7FF6A000, 4, false, "7FF6A000h", 4, 0},
      {"64-bit table", 9, true, 0x7FF6A000, 4, false, "00007FF6A000h", 4, 0},
      {"wider than its table", 10, false, 0x17FF6A000, 4, false, "17FF6A000h", 4, 0},
      {"reversed 2-byte integer: both orders", 10, true, 0x1000, JoinTypeId(2, true), false, "000000001000h", 2, 2},
      {"8-byte float", 11, true, 0x1000, 8, false, "000000001000h", 8, 0},
      {"a chain: where it leads", 11, true, 0x1000, 6, true, "000000005000h", 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTable();
    Settings.TargetObject = 1;
    HeadlessView().clear();
    TTableInfo.is64bit = c.table64;
    // The type boxes, the type set and the byte order start with values that differ from what is
    // expected later, so a setting the command leaves alone shows up as a failure.
    std::fill(std::begin(Settings.TypeSetCustom), std::end(Settings.TypeSetCustom), std::uint8_t{1});
    Settings.TypeSet = 3;
    Settings.BytesOrder = 1;
    TElem& e = AddCurrent(c.addr, c.id);
    // Addr stays 1000h while RealAddr is 5000h, so the expected text tells which of the two was
    // used.
    if (c.pointer) {
      e.IsPointer = true;
      e.PointerLevel = 1;
      e.RealAddr = 0x5000;
    }
    ASSERT_TRUE(PrepareSearchFromElement(c.kind));
    const Preset p = TakePreset();
    EXPECT_EQ(p.pointerText, c.text);
    EXPECT_EQ(p.searchMode, c.kind);
    // Without an emulator the pointer search is not limited to an address range.
    EXPECT_EQ(p.addressRange, 0);
    EXPECT_EQ(p.dialogs, 1u);
    EXPECT_TRUE(FirstPass);
    EXPECT_EQ(Settings.TypeSet, 0) << "custom";
    // Type ids count from 1 and the boxes from 0. The reversed 2-byte integer ticks the box of its
    // base type, id 2 at index 1; its byte order shows in BytesOrder instead.
    for (int id = 1; id <= 12; ++id) EXPECT_EQ(Settings.TypeSetCustom[id - 1], id == c.base ? 1 : 0) << "box " << id;
    EXPECT_EQ(Settings.BytesOrder, c.order);
    // The pointer search looks for an address, so the type, encoding and size of the value found
    // there have to be carried over from the entry separately.
    EXPECT_EQ(PointerResultType, e.IDtype);
    EXPECT_EQ(PointerResultEncoding, e.Encoding);
    EXPECT_EQ(PointerResultSize, e.Size);
  }
}

TEST_F(EntrySearchTest, AnEmulatorTableSearchesTheEmulatedSpace) {
  TTableInfo.Emul.UseEmulator = true;
  // Longer than the setting can hold: of the 100 characters the first 80 arrive, as checked below.
  TTableInfo.Emul.SystemName = std::string(100, 'S');
  TTableInfo.Emul.EmulatorName = "Emu";
  TElem& e = AddCurrent(0x8000);
  // For a chain RealAddr is the address to search for, but here it must not be: pointers inside
  // the emulated memory hold 8000h, not the host's 20008000h.
  e.RealAddr = 0x20008000;  // where the emulated address lies in the host
  ASSERT_TRUE(PrepareSearchFromElement(9));
  const Preset p = TakePreset();
  EXPECT_EQ(p.pointerText, "000000008000h") << "the emulated address";
  EXPECT_EQ(p.addressRange, 2);
  EXPECT_EQ(Settings.GameSystemName.str(), std::string(80, 'S'));
  EXPECT_EQ(Settings.EmulatorName.str(), "Emu");
}

// Each case breaks a single condition and keeps the other two valid, so none of the refusals can
// hide behind another. A refusal has to leave the earlier preset untouched, not half replaced.
TEST_F(EntrySearchTest, NothingIsPresetWithoutAnEntryAKindOrATarget) {
  struct Case {
    const char* what;
    int kind;
    bool entry;
    int filesKind;  // 0: no file chosen
  } cases[] = {
      {"no current entry", 9, false, 1},
      {"not a pointer search", 7, true, 1},
      {"no target", 9, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTable();
    Settings.TargetObject = 1;
    TargetFilesKind = static_cast<std::uint8_t>(c.filesKind);
    HeadlessView().clear();
    // This text and the search mode 3 stand for the user's last search; no case would produce
    // either of them.
    Settings.PointerText.set("kept");
    Settings.SearchMode = 3;
    AddCurrent(0x1000);
    if (!c.entry) TableRows.Row = 2;  // below the last entry
    EXPECT_FALSE(PrepareSearchFromElement(c.kind));
    const Preset p = TakePreset();
    EXPECT_EQ(p.pointerText, "kept");
    EXPECT_EQ(p.searchMode, 3);
    EXPECT_EQ(p.dialogs, 0u);
  }
}

// Structures over the in-memory target: kData is 1000h.
class StructureTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    savedTexts = LanTexts;
    LanTexts.assign(300, "");
    // A recognizable text for a value that could not be read, so a test that expects an empty
    // value fails if this one reaches a row.
    LanTexts[234] = "??";
    TTableInfo.Language = 1;
  }
  void TearDown() override {
    LanTexts = savedTexts;
    ValueTest::TearDown();
  }
  // Leaves the grid alone. A test that needs a current row or marked rows has to call
  // RebuildTableRows after its last Add.
  TElem& Add(std::uint64_t addr, std::uint8_t id, const std::string& desc, GroupElem group = nullptr) {
    const SplitType t = SplitTypeId(id);
    AddElem(false, addr, "", "", t.base, t.reversed, 1, 0, false, false, "", desc, group, false, 0, false, 0, false,
            "");
    return ElemList.back()->item;
  }
  // Writes a gap as its size, so one comparison of the list checks the order of the rows, their
  // names and how far apart they lie.
  static std::vector<std::string> Names(const TStructureLayout& s) {
    std::vector<std::string> out;
    for (const TStructureRow& r : s.Rows) out.push_back(r.Gap ? "gap " + std::to_string(r.Size) : r.Name);
    return out;
  }
  std::vector<std::string> savedTexts;
};

// The entries are added out of address order. The first ends at offset 4 and the second starts at
// 10h, which leaves a gap of 12 bytes. The third shares an address with the second and is dropped
// although it is longer, so the structure ends at 16 + 2 = 18 bytes.
TEST_F(StructureTest, EntriesBecomeRowsByAddressWithGapsBetweenThem) {
  Put(kData + 0x10, LE(0x1234, 2));
  Put(kData, LE(77, 4));
  Add(kData + 0x10, 2, "second");
  Add(kData, 4, "first");
  Add(kData + 0x10, 4, "same place");  // the first one there stays
  const TStructureLayout s = StructureOfEntries(0, nullptr);
  ASSERT_EQ(Names(s), (std::vector<std::string>{"first", "gap 12", "second"}));
  EXPECT_EQ(s.Size, 16u + 2u);
  EXPECT_EQ(s.Rows[0].Value, "77");
  EXPECT_EQ(s.Rows[2].Value, "4660");
  EXPECT_EQ(s.Rows[1].Address, kData + 4);
  // The rows' type texts read back as the structure window reads them.
  TElemTypeInfo gap, second;
  // A gap is written as type 24 with its length as the size, so it survives the way through text
  // like an entry does.
  ParseTypeText(s.Rows[1].Type, gap, false);
  EXPECT_EQ(gap.IDtype, 24);
  EXPECT_EQ(gap.Size, 12u);
  ParseTypeText(s.Rows[2].Type, second, false);
  EXPECT_EQ(second.IDtype, 2);
}

TEST_F(StructureTest, PlacesOverlapsAndUnreadableValues) {
  // A chain that leads into the heap, one that could not be read, an entry
  // inside another one and an entry that nothing backs.
  const std::uint64_t to = LayChain(kHeap, {0x20}, kHeap + 0x1000);
  TElem& chain = Add(kHeap, 4, "chain");
  Chain(chain, {0x20});
  // The read walks the chain and stores its end in RealAddr, the address under which the structure
  // then places the entry.
  ASSERT_TRUE(ReadElemBytes(chain, false));
  ASSERT_EQ(chain.RealAddr, to);
  TElem& lost = Add(0x50, 4, "lost chain");  // nothing is mapped at 0x50
  // With no resolved address the row is placed at the base plus the sum of the offsets: 50h + 8 -
  // 4 = 54h. The row is 4 bytes long, so the next gap starts at 58h.
  Chain(lost, {0x8, -0x4});
  lost.RealAddr = 0;
  Add(kData + 0x100, 8, "double");
  Add(kData + 0x104, 4, "inside the double");
  Add(0x40, 1, "unmapped");
  const TStructureLayout s = StructureOfEntries(0, nullptr);
  const auto gap = [](std::uint64_t from, std::uint64_t upTo) { return "gap " + std::to_string(upTo - from); };
  // The double covers offsets 100h to 107h and the entry inside it 104h to 107h. No gap comes
  // between the two, and the next one starts at 108h, where both end.
  ASSERT_EQ(Names(s), (std::vector<std::string>{"unmapped", gap(0x41, 0x54), "lost chain", gap(0x58, kData + 0x100),
                                                "double", "inside the double", gap(kData + 0x108, to), "chain"}));
  EXPECT_EQ(s.Rows[0].Address, 0x40u);
  EXPECT_EQ(s.Rows[2].Address, 0x54u) << "base plus offsets";
  EXPECT_EQ(lost.Addr, 0x50u) << "the entry itself is not changed";
  EXPECT_EQ(s.Rows[0].Value, "") << "the unreadable text is not shown";
  EXPECT_EQ(s.Rows[7].Address, to);
  // The size is the sum of the rows, so the four bytes that the double shares with the entry
  // inside it are counted twice.
  EXPECT_EQ(s.Size, 1u + 4 + 8 + 4 + 4 + (0x54 - 0x41) + (kData + 0x100 - 0x58) + (to - (kData + 0x108)));
}

// The five entries lie back to back, 4 bytes each, so a gap appears just where the scope leaves an
// entry out. Group scope does not take in subgroups: sub is missing between a1 and a2, and the gap
// there is 10h - 4 = 12 bytes. A visible group does show its subgroups, which is why sub has a row
// under A.
TEST_F(StructureTest, TheScopeTakesAllEntriesAGroupOrTheMarkedRows) {
  GroupElem a = Groups.AddGroup("A", false), b = Groups.AddGroup("B", false);
  GroupElem sub = Groups.AddGroup("A1", false);
  ASSERT_TRUE(Groups.SetParent(sub, a));
  Add(kData + 0x00, 4, "a1", a);
  Add(kData + 0x04, 4, "b1", b);
  Add(kData + 0x08, 4, "sub", sub);
  Add(kData + 0x0C, 4, "none");
  Add(kData + 0x10, 4, "a2", a);
  struct Case {
    const char* what;
    int mode;
    GroupElem group;
    GroupElem visible;
    std::vector<int> marked;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"all, the hidden ones too", 0, nullptr, b, {}, {"a1", "b1", "sub", "none", "a2"}},
      {"exactly the group", 1, a, nullptr, {}, {"a1", "gap 12", "a2"}},
      {"the entries without a group", 1, nullptr, nullptr, {}, {"none"}},
      {"marked visible rows", 2, nullptr, nullptr, {2, 4}, {"b1", "gap 4", "none"}},
      // Under group A the rows are a1, sub, a2.
      {"marked rows under a group filter", 2, nullptr, a, {2, 3}, {"sub", "gap 4", "a2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filter decides which entries get rows, and MarkRow takes the row numbers that result.
    // Marking before the rebuild would refer to the rows of the case before.
    TTableInfo.VisibleGroup = c.visible;
    RebuildTableRows();
    UnselectAllRows();
    for (int row : c.marked) MarkRow(row);
    EXPECT_EQ(Names(StructureOfEntries(c.mode, c.group)), c.names);
  }
  // The filter points at a group of this test, so it is taken away before the fixture cleans up.
  TTableInfo.VisibleGroup = nullptr;
}

// A structure window that keeps what it was given.
class StructureWindow : public CountingView {
 public:
  std::vector<TStructureLayout> shown;
  void ShowStructure(const TStructureLayout& layout) override { shown.push_back(layout); }
  bool CanShowStructure() override { return true; }
};

TEST_F(StructureTest, TheCommandHandsTheStructureToItsWindow) {
  // Declared before its guard, so the guard is destroyed first, while the window still exists.
  StructureWindow window;
  testsupport::ScopedTableView windowGuard(&window);
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  HeadlessView().clear();
  // The colon and the quotes cannot stand in a Windows file name, and the structure's name has to
  // do without them.
  CurrentGameName() = "Quest: the \"Return\"";
  GroupElem g = Groups.AddGroup("G", false);
  Put(kData, LE(0x11223344, 4));
  Put(kData + 4, LE(0xAABBCCDD, 4));
  Add(kData, 4, "x", g);
  Add(kData + 8, 4, "y");
  Add(kData + 4, 4, "z", g);
  RebuildTableRows();
  // The group scope takes its group from the current row. Row 1 is x in G, so z is taken as well,
  // and y, which has no group, is left out.
  TableRows.Row = 1;
  StructureFromElements(1);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(Names(window.shown[0]), (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(window.shown[0].Name, MakeFileNameFromTitle("Quest: the \"Return\""));
  EXPECT_EQ(window.shown[0].Name.find_first_of(":\""), std::string::npos);
  // The dialog behind the structure searches for it: its bytes as they are.
  EXPECT_EQ(Settings.SearchMode, 3) << "a HEX sequence";
  // The bytes are in memory order, lowest byte first: 11223344h is stored as 44 33 22 11. The two
  // entries touch, so no wildcard stands between them.
  EXPECT_EQ(Settings.Value1Text.str(), "44332211DDCCBBAA");
  EXPECT_EQ(HeadlessView().searchDialogShown(), 1u) << "the dialog to go back to";

  // Nothing marked: no rows, no window. No current entry: no group scope.
  UnselectAllRows();
  StructureFromElements(2);
  // The table has three rows, so row 9 names no entry and there is no group to take.
  TableRows.Row = 9;
  StructureFromElements(1);
  EXPECT_EQ(window.shown.size(), 1u);
  InstallTableView(&view);
  Settings.TargetObject = 0;
}

// A structure longer than the value box holds opens two windows, the search
// dialog and the structure, and says in the structure's size line how much
// of it is searched; the results of that search are named as the structure,
// those of a sequence the user typed are not.
TEST_F(StructureTest, ALongStructureOpensTwoWindowsAndNamesItsResults) {
  StructureWindow window;
  testsupport::ScopedTableView windowGuard(&window);
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  ResetHeadlessUi();
  HeadlessView().clear();
  CurrentGameName() = "Long quest";
  // 30 entries of 4 bytes without gaps make 120 bytes, three times what the value box takes.
  for (int i = 0; i < 30; ++i) {
    Put(kData + 4 * static_cast<std::uint64_t>(i), LE(0x01020300u + static_cast<std::uint32_t>(i), 4));
    Add(kData + 4 * static_cast<std::uint64_t>(i), 4, "v" + std::to_string(i));
  }
  RebuildTableRows();
  TableRows.Row = 1;
  StructureFromElements(0);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].Size, 120u);
  // 40 bytes are 80 hex digits. The size of the whole structure stays 120; just the searched part
  // is shorter.
  EXPECT_EQ(window.shown[0].SearchedBytes, 40u);
  // The text after the check is evaluated on failure alone, so the first message is not touched
  // while the list is empty.
  EXPECT_TRUE(Headless().messages.empty()) << "a third window: " << Headless().messages[0].text;
  EXPECT_EQ(HeadlessView().searchDialogShown(), 1u);
  EXPECT_EQ(Settings.SearchMode, 3);
  EXPECT_EQ(Settings.StructureName.str(), window.shown[0].Name);
  EXPECT_TRUE(TResultWriterConfig::FromState().StructureRows) << "its results are named as bytes";
  // StructureName is still set at this point. The text in the value box alone has changed, and
  // that has to be enough to stop naming the results as a structure.
  Settings.Value1Text.set("0001");
  EXPECT_FALSE(TResultWriterConfig::FromState().StructureRows) << "a sequence the user typed is named a structure";
  InstallTableView(&view);
  Settings.TargetObject = 0;
}

// The bytes of a structure as the HEX sequence a search takes: the gaps and
// what could not be read match anything, and the sequence ends with a byte
// that was read; a structure longer than the box holds is cut, and says so.
TEST_F(StructureTest, TheStructuresBytesBecomeAHexSequence) {
  // Size and bytes are given apart, since an entry that could not be read has a size but no bytes.
  // It is written as wildcards, just as a gap is.
  auto row = [](std::uint32_t size, std::vector<std::uint8_t> bytes, bool gap = false) {
    TStructureRow r;
    r.Size = size;
    r.Bytes = std::move(bytes);
    r.Gap = gap;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<TStructureRow> rows;
    std::size_t room;
    std::string hex;
    bool cut;
  };
  const Case cases[] = {
      {"two entries", {row(2, {0x8B, 0x05}), row(1, {0x10})}, 40, "8B0510", false},
      {"a gap between", {row(1, {0x01}), row(3, {}, true), row(1, {0xFF})}, 40, "01??????FF", false},
      {"an unreadable entry", {row(2, {0xAA, 0xBB}), row(4, {}), row(1, {0x02})}, 40, "AABB????????02", false},
      {"unreadable at the end", {row(1, {0x07}), row(4, {})}, 40, "07", false},
      {"longer than the box", {row(3, {1, 2, 3}), row(2, {4, 5})}, 4, "01020304", true},
      {"only a gap beyond the box", {row(2, {1, 2}), row(6, {}, true)}, 4, "0102", false},
  };
  for (const Case& c : cases) {
    TStructureLayout layout;
    layout.Rows = c.rows;
    bool cut = false;
    // Room counts bytes, not digits. With room for 4, the rows 01 02 03 and 04 05 give 01020304
    // and report a cut, because the byte 05 is lost. With the same room, 01 02 and a gap of 6
    // report none: wildcards at the end are dropped anyway, so nothing that was read is missing.
    EXPECT_EQ(StructureHexText(layout, c.room, &cut), c.hex) << c.what;
    EXPECT_EQ(cut, c.cut) << c.what;
  }
}

// The file, the current row and the marked row are all in place, so the missing window is the one
// reason left for the command to refuse.
TEST_F(StructureTest, WithoutAStructureWindowTheUserIsToldTheSearchIsNotAvailable) {
  InstallTableView(nullptr);  // the headless side: no structure window
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  Add(kData, 4, "x");
  RebuildTableRows();
  TableRows.Row = 1;
  MarkRow(1);
  Settings.SearchMode = 3;
  // Each scope is refused alike, before the dialog or its search kind change.
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    ResetHeadlessUi();
    HeadlessView().clear();
    StructureFromElements(mode);
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text, kSearchNotAvailableText);
    EXPECT_EQ(Settings.SearchMode, 3) << "the user's last search kind is kept";
    EXPECT_EQ(HeadlessView().searchDialogShown(), 0u);
  }
  // An empty table does nothing at all.
  ElemList.clear();
  ResetHeadlessUi();
  HeadlessView().clear();
  StructureFromElements(0);
  EXPECT_TRUE(Headless().messages.empty());
  EXPECT_EQ(HeadlessView().searchDialogShown(), 0u);
  testsupport::ScopedTableView viewGuard(&view);
  Settings.TargetObject = 0;
}

// The live target: the block of a known value is the mapping the target made.
class EntrySearchLive : public TableTest {
 protected:
  // The target member lives until the fixture is destroyed, after TearDown, so the handle to its
  // process is closed first.
  void TearDown() override {
    ElemList.clear();
    TargetHandle.Close();
    ResetTargetState();
    HeadlessView().clear();
    TableTest::TearDown();
  }
  testsupport::LiveTarget target;
};

TEST_F(EntrySearchLive, TheSearchIsLimitedToTheMappingThatHoldsTheEntry) {
  ASSERT_TRUE(target.Start()) << target.Error();
  if (target.Value("fixed") == "none") GTEST_SKIP() << "the target could not map its fixed region";
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  TargetPid = static_cast<std::uint32_t>(target.Pid());
  // 0 makes a process the target, the opposite of the file chosen in the other tests; with a file
  // the block search refuses.
  Settings.TargetObject = 0;
  TTableInfo.is64bit = target.Number("pointer_size") == 8;
  const std::uint64_t fixed = target.Address("fixed");
  const std::uint64_t size = target.Number("fixed.size");
  struct Case {
    const char* what;
    std::string key;
    bool found;
  } cases[] = {
      {"a value inside", "fixed_int32", true},
      {"the first byte", "fixed", true},
      {"memory that cannot be read", "reserved", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElemList.clear();
    HeadlessView().clear();
    // A case that succeeds sets this to 1. Without the reset the last case, which expects 0, would
    // see the range of the one before.
    Settings.AddressRange = 0;
    AddElem(false, target.Address(c.key), "", "", 4, false, 1, 0, false, false, "", "", nullptr, false, 0, false, 0,
            false, "");
    RebuildTableRows();
    TableRows.Row = 1;
    EXPECT_EQ(SearchInBlock(), c.found);
    if (c.found) {
      EXPECT_EQ(Settings.AddressRange, 1);
      EXPECT_EQ(static_cast<std::uint64_t>(Settings.RangeFrom), fixed);
      // The last address is inclusive. A value in the middle and the first byte of the mapping
      // must give the same range, since the block does not depend on where in it the entry lies.
      EXPECT_EQ(static_cast<std::uint64_t>(Settings.RangeTo), fixed + size - 1);
      EXPECT_EQ(HeadlessView().searchDialogShown(), 1u);
    } else {
      EXPECT_EQ(Settings.AddressRange, 0);
      EXPECT_EQ(HeadlessView().searchDialogShown(), 0u);
    }
  }
}

}  // namespace
