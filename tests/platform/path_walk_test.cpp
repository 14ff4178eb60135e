// The walk from / takes no owner from a file system whose owners a user's
// server tells: a part on a FUSE mount is judged by the user the mount was
// made for, from the mount table, before anything is asked of it. Here the
// mount table is the test's own (testing_hooks::UseMountTable): the real one
// with a FUSE mount put at a folder of the test's, or with the mount the
// temporary folder is on made one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_util.h"
#include "platform/mount_table.h"
#include "platform/path_walk.h"
#include "platform/platform_testing.h"
#include "platform/proc_text.h"
#include "platform/trusted_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Puts a mount table in place of the process's own while it lives.
class ScopedMountTable {
 public:
  explicit ScopedMountTable(std::string text) : previous_(testing_hooks::UseMountTable(std::move(text))) {}
  ~ScopedMountTable() { testing_hooks::UseMountTable(previous_); }
  ScopedMountTable(const ScopedMountTable&) = delete;
  ScopedMountTable& operator=(const ScopedMountTable&) = delete;

 private:
  std::string previous_;
};

std::string OwnMountInfo() {
  std::string text;
  EXPECT_EQ(plat::ReadTextFile("/proc/self/mountinfo", text), 0);
  return text;
}

std::vector<std::uint32_t> Owners() {
  std::vector<std::uint32_t> owners{0};
  if (::geteuid() != 0) owners.push_back(static_cast<std::uint32_t>(::geteuid()));
  return owners;
}

TEST(MountTable, FuseMountsAreToldByTypeAndNameTheirUser) {
  const std::string text =
      "30 1 0:40 / /mnt/a rw,nosuid - fuse.sshfs host:/ rw,user_id=1000,group_id=1000\n"
      "31 1 8:17 / /mnt/disk rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other\n"
      "32 1 0:41 / /mnt/plain rw - fuse srv rw,group_id=5,user_id=65534\n"
      "33 21 0:42 / /sys/fs/fuse/connections rw - fusectl fusectl rw\n"
      "34 1 8:1 / /home rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "35 1 0:43 / /mnt/odd\\040name rw - fuse.x srv rw,user_id=12x\n"
      "36 1 0:44 / /mnt/none rw - fuse srv rw\n";
  struct Case {
    const char* point;
    bool served;
    std::int64_t user;
  };
  const Case cases[] = {{"/mnt/a", true, 1000},      {"/mnt/disk", true, 0},   {"/mnt/plain", true, 65534},
                        {"/sys/fs/fuse/connections", false, -1}, {"/home", false, -1}, {"/mnt/odd name", true, -1},
                        {"/mnt/none", true, -1}};
  const std::vector<plat::MountEntry> mounts = plat::ParseMountInfo(text);
  ASSERT_EQ(mounts.size(), std::size(cases));
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    SCOPED_TRACE(cases[i].point);
    EXPECT_EQ(mounts[i].point, cases[i].point);
    EXPECT_EQ(plat::ServedByUser(mounts[i]), cases[i].served);
    if (cases[i].served) {
      EXPECT_EQ(plat::MountUser(mounts[i]), cases[i].user);
    }
  }
}

TEST(MountTable, ADescriptorsMountIsTheOneTheTableListsForIt) {
  const testsupport::TempDir dir("mount-id");
  const int fd = ::open(dir.path().c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::int64_t id = plat::MountIdOf(fd);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  ::close(fd);
  ASSERT_GE(id, 0);
  std::vector<plat::MountEntry> mounts;
  ASSERT_EQ(plat::ReadOwnMountTable(mounts), 0);
  bool found = false;
  for (const plat::MountEntry& m : mounts) found = found || m.id == id;
  EXPECT_TRUE(found) << "mount " << id << " is not in the table";
  EXPECT_EQ(plat::MountIdOf(-1), -1);
}

class WalkOverMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(served / "folder");
    fs::permissions(served, fs::perms::owner_all);
    fs::permissions(served / "folder", fs::perms::owner_all);
    plat::WalkEnd end;
    std::string why;
    if (plat::WalkFromRoot(dir.path().string(), Owners(), "the folder ", end, why) != 0)
      GTEST_SKIP() << "the way to the temporary folder is refused: " << why;
  }
  const testsupport::TempDir dir{"walk-mounts"};
  const fs::path served = dir.path() / "served";
};

// A FUSE mount at a folder on the way is refused by the user it was made
// for, before the walk steps into it, whatever its server would say; one
// made for a trusted owner is walked through.
TEST_F(WalkOverMounts, AFuseMountOnTheWayIsJudgedByItsUserBeforeItIsOpened) {
  const std::string me = std::to_string(::geteuid());
  struct Case {
    const char* what;
    std::string type, options;
    const char* refusal;  // null: walked through
  };
  const Case cases[] = {
      {"another user's FUSE mount", "fuse.test", "rw,user_id=4242,group_id=4242", "is on a fuse.test mount of user 4242"},
      {"a block device's FUSE mount of another's", "fuseblk", "rw,user_id=4242", "is on a fuseblk mount of user 4242"},
      {"a FUSE mount that names no user", "fuse", "rw,allow_other", "is on a fuse mount of no user it names"},
      {"the user's own FUSE mount", "fuse.test", "rw,user_id=" + me + ",group_id=" + me, nullptr},
      {"another file system", "ext4", "rw", nullptr},
  };
  const std::string real = OwnMountInfo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mount's id is no mount there is: the walk never steps into it
    // unless it judged it trusted, and then finds the real folder.
    const ScopedMountTable table(real + "999999 1 0:999 / " + served.string() + " rw - " + c.type + " srv " +
                                 c.options + "\n");
    const std::string end = (served / "folder").string();
    plat::WalkEnd walked;
    std::string why;
    const int err = plat::WalkFromRoot(end, Owners(), "the folder ", walked, why);
    std::string ownWhy;
    const int own = plat::OpenOwnFolder(end, &ownWhy);
    if (own >= 0) ::close(own);
    if (!c.refusal) {
      EXPECT_EQ(err, 0) << why;
      EXPECT_GE(own, 0) << ownWhy;
      continue;
    }
    EXPECT_EQ(err, EPERM);
    EXPECT_EQ(why, "its folder " + served.string() + " " + c.refusal + ", whose server tells the owners");
    EXPECT_LT(own, 0);
    EXPECT_EQ(ownWhy, why);
  }
}

// The mount a part is on is told by its descriptor (fdinfo), not by its
// path: the temporary folder's own mount, told as another user's FUSE
// mount, refuses the walk there, and a mount the table does not list is
// not taken on trust.
TEST_F(WalkOverMounts, APartsMountIsJudgedByItsDescriptorsMount) {
  const int fd = ::open(served.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::int64_t id = plat::MountIdOf(fd);
  ::close(fd);
  ASSERT_GE(id, 0);
  std::string asFuse, without;
  std::istringstream lines(OwnMountInfo());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(std::to_string(id) + " ", 0) != 0) {
      asFuse += line + "\n";
      without += line + "\n";
      continue;
    }
    const std::size_t dash = line.find(" - ");
    ASSERT_NE(dash, std::string::npos) << line;
    asFuse += line.substr(0, dash) + " - fuse.test srv rw,user_id=4242\n";
  }
  struct Case {
    const char* what;
    const std::string& table;
    const char* refusal;
  };
  const Case cases[] = {{"its mount told as another's FUSE mount", asFuse, " is on a fuse.test mount of user 4242"},
                        {"its mount not in the table", without, " cannot be judged (its mount is not in the mount table)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedMountTable table(c.table);
    plat::WalkEnd walked;
    std::string why;
    EXPECT_EQ(plat::WalkFromRoot((served / "folder").string(), Owners(), "the folder ", walked, why), EPERM);
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
  }
}

// Run as root, a program to run on a FUSE mount of another user's is
// refused as a folder for a table is.
TEST_F(WalkOverMounts, AProgramToRunOnAnothersFuseMountIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root runs a program by this walk";
  const fs::path program = served / "folder" / "program";
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms::owner_all);
  const ScopedMountTable table(OwnMountInfo() + "999999 1 0:999 / " + served.string() +
                               " rw - fuse.test srv rw,user_id=4242\n");
  plat::RootProgram opened;
  std::string why;
  EXPECT_EQ(plat::OpenRootProgram(program.string(), opened, why), EPERM);
  EXPECT_NE(why.find(served.string() + " is on a fuse.test mount of user 4242"), std::string::npos) << why;
}

}  // namespace
