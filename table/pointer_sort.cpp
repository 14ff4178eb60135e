#include "table/pointer_sort.h"

#include <algorithm>

#include "core/pass_gate.h"
#include "core/text_util.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"

bool ReadPointerRows(std::vector<TElemP>& gridRows) {
  gridRows.clear();
  ResultsGrid& grid = CurrentResultsGrid();
  const std::uint32_t count = grid.rowCount();
  for (std::uint32_t r = 1; r < count; ++r) {
    ResultRowTexts t = grid.rowTexts(r);
    if (PointerWord.empty() || t.Type.rfind(PointerWord, 0) != 0) return false;
    TElemTypeInfo parsed;
    ParseTypeText(t.Type, parsed, false);
    if (!parsed.IsPointer || parsed.PointerLevel == 0) return false;
    TElemP p;
    p.PointerLevel = parsed.PointerLevel;
    p.Offset = parsed.Offset;
    p.SAddr = std::move(t.Address);
    p.SType = std::move(t.Type);
    p.SFile = TrimBlanks(t.Name);
    p.Name = std::move(t.Name);
    gridRows.push_back(std::move(p));
  }
  return true;
}

void CollectPointerRows(std::uint8_t level, const std::vector<TElemP>& gridRows, TPointerRows& rows) {
  for (const TElemP& p : gridRows)
    if (p.PointerLevel == level) rows.push_back({p});
}

namespace {

// a before b: the first offset in which they differ is lower in a.
bool offsetsBefore(const TElemP& a, const TElemP& b) {
  const int n = std::min<int>(a.PointerLevel, 6);
  for (int i = 0; i < n; ++i)
    if (a.Offset[i] != b.Offset[i]) return a.Offset[i] < b.Offset[i];
  return false;
}

}  // namespace

void SortPointerRows(TPointerRows& rows) {
  // Runs of one chain length and one module, as they lie in the list.
  for (auto first = rows.begin(); first != rows.end();) {
    auto last = first + 1;
    while (last != rows.end() && last->item.PointerLevel == first->item.PointerLevel &&
           last->item.SFile == first->item.SFile)
      ++last;
    std::stable_sort(first, last,
                     [](const TListElemP& a, const TListElemP& b) { return offsetsBefore(a.item, b.item); });
    first = last;
  }
}

void SortPointersByOffset() {
  if (FoundCount == 0 || LastWasDump) return;
  std::vector<TElemP> gridRows;
  if (!ReadPointerRows(gridRows)) return;
  TPointerRows rows;
  rows.reserve(gridRows.size());
  // Chains of one level first, then two, ...; a search makes at most five,
  // but a row of six would otherwise be lost when the rows are written back.
  for (std::uint8_t level = 1; level <= 6; ++level) CollectPointerRows(level, gridRows, rows);
  SortPointerRows(rows);
  ResultsGrid& grid = CurrentResultsGrid();
  std::uint32_t r = 1;
  for (const TListElemP& n : rows) grid.setRowTexts(r++, {n.item.Name, n.item.SAddr, n.item.SType});
  grid.repaint();
}
