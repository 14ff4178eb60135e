/*
 * Turns the entry list into the grid's text cells. A rebuild numbers the visible entries from row
 * 1 and fills every column, while a refresh repeats the same count and replaces just the values.
 * Rows and entries are matched by that count alone, so both walks must skip the same entries.
 * TableGridBusy keeps a refresh from starting inside a rebuild or another refresh, and the
 * shown-row range limits which entries are read from the target.
 */
#include "table/grid_fill.h"

#include <algorithm>
#include <climits>

#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/value_types.h"
#include "scan/scan_ui.h"
#include "table/elem_value.h"
#include "table/entry_list.h"
#include "table/freeze.h"
#include "table/groups.h"
#include "table/table_header.h"
#include "table/table_view.h"

bool TableGridBusy = false;
int GridVisibleCount = 0;
int TableDefaultRowHeight = -1;
int TableGridCol = 1;
int TableShownFirst = 1;
int TableShownLast = INT_MAX;
int StatusBar2State = 0;

namespace {

// The grid's rows, the header included; the marks follow.
void setRowCount(int rows) {
  // Row 0 is the header and row 1 stays even without entries, hence the minimum of 2. Marks of
  // rows that remain are kept and added rows start unmarked.
  rows = std::max(rows, 2);
  TableRows.RowCount = rows;
  ResizeTableCells(rows);
  if (TableRows.Marks.size() != static_cast<std::size_t>(rows)) TableRows.Marks.resize(static_cast<std::size_t>(rows), false);
}

bool rowShown(int row) { return row >= TableShownFirst && row <= TableShownLast; }

}  // namespace

void SetTableShownRows(int first, int last) {
  TableShownFirst = std::max(first, 1);
  TableShownLast = std::max(last, TableShownFirst);
}

void FillTableRow(int row, TElem& elem) {
  // RowCount includes the header, so filling row 5 needs a count of 6.
  if (TableRows.RowCount <= row) setRowCount(row + 1);
  SetTableCell(0, row, EntryFreezeText(elem));
  SetTableCell(1, row, elem.Desc[CurrentLanguageSlot()]);
  bool addressShown = false;
  // Rows off screen are read when they come into view.
  if (rowShown(row))
    SetTableCell(3, row, ReadElemValue(elem, static_cast<std::uint16_t>(std::min(row, 65535)), false, &addressShown));
  else
    SetTableCell(3, row, std::string());
  // The plain address is written unless the read reported the address as shown; an unread row
  // therefore gets it too.
  if (!addressShown) SetTableCell(2, row, TableAddressText(elem.Addr));
  SetTableCell(4, row, EntryTypeText(elem));
}

void RebuildTableGrid() {
  TableGridBusy = true;
  int n = 0;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    ++n;
    // The first visible entry ends the empty state, which also puts the current cell back to row
    // 1, column 1.
    if (TableDefaultRowHeight < 0) RestoreTableRowHeight();
    if (TableRows.RowCount < n + 1) {
      setRowCount(n + 1);
      // A mark left over from an earlier, longer table is not a selection.
      TableRows.Marks[static_cast<std::size_t>(n)] = false;
    }
    FillTableRow(n, e);
  }
  if (n == 0) {
    ClearTableGrid();
  } else if (TableRows.RowCount > n + 1) {
    // Rows are unmarked while they still exist; shrinking first would cut their marks off before
    // UnmarkRow sees them.
    for (int r = n + 1; r < TableRows.RowCount; ++r) UnmarkRow(r);
    setRowCount(n + 1);
  }
  setRowCount(TableRows.RowCount);
  // The current row survives a rebuild if it can: row 10 with 4 entries left becomes row 4.
  if (n > 0) TableRows.Row = std::clamp(TableRows.Row, 1, n);
  GridVisibleCount = n;
  // Copied before RowsChanged, because the widget may set a new range during that call.
  const int shownFirst = TableShownFirst, shownLast = TableShownLast;
  TableViewPort().RowsChanged();
  ShowTableCount(true);
  // Must be cleared before the refresh below, which returns at once while it is set.
  TableGridBusy = false;
  // The widget laid the new rows out and has others on screen now: their values.
  if (TableShownFirst != shownFirst || TableShownLast != shownLast) RefreshTableValues();
}

void RefreshTableValues() {
  if (TableGridBusy) return;
  TableGridBusy = true;
  // An ended process is let go here, so the reads below show the error text.
  if (Settings.TargetObject == 0) IsTargetAlive(false);
  int row = 0;
  int lastRead = 0;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    // Rows above the screen are counted but not read: with 20 to 40 shown, 19 entries are passed
    // over and row 41 ends the loop. The RowCount test stops at entries that have no grid row yet.
    if (++row < TableShownFirst) continue;
    if (row > TableShownLast || row >= TableRows.RowCount) break;
    lastRead = row;
    if (IsTableCellEditing(3, row)) continue;
    // The row goes in as 16 bits; the cap keeps row 70000 from wrapping to 4464.
    SetTableCell(3, row, ReadElemValue(e, static_cast<std::uint16_t>(std::min(row, 65535)), false));
  }
  // If nothing was read, lastRead is still 0, below the smallest possible first row, and no change
  // is announced.
  if (lastRead >= TableShownFirst) TableViewPort().CellsChanged(TableShownFirst, lastRead);
  TableGridBusy = false;
}

void Timer1Timer(bool mainWindowInFront) {
  if (Settings.RefreshTheValues != 0 && !mainWindowInFront) return;
  RefreshTableValues();
}

void ClearTableGrid() {
  // The -1 makes the next rebuild that finds a visible entry call RestoreTableRowHeight.
  TableDefaultRowHeight = -1;
  TableViewPort().SetTableRowHeight(-1);
  // Cleared by hand because setRowCount keeps the marks of remaining rows, and row 1 remains.
  std::fill(TableRows.Marks.begin(), TableRows.Marks.end(), false);
  setRowCount(2);
  ClearTableCellRow(1);
  TableRows.SelectedCount = 0;
}

void RestoreTableRowHeight() {
  TableDefaultRowHeight = Settings.TableRowHeight > 0 ? Settings.TableRowHeight : 16;
  TableViewPort().SetTableRowHeight(TableDefaultRowHeight);
  TableRows.Row = 1;
  TableGridCol = 1;
}

std::string TableCountText(bool withGroup) {
  const std::uint32_t c = ElemCount();
  // The noun follows the total, not the rows shown: 1 takes text 20, 2 to 4 take 19, and the rest,
  // 0 and 22 included, take 18.
  const std::string noun = LanText(c == 1 ? 20 : (c >= 2 && c <= 4) ? 19 : 18);
  std::string text;
  if (withGroup && TTableInfo.VisibleGroup) {
    // The rows shown of all entries, and the group they belong to by name.
    text = LanText(21) + std::to_string(GridVisibleCount) + " / " + std::to_string(c) + noun + " (" + LanText(267) +
           " \"" + Groups.GetName(TTableInfo.VisibleGroup) + "\")";
  } else {
    text = LanText(21) + std::to_string(c) + noun;
  }
  if (text.size() > 255) text.resize(255);
  return text;
}

void ShowTableCount(bool withGroup) {
  TableViewPort().ShowTableStatus(TableCountText(withGroup));
  StatusBar2State = 1;
}

std::string EntryFreezeText(const TElem& e) { return FreezeCellText(e); }
