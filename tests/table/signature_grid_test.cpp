// The signature grid without a window: numbers and masks as the grid reads
// them, the list into the grid and back, the editor's fields and its OK, row
// deletion, and the rescan over the live test target.
#include "table/signature_grid.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/build_width.h"
#include "core/file_target.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "table/table_info.h"
#include "table/table_text.h"
#include "table_fixture.h"
#include "tests/support/live_target.h"
#include "tests/support/temp_dir.h"

namespace {

class SignatureGridTest : public TableTest {
 protected:
  // Runs after the base fixture's own set-up and replaces the interface texts, so a test that
  // compares a caption sees a string fixed here and not one from a loaded language.
  void SetUp() override {
    TableTest::SetUp();
    // Indexes 0 to 699 all exist but are blank; only 648 gets a text. A caption read from any
    // other index would therefore come out empty and fail the comparison.
    LanTexts.assign(700, std::string());
    LanTexts[648] = "Add signature";
  }
  void TearDown() override {
    // The texts are global and would reach the next test, so they are emptied before the base
    // fixture tears down its own state.
    LanTexts.clear();
    TableTest::TearDown();
  }
  // A grid of n rows named "s1".."sn", each found at 0x1000 * i.
  static TSignatureGrid gridOf(int n) {
    TSignatureGrid g;
    for (int i = 1; i <= n; ++i) {
      // Each row is made the way a user makes one, through the editor's fields and OK. EditLine
      // stays at its default, which appends a row instead of replacing one.
      TSignatureEditorFields f;
      f.Name = "s" + std::to_string(i);
      f.HEXSequence = "90 90";
      f.Areas = AreasOfMask(0x0F);
      // EXPECT and not ASSERT: the fatal macros return without a value, so they do not compile in
      // a function that returns a grid.
      EXPECT_EQ(SignatureEditorOk(g, f), SignatureOkResult::kWritten);
      // The editor's fields carry no address, so the cell is filled directly. Row 3 gets 0x3000,
      // which is "000000003000" in a 64-bit build and "00003000" in a 32-bit one; tests compare
      // against the same call and not against a literal.
      g.Cell(kSigColAddress, i) = SignatureAddressText(0x1000u * static_cast<unsigned>(i), true);
    }
    return g;
  }
  // Starts at row 1 because row 0 is the header. It is bounded by DataRows(), so an empty grid
  // gives an empty list although its blank row still exists.
  static std::vector<std::string> names(const TSignatureGrid& g) {
    std::vector<std::string> out;
    for (int row = 1; row <= g.DataRows(); ++row) out.push_back(g.Cell(kSigColName, row));
    return out;
  }
  // Everything but the name and the pattern keeps the defaults of the fields. The round-trip test
  // relies on this when it expects a size of 1024 for a row whose size it did not set.
  static TSignatureEditorFields filled(const std::string& name, const std::string& pattern) {
    TSignatureEditorFields f;
    f.Name = name;
    f.HEXSequence = pattern;
    return f;
  }
};

// Blanks in front are skipped, "$" or "0x" switches to hexadecimal, and reading stops at the first
// character that is no digit. So "1A" gives 1 while "$1A" gives 1 * 16 + 10 = 26. Without digits
// the result is 0, which is also what "-16" gives, since the sign is not part of the number.
TEST(SignatureNumbers, LeadingNumberReadsAsFarAsItCan) {
  struct Case {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"", 0},          {"16", 16},        {"  42", 42},       {"1A", 1},
      {"$1A", 26},      {"0x1A", 26},      {"0X1a", 26},       {"$", 0},
      {"0x", 0},        {"-16", 0},        {"abc", 0},         {"12 34", 12},
      {"007", 7},       {"1048576", 1048576},
      // An overflow keeps the digits read before it.
      {"184467440737095516159", 18446744073709551615ull},
      {"$FFFFFFFFFFFFFFFF1", 0xFFFFFFFFFFFFFFFFull},
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
  // Here the digits are hexadecimal without a prefix: "1A" is 26, " ffG" skips the blank and stops
  // at the G with 0xFF, and "x1" stops at once and gives 0.
  EXPECT_EQ(LeadingHexNumber("1A"), 0x1Au);
  EXPECT_EQ(LeadingHexNumber(" ffG"), 0xFFu);
  EXPECT_EQ(LeadingHexNumber("x1"), 0u);
}

// Area i of the array is bit i of the mask, so areas 0 and 3 give 1 + 8 = 0x09. Changing the order
// would change the meaning of the digits in the grid's regions column, which hold this mask.
TEST(SignatureNumbers, RegionMaskBitsInOrder) {
  struct Case {
    TSignatureAreas areas;
    std::uint8_t mask;
  } cases[] = {
      {{true, true, true, true, true, true, true, true}, 0xFF},
      {{true, false, false, true, false, false, false, false}, 0x09},  // data writable, code read-only
      {{false, false, false, false, false, false, false, false}, 0x00},
      {{false, true, false, false, false, false, false, false}, 0x02},
      {{false, false, false, false, false, false, false, true}, 0x80},  // hidden
      {{false, false, false, false, true, true, true, false}, 0x70},    // shared, system, guarded
  };
  // Both directions are compared with a fixed mask. A mere round trip would also pass if both
  // functions had the bits reversed.
  for (const Case& c : cases) {
    EXPECT_EQ(RegionMask(c.areas), c.mask);
    // The cast makes a failure print the mask as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(AreasOfMask(c.mask), c.areas) << int(c.mask);
  }
}

// The flag asks for the wide form, 12 digits in a 64-bit build and 8 in a 32-bit one. The width is
// a minimum that zeros fill up: 0x7FFA12345678 keeps its 12 digits even when the narrow form is
// asked for.
TEST(SignatureNumbers, FoundAddressDigitsFollowTheTableWidth) {
  EXPECT_EQ(SignatureAddressText(0x401000, false), "00401000");
  EXPECT_EQ(SignatureAddressText(0x7FFA12345678, false), "7FFA12345678") << "never cut";
  // The 32-bit program shows 8 digits whatever the table says.
  EXPECT_EQ(SignatureAddressText(0x401000, true), kBuild64 ? "000000401000" : "00401000");
  EXPECT_EQ(SignatureAddressText(0xABCDEF, true), kBuild64 ? "000000ABCDEF" : "00ABCDEF");
}

// The offset column as typed: a leading "-" makes it a backward offset, the
// rest is read as far as it is a number.
TEST_F(SignatureGridTest, OffsetColumnAsTyped) {
  // The sign counts only as the very first character. "- 0x10" is backward by 16, because the rest
  // may start with a blank, but " -5" starts with a blank itself, so it is read as a plain number
  // that stops at the sign and gives 0.
  struct Case {
    const char* text;
    bool minus;
    std::uint64_t offset;
  } cases[] = {
      {"-16", true, 16}, {"1A", false, 1},   {"$1A", false, 26}, {"", false, 0},
      {"- 0x10", true, 16}, {"16abc", false, 16}, {"-", true, 0}, {" -5", false, 0},
  };
  for (const Case& c : cases) {
    TSignatureGrid g = gridOf(1);
    g.Cell(kSigColOffset, 1) = c.text;
    // The record holds the offset as a flag and an unsigned distance, not as a signed number. That
    // is why "-" alone can come back as a backward offset of 0.
    GridToSignatures(g, true);
    ASSERT_EQ(TTableInfo.SignatureList.size(), 1u);
    EXPECT_EQ(TTableInfo.SignatureList[0].IsMinusOffset, c.minus) << '"' << c.text << '"';
    EXPECT_EQ(TTableInfo.SignatureList[0].Offset, c.offset) << '"' << c.text << '"';
  }
}

TEST_F(SignatureGridTest, ListToGridAndBackKeepsEveryField) {
  TTableInfo.is64bit = true;
  tSignature a;
  a.Name = "Player";
  a.NameLower = "player";
  a.HEXSequence = "8B 0D ?? ?? 00 00";
  a.Addr = 0x7FF612340000ull;
  a.Offset = 32;
  a.IsMinusOffset = true;
  a.Size = 4096;
  a.Auto = false;
  a.StaticAddressOnly = true;
  a.ModuleName = "Game.exe";
  a.ModuleNameLower = "game.exe";
  a.Emulator = true;
  a.UseInBlock = true;
  a.AreaDataWritable = false;
  a.AreaCodeReadOnly = true;
  a.AreaShared = false;
  a.AreaSystem = false;
  a.AreaGuarded = true;
  a.AreaHidden = true;
  // Regions repeats the area flags as one mask and has to agree with them. Bits 1 and 2 keep their
  // defaults, which are on, and bits 3, 6 and 7 are on from above: 2 + 4 + 8 + 64 + 128 = 0xCE,
  // the "CE" expected in the row below.
  a.Regions = SignatureAreaMask(a);
  tSignature b;
  b.Name = "Ammo";
  b.NameLower = "ammo";
  b.HEXSequence = "FF";
  // The second record covers the values shown as blanks: an offset of 0 means none and an address
  // of 0 means not found, and neither may appear as a zero in its cell.
  b.Size = 0;
  b.Offset = 0;
  b.Regions = SignatureAreaMask(b);
  TTableInfo.SignatureList = {a, b};

  TSignatureGrid g;
  SignaturesToGrid(g);
  ASSERT_EQ(g.DataRows(), 2);
  EXPECT_FALSE(g.IsEmpty());
  EXPECT_EQ(g.DefaultRowHeight, 16);
  const TSignatureGrid::Row want = {"", "Player", "7FF612340000", "4096", "8B 0D ?? ?? 00 00", "-32", "CE", "X",
                                    "Game.exe", "X"};
  EXPECT_EQ(g.Rows[1], want);
  EXPECT_EQ(g.Cell(kSigColAddress, 2), "") << "not found";
  EXPECT_EQ(g.Cell(kSigColOffset, 2), "") << "no offset";
  EXPECT_EQ(g.Cell(kSigColAuto, 2), "X");

  // The list that filled the grid is still there, so its two records are written over and not
  // built anew. Fields with a column have to survive being printed and read back; UseInBlock has
  // none and survives only through that reuse.
  GridToSignatures(g, true);
  ASSERT_EQ(TTableInfo.SignatureList.size(), 2u);
  const tSignature& r = TTableInfo.SignatureList[0];
  EXPECT_EQ(r.Name, a.Name);
  EXPECT_EQ(r.NameLower, a.NameLower);
  EXPECT_EQ(r.HEXSequence, a.HEXSequence);
  EXPECT_EQ(r.Addr, a.Addr);
  EXPECT_EQ(r.Offset, a.Offset);
  EXPECT_EQ(r.IsMinusOffset, a.IsMinusOffset);
  EXPECT_EQ(r.Size, a.Size);
  EXPECT_EQ(r.Auto, a.Auto);
  EXPECT_EQ(r.StaticAddressOnly, a.StaticAddressOnly);
  EXPECT_EQ(r.ModuleName, a.ModuleName);
  EXPECT_EQ(r.ModuleNameLower, a.ModuleNameLower);
  EXPECT_EQ(r.Emulator, a.Emulator);
  EXPECT_EQ(r.UseInBlock, a.UseInBlock) << "the reused record keeps it";
  EXPECT_EQ(r.Regions, a.Regions);
  EXPECT_EQ(SignatureAreaMask(r), SignatureAreaMask(a));
  EXPECT_EQ(TTableInfo.SignatureList[1].Name, "Ammo");
  EXPECT_EQ(SignatureAreaMask(TTableInfo.SignatureList[1]), SignatureAreaMask(b));

  // Without addresses every signature is to be found again.
  GridToSignatures(g, false);
  EXPECT_EQ(TTableInfo.SignatureList[0].Addr, 0u);
  EXPECT_TRUE(TTableInfo.SignatureList[0].UseInBlock);

  // A grid longer than the list appends zeroed records; a shorter one drops the rest.
  TSignatureEditorFields f = filled("Third", "01 02");
  // EditLine is still 0 here, so OK appends a third row instead of replacing one. The list knows
  // nothing of it until GridToSignatures runs.
  ASSERT_EQ(SignatureEditorOk(g, f), SignatureOkResult::kWritten);
  GridToSignatures(g, true);
  ASSERT_EQ(TTableInfo.SignatureList.size(), 3u);
  EXPECT_FALSE(TTableInfo.SignatureList[2].UseInBlock);
  EXPECT_EQ(TTableInfo.SignatureList[2].Size, 1024u);
  // With row 1 gone the list has to shrink from 3 to 2 records and follow the order of the grid,
  // first Ammo, then Third.
  g.SelectionTop = 1;
  ASSERT_TRUE(DeleteSignatureRow(g));
  GridToSignatures(g, true);
  ASSERT_EQ(TTableInfo.SignatureList.size(), 2u);
  EXPECT_EQ(TTableInfo.SignatureList[0].Name, "Ammo");
  EXPECT_EQ(TTableInfo.SignatureList[1].Name, "Third");
}

TEST_F(SignatureGridTest, EmptyStateAndRefill) {
  TSignatureGrid g = gridOf(3);
  // A selection is set so that the refill has something to reset. Kept at 2, it would point past
  // the end of the emptied grid, whose last row is row 1.
  g.SelectionTop = 2;
  TTableInfo.SignatureList.clear();
  SignaturesToGrid(g);
  EXPECT_TRUE(g.IsEmpty());
  // An empty grid still has row 1, so RowCount() is 2 while DataRows() is 0. Signatures have to be
  // counted with DataRows().
  EXPECT_EQ(g.RowCount(), 2) << "header and one blank row";
  EXPECT_EQ(g.DataRows(), 0);
  EXPECT_EQ(g.SelectionTop, -1);
  EXPECT_EQ(g.Rows[1], TSignatureGrid::Row{});

  // A table with one signature shows exactly one row, whatever was shown before.
  g = gridOf(3);
  tSignature s;
  s.Name = "one";
  s.HEXSequence = "AA";
  TTableInfo.SignatureList = {s};
  SignaturesToGrid(g);
  EXPECT_EQ(g.DataRows(), 1);
  EXPECT_EQ(names(g), std::vector<std::string>{"one"});

  // Nothing to edit or delete in an empty grid, even with a row selected.
  ClearSignatureGrid(g);
  // Row 1 exists even now, as the blank row, so this selection is within range. Checking the index
  // is not enough to refuse the two commands; the grid has to be known as empty.
  g.SelectionTop = 1;
  TSignatureEditorFields f;
  EXPECT_FALSE(EditSignature(g, f));
  EXPECT_FALSE(DeleteSignatureRow(g));
  // The first new row fills it.
  f = filled("first", "90");
  int row = 0;
  // The optional last argument receives the row that was written. It is 1 and not 2, because the
  // new signature takes the place of the blank row instead of going below it.
  ASSERT_EQ(SignatureEditorOk(g, f, &row), SignatureOkResult::kWritten);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(g.DataRows(), 1);
  EXPECT_EQ(g.DefaultRowHeight, 16);
}

TEST_F(SignatureGridTest, DeletingRows) {
  TSignatureGrid g = gridOf(4);
  g.SelectionTop = 2;
  ASSERT_TRUE(DeleteSignatureRow(g));
  EXPECT_EQ(names(g), (std::vector<std::string>{"s1", "s3", "s4"}));
  EXPECT_EQ(g.Cell(kSigColAddress, 2), SignatureAddressText(0x3000, true)) << "whole rows move up";

  g.SelectionTop = -1;
  EXPECT_FALSE(DeleteSignatureRow(g)) << "no selection";
  g.SelectionTop = 0;
  EXPECT_FALSE(DeleteSignatureRow(g)) << "the header";
  EXPECT_EQ(g.DataRows(), 3);

  // The only row deleted, then OK: the table has no signatures.
  g = gridOf(1);
  // The list gets one signature first, so that the empty list at the end is the work of the second
  // GridToSignatures and not the state the test began with.
  GridToSignatures(g, true);
  ASSERT_EQ(TTableInfo.SignatureList.size(), 1u);
  g.SelectionTop = 1;
  ASSERT_TRUE(DeleteSignatureRow(g));
  EXPECT_TRUE(g.IsEmpty());
  GridToSignatures(g, true);
  EXPECT_TRUE(TTableInfo.SignatureList.empty());
}

TEST_F(SignatureGridTest, NewRowStartsFromTheOptions) {
  // The masks differ in what they leave out: 0x3F has all areas but guarded and hidden, 0xC0 has
  // just those two, and 0x09 has writable data and read-only code. A setting read into the wrong
  // area shows up in at least one of them.
  struct Case {
    std::uint8_t staticOnly;
    std::uint8_t mask;
  } cases[] = {{0, 0x3F}, {1, 0x09}, {0, 0xC0}};
  for (const Case& c : cases) {
    Settings.StaticAddressOnly = c.staticOnly;
    const TSignatureAreas a = AreasOfMask(c.mask);
    Settings.AreaDataWritable = a[0];
    Settings.AreaDataReadOnly = a[1];
    Settings.AreaCodeWritable = a[2];
    Settings.AreaCodeReadOnly = a[3];
    Settings.AreaShared = a[4];
    Settings.AreaSystem = a[5];
    Settings.AreaGuarded = a[6];
    Settings.AreaHidden = a[7];
    // The fields are filled with leftovers of an earlier edit. On fresh fields the checks below
    // could pass on defaults alone, without NewSignature resetting anything.
    TSignatureEditorFields f;
    f.Name = "old";
    f.Offset = "-8";
    f.Auto = false;
    f.Size = 5;
    f.EditLine = 7;
    f.Emulator = true;
    NewSignature(f);
    EXPECT_EQ(f.Caption, "Add signature");
    EXPECT_EQ(f.Name, "");
    EXPECT_EQ(f.Offset, "-8") << "the offset keeps what it had";
    EXPECT_TRUE(f.Auto);
    EXPECT_EQ(f.Size, 1024);
    // 0 is what marks a new row. Left at 7, OK would take the fields for an edit of row 7 instead
    // of adding a signature.
    EXPECT_EQ(f.EditLine, 0u);
    EXPECT_FALSE(f.Emulator);
    EXPECT_EQ(f.StaticAddressOnly, c.staticOnly != 0);
    EXPECT_EQ(RegionMask(f.Areas), c.mask);
  }
}

TEST_F(SignatureGridTest, EditingARowClearsItsAddress) {
  TSignatureGrid g = gridOf(3);
  g.Cell(kSigColEmulator, 2) = "X";
  g.Cell(kSigColOffset, 2) = "-16";
  g.Cell(kSigColSize, 2) = "2000000";  // beyond the spin box
  g.Cell(kSigColRegions, 2) = "09";
  g.SelectionTop = 2;
  TSignatureEditorFields f;
  f.Caption = "kept";
  ASSERT_TRUE(EditSignature(g, f));
  // EditSignature does not touch the caption, unlike NewSignature, so whoever opens the editor on
  // an existing row has to set it.
  EXPECT_EQ(f.Caption, "kept");
  EXPECT_EQ(f.EditLine, 2u);
  EXPECT_EQ(f.Name, "s2");
  EXPECT_TRUE(f.Emulator);
  EXPECT_EQ(f.Offset, "-16");
  // 2000000 is cut to kSignatureSizeMax when the row is read into the fields. OK then writes the
  // cut figure back, so the cell ends up as 1048576 although the size was not edited.
  EXPECT_EQ(f.Size, kSignatureSizeMax);
  EXPECT_EQ(RegionMask(f.Areas), 0x09);
  f.Name = "  renamed ";
  f.Areas = AreasOfMask(0xFF);
  // OK trims the name and empties the address of the row it writes, since an address found with
  // the old pattern, areas or offset may no longer be right. The blank cell is read back below as
  // address 0.
  ASSERT_EQ(SignatureEditorOk(g, f), SignatureOkResult::kWritten);
  EXPECT_EQ(g.DataRows(), 3);
  EXPECT_EQ(names(g), (std::vector<std::string>{"s1", "renamed", "s3"}));
  EXPECT_EQ(g.Cell(kSigColAddress, 2), "") << "to be found again";
  EXPECT_EQ(g.Cell(kSigColAddress, 1), SignatureAddressText(0x1000, true)) << "other rows keep theirs";
  EXPECT_EQ(g.Cell(kSigColRegions, 2), "FF");
  EXPECT_EQ(g.Cell(kSigColEmulator, 2), "X") << "passed through";
  EXPECT_EQ(g.Cell(kSigColSize, 2), "1048576");
  GridToSignatures(g, true);
  EXPECT_EQ(TTableInfo.SignatureList[1].Addr, 0u);
  EXPECT_EQ(TTableInfo.SignatureList[0].Addr, 0x1000u);
}

// Rows past 255 are edited where they are, not added again.
TEST_F(SignatureGridTest, RowThreeHundredIsEditedInPlace) {
  // 300 does not fit in a byte: cut to 8 bits it would be 44, and OK would overwrite s44. The
  // editor's line number therefore has to stay wider than that all the way from EditSignature to
  // SignatureEditorOk.
  TSignatureGrid g = gridOf(300);
  g.SelectionTop = 300;
  TSignatureEditorFields f;
  ASSERT_TRUE(EditSignature(g, f));
  EXPECT_EQ(f.EditLine, 300u);
  f.Name = "edited";
  int row = 0;
  ASSERT_EQ(SignatureEditorOk(g, f, &row), SignatureOkResult::kWritten);
  EXPECT_EQ(row, 300);
  EXPECT_EQ(g.DataRows(), 300);
  EXPECT_EQ(g.Cell(kSigColName, 300), "edited");
  EXPECT_EQ(g.Cell(kSigColName, 44), "s44") << "300 - 256";
}

TEST_F(SignatureGridTest, OkChecksTheFields) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* module;
    SignatureOkResult result;
  } cases[] = {
      {"", "90", "", SignatureOkResult::kEmptyName},
      {"  ", "90", "", SignatureOkResult::kEmptyName},
      {"a", " \t", "", SignatureOkResult::kEmptyPattern},
      {"a;b", "90", "", SignatureOkResult::kNameRefused},
      {"say \"hi\"", "90", "", SignatureOkResult::kNameRefused},
      {"a", "90;91", "", SignatureOkResult::kPatternRefused},
      {"a", "90", "game;exe", SignatureOkResult::kModuleRefused},
      {"a", "90", "\"game\"", SignatureOkResult::kModuleRefused},
      {"a", "90", "game.exe", SignatureOkResult::kWritten},
      // A pattern the search could not read is refused; an apostrophe in a name is kept.
      {"it's", "zz", "", SignatureOkResult::kPatternUnreadable},
      {"it's", "8B ?? xx 05", "", SignatureOkResult::kWritten},
  };
  for (const Case& c : cases) {
    TSignatureGrid g = gridOf(2);
    // A copy of the whole grid, so that a refusal which had already written some of the cells
    // would be noticed too.
    const TSignatureGrid before = g;
    TSignatureEditorFields f = filled(c.name, c.pattern);
    f.ModuleName = c.module;
    EXPECT_EQ(SignatureEditorOk(g, f), c.result) << c.name << " / " << c.pattern << " / " << c.module;
    if (c.result == SignatureOkResult::kWritten) {
      EXPECT_EQ(g.DataRows(), 3);
      // What the grid accepts, the table file keeps.
      GridToSignatures(g, true);
      tSignature back;
      ASSERT_TRUE(ParseSignature(back, FormatSignature(TTableInfo.SignatureList[2])));
      // OK trims the name, so it is compared trimmed. Pattern and module have to come back exactly
      // as typed, including the small letters in "xx".
      EXPECT_EQ(back.Name, TrimBlanks(c.name));
      EXPECT_EQ(back.ModuleName, c.module);
      EXPECT_EQ(back.HEXSequence, c.pattern);
    } else {
      EXPECT_EQ(g.Rows, before.Rows) << "nothing written";
      // An empty name or pattern is turned down without a text to show; the other refusals have to
      // come with one.
      const bool refused = c.result != SignatureOkResult::kEmptyName && c.result != SignatureOkResult::kEmptyPattern;
      EXPECT_EQ(SignatureRefusalText(c.result).empty(), !refused);
    }
  }
  // An edited row that was deleted meanwhile is not brought back.
  TSignatureGrid g = gridOf(2);
  TSignatureEditorFields f = filled("late", "90");
  // Row 3 is also where the next new row would go. OK has to tell the two apart: 0 asks for a new
  // row, while a number beyond the last row means that the row is gone.
  f.EditLine = 3;
  EXPECT_EQ(SignatureEditorOk(g, f), SignatureOkResult::kRowGone);
  EXPECT_EQ(names(g), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_FALSE(SignatureRefusalText(SignatureOkResult::kRowGone).empty()) << "said, not dropped silently";
}

TEST_F(SignatureGridTest, RescanNeedsATarget) {
  TSignatureGrid g = gridOf(2);
  const TSignatureGrid before = g;
  // With an empty list and a filled grid, a rescan that stored the grid before checking for a
  // target would show up as two records in the list.
  TTableInfo.SignatureList.clear();
  TargetHandle.Close();
  // This setting decides which condition counts: with 0 a process has to be open, with 1 the file
  // target has to be ready.
  Settings.TargetObject = 0;
  EXPECT_FALSE(RescanSignaturesClick(g)) << "no process";
  Settings.TargetObject = 1;
  FileTargetReady = false;
  EXPECT_FALSE(RescanSignaturesClick(g)) << "no file";
  FileTargetReady = true;
  {
    // The guard holds the pass until the end of this block. FileTargetReady is true by now, so the
    // running pass is the only obstacle left, and Claimed() makes sure that this guard really
    // holds it.
    TScanPassGuard pass;  // a pass is running
    ASSERT_TRUE(pass.Claimed());
    EXPECT_FALSE(RescanSignaturesClick(g)) << "a pass is running";
  }
  FileTargetReady = false;
  Settings.TargetObject = 0;
  EXPECT_EQ(g.Rows, before.Rows);
  EXPECT_TRUE(TTableInfo.SignatureList.empty()) << "the list stays as it was";
}

// Fixture for a rescan of a real process. It adds what a search needs, namely options, a work
// folder and result buffers, and releases the global lists a search fills before the base fixture
// tears down.
class SignatureRescanLive : public SignatureGridTest {
 protected:
  void SetUp() override {
    SignatureGridTest::SetUp();
    // The defaults come first because the lines below replace some of them; called later, this
    // would undo those choices.
    SetDefaultOptions();
    Settings.PriorityClass = 0x20;  // normal priority: tests share the machine
    Settings.WorkDir.set(tmp.dir());
    Settings.TargetObject = 0;
    Settings.GameType = 0;
    // System and target are both declared as wide as this build, on the footing that the helper
    // process is built like the test program.
    Settings.OSInfo.x64 = kBuild64;
    Target64Bit = kBuild64;
    CreateResultBuffers();
  }
  void TearDown() override {
    // The target process has already ended with the test body. The handle, buffers, regions and
    // modules are global and would otherwise describe that process to the next test.
    TargetHandle.Close();
    FreeResultBuffers();
    ScanRegions.clear();
    MemoryMap.clear();
    FreeModuleList(ModuleList);
    SignatureGridTest::TearDown();
  }
  // As a member the folder exists before SetUp names it as the work folder, and it is removed only
  // after TearDown has freed the result buffers.
  testsupport::TempDir tmp{"signatures"};
};

TEST_F(SignatureRescanLive, FoundAddressesComeBackIntoTheGrid) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  // Open returns 0 for success, so the result is compared with 0 and not tested for truth.
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  TargetPid = static_cast<std::uint32_t>(target.Pid());
  const std::uint64_t at = target.Address("text_zero");
  ASSERT_NE(at, 0u);
  TTableInfo.is64bit = kBuild64;

  // A marker written into the target's data, found from its second byte
  // with a backward offset; a second pattern that is nowhere. Both searches
  // stay inside the executable (an instrumented target reserves terabytes
  // elsewhere, and its data may hold copies of the target's own texts).
  const std::vector<std::uint8_t> marker = {0x4B, 0x9D, 0x13, 0xE7, 0x55, 0xA0, 0x3C, 0xF1,
                                            0x62, 0x0E, 0xB8, 0x27, 0xD4, 0x81, 0x6F, 0x19};
  char where[32];
  // Set takes the address as text. The cast matches %llx on platforms where std::uint64_t is not
  // unsigned long long, and 32 characters are ample for "0x", 16 digits and the closing zero.
  std::snprintf(where, sizeof where, "0x%llx", static_cast<unsigned long long>(at));
  ASSERT_TRUE(target.Set(where, marker));
  TSignatureGrid g;
  // The pattern leaves out the first marker byte, so the search hits at + 1 and the offset of -1
  // leads back to at. An address of at + 1 in the grid would mean that the offset was not applied.
  TSignatureEditorFields f = filled("zero", testsupport::ToHex(std::vector<std::uint8_t>(marker.begin() + 1, marker.end())));
  f.Offset = "-1";
  f.StaticAddressOnly = true;
  f.ModuleName = ".exe";
  f.Areas = AreasOfMask(0x3F);
  ASSERT_EQ(SignatureEditorOk(g, f), SignatureOkResult::kWritten);
  // Assigning fresh fields drops the offset of the first signature along with everything else,
  // which is why the search limits are set once more.
  f = filled("nowhere", "4B 6F 72 76 61 6E 74 61 00 FF FE 13 57");
  f.StaticAddressOnly = true;
  f.ModuleName = ".exe";
  f.Areas = AreasOfMask(0x3F);
  ASSERT_EQ(SignatureEditorOk(g, f), SignatureOkResult::kWritten);
  // A stale address typed in the grid is not taken: the search finds it anew.
  g.Cell(kSigColAddress, 1) = "DEADBEEF";
  g.Cell(kSigColAddress, 2) = "DEADBEEF";

  // The click stores the grid in the list, searches, and shows the list in the grid again. The
  // list has not been filled in this test, so its two records below come from the click.
  ASSERT_TRUE(RescanSignaturesClick(g));
  EXPECT_EQ(g.Cell(kSigColAddress, 1), SignatureAddressText(at, kBuild64));
  // A failed search has to leave a blank. The typed address here would mean that the old cell was
  // kept.
  EXPECT_EQ(g.Cell(kSigColAddress, 2), "");
  EXPECT_EQ(g.Cell(kSigColOffset, 1), "-1");
  ASSERT_EQ(TTableInfo.SignatureList.size(), 2u);
  EXPECT_EQ(TTableInfo.SignatureList[0].Addr, at);
}

}  // namespace
