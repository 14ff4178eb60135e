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
