#pragma once
// The table grid's logic: its cells, kept here so that the logic runs and is
// tested without widgets; the grid widget shows them (TableView).
// GUI thread only.
#include <string>

// The grid is filled again from the list (visible entries only).
void RebuildTableGrid();
// The shown values are read again.
void RefreshTableValues();
// The entry count in the status line; withGroup adds the visible group's count.
void ShowTableCount(bool withGroup);

// Cell (col, row) of the grid, row 0 the header; empty where nothing was set.
const std::string& TableCell(int col, int row);
void SetTableCell(int col, int row, const std::string& text);
// Whether that cell is open in the cell editor.
bool IsTableCellEditing(int col, int row);
