#pragma once
// The table grid's logic: its keys, clicks and cell editor, kept here so
// that the logic runs and is tested without widgets; the grid widget shows
// the cells (TableView). Row 0 is the header, row n the n-th visible entry;
// column 5 is the hidden mark column, whose marks live in TableRows. The
// rows are filled by table/grid_fill.h. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "table/grid_fill.h"

// Keys of the grid's key map, as virtual-key codes.
inline constexpr std::uint16_t kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeyEnd = 0x23, kKeyHome = 0x24,
                               kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28,
                               kKeyInsert = 0x2D, kKeyDelete = 0x2E;

// Modifier keys held with a key or a click.
struct TGridShift {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// The grid's own state beside its rows and marks (TableRows).
extern std::string GridEditText; // the cell's text when its edit began
extern bool GridEditReopening;
// The user typed into, pasted into or cleared the open cell editor (the
// widget says so): the value cell writes its text even when it came back to
// the text the editor began with. Cleared as an edit begins.
extern bool GridCellEdited;
extern bool RowDragActive;
extern int RowDragAnchor;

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
