/*
 * Keeps the one header record of the table in memory and resets it for a new table from the user's
 * settings and the chosen target. A reset also empties the groups and the emulator map, which the
 * record points to, so pointers and lists are dropped together. The game name lives apart, one per
 * description language, and is reached through the record's current language. The digest can be
 * asked for later, and is given when the header still names the chosen target.
 */
#include "table/table_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/date_text.h"
#include "core/file_target.h"
#include "core/target_select.h"
#include "core/process_list.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/version_info.h"
#include "platform/process_list.h"
#include "table/group_tree.h"
#include "table/languages.h"
#include "table/entry_list.h"
#include "table/table_view.h"

TTableInfoRecord TTableInfo;

std::string& CurrentGameName() {
  // Language is 1-based, so 3 picks slot 2. A number outside the range, such as 0, falls back to
  // slot 0 instead of indexing past the array.
  const int lang = TTableInfo.Language;
  return TableLanguages.GameName[static_cast<std::size_t>(lang >= 1 && lang <= kMaxLanguages ? lang - 1 : 0)];
}

void NewTableInfo(bool resetComment) {
  TableView& view = TableViewPort();
  TTableInfo.UserName = Settings.UserName.str();
  TTableInfo.Location = Settings.Location.str();
  TTableInfo.Email = Settings.Email.str();
  TTableInfo.SaveTableInUnicode = Settings.SaveTableInUnicode != 0;
  TTableInfo.LoadFileName.clear();
  TTableInfo.ProcessMD5.clear();
  TTableInfo.ProcessVersion.clear();
  // Set before the game name is written below: CurrentGameName() picks its slot from this field,
  // so the new name lands in the first language.
  TTableInfo.Language = 1;
  TableLanguages.Default();
  if (resetComment) {
    TableLanguages.Comment[0].clear();
    TableCommentMemo.clear();
    const std::string comment = Settings.Comment.str();
    if (!comment.empty() && !view.IsDeveloperWord(comment)) {
      TableLanguages.Comment[0].push_back(comment);
      TableCommentMemo.push_back(comment);
    }
  }
  TTableInfo.Date.set(CurrentDateText().substr(0, 10));
  TTableInfo.OSInfo = Settings.OSInfo;
  if (Settings.TargetObject == 0) {
    const TProcessRows& box = ProcessBox();
    const int row = box.SelectedRow();
    const std::string text = row >= 0 ? box.RowText(row) : std::string();
    if (!text.empty()) {
      CurrentGameName() = text;
      // The selected row can have text while CurrentProcess is null. The game name is then kept,
      // and the file name, digest and version stay empty.
      const std::string path = CurrentProcess ? CurrentProcess->Item.FileName : std::string();
      TTableInfo.Filename = CurrentProcess ? CurrentProcess->Item.FileNameEXE : std::string();
      if (!path.empty()) {
        // An image that opens but cannot be read leaves the digest empty.
        TTableInfo.ProcessMD5 = TargetExecutableMd5OrEmpty();
        TTableInfo.ProcessVersion = TargetExecutableVersionText(path);
      }
    } else {
      CurrentGameName().clear();
      TTableInfo.Filename.clear();
    }
  }
  // Cleared before the groups are deleted, so the header does not keep a pointer to a freed group.
  TTableInfo.VisibleGroup = nullptr;
  TTableInfo.Write = 1;
  Groups.DeleteAll();
  view.SetVisibleGroupText("");
  // Dropping the reference frees the blocks only when the last search no
  // longer holds the same list.
  TTableInfo.Emul.FirstAdress.reset();
  TTableInfo.Emul.SystemName.clear();
  TTableInfo.Emul.EmulatorName.clear();
  TTableInfo.Emul.UseEmulator = false;
  TTableInfo.Emul.Reverse = 0;
  TTableInfo.SignatureList.clear();
  TTableInfo.AutoApplyTheOffset = false;
  TTableInfo.TargetObject = Settings.TargetObject;
  TTableInfo.is64bit = Target64Bit;
  TTableInfo.WasChanged = false;
  ClearGroupTreeNodes();
}

std::string CleanUserName(const std::string& raw) {
  // Blanks inside the name stay: "  ab c " has its first other character at 2 and its last at 5,
  // which gives the 4 characters "ab c".
  const auto first = raw.find_first_not_of(" \t");
  if (first == std::string::npos) return "Unknown";
  const auto last = raw.find_last_not_of(" \t");
  return raw.substr(first, last - first + 1);
}

std::string WindowsUserName() {
  std::string name;
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(4096);
  // getpwuid_r also returns 0 when the user has no entry, with found left null, so both are
  // tested. A failure, such as a buffer too small, falls through to USER. The name points into buf
  // and is copied while buf lives.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    name = found->pw_name;
  if (name.empty())
    if (const char* user = std::getenv("USER")) name = user;
  // The name field of the options holds at most 100 characters.
  return CleanUserName(name.substr(0, 100));
}

void ShowTableInfo() {
  if (!CurrentGameName().empty() || ElemCount() > 0) TableViewPort().ShowTableInfoForm();
}

std::string HeaderTargetDigest() {
  // The kinds are compared first because the file name is matched differently for each: against
  // the name part of the target path for a file, against the process's executable name otherwise.
  if (TTableInfo.TargetObject != Settings.TargetObject) return {};
  if (Settings.TargetObject == 1) {
    if (TTableInfo.Filename != plat::FileNamePart(FileTargetPath)) return {};
    return KnownTargetFileMd5();
  }
  if (!CurrentProcess || TTableInfo.Filename != CurrentProcess->Item.FileNameEXE) return {};
  // An image that opens but cannot be read leaves the digest empty.
  return TargetExecutableMd5OrEmpty();
}
