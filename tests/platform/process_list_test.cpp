#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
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

// Every question about who a process is reads its status file once, here:
// the last Uid and Gid lines (a name cannot hold a line end), both
// capability masks, and whether it is dumpable from the owner the kernel
// gives the file (root's for a process closed to its user, and for one
// without memory, which says nothing).
TEST(ProcessUsers, TheStatusFileIsReadInOnePlace) {
  const std::string rest = "Gid:\t100\t100\t100\t100\nCapPrm:\t0000000000080000\nCapEff:\t000001ffffffffff\n";
  const std::string vm = "VmSize:\t  2264 kB\n";
  using Dumpable = plat::ProcessCredentials::Dumpable;
  struct Case {
    const char* what;
    std::string text;
    std::uint32_t ownerUid, ownerGid;
    bool ok;
    std::uint32_t uid, euid;
    Dumpable dumpable;
  };
  const Case cases[] = {
      {"dumpable", "Name:\tbash\nUmask:\t0022\nUid:\t1000\t0\t0\t0\n" + rest + vm, 0, 100, true, 1000, 0,
       Dumpable::Yes},
      {"closed to its user", "Uid:\t0\t1000\t1000\t1000\n" + rest + vm, 0, 0, true, 0, 1000, Dumpable::No},
      {"its file's group root's", "Uid:\t1000\t1000\t1000\t1000\n" + rest + vm, 1000, 0, true, 1000, 1000,
       Dumpable::No},
      {"dumpable, in its effective ids", "Uid:\t0\t1000\t1000\t1000\n" + rest + vm, 1000, 100, true, 0, 1000,
       Dumpable::Yes},
      {"no memory: ending", "Uid:\t1000\t1000\t1000\t1000\n" + rest, 0, 0, true, 1000, 1000, Dumpable::Unknown},
      {"owner not read", "Uid:\t1000\t1000\t1000\t1000\n" + rest + vm, plat::kNoUser, plat::kNoUser, true, 1000,
       1000, Dumpable::Unknown},
      {"no final line end", "Name:\tx\n" + rest + "Uid:\t65534\t65534\t65534\t65534", 65534, 100, true, 65534,
       65534, Dumpable::Unknown},
      {"a name that looks like the line", "Name:\tUid: 5 5 5 5\nUid:\t3\t4\t4\t4\n" + rest + vm, 4, 100, true, 3, 4,
       Dumpable::Yes},
      {"no Uid line", "Name:\tx\n" + rest + vm, 0, 0, false, 7, 7, Dumpable::Unknown},
      {"a short Uid line", "Name:\tx\nUid:\t12\n" + rest + vm, 0, 0, false, 7, 7, Dumpable::Unknown},
      {"an id out of range", "Name:\tx\nUid:\t4294967295\t1\t1\t1\n" + rest + vm, 0, 0, false, 7, 7,
       Dumpable::Unknown},
      {"no CapEff line", "Uid:\t1\t1\t1\t1\nGid:\t1\t1\t1\t1\nCapPrm:\t0\n", 0, 0, false, 7, 7,
       Dumpable::Unknown},
      {"a short Gid line", "Uid:\t1\t1\t1\t1\nGid:\t1\t1\t1\nCapPrm:\t0\nCapEff:\t0\n", 0, 0, false, 7, 7,
       Dumpable::Unknown},
      {"a CapEff that is no number", "Uid:\t1\t1\t1\t1\nGid:\t1\t1\t1\t1\nCapPrm:\t0\nCapEff:\tzz\n", 0, 0, false, 7,
       7, Dumpable::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ProcessCredentials creds;
    creds.uid[0] = creds.uid[1] = 7;
    EXPECT_EQ(plat::ParseStatusCredentials({c.text, c.ownerUid, c.ownerGid}, creds), c.ok);
    EXPECT_EQ(creds.uid[0], c.uid);
    EXPECT_EQ(creds.uid[1], c.euid);
    if (!c.ok) continue;
    EXPECT_EQ(creds.dumpable, c.dumpable);
    EXPECT_EQ(creds.gid[3], 100u);
    EXPECT_EQ(creds.capPrm, 0x80000u);
    EXPECT_EQ(creds.capEff, 0x1ffffffffffull);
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
  plat::ProcessCredentials init;
  ASSERT_TRUE(plat::ReadProcessCredentials(1, init));
  const bool mine = init.uid[0] == me && init.uid[1] == me;
  EXPECT_EQ(plat::ProcessOfUser(1), mine && (me == 0 || init.dumpable == plat::ProcessCredentials::Dumpable::Yes));
  EXPECT_FALSE(plat::ProcessOfUser(0));
  EXPECT_EQ(plat::UserName(0), "root");
  EXPECT_EQ(plat::UserName(4000000000u), "4000000000");
}

// "The user's own" is the kernel's rule: every user id the user's, every
// group id one of the user's groups, no capability the user lacks, and
// dumpable. Status texts as the kernel writes them for user 1000 (groups
// 1000 and 24), with the owner it gives the file: the effective ids while
// the process is dumpable, root's while it is not.
TEST(ProcessUsers, OwnedByTheUserOnlyWithAllIdsAndNoCapability) {
  const auto status = [](const char* uids, const char* gids, const char* capPrm, const char* capEff,
                         bool dumpable = true) {
    const std::string text = std::string("Name:\tgame\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t") + uids +
                             "\nGid:\t" + gids + "\nGroups:\t24 1000 \nVmPeak:\t  2264 kB\nVmSize:\t  2264 kB\n"
                             "CapInh:\t0000000000000000\nCapPrm:\t" + capPrm + "\nCapEff:\t" + capEff +
                             "\nCapBnd:\t000001ffffffffff\n";
    const auto second = [](const char* ids) {
      return static_cast<std::uint32_t>(std::strtoul(std::strchr(ids, '\t') + 1, nullptr, 10));
    };
    return plat::StatusFile{text, dumpable ? second(uids) : 0, dumpable ? second(gids) : 0};
  };
  constexpr const char* kNone = "0000000000000000";
  constexpr const char* kAll = "000001ffffffffff";
  const plat::UserRights user{1000, {1000, 24}, 0};
  const plat::UserRights root{0, {0}, ~0ull};
  struct Case {
    const char* what;
    plat::StatusFile text;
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
      // The kernel keeps the user out of a process that is not dumpable: a
      // set-user-id program that dropped every id after it opened root's
      // files, or one that closed itself; root is let in all the same.
      {"the user's ids, not dumpable",
       status("1000\t1000\t1000\t1000", "1000\t1000\t1000\t1000", kNone, kNone, false), false, false},
      {"root's, not dumpable", status("0\t0\t0\t0", "0\t0\t0\t0", kAll, kAll, false), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ProcessCredentials creds;
    ASSERT_TRUE(plat::ParseStatusCredentials(c.text, creds));
    EXPECT_EQ(plat::OwnedBy(creds, user), c.users);
    EXPECT_EQ(plat::OwnedBy(creds, root), c.roots);
    EXPECT_FALSE(plat::OwnedBy(creds, plat::UserRights{}));
  }
}

// Rights a process took while it was chosen let it go; rights as they were
// chosen (a yes may have been given to more than the user's), or the
// user's own, keep it. An exec keeps the target only in the same ids and
// capabilities, and dumpable. Recorded rights of user 1000 (groups 1000
// and 24).
TEST(ProcessUsers, RightsThatChangeWhileChosenLetTheProcessGo) {
  using Dumpable = plat::ProcessCredentials::Dumpable;
  const auto rights = [](std::uint32_t r, std::uint32_t e, std::uint32_t s, std::uint32_t g, std::uint64_t prm,
                         std::uint64_t eff, Dumpable d) {
    plat::ProcessCredentials c;
    c.uid[0] = r;
    c.uid[1] = e;
    c.uid[2] = c.uid[3] = s;
    for (std::uint32_t& id : c.gid) id = g;
    c.capPrm = prm;
    c.capEff = eff;
    c.dumpable = d;
    return c;
  };
  constexpr std::uint64_t kAll = 0x1ffffffffffull;
  const auto own = rights(1000, 1000, 1000, 1000, 0, 0, Dumpable::Yes);
  const auto lowered = rights(1000, 1000, 0, 1000, kAll, 0, Dumpable::No);
  const plat::UserRights user{1000, {1000, 24}, 0};
  const plat::UserRights root{0, {0}, ~0ull};
  struct Case {
    const char* what;
    plat::ProcessCredentials was, now;
    bool kept, keptForRoot, execFollowed;
  };
  const Case cases[] = {
      {"unchanged", own, own, true, true, true},
      {"ending: dumpable not known", own, rights(1000, 1000, 1000, 1000, 0, 0, Dumpable::Unknown), true, true, false},
      {"closed itself", own, rights(1000, 1000, 1000, 1000, 0, 0, Dumpable::No), false, false, false},
      {"another group of the user's", own, rights(1000, 1000, 1000, 24, 0, 0, Dumpable::Yes), true, false, false},
      {"gained a capability", own, rights(1000, 1000, 1000, 1000, 0x80000, 0x80000, Dumpable::Yes), false, false,
       false},
      {"lowered, as chosen", lowered, lowered, true, true, false},
      {"lowered, took root back", lowered, rights(1000, 0, 0, 1000, kAll, kAll, Dumpable::No), false, false, false},
      {"lowered, dropped root for good", lowered, own, true, false, false},
      {"lowered, opened again", lowered, rights(1000, 1000, 0, 1000, kAll, 0, Dumpable::Yes), true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::KeepsChosenRights(c.was, c.now, user), c.kept);
    EXPECT_EQ(plat::KeepsChosenRights(c.was, c.now, root), c.keptForRoot);
    EXPECT_EQ(plat::SameRightsAfterExec(c.was, c.now), c.execFollowed);
  }
}

// Live: a process is the user's own only while the kernel would let the
// user in. Run as a user: its own child, open or closed to it (non-dumpable).
// Run as root for user 65534 (sudo): a child that became that user is its
// own only while it holds nothing of root's and is dumpable; dropping every
// id leaves it closed (a set-user-id program that opened root's files and
// then dropped its ids) until it opens itself again; one that lowered its
// effective id alone keeps root as its saved id and root's capabilities.
TEST(ProcessUsers, OnlyAProcessTheKernelLetsTheUserIntoIsTheUsers) {
  const bool root = ::geteuid() == 0;
  if (root && !::getpwuid(65534)) GTEST_SKIP() << "this system has no user 65534";
  const std::uint32_t gid = root ? ::getpwuid(65534)->pw_gid : 0;
  testsupport::ScopedEnv sudo("SUDO_UID", root ? "65534" : nullptr), pkexec("PKEXEC_UID", nullptr);
  struct Case {
    const char* what;
    bool asRoot;
    uid_t saved;
    int dumpable;  // -1: as the change of ids left it
    bool own;
  };
  const Case cases[] = {
      {"the user's own child", false, 0, -1, true},
      {"closed to its user", false, 0, 0, false},
      {"all ids dropped", true, 65534, -1, false},
      {"all ids dropped, open again", true, 65534, 1, true},
      {"root kept as the saved id", true, 0, -1, false},
      {"root kept as the saved id, open", true, 0, 1, false},
  };
  for (const Case& c : cases) {
    if (c.asRoot != root) continue;
    SCOPED_TRACE(c.what);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      bool ok = !c.asRoot || (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                              ::setresuid(65534, 65534, c.saved) == 0);
      if (ok && c.dumpable >= 0) ok = ::prctl(PR_SET_DUMPABLE, c.dumpable, 0, 0, 0) == 0;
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
    plat::ProcessInfo info;
    ASSERT_TRUE(plat::ReadProcessInfo(static_cast<std::uint32_t>(child), info));
    const std::uint32_t user = root ? 65534 : static_cast<std::uint32_t>(::getuid());
    EXPECT_EQ(info.uid, user);
    EXPECT_EQ(info.euid, user);
    EXPECT_EQ(plat::OwnedByUser(info.creds), c.own);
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
