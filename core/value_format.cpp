#include "core/value_format.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "core/encodings.h"
#include "core/fpu.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "platform/codepage.h"

namespace {

template <typename T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

std::string hexDigits(std::uint64_t v, int width) {
  char buf[17];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  std::string s(buf, r.ptr);
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

void formatInteger(std::string& text, const std::uint8_t* p, std::uint8_t id, bool hex,
                   double& value) {
  static const int kHexWidth[6] = {0, 2, 4, 8, 8, 16};
  std::uint64_t u = 0;
  std::int64_t s = 0;
  switch (id) {
    case 1: u = p[0]; s = static_cast<std::int8_t>(p[0]); break;
    case 2: u = load<std::uint16_t>(p); s = static_cast<std::int16_t>(u); break;
    case 3:
      u = p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16;
      s = (u & 0x800000) ? static_cast<std::int64_t>(u) - 0x1000000 : static_cast<std::int64_t>(u);
      break;
    case 4: u = load<std::uint32_t>(p); s = static_cast<std::int32_t>(u); break;
    default: u = load<std::uint64_t>(p); s = static_cast<std::int64_t>(u); break;
  }
  value = id == 5 ? static_cast<double>(s) : static_cast<double>(u);
  if (hex)
    text = hexDigits(u, kHexWidth[id]);
  else
    text = Settings.IntegerView == 1 ? std::to_string(s) : std::to_string(u);
}

// Whether a number text shown for a float of base type id reads back as a
// value of that type, not beyond its format's range.
bool readsBackAs(const std::string& text, std::uint8_t id) {
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::invalid_argument) return true;  // no number: nothing to read back
  if (r.ec != std::errc() || !std::isfinite(d)) return false;
  switch (id) {
    case 6: {
      float f = 0;
      const auto rf = std::from_chars(text.data(), text.data() + text.size(), f);
      return rf.ec == std::errc() && std::isfinite(f);
    }
    case 7: {
      std::uint8_t r48[6];
      try {
        DoubleToReal48(d, r48);
      } catch (const std::exception&) {
        return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// A 10-byte real too large for a double, written from the long double that
// holds its 80 bits exactly: scientific, its digits cut toward zero, so that
// the largest one is never shown rounded past the format's range.
std::string extendedBeyondDoubleText(const std::uint8_t* p, int digits) {
  digits = std::clamp(digits, 0, 30);
  const long double v = Extended80ToLongDouble(p);
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits + 25);
  std::string s(buf, r.ptr);
  const std::size_t point = s.find('.');
  const std::size_t end = s.find('e');
  if (point != std::string::npos && end != std::string::npos) {
    const std::size_t keep = digits == 0 ? point : point + 1 + static_cast<std::size_t>(digits);
    if (keep < end) s.erase(keep, end - keep);
  }
  for (char& ch : s)
    if (ch == 'e') ch = 'E';
  return s;
}

bool formatFloat(std::string& text, const std::uint8_t* p, std::uint8_t id, double& value) {
  // A pattern that is no number has a text of its own and the value 0, so
  // that no box shows it blank (which would read as 0) and none is taken
  // for another.
  if (std::string special = FloatSpecialText(p, id); !special.empty()) {
    text = std::move(special);
    return true;
  }
  double v = 0;
  switch (id) {
    case 6: v = load<float>(p); break;
    case 7: v = Real48ToDouble(p); break;
    case 8: v = load<double>(p); break;
    default:
      if (!Extended80ToDouble(p, &v)) {
        // Past the double's range: shown from its own 80 bits.
        text = extendedBeyondDoubleText(p, Settings.DecimalDigits);
        value = Extended80ToLongDouble(p) < 0 ? -DBL_MAX : DBL_MAX;
        return true;
      }
      if (std::isnan(v)) return false;
      break;
  }
  value = v;
  text = FormatFloatText(v, Settings.DecimalDigits);
  // Rounding up may carry the last digit past the largest value of the
  // format ("1.80E+308" for the largest double at 2 decimals), a text no box
  // would take back; such a text is cut toward zero instead.
  if (!readsBackAs(text, id)) text = FormatFloatText(v, Settings.DecimalDigits, true);
  return true;
}

// Characters of a text: `count` characters of `charSize` bytes from `p`, in
// reversed order when asked. `limit` bounds the neighbour byte that a
// one-byte encoding may take into a character.
std::string decodeText(const std::uint8_t* p, std::uint64_t count, std::uint8_t encoding,
                       std::uint8_t charSize, bool reversed, std::uint64_t limit) {
  std::u16string u;
  u.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t k = reversed ? count - 1 - i : i;
    std::uint64_t at = k * charSize;
    std::uint8_t second = at + 1 < limit ? p[at + 1] : 0;
    u += DecodeChar(encoding, p[at], second);
  }
  return plat::Utf16ToUtf8(u);
}

void formatText(std::string& text, const std::uint8_t* p, std::uint8_t encoding, std::uint8_t id,
                std::uint64_t& size, bool reversed, std::uint16_t available) {
  const std::uint8_t c = EncodingCharSize(encoding);
  if (id == 10) {
    std::uint64_t bytes = size < available ? size : available;
    text = decodeText(p, bytes / c, encoding, c, reversed, available);
  } else if (id == 11) {
    std::uint64_t n = 0;
    bool terminated = false;
    for (; n + c <= available; n += c) {
      if (p[n] == 0 && (c == 1 || p[n + 1] == 0)) {
        terminated = true;
        break;
      }
    }
    text = decodeText(p, n / c, encoding, c, reversed, n);
    // Without a terminator among the bytes read, the size stays within them,
    // so a caller never writes back bytes it did not have.
    size = terminated ? n + c : n;
  } else {
    if (available == 0) {
      size = 0;
      text.clear();
      return;
    }
    size = static_cast<std::uint64_t>(p[0]) + 1;
    if (size > available) size = available;
    text = size < 2 ? std::string() : decodeText(p + 1, (size - 1) / c, encoding, c, reversed, size - 1);
  }
}

}  // namespace

std::string FloatSpecialText(const std::uint8_t* b, std::uint8_t baseId) {
  switch (baseId) {
    case 6: {
      const std::uint32_t u = load<std::uint32_t>(b);
      if ((u & 0x7F800000u) != 0x7F800000u) return {};
      if (u & 0x007FFFFFu) return kNaNText;
      return u >> 31 ? kMinusInfinityText : kInfinityText;
    }
    case 8: {
      const std::uint64_t u = load<std::uint64_t>(b);
      if ((u & 0x7FF0000000000000ull) != 0x7FF0000000000000ull) return {};
      if (u & 0x000FFFFFFFFFFFFFull) return kNaNText;
      return u >> 63 ? kMinusInfinityText : kInfinityText;
    }
    case 9:
      switch (Extended80Kind(b)) {
        case TExt80Kind::Infinity: return b[9] & 0x80 ? kMinusInfinityText : kInfinityText;
        case TExt80Kind::NaN: return kNaNText;
        case TExt80Kind::PseudoInfinity: return kPseudoInfinityText;
        case TExt80Kind::PseudoNaN: return kPseudoNaNText;
        case TExt80Kind::Unnormal: return kUnnormalText;
        case TExt80Kind::PseudoDenormal: return kPseudoDenormalText;
        default: return {};
      }
    default:
      return {};
  }
}

namespace {

template <typename T>
std::string exactDecimalText(T v) {
  if (!std::isfinite(v)) return {};
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return {};
  std::string text(buf, r.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string ExactDecimalText(double v) { return exactDecimalText(v); }
std::string ExactDecimalText(float v) { return exactDecimalText(v); }

std::vector<const char*> FloatSpecialTexts(std::uint8_t baseId) {
  switch (baseId) {
    case 6:
    case 8:
      return {kInfinityText, kMinusInfinityText, kNaNText};
    case 9:
      return {kInfinityText,      kMinusInfinityText,  kNaNText,          kUnnormalText,
              kPseudoDenormalText, kPseudoInfinityText, kPseudoNaNText};
    default:
      return {};
  }
}

std::string FormatFloatText(double v, int digits, bool towardZero) {
  if (digits < 0) digits = 0;
  if (digits > 30) digits = 30;
  const double a = std::fabs(v);
  const bool exponent = a > 0x1p119 || (a != 0 && a < 1e-35);
  // to_chars rounds exactly in integer code, whatever the thread's mode.
  char buf[400];
  const int precision = towardZero ? digits + 25 : digits;
  auto r = exponent ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision)
                    : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  std::string s(buf, r.ptr);
  if (towardZero) {
    // The digits past the ones wanted are dropped, not rounded.
    const std::size_t point = s.find('.');
    const std::size_t end = exponent ? s.find('e') : s.size();
    const std::size_t keep = digits == 0 ? point : point + 1 + static_cast<std::size_t>(digits);
    if (point != std::string::npos && end != std::string::npos && keep < end) s.erase(keep, end - keep);
  }
  if (exponent) {
    for (char& ch : s)
      if (ch == 'e') ch = 'E';
  } else if (v == 0 && !s.empty() && s[0] == '-') {
    s.erase(0, 1);  // negative zero is zero; a negative value keeps its sign even when it rounds to 0
  }
  return s;
}

void FormatValue(std::string& text, const std::uint8_t* bytes, std::uint8_t encoding,
                 std::uint8_t baseId, std::uint64_t& size, bool reversed, bool hexadecimal,
                 double& value, std::uint16_t available) {
  text.clear();
  value = 0;
  if (baseId < 1 || baseId > kBaseTypeCount) return;
  const std::uint8_t fixed = TypeSize[baseId];
  const std::uint8_t* p = bytes;
  std::uint8_t scratch[22];
  if (fixed != 0) {
    if (available < fixed) return;
    if (reversed) {
      for (int i = 0; i < fixed; ++i) scratch[i] = bytes[fixed - 1 - i];
      p = scratch;
    }
  }
  switch (TypeKind[baseId]) {
    case kKindInteger:
      formatInteger(text, p, baseId, hexadecimal, value);
      break;
    case kKindFloat:
      if (!formatFloat(text, p, baseId, value)) {
        text.clear();
        value = 0;
      }
      ResetFpu();
      break;
    default:
      formatText(text, bytes, encoding, baseId, size, reversed, available);
      break;
  }
}
