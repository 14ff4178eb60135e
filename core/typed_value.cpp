#include "core/typed_value.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "core/build_width.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "core/value_parser.h"
#include "core/value_types.h"

namespace {

const char* const kIntegerForms =
    "a decimal or hexadecimal integer, or an expression of them (+ - * / mod and or xor not shl shr, "
    "brackets); a number with a letter a-f, a trailing \"h\" or a leading \"0x\" is hexadecimal";
const char* const kHexRule =
    " A number with a letter a-f, a trailing \"h\" or a leading \"0x\" is read as hexadecimal.";
const char* const kSearchForms =
    "a decimal number or a hexadecimal integer, or an expression of them (+ - * / mod and or xor not shl shr, "
    "brackets); a number with a letter a-f, a trailing \"h\" or a leading \"0x\" is hexadecimal";
const char* const kFloatForms =
    "a decimal number (\".\" as the point, an exponent such as 1e-5 allowed), a hexadecimal integer "
    "(a trailing \"h\" or a leading \"0x\"), or an expression of them (+ - * / mod and or xor not shl shr, brackets)";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "a 4-byte integer", "an 8-byte float".
std::string article(const std::string& noun) { return (noun.rfind("8-", 0) == 0 ? "an " : "a ") + noun; }

std::string typeName(std::uint8_t id) {
  static const char* const kNames[10] = {"",
                                         "1-byte integer",
                                         "2-byte integer",
                                         "3-byte integer",
                                         "4-byte integer",
                                         "8-byte integer",
                                         "4-byte float",
                                         "6-byte float",
                                         "8-byte float",
                                         "10-byte float"};
  if (id < 10) return kNames[id];
  return id <= kTypeIdCount && !TypeNames[id].empty() ? TypeNames[id] : "type " + std::to_string(id);
}

std::string rangeOf(std::uint8_t id) {
  switch (id) {
    case 1: return "-128 to 255";
    case 2: return "-32768 to 65535";
    case 3: return "-8388608 to 16777215";
    case 4: return "-2147483648 to 4294967295";
    case 5: return "-9223372036854775808 to 18446744073709551615 (in hexadecimal up to FFFFFFFFFFFFFFFF)";
    case 6: return "-3.40282e38 to 3.40282e38";
    case 7: return "-1.70141e38 to 1.70141e38";
    case 8: return "-1.79769e308 to 1.79769e308";
    case 9:
      return kBuild64 ? "-1.79769e308 to 1.79769e308" : "-1.18973e4932 to 1.18973e4932";
    default: return "";
  }
}

// A plain decimal number ("-12", "2.5", "1e999"), however large.
bool isDecimalNumber(const std::string& text) {
  const std::string t = TrimBlanks(text);
  std::size_t i = t.size() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  std::size_t digits = 0;
  bool point = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.' && !point) point = true;
    else if (t[i] >= '0' && t[i] <= '9') ++digits;
    else return false;
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  ++i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Parses for the one type; false when it does not fit (or overflows the
// 6-byte real).
bool fits(const std::string& text, std::uint8_t id) {
  TTypeFlags flags;
  ClearTypeFlags(flags);
  flags[id] = true;
  try {
    ParseValue(text, 1, flags);
  } catch (const EOverflow&) {
    return false;
  }
  return flags[id];
}

// The user's hexadecimal-input option off for the time of one reading.
class DecimalInputScope {
 public:
  DecimalInputScope() : saved_(Settings.HexadecimalEdit) { Settings.HexadecimalEdit = 0; }
  ~DecimalInputScope() { Settings.HexadecimalEdit = saved_; }
  DecimalInputScope(const DecimalInputScope&) = delete;
  DecimalInputScope& operator=(const DecimalInputScope&) = delete;

 private:
  std::uint8_t saved_;
};

// The parser reads a decimal number only up to the largest signed 8-byte
// value, while the 8-byte integer holds (and shows) every value up to
// 2^64 - 1, as its hexadecimal form does: such a number, or -2^63, is
// given in that form ("18446744073709551615" -> "FFFFFFFFFFFFFFFFh").
// Empty for any other text.
std::string wideDecimalAsHex(const std::string& text) {
  const std::string t = TrimBlanks(text);
  const bool negative = !t.empty() && t[0] == '-';
  const std::size_t from = negative ? 1 : 0;
  if (t.size() == from || t.find_first_not_of("0123456789", from) != std::string::npos) return {};
  std::uint64_t m = 0;
  const auto [end, ec] = std::from_chars(t.data() + from, t.data() + t.size(), m);
  if (ec != std::errc() || end != t.data() + t.size()) return {};
  if (m <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
  if (negative && m > (std::uint64_t{1} << 63)) return {};
  char hex[24];
  std::snprintf(hex, sizeof hex, "%s%llXh", negative ? "-" : "", static_cast<unsigned long long>(m));
  return hex;
}

// The value in slot 1 lies in the type's range. The parser narrows the
// integer types by the numbers typed; an expression's result is held in 8
// bytes and checked here, so that "200+200" is no 1-byte value.
bool inRange(std::uint8_t id) {
  static const std::int64_t kLow[5] = {0, -128, -32768, -8388608, -2147483648LL};
  static const std::int64_t kHigh[5] = {0, 255, 65535, 16777215, 4294967295LL};
  if (id < 1 || id > 4) return true;
  return ParsedInt[1] >= kLow[id] && ParsedInt[1] <= kHigh[id];
}

bool readOnce(const std::string& text, std::uint8_t id) { return fits(text, id) && inRange(id); }

bool allDigits(const std::string& text) {
  const std::string t = TrimBlanks(text);
  const std::size_t from = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  return t.size() > from && t.find_first_not_of("0123456789", from) == std::string::npos;
}

std::string unreadable(const std::string& box, const std::string& text, const std::string& what,
                       const std::string& accepted) {
  return box + ": " + quoted(text) + " cannot be read as " + what + ". Accepted: " + accepted + ".";
}

std::string outside(const std::string& box, const std::string& text, const std::string& range) {
  return box + ": " + quoted(text) + " lies outside the range " + range + ".";
}

}  // namespace

bool ReadTypedValue(const std::string& text, std::uint8_t typeId) {
  if (typeId == 25) return true;
  if (typeId < 1 || typeId > kBaseTypeCount) return false;
  if (typeId >= 10) {
    fits(text, typeId);  // the slot as the writers expect it
    return true;         // a text fits every text type
  }
  if (readOnce(text, typeId)) return true;
  const bool hexEdit = Settings.HexadecimalEdit != 0;
  // A point never stands in a hexadecimal number.
  if (typeId >= 6 && hexEdit && text.find('.') != std::string::npos) {
    DecimalInputScope decimal;
    return readOnce(text, typeId);
  }
  if (typeId == 5)
    if (const std::string hex = wideDecimalAsHex(text); !hex.empty()) return readOnce(hex, typeId);
  return false;
}

bool ReadTypedDecimal(const std::string& text, std::uint8_t typeId) {
  DecimalInputScope decimal;
  return ReadTypedValue(text, typeId);
}

std::string TypedValueRefusal(const std::string& box, const std::string& text, std::uint8_t typeId) {
  if (typeId >= 1 && typeId <= kBaseTypeCount && ReadTypedValue(text, typeId)) return "";
  if (typeId == 25) return "";
  if (typeId < 1 || typeId > kBaseTypeCount) return box + ": the entry's type takes no typed value.";
  const bool integer = typeId <= 5;
  const bool hexEdit = Settings.HexadecimalEdit != 0;
  // Read at all, as the widest form of its family: then only the range is
  // wrong. With hexadecimal editing a decimal fraction is no number at all.
  const bool number = integer ? ReadTypedValue(text, 5) || (isDecimalNumber(text) && (!hexEdit || allDigits(text)))
                              : fits(text, 8) || fits(text, 5) || isDecimalNumber(text);
  const std::string hexNote =
      integer && hexEdit ? " \"Hexadecimal edit\" is on: every number is read as hexadecimal." : "";
  const std::string refusal =
      number ? outside(box, text, "of the " + typeName(typeId) + ", " + rangeOf(typeId)) +
                   (hexNote.empty() && integer ? kHexRule : hexNote)
             : unreadable(box, text, article(typeName(typeId)), integer ? kIntegerForms : kFloatForms) + hexNote;
  // Slot 1 must not keep a value the caller could write by mistake.
  fits("", typeId);
  return refusal;
}

std::string SteppedValueRefusal(const std::string& box, const std::string& step, std::int64_t value,
                                bool overflow, std::uint8_t typeId) {
  if (typeId < 1 || typeId > 5) return "";
  if (!overflow) {
    const std::int64_t saved = ParsedInt[1];
    ParsedInt[1] = value;
    const bool fits = inRange(typeId);
    ParsedInt[1] = saved;
    if (fits) return "";
  }
  return box + ": " + quoted(step) + " would take an entry to " + (overflow ? "a value" : std::to_string(value)) +
         " outside the range of the " + typeName(typeId) + ", " + rangeOf(typeId) + ".";
}

std::string IntegerBoxRefusal(const std::string& box, const std::string& text, std::int64_t low, std::int64_t high,
                              std::int64_t& value) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  if (!fits(text, 5)) {
    if (isDecimalNumber(text)) return outside(box, text, range) + kHexRule;
    return unreadable(box, text, "an integer from " + range, kIntegerForms);
  }
  const std::int64_t v = ParsedInt[1];
  if (v < low || v > high) return outside(box, text, range) + kHexRule;
  value = v;
  return "";
}

std::string NumberBoxRefusal(const std::string& box, const std::string& text, std::uint64_t high,
                             std::uint64_t& value) {
  std::string t = TrimBlanks(text);
  unsigned base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.erase(0, 1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  } else if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) {
    base = 16;
    t.pop_back();
  }
  const std::string accepted = "decimal digits, or hexadecimal digits after \"$\" or \"0x\" or followed by \"h\"";
  const std::string range = "0 to " + std::to_string(high);
  bool digits = !t.empty();
  bool large = false;
  std::uint64_t v = 0;
  for (char c : t) {
    const int d = HexDigitValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) {
      digits = false;
      break;
    }
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base) large = true;
    v = v * base + static_cast<unsigned>(d);
  }
  if (!digits) return unreadable(box, text, "a number from " + range, accepted);
  if (large || v > high) return outside(box, text, range);
  value = v;
  return "";
}

std::string HexAddressRefusal(const std::string& box, const std::string& text, std::uint64_t& value) {
  std::string t = TrimBlanks(text);
  if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
  std::uint64_t v = 0;
  if (!ParseHexDigits(t, 16, v))
    return unreadable(box, text, "an address",
                      "1 to 16 hexadecimal digits (0-9, A-F), a trailing \"h\" allowed");
  value = v;
  return "";
}

std::string SearchValueRefusal(const std::string& box, const std::string& text) {
  if (TrimBlanks(text).empty()) return box + ": no value was typed.";
  if (isDecimalNumber(text)) return outside(box, text, "of every type chosen for the search");
  return unreadable(box, text, "a value of the types chosen for the search", kSearchForms);
}
