#include "scan/work_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scan_test_util.h"

namespace {

// Holds the folder's lock the way another running copy would.
class OtherCopy {
 public:
  explicit OtherCopy(const std::string& dir) {
    m_fd = ::open((dir + ".korvanta.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(m_fd, 0);
    EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherCopy() { ::close(m_fd); }

 private:
  int m_fd = -1;
};

pid_t EndedPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(WorkDir, FirstCopyTakesTheFolderItself) {
  TempDir tmp;
  EXPECT_EQ(ClaimWorkDir(tmp.dir()), tmp.dir());
  ReleaseWorkDir();
  // Without the trailing slash too.
  std::string noSlash = tmp.dir().substr(0, tmp.dir().size() - 1);
  EXPECT_EQ(ClaimWorkDir(noSlash), tmp.dir());
  ReleaseWorkDir();
}

TEST(WorkDir, SecondCopyWorksInItsOwnSubfolder) {
  TempDir tmp;
  std::string mine;
  {
    OtherCopy other(tmp.dir());
    mine = ClaimWorkDir(tmp.dir());
    EXPECT_EQ(mine, tmp.dir() + "instance-" + std::to_string(::getpid()) + "/");
    EXPECT_TRUE(std::filesystem::is_directory(mine));
    ReleaseWorkDir();
  }
  EXPECT_FALSE(Exists(mine));  // removed once empty
}

TEST(WorkDir, SubfoldersOfEndedCopiesAreCleared) {
  TempDir tmp;
  std::string stale = tmp.dir() + "instance-" + std::to_string(EndedPid()) + "/";
  std::filesystem::create_directory(stale);
  PutFile(stale + "memtemp.a01", {1});
  PutFile(stale + "idtemp.x", {1});
  std::string live = tmp.dir() + "instance-1/";  // init never ends: left alone
  std::filesystem::create_directory(live);
  PutFile(live + "memtemp.a01", {1});
  EXPECT_EQ(ClaimWorkDir(tmp.dir()), tmp.dir());
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live + "memtemp.a01"));
  ReleaseWorkDir();
}

TEST(WorkDir, MissingFolderIsGivenBackUnchanged) {
  TempDir tmp;
  std::string missing = tmp.dir() + "Temp/";
  EXPECT_EQ(ClaimWorkDir(missing), missing);
  ReleaseWorkDir();
}

}  // namespace
