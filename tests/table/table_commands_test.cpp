// The table's commands: sorting, the value filter, clearing, rounding.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "table/table_commands.h"
#include "table/table_grid.h"
#include "value_fixture.h"
#include "tests/support/scoped_ports.h"

namespace {

using CommandTest = TableTest;
using SortValueTest = ValueTest;

// Entries at 0x10, 0x20, ... identify themselves by their address.
std::uint64_t Id(int i) { return 0x10 * static_cast<std::uint64_t>(i + 1); }

TEST_F(CommandTest, SortsByDescriptionGroupAndAddress) {
  struct Entry {
    std::string desc;
    std::string group;  // "" none
    std::uint64_t realAddr = 0;
    bool module = false;
  };
  // Each maker fills only what its sort key reads, so entries equal in that key differ in nothing
  // but the address that identifies them.
  auto D = [](std::string d) { return Entry{std::move(d), "", 0, false}; };
  auto G = [](std::string g) { return Entry{"", std::move(g), 0, false}; };
  auto M = [](std::uint64_t real) { return Entry{"", "", real, true}; };
  auto Plain = [] { return Entry{"", "", 0, false}; };
  struct Case {
    std::string name;
    char key;
    bool is64;
    std::uint8_t language;
    std::vector<Entry> entries;
    std::vector<int> order;  // entry indices, top to bottom
  };
  // Code units decide, so capitals come before small letters: A is 0x41, Z 0x5A and a 0x61, which
  // gives Apple, Zebra, apple, mango. The two "beta" entries keep their order, 0 before 3, so
  // equal keys must not be swapped.
  const std::vector<Case> cases = {
      {"capital before small", 'd', true, 1, {D("apple"), D("Zebra"), D("mango"), D("Apple")}, {3, 1, 0, 2}},
      // U+FF21 comes after U+1F600 in UTF-8 bytes but before it in UTF-16 units.
      {"UTF-16 code units", 'd', true, 1, {D("\xEF\xBC\xA1"), D("\xF0\x9F\x98\x80"), D("z")}, {2, 1, 0}},
      {"group names, none first", 'g', true, 1, {G("beta"), G(""), G("Alpha"), G("beta")}, {1, 2, 0, 3}},
      {"addresses, resolved ones for module entries", 'a', true, 1, {M(0x400000), Plain(), M(0x5)}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    TTableInfo.is64bit = c.is64;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const Entry& en = c.entries[i];
      AddAt(Id(static_cast<int>(i)), en.group.empty() ? nullptr : Groups.AddGroup(en.group, false));
      TElem& e = *LastElem();
      e.Desc[0] = en.desc;
      // A module entry is sorted by RealAddr and a plain one by its own address. In the last case
      // the keys are 0x400000, 0x20 and 0x5, which gives the order 2, 1, 0; the stored addresses
      // 0x10, 0x20 and 0x30 would leave the order unchanged.
      e.ModuleAddressing = en.module;
      e.RealAddr = en.realAddr;
    }
    std::vector<TListElem*> nodes;
    // The node pointers are noted before the sort because sorting moves the items between the
    // nodes and not the nodes themselves. A TListElem pointer kept across a sort stays valid but
    // may hold a different entry afterwards.
    for (const auto& n : ElemList) nodes.push_back(n.get());
    SortTable(c.key);
    std::vector<std::uint64_t> want;
    for (int i : c.order) want.push_back(Id(i));
    EXPECT_EQ(Addresses(), want);
    EXPECT_TRUE(TTableInfo.WasChanged);
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(ElemList[i].get(), nodes[i]) << "nodes stay in place";
  }
}

TEST_F(CommandTest, SortUsesTheCurrentLanguageAndLeavesHiddenEntriesAlone) {
  GroupElem shown = Groups.AddGroup("shown", false);
  GroupElem other = Groups.AddGroup("other", false);
  const std::vector<std::pair<std::string, GroupElem>> entries = {
      {"c", shown}, {"a", other}, {"b", shown}, {"0", other}, {"a", shown}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    AddAt(Id(static_cast<int>(i)), entries[i].second);
    // Languages count from 1 and Desc from 0, so language 2 reads Desc[1]. With equal texts in
    // Desc[0], a sort by the wrong language would leave the order as it was and fail.
    LastElem()->Desc[0] = "same";
    LastElem()->Desc[1] = entries[i].first;
  }
  TTableInfo.Language = 2;
  TTableInfo.VisibleGroup = shown;
  // The shown entries occupy places 0, 2 and 4 and are sorted among just these: c, b, a becomes a,
  // b, c. Places 1 and 3 keep their hidden entries, although "0" would come first in a sort of the
  // whole table.
  SortTable('d');
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{Id(4), Id(1), Id(2), Id(3), Id(0)}));
}

TEST_F(CommandTest, AddressSortInA32BitTableComparesLowHalves) {
  // 0x1'00000200 is 0x200 to a 32-bit table, so it goes before 0x300 there;
  // a 64-bit table keeps 0x300 first.
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64);
    ResetTable();
    TTableInfo.is64bit = is64;
    AddAt(0x300);
    AddAt(0x100000200ull);
    SortTable('a');
    EXPECT_EQ(Addresses(), is64 ? (std::vector<std::uint64_t>{0x300, 0x100000200ull})
                                : (std::vector<std::uint64_t>{0x100000200ull, 0x300}));
  }
}

TEST_F(CommandTest, AnEmptyTableOrAnUnknownKeyChangesNothing) {
  // A sort with nothing to sort must not mark the table as changed, since that flag decides
  // whether removing entries asks the user first.
  SortTable('d');
  EXPECT_FALSE(TTableInfo.WasChanged);
  AddAt(0x20);
  AddAt(0x10);
  // Cleared after the entries are added, so that a flag found set below can come only from the
  // sort.
  TTableInfo.WasChanged = false;
  SortTable('x');
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{0x20, 0x10}));
  EXPECT_FALSE(TTableInfo.WasChanged);
}

TEST_F(SortValueTest, ValuesSortDescendingWithUnreadableEntriesLast) {
  const std::uint64_t bad = 0x90000000;  // mapped nowhere
  struct Case {
    std::string name;
    char key;
    std::vector<std::optional<std::int32_t>> values;  // nullopt: unreadable
    std::vector<int> order;
  };
  // Both keys sort downwards. As texts the first digits decide, so 10, 9, 7 becomes 9, 7, 10, and
  // 5, 30, 400 becomes 5, 400, 30. Unreadable entries go to the end under either key and keep
  // their order among themselves.
  const std::vector<Case> cases = {
      {"by value", 'v', {5, std::nullopt, 9, 7}, {2, 3, 0, 1}},
      {"unreadable ones first", 'v', {std::nullopt, std::nullopt, 3, 12}, {3, 2, 0, 1}},
      {"as text", 't', {10, 9, std::nullopt, 7}, {1, 3, 0, 2}},
      {"digits by code unit", 't', {5, 30, 400}, {0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElemList.clear();
    TableRows = TTableRows{};
    std::vector<std::uint64_t> where;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // The index is added for unreadable entries too, so each entry has an address of its own and
      // the resulting order can be told from the addresses alone.
      const std::uint64_t at = c.values[i] ? kData + 0x10 * i : bad + 0x10 * i;
      if (c.values[i]) Put(at, LE(static_cast<std::uint32_t>(*c.values[i]), 4));
      AddAt(at);
      where.push_back(at);
    }
    // Stale shown values must not decide the order: the sort reads again.
    for (auto& n : ElemList) n->item.LastValue = 0, n->item.ErrorFlag = false;
    // The command has to pause the timer exactly once and resume it again. The count is taken per
    // case, because the counters run on through the loop.
    const int pauses = timerShell.pauses;
    SortTableCommand(c.key);
    std::vector<std::uint64_t> want;
    for (int i : c.order) want.push_back(where[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Addresses(), want);
    EXPECT_EQ(timerShell.pauses, pauses + 1);
    EXPECT_EQ(timerShell.resumes, timerShell.pauses);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      const auto& v = c.values[static_cast<std::size_t>(c.order[i])];
      if (v) {
        // The value cells have to move along with the entries: row i + 1 shows the value of the
        // entry that now stands there, freshly read, and not the 0 planted above.
        EXPECT_EQ(TableCell(3, static_cast<int>(i + 1)), std::to_string(*v)) << "row " << i + 1;
      }
    }
  }
}

using SetValueTest = ValueTest;

TEST_F(SetValueTest, MarkedEntriesTakeTheValueAndOneMoreStepEach) {
  struct Case {
    std::string name;
    std::uint8_t type;
    std::string value, step;
    std::uint8_t digits;
    std::vector<std::string> written;  // by marked entry, in table order
  };
  // The step is counted over the marked entries and not over the rows: rows 1, 3 and 5 get 100,
  // 105 and 110. Texts gain decimals only from a fractional step, so 12 with 1.5 gives 12.00,
  // 13.50 and 15.00 while 12 with 2 gives 12, 14 and 16. A refused value leaves the 7 in all
  // three.
  const std::vector<Case> cases = {
      {"integers with a step", 4, "100", "5", 0, {"100", "105", "110"}},
      {"step zero", 4, "100", "0", 0, {"100", "100", "100"}},
      {"no step", 4, "100", "", 0, {"100", "100", "100"}},
      {"negative step", 4, "10", "-4", 0, {"10", "6", "2"}},
      {"a value too large for the type", 4, "99999999999", "1", 0, {"7", "7", "7"}},
      {"an empty value is refused", 4, "", "1", 0, {"7", "7", "7"}},
      {"texts with a fractional step", 10, "12", "1.5", 2, {"12.00", "13.50", "15.00"}},
      {"texts with a whole step", 10, "12", "2", 2, {"12", "14", "16"}},
      {"texts without a step", 10, "hello", "", 2, {"hello", "hello", "hello"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElemList.clear();
    TableRows = TTableRows{};
    Settings.DecimalDigits = c.digits;
    // Five entries; rows 1, 3 and 5 marked, 2 and 4 keep their 7.
    for (std::uint64_t i = 0; i < 5; ++i) {
      // The entries lie 0x40 bytes apart, so that the longest text written here, with its closing
      // zero, does not reach the next entry.
      const std::uint64_t at = kData + 0x40 * i;
      Put(at, c.type == 10 ? Bytes{'7', 0} : LE(7, 4));
      AddElem(false, at, "", "", c.type, false, 1, c.type == 10 ? 1 : 0, false, false, "", "", nullptr, false, 0,
              false, 0, false, "");
    }
    UnselectAllRows();
    for (int row : {1, 3, 5}) MarkRow(row);
    // A range of 0 to 0 names no rows, so the marks decide which entries are written. The float
    // tests pass a real range, such as 1 to 3, instead.
    SetSelectedValues(0, 0, c.value, c.step, TInputBase::Decimal);
    std::vector<std::string> got, untouched;
    int row = 0;
    for (auto& node : ElemList) {
      // Advanced before it is used, so it counts from 1 as MarkRow does and the odd rows are the
      // marked ones.
      ++row;
      TElem& e = node->item;
      (row % 2 ? got : untouched).push_back(ReadElemValue(e, 0, false));
    }
    EXPECT_EQ(got, c.written);
    EXPECT_EQ(untouched, (std::vector<std::string>{"7", "7"}));
  }
  EXPECT_EQ(timerShell.pauses, timerShell.resumes);
  // One call for each of the nine cases, and the refused ones pause the timer as well.
  EXPECT_GE(timerShell.pauses, 9);
}

TEST_F(SetValueTest, FloatEntriesStepInTheirOwnForm) {
  for (std::uint64_t i = 0; i < 3; ++i)
    AddElem(false, kData + 0x10 * i, "", "", 8, false, 1, 0, false, false, "", "", nullptr, false, 0, false, 0, false, "");
  // The entries get 1.5, 1.75 and 2.0, numbers a binary float holds exactly, so rounding plays no
  // part in the comparison.
  SetSelectedValues(1, 3, "1.5", "0.25", TInputBase::Decimal);
  for (std::uint64_t i = 0; i < 3; ++i) {
    double d = 0;
    const Bytes b = Get(kData + 0x10 * i, 8);
    // Copied byte by byte because the buffer is not a double; reading it through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&d, b.data(), 8);
    EXPECT_DOUBLE_EQ(d, 1.5 + 0.25 * static_cast<double>(i)) << "entry " << i;
  }
}

// A step that would take a float entry past its largest value writes
// nothing: a 4- or 8-byte float would hold infinity, a 6-byte real would
// keep its last value unsaid.
TEST_F(SetValueTest, AFloatStepPastTheLargestValueIsRefused) {
  // In each case the first entry could take its value, and only the second goes too far: 3.3e38 +
  // 1e38 = 4.3e38 exceeds the 4-byte limit of about 3.4e38, and 1.7e38 + 1e37 = 1.8e38 exceeds the
  // 6-byte limit of about 1.7e38. In the last two cases the step alone is already too large.
  struct Case {
    std::uint8_t type;
    const char *value, *step;
  } cases[] = {{6, "3.3e38", "1e38"}, {7, "1.7e38", "1e37"}, {8, "1.7e308", "1e308"}, {6, "1", "1e39"},
               {7, "1", "1e39"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " " + c.value + " step " + c.step);
    ElemList.clear();
    TableRows = TTableRows{};
    for (std::uint64_t i = 0; i < 2; ++i) {
      // A known filling in all 8 bytes shows a write of any length. It has to be intact in the
      // first entry too, so the whole range must be checked before anything is written.
      Put(kData + 0x10 * i, LE(0x5A5A5A5A5A5A5A5Aull, 8));
      AddElem(false, kData + 0x10 * i, "", "", c.type, false, 1, 0, false, false, "", "", nullptr, false, 0, false, 0,
              false, "");
    }
    const std::string refusal = SetSelectedValues(1, 2, c.value, c.step, TInputBase::Decimal);
    EXPECT_NE(refusal.find("past the largest value"), std::string::npos) << refusal;
    for (std::uint64_t i = 0; i < 2; ++i) EXPECT_EQ(Get(kData + 0x10 * i, 8), LE(0x5A5A5A5A5A5A5A5Aull, 8));
  }
}

// Integer and float entries marked together: the topmost entry that the
// stepped value would take out of its type's range is named, and a refusal
// in any entry writes nothing in any entry.
TEST_F(SetValueTest, MixedIntegerAndFloatStepsRefuseAsAWhole) {
  // Short names for the type ids, so that the tables below show the order of integers and floats.
  // The digit is the size in bytes.
  constexpr std::uint8_t i1 = 1, i2 = 2, i4 = 4, i8 = 5, f4 = 6, f6 = 7, f8 = 8;
  struct Case {
    std::string name;
    std::vector<std::uint8_t> types;  // table order, all in scope
    std::string value, step;
    std::string refusal;  // a part of the text shown; "" none: everything is written
    std::vector<std::string> written;
  };
  // Row n would get value + (n - 1) * step. With 250 and 5, row 2 gets 255, which still fits one
  // byte, row 3 would get 260 and row 4 265; with one-byte entries in rows 2 to 4 the text
  // therefore names 260. For 1 + 2 * 1e19 in an 8-byte integer the text says "a value" instead of
  // a figure.
  const std::string to = "would take an entry to ";
  // The refusal names the type of the topmost float that fails, not its value. With 1 and 1.5e38,
  // rows 2 and 3 would get about 1.5e38 and 3e38, which a 4-byte float holds, and only the 4.5e38
  // of row 4 is too large. With a step of 1e39 an 8-byte float passes and a smaller one below it
  // fails.
  const std::string past = "would take an entry past the largest value of the ";
  const std::vector<Case> cases = {
      {"all taken", {i1, f4, i2, f8}, "10", "5", "", {"10", "15", "20", "25"}},
      {"the last entry refused", {f8, i2, f4, i1}, "250", "5", to + "265 outside the range of the 1-byte", {}},
      {"an integer refused between floats", {f4, f8, i1, f4}, "250", "5", to + "260 outside the range of the 1-byte",
       {}},
      {"the topmost refused integer named", {f8, i1, i1, i1}, "250", "5", to + "260 outside", {}},
      {"an 8-byte integer refused", {i8, f8, i8}, "1", "1e19", to + "a value outside the range of the 8-byte", {}},
      {"a float refused after an integer", {i4, f4}, "250", "1e39", past + "4-byte float", {}},
      {"a float refused between integers", {i4, f8, f4, i2}, "1", "1e39", past + "4-byte float", {}},
      {"the topmost refused float named", {f8, f6, f4}, "1", "1e39", past + "6-byte float", {}},
      {"a float refused only by the sum", {i4, f4, f4, f4}, "1", "1.5e38", past + "4-byte float", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElemList.clear();
    TableRows = TTableRows{};
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      Put(kData + 0x10 * i, LE(0x5A5A5A5A5A5A5A5Aull, 8));
      AddElem(false, kData + 0x10 * i, "", "", c.types[i], false, 1, 0, false, false, "", "", nullptr, false, 0,
              false, 0, false, "");
    }
    const std::string refusal =
        SetSelectedValues(1, static_cast<int>(c.types.size()), c.value, c.step, TInputBase::Decimal);
    // An empty text means that everything was written. The step then runs on across the types: 10,
    // 15, 20 and 25 for two integers and two floats in turn.
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "");
      std::vector<std::string> got;
      for (auto& node : ElemList) got.push_back(ReadElemValue(node->item, 0, false));
      EXPECT_EQ(got, c.written);
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      for (std::size_t i = 0; i < c.types.size(); ++i)
        EXPECT_EQ(Get(kData + 0x10 * i, 8), LE(0x5A5A5A5A5A5A5A5Aull, 8)) << "row " << i + 1;
    }
  }
}

using FilterTest = ValueTest;

// Each entry's value as the grid would show it decides: integers (shown
// without decimals) compare with the filter cut before a "." that only
// zeros follow, texts with the filter as typed.
TEST_F(FilterTest, FilterKeepsTheEntriesShowingTheValue) {
  struct Entry {
    std::uint8_t type;  // base type id: integers 1, 2, 4, texts 10
    std::string value;  // the integer or the text
  };
  struct Case {
    std::string filter;
    std::vector<Entry> entries;
    std::vector<int> kept;
  };
  // For integers "5.000" and "5." are cut to "5", while "5.10" stays whole because a 1 follows the
  // point, so no integer matches it. Texts are compared as typed, which is why "5.1" does not
  // match "5.10" and "7.0" does not match "7". The last case keeps nothing and empties the table.
  const std::vector<Case> cases = {
      {"5.000", {{4, "5"}, {10, "5.000"}, {10, "5"}, {1, "6"}, {10, "5.000"}}, {0, 1, 4}},
      {"5.10", {{4, "5"}, {10, "5.10"}, {10, "5.1"}}, {1}},
      {"5.", {{2, "5"}, {10, "5."}, {10, "5"}}, {0, 1}},
      {"7", {{4, "5"}, {10, "7.0"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ResetTable();
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const Entry& en = c.entries[i];
      const std::uint64_t at = kData + 0x20 * i;
      if (en.type == 10) {
        Bytes text(en.value.begin(), en.value.end());
        text.push_back(0);
        Put(at, text);
      } else {
        Put(at, LE(static_cast<std::uint64_t>(std::stoll(en.value)), TypeSize[en.type]));
      }
      // A text entry has to be given its length, here without the closing zero; an integer passes
      // 0 because its type fixes the size.
      AddElem(false, at, "", "", en.type, false, 1, en.type == 10 ? static_cast<std::uint16_t>(en.value.size()) : 0,
              false, false, "", "", nullptr, false, 0, false, 0, false, "");
    }
    // Stale cells must not decide.
    for (std::size_t i = 0; i < c.entries.size(); ++i) SetTableCell(3, static_cast<int>(i + 1), c.filter);
    // Marked as saved, so the filter removes entries without asking, and a flag found set
    // afterwards comes from the filter itself.
    TTableInfo.WasChanged = false;
    FilterTableByValue(c.filter);
    std::vector<std::uint64_t> want;
    for (int i : c.kept) want.push_back(kData + 0x20 * static_cast<std::uint64_t>(i));
    EXPECT_EQ(Addresses(), want);
    // An emptied table starts over with a fresh header.
    EXPECT_EQ(TTableInfo.WasChanged, !want.empty());
  }
}

TEST_F(FilterTest, FilterLeavesHiddenEntriesAlone) {
  GroupElem shown = Groups.AddGroup("shown", false);
  Put(kData, LE(1, 4));
  Put(kData + 0x10, LE(1, 4));
  Put(kData + 0x20, LE(2, 4));
  AddAt(kData, shown);
  AddAt(kData + 0x10, nullptr);
  AddAt(kData + 0x20, shown);
  // The entry at kData + 0x10 holds 1 and would not pass the filter, but it is outside the visible
  // group and has to stay. The one at kData holds 1 as well, is shown, and goes.
  TTableInfo.VisibleGroup = shown;
  TTableInfo.WasChanged = false;  // saved: nothing to ask
  FilterTableByValue("2");
  EXPECT_EQ(Addresses(), (std::vector<std::uint64_t>{kData + 0x10, kData + 0x20}));
}

TEST_F(CommandTest, ClearReleasesTheAddressDialogAndEmptiesTheTable) {
  // Notes how many entries exist at the moment of the call. Two means that the dialog was released
  // while the entries were still there; 0 would mean that it could still refer to an entry already
  // removed.
  struct UnfixView : CountingView {
    std::vector<std::size_t> entriesAtUnfix;
    void UnfixAddressDialog() override { entriesAtUnfix.push_back(ElemList.size()); }
  } unfixView;
  testsupport::ScopedTableView unfixViewGuard(&unfixView);
  GroupElem g = Groups.AddGroup("g", false);
  AddAt(0x10, g);
  AddAt(0x20);
  TTableInfo.VisibleGroup = g;
  TTableInfo.WasChanged = false;  // saved: nothing to ask
  ClearTable();
  EXPECT_TRUE(ElemList.empty()) << "hidden entries go too";
  EXPECT_EQ(unfixView.entriesAtUnfix, std::vector<std::size_t>{2}) << "released before the entries go";
  // unfixView ends with this test body, so the fixture's own view is put back before anything
  // later calls through the port.
  InstallTableView(&view);
}

// Unsaved entries go only when the user says so, and the question says how
// many of how many; a saved table, or a command that removes nothing, asks
// nothing.
TEST_F(FilterTest, ClearAndFilterAskBeforeRemovingUnsavedEntries) {
  struct Case {
    bool clear;  // else the filter "2"
    bool changed;
    bool answer;
    const char* question;  // empty: none asked
    std::size_t left;
  };
  const Case cases[] = {
      {false, true, false, "Remove 5 of 7 entries?", 7}, {false, true, true, "Remove 5 of 7 entries?", 2},
      {false, false, false, "", 2},                      {true, true, false, "Remove 7 of 7 entries?", 7},
      {true, true, true, "Remove 7 of 7 entries?", 0},   {true, false, false, "", 0},
  };
  // Takes the place of the fixture's shell, records the questions asked and replies from a queue,
  // so no case waits for a user.
  QueuedShell asking;
  testsupport::ScopedShellSide askingGuard(&asking);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.clear ? "clear " : "filter ") << c.changed << c.answer);
    ResetTable();
    for (int i = 0; i < 7; ++i) {
      // Entries 2 and 5 hold 2 and the other five hold 1. The filter "2" therefore removes 5 of 7,
      // and clearing removes 7 of 7.
      Put(kData + 0x10u * static_cast<unsigned>(i), LE(i == 2 || i == 5 ? 2 : 1, 4));
      AddAt(kData + 0x10u * static_cast<unsigned>(i));
    }
    TTableInfo.WasChanged = c.changed;
    asking.questions.clear();
    // An answer is queued even where no question is expected. Assigning a new list drops one left
    // unused by the case before, which would otherwise reply in its place.
    asking.answers = {c.answer};
    if (c.clear) ClearTable();
    else FilterTableByValue("2");
    EXPECT_EQ(asking.questions, c.question[0] ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    EXPECT_EQ(ElemCount(), c.left);
    // Seven entries left means that the user declined. The filter marks what it is about to
    // remove, and row 2 holds 1 and is among those; marks left behind would make a later command
    // on marked rows hit entries the user chose to keep.
    if (c.left == 7) {
      EXPECT_TRUE(TTableInfo.WasChanged) << "kept entries are still unsaved";
      EXPECT_FALSE(IsRowMarked(2)) << "the filter's marks are gone when the user keeps the entries";
    }
  }
  // Nothing to remove: the filter asks nothing.
  ResetTable();
  Put(kData, LE(2, 4));
  AddAt(kData);
  TTableInfo.WasChanged = true;
  asking.questions.clear();
  FilterTableByValue("2");
  EXPECT_TRUE(asking.questions.empty());
  EXPECT_EQ(ElemCount(), 1u);
  InstallShellSide(&shell);
}

TEST(RoundToIntTest, HalvesGoAwayFromZero) {
  // Values beyond the range of 32 bits go to the nearest limit, since converting such a double
  // directly is undefined in C++. -0.49 lies nearer to 0 than to -1 and so gives 0.
  const std::vector<std::pair<double, std::int32_t>> cases = {
      {2.5, 3}, {-2.5, -3}, {2.4, 2}, {-2.4, -2}, {0.5, 1}, {-0.49, 0}, {1e12, INT_MAX}, {-1e12, INT_MIN}};
  for (auto [x, want] : cases) EXPECT_EQ(RoundToInt(x), want) << x;
}

TEST(CompareUtf16Test, OrdersByCodeUnitsNotBytes) {
  struct Case {
    std::string a, b;
    int want;
  };
  // The results have to be exactly -1, 0 or 1, and a text comes after its own beginning. Only the
  // surrogate case tells the two orders apart: its first unit 0xD83D is below 0xFF21, while its
  // first byte F0 is above EF.
  const std::vector<Case> cases = {
      {"Z", "a", -1}, {"a", "a", 0}, {"ab", "a", 1},
      {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", 1},  // U+FF21 after a surrogate pair
      {"\xC3\xA9", "\xE2\x82\xAC", -1},          // U+00E9 before U+20AC
  };
  for (const Case& c : cases) EXPECT_EQ(CompareUtf16(c.a, c.b), c.want) << c.a << " / " << c.b;
}

}  // namespace
