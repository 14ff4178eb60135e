/*
 * Holds the grid's texts in g_cells, one array of strings per row, which grows when a cell past
 * its end is set. Reads outside it give an empty text; writes to a bad column or a negative row
 * are ignored.
 */
#include "table/table_cells.h"

#include <array>
#include <utility>
#include <vector>

#include "table/entry_list.h"
#include "table/table_view.h"

int GridEditCol = -1;
int GridEditRow = -1;

namespace {

std::vector<std::array<std::string, kTableColumns>> g_cells(2);
const std::string kNoText;

}  // namespace

// The reference points into g_cells, so a later call that changes the row count can leave it
// dangling; copy the text to keep it.
const std::string& TableCell(int col, int row) {
  if (col < 0 || col >= kTableColumns || row < 0 || static_cast<std::size_t>(row) >= g_cells.size()) return kNoText;
  return g_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void SetTableCell(int col, int row, const std::string& text) {
  if (col < 0 || col >= kTableColumns || row < 0) return;
  if (static_cast<std::size_t>(row) >= g_cells.size()) g_cells.resize(static_cast<std::size_t>(row) + 1);
  g_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
}

void SwapTableGridRows(int a, int b) {
  const int rows = static_cast<int>(g_cells.size());
  // Row 0 is the header and must stay first, so it takes no part in a swap.
  if (a < 1 || b < 1 || a >= rows || b >= rows) return;
  std::swap(g_cells[static_cast<std::size_t>(a)], g_cells[static_cast<std::size_t>(b)]);
  TableViewPort().SwapTableRows(a, b);
}

bool IsTableCellEditing(int col, int row) {
  return TableRows.Editing && GridEditCol == col && GridEditRow == row;
}

void ResizeTableCells(int rows) { g_cells.resize(static_cast<std::size_t>(rows)); }

void ClearTableCellRow(int row) {
  if (row >= 0 && static_cast<std::size_t>(row) < g_cells.size()) g_cells[static_cast<std::size_t>(row)] = {};
}
