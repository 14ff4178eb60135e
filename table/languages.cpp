/*
 * Keeps the table's parallel languages in step across names, game names, comments, entry
 * descriptions and group names. The current comment lives in TableCommentMemo, so Add, Delete and
 * ChangeLanguage write it back to its slot before the current number changes. ChangeLanguage
 * decides by FindName between a switch and the questions that lead to Add or Rename.
 */
#include "table/languages.h"

#include "core/services.h"
#include "core/settings.h"
#include "table/entry_list.h"
#include "table/grid_fill.h"
#include "table/table_header.h"
#include "table/table_view.h"

TCommentLines TableCommentMemo;
TLanguage TableLanguages;

std::uint8_t TableLanguageCount() { return TableLanguages.LanguageNumber; }

namespace {
std::size_t at(int n) { return static_cast<std::size_t>(n - 1); }
// A current number outside the range, such as 0, counts as language 1, so the index made from it
// stays inside the arrays.
int current() {
  const int c = TTableInfo.Language;
  return c >= 1 && c <= kMaxLanguages ? c : 1;
}
}  // namespace

void TLanguage::Default() {
  LanguageNumber = 1;
  LanguageName[0] = Settings.LanguagePlugin.str();
}

std::uint8_t TLanguage::FindName(const std::string& S) const {
  for (int i = 1; i <= LanguageNumber && i <= kMaxLanguages; ++i)
    if (LanguageName[at(i)] == S) return static_cast<std::uint8_t>(i);
  return 0;
}

void TLanguage::Add(const std::string& S) {
  if (LanguageNumber >= kMaxLanguages || FindName(S) != 0) return;
  const int c = current();
  const int n = LanguageNumber + 1;
  LanguageNumber = static_cast<std::uint8_t>(n);
  LanguageName[at(n)] = S;
  GameName[at(n)] = GameName[at(c)];
  for (auto& node : ElemList) node->item.Desc[at(n)] = node->item.Desc[at(c)];
  Comment[at(n)].clear();
  // The memo stays: it becomes the new language's comment.
  Comment[at(c)] = TableCommentMemo;
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) g->Name[at(n)] = g->Name[at(c)];
  TTableInfo.Language = static_cast<std::uint8_t>(n);
}

void TLanguage::Rename(std::uint8_t n, const std::string& S) {
  if (n >= 1 && n <= kMaxLanguages) LanguageName[at(n)] = S;
}

void TLanguage::Delete(std::uint8_t n) {
  if (n < 1 || n > LanguageNumber || LanguageNumber <= 1) return;
  const int m = LanguageNumber - 1;
  LanguageNumber = static_cast<std::uint8_t>(m);
  // With four languages and n = 2, m is 3: slots 2 and 3 take the texts of 3 and 4, then slot 4 is
  // emptied.
  auto shift = [&](auto& slots) {
    for (int i = n; i <= m; ++i) slots[at(i)] = std::move(slots[at(i + 1)]);
    slots[at(m + 1)] = {};
  };
  shift(LanguageName);
  shift(GameName);
  for (auto& node : ElemList) shift(node->item.Desc);
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) shift(g->Name);
  // Must precede the shift, so that the memo's text moves with its language, or goes with it when
  // that is the one deleted.
  Comment[at(current())] = TableCommentMemo;
  shift(Comment);
  TTableInfo.Language = 1;
  TableCommentMemo = std::move(Comment[0]);
  Comment[0].clear();
}

void TLanguage::ChangeLanguage(const std::string& S) {
  const std::uint8_t a = FindName(S);
  if (a != 0) {
    // Reloading the slot here would overwrite the memo's edits with an older copy.
    if (a == TTableInfo.Language) return;
    Comment[at(current())] = TableCommentMemo;
    TableCommentMemo = Comment[at(a)];
    TTableInfo.Language = a;
    RebuildTableGrid();
    return;
  }
  if (AskQuestion(LanText(414), LanText(416) + " (" + S + ")")) {
    Add(S);
    return;
  }
  if (AskQuestion(LanText(414), LanText(417) + " (" + LanguageName[at(current())] + "->" + S + ")"))
    Rename(static_cast<std::uint8_t>(current()), S);
}
