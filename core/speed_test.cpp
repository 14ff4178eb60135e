/*
 * Supplies the reference bars, the score formula and the clock of a timed run. Start clears the
 * counters, the ticks count down and restart the measurement at the fifth, and Finish turns the
 * rounds counted since then into a score.
 */
#include "core/speed_test.h"

#include "core/services.h"

std::vector<TBenchmarkBar> BenchmarkBars(std::uint32_t OsVersion, std::uint32_t Score, const std::string& OwnLabel) {
  const std::uint32_t* values;
  static const std::uint32_t kNew[3] = {202, 325, 455}, kMiddle[3] = {162, 260, 364}, kOld[3] = {125, 200, 280};
  values = OsVersion >= 10 ? kNew : OsVersion >= 8 ? kMiddle : kOld;
  const char* labels[3] = {"Athlon64 3000 DDR1", "Athlon64 x2 6400 DDR2", "Core2Duo E8400 DDR2"};
  std::vector<TBenchmarkBar> bars;
  for (int i = 0; i < 3; ++i) bars.push_back({i, values[i], labels[i], kBenchmarkBlue});
  bars.push_back({3, Score, OwnLabel, kBenchmarkRed});
  return bars;
}

bool BenchmarkScoreOf(std::uint32_t Rounds, std::uint32_t Threads, std::uint32_t ElapsedMs, std::uint32_t& Score) {
  if (ElapsedMs == 0) return false;
  // 32-bit arithmetic, both divisions truncating.
  const std::uint32_t product = Rounds * Threads * 1000u;
  // 50000 rounds on 2 threads in 1000 ms give 100000000 / 1000 / 100 = 1000.
  Score = product / ElapsedMs / 100u;
  return true;
}

void TBenchmarkClock::Start(std::uint32_t NowMs) {
  m_rounds = 0;
  m_ticks = 0;
  m_start = NowMs;
  m_stop = false;
}

std::string TBenchmarkClock::Tick(std::uint32_t NowMs) {
  const std::int32_t n = m_ticks;
  m_ticks = n + 1;
  // Rounds read before this tick are dropped, so they don't count towards the score.
  if (m_ticks == 5) {
    m_start = NowMs;
    m_rounds = 0;
  }
  if (m_ticks == 6) m_stop = true;
  // n is the count before this tick: the first call shows 5, the sixth 0.
  return LanText(179) + " " + std::to_string(5 - n) + " " + LanText(35) + " ";
}

bool TBenchmarkClock::Finish(std::uint32_t NowMs, std::uint32_t Threads, std::uint32_t& Score) {
  if (m_ticks < 5) return false;
  return BenchmarkScoreOf(m_rounds, Threads, NowMs - m_start, Score);
}
