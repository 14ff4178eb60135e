/*
 * Holds the table's shared state and maps between the entry list and grid rows. A row number is
 * not stored with an entry: it is found by walking ElemList and counting the visible ones, so it
 * shifts when the list or the visible group changes. Marks are kept by row number, not by entry,
 * and changes go through MarkRow and UnmarkRow, which keep SelectedCount in step. The bulk
 * commands build on these two and repaint once at the end.
 */
#include "table/entry_list.h"

#include <algorithm>

#include "table/table_header.h"
#include "table/table_view.h"

TElemList ElemList;
std::uint32_t ElemNumber = 0;
bool AutoRefresh = false;
std::uint32_t FrozenCount = 0;
bool AnyFrozen = false;
tOffset NewElemOffsets{};
tOffsetHex NewElemOffsetHex{};
int AddressDialogCopies = 0;
TTableRows TableRows;

std::uint32_t ElemCount() { return static_cast<std::uint32_t>(ElemList.size()); }
TElem* FirstElem() { return ElemList.empty() ? nullptr : &ElemList.front()->item; }
TElem* LastElem() { return ElemList.empty() ? nullptr : &ElemList.back()->item; }

// Only grows: after a shorter value Buf keeps its length, so Buf.size() can exceed Size. Growing
// may move the bytes, so take data() afterwards.
void EnsureElemBuffer(TElem& elem, std::size_t n) {
  n = std::max(n, kMinElemBuffer);
  if (elem.Buf.size() < n) elem.Buf.resize(n, 0);
}

std::string EntryTypeText(const TElem& e) {
  return TypeDescription(e.Offset, e.IDtype, e.Encoding, e.Size, 1, false, 0);
}

bool IsElemVisible(const TElem& elem) {
  return TTableInfo.VisibleGroup == nullptr || Groups.BelongsToGroup(elem.Group, TTableInfo.VisibleGroup);
}

int VisibleCount() {
  int n = 0;
  for (const auto& node : ElemList)
    if (IsElemVisible(node->item)) ++n;
  return n;
}

// A hidden entry is still found, but with row 0. With entries A, B (hidden) and C, C gives row 2.
TElem* FindElemBySerial(std::uint64_t serial, int& row) {
  row = 0;
  int visible = 0;
  for (auto& node : ElemList) {
    const bool shown = IsElemVisible(node->item);
    if (shown) ++visible;
    if (node->item.Serial.value() == serial) {
      row = shown ? visible : 0;
      return &node->item;
    }
  }
  return nullptr;
}

TElem* FindVisibleElement(int row) {
  if (row < 1) return nullptr;
  int n = 0;
  // n advances for visible entries only, as the && skips the increment for hidden ones.
  for (const auto& node : ElemList)
    if (IsElemVisible(node->item) && ++n == row) return &node->item;
  return nullptr;
}

bool RowInScope(int row, int first, int last) {
  if (first < 1) return IsRowMarked(row);
  return row >= first && row <= last;
}

void MarkRow(int row) {
  if (row < 1) return;
  // Index 0 is the header's, so row 5 needs six marks.
  if (TableRows.Marks.size() <= static_cast<std::size_t>(row)) TableRows.Marks.resize(static_cast<std::size_t>(row) + 1, false);
  if (!TableRows.Marks[static_cast<std::size_t>(row)]) {
    TableRows.Marks[static_cast<std::size_t>(row)] = true;
    ++TableRows.SelectedCount;
  }
}

void UnmarkRow(int row) {
  if (!IsRowMarked(row)) return;
  TableRows.Marks[static_cast<std::size_t>(row)] = false;
  if (TableRows.SelectedCount > 0) --TableRows.SelectedCount;
}

void ToggleRowMark(int row, bool keepLast) {
  if (!IsRowMarked(row)) {
    // With keepLast, the only marked row stays marked.
    MarkRow(row);
  } else if (!(keepLast && TableRows.SelectedCount <= 1)) {
    UnmarkRow(row);
  }
}

void MarkCurrentRow() { MarkRow(TableRows.Row); }

bool IsRowMarked(int row) {
  return row >= 1 && static_cast<std::size_t>(row) < TableRows.Marks.size() && TableRows.Marks[static_cast<std::size_t>(row)];
}

// A marked current row stays; else the lowest marked row becomes current, and with no marks the
// current row gets one.
void EnsureSelection() {
  if (ElemList.empty() || IsRowMarked(TableRows.Row)) return;
  for (int r = 1; r < TableRows.RowCount; ++r) {
    if (IsRowMarked(r)) {
      TableRows.Row = r;
      return;
    }
  }
  MarkCurrentRow();
}

void SelectAllRows() {
  if (ElemList.empty()) return;
  for (int r = 1; r < TableRows.RowCount; ++r) MarkRow(r);
  TableViewPort().RepaintTable();
}

void UnselectAllRows() {
  if (ElemList.empty() || TableRows.SelectedCount <= 0) return;
  for (int r = 1; r < TableRows.RowCount; ++r) UnmarkRow(r);
  TableViewPort().RepaintTable();
}

void InvertRowMarks() {
  if (ElemList.empty()) return;
  for (int r = 1; r < TableRows.RowCount; ++r) ToggleRowMark(r, false);
  // Inverting a fully marked table clears every mark; this marks the current row again.
  EnsureSelection();
  TableViewPort().RepaintTable();
}

// Adds to the existing marks; hidden entries are skipped before counting, as they have no row.
void SelectGroupRows(GroupElem group) {
  int row = 0;
  for (const auto& node : ElemList) {
    if (!IsElemVisible(node->item)) continue;
    ++row;
    if (node->item.Group == group) MarkRow(row);
  }
  TableViewPort().RepaintTable();
}

void SelectCurrentGroup() {
  if (const TElem* e = FindVisibleElement(TableRows.Row)) SelectGroupRows(e->Group);
}

// Matches this exact group, in hidden entries too.
void UngroupEntries(GroupElem group) {
  for (auto& node : ElemList)
    if (node->item.Group == group) node->item.Group = nullptr;
}
