#include "table/table_grid.h"

#include <array>
#include <vector>

#include "table/table_view.h"

namespace {
std::vector<std::array<std::string, 6>> g_cells;
const std::string kNoText;
}  // namespace

void RebuildTableGrid() { TableViewPort().RebuildTableGrid(); }
void RefreshTableValues() {}
void ShowTableCount(bool withGroup) { TableViewPort().ShowTableCount(withGroup ? 1 : 0); }

const std::string& TableCell(int col, int row) {
  if (col < 0 || col >= 6 || row < 0 || static_cast<std::size_t>(row) >= g_cells.size()) return kNoText;
  return g_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void SetTableCell(int col, int row, const std::string& text) {
  if (col < 0 || col >= 6 || row < 0) return;
  if (static_cast<std::size_t>(row) >= g_cells.size()) g_cells.resize(static_cast<std::size_t>(row) + 1);
  g_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
}

bool IsTableCellEditing(int, int) { return false; }
