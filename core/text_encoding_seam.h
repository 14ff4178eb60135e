#pragma once
// What the type texts and the value formatter need of the text encodings
// (1 ANSI, 2 OEM, 3 UTF-16, 4 and up the user's code tables). The encoding
// table installs its own routines when it is built; until then the three
// fixed encodings answer.
#include <cstdint>
#include <functional>
#include <string>

struct TextEncodingAccess {
  // Number of encodings in use (EncodingCount).
  std::function<std::uint8_t()> count;
  // Bytes per character of encoding n: 1, or 2 for UTF-16.
  std::function<std::uint8_t(std::uint8_t n)> charSize;
  // The encoding's name as the user sees it (UTF-8).
  std::function<std::string(std::uint8_t n)> name;
  // One character as UTF-16 (DecodeChar).
  std::function<char16_t(std::uint8_t n, std::uint8_t first, std::uint8_t second)> decodeChar;
};

void InstallTextEncodingAccess(TextEncodingAccess access);
// Back to the three fixed encodings (tests).
void ResetTextEncodingAccess();

std::uint8_t TextEncodingCount();
// 1 for an unknown number, so a caller never divides by 0.
std::uint8_t TextEncodingCharSize(std::uint8_t n);
std::string TextEncodingName(std::uint8_t n);
char16_t DecodeTextChar(std::uint8_t n, std::uint8_t first, std::uint8_t second);
