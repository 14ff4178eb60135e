/*
 * Turns plain speeds and times into display texts with integer arithmetic alone, so no locale can
 * change the decimal point; only the words for minutes and seconds come from LanText.
 */
#include "scan/progress_text.h"

#include "core/services.h"

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }
// Texts 35 and 36 hold a blank on both sides.
std::string secondsWord() { return LanText(35); }
std::string minutesWord() { return LanText(36); }

}  // namespace

std::string RunningSpeedText(std::uint64_t k) { return k <= 10000 ? num(k) + " Kb/sec" : num(k / 1024) + " Mb/sec"; }

std::string FinalSpeedText(std::uint64_t k) {
  if (k <= 10000) return num(k) + " Kb/sec";
  // Tenths of a megabyte, rounded to nearest (ties to even) in integers.
  const std::uint64_t q = k * 10 / 1024, rem = k * 10 % 1024;
  // 10001 gives q 97 and rem 682, hence 98 tenths, shown as 9.8 Mb/sec.
  const std::uint64_t tenths = rem > 512 || (rem == 512 && (q & 1)) ? q + 1 : q;
  return num(tenths / 10) + "." + num(tenths % 10) + " Mb/sec";
}

std::string RemainingTimeText(std::uint64_t r) {
  return (r / 60 > 0 ? num(r / 60) + minutesWord() : std::string()) + num(r % 60) + secondsWord();
}

std::string ElapsedTimeText(std::uint32_t s) {
  std::string text;
  if (s / 60 > 0) text += num(s / 60) + minutesWord();
  if (s % 60 > 0) text += num(s % 60) + secondsWord();
  return text;
}

std::string FinalTimeText(std::uint32_t t) {
  const std::uint32_t ms = t % 1000, s = t / 1000, m = s / 60, r = s % 60;
  if (m > 0) return num(m) + minutesWord() + (r > 0 ? num(r) + secondsWord() : std::string());
  // Tenths are cut, not rounded: 12999 ms reads 12.9.
  if (r >= 10) return num(r) + "." + num(ms / 100) + secondsWord();
  // The three digits are built one by one to keep leading zeros: 5 ms reads 0.005, where num would
  // give 0.5.
  const char digits[4] = {char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10), 0};
  return num(r) + "." + digits + secondsWord();
}
