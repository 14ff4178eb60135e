#pragma once
// What the table logic needs of the table's grid and forms, which are built
// over this library. The base class is the headless side: a table without a
// grid (nothing is shown).
#include <string>

struct TStructureLayout;

class TableView {
 public:
  virtual ~TableView() = default;

  // The grid widget over the cells of table/table_grid.h: the rows were
  // made again (count or order), or the cells of rows first..last changed.
  virtual void RowsChanged() {}
  virtual void CellsChanged(int /*first*/, int /*last*/) {}
  // The default row height (-1: rows collapse, the empty state).
  virtual void SetTableRowHeight(int /*height*/) {}
  // The text of the table's status panel.
  virtual void ShowTableStatus(const std::string& /*text*/) {}
  // The open cell editor closes; keep: its text goes into the cell first
  // (SetTableCell), else it is dropped.
  virtual void CloseCellEditor(bool /*keep*/) {}
  // The grid's columns (pixels) and its top row on screen.
  virtual int TableColumnWidth(int /*col*/) { return 64; }
  virtual void SetTableColumnWidth(int /*col*/, int /*width*/) {}
  virtual void ScrollTableTo(int /*topRow*/) {}
  // The main window around the grid: focus to the Search button; the result
  // panel beside the grid wider by delta pixels (negative: narrower).
  virtual void FocusSearchButton() {}
  virtual void ResizeResultsPanel(int /*delta*/) {}
  // Rows a and b of the grid exchanged all their cells.
  virtual void SwapTableRows(int /*a*/, int /*b*/) {}
  // The marks changed; the grid repaints.
  virtual void RepaintTable() {}
  // The address dialog on a grid row (-1: the marked rows), and its release
  // before entries go or the table is replaced (the dialog closes with
  // nothing applied). While it is fixed on screen, a move to another row
  // first applies it to the entries it edits; false: a box does not parse,
  // nothing was applied, and the grid stays on its row.
  virtual void OpenAddressDialog(int /*row*/) {}
  virtual void UnfixAddressDialog() {}
  virtual bool AddressDialogFixed() { return false; }
  virtual bool ApplyAddressDialogToEntries() { return true; }
  // Commands of the grid's keys that other windows carry out; headless
  // they do nothing.
  virtual void SetPointerToAll() {}
  virtual void SetPointerToGroup() {}
  virtual void ShowSetValueDialog() {}
  virtual void ShowSetFilterDialog() {}
  virtual void OpenEditorAtElement() {}
  // The current entry becomes the saving pointer; needs no window.
  virtual void SaveThisPointer();
  virtual void SearchInBlock() {}
  // kind 9: pointers to the entry, 10: pointers to its memory block's start.
  virtual void PrepareSearchFromElement(int /*kind*/) {}
  // The structure window in its edit mode, filled with a structure built
  // from entries. Without that window the user is told that this search
  // is not available.
  virtual void ShowStructure(const TStructureLayout& layout);
  // Whether there is a structure window to show one in: without it the
  // command refuses before it changes anything.
  virtual bool CanShowStructure() { return false; }
  virtual void AutoApplyOffsetToAll() {}
  virtual void AutoApplyOffsetToGroup() {}
  virtual void AutoApplyOffsetAndCopy() {}
  // The group tree's nodes (table/group_tree.h) changed: the panel shows them again.
  virtual void ShowGroupTree() {}
  virtual void SetVisibleGroupText(const std::string& /*text*/) {}
  // The table properties window.
  virtual void ShowTableInfoForm() {}
  // The options' comment text is the developer word (it never becomes a comment).
  virtual bool IsDeveloperWord(const std::string& /*text*/) { return false; }
  // Developer mode with the options' SetTableInfo ticked: a table read from a
  // file takes the author facts of the options.
  virtual bool TakeAuthorFromOptions() { return false; }
};

// The installed side; the headless one until the GUI installs its own.
TableView& TableViewPort();
// nullptr puts the headless side back; returns the side it replaced
// (nullptr: the headless one). The side must outlive its use.
TableView* InstallTableView(TableView* view);
