#pragma once
// The address dialog without widgets: what its boxes hold, how they are
// filled from one entry or from the marked entries, the kinds of the seven
// address rows and which of them show, the live preview, the conversions of
// the first row, and the apply of the boxes to the entries. The form shows
// this state and reads its boxes back into it before every handler.
// GUI thread only.
#include <array>
#include <cstdint>
#include <string>

#include "core/hotkey.h"
#include "core/value_parser.h"
#include "table/table_entries.h"

// The kind of one address row.
enum class TAddressRowKind : std::uint8_t { Address, Pointer, Module, Block, Emulated, Host };

// The word a row's label shows for a kind (without a menu's "&").
std::string AddressRowWord(TAddressRowKind kind);

// A box that still shows this, when several entries are edited, leaves the
// field of every entry as it was.
inline const std::string UnchangedMark = "XXX";

inline constexpr int kAddressRows = 7;
inline constexpr int kOffsetRows = 6;

// What the dialog's boxes hold. Rows 1..7 at [0..6].
struct TAddressDialogState {
  std::string Caption;
  std::array<TAddressRowKind, kAddressRows> Kinds{};
  std::array<std::string, kAddressRows> Addresses;  // EAddress .. EAddress7
  std::array<std::string, kOffsetRows> Offsets;     // EOffset .. EOffset6
  // What the fill put in the offset boxes, and the base bare numbers were
  // read in then: a box that still shows it is read in that base, though
  // the option changed while the dialog stayed open (pinned).
  std::array<std::string, kOffsetRows> OffsetsShown;
  TInputBase OffsetsShownBase = TInputBase::Decimal;
  std::string Module;                               // eModule
  std::string Desc;
  std::string Group;
  std::string Value;
  int Type = -1;      // Etype item: base type id - 1; -1 no selection
  bool Reverse = false;
  int Encoding = -1;  // EEncoding item: encoding - 1; -1 no selection
  int Size = 0;       // Esize
  int SizeShown = 0;  // what the fill put there; the box holds 300 at most
  int SizeMinimum = 1;
  bool SizeHidden = false;  // the size line is hidden whatever the type
  bool Freeze = false;
  int FreezeType = -1;  // -1 no selection
  std::string Minimum;
  std::string Maximum;
  // What the fill or the preview put in the value, minimum and maximum boxes:
  // a box that still shows it writes nothing, unless the user edited it.
  std::string ValueShown, MinimumShown, MaximumShown;
  // The user typed into, pasted into, cleared or stepped the box since the
  // fill or the preview put its text there (the form says so): it is written
  // even when its text came back to that text ("13" typed over the "13"
  // that showed 12.75 at no decimals).
  bool ValueEdited = false, MinimumEdited = false, MaximumEdited = false;
  std::array<std::string, 6> HotKeyTexts;  // the six hot-key panels
  std::string SetValue, SetValue2, AddToValue, AddToValue2;
  // The kind menus: the words of their address items and which items show.
  std::string FirstAddressWord;
  std::string NextAddressWord;
  bool FirstPointerShown = true;
  bool ModuleItemShown = true;
  bool BlockItemShown = true;
};
extern TAddressDialogState AddressDialog;

// Grid row of the entry being edited; -1: the marked entries.
extern int AddressDialogRow;
// The serial of the one entry the dialog edits (its row may change while the
// dialog is pinned: sorts, moves, another visible group).
extern std::uint64_t AddressDialogEntry;
// Pinned: the dialog stays on top and follows the grid's current row.
extern bool AddressDialogFixed;
// Cleared while the dialog is filled for one entry; the preview needs it.
extern bool AddressDialogReady;
// A row-kind menu item was used since the dialog was filled for several entries.
extern bool AddressKindChanged;
// FreezeKey, UnFreezeKey, SetValueKey1, SetValueKey2, AddValueKey1, AddValueKey2.
extern std::array<THotKey, 6> DialogHotKeys;
// The group name shown when one entry was loaded.
extern std::string DialogGroupName;
extern bool DialogFreezeAtOpen;
extern bool DialogReverseAtOpen;
// Typing a value has just set the size: that size change starts no preview.
extern bool SizeFromValue;
// The row (2..6) whose button opened the next-row menu.
extern int NextMenuRow;
// One-entry editing gave the entry another group.
extern bool GroupChanged;

// Text of a hot key: modifiers in the order Alt, Ctrl, Shift, then the key's name.
std::string HotKeyToText(const THotKey& key);
std::string KeyName(std::uint8_t virtualKey);

// Fills the state for a grid row (>= 1) or for the marked entries (-1).
// False when there is no entry to show; the state, AddressDialogRow
// included, is then left as it was.
bool FillAddressDialog(int row);

// Which rows show and with which parts; the kinds as the layout left them
// (the Emulated/Host pair after a chain of an emulator table).
struct TAddressRowsLayout {
  std::array<TAddressRowKind, kAddressRows> Kinds{};
  std::array<bool, kAddressRows> Shown{};
  std::array<bool, kAddressRows> OffsetShown{};  // "+", offset box and spin (rows 2..7)
  int ContinuingRows = 0;                         // rows that add a row's height
};
TAddressRowsLayout LayoutAddressRows(const std::array<TAddressRowKind, kAddressRows>& kinds);
// The layout of the state's kinds, which it updates.
TAddressRowsLayout LayoutAddressDialog();

// The live preview: reads a temporary entry built from the boxes, never
// writes; fills the value box, the size and the resolved addresses.
void PreviewAddressDialog();

// The row-kind menus. Each sets AddressKindChanged; the caller lays the
// dialog out and previews afterwards. Messages go to ShowMessageForm.
void FirstPopupPointerClick();
void FirstPopupAddressClick();
void FirstPopupAddressInModuleClick();
void FirstPopupAddressInBlockClick();
void NextPopupAddressClick(int row);
void NextPopupPointerClick(int row);
// "+" of row 1: the offset box added to the address (one entry only).
void BtnOffsetClick();
// The address stepped by +1 or -1 (32-bit tables wrap at 32 bits).
void SpinAddressStep(int step);
// The size that a typed value gives a text type; false for the other types.
bool SizeForValueText();

// OK, and the pinned dialog before the grid refills it: the edited entry or
// every marked visible entry. False when nothing was applied because a box
// does not parse; true when the edited entry is gone. Copy mode ends with
// the first apply.
bool ApplyAddressDialogToEntries();
// The box the last refusal of the dialog named, as its message names it
// ("Address", "Block size", "Offset", "Offset 3", "Value", "Set value 1",
// "Add to value 2", "Minimum", ...): the dialog gives it the focus.
extern std::string AddressDialogRefusedBox;

// Address text helpers of the dialog. An address is hexadecimal, a trailing
// "h" or a leading "0x" allowed (ReadAddressText).
bool ReadHexAddress(const std::string& text, std::uint64_t& value);
// The 64-bit integer of a value expression, unmarked numbers in base; false
// when it has none.
bool EvaluateInteger(const std::string& text, std::int64_t& value, TInputBase base);
// A chain offset as its box shows it, so that the box, reading bare numbers
// in base, gives back the same offset and the same kept mark (a trailing
// "h" keeps it hexadecimal): decimal, or "1Ah" for a kept-hexadecimal one;
// under a hexadecimal reading a decimal one is "0x1A" (hexadecimal without
// the "h"), one of -9 to 9 reads the same either way and stays as it is.
std::string OffsetBoxText(std::int32_t offset, bool hex, TInputBase base);

// Back to the state of a program that has not opened the dialog (tests).
void ResetAddressDialogState();
