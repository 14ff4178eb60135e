#include "core/encodings.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"

std::array<std::unique_ptr<TEncodingRec>, 256> Encodings;
std::uint8_t EncodingCount = 0;

namespace {

constexpr char16_t kInvalid = 0xFFFD;

// One 8-bit code page both ways, built once per page from iconv so that the
// per-character routines need no conversion call.
struct CodeTable {
  char16_t toChar[256];
  std::unordered_map<char16_t, std::uint8_t> toByte;  // the smallest byte of each character
};

std::mutex g_tableLock;

const CodeTable& TableFor(const std::string& codePage) {
  static std::map<std::string, std::unique_ptr<CodeTable>> tables;
  std::lock_guard<std::mutex> g(g_tableLock);
  auto& slot = tables[codePage];
  if (!slot) {
    slot = std::make_unique<CodeTable>();
    for (int b = 255; b >= 0; --b) {
      char byte = static_cast<char>(b);
      std::u16string w = plat::Utf8ToUtf16(plat::ToUtf8(std::string_view(&byte, 1), codePage));
      char16_t ch = w.size() == 1 ? w[0] : kInvalid;
      slot->toChar[b] = ch;
      if (ch != kInvalid) slot->toByte[ch] = static_cast<std::uint8_t>(b);
    }
  }
  return *slot;
}

char16_t DecodeCodePage(const std::string& codePage, std::uint8_t first, std::uint8_t second) {
  char16_t ch = TableFor(codePage).toChar[first];
  if (ch == kInvalid && second != 0) {
    // A lead byte of a double-byte page: the pair makes the character.
    const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
    std::u16string w = plat::Utf8ToUtf16(plat::ToUtf8(std::string_view(pair, 2), codePage));
    if (w.size() == 1) ch = w[0];
  }
  return ch;
}

void EncodeCodePage(const std::string& codePage, char16_t ch, std::uint8_t& first, std::uint8_t& second) {
  const CodeTable& t = TableFor(codePage);
  second = 0;
  if (auto it = t.toByte.find(ch); it != t.toByte.end()) {
    first = it->second;
    return;
  }
  // Not a one-byte character: a double-byte page may still have it.
  std::string bytes = plat::FromUtf8(plat::Utf16ToUtf8(std::u16string_view(&ch, 1)), codePage);
  first = bytes.empty() ? '?' : static_cast<std::uint8_t>(bytes[0]);
  if (bytes.size() > 1) second = static_cast<std::uint8_t>(bytes[1]);
}

const TEncodingRec* Record(std::uint8_t encoding) {
  return encoding >= 1 && encoding <= EncodingCount ? Encodings[encoding].get() : nullptr;
}

std::unique_ptr<TEncodingRec> MakeRecord(std::string_view name, std::uint8_t charSize) {
  auto rec = std::make_unique<TEncodingRec>();
  rec->Name.set(name);
  rec->CharSize = charSize;
  std::fill(std::begin(rec->Map), std::end(rec->Map), 0);
  return rec;
}

}  // namespace

void LoadEncodings() {
  for (auto& e : Encodings) e.reset();
  Encodings[1] = MakeRecord("ANSI", 1);
  Encodings[2] = MakeRecord("OEM (DOS)", 1);
  Encodings[3] = MakeRecord("UNICODE", 2);
  int count = 3;
  plat::RegistryKey key;
  if (key.open(plat::RegScope::User, "Software\\Korvanta\\Encoding")) {
    for (const auto& v : key.values()) {
      // Only raw-byte values are code tables; the table has no room past 255.
      if (v.Type != plat::RegType::Binary || count >= kMaxEncodings) continue;
      auto rec = MakeRecord(v.Name, 1);
      // A short table leaves the rest of the map 0; a long one is cut.
      std::copy_n(v.Data.begin(), std::min<std::size_t>(v.Data.size(), 256), rec->Map);
      Encodings[++count] = std::move(rec);
    }
  }
  EncodingCount = static_cast<std::uint8_t>(count);
}

std::uint8_t EncodingCharSize(std::uint8_t encoding) {
  const TEncodingRec* rec = Record(encoding);
  return rec ? rec->CharSize : 1;
}

char16_t DecodeChar(std::uint8_t encoding, std::uint8_t first, std::uint8_t second) {
  char16_t ch;
  if (encoding == kEncodingOem) {
    ch = DecodeCodePage(plat::OemCodePage(), first, second);
  } else if (encoding == kEncodingUnicode) {
    ch = static_cast<char16_t>(first + 256 * second);
  } else if (const TEncodingRec* rec = Record(encoding); rec && encoding >= kFirstUserEncoding) {
    ch = DecodeCodePage(plat::OemCodePage(), rec->Map[first], 0);
  } else {
    ch = DecodeCodePage(plat::AnsiCodePage(), first, 0);
  }
  return ch == 0 || ch == 10 || ch == 13 ? u' ' : ch;
}

void EncodeChar(std::uint8_t encoding, char16_t ch, std::uint8_t& first, std::uint8_t& second) {
  if (encoding == kEncodingOem) {
    EncodeCodePage(plat::OemCodePage(), ch, first, second);
  } else if (encoding == kEncodingUnicode) {
    first = static_cast<std::uint8_t>(ch & 0xFF);
    second = static_cast<std::uint8_t>(ch >> 8);
  } else if (const TEncodingRec* rec = Record(encoding); rec && encoding >= kFirstUserEncoding) {
    std::uint8_t oem, unused;
    EncodeCodePage(plat::OemCodePage(), ch, oem, unused);
    second = 0;
    // The smallest byte that stands for the character; failing that, the one
    // that stands for '?', so that no byte of an earlier text is left behind.
    const std::uint8_t* map = rec->Map;
    const std::uint8_t* hit = std::find(map, map + 256, oem);
    if (hit == map + 256) hit = std::find(map, map + 256, static_cast<std::uint8_t>('?'));
    first = hit == map + 256 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(hit - map);
  } else {
    EncodeCodePage(plat::AnsiCodePage(), ch, first, second);
    second = 0;
  }
}

bool EncodingHoldsText(std::uint8_t encoding, std::string_view utf8) {
  for (char16_t ch : plat::Utf8ToUtf16(utf8)) {
    // The characters that read back as a blank and '?' itself prove nothing.
    if (ch == u'?' || ch == 0 || ch == 10 || ch == 13) continue;
    std::uint8_t first = 0, second = 0;
    EncodeChar(encoding, ch, first, second);
    if (DecodeChar(encoding, first, second) != ch) return false;
  }
  return true;
}

std::uint64_t EncodeText(std::uint8_t* dest, std::uint8_t kind, bool reversed, std::uint8_t encoding,
                         const std::string_view* texts, std::size_t textCount) {
  const std::size_t c = EncodingCharSize(encoding);
  std::size_t room = 512 / c;
  std::size_t start = 0;
  if (kind == 5) {
    start = 1;
    // The length byte counts bytes: more than 255 of them would wrap.
    room = std::min(room - 1, 255 / c);
  } else if (kind == 4) {
    room -= c;
  }
  std::u16string chars;
  for (std::size_t i = 0; i < textCount && chars.size() < room; ++i) {
    std::u16string w = plat::Utf8ToUtf16(texts[i]);
    chars.append(w, 0, room - chars.size());
  }
  if (reversed) std::reverse(chars.begin(), chars.end());
  std::uint8_t* p = dest + start;
  for (char16_t ch : chars) {
    std::uint8_t first = 0, second = 0;
    EncodeChar(encoding, ch, first, second);
    *p++ = first;
    if (c == 2) *p++ = second;
  }
  if (kind == 4) p = std::fill_n(p, c, 0);
  if (kind == 5) dest[0] = static_cast<std::uint8_t>(chars.size() * c);
  return static_cast<std::uint64_t>(p - dest);
}
