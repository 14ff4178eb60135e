/*
 * Both readers share one digit loop that differs only in its base and throws at the first misfit.
 */
#include "core/convert_error.h"

#include "core/text_util.h"

namespace {

std::uint32_t strictNumber(const std::string& text, int base) {
  const std::string t = TrimBlanks(text);
  if (t.empty()) throw EConvertError(text);
  std::uint64_t v = 0;
  for (char c : t) {
    const int d = HexDigitValue(c);
    if (d < 0 || d >= base) throw EConvertError(text);
    // v is at most 0xFFFFFFFF here, so the 64-bit sum cannot wrap before the range check.
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) throw EConvertError(text);
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t StrToHex32(const std::string& text) { return strictNumber(text, 16); }
std::uint32_t StrToDec32(const std::string& text) { return strictNumber(text, 10); }
