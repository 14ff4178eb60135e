#pragma once
// The table's description languages: up to five, one current
// (TTableInfo.Language). Language n is at [n - 1] in every per-language array.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "table/groups.h"

using TCommentLines = std::vector<std::string>;

// The current language's comment. The properties dialog edits these lines in
// place; Comment[current - 1] is only a scratch copy while that language is current.
extern TCommentLines TableCommentMemo;

class TLanguage {
 public:
  std::array<std::string, kMaxLanguages> LanguageName;
  std::array<std::string, kMaxLanguages> GameName;
  std::array<TCommentLines, kMaxLanguages> Comment;
  std::uint8_t LanguageNumber = 0;  // 0 until the first Default

  // One language, named after the user-interface plugin; other slots keep their texts.
  void Default();
  // 1-based number of the first language named S exactly; 0 when none is.
  std::uint8_t FindName(const std::string& S) const;
  // Appends S as a copy of the current language and makes it current
  // (nothing with five languages or when S exists).
  void Add(const std::string& S);
  void Rename(std::uint8_t n, const std::string& S);
  // Removes language n; the later ones move down and language 1 becomes current.
  void Delete(std::uint8_t n);
  // Switches to S, or asks whether to add it or rename the current one.
  void ChangeLanguage(const std::string& S);
};

extern TLanguage TableLanguages;
