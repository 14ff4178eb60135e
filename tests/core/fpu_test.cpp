/*
 * Checks that the rounding mode really changes in the running thread, by reading it back with
 * fegetround. Both tests end in ResetFpu, so later tests start from rounding to nearest.
 */
#include "core/fpu.h"

#include <gtest/gtest.h>

#include <cfenv>

#include "core/settings.h"

namespace {

TEST(Fpu, SaveLeavesTheDefaultAndRestoreBringsTheStateBack) {
  std::fesetround(FE_DOWNWARD);
  SaveFpuState();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  volatile float third = 1.0f;
  third = third / 3.0f;  // rounded to nearest here
  EXPECT_EQ(third, 1.0f / 3.0f);
  RestoreFpuState();
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  ResetFpu();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(Fpu, SetRoundingModeFollowsTheSetting) {
  struct Case {
    std::uint8_t type;
    int mode;
  } cases[] = {{0, FE_TONEAREST}, {1, FE_DOWNWARD}, {2, FE_UPWARD}, {3, FE_TOWARDZERO}, {200, FE_TOWARDZERO}};
  for (const Case& c : cases) {
    // Starting upward makes a call that changes nothing fail in every row but type 2.
    std::fesetround(FE_UPWARD);
    Settings.RoundingType = c.type;
    SetRoundingMode();
    EXPECT_EQ(std::fegetround(), c.mode) << int(c.type);
  }
  ResetFpu();
}

}  // namespace
