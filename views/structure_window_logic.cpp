/*
 * Keeps the rows, sizes and commands of a structure grid and of its element editor, and reaches
 * the screen through the view that StructureView() returns. StructureValueMode splits the work: in
 * value mode the user fills in values and OK searches for them, otherwise rows are edited, moved
 * and deleted. The mode must be set before SetupStructureGrid, which derives the column order from
 * it and empties the grid; the loaders then append rows and show the total size. In value mode
 * with SearchMode 1, OK copies the values into Settings, has CheckSeveralValues judge them there
 * and hands over to RunSeveralValuesPass.
 */
#include "views/structure_window_logic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/ports.h"
#include "core/program_folder.h"
#include "core/real48_ext80.h"
#include "core/search_patterns.h"
#include "core/user_folders.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_parser.h"
#include "core/value_types.h"
#include "scan/search_state.h"
#include "table/entry_searches.h"
#include "table/structure_file.h"

// CurrentRow and EditRow count elements from 1, with 0 for no current row, while the Rows vector
// counts from 0. Hence the "- 1" wherever one of them indexes Rows.
TStructureWindowState StructureWindow;
TElementEditorState ElementEditor;

namespace {

// Stands in while no window is installed, so g_view is never null and the logic here can call
// StructureView() without a check.
StructureWindowView g_headless;
StructureWindowView* g_view = &g_headless;

// The gap's place in the editor's type list, right after the items 0..11 that stand for the type
// ids 1..12.
constexpr int kGapItem = 12;
// TSettings.WindowSizes: the window's width and height, then the widths of
// the name, type and value columns.
constexpr int kSizeWidth = 4, kSizeHeight = 5, kSizeNameCol = 6, kSizeTypeCol = 7, kSizeValueCol = 8;

TStructureWindowState& W() { return StructureWindow; }

// A gap's id goes in bare: it has no byte order, so the reverse flag is not joined to it.
std::string typeText(std::uint8_t base, bool reverse, std::uint8_t encoding, std::uint64_t size) {
  const bool gap = base == kGapTypeId;
  return TypeDescription(tOffset{}, gap ? base : JoinTypeId(base, reverse), encoding, size, 1, false, 0);
}

constexpr std::uint8_t kByteBlockId = 25;

// The element a row's type text names (a local, never shared scratch). The
// type-text reader knows ids 1..24 only; a byte block, which structure files
// hold as "c", is read here by its name and size, so that its row keeps both
// through the editor.
TElemTypeInfo rowType(const TStructureCells& cells) {
  const std::string& text = cells[static_cast<std::size_t>(W().TypeCol)];
  TElemTypeInfo info;
  ParseTypeText(text, info, false);
  const std::string& block = TypeNames[kByteBlockId];
  // Reached only when the reader recognised nothing (id 0). The blank after the name is required,
  // so a longer word that merely begins with the block's name is not taken for one.
  if (info.IDLocalType == 0 && !block.empty() && text.size() > block.size() && text.compare(0, block.size(), block) == 0 &&
      text[block.size()] == ' ') {
    info.IDtype = info.IDLocalType = kByteBlockId;
    info.Reverse = false;
    info.Size = 0;
    // Reads digits up to the first other character, so a size text "16" gives 1, then 1 * 10 + 6 =
    // 16. The bound is tested before each digit: a size below 2^40 may still grow tenfold once,
    // which is far from overflowing 64 bits, and the remaining digits are ignored.
    for (std::size_t i = block.size() + 1; i < text.size() && text[i] >= '0' && text[i] <= '9' && info.Size < (1ull << 40); ++i)
      info.Size = info.Size * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return info;
}

void closeWindow() { StructureView().close(); }

void backToSearchDialog() {
  // Back to the dialog the structure belongs to while it waits; a dialog
  // closed since (its search ran, or the user left it) stays closed.
  if (StructureView().searchDialogOpen()) StructureView().showSearchDialog();
  // Cleared even when the dialog is gone, so that the request does not outlive this call.
  ReturnToSearchDialog = false;
}

std::size_t at(int column) { return static_cast<std::size_t>(column); }

}  // namespace

StructureWindowView& StructureView() { return *g_view; }
// Swaps the view and returns the one before, or null if that was the headless one, so a caller can
// restore it by passing the result back. The several-values opener follows the view: without a
// window the dispatcher must report that kind as not available.
StructureWindowView* InstallStructureView(StructureWindowView* view) {
  StructureWindowView* previous = g_view == &g_headless ? nullptr : g_view;
  // The headless view counts as no view; otherwise the opener would be set with no window behind
  // it.
  if (view == &g_headless) view = nullptr;
  g_view = view ? view : &g_headless;
  SetSeveralValuesOpener(view ? OpenSeveralValues : nullptr);
  NotePortInstalled("StructureView", view, [] { InstallStructureView(nullptr); });
  return previous;
}
bool StructureWindowBuilt() { return g_view != &g_headless; }

void ClearStructureGrid() {
  W().Rows.clear();
  W().CurrentRow = 0;
}

void FixStructureGridHeader() {
  // The header row shows again with the first element row (HeaderShown).
}

// Clearing alone would keep the vector's capacity; shrink_to_fit asks for the memory back, a
// request the library may decline.
void FreeStructureList(std::vector<TListStructure>& head) {
  head.clear();
  head.shrink_to_fit();
}

// Needs StructureValueMode already set. It zeroes SearchedBytes but not StructureSize, which the
// callers reset themselves.
void SetupStructureGrid() {
  W().SearchedBytes = 0;
  TStructureWindowState& w = W();
  // A refill while the editor is open would leave it pointing at a row of
  // the old contents.
  if (w.ElementEditorOpen) ElementEditorCancel();
  // Cells are stored by column position, so rows filled under one order would be misread under the
  // other. That is why the grid is emptied below whenever the order is chosen anew.
  if (w.StructureValueMode) {
    w.NameCol = 0;
    w.ValueCol = 1;
    w.TypeCol = 2;
  } else {
    w.NameCol = 0;
    w.TypeCol = 1;
    w.ValueCol = 2;
  }
  w.Header[at(w.NameCol)] = LanText(147);
  w.Header[at(w.TypeCol)] = LanText(123);
  w.Header[at(w.ValueCol)] = LanText(8);
  ClearStructureGrid();
  FreeStructureList(w.StructureList);
}

// Widths by column position for the current mode. The rightmost column has no stored width and
// gets -1, which StoreStructureWindowSizes skips in turn.
std::array<int, 3> StructureColumnWidths() {
  const TStructureWindowState& w = W();
  std::array<int, 3> widths{};
  widths[at(w.NameCol)] = Settings.WindowSizes[kSizeNameCol];
  if (w.StructureValueMode) {
    widths[at(w.ValueCol)] = Settings.WindowSizes[kSizeValueCol];
    widths[at(w.TypeCol)] = -1;
  } else {
    widths[at(w.TypeCol)] = Settings.WindowSizes[kSizeTypeCol];
    widths[at(w.ValueCol)] = -1;
  }
  return widths;
}

// In value mode only the values can be selected; otherwise the names and types can, and the values
// cannot.
bool StructureCellSelectable(int column) {
  return W().StructureValueMode ? column == W().ValueCol : column != W().ValueCol;
}

// A total of 0 leaves the text empty. The searched part is mentioned only when it is smaller than
// the total: 100 bytes with 64 searched adds "; the first 64 are searched", while 64 of 64 adds
// nothing.
void ShowStructureSize() {
  const std::uint64_t size = W().StructureSize;
  W().SizeText = size == 0 ? std::string()
                           : LanText(120) + " " + std::to_string(size) + (size == 1 ? LanText(31) : LanText(33));
  const std::uint64_t searched = W().SearchedBytes;
  if (size != 0 && searched != 0 && searched < size)
    W().SizeText += "; the first " + std::to_string(searched) + " are searched";
}

// The OK button is focused first, which is all that happens for an empty grid. With elements, row
// 1 becomes current, and in value mode its value cell opens for typing.
void FocusStructureGrid(std::uint8_t /*origin*/) {
  StructureView().focusOK();
  if (!W().HasElements()) return;
  W().CurrentRow = 1;
  if (W().StructureValueMode) StructureView().editValueCell(1);
  else StructureView().refresh();
}

// Places the texts through the column numbers, so callers pass name, type and value in the same
// order in both modes.
void AppendStructureRow(const std::string& name, const std::string& type, const std::string& value) {
  TStructureCells cells;
  cells[at(W().NameCol)] = name;
  cells[at(W().TypeCol)] = type;
  cells[at(W().ValueCol)] = value;
  W().Rows.push_back(std::move(cells));
  if (W().RowCount() == 2) FixStructureGridHeader();
}

void LoadStructureFile(const std::string& name, bool valueMode) {
  TStructureWindowState& w = W();
  w.StructureValueMode = valueMode;
  StructureView().show();
  SetupStructureGrid();
  w.StructureSize = 0;
  w.StructureName = name;
  w.Caption = LanText(447) + " - " + name;
  std::vector<TStructureFileLine> lines;
  // A missing file leaves the window empty, without a message.
  ReadStructureFileLines(StructureFilePath(name), lines);
  // In value mode a gap counts in StructureSize and StructureList but gets no row, as there is no
  // value to type for it. Elements of 4 bytes, a gap of 8 and 4 bytes again give a size of 16,
  // three list entries and two rows, so the two lists must not be indexed alike.
  for (const TStructureFileLine& line : lines) {
    const bool gap = line.Id == kGapTypeId;
    w.StructureSize += line.Size;
    if (valueMode) w.StructureList.push_back({line.Id, static_cast<UIntPtr>(line.Size), !gap && line.Reverse, {}});
    if (valueMode && gap) continue;
    AppendStructureRow(line.Name, typeText(line.Id, line.Reverse, line.Encoding, line.Size), line.Value);
  }
  ShowStructureSize();
  StructureView().refresh();
  FocusStructureGrid(0);
}

void OpenSeveralValues() {
  TStructureWindowState& w = W();
  w.StructureValueMode = true;
  // Remembered from the moment of opening, because the search starts only at OK;
  // StartSeveralValuesSearch puts it back into FirstPass.
  w.ForFirstPass = FirstPass;
  SetupStructureGrid();
  StructureView().show();
  w.Caption = LanText(149);
  w.StructureName = LanText(126);
  // At least one row is shown even for a stored count of 0, and never more than StructureValues is
  // read for. Row i shows entry i - 1.
  const int count = std::clamp<int>(Settings.ValueCount, 1, kMaxSeveralValues);
  for (int i = 1; i <= count; ++i)
    AppendStructureRow(LanText(8) + " " + std::to_string(i), typeText(4, false, 1, 4),
                       Settings.StructureValues[i - 1].str());
  w.StructureSize = 0;
  ShowStructureSize();
  StructureView().refresh();
  FocusStructureGrid(0);
}

void ShowStructureOfEntries(const TStructureLayout& layout) {
  TStructureWindowState& w = W();
  w.StructureValueMode = false;
  SetupStructureGrid();
  w.StructureSize = 0;
  for (const TStructureRow& row : layout.Rows) {
    AppendStructureRow(row.Name, row.Type, row.Value);
    w.StructureSize += row.Size;
  }
  w.Caption = LanText(447);
  w.StructureName = layout.Name;
  // Must come after SetupStructureGrid, which zeroes it, and before ShowStructureSize, which reads
  // it.
  w.SearchedBytes = layout.SearchedBytes;
  StructureView().show();
  ShowStructureSize();
  StructureView().refresh();
  FocusStructureGrid(1);
}

// ---- Grid commands ----

void DeleteStructureRow(int row) {
  TStructureWindowState& w = W();
  if (row < 1 || row > static_cast<int>(w.Rows.size())) return;
  w.Rows.erase(w.Rows.begin() + (row - 1));
  if (w.Rows.empty()) {
    ClearStructureGrid();
    return;
  }
  // The current row keeps its number, so the element that moved up becomes current; after the last
  // one is deleted, the new last one does. With three rows and row 3 deleted, CurrentRow becomes
  // 2.
  w.CurrentRow = std::min<int>(std::max(w.CurrentRow, 1), static_cast<int>(w.Rows.size()));
}

void DeleteElement() {
  TStructureWindowState& w = W();
  if (!w.HasElements() || w.ElementEditorOpen) return;
  const int row = std::clamp<int>(w.CurrentRow, 1, static_cast<int>(w.Rows.size()));
  // The size exists only in the row's type text, so it has to be read before the row is erased.
  // The subtraction below stops at 0 instead of wrapping around.
  const std::uint64_t size = rowType(w.Rows[static_cast<std::size_t>(row - 1)]).Size;
  w.StructureSize = w.StructureSize > size ? w.StructureSize - size : 0;
  DeleteStructureRow(row);
  ShowStructureSize();
  StructureView().refresh();
}

// 38 swaps the current row with the one above, 40 with the one below; any other value, or a move
// past either end, changes nothing. The selection travels with the element.
void MoveStructureRow(std::uint8_t direction) {
  TStructureWindowState& w = W();
  if (!w.HasElements() || w.ElementEditorOpen) return;
  const int r = w.CurrentRow, last = static_cast<int>(w.Rows.size());
  if (r < 1 || r > last) return;
  int to = r;
  if (direction == 38 && r > 1) to = r - 1;
  else if (direction == 40 && r < last) to = r + 1;
  if (to == r) return;
  std::swap(w.Rows[static_cast<std::size_t>(r - 1)], w.Rows[static_cast<std::size_t>(to - 1)]);
  w.CurrentRow = to;
  StructureView().refresh();
}

// Spreads a dash-separated list in the current row's value over the rows from the first one down,
// adding "h" to each piece: "-0A-1F" becomes "0A-1F-" and gives "0Ah" in row 1 and "1Fh" in row 2.
// A value without a dash changes no row, and pieces beyond the last row are dropped.
void SplitValueList() {
  TStructureWindowState& w = W();
  if (!w.HasElements() || w.CurrentRow < 1) return;
  // A copy, since the loop may overwrite the very cell the list came from.
  std::string text = w.Rows[static_cast<std::size_t>(w.CurrentRow - 1)][at(w.ValueCol)];
  if (!text.empty() && text.front() == '-') {
    text.erase(0, 1);
    if (text.empty() || text.back() != '-') text += '-';
  }
  std::size_t row = 0;
  for (std::size_t dash = text.find('-'); dash != std::string::npos; dash = text.find('-')) {
    if (row < w.Rows.size()) w.Rows[row][at(w.ValueCol)] = text.substr(0, dash) + "h";
    ++row;
    text.erase(0, dash + 1);
  }
  StructureView().refresh();
}

// ---- Buttons ----

void StoreStructureWindowSizes(const std::array<int, 3>& widths, int width, int height) {
  const TStructureWindowState& w = W();
  for (int c = 0; c < 3; ++c) {
    const int v = widths[at(c)];
    if (v == -1) continue;
    // Widths are saved by what the column holds, not by its position, so both modes share the name
    // width although their other columns trade places.
    const int entry = c == w.NameCol ? kSizeNameCol : c == w.TypeCol ? kSizeTypeCol : kSizeValueCol;
    // The settings hold 16 bits; a width of 70000 is stored as 65535 rather than wrapping to 4464.
    Settings.WindowSizes[entry] = static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF));
  }
  Settings.WindowSizes[kSizeWidth] = static_cast<std::uint16_t>(std::clamp(width, 0, 0xFFFF));
  Settings.WindowSizes[kSizeHeight] = static_cast<std::uint16_t>(std::clamp(height, 0, 0xFFFF));
}

void StructureOKClick(const std::array<int, 3>& widths, int width, int height, const SearchDrivers& drivers) {
  TStructureWindowState& w = W();
  StoreStructureWindowSizes(widths, width, height);
  if (!w.StructureValueMode) backToSearchDialog();
  if (!w.HasElements()) {
    closeWindow();
    return;
  }
  if (w.StructureValueMode) {
    // The first empty value keeps the window open with its cell in edit, before anything is
    // written to the settings' values.
    for (std::size_t i = 0; i < w.Rows.size(); ++i)
      if (w.Rows[i][at(w.ValueCol)].empty()) {
        w.CurrentRow = static_cast<int>(i) + 1;
        StructureView().editValueCell(w.CurrentRow);
        return;
      }
    if (Settings.SearchMode == 1) {
      const int count = std::min<int>(static_cast<int>(w.Rows.size()), kMaxSeveralValues);
      // Stored before the check because CheckSeveralValues and the search read Settings, not the
      // grid. A refusal therefore leaves the typed values stored.
      for (int i = 0; i < count; ++i) Settings.StructureValues[i].set(w.Rows[at(i)][at(w.ValueCol)]);
      // The pass reads ValueCount values: exactly those just stored.
      Settings.ValueCount = static_cast<std::uint8_t>(count);
      // A value the search cannot take keeps both windows open on its row.
      const TSeveralValuesCheck check = CheckSeveralValues();
      if (!check.Refusal.empty()) {
        ShowMessageForm(LanText(23), check.Refusal, false);
        w.CurrentRow = check.Row;
        StructureView().editValueCell(check.Row);
        return;
      }
      // A note only informs; the search starts after it all the same.
      if (!check.Note.empty()) ShowMessageForm(LanText(23), check.Note, false);
      StartSeveralValuesSearch(drivers);
      return;
    }
  }
  closeWindow();
}

// Sizes are kept on cancel too. In value mode the search dialog closes along with this window, as
// the search it was starting is given up; otherwise the user returns to it.
void StructureCancelClick(const std::array<int, 3>& widths, int width, int height) {
  StoreStructureWindowSizes(widths, width, height);
  closeWindow();
  if (W().StructureValueMode) StructureView().closeSearchDialog();
  else backToSearchDialog();
}

void StructureFormClose() {
  if (W().ElementEditorOpen) ElementEditorCancel();
  if (!W().StructureValueMode) backToSearchDialog();
}

namespace {

using TypeSet = std::array<bool, kBaseTypeCount + 1>;

// The kinds of number a value is read as, whatever types were chosen.
enum class NumberKind { None, Whole, Fraction };

// The base types a value fits alone, whether it fits any, and its kind of
// number (a fraction: its float differs from its whole number).
bool preparedTypes(const std::string& text, TypeSet& types, NumberKind& kind) {
  // PrepareSearchValues leaves its findings in the shared SearchTypes and SearchPatternTable,
  // which are copied out below. On overflow the types stay as the caller passed them and the kind
  // stays None, so the caller gives its general refusal.
  try {
    PrepareSearchValues(0, 0, text, "", false, TypedInputBase());
  } catch (const EOverflow&) {
    return false;
  }
  for (int i = 1; i <= kBaseTypeCount; ++i) types[static_cast<std::size_t>(i)] = SearchTypes[static_cast<std::size_t>(i)];
  const bool fits = SearchPatternTable.PatternCount > 0;
  // Read as every number type reads it, whatever types were chosen.
  TTypeFlags all;
  SetAllTypeFlags(all);
  try {
    ParseValueByType(text, 1, all, TypedInputBase());
  } catch (const EOverflow&) {
  }
  // The float and whole-number readings are compared: 2.0 equals 2 and is whole, 2.5 differs from
  // 2 and is a fraction. A value that is not finite counts as whole.
  const bool whole = !std::isfinite(ParsedDouble[1]) || ParsedDouble[1] == static_cast<double>(ParsedInt[1]);
  kind = !all[8] ? NumberKind::None : whole ? NumberKind::Whole : NumberKind::Fraction;
  if (kind != NumberKind::Fraction) return fits;
  // The parser lets an integer type take a fraction's whole part (2.5 as 2):
  // searched so, "2.5" would find every 2. No integer type holds it.
  bool any = false;
  // Drops the integer types and looks for one that remains. With only integer types chosen, 2.5 is
  // refused here although the parser accepted it.
  for (int i = 1; i <= kBaseTypeCount; ++i) {
    auto& t = types[static_cast<std::size_t>(i)];
    if (TypeKind[i] == kKindInteger) t = false;
    any = any || t;
  }
  return fits && any;
}

}  // namespace

// Works in two rounds: each value must fit some chosen type alone, then all of them must share
// one. It returns at the first failing row, counted from 1, with a refusal; an empty refusal lets
// the search go ahead, with or without a note.
TSeveralValuesCheck CheckSeveralValues() {
  TSeveralValuesCheck check;
  const int count = std::clamp<int>(Settings.ValueCount, 1, kMaxSeveralValues);
  const std::string row = LanTextOr(8, "Value") + " ";
  std::vector<TypeSet> alone(static_cast<std::size_t>(count));
  int whole = -1, fraction = -1;  // the first row of each kind
  for (int i = 0; i < count; ++i) {
    const std::string text = Settings.StructureValues[i].str();
    NumberKind kind = NumberKind::None;
    if (!preparedTypes(text, alone[static_cast<std::size_t>(i)], kind)) {
      check.Row = i + 1;
      check.Refusal = kind == NumberKind::Fraction
                          ? row + std::to_string(i + 1) + ": " + QuotedText(text) +
                                " is not a whole number: no integer type holds it, and no other type chosen for "
                                "the search does. A float type finds it."
                          : SearchValueRefusal(row + std::to_string(i + 1), text);
      return check;
    }
    if (kind == NumberKind::Whole && whole < 0) whole = i;
    if (kind == NumberKind::Fraction && fraction < 0) fraction = i;
  }
  // Every value must fit the one type: the first row after which none is left.
  TypeSet common;
  // Starts with every type and strikes those a row does not fit. If row 1 fits an integer and a
  // float type and row 2 is 2.5, only the float type is left; a row 3 that fits no float type then
  // empties the set and is the row reported.
  common.fill(true);
  for (int i = 0; i < count; ++i) {
    bool any = false;
    for (int t = 1; t <= kBaseTypeCount; ++t) {
      auto& c = common[static_cast<std::size_t>(t)];
      c = c && alone[static_cast<std::size_t>(i)][static_cast<std::size_t>(t)];
      any = any || c;
    }
    if (!any) {
      check.Row = i + 1;
      check.Refusal = row + std::to_string(i + 1) + ": " + QuotedText(Settings.StructureValues[i].str()) +
                      " is of another type than the values above it. Several values are searched as values of "
                      "one type, one after another; no type chosen for the search holds them all.";
      return check;
    }
  }
  // Both hold row indexes from 0, with -1 for none. At this point common still holds a type, so
  // the values can be searched together and a note is enough.
  if (whole >= 0 && fraction >= 0) {
    std::string names;
    for (int t = 1; t <= kBaseTypeCount; ++t)
      if (common[static_cast<std::size_t>(t)]) names += (names.empty() ? "" : ", ") + TypeNames[t];
    check.Note = "The values are of different types: " + QuotedText(Settings.StructureValues[whole].str()) +
                 " is a whole number, " + QuotedText(Settings.StructureValues[fraction].str()) +
                 " is not. Several values are searched as values of one type, one after another, so an integer "
                 "next to a float is not found. Each of these types is searched for all the values: " + names + ".";
  }
  return check;
}

// Both windows close before the pass runs. The values are already in Settings, so nothing is read
// from the grid any more.
void StartSeveralValuesSearch(const SearchDrivers& drivers) {
  closeWindow();
  StructureView().closeSearchDialog();
  FirstPass = W().ForFirstPass;
  RunSeveralValuesPass(drivers);
}

// ---- The element editor ----

namespace {

// Item 3 gives type id 4. An item outside the list, such as the -1 set for a byte block, keeps the
// id the row was opened with, so OK does not change its type.
std::uint8_t editorBase() {
  const int item = ElementEditor.TypeItem;
  if (item == kGapItem) return kGapTypeId;
  if (item >= 0 && item < kGapItem) return static_cast<std::uint8_t>(item + 1);
  return ElementEditor.OpenedBase;  // a type the list does not offer stays
}

}  // namespace

TElementEditorLayout UpdateElementEditor() {
  TElementEditorLayout layout;
  const std::uint8_t base = editorBase();
  if (base == kGapTypeId) {
    layout.SizeShown = true;
    layout.NameReadOnly = true;
    // A gap has neither name nor value, so both are wiped as soon as it is chosen; choosing
    // another type afterwards does not bring them back.
    ElementEditor.Name.clear();
    ElementEditor.Value.clear();
  } else if (base <= kTypeIdCount && TypeSize[base] == 0) {
    // A table size of 0 means the type has no fixed length, so the user has to give the size and
    // encoding.
    layout.SizeShown = layout.EncodingShown = true;
  }
  return layout;
}

// Without add it edits the current row; with add it prepares a new one, filled from the current
// row if copy is set and otherwise with type id 1 and size 1. An empty grid always leads to a new
// element. Value mode and an editor already open are turned away.
void OpenElementEditor(bool add, bool copy) {
  TStructureWindowState& w = W();
  if (w.StructureValueMode || w.ElementEditorOpen) return;
  TElementEditorState& e = ElementEditor;
  e = TElementEditorState{};
  if (!w.HasElements()) {
    w.EditRow = kAppendRow;
    w.OldElementSize = 0;
    e.Caption = LanText(452);
  } else {
    const int current = std::clamp<int>(w.CurrentRow, 1, static_cast<int>(w.Rows.size()));
    // A number beyond the last row is the sign for ElementEditorOK to append instead of
    // overwriting.
    w.EditRow = add ? w.RowCount() + 100 : current;
    std::uint8_t base = 1, encoding = 1;
    std::uint64_t size = 1;
    bool reverse = false;
    if (!add || copy) {
      const TStructureCells& cells = w.Rows[static_cast<std::size_t>(current - 1)];
      e.Name = cells[at(w.NameCol)];
      e.Value = cells[at(w.ValueCol)];
      const TElemTypeInfo info = rowType(cells);
      base = info.IDLocalType;
      size = info.Size;
      reverse = info.Reverse;
      encoding = info.Encoding;
    }
    e.OpenedBase = base;
    e.TypeItem = base == kGapTypeId ? kGapItem : base >= 1 && base <= 12 ? base - 1 : -1;
    e.EncodingItem = encoding >= 1 ? encoding - 1 : 0;
    e.Reverse = reverse;
    e.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxElementEditorSize));
    // The full size, not the one cut to the editor's limit above, because this is what the total
    // must lose when the element is replaced.
    w.OldElementSize = size;
    e.Caption = add ? LanText(452) : LanText(451) + " " + std::to_string(w.EditRow);
  }
  // The grid stays as it is while the editor is open, so its OK writes the
  // element it was opened for.
  w.ElementEditorOpen = true;
  StructureView().showElementEditor();
}

void ElementEditorOK() {
  TStructureWindowState& w = W();
  if (!w.ElementEditorOpen) return;
  TElementEditorState& e = ElementEditor;
  const std::uint8_t base = editorBase();
  const bool gap = base == kGapTypeId;
  const std::uint8_t encoding = static_cast<std::uint8_t>(std::clamp(e.EncodingItem + 1, 1, 255));
  // A type with a fixed length takes it from the table and ignores the size in the editor; only
  // other types use the entered size, up to the limit.
  const std::uint64_t size = base <= kTypeIdCount && TypeSize[base] != 0
                                 ? TypeSize[base]
                                 : std::min<std::uint64_t>(e.Size, kMaxElementEditorSize);
  const std::string type = typeText(base, !gap && e.Reverse, encoding, size);
  if (w.EditRow > static_cast<int>(w.Rows.size())) {
    // An empty row is added first so that new and edited elements are filled by the same code
    // below.
    AppendStructureRow({}, {}, {});
    w.EditRow = static_cast<int>(w.Rows.size());
    w.StructureSize += size;
  } else {
    // Exchanges the old size for the new: a total of 20 with an element going from 4 to 8 bytes
    // becomes 16 + 8 = 24.
    w.StructureSize = (w.StructureSize > w.OldElementSize ? w.StructureSize - w.OldElementSize : 0) + size;
  }
  TStructureCells& cells = w.Rows[static_cast<std::size_t>(w.EditRow - 1)];
  cells[at(w.NameCol)] = gap ? std::string() : e.Name;
  cells[at(w.TypeCol)] = type;
  cells[at(w.ValueCol)] = gap ? std::string() : e.Value;
  w.CurrentRow = w.EditRow;
  ShowStructureSize();
  w.ElementEditorOpen = false;
  StructureView().closeElementEditor();
  StructureView().refresh();
}

// Leaves Rows and StructureSize untouched, since the editor works on its own copy until OK.
void ElementEditorCancel() {
  W().ElementEditorOpen = false;
  StructureView().closeElementEditor();
}
