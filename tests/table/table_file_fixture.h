#pragma once
// A table test with a known code page, numbered message texts, quiet hot
// keys and a private folder, and helpers that make table files from text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/program_title.h"
#include "core/build_width.h"
#include "core/services.h"
#include "platform/codepage.h"
#include "table/table_file.h"
#include "table/table_text.h"
#include "table_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

class TableFileTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    savedAnsi_ = plat::AnsiCodePage();
    savedOem_ = plat::OemCodePage();
    plat::SetCodePages("CP1252", "CP437");
    savedTexts_ = LanTexts;
    LanTexts.assign(700, std::string());
    for (int n : {22, 25, 43, 44, 45, 272, 433, 434}) LanTexts[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
    for (THotKey& k : Settings.GlobalHotKeys) k = THotKey{};
    Settings.SaveValuesInFileTable = 0;
    Settings.HexadecimalView = 0;
    Settings.Comment.set("");
    ResetHeadlessUi();
  }
  void TearDown() override {
    LanTexts = savedTexts_;
    plat::SetCodePages(savedAnsi_, savedOem_);
    Settings.Comment.set("");
    TableTest::TearDown();
  }

  // The program version this build writes, and how much less its sum is than "8.07"'s.
  static std::string ProgramVersion() { return kProgramVersion; }
  static std::uint32_t VersionSumDelta() { return kBuild64 ? 0 : 1; }

  static std::string Hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
  }
  // The text with "@@@@@@@@" (the checksum field) replaced by the digits of
  // the seed plus sum.
  static std::string WithSum(std::string text, std::uint32_t sum) {
    const auto at = text.find("@@@@@@@@");
    if (at != std::string::npos) text.replace(at, 8, Hex8(kTableChecksumSeed + sum));
    return text;
  }
  // 8-bit bytes with the checksum the reader will count.
  static std::string Sealed(std::string text) {
    const auto at = text.find("@@@@@@@@");
    if (at == std::string::npos) return text;
    text.replace(at, 8, std::string(8, '\0'));
    TTableTextReader r(text);
    while (!r.AtEnd()) r.Field();
    text.replace(at, 8, Hex8(r.Sum()));
    return text;
  }
  static std::string Utf16(const std::string& ascii, bool mark) {
    std::string out = mark ? "\xFF\xFE" : "";
    for (char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  }
  // Every field of a file, in order.
  static std::vector<std::string> Fields(const std::string& bytes) {
    TTableTextReader r(bytes);
    std::vector<std::string> out;
    while (!r.AtEnd()) out.push_back(r.Field());
    return out;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string ReadBytes(const std::string& path) {
    return testsupport::ReadWholeFile(path);
  }
  // A file that changed nothing: its path, why, and that the table stayed.
  static std::string Refusal(const std::string& path, const std::string& why) {
    return "\"" + path + "\"\n" + why + "\nT433";
  }
  std::string RefusalOf(const std::string& name, const std::string& why) { return Refusal(dir.file(name), why); }
  static std::vector<std::string> MessageTexts() {
    std::vector<std::string> out;
    for (const UiMessage& m : Headless().messages) out.push_back(m.text);
    return out;
  }
  static void Add(std::uint64_t addr, const std::string& desc, std::uint8_t id = 4) {
    AddElem(false, addr, "", "", id, false, 1, 0, false, false, "", desc, nullptr, false, 0, false, 0, false, "");
  }

  testsupport::TempDir dir{"tablefile"};

 private:
  std::string savedAnsi_, savedOem_;
  std::vector<std::string> savedTexts_;
};
