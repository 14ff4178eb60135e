// The outside picker's hand-over without a window: where it is registered and
// how it is started, and which answers count.
#include "core/process_picker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/build_width.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets its own folder holding a machine registry file and a program to register. The
// tests change owners with chown, which needs root, so without root SetUp skips and the test body
// does not run.
class PickerLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: the machine registry and the picker are taken only from root's files";
    plat::SetRegistryFile(plat::RegScope::Machine, dir.file("machine.ini"));
    // A program with blanks in its folder's name.
    std::filesystem::create_directories(dir.path() / "Picker Folder");
    program = dir.file("Picker Folder/the picker");
    std::ofstream(program) << "#!/bin/sh\n";
  }
  // The registry path is program-wide state, so it is reset after each test. TearDown also runs
  // when SetUp skipped.
  void TearDown() override { plat::SetRegistryFile(plat::RegScope::Machine, ""); }
  // Replaces the file's whole text; the temporary stream closes at the end of the statement, so
  // the text is on disk before a plan reads it. An existing file keeps its owner and mode.
  void registry(const std::string& text) { std::ofstream(dir.file("machine.ini")) << text; }

  testsupport::TempDir dir{"picker"};
  std::string program;
};

TEST_F(PickerLaunch, RegistryDecidesProgramAndProtocol) {
  struct Case {
    const char* what;
    std::string ini;
    // For the other view's key this is kBuild64: that key counts only in a 64-bit build.
    bool found;
    const char* protocol;
    // The block size as hexadecimal text: 20C is 524 bytes, the protocol 1 block, and 210 is 528,
    // four bytes more.
    const char* size;
  };
  const std::string path = "\"Path\"=\"" + program + "\"\n";
  // Only the value 2 selects protocol 2; a missing or unknown value falls back to 1 and its
  // smaller block.
  const Case cases[] = {
      {"protocol 2", "[Software\\Quellspire]\n" + path + "\"Transfer\"=\"2\"\n", true, "2", "210"},
      {"protocol 1", "[Software\\Quellspire]\n" + path + "\"Transfer\"=\"1\"\n", true, "1", "20C"},
      {"an unknown protocol", "[Software\\Quellspire]\n" + path + "\"Transfer\"=\"3\"\n", true, "1", "20C"},
      {"no protocol", "[Software\\Quellspire]\n" + path, true, "1", "20C"},
      {"the other view only", "[Software\\Wow6432Node\\Quellspire]\n" + path + "\"Transfer\"=\"2\"\n", kBuild64,
       "2", "210"},
      {"no key", "[Software\\Other]\n" + path, false, "", ""},
      {"no path", "[Software\\Quellspire]\n\"Transfer\"=\"2\"\n", false, "", ""},
      {"a path naming no file", "[Software\\Quellspire]\n\"Path\"=\"" + dir.file("gone") + "\"\n", false, "", ""},
      {"a path naming a folder", "[Software\\Quellspire]\n\"Path\"=\"" + dir.dir() + "\"\n", false, "", ""},
      // The first key wins even when its path is no file.
      {"a broken first key", "[Software\\Quellspire]\n\"Path\"=\"/nowhere\"\n[Software\\Wow6432Node\\Quellspire]\n" +
                                 path, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry(c.ini);
    TPickerLaunch launch;
    // An assertion, because after a wrong result the fields below would mean nothing. Where
    // nothing is found, the expected protocol and size are left blank and not compared.
    ASSERT_EQ(PlanPickerLaunch(4321, 4322, 0x5F1A20, launch), c.found);
    if (!c.found) continue;
    EXPECT_EQ(launch.Program, program);  // one argument, blanks and all
    EXPECT_EQ(launch.Folder, dir.dir() + "Picker Folder/");
    // Process numbers are passed in decimal, but the third value and the block size in upper-case
    // hexadecimal without a prefix: 0x5F1A20 becomes 5F1A20.
    EXPECT_EQ(launch.Arguments,
              (std::vector<std::string>{"KORVANTA", c.protocol, "4321", "4322", "5F1A20", c.size, "2051"}));
  }
}

// The picker runs with this program's rights: only the exact file named, and
// only one that nobody but root could have placed or changed.
TEST_F(PickerLaunch, OnlyAnAbsolutePathToRootsOwnProgramIsRun) {
  namespace fs = std::filesystem;
  const fs::path folder = dir.path() / "Picker Folder";
  struct Case {
    const char* what;
    // Runs after the reset at the top of the loop, makes the case's one change and returns the
    // path to register.
    std::function<std::string()> setUp;  // the registered path
    bool found;
  };
  const Case cases[] = {
      {"root's program, absolute", [&] { return program; }, true},
      {"a relative path to it", [&] {
         // From this folder the relative path does lead to the program, so the refusal comes from
         // the form of the path and not from a missing file.
         fs::current_path(dir.path());
         return std::string("Picker Folder/the picker");
       }, false},
      {"a plain name found in the working folder", [&] {
         fs::current_path(folder);
         return std::string("the picker");
       }, false},
      {"a name found through PATH", [] { return std::string("sh"); }, false},
      {"a link to the program", [&] {
         // The link's target is the same program the first case accepts, so being a link is the
         // only reason left to refuse it.
         fs::create_symlink(program, folder / "link");
         return (folder / "link").string();
       }, false},
      {"writable by its group", [&] {
         fs::permissions(program, fs::perms::group_write, fs::perm_options::add);
         return program;
       }, false},
      {"in a folder others may write", [&] {
         // The program itself keeps its owner and mode, but whoever can write to the folder could
         // put another file in its place.
         fs::permissions(folder, fs::perms::all);
         return program;
       }, false},
      {"another user's program", [&] {
         EXPECT_EQ(::chown(program.c_str(), 65534, 65534), 0);
         return program;
       }, false},
      {"a program in another user's folder", [&] {
         EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         return program;
       }, false},
  };
  // The working folder belongs to the whole test program, so it is kept here and put back after
  // each case.
  const fs::path cwd = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case from root's program in root's folder.
    fs::remove(folder / "link");
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
    // Without an option, permissions replaces the whole mode, so write bits added by an earlier
    // case are gone.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const std::string path = c.setUp();
    registry("[Software\\Quellspire]\n\"Path\"=\"" + path + "\"\n");
    TPickerLaunch launch;
    EXPECT_EQ(PlanPickerLaunch(1, 2, 3, launch), c.found) << path;
    if (c.found) {
      EXPECT_EQ(launch.Program, program);
    }
    fs::current_path(cwd);
  }
}

// The machine's file itself: read only when root's alone.
TEST_F(PickerLaunch, AMachineFileOthersCouldChangeIsNotRead) {
  namespace fs = std::filesystem;
  const fs::path machine = dir.path() / "machine.ini";
  struct Case {
    const char* what;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"writable by its group", [&] { fs::permissions(machine, fs::perms::group_write, fs::perm_options::add); }},
      {"writable by others", [&] { fs::permissions(machine, fs::perms::others_write, fs::perm_options::add); }},
      {"another user's file", [&] { EXPECT_EQ(::chown(machine.c_str(), 65534, 65534), 0); }},
      {"in a folder others may write", [&] { fs::permissions(dir.path(), fs::perms::all); }},
      {"in another user's folder", [&] { EXPECT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written first because chmod below needs the file to exist, and in the first round it does
    // not yet.
    registry("[Software\\Quellspire]\n\"Path\"=\"" + program + "\"\n");
    ASSERT_EQ(::chmod(machine.c_str(), 0644), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    fs::permissions(dir.path(), fs::perms::owner_all);
    TPickerLaunch launch;
    // The control for the case: the same file is accepted just before the change, so the refusal
    // after it can come only from that change. It also shows that the file is checked anew on each
    // call.
    ASSERT_TRUE(PlanPickerLaunch(1, 2, 3, launch)) << "root's own file is read";
    c.setUp();
    EXPECT_FALSE(PlanPickerLaunch(1, 2, 3, launch));
    // The top of the loop resets the file's mode but not its owner, so the owner has to go back
    // here.
    ASSERT_EQ(::chown(machine.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    fs::permissions(dir.path(), fs::perms::owner_all);
  }
}

// Builds the bytes a picker would send: the block as it lies in memory, cut to size. The size must
// not exceed the struct's; kPickerBlock1 leaves off the extra rights at the end.
std::vector<std::uint8_t> Answer(std::uint32_t pid, const std::string& path, const std::string& title,
                                 std::uint32_t rights, std::size_t size, std::uint8_t ready = 1) {
  TPickerTransfer block{};
  block.Ready = ready;
  block.ProcessID = pid;
  block.FilePath.setBytes(path);
  block.WindowText.setBytes(title);
  block.ExtraRights = rights;
  std::vector<std::uint8_t> bytes(size);
  std::memcpy(bytes.data(), &block, size);
  return bytes;
}

// PickerTransfer is shared by all sessions and tests, so each test clears it first.
TEST(PickerSessionTest, OnlyOneWholeAnswerOfTheStartedChildCounts) {
  ClearPickerTransfer();
  TPickerSession s;
  const auto answer = Answer(77, "/usr/games/board", "Board", 0x10 | 0x20 | 0x80000000u, kPickerBlock2);
  // Nothing is pending before a start.
  EXPECT_FALSE(s.Feed(5, answer.data(), answer.size()));
  EXPECT_EQ(PickerTransfer.Ready, 0);

  // Leftovers of an earlier answer, set to show that Begin wipes them.
  PickerTransfer.Ready = 1;
  PickerTransfer.ExtraRights = 0x20;
  s.Begin(5, 2);
  EXPECT_EQ(PickerTransfer.Ready, 0);
  EXPECT_EQ(PickerTransfer.ExtraRights, 0u);
  EXPECT_TRUE(s.Pending());
  // Another sender is not heard.
  EXPECT_FALSE(s.Feed(6, answer.data(), answer.size()));
  EXPECT_EQ(PickerTransfer.Ready, 0);
  // The child's answer in two pieces.
  EXPECT_FALSE(s.Feed(5, answer.data(), 100));
  EXPECT_TRUE(s.Feed(5, answer.data() + 100, answer.size() - 100));
  EXPECT_EQ(PickerTransfer.Ready, 1);
  EXPECT_EQ(PickerTransfer.ProcessID, 77u);
  EXPECT_EQ(PickerTransfer.FilePath.str(), "/usr/games/board");
  EXPECT_EQ(PickerTransfer.WindowText.str(), "Board");
  EXPECT_EQ(PickerTransfer.ExtraRights, 0x30u) << "rights the program does not know are dropped";
  // A second answer changes nothing.
  PickerTransfer.Ready = 0;
  // It comes from the right child and is whole, but the first answer ended the wait. Ready was set
  // to 0 above so that a wrongly taken answer would show.
  const auto second = Answer(88, "/bin/other", "Other", 0, kPickerBlock2);
  EXPECT_FALSE(s.Feed(5, second.data(), second.size()));
  EXPECT_EQ(PickerTransfer.ProcessID, 77u);
  EXPECT_EQ(PickerTransfer.Ready, 0);
}

TEST(PickerSessionTest, ProtocolOneTrailingBytesAndUnfinishedAnswers) {
  ClearPickerTransfer();
  TPickerSession s;
  // Protocol 1: 524 bytes, no extra rights.
  s.Begin(9, 1);
  const auto one = Answer(12, "/a", "A", 0, kPickerBlock1);
  EXPECT_TRUE(s.Feed(9, one.data(), one.size()));
  EXPECT_EQ(PickerTransfer.ProcessID, 12u);
  EXPECT_EQ(PickerTransfer.ExtraRights, 0u);

  // Bytes after the block: the first block counts, the rest not.
  ClearPickerTransfer();
  s.Begin(10, 1);
  auto two = Answer(13, "/b", "B", 0, kPickerBlock1);
  const auto after = Answer(99, "/x", "X", 0, kPickerBlock1);
  two.insert(two.end(), after.begin(), after.end());
  // Both blocks arrive in one call, so Feed must stop at the protocol's block size by itself.
  EXPECT_TRUE(s.Feed(10, two.data(), two.size()));
  EXPECT_EQ(PickerTransfer.ProcessID, 13u);
  EXPECT_FALSE(s.Feed(10, after.data(), after.size()));
  EXPECT_EQ(PickerTransfer.ProcessID, 13u);

  // A child that ended half-way; a new start replaces the one before.
  s.Begin(11, 2);
  const auto three = Answer(14, "/c", "C", 0, kPickerBlock2);
  EXPECT_FALSE(s.Feed(11, three.data(), 200));
  s.End(11);
  EXPECT_FALSE(s.Pending());
  // These bytes would complete the block if the first 200 were still held; End has dropped them
  // along with the wait.
  EXPECT_FALSE(s.Feed(11, three.data() + 200, three.size() - 200));
  s.Begin(12, 2);
  s.Begin(13, 2);
  // A whole answer from the replaced child 12 is refused and does not use up the wait for child
  // 13.
  EXPECT_FALSE(s.Feed(12, three.data(), three.size()));
  EXPECT_TRUE(s.Feed(13, three.data(), three.size()));
  EXPECT_EQ(PickerTransfer.ProcessID, 14u);
}

TEST(PickerSessionTest, TheMessageWithoutAReadyBlockDoesNothing) {
  ClearPickerTransfer();
  // A process number is filled in, so only the missing Ready mark can hold the message back.
  PickerTransfer.ProcessID = 1;
  EXPECT_FALSE(TakePickedProcess());
}

}  // namespace
