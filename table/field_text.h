#pragma once
// The one rule for what a table file keeps of a text: its writer turns an
// inner double quote into an apostrophe, and its reader keeps the first
// kMaxFieldChars characters of a field. Below the file code, so that the
// groups can compare names as they will be saved.
#include <cstddef>
#include <string>

// Characters of a field (of each line of a multi-line field) the reader keeps.
inline constexpr std::size_t kMaxFieldChars = 2048;

// The character a field holds for c: the quote ends a field, so an inner one
// is written as an apostrophe.
constexpr char16_t StoredChar(char16_t c) { return c == u'"' ? u'\'' : c; }

// A text as a saved and loaded table gives it back. A table whose texts the
// 8-bit code page cannot hold is saved in UTF-16, so this is the UTF-16 form.
std::string StoredFieldText(const std::string& text);
