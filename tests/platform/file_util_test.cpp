#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/planted_link.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WriteFileAtomicTest : public ::testing::Test {
 protected:
  std::size_t fileCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  testsupport::TempDir temp_{"atomic"};
  std::string dir_ = temp_.path().string();
};

TEST_F(WriteFileAtomicTest, CreatesAndReplacesKeepingPermissions) {
  const std::string p = dir_ + "/a.cfg";
  ASSERT_TRUE(plat::WriteFileAtomic(p, std::string("first\0bytes", 11)));
  EXPECT_EQ(readAll(p), std::string("first\0bytes", 11));
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(plat::WriteFileAtomic(p, "second"));
  EXPECT_EQ(readAll(p), "second");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(fileCount(), 1u);
}

TEST_F(WriteFileAtomicTest, FailureReportsErrnoAndLeavesNothing) {
  int err = 0;
  EXPECT_FALSE(plat::WriteFileAtomic(dir_ + "/missing/a.cfg", "x", &err));
  EXPECT_EQ(err, ENOENT);
  // Renaming over a folder fails: the folder stays and no temporary is left.
  fs::create_directory(dir_ + "/b.cfg");
  EXPECT_FALSE(plat::WriteFileAtomic(dir_ + "/b.cfg", "x", &err));
  EXPECT_TRUE(fs::is_directory(dir_ + "/b.cfg"));
  EXPECT_EQ(fileCount(), 1u);
}

TEST_F(WriteFileAtomicTest, ALinkAtThePathIsReplacedNeverFollowed) {
  for (plat::FileModeOf mode : {plat::FileModeOf::KeptOrUmask, plat::FileModeOf::Private}) {
    testsupport::Victim victim;
    const std::string p = dir_ + "/linked.cfg";
    victim.plantLinkAt(p);
    // A kept file's bits come from the file there, never from a link's
    // target (0644): a new file takes the umask's.
    const mode_t saved = ::umask(0027);
    const bool written = plat::WriteFileAtomic(p, "mine", nullptr, mode);
    ::umask(saved);
    ASSERT_TRUE(written);
    EXPECT_TRUE(victim.intact());
    EXPECT_TRUE(testsupport::IsRegularNoLink(p));
    EXPECT_EQ(readAll(p), "mine");
    EXPECT_EQ(testsupport::ModeOf(p), mode == plat::FileModeOf::Private ? 0600 : 0640);
    fs::remove(p);
  }
}

TEST_F(WriteFileAtomicTest, TemporaryNamesCannotBeForetold) {
  // Links under the names a writer counting from its pid would take.
  testsupport::Victim victim;
  const std::string p = dir_ + "/a.cfg";
  for (int n = 0; n < 100; ++n) victim.plantLinkAt(p + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(n));
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(plat::WriteFileAtomic(p, "round " + std::to_string(round)));
  EXPECT_TRUE(victim.intact());
  EXPECT_EQ(readAll(p), "round 2");
  EXPECT_EQ(fileCount(), 101u);  // the file and the links: no temporary left
}

// Whatever held the name before, a private file is made new, empty and 0600.
TEST(PrivateFiles, ReplaceMakesANewFileWhateverWasThere) {
  testsupport::TempDir temp{"private"};
  testsupport::Victim victim;
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"nothing", [](const std::string&) {}},
      {"a link to a file", [&](const std::string& p) { victim.plantLinkAt(p); }},
      {"a dangling link", [&](const std::string& p) { fs::create_symlink(temp.file("nowhere"), p); }},
      {"an old file, 0644", [](const std::string& p) {
         std::ofstream(p) << "old";
         ::chmod(p.c_str(), 0644);
       }},
  };
  for (const auto& c : cases) {
    const std::string p = temp.file("memtemp.a01");
    c.plant(p);
    const int fd = plat::ReplaceWithPrivateFile(p);
    ASSERT_GE(fd, 0) << c.what << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_TRUE(testsupport::IsRegularNoLink(p)) << c.what;
    EXPECT_EQ(testsupport::ModeOf(p), 0600) << c.what;
    EXPECT_EQ(readAll(p), "x") << c.what;
    EXPECT_FALSE(fs::exists(temp.file("nowhere"))) << c.what;
    fs::remove(p);
  }
  EXPECT_TRUE(victim.intact());
  // A folder is refused and stays; a device is written as it stands, never removed.
  fs::create_directory(temp.file("memtemp.v01"));
  EXPECT_LT(plat::ReplaceWithPrivateFile(temp.file("memtemp.v01")), 0);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(temp.file("memtemp.v01")));
  const int null = plat::ReplaceWithPrivateFile("/dev/null");
  EXPECT_GE(null, 0);
  ::close(null);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A bare name would land in the working folder.
  EXPECT_LT(plat::ReplaceWithPrivateFile("memtemp.a01"), 0);
  EXPECT_FALSE(fs::exists("memtemp.a01"));
  std::string made;
  EXPECT_LT(plat::CreateUniqueFile("memory_editor-", ".xlsx", &made), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(PrivateFiles, CopiesAreNewPrivateFilesAndNeverReadThroughALink) {
  testsupport::TempDir temp{"copy"};
  const std::string from = temp.file("from.bin");
  std::ofstream(from, std::ios::binary) << std::string(300000, 'q');  // more than one buffer
  std::string first, second;
  int err = -1;
  ASSERT_TRUE(plat::CopyToUniqueFile(from, temp.file("set.mem."), ".tmp~", &first, &err));
  EXPECT_EQ(err, 0);
  ASSERT_TRUE(plat::CopyToUniqueFile(from, temp.file("set.mem."), ".tmp~", &second, &err));
  EXPECT_NE(first, second);
  for (const std::string& made : {first, second}) {
    EXPECT_EQ(readAll(made), readAll(from));
    EXPECT_EQ(testsupport::ModeOf(made), 0600);
    EXPECT_EQ(made.rfind(temp.file("set.mem."), 0), 0u);
  }
  // A link as the source is refused and leaves nothing behind.
  fs::create_symlink(from, temp.file("link.bin"));
  const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), {}));
  std::string made;
  EXPECT_FALSE(plat::CopyToUniqueFile(temp.file("link.bin"), temp.file("x."), ".tmp~", &made, &err));
  EXPECT_EQ(err, ELOOP);
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), {})), before);
  // Copying over a link at the destination replaces the link.
  testsupport::Victim victim;
  victim.plantLinkAt(temp.file("next.lst"));
  ASSERT_TRUE(plat::CopyFileReplacing(from, temp.file("next.lst"), &err));
  EXPECT_TRUE(victim.intact());
  EXPECT_TRUE(testsupport::IsRegularNoLink(temp.file("next.lst")));
}

TEST(PrivateFiles, APrivateFolderIsTheUsersOwnRealFolderNoOneElseCanWrite) {
  testsupport::TempDir temp{"folders"};
  const struct {
    const char* name;
    int mode;
    bool isPrivate;
  } cases[] = {{"a0700", 0700, true}, {"a0755", 0755, true}, {"a0770", 0770, false},
               {"a0707", 0707, false}, {"a0777", 0777, false}, {"a1777", 01777, false}};
  for (const auto& c : cases) {
    const std::string p = temp.file(c.name);
    fs::create_directory(p);
    ASSERT_EQ(::chmod(p.c_str(), static_cast<mode_t>(c.mode)), 0);
    EXPECT_EQ(plat::IsPrivateFolder(p), c.isPrivate) << c.name;
    EXPECT_EQ(plat::IsPrivateFolder(p + "/"), c.isPrivate) << c.name;
  }
  fs::create_directory_symlink(temp.file("a0700"), temp.file("link"));
  EXPECT_FALSE(plat::IsPrivateFolder(temp.file("link")));
  std::ofstream(temp.file("file")) << "x";
  EXPECT_FALSE(plat::IsPrivateFolder(temp.file("file")));
  EXPECT_FALSE(plat::IsPrivateFolder(temp.file("missing")));
}

TEST(PrivateFiles, AFolderOfAnotherUserIsNotPrivate) {
  testsupport::TempDir temp{"others"};
  const std::string p = temp.file("theirs");
  fs::create_directory(p);
  ::chmod(p.c_str(), 0700);
  if (!testsupport::GiveToAnotherUser(p)) GTEST_SKIP() << "giving a folder to another user needs root";
  EXPECT_FALSE(plat::IsPrivateFolder(p));
}

}  // namespace
