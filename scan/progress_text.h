#pragma once
// The texts of the progress window, as free functions of plain numbers: the
// pass display decides when to show them, these decide how they read.
#include <cstdint>
#include <string>

// While a pass runs: "N Kb/sec" up to 10,000 K, else whole "N Mb/sec".
std::string RunningSpeedText(std::uint64_t kbPerSecond);
// At the end: "N Kb/sec" up to 10,000 K, else "N.N Mb/sec" (a point whatever
// the locale).
std::string FinalSpeedText(std::uint64_t kbPerSecond);
// Whole minutes (when there are any) and seconds: "2 min 5 s"; "0 s" for 0.
std::string RemainingTimeText(std::uint64_t seconds);
// Minutes and seconds, each only when above 0: "" for 0.
std::string ElapsedTimeText(std::uint32_t seconds);
// The time of a whole pass from milliseconds: minutes and seconds above a
// minute, tenths from 10 seconds, thousandths below.
std::string FinalTimeText(std::uint32_t milliseconds);
