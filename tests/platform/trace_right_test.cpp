/*
 * Checks the rule that decides whether a process may be traced, by feeding it made-up facts and
 * comparing the verdict and the advice text. A last test asks about the real process and runs only
 * as root.
 */
#include "platform/trace_right.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using plat::TraceFacts;

TEST(TraceRight, RuleTable) {
  struct Case {
    const char* what;
    bool cap;
    int scope;
    // A pid of 0 means no target is given, and the uid then counts as unknown.
    std::uint32_t targetPid, targetUid;
    bool descendant;
    bool ok;
    const char* mentions;  // a part of the advice
  };
  const Case cases[] = {
      {"capability, no Yama", true, -1, 0, 0, false, true, ""},
      {"capability, scope 2", true, 2, 0, 0, false, true, ""},
      {"scope 3 stops even root", true, 3, 0, 0, false, false, "restart"},
      {"user, no Yama", false, -1, 0, 0, false, true, ""},
      {"user, scope 0", false, 0, 0, 0, false, true, ""},
      {"user, scope 1", false, 1, 0, 0, false, false, "ptrace_scope=0"},
      {"user, scope 1: start it from here", false, 1, 0, 0, false, false, "Run new process"},
      {"user, scope 1, own child", false, 1, 42, 1000, true, true, ""},
      {"user, scope 2", false, 2, 0, 0, false, false, "as root"},
      {"user, other user's process", false, 0, 42, 0, false, false, "as root"},
  };
  for (const Case& c : cases) {
    TraceFacts f;
    // Fixed for every row, so the capability rows pass by the capability and not by being root. In
    // the last row uid 0 differs from 1000, which refuses the trace even at scope 0.
    f.euid = 1000;
    f.capSysPtrace = c.cap;
    f.ptraceScope = c.scope;
    f.targetPid = c.targetPid;
    f.targetUidKnown = c.targetPid != 0;
    f.targetUid = c.targetUid;
    f.targetIsDescendant = c.descendant;
    const plat::TraceRight r = plat::EvaluateTraceRight(f);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    // Advice comes with a refusal and only then.
    EXPECT_EQ(r.text.empty(), c.ok) << c.what;
    EXPECT_NE(r.text.find(c.mentions), std::string::npos) << c.what << ": " << r.text;
    // A right on the program would be lent to every user who starts it.
    EXPECT_EQ(r.text.find("setcap"), std::string::npos) << c.what << ": " << r.text;
    EXPECT_EQ(r.text.find("cap_sys_ptrace"), std::string::npos) << c.what << ": " << r.text;
  }
}

TEST(TraceRight, RootMayTrace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const plat::TraceRight r = plat::CheckTraceRight();
  EXPECT_TRUE(r.ok) << r.text;
}

}  // namespace
