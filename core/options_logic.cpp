/*
 * Carries the program's options between the settings record and the values an options dialog
 * shows, in both directions. ListOptionsFiles has to run before FillOptionsValues, which looks up
 * the stored language and manual names in those lists. On the way back ReadOptionsNumbers checks
 * the typed numbers, and StoreOptionsValues writes the record and reports which changes need a
 * follow-up. Stored codes and list positions are translated by small pairs of functions that must
 * stay inverse to each other. DiagnosticMode links the two directions: storing sets it and filling
 * reads it.
 */
#include "core/options_logic.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <string>
#include <utility>

#include "core/text_util.h"

// Recomputed on every store from the comment text, so removing the word from the comment turns it
// off again.
bool DiagnosticMode = false;

namespace {
// Shows the worker count on the Personal page; harmless, not a secret.
constexpr const char* kDiagnosticWord = "korv-diagnostics";
// The comment is cut to its field before it is compared, so a word that did not fit whole could
// never match. The present one has 16 characters.
static_assert(std::char_traits<char>::length(kDiagnosticWord) <= 19);

// Changes only A to Z and does not depend on the locale. Bytes of multi-byte UTF-8 characters lie
// outside that range and pass through unchanged.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

// The whole comment must equal the word, including case; extra blanks or other text prevent a
// match.
bool IsDiagnosticWord(const std::string& comment) { return comment == kDiagnosticWord; }

// The list shows the stored codes in the order 2, 0, 1. An unknown code such as 7 is shown as item
// 1, the place of code 0.
int BytesOrderItem(std::uint8_t stored) {
  switch (stored) {
    case 2: return 0;
    case 0: return 1;
    case 1: return 2;
    default: return 1;
  }
}

// The inverse of BytesOrderItem; the two must change together. Any other item, including -1 for no
// selection, stores 0.
std::uint8_t BytesOrderFromItem(int item) {
  switch (item) {
    case 0: return 2;
    case 2: return 1;
    default: return 0;
  }
}

// Two classes share position 1, and a class without a position leaves the current selection as it
// is.
int PriorityPosition(std::uint32_t priorityClass, int current) {
  switch (priorityClass) {
    case 0x20:
    case 0x40: return 1;
    case 0x80: return 2;
    case 0x100: return 3;
    default: return current;
  }
}

// Position 1 and any unknown position give 0x20. A stored 0x40 is therefore shown at position 1
// and becomes 0x20 with the next store.
std::uint32_t PriorityFromPosition(int position) {
  switch (position) {
    case 2: return 0x80;
    case 3: return 0x100;
    default: return 0x20;
  }
}

// These checks tie the field sizes in the settings record to the named constants, so resizing only
// one side stops the build. The operand of sizeof is not evaluated, so no record is created.
static_assert(sizeof(std::declval<TSettings&>().UserName.s) == kUserNameBytes);
static_assert(sizeof(std::declval<TSettings&>().Location.s) == kPersonalTextBytes);
static_assert(sizeof(std::declval<TSettings&>().Email.s) == kPersonalTextBytes);
static_assert(sizeof(std::declval<TSettings&>().Comment.s) == kCommentBytes);
static_assert(sizeof(std::declval<TSettings&>().FileMask.s) == kFileMaskBytes);

namespace {

// A text the user left as the dialog showed it keeps its stored bytes: one
// written by an older build in the ANSI code page may take more bytes as
// UTF-8 than its field holds, and storing it again would cut it.
template <class Field>
void storeTyped(Field& field, const std::string& text, std::size_t chars) {
  // The comparison uses the same str() text that FillOptionsValues put into the dialog, so an
  // untouched text is recognised as equal.
  if (text == field.str()) return;
  field.set(CutCharacters(text, chars));
}

}  // namespace

// Counts characters, not bytes, so a multi-byte character is never split. For "añb" and n = 2 the
// third character starts at byte 3, and the result is the three bytes of "añ". A text of n
// characters or fewer comes back whole.
std::string CutCharacters(const std::string& utf8, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (chars == n) return utf8.substr(0, i);
      ++chars;
    }
  }
  return utf8;
}

std::vector<std::string> ListNamesWithExtension(const std::string& folder, const std::string& extension) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code keeps a missing or unreadable folder from throwing: the loop does not start and
  // the list stays empty. An error while advancing ends it with the names found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    // A file named just ".lng" is left out, because nothing would remain once the extension is
    // removed.
    if (name.size() <= extension.size()) continue;
    // The extension is compared with its case, so "German.LNG" is not listed when ".lng" is asked
    // for.
    if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) continue;
    names.push_back(name.substr(0, name.size() - extension.size()));
  }
  // Directory order is unspecified; sorting gives the list a stable order, by byte value.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives -1 only for an empty list. A name that is not found selects entry 0: with "English" and
// "German", "german" gives 1 and "French" gives 0.
int FindNameIgnoringCase(const std::vector<std::string>& names, const std::string& name) {
  if (names.empty()) return -1;
  const std::string wanted = lowerAscii(name);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (lowerAscii(names[i]) == wanted) return static_cast<int>(i);
  return 0;
}

void ListOptionsFiles(TOptionsValues& v, const std::string& programDir) {
  // The loader opens "<name>.lng" and the manual "<name>.mnl": only files it
  // can open by the listed name are offered.
  v.Plugins = ListNamesWithExtension(programDir + "Plugin", ".lng");
  v.Manuals = ListNamesWithExtension(programDir + "Help", ".mnl");
}

void FillOptionsValues(TOptionsValues& v, const TSettings& s, bool selectPage) {
  // An index into the lists as they are now; listing the files again afterwards would make it
  // stale. If the stored language no longer exists, the first entry is selected, and a later store
  // writes that name.
  v.Plugin = FindNameIgnoringCase(v.Plugins, s.LanguagePlugin.str());
  v.Manual = FindNameIgnoringCase(v.Manuals, s.ManualLanguage.str());
  // Without selectPage the page already set in v is kept.
  if (selectPage) v.Page = s.OptionsPage;

  v.AlwaysOnTop = s.AlwaysOnTop;
  v.TargetObject = s.TargetObject;
  v.ShowProcesses = s.ShowProcesses;
  v.RefreshInterval = static_cast<int>(s.RefreshInterval);
  v.FreezeInterval = static_cast<int>(s.FreezeInterval);
  v.IntegerView = s.IntegerView;
  v.FileMask = s.FileMask.str();
  v.FileDate = s.FileDate.str();
  v.FileTime = s.FileTime.str();
  v.ModificationTime = s.ModificationTime;

  v.DecimalDigits = s.DecimalDigits;
  v.ResultsShown = static_cast<int>(s.ResultsShown);
  v.RefreshTheValues = s.RefreshTheValues;
  v.AskToSaveTheTable = s.AskToSaveTheTable;
  v.SaveValuesInFileTable = s.SaveValuesInFileTable;
  v.SaveTableInUnicode = s.SaveTableInUnicode;
  v.HexadecimalView = s.HexadecimalView;
  v.HexadecimalEdit = s.HexadecimalEdit;
  v.HideMyProcess = s.HideMyProcess;
  v.HideMyWindows = s.HideMyWindows;
  v.SaveMode1 = s.SaveMode1;
  v.SaveMode2 = s.SaveMode2;
  v.SaveMode3 = s.SaveMode3;
  v.UseOwnFunctions = s.UseOwnFunctions;
  v.AttachWithoutOpenProcess = s.AttachWithoutOpenProcess;

  v.GameType = s.GameType;
  v.BytesOrder = BytesOrderItem(s.BytesOrder);
  v.AddressType = s.AddressType;
  v.AreaDataWritable = s.AreaDataWritable;
  v.AreaDataReadOnly = s.AreaDataReadOnly;
  v.AreaCodeWritable = s.AreaCodeWritable;
  v.AreaCodeReadOnly = s.AreaCodeReadOnly;
  v.AreaShared = s.AreaShared;
  v.AreaSystem = s.AreaSystem;
  v.AreaGuarded = s.AreaGuarded;
  v.AreaHidden = s.AreaHidden;
  v.StopProcessDuringSearch = s.StopProcessDuringSearch;
  v.ModuleAddressing = s.ModuleAddressing;
  v.StaticAddressOnly = s.StaticAddressOnly;
  v.AutoDetectEmulator = s.AutoDetectEmulator;
  v.EconomizeDiskSpace = s.EconomizeDiskSpace;
  v.EnableUndoRedoTheSieving = s.EnableUndoRedoTheSieving;
  v.RoundFloat = s.RoundFloat;
  v.RoundingType = s.RoundingType;
  // Passes the value already in v as the fallback, so v.Priority must hold a sensible position
  // before the call.
  v.Priority = PriorityPosition(s.PriorityClass, v.Priority);

  v.UserName = s.UserName.str();
  v.Location = s.Location.str();
  v.Email = s.Email.str();
  v.Comment = s.Comment.str();
  v.OperSystem = s.OSInfo.OSName.str();
  // With an OS name of "Linux" and 8 threads the text becomes "Linux x8". It is for display only,
  // as StoreOptionsValues does not write OperSystem back.
  if (DiagnosticMode) v.OperSystem += " x" + std::to_string(s.ThreadCount);
  v.AutoMerge = s.AutoMerge;
  v.HideTheText = s.HideTheText;
  v.CheckForNewVersion = s.CheckForNewVersion;

  v.ShowMainMenu = s.ShowMainMenu;
  v.ShowVisibleGroupPanel = s.ShowVisibleGroupPanel;
  v.ShowTreeOfGroups = s.ShowTreeOfGroups;
  v.UseTableFont = s.UseTableFont;
  v.UseFaceFont = s.UseFaceFont;
  v.UseEditFont = s.UseEditFont;
  v.UseMainColor = s.UseMainColor;
  v.UseInputColor = s.UseInputColor;
  v.UseButtonColor = s.UseButtonColor;
  v.UseTableColor = s.UseTableColor;
  v.MainColor = s.MainColor;
  v.InputColor = s.InputColor;
  v.ButtonColor = s.ButtonColor;
  v.TableColor = s.TableColor;

  v.HotKeysEnabled = s.HotKeysEnabled;
}

namespace {
std::uint8_t b(bool on) { return on ? 1 : 0; }
// Keeps the low eight bits: 256 becomes 0 and -1 becomes 255, so callers pass values that fit in a
// byte.
std::uint8_t u8(int n) { return static_cast<std::uint8_t>(n); }
}  // namespace

const std::vector<OptionsNumberRange>& OptionsNumberRanges() {
  // The order here is the order in which the boxes are checked, and so decides which refusal is
  // reported first. StoreOptionsValues clamps to the same limits, so a changed limit has to be
  // changed there too.
  static const std::vector<OptionsNumberRange> kRanges = {
      {OptionsNumberBox::RefreshTime, "Refresh time", 0, static_cast<int>(kMaxTimerInterval)},
      {OptionsNumberBox::FreezeTime, "Freeze time", 0, static_cast<int>(kMaxTimerInterval)},
      {OptionsNumberBox::DecimalDigits, "Decimal digits", 0, 10},
      {OptionsNumberBox::ResultsShown, "Results shown", 1, 1000000}};
  return kRanges;
}

namespace {

int& numberOf(TOptionsValues& v, OptionsNumberBox box) {
  switch (box) {
    case OptionsNumberBox::RefreshTime: return v.RefreshInterval;
    case OptionsNumberBox::FreezeTime: return v.FreezeInterval;
    case OptionsNumberBox::DecimalDigits: return v.DecimalDigits;
    // The default stands for ResultsShown. A box added to the range table needs its own case, or
    // its number would land there.
    default: return v.ResultsShown;
  }
}

// The refusal of a box's text, empty when it reads as a number of the range.
std::string numberRefusal(const std::string& box, const std::string& text, int least, int most, int& value) {
  const std::string range = std::to_string(least) + " to " + std::to_string(most);
  const std::string t = TrimBlanks(text);
  if (t.empty()) return box + ": no number was typed. The box takes a whole number from " + range + ".";
  // Skips one leading sign. A sign with nothing after it leaves no characters to test and is
  // refused as unreadable.
  std::size_t at = t[0] == '-' || t[0] == '+' ? 1 : 0;
  const bool digits = at < t.size() && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(at), t.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  if (!digits)
    return box + ": " + QuotedText(text) + " cannot be read as a whole number from " + range + ". Accepted: decimal digits.";
  // Digits past any range are outside it, however many there are.
  while (at + 1 < t.size() && t[at] == '0') ++at;
  const bool negative = t[0] == '-';
  long long n = 0;
  // Leading zeros are already skipped, so only significant digits count: "0000000000000007" is 7,
  // while thirteen nines are too large. Stopping at 12 digits keeps std::stoll from throwing on
  // overflow.
  const bool huge = t.size() - at > 12;
  if (!huge) n = std::stoll(t.substr(at));
  // The sign is applied after conversion, so "-5" for a box from 0 to 10 is reported as outside
  // the range and not as unreadable.
  if (negative) n = -n;
  if (huge || n < least || n > most) return box + ": " + QuotedText(text) + " lies outside the range " + range + ".";
  // The range limits are ints, so the cast loses nothing here. On a refusal value is not written.
  value = static_cast<int>(n);
  return "";
}

}  // namespace

OptionsNumberBox ReadOptionsNumbers(TOptionsValues& v, const std::function<std::string(OptionsNumberBox)>& typed,
                                    std::string& refusal,
                                    const std::function<std::string(OptionsNumberBox)>& shownName) {
  for (const OptionsNumberRange& r : OptionsNumberRanges()) {
    // The caller can supply the caption the user sees; without the function, or when it returns an
    // empty text, the built-in name is used.
    const std::string shown = shownName ? shownName(r.box) : std::string();
    int value = 0;
    refusal = numberRefusal(shown.empty() ? std::string(r.name) : shown, typed(r.box), r.least, r.most, value);
    // Stops at the first refused box and names it. Boxes checked before it have already been
    // written to v, so v may be partly updated after a refusal.
    if (!refusal.empty()) return r.box;
    numberOf(v, r.box) = value;
  }
  // Reaching this point means that refusal is empty, because the last check left it so.
  return OptionsNumberBox::None;
}

TOptionsStoreEffects StoreOptionsValues(const TOptionsValues& v, TSettings& s) {
  TOptionsStoreEffects fx;
  // Stored in the dialog's order: a later step may read what an earlier one
  // stored.
  s.SaveMode1 = b(v.SaveMode1);
  s.SaveMode2 = b(v.SaveMode2);
  s.SaveMode3 = b(v.SaveMode3);
  s.HideMyProcess = b(v.HideMyProcess);
  s.HideMyWindows = b(v.HideMyWindows);
  s.UseOwnFunctions = u8(v.UseOwnFunctions);
  s.AutoMerge = b(v.AutoMerge);
  s.UseTableFont = b(v.UseTableFont);
  s.UseFaceFont = b(v.UseFaceFont);
  s.UseEditFont = b(v.UseEditFont);
  s.UseMainColor = b(v.UseMainColor);
  s.UseInputColor = b(v.UseInputColor);
  s.UseButtonColor = b(v.UseButtonColor);
  s.UseTableColor = b(v.UseTableColor);
  s.RefreshTheValues = b(v.RefreshTheValues);
  s.RoundFloat = b(v.RoundFloat);
  s.AskToSaveTheTable = b(v.AskToSaveTheTable);
  s.ModuleAddressing = b(v.ModuleAddressing);
  s.AreaDataWritable = b(v.AreaDataWritable);
  s.AreaDataReadOnly = b(v.AreaDataReadOnly);
  s.AreaCodeWritable = b(v.AreaCodeWritable);
  s.AreaCodeReadOnly = b(v.AreaCodeReadOnly);
  s.AreaShared = b(v.AreaShared);
  s.AreaSystem = b(v.AreaSystem);
  s.AreaGuarded = b(v.AreaGuarded);
  s.AreaHidden = b(v.AreaHidden);
  s.AttachWithoutOpenProcess = b(v.AttachWithoutOpenProcess);

  // Compared before the assignment below, which would hide the difference. Both sides are reduced
  // to 0 or 1, so a stored byte other than 1 that also means "on" is not taken for a change.
  if (b(v.HideTheText) != (s.HideTheText ? 1 : 0)) fx.hideTextChanged = true;
  s.HideTheText = b(v.HideTheText);

  s.StopProcessDuringSearch = b(v.StopProcessDuringSearch);
  s.OptionsPage = v.Page;
  s.HexadecimalView = b(v.HexadecimalView);
  s.HexadecimalEdit = b(v.HexadecimalEdit);
  s.HotKeysEnabled = b(v.HotKeysEnabled);
  s.AutoDetectEmulator = b(v.AutoDetectEmulator);
  s.EconomizeDiskSpace = b(v.EconomizeDiskSpace);
  s.EnableUndoRedoTheSieving = b(v.EnableUndoRedoTheSieving);

  storeTyped(s.UserName, v.UserName, kPersonalTextCut);
  storeTyped(s.Location, v.Location, kPersonalTextCut);
  storeTyped(s.Email, v.Email, kPersonalTextCut);
  storeTyped(s.Comment, v.Comment, kCommentCut);
  // Must follow the storing of the comment, as it reads the stored and possibly cut text rather
  // than the typed one.
  DiagnosticMode = IsDiagnosticWord(s.Comment.str());

  s.GameType = u8(v.GameType);
  s.ShowProcesses = u8(v.ShowProcesses);
  s.ModificationTime = u8(v.ModificationTime);
  s.RoundingType = u8(v.RoundingType);
  s.AddressType = u8(v.AddressType);
  s.StaticAddressOnly = b(v.StaticAddressOnly);
  s.CheckForNewVersion = b(v.CheckForNewVersion);
  s.SaveTableInUnicode = b(v.SaveTableInUnicode);

  if (b(v.AlwaysOnTop) != (s.AlwaysOnTop ? 1 : 0)) {
    s.AlwaysOnTop = b(v.AlwaysOnTop);
    fx.alwaysOnTopChanged = true;
  }
  if (u8(v.ShowTreeOfGroups) != s.ShowTreeOfGroups) {
    s.ShowTreeOfGroups = u8(v.ShowTreeOfGroups);
    fx.groupsChanged = true;
  }
  // The effect flag has to be worked out before the new value replaces the old one.
  if (u8(v.TargetObject) != s.TargetObject) fx.targetObjectChanged = true;
  s.TargetObject = u8(v.TargetObject);

  s.IntegerView = u8(v.IntegerView);
  // An index outside the list, such as -1 when no files were found, leaves the stored name alone
  // instead of clearing it.
  if (v.Plugin >= 0 && v.Plugin < static_cast<int>(v.Plugins.size()))
    s.LanguagePlugin.set(CutCharacters(v.Plugins[static_cast<std::size_t>(v.Plugin)], kListNameCut));
  if (v.Manual >= 0 && v.Manual < static_cast<int>(v.Manuals.size()))
    s.ManualLanguage.set(CutCharacters(v.Manuals[static_cast<std::size_t>(v.Manual)], kListNameCut));

  constexpr int kMost = static_cast<int>(kMaxTimerInterval);
  // Clamped before the unsigned cast, because a negative number would turn into a huge interval:
  // -5 is stored as 0. This also covers values that did not come through ReadOptionsNumbers.
  s.RefreshInterval = static_cast<std::uint32_t>(std::clamp(v.RefreshInterval, 0, kMost));
  s.FreezeInterval = static_cast<std::uint32_t>(std::clamp(v.FreezeInterval, 0, kMost));
  s.ResultsShown = static_cast<std::uint32_t>(std::clamp(v.ResultsShown, 1, 1000000));
  s.DecimalDigits = u8(std::clamp(v.DecimalDigits, 0, 10));
  s.PriorityClass = PriorityFromPosition(v.Priority);
  s.BytesOrder = BytesOrderFromItem(v.BytesOrder);

  s.MainColor = v.MainColor;
  s.InputColor = v.InputColor;
  s.ButtonColor = v.ButtonColor;
  s.TableColor = v.TableColor;

  // Shares groupsChanged with the tree setting above, so either change reports the same effect.
  // The panel is stored as chosen first and may still be switched off at the end.
  if (b(v.ShowVisibleGroupPanel) != (s.ShowVisibleGroupPanel ? 1 : 0)) {
    s.ShowVisibleGroupPanel = b(v.ShowVisibleGroupPanel);
    fx.groupsChanged = true;
  }

  storeTyped(s.FileMask, v.FileMask, kFileMaskCut);
  // The date and time formats are cut and stored on every call, without the check for unchanged
  // text that the file mask gets.
  s.FileDate.set(CutCharacters(v.FileDate, kFileDateCut));
  s.FileTime.set(CutCharacters(v.FileTime, kFileTimeCut));
  s.SaveValuesInFileTable = b(v.SaveValuesInFileTable);
  s.ShowMainMenu = b(v.ShowMainMenu);

  // The tree and the visible-group panel exclude each other.
  if (s.ShowTreeOfGroups > 0) s.ShowVisibleGroupPanel = 0;
  // With the tree and the panel both chosen, the tree wins and the panel is stored as 0. This has
  // to come after both were stored, or the panel's own assignment would undo it.
  return fx;
}
