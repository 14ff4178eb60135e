#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
