#include "core/value_parser.h"

#include <algorithm>
#include <locale.h>
#include <stdlib.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/float_file_text.h"
#include "core/fpu.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/text_util.h"

std::int64_t ParsedInt[kParsedSlotCount + 1];
float ParsedSingle[kParsedSlotCount + 1];
std::uint8_t ParsedReal48[kParsedSlotCount + 1][6];
double ParsedDouble[kParsedSlotCount + 1];
TExtendedForm ParsedExtended[kParsedSlotCount + 1];
bool ParsedIntAbove[kParsedSlotCount + 1];
bool ParsedIntOutside[kParsedSlotCount + 1];
char ParsedLoneOperator[kParsedSlotCount + 1];

TInputBase TypedInputBase() { return Settings.HexadecimalEdit != 0 ? TInputBase::Hexadecimal : TInputBase::Decimal; }

void ExtendedFormToBytes(TExtendedForm value, std::uint8_t dst[10]) {
  if constexpr (kBuild64)
    DoubleToExtended80(static_cast<double>(value), dst);
  else
    LongDoubleToExtended80(value, dst);
}

TParsedValue SubResults[kMaxSubResults + 1];
int SubResultCount = 0;

namespace {

using Ext = TExtendedForm;

// Whether sub-result n stands for a parenthesised group (which a leading
// minus negates) rather than for an operation.
bool g_subIsGroup[kMaxSubResults + 1];

// A number or a result of the parse in progress left what 64 bits hold.
bool g_intOutside = false;
// The first operator the parse in progress dropped for want of an operand.
char g_loneOperator = 0;

// Operators in their order of priority; the words are shortened to these
// characters first ("m" mod, "&" and, "x" xor, "|" or, "!" not, "l" shl, "r" shr).
constexpr char kOperators[] = {'*', '/', 'm', '+', '-', '&', 'x', '|', '!', 'l', 'r'};

bool isOperandChar(char c) {
  return c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'h';
}

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Reads the whole text as a decimal float ("." only, whatever the user's
// locale). False when it does not read whole or overflows the format.
template <typename T>
bool readFloat(const std::string& t, T& out) {
  char* end = nullptr;
  T v;
  if constexpr (std::is_same_v<T, float>)
    v = strtof_l(t.c_str(), &end, cLocale());
  else if constexpr (std::is_same_v<T, double>)
    v = strtod_l(t.c_str(), &end, cLocale());
  else
    v = strtold_l(t.c_str(), &end, cLocale());
  if (end != t.c_str() + t.size() || std::isinf(v)) return false;
  out = v;
  return true;
}

void setReal48(TParsedValue& v, double d, const TTypeFlags& flags) {
  // Only a form still wanted is computed: the conversion raises on overflow.
  if (flags[7])
    DoubleToReal48(d, v.Real48Value);
  else
    std::memset(v.Real48Value, 0, 6);
}


// Integer flags by the magnitude of a number before its sign is applied.
void narrowByMagnitude(TTypeFlags& flags, std::uint64_t m, bool negative) {
  static const std::uint64_t kPositive[4] = {255, 65535, 16777215, 4294967295u};
  static const std::uint64_t kNegative[4] = {128, 32768, 8388608, 2147483648u};
  const std::uint64_t* limit = negative ? kNegative : kPositive;
  for (int i = 0; i < 4; ++i)
    if (m > limit[i]) flags[i + 1] = false;
}

bool fail(TTypeFlags& flags) {
  ClearNumericFlags(flags);
  return false;
}

void clearIntegerFlags(TTypeFlags& flags) {
  for (int i = 1; i <= 5; ++i) flags[i] = false;
}

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// The integer form as the number it stands for: a sign and a magnitude
// below 2^64, so that a sum or product beyond 64 bits is seen, not wrapped.
struct ExactInt {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

ExactInt exactOf(const TParsedValue& v) {
  const std::uint64_t bits = static_cast<std::uint64_t>(v.IntValue);
  if (v.IntAbove || v.IntValue >= 0) return {false, bits};
  return {true, 0 - bits};
}

// The float forms of the integer n itself: a number from 2^63 up is no
// negative one ("FFFFFFFFFFFFFFFFh" is 1.8e19, not -1), and a negative one
// below -2^63 keeps its size.
void floatFormsOf(ExactInt n, TParsedValue& v, const TTypeFlags& flags) {
  // Each form rounded once, from the magnitude itself.
  const float f = static_cast<float>(n.magnitude);
  const double d = static_cast<double>(n.magnitude);
  const Ext e = static_cast<Ext>(n.magnitude);
  v.SingleValue = n.negative ? -f : f;
  v.DoubleValue = n.negative ? -d : d;
  v.ExtendedValue = n.negative ? -e : e;
  setReal48(v, v.DoubleValue, flags);
}

void floatFormsFromInt(TParsedValue& v, const TTypeFlags& flags) { floatFormsOf(exactOf(v), v, flags); }

// Stores n as the integer form; false (the form's flags cleared) when it
// lies outside -2^63 .. 2^64 - 1, the numbers an 8-byte integer holds.
bool storeExact(ExactInt n, TParsedValue& v, TTypeFlags& flags) {
  if (n.negative && n.magnitude > kTopBit) {
    clearIntegerFlags(flags);
    g_intOutside = true;
    return false;
  }
  v.IntValue = static_cast<std::int64_t>(n.negative ? 0 - n.magnitude : n.magnitude);
  v.IntAbove = !n.negative && n.magnitude >= kTopBit;
  return true;
}

ExactInt exactSum(ExactInt a, ExactInt b, bool& overflow) {
  ExactInt r;
  if (a.negative == b.negative) {
    overflow = overflow || __builtin_add_overflow(a.magnitude, b.magnitude, &r.magnitude);
    r.negative = a.negative;
  } else if (a.magnitude >= b.magnitude) {
    r = {a.negative, a.magnitude - b.magnitude};
  } else {
    r = {b.negative, b.magnitude - a.magnitude};
  }
  if (r.magnitude == 0) r.negative = false;
  return r;
}

bool readHex(const std::string& t, std::uint64_t& value) {
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value, 16);
  if (r.ec == std::errc::result_out_of_range && r.ptr == t.data() + t.size()) g_intOutside = true;
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// A text with no operator left: a decimal or hexadecimal number.
bool evalNumber(const std::string& t, bool negative, TTypeFlags& flags, TParsedValue& out, TInputBase base) {
  out = TParsedValue{};
  if (t.empty()) return fail(flags);
  bool hex = base == TInputBase::Hexadecimal;
  for (char c : t) {
    if (!isOperandChar(c)) return fail(flags);
    if ((c >= 'a' && c <= 'f') || c == 'h') hex = true;
  }
  if (hex) {
    if (t.find('.') != std::string::npos) return fail(flags);
    std::string digits = t.back() == 'h' ? t.substr(0, t.size() - 1) : t;
    std::uint64_t m = 0;
    if (!readHex(digits, m)) return fail(flags);
    // The magnitude counts as unsigned: 16 digits with the top bit set only
    // fit the 8-byte integer.
    narrowByMagnitude(flags, m, negative);
    if (!storeExact({negative, m}, out, flags)) out.IntValue = static_cast<std::int64_t>(0 - m);
    floatFormsOf({negative, m}, out, flags);
    return true;
  }
  std::string whole = t.substr(0, t.find('.'));
  std::uint64_t m = 0;
  auto r = std::from_chars(whole.data(), whole.data() + whole.size(), m);
  if (whole.empty() || r.ec != std::errc() || r.ptr != whole.data() + whole.size()) {
    if (r.ec == std::errc::result_out_of_range && r.ptr == whole.data() + whole.size()) g_intOutside = true;
    clearIntegerFlags(flags);
  } else {
    narrowByMagnitude(flags, m, negative);
    storeExact({negative, m}, out, flags);
  }
  const float sign = negative ? -1.0f : 1.0f;
  float f = 0;
  if (flags[6]) {
    if (readFloat(t, f))
      out.SingleValue = f * sign;
    else
      flags[6] = false;
  }
  double d = 0;
  bool haveDouble = (flags[7] || flags[8]) && readFloat(t, d);
  if (negative) d = -d;
  if (flags[8]) {
    if (haveDouble)
      out.DoubleValue = d;
    else
      flags[8] = false;
  }
  if (flags[7]) {
    if (haveDouble) {
      // Rounded once from the decimal, not from its double.
      if (!DecimalToReal48(t, out.Real48Value)) throw EOverflow();
      if (negative && out.Real48Value[0] != 0) out.Real48Value[5] ^= 0x80;
    } else {
      flags[7] = false;
    }
  }
  Ext e = 0;
  if (flags[9]) {
    if (readFloat(t, e))
      out.ExtendedValue = negative ? -e : e;
    else
      flags[9] = false;
  }
  return true;
}

void negate(TParsedValue& v, TTypeFlags& flags) {
  ExactInt n = exactOf(v);
  n.negative = !n.negative && n.magnitude != 0;
  if (!storeExact(n, v, flags)) v.IntValue = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v.IntValue));
  v.SingleValue = -v.SingleValue;
  if (v.Real48Value[0] != 0) v.Real48Value[5] ^= 0x80;
  v.DoubleValue = -v.DoubleValue;
  v.ExtendedValue = -v.ExtendedValue;
}

// A float form of an arithmetic result that left the format's range no
// longer fits that type.
template <typename T>
void keepFinite(T value, TTypeFlags& flags, int id) {
  if (!std::isfinite(value)) flags[id] = false;
}

template <typename F>
void floatArith(const TParsedValue& l, const TParsedValue& r, TTypeFlags& flags, TParsedValue& o,
                F f) {
  o.SingleValue = static_cast<float>(f(double{l.SingleValue}, double{r.SingleValue}));
  keepFinite(o.SingleValue, flags, 6);
  o.DoubleValue = f(l.DoubleValue, r.DoubleValue);
  keepFinite(o.DoubleValue, flags, 8);
  o.ExtendedValue = f(l.ExtendedValue, r.ExtendedValue);
  keepFinite(o.ExtendedValue, flags, 9);
  if (flags[7]) DoubleToReal48(f(Real48ToDouble(l.Real48Value), Real48ToDouble(r.Real48Value)), o.Real48Value);
}

template <typename T>
T invertBits(T v) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  for (auto& c : b) c = static_cast<unsigned char>(~c);
  std::memcpy(&v, b, sizeof(T));
  return v;
}

// Computes "l op r" in every form. False when the operation has no result.
bool applyOp(char op, const TParsedValue& l, const TParsedValue& r, TTypeFlags& flags,
             TParsedValue& o) {
  o = TParsedValue{};
  const std::uint64_t a = static_cast<std::uint64_t>(l.IntValue);
  const std::uint64_t b = static_cast<std::uint64_t>(r.IntValue);
  // The integer form is computed on the numbers themselves: a result that
  // leaves what 8 bytes hold clears the integer flags instead of wrapping.
  const ExactInt x = exactOf(l), y = exactOf(r);
  bool overflow = false;
  auto exact = [&](ExactInt n) {
    if (overflow) {
      clearIntegerFlags(flags);
      g_intOutside = true;
    } else {
      storeExact(n, o, flags);
    }
  };
  // Bit patterns read unsigned when an operand was read so.
  auto bits = [&](std::uint64_t v) {
    o.IntValue = static_cast<std::int64_t>(v);
    o.IntAbove = (v & kTopBit) != 0 && (l.IntAbove || r.IntAbove);
  };
  bool bitOp = false;
  switch (op) {
    case '*': {
      o.IntValue = static_cast<std::int64_t>(a * b);
      ExactInt n;
      overflow = __builtin_mul_overflow(x.magnitude, y.magnitude, &n.magnitude);
      n.negative = x.negative != y.negative && n.magnitude != 0;
      exact(n);
      floatArith(l, r, flags, o, [](auto p, auto q) { return p * q; });
      break;
    }
    case '+':
      o.IntValue = static_cast<std::int64_t>(a + b);
      exact(exactSum(x, y, overflow));
      floatArith(l, r, flags, o, [](auto p, auto q) { return p + q; });
      break;
    case '-':
      o.IntValue = static_cast<std::int64_t>(a - b);
      exact(exactSum(x, {!y.negative && y.magnitude != 0, y.magnitude}, overflow));
      floatArith(l, r, flags, o, [](auto p, auto q) { return p - q; });
      break;
    case '/': {
      if (y.magnitude == 0) {
        clearIntegerFlags(flags);
      } else {
        const std::uint64_t q = x.magnitude / y.magnitude;
        exact({x.negative != y.negative && q != 0, q});
      }
      // Each float form with a zero divisor no longer fits its type.
      if (r.SingleValue == 0) flags[6] = false;
      if (r.DoubleValue == 0) flags[8] = false;
      if (r.ExtendedValue == 0) flags[9] = false;
      if (flags[7] && Real48ToDouble(r.Real48Value) == 0) flags[7] = false;
      floatArith(l, r, flags, o, [](auto x, auto y) { return y == 0 ? x : x / y; });
      break;
    }
    case 'm': {
      if (y.magnitude == 0) return fail(flags);
      const std::uint64_t rest = x.magnitude % y.magnitude;
      exact({x.negative && rest != 0, rest});
      floatFormsFromInt(o, flags);
      break;
    }
    case '!':
      bitOp = true;
      o.IntValue = static_cast<std::int64_t>(~b);
      o.IntAbove = (~b & kTopBit) != 0 && r.IntAbove;
      o.SingleValue = invertBits(r.SingleValue);
      for (int i = 0; i < 6; ++i) o.Real48Value[i] = static_cast<std::uint8_t>(~r.Real48Value[i]);
      o.DoubleValue = invertBits(r.DoubleValue);
      o.ExtendedValue = invertBits(r.ExtendedValue);
      break;
    case '&':
    case 'x':
    case '|':
      bitOp = true;
      bits(op == '&' ? (a & b) : op == 'x' ? (a ^ b) : (a | b));
      floatFormsFromInt(o, flags);
      break;
    case 'l':
    case 'r': {
      bitOp = true;
      const unsigned s64 = static_cast<unsigned>(b & 63);
      const unsigned s32 = static_cast<unsigned>(b & 31);
      const bool left = op == 'l';
      bits(left ? a << s64 : a >> s64);
      o.IntAbove = o.IntAbove && l.IntAbove;
      // The float forms shift their own bit patterns, read back as unsigned numbers.
      std::uint32_t sb = std::bit_cast<std::uint32_t>(l.SingleValue);
      std::uint64_t db = std::bit_cast<std::uint64_t>(l.DoubleValue);
      floatFormsFromInt(o, flags);
      o.SingleValue = static_cast<float>(left ? sb << s32 : sb >> s32);
      o.DoubleValue = static_cast<double>(left ? db << s64 : db >> s64);
      break;
    }
    default:
      return fail(flags);
  }
  o.BitOperation = bitOp || l.BitOperation || r.BitOperation;
  return true;
}

std::string placeholder(int n) { return "$id" + std::to_string(n) + "$"; }

// The sub-result number of a whole placeholder "$id" n "$", or 0.
int placeholderIndex(const std::string& t) {
  if (t.size() < 5 || t.compare(0, 3, "$id") != 0 || t.back() != '$') return 0;
  int n = 0;
  auto r = std::from_chars(t.data() + 3, t.data() + t.size() - 1, n);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() - 1) return 0;
  return n >= 1 && n <= SubResultCount ? n : 0;
}

bool pushSubResult(const TParsedValue& v, bool group, TTypeFlags& flags, int& n) {
  if (SubResultCount >= kMaxSubResults) return fail(flags);
  n = ++SubResultCount;
  SubResults[n] = v;
  g_subIsGroup[n] = group;
  return true;
}

bool evalText(std::string t, TTypeFlags& flags, TParsedValue& out, TInputBase base);

// Replaces the innermost groups by placeholders until no ")" is left.
bool reduceGroups(std::string& t, TTypeFlags& flags, TInputBase base) {
  for (std::size_t close; (close = t.find(')')) != std::string::npos;) {
    std::size_t open = close == 0 ? std::string::npos : t.rfind('(', close - 1);
    if (open == std::string::npos || open + 1 == close) return fail(flags);
    TParsedValue inner;
    if (!evalText(t.substr(open + 1, close - open - 1), flags, inner, base)) return false;
    int n;
    if (!pushSubResult(inner, true, flags, n)) return false;
    t.replace(open, close - open + 1, placeholder(n));
  }
  return true;
}

bool evalText(std::string t, TTypeFlags& flags, TParsedValue& out, TInputBase base) {
  if (t.empty()) return fail(flags);
  // The leading minus belongs to the first operand and is applied once, when
  // that operand is used.
  bool signPending = false;
  if (t[0] == '-') {
    t.erase(0, 1);
    signPending = true;
  }
  if (!reduceGroups(t, flags, base)) return false;

  for (;;) {
    std::size_t pos = std::string::npos;
    char op = 0;
    for (char c : kOperators) {
      pos = t.find(c);
      if (pos != std::string::npos) {
        op = c;
        break;
      }
    }
    if (op == 0) break;
    if ((pos == 0 && op != '!') || pos + 1 == t.size()) {
      // An operator without its operands is dropped; a leading "+" is the
      // sign of a positive number.
      if (g_loneOperator == 0 && !(pos == 0 && op == '+' && pos + 1 < t.size())) g_loneOperator = op;
      t.erase(pos, 1);
      continue;
    }

    TParsedValue lv;
    std::size_t start = pos;
    if (op != '!') {
      if (t[pos - 1] == '$') {
        std::size_t o = pos >= 2 ? t.rfind('$', pos - 2) : std::string::npos;
        int n = o == std::string::npos ? 0 : placeholderIndex(t.substr(o, pos - o));
        if (n == 0) return fail(flags);
        lv = SubResults[n];
        start = o;
        if (start == 0 && signPending) {
          if (g_subIsGroup[n]) negate(lv, flags);
          signPending = false;
        }
      } else {
        while (start > 0 && isOperandChar(t[start - 1])) --start;
        const bool first = start == 0 && signPending;
        if (!evalNumber(t.substr(start, pos - start), first, flags, lv, base)) return false;
        if (first) signPending = false;
      }
    }

    TParsedValue rv;
    std::size_t end;
    if (t[pos + 1] == '$') {
      std::size_t c = t.find('$', pos + 2);
      int n = c == std::string::npos ? 0 : placeholderIndex(t.substr(pos + 1, c - pos));
      if (n == 0) return fail(flags);
      rv = SubResults[n];
      end = c + 1;
    } else {
      end = pos + 1;
      while (end < t.size() && isOperandChar(t[end])) ++end;
      if (!evalNumber(t.substr(pos + 1, end - pos - 1), false, flags, rv, base)) return false;
    }

    TParsedValue res;
    if (!applyOp(op, lv, rv, flags, res)) return false;
    if (start == 0 && end == t.size()) {
      out = res;
      return true;
    }
    int n;
    if (!pushSubResult(res, false, flags, n)) return false;
    t.replace(start, end - start, placeholder(n));
  }

  // A whole text in brackets ("(5)", "-(2+3)") is the group's value.
  if (int n = placeholderIndex(t)) {
    out = SubResults[n];
    if (signPending && g_subIsGroup[n]) negate(out, flags);
    return true;
  }
  return evalNumber(t, signPending, flags, out, base);
}

void replaceAll(std::string& s, const std::string& from, const char* to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += std::strlen(to))
    s.replace(p, from.size(), to);
}

}  // namespace

TParsedValue EvaluateExpression(std::string text, TTypeFlags& flags, TInputBase base) {
  RoundNearestScope nearest;
  // "xor" goes before "or".
  static const std::pair<const char*, const char*> kWords[] = {
      {"mod", "m"}, {"and", "&"}, {"xor", "x"}, {"or", "|"}, {"not", "!"}, {"shl", "l"}, {"shr", "r"}};
  for (const auto& [word, sign] : kWords) replaceAll(text, word, sign);
  TParsedValue v;
  if (!evalText(std::move(text), flags, v, base)) v = TParsedValue{};
  return v;
}

std::string HexPrefixAsMark(std::string t) {
  // "0x1f" is the hexadecimal number 1F, not "0 xor 1f" (the operator words
  // are shortened to single letters, "x" among them).
  std::string out;
  out.reserve(t.size() + 4);
  for (std::size_t i = 0; i < t.size();) {
    const bool starts = i == 0 || (!isOperandChar(t[i - 1]) && t[i - 1] != '$');
    if (starts && t.compare(i, 2, "0x") == 0 && i + 2 < t.size() && HexDigitValue(t[i + 2]) >= 0) {
      std::size_t j = i + 2;
      while (j < t.size() && HexDigitValue(t[j]) >= 0) ++j;
      out.append(t, i + 2, j - i - 2);
      out += 'h';
      i = j;
      continue;
    }
    out += t[i++];
  }
  return out;
}

std::string PlainDecimalOf(std::string_view text) {
  // [-]digits[.digits]e[+|-]digits, lower or upper case, blanks ignored.
  std::string t;
  for (char c : text)
    if (c != ' ') t += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  std::string digits;
  std::size_t whole = 0;
  bool point = false;
  for (; i < t.size() && t[i] != 'e'; ++i) {
    if (t[i] == '.' && !point) {
      point = true;
    } else if (t[i] >= '0' && t[i] <= '9') {
      digits += t[i];
      if (!point) ++whole;
    } else {
      return {};
    }
  }
  if (digits.empty() || i + 1 >= t.size()) return {};
  ++i;  // the e
  bool expNegative = false;
  if (t[i] == '-' || t[i] == '+') expNegative = t[i++] == '-';
  if (i >= t.size()) return {};
  long exponent = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return {};
    // Held just beyond the widest float's range (about 10^4951 either way),
    // where the value is 0 or too large, so the digits written stay few.
    exponent = std::min(exponent * 10 + (t[i] - '0'), 6000L);
  }
  if (expNegative) exponent = -exponent;
  const long at = static_cast<long>(whole) + exponent;  // the point's place in digits
  std::string out = negative ? "-" : "";
  if (at <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-at), '0');
    out += digits;
  } else if (static_cast<std::size_t>(at) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(at) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(at));
    out += '.';
    out.append(digits, static_cast<std::size_t>(at), std::string::npos);
  }
  return out;
}

bool BlankSplitsNumber(std::string_view text) {
  // Blanks may stand around operators and operator words ("5 and 3",
  // "6 mod 4"); between two digits they would join two numbers into one.
  const std::string t = LowerAscii(std::string(text));
  auto endsWith = [&](std::size_t end, std::string_view word) {
    return end >= word.size() && t.compare(end - word.size(), word.size(), word) == 0;
  };
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != ' ') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] == ' ') ++j;
    if (i > 0 && j < t.size() && isOperandChar(t[i - 1]) && isOperandChar(t[j]) && !endsWith(i, "and") &&
        !endsWith(i, "mod") && t.compare(j, 3, "and") != 0)
      return true;
    i = j;
  }
  return false;
}

bool ParseValue(const std::string& typed, int slot, TTypeFlags& flags, TInputBase base) {
  if (BlankSplitsNumber(typed)) {
    ClearNumericFlags(flags);
    if (slot >= 1 && slot <= kParsedSlotCount) {
      ParsedInt[slot] = 0;
      ParsedIntAbove[slot] = false;
      ParsedIntOutside[slot] = false;
      ParsedLoneOperator[slot] = 0;
      ParsedSingle[slot] = 0;
      std::memset(ParsedReal48[slot], 0, 6);
      ParsedDouble[slot] = 0;
      ParsedExtended[slot] = 0;
    }
    return false;
  }
  // A float search reads "1e-37" as the decimal number it is, not as the hex
  // expression 1E - 37; a hex mark ("h", or hex editing) keeps it hex.
  std::string plain;
  if (base == TInputBase::Decimal && (flags[6] || flags[7] || flags[8] || flags[9]))
    plain = PlainDecimalOf(typed);
  const std::string& text = plain.empty() ? typed : plain;
  if (slot < 1 || slot > kParsedSlotCount) {
    // More values than slots: refused rather than written past the tables.
    ClearNumericFlags(flags);
    return false;
  }
  std::string t;
  t.reserve(text.size());
  for (char c : text)
    if (c != ' ') t += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  t = HexPrefixAsMark(std::move(t));
  TParsedValue v;
  g_intOutside = false;
  g_loneOperator = 0;
  if (t.empty()) {
    ClearTypeFlags(flags);
  } else {
    SubResultCount = 0;
    v = EvaluateExpression(std::move(t), flags, base);
  }
  ParsedInt[slot] = v.IntValue;
  ParsedIntAbove[slot] = v.IntAbove;
  ParsedIntOutside[slot] = g_intOutside;
  ParsedLoneOperator[slot] = g_loneOperator;
  ParsedSingle[slot] = v.SingleValue;
  DoubleToReal48(Real48ToDouble(v.Real48Value), ParsedReal48[slot]);
  ParsedDouble[slot] = v.DoubleValue;
  ParsedExtended[slot] = v.ExtendedValue;
  return v.BitOperation;
}

bool ParseValueByType(const std::string& text, int slot, TTypeFlags& flags, TInputBase base) {
  const bool anyFloat = flags[6] || flags[7] || flags[8] || flags[9];
  if (base != TInputBase::Hexadecimal || !anyFloat || text.find('.') == std::string::npos)
    return ParseValue(text, slot, flags, base);
  TTypeFlags floats{};
  for (int id = 6; id <= 9; ++id) floats[id] = flags[id];
  // The other types as the base reads them (a point fits no integer).
  ParseValue(text, slot, flags, base);
  const bool bits = ParseValue(text, slot, floats, TInputBase::Decimal);
  for (int id = 6; id <= 9; ++id) flags[id] = floats[id];
  return bits;
}
