#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/as_other_user.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// A test that made folders read-only or closed leaves nothing behind for a
// user who is not root; a link to a folder outside is not followed.
TEST(TempDirTest, ReadOnlyAndClosedFoldersGoWithItAndALinkedFolderKeepsItsRights) {
  testsupport::TempDir outside("temp-dir-outside");
  ASSERT_EQ(::chmod(outside.path().c_str(), 0500), 0);
  fs::path kept;
  {
    testsupport::TempDir dir("temp-dir");
    kept = dir.path();
    for (const char* folder : {"ro/inner", "closed/inner"}) {
      fs::create_directories(dir.path() / folder);
      std::ofstream(dir.path() / folder / "file") << "x";
    }
    fs::create_directory_symlink(outside.path(), dir.path() / "ro/link");
    ASSERT_EQ(::chmod((dir.path() / "ro/inner").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((dir.path() / "ro").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((dir.path() / "closed/inner").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir.path() / "closed").c_str(), 0), 0);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(kept))) << kept << " was left behind";
  struct stat st {};
  ASSERT_EQ(::stat(outside.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0500u) << "the linked folder's rights were changed";
}

// A folder made for the other user is one it can reach, also where TMPDIR
// is a private folder of root's (pam_tmpdir), and it goes with the object;
// where TMPDIR is open to that user, it is made there.
TEST(TempDirTest, AFolderForTheOtherUserIsOneItCanReach) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the folder is checked as user 65534";
  const testsupport::TempDir closed("closed-temp");
  const testsupport::TempDir open = testsupport::TempDir::ForOtherUser("open-temp");
  if (!open.unreachable().empty()) GTEST_SKIP() << open.unreachable();
  ASSERT_EQ(::chmod(closed.path().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.path().c_str(), 0755), 0);
  struct Case {
    const char* what;
    const testsupport::TempDir& temp;
    bool inside;
  };
  for (const Case& c : {Case{"a private TMPDIR", closed, false}, Case{"a TMPDIR open to the user", open, true}}) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedEnv tmpdir("TMPDIR", c.temp.path().c_str());
    fs::path made;
    {
      const testsupport::TempDir dir = testsupport::TempDir::ForOtherUser("reach");
      made = dir.path();
      EXPECT_EQ(dir.unreachable(), "");
      EXPECT_EQ(made.parent_path() == c.temp.path(), c.inside) << made;
      ASSERT_EQ(::chmod(made.c_str(), 0755), 0);
      const std::string path = made.string();
      EXPECT_EQ(testsupport::AsOtherUser([&path] { return ::access(path.c_str(), R_OK | X_OK) == 0 ? 0 : 1; }), 0)
          << "user 65534 cannot reach " << path;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(made))) << made << " was left behind";
  }
}

}  // namespace
