/*
 * Answers each question about a text encoding through one process-wide table of functions, which
 * starts as the three fixed encodings and is replaced or reset as a whole. The queries call
 * whatever table is installed at that moment, so an installed one must have all its functions set:
 * calling an empty std::function throws.
 */
#include "core/text_encoding_seam.h"

#include <string_view>

#include "platform/codepage.h"

namespace {

char16_t decodeByte(std::uint8_t b, const std::string& codePage) {
  char c = static_cast<char>(b);
  std::u16string u = plat::Utf8ToUtf16(plat::ToUtf8(std::string_view(&c, 1), codePage));
  return u.empty() ? u'?' : u[0];
}

TextEncodingAccess fixedEncodings() {
  TextEncodingAccess a;
  a.count = [] { return std::uint8_t{3}; };
  a.charSize = [](std::uint8_t n) { return std::uint8_t(n == 3 ? 2 : 1); };
  a.name = [](std::uint8_t n) -> std::string {
    switch (n) {
      case 1: return "ANSI";
      case 2: return "OEM (DOS)";
      case 3: return "UNICODE";
      default: return {};
    }
  };
  a.decodeChar = [](std::uint8_t n, std::uint8_t first, std::uint8_t second) -> char16_t {
    char16_t c;
    // The first byte is the low one: 0x41 then 0x04 gives 0x0441.
    if (n == 3)
      c = static_cast<char16_t>(first | second << 8);
    else
      c = decodeByte(first, n == 2 ? plat::OemCodePage() : plat::AnsiCodePage());
    return (c == 0 || c == 10 || c == 13) ? u' ' : c;
  };
  return a;
}

TextEncodingAccess& access() {
  // Built on first use, so an install made during another file's static initialization already
  // finds it constructed.
  static TextEncodingAccess a = fixedEncodings();
  return a;
}

}  // namespace

void InstallTextEncodingAccess(TextEncodingAccess a) { access() = std::move(a); }
void ResetTextEncodingAccess() { access() = fixedEncodings(); }

std::uint8_t TextEncodingCount() { return access().count(); }

std::uint8_t TextEncodingCharSize(std::uint8_t n) {
  std::uint8_t c = access().charSize(n);
  return c == 0 ? 1 : c;
}

std::string TextEncodingName(std::uint8_t n) { return access().name(n); }

char16_t DecodeTextChar(std::uint8_t n, std::uint8_t first, std::uint8_t second) {
  return access().decodeChar(n, first, second);
}
