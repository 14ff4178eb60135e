/*
 * Tests a registry kept in ini-like text files: each test writes a file in a temporary folder,
 * opens a key by scope and path, then checks the values read or the bytes left after a delete. The
 * fixture points both scopes at files in that folder before a test and clears the paths
 * afterwards. Checks that need an accepted machine file run only as root.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  // Sets the paths only. No file is made here, so a test that writes none meets a missing one.
  void SetUp() override {
    plat::SetRegistryFile(plat::RegScope::User, userFile.string());
    plat::SetRegistryFile(plat::RegScope::Machine, machineFile.string());
  }
  void TearDown() override {
    plat::SetRegistryFile(plat::RegScope::User, "");
    plat::SetRegistryFile(plat::RegScope::Machine, "");
  }
  // Binary mode keeps "\r\n" and "\n" as given. The stream is a temporary, so it is flushed and
  // closed before the next statement opens the file.
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Read(const fs::path& p) {
    std::ostringstream s;
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
  }
  // Must stay declared before the paths, which are initialized from it in order.
  testsupport::TempDir temp{"reg"};
  fs::path dir = temp.path(), userFile = dir / "user.ini", machineFile = dir / "machine.ini";
};

TEST_F(RegistryTest, ReadsValuesOfEveryTypeInFileOrder) {
  Write(userFile,
        "; user settings\r\n"
        "[Software\\Other]\n"
        "\"Skip\"=\"no\"\n"
        "[software\\korvanta\\ENCODING]\n"
        "\"Zeta \\\"q\\\"\"=hex:00,01,ff,\\\n"
        "  10,2\n"
        "\"Alpha\"=\"text \\\\ here\"\n"
        "Count = dword:0000010a\n"
        "bare=plain words\n"
        "\"alpha\"=\"repeated name, ignored\"\n"
        "\"Other\"=hex(7):00\n"
        "garbage line\n");
  plat::RegistryKey key;
  ASSERT_TRUE(key.open(plat::RegScope::User, "Software\\Korvanta\\Encoding"));
  const auto& v = key.values();
  // The key holds seven entries and four remain: the second alpha, the hex(7) type and the line
  // without an equals sign are dropped.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].Name, "Zeta \"q\"");
  EXPECT_EQ(v[0].Type, plat::RegType::Binary);
  // The explicit length is needed because the first byte is zero. The bytes run on over the
  // continued line, and the lone digit 2 reads as 0x02.
  EXPECT_EQ(v[0].Data, std::string("\x00\x01\xff\x10\x02", 5));
  EXPECT_EQ(v[1].Name, "Alpha");
  EXPECT_EQ(v[1].Data, "text \\ here");
  EXPECT_EQ(v[2].Type, plat::RegType::DWord);
  // The number is held low byte first: 0000010a becomes 0a 01 00 00.
  EXPECT_EQ(v[2].Data, std::string("\x0a\x01\x00\x00", 4));
  EXPECT_EQ(v[3].Data, "plain words");
  std::string s;
  EXPECT_TRUE(key.readString("ALPHA", s));
  EXPECT_FALSE(key.readString("Count", s));  // not a text
  EXPECT_FALSE(key.readString("Skip", s));   // another key
}

TEST_F(RegistryTest, MissingFileOrKeyDoesNotOpenAndScopesAreApart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the machine's file is read only when it is root's";
  plat::RegistryKey key;
  EXPECT_FALSE(key.open(plat::RegScope::User, "Software\\Korvanta"));
  Write(machineFile, "[Software\\Korvanta]\n\"LanPlugin\"=\"English\"\n");
  EXPECT_FALSE(key.open(plat::RegScope::User, "Software\\Korvanta"));
  // A key that exists does not make its subkeys exist.
  EXPECT_FALSE(key.open(plat::RegScope::Machine, "Software\\Korvanta\\Encoding"));
  // Backslashes around the path make no difference.
  ASSERT_TRUE(key.open(plat::RegScope::Machine, "\\Software\\Korvanta\\"));
  std::string s;
  EXPECT_TRUE(key.readString("LanPlugin", s));
  EXPECT_EQ(s, "English");
}

TEST_F(RegistryTest, DeleteRewritesOnlyThatValue) {
  const std::string before =
      "[Software\\Korvanta]\n"
      "\"LanPlugin\"=\"English\"\n"
      "; keep me\n"
      "\"LanManual\"=\"English\"\n"
      "[Software\\Korvanta\\Encoding]\n"
      "\"LanPlugin\"=hex:01,\\\n"
      "  02\n";
  Write(userFile, before);
  plat::RegistryKey key;
  ASSERT_TRUE(key.open(plat::RegScope::User, "Software\\Korvanta"));
  EXPECT_TRUE(key.deleteValue("lanplugin"));
  EXPECT_FALSE(key.deleteValue("LanPlugin"));  // already gone
  // The open key's own list shrinks too, without a new open.
  EXPECT_EQ(key.values().size(), 1u);
  // The comment stays, and so does the value of the same name under the other key, with its
  // continuation line.
  EXPECT_EQ(Read(userFile),
            "[Software\\Korvanta]\n"
            "; keep me\n"
            "\"LanManual\"=\"English\"\n"
            "[Software\\Korvanta\\Encoding]\n"
            "\"LanPlugin\"=hex:01,\\\n"
            "  02\n");
  plat::RegistryKey enc;
  ASSERT_TRUE(enc.open(plat::RegScope::User, "Software\\Korvanta\\Encoding"));
  EXPECT_EQ(enc.values().at(0).Data, std::string("\x01\x02", 2));

  // The machine's file is the administrator's: never written.
  if (::geteuid() != 0) return;  // a user's own file is no machine file at all
  Write(machineFile, before);
  plat::RegistryKey machine;
  ASSERT_TRUE(machine.open(plat::RegScope::Machine, "Software\\Korvanta"));
  EXPECT_FALSE(machine.deleteValue("LanPlugin"));
  EXPECT_EQ(Read(machineFile), before);
  EXPECT_NE(machine.value("LanPlugin"), nullptr);
}

// The machine's values name programs that are run: its file is read only
// when nobody but root could have written it.
TEST_F(RegistryTest, MachineFileOnlyWhenRootsAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: files of root and of another user are made";
  const std::string text = "[Software\\Korvanta]\n\"LanPlugin\"=\"English\"\n";
  struct Case {
    const char* what;
    // Breaks one condition of a good file. An ASSERT inside leaves only the lambda, not the test.
    std::function<void()> spoil;
  } cases[] = {
      {"writable by its group", [&] { fs::permissions(machineFile, fs::perms::group_write, fs::perm_options::add); }},
      {"writable by others", [&] { fs::permissions(machineFile, fs::perms::others_write, fs::perm_options::add); }},
      {"another user's", [&] { ASSERT_EQ(::chown(machineFile.c_str(), 65534, 65534), 0); }},
      {"a link to root's file", [&] {
         // The target keeps root's ownership and mode 0644, so the link is the only difference.
         fs::rename(machineFile, dir / "real.ini");
         fs::create_symlink(dir / "real.ini", machineFile);
       }},
      {"in a folder others may write", [&] { fs::permissions(dir, fs::perms::all); }},
      {"in another user's folder", [&] { ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing first matters: writing over the old file would keep its spoiled owner or mode, or
    // go through the link to its target.
    fs::remove(machineFile);
    Write(machineFile, text);
    ASSERT_EQ(::chmod(machineFile.c_str(), 0644), 0);
    plat::RegistryKey key;
    // Opening before the spoiling shows that the refusal below comes from that one change.
    ASSERT_TRUE(key.open(plat::RegScope::Machine, "Software\\Korvanta"));
    c.spoil();
    EXPECT_FALSE(key.open(plat::RegScope::Machine, "Software\\Korvanta"));
    // The user's own file is the user's business.
    Write(userFile, text);
    ASSERT_EQ(::chmod(userFile.c_str(), 0666), 0);
    EXPECT_TRUE(key.open(plat::RegScope::User, "Software\\Korvanta"));
    // Undoes the two folder cases, so the next case starts from a closed folder of root's.
    ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
    fs::permissions(dir, fs::perms::owner_all);
  }
}

TEST_F(RegistryTest, FailedDeleteLeavesFileAsItWas) {
  const std::string text = "[K]\n\"A\"=\"1\"\n";
  Write(userFile, text);
  plat::RegistryKey key;
  ASSERT_TRUE(key.open(plat::RegScope::User, "K"));
  // Only the folder is closed and the file keeps its own mode, so a delete that wrote the file in
  // place would succeed and fail this test.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  bool deleted = key.deleteValue("A");
  // Restored before the checks, so the folder's contents can be removed whatever they find.
  fs::permissions(dir, fs::perms::owner_all);
  if (geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(deleted);
    EXPECT_EQ(Read(userFile), text);
    EXPECT_NE(key.value("A"), nullptr);
  }
}

}  // namespace
