#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/scoped_env.h"

namespace {

TEST(ProcStat, ParsesFieldsAfterAnOddName) {
  plat::ProcStat st;
  ASSERT_TRUE(plat::ParseProcStat(
      "4242 (my (odd) name) S 17 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 10",
      st));
  EXPECT_EQ(st.comm, "my (odd) name");
  EXPECT_EQ(st.state, 'S');
  EXPECT_EQ(st.parentPid, 17u);
  EXPECT_EQ(st.flags, 4194560u);
  EXPECT_EQ(st.startTime, 987654u);
  EXPECT_FALSE(plat::ParseProcStat("4242 (x) S 1 2", st));
}

TEST(ProcessUsers, ParsesTheUidLine) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t uid, euid;
  };
  const Case cases[] = {
      {"Name:\tbash\nUmask:\t0022\nUid:\t1000\t0\t0\t0\nGid:\t100\t100\t100\t100\n", true, 1000, 0},
      {"Uid:\t0\t1000\t1000\t1000\n", true, 0, 1000},
      {"Name:\tx\nUid:\t65534\t65534\t65534\t65534", true, 65534, 65534},  // no final line end
      {"Name:\tx\nGid:\t1\t1\t1\t1\n", false, 7, 7},
      {"Name:\tx\nUid:\t12\n", false, 7, 7},
      {"Name:\tx\nUid:\t4294967295\t1\t1\t1\n", false, 7, 7},
      {"Name:\tUid: 5 5\nUid:\t3\t4\t4\t4\n", true, 3, 4},  // a name that looks like the line
  };
  for (const Case& c : cases) {
    std::uint32_t uid = 7, euid = 7;
    EXPECT_EQ(plat::ParseStatusUsers(c.text, uid, euid), c.ok) << c.text;
    EXPECT_EQ(uid, c.uid) << c.text;
    EXPECT_EQ(euid, c.euid) << c.text;
  }
}

TEST(ProcessUsers, OwnProcessIsTheUsersAndPidOneIsRootsOrNot) {
  const auto me = static_cast<std::uint32_t>(::getuid());
  EXPECT_TRUE(plat::ProcessOfUser(static_cast<std::uint32_t>(::getpid())));
  plat::ProcessInfo info;
  ASSERT_TRUE(plat::ReadProcessInfo(static_cast<std::uint32_t>(::getpid()), info));
  EXPECT_EQ(info.uid, me);
  EXPECT_EQ(info.euid, me);
  // Read without touching it: pid 1 is the user's only when the user is root
  // or the test runs in a namespace of its own.
  std::uint32_t uid = plat::kNoUser, euid = plat::kNoUser;
  ASSERT_TRUE(plat::ReadProcessUsers(1, uid, euid));
  EXPECT_EQ(plat::ProcessOfUser(1), uid == me && euid == me);
  EXPECT_FALSE(plat::ProcessOfUser(0));
  EXPECT_EQ(plat::UserName(0), "root");
  EXPECT_EQ(plat::UserName(4000000000u), "4000000000");
}

// "The user's own" is the kernel's rule: every user id the user's, every
// group id one of the user's groups, no capability the user lacks. Status
// texts as the kernel writes them for user 1000 (groups 1000 and 24).
TEST(ProcessUsers, OwnedByTheUserOnlyWithAllIdsAndNoCapability) {
  const auto status = [](const char* uids, const char* gids, const char* capPrm, const char* capEff) {
    return std::string("Name:\tgame\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t") + uids + "\nGid:\t" + gids +
           "\nGroups:\t24 1000 \nCapInh:\t0000000000000000\nCapPrm:\t" + capPrm + "\nCapEff:\t" + capEff +
           "\nCapBnd:\t000001ffffffffff\n";
  };
  constexpr const char* kNone = "0000000000000000";
  constexpr const char* kAll = "000001ffffffffff";
  const plat::UserRights user{1000, {1000, 24}, 0};
  const plat::UserRights root{0, {0}, ~0ull};
  struct Case {
    const char* what;
    std::string text;
    bool users, roots;
  };
  const Case cases[] = {
      {"the user's own", status("1000\t1000\t1000\t1000", "1000\t1000\t1000\t1000", kNone, kNone), true, false},
      {"set-user-id root", status("1000\t0\t0\t0", "1000\t1000\t1000\t1000", kAll, kAll), false, false},
      {"set-user-id root that lowered its effective id",
       status("1000\t1000\t0\t1000", "1000\t1000\t1000\t1000", kAll, kNone), false, false},
      {"a file-system id of root", status("1000\t1000\t1000\t0", "1000\t1000\t1000\t1000", kNone, kNone), false,
       false},
      {"set-group-id of a group the user is not in",
       status("1000\t1000\t1000\t1000", "1000\t60\t60\t60", kNone, kNone), false, false},
      {"a saved group id of another group", status("1000\t1000\t1000\t1000", "1000\t1000\t60\t1000", kNone, kNone),
       false, false},
      {"set-group-id of a group the user is in",
       status("1000\t1000\t1000\t1000", "1000\t24\t24\t24", kNone, kNone), true, false},
      {"file capabilities", status("1000\t1000\t1000\t1000", "1000\t1000\t1000\t1000", "0000000000080000",
                                   "0000000000080000"),
       false, false},
      {"a capability permitted, not in effect",
       status("1000\t1000\t1000\t1000", "1000\t1000\t1000\t1000", "0000000000080000", kNone), false, false},
      {"another user's", status("1001\t1001\t1001\t1001", "1001\t1001\t1001\t1001", kNone, kNone), false, false},
      {"root's", status("0\t0\t0\t0", "0\t0\t0\t0", kAll, kAll), false, true},
      {"root's, set-group-id", status("0\t0\t0\t0", "0\t42\t42\t42", kAll, kAll), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ProcessCredentials creds;
    ASSERT_TRUE(plat::ParseStatusCredentials(c.text, creds));
    EXPECT_EQ(plat::OwnedBy(creds, user), c.users);
    EXPECT_EQ(plat::OwnedBy(creds, root), c.roots);
    EXPECT_FALSE(plat::OwnedBy(creds, plat::UserRights{}));
  }
  plat::ProcessCredentials creds;
  for (const char* broken : {"Uid:\t1\t1\t1\t1\nGid:\t1\t1\t1\t1\nCapPrm:\t0\n", "Uid:\t1\t1\t1\nGid:\t1\t1\t1\t1\n",
                             "Uid:\t1\t1\t1\t1\nGid:\t1\t1\t1\t1\nCapPrm:\t0\nCapEff:\tzz\n"})
    EXPECT_FALSE(plat::ParseStatusCredentials(broken, creds)) << broken;
}

// Live: run as root for user 65534, a child that became that user keeps
// being its own only while it holds nothing of root's; one that lowered
// its effective id alone (a set-user-id program's way) keeps root as its
// saved id and root's capabilities, and is not.
TEST(ProcessUsers, ALoweredSetUserIdProcessIsNotTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a process that drops to another user)";
  if (!::getpwuid(65534)) GTEST_SKIP() << "this system has no user 65534";
  const std::uint32_t gid = ::getpwuid(65534)->pw_gid;
  testsupport::ScopedEnv sudo("SUDO_UID", "65534"), pkexec("PKEXEC_UID", nullptr);
  struct Case {
    const char* what;
    uid_t saved;
    bool own;
  };
  for (const Case& c : {Case{"all ids dropped", 65534, true}, Case{"root kept as the saved id", 0, false}}) {
    SCOPED_TRACE(c.what);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                      ::setresuid(65534, 65534, c.saved) == 0;
      const char byte = ok ? 1 : 0;
      (void)!::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool became = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    struct End {
      pid_t pid;
      ~End() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } end{child};
    ASSERT_TRUE(became);
    std::uint32_t uid = 0, euid = 0;
    ASSERT_TRUE(plat::ReadProcessUsers(static_cast<std::uint32_t>(child), uid, euid));
    EXPECT_EQ(uid, 65534u);
    EXPECT_EQ(euid, 65534u);
    EXPECT_EQ(plat::ProcessOfUser(static_cast<std::uint32_t>(child)), c.own);
  }
}

TEST(ProcessList, FileNamePart) {
  EXPECT_EQ(plat::FileNamePart("/usr/bin/app"), "app");
  EXPECT_EQ(plat::FileNamePart("C:\\Games\\x.exe"), "x.exe");
  EXPECT_EQ(plat::FileNamePart("plain"), "plain");
}

TEST(ProcessList, HasNoKernelThreadsAndKnowsItself) {
  const auto list = plat::ListProcesses();
  ASSERT_FALSE(list.empty());
  bool self = false;
  for (const auto& p : list) {
    EXPECT_NE(p.name, "kthreadd") << "a kernel thread";
    if (p.pid == static_cast<std::uint32_t>(::getpid())) {
      self = true;
      EXPECT_EQ(p.name, "platform_tests");
    }
  }
  EXPECT_TRUE(self);
}

}  // namespace
