#pragma once
// The options dialog without its window: the controls' values as plain data,
// filled from the settings record and stored back into it, with the
// mappings between list items and stored values and the length cuts of the
// texts. The form (shell/forms/options_dialog.h) only shows these values
// and applies what the store reports.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"

// On when TSettings.Comment is the diagnostic word: the Personal page then
// shows the worker-thread count after the system's name.
extern bool DiagnosticMode;
bool IsDiagnosticWord(const std::string& comment);

// The byte-order list shows "ALL", "Normal", "Reverse"; the setting keeps
// 2 (both), 0 (normal), 1 (reversed).
int BytesOrderItem(std::uint8_t stored);
std::uint8_t BytesOrderFromItem(int item);

// The priority bar's positions 1..3 are the priority classes normal, high
// and realtime. A stored idle class shows position 1; any other unknown
// class leaves the bar at `current`.
int PriorityPosition(std::uint32_t priorityClass, int current);
std::uint32_t PriorityFromPosition(int position);

// The first `n` characters (code points) of a UTF-8 text.
std::string CutCharacters(const std::string& utf8, std::size_t n);

// The names a folder offers for a list: every regular file whose name ends
// in `extension` (exactly, as the loader appends it), less that ending,
// sorted. A missing folder gives none.
std::vector<std::string> ListNamesWithExtension(const std::string& folder, const std::string& extension);
// The entry equal to `name` ignoring case; entry 0 when none is; -1 for an
// empty list.
int FindNameIgnoringCase(const std::vector<std::string>& names, const std::string& name);

// What every control of the dialog shows. Lists are item indexes.
struct TOptionsValues {
  // General
  bool AlwaysOnTop = false;
  int TargetObject = 0;
  int ShowProcesses = 0;
  std::vector<std::string> Plugins;
  int Plugin = -1;
  std::vector<std::string> Manuals;
  int Manual = -1;
  int RefreshInterval = 0;
  int FreezeInterval = 0;
  int IntegerView = 0;
  std::string FileMask, FileDate, FileTime;
  int ModificationTime = 0;
  // Additional
  int DecimalDigits = 0;
  int ResultsShown = 1;
  bool RefreshTheValues = false, AskToSaveTheTable = false, SaveValuesInFileTable = false;
  bool SaveTableInUnicode = false, HexadecimalView = false, HexadecimalEdit = false;
  bool HideMyProcess = false, HideMyWindows = false;
  bool SaveMode1 = false, SaveMode2 = false, SaveMode3 = false;
  int UseOwnFunctions = 0;
  bool AttachWithoutOpenProcess = false;
  // Search
  int GameType = 0;
  int BytesOrder = 0;
  int AddressType = 0;
  bool AreaDataWritable = false, AreaDataReadOnly = false, AreaCodeWritable = false, AreaCodeReadOnly = false;
  bool AreaShared = false, AreaSystem = false, AreaGuarded = false, AreaHidden = false;
  bool StopProcessDuringSearch = false, ModuleAddressing = false, StaticAddressOnly = false;
  bool AutoDetectEmulator = false, EconomizeDiskSpace = false, EnableUndoRedoTheSieving = false;
  bool RoundFloat = false;
  int RoundingType = 0;
  int Priority = 1;  // the bar's position
  // Personal
  std::string UserName, Location, Email, Comment;
  std::string OperSystem;  // display only
  bool AutoMerge = false, HideTheText = false, CheckForNewVersion = false;
  // Interface
  bool ShowMainMenu = true, ShowVisibleGroupPanel = false;
  int ShowTreeOfGroups = 0;
  bool UseTableFont = false, UseFaceFont = false, UseEditFont = false;
  bool UseMainColor = false, UseInputColor = false, UseButtonColor = false, UseTableColor = false;
  std::uint32_t MainColor = 0, InputColor = 0, ButtonColor = 0, TableColor = 0;
  // HotKeys (the keys themselves are captured straight into the settings)
  bool HotKeysEnabled = false;
  // The page shown
  int Page = 0;
};

// The plugin and manual lists of the program folder ("Plugin", "Help").
void ListOptionsFiles(TOptionsValues& v, const std::string& programDir);
// Copies the settings into the values (the lists must be filled first: the
// stored names are looked up in them). The priority bar keeps its position
// for a class it does not show; the page is taken only with `selectPage`.
void FillOptionsValues(TOptionsValues& v, const TSettings& s, bool selectPage);

// What a store changed that the window has to apply.
struct TOptionsStoreEffects {
  bool hideTextChanged = false;      // the plugin is to be read again
  bool alwaysOnTopChanged = false;
  bool targetObjectChanged = false;
  bool groupsChanged = false;        // tree placement or visible-group panel
};
// The dialog's number boxes keep every key typed; OK reads each box's text
// whole before anything is stored, so that a text that is no number, an
// emptied box or a number outside the box's range is refused with the box
// and the text named, rather than cut, read in part or left at the old
// value without a word.
enum class OptionsNumberBox { None, RefreshTime, FreezeTime, DecimalDigits, ResultsShown };
struct OptionsNumberRange {
  OptionsNumberBox box;
  const char* name;
  int least, most;
};
// The boxes with their ranges, in the dialog's order.
const std::vector<OptionsNumberRange>& OptionsNumberRanges();
// Reads the boxes' texts (`typed` gives each box's text as the user left
// it) into v, in the dialog's order: a whole number in decimal digits, a
// sign allowed and blanks around it ignored, inside the box's range. The
// first box whose text does not read so is returned with its refusal, and
// v keeps what it held for that box and those after it; None when every box
// was read. The box is named by `shownName` when that gives a name (the
// label the dialog shows, which a plugin may word otherwise), else by its
// English name.
OptionsNumberBox ReadOptionsNumbers(TOptionsValues& v, const std::function<std::string(OptionsNumberBox)>& typed,
                                    std::string& refusal,
                                    const std::function<std::string(OptionsNumberBox)>& shownName = {});

// Copies the values into the settings in the dialog's order and sets
// DiagnosticMode. An empty plugin or manual list keeps the stored name: a
// missing plugin would end the program at the next activation.
TOptionsStoreEffects StoreOptionsValues(const TOptionsValues& v, TSettings& s);

// The stored text lengths, in characters.
inline constexpr std::size_t kPersonalTextCut = 100;
inline constexpr std::size_t kCommentCut = 19;
inline constexpr std::size_t kListNameCut = 80;
inline constexpr std::size_t kFileMaskCut = 100;
inline constexpr std::size_t kFileDateCut = 10;
inline constexpr std::size_t kFileTimeCut = 8;
// The bytes the record's fields hold for the typed texts. The boxes take no
// more bytes of UTF-8 than their field holds, so a text the dialog accepts
// is stored whole (100 Cyrillic characters need 200 bytes).
inline constexpr std::size_t kUserNameBytes = 201;
inline constexpr std::size_t kPersonalTextBytes = 100;
inline constexpr std::size_t kCommentBytes = 19;
inline constexpr std::size_t kFileMaskBytes = 100;
