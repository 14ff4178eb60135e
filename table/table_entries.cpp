/*
 * Adds, copies, moves and deletes the table's entries while keeping the row count, marks, current
 * row and frozen count in step with ElemList. Search results come in as cell texts; AddResultRow
 * expands each into one or more AddElem calls, and a HeldAddresses object around the batch makes
 * the duplicate test quick. AddElem appends and fills an entry but does not rebuild the grid, so
 * the functions here that add entries call RebuildTableRows once they are done. Deletion goes
 * through DeleteSelected, which also resets the table's state when the last entry goes.
 */
#include "table/table_entries.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "core/emulator_map.h"
#include "core/fpu.h"
#include "core/language_plugin.h"
#include "core/main_timers.h"
#include "core/pass_gate.h"
#include "core/user_folders.h"
#include "platform/codepage.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "scan/results_grid.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "table/elem_value.h"
#include "table/languages.h"
#include "table/table_info.h"
#include "table/grid_fill.h"
#include "table/structure_file.h"
#include "table/table_view.h"
#include "table/type_code.h"

namespace {

// A decimal number field, its low 8 bits; anything else (empty, blanks,
// other characters) counts as 0.
std::uint8_t keyField(const std::string& field) {
  std::int64_t v = 0;
  const char* end = field.data() + field.size();
  auto [p, ec] = std::from_chars(field.data(), end, v);
  // The whole field must be digits, with at most a leading minus: "12x" gives 0, "300" gives 44
  // and "-1" gives 255.
  if (field.empty() || ec != std::errc() || p != end) return 0;
  return static_cast<std::uint8_t>(v);
}

// Takes two fields off the front of spec, so the calls must follow the order in which the keys are
// written there.
void readKey(std::string& spec, bool comma, THotKey& key) {
  key.button = keyField(NextSpecField(spec, comma));
  key.lParam = keyField(NextSpecField(spec, comma));
}

// The result stays within 1..kMaxLanguages, so the first description is filled even when no
// language is set and the index stays inside Desc.
std::size_t langSlots() {
  const int n = TableLanguages.LanguageNumber;
  return static_cast<std::size_t>(n < 1 ? 1 : std::min(n, kMaxLanguages));
}

// Only grows, and new rows start unmarked; RebuildTableRows is what cuts the marks back.
void growMarks() {
  if (TableRows.Marks.size() < static_cast<std::size_t>(TableRows.RowCount))
    TableRows.Marks.resize(static_cast<std::size_t>(TableRows.RowCount), false);
}

// An empty prefix matches nothing. Otherwise an empty PointerWord would make each type text look
// like a pointer and switch off the duplicate test in AddElem.
bool startsWith(const std::string& s, const std::string& prefix) {
  return !prefix.empty() && s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Where an entry is: its address, and the module it is relative to (the
// same offset in two modules is two places).
using Place = std::pair<std::string, std::uint64_t>;
// AddElem builds the same pair with LowerAscii before the entry exists; both must fold case alike,
// or duplicates go unnoticed.
Place placeOf(const TElem& e) { return {e.ModuleAddressing ? e.ModuleNameLOWER : std::string(), e.Addr}; }

// The places the list holds while a batch of results is added, so that
// the duplicate test of each added row is a look-up, not a walk of the
// list. Null outside a batch; AddElem keeps it in step with the list.
std::set<Place>* g_heldAddresses = nullptr;

// Publishes its set through g_heldAddresses for as long as it lives. The destructor sets the
// pointer to null instead of restoring an earlier one, so two must not overlap, and entries must
// not be deleted meanwhile because nothing takes their places out of the set. A copy would leave
// the pointer aimed at the wrong object, hence the deleted copies.
class HeldAddresses {
 public:
  HeldAddresses() {
    for (const auto& node : ElemList) m_set.insert(placeOf(node->item));
    g_heldAddresses = &m_set;
  }
  ~HeldAddresses() { g_heldAddresses = nullptr; }
  HeldAddresses(const HeldAddresses&) = delete;
  HeldAddresses& operator=(const HeldAddresses&) = delete;

 private:
  std::set<Place> m_set;
};
}  // namespace

// Resets the set and add keys and their texts first, so nothing from an earlier spec stays. An
// empty spec takes the global freeze and unfreeze keys. A leading '@' means the fields are
// separated by commas instead of semicolons.
void ApplyHotKeySpec(TElem& e, const std::string& hotKeySpec) {
  e.SetValueKey1 = e.SetValueKey2 = e.AddValueKey1 = e.AddValueKey2 = THotKey{};
  e.ForSetValue1.clear();
  e.ForSetValue2.clear();
  e.ForAddValue1.clear();
  e.ForAddValue2.clear();
  if (hotKeySpec.empty()) {
    e.FreezeKey = Settings.GlobalHotKeys[2];
    e.UnFreezeKey = Settings.GlobalHotKeys[3];
    return;
  }
  std::string spec = hotKeySpec;
  const bool comma = spec[0] == '@';
  if (comma) spec.erase(0, 1);
  const auto separators = std::count(spec.begin(), spec.end(), comma ? ',' : ';');
  readKey(spec, comma, e.FreezeKey);
  // 15 separators make 16 fields: six keys of two fields each and four texts. Any other count is
  // read as the short form of 8 fields, three keys and two texts, where one key both freezes and
  // unfreezes.
  if (separators == 15) {
    readKey(spec, comma, e.UnFreezeKey);
    readKey(spec, comma, e.SetValueKey1);
    readKey(spec, comma, e.SetValueKey2);
    readKey(spec, comma, e.AddValueKey1);
    readKey(spec, comma, e.AddValueKey2);
    e.ForSetValue1 = NextSpecField(spec, comma);
    e.ForSetValue2 = NextSpecField(spec, comma);
    e.ForAddValue1 = NextSpecField(spec, comma);
    e.ForAddValue2 = spec;
  } else {
    e.UnFreezeKey = e.FreezeKey;
    readKey(spec, comma, e.SetValueKey1);
    readKey(spec, comma, e.AddValueKey1);
    e.ForSetValue1 = NextSpecField(spec, comma);
    // The last text takes whatever is left of the spec, further separators included.
    e.ForAddValue1 = spec;
  }
}

// Runs the duplicate test, appends the node, updates the row state, then fills in the type, the
// buffer and the first value. For a pointer the caller must fill NewElemOffsets and
// NewElemOffsetHex beforehand, as AppendElemLike does. A non-empty typeText decides the type, and
// typeId, reversed, encoding and size are then ignored.
void AddElem(bool toEmulator, std::uint64_t address, const std::string& fileName,
             const std::string& typeText, std::uint8_t typeId, bool reversed, std::uint8_t encoding,
             std::uint16_t size, bool skipDuplicates, bool scanList, const std::string& hotKeySpec,
             const std::string& description, GroupElem group, bool isPointer,
             std::uint8_t pointerLevel, bool isSize, std::uint64_t blockSize,
             bool moduleAddressing, const std::string& moduleName) {
  TimerPause pause;
  ResetFpu();
  TTableInfo.WasChanged = true;
  // Converted before place is built, so the duplicate test compares addresses in the form the
  // entries store.
  if (toEmulator && TTableInfo.Emul.UseEmulator) PcToEmulAddress(address, true);
  // The list's tail is always its last node, so only the duplicate test walks it.
  const Place place{moduleAddressing ? LowerAscii(moduleName) : std::string(), address};
  if (scanList && skipDuplicates && !startsWith(typeText, PointerWord)) {
    if (g_heldAddresses) {
      if (g_heldAddresses->count(place)) return;
    } else {
      for (const auto& node : ElemList)
        if (placeOf(node->item) == place) return;
    }
  }
  if (g_heldAddresses) g_heldAddresses->insert(place);

  ElemList.push_back(std::make_unique<TListElem>());
  TElem& e = ElemList.back()->item;
  // An empty table already has RowCount 2, the header and one blank row, so the first entry sets
  // the count; adding one would give 3.
  if (ElemList.size() == 1) {
    RestoreTableRowHeight();
    AutoRefresh = Settings.TargetObject != 1;
    TableRows.RowCount = 2;
    ElemNumber = 1;
  } else {
    ++TableRows.RowCount;
    ++ElemNumber;
  }
  growMarks();
  ShowTableCount(false);

  e.Addr = address;
  e.MABlockSize = blockSize;
  ApplyHotKeySpec(e, hotKeySpec);
  const std::string desc = description.empty() ? LanText8Blank + std::to_string(ElemNumber) : description;
  for (std::size_t i = 0; i < langSlots(); ++i) e.Desc[i] = desc;
  e.IsSize = isSize;
  e.IsPointer = isPointer;
  // Cut to 6 before the loop that copies the offsets: a level of 9 is stored as 6 and six offsets
  // are copied.
  e.PointerLevel = std::min<std::uint8_t>(pointerLevel, 6);
  for (int k = 0; k < e.PointerLevel; ++k) {
    e.Offset[k] = NewElemOffsets[k];
    e.OffsetHex[static_cast<std::size_t>(k)] = NewElemOffsetHex[static_cast<std::size_t>(k)];
  }
  e.Encoding = 1;
  e.FileName = fileName;
  e.Size = 0;
  e.ModuleStartAddr = 0;
  e.ModuleAddressing = moduleAddressing;
  if (moduleAddressing) {
    e.ModuleName = moduleName;
    e.ModuleNameLOWER = LowerAscii(moduleName);
  }

  if (!typeText.empty()) {
    ParseTypeText(typeText, e, false);
  } else {
    // These ids say nothing about byte order, so the reversed argument is joined in. Other ids
    // carry the order themselves; SplitTypeId takes it out and the argument is not used.
    if (typeId <= 12 || typeId == 25) {
      e.IDLocalType = typeId;
      e.IDtype = JoinTypeId(typeId, reversed);
      e.Reverse = reversed;
    } else {
      const SplitType split = SplitTypeId(typeId);
      e.IDtype = typeId;
      e.IDLocalType = split.base;
      e.Reverse = split.reversed;
    }
    // A TypeSize of 0 marks a type of variable length, the one case where the caller's size and
    // encoding count.
    if (e.IDLocalType <= kTypeIdCount && TypeSize[e.IDLocalType] == 0) {
      e.Size = size;
      e.Encoding = encoding;
    } else {
      e.Size = e.IDLocalType <= kTypeIdCount ? TypeSize[e.IDLocalType] : 0;
      e.Encoding = 1;
    }
  }
  // A size from a file or a type text is not trusted beyond the value buffer.
  e.Size = std::min(e.Size, kMaxElemSize);

  e.Group = group;
  // Needs the final Size, and must come before the read below, which copies the value into the
  // buffer.
  EnsureElemBuffer(e, 0);
  // Buf starts with the current value (BufValid says whether the read worked).
  ReadElemValue(e, 0, true);

  // The new entry is last, so the count serves as its row number. The first entry becomes the
  // selection; a later one loses any mark left in its slot by an earlier row.
  const int count = static_cast<int>(ElemCount());
  if (count == 1) {
    MarkRow(1);
    EnsureSelection();
  } else if (IsRowMarked(count)) {
    UnmarkRow(count);
  }
}

// A file that cannot be read gives an empty list, because ReadStructureFileLines clears its output
// before opening. The Value of each line is not carried over.
std::vector<TStructureLine> ReadStructureFile(const std::string& path) {
  std::vector<TStructureLine> lines;
  std::vector<TStructureFileLine> read;
  ReadStructureFileLines(path, read);
  for (TStructureFileLine& r : read) {
    TStructureLine entry;
    entry.Id = r.Id;
    entry.Size = r.Size;
    entry.Reverse = r.Reverse;
    entry.Encoding = r.Encoding;
    entry.Description = std::move(r.Name);
    lines.push_back(std::move(entry));
  }
  return lines;
}

// The type text decides how many entries come of the row: a leading digit means a count and a type
// name, StructureWord means a structure file, and anything else is one entry.
void AddResultRow(const TResultRowCells& cells, bool scanList) {
  std::string fileName;
  std::string moduleName;
  bool moduleAddressing = false;
  if (Settings.TargetObject == 0 && Settings.ModuleAddressing != 0) {
    moduleName = TrimBlanks(cells.Place);
    moduleAddressing = !moduleName.empty();
  }
  std::uint64_t address = 0;
  const std::string& hex = cells.Address;
  // Parsing stops at the first character that is not a hex digit; with none at the start, address
  // stays 0.
  std::from_chars(hex.data(), hex.data() + hex.size(), address, 16);

  auto add = [&](std::uint64_t at, const std::string& typeText) {
    AddElem(true, at, fileName, typeText, 1, false, 1, 0, true, scanList, "", "",
            TTableInfo.VisibleGroup, false, 0, false, 0, moduleAddressing, moduleName);
  };
  const std::string& text = cells.TypeText;
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    const auto blank = text.find(' ');
    if (blank == std::string::npos) return;
    std::uint64_t count = 0;
    std::from_chars(text.data(), text.data() + blank, count);
    const std::string name = text.substr(blank + 1);
    std::uint64_t step = 0;
    for (int id = 1; id <= 24; ++id)
      if (TypeNames[id] == name) step = TypeSize[id];
    // With a count of 3 and a type of 4 bytes at 1000h, the entries go to 1000h, 1004h and 1008h.
    for (std::uint64_t i = 0; i < count; ++i) add(address + i * step, name);
    return;
  }
  if (startsWith(text, StructureWord)) {
    // The 1 skips the character between the word and the name; the word alone gives an empty name.
    const std::string name = text.size() > StructureWord.size() + 1 ? text.substr(StructureWord.size() + 1) : "";
    for (const TStructureLine& line : ReadStructureFile(StructureFilePath(name))) {
      if (line.Id != 24)
        AddElem(true, address, fileName, "", line.Id, line.Reverse, line.Encoding,
                static_cast<std::uint16_t>(line.Size), true, scanList, "", line.Description,
                TTableInfo.VisibleGroup, false, 0, false, 0, moduleAddressing, moduleName);
      // Gaps (id 24) add no entry but still move the address. Sizes 4, gap 8 and 2 from 1000h give
      // entries at 1000h and 100Ch.
      address += line.Size;
    }
    return;
  }
  add(address, text);
}

namespace {

// The header describes what was searched: the target, its names and width,
// and the emulator the search ran over.
void TakeLastSearchFacts() {
  TTableInfo.TargetObject = TLastSearch.Target;
  // Only ever switched on here: a 32-bit search does not turn a 64-bit table back.
  if (TLastSearch.is64bit) TTableInfo.is64bit = true;
  TTableInfo.Filename = TLastSearch.FileName;
  TTableInfo.ProcessMD5 = TLastSearch.ProcessMD5;
  TTableInfo.ProcessVersion = TLastSearch.ProcessVersion;
  const int lang = TTableInfo.Language;
  TableLanguages.GameName[static_cast<std::size_t>(lang >= 1 && lang <= kMaxLanguages ? lang - 1 : 0)] =
      TLastSearch.GameName;
  if (Settings.AddressRange == 2) {
    TEmulInfo& emul = TTableInfo.Emul;
    emul.UseEmulator = true;
    emul.SystemName = Settings.GameSystemName.str();
    emul.EmulatorName = Settings.EmulatorName.str();
    emul.Reverse = 0;
    const EmulAdress& searched = TLastSearch.Emul.FirstAdress;
    if (searched && !searched->empty()) {
      emul.Reverse = TLastSearch.Emul.Reverse;
      // Both records hold the one list; it lives while either does.
      emul.FirstAdress = searched;
    } else {
      // Without a searched list the table lets go of its old one before LoadEmulSystem runs with
      // the names set above.
      emul.FirstAdress.reset();
      LoadEmulSystem(emul, true);
    }
  }
}

}  // namespace

void AddResultsToTable(const std::vector<TResultRowCells>& rows) {
  // Results of another target would become entries at its addresses here.
  if (!ResultsFollowTarget() || FoundCount == 0 || LastWasDump) return;
  // Must come before the rows, since AddElem reads TTableInfo.Emul to decide whether to convert
  // addresses.
  TakeLastSearchFacts();
  // Taken once, before the loop: if the table starts empty, no row of the batch is tested, not
  // even against the rows added just before it.
  const bool scanList = ElemCount() > 0;
  HeldAddresses held;
  for (const TResultRowCells& row : rows) AddResultRow(row, scanList);
  RebuildTableRows();
}

std::vector<TResultRowCells> ResultGridRows(std::uint32_t top, std::uint32_t bottom) {
  std::vector<TResultRowCells> rows;
  ResultsGrid& grid = CurrentResultsGrid();
  // Row 0 is the header. An empty grid gives 0, so the loop does not run and the unsigned count is
  // not taken below zero; a bottom of UINT32_MAX means down to the last row.
  const std::uint32_t last = std::min(bottom, grid.rowCount() > 0 ? grid.rowCount() - 1 : 0);
  for (std::uint32_t r = std::max<std::uint32_t>(top, 1); r <= last; ++r) {
    ResultRowTexts t = grid.rowTexts(r);
    if (TrimBlanks(t.Address).empty()) continue;
    rows.push_back({std::move(t.Name), std::move(t.Address), std::move(t.Type)});
  }
  return rows;
}

// With 8 added, 10 shown and 50 found it says 8 of 50 were added, 2 of the shown were held already
// and only the first 10 are listed. A missing or blank option name falls back to "Show addresses".
std::string AddAllLimitText(std::uint64_t added, std::uint64_t shown, std::uint64_t found) {
  const std::string option = LanTextsAsRead.size() > 102 ? TrimBlanks(LanTextsAsRead[102]) : std::string();
  const std::string held =
      added < shown ? " (" + std::to_string(shown - added) + " of the shown results the table holds already)" : "";
  return "Added " + std::to_string(added) + " of " + std::to_string(found) + " results" + held +
         ": the result list shows only the first " + std::to_string(shown) + " (the option \"" +
         (option.empty() ? std::string("Show addresses") : option) +
         "\"). Narrow the results with a filter, or raise the option, to add the others.";
}

void AddAllResults() {
  if (!ResultsFollowTarget() || FoundCount == 0 || LastWasDump) return;
  if (TTableInfo.Write == 1) TakeLastSearchFacts();
  const std::vector<TResultRowCells> rows = ResultGridRows(1, UINT32_MAX);
  // As Add does, a place the table holds already is not added again: a row
  // taken by Add before stays one entry.
  std::uint64_t added = 0;
  {
    HeldAddresses held;
    for (const TResultRowCells& row : rows) {
      const std::size_t before = ElemCount();
      // Passing true tests each row even when the table started empty, unlike AddResultsToTable,
      // so repeats within the batch are dropped too.
      AddResultRow(row, true);
      // Counts result rows, not entries: an array or structure that adds several entries counts
      // once.
      if (ElemCount() > before) ++added;
    }
  }
  RebuildTableRows();
  // The grid shows at most the option's number of rows: the rest are not
  // added, and the user is told so rather than left to count.
  if (rows.size() < FoundCount)
    ShowMessageForm(LanText(22), AddAllLimitText(added, rows.size(), FoundCount), false);
}

// Five visible entries give 6 rows, and a current row of 9 becomes 5. The grid is rebuilt last,
// once count, marks and current row agree. At least two rows remain, so row 1 exists even in an
// empty table.
void RebuildTableRows() {
  TableRows.RowCount = std::max(2, VisibleCount() + 1);
  TableRows.Marks.resize(static_cast<std::size_t>(TableRows.RowCount), false);
  if (TableRows.Row >= TableRows.RowCount) TableRows.Row = TableRows.RowCount - 1;
  if (TableRows.Row < 1) TableRows.Row = 1;
  RebuildTableGrid();
}

// Deletes the visible entries in scope; hidden ones stay. The lambda counts rows as it walks the
// list, so numbers and marks mean the rows as they were before the deletion, and it holds the
// counter by reference because the algorithm may copy the lambda.
void DeleteSelected(int first, int last) {
  if (ElemList.empty()) return;
  TTableInfo.WasChanged = true;
  TimerPause pause;
  const int current = TableRows.Row;
  int row = 0;
  std::erase_if(ElemList, [&](const std::unique_ptr<TListElem>& node) {
    if (!IsElemVisible(node->item)) return false;
    if (!RowInScope(++row, first, last)) return false;
    if (node->item.Freeze && FrozenCount > 0) --FrozenCount;
    return true;
  });
  if (!ElemList.empty()) {
    // The marks still belong to the old row numbers, so they go before the rows are rebuilt.
    UnselectAllRows();
    RebuildTableRows();
    // The selection stays at the same row number where it can: from row 5 with three entries left
    // it goes to row 3.
    TableRows.Row = std::min<int>(std::max(current, 1), std::min<int>(static_cast<int>(ElemCount()), TableRows.RowCount - 1));
    MarkRow(TableRows.Row);
    EnsureSelection();
    TableRows.SelectedCount = 1;
  } else {
    std::fill(TableRows.Marks.begin(), TableRows.Marks.end(), false);
    TableRows.SelectedCount = 0;
    RebuildTableRows();
    NewTableInfo(true);
    AutoRefresh = false;
    FrozenCount = 0;
  }
  // Set after both branches, since each may have changed FrozenCount.
  AnyFrozen = FrozenCount > 0;
}

void DeleteAllEntries() {
  // DeleteSelected passes over hidden entries, so the group filter has to be lifted first or those
  // of other groups would stay.
  TTableInfo.VisibleGroup = nullptr;
  if (!ElemList.empty()) DeleteSelected(1, static_cast<int>(ElemCount()));
}

void DeleteCommand() {
  if (TableRows.Editing) return;
  // Released before the deletion, so the dialog is not left tied to an entry that is gone.
  TableViewPort().UnfixAddressDialog();
  DeleteSelected(0, 0);
}

// Copies address, type, group, module and pointer data. Hot keys and description are passed empty,
// so the new entry gets the global keys and a numbered default name. The duplicate test is off, as
// the copy shares its source's place.
TElem& AppendElemLike(const TElem& source) {
  // A copy: AddElem may change what the source refers to.
  const TElem copy = source;
  for (int k = 0; k < copy.PointerLevel && k < 6; ++k) {
    NewElemOffsets[k] = copy.Offset[k];
    NewElemOffsetHex[static_cast<std::size_t>(k)] = copy.OffsetHex[static_cast<std::size_t>(k)];
  }
  // The address is already in stored form, so it is not converted again. The size parameter has 16
  // bits: without the cap, 65536 would become 0.
  AddElem(false, copy.Addr, copy.FileName, "", copy.IDLocalType, copy.Reverse, copy.Encoding,
          static_cast<std::uint16_t>(std::min<std::uint64_t>(copy.Size, 0xFFFF)), false, false, "", "", copy.Group,
          copy.IsPointer, copy.PointerLevel, copy.IsSize, copy.MABlockSize, copy.ModuleAddressing, copy.ModuleName);
  return ElemList.back()->item;
}

void DuplicateSelected() {
  TableView& view = TableViewPort();
  const TElem* source = ElemList.empty() ? nullptr : FindVisibleElement(TableRows.Row);
  // With nothing to copy, a new entry of type id 4 at address 0 is made for the address dialog to
  // fill in.
  if (ElemList.empty() || TableRows.Row < 1) {
    AddElem(false, 0, "", "", 4, false, 1, 0, false, true, "", "", TTableInfo.VisibleGroup, false, 0, false, 0,
            false, "");
    RebuildTableRows();
    AddressDialogCopies = 0;
    view.OpenAddressDialog(TableRows.Row);
    return;
  }
  if (!source) return;
  AppendElemLike(*source);
  RebuildTableRows();
  AddressDialogCopies = 0;
  // The copy is last in the list and has its source's group, so it is the last visible row once
  // the rows are rebuilt.
  view.OpenAddressDialog(TableRows.RowCount - 1);
}

void DuplicateCommand() {
  if (!TableRows.Editing) DuplicateSelected();
}

// 38 and 40 are the key codes of the up and down arrows. From here r is made the upper row of the
// pair: up from row 4 swaps 3 and 4 and ends on 3, down swaps 4 and 5 and ends on 5. Hidden
// entries between the two keep their places.
void MoveRow(int direction) {
  int r = TableRows.Row;
  const bool up = direction == 38;
  if (!up && direction != 40) return;
  if ((up && r <= 1) || (!up && r >= VisibleCount())) return;
  TimerPause pause;
  if (up) --r;
  TElem* a = FindVisibleElement(r);
  TElem* b = FindVisibleElement(r + 1);
  if (!a || !b) return;
  // The contents move, the nodes stay: whoever holds an entry keeps its place.
  std::swap(*a, *b);
  // Row r + 1 is written below, so its mark must exist first; the marks then travel with their
  // entries.
  growMarks();
  const bool markA = IsRowMarked(r);
  const bool markB = IsRowMarked(r + 1);
  TableRows.Marks[static_cast<std::size_t>(r)] = markB;
  TableRows.Marks[static_cast<std::size_t>(r + 1)] = markA;
  SwapTableGridRows(r, r + 1);
  TableRows.Row = up ? r : r + 1;
}
