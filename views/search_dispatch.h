#pragma once
// Starting a search from the search dialog: the dialog's values go into the
// settings and the histories, and exactly one pass driver runs, chosen by the
// search kind, by first or further pass and by whether the step before was a
// memory snapshot. No Qt: the dialog collects its controls into
// TSearchDialogValues and calls the two halves around closing itself.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/region_list.h"
#include "core/services.h"
#include "views/search_dialog_logic.h"

// The dialog's controls as the user left them. Positions are entry indexes
// (-1: no entry selected); texts are the raw control texts.
struct TSearchDialogValues {
  std::uint8_t Kind = 0;          // SelMode's kind number (0..6, 9..11)
  int TypeSet = 0;                // SelType position 0..9
  int Sign = 0, Sign1 = 0, Sign2 = 0;
  int ValueCount = 1;             // SpinEdit1
  std::string Edit1, Edit2, EditPointer;
  int SelChanged = -1;            // UnknownCompare position, -1 none selected
  int AddressRange = 0;           // 0 all, 1 custom, 2 emulator
  std::string Adr1, Adr2;
  std::string GameSystem, Emulator;  // empty when no entry is selected
  int AddressType = 0, AddressTypePointer = 0;
  bool ModuleAddressing = false, StaticAddressOnly = false;
  bool AreaDataWritable = false, AreaDataReadOnly = false, AreaCodeWritable = false, AreaCodeReadOnly = false;
  bool AreaShared = false, AreaSystem = false, AreaGuarded = false, AreaHidden = false;
  std::string Level1, Level2, MaxOffset, EFastPointerSize;
  bool EFastPointerMode = false;
};

// Which field an empty or unreadable value leaves the dialog open on;
// PassRuns: a pass (or the speed test) runs, the dialog stays open as it is.
enum class SearchRefusal { None, FocusEdit1, FocusEdit2, FocusEditPointer, FocusMaxOffset, PassRuns };

// The pass drivers the dispatcher may call. An empty function is a kind whose
// driver is not available: the dispatcher says so in a message instead of
// starting anything. Tests pass recording functions.
struct SearchDrivers {
  std::function<void(std::uint8_t Kind, std::string_view Value)> RunScanExact, RunScanNotEqual;
  std::function<void(std::uint8_t Kind, std::string_view Sign1, std::string_view Sign2, std::string_view Value1,
                     std::string_view Value2)>
      RunScanRange;
  std::function<void(std::string_view Value)> RunScanPointer;
  std::function<void(std::uint8_t Kind, std::string_view Value)> RunSieveExact, RunSieveExactInv;
  std::function<void(std::string_view Sign1, std::string_view Sign2, std::string_view Value1,
                     std::string_view Value2)>
      RunSieveRange;
  std::function<void()> SaveMemoryDump, OpenSeveralValues;
  std::function<void(std::string_view Sign, std::string_view Op, std::string_view X, bool ByByte)>
      RunSieveSecondUnknown;
  std::function<void(std::string_view Sign, std::string_view Op, std::string_view X, bool ByByte,
                     std::uint8_t TypeMode)>
      RunSieveUnknown;
};

// The drivers this program has.
const SearchDrivers& BuiltSearchDrivers();
// The several-values window's opener, set while that window is built (the
// structure window installs it with its view; it runs its passes through the
// drivers above). Without one the kind is reported as not available.
void SetSeveralValuesOpener(void (*open)());

// First half of StartSearch, before the dialog closes: refuses an empty
// value (nothing stored), and with a message a value that no chosen type can
// hold or a largest offset of a pointer search that is no number (nothing
// stored either), else stores every parameter in the settings and pushes the
// histories. A text is searched in the chosen encodings that can hold it; a
// message names those that cannot, and a text that none of them can hold is
// refused (nothing stored).
// The words for a text that the encodings named cannot hold: all of those
// chosen (refused), or some of them (searched in the others).
std::string LackingEncodingsRefusal(const std::string& text, const std::vector<std::uint8_t>& lacking);
std::string LackingEncodingsNote(const std::string& text, const std::vector<std::uint8_t>& lacking);
SearchRefusal StoreSearchParameters(const TSearchDialogValues& values);
// The stored signs and texts with the roles they were entered in for the
// current target (scan/search_entry.h), for the dialog's boxes.
StoredSearchEntries StoredEntriesOfTarget();
// Second half, after the dialog closed: target check, region lists on a
// first pass, TLastSearch, the result file names, the byte order of an
// emulated system for the length of the call, and one driver. The
// several-values kind only opens its window: the results shown, their steps
// and TLastSearch stay as they are until that window's OK.
void RunStoredSearch(const SearchDrivers& drivers = BuiltSearchDrivers());

// The several-values pass that the structure window's OK starts, after the
// dispatcher opened it: the target checked again and the pass prepared as
// RunStoredSearch prepares the others, then the exact first pass of kind 1 on a first pass (StepCount 0) or
// right after a snapshot, else the exact sieve of kind 1. The values are
// Settings.StructureValues[1..ValueCount]; the first is the text the
// drivers count decimals in.
void RunSeveralValuesPass(const SearchDrivers& drivers = BuiltSearchDrivers());

// The address a pointer-into-a-block search points at, and the start of the
// block that holds it ("h"-terminated upper-case hexadecimal: 8 digits for an
// emulator block, 12 for a target region). The region build looks for the
// region and writes the text, so these are its variables under the names the
// search uses.
inline std::uint64_t& PointedAddress = BlockPointerTarget;
inline std::string& BlockStartText = BlockPointerBaseText;


// "Reading a number": blanks, a sign, "$"/"x"/"X"/"0x" for hexadecimal, up to
// the first character that is not a digit; no digits give 0.
std::int64_t ReadNumberText(std::string_view text);

// Sign, operator and operand of the unknown-value sieves for a position of
// the comparison list (UnknownCompare; v2 the value of "by" and "about");
// false for a position they do not know.
bool UnknownComparison(std::uint8_t compare, const std::string& v2, std::string& sign, std::string& op,
                       std::string& x);
