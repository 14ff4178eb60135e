#pragma once
// The speed test's rules without a window: the bars beside the user's score
// (three reference machines by the system's version), the countdown of the
// test's clock, the measured second and the score. The loop that reads the
// program's own memory and the window are the shell's.
#include <cstdint>
#include <string>
#include <vector>

struct TBenchmarkBar {
  int X = 0;
  std::uint32_t Value = 0;
  std::string Label;
  std::uint32_t Colour = 0;  // 0x00BBGGRR
};

// What the bars and their numbers mean (text 428 in a plugin).
inline constexpr const char* kBenchmarkLegend =
    "Blue: reference machines; red: this computer. Score: 32 KB reads of the program's own memory per second, "
    "times the search threads, divided by 100. A higher bar is faster.";

inline constexpr std::uint32_t kBenchmarkBlue = 0xFF0000;
inline constexpr std::uint32_t kBenchmarkRed = 0x0000FF;

// Bars 0..2 for the system's version code, bar 3 the stored score.
std::vector<TBenchmarkBar> BenchmarkBars(std::uint32_t OsVersion, std::uint32_t Score, const std::string& OwnLabel);

// The score of Rounds read in ElapsedMs with Threads threads; false (no
// score) when no time passed.
bool BenchmarkScoreOf(std::uint32_t Rounds, std::uint32_t Threads, std::uint32_t ElapsedMs, std::uint32_t& Score);

// One run's clock. Start at the beginning; Tick at every second of the test
// clock (the countdown text comes back); Round after every read; Finish at
// the end. The measured second is between the fifth and the sixth tick;
// the sixth stops the loop.
class TBenchmarkClock {
 public:
  void Start(std::uint32_t NowMs);
  // Returns the countdown: text 179, the seconds left, text 35.
  std::string Tick(std::uint32_t NowMs);
  void Round() { ++m_rounds; }
  // Ends the run; true with the score when the measured second was reached.
  bool Finish(std::uint32_t NowMs, std::uint32_t Threads, std::uint32_t& Score);

  bool StopRequested() const { return m_stop; }
  std::uint32_t Rounds() const { return m_rounds; }
  std::int32_t Ticks() const { return m_ticks; }

 private:
  std::uint32_t m_rounds = 0;
  std::int32_t m_ticks = 0;
  std::uint32_t m_start = 0;
  bool m_stop = false;
};
