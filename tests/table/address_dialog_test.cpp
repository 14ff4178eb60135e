// The address dialog's logic over an in-memory target: filling it from one
// entry or from the marked ones, the kinds of its address rows, the live
// preview, the conversions of the first row, and the apply to the entries
// (each address form, type family and chain level; bad boxes change nothing).
#include "table/address_dialog_logic.h"
#include "table/table_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/language_plugin.h"
#include "core/services.h"
#include "value_fixture.h"

namespace {

using Kind = TAddressRowKind;
using Kinds = std::array<TAddressRowKind, kAddressRows>;

// Collects the message texts in the order they come and drops caption and modality, so a test
// compares plain texts. The list grows until a test clears it, which the case loops do before a
// round that counts messages.
class DialogShell : public TimerShell {
 public:
  std::vector<std::string> messages;
  void ShowMessage(const std::string& /*caption*/, const std::string& text, bool /*modal*/) override {
    messages.push_back(text);
  }
};

class AddressDialogTest : public ValueTest {
 protected:
  // The real texts are put aside before LanTexts is replaced, so the tests compare against the
  // short list below whatever language is loaded. A text number under 700 that is not listed reads
  // as an empty string.
  void SetUp() override {
    ValueTest::SetUp();
    InstallShellSide(&shell);
    ResetAddressDialogState();
    savedTexts = LanTexts;
    LanTexts.assign(700, "");
    const std::pair<int, const char*> texts[] = {
        {16, "None"},       {26, "Invalid value!"}, {118, "Address"}, {121, "&Address"},   {234, "Error"},
        {235, "Pointer"},   {237, "Edit selected"}, {401, "Emulator address"}, {402, "Real address"},
        {424, "Copy selected"}, {471, "Address in module"}, {472, "Address"},
        {473, "No module holds this address."}, {520, "Address in memory block"},
        {521, "No memory block holds this address."}, {522, "Another memory block has the same size."},
    };
    // There is no range check here: the highest number listed, 522, has to stay below the 700
    // slots assigned above.
    for (const auto& [n, t] : texts) LanTexts[static_cast<std::size_t>(n)] = t;
    Settings.AddressDialogText.clear();
  }
  // The texts are put back and the dialog state is cleared before the base fixture goes down, so
  // neither the test texts nor a filled dialog reaches the next test.
  void TearDown() override {
    LanTexts = savedTexts;
    ResetAddressDialogState();
    Settings.AddressDialogText.clear();
    ValueTest::TearDown();
  }

  // Appends one entry and hands back its item. Tests keep the reference while they add more
  // entries, since ElemList reaches its items through pointers. After a sort or a row move,
  // entries are read by index instead. Type 4 with size 4 is the 4-byte integer.
  TElem& Add(std::uint64_t addr, std::uint8_t id = 4, GroupElem group = nullptr, std::uint16_t size = 4) {
    AddElem(false, addr, "", "", id, false, 1, size, false, false, "", "", group, false, 0, false, 0, false, "");
    return ElemList.back()->item;
  }
  // The grid follows the list (which reads every entry) with row 1 current.
  static void Show(int current = 1) {
    // Row is set after the rebuild, so the wanted row is current whatever the rebuild does with
    // it.
    RebuildTableRows();
    TableRows.Row = current;
  }
  // Old marks go first, so the set is exact after an earlier round. The numbers are grid rows: row
  // 0 is the title, and under a group filter the rows count the shown entries, not the places in
  // ElemList.
  static void MarkOnly(std::initializer_list<int> rows) {
    UnselectAllRows();
    for (int r : rows) MarkRow(r);
  }
  // Pads with zeros to the given width, in capitals, as the address boxes show it: Hex(0x44, 8)
  // gives 00000044. Sixteen digits and the end mark fit the buffer.
  static std::string Hex(std::uint64_t v, int digits) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
  }
  static std::string Hex12(std::uint64_t v) { return Hex(v, 12); }
  // The fields an apply may change, as one comparable text.
  static std::string Fields(const TElem& e) {
    // The int casts make byte-sized fields print as numbers and not as characters. Each offset is
    // followed directly by its hexadecimal flag, so 16 typed as 10h reads 161. Min, Max and the
    // target's memory are not part of the text; tests that care about them read them separately.
    std::ostringstream o;
    o << e.Addr << '|' << int(e.IDtype) << '|' << int(e.IDLocalType) << '|' << e.Size << '|' << e.Reverse << '|'
      << int(e.Encoding) << '|' << e.Freeze << '|' << int(e.FreezeType) << '|' << e.Desc[0] << '|' << e.Group << '|'
      << e.IsPointer << '|' << int(e.PointerLevel) << '|' << e.IsSize << '|' << e.MABlockSize << '|'
      << e.ModuleAddressing << '|' << e.ModuleName << '|' << e.ForSetValue1 << '|' << e.ForAddValue1;
    for (int k = 0; k < 6; ++k) o << '|' << e.Offset[k] << e.OffsetHex[static_cast<std::size_t>(k)];
    return o.str();
  }
  // Joins eight bytes lowest first, going down from the last one. 5000000000 is 0x12A05F200 and
  // lies in memory as 00 F2 05 2A 01 00 00 00.
  std::uint64_t Get64(std::uint64_t addr) {
    const Bytes b = Get(addr, 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
    return v;
  }

  DialogShell shell;
  std::vector<std::string> savedTexts;
};

// ---- Apply to one entry: every address form, chain level and type family ----

TEST_F(AddressDialogTest, OneEntryApplyTakesEveryAddressFormAndType) {
  // Each case goes through the same steps on a fresh table: before, one entry added, the dialog
  // filled from row 1, edit, apply, check. A check expects the entry at kData + 0x10 unless the
  // case types another address or uses the emulator.
  struct Case {
    std::string name;
    std::function<void()> before;                    // the table before the entry is added
    std::function<void(TAddressDialogState&)> edit;  // what the user changes
    std::function<void(const TElem&)> check;
    // These two come last and have defaults, so a case can leave them out; the byte block and the
    // long text set them.
    std::uint8_t id = 4;  // the entry's type before the edit
    std::uint16_t size = 4;
  };
  const std::uint64_t d = kData;
  const std::vector<Case> cases = {
      {"absolute", nullptr,
       [](TAddressDialogState& s) {
         // The address box is read as hexadecimal without a prefix: 1020 means 0x1020, which the
         // check expects to be kData + 0x20. The value must land at this new address and not at
         // the one the dialog was filled from.
         s.Addresses[0] = "1020";
         s.Value = "77";
       },
       [this, d](const TElem& e) {
         EXPECT_EQ(e.Addr, d + 0x20);
         EXPECT_FALSE(e.IsPointer || e.ModuleAddressing || e.IsSize);
         EXPECT_EQ(Get32(d + 0x20), 77u);
       }},
      {"module", nullptr,
       [](TAddressDialogState& s) {
         // In the module form the address box holds the distance from the module's start, so 30
         // writes to kModule + 0x30. The entry keeps the module's name as typed and a lower-case
         // copy beside it.
         s.Kinds[0] = Kind::Module;
         s.Module = "Game.exe";
         s.Addresses[0] = "30";
         s.Value = "5";
       },
       [this](const TElem& e) {
         EXPECT_TRUE(e.ModuleAddressing);
         EXPECT_EQ(e.ModuleName, "Game.exe");
         EXPECT_EQ(e.ModuleNameLOWER, "game.exe");
         EXPECT_EQ(e.Addr, 0x30u);
         EXPECT_EQ(Get32(kModule + 0x30), 5u);
       }},
      {"block", nullptr,
       [](TAddressDialogState& s) {
         s.Kinds[0] = Kind::Block;
         // On a block row the first offset box holds the block's size, and the address counts from
         // the block's start. 3000h has to match kBlockSize, as the region is found by its size.
         s.Offsets[0] = "3000h";
         s.Addresses[0] = "40";
         s.Value = "6";
       },
       [this](const TElem& e) {
         EXPECT_TRUE(e.IsSize);
         EXPECT_EQ(e.MABlockSize, kBlockSize);
         EXPECT_EQ(e.Addr, 0x40u);
         EXPECT_EQ(Get32(kBlock + 0x40), 6u);
       }},
      {"emulator", [this] { UseEmulator(); },
       [](TAddressDialogState& s) {
         // The table already uses the emulator when the dialog is filled, so the fill itself must
         // choose this kind. The typed 100 is an emulated address, which the check finds in host
         // memory at kRam + 0x100.
         EXPECT_EQ(s.Kinds[0], Kind::Emulated);
         s.Addresses[0] = "100";
         s.Value = "9";
       },
       [this](const TElem& e) {
         EXPECT_EQ(e.Addr, 0x100u);
         EXPECT_FALSE(e.IsPointer);
         EXPECT_EQ(Get32(kRam + 0x100), 9u);
       }},
      {"8-byte integer", nullptr,
       [](TAddressDialogState& s) {
         // The type box holds a list index, one below the type id: index 4 gives id 5. The value
         // does not fit into 32 bits, so a write of four bytes would fail the check.
         s.Type = 4;
         s.Value = "5000000000";
       },
       [this, d](const TElem& e) {
         EXPECT_EQ(e.IDtype, 5);
         EXPECT_EQ(e.Size, 8u);
         EXPECT_EQ(Get64(d + 0x10), 5000000000ull);
       }},
      {"double", nullptr,
       [](TAddressDialogState& s) {
         s.Type = 7;
         s.Value = "2.5";
       },
       [this, d](const TElem& e) {
         EXPECT_EQ(e.IDtype, 8);
         EXPECT_EQ(e.Size, 8u);
         double v = 0;
         const Bytes b = Get(d + 0x10, 8);
         std::memcpy(&v, b.data(), 8);
         // 2.5 has an exact binary form, so a plain equality check is enough.
         EXPECT_EQ(v, 2.5);
       }},
      {"text with its size", nullptr,
       [](TAddressDialogState& s) {
         // Text has no width of its own, so the entry takes its length from the size box; the
         // check then reads just those five bytes.
         s.Type = 9;
         s.Encoding = 0;
         s.Size = 5;
         s.Value = "hello";
       },
       [this, d](const TElem& e) {
         EXPECT_EQ(e.IDtype, 10);
         EXPECT_EQ(e.Size, 5u);
         EXPECT_EQ(Get(d + 0x10, 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));
       }},
      {"reversed", nullptr,
       [](TAddressDialogState& s) {
         // Reversed order puts the highest byte first, so 1 is stored as 00 00 00 01. The id is no
         // longer a plain 4 either: JoinTypeId combines it with the order.
         s.Type = 3;
         s.Reverse = true;
         s.Value = "1";
       },
       [this, d](const TElem& e) {
         EXPECT_EQ(e.IDtype, JoinTypeId(4, true));
         EXPECT_TRUE(e.Reverse);
         EXPECT_EQ(Get(d + 0x10, 4), (Bytes{0, 0, 0, 1}));
       }},
      // The type list has no byte block: the entry keeps its type, the size box sets its length.
      {"byte block", nullptr,
       [](TAddressDialogState& s) {
         EXPECT_EQ(s.Type, -1);
         s.Size = 6;
       },
       [](const TElem& e) {
         EXPECT_EQ(e.IDtype, 25);
         EXPECT_EQ(e.IDLocalType, 25);
         EXPECT_EQ(e.Size, 6u);
       },
       25},
      // The size box holds 300 at most: left as filled, it keeps a longer entry's size.
      {"text longer than the size box", nullptr,
       [](TAddressDialogState& s) {
         EXPECT_EQ(s.Size, 300);
         s.Desc = "Name";
       },
       [](const TElem& e) {
         EXPECT_EQ(e.Desc[0], "Name");
         EXPECT_EQ(e.IDtype, 10);
         EXPECT_EQ(e.Size, 400u);
       },
       10, 400},
      {"description, value texts and freeze range", nullptr,
       [](TAddressDialogState& s) {
         s.Desc = "Lives";
         s.SetValue = "99";
         s.AddToValue = "-1";
         // Minimum and Maximum are typed as texts and stored as numbers, low byte first. 2 and 40
         // fit into one byte, so looking at Min[0] and Max[0] is enough.
         s.FreezeType = 3;
         s.Minimum = "2";
         s.Maximum = "40";
       },
       [](const TElem& e) {
         EXPECT_EQ(e.Desc[0], "Lives");
         EXPECT_EQ(e.ForSetValue1, "99");
         EXPECT_EQ(e.ForAddValue1, "-1");
         EXPECT_EQ(e.FreezeType, 3);
         EXPECT_EQ(e.Min[0], 2);
         EXPECT_EQ(e.Max[0], 40);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    TTableInfo.is64bit = true;
    ResetAddressDialogState();
    if (c.before) c.before();
    // This reads UseEmulator, so before has to run ahead of it. In an emulator table the start
    // address is the emulated 0x10, as kData + 0x10 is a host address.
    Add(TTableInfo.Emul.UseEmulator ? 0x10 : d + 0x10, c.id, nullptr, c.size);
    Show();
    ASSERT_TRUE(FillAddressDialog(1));
    c.edit(AddressDialog);
    // Cleared after the setup and the edit, so the true expected below can come from the apply
    // alone.
    TTableInfo.WasChanged = false;
    ASSERT_TRUE(ApplyAddressDialogToEntries());
    EXPECT_TRUE(TTableInfo.WasChanged);
    c.check(ElemList[0]->item);
    EXPECT_TRUE(shell.messages.empty());
  }
}

// Types a chain of one to six levels into the dialog of a plain entry. The pointers are laid in
// the target first, so the entry reads 4242 only if the apply stored the levels in the right order
// with the right offsets.
TEST_F(AddressDialogTest, OneEntryChainOfEveryLevelResolvesAndIsKept) {
  for (int levels = 1; levels <= 6; ++levels) {
    SCOPED_TRACE(levels);
    ResetTable();
    TTableInfo.is64bit = true;
    ResetAddressDialogState();
    std::vector<std::int32_t> offsets;
    // Every level gets an offset of its own, 8, 16, 24 and so on, so two levels that changed
    // places would be noticed.
    for (int k = 0; k < levels; ++k) offsets.push_back(8 * (k + 1));
    // LayChain writes the pointers and returns the address they end at. Each level count uses its
    // own part of the heap, 0x1000 apart, away from the links of the round before.
    const std::uint64_t final = LayChain(kData + 0x100, offsets, kHeap + 0x1000 * static_cast<unsigned>(levels));
    Put(final, LE(4242, 4));
    Add(kData + 0x100);
    Show();
    ASSERT_TRUE(FillAddressDialog(1));
    for (int k = 0; k < levels; ++k) {
      // A level takes one row: its kind and its offset share the index k. The text 10h is 16, the
      // same number as offsets[1], so the way it is typed may change the level's hexadecimal flag
      // but not its offset.
      AddressDialog.Kinds[static_cast<std::size_t>(k)] = Kind::Pointer;
      // Level 2 is typed in hexadecimal.
      AddressDialog.Offsets[static_cast<std::size_t>(k)] = k == 1 ? "10h" : std::to_string(offsets[static_cast<std::size_t>(k)]);
    }
    // The kinds were set straight in the state, so the row layout is brought in line with them
    // before the apply.
    LayoutAddressDialog();
    // The value box is left as filled: nothing is written.
    ASSERT_TRUE(ApplyAddressDialogToEntries());
    TElem& e = ElemList[0]->item;
    EXPECT_TRUE(e.IsPointer);
    EXPECT_EQ(e.PointerLevel, levels);
    for (int k = 0; k < levels; ++k) {
      EXPECT_EQ(e.Offset[k], offsets[static_cast<std::size_t>(k)]);
      EXPECT_EQ(e.OffsetHex[static_cast<std::size_t>(k)], k == 1);
    }
    // Reading through the entry follows the stored chain in the target, which checks the levels
    // together and not just field by field.
    EXPECT_EQ(ReadElemValue(e, 0, false), "4242");
    // Opened again, the dialog shows the same chain.
    ASSERT_TRUE(FillAddressDialog(1));
    for (int k = 0; k < levels; ++k) EXPECT_EQ(AddressDialog.Kinds[static_cast<std::size_t>(k)], Kind::Pointer);
    // With a single level there is no second offset to look at. From two levels on, the box must
    // come back as 10h and not as 16, which shows that the flag was kept.
    if (levels > 1) {
      EXPECT_EQ(AddressDialog.Offsets[1], "10h");
    }
  }
}

// Each case leaves one box with a text that cannot be read, some beside edits that are fine by
// themselves. The apply has to check the boxes before it changes anything: one that wrote the
// description first and then met the bad box would fail the comparison of the fields.
TEST_F(AddressDialogTest, BadBoxesChangeNothing) {
  struct Case {
    std::string name;
    // Gives the entry a one-level chain, so that the first offset box belongs to a level and is
    // named Offset 1.
    bool pointer;
    std::function<void(TAddressDialogState&)> edit;
    std::string box;  // the box the refusal names
  };
  const std::vector<Case> cases = {
      {"address not hexadecimal", false,
       [](TAddressDialogState& s) {
         s.Desc = "changed";
         // G is no hexadecimal digit, so the text is refused as a whole; taking the leading 12
         // would move the entry.
         s.Addresses[0] = "12G4";
       },
       "Address"},
      {"empty address", false, [](TAddressDialogState& s) { s.Addresses[0] = ""; }, "Address"},
      {"chain offset without a value", true,
       [](TAddressDialogState& s) {
         s.Desc = "changed";
         s.Offsets[0] = "zz";
       },
       "Offset 1"},
      {"block size without a value", false,
       [](TAddressDialogState& s) {
         s.Kinds[0] = Kind::Block;
         s.Offsets[0] = "q";
       },
       "Block size"},
      {"value that is no integer", false,
       [](TAddressDialogState& s) {
         s.Desc = "changed";
         // Freeze is ticked beside the bad value, so a refused apply that still froze the entry
         // would show in FrozenCount.
         s.Freeze = true;
         s.Value = "qq";
       },
       "Value"},
      {"freeze limit that is no integer", false,
       [](TAddressDialogState& s) {
         // Minimum is readable, so the refusal has to name Maximum, the box that is really wrong.
         s.FreezeType = 3;
         s.Minimum = "1";
         s.Maximum = "q1";
       },
       "Maximum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    TTableInfo.is64bit = true;
    ResetAddressDialogState();
    shell.messages.clear();
    TElem& e = Add(kData + 0x10);
    if (c.pointer) Chain(e, {4});
    Put(kData + 0x10, LE(3, 4));
    Show();
    // Taken after Show, which reads the entries, and before the fill, so a change made by the fill
    // itself would be noticed as well.
    const std::string before = Fields(e);
    ASSERT_TRUE(FillAddressDialog(1));
    c.edit(AddressDialog);
    const std::string typed = AddressDialog.Value;
    // Setting up the table may have raised this flag; cleared here, it tells whether the refused
    // apply touched it.
    TTableInfo.WasChanged = false;
    EXPECT_FALSE(ApplyAddressDialogToEntries());
    EXPECT_EQ(Fields(e), before);
    EXPECT_EQ(Get32(kData + 0x10), 3u);
    EXPECT_EQ(FrozenCount, 0u);
    EXPECT_FALSE(TTableInfo.WasChanged);
    // The message names the box and the text in it.
    ASSERT_EQ(shell.messages.size(), 1u);
    // rfind with position 0 tests for a beginning: the message must start with the box's name, a
    // colon and the opening quote of the text.
    EXPECT_EQ(shell.messages[0].rfind(c.box + ": \"", 0), 0u) << shell.messages[0];
    EXPECT_EQ(AddressDialog.Value, typed) << "the box keeps what was typed";
    // OK again with the box as the refusal left it refuses again.
    shell.messages.clear();
    // The first refusal must not take the bad text as the box's new starting point. The box would
    // then count as untouched, and this second apply would pass without a word.
    EXPECT_FALSE(ApplyAddressDialogToEntries());
    EXPECT_EQ(Fields(e), before);
    EXPECT_FALSE(TTableInfo.WasChanged);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].rfind(c.box + ": \"", 0), 0u) << shell.messages[0];
  }
}

// A fill that finds no entry returns false and must leave the dialog as it was, still tied to row
// 1. Row 5 lies past the single entry, and -1 asks for the marked entries. The apply at the end
// shows that the dialog still reaches its first entry.
TEST_F(AddressDialogTest, ARowWithoutAnEntryLeavesTheDialogOnItsEntry) {
  TElem& e = Add(kData + 0x10);
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  TableRows.Row = 7;  // the marked entries (-1) then have no current entry
  for (int row : {5, -1}) {
    SCOPED_TRACE(row);
    EXPECT_FALSE(FillAddressDialog(row));
    EXPECT_EQ(AddressDialogRow, 1);
  }
  AddressDialog.Desc = "kept";
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(e.Desc[0], "kept");
}

// The pinned dialog edits the entry it was filled from, wherever a sort or a
// row move has put it since; the entry now on its old row is left alone.
TEST_F(AddressDialogTest, TheDialogFollowsItsEntryThroughSortsAndMoves) {
  // The two rounds reach the same order, b and a becoming a and b, once by sorting and once by
  // moving row 1 down. The edited entry ends on row 2 both times.
  for (const bool sort : {true, false}) {
    SCOPED_TRACE(sort ? "sort" : "move");
    ElemList.clear();
    TElem& first = Add(kData + 0x10);
    first.Desc[0] = "b";
    Add(kData + 0x20).Desc[0] = "a";
    Show();
    ASSERT_TRUE(FillAddressDialog(1));
    // This text stays in the dialog until the apply, so the sort still compares b with a.
    AddressDialog.Desc = "edited";
    if (sort) {
      SortTable('d');
    } else {
      TableRows.Row = 1;
      MoveRow(40);
    }
    Show();
    ASSERT_TRUE(ApplyAddressDialogToEntries());
    ASSERT_EQ(ElemList.size(), 2u);
    EXPECT_EQ(ElemList[0]->item.Desc[0], "a") << "the entry now on the dialog's old row";
    EXPECT_EQ(ElemList[1]->item.Desc[0], "edited");
    EXPECT_EQ(ElemList[1]->item.Addr, kData + 0x10);
  }
}

// The preview reads the place the boxes show with the size of the entry the
// dialog edits, also after a sort has put another entry on its row.
TEST_F(AddressDialogTest, ThePreviewTakesTheEditedEntryAfterASort) {
  // Different texts and lengths tell the two entries apart. A preview that took the size from
  // whatever entry is on row 1 after the sort would read two characters at the first address and
  // show Lo.
  Put(kData + 0x10, Bytes{'L', 'o', 'n', 'g', 'e', 'r'});
  Put(kData + 0x20, Bytes{'X', 'Y'});
  Add(kData + 0x10, 10, nullptr, 6).Desc[0] = "b";
  Add(kData + 0x20, 10, nullptr, 2).Desc[0] = "a";
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  EXPECT_EQ(AddressDialog.Value, "Longer");
  SortTable('d');  // "a" is on row 1 now
  Show();
  // The preview does nothing while this is false, and the old text would then pass the check
  // unread.
  AddressDialogReady = true;
  PreviewAddressDialog();
  EXPECT_EQ(AddressDialog.Value, "Longer") << "six characters, the edited entry's size";
}

// Copies are entries of their own; exchanges carry the identity along.
TEST(ElemSerial, ACopyIsNewAndAnExchangeCarriesIt) {
  // The serial is an entry's identity: two new entries differ, a copy gets a number of its own,
  // and an assignment leaves the target's number in place.
  TElem a, b;
  const std::uint64_t sa = a.Serial.value(), sb = b.Serial.value();
  EXPECT_NE(sa, sb);
  TElem c = a;
  EXPECT_NE(c.Serial.value(), sa);
  c = a;
  EXPECT_NE(c.Serial.value(), sa) << "an assigned copy keeps its own";
  // Unlike a copy, an exchange has to hand the serials over: afterwards a holds sb and b holds sa.
  std::swap(a, b);
  EXPECT_EQ(a.Serial.value(), sb);
  EXPECT_EQ(b.Serial.value(), sa);
}

// With its entry deleted, the dialog has nothing left to write. The apply returns true and stays
// silent, as false is the answer for a box that cannot be read.
TEST_F(AddressDialogTest, AnEntryGoneSinceTheFillHasNothingToApply) {
  Add(kData + 0x10);
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  ElemList.clear();
  Show();
  EXPECT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_TRUE(shell.messages.empty());
}

// The value box shows the text Error, which is no integer. Had the apply tried to read it, OK
// would be refused; it passes because the box is as it was filled.
TEST_F(AddressDialogTest, AValueUnreadableAtTheFillIsNotWrittenAndTheRestApplies) {
  TElem& e = Add(0x7000000);  // no memory there
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  EXPECT_EQ(AddressDialog.Value, "Error");
  AddressDialog.Desc = "unreadable";
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(e.Desc[0], "unreadable");
  EXPECT_TRUE(shell.messages.empty());
}

// What the value and limit boxes show may be formatted (hex view), rounded or
// stale. OK with those boxes as they were filled writes none of them, and a
// box the user changes reads back as the number it shows.
TEST_F(AddressDialogTest, ValueAndLimitBoxesWriteOnlyWhatWasChanged) {
  // The steps are: put value in the target, fill, run edit, press OK, then compare memory with
  // want. The two limits are set and compared in the cases with type 4 alone.
  struct Case {
    std::string name;
    std::uint8_t id;
    Bytes value;                                     // at the entry's address before the fill
    std::function<void(TAddressDialogState&)> edit;  // between the fill and OK
    Bytes want;                                      // at the entry's address after OK
    std::int64_t wantMin, wantMax;                   // the 4-byte limits after OK
  };
  // With two decimal digits the box shows less than the float holds. Writing the shown text back
  // would change the bytes, so the case expects the exact four bytes it began with.
  float rounded = 1.23456789f;
  Bytes roundedBytes(4);
  std::memcpy(roundedBytes.data(), &rounded, 4);
  const std::vector<Case> cases = {
      {"hex view, untouched", 4, LE(0x10, 4), [](TAddressDialogState&) {}, LE(0x10, 4), 0x12, 0x40},
      {"hex view, the shown texts read back", 4, LE(0x10, 4),
       [](TAddressDialogState& s) {
         std::int64_t v = 0;
         // Decimal is the base for text without a mark, so the shown text has to carry its own h.
         // A bare 10 would be read as ten and not as 0x10.
         ASSERT_TRUE(EvaluateInteger(s.Value, v, TInputBase::Decimal)) << s.Value;
         EXPECT_EQ(v, 0x10);
         ASSERT_TRUE(EvaluateInteger(s.Minimum, v, TInputBase::Decimal)) << s.Minimum;
         EXPECT_EQ(v, 0x12);
         ASSERT_TRUE(EvaluateInteger(s.Maximum, v, TInputBase::Decimal)) << s.Maximum;
         EXPECT_EQ(v, 0x40);
       },
       LE(0x10, 4), 0x12, 0x40},
      {"hex view, changed boxes", 4, LE(0x10, 4),
       [](TAddressDialogState& s) {
         // Value and Maximum are changed and Minimum is not: 0x20 and 0x50 are written while the
         // lower limit stays 0x12.
         s.Value = "00000020h";
         s.Maximum = "50h";
       },
       LE(0x20, 4), 0x12, 0x50},
      {"rounded float, untouched", 6, roundedBytes, [](TAddressDialogState&) {}, roundedBytes, 0x12, 0x40},
      {"value changed by the target after the fill", 4, LE(5, 4),
       [this](TAddressDialogState&) { Put(kData + 0x10, LE(6, 4)); }, LE(6, 4), 0x12, 0x40},
  };
  const std::uint8_t savedDigits = Settings.DecimalDigits;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    TTableInfo.is64bit = true;
    ResetAddressDialogState();
    shell.messages.clear();
    // The float case runs in the decimal view, where DecimalDigits cuts the text; the integer
    // cases run in the hexadecimal view, which is what formats their boxes.
    Settings.HexadecimalView = c.id == 4 ? 1 : 0;
    Settings.DecimalDigits = 2;
    TElem& e = Add(kData + 0x10, c.id);
    Put(kData + 0x10, c.value);
    e.FreezeType = 3;
    if (c.id == 4) {
      // The h overrules the decimal base passed here, so the limits are 0x12 and 0x40.
      SetElemMin(e, "12h", TInputBase::Decimal);
      SetElemMax(e, "40h", TInputBase::Decimal);
    }
    Show();
    ASSERT_TRUE(FillAddressDialog(1));
    c.edit(AddressDialog);
    // A changed description beside the value boxes shows that the apply really ran, and did not
    // merely skip everything.
    AddressDialog.Desc = "edited";
    ASSERT_TRUE(ApplyAddressDialogToEntries());
    EXPECT_EQ(e.Desc[0], "edited");
    EXPECT_EQ(Get(kData + 0x10, 4), c.want);
    if (c.id == 4) {
      // Joins the two lowest bytes of the limit, low byte first. That is enough here, as the
      // largest limit in the table is 0x50.
      EXPECT_EQ(e.Min[0] | e.Min[1] << 8, c.wantMin);
      EXPECT_EQ(e.Max[0] | e.Max[1] << 8, c.wantMax);
    }
    EXPECT_TRUE(shell.messages.empty());
  }
  Settings.HexadecimalView = 0;
  Settings.DecimalDigits = savedDigits;
}

// A frozen entry keeps the value it holds when only its description is
// edited; moved, it holds the value of its new place.
TEST_F(AddressDialogTest, AFrozenEntryKeepsItsHeldValueUnlessItMoves) {
  Put(kData + 0x10, LE(7, 4));
  Put(kData + 0x20, LE(9, 4));
  Add(kData + 0x10);
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  AddressDialog.Freeze = true;
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  const TElem& e = ElemList[0]->item;
  // Buf counts only while BufValid is set, so this comes before the look at its first byte, the
  // low byte of the held 7.
  ASSERT_TRUE(e.BufValid);
  EXPECT_EQ(e.Buf[0], 7);
  Put(kData + 0x10, LE(8, 4));  // the game wrote between two freeze ticks
  // Memory now holds 8 while the entry still holds 7. Since only the description is edited, the
  // apply must not read the place again and take the 8 over.
  ASSERT_TRUE(FillAddressDialog(1));
  AddressDialog.Desc = "renamed";
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(e.Desc[0], "renamed");
  EXPECT_EQ(e.Buf[0], 7) << "the held value stays";
  ASSERT_TRUE(FillAddressDialog(1));
  AddressDialog.Addresses[0] = Hex12(kData + 0x20);
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(e.Addr, kData + 0x20);
  EXPECT_EQ(e.Buf[0], 9) << "the new place's value";
}

// FrozenCount and AnyFrozen are kept beside the entries' own flags, so an apply may count just the
// entries whose state really changes. Counting again on a tick that was already there would give 2
// after the second OK.
TEST_F(AddressDialogTest, FreezeThroughTheDialogCountsEachEntryOnce) {
  Add(kData + 0x10);
  Add(kData + 0x20);
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  AddressDialog.Freeze = true;
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(FrozenCount, 1u);
  EXPECT_TRUE(AnyFrozen);
  EXPECT_TRUE(ElemList[0]->item.BufValid);
  // Ticked again on the frozen entry: no change.
  ASSERT_TRUE(FillAddressDialog(1));
  EXPECT_TRUE(AddressDialog.Freeze);
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(FrozenCount, 1u);
  // Several entries, ticked: the unfrozen one joins.
  MarkOnly({1, 2});
  ASSERT_TRUE(FillAddressDialog(-1));
  EXPECT_TRUE(AddressDialog.Freeze);  // the current row's state
  // Unticking goes to both marked entries, though only the first is frozen. Taking one off for
  // each of them would carry the unsigned count below zero.
  AddressDialog.Freeze = false;
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(FrozenCount, 0u);
  EXPECT_FALSE(AnyFrozen);
  ASSERT_TRUE(FillAddressDialog(-1));
  // Both entries are unfrozen by now, so this tick adds two.
  AddressDialog.Freeze = true;
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(FrozenCount, 2u);
  // The freeze timer follows when the timers resume.
  ASSERT_FALSE(shell.anyFrozenAtResume.empty());
  // The last element belongs to the most recent resume. The timers must resume after AnyFrozen is
  // brought up to date, or the freeze timer would miss the newly frozen entries.
  EXPECT_TRUE(shell.anyFrozenAtResume.back());
}

// ---- Several entries ----

TEST_F(AddressDialogTest, SeveralEntriesShowTheMarkAndUntouchedBoxesChangeNothing) {
  // The three entries differ in type, size, group and chain, so a box written without having been
  // touched would alter at least one of them.
  GroupElem g = Groups.AddGroup("G", false);
  TElem& a = Add(kData + 0x10, 4, g);
  TElem& b = Add(kData + 0x20, 10, nullptr, 6);
  TElem& c = Add(kData + 0x30);
  Chain(c, {4, 8});
  a.ForSetValue1 = "1";
  Show(2);
  MarkOnly({1, 2, 3});
  const std::string fa = Fields(a), fb = Fields(b), fc = Fields(c);
  ASSERT_TRUE(FillAddressDialog(-1));
  const TAddressDialogState& s = AddressDialog;
  for (const std::string* box : {&s.Desc, &s.Addresses[0], &s.Value, &s.Group, &s.SetValue, &s.SetValue2,
                                 &s.AddToValue, &s.AddToValue2, &s.Minimum, &s.Maximum})
    EXPECT_EQ(*box, "XXX");
  for (const std::string& box : s.Offsets) EXPECT_EQ(box, "XXX");
  for (const std::string& panel : s.HotKeyTexts) EXPECT_EQ(panel, "XXX");
  // A list cannot show XXX, so -1, no choice, is its sign for leaving the entries alone.
  EXPECT_EQ(s.Type, -1);
  EXPECT_EQ(s.Encoding, -1);
  EXPECT_EQ(s.FreezeType, -1);
  EXPECT_TRUE(s.SizeHidden);
  EXPECT_EQ(s.Caption, "Edit selected");
  // The preview never runs for several entries.
  AddressDialogReady = true;
  PreviewAddressDialog();
  EXPECT_EQ(s.Value, "XXX");

  // OK marks the table as changed even though no field differs afterwards; the comparisons below
  // look at the fields alone.
  TTableInfo.WasChanged = false;
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_TRUE(TTableInfo.WasChanged);
  EXPECT_EQ(Fields(a), fa);
  EXPECT_EQ(Fields(b), fb);
  EXPECT_EQ(Fields(c), fc);
}

TEST_F(AddressDialogTest, SeveralEntriesTakeWhatWasTyped) {
  // The group exists beforehand, so typing its name has to find this one and not make a second X.
  GroupElem x1 = Groups.AddGroup("X", true);
  TElem& a = Add(kData + 0x100);
  TElem& b = Add(kData + 0x200);
  TElem& p = Add(kData + 0x300);
  Chain(p, {8, 16});
  TElem& other = Add(kData + 0x400);
  Show();
  MarkOnly({1, 2, 3});
  ASSERT_TRUE(FillAddressDialog(-1));
  // For several entries the first offset box is a step added to each plain address. -10h is minus
  // 16, so kData + 0x100 becomes kData + 0xF0.
  AddressDialog.Offsets[0] = "-10h";
  AddressDialog.Desc = "Ammo";
  AddressDialog.Group = "X";
  AddressDialog.Type = 1;  // 2-byte integer
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(a.Addr, kData + 0x100 - 16);
  EXPECT_EQ(b.Addr, kData + 0x200 - 16);
  EXPECT_EQ(p.Addr, kData + 0x300);  // pointer entries keep their address
  EXPECT_EQ(other.Addr, kData + 0x400);
  for (TElem* e : {&a, &b, &p}) {
    EXPECT_EQ(e->Desc[0], "Ammo");
    EXPECT_EQ(e->Group, x1);
    EXPECT_EQ(e->IDtype, 2);
    EXPECT_EQ(e->Size, 2u);
  }
  // The fourth entry was not marked, so nothing typed may reach it.
  EXPECT_NE(other.Desc[0], "Ammo");
  // The typed mark counts as unchanged.
  ASSERT_TRUE(FillAddressDialog(-1));
  AddressDialog.Desc = "XXX";
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(a.Desc[0], "Ammo");
}

// The entries come with two and three levels and leave with two. At level 1 the mark keeps each
// entry's own offset, 8 and 24; at level 2 both take the typed 20h, and the third level of b is
// dropped.
TEST_F(AddressDialogTest, SeveralEntriesChainKeepsAMarkedOffsetAtItsLevel) {
  TElem& a = Add(kData + 0x100);
  Chain(a, {8, 16});
  TElem& b = Add(kData + 0x200);
  Chain(b, {24, 32, 40});
  Show();
  MarkOnly({1, 2});
  ASSERT_TRUE(FillAddressDialog(-1));
  // The two clicks run the menu handlers without a window and together make a chain of two levels,
  // as the PointerLevel check confirms.
  FirstPopupPointerClick();
  NextMenuRow = 2;
  NextPopupPointerClick(2);
  AddressDialog.Offsets[1] = "20h";  // level 1 stays "XXX"
  LayoutAddressDialog();
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  for (auto [e, first] : {std::pair{&a, 8}, {&b, 24}}) {
    EXPECT_TRUE(e->IsPointer);
    EXPECT_EQ(e->PointerLevel, 2);
    EXPECT_EQ(e->Offset[0], first);
    EXPECT_EQ(e->Offset[1], 0x20);
    EXPECT_TRUE(e->OffsetHex[1]);
  }
}

// Three conversions follow one another on the same marked rows: into modules, into blocks, back to
// absolute addresses. Each starts from what the one before left, so their order belongs to the
// test.
TEST_F(AddressDialogTest, SeveralEntriesConvertBetweenAddressForms) {
  TElem& inModule = Add(kModule + 0x44);
  TElem& inBlock = Add(kBlock + 0x50);
  TElem& plain = Add(kData + 0x60);
  Show();
  MarkOnly({1, 2, 3});
  ASSERT_TRUE(FillAddressDialog(-1));
  FirstPopupAddressInModuleClick();
  // The entries may lie in different modules, so the box shows the mark and each entry looks up
  // its own module at the apply.
  EXPECT_EQ(AddressDialog.Module, "XXX");
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_TRUE(inModule.ModuleAddressing);
  EXPECT_EQ(inModule.Addr, 0x44u);
  EXPECT_EQ(inModule.ModuleNameLOWER, "game.exe");
  EXPECT_FALSE(inBlock.ModuleAddressing);  // in no module: stays as it was
  EXPECT_EQ(inBlock.Addr, kBlock + 0x50);

  ASSERT_TRUE(FillAddressDialog(-1));
  // An entry in the module form has no absolute address in Addr, so a direct step from module to
  // block has to work out the real address on the way.
  FirstPopupAddressInBlockClick();
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_TRUE(inBlock.IsSize);
  EXPECT_EQ(inBlock.MABlockSize, kBlockSize);
  EXPECT_EQ(inBlock.Addr, 0x50u);
  // The module entry was made absolute first, then block-relative to its own region.
  EXPECT_FALSE(inModule.ModuleAddressing);
  EXPECT_TRUE(inModule.IsSize);

  ASSERT_TRUE(FillAddressDialog(-1));
  FirstPopupAddressClick();
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  // The end must equal the start: after two changes of form the three entries have the addresses
  // they were added with.
  for (auto [e, addr] : {std::pair{&inModule, kModule + 0x44}, {&inBlock, kBlock + 0x50}, {&plain, kData + 0x60}}) {
    EXPECT_FALSE(e->IsSize || e->ModuleAddressing);
    EXPECT_EQ(e->Addr, addr);
  }
}

TEST_F(AddressDialogTest, CopyModeWithTheGroupFilterCopiesOnce) {
  GroupElem a = Groups.AddGroup("A", false), b = Groups.AddGroup("B", false);
  TElem& a1 = Add(kData + 0x10, 4, a);
  Add(kData + 0x20, 4, b);
  TElem& a2 = Add(kData + 0x30, 4, a);
  a2.Freeze = true;
  // Freeze was set directly on the entry, past the code that counts, so the count has to be made
  // anew before the test compares it.
  RecountFrozen();
  // With this filter grid rows 1 and 2 are a1 and a2, and the entry of group B has no row. After
  // the copy the grid has five rows: the title, these two and their two copies.
  TTableInfo.VisibleGroup = a;
  Show();
  MarkOnly({1, 2});
  // Set ahead of the fill, which already chooses the caption by it.
  AddressDialogCopies = 1;
  ASSERT_TRUE(FillAddressDialog(-1));
  EXPECT_EQ(AddressDialog.Caption, "Copy selected");
  AddressDialog.Desc = "copy";
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  // Three entries and two copies. The copies are appended, so they are at places 3 and 4, and the
  // entries they come from keep their descriptions.
  ASSERT_EQ(ElemList.size(), 5u);
  EXPECT_NE(a1.Desc[0], "copy");
  EXPECT_NE(a2.Desc[0], "copy");
  for (std::size_t i : {3u, 4u}) {
    EXPECT_EQ(ElemList[i]->item.Desc[0], "copy");
    EXPECT_EQ(ElemList[i]->item.Group, a);
  }
  EXPECT_EQ(ElemList[3]->item.Addr, kData + 0x10);
  EXPECT_TRUE(ElemList[4]->item.Freeze);
  // The copy of the frozen a2 is frozen too and has to be counted, which takes the count from 1 to
  // 2.
  EXPECT_EQ(FrozenCount, 2u);
  EXPECT_EQ(AddressDialogCopies, 0);
  // The grid was rebuilt: the copies show under the filter, unmarked.
  EXPECT_EQ(TableRows.RowCount, 5);
  EXPECT_FALSE(IsRowMarked(3));
  EXPECT_FALSE(IsRowMarked(4));
  // A pinned dialog applied again when the grid refills it copies nothing more.
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  // The first apply set AddressDialogCopies back to 0; left at 1, this second OK would have added
  // two more entries.
  EXPECT_EQ(ElemList.size(), 5u);
}

// The description goes where the grid shows it, whatever the table's language.
TEST_F(AddressDialogTest, DescriptionGoesToTheSlotTheGridShows) {
  // 1 and 2 are ordinary languages; 0 and kMaxLanguages + 1 lie outside the usual numbers. For
  // these too, the grid and the dialog have to agree on one place for the text.
  for (int language : {1, 2, 0, kMaxLanguages + 1}) {
    SCOPED_TRACE(language);
    ResetTable();
    TTableInfo.is64bit = true;
    TTableInfo.Language = static_cast<decltype(TTableInfo.Language)>(language);
    ResetAddressDialogState();
    Add(kData + 0x10);
    Show();
    ASSERT_TRUE(FillAddressDialog(1));
    AddressDialog.Desc = "typed";
    ASSERT_TRUE(ApplyAddressDialogToEntries());
    // Reading through the grid cell, and then through a new fill, tests that the places agree
    // without fixing which slot of Desc is used.
    EXPECT_EQ(TableCell(1, 1), "typed");
    ASSERT_TRUE(FillAddressDialog(1));
    EXPECT_EQ(AddressDialog.Desc, "typed");
  }
  TTableInfo.Language = 1;
}

// Two groups share the name X and the entry is in the second. Looking the untouched name up again
// could find the first one, so the apply may change the group only when the box was edited.
TEST_F(AddressDialogTest, OneEntryKeepsItsGroupUnlessTheNameWasEdited) {
  Groups.AddGroup("X", true);
  GroupElem second = Groups.AddGroup("X", true);
  TElem& e = Add(kData + 0x10, 4, second);
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  EXPECT_EQ(AddressDialog.Group, "X");
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(e.Group, second);
  EXPECT_FALSE(GroupChanged);
  ASSERT_TRUE(FillAddressDialog(1));
  // No group has this name yet, so the apply has to create it, put the entry into it and report
  // the change in GroupChanged.
  AddressDialog.Group = "Y";
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  ASSERT_TRUE(e.Group);
  EXPECT_EQ(Groups.GetName(e.Group), "Y");
  EXPECT_TRUE(GroupChanged);
}

// ---- Filling, rows and preview ----

TEST_F(AddressDialogTest, RowKindsOfTheLayout) {
  const Kind A = Kind::Address, P = Kind::Pointer, M = Kind::Module, B = Kind::Block, E = Kind::Emulated,
             H = Kind::Host;
  // The layout takes the kinds and returns which rows show. It may also change a kind: in the
  // emulated chain the row after the last pointer goes from Host to Emulated.
  struct Case {
    std::string name;
    Kinds in;
    Kinds out;
    std::array<bool, 7> shown;
    // One less than the number of shown rows, except for six levels in a module: base and levels
    // fill all seven rows, the final address finds no row of its own, and the number is 7.
    int continuing;
  };
  const std::vector<Case> cases = {
      {"plain address", {A, A, A, A, A, A, A}, {A, A, A, A, A, A, A}, {1, 0, 0, 0, 0, 0, 0}, 0},
      {"two levels", {P, P, A, A, A, A, A}, {P, P, A, A, A, A, A}, {1, 1, 1, 0, 0, 0, 0}, 2},
      {"block, one level", {B, P, A, A, A, A, A}, {B, P, A, A, A, A, A}, {1, 1, 1, 0, 0, 0, 0}, 2},
      {"six levels in a module", {M, P, P, P, P, P, P}, {M, P, P, P, P, P, P}, {1, 1, 1, 1, 1, 1, 1}, 7},
      {"emulated, no chain", {E, H, H, H, H, H, H}, {E, H, H, H, H, H, H}, {1, 1, 0, 0, 0, 0, 0}, 1},
      {"emulated chain", {E, P, P, H, H, H, H}, {E, P, P, E, H, H, H}, {1, 1, 1, 1, 1, 0, 0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAddressRowsLayout l = LayoutAddressRows(c.in);
    EXPECT_EQ(l.Kinds, c.out);
    EXPECT_EQ(l.Shown, c.shown);
    EXPECT_EQ(l.ContinuingRows, c.continuing);
    // Starts at the second row, because the first row's offset box also serves as block size and
    // as the step to add.
    for (std::size_t r = 1; r < 7; ++r) EXPECT_EQ(l.OffsetShown[r], l.Shown[r] && l.Kinds[r] == P) << r;
  }
}

// The longest chain with a base row of its own: one row for the module address and six for the
// levels. No row is left for the result, so the last level's row shows the final address.
TEST_F(AddressDialogTest, SixLevelModuleChainEndsInTheLastRow) {
  std::vector<std::int32_t> offsets = {8, 8, 8, 8, 8, 8};
  const std::uint64_t final = LayChain(kModule + 0x100, offsets, kHeap);
  Put(final, LE(31, 4));
  // Addr holds the distance from the module's start once ModuleAddressing is set. Both spellings
  // of the name are filled in by hand, since this entry does not come from the dialog.
  TElem& e = Add(0x100);
  e.ModuleAddressing = true;
  e.ModuleName = e.ModuleNameLOWER = "game.exe";
  Chain(e, offsets);
  Show();
  // Checks the setup before the dialog is used: the entry itself must reach the end of the chain,
  // or the failures below would point at the wrong code.
  ASSERT_EQ(e.RealAddrMas[6], final);
  ASSERT_TRUE(FillAddressDialog(1));
  EXPECT_EQ(AddressDialog.Kinds, (Kinds{Kind::Module, Kind::Pointer, Kind::Pointer, Kind::Pointer, Kind::Pointer,
                                        Kind::Pointer, Kind::Pointer}));
  EXPECT_EQ(AddressDialog.Addresses[6], Hex12(final));
  EXPECT_EQ(AddressDialog.Module, "game.exe");
  // The preview shows the same, and the apply keeps all six levels.
  PreviewAddressDialog();
  EXPECT_EQ(AddressDialog.Addresses[6], Hex12(final));
  EXPECT_EQ(AddressDialog.Value, "31");
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(e.PointerLevel, 6);
  EXPECT_EQ(ReadElemValue(e, 0, false), "31");
}

TEST_F(AddressDialogTest, EmulatorChainShowsEmulatedThenHostAfterTheLastPointer) {
  UseEmulator();
  // Emulated address 0x10 holds a 4-byte emulated pointer to 0x200; +4 gives 0x204.
  Put(kRam + 0x10, LE(0x200, 4));
  Put(kRam + 0x204, LE(12, 4));
  TElem& e = Add(0x10);
  Chain(e, {4});
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  // After the pointer the result is shown in two forms, first as an emulated address and then, on
  // the row below, as the host address.
  EXPECT_EQ(AddressDialog.Kinds, (Kinds{Kind::Emulated, Kind::Pointer, Kind::Emulated, Kind::Host, Kind::Host,
                                        Kind::Host, Kind::Host}));
  EXPECT_FALSE(AddressDialog.FirstPointerShown);
  EXPECT_EQ(AddressDialog.NextAddressWord, "Real address");
  EXPECT_EQ(AddressDialog.Value, "12");
}

TEST_F(AddressDialogTest, PreviewReadsTheBoxesAndNeverWrites) {
  const std::uint64_t final = LayChain(kData + 0x100, {8}, kHeap);
  Put(final, LE(50, 4));
  // The pointer leads to one place and the offset picks the value: 8 reaches final with 50, and 16
  // reaches final + 8 with 60.
  Put(final + 8, LE(60, 4));
  TElem& e = Add(kData + 0x100);
  Chain(e, {8});
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  EXPECT_EQ(AddressDialog.Value, "50");
  EXPECT_EQ(AddressDialog.Offsets[0], "8");
  EXPECT_EQ(AddressDialog.Addresses[1], Hex12(final));
  // A copy of the heap, where both values lie, is compared at the end. The typed 999 must be
  // replaced in the box by what is read, and must never reach memory.
  const Bytes before = Get(kHeap, 0x1000);
  AddressDialog.Offsets[0] = "16";
  AddressDialog.Value = "999";
  PreviewAddressDialog();
  EXPECT_EQ(AddressDialog.Value, "60");
  EXPECT_EQ(AddressDialog.Addresses[1], Hex12(final + 8));
  // An address that is no hexadecimal stops the preview.
  AddressDialog.Addresses[0] = "zz";
  AddressDialog.Value = "keep";
  PreviewAddressDialog();
  EXPECT_EQ(AddressDialog.Value, "keep");
  // Not ready (being filled): nothing happens.
  AddressDialog.Addresses[0] = Hex12(kData + 0x100);
  AddressDialogReady = false;
  PreviewAddressDialog();
  EXPECT_EQ(AddressDialog.Value, "keep");
  EXPECT_EQ(Get(kHeap, 0x1000), before);
  // The changed offset box belongs to the dialog until an apply, so the entry still has 8.
  EXPECT_EQ(e.Offset[0], 8);
}

TEST_F(AddressDialogTest, FirstRowConversionsAndTheirMessages) {
  // A case names the address, the menu handler to run, and what the first row must show
  // afterwards. An empty offset means that the offset box is not looked at.
  struct Case {
    std::string name;
    std::uint64_t addr;
    std::function<void()> click;
    Kind kind;
    std::string address;
    std::string offset;
    std::vector<std::string> messages;
    bool wide = true;  // a 64-bit table; a 32-bit one shows 8 digits
  };
  const std::vector<Case> cases = {
      {"into its module", kModule + 0x44, FirstPopupAddressInModuleClick, Kind::Module, Hex12(0x44), "", {}},
      {"into its module, 32-bit table", kModule + 0x44, FirstPopupAddressInModuleClick, Kind::Module, "00000044", "",
       {}, false},
      {"into its block, 32-bit table", kBlock + 0x48, FirstPopupAddressInBlockClick, Kind::Block, "00000048",
       "00003000h", {}, false},
      {"into no module", kData + 0x44, FirstPopupAddressInModuleClick, Kind::Address, Hex12(kData + 0x44), "",
       {"No module holds this address."}},
      {"into its block", kBlock + 0x48, FirstPopupAddressInBlockClick, Kind::Block, Hex12(0x48), "00003000h", {}},
      {"into no block", 0x7000000, FirstPopupAddressInBlockClick, Kind::Address, Hex12(0x7000000), "",
       {"No memory block holds this address."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    TTableInfo.is64bit = true;
    TTableInfo.is64bit = c.wide;
    ResetAddressDialogState();
    shell.messages.clear();
    Add(c.addr);
    Show();
    ASSERT_TRUE(FillAddressDialog(1));
    c.click();
    // Set also when the conversion finds no module or block and the kind stays Address.
    EXPECT_TRUE(AddressKindChanged);
    EXPECT_EQ(AddressDialog.Kinds[0], c.kind);
    EXPECT_EQ(AddressDialog.Addresses[0], c.address);
    if (!c.offset.empty()) {
      EXPECT_EQ(AddressDialog.Offsets[0], c.offset);
    }
    // The whole list is compared, so a conversion that succeeds has to be silent and one that
    // fails must speak just once.
    EXPECT_EQ(shell.messages, c.messages);
    if (c.kind == Kind::Module) {
      EXPECT_EQ(AddressDialog.Module, "game.exe");
    }
    // And back to the absolute address.
    if (c.kind != Kind::Address) {
      FirstPopupAddressClick();
      EXPECT_EQ(AddressDialog.Kinds[0], Kind::Address);
      // The way back must give the starting address, padded to twelve digits in a 64-bit table and
      // to eight in a 32-bit one.
      EXPECT_EQ(AddressDialog.Addresses[0], Hex(c.addr, c.wide ? 12 : 8));
    }
  }
}

// The base of a chain changes its form (absolute, in a module, in a block,
// and back): every level keeps its row order and offset, and the entry still
// reaches the same value.
TEST_F(AddressDialogTest, AChainKeepsEveryLevelWhenItsBaseChangesForm) {
  struct Case {
    std::string name;
    std::uint64_t base;
    std::function<void()> click;
    Kind form;
    std::vector<std::int32_t> offsets;
  };
  // The offsets within a chain all differ, so a level that slipped to another row would show.
  const std::vector<std::int32_t> two = {8, 0x20}, six = {8, 0x20, 0x10, 0x18, 0x28, 0x30};
  const std::vector<Case> cases = {
      {"module, two levels", kModule + 0x40F0, FirstPopupAddressInModuleClick, Kind::Module, two},
      {"block, two levels", kBlock + 0x48, FirstPopupAddressInBlockClick, Kind::Block, two},
      {"module, six levels", kModule + 0x40F0, FirstPopupAddressInModuleClick, Kind::Module, six},
      {"block, six levels", kBlock + 0x48, FirstPopupAddressInBlockClick, Kind::Block, six},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    TTableInfo.is64bit = true;
    ResetAddressDialogState();
    shell.messages.clear();
    const std::uint64_t final = LayChain(c.base, c.offsets, kHeap);
    Put(final, LE(86, 4));
    TElem& e = Add(c.base);
    Chain(e, c.offsets);
    Show();
    ASSERT_TRUE(FillAddressDialog(1));
    // Makes sure that the chain resolves before its base is converted; without this a later wrong
    // value could come from the setup.
    ASSERT_EQ(AddressDialog.Value, "86");
    const std::size_t levels = c.offsets.size();
    // Rows from `first` on hold the levels in order, then the final address.
    auto expectChain = [&](std::size_t first) {
      // An absolute base shares its row with the first level, so the levels start at index 0. A
      // module or block base takes a row for itself and moves them down by one, to index 1.
      for (std::size_t k = 0; k < levels; ++k) {
        const std::size_t r = first + k;
        EXPECT_EQ(AddressDialog.Kinds[r], Kind::Pointer) << "row " << r + 1;
        // There may be no offset box on the last row. The offset of a level there is checked by
        // expectEntry, which reads it from the entry.
        if (r < kOffsetRows) {
          EXPECT_EQ(AddressDialog.Offsets[r], std::to_string(c.offsets[k])) << "row " << r + 1;
        }
      }
      // Six levels below a base row use all seven rows, so there is no row left with the final
      // address.
      if (first + levels < kAddressRows) {
        EXPECT_EQ(AddressDialog.Kinds[first + levels], Kind::Address);
      }
    };
    auto expectEntry = [&](bool inForm) {
      EXPECT_EQ(e.ModuleAddressing, inForm && c.form == Kind::Module);
      EXPECT_EQ(e.IsSize, inForm && c.form == Kind::Block);
      EXPECT_TRUE(e.IsPointer);
      // A failed ASSERT leaves just this lambda, not the test. It keeps the loop from comparing
      // offsets when the level count is already wrong.
      ASSERT_EQ(e.PointerLevel, levels);
      for (std::size_t k = 0; k < levels; ++k) EXPECT_EQ(e.Offset[static_cast<int>(k)], c.offsets[k]) << k;
      EXPECT_EQ(ReadElemValue(e, 0, false), "86");
    };

    c.click();
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_EQ(AddressDialog.Kinds[0], c.form);
    expectChain(1);
    LayoutAddressDialog();
    PreviewAddressDialog();
    EXPECT_EQ(AddressDialog.Value, "86");
    ASSERT_TRUE(ApplyAddressDialogToEntries());
    expectEntry(true);

    // And back to an absolute base: the first level is row 1 again.
    ASSERT_TRUE(FillAddressDialog(1));
    // The dialog was filled anew from the converted entry, so the way back starts from what the
    // apply stored and not from boxes left over from the first click.
    FirstPopupAddressClick();
    EXPECT_EQ(AddressDialog.Addresses[0], Hex12(c.base));
    expectChain(0);
    LayoutAddressDialog();
    PreviewAddressDialog();
    EXPECT_EQ(AddressDialog.Value, "86");
    ASSERT_TRUE(ApplyAddressDialogToEntries());
    expectEntry(false);
  }
}

// An entry in the block form stores the block's size and a distance, not which region it was. With
// two regions of 3000h, the address second + 0x10 becomes 10 and comes back as kBlock + 0x10,
// another place, which is why both directions give the message.
TEST_F(AddressDialogTest, ASharedBlockSizeConvertsWithTheFirstBlockAndSaysSo) {
  // A second region of the block's size, above the first.
  const std::uint64_t second = 0x50000000;
  // The region has to exist twice: as memory that can be read, and as a line in the maps text
  // below, from which blocks are found. Its line comes after the one for kBlock, which makes
  // kBlock the first match.
  mem.add(second, Bytes(kBlockSize, 0));
  std::ostringstream maps;
  maps << std::hex << kData << '-' << kData + kDataSize << " rw-p 00000000 00:00 0\n"
       << kBlock << '-' << kBlock + kBlockSize << " rw-p 00000000 00:00 0\n"
       << second << '-' << second + kBlockSize << " rw-p 00000000 00:00 0\n";
  UseMaps(maps.str());

  Add(second + 0x10);
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  FirstPopupAddressInBlockClick();
  EXPECT_EQ(AddressDialog.Kinds[0], Kind::Block);
  EXPECT_EQ(AddressDialog.Addresses[0], Hex12(0x10));
  EXPECT_EQ(shell.messages, std::vector<std::string>{"Another memory block has the same size."});
  // Back to an absolute address: the first block of that size is taken.
  shell.messages.clear();
  FirstPopupAddressClick();
  EXPECT_EQ(AddressDialog.Addresses[0], Hex12(kBlock + 0x10));
  EXPECT_EQ(shell.messages, std::vector<std::string>{"Another memory block has the same size."});
}

TEST_F(AddressDialogTest, AddressStepsAndTheAddedOffset) {
  // Addresses have eight digits in this table, so a step wraps at 32 bits: FFFFFFFF plus 1 gives
  // 00000000, and one step back returns to FFFFFFFF.
  TTableInfo.is64bit = false;
  Add(kData + 0x10);
  Show();
  ASSERT_TRUE(FillAddressDialog(1));
  AddressDialog.Addresses[0] = "FFFFFFFF";
  SpinAddressStep(1);
  EXPECT_EQ(AddressDialog.Addresses[0], "00000000");
  SpinAddressStep(-1);
  EXPECT_EQ(AddressDialog.Addresses[0], "FFFFFFFF");
  AddressDialog.Addresses[0] = "00001000";
  AddressDialog.Offsets[0] = "20h";
  // Adds the first offset box to the address: 1000 and 20h give 1020. Row 1 is a plain address
  // here, so that box is a step and not a chain level.
  BtnOffsetClick();
  EXPECT_EQ(AddressDialog.Addresses[0], "00001020");
  // The add text is remembered by the apply of a plain entry.
  ASSERT_TRUE(ApplyAddressDialogToEntries());
  EXPECT_EQ(Settings.AddressDialogText.str(), "20h");
  ASSERT_TRUE(FillAddressDialog(1));
  EXPECT_EQ(AddressDialog.Offsets[0], "20h");
}

TEST_F(AddressDialogTest, TypedTextSetsTheSize) {
  LoadEncodings();
  // Type and encoding are counted from 1 and lowered by one for the lists. With encoding 1, abcd
  // takes 4 bytes as type 10 and 5 as types 11 and 12, which add one unit. Encoding 3 takes two
  // bytes a unit: 8 for abcd, and 6 for ab as type 11.
  struct Case {
    int type;
    int encoding;
    const char* text;
    int size;
  } cases[] = {{10, 1, "abcd", 4}, {11, 1, "abcd", 5}, {12, 1, "abcd", 5}, {10, 3, "abcd", 8}, {11, 3, "ab", 6}};
  for (const Case& c : cases) {
    AddressDialog.Type = c.type - 1;
    AddressDialog.Encoding = c.encoding - 1;
    AddressDialog.Value = c.text;
    // Lowered in every round, so the true expected below comes from this call and not from the one
    // before.
    SizeFromValue = false;
    ASSERT_TRUE(SizeForValueText());
    EXPECT_EQ(AddressDialog.Size, c.size) << c.type << " " << c.encoding;
    EXPECT_TRUE(SizeFromValue);
  }
  // Index 3 is the 4-byte integer, whose size does not depend on the text, so the function
  // declines.
  AddressDialog.Type = 3;
  EXPECT_FALSE(SizeForValueText());
}

// Runs without the fixture, so it saves, replaces and restores LanTexts itself.
TEST(HotKeyText, ModifiersInTheirOrderAndKeyNames) {
  const std::vector<std::string> saved = LanTexts;
  LanTexts.assign(700, "");
  LanTexts[16] = "None";
  // The modifier bits are 1 for Alt, 2 for Ctrl and 4 for Shift, and 7 lists them in that order. A
  // key without a name is shown by its hexadecimal code: 42 becomes #2A.
  struct Case {
    std::uint8_t mods, key;
    const char* want;
  } cases[] = {{0, 0, "None"},        {7, 'A', "Alt-Ctrl-Shift-A"}, {2, 112, "Ctrl-F1"}, {4, 96, "Shift-N0"},
               {0, 42, "#2A"},        {1, 188, "Alt-<"},           {0, 254, "Clear"},   {0, 13, "Enter"}};
  for (const Case& c : cases) EXPECT_EQ(HotKeyToText(THotKey{c.mods, c.key}), c.want);
  LanTexts = saved;
}

}  // namespace
