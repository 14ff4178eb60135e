#pragma once
// The table grid's logic: its cells, kept here so that the logic runs and is
// tested without widgets; the grid widget shows them (TableView). Row 0 is
// the header, row n the n-th visible entry; column 5 is the hidden mark
// column, whose marks live in TableRows. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

// Keys of the grid's key map, as virtual-key codes.
inline constexpr std::uint16_t kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeyEnd = 0x23,
                               kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28,
                               kKeyInsert = 0x2D, kKeyDelete = 0x2E;

// Modifier keys held with a key or a click.
struct TGridShift {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

inline constexpr int kTableColumns = 6;


// The grid's own state beside its rows and marks (TableRows).
extern bool TableGridBusy;       // a rebuild or refresh runs
extern int GridVisibleCount;     // rows shown by the last rebuild
extern std::string GridEditText; // the cell's text when its edit began
extern int GridEditCol;
extern int GridEditRow;
extern bool GridEditReopening;
extern bool RowDragActive;
extern int RowDragAnchor;
// Default row height; -1 in the empty state (no row shown, no current cell).
extern int TableDefaultRowHeight;
// The current column.
extern int TableGridCol;
// The rows the widget has on screen (inclusive). Only these are read at a
// refresh; the widget sets them when it scrolls or resizes. Headless: all.
extern int TableShownFirst;
extern int TableShownLast;
void SetTableShownRows(int first, int last);

// The grid is filled again from the list (visible entries only).
void RebuildTableGrid();
// One row from one entry.
struct TElem;
void FillTableRow(int row, TElem& elem);
// The shown values are read again (the row whose value cell is being edited
// is left alone).
void RefreshTableValues();
// Timer1's tick: a refresh, unless the values refresh only while the main
// window is in front and it is not (mainWindowInFront).
void Timer1Timer(bool mainWindowInFront);
// Enter and leave the empty state.
void ClearTableGrid();
void RestoreTableRowHeight();
// The entry count in the status line; withGroup adds the visible group's count.
// It sets StatusBar2State to 1: the panel shows the count (the main window
// restores it after showing other texts there).
void ShowTableCount(bool withGroup);
extern int StatusBar2State;
// The status text ShowTableCount shows.
std::string TableCountText(bool withGroup);

// Rows a and b exchange their cells (an entry moved).
void SwapTableGridRows(int a, int b);

// Cell (col, row) of the grid, row 0 the header; empty where nothing was set.
const std::string& TableCell(int col, int row);
void SetTableCell(int col, int row, const std::string& text);
// Whether that cell is open in the cell editor.
bool IsTableCellEditing(int col, int row);

// Inline editing. The mask of a column's editor ("" none).
std::string Grid2GetEditMask(int col);
// The editor opens on (col, row) with the cell's text; returns the text the
// editor gets and records the edit (unless GridEditReopening).
std::string Grid2GetEditText(int col, int row, const std::string& text);
// Applies the recorded edit from the cell's current text.
void CommitGridEdit();
// The editor closes: keep puts its text into the cell and commits it; else
// the cell gets its text from when the edit began back.
void EndGridEdit(bool keep);

// A click or cursor move onto (col, row); false refuses the selection.
bool Grid2SelectCell(int col, int row, const TGridShift& shift);
// Marking rows by dragging over the description column. where: -1 above the
// grid, 0 inside it on (col, row), 1 below it.
void Grid2MouseDown(bool ctrl);
void Grid2MouseMove(int where, int col, int row);
void Grid2MouseUp();
// The key map; true when the key was used up (the grid does nothing more).
bool Grid2KeyDown(std::uint16_t key, const TGridShift& shift);
// The address dialog on the current row, or on the marked rows; copies 1:
// the dialog makes copies. Nothing for an empty table.
void OpenAddressDialogCommand(bool marked, int copies);
