#pragma once
// The structure window and its element editor without widgets: the grid's
// rows and columns, the two modes, the size, the element list of value mode,
// the editor's fields, and every command of the two windows. The Qt forms
// (views/forms/structure_window.h, element_editor.h) only show this state
// and forward their events; a test drives it without a window.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/build_width.h"
#include "views/search_dispatch.h"

struct TStructureLayout;

// One element of a structure in value mode, gaps included, in memory order.
struct TListStructure {
  std::uint32_t id = 0;  // base type id; 24 a gap
  UIntPtr size = 0;
  bool reverse = false;
  std::string name;      // left empty by the loader
};

inline constexpr std::uint8_t kGapTypeId = 24;
// The values a several-values search keeps (TSettings.StructureValues).
inline constexpr int kMaxSeveralValues = 20;
inline constexpr std::size_t kStructureValueChars = 80;
// The editor's size box.
inline constexpr std::uint32_t kMaxElementEditorSize = 1000000;
// An EditRow past every row: the editor's OK appends.
inline constexpr int kAppendRow = 1000;

using TStructureCells = std::array<std::string, 3>;

// What the window's widgets are told; the form installs itself, headless
// it does nothing but remember that it was asked.
class StructureWindowView {
 public:
  virtual ~StructureWindowView() = default;
  virtual void show() { Shown = true; }
  virtual void close() { Shown = false; }
  // The state changed: show it again.
  virtual void refresh() {}
  // Select the value cell of a row and open its editor (value mode).
  virtual void editValueCell(int /*row*/) {}
  virtual void focusOK() {}
  virtual void showSearchDialog() { SearchDialogShown = true; }
  virtual void closeSearchDialog() { SearchDialogShown = false; }
  // The search dialog is open (not yet closed by its search or by the user).
  virtual bool searchDialogOpen() { return SearchDialogShown; }
  // The element editor's window.
  virtual void showElementEditor() { EditorShown = true; }
  virtual void closeElementEditor() { EditorShown = false; }
  bool Shown = false, SearchDialogShown = false, EditorShown = false;
};
StructureWindowView& StructureView();
// nullptr puts the headless view back; returns the view it replaced.
StructureWindowView* InstallStructureView(StructureWindowView* view);
// Whether a real window is installed (the several-values kind needs one).
bool StructureWindowBuilt();

// ---- The structure window's state (one window exists) ----
struct TStructureWindowState {
  bool StructureValueMode = false;
  // The value window's pass: a new search (FirstPass when it opened) or a
  // further pass, whatever search dialog is opened while it waits.
  bool ForFirstPass = false;
  int NameCol = 0, TypeCol = 1, ValueCol = 2;
  // Held wide: a file's sizes never wrap the sum.
  std::uint64_t StructureSize = 0;
  std::vector<TListStructure> StructureList;
  // Grid rows 1..n are Rows[0..n-1]; row 0 is the header.
  std::vector<TStructureCells> Rows;
  TStructureCells Header;
  int CurrentRow = 0;  // the selected row, 0 none
  std::string Caption, StructureName, SizeText;
  // The first bytes of the structure that the search dialog searches; 0: all.
  std::uint64_t SearchedBytes = 0;
  int EditRow = 0;
  std::uint64_t OldElementSize = 0;
  bool ElementEditorOpen = false;

  int RowCount() const { return static_cast<int>(Rows.size()) + 1; }
  bool HasElements() const { return !Rows.empty(); }
  // The header row is shown once there is an element row.
  bool HeaderShown() const { return !Rows.empty(); }
};
extern TStructureWindowState StructureWindow;

// Grid operations that every filler of the window calls.
void SetupStructureGrid();
void ClearStructureGrid();
void FixStructureGridHeader();
void ShowStructureSize();
void FocusStructureGrid(std::uint8_t origin);
void FreeStructureList(std::vector<TListStructure>& head);
// The column widths of the mode, by column (-1 hidden); the name column's
// width is the caller's (set once at start-up).
std::array<int, 3> StructureColumnWidths();
// Which grid columns the user may select in the current mode.
bool StructureCellSelectable(int column);

// A row appended the way every filler does it: the row count rises by one,
// FixStructureGridHeader when it just became 2.
void AppendStructureRow(const std::string& name, const std::string& type, const std::string& value);

// The fillers.
void LoadStructureFile(const std::string& name, bool valueMode);
void OpenSeveralValues();
// The table's structure, in edit mode (built by StructureOfEntries).
void ShowStructureOfEntries(const TStructureLayout& layout);

// ---- Grid commands ----
void DeleteElement();
void DeleteStructureRow(int row);
// 38 up, 40 down (the arrow keys' codes).
void MoveStructureRow(std::uint8_t direction);
// The G button: a "a-b-c-" list in the current row's value cell goes into
// the value cells of rows 1, 2, ... with "h" appended.
void SplitValueList();

// ---- Buttons ----
// Stores the sizes the window has (widths of its columns by role, -1 for a
// hidden one, and the window's own).
void StoreStructureWindowSizes(const std::array<int, 3>& columnWidths, int width, int height);
// OK: returns to the search dialog (edit mode), opens the first empty value
// cell, or stores the values and runs the pass.
void StructureOKClick(const std::array<int, 3>& columnWidths, int width, int height,
                      const SearchDrivers& drivers = BuiltSearchDrivers());
void StructureCancelClick(const std::array<int, 3>& columnWidths, int width, int height);
// Any closing of the window (the buttons' too).
void StructureFormClose();
// The values of a several-values search (Settings.StructureValues, as many as
// Settings.ValueCount) read before the pass: each must fit a type chosen
// for the search, and one type must hold them all, since every value is
// searched as that one type. Refusal names the row (Row, from 1); Note,
// when the values are of different kinds (an integer and a fraction, say),
// says which one type the search takes them all as.
struct TSeveralValuesCheck {
  std::string Refusal, Note;
  int Row = 0;
};
TSeveralValuesCheck CheckSeveralValues();
// The several-values pass the window was opened for: exact first pass on a
// first pass or right after a snapshot, else the exact sieve over the
// stored results.
void StartSeveralValuesSearch(const SearchDrivers& drivers = BuiltSearchDrivers());

// ---- The element editor ----
struct TElementEditorState {
  std::string Name, Value;  // Value: carried through unchanged
  int TypeItem = 0;         // 0..11 type ids 1..12, 12 the gap; -1 none
  int EncodingItem = 0;     // encoding number - 1
  bool Reverse = false;
  std::uint32_t Size = 1;
  std::string Caption;
  std::uint8_t OpenedBase = 1;  // the element's base type when opened
};
extern TElementEditorState ElementEditor;

struct TElementEditorLayout {
  bool SizeShown = false, EncodingShown = false, NameReadOnly = false;
};
// The visibility rules of the chosen type; the gap item empties the name
// and the carried value.
TElementEditorLayout UpdateElementEditor();
// Add false: Edit; Add true, Copy false: Add; both true: Copy. Does nothing
// in value mode or while the editor is open.
void OpenElementEditor(bool add, bool copy);
// The editor's OK: writes the row it was opened for, or appends.
void ElementEditorOK();
void ElementEditorCancel();
