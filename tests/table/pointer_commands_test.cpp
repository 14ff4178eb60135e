// Repairing a table after the target moved its data: plain entries moved by
// a found distance (in place or onto copies), entries turned into pointer
// entries over a shared chain, chains re-aimed, pointer entries turned back
// into addresses, the saving pointer, and result rows read as chains.
#include "table/pointer_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>

#include "core/build_width.h"
#include "core/services.h"
#include "value_fixture.h"

namespace {

class PointerCommandsTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    // The saved chain is shared state outside the table, so it is cleared before and after each
    // test; otherwise a chain from one test would reach the next.
    SaveResultChain(TPointerChain{});
    Settings.ModuleAddressing = 0;
  }
  void TearDown() override {
    SaveResultChain(TPointerChain{});
    ValueTest::TearDown();
  }
  // An empty 64-bit table for the next case.
  static void Fresh() {
    ResetTable();
    TTableInfo.is64bit = true;
  }
  // A plain 4-byte entry; returns it.
  TElem& Add(std::uint64_t addr, GroupElem group = nullptr) {
    AddElem(false, addr, "", "", 4, false, 1, 4, false, false, "", "", group, false, 0, false, 0, false, "");
    // The item sits behind a node pointer, so the reference stays good while more entries are
    // added. Many tests hold one across later calls.
    return ElemList.back()->item;
  }
  // The grid's rows follow the list; row is the current one.
  void ShowRows(int current) {
    // Row n of the grid shows ElemList[n - 1], so the rows must be rebuilt after entries were
    // added and before a row number is used.
    RebuildTableRows();
    TableRows.Row = current;
  }
  // Reading the entry resolves its chain into RealAddr; the value is then fetched from the
  // target's memory at that place, not from the entry's own buffer. An unresolved entry gives 0.
  std::uint32_t ValueOf(TElem& e) {
    EXPECT_TRUE(ReadElemBytes(e, false));
    return static_cast<std::uint32_t>(e.RealAddr == 0 ? 0 : Get32(e.RealAddr));
  }
};

TEST_F(PointerCommandsTest, ApplyOffsetMovesThePlainEntriesOfItsScope) {
  struct Case {
    std::string name;
    int mode;
    int current;       // grid row of the reference entry
    int groupOf;       // the group passed: 0 none, 1 A, 2 B
    std::uint64_t to;  // the reference's new address
    // Expected address of each entry: plain in A at +0x100 and +0x200, plain
    // in B at +0x300, plain ungrouped at +0x400, a pointer entry at +0x500.
    std::vector<std::uint64_t> after;
  };
  const std::uint64_t d = kData;
  // Mode 0 moves all plain entries; mode 1 those of the passed group, where null means the
  // ungrouped ones; mode 2 also takes the group but measures from its lowest entry. In the first
  // case row 1 goes from +0x100 to +0x500, so each plain entry moves by +0x400. In the last,
  // +0x100 goes to +0x800 although row 2 is current, and +0x200 follows to +0x900. The pointer
  // entry stays at +0x500 throughout.
  const std::vector<Case> cases = {
      {"all, up", 0, 1, 0, d + 0x500, {d + 0x500, d + 0x600, d + 0x700, d + 0x800, d + 0x500}},
      {"all, down", 0, 2, 0, d + 0x100, {d + 0x000, d + 0x100, d + 0x200, d + 0x300, d + 0x500}},
      {"group A only", 1, 1, 1, d + 0x180, {d + 0x180, d + 0x280, d + 0x300, d + 0x400, d + 0x500}},
      {"entries without a group", 1, 4, 0, d + 0x410, {d + 0x100, d + 0x200, d + 0x300, d + 0x410, d + 0x500}},
      // The reference is A's lowest entry, not the current one.
      {"group A from its lowest entry", 2, 2, 1, d + 0x800, {d + 0x800, d + 0x900, d + 0x300, d + 0x400, d + 0x500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    GroupElem a = Groups.AddGroup("A", false), b = Groups.AddGroup("B", false);
    Add(d + 0x100, a);
    Add(d + 0x200, a);
    Add(d + 0x300, b);
    Add(d + 0x400);
    TElem& chain = Add(d + 0x500);
    // A chain of one offset is enough to make this a pointer entry, which the move must pass over.
    Chain(chain, {0});
    // Every place an entry can land holds its own value, to see the re-read.
    for (std::uint64_t at = d; at < d + 0xC00; at += 4) Put(at, LE(at, 4));
    ShowRows(c.current);
    const int pauses = timerShell.pauses, resumes = timerShell.resumes;
    ApplyOffset(c.to, c.mode, c.groupOf == 1 ? a : c.groupOf == 2 ? b : nullptr);
    std::vector<std::uint64_t> got = Addresses();
    EXPECT_EQ(got, c.after);
    // The bound leaves out the last entry, the pointer entry, which was not moved.
    for (std::size_t i = 0; i + 1 < ElemList.size(); ++i) {
      const TElem& e = ElemList[i]->item;
      ASSERT_TRUE(e.BufValid) << "entry " << i << " was not read at its new place";
      // The memory at each place holds that place's address, so the buffer must match the entry's
      // new address. Three bytes are enough to tell the places apart and keep the shift clear of
      // the sign bit of an int.
      EXPECT_EQ(e.Buf[0] | e.Buf[1] << 8 | e.Buf[2] << 16, static_cast<int>(e.Addr & 0xFFFFFF)) << "entry " << i;
      std::ostringstream shown;
      // The grid shows addresses as twelve uppercase hex digits with leading zeros.
      shown << std::uppercase << std::hex << std::setw(12) << std::setfill('0') << e.Addr;
      EXPECT_EQ(TableCell(2, static_cast<int>(i) + 1), shown.str()) << "entry " << i;
    }
    EXPECT_TRUE(TTableInfo.AutoApplyTheOffset);
    EXPECT_TRUE(TTableInfo.WasChanged);
    // Each pause needs its resume, or the timers would stay stopped after the move. The next check
    // makes sure there was a pause at all, since 0 equals 0 as well.
    EXPECT_EQ(timerShell.pauses - pauses, timerShell.resumes - resumes);
    EXPECT_GT(timerShell.pauses, pauses);
  }
}

TEST_F(PointerCommandsTest, ApplyOffsetNeedsAReference) {
  Add(kData + 0x100);
  ShowRows(5);  // no entry on the current row
  ApplyOffset(kData + 0x200, 0);
  EXPECT_EQ(Addresses(), std::vector<std::uint64_t>{kData + 0x100});
  EXPECT_FALSE(TTableInfo.AutoApplyTheOffset);
  // A given reference needs no current row: it lands at 0, the other entry with it.
  TElem& lowest = Add(kData + 0x80);
  // The reference goes from kData + 0x80 to 0, so the entry at kData + 0x100 ends at 0x80. Address
  // 0 is a valid destination here, not a sign for "none".
  ApplyOffset(0, 0, nullptr, &lowest);
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x80, 0}));
}

TEST_F(PointerCommandsTest, AnEntryMovedWhereNothingReadsKeepsNoOldBytesToWriteBack) {
  TElem& e = Add(kData + 0x100);
  // The entry must hold valid bytes before the move, or the last check would pass without showing
  // anything.
  ASSERT_TRUE(e.BufValid);
  ShowRows(1);
  ApplyOffset(0x10, 0);  // nothing is mapped there
  EXPECT_EQ(e.Addr, 0x10u);
  EXPECT_TRUE(e.ErrorFlag);
  EXPECT_FALSE(e.BufValid) << "the old place's value would be frozen into the new one";
}

TEST_F(PointerCommandsTest, EmulatorTablesScaleTheDistanceByTheEntrysBlock) {
  UseEmulator();
  TTableInfo.Emul.FirstAdress->front().MultiAddr = 2;
  TTableInfo.Emul.FirstAdress->front().DivideAddr = 1;
  TElem& e = Add(0x100);
  // An emulator table measures from the resolved process address.
  ASSERT_TRUE(ReadElemBytes(e, false));
  // The distance is measured between process addresses, while Addr holds the emulator's own.
  // Sending the entry 0x40 further therefore adds 0x40 * 2 / 1 = 0x80 to Addr: 0x100 becomes
  // 0x180.
  const std::uint64_t was = e.RealAddr;
  ShowRows(1);
  ApplyOffset(was + 0x40, 0);
  EXPECT_EQ(e.Addr, 0x180u) << "0x40 scaled by 2/1";
  EXPECT_EQ(e.RealAddr, was + 0x40) << "the entry lands where it was sent";
}

TEST_F(PointerCommandsTest, CopiesGoToTheNamedGroupAndTheSourcesStay) {
  struct Case {
    std::string name;
    int mode;
    std::string groupName;
    std::vector<std::uint64_t> after;  // every entry's address, copies last
    std::size_t frozenCopies;
  };
  const std::uint64_t d = kData;
  // The current entry at +0x100 is sent to +0x140, so each copy lies 0x40 above its source. Frozen
  // sources give frozen copies: one of them is in the group, the other is reached by mode 0.
  // Naming the source group itself makes no copies.
  const std::vector<Case> cases = {
      {"the source group's entries", 1, "New", {d + 0x100, d + 0x200, d + 0x300, d + 0x140, d + 0x240}, 1},
      {"every plain entry", 0, "New", {d + 0x100, d + 0x200, d + 0x300, d + 0x140, d + 0x240, d + 0x340}, 2},
      {"the source group itself", 1, "Src", {d + 0x100, d + 0x200, d + 0x300}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    GroupElem src = Groups.AddGroup("Src", false);
    TElem& first = Add(d + 0x100, src);
    first.Freeze = true;
    Add(d + 0x200, src);
    TElem& other = Add(d + 0x300);
    other.Freeze = true;
    Chain(Add(d + 0x400), {0});
    // The tests set Freeze on the items directly, which leaves the shared count behind, so it is
    // recounted before the command adds its copies.
    RecountFrozen();
    ShowRows(1);
    ApplyOffsetToGroupCopy(d + 0x140, c.mode, c.groupName, src);
    std::vector<std::uint64_t> want = c.after;
    // The pointer entry was added fourth, so it stands between the three plain sources and the
    // copies.
    want.insert(want.begin() + 3, d + 0x400);
    EXPECT_EQ(Addresses(), want);
    // When no copies were made there is no group "New"; the loop then has no index from 4 on to
    // visit.
    GroupElem made = Groups.FindByName("New");
    for (std::size_t i = 4; i < ElemList.size(); ++i) {
      EXPECT_EQ(ElemList[i]->item.Group, made) << "copy " << i;
      EXPECT_FALSE(ElemList[i]->item.IsPointer);
    }
    EXPECT_EQ(FrozenCount, 2 + c.frozenCopies) << "a frozen copy is counted";
    // The offset is marked as applied just when copies were made, that is when more than the three
    // sources are listed.
    EXPECT_EQ(TTableInfo.AutoApplyTheOffset, c.after.size() > 3);
  }
}

TEST_F(PointerCommandsTest, SetPointerKeepsEveryEntryOnItsPlaceThroughTheChain) {
  struct Case {
    std::string name;
    bool is64;
    bool toGroup;
    bool currentInGroup;
    // Which of the four entries (current, its neighbour in the group, one in
    // another group, one ungrouped) become pointer entries.
    std::vector<bool> pointers;
    // Which move with the current entry to the chain's target.
    std::vector<bool> moved;
  };
  const std::vector<Case> cases = {
      {"to all", true, false, true, {true, true, true, true}, {true, true, true, true}},
      {"to the group", true, true, true, {true, true, false, false}, {true, true, false, false}},
      // Without a group the move takes the ungrouped entries, the chain every entry.
      {"to the group of an ungrouped entry", true, true, false, {true, true, true, true}, {true, false, false, true}},
      {"to all, 32-bit table", false, false, true, {true, true, true, true}, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    TTableInfo.is64bit = c.is64;
    Settings.OSInfo.x64 = c.is64 ? 1 : 0;
    GroupElem g = Groups.AddGroup("G", false), other = Groups.AddGroup("O", false);
    const std::uint64_t base = kModule + 0x800;
    // LayChain writes pointers into the target so that the base and offsets lead to the returned
    // address. The pointer width has to match the table, 8 or 4 bytes, or the chain would be read
    // wrongly.
    const std::uint64_t target = LayChain(base, {0x10, 0x24}, kHeap, c.is64 ? 8 : 4);
    const std::vector<std::uint64_t> start = {kData + 0x100, kData + 0x130, kData + 0x200, kData + 0x300};
    Add(start[0], c.currentInGroup ? g : nullptr);
    Add(start[1], g);
    Add(start[2], other);
    Add(start[3]);
    ShowRows(1);
    TPointerChain chain;
    chain.RealAddr = target;
    chain.Base = base;
    chain.Offsets[0] = 0x10;
    chain.Offsets[1] = 0x24;
    chain.Level = 2;
    SetPointerFromChain(chain, c.toGroup);
    for (std::size_t i = 0; i < 4; ++i) {
      TElem& e = ElemList[i]->item;
      SCOPED_TRACE(i);
      EXPECT_EQ(e.IsPointer, c.pointers[i]);
      // An entry that moves keeps its distance from the current one: the second starts 0x30 above
      // it and must end at target + 0x30. One that does not move must still resolve to where it
      // started.
      const std::uint64_t shouldBe = c.moved[i] ? start[i] - start[0] + target : start[i];
      if (!e.IsPointer) {
        EXPECT_EQ(e.Addr, shouldBe);
        continue;
      }
      EXPECT_EQ(e.Addr, base);
      EXPECT_EQ(e.PointerLevel, 2);
      // All pointer entries share the base and the first offset, so the last offset carries the
      // difference. For the entry 0x30 above the current one it has to be 0x24 + 0x30 = 0x54.
      EXPECT_EQ(e.Offset[0], 0x10);
      // Each entry gets its own value at the expected place, so a chain that leads to a
      // neighbour's place is noticed.
      Put(shouldBe, LE(0xABC000 + i, 4));
      EXPECT_EQ(ValueOf(e), 0xABC000 + i) << "the chain leads to " << std::hex << e.RealAddr;
    }
  }
}

TEST_F(PointerCommandsTest, ALevelZeroChainChangesNothing) {
  Add(kData + 0x100);
  ShowRows(1);
  TTableInfo.WasChanged = false;
  // A default chain has level 0, which stands for no chain, so the entry must not become a pointer
  // entry or mark the table as changed.
  SetPointerFromChain(TPointerChain{}, false);
  EXPECT_FALSE(ElemList[0]->item.IsPointer);
  EXPECT_FALSE(TTableInfo.WasChanged);
  SetSavingPointerToAll();  // nothing saved
  EXPECT_FALSE(ElemList[0]->item.IsPointer);
}

TEST_F(PointerCommandsTest, RetargetEndsTheChainAtTheAddressFromItsDeepestReadableLevel) {
  struct Case {
    std::string name;
    bool breakLastLevel;  // the base's pointer leads into a hole
    bool breakBase;       // the base itself lies in a hole
    std::uint8_t level;   // expected level after
  };
  for (const Case& c : {Case{"whole chain", false, false, 2}, Case{"last level unreadable", true, false, 1},
                        Case{"nothing readable", false, true, 2}}) {
    SCOPED_TRACE(c.name);
    Fresh();
    const std::uint64_t base = kData + 0x40;
    LayChain(base, {0x10, 0x8}, kHeap);
    // The base itself stays readable, but the pointer in it leads to unmapped memory, so just the
    // first level can be followed.
    if (c.breakLastLevel) Put(base, LE(0x50000000, 8));
    TElem& e = Add(c.breakBase ? 0x50000100 : base);
    Chain(e, {0x10, 0x8});
    TElem& plain = Add(kData + 0x500);
    ReadElemBytes(e, false);
    ShowRows(1);
    const std::uint64_t wanted = kHeap + 0x4000;
    RetargetPointers(wanted);
    EXPECT_EQ(plain.Addr, kData + 0x500);
    // The chain is cut to the levels that can still be read. With the second one lost, a single
    // offset remains and must be the wanted address minus 0x50000000. With an unreadable base
    // there is nothing to measure from, so level and offsets stay as they were.
    EXPECT_EQ(e.PointerLevel, c.level);
    if (c.breakBase) {
      EXPECT_EQ(e.Offset[0], 0x10);
      EXPECT_EQ(e.Offset[1], 0x8);
      continue;
    }
    Put(wanted, LE(0x5151, 4));
    EXPECT_EQ(ValueOf(e), 0x5151u);
    EXPECT_EQ(e.RealAddr, wanted);
  }
}

TEST_F(PointerCommandsTest, SaveThisPointerRemembersTheCurrentEntry) {
  struct Case {
    std::string name;
    std::function<void(TElem&)> make;
    std::uint64_t base, address;
    std::uint8_t level;
    bool module;
    std::string moduleName;
  };
  const std::uint64_t chainBase = kData + 0x60;
  const std::uint64_t end = LayChain(chainBase, {0x20, -0x8}, kHeap + 0x1000);
  // An absolute entry is saved as level 1 with equal base and address. A module-relative one keeps
  // its offset 0x30 as the base, while the address is the resolved kModule + 0x30. A pointer entry
  // keeps the start of its chain as the base and its end as the address.
  const std::vector<Case> cases = {
      {"absolute", [](TElem&) {}, kData + 0x10, kData + 0x10, 1, false, ""},
      {"module-relative", [](TElem& e) {
         e.Addr = 0x30;
         e.ModuleAddressing = true;
         e.ModuleName = "Game.exe";
         e.ModuleNameLOWER = "game.exe";
       },
       0x30, kModule + 0x30, 1, true, "Game.exe"},
      {"pointer", [](TElem& e) {
         e.Addr = kData + 0x60;
         Chain(e, {0x20, -0x8});
       },
       chainBase, end, 2, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    TElem& e = Add(kData + 0x10);
    c.make(e);
    // The saved address is the resolved one, so the entry has to be read before the key is
    // pressed.
    ReadElemBytes(e, false);
    ShowRows(1);
    // Ctrl+S on the grid; the headless view carries it out.
    Grid2KeyDown('S', TGridShift{true, false, false});
    EXPECT_EQ(SavingBase, c.base);
    EXPECT_EQ(SavingAddress, c.address);
    EXPECT_EQ(SavingLevel, c.level);
    EXPECT_EQ(SavingModuleAddressing, c.module);
    EXPECT_EQ(SavingModuleName, c.moduleName);
    EXPECT_EQ(SavingOffsets[0], c.level == 2 ? 0x20 : 0);
    EXPECT_EQ(SavingOffsets[1], c.level == 2 ? -0x8 : 0);
  }
}

TEST_F(PointerCommandsTest, TheSavedPointerAndAddressDriveTheirCommands) {
  const std::uint64_t chainBase = kData + 0x60;
  const std::uint64_t end = LayChain(chainBase, {0x20}, kHeap);
  TElem& source = Add(chainBase);
  Chain(source, {0x20});
  ReadElemBytes(source, false);
  TElem& plain = Add(kData + 0x400);
  ShowRows(1);
  ASSERT_TRUE(SaveThisPointer());
  // Moving to the saved address takes the plain entries by the current entry's distance.
  ShowRows(2);
  // This replaces the chain saved above, with an address that its base and offset do not lead to.
  // The command that follows uses just the address: row 2 goes from +0x400 to +0x480.
  SaveResultChain([&] {
    TPointerChain c;
    c.RealAddr = kData + 0x480;
    c.Base = chainBase;
    c.Offsets[0] = 0x20;
    c.Level = 1;
    return c;
  }());
  ApplySavingAddressToAll();
  EXPECT_EQ(plain.Addr, kData + 0x480);
  // The chain's real end is put back as its address, because the next command works out the last
  // offset from the distance to it.
  SaveResultChain([&] {
    TPointerChain c;
    c.RealAddr = end;
    c.Base = chainBase;
    c.Offsets[0] = 0x20;
    c.Level = 1;
    return c;
  }());
  // Unlike SetPointerFromChain, this does not move the entry first. It stays at kData + 0x480, and
  // its offset becomes 0x20 plus the distance from the chain's end to that place.
  SetSavingPointerToAll();
  ASSERT_TRUE(plain.IsPointer);
  EXPECT_EQ(plain.Addr, chainBase);
  Put(kData + 0x480, LE(77, 4));
  EXPECT_EQ(ValueOf(plain), 77u) << "the entry resolves to where it was";
}

TEST_F(PointerCommandsTest, ConvertTurnsMarkedPointerEntriesIntoAddresses) {
  const std::uint64_t base = kData + 0x80;
  const std::uint64_t end = LayChain(base, {0x18}, kHeap);
  TElem& readable = Add(base);
  Chain(readable, {0x18});
  TElem& broken = Add(kData + 0x90);  // holds no pointer
  Chain(broken, {0x18, 0x4});
  TElem& unmarked = Add(base);
  Chain(unmarked, {0x18});
  ShowRows(1);
  // Marks decide what is converted: the third entry has the same chain as the first but no mark,
  // and stays a pointer entry.
  MarkRow(1);
  MarkRow(2);
  ConvertPointersToAddresses();
  EXPECT_FALSE(readable.IsPointer);
  EXPECT_EQ(readable.Addr, end);
  EXPECT_FALSE(broken.IsPointer);
  // A chain that cannot be followed still loses its pointer form. Its new address is the sum of
  // base and offsets, not a place the chain ever led to.
  EXPECT_EQ(broken.Addr, kData + 0x90 + 0x18 + 0x4) << "the base plus the offsets";
  EXPECT_TRUE(unmarked.IsPointer);
  EXPECT_EQ(unmarked.Addr, base);
}

TEST_F(PointerCommandsTest, ResultRowsReadAsChains) {
  const std::uint64_t base = kData + 0x200;
  const std::uint64_t end = LayChain(base, {0x10, 0x20}, kHeap);
  tOffset two{};
  two[0] = 0x10;
  two[1] = 0x20;
  // The type texts come from the same function that labels result rows, so the parser is tested on
  // its exact form.
  const std::string pointerType = TypeDescription(two, 4, 1, 4, 1, true, 2);
  const std::string plainType = TypeDescription(tOffset{}, 4, 1, 4, 1, false, 0);
  struct Case {
    std::string name;
    TResultRowCells row;
    bool ok;
    std::uint64_t realAddr, base;
    std::uint8_t level;
  };
  char hex[32];
  std::snprintf(hex, sizeof hex, "%012llX", static_cast<unsigned long long>(base));
  // A plain row becomes a chain of level 1 whose base is the address itself, and a count before
  // the type text is skipped. A row without an address is refused.
  const std::vector<Case> cases = {
      {"pointer row", {"", hex, pointerType}, true, end, base, 2},
      {"plain row", {"", "00000000100C", plainType}, true, kData + 0xC, kData + 0xC, 1},
      {"counted plain row", {"", "00000000100C", "3 " + plainType}, true, kData + 0xC, kData + 0xC, 1},
      {"no address", {"", "", plainType}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPointerChain got;
    EXPECT_EQ(ParseResultRow(c.row, got), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(got.RealAddr, c.realAddr);
    EXPECT_EQ(got.Base, c.base);
    EXPECT_EQ(got.Level, c.level);
    if (c.level == 2) {
      EXPECT_EQ(got.Offsets[1], 0x20);
    }
  }
  // A plain row of an emulator table gives no chain.
  UseEmulator();
  TPointerChain got;
  ASSERT_TRUE(ParseResultRow({"", "000020000010", plainType}, got));
  // The row is still accepted, but level 0 means that it cannot be used to turn entries into
  // pointer entries.
  EXPECT_EQ(got.Level, 0);
}

TEST_F(PointerCommandsTest, RowCommandsMoveFromTheCurrentEntry) {
  const std::string plainType = TypeDescription(tOffset{}, 4, 1, 4, 1, false, 0);
  GroupElem g = Groups.AddGroup("G", false);
  Add(kData + 0x100, g);
  Add(kData + 0x180, g);
  Add(kData + 0x200);
  ShowRows(2);
  // Row 2 goes from +0x180 to +0x280, so its group moves by +0x100 and the ungrouped entry stays.
  // The next command measures from the new place: +0x280 to +0x300 moves all three by 0x80.
  AutoApplyOffsetToGroup({"", "000000001280", plainType});
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{kData + 0x200, kData + 0x280, kData + 0x200}));
  AutoApplyOffsetToAll({"", "000000001300", plainType});
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{kData + 0x280, kData + 0x300, kData + 0x280}));
  AutoApplyOffsetAndCopy({"", "000000001280", plainType}, "   ");
  EXPECT_EQ(ElemCount(), 3u) << "an empty name ends the command";
  // The name is trimmed to "Copy". Row 2 now stands at +0x300 and is sent to +0x280, so the copies
  // of its two group members lie 0x80 below their sources, at +0x200 and +0x280.
  AutoApplyOffsetAndCopy({"", "000000001280", plainType}, " Copy ");
  ASSERT_EQ(ElemCount(), 5u);
  EXPECT_EQ(ElemList[3]->item.Addr, kData + 0x200);
  EXPECT_EQ(ElemList[4]->item.Addr, kData + 0x280);
  EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x280) << "the sources stay";
  EXPECT_EQ(Groups.GetName(ElemList[4]->item.Group), "Copy");
}

}  // namespace
