#include "core/float_file_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/fpu.h"
#include "core/real48_ext80.h"
#include "core/text_util.h"
#include "core/value_format.h"

namespace {

std::size_t widthOf(std::uint8_t id) {
  switch (id) {
    case 6: return 4;
    case 7: return 6;
    case 8: return 8;
    case 9: return 10;
    default: return 0;
  }
}

const char* typeWords(std::uint8_t id) {
  switch (id) {
    case 6: return "the 4-byte float";
    case 7: return "the 6-byte real";
    case 8: return "the 8-byte float";
    default: return "the 10-byte float";
  }
}

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// The name a pattern is kept under with its bytes: its own text when it is
// no number, else what it reads as.
std::string patternWord(const std::uint8_t* b, std::uint8_t id) {
  std::string word = FloatSpecialText(b, id);
  if (!word.empty()) return word;
  return id == 7 && b[0] == 0 ? "Zero" : "Number";
}

// The quiet NaN the usual arithmetic makes, sign clear: the one kept as "NaN".
void plainNaN(std::uint8_t id, std::uint8_t* out) {
  static const std::uint8_t f4[4] = {0, 0, 0xC0, 0x7F};
  static const std::uint8_t f8[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
  static const std::uint8_t f10[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
  std::memcpy(out, id == 6 ? f4 : id == 8 ? f8 : f10, widthOf(id));
}

void infinity(std::uint8_t id, bool negative, std::uint8_t* out) {
  static const std::uint8_t f4[4] = {0, 0, 0x80, 0x7F};
  static const std::uint8_t f8[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
  static const std::uint8_t f10[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  const std::size_t n = widthOf(id);
  std::memcpy(out, id == 6 ? f4 : id == 8 ? f8 : f10, n);
  if (negative) out[n - 1] |= 0x80;
}

std::string bytesText(const std::uint8_t* b, std::size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = n; i-- > 0;) {
    s += kDigits[b[i] >> 4];
    s += kDigits[b[i] & 15];
  }
  return s;
}

template <typename T>
std::string shortestText(T v, std::chars_format format) {
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, format);
  if (r.ec != std::errc()) return {};
  std::string s(buf, r.ptr);
  // Always with a point or an exponent: the text is a float's, never an integer's.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

bool readDecimal(const std::string& t, std::uint8_t id, std::uint8_t* out, std::string* why) {
  const auto outside = [&] {
    if (why) *why = QuotedText(t) + " lies outside the range of " + typeWords(id);
    return false;
  };
  // The nearest value, whatever rounding mode a kernel left on the thread.
  RoundNearestScope nearest;
  char* end = nullptr;
  switch (id) {
    case 6: {
      const float v = strtof_l(t.c_str(), &end, cLocale());
      if (std::isinf(v)) return outside();
      std::memcpy(out, &v, 4);
      break;
    }
    case 7:
      if (!DecimalToReal48(t, out)) return outside();
      return true;
    case 8: {
      const double v = strtod_l(t.c_str(), &end, cLocale());
      if (std::isinf(v)) return outside();
      std::memcpy(out, &v, 8);
      break;
    }
    default: {
      const long double v = strtold_l(t.c_str(), &end, cLocale());
      if (std::isinf(v)) return outside();
      LongDoubleToExtended80(v, out);
      break;
    }
  }
  return end == t.c_str() + t.size();
}

// A word a pattern is kept under (patternWord), of any type.
bool isPatternWord(const std::string& word) {
  for (const char* w : {kInfinityText, kMinusInfinityText, kNaNText, kUnnormalText, kPseudoDenormalText,
                        kPseudoInfinityText, kPseudoNaNText, "Zero", "Number"})
    if (word == w) return true;
  return false;
}

// "Word(HEX)": the bytes, most significant first, under the word of their
// pattern. Any other text with brackets ("2*(3+4)") is no pattern: another
// reading may take it.
bool readPattern(const std::string& t, std::uint8_t id, std::uint8_t* out, std::string* why) {
  const std::size_t open = t.find('(');
  if (open == std::string::npos || open == 0 || t.back() != ')') return false;
  const std::size_t n = widthOf(id);
  const std::string word = t.substr(0, open);
  if (!isPatternWord(word)) return false;
  const std::string digits = t.substr(open + 1, t.size() - open - 2);
  if (digits.size() != 2 * n) {
    if (why) *why = QuotedText(t) + " holds " + std::to_string(digits.size()) + " hexadecimal digits, not the " +
                    std::to_string(2 * n) + " of " + typeWords(id);
    return false;
  }
  std::uint8_t b[10] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const int hi = HexDigitValue(digits[2 * i]), lo = HexDigitValue(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      if (why) *why = QuotedText(t) + " holds other characters than hexadecimal digits in its brackets";
      return false;
    }
    b[n - 1 - i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  // The name must be the pattern's: a text changed by hand in one of the two is refused.
  const std::string own = patternWord(b, id);
  if (word != own) {
    if (why) *why = QuotedText(t) + " names its bytes " + word + ", but they are " + own + " for " + typeWords(id);
    return false;
  }
  std::memcpy(out, b, n);
  return true;
}

// Holds the thread in a rounding direction for a scope and puts the
// caller's back after it.
class RoundingScope {
 public:
  explicit RoundingScope(int direction) : m_saved(std::fegetround()) { std::fesetround(direction); }
  ~RoundingScope() { std::fesetround(m_saved); }
  RoundingScope(const RoundingScope&) = delete;
  RoundingScope& operator=(const RoundingScope&) = delete;

 private:
  int m_saved;
};

}  // namespace

bool DecimalToReal48(const std::string& text, std::uint8_t out[6]) {
  if (!IsPlainDecimal(text)) return false;
  // Read cut toward zero to the 10-byte form's 64 bits, the value's 41st
  // bit (the one the rounding to 40 looks at) is the decimal's own, so
  // rounding it rounds the decimal. Read to nearest (as a double, or even in
  // 64 bits), a value just below a half-way point can be rounded up onto it,
  // and then up again.
  long double v = 0;
  {
    RoundingScope towardZero(FE_TOWARDZERO);
    v = strtold_l(text.c_str(), nullptr, cLocale());
  }
  std::uint8_t ext[10] = {};
  LongDoubleToExtended80(v, ext);
  std::uint8_t r[6] = {};
  if (!Extended80ToReal48(ext, r)) return false;
  std::memcpy(out, r, 6);
  return true;
}

std::string ExactFloatText(const std::uint8_t* b, std::uint8_t id) {
  const std::size_t n = widthOf(id);
  if (n == 0) return {};
  std::string text;
  const std::string special = FloatSpecialText(b, id);
  if (special == kInfinityText || special == kMinusInfinityText || special == kNaNText) {
    text = special;
  } else if (special.empty()) {
    switch (id) {
      case 6: {
        float v = 0;
        std::memcpy(&v, b, 4);
        text = ExactDecimalText(v);
        break;
      }
      case 7: text = ExactDecimalText(Real48ToDouble(b)); break;
      case 8: {
        double v = 0;
        std::memcpy(&v, b, 8);
        text = ExactDecimalText(v);
        break;
      }
      default:
        // Fixed or exponent form, whichever is shorter: the largest 10-byte
        // real has 4933 digits before its point.
        text = shortestText(Extended80ToLongDouble(b), std::chars_format::general);
        break;
    }
  }
  // Whatever the plain text does not give back is kept as its bytes.
  std::uint8_t back[10] = {};
  if (text.empty() || !ReadExactFloatText(text, id, back) || std::memcmp(back, b, n) != 0)
    text = patternWord(b, id) + "(" + bytesText(b, n) + ")";
  return text;
}

bool ReadExactFloatText(const std::string& text, std::uint8_t id, std::uint8_t* out, std::string* why) {
  if (why) why->clear();
  if (widthOf(id) == 0) return false;
  const bool infinite = text == kInfinityText || text == kMinusInfinityText;
  if (infinite || text == kNaNText) {
    if (id == 7) {
      if (why) *why = QuotedText(text) + " is no value of the 6-byte real, which has no infinities or NaNs";
      return false;
    }
    if (infinite) infinity(id, text[0] == '-', out);
    else plainNaN(id, out);
    return true;
  }
  if (IsPlainDecimal(text)) return readDecimal(text, id, out, why);
  return readPattern(text, id, out, why);
}
