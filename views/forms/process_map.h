#pragma once
// The process map: every region of the target in a grid (views/process_map.h
// makes the rows), coloured by system and shared modules; from a region the
// memory editor or a search limited to it, and the list for a spreadsheet.
// Made once at start-up; its size and column widths live in the settings.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "views/process_map.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

class TForm21 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm21(QWidget* parent = nullptr);
  ~TForm21() override;

  QTableWidget* Grid1 = nullptr;
  QMenu* TePopupMenu1 = nullptr;
  QAction* MemoryEditor = nullptr;
  QAction* SearchInThisMemoryBlock1 = nullptr;
  QWidget* TePanel3 = nullptr;
  QPushButton* Excel = nullptr;
  QPushButton* Refresh = nullptr;
  QPushButton* EClose = nullptr;
  // Says why the grid is empty (no process: files mode, or no target).
  QLabel* LEmpty = nullptr;

  // Opens a memory editor at a region's base (set by the main window).
  std::function<void(std::uint64_t)> OpenEditorHook;
  // Hands the grid's spreadsheet to the export (set by the main window).
  std::function<void(const TProcessMapSheet&)> ExportHook;

  // Fills the grid from the target; the row count is always the regions
  // found, so nothing of an earlier fill stays.
  void FillProcessMap();
  void RefreshClick();
  void ExcelClick();
  void ECloseClick();
  void MemoryEditorClick();
  void SearchInThisMemoryBlock1Click();
  void OpenEditorAtRegion();
  void FormActivate();
  void FormCreate();

  // The cells of a grid row (ten), and of the first selected row; empty
  // when there is none.
  std::vector<std::string> RowCells(int row) const;
  int FirstSelectedRow() const;
  // The spreadsheet of what the grid shows now.
  TProcessMapSheet Sheet() const;
  // The column widths from the settings (start-up), and the size and the
  // widths back into them (SaveConfig).
  void ApplyColumnWidths();
  void TakeBackState();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void takeStoredSize();
  void storeSize();
};

extern TForm21* Form21;
