#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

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

}  // namespace
