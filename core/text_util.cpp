#include "core/text_util.h"

#include <cstdio>

namespace {
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexDigits(std::uint64_t v, int minDigits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", minDigits, static_cast<unsigned long long>(v));
  return buf;
}

bool ParseHexDigits(const std::string& t, std::size_t maxDigits, std::uint64_t& out) {
  if (t.empty() || t.size() > maxDigits) return false;
  std::uint64_t v = 0;
  for (char c : t) {
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  out = v;
  return true;
}

std::string OffsetText(std::int32_t offset, bool hex) {
  if (!hex) return std::to_string(offset);
  const std::int64_t v = offset;
  const std::uint64_t mag = static_cast<std::uint64_t>(v < 0 ? -v : v);
  char b[24];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(mag));
  return (v < 0 ? "-" : "") + std::string(b) + "h";
}
