#pragma once
// What the table logic needs of the table's grid and forms, which are built
// over this library. The base class is the headless side: a table without a
// grid (nothing is shown).
#include <string>

class TableView {
 public:
  virtual ~TableView() = default;

  // The grid shows the visible entries again from the list.
  virtual void RebuildTableGrid() {}
  // The entry count in the status line (withGroup: with the visible group's count).
  virtual void ShowTableCount(int /*withGroup*/) {}
  // The grid leaves its empty state.
  virtual void RestoreTableRowHeight() {}
  // Rows a and b of the grid exchanged all their cells.
  virtual void SwapTableRows(int /*a*/, int /*b*/) {}
  // The marks changed; the grid repaints.
  virtual void RepaintTable() {}
  // The address dialog on a grid row, and its release before entries go.
  virtual void OpenAddressDialog(int /*row*/) {}
  virtual void UnfixAddressDialog() {}
  // The main window's group tree emptied, and its visible-group box text.
  virtual void ClearGroupTree() {}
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
// nullptr puts the headless side back. The side must outlive its use.
void InstallTableView(TableView* view);
