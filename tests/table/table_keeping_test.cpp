// The table is never lost or changed behind the user's back: the value filter
// and the sorts judge every entry by its own value and leave frozen values
// alone, a moved frozen entry holds its new place's value, files that cannot
// be read leave the table as it was, merges and lossy texts are never passed
// off as saved, and numbers come back from a file as they went in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/services.h"
#include "platform/codepage.h"
#include "table/groups.h"
#include "table/table_commands.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_grid.h"
#include "table/table_info.h"
#include "table/table_text.h"
#include "tests/support/as_other_user.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "value_fixture.h"

namespace {

class TableKeeping : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    savedAnsi_ = plat::AnsiCodePage();
    savedOem_ = plat::OemCodePage();
    plat::SetCodePages("CP1252", "CP437");
    savedTexts_ = LanTexts;
    LanTexts.assign(700, std::string());
    for (int n : {22, 25, 43, 44, 45, 234, 272, 444}) LanTexts[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
    for (THotKey& k : Settings.GlobalHotKeys) k = THotKey{};
    Settings.SaveValuesInFileTable = 0;
    Settings.AskToSaveTheTable = 1;  // the default: a changed table is offered for saving
    Settings.DecimalDigits = 2;
    Settings.Comment.set("");
    ResetHeadlessUi();
  }
  void TearDown() override {
    SetTableShownRows(1, INT_MAX);
    LanTexts = savedTexts_;
    plat::SetCodePages(savedAnsi_, savedOem_);
    Settings.SaveValuesInFileTable = 0;
    Settings.HexadecimalView = 0;
    ValueTest::TearDown();
  }

  static void AddInt(std::uint64_t addr, const std::string& desc, std::uint8_t type = 4) {
    AddElem(false, addr, "", "", type, false, 1, 0, false, false, "", desc, nullptr, false, 0, false, 0, false, "");
  }
  static std::vector<std::string> Descriptions() {
    std::vector<std::string> out;
    for (const auto& node : ElemList) out.push_back(node->item.Desc[0]);
    return out;
  }
  static std::string ReadBytes(const std::string& path) {
    return testsupport::ReadWholeFile(path);
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void Freeze(TElem& e, std::uint32_t held) {
    e.Freeze = true;
    e.FreezeType = 0;
    EnsureElemBuffer(e, 4);
    std::memcpy(e.Buf.data(), &held, 4);
    e.BufValid = true;
    RecountFrozen();
  }
  static std::uint32_t Held(const TElem& e) {
    std::uint32_t v = 0;
    std::memcpy(&v, e.Buf.data(), 4);
    return v;
  }
  std::uint32_t Get32(std::uint64_t addr) {
    const Bytes b = Get(addr, 4);
    std::uint32_t v = 0;
    std::memcpy(&v, b.data(), 4);
    return v;
  }

  testsupport::TempDir dir;

 private:
  std::string savedAnsi_, savedOem_;
  std::vector<std::string> savedTexts_;
};

// The grid fills value cells only for the rows on screen; the filter must not
// take an empty cell for a value that differs.
TEST_F(TableKeeping, TheFilterJudgesEveryEntryByItsOwnValue) {
  for (int i = 0; i < 400; ++i) {
    Put(kData + 4u * static_cast<unsigned>(i), LE(i % 3 == 0 ? 6 : 5, 4));
    AddInt(kData + 4u * static_cast<unsigned>(i), "e" + std::to_string(i));
  }
  SetTableShownRows(1, 17);
  RebuildTableRows();
  RefreshTableValues();
  TTableInfo.WasChanged = false;  // saved: nothing to ask
  FilterTableByValue("5");
  ASSERT_EQ(ElemCount(), 266u);
  for (const auto& node : ElemList) EXPECT_EQ(Get32(node->item.Addr), 5u) << node->item.Desc[0];
}

// A sort reads values to order the entries, never into a frozen entry's held value.
TEST_F(TableKeeping, SortingByValueKeepsEveryFrozenValue) {
  const std::vector<std::uint32_t> now = {5, 9, 7};
  const std::vector<std::uint32_t> held = {100, 200, 300};
  for (char key : {'v', 't'}) {
    SCOPED_TRACE(key);
    ResetTable();
    for (std::size_t i = 0; i < now.size(); ++i) {
      Put(kData + 0x10 * i, LE(now[i], 4));
      AddInt(kData + 0x10 * i, "e" + std::to_string(i));
      Freeze(*LastElem(), held[i]);
    }
    SortTable(key);
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"e1", "e2", "e0"}));
    for (const auto& node : ElemList) {
      const std::size_t i = static_cast<std::size_t>(node->item.Desc[0][1] - '0');
      EXPECT_EQ(Held(node->item), held[i]) << node->item.Desc[0];
      EXPECT_TRUE(node->item.BufValid);
    }
    RefreshFreeze();
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(Get32(kData + 0x10 * i), held[i]);
  }
}

// An address typed into the grid moves a frozen entry: it then holds the new
// place's value, and the old place's value is never written there.
TEST_F(TableKeeping, AFrozenEntryMovedInTheGridHoldsItsNewPlacesValue) {
  Put(kData, LE(5, 4));
  Put(kData + 0x100, LE(77, 4));
  AddInt(kData, "moved");
  Freeze(*LastElem(), 5);
  RebuildTableRows();
  Grid2GetEditText(2, 1, TableCell(2, 1));
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(kData + 0x100));
  SetTableCell(2, 1, text);
  EndGridEdit(true);
  TElem& e = *LastElem();
  ASSERT_EQ(e.Addr, kData + 0x100);
  EXPECT_EQ(Held(e), 77u);
  RefreshFreeze();
  EXPECT_EQ(Get32(kData + 0x100), 77u);
  EXPECT_EQ(Get32(kData), 5u);
}

// An 8-bit file cannot hold a text its code page lacks: such a table is
// written in UTF-16 and reads back whole; a table the code page holds stays 8-bit.
TEST_F(TableKeeping, ASaveNeverTurnsTextsIntoQuestionMarks) {
  struct Case {
    std::string name, desc, group;
    bool unicode;
  };
  const std::vector<Case> cases = {
      {"the code page holds it", "caf\xC3\xA9", "", false},
      {"a Cyrillic description", "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C", "", true},
      {"a Cyrillic group name", "plain", "\xD0\x93\xD1\x80", true},
      {"a character beyond UTF-16's first plane", "x\xF0\x9F\x98\x80", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    TTableInfo.SaveTableInUnicode = false;
    AddElem(false, kData, "", "", 4, false, 1, 0, false, false, "", c.desc,
            c.group.empty() ? nullptr : Groups.AddGroup(c.group, false), false, 0, false, 0, false, "");
    const std::string path = dir.file("t.kvq");
    ASSERT_TRUE(SaveTableAs(path));
    TTableFileData d;
    ASSERT_EQ(ReadTableText(ReadBytes(path), d), TTableReadResult::Ok);
    EXPECT_EQ(d.Unicode, c.unicode);
    EXPECT_TRUE(d.SumMatches());
    ASSERT_EQ(d.Entries.size(), 1u);
    EXPECT_EQ(d.Entries[0].Desc[0], c.desc);
    if (!c.group.empty()) {
      ASSERT_EQ(d.Groups.size(), 1u);
      EXPECT_EQ(d.Groups[0].Name[0], c.group);
    }
  }
}

// Limits and stored values come back from the file as the bytes they were,
// whatever the decimals shown, the hexadecimal view, or the hexadecimal
// input the file is loaded under (the file keeps numbers in decimal).
TEST_F(TableKeeping, NumbersReadBackFromTheFileUnchanged) {
  struct Case {
    std::string name;
    std::uint8_t type;
    bool hex;
    std::string min, max, value;
    bool hexInput = false;  // loaded under "Hexadecimal input"
  };
  const std::vector<Case> cases = {
      {"4-byte float limits", 6, false, "0.001", "0.125", "0.3"},
      {"8-byte float limits", 8, false, "0.1", "123456.789012345", "0.000001"},
      {"6-byte real", 7, false, "0.001", "2.5", "0.007"},
      {"whole floats", 8, false, "100", "-3", "7"},
      {"integers in the hexadecimal view", 4, true, "100", "4096", "255"},
      {"negative integers in the hexadecimal view", 4, true, "-5", "-1", "-100"},
      {"8-byte integers in the hexadecimal view", 5, true, "1000000000000", "9000000000000000001", "17"},
      {"integers loaded under hexadecimal input", 4, false, "100", "4096", "255", true},
      {"8-byte integers loaded under hexadecimal input", 5, true, "1000000000000", "9000000000000000001", "17", true},
      {"whole floats loaded under hexadecimal input", 8, false, "100", "-3", "16", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    Settings.HexadecimalView = 0;
    AddInt(kData, "limits", c.type);
    TElem& e = *LastElem();
    e.FreezeType = 3;
    SetElemMin(e, c.min, TInputBase::Decimal);
    SetElemMax(e, c.max, TInputBase::Decimal);
    ASSERT_TRUE(SetElemValue(e, c.value, TInputBase::Decimal));
    const auto min = e.Min, max = e.Max;
    const Bytes value = Get(kData, TypeSize[c.type]);
    Settings.HexadecimalView = c.hex ? 1 : 0;
    Settings.SaveValuesInFileTable = 1;
    const std::string path = dir.file("n.kvq");
    ASSERT_TRUE(SaveTableAs(path));
    Put(kData, Bytes(TypeSize[c.type], 0));
    Settings.HexadecimalView = 0;
    Settings.HexadecimalEdit = c.hexInput ? 1 : 0;
    LoadTableFile(path, false, false);
    Settings.HexadecimalEdit = 0;
    ASSERT_EQ(ElemCount(), 1u) << Headless().messages.size();
    EXPECT_EQ(LastElem()->Min, min);
    EXPECT_EQ(LastElem()->Max, max);
    EXPECT_EQ(Get(kData, TypeSize[c.type]), value);
  }
}

// A float of any width kept in a table file with its value and range limits
// loads back as the very bytes it held: the largest 10-byte real (no double
// holds it), the infinities and NaNs of every width with a NaN's payload and
// sign, the 10-byte form's odd patterns, entries of either byte order.
TEST_F(TableKeeping, FloatsComeBackFromTheFileAsTheirBytes) {
  const std::uint8_t f4 = 6, f6 = 7, f8 = 8, f10 = 9;
  const struct Case {
    const char* what;
    std::uint8_t type;
    Bytes bytes;  // native order
  } cases[] = {
      {"largest 10-byte real", f10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F}},
      {"its negative", f10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF}},
      {"0.1 of ten bytes", f10, {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
      {"10-byte NaN", f10, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}},
      {"10-byte indefinite", f10, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}},
      {"10-byte infinity", f10, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      {"10-byte minus infinity", f10, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
      {"10-byte of FF bytes", f10, Bytes(10, 0xFF)},
      {"unnormal", f10, {0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0x40}},
      {"pseudo-denormal", f10, {1, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00}},
      {"4-byte NaN of FF bytes", f4, Bytes(4, 0xFF)},
      {"4-byte quiet NaN", f4, {0, 0, 0xC0, 0x7F}},
      {"4-byte infinity", f4, {0, 0, 0x80, 0x7F}},
      {"4-byte minus infinity", f4, {0, 0, 0x80, 0xFF}},
      {"8-byte NaN of FF bytes", f8, Bytes(8, 0xFF)},
      {"8-byte quiet NaN", f8, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}},
      {"8-byte infinity", f8, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
      {"8-byte minus infinity", f8, {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}},
      {"8-byte minus zero", f8, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"6-byte real", f6, {0x82, 0, 0, 0, 0, 0x20}},
      {"6-byte zero with stray bits", f6, {0, 0x12, 0x34, 0, 0, 0x80}},
  };
  for (const Case& c : cases)
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", bytes reversed" : ""));
      ResetTable();
      ResetHeadlessUi();
      const std::size_t n = c.bytes.size();
      AddElem(false, kData, "", "", c.type, reversed, 1, 0, false, false, "", c.what, nullptr, false, 0, false, 0,
              false, "");
      TElem& e = *LastElem();
      const Bytes held = reversed ? Bytes(c.bytes.rbegin(), c.bytes.rend()) : c.bytes;
      Put(kData, held);
      // The limits are kept in native order: the pattern and, above, the largest of the 10-byte form.
      e.FreezeType = 3;
      std::copy(c.bytes.begin(), c.bytes.end(), e.Min.begin());
      const Bytes max = n == 10 ? cases[0].bytes : c.bytes;
      std::copy(max.begin(), max.end(), e.Max.begin());
      Settings.SaveValuesInFileTable = 1;
      const std::string path = dir.file("floats.kvq");
      ASSERT_TRUE(SaveTableAs(path));
      Put(kData, Bytes(n, 0));
      LoadTableFile(path, false, false);
      ASSERT_EQ(ElemCount(), 1u);
      EXPECT_EQ(Get(kData, n), held) << ReadBytes(path);
      EXPECT_EQ(Bytes(LastElem()->Min.begin(), LastElem()->Min.begin() + n), c.bytes);
      EXPECT_EQ(Bytes(LastElem()->Max.begin(), LastElem()->Max.begin() + n), max);
      EXPECT_EQ(TableLoadProblems(), std::vector<std::string>{});
    }
}

// A kept float text the entry's type cannot hold (written by hand, or for
// another type) is left unwritten, the limit as it was, and the load says
// which entry and why, in words that are true of it; the rest of the table
// loads. An expression, with brackets or without, is read as a box reads it.
TEST_F(TableKeeping, AKeptFloatTheTypeCannotHoldIsNamedAndNotWritten) {
  const auto f8 = [](double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
  };
  const struct Case {
    std::uint8_t type;
    std::string value;
    const char* why;  // in the problem line of the value; empty: it loads
    Bytes loads = {};
  } cases[] = {
      {7, "Infinity", "has no infinities or NaNs"},
      {6, "1e39", "outside the range of the 4-byte float"},
      {9, "NaN(7FFF8000000000000000)", "but they are Infinity"},
      {8, "xyz", "cannot be read as an 8-byte float"},
      {8, "1.5.5", "\"1.5.5\" cannot be read as an 8-byte float"},
      {8, "NaN(7FF8)", "holds 4 hexadecimal digits, not the 16"},
      {8, "(3+4)", "", f8(7)},
      {8, "2*(3+4)", "", f8(14)},
      // Read as every box reads a value for the entry: nothing left over, no
      // bit pattern for a number.
      {8, "2*(3+4)x", "text is left over, the operator \"x\" (xor)"},
      {9, "2*(3+4)x", "text is left over"},
      {6, "not 0", "a float takes no bit operators"},
      {8, "1 shl 3", "a float takes no bit operators"},
      // A long text is quoted cut, on one line.
      {8, std::string(300, '9') + ".5.5", "\"999999999999999999999999999999999999999\xE2\x80\xA6\" cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ResetTable();
    ResetHeadlessUi();
    AddElem(false, kData, "", "", c.type, false, 1, 0, false, false, "", "odd", nullptr, false, 0, false, 0, false,
            "");
    AddElem(false, kData + 0x10, "", "", 8, false, 1, 0, false, false, "", "plain", nullptr, false, 0, false, 0,
            false, "");
    const std::size_t n = TypeSize[c.type];
    Put(kData, Bytes(n, 0x11));
    Put(kData + 0x10, LE(0x4004000000000000ull, 8));  // 2.5
    Settings.SaveValuesInFileTable = 1;
    const std::string path = dir.file("odd.kvq");
    ASSERT_TRUE(SaveTableAs(path));
    // The first entry's value as the file would hold it from elsewhere, its checksum made to fit.
    std::string bytes = ReadBytes(path);
    TTableFileData d;
    ASSERT_EQ(ReadTableText(bytes, d), TTableReadResult::Ok);
    const std::string kept = "\"" + d.Entries[0].Value + "\"";
    const std::size_t at = bytes.find(kept);
    ASSERT_NE(at, std::string::npos);
    auto sum = [](const std::string& t) {
      std::uint32_t s = 0;
      for (const char ch : t) s += static_cast<unsigned char>(ch) * (ch != '"');
      return s;
    };
    std::uint32_t stored = static_cast<std::uint32_t>(std::stoul(bytes.substr(30, 8), nullptr, 16));
    stored = stored - sum(kept) + sum(std::string("\"") + c.value + "\"");
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", stored);
    bytes.replace(at, kept.size(), std::string("\"") + c.value + "\"");
    bytes.replace(30, 8, digits);
    WriteBytes(path, bytes);
    Put(kData, Bytes(n, 0x22));
    Put(kData + 0x10, Bytes(8, 0));
    LoadTableFile(path, false, false);
    ASSERT_EQ(ElemCount(), 2u);
    EXPECT_EQ(Get(kData + 0x10, 8), LE(0x4004000000000000ull, 8)) << "the other entry is";
    if (!*c.why) {
      EXPECT_EQ(Get(kData, n), c.loads);
      EXPECT_EQ(TableLoadProblems(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(Get(kData, n), Bytes(n, 0x22)) << "nothing written";
    ASSERT_EQ(TableLoadProblems().size(), 1u);
    const std::string& line = TableLoadProblems()[0];
    EXPECT_NE(line.find("Entry 1 \"odd\": the value was left unwritten"), std::string::npos) << line;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
}

// A table kept in the hexadecimal view in the format's own form holds its
// integer values and limits as all the hexadecimal digits of their type,
// unmarked ("00000064" for 100 in four bytes); it loads them as written,
// under either "Hexadecimal input". A table of this program's, whose
// integers are decimal, stays decimal even where every text has the full
// width of hexadecimal digits ("10" in a byte).
TEST_F(TableKeeping, TheHexadecimalViewsFormLoadsAsWritten) {
  struct Case {
    const char* what;
    std::uint8_t type;
    std::string value, min, max;  // as the file holds them
    std::uint64_t wantValue, wantMin, wantMax;
  };
  const Case cases[] = {
      {"four bytes", 4, "00000064", "00001000", "10000000", 100, 4096, 0x10000000},
      {"one byte", 1, "64", "05", "99", 100, 5, 0x99},
      {"two bytes", 2, "0010", "1000", "2710", 16, 4096, 10000},
      {"three bytes in eight digits", 3, "00000010", "00FFFFFE", "00001000", 16, 0xFFFFFE, 4096},
      {"eight bytes", 5, "0000000000000064", "FFFFFFFFFFFFFFFF", "7FFFFFFFFFFFFFFF", 100, ~std::uint64_t{0},
       0x7FFFFFFFFFFFFFFF},
      {"four bytes, the value unreadable when kept", 4, "Error", "00000010", "00000100", 0, 16, 256},
      {"decimal bytes of two digits", 1, "10", "20", "99", 10, 20, 99},
      {"decimal with a shorter text", 4, "10000000", "5", "99999999", 10000000, 5, 99999999},
  };
  // A file of this program's with the entry's last four fields written as
  // given, its checksum made to fit.
  auto plant = [this](const std::string& path, const Case& c) {
    ResetTable();
    AddInt(kData, "planted", c.type);
    TElem& e = *LastElem();
    e.FreezeType = 3;
    SetElemMin(e, "1", TInputBase::Decimal);
    SetElemMax(e, "2", TInputBase::Decimal);
    Put(kData, LE(3, TypeSize[c.type]));
    Settings.SaveValuesInFileTable = 1;
    ASSERT_TRUE(SaveTableAs(path));
    std::string bytes = ReadBytes(path);
    const std::string before = "\"3\",\"3\",\"1\",\"2\"";
    ASSERT_GE(bytes.size(), before.size());
    ASSERT_EQ(bytes.substr(bytes.size() - before.size()), before) << "an 8-bit file ending with the entry";
    const std::string after = "\"" + c.value + "\",\"3\",\"" + c.min + "\",\"" + c.max + "\"";
    auto sum = [](const std::string& t) {
      std::uint32_t n = 0;
      for (const char ch : t) n += static_cast<unsigned char>(ch) * (ch != '"' && ch != ',');
      return n;
    };
    std::uint32_t stored = static_cast<std::uint32_t>(std::stoul(bytes.substr(30, 8), nullptr, 16));
    stored = stored - sum(before) + sum(after);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", stored);
    bytes.replace(30, 8, digits);
    bytes.replace(bytes.size() - before.size(), before.size(), after);
    WriteBytes(path, bytes);
  };
  for (const Case& c : cases)
    for (bool hexInput : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hexInput ? ", loaded under hexadecimal input" : ""));
      const std::string path = dir.file("view.kvq");
      plant(path, c);
      Put(kData, Bytes(TypeSize[c.type], 0));
      Settings.HexadecimalEdit = hexInput ? 1 : 0;
      LoadTableFile(path, false, false);
      Settings.HexadecimalEdit = 0;
      ASSERT_EQ(ElemCount(), 1u) << (Headless().messages.empty() ? "" : Headless().messages.back().text);
      const std::size_t width = TypeSize[c.type];
      const TElem& e = *LastElem();
      EXPECT_EQ(Bytes(e.Min.begin(), e.Min.begin() + width), LE(c.wantMin, width));
      EXPECT_EQ(Bytes(e.Max.begin(), e.Max.begin() + width), LE(c.wantMax, width));
      EXPECT_EQ(Get(kData, width), LE(c.wantValue, width));
    }
}

// A file that cannot be read as a table leaves the table exactly as it was:
// entries, file name and changed mark; the user is told.
TEST_F(TableKeeping, AFileThatIsNoTableLeavesTheTableAsItWas) {
  AddInt(kData, "keep me");
  AddInt(kData + 4, "and me");
  const std::string good = dir.file("good.kvq");
  ASSERT_TRUE(SaveTableAs(good));
  std::string damaged = ReadBytes(good);
  damaged.replace(damaged.find("keep me"), 7, "kept me");
  struct Case {
    std::string name, file, bytes;
  };
  const std::vector<Case> cases = {
      {"not a table", "notes.kvq", "just some words"},
      {"an empty file", "empty.kvq", ""},
      {"a damaged table", "damaged.kvq", damaged},
      {"a newer version", "newer.kvq", "\"Korvanta Table\" \"99\" \"9.00\""},
      {"a .gh file that is none", "fake.gh", std::string(600, 'x')},
  };
  for (bool merge : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (merge ? " (merge)" : " (load)"));
      ResetTable();
      AddInt(kData, "mine 1");
      AddInt(kData + 4, "mine 2");
      TTableInfo.LoadFileName = "/before.kvq";
      for (bool changed : {true, false}) {
        TTableInfo.WasChanged = changed;
        ResetHeadlessUi();
        const std::string path = dir.file(c.file);
        WriteBytes(path, c.bytes);
        LoadTableFile(path, merge, false);
        EXPECT_EQ(Descriptions(), (std::vector<std::string>{"mine 1", "mine 2"}));
        EXPECT_EQ(TTableInfo.LoadFileName, "/before.kvq");
        EXPECT_EQ(TTableInfo.WasChanged, changed);
        EXPECT_EQ(Headless().messages.size(), 1u) << "the user is told";
      }
    }
  }
}

TEST_F(TableKeeping, AnUnreadableFileLeavesTheTableAsItWas) {
  const std::string path = dir.file("locked.kvq");
  AddInt(kData, "saved");
  ASSERT_TRUE(SaveTableAs(path));
  ::chmod(path.c_str(), 0);
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with a right to read every file (root)";
  ResetTable();
  AddInt(kData, "mine");
  LoadTableFile(path, false, false);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"mine"}));
  EXPECT_TRUE(TTableInfo.WasChanged);
}

// A merge leaves a table no file holds yet; a load one its file holds.
TEST_F(TableKeeping, AMergeMarksTheTableChangedAndALoadUnchanged) {
  AddInt(kData, "from file");
  const std::string path = dir.file("f.kvq");
  ASSERT_TRUE(SaveTableAs(path));
  ASSERT_FALSE(TTableInfo.WasChanged);
  LoadTableFile(path, true, false);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"from file", "from file"}));
  EXPECT_TRUE(TTableInfo.WasChanged);
  LoadTableFile(path, false, false);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"from file"}));
  EXPECT_FALSE(TTableInfo.WasChanged);
}

// Before a load replaces a changed table the user is asked; a save that does
// not happen keeps the table.
TEST_F(TableKeeping, ALoadAsksBeforeAChangedTableIsReplaced) {
  struct Case {
    std::string name;
    bool changed, empty;
    std::uint8_t askSetting;
    std::deque<bool> answers;
    bool saves;
    bool asked, goesOn, saved;
  };
  const std::vector<Case> cases = {
      {"unchanged", false, false, 1, {}, true, false, true, false},
      {"empty", true, true, 1, {}, true, false, true, false},
      {"changed, not saved", true, false, 1, {false}, true, true, true, false},
      {"changed and saved", true, false, 1, {true}, true, true, true, true},
      {"changed, the save fails", true, false, 1, {true}, false, true, false, true},
      {"changed, the user wants no question", true, false, 0, {}, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTable();
    if (!c.empty) AddInt(kData, "a");
    TTableInfo.WasChanged = c.changed;
    Settings.AskToSaveTheTable = c.askSetting;
    timerShell.questions.clear();
    timerShell.answers = c.answers;
    bool saveRan = false;
    EXPECT_EQ(MayReplaceTable([&] {
                saveRan = true;
                return c.saves;
              }),
              c.goesOn);
    EXPECT_EQ(!timerShell.questions.empty(), c.asked);
    EXPECT_EQ(saveRan, c.saved);
  }
}

// Random table commands, saves and loads (refused files among them): every
// entry is in the table or in the file it was saved to, unless the user
// answered "no" to saving it, and a table no file holds is marked changed.
TEST_F(TableKeeping, NoEntryIsLostUnasked) {
  const std::vector<std::string> good = {dir.file("a.kvq"), dir.file("b.kvq")};
  const std::string rescue = dir.file("rescue.kvq");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {dir.file("words.kvq"), "no table at all"},
      {dir.file("empty.kvq"), ""},
      {dir.file("cut.kvq"), "\"Korvanta Table\" \"17\" \"8.07\" \"00000000\""},
      {dir.file("odd.gh"), std::string(700, 'q')},
  };
  for (const auto& [path, bytes] : refused) WriteBytes(path, bytes);
  const auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto fileHolds = [&](const std::string& path) {
    TTableFileData d;
    std::vector<std::string> out;
    if (ReadTableText(ReadBytes(path), d) == TTableReadResult::Ok)
      for (const TTableFileEntry& e : d.Entries) out.push_back(e.Desc[0]);
    return sorted(out);
  };

  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    ResetTable();
    for (const std::string& p : good) std::filesystem::remove(p);
    std::filesystem::remove(rescue);
    std::mt19937 rng(seed);
    std::vector<std::string> table;                     // what the table must hold
    std::map<std::string, std::vector<std::string>> files;  // what each file must hold
    bool changed = false;                                // no file holds the table
    int next = 0;
    SetTableShownRows(1, 3);
    for (int step = 0; step < 120; ++step) {
      const int op = static_cast<int>(rng() % 8);
      const std::string trace = "step " + std::to_string(step) + " op " + std::to_string(op);
      if (op <= 1) {
        const std::string desc = "e" + std::to_string(next);
        const std::uint64_t at = kData + 4u * static_cast<unsigned>(next++ % 1000);
        Put(at, LE(5, 4));
        AddInt(at, desc);
        table.push_back(desc);
        changed = true;
      } else if (op == 2 && !table.empty()) {
        // The user deletes one entry on purpose.
        const int row = 1 + static_cast<int>(rng() % table.size());
        const std::string desc = FindVisibleElement(row)->Desc[0];
        DeleteSelected(row, row);
        table.erase(std::find(table.begin(), table.end(), desc));
        changed = !table.empty();
      } else if (op == 3 && !table.empty()) {
        SortTable(rng() % 2 ? 'd' : 'v');
        FilterTableByValue("5");
        changed = true;
      } else if (op == 4 && !table.empty()) {
        const std::string& path = good[rng() % good.size()];
        ASSERT_TRUE(SaveTableAs(path)) << trace;
        files[path] = sorted(table);
        changed = false;
      } else if (op >= 5) {
        const bool merge = op == 7;
        const bool refusedFile = rng() % 2 == 0 || files.empty();
        std::string path;
        if (refusedFile) {
          path = refused[rng() % refused.size()].first;
        } else {
          auto it = files.begin();
          std::advance(it, static_cast<long>(rng() % files.size()));
          path = it->first;
        }
        const bool answer = rng() % 2 == 0;
        timerShell.questions.clear();
        timerShell.answers = {answer};
        bool goOn = true;
        if (!merge) {
          goOn = MayReplaceTable([&] {
            if (!SaveTableAs(rescue)) return false;
            files[rescue] = sorted(table);
            return true;
          });
          const bool mustAsk = changed && !table.empty();
          ASSERT_EQ(!timerShell.questions.empty(), mustAsk) << trace;
          if (mustAsk && answer) changed = false;
        }
        if (goOn) {
          LoadTableFile(path, merge, false);
          if (!refusedFile) {
            const std::vector<std::string>& held = files[path];
            if (merge) {
              table.insert(table.end(), held.begin(), held.end());
              changed = true;
            } else {
              table = held;
              changed = false;
            }
          }
        }
      }
      ASSERT_EQ(sorted(Descriptions()), sorted(table)) << trace;
      if (changed) {
        ASSERT_TRUE(TTableInfo.WasChanged) << trace;
      }
      for (const auto& [path, held] : files) ASSERT_EQ(fileHolds(path), held) << trace << " " << path;
    }
  }
}

// A table kept at a signal's end goes to the first folder that takes it:
// beside its own file when that folder is the user's own, then the folders
// given, in order; one that cannot be written, is a link, is no folder or
// others can write to, or one with a folder on the way that others can
// write, is passed over, and when none takes it, why is said for each.
TEST_F(TableKeeping, ATableKeptAtTheEndGoesToTheFirstFolderThatTakesIt) {
  namespace fs = std::filesystem;
  AddInt(0x1000, "kept");
  const fs::path own = dir.path() / "own", shared = dir.path() / "shared", good = dir.path() / "good";
  const fs::path notAFolder = dir.path() / "file", link = dir.path() / "link";
  fs::create_directories(own);
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  std::ofstream(notAFolder) << "x";
  fs::create_directory_symlink(good.string() + "-elsewhere", link);
  fs::create_directories(good.string() + "-elsewhere");
  TTableInfo.LoadFileName = (own / "mine.kvq").string();

  std::string why;
  std::string path = WriteRecoveryTable({good.string()}, &why);
  EXPECT_EQ(fs::path(path).parent_path(), own) << "beside the table's own file first";
  fs::remove(path);

  TTableInfo.LoadFileName = (shared / "mine.kvq").string();
  const std::vector<std::string> folders{notAFolder.string(), link.string(), good.string()};
  path = WriteRecoveryTable(folders, &why);
  ASSERT_FALSE(path.empty()) << why;
  EXPECT_EQ(fs::path(path).parent_path(), good) << "made when missing";
  EXPECT_EQ(fs::path(path).filename().string().rfind("mine (recovered ", 0), 0u) << path;
  EXPECT_TRUE(fs::is_empty(good.string() + "-elsewhere")) << "written through a link";
  EXPECT_TRUE(fs::is_empty(shared)) << "written where others can change it";
  TTableFileData data;
  ASSERT_EQ(ReadTableText(ReadBytes(path), data), TTableReadResult::Ok);
  ASSERT_EQ(data.Entries.size(), 1u);

  // A folder on the way that others can write (they could rename the
  // table's folder and put a link in its place) is passed over too; a link
  // of the user's own on the way leads on.
  const fs::path open = dir.path() / "open", inOpen = open / "mine";
  fs::create_directories(inOpen);
  ::chmod(open.c_str(), 0777);
  TTableInfo.LoadFileName = (inOpen / "mine.kvq").string();
  path = WriteRecoveryTable({good.string()}, &why);
  EXPECT_EQ(fs::path(path).parent_path(), good) << why;
  EXPECT_TRUE(fs::is_empty(inOpen)) << "written where others could steer it";
  EXPECT_NE(why.find(inOpen.string() + ": its folder " + fs::canonical(open).string() + " is writable by others"),
            std::string::npos)
      << why;
  fs::remove(path);
  const fs::path via = dir.path() / "via";
  fs::create_directory_symlink(dir.path(), via);
  TTableInfo.LoadFileName = (via / "own" / "mine.kvq").string();
  path = WriteRecoveryTable({good.string()}, &why);
  EXPECT_EQ(fs::path(path).parent_path(), via / "own") << why;
  fs::remove(path);

  // Nowhere to go: the path is empty and each folder is named with why.
  TTableInfo.LoadFileName = (shared / "mine.kvq").string();
  path = WriteRecoveryTable({notAFolder.string(), link.string()}, &why);
  EXPECT_TRUE(path.empty());
  for (const std::string& said : {notAFolder.string() + ": it is not a folder", link.string() + ": it is a link"})
    EXPECT_NE(why.find(said), std::string::npos) << why;
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
}

// A kept table is named after its own file, else its target's file, each
// without folders and extension (a dot in a folder's name is none), else
// after the game's name whole.
TEST_F(TableKeeping, AKeptTableIsNamedAfterAFileNameNeverACutPath) {
  namespace fs = std::filesystem;
  AddInt(0x1000, "kept");
  const fs::path good = dir.path() / "good";
  fs::create_directories(good);
  const std::string dotted = (dir.path() / "games.old" / "quest").string();
  struct Case {
    std::string table, target, game, name;
  };
  const Case cases[] = {
      {"", "quest", dotted + "/quest", "quest"},
      {"", "C:\\Games.v2\\quest.exe", "Quest", "quest"},
      {"", "", "Quest 1.5: Gold", "Quest 1.5- Gold"},
      {dotted + "/mine.kvq", "quest", "Quest", "mine"},
      {dotted + "/mine", "quest", "Quest", "mine"},
  };
  for (const Case& c : cases) {
    TTableInfo.LoadFileName = c.table;
    TTableInfo.Filename = c.target;
    TableLanguages.GameName[0] = c.game;
    std::string why;
    const std::string path = WriteRecoveryTable({good.string()}, &why);
    ASSERT_FALSE(path.empty()) << why;
    EXPECT_EQ(fs::path(path).filename().string().rfind(c.name + " (recovered ", 0), 0u) << path;
    fs::remove(path);
  }
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
  TableLanguages.GameName[0].clear();
}

// Run as root, a table kept at the end goes only where nobody else could
// steer it: its own folder is reached from / through folders that are
// root's and closed (a sticky one, as /tmp, counts as closed). One on the
// way that another user owns or others can write, or that the owner of the
// folder it is in swapped for a link between the load and the end (to a
// folder of root's alone), is passed over for the next folder, which is
// named; nothing reaches the folder the link leads to.
TEST_F(TableKeeping, RunAsRootATableIsKeptOnlyWhereNoOtherUserCouldSteerIt) {
  namespace fs = std::filesystem;
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the folders on the way are another user's";
  const testsupport::TempDir base = testsupport::TempDir::ForOtherUser("kept-way");
  if (!base.unreachable().empty()) GTEST_SKIP() << base.unreachable();
  if (const std::string why = testsupport::WayOthersCouldChange(base.path()); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
  AddInt(0x1000, "kept");
  // Who swaps the folder for a link once the table was loaded: the owner of
  // the folder it lies in (user 65534), a rename and a link of theirs.
  enum class Swap { None, TablesFolder, FolderOnTheWay };
  struct Case {
    const char* what;
    uid_t owner;  // of the folder "way" that holds the table's folders
    mode_t mode;
    Swap swap;
    const char* passedOver;  // null: kept beside the table's file; else why not there
  };
  const Case cases[] = {
      {"every folder on the way root's and closed", 0, 0755, Swap::None, nullptr},
      {"a sticky folder of root's others can write on the way", 0, 01777, Swap::None, nullptr},
      {"a folder on the way that another user owns", kNobody, 0755, Swap::None, "/way belongs to user 65534"},
      {"a folder on the way that others can write", 0, 0777, Swap::None, "/way is writable by others"},
      {"a folder on the way that its group can write", 0, 0775, Swap::None, "/way is writable by its group"},
      {"the table's folder swapped for a link", kNobody, 0755, Swap::TablesFolder, "it is a link"},
      {"a folder on the way swapped for a link", kNobody, 0755, Swap::FolderOnTheWay, "/way belongs to user 65534"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path top = base.path() / std::to_string(++n);
    const fs::path way = top / "way";
    const fs::path tables = c.swap == Swap::FolderOnTheWay ? way / "mid" / "tables" : way / "tables";
    // A folder of root's alone, as /root; a link put on the way leads into it.
    const fs::path closed = top / "closed";
    const fs::path elsewhere = top / "elsewhere";
    fs::create_directories(tables);
    fs::create_directories(closed / "tables");
    fs::create_directories(elsewhere);
    for (const fs::path& f : {top, tables, tables.parent_path(), elsewhere}) ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
    ASSERT_EQ(::chown(way.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(way.c_str(), c.mode), 0);
    TTableInfo.LoadFileName = (tables / "t.kvq").string();
    if (c.swap != Swap::None) {
      const fs::path swapped = c.swap == Swap::TablesFolder ? tables : way / "mid";
      const fs::path to = c.swap == Swap::TablesFolder ? closed / "tables" : closed;
      ASSERT_EQ(testsupport::AsOtherUser([&swapped, &to] {
                  const std::string away = swapped.string() + ".away";
                  if (::rename(swapped.c_str(), away.c_str()) != 0) return 1;
                  return ::symlink(to.c_str(), swapped.c_str()) == 0 ? 0 : 2;
                }),
                0)
          << "user 65534 could not swap the folder for a link";
    }
    std::string why;
    const std::string path = WriteRecoveryTable({elsewhere.string()}, &why);
    ASSERT_FALSE(path.empty()) << why;
    // Every table kept anywhere in the case's folders (links not followed):
    // the one named, and no other.
    std::vector<fs::path> kept;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename().string().find(" (recovered ") != std::string::npos) kept.push_back(it->path());
    ASSERT_EQ(kept.size(), 1u) << testing::PrintToString(kept);
    EXPECT_EQ(kept[0].string(), path);
    EXPECT_TRUE(fs::is_empty(closed / "tables")) << "written where the link leads";
    if (!c.passedOver) {
      EXPECT_EQ(fs::path(path).parent_path(), tables) << why;
      continue;
    }
    EXPECT_EQ(fs::path(path).parent_path(), elsewhere) << "kept beside the table's file: " << path;
    EXPECT_NE(why.find(tables.string() + ": "), std::string::npos) << why;
    EXPECT_NE(why.find(c.passedOver), std::string::npos) << why;
    TTableFileData data;
    ASSERT_EQ(ReadTableText(ReadBytes(path), data), TTableReadResult::Ok);
    ASSERT_EQ(data.Entries.size(), 1u);
  }
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
}

// Copies of the program ended by one signal (a logout) keep their tables at
// the same moment, under the same name: each is kept, none replaces another
// or a file that was there.
TEST_F(TableKeeping, TablesKeptAtTheSameMomentNeverReplaceOneAnother) {
  namespace fs = std::filesystem;
  const fs::path folder = dir.path() / "kept";
  fs::create_directories(folder);
  constexpr int kCopies = 8;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> copies;
  for (int i = 0; i < kCopies; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      AddInt(0x1000 + static_cast<std::uint64_t>(i), "copy " + std::to_string(i));
      TTableInfo.LoadFileName = "game.kvq";
      char c;
      (void)!::read(go[0], &c, 1);  // all start at once
      std::string why;
      ::_exit(WriteRecoveryTable({folder.string()}, &why).empty() ? 1 : 0);
    }
    copies.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t pid : copies) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy could not keep its table";
  }
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(folder)) {
    TTableFileData data;
    ASSERT_EQ(ReadTableText(ReadBytes(e.path().string()), data), TTableReadResult::Ok) << e.path();
    ASSERT_EQ(data.Entries.size(), 1u);
    kept.push_back(data.Entries[0].Desc[0]);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(std::unique(kept.begin(), kept.end()), kept.end());
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(kCopies)) << "a kept table replaced another";
}

// A folder that cannot be made is named with the system's reason: a
// read-only parent is said to be one, not a missing folder. As root the
// mode bits stop no one, so the table is kept by user 65534 then.
TEST_F(TableKeeping, AFolderThatCannotBeMadeIsNamedWithTheTrueReason) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  const fs::path closed = dir.path() / "closed";
  fs::create_directories(closed);
  if (root) {
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(::chown(closed.c_str(), 65534, 65534), 0);
  }
  ::chmod(closed.c_str(), 0500);
  if (!root && ::access(closed.c_str(), W_OK) == 0) GTEST_SKIP() << "this user can write a read-only folder";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(120);
    AddInt(0x1000, "kept");
    std::string why;
    const std::string path = WriteRecoveryTable({(closed / "data/Tables").string()}, &why);
    const std::string said = path.empty() ? why : "kept as " + path;
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string why;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy as another user did not run";
  EXPECT_NE(why.find(std::strerror(EACCES)), std::string::npos) << why;
  EXPECT_EQ(why.find(std::strerror(ENOENT)), std::string::npos) << why;
  EXPECT_NE(why.find((closed / "data/Tables").string()), std::string::npos) << why;
}

}  // namespace
