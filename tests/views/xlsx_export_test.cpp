// The .xlsx writer: the workbook is unzipped and its sheet and styles read.
#include "views/forms/xlsx_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "core/ports.h"
#include "core/services.h"
#include "tests/support/planted_link.h"
#include "tests/support/temp_dir.h"

namespace {

bool haveUnzip() { return std::system("command -v unzip >/dev/null 2>&1") == 0; }

std::string member(const std::string& zip, const std::string& name) {
  const std::string cmd = "unzip -p '" + zip + "' '" + name + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(XlsxExport, ColoursTurnFromOleToRgb) {
  struct Case { std::uint32_t ole, rgb; };
  for (const Case c : {Case{0xB7F6F5, 0xF5F6B7}, Case{0xCCFFCC, 0xCCFFCC}, Case{0x0000FF, 0xFF0000},
                       Case{0xFF0000, 0x0000FF}, Case{0x00FF00, 0x00FF00}})
    EXPECT_EQ(OleColorToRgb(c.ole), c.rgb) << std::hex << c.ole;
}

TEST(XlsxExport, SheetHoldsTitlesAndTextCellsWithWidthsAndFills) {
  if (!haveUnzip()) GTEST_SKIP() << "no unzip program to read the workbook";
  testsupport::TempDir dir("xlsx");
  const std::string path = dir.file("grid.xlsx");
  // 18 columns and 15 rows below the titles, as a 16-column memory view.
  std::vector<XlsxColumn> columns;
  columns.push_back({"Address", 72 / 7.0});
  for (int c = 1; c <= 16; ++c) columns.push_back({(c < 10 ? "0" : "") + std::to_string(c), 24 / 7.0});
  columns.push_back({"Text", 200 / 7.0});
  std::vector<XlsxRow> rows;
  for (int r = 0; r < 15; ++r) {
    XlsxRow row{{}, r == 1 ? 0xB7F6F5u : kXlsxNoFill};
    row.cells.push_back("00401000");
    for (int c = 1; c <= 16; ++c) row.cells.push_back(c == 3 ? "1E10" : "XX");
    row.cells.push_back("ab cd");
    rows.push_back(row);
  }
  std::string error;
  ASSERT_TRUE(ExportRowsToXlsx(path, columns, rows, &error)) << error;

  const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
  ASSERT_FALSE(sheet.empty());
  EXPECT_EQ(count(sheet, "<row "), 16u);
  // Every cell is a shared string: none is read as a number.
  EXPECT_EQ(count(sheet, "t=\"s\""), 16u * 18u);
  EXPECT_EQ(count(sheet, "<col "), 18u);
  EXPECT_NE(sheet.find("<dimension ref=\"A1:R16\"/>"), std::string::npos) << sheet.substr(0, 400);

  const std::string strings = member(path, "xl/sharedStrings.xml");
  for (const char* text : {"00401000", "1E10", "Address", "Text", "ab cd", "16"})
    EXPECT_NE(strings.find(std::string(">") + text + "<"), std::string::npos) << text;

  const std::string styles = member(path, "xl/styles.xml");
  ASSERT_FALSE(styles.empty());
  // Every style a cell uses has the text format ("@", built-in 49 or a custom
  // format) and only the filled row's style has the fill.
  std::string textFormat = "49";
  std::smatch m;
  if (std::regex_search(styles, m, std::regex("<numFmt numFmtId=\"(\\d+)\" formatCode=\"@\"/>"))) textFormat = m[1];
  const std::string cellXfs = styles.substr(styles.find("<cellXfs"));
  const std::regex xf("<xf numFmtId=\"(\\d+)\" fontId=\"\\d+\" fillId=\"(\\d+)\"");
  std::vector<std::pair<std::string, std::string>> xfs;  // format, fill by style index
  for (auto it = std::sregex_iterator(cellXfs.begin(), cellXfs.end(), xf); it != std::sregex_iterator(); ++it)
    xfs.emplace_back((*it)[1], (*it)[2]);
  std::set<int> used;
  const std::regex cellStyle("<c r=\"[A-Z]+\\d+\" s=\"(\\d+)\"");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cellStyle); it != std::sregex_iterator(); ++it)
    used.insert(std::stoi((*it)[1]));
  ASSERT_EQ(used.size(), 2u);
  int filled = -1;
  for (int s : used) {
    ASSERT_LT(s, static_cast<int>(xfs.size()));
    EXPECT_EQ(xfs[s].first, textFormat) << "style " << s;
    if (xfs[s].second != "0") filled = s;
  }
  ASSERT_GE(filled, 0);
  EXPECT_NE(styles.find("FFF5F6B7"), std::string::npos);
  // The filled row's cells carry the filled style, the others the plain one.
  const std::size_t row3 = sheet.find("<row r=\"3\"");
  ASSERT_NE(row3, std::string::npos);
  const std::string row3Text = sheet.substr(row3, sheet.find("</row>", row3) - row3);
  EXPECT_EQ(count(row3Text, "s=\"" + std::to_string(filled) + "\""), 18u + 1u);  // the cells and the row itself
  EXPECT_EQ(count(sheet, "s=\"" + std::to_string(filled) + "\""), 18u + 1u);
}

TEST(XlsxExport, UnwritablePathFailsWithText) {
  testsupport::TempDir dir("xlsx");
  std::string error;
  EXPECT_FALSE(ExportRowsToXlsx(dir.file("no/such/folder/x.xlsx"), {{"A", 10}}, {{{"1"}, kXlsxNoFill}}, &error));
  EXPECT_FALSE(error.empty());
}

// Every export is a new file of the user's alone: the earlier one stays, the
// user is told where it went, and the opener gets that same file.
TEST(XlsxExport, EachExportIsANewPrivateFileTheUserIsToldOf) {
  testsupport::TempDir dir("exports");
  InstallShellSide(nullptr);
  ResetHeadlessUi();
  std::vector<std::string> made;
  for (const std::string cell : {"first", "second"}) {
    made.push_back(ExportRowsAndOpen(dir.path().string(), "memory_editor", {{"A", 10}}, {{{cell}, kXlsxNoFill}}, "Editor"));
    ASSERT_FALSE(made.back().empty()) << cell;
    EXPECT_EQ(made.back().rfind(dir.dir() + "memory_editor-", 0), 0u) << made.back();
    EXPECT_EQ(made.back().substr(made.back().size() - 5), ".xlsx");
    EXPECT_EQ(testsupport::ModeOf(made.back()), 0600);
    ASSERT_FALSE(Headless().messages.empty());
    EXPECT_EQ(Headless().messages.back().caption, "Editor");
    EXPECT_EQ(Headless().messages.back().text, kExportWrittenText + made.back());
    ASSERT_FALSE(Headless().openedDocuments.empty());
    EXPECT_EQ(Headless().openedDocuments.back(), made.back());
    if (haveUnzip()) { EXPECT_NE(member(made.back(), "xl/sharedStrings.xml").find(cell), std::string::npos) << cell; }
  }
  EXPECT_NE(made[0], made[1]);
  EXPECT_TRUE(std::filesystem::exists(made[0]));
  // A folder it cannot write to: said, and nothing is opened.
  ResetHeadlessUi();
  EXPECT_EQ(ExportRowsAndOpen(dir.file("missing"), "process_map", {{"A", 10}}, {}, "Map"), "");
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_NE(Headless().messages[0].text.find(dir.file("missing")), std::string::npos);
  EXPECT_TRUE(Headless().openedDocuments.empty());
}

// A name that exists, a planted link too, is never written through.
TEST(XlsxExport, AnExistingNameOrALinkIsRefused) {
  testsupport::TempDir dir("xlsx-link");
  testsupport::Victim victim;
  victim.plantLinkAt(dir.file("sheet.xlsx"));
  std::string error;
  EXPECT_FALSE(ExportRowsToXlsx(dir.file("sheet.xlsx"), {{"A", 10}}, {{{"1"}, kXlsxNoFill}}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(victim.intact());
  EXPECT_TRUE(testsupport::IsLink(dir.file("sheet.xlsx")));
}

// The process map's sheet has its title row in silver: the fill covers the
// titles and the row, and the rows below keep their own.
TEST(XlsxExport, TheTitleRowTakesItsOwnFill) {
  if (!haveUnzip()) GTEST_SKIP() << "no unzip program to read the workbook";
  testsupport::TempDir dir("xlsx-title");
  const std::string path = dir.file("map.xlsx");
  std::string error;
  ASSERT_TRUE(ExportRowsToXlsx(path, {{"Address", 14}, {"Size", 10}}, {{{"7F00", "1000"}, 0xCCFFCC}, {{"8000", "10"}, kXlsxNoFill}},
                               &error, 0xC0C0C0))
      << error;
  const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
  const std::string styles = member(path, "xl/styles.xml");
  ASSERT_FALSE(sheet.empty());
  ASSERT_NE(styles.find("FFC0C0C0"), std::string::npos) << "no silver fill";
  // Fill ids in the order the styles use them; the title row's style is silver.
  std::vector<std::string> fills;
  const std::string fillList = styles.substr(styles.find("<fills"), styles.find("</fills>") - styles.find("<fills"));
  for (std::size_t at = fillList.find("<fill>"); at != std::string::npos; at = fillList.find("<fill>", at + 1))
    fills.push_back(fillList.substr(at, fillList.find("</fill>", at) - at));
  const std::string cellXfs = styles.substr(styles.find("<cellXfs"));
  const std::regex xf("<xf numFmtId=\"\\d+\" fontId=\"\\d+\" fillId=\"(\\d+)\"");
  std::vector<int> fillOf;
  for (auto it = std::sregex_iterator(cellXfs.begin(), cellXfs.end(), xf); it != std::sregex_iterator(); ++it)
    fillOf.push_back(std::stoi((*it)[1]));
  auto rowFill = [&](int row) {
    const std::size_t at = sheet.find("<row r=\"" + std::to_string(row) + "\"");
    const std::string text = sheet.substr(at, sheet.find("</row>", at) - at);
    std::set<std::string> found;
    const std::regex cell("<c r=\"[A-Z]+\\d+\" s=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it) {
      const int style = std::stoi((*it)[1]);
      const int fill = style < static_cast<int>(fillOf.size()) ? fillOf[static_cast<std::size_t>(style)] : -1;
      found.insert(fill >= 0 && fill < static_cast<int>(fills.size()) ? fills[static_cast<std::size_t>(fill)] : "?");
    }
    return found;
  };
  const std::set<std::string> title = rowFill(1), green = rowFill(2), plain = rowFill(3);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_NE(title.begin()->find("FFC0C0C0"), std::string::npos) << *title.begin();
  EXPECT_NE(sheet.substr(sheet.find("<row r=\"1\""), 80).find("customFormat=\"1\""), std::string::npos)
      << "the fill covers the row";
  ASSERT_EQ(green.size(), 1u);
  EXPECT_NE(green.begin()->find("FFCCFFCC"), std::string::npos) << *green.begin();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain.begin()->find("rgb="), std::string::npos) << *plain.begin();
}
