#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  EXPECT_FALSE(plat::OwnedByUser(me, plat::kNoUser));
  EXPECT_EQ(plat::UserName(0), "root");
  EXPECT_EQ(plat::UserName(4000000000u), "4000000000");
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
