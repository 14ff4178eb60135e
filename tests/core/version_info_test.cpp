// Version texts of PE files that the test builds itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/version_info.h"
#include "platform/pe_version.h"

// Multi-byte fields of packed records are compared as copies (+field):
// binding EXPECT_EQ's reference to a misaligned field is undefined behaviour.
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first and drops anything above 16 bits. The two bytes must already exist, as
// the buffer is not grown.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// 0x04B00409 is stored as 09 04 B0 04: the low half goes first, and each half has its low byte
// first.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// Alignment is counted from the start of the buffer. This still works for nested blocks, because a
// child is built from its own offset 0 and then inserted at a multiple of 4.
void Pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}
// Widens each character with a zero high byte, which is right for ASCII only, and ends with a
// 16-bit zero.
Bytes Utf16z(const std::string& ascii) {
  Bytes b;
  for (char c : ascii) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
  b.push_back(0);
  b.push_back(0);
  return b;
}

// One block of a version resource: length, value length, type, key, value,
// children on 4-byte boundaries.
Bytes Block(const std::string& key, const Bytes& value, std::uint16_t valueLength, std::uint16_t type,
            const std::vector<Bytes>& children = {}) {
  // Room for the three header words, which are filled in last because the total length is known
  // only then. For "VS_VERSION_INFO" the header and key take 6 + 32 = 38 bytes, so the value
  // starts at 40 after padding.
  Bytes b(6, 0);
  const Bytes k = Utf16z(key);
  b.insert(b.end(), k.begin(), k.end());
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& c : children) {
    Pad4(b);
    b.insert(b.end(), c.begin(), c.end());
  }
  // The length covers the children and the padding between them, but no padding after the block.
  // It is a 16-bit field, so a block has to stay below 64 KB.
  Put16(b, 0, static_cast<std::uint32_t>(b.size()));
  Put16(b, 2, valueLength);
  Put16(b, 4, type);
  return b;
}
Bytes Text(const std::string& key, const std::string& text) {
  const Bytes v = Utf16z(text);
  // For a text the value length counts 16-bit units including the closing zero, not bytes: "1.2"
  // takes 8 bytes and gives 4.
  return Block(key, v, static_cast<std::uint16_t>(v.size() / 2), 1);
}

struct Resource {
  std::vector<std::pair<std::string, std::string>> strings;
  std::uint32_t flags = 0;
  std::string tableKey = "040904b0";
  // Language 0x409 in the low word and character set 0x4B0 in the high word, while the table key
  // spells the language first. The strings are found only if the two agree, which the cases use by
  // changing the key alone.
  std::uint32_t translation = 0x04B00409;
};

Bytes VersionInfo(const Resource& r) {
  Bytes fixed(52, 0);
  Put32(fixed, 0, 0xFEEF04BD);
  Put32(fixed, 4, 0x10000);
  Put32(fixed, 8, 0x00010002);
  Put32(fixed, 12, 0x00030004);
  Put32(fixed, 24, 0x3F);
  Put32(fixed, 28, r.flags);
  std::vector<Bytes> strings;
  for (const auto& [k, v] : r.strings) strings.push_back(Text(k, v));
  Bytes tr(4, 0);
  Put32(tr, 0, r.translation);
  return Block("VS_VERSION_INFO", fixed, 52, 0,
               {Block("StringFileInfo", {}, 0, 1, {Block(r.tableKey, {}, 0, 1, strings)}),
                Block("VarFileInfo", {}, 0, 1, {Block("Translation", tr, 4, 0)})});
}

// A PE image with one section, ".rsrc", holding the version resource (or
// nothing when info is empty).
Bytes PeFile(bool pe32plus, const Bytes& info) {
  const std::size_t optSize = pe32plus ? 240 : 224;
  // The DOS header, then 4 bytes of signature and 20 of file header, then the optional header.
  // Even for PE32+ this is 0x148, so the 40-byte section header ends before 0x200, where the
  // section data begins.
  const std::size_t sections = 0x40 + 24 + optSize;
  Bytes f(0x200, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  Put16(f, 0x44, pe32plus ? 0x8664 : 0x14C);
  Put16(f, 0x46, 1);
  Put16(f, 0x54, static_cast<std::uint32_t>(optSize));
  const std::size_t opt = 0x58;
  Put16(f, opt, pe32plus ? 0x20B : 0x10B);
  Put32(f, opt + 56, 0x3000);  // SizeOfImage
  // PE32+ has wider fields in its optional header, so the directory count and the directories
  // themselves sit 16 bytes further on than in PE32.
  const std::size_t count = pe32plus ? 108 : 92, dirs = pe32plus ? 112 : 96;
  Put32(f, opt + count, 16);

  Bytes rsrc;
  if (!info.empty()) {
    rsrc.assign(0x58, 0);
    // Writes a directory with a single id entry: 16 bytes of header plus 8 of entry, which is why
    // the levels are 0x18 apart. The high bit of a target marks another directory; without it the
    // target is a data entry.
    auto dir = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
      Put16(rsrc, at + 14, 1);
      Put32(rsrc, at + 16, id);
      Put32(rsrc, at + 20, target);
    };
    // Three levels lead to the data: type 16 (version), name 1, language 0x409. The data entry at
    // 0x48 is 16 bytes long, so the resource itself starts at 0x58.
    dir(0x00, 16, 0x80000000u | 0x18);
    dir(0x18, 1, 0x80000000u | 0x30);
    dir(0x30, 0x409, 0x48);
    // Offsets within the tree count from the start of the section, but the data entry holds an
    // address in the loaded image. The section maps 0x1000 to file offset 0x200, so 0x1058 is
    // found at 0x258 in the file.
    Put32(rsrc, 0x48, 0x1000 + 0x58);
    Put32(rsrc, 0x4C, static_cast<std::uint32_t>(info.size()));
    rsrc.insert(rsrc.end(), info.begin(), info.end());
    // The resource directory is the third one, at 2 * 8 bytes. For an empty info it stays zero,
    // giving a valid PE layout without resources.
    Put32(f, opt + dirs + 16, 0x1000);
    Put32(f, opt + dirs + 20, static_cast<std::uint32_t>(rsrc.size()));
  }
  std::memcpy(&f[sections], ".rsrc", 5);
  Put32(f, sections + 8, static_cast<std::uint32_t>(rsrc.size()));
  Put32(f, sections + 12, 0x1000);
  Put32(f, sections + 16, static_cast<std::uint32_t>((rsrc.size() + 0x1FF) & ~0x1FFu));
  Put32(f, sections + 20, 0x200);
  f.insert(f.end(), rsrc.begin(), rsrc.end());
  // Pads the file to the raw size given in the section header, a multiple of 0x200, so that the
  // section does not claim more than the file holds.
  f.resize(0x200 + ((rsrc.size() + 0x1FF) & ~0x1FFu));
  return f;
}

class VersionInfoTest : public ::testing::Test {
 protected:
  // mkstemp fills in the X's in place, so the name must be a writable array. The checks are EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::string Write(const Bytes& b) {
    char name[] = "/tmp/korv_pe_XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    ::close(fd);
    files_.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const auto& f : files_) std::remove(f.c_str());
  }
  std::vector<std::string> files_;
};

TEST_F(VersionInfoTest, VersionTexts) {
  struct Case {
    const char* what;
    bool pe32plus;
    Resource res;
    const char* want;
  };
  // FileVersion goes before ProductVersion, and the build texts count only with their flag: 0x8
  // for private, 0x20 for special. Blanks vanish at the ends and around commas and dots, but the
  // one inside "private 7" stays.
  const Case cases[] = {
      {"file version, blanks around", false, {{{"FileVersion", " 1, 2, 3, 4 "}, {"ProductVersion", "9"}}}, "1,2,3,4"},
      {"product version only", true, {{{"ProductVersion", "2 . 1"}}}, "2.1"},
      {"private build", false, {{{"PrivateBuild", "private 7"}}, 0x8}, "private 7"},
      {"special build", true, {{{"PrivateBuild", "not this"}, {"SpecialBuild", "special, 3"}}, 0x20}, "special,3"},
      {"private flag without its text: the special one", false,
       {{{"SpecialBuild", "sp"}}, 0x28}, "sp"},
      {"no build flags", false, {{{"PrivateBuild", "p"}}, 0}, ""},
      {"key of another case", false, {{{"FileVersion", "5.0"}}, 0, "040904B0"}, "5.0"},
      {"table of another language", false, {{{"FileVersion", "5.0"}}, 0, "041904b0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(PeFile(c.pe32plus, VersionInfo(c.res)));
    EXPECT_EQ(FileVersionText(path), c.want);
    // The fixed part and the language are filled in even where the version text comes out empty.
    // In the last case the language is still 0x409, so it comes from the translation entry and not
    // from the table's key.
    EXPECT_TRUE(FileInfo.IsFixedFileInfo);
    EXPECT_EQ(+FileInfo.FixedFileInfo.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(FileInfo.StringFileInfo.Language.LangID, 0x409);
    EXPECT_EQ(FileInfo.StringFileInfo.Language.CharsetID, 0x4B0);
    EXPECT_EQ(FileInfo.StringFileInfo.Language.Name, "English (United States)");
  }
}

TEST_F(VersionInfoTest, FilesWithoutVersion) {
  // A version read first, so that a later file must clear it.
  FileVersionText(Write(PeFile(false, VersionInfo({{{"FileVersion", "1.0"}}}))));
  ASSERT_TRUE(FileInfo.IsFixedFileInfo);
  EXPECT_EQ(FileVersionText(Write(PeFile(true, {}))), "");
  EXPECT_FALSE(FileInfo.IsFixedFileInfo);
  EXPECT_EQ(FileInfo.StringFileInfo.FileVersion, "");

  FileVersionText(Write(PeFile(false, VersionInfo({{{"FileVersion", "1.0"}}}))));
  EXPECT_EQ(FileVersionText("/proc/self/exe"), "");  // an ELF file
  EXPECT_FALSE(FileInfo.IsFixedFileInfo);

  FileVersionText(Write(PeFile(false, VersionInfo({{{"FileVersion", "1.0"}}}))));
  EXPECT_EQ(FileVersionText("/no/such/file.exe"), "");
  EXPECT_TRUE(FileInfo.IsFixedFileInfo);  // a missing file leaves the record alone
  EXPECT_EQ(FileVersionText("/tmp"), "");
}

TEST_F(VersionInfoTest, DamagedFilesGiveNothing) {
  const Bytes good = PeFile(false, VersionInfo({{{"FileVersion", "1.2"}, {"ProductVersion", "3"}}}));
  // Cut anywhere: never a read past the end.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    std::vector<std::uint8_t> data;
    plat::FindVersionResource(good.data(), n, data);
  }
  // Bytes changed at random: whatever comes out, the reader stays in bounds.
  std::mt19937 rng(7);
  // The generator has a fixed seed, so a failing round can be repeated. Only files whose resource
  // is still found go on to the queries; no result is checked, as the point is that damaged
  // lengths and offsets are handled within bounds.
  for (int round = 0; round < 2000; ++round) {
    Bytes bad = good;
    for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> data;
    if (!plat::FindVersionResource(bad.data(), bad.size(), data)) continue;
    plat::VersionValue v;
    plat::QueryVersionValue(data, "\\", v);
    plat::QueryVersionValue(data, "\\VarFileInfo\\Translation", v);
    plat::QueryVersionValue(data, "\\StringFileInfo\\040904b0\\FileVersion", v);
  }
  // A resource that claims more than the file has.
  Bytes huge = good;
  // This is the size field of the data entry, 0x4C into the section that starts at 0x200.
  Put32(huge, 0x200 + 0x4C, 0x7FFFFFFF);
  std::vector<std::uint8_t> data;
  EXPECT_FALSE(plat::FindVersionResource(huge.data(), huge.size(), data));
}

// An id without a known name comes out as its four hexadecimal digits.
TEST(VerLanguage, Names) {
  EXPECT_EQ(VerLanguageText(0x0409), "English (United States)");
  EXPECT_EQ(VerLanguageText(0x0419), "Russian");
  EXPECT_EQ(VerLanguageText(0x7C5C), "7C5C");
}

}  // namespace
