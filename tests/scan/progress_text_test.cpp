// The progress window's texts from plain numbers.
#include "scan/progress_text.h"

#include <gtest/gtest.h>

#include "core/services.h"

namespace {

// Speed and time texts take their units from the shared LanTexts table, so each test starts with
// it refilled.
class ProgressTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sizing the table first makes the writes to 35 and 36 valid indexes.
    LanTexts.assign(40, "");
    LanTexts[35] = " s ";  // the loader's entries hold their blanks
    LanTexts[36] = " min ";
  }
};

TEST_F(ProgressTextTest, Speeds) {
  struct Case {
    std::uint64_t k;
    const char* running;
    const char* final;
  };
  // Up to 10000 the value stays in Kb; above that it is divided by 1024. The running text
  // truncates and the final one rounds to a tenth: 10001 / 1024 = 9.77 gives 9 and 9.8.
  for (const Case& c : {Case{0, "0 Kb/sec", "0 Kb/sec"}, Case{10000, "10000 Kb/sec", "10000 Kb/sec"},
                        Case{10001, "9 Mb/sec", "9.8 Mb/sec"}, Case{102400, "100 Mb/sec", "100.0 Mb/sec"},
                        Case{10342, "10 Mb/sec", "10.1 Mb/sec"},
                        // 102.5 and 107.5 tenths: ties go to the even tenth
                        Case{10496, "10 Mb/sec", "10.2 Mb/sec"}, Case{11008, "10 Mb/sec", "10.8 Mb/sec"}}) {
    EXPECT_EQ(RunningSpeedText(c.k), c.running) << c.k;
    EXPECT_EQ(FinalSpeedText(c.k), c.final) << c.k;
  }
}

TEST_F(ProgressTextTest, Times) {
  // Remaining time keeps zero seconds, while elapsed time drops zero parts, so 0 gives an empty
  // text.
  EXPECT_EQ(RemainingTimeText(0), "0 s ");
  EXPECT_EQ(RemainingTimeText(125), "2 min 5 s ");
  EXPECT_EQ(RemainingTimeText(120), "2 min 0 s ");
  EXPECT_EQ(ElapsedTimeText(0), "");
  EXPECT_EQ(ElapsedTimeText(120), "2 min ");
  EXPECT_EQ(ElapsedTimeText(61), "1 min 1 s ");
  // Final times are in milliseconds: three decimals at 9999, one at 12345, and whole seconds from
  // a minute up, so 61500 loses its half second.
  EXPECT_EQ(FinalTimeText(5), "0.005 s ");
  EXPECT_EQ(FinalTimeText(9999), "9.999 s ");
  EXPECT_EQ(FinalTimeText(12345), "12.3 s ");
  EXPECT_EQ(FinalTimeText(60000), "1 min ");
  EXPECT_EQ(FinalTimeText(61500), "1 min 1 s ");
}

}  // namespace
