#pragma once
// The table grid's rows filled from the entries: the rows rebuilt, the
// shown values read again, the empty state and the entry count. The cells
// are in table/table_cells.h; the grid's keys, clicks and cell editor in
// table/table_grid.h. GUI thread only.
#include <string>

#include "table/table_cells.h"

// The grid's own state beside its rows and marks (TableRows).
extern bool TableGridBusy;       // a rebuild or refresh runs
extern int GridVisibleCount;     // rows shown by the last rebuild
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
// The freeze cell of an entry as the grid shows it (its type cell:
// EntryTypeText, table/entry_list.h).
std::string EntryFreezeText(const TElem& e);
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
