// The speed test's rules: the reference bars, the score and the test clock.
#include "core/speed_test.h"

#include <gtest/gtest.h>

#include "core/language_plugin.h"
#include "core/services.h"

namespace {

// Each expected score is rounds * threads * 1000 / elapsed milliseconds / 100, with the fraction
// dropped: 1234 rounds on 4 threads in 1000 ms give 49.36, so 49. Dividing before multiplying by
// the threads would give 12 * 4 = 48 instead.
TEST(SpeedTest, ScoreFormula) {
  const struct {
    std::uint32_t rounds, threads, elapsed;
    bool scored;
    std::uint32_t score;
  } cases[] = {
      {1234, 4, 1000, true, 49},  {1234, 1, 1000, true, 12}, {1234, 4, 999, true, 49},
      {1234, 4, 500, true, 98},   {99, 1, 1000, true, 0},    {1234, 4, 0, false, 0},
      {0, 4, 1000, true, 0},      {150000, 2, 1003, true, 2991},
  };
  for (const auto& c : cases) {
    // The preset value shows that a refused calculation, here zero elapsed time, leaves the
    // caller's score untouched; zero rounds still count as a valid score of 0.
    std::uint32_t score = 12345;
    EXPECT_EQ(BenchmarkScoreOf(c.rounds, c.threads, c.elapsed, score), c.scored) << c.rounds << "/" << c.elapsed;
    EXPECT_EQ(score, c.scored ? c.score : 12345u) << c.rounds << "/" << c.elapsed;
  }
}

// The cases sit on both sides of the version steps: 10 and 200 share one set of reference values,
// 8 and 9 the next, 7 and 0 the lowest.
TEST(SpeedTest, ReferenceBarsByTheSystemsVersion) {
  const struct {
    std::uint32_t os;
    std::uint32_t values[3];
  } cases[] = {{10, {202, 325, 455}}, {200, {202, 325, 455}}, {9, {162, 260, 364}},
               {8, {162, 260, 364}},  {7, {125, 200, 280}},   {0, {125, 200, 280}}};
  for (const auto& c : cases) {
    const std::vector<TBenchmarkBar> bars = BenchmarkBars(c.os, 77, "This computer");
    ASSERT_EQ(bars.size(), 4u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(bars[i].Value, c.values[i]) << "os " << c.os << " bar " << i;
      EXPECT_EQ(bars[i].Colour, kBenchmarkBlue);
      EXPECT_EQ(bars[i].X, i);
    }
    EXPECT_EQ(bars[3].Value, 77u);
    EXPECT_EQ(bars[3].Colour, kBenchmarkRed);
    EXPECT_EQ(bars[3].Label, "This computer");
  }
  EXPECT_EQ(BenchmarkBars(10, 0, "")[1].Label, "Athlon64 x2 6400 DDR2");
}

class BenchmarkClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LanTexts is shared state, so it is refilled before each test; the size keeps indexes 35 and
    // 179 in range.
    LanTexts.assign(700, std::string());
    LanTexts[179] = "Starting in";
    LanTexts[35] = "sec";
  }
};

TEST_F(BenchmarkClockTest, TheMeasuredSecondIsBetweenTheFifthAndTheSixthTick) {
  TBenchmarkClock clock;
  clock.Start(10000);
  std::vector<std::string> texts;
  // These 2000 warm-up rounds must not reach the score: the fifth tick sets the count back to
  // zero.
  for (int i = 0; i < 4; ++i) {
    for (int r = 0; r < 500; ++r) clock.Round();
    texts.push_back(clock.Tick(11000 + 1000 * i));
  }
  EXPECT_FALSE(clock.StopRequested());
  texts.push_back(clock.Tick(15000));  // the fifth: the measured second begins
  EXPECT_EQ(clock.Rounds(), 0u);
  for (int r = 0; r < 1234; ++r) clock.Round();
  texts.push_back(clock.Tick(16000));
  EXPECT_TRUE(clock.StopRequested());
  EXPECT_EQ(texts, (std::vector<std::string>{"Starting in 5 sec ", "Starting in 4 sec ", "Starting in 3 sec ",
                                             "Starting in 2 sec ", "Starting in 1 sec ", "Starting in 0 sec "}));
  std::uint32_t score = 0;
  // Elapsed time runs from the fifth tick, 16000 - 15000 = 1000 ms, so only the 1234 later rounds
  // count. With the warm-up included the score would be 129.
  ASSERT_TRUE(clock.Finish(16000, 4, score));
  EXPECT_EQ(score, 49u);
}

TEST_F(BenchmarkClockTest, NoScoreBeforeTheFifthTickOrWithoutElapsedTime) {
  TBenchmarkClock clock;
  clock.Start(0);
  clock.Tick(1000);
  clock.Tick(2000);
  for (int r = 0; r < 100; ++r) clock.Round();
  std::uint32_t score = 7;
  EXPECT_FALSE(clock.Finish(2500, 4, score));  // closed after two seconds
  EXPECT_EQ(score, 7u);

  // Stopped in the very millisecond of the fifth tick.
  clock.Start(0);
  // The fifth tick lands at 5000, so finishing at 5000 leaves zero elapsed time despite the
  // counted round.
  for (int i = 1; i <= 5; ++i) clock.Tick(1000 * i);
  clock.Round();
  EXPECT_FALSE(clock.Finish(5000, 4, score));
  EXPECT_EQ(score, 7u);
  // A new start forgets the run before.
  clock.Start(9000);
  EXPECT_EQ(clock.Ticks(), 0);
  EXPECT_FALSE(clock.StopRequested());
}

}  // namespace
