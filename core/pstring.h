#pragma once
// Length-prefixed 8-bit strings of the packed records: one length byte, then
// up to N bytes of text in the ANSI code page. Conversions cut at N bytes on a
// character boundary, so a multi-byte code page never spills into the next field.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"

#pragma pack(push, 1)
template <std::size_t N>
struct PStr {
  static_assert(N >= 1 && N <= 255);
  std::uint8_t len;
  char s[N];

  // Raw bytes (the stored length clamped to N, so a damaged record cannot
  // reach past the field).
  std::string_view bytes() const { return {s, len <= N ? len : N}; }
  // Text as UTF-8.
  std::string str() const { return plat::AnsiToUtf8(bytes()); }
  // Stores UTF-8 text through the ANSI code page.
  void set(std::string_view utf8) { setBytes(plat::Utf8ToAnsi(utf8, N)); }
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

// The same field holding paths and typed texts: the bytes are UTF-8, so a
// name outside the code page stays whole. Stored texts are cut at N bytes on
// a character boundary. Bytes that are not UTF-8 were written by an older
// build through the ANSI code page and are read that way.
template <std::size_t N>
struct UStr {
  static_assert(N >= 1 && N <= 255);
  std::uint8_t len;
  char s[N];

  std::string_view bytes() const { return {s, len <= N ? len : N}; }
  std::string str() const {
    const std::string_view b = bytes();
    return plat::IsUtf8(b) ? std::string(b) : plat::AnsiToUtf8(b);
  }
  void set(std::string_view utf8) { setBytes(plat::CutUtf8(utf8, N)); }
  void setBytes(std::string_view raw) {
    std::size_t n = raw.size() < N ? raw.size() : N;
    if (n != 0) std::memcpy(s, raw.data(), n);
    len = static_cast<std::uint8_t>(n);
  }
  void clear() { len = 0; }
  void clampLength() { if (len > N) len = N; }
  bool operator==(const UStr& o) const { return bytes() == o.bytes(); }
};
#pragma pack(pop)
