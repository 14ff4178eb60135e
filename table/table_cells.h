#pragma once
// The table grid's cells: one text per column and row, row 0 the header and
// row n the n-th visible entry. The grid logic (table/table_grid.h) fills
// them; the value access and the freeze engine write the cells of the row
// they are asked about. GUI thread only.
#include <string>

inline constexpr int kTableColumns = 6;

// The cell open in the cell editor.
extern int GridEditCol;
extern int GridEditRow;

// Cell (col, row) of the grid, row 0 the header; empty where nothing was set.
const std::string& TableCell(int col, int row);
void SetTableCell(int col, int row, const std::string& text);
// Whether that cell is open in the cell editor.
bool IsTableCellEditing(int col, int row);
// Rows a and b exchange their cells (an entry moved).
void SwapTableGridRows(int a, int b);

// The cell rows, the header included: rows kept, added empty or dropped.
void ResizeTableCells(int rows);
// Every cell of one row emptied.
void ClearTableCellRow(int row);
