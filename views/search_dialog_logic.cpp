#include "views/search_dialog_logic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/emulator_exe_names.h"
#include "core/real48_ext80.h"
#include "core/services.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_parser.h"

namespace {

bool isIntegerEntry(int entry) { return entry == 1 || entry == 4 || entry == 5; }
bool isFloatEntry(int entry) { return entry == 2 || entry == 6; }

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string hexUpper(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  std::string s(buf, r.ptr);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The value's exact decimal digits with that many decimals, in its own
// width (a 10-byte value is not cut to a double's digits).
template <typename F>
std::string fixedText(F value, int decimals) {
  // Not printf: its point follows the user's locale, which the GUI library
  // takes from the environment.
  const long double v = value;
  std::string out(4940 + static_cast<std::size_t>(std::max(decimals, 0)), '\0');
  const auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return {};
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

// y, a value of float type id `width` (6..9), as the text of a stepped box,
// in the form the box's text had: fixed-point with `decimals` decimals, and
// with a point where `point` asks for one ("100." up is "101.", which a box
// reading hexadecimal takes as the decimal it is, never as 101h); from a
// text in exponent form ("1.79E+308", as a cell shows a large value), the
// fewest digits that give back y in its width, in exponent form where that
// is shorter ("1.7899999999999998E+308", not 309 digits), always with a point.
std::string steppedFloatText(long double y, int width, int decimals, bool point, bool exponent) {
  if (!exponent) {
    std::string s = fixedText(y, decimals);
    if (point && decimals == 0) s += '.';
    return s;
  }
  char buf[64];
  std::to_chars_result r{};
  switch (width) {
    case 6: r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(y), std::chars_format::general); break;
    case 7:
    case 8: r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(y), std::chars_format::general); break;
    default:
      r = std::to_chars(buf, buf + sizeof buf, static_cast<TExtendedForm>(y), std::chars_format::general);
      break;
  }
  if (r.ec != std::errc()) return {};
  std::string s(buf, r.ptr);
  const std::size_t e = s.find('e');
  if (e != std::string::npos) s[e] = 'E';
  // "1.E+20", not "1E+20", which a hexadecimal reading takes for a sum.
  if (s.find('.') == std::string::npos) s.insert(e == std::string::npos ? s.size() : e, ".");
  return s;
}

}  // namespace

char32_t filterKey(char32_t ch, int selTypeEntry, bool isEdit2) {
  if (ch < 32) return ch;
  const bool integer = isIntegerEntry(selTypeEntry);
  const bool real = isFloatEntry(selTypeEntry);
  if (!integer && !real) return ch;
  if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
  if (ch >= '0' && ch <= '9') return ch;
  if (ch >= 'A' && ch <= 'F') return ch;
  switch (ch) {
    case ' ': case '(': case ')': case '*': case '+': case '-': case '/':
    case 'H': case 'L': case 'M': case 'N': case 'O': case 'R': case 'S': case 'T': case 'X':
      return ch;
    case '?':
      return isEdit2 ? kDroppedKey : ch;
    case '.':
      return real ? ch : kDroppedKey;
    default:
      return kDroppedKey;
  }
}

bool IsOfferedKind(int kind) { return kind >= 0 && kind < kSearchKindCount && kind != 7 && kind != 8; }

int DialogKind(int searchMode, int newSearchMode, bool firstPass) {
  int kind = searchMode;
  if (firstPass && searchMode == 8) kind = newSearchMode;
  return IsOfferedKind(kind) ? kind : 0;
}

KindLayout LayoutForKind(int kind) {
  KindLayout l;
  switch (kind) {
    case 1:
      l.SpinEdit1 = true;
      l.Value1Text = 11;
      l.Focus = DialogFocus::SpinEdit1;
      break;
    case 2:
      l.Edit1 = true;
      l.Range = true;
      break;
    case 3:
      l.Sign = true;
      l.Edit1 = true;
      break;
    case 4:
      l.SelChanged = true;
      l.Focus = DialogFocus::OK;
      break;
    case 5:
    case 6:
      l.SelChanged = true;
      l.TypeList = false;
      l.Focus = DialogFocus::OK;
      break;
    case 9:
    case 10:
    case 11:
      l.Value1Text = 121;
      l.Sign = true;
      l.EditPointer = true;
      l.PointerRows = kind == 11;
      l.SavedArea = 0;
      l.Focus = DialogFocus::EditPointer;
      break;
    default:  // 0
      l.Sign = true;
      l.SignEnabled = true;
      l.Edit1 = true;
      break;
  }
  return l;
}

std::vector<int> CompareEntryTexts(int kind, bool firstPass) {
  if (kind == 6) return {};
  if (kind != 4 && kind != 5) return {};
  if (firstPass) return {530};
  if (kind == 4) return {39, 40, 41, 42, 196, 197, 489};
  return {39, 40};
}

int CompareSelection(int kind, bool firstPass, int unknownCompare) {
  if (kind != 4 && kind != 5) return -1;
  if (firstPass) return 0;
  if (kind == 5) return unknownCompare == 0 || unknownCompare == 1 ? unknownCompare : 1;
  return unknownCompare >= 0 && unknownCompare <= 6 ? unknownCompare : -1;
}

bool CompareShowsValue(int kind, bool firstPass, int comparePosition) {
  return kind == 4 && !firstPass && comparePosition >= 4;
}

Edit2Role Edit2RoleFor(int kind, bool firstPass, int comparePosition) {
  if (kind == 2) return Edit2Role::RangeBound;
  if (CompareShowsValue(kind, firstPass, comparePosition)) return Edit2Role::ChangeAmount;
  return Edit2Role::None;
}

SearchBoxesStart StartOfSearchBoxes(bool firstPass, int kind, int comparePosition, const StoredSearchEntries& stored) {
  SearchBoxesStart b;
  if (!firstPass) {
    b.Sign = stored.Sign;
    b.Sign1 = stored.Sign1;
    b.Sign2 = stored.Sign2;
  }
  if (stored.Value1Role >= 0) b.Value1 = stored.Value1;
  if (stored.PointerRole >= 0) b.Pointer = stored.Pointer;
  const Edit2Role role = Edit2RoleFor(kind, firstPass, comparePosition);
  if (!firstPass && role != Edit2Role::None && stored.Value2Role == static_cast<int>(role)) b.Value2 = stored.Value2;
  return b;
}

AddressRows AddressRowsFor(int kind, bool firstPass, int addressRange, bool moreOptions) {
  AddressRows r;
  if (!firstPass) return r;
  r.RangeAndType = true;
  r.Custom = addressRange == 1;
  r.Emulator = addressRange == 2;
  r.PointerRows = kind == 11;
  r.MorePanel = moreOptions;
  return r;
}

std::string RangeAddressText(std::uint64_t address, bool target64) {
  std::string s = hexUpper(address);
  const std::size_t width = target64 ? 12 : 8;
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string SearchDialogCaption(bool firstPass, int stepCount) {
  const int step = firstPass ? 1 : stepCount + 1;
  return LanText(firstPass ? 9 : 10) + " ( " + LanText(159) + " " + std::to_string(step) + " )";
}

TypeBoxes ApplyTypePreset(int item, const TypeBoxes& boxes) {
  static const std::vector<int> kPresetIds[kTypePresetCount] = {
      {}, {1, 2, 4}, {6, 8}, {1, 2, 4, 6, 8}, {8}, {1, 2, 3, 4, 5}, {6, 7, 8, 9}, {10}, {11, 12},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  if (item <= 0 || item >= kTypePresetCount) return boxes;
  TypeBoxes out{};
  for (int id : kPresetIds[item]) out[id - 1] = true;
  return out;
}

int BytesOrderItemFromSetting(int setting) {
  switch (setting) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return -1;
  }
}

int BytesOrderSettingFromItem(int item) {
  switch (item) {
    case 0: return 2;
    case 1: return 0;
    case 2: return 1;
    default: return -1;
  }
}

int MatchSystemName(const std::vector<std::string>& systems, const std::string& saved) {
  if (systems.empty()) return -1;
  if (saved.empty()) return 0;
  for (std::size_t i = 0; i < systems.size(); ++i)
    if (systems[i] == saved) return static_cast<int>(i);
  for (std::size_t i = 0; i < systems.size(); ++i)
    if (systems[i].compare(0, saved.size(), saved) == 0) return static_cast<int>(i);
  return 0;
}

int MatchEmulatorName(const std::vector<std::string>& emulators, const std::string& saved) {
  if (emulators.empty()) return -1;
  if (!saved.empty())
    for (std::size_t i = 0; i < emulators.size(); ++i)
      if (emulators[i] == saved) return static_cast<int>(i);
  return 0;
}

int ChooseEmulatorByDigest(const std::vector<std::string>& names, const std::vector<std::string>& keys,
                           const std::string& md5, int current) {
  if (md5.empty()) return current;
  int all = -1, allPlus = -1;
  const std::size_t n = std::min(names.size(), keys.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (keys[i] == md5) return static_cast<int>(i);
    const std::string name = trimmed(names[i]);
    if (keys[i] != "ALL" || name.empty()) continue;
    if (name.back() == '+') allPlus = static_cast<int>(i);
    else all = static_cast<int>(i);
  }
  if (allPlus >= 0) return allPlus;
  if (all >= 0) return all;
  return current;
}

bool IsEmulatorTarget(const std::string& exeName) { return IsEmulatorExeName(lower(exeName)); }

namespace {

// A number as the parser's integer form stands for it, a sign and a
// magnitude: a step is added exactly, never wrapped past 64 bits.
struct Magnitude {
  bool negative = false;
  std::uint64_t m = 0;
  static Magnitude OfSlot1() {
    if (ParsedIntAbove[1] || ParsedInt[1] >= 0) return {false, static_cast<std::uint64_t>(ParsedInt[1])};
    return {true, 0 - static_cast<std::uint64_t>(ParsedInt[1])};
  }
  // this + d (d is +1 or -1); false past 2^64 - 1 either way.
  bool add(int d) {
    const bool down = (d < 0) != negative;  // the magnitude shrinks
    if (down && m == 0) {
      negative = !negative;
      m = 1;
      return true;
    }
    if (down) {
      --m;
      if (m == 0) negative = false;
      return true;
    }
    if (m == UINT64_MAX) return false;
    ++m;
    return true;
  }
  // Within -2^63 .. 2^64 - 1, and within the integer type id (1..5) when given.
  bool fits(std::uint8_t typeId) const {
    static const std::uint64_t kLow[6] = {0, 128, 32768, 8388608, 2147483648ULL, 9223372036854775808ULL};
    static const std::uint64_t kHigh[6] = {0, 255, 65535, 16777215, 4294967295ULL, UINT64_MAX};
    const std::size_t t = typeId >= 1 && typeId <= 5 ? typeId : 5;
    return negative ? m <= kLow[t] : m <= kHigh[t];
  }
};

// Slot 1 holds the text read with every type allowed (flags: the types it fits).
void readAll(const std::string& text, TTypeFlags& flags, TInputBase base) {
  SetAllTypeFlags(flags);
  try {
    ParseValue(text, 1, flags, base);
  } catch (const std::exception&) {
    // A value too large for the 6-byte form still steps in the other widths.
    SetAllTypeFlags(flags);
    flags[7] = false;
    try {
      ParseValue(text, 1, flags, base);
    } catch (const std::exception&) {
      ClearTypeFlags(flags);
    }
  }
}

// The float width a text with a point steps in: the type's own, else the
// widest of 10, 8, 6 and 4 bytes that holds it (the one that holds the
// number typed most closely); 0 for none.
int floatWidthOf(const TTypeFlags& flags, std::uint8_t typeId) {
  if (typeId >= 6 && typeId <= 9) return flags[typeId] ? typeId : 0;
  for (int t : {9, 8, 7, 6})
    if (flags[static_cast<std::size_t>(t)]) return t;
  return 0;
}

// x + d (d is +1 or -1) as the float type F holds it; where 1 is below the
// type's resolution at x, the next value it holds that way, so that a step
// never leaves the value as it was. Infinite past the largest value.
template <typename F>
F nextHeld(F x, int d) {
  // volatile: rounded to F's own width, also where the unit computes wider.
  volatile F y = x + static_cast<F>(d);
  if (y != x) return y;
  const F inf = std::numeric_limits<F>::infinity();
  return std::nextafter(x, d > 0 ? inf : -inf);
}

// The value the 6-byte real holds nearest x; false beyond its range.
bool real48Held(double x, double& held) {
  std::uint8_t r[6];
  try {
    DoubleToReal48(x, r);
  } catch (const std::exception&) {
    return false;
  }
  held = Real48ToDouble(r);
  return std::isfinite(x);
}

// nextHeld for the 6-byte real (40 significant bits), x a value it holds.
bool nextReal48(double x, int d, double& y) {
  if (!real48Held(x + d, y)) return false;
  if (y != x) return true;
  int e = 0;
  const double m = std::frexp(x, &e);
  double unit = std::ldexp(1.0, e - 40);
  // Toward zero from a power of two the values lie twice as close.
  if ((d < 0) == (x > 0) && std::fabs(m) == 0.5) unit /= 2;
  return real48Held(x + d * unit, y);
}

// The value of slot 1 (or, when `whole`, the integer given) in the float
// type id (6..9), stepped by d to the next value the type holds; false when
// the step leaves the type's range.
bool stepInFloat(int typeId, int d, const long double* whole, long double& y) {
  switch (typeId) {
    case 6: {
      const float x = whole ? static_cast<float>(*whole) : ParsedSingle[1];
      y = nextHeld(x, d);
      break;
    }
    case 7: {
      double x = 0, r = 0;
      if (!whole) x = Real48ToDouble(ParsedReal48[1]);
      else if (!real48Held(static_cast<double>(*whole), x)) return false;
      if (!nextReal48(x, d, r)) return false;
      y = r;
      break;
    }
    case 8: {
      const double x = whole ? static_cast<double>(*whole) : ParsedDouble[1];
      y = nextHeld(x, d);
      break;
    }
    case 9: {
      const TExtendedForm x = whole ? static_cast<TExtendedForm>(*whole) : ParsedExtended[1];
      y = nextHeld(x, d);
      break;
    }
    default:
      return false;
  }
  return std::isfinite(y);
}

}  // namespace

TSteppedText StepBoxText(const std::string& box, const std::string& text, int step, TInputBase base,
                         std::uint8_t typeId) {
  // A lone minus is no number yet, as an empty box is (OK refuses both).
  if (text.empty() || text == "-") return {"0", ""};
  const bool hex = text.back() == 'h' || text.back() == 'H';
  const std::size_t dot = text.find('.');
  const bool integerBox = typeId >= 1 && typeId <= 5;
  if (dot != std::string::npos && integerBox) {
    // An integer box takes a text with a point only where it reads it (the
    // whole number before the point, in a decimal reading): a text it
    // refuses has no number to step from, and the refusal says why, as OK
    // would ("9." under a hexadecimal reading is no 9 stepped to 10h).
    if (std::string why = TypedValueRefusal(box, text, typeId, base); !why.empty()) return {text, why};
  }
  // A point stands in no hexadecimal number: a fraction is the decimal it shows.
  if (dot != std::string::npos) base = TInputBase::Decimal;
  const auto refused = [&] { return TSteppedText{text, SteppedTextRefusal(box, text, step, typeId)}; };
  // A Float 10 box steps by one only where one is within the precision its
  // value is written with: never to the next value further on, skipping
  // values between that the type holds.
  const auto belowPrecision = [&](long double from) {
    if (typeId != 9) return false;
    // Whether the stepped size passes the limit, told without summing
    // size and step: past the limit the sum rounds back onto it.
    const long double limit = std::ldexp(1.0L, FloatTenStepDigits()), size = std::fabs(from);
    return (from > 0) == (step > 0) ? size >= limit : size > limit + 1;
  };
  const auto imprecise = [&] { return TSteppedText{text, SteppedPrecisionRefusal(box, text, step)}; };
  // A decimal in exponent form (read as hexadecimal, "E" is a digit).
  const bool exponent =
      base == TInputBase::Decimal && IsPlainDecimal(text) && text.find_first_of("eE") != std::string::npos;
  TTypeFlags flags;
  readAll(text, flags, base);
  if (dot != std::string::npos && !integerBox) {
    // The decimals typed, an exponent's digits aside ("1.79E+308" has 2).
    const std::size_t mark = text.find_first_of("eE", dot);
    const int decimals = static_cast<int>((mark == std::string::npos ? text.size() : mark) - dot - 1);
    const int width = floatWidthOf(flags, typeId);
    long double y = 0;
    if (width != 0) {
      if (width == 9 && belowPrecision(ParsedExtended[1])) return imprecise();
      if (!stepInFloat(width, step, nullptr, y)) return refused();
      return {steppedFloatText(y, width, decimals, true, exponent), ""};
    }
    // A fraction the box's float type cannot hold has nothing to step from.
    if (typeId >= 6 && typeId <= 9) return refused();
  }
  // A number past 64 bits has no integer to step from; a float box steps
  // the float it reads.
  if (ParsedIntOutside[1]) {
    long double y = 0;
    if (typeId < 6 || typeId > 9 || !flags[typeId]) return refused();
    if (belowPrecision(ParsedExtended[1])) return imprecise();
    if (!stepInFloat(typeId, step, nullptr, y)) return refused();
    return {steppedFloatText(y, typeId, 0, base != TInputBase::Decimal, exponent), ""};
  }
  const std::string suffix = hex ? std::string(1, text.back()) : std::string();
  Magnitude r = Magnitude::OfSlot1();
  if (r.m == 0) {
    r = {step < 0, 1};
    if (!r.fits(typeId)) return refused();
    return {(step < 0 ? "-1" : "1") + suffix, ""};
  }
  // A leading "-" stays: the rest is stepped the other way, so that "-1h" up
  // reads "-0h".
  const bool minus = text[0] == '-';
  if (minus) {
    TTypeFlags rest;
    readAll(text.substr(1), rest, base);
    if (ParsedIntOutside[1]) return refused();
    r = Magnitude::OfSlot1();
    r.negative = !r.negative;
  }
  if (typeId >= 6 && typeId <= 9) {
    // A whole number in a float box steps to the next value the float holds.
    const long double whole = r.negative ? -static_cast<long double>(r.m) : static_cast<long double>(r.m);
    long double y = 0;
    if (typeId == 9) {
      // By one from the number typed, which the type may not hold itself.
      if (belowPrecision(whole)) return imprecise();
      y = whole + step;
    } else if (!stepInFloat(typeId, step, &whole, y)) {
      return refused();
    }
    const long double size = std::fabs(y);
    if (size > static_cast<long double>(UINT64_MAX)) {
      // Past 64 bits as decimal digits; a point keeps them decimal in a
      // box that reads hexadecimal.
      const bool decimal = !hex && base == TInputBase::Decimal;
      return {steppedFloatText(y, typeId, 0, !decimal, exponent), ""};
    }
    r = {y < 0, static_cast<std::uint64_t>(size)};
  } else if (!r.add(step) || !r.fits(typeId)) {
    return refused();
  }
  const std::string digits = hex || base == TInputBase::Hexadecimal ? hexUpper(r.m) : std::to_string(r.m);
  // Bare digits the box reads as hexadecimal carry the result's own sign;
  // with the "h" a "-" typed stays on a zero.
  const bool sign = r.negative || (hex && minus && r.m == 0);
  return {(sign ? "-" : "") + digits + suffix, ""};
}

std::string StepNumberText(const std::string& text, int step, TInputBase base) {
  const TSteppedText r = StepBoxText("Value", text, step, base, 0);
  return r.refusal.empty() ? r.text : text;
}

std::uint8_t EncodingMode = 0;
