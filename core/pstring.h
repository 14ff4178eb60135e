#pragma once
// Length-prefixed 8-bit strings of the packed records: one length byte, then
// up to N bytes of text in the ANSI code page, or UTF-8 for `UStr`.
// Conversions cut at N bytes on a character boundary, so a multi-byte text
// never spills into the next field.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"

// How a field's bytes relate to the program's UTF-8 text.
struct AnsiText {
  static std::string toUtf8(std::string_view b) { return plat::AnsiToUtf8(b); }
  static std::string fromUtf8(std::string_view utf8, std::size_t n) { return plat::Utf8ToAnsi(utf8, n); }
};
// Paths and typed texts: the bytes are UTF-8, so a name outside the code page
// stays whole, cut at N bytes on a character boundary. Bytes that are not
// UTF-8 were written by an older build through the ANSI code page and are
// read that way.
struct Utf8Text {
  static std::string toUtf8(std::string_view b) {
    return plat::IsUtf8(b) ? std::string(b) : plat::AnsiToUtf8(b);
  }
  static std::string fromUtf8(std::string_view utf8, std::size_t n) { return std::string(plat::CutUtf8(utf8, n)); }
};

#pragma pack(push, 1)
template <std::size_t N, class Text = AnsiText>
struct PStr {
  static_assert(N >= 1 && N <= 255);
  std::uint8_t len;
  char s[N];

  // Raw bytes (the stored length clamped to N, so a damaged record cannot
  // reach past the field).
  std::string_view bytes() const { return {s, len <= N ? len : N}; }
  // Text as UTF-8.
  std::string str() const { return Text::toUtf8(bytes()); }
  // Stores UTF-8 text in the field's own form.
  void set(std::string_view utf8) { setBytes(Text::fromUtf8(utf8, N)); }
  void setBytes(std::string_view raw) {
    std::size_t n = raw.size() < N ? raw.size() : N;
    // An empty view may hold a null pointer, which memcpy must not get.
    if (n != 0) std::memcpy(s, raw.data(), n);
    len = static_cast<std::uint8_t>(n);
  }
  void clear() { len = 0; }
  void clampLength() { if (len > N) len = N; }
  bool operator==(const PStr& o) const { return bytes() == o.bytes(); }
};
#pragma pack(pop)

template <std::size_t N>
using UStr = PStr<N, Utf8Text>;
