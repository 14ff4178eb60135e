/*
 * Parses and formats numbers and prepares text for display on one line. Letters and digits are
 * tested by ASCII ranges, so the locale does not change what is accepted. The hexadecimal parser
 * builds on the digit lookup, and the quoting of typed text on the one-line form, which walks
 * whole UTF-8 sequences so that a cut never splits one.
 */
#include "core/text_util.h"

#include <cstdint>
#include <cstdio>

namespace {
// Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be trimmed
// as blanks.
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
  // maxDigits must not exceed 16: the shift below would push higher digits out unnoticed.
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
  // Widened first, because -2147483648 has no positive counterpart in 32 bits.
  const std::int64_t v = offset;
  const std::uint64_t mag = static_cast<std::uint64_t>(v < 0 ? -v : v);
  char b[24];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(mag));
  return (v < 0 ? "-" : "") + std::string(b) + "h";
}

namespace {

// The code point of the UTF-8 sequence at s[i] and its length; 0xFFFD and 1
// for a byte that starts no well-formed sequence.
std::uint32_t DecodeUtf8(const std::string& s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // Stays 1 on every failure, so the caller resumes at the next byte and can tell a bad byte from
  // a real U+FFFD, which is 3 bytes long.
  len = 1;
  if (c < 0x80) return c;
  int n = 0;
  std::uint32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07, min = 0x10000;
  else return 0xFFFD;
  if (i + static_cast<std::size_t>(n) >= s.size()) return 0xFFFD;
  for (int k = 1; k <= n; ++k) {
    if ((b(i + static_cast<std::size_t>(k)) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b(i + static_cast<std::size_t>(k)) & 0x3F);
  }
  // Refuses overlong forms (C0 80 gives 0, below the minimum 0x80), surrogates and values past
  // Unicode's end.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = static_cast<std::size_t>(n) + 1;
  return cp;
}

bool ShownAsBlank(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x061C;
}

}  // namespace

std::string OneLineText(const std::string& s, std::size_t maxChars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const std::uint32_t cp = DecodeUtf8(s, i, len);
    // The last place goes to the mark only if more text follows: with maxChars 3, "abc" stays
    // whole and "abcd" becomes "ab" and the mark.
    if (chars + 1 > maxChars || (chars + 1 == maxChars && i + len < s.size())) {
      out += "\xE2\x80\xA6";  // ...
      return out;
    }
    if (ShownAsBlank(cp)) out += ' ';
    else if (cp == 0xFFFD && len == 1) out += "\xEF\xBF\xBD";
    else out.append(s, i, len);
    ++chars;
    i += len;
  }
  return out;
}

std::string QuotedText(const std::string& text) { return "\"" + OneLineText(text, kQuotedTextChars) + "\""; }

bool IsPlainDecimal(const std::string& t) {
  std::size_t i = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  std::size_t digits = 0;
  bool point = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.' && !point) point = true;
    else if (t[i] >= '0' && t[i] <= '9') ++digits;
    else return false;
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  // "1e" and "1e+" both end here without an exponent digit and are refused.
  if (++i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}
