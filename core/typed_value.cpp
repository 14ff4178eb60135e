#include "core/typed_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/build_width.h"
#include "core/real48_ext80.h"
#include "core/services.h"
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
const char* const kIntegerBoxForms =
    "a decimal or hexadecimal integer, or an expression of them (+ - * / mod and or xor not shl shr, brackets)";
const char* const kIntegerBoxRule =
    " A number with a letter a-f, a trailing \"h\", a leading \"0x\" or \"$\" is read as hexadecimal.";
const char* const kSearchForms =
    "a decimal number or a hexadecimal integer, or an expression of them (+ - * / mod and or xor not shl shr, "
    "brackets); a number with a letter a-f, a trailing \"h\" or a leading \"0x\" is hexadecimal";
const char* const kFloatForms =
    "a decimal number (\".\" as the point, an exponent such as 1e-5 allowed), a hexadecimal integer "
    "(a trailing \"h\" or a leading \"0x\"), or an expression of them (+ - * / mod, brackets)";

// "$1A" as the parser's own mark, "1Ah": "$" starts a hexadecimal number
// in the boxes that read integers.
std::string dollarAsMark(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '$' && i + 1 < text.size() && HexDigitValue(text[i + 1]) >= 0) {
      std::size_t j = i + 1;
      while (j < text.size() && HexDigitValue(text[j]) >= 0) ++j;
      out.append(text, i + 1, j - i - 1);
      out += 'h';
      i = j;
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Why a bare number read as hexadecimal, naming the option as the options
// window shows it.
std::string hexEditNote() {
  return " " + quoted(HexInputOptionName()) + " is on: every number is read as hexadecimal.";
}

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
    case 9: return "-1.18973e4932 to 1.18973e4932";
    default: return "";
  }
}

// "the 4-byte float, -3.40282e38 to 3.40282e38": the type and the range a
// box takes for it. The x86-64 build reads and writes a 10-byte float
// through a double (a value past the double's range is shown, never typed),
// and says so beside the form's own range.
std::string typeRange(std::uint8_t id) {
  if (id == 9 && kBuild64)
    return "the 10-byte float as this program writes it, " + rangeOf(8) + " (the 8-byte float's range; the " +
           "10-byte float itself holds " + rangeOf(9) + ")";
  return "the " + typeName(id) + ", " + rangeOf(id);
}

// The range of every float the value parser holds: its 10-byte form.
std::string parsedFloatRange() { return kBuild64 ? rangeOf(8) : rangeOf(9); }

// A plain decimal number ("-12", "2.5", "1e999"), however large.
bool isDecimalNumber(const std::string& text) { return IsPlainDecimal(TrimBlanks(text)); }

// Parses for the one type; false when it does not fit (or overflows the
// 6-byte real).
bool fits(const std::string& text, std::uint8_t id, TInputBase base) {
  TTypeFlags flags;
  ClearTypeFlags(flags);
  flags[id] = true;
  try {
    ParseValue(text, 1, flags, base);
  } catch (const EOverflow&) {
    return false;
  }
  return flags[id];
}

// The value in slot 1 lies in the type's range. The parser narrows the
// integer types by the numbers typed and refuses a result that 8 bytes
// cannot hold; an expression's result is checked here against the narrower
// types, so that "200+200" is no 1-byte value.
bool inRange(std::uint8_t id) {
  static const std::int64_t kLow[5] = {0, -128, -32768, -8388608, -2147483648LL};
  static const std::int64_t kHigh[5] = {0, 255, 65535, 16777215, 4294967295LL};
  if (id < 1 || id > 4) return true;
  return !ParsedIntAbove[1] && ParsedInt[1] >= kLow[id] && ParsedInt[1] <= kHigh[id];
}

// One reading of a text for one type: whether the parser took it, in the
// type's range, and what still keeps it from being a value of the type.
struct Reading {
  bool fits = false;
  char loneOperator = 0;    // an operator dropped for want of a number beside it
  bool bitOperator = false;  // a float made by a bit operator: a bit pattern, not the number typed
  bool notFinite = false;    // a float that is NaN or infinite, words no box takes
  bool value() const { return fits && loneOperator == 0 && !bitOperator && !notFinite; }
};

bool finiteInSlot(std::uint8_t id) {
  switch (id) {
    case 6: return std::isfinite(ParsedSingle[1]);
    case 8: return std::isfinite(ParsedDouble[1]);
    case 9: return std::isfinite(ParsedExtended[1]);
    default: return true;  // the 6-byte real has no infinities or NaNs
  }
}

Reading readOnce(const std::string& text, std::uint8_t id, TInputBase base) {
  TTypeFlags flags;
  ClearTypeFlags(flags);
  flags[id] = true;
  Reading r;
  bool bits = false;
  try {
    bits = ParseValue(text, 1, flags, base);
  } catch (const EOverflow&) {
    return r;
  }
  r.fits = flags[id] && inRange(id);
  r.loneOperator = ParsedLoneOperator[1];
  if (id >= 6 && id <= 9) {
    r.bitOperator = bits;
    r.notFinite = r.fits && !finiteInSlot(id);
  }
  return r;
}

// The reading a box of the type takes: a hexadecimal reading takes a
// float's text with a point as the decimal it is.
Reading readForType(const std::string& text, std::uint8_t id, TInputBase base) {
  const Reading r = readOnce(text, id, base);
  if (r.value() || base != TInputBase::Hexadecimal || id < 6 || text.find('.') == std::string::npos) return r;
  return readOnce(text, id, TInputBase::Decimal);
}

// The operator a dropped sign stands for, as the user may have typed it.
std::string operatorWord(char sign) {
  switch (sign) {
    case 'm': return "\"mod\"";
    case '&': return "\"and\"";
    case 'x': return "\"x\" (xor)";
    case '|': return "\"or\"";
    case '!': return "\"not\"";
    case 'l': return "\"shl\"";
    case 'r': return "\"shr\"";
    default: return "\"" + std::string(1, sign) + "\"";
  }
}

// Why a text the parser took is still no value of the type; empty when it is one.
std::string flawOf(const Reading& r, const std::string& box, const std::string& text, std::uint8_t id) {
  const std::string start = box + ": " + QuotedText(text) + " cannot be read as " + article(typeName(id)) + ": ";
  if (r.loneOperator != 0)
    return start + "text is left over, the operator " + operatorWord(r.loneOperator) +
           " without a number on one side. Accepted: " + (id <= 5 ? kIntegerForms : kFloatForms) + ".";
  if (r.bitOperator)
    return start + "a float takes no bit operators (not, and, or, xor, shl, shr), which would write a bit " +
           "pattern rather than a number. Accepted: " + kFloatForms + ".";
  if (r.notFinite) return start + "its result is no number (NaN or infinite). Accepted: " + kFloatForms + ".";
  return "";
}

std::string unreadable(const std::string& box, const std::string& text, const std::string& what,
                       const std::string& accepted) {
  return box + ": " + QuotedText(text) + " cannot be read as " + what + ". Accepted: " + accepted + ".";
}

std::string outside(const std::string& box, const std::string& text, const std::string& range) {
  return box + ": " + QuotedText(text) + " lies outside the range " + range + ".";
}

// A number, or a result on the way, beyond what 64 bits hold: one wording
// whether it was typed as digits or made by an expression.
std::string tooLarge(const std::string& box, const std::string& text, const std::string& what) {
  return box + ": " + QuotedText(text) + " is too large for 64 bits: " + what + ".";
}

}  // namespace

bool ReadTypedValue(const std::string& text, std::uint8_t typeId, TInputBase base) {
  if (typeId == 25) return true;
  if (typeId < 1 || typeId > kBaseTypeCount) return false;
  if (typeId >= 10) {
    fits(text, typeId, base);  // the slot as the writers expect it
    return true;               // a text fits every text type
  }
  // A point never stands in a hexadecimal number: a float's "2.50" is the
  // decimal it shows. Digits are never read in the other base, however
  // many: under hexadecimal reading a number past 16 digits is too large.
  return readForType(text, typeId, base).value();
}

std::string TypedValueRefusal(const std::string& box, const std::string& text, std::uint8_t typeId,
                              TInputBase base) {
  if (typeId >= 1 && typeId <= kBaseTypeCount && ReadTypedValue(text, typeId, base)) return "";
  if (typeId == 25) return "";
  if (typeId < 1 || typeId > kBaseTypeCount) return box + ": the entry's type takes no typed value.";
  const bool integer = typeId <= 5;
  // An empty box is no number, not 0: emptied by mistake it would write zeros.
  if (typeId <= 9 && TrimBlanks(text).empty()) {
    fits("", typeId, base);
    return box + ": no value was typed. Accepted: " + (integer ? kIntegerForms : kFloatForms) + ".";
  }
  const bool hexEdit = base == TInputBase::Hexadecimal;
  const std::string hexNote = integer && hexEdit ? hexEditNote() : "";
  // A text the parser took can still be no value of the type: what is
  // wrong with it is said before any range (an integer's as the widest
  // integer reads it, "300+" for a byte has text left over).
  if (const Reading r = readForType(text, integer ? 5 : typeId, base); r.fits) {
    if (std::string flaw = flawOf(r, box, text, typeId); !flaw.empty()) {
      fits("", typeId, base);  // slot 1 keeps no value to write by mistake
      return flaw;
    }
  }
  std::string refusal;
  if (integer) {
    // Read as the widest integer: beyond 64 bits the number is too large
    // for every integer type; within them only the type's range is wrong.
    fits(text, 5, base);
    if (ParsedIntOutside[1])
      refusal = tooLarge(box, text, "the " + typeName(typeId) + " holds " + rangeOf(typeId)) + hexNote;
    else if (ReadTypedValue(text, 5, base))
      refusal = outside(box, text, "of the " + typeName(typeId) + ", " + rangeOf(typeId)) +
                (hexEdit ? hexNote : kHexRule);
    else
      refusal = unreadable(box, text, article(typeName(typeId)), kIntegerForms) + hexNote;
  } else {
    fits(text, 8, base);
    const bool beyond64 = ParsedIntOutside[1];
    const bool point = text.find('.') != std::string::npos;
    // A decimal number read as such, or a value of another float width:
    // the float's range is what is wrong. The integer form is no witness
    // for a text with a point: it takes the digits before the first one
    // ("1.5.5" is 1 to the integer types, and no number to a float).
    const bool decimal = isDecimalNumber(text) && (!hexEdit || point);
    if (fits(text, 8, base) || (!point && fits(text, 5, base)) || decimal)
      refusal = outside(box, text, "of " + typeRange(typeId));
    else if (beyond64 && !point)
      refusal = tooLarge(box, text, "a hexadecimal number has at most 16 digits");
    else
      refusal = unreadable(box, text, article(typeName(typeId)), kFloatForms);
  }
  // Slot 1 must not keep a value the caller could write by mistake.
  fits("", typeId, base);
  return refusal;
}

std::string SteppedValueRefusal(const std::string& box, const std::string& step, std::int64_t value, bool above,
                                bool overflow, std::uint8_t typeId) {
  if (typeId < 1 || typeId > 5) return "";
  if (!overflow) {
    const std::int64_t saved = ParsedInt[1];
    const bool savedAbove = ParsedIntAbove[1];
    ParsedInt[1] = value;
    ParsedIntAbove[1] = above;
    const bool fits = inRange(typeId);
    ParsedInt[1] = saved;
    ParsedIntAbove[1] = savedAbove;
    if (fits) return "";
  }
  const std::string to = overflow ? std::string("a value")
                         : above  ? std::to_string(static_cast<std::uint64_t>(value))
                                  : std::to_string(value);
  return box + ": " + QuotedText(step) + " would take an entry to " + to + " outside the range of the " +
         typeName(typeId) + ", " + rangeOf(typeId) + ".";
}

std::string SteppedFloatRefusal(const std::string& box, const std::string& step, std::uint8_t typeId) {
  return box + ": " + QuotedText(step) + " would take an entry past the largest value of " + typeRange(typeId) + ".";
}

std::string SteppedTextRefusal(const std::string& box, const std::string& text, int step, std::uint8_t typeId) {
  const std::string range = typeId >= 1 && typeId <= 9 ? typeRange(typeId)
                            : text.find('.') != std::string::npos
                                ? std::string("every float, ") + parsedFloatRange()
                                : std::string("64-bit numbers, ") + rangeOf(5);
  return box + ": " + QuotedText(text) + " stepped " + (step < 0 ? "down" : "up") + " would leave the range of " +
         range + ".";
}

int FloatTenStepDigits() { return std::numeric_limits<TExtendedForm>::digits; }

std::string SteppedPrecisionRefusal(const std::string& box, const std::string& text, int step) {
  const int digits = FloatTenStepDigits();
  const std::string exactUpTo =
      digits < 64 ? std::to_string(std::uint64_t{1} << digits) : std::string("18446744073709551616");
  return box + ": " + QuotedText(text) + " stepped " + (step < 0 ? "down" : "up") +
         " by 1 would skip values or stay: the " + typeName(9) + " value is written with " + std::to_string(digits) +
         " significant bits, exact for whole numbers only up to " + exactUpTo + ". Type the value wanted.";
}

std::string IntegerBoxRefusal(const std::string& box, const std::string& text, TInputBase base, std::int64_t low,
                              std::int64_t high, std::int64_t& value) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  const std::string rule = base == TInputBase::Hexadecimal ? hexEditNote() : kIntegerBoxRule;
  const std::string read = dollarAsMark(text);
  if (!fits(read, 5, base)) {
    if (ParsedIntOutside[1]) return tooLarge(box, text, "the box takes " + range) + rule;
    return unreadable(box, text, "an integer from " + range, kIntegerBoxForms) + rule;
  }
  const std::int64_t v = ParsedInt[1];
  if (ParsedIntAbove[1] || v < low || v > high) return outside(box, text, range) + rule;
  value = v;
  return "";
}

bool ReadAddressText(const std::string& text, std::uint64_t& value) {
  std::string t = TrimBlanks(text);
  // The marks of a hexadecimal number the value boxes take: a trailing "h"
  // or a leading "0x"; an address is hexadecimal with or without them.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
  else if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
  return ParseHexDigits(t, 16, value);
}

std::string HexAddressRefusal(const std::string& box, const std::string& text, std::uint64_t& value) {
  std::uint64_t v = 0;
  if (!ReadAddressText(text, v))
    return unreadable(box, text, "an address",
                      "1 to 16 hexadecimal digits (0-9, A-F), a trailing \"h\" or a leading \"0x\" allowed");
  value = v;
  return "";
}

std::string EditTextOfShownValue(const std::string& shown, std::uint8_t typeId, bool shownInHex, TInputBase base) {
  if (typeId < 1 || typeId > 9 || shown.empty()) return shown;
  const bool hexRead = base == TInputBase::Hexadecimal;
  if (typeId >= 6) {
    // A float is shown in decimal: under a hexadecimal reading a point
    // keeps it so ("1E+20" would be the sum 1Eh + 20h).
    if (!hexRead || shown.find('.') != std::string::npos || !isDecimalNumber(shown)) return shown;
    const std::size_t e = shown.find_first_of("eE");
    std::string out = shown;
    out.insert(e == std::string::npos ? out.size() : e, ".");
    return out;
  }
  if (shown.back() == 'h' || shown.back() == 'H') return shown;
  if (shownInHex) {
    for (char c : shown)
      if (HexDigitValue(c) < 0) return shown;
    return hexRead ? shown : shown + "h";
  }
  if (!hexRead) return shown;
  const bool negative = shown[0] == '-';
  const char* from = shown.data() + (negative ? 1 : 0);
  const char* end = shown.data() + shown.size();
  std::uint64_t m = 0;
  const auto r = std::from_chars(from, end, m);
  if (from == end || r.ec != std::errc() || r.ptr != end) return shown;
  return (negative ? "-" : "") + HexDigits(m) + "h";
}

std::string HexInputOptionName() { return LanTextOr(211, "Hexadecimal input"); }

std::string SearchValueRefusal(const std::string& box, const std::string& text, std::uint8_t kind) {
  if (TrimBlanks(text).empty()) return box + ": no value was typed.";
  // The search boxes read as every box the user types into.
  const TInputBase base = TypedInputBase();
  const bool hexEdit = base == TInputBase::Hexadecimal;
  // Past 64 bits: the words of every other box.
  fits(text, 5, base);
  const bool beyond64 = ParsedIntOutside[1];
  fits("", 5, base);
  if (beyond64)
    return tooLarge(box, text, "no type chosen for the search holds it") + (hexEdit ? hexEditNote() : "");
  // Under hexadecimal reading a point makes the text a float's decimal,
  // which no integer type holds: without a float type chosen the point is
  // the reason, not a range.
  const auto chosen = SearchTypes;
  SetSearchTypeFlags(kind, true);
  const bool floatChosen = SearchTypes[6] || SearchTypes[7] || SearchTypes[8] || SearchTypes[9];
  SearchTypes = chosen;
  if (hexEdit && !floatChosen && isDecimalNumber(text) && text.find('.') != std::string::npos)
    return box + ": " + QuotedText(text) + " has a decimal point: with " + quoted(HexInputOptionName()) +
           " on, only a float type reads it (as the decimal it is), and no float type is chosen for the search.";
  if (isDecimalNumber(text)) return outside(box, text, "of every type chosen for the search");
  return unreadable(box, text, "a value of the types chosen for the search", kSearchForms);
}
