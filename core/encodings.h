#pragma once
// Text encodings by number: 1 the ANSI code page, 2 the OEM code page,
// 3 UTF-16 little-endian, 4 and up the user's 256-byte code tables, read
// once from the registry key "Software\Korvanta\Encoding" of the current user.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/pstring.h"

#pragma pack(push, 1)
struct TEncodingRec {
  PStr<100> Name;
  std::uint8_t CharSize;  // bytes per character: 1, or 2 for UTF-16
  // User tables: Map[b] is the OEM code of the character that the byte b stands for.
  std::uint8_t Map[256];
};
#pragma pack(pop)
static_assert(offsetof(TEncodingRec, Name) == 0);
static_assert(offsetof(TEncodingRec, CharSize) == 101);
static_assert(offsetof(TEncodingRec, Map) == 102);
static_assert(sizeof(TEncodingRec) == 358);

inline constexpr std::uint8_t kEncodingAnsi = 1;
inline constexpr std::uint8_t kEncodingOem = 2;
inline constexpr std::uint8_t kEncodingUnicode = 3;
inline constexpr std::uint8_t kFirstUserEncoding = 4;
// Three fixed encodings and up to 252 user tables.
inline constexpr int kMaxEncodings = 255;

// Indexed by encoding number 1..EncodingCount; entry 0 is never used.
extern std::array<std::unique_ptr<TEncodingRec>, 256> Encodings;
extern std::uint8_t EncodingCount;

// Builds Encodings and EncodingCount (again, when called again). GUI thread.
void LoadEncodings();

// Bytes per character of an encoding; 1 for a number not in the table.
std::uint8_t EncodingCharSize(std::uint8_t encoding);

// One character of an encoding as UTF-16. The characters 0, 10 and 13 come
// back as a blank. A number not in the table is read as ANSI.
char16_t DecodeChar(std::uint8_t encoding, std::uint8_t first, std::uint8_t second);

// The bytes of one UTF-16 character in an encoding (second is 0 for one-byte
// characters). A character the encoding cannot show becomes '?', as the
// system's conversion makes it; in a user table, the byte that stands for '?'.
void EncodeChar(std::uint8_t encoding, char16_t ch, std::uint8_t& first, std::uint8_t& second);

// Whether every character of a UTF-8 text has its own form in an encoding
// (none would be stored as the stand-in '?').
bool EncodingHoldsText(std::uint8_t encoding, std::string_view utf8);

// Writes a text value of kind 3 (characters only), 4 (zero-terminated) or
// 5 (a length byte first) into dest, which has room for 512 bytes, and
// returns its size. Several texts follow each other without a separator.
// Texts are cut to fit; with reversed the characters are stored in reversed
// order, the zero character staying last and the length byte first.
std::uint64_t EncodeText(std::uint8_t* dest, std::uint8_t kind, bool reversed, std::uint8_t encoding,
                         const std::string_view* texts, std::size_t textCount);
