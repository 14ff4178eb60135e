#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {
namespace {

struct CodePages {
  std::string ansi, oem;
};

CodePages InitialCodePages() {
  const char* loc = std::getenv("LC_ALL");
  if (!loc || !*loc) loc = std::getenv("LC_CTYPE");
  if (!loc || !*loc) loc = std::getenv("LANG");
  CodePages cp;
  CodePagesForLocale(loc ? loc : "C", cp.ansi, cp.oem);
  return cp;
}

CodePages& Current() {
  static CodePages cp = InitialCodePages();
  return cp;
}

// Decodes one UTF-8 sequence at s[i]; invalid bytes give U+FFFD.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0 || i + extra > s.size()) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    auto d = static_cast<unsigned char>(s[i]);
    if ((d & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (d & 0x3F);
    ++i;
  }
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// iconv descriptors are not thread-safe; conversions are short, one lock is enough.
std::mutex g_lock;

iconv_t Descriptor(const std::string& to, const std::string& from) {
  // Kept for the program's life and never destroyed, so that a conversion
  // during exit still finds its descriptor (and a leak check sees them held).
  static auto& cache = *new std::map<std::pair<std::string, std::string>, iconv_t>;
  auto key = std::make_pair(to, from);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  cache.emplace(key, cd);
  return cd;
}

// Converts with iconv; false when the input holds a sequence it cannot take.
bool Convert(iconv_t cd, std::string_view in, std::string& out) {
  out.clear();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buf(in.size() * 4 + 16);
  char* inp = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char* outp = buf.data();
  std::size_t outLeft = buf.size();
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) return false;
  out.assign(buf.data(), buf.size() - outLeft);
  return true;
}

// The code pages the program picks itself (CodePagesForLocale) are stateless
// single-byte ones, without the composing of a few others (windows-1255,
// -1258): a byte's character never depends on its neighbours. For these a
// table of the 256 bytes, each made once through iconv, converts as iconv
// does, with no call per text. Null for any other code page. Under g_lock;
// a table is never freed, so it may be read after the lock is let go.
using ByteTable = std::array<std::string, 256>;

const ByteTable* SingleByteTable(const std::string& codePage) {
  static const char* const kSingleByte[] = {"CP1252", "CP1251", "CP437", "CP866"};
  static auto& tables = *new std::map<std::string, ByteTable, std::less<>>;
  if (const auto it = tables.find(codePage); it != tables.end()) return &it->second;
  if (std::find(std::begin(kSingleByte), std::end(kSingleByte), codePage) == std::end(kSingleByte)) return nullptr;
  iconv_t cd = Descriptor("UTF-8", codePage);
  ByteTable table;
  std::string one;
  for (std::size_t b = 0; b < table.size(); ++b) {
    const char c = static_cast<char>(b);
    if (Convert(cd, std::string_view(&c, 1), one)) table[b] = one;
    else AppendUtf8(table[b], 0xFFFD);
  }
  return &tables.emplace(codePage, std::move(table)).first->second;
}

}  // namespace

const std::string& AnsiCodePage() { return Current().ansi; }
const std::string& OemCodePage() { return Current().oem; }

void SetCodePages(const std::string& ansi, const std::string& oem) {
  std::lock_guard<std::mutex> g(g_lock);
  Current() = {ansi, oem};
}

void CodePagesForLocale(const std::string& locale, std::string& ansi, std::string& oem) {
  static const char* cyrillic[] = {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tg", "tt", "mn"};
  std::string lang = locale.substr(0, locale.find_first_of("_.@"));
  for (const char* c : cyrillic) {
    if (lang == c) {
      ansi = "CP1251";
      oem = "CP866";
      return;
    }
  }
  ansi = "CP1252";
  oem = "CP437";
}

std::string ToUtf8(std::string_view bytes, const std::string& codePage) {
  std::unique_lock<std::mutex> g(g_lock);
  std::string out;
  if (const ByteTable* table = SingleByteTable(codePage)) {
    g.unlock();
    out.reserve(bytes.size());
    for (char b : bytes) out += (*table)[static_cast<unsigned char>(b)];
    return out;
  }
  iconv_t cd = Descriptor("UTF-8", codePage);
  if (Convert(cd, bytes, out)) return out;
  // Byte by byte: a byte the code page leaves undefined becomes U+FFFD.
  out.clear();
  std::string one;
  for (char b : bytes) {
    if (Convert(cd, std::string_view(&b, 1), one)) out += one;
    else AppendUtf8(out, 0xFFFD);
  }
  return out;
}

std::string FromUtf8(std::string_view utf8, const std::string& codePage, std::size_t maxBytes) {
  std::lock_guard<std::mutex> g(g_lock);
  iconv_t cd = Descriptor(codePage, "UTF-8");
  std::string out, piece;
  if (Convert(cd, utf8, out) && out.size() <= maxBytes) return out;
  // Character by character, so the cut falls on a character boundary and an
  // unmapped character becomes '?'.
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t start = i;
    NextCodePoint(utf8, i);
    if (!Convert(cd, utf8.substr(start, i - start), piece)) piece = "?";
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
  }
  return out;
}

bool IsUtf8(std::string_view b) {
  for (std::size_t i = 0; i < b.size();) {
    const auto c = static_cast<unsigned char>(b[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= b.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(b[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  std::size_t at = maxBytes;
  // Back over continuation bytes to the lead byte of the character cut in two.
  while (at > 0 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) --at;
  return utf8.substr(0, at);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace plat
