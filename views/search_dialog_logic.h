#pragma once
// What the search dialog and its two selectors decide without a window: the
// key filter of the value boxes, which rows each search kind shows, the type
// set presets, the byte-order list, the comparison list of the unknown-value
// kinds, the emulator choice and the spin buttons' stepping. No Qt, so the
// rules are tested here and build for both widths.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/value_parser.h"
#include "scan/search_state.h"

// The value of the Escape key: what a dropped key becomes (it inserts nothing).
inline constexpr char32_t kDroppedKey = 27;

// The key filter of Edit1 (isEdit2 false) and Edit2, by the entry of SelType:
// the key to insert (a lower-case letter may come back in upper case), or
// kDroppedKey. Control keys always pass; entries 0, 3, 7, 8 and 9 do not filter.
char32_t filterKey(char32_t ch, int selTypeEntry, bool isEdit2);

// ---- Search kinds ----

// SelMode holds one line per kind number 0..11; kinds 7 and 8 (structure
// searches and the comparison with a snapshot) are started elsewhere and
// their lines are never offered.
inline constexpr int kSearchKindCount = 12;
// The pointer search's largest offset: its label in English (text 512 in a
// plugin); a refusal of the box names it by the label's words.
inline constexpr const char* kMaxOffsetLabel = "Maximum offset";
bool IsOfferedKind(int kind);
// The kind the list shows for the stored kinds: on a first pass a stored 8
// means NewSearchMode; a kind the list does not offer shows kind 0.
int DialogKind(int searchMode, int newSearchMode, bool firstPass);

enum class DialogFocus { Edit1, SpinEdit1, OK, EditPointer };

// The value and type rows of one kind.
struct KindLayout {
  int Value1Text = 8;          // text of the Value1 label
  bool Sign = false;           // Sign shown
  bool SignEnabled = false;    // else disabled and set to "="
  bool Edit1 = false;          // Edit1 with SpinButton1
  bool Range = false;          // Sign1, Sign2, Edit2 and SpinButton2
  bool SpinEdit1 = false;
  bool SelChanged = false;
  bool EditPointer = false;    // with SpinPointer1
  bool TypeList = true;        // SelType; else ComboBoxEmpty and SetCustom disabled
  bool PointerRows = false;    // levels, offset, fast mode (first pass only)
  int SavedArea = 1;           // element of SavedSearchArea a first pass loads
  DialogFocus Focus = DialogFocus::Edit1;
};
KindLayout LayoutForKind(int kind);

// The entries of SelChanged as text numbers, for kinds 4, 5 and 6.
std::vector<int> CompareEntryTexts(int kind, bool firstPass);
// Which of them is selected, from UnknownCompare (-1: none).
int CompareSelection(int kind, bool firstPass, int unknownCompare);
// Edit2 stands beside SelChanged while its position is 4 or more (kind 4,
// further pass).
bool CompareShowsValue(int kind, bool firstPass, int comparePosition);

// ---- What the value boxes start with ----

// What Edit2 holds for a kind: nothing (hidden), the upper bound of a range
// (kind 2), or the amount a value changed by (kind 4, further pass, compare
// positions 4 and up).
enum class Edit2Role { None = 0, RangeBound = 1, ChangeAmount = 2 };
Edit2Role Edit2RoleFor(int kind, bool firstPass, int comparePosition);

// The stored signs and texts, each text with the role it was entered in for
// the current target (-1: entered for another target, or unknown).
struct StoredSearchEntries {
  int Sign = 0, Sign1 = 0, Sign2 = 2;
  std::string Value1, Value2, Pointer;
  int Value1Role = -1, Value2Role = -1, PointerRole = -1;
};
struct SearchBoxesStart {
  int Sign = 0, Sign1 = 0, Sign2 = 2;
  std::string Value1, Value2, Pointer;
};
// A new search starts with "=", ">=" and "<=" and an empty upper bound; a
// further pass keeps the signs of the last one. A text is offered only when
// it was entered for the current target, Value2 only in the role the dialog
// opens Edit2 in.
SearchBoxesStart StartOfSearchBoxes(bool firstPass, int kind, int comparePosition, const StoredSearchEntries& stored);

// ---- The address rows ----

struct AddressRows {
  bool RangeAndType = false;  // LAddressRange, AddressRange, LAddressType, AddressType, MoreOptions
  bool Custom = false;        // LFrom, Adr1, Lto, Adr2
  bool Emulator = false;      // LGameSystem, GameSystem, LEmulator, Emulator
  bool PointerRows = false;
  bool MorePanel = false;     // ModuleAddressing, StaticAddressOnly, ScanMemoryRegions
};
// addressRange: the entry of AddressRange (0 all, 1 custom, 2 emulator, -1 none).
AddressRows AddressRowsFor(int kind, bool firstPass, int addressRange, bool moreOptions);

// Adr1/Adr2: upper-case hexadecimal of 12 digits for a 64-bit target, else 8.
std::string RangeAddressText(std::uint64_t address, bool target64);

// ---- The caption ----

// "Search ( step 1 )" on a first pass, "Filter ( step N+1 )" on a further one.
std::string SearchDialogCaption(bool firstPass, int stepCount);

// ---- Type set selector ----

using TypeBoxes = std::array<bool, 12>;  // base type ids 1..12 at [id - 1]
inline constexpr int kTypePresetCount = 10;
// The boxes after preset item; item 0 (custom) and unknown items leave them.
TypeBoxes ApplyTypePreset(int item, const TypeBoxes& boxes);

// The byte-order list codes the setting differently: item 0 (all) is setting
// 2, item 1 (normal) 0, item 2 (reversed) 1. -1 for a value outside.
int BytesOrderItemFromSetting(int setting);
int BytesOrderSettingFromItem(int item);

// ---- Emulator choice ----

// The system entry for a saved name: the entry equal to it, else the first
// that begins with it, else the first; -1 for an empty list.
int MatchSystemName(const std::vector<std::string>& systems, const std::string& saved);
// The emulator entry for a saved name: the equal one, else the first; -1 for
// an empty list.
int MatchEmulatorName(const std::vector<std::string>& emulators, const std::string& saved);
// The emulator by the target's digest: the entry whose key equals md5 wins;
// else the last "ALL" entry with a name ending in "+", else the last "ALL"
// entry (names trimmed, empty names skipped); else current.
int ChooseEmulatorByDigest(const std::vector<std::string>& names, const std::vector<std::string>& keys,
                           const std::string& md5, int current);
// A first pass of a process target opens in the emulator's range when its
// executable (any case) is a known emulator.
bool IsEmulatorTarget(const std::string& exeName);

// ---- Spin buttons ----

// text stepped by step (+1 or -1): empty gives "0"; a decimal fraction is
// stepped in the widest float width that holds it and keeps its form: its
// decimals, its point where none follow ("100." up is "101.", read as the
// decimal it is in every base), an exponent form as the fewest digits that
// read back ("1.79E+308" down is "1.7899999999999998E+308"); else an
// integer, hexadecimal when it ends in "h"/"H" (kept), a leading "-" kept.
// Unmarked numbers are read in base, the box's, and an unmarked result is
// written so that the box reads it back: bare hexadecimal digits under a
// hexadecimal reading ("10" steps up to "11", 17).
// Steps are exact: "18446744073709551614" up is "18446744073709551615",
// never "-1", and a step past 64 bits is refused (the text stays).
std::string StepNumberText(const std::string& text, int step, TInputBase base);

// StepNumberText for a box that holds a value of type id (1..9: the step
// stays in that type's range, and a float type's number, whole or not,
// steps in its own width to the next value it holds: 1 up where 1 is within
// its resolution, else its next value, "16777216.0" up is "16777218.0" for
// 4 bytes; a Float 10 box steps by one only, and refuses where one is below
// the precision its value is written with, FloatTenStepDigits; 0: any type,
// the parser's range), with the refusal to show, which names the
// box, when the step would leave the range: then text is the box's text as
// it stands. An integer type's box steps a text with a point only where it
// reads it (a decimal reading takes the whole number before the point);
// else the refusal is the box's own (TypedValueRefusal).
struct TSteppedText {
  std::string text;
  std::string refusal;
};
TSteppedText StepBoxText(const std::string& box, const std::string& text, int step, TInputBase base,
                         std::uint8_t typeId);

// ---- State shared by the dialog and its selectors ----

// ReturnToSearchDialog (scan/search_state.h): set while the user visits the
// type set selector from the search dialog.
// Which encoding list the encoding selector edits: 0 none, 1 text (type 10),
// 2 null-terminated strings (11), 3 Pascal strings (12).
extern std::uint8_t EncodingMode;
