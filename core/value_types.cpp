/*
 * Holds the shared tables that give a value type its size, kind and display name, works out which
 * types a search covers, and turns type fields into readable text and back. English names are in
 * force from start-up; language texts may replace them once the old set has been kept, and
 * ParseTypeText can read with either set. SetSearchTypeFlags must run before SetReversedTypeFlags,
 * which derives the reversed flags from the plain ones. TypeDescription and ParseTypeText rely on
 * the same names and layout, so a change to one needs its counterpart in the other. The names and
 * SearchTypes are globals without a lock.
 */
#include "core/value_types.h"

#include <charconv>
#include <cstring>

#include "core/encodings.h"
#include "core/services.h"
#include "core/settings.h"

// The second row starts with the 2-byte type because a single byte has no reversed form: id 13 is
// id 2 plus 11. A size of 0 also steers TypeDescription into its branch that writes a length.
const std::uint8_t TypeSize[kTypeIdCount + 1] = {
    0, 1, 2, 3, 4, 8, 4, 6, 8, 10, 0, 0, 0,  // 1..12
    2, 3, 4, 8, 4, 6, 8, 10, 0, 0, 0,        // 13..23
    0, 0};
const std::uint8_t TypeKind[kTypeIdCount + 1] = {
    0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 5,  // 1..12
    1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 5,        // 13..23
    6, 7};

// The names must stay defined above g_namesReady: within one source file globals are initialized
// in order of definition, and its initializer already assigns to these strings.
std::string TypeNames[kTypeIdCount + 1];
std::string PrevTypeNames[kTypeIdCount + 1];
std::string PointerWord;
std::string PrevPointerWord;
std::array<bool, 24> SearchTypes{};

namespace {

// Built-in English names, in force until a language plugin is loaded.
const char* const kDefaultTypeNames[kTypeIdCount + 1] = {
    "",
    "Integer 1 byte", "Integer 2 bytes", "Integer 3 bytes", "Integer 4 bytes",
    "Integer 8 bytes", "Float 4 bytes", "Float 6 bytes", "Float 8 bytes", "Float 10 bytes",
    "Text", "Null-terminated string", "Pascal string",
    "Reversed integer 2 bytes", "Reversed integer 3 bytes", "Reversed integer 4 bytes",
    "Reversed integer 8 bytes", "Reversed float 4 bytes", "Reversed float 6 bytes",
    "Reversed float 8 bytes", "Reversed float 10 bytes", "Reversed text",
    "Reversed null-terminated string", "Reversed Pascal string",
    "Structure gap", "Byte block"};
const char* const kDefaultPointerWord = "Pointer";

// Two offsets are needed because the text numbers skip one between ids 10 and 11: id 10 gives 55,
// id 11 gives 57.
int lanTextOfType(int id) {
  if (id <= 10) return 45 + id;
  if (id <= 23) return 46 + id;
  return id == 24 ? 448 : 468;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Drops the first n characters and, when there is one, the character after them.
void dropWithNext(std::string& s, std::size_t n) {
  // The extra character is the blank that TypeDescription writes after a word: dropping 4 from
  // "Text 12 characters" leaves "12 characters". When nothing follows the word, the string becomes
  // empty.
  s.erase(0, n < s.size() ? n + 1 : s.size());
}

// Stops at the first character that is no digit. Without a leading digit, or with a number too
// large for 64 bits, from_chars leaves v alone and the result is 0.
std::uint64_t leadingUnsigned(const std::string& s) {
  std::uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Reads "+o1,o2,... " into the entry; at most six levels are kept.
void readOffsets(std::string& rest, TElemTypeInfo& e) {
  std::size_t blank = rest.find(' ');
  std::string run = rest.substr(0, blank);
  // The whole run is cut off before it is parsed, so offsets beyond the sixth vanish with it and
  // cannot be mistaken for the type name. "4,-8 Integer 4 bytes" gives levels 4 and -8 and leaves
  // "Integer 4 bytes".
  rest.erase(0, blank == std::string::npos ? rest.size() : blank + 1);
  e.PointerLevel = 0;
  std::size_t pos = 0;
  while (e.PointerLevel < 6) {
    std::size_t comma = run.find(',', pos);
    std::string item = run.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // An item that is not a number counts as offset 0 and still takes up a level.
    std::int32_t v = 0;
    std::from_chars(item.data(), item.data() + item.size(), v);
    e.Offset[e.PointerLevel] = v;
    e.OffsetHex[e.PointerLevel] = false;
    ++e.PointerLevel;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

// The type id whose name the rest names. Fixed-size types must match whole;
// the variable kinds only begin the rest, and among those the longest name
// wins, so a name that begins another ("Text", "Text reversed") cannot take
// its texts.
int matchTypeName(const std::string& rest, const std::string* names) {
  int textMatch = 0;
  for (int id = 1; id <= 24; ++id) {
    const std::string& n = names[id];
    // An empty name would be a prefix of every text and so has to be skipped.
    if (n.empty()) continue;
    std::uint8_t kind = TypeKind[id];
    if (kind == kKindInteger || kind == kKindFloat) {
      // A whole match ends the search at once, unless a variable kind with a lower id has already
      // matched; from then on only longer variable names compete.
      if (rest == n && textMatch == 0) return id;
    } else if (startsWith(rest, n)) {
      if (textMatch == 0 || n.size() > names[textMatch].size()) textMatch = id;
    }
  }
  return textMatch;
}

// Encoding numbers start at 1. A number out of range or an empty slot gives an empty name, which
// matchEncodingName passes over.
std::string encodingName(std::uint8_t n) {
  return n >= 1 && n <= EncodingCount && Encodings[n] ? Encodings[n]->Name.str() : std::string();
}

std::uint8_t matchEncodingName(const std::string& rest) {
  std::uint8_t best = 0;
  std::size_t bestLen = 0;
  const std::uint8_t count = EncodingCount;
  // The counter is an int so that the loop still ends if the count is 255, where an 8-bit counter
  // would wrap to 0.
  for (int n = 1; n <= count; ++n) {
    std::string name = encodingName(static_cast<std::uint8_t>(n));
    if (!name.empty() && startsWith(rest, name) && name.size() > bestLen) {
      best = static_cast<std::uint8_t>(n);
      bestLen = name.size();
    }
  }
  return best;
}

template <int N>
void reverseN(const void* src, void* dst) {
  const auto* s = static_cast<const std::uint8_t*>(src);
  auto* d = static_cast<std::uint8_t*>(dst);
  for (int i = 0; i < N; ++i) d[i] = s[N - 1 - i];
}

}  // namespace

void SetDefaultTypeNames() {
  for (int id = 0; id <= kTypeIdCount; ++id) TypeNames[id] = kDefaultTypeNames[id];
  PointerWord = kDefaultPointerWord;
}

// Stops at id 24, the last one matchTypeName looks at. Called after the new names are in place, it
// would keep those instead and the old ones would be lost.
void KeepTypeNamesAsPrevious() {
  for (int id = 1; id <= 24; ++id) PrevTypeNames[id] = TypeNames[id];
  PrevPointerWord = PointerWord;
}

void TypeNamesFromLanTexts() {
  for (int id = 1; id <= kTypeIdCount; ++id) {
    const std::string& t = LanText(lanTextOfType(id));
    if (!t.empty()) TypeNames[id] = t;
  }
  const std::string& p = LanText(235);
  if (!p.empty()) PointerWord = p;
}

namespace {
// The built-in names are in force from the start.
const bool g_namesReady = (SetDefaultTypeNames(), KeepTypeNamesAsPrevious(), true);
}  // namespace

void SetAllTypeFlags(TTypeFlags& flags) {
  for (int i = 1; i <= kBaseTypeCount; ++i) flags[i] = true;
}

void ClearTypeFlags(TTypeFlags& flags) {
  for (int i = 1; i <= kBaseTypeCount; ++i) flags[i] = false;
}

void ClearNumericFlags(TTypeFlags& flags) {
  for (int i = 1; i <= 9; ++i) flags[i] = false;
}

void SetSearchTypeFlags(std::uint8_t searchKind, bool Pointers64) {
  // Clears the plain flags before setting the listed ones, so the calls after the switch replace
  // the chosen type set instead of adding to it. The reversed flags are left to
  // SetReversedTypeFlags.
  auto only = [](std::initializer_list<int> ids) {
    for (int i = 1; i <= kBaseTypeCount; ++i) SearchTypes[i] = false;
    for (int id : ids) SearchTypes[id] = true;
  };
  switch (Settings.TypeSet) {
    case 0:
      for (int i = 1; i <= kBaseTypeCount; ++i) SearchTypes[i] = Settings.TypeSetCustom[i - 1] != 0;
      break;
    case 1: only({1, 2, 4}); break;
    case 2: only({6, 8}); break;
    case 3: only({1, 2, 4, 6, 8}); break;
    case 4: only({8}); break;
    case 5: only({1, 2, 3, 4, 5}); break;
    case 6: only({6, 7, 8, 9}); break;
    case 7: only({10}); break;
    case 8: only({11, 12}); break;
    case 9: only({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); break;
    // A type set outside 0..9 leaves the flags of the preceding call in force.
    default: break;
  }
  if (searchKind == 3) only({1});
  if (searchKind >= 9 && searchKind <= 11) only({Pointers64 ? 5 : 4});
}

// Needs fresh flags from SetSearchTypeFlags before each call: order 1 clears the plain flags it
// moves, so a second call in a row would copy those cleared flags over the reversed ones.
void SetReversedTypeFlags(std::uint8_t searchKind) {
  auto clearReversed = [] {
    for (int i = 13; i <= 23; ++i) SearchTypes[i] = false;
  };
  if (searchKind >= 9 && searchKind <= 11) {
    clearReversed();
    return;
  }
  std::uint8_t order = Settings.BytesOrder;
  if (order == 0) {
    clearReversed();
    return;
  }
  if (order != 1 && order != 2) return;
  // Order 1 searches reversed values instead of plain ones, order 2 both. With types 1, 2 and 4
  // set, order 1 leaves 1, 13 and 15, while order 2 leaves 1, 2, 4, 13 and 15. Type 1 stays
  // because the loop starts at 2.
  bool move = order == 1;
  bool emulator = Settings.AddressRange == 2;
  for (int base = 2; base <= kBaseTypeCount; ++base) {
    int rev = base + kReversedOffset;
    if (base >= 10 && emulator) {
      SearchTypes[rev] = false;  // texts keep their plain flags in the emulator range
      continue;
    }
    SearchTypes[rev] = SearchTypes[base];
    if (move) SearchTypes[base] = false;
  }
}

// Undoes JoinTypeId: 15 splits into base 4 and reversed, and joining these gives 15 again. Ids
// outside 13..23 come back unchanged as not reversed.
SplitType SplitTypeId(std::uint8_t id) {
  if (id >= 13 && id <= 23) return {static_cast<std::uint8_t>(id - kReversedOffset), true};
  return {id, false};
}

std::uint8_t JoinTypeId(std::uint8_t base, bool reversed) {
  if (reversed && base != 1 && base != 25) return static_cast<std::uint8_t>(base + kReversedOffset);
  return base;
}

void ReverseBytes2(const void* src, void* dst) { reverseN<2>(src, dst); }
void ReverseBytes4(const void* src, void* dst) { reverseN<4>(src, dst); }
void ReverseBytes6(const void* src, void* dst) { reverseN<6>(src, dst); }
void ReverseBytes8(const void* src, void* dst) { reverseN<8>(src, dst); }
void ReverseBytes10(const void* src, void* dst) { reverseN<10>(src, dst); }

// Reads three bytes but writes four, so the destination needs room for the whole cell: 11 22 33
// becomes 33 22 11 00.
void ReverseBytes3(const void* src, void* dst) {
  std::uint8_t cell[4];
  reverseN<3>(src, cell);
  cell[3] = 0;
  std::memcpy(dst, cell, 4);
}

std::uint32_t Mask24(std::uint32_t value) { return value & 0x00FFFFFFu; }

// Reads and writes four bytes although only three carry the value, so the byte after the value
// must be readable too.
void Mask24Copy(const void* src, void* dst) {
  std::uint32_t v;
  std::memcpy(&v, src, 4);
  v = Mask24(v);
  std::memcpy(dst, &v, 4);
}

std::string MirrorSign(const std::string& sign) {
  if (sign == ">") return "<";
  if (sign == ">=") return "<=";
  if (sign == "<") return ">";
  if (sign == "<=") return ">=";
  return sign;
}

std::string TypeDescription(const tOffset& offsets, std::uint8_t id, std::uint8_t encoding,
                            std::uint64_t length, std::uint64_t count, bool isPointer,
                            std::uint8_t levels) {
  if (id < 1 || id > kTypeIdCount) return {};
  std::string s;
  if (isPointer) {
    s = PointerWord;
    // One level with offset 0 is written without an offset list. ParseTypeText restores the same
    // state, as it presets one level with offset 0 whenever it meets the pointer word.
    if (levels == 0 || (levels == 1 && offsets[0] == 0)) {
      s += ' ';
    } else {
      s += " +";
      int n = levels > 6 ? 6 : levels;
      for (int k = 0; k < n; ++k) {
        if (k > 0) s += ',';
        s += std::to_string(offsets[k]);
      }
      s += ' ';
    }
  }
  if (TypeSize[id] != 0) {
    if (count > 1) s += std::to_string(count) + ' ';
    s += TypeNames[id];
    return s;
  }
  s += TypeNames[id] + ' ';
  // Encoding 1 is not written, since ParseTypeText assumes it when no encoding name follows the
  // type name.
  if (encoding >= 2) s += encodingName(encoding) + ' ';
  // Texts 31 and 33 hold their leading blank.
  s += std::to_string(length);
  s += length < 2 ? LanTextOr(31, " character") : LanTextOr(33, " characters");
  return s;
}

// Works on its own copy of the text and eats it from the front: pointer word, offsets, type name,
// encoding, length. The encoding and pointer fields are written before the type name is matched;
// the type, size and byte-order fields change only after a match.
void ParseTypeText(std::string text, TElemTypeInfo& e, bool usePrevious) {
  const std::string& pointer = usePrevious ? PrevPointerWord : PointerWord;
  const std::string* names = usePrevious ? PrevTypeNames : TypeNames;
  e.Encoding = 1;
  if (!pointer.empty() && startsWith(text, pointer)) {
    e.IsPointer = true;
    e.PointerLevel = 1;
    e.Offset[0] = 0;
    e.OffsetHex[0] = false;
    dropWithNext(text, pointer.size());
    if (!text.empty() && text[0] == '+') {
      text.erase(0, 1);
      readOffsets(text, e);
    }
  } else {
    // PointerLevel and the later offsets keep their old values here, so they mean something only
    // while IsPointer is true.
    e.IsPointer = false;
    e.Offset[0] = 0;
    e.OffsetHex[0] = false;
  }
  int id = matchTypeName(text, names);
  if (id == 0) return;
  e.IDtype = static_cast<std::uint8_t>(id);
  SplitType st = SplitTypeId(e.IDtype);
  e.IDLocalType = st.base;
  e.Reverse = st.reversed;
  std::uint8_t kind = TypeKind[id];
  if (kind == kKindInteger || kind == kKindFloat) {
    e.Size = TypeSize[id];
    return;
  }
  dropWithNext(text, names[id].size());
  if (std::uint8_t enc = matchEncodingName(text)) {
    e.Encoding = enc;
    dropWithNext(text, encodingName(enc).size());
  }
  // Only the digits are read, so the word for characters after them may be in any language.
  e.Size = leadingUnsigned(text);
}

// The last field needs a separator after it too: "17;162;" yields "17" and then "162". An empty
// field also returns an empty text, but its separator is removed, so only a shrinking spec tells
// it from the end.
std::string NextSpecField(std::string& spec, bool commaMode) {
  std::size_t sep = spec.find(commaMode ? ',' : ';');
  if (sep == std::string::npos) return {};
  std::string field = spec.substr(0, sep);
  spec.erase(0, sep + 1);
  return field;
}
