#pragma once
// 8-bit code pages. Linux has no system ANSI or OEM code page; they are picked
// from the user's locale the way Windows picks them from the system locale:
// a Cyrillic language gives windows-1251 and cp866, every other one
// windows-1252 and cp437. Conversion runs through glibc's iconv; these four
// single-byte pages convert to UTF-8 through a table of their bytes made
// once through it.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// iconv names of the two code pages in force ("CP1252", "CP437", ...).
const std::string& AnsiCodePage();
const std::string& OemCodePage();
// Overrides the choice (settings of the port, tests).
void SetCodePages(const std::string& ansi, const std::string& oem);
// The pair a locale name ("ru_RU.UTF-8", "de_DE", "C") selects.
void CodePagesForLocale(const std::string& locale, std::string& ansi, std::string& oem);

// Converts bytes in a code page to UTF-8.
std::string ToUtf8(std::string_view bytes, const std::string& codePage);
// Converts UTF-8 to a code page, cut at maxBytes on a character boundary.
// Characters the code page lacks become '?', as the system conversion does.
std::string FromUtf8(std::string_view utf8, const std::string& codePage,
                     std::size_t maxBytes = std::string::npos);

inline std::string AnsiToUtf8(std::string_view b) { return ToUtf8(b, AnsiCodePage()); }
inline std::string Utf8ToAnsi(std::string_view u, std::size_t maxBytes = std::string::npos) {
  return FromUtf8(u, AnsiCodePage(), maxBytes);
}
inline std::string OemToUtf8(std::string_view b) { return ToUtf8(b, OemCodePage()); }
inline std::string Utf8ToOem(std::string_view u, std::size_t maxBytes = std::string::npos) {
  return FromUtf8(u, OemCodePage(), maxBytes);
}

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view bytes);
// The longest head of a UTF-8 text that fits in maxBytes and ends on a
// character boundary.
std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes);

// UTF-8 <-> UTF-16 (code units), for the texts whose lengths count UTF-16 characters.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace plat
