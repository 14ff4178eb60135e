#include "core/search_patterns.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/encodings.h"
#include "core/fpu.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_parser.h"
#include "core/value_types.h"
#include "platform/codepage.h"

TSearchPatternTable SearchPatternTable{};

namespace {

// Numeric types, widest integer first, each followed by its reversed twin.
constexpr std::uint8_t kNumericOrder[] = {5, 16, 4, 15, 3, 14, 2, 13, 1, 6, 17, 7, 18, 8, 19, 9, 20};
// The range pass walks the same list backwards.
constexpr std::uint8_t kNumericOrderRange[] = {20, 9, 19, 8, 18, 7, 17, 6, 1, 13, 2, 14, 3, 15, 4, 16, 5};
constexpr std::uint8_t kTextOrder[] = {11, 22, 12, 23, 10, 21};

bool IsPlainFloat(std::uint8_t id) { return id >= 6 && id <= 9; }
bool IsFloatId(std::uint8_t id) { return TypeKind[id] == kKindFloat; }

// The settings' flags of the encodings a text type is searched in.
const std::uint8_t* EncodingFlags(std::uint8_t textId) {
  switch (SplitTypeId(textId).base) {
    case 11: return Settings.NullStringEncodings;
    case 12: return Settings.PascalStringEncodings;
    default: return Settings.TextEncodings;
  }
}

template <typename T>
void PutLE(std::uint8_t* dst, T value, int bytes) {
  auto v = static_cast<std::uint64_t>(value);
  for (int i = 0; i < bytes; ++i) dst[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void EncodeFloat(std::uint8_t* dst, std::uint8_t base, std::uint64_t slot, std::int32_t multiplier) {
  // The multiplied forms are rounded to nearest whatever a kernel left on the thread.
  RoundNearestScope nearest;
  switch (base) {
    case 6: {
      float f = ParsedSingle[slot];
      if (multiplier != 0) f = static_cast<float>(static_cast<long double>(f) * multiplier);
      std::memcpy(dst, &f, 4);
      break;
    }
    case 7:
      if (multiplier != 0) DoubleToReal48(Real48ToDouble(ParsedReal48[slot]) * multiplier, dst);
      else std::memcpy(dst, ParsedReal48[slot], 6);
      break;
    case 8: {
      double d = ParsedDouble[slot];
      if (multiplier != 0) d *= multiplier;
      std::memcpy(dst, &d, 8);
      break;
    }
    case 9: {
      TExtendedForm e = ParsedExtended[slot];
      if (multiplier != 0) e *= multiplier;
      if constexpr (kBuild64) DoubleToExtended80(e, dst);
      else LongDoubleToExtended80(e, dst);
      break;
    }
  }
}

// Puts the parsed slots 1 and 2 into the bounds of the format of a numeric type.
void TakeRangeBounds(std::uint8_t id) {
  auto& t = SearchPatternTable;
  TRangeBound* bounds[] = {&t.RangeLow, &t.RangeHigh};
  for (int s = 0; s < 2; ++s) {
    TRangeBound& b = *bounds[s];
    const int slot = s + 1;
    switch (SplitTypeId(id).base) {
      case 1: b.Int8 = static_cast<std::uint8_t>(ParsedInt[slot]); break;
      case 2: b.Int16 = static_cast<std::uint16_t>(ParsedInt[slot]); break;
      case 3: case 4: b.Int32 = static_cast<std::uint32_t>(ParsedInt[slot]); break;
      case 5: b.Int64 = static_cast<std::uint64_t>(ParsedInt[slot]); break;
      case 6: b.Single = ParsedSingle[slot]; break;
      case 7: std::memcpy(b.Real48, ParsedReal48[slot], 6); b.Real48[6] = b.Real48[7] = 0; break;
      case 8: b.Double = ParsedDouble[slot]; break;
      case 9: b.Extended = static_cast<double>(ParsedExtended[slot]); break;
    }
  }
}

// 10 to the number of decimals typed after the first "." (digits and the
// letters of a hex number), or 0 without any. Capped so the 32-bit
// multiplier cannot wrap; the kernels read it as a signed 32-bit number.
std::int32_t DecimalMultiplierOf(std::string_view text) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  int decimals = 0;
  for (std::size_t i = dot + 1; i < text.size(); ++i) {
    char c = text[i];
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                 c == 'h' || c == 'H';
    if (!digit) break;
    ++decimals;
  }
  decimals = std::min(decimals, kMaxMultiplierDecimals);
  std::int32_t m = 1;
  for (int i = 0; i < decimals; ++i) m *= 10;
  return m == 1 ? 0 : m;
}

void ParseByKind(std::uint8_t kind, std::string_view text1, std::string_view text2, TTypeFlags& flags,
                 TInputBase base) {
  auto& t = SearchPatternTable;
  switch (kind) {
    case 1: {
      const int count = std::clamp<int>(Settings.ValueCount, 1, 20);
      t.PatternElements = count;
      for (int i = 1; i <= count; ++i) ParseValueByType(Settings.StructureValues[i - 1].str(), i, flags, base);
      break;
    }
    case 2:
    case 10: {
      t.PatternElements = 1;
      ParseValueByType(std::string(text1), 1, flags, base);
      if (!text1.empty() && !text2.empty()) {
        TTypeFlags second{};
        for (int i = 1; i <= kBaseTypeCount; ++i) second[i] = t.SecondValueTypes[i];
        ParseValueByType(std::string(text2), 2, second, base);
        for (int i = 1; i <= kBaseTypeCount; ++i) {
          t.SecondValueTypes[i] = second[i];
          flags[i] = flags[i] && second[i];
        }
      }
      flags[10] = flags[11] = flags[12] = false;  // no text has a range
      break;
    }
    case 3: {
      std::string hex(text1);
      if (hex.size() % 2) hex.insert(0, "0");
      const std::size_t count = std::min<std::size_t>(hex.size() / 2, kPatternBytes);
      t.PatternElements = count;
      if (count == 0) ParseValue("", 1, flags, base);  // nothing typed: no type fits
      for (std::size_t d = 1; d <= count; ++d) ParseValue(hex.substr(2 * (d - 1), 2) + "h", static_cast<int>(d), flags, base);
      break;
    }
    default:  // 0 exact, 9 and 11 pointers
      t.PatternElements = 1;
      t.ValueIsBitOperation = ParseValueByType(std::string(text1), 1, flags, base);
      break;
  }
}

// Appends a pattern; false when the table is full.
bool NextPattern(std::uint64_t& n) {
  if (n >= kMaxPatterns) return false;
  ++n;
  return true;
}

}  // namespace

bool RoundScaledFloat(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t typeId,
                      std::int32_t multiplier, std::uint8_t roundingType) {
  long double x;
  switch (typeId) {
    case 6: { float f; std::memcpy(&f, src, 4); x = f; break; }
    case 7: x = Real48ToDouble(src); break;
    case 8: { double d; std::memcpy(&d, src, 8); x = d; break; }
    case 9: x = Extended80ToLongDouble(src); break;
    default: return false;
  }
  if (!std::isfinite(x)) return false;
  static const int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD};
  const int saved = std::fegetround();
  std::fesetround(roundingType < 3 ? kModes[roundingType] : FE_TOWARDZERO);
  // volatile keeps every step in its place between the mode changes.
  volatile long double v = x;
  if (multiplier != 0) v = v * static_cast<long double>(multiplier);
  v = std::rintl(v);
  bool ok = true;
  switch (typeId) {
    case 6: { volatile float f = static_cast<float>(v); float g = f; std::memcpy(dst, &g, 4); break; }
    case 8: { volatile double d = static_cast<double>(v); double g = d; std::memcpy(dst, &g, 8); break; }
    case 9: LongDoubleToExtended80(v, dst); break;
    case 7: {
      // The 6-byte store rounds the significand half away from zero on its
      // highest dropped bit alone; cutting to a double first keeps that bit.
      std::fesetround(FE_TOWARDZERO);
      volatile double d = static_cast<double>(v);
      try {
        DoubleToReal48(d, dst);
      } catch (const EOverflow&) {
        ok = false;
      }
      break;
    }
  }
  std::fesetround(saved);
  return ok;
}

void EncodeValue(std::uint8_t* dest, std::uint8_t typeId, bool reversed, std::uint64_t& size,
                 std::string_view text, std::uint64_t count, std::uint8_t encoding,
                 std::int32_t multiplier) {
  size = 0;
  if (typeId < 1 || typeId > kTypeIdCount) return;
  const std::uint8_t base = SplitTypeId(typeId).base;
  const std::uint8_t kind = TypeKind[typeId];
  const std::uint64_t width = TypeSize[typeId];
  if (kind == kKindInteger || kind == kKindFloat) {
    count = std::clamp<std::uint64_t>(count, 1, std::min<std::uint64_t>(kParsedSlotCount, kPatternBytes / width));
    for (std::uint64_t j = 1; j <= count; ++j) {
      std::uint8_t* p = dest + (j - 1) * width;
      if (kind == kKindInteger) PutLE(p, ParsedInt[j], static_cast<int>(width));
      else EncodeFloat(p, base, j, multiplier);
      if (reversed) std::reverse(p, p + width);
    }
    size = count * width;
  } else if (kind == kKindText || kind == kKindZeroText || kind == kKindLengthText) {
    if (count <= 1) {
      size = EncodeText(dest, kind, reversed, encoding, &text, 1);
    } else {
      count = std::min<std::uint64_t>(count, 20);
      std::vector<std::string> texts;
      for (std::uint64_t j = 0; j < count; ++j) texts.push_back(Settings.StructureValues[j].str());
      std::vector<std::string_view> views(texts.begin(), texts.end());
      size = EncodeText(dest, kind, reversed, encoding, views.data(), views.size());
    }
  }
}

void PrepareSearchValues(std::uint8_t kind, std::uint8_t orderMode, std::string_view text1,
                         std::string_view text2, bool roundingWanted, TInputBase base) {
  auto& t = SearchPatternTable;
  SetSearchTypeFlags(kind, Target64Bit);
  std::fill(std::begin(t.SecondValueTypes), std::end(t.SecondValueTypes), false);
  for (int i = 1; i <= kBaseTypeCount; ++i) t.SecondValueTypes[i] = SearchTypes[i];
  t.ValueIsBitOperation = false;

  TTypeFlags flags{};
  for (int i = 1; i <= kBaseTypeCount; ++i) flags[i] = SearchTypes[i];
  ParseByKind(kind, text1, text2, flags, base);
  for (int i = 1; i <= kBaseTypeCount; ++i) SearchTypes[i] = flags[i];
  SetReversedTypeFlags(kind);

  // Rounded searches scale by the decimals typed; the pattern is scaled and
  // rounded just as the kernels treat memory, so the typed value can match.
  const bool rounding = roundingWanted && Settings.RoundFloat != 0 && !t.ValueIsBitOperation;
  // Decimals of a number in exponent form count as its plain digits do; a
  // float reads a text with a point in decimal under either base.
  const bool decimalFloats = base == TInputBase::Decimal || text1.find('.') != std::string_view::npos;
  const std::string plain1 = decimalFloats ? PlainDecimalOf(text1) : std::string();
  t.DecimalMultiplier = rounding ? DecimalMultiplierOf(plain1.empty() ? text1 : std::string_view(plain1)) : 0;

  t.FloatPatterns = false;
  t.RangeLow.Int32 = static_cast<std::uint32_t>(ParsedInt[1]);
  t.RangeLow.Int64 = static_cast<std::uint64_t>(ParsedInt[1]);
  t.RangeHigh.Int32 = static_cast<std::uint32_t>(ParsedInt[2]);
  t.RangeHigh.Int64 = static_cast<std::uint64_t>(ParsedInt[2]);
  // Only a range reads the second slot. A bound is negative when its value
  // is (the parser tells a number of 2^63 or more, FFFFFFFFFFFFFFFFh - 1,
  // from the negative number its 64 bits would be) and a minus sign made
  // it so (not a bit pattern such as "not 0").
  auto negative = [](std::string_view text, int slot) {
    return !text.empty() && ParsedInt[slot] < 0 && !ParsedIntAbove[slot] && text.find('-') != std::string_view::npos;
  };
  const bool negative1 = negative(text1, 1), negative2 = !text1.empty() && negative(text2, 2);
  t.SignedBounds = (kind == 2 || kind == 10) && (negative1 || negative2);
  t.RangeLowAbove = t.SignedBounds && !text1.empty() && !negative1 && ParsedInt[1] < 0;
  t.RangeHighAbove = t.SignedBounds && !text2.empty() && !negative2 && ParsedInt[2] < 0;

  std::uint64_t n = 0;
  for (std::uint8_t id : orderMode == 1 ? kNumericOrderRange : kNumericOrder) {
    if (!SearchTypes[id] || !NextPattern(n)) continue;
    const bool plainFloat = IsPlainFloat(id);
    t.PatternType[n] = id;
    t.PatternEncoding[n] = 1;
    t.PatternRound[n] = plainFloat ? id : 0;
    std::uint8_t* bytes = t.PatternBytes[n];
    EncodeValue(bytes, id, id >= 13, t.PatternSize[n], text1, t.PatternElements, 1,
                plainFloat && !rounding ? t.DecimalMultiplier : 0);
    if (plainFloat && rounding) {
      const std::uint64_t w = TypeSize[id];
      bool ok = true;
      for (std::uint64_t off = 0; ok && off < t.PatternSize[n]; off += w)
        ok = RoundScaledFloat(bytes + off, bytes + off, id, t.DecimalMultiplier, Settings.RoundingType);
      if (!ok) {  // no memory value can round to it: the type drops out
        --n;
        continue;
      }
    }
    if (IsFloatId(id)) t.FloatPatterns = true;
    TakeRangeBounds(id);
  }
  // An encoding that lacks a letter of the text would stand '?' for it.
  auto holdsTexts = [&](std::uint8_t e) {
    if (kind != 1) return EncodingHoldsText(e, text1);
    for (std::uint64_t i = 0; i < t.PatternElements && i < 20; ++i)
      if (!EncodingHoldsText(e, Settings.StructureValues[i].str())) return false;
    return true;
  };
  for (std::uint8_t id : kTextOrder) {
    if (!SearchTypes[id]) continue;
    const std::uint8_t* enabled = EncodingFlags(id);
    for (int e = 1; e <= EncodingCount; ++e) {
      if (!enabled[e - 1] || !holdsTexts(static_cast<std::uint8_t>(e)) || !NextPattern(n)) continue;
      t.PatternType[n] = id;
      t.PatternEncoding[n] = static_cast<std::uint8_t>(e);
      t.PatternRound[n] = 0;
      EncodeValue(t.PatternBytes[n], id, id >= 13, t.PatternSize[n], text1, t.PatternElements,
                  static_cast<std::uint8_t>(e), 0);
      if (t.PatternSize[n] == 0) --n;  // an empty text matches nothing
    }
  }
  t.PatternCount = n;
  if (!t.FloatPatterns) t.DecimalMultiplier = 0;
  t.RoundingActive = t.FloatPatterns && rounding && Settings.BytesOrder != 1;
}

TTextEncodingFit TextEncodingFit(std::uint8_t kind, std::uint8_t sign, std::string_view text) {
  TTextEncodingFit fit;
  if (kind != 0 || sign > 1) return fit;
  // The type flags of the pass that follows are made afresh by it; a further
  // pass still reads the first pass's, so they are put back.
  const auto saved = SearchTypes;
  SetSearchTypeFlags(kind, Target64Bit);
  const auto chosen = SearchTypes;
  SearchTypes = saved;
  std::vector<bool> lacking(static_cast<std::size_t>(EncodingCount) + 1, false);
  for (std::uint8_t base : {10, 11, 12}) {
    if (!chosen[base]) continue;
    const std::uint8_t* enabled = EncodingFlags(base);
    for (int e = 1; e <= EncodingCount; ++e) {
      if (!enabled[e - 1]) continue;
      if (EncodingHoldsText(static_cast<std::uint8_t>(e), text)) ++fit.Holding;
      else lacking[static_cast<std::size_t>(e)] = true;
    }
  }
  for (int e = 1; e <= EncodingCount; ++e)
    if (lacking[static_cast<std::size_t>(e)]) fit.Lacking.push_back(static_cast<std::uint8_t>(e));
  return fit;
}

THexText PrepareHexText(std::string_view typed, std::string& clean) {
  clean.clear();
  for (char c : typed)
    if (c != ' ' && c != '-' && c != '_' && c != 'H' && c != 'h') clean += c;
  if (clean.size() % 2) clean.insert(0, "0");
  if (clean.find_first_of("Xx?") == std::string::npos) return THexText::Plain;
  std::uint8_t* mask = SearchPatternTable.PatternMask[1];
  std::fill_n(mask, kPatternBytes, 0);
  bool allWild = true;
  for (std::size_t j = 0; j < clean.size() / 2; ++j) {
    for (std::size_t k = 2 * j; k < 2 * j + 2; ++k) {
      if (clean[k] == 'X' || clean[k] == 'x' || clean[k] == '?') {
        clean[k] = '0';
        if (j < kPatternBytes) mask[j] = 1;
      }
    }
    // Bytes past the pattern's room are cut off later; they cannot save it.
    if (j < kPatternBytes) allWild = allWild && mask[j];
  }
  return allWild ? THexText::AllWildcards : THexText::Wildcards;
}

void BuildTypeList() {
  auto& t = SearchPatternTable;
  SetSearchTypeFlags(4, Target64Bit);
  SetReversedTypeFlags(4);
  t.FloatPatterns = false;
  t.PatternElements = 1;
  std::uint64_t n = 0;
  for (std::uint8_t id : kNumericOrder) {
    if (!SearchTypes[id] || !NextPattern(n)) continue;
    t.PatternType[n] = id;
    t.PatternSize[n] = TypeSize[id];
    t.PatternEncoding[n] = 1;
    t.PatternRound[n] = IsPlainFloat(id) ? id : 0;
    if (IsFloatId(id)) t.FloatPatterns = true;
  }
  // Characters, not the stored UTF-8 bytes: each becomes one unit of the encoding.
  const std::uint64_t length = plat::Utf8ToUtf16(Settings.Value1Text.str()).size();
  for (std::uint8_t id : kTextOrder) {
    if (!SearchTypes[id]) continue;
    const std::uint8_t* enabled = EncodingFlags(id);
    for (int e = 1; e <= EncodingCount; ++e) {
      if (!enabled[e - 1] || !NextPattern(n)) continue;
      const std::uint64_t c = EncodingCharSize(static_cast<std::uint8_t>(e));
      std::uint64_t size;
      switch (TypeKind[id]) {
        case kKindZeroText: size = (length + 1) * c; break;
        case kKindLengthText: size = length * c + 1; break;
        default: size = length * c; break;
      }
      t.PatternType[n] = id;
      t.PatternSize[n] = std::clamp<std::uint64_t>(size, 1, 10);
      t.PatternEncoding[n] = static_cast<std::uint8_t>(e);
      t.PatternRound[n] = 0;
    }
  }
  t.PatternCount = n;
}

void CountTextChars() {
  auto& t = SearchPatternTable;
  std::uint64_t maxSize = 0;
  t.PatternTextChars = 0;
  for (std::uint64_t i = 1; i <= t.PatternCount && i <= kMaxPatterns; ++i) {
    const std::uint64_t size = t.PatternSize[i];
    const std::uint64_t c = EncodingCharSize(t.PatternEncoding[i]);
    switch (t.PatternType[i]) {
      case 10: case 21:
        t.PatternTextChars = static_cast<std::uint16_t>(size / c);
        break;
      case 12: case 23:
        t.PatternTextChars = static_cast<std::uint16_t>(size > 0 ? (size - 1) / c : 0);
        break;
      case 11: case 22:
        t.PatternTextChars = static_cast<std::uint16_t>(size >= c ? size / c - 1 : 0);
        break;
      default:
        break;
    }
    maxSize = std::max(maxSize, size);
  }
  t.MaxPatternSize = static_cast<std::uint16_t>(std::min<std::uint64_t>(maxSize, kPatternBytes));
}

void BuildByteList() {
  auto& t = SearchPatternTable;
  t.PatternCount = 1;
  t.PatternElements = 1;
  t.PatternType[1] = 1;
  t.PatternSize[1] = 1;
  t.PatternEncoding[1] = 1;
  t.PatternRound[1] = 0;
  t.FloatPatterns = false;
  t.RoundingActive = false;
  t.MaxPatternSize = 1;
  t.PatternTextChars = 0;
}
