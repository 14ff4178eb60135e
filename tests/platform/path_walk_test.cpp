// The walk from / takes no owner from a file system whose owners a user's
// server tells: a part on a FUSE mount is judged by the user the mount was
// made for, from the mount table, before anything is asked of it. Here the
// mount table is the test's own (testing_hooks::UseMountTable): the real one
// with a FUSE mount put at a folder of the test's, or with the mount the
// temporary folder is on made one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_util.h"
#include "platform/mount_table.h"
#include "platform/path_walk.h"
#include "platform/platform_testing.h"
#include "tests/support/mount_table_seam.h"
#include "platform/proc_text.h"
#include "platform/trusted_file.h"
#include "tests/support/fuse_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ScopedMountTable;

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
      {"another user's FUSE mount", "fuse.test", "rw,user_id=4242,group_id=4242",
       "is on a fuse.test mount of user 4242"},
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
  const Case cases[] = {
      {"its mount told as another's FUSE mount", asFuse, " is on a fuse.test mount of user 4242"},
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

// What a check run in a child of ours printed, the child ended by its pid
// when it has not ended within the deadline (a walk waiting on a server);
// "" then. release runs before the child is reaped: a child killed while it
// waits on a FUSE server's answer ends only once the server answers.
std::string OutputOfChildWithin(const std::function<std::string()>& check, int deadlineMs,
                                const std::function<void()>& release) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string text = check() + "\n.\n";
    const ssize_t n = ::write(out[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(out[1]);
  std::string said;
  pollfd p{out[0], POLLIN, 0};
  while (said.find("\n.\n") == std::string::npos && ::poll(&p, 1, deadlineMs) > 0) {
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const bool finished = said.find("\n.\n") != std::string::npos;
  if (pid > 0 && !finished) ::kill(pid, SIGKILL);
  release();
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return finished ? said.substr(0, said.find("\n.\n")) : std::string();
}

// Run as root: a real FUSE mount made for user 65534 with allow_other,
// whose server reports root as the owner of everything (and, in a second
// case, never answers a lookup or a stat), is refused by the user it was
// made for, for a table's folder and for a program to run, at once, and its
// server is asked nothing.
TEST(WalkOverFuse, AnotherUsersMountThatClaimsRootIsRefusedWithoutAskingItsServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the mount is made for another user";
  if (const std::string why = testsupport::FuseUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  const testsupport::TempDir dir("walk-fuse");
  if (const std::string why = testsupport::WayOthersCouldChange(dir.path()); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::vector<std::string> delays;
  };
  const Case cases[] = {{"a server that answers at once", {}},
                        {"a server that never answers", {"--delay", "lookup=never", "--delay", "getattr=never"}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path mnt = dir.path() / ("mnt" + std::to_string(++n));
    const std::string log = dir.file("asked" + std::to_string(n));
    fs::create_directory(mnt);
    // Mounted here, for user 65534 as fusermount3 would mount it for them
    // where allow_other is allowed; the server takes the connection as
    // /dev/fd/N and answers as root's.
    const int fuse = ::open("/dev/fuse", O_RDWR);
    ASSERT_GE(fuse, 0);
    const std::string options =
        "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=65534,group_id=65534,allow_other";
    if (::mount("korv", mnt.c_str(), "fuse.korv", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      ::close(fuse);
      GTEST_SKIP() << "a FUSE mount cannot be made here: " << std::strerror(errno);
    }
    testsupport::FuseServer server;
    std::vector<std::string> serverOptions{"--owner", "0:0", "--mode",         "755", "--dir",
                                           "folder",  "--file", "program:64", "--log", log};
    serverOptions.insert(serverOptions.end(), c.delays.begin(), c.delays.end());
    const bool started = server.Start("/dev/fd/" + std::to_string(fuse), serverOptions);
    ::close(fuse);
    const auto check = [&mnt] {
      plat::WalkEnd walked;
      std::string walkWhy, ownWhy, runWhy;
      const int walk = plat::WalkFromRoot((mnt / "folder").string(), Owners(), "the folder ", walked, walkWhy);
      const int own = plat::OpenOwnFolder((mnt / "folder").string(), &ownWhy);
      plat::RootProgram program;
      const int run = plat::OpenRootProgram((mnt / "program").string(), program, runWhy);
      return std::to_string(walk) + "\n" + walkWhy + "\n" + std::to_string(own) + "\n" + ownWhy + "\n" +
             std::to_string(run) + "\n" + runWhy;
    };
    // The server's held answers end (EIO) as it stops.
    const auto unmount = [&mnt, &server] {
      ::umount2(mnt.c_str(), MNT_DETACH);
      server.Stop();
    };
    const std::string said = started ? OutputOfChildWithin(check, 20000, unmount) : std::string();
    unmount();
    ASSERT_TRUE(started) << server.Error();
    ASSERT_FALSE(said.empty()) << "the walk waited on the server";
    std::istringstream lines(said);
    std::string walk, walkWhy, own, ownWhy, run, runWhy;
    for (std::string* line : {&walk, &walkWhy, &own, &ownWhy, &run, &runWhy}) std::getline(lines, *line);
    const std::string refusal = mnt.string() + " is on a fuse.korv mount of user 65534, whose server tells the owners";
    EXPECT_EQ(walk, std::to_string(EPERM));
    EXPECT_EQ(walkWhy, "its folder " + refusal);
    EXPECT_EQ(own, "-1");
    EXPECT_EQ(ownWhy, "its folder " + refusal);
    EXPECT_EQ(run, std::to_string(EPERM));
    EXPECT_NE(runWhy.find(refusal), std::string::npos) << runWhy;
    std::ifstream asked(log);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(asked), {}), "") << "the server was asked";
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
