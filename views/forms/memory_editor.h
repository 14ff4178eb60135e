#pragma once
// The memory editor TForm14: a non-modal window per opening (several may be
// open) showing the target's memory, or a target file's bytes, as a grid of
// addresses, values one byte apart and the bytes as text; the current cell in
// a type of its own; a moving panel over the results, the table, the memory
// blocks or an address. Its state and commands are TMemoryEditor
// (views/memory_editor_logic.h); this window shows them.
#include <QWidget>
#include <cstdint>
#include <memory>

#include "views/forms/memory_editor_grid.h"
#include "views/memory_editor_logic.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QTimer;
class QToolButton;
class TMemoryEditorModel;

class TForm14 : public QWidget, public TMemoryEditorGridOwner {
  Q_OBJECT
 public:
  explicit TForm14(QWidget* parent = nullptr);
  ~TForm14() override;

  TMemoryEditor& editor() override { return m_ed; }
  QWidget* GridWindow() override { return this; }
  TMemoryEditorGrid* Grid1 = nullptr;
  TMemoryEditorModel* Model = nullptr;
  QScrollBar* ScrollBar1 = nullptr;
  QCheckBox *HexBoxView = nullptr, *HexBoxEdit = nullptr;
  QSpinBox *RefreshTime = nullptr, *NumberOfValueColumns = nullptr;
  QComboBox *TypeBox = nullptr, *EncodingBox = nullptr;
  QSpinBox* VSize = nullptr;
  QCheckBox* ReverseBox = nullptr;
  QComboBox *CurTypeBox = nullptr, *CurEncodingBox = nullptr;
  QSpinBox* CurVSize = nullptr;
  QCheckBox* CurReverseBox = nullptr;
  QLineEdit *EValue = nullptr, *Eaddress = nullptr;
  QComboBox* MovingBox = nullptr;
  QPushButton *First = nullptr, *Previous = nullptr, *Next = nullptr, *Last = nullptr;
  QLineEdit *Total = nullptr, *Vsize3 = nullptr;
  QSpinBox* Current = nullptr;
  QLineEdit *address = nullptr, *sum = nullptr;
  QPushButton *OK = nullptr, *Excel = nullptr;
  QTimer* Timer1 = nullptr;
  QMenu* TePopupMenu1 = nullptr;

  // Configures the window and shows it; mode 0 results, 1 table, 2 blocks.
  void SetupMemoryEditor(int mode);
  void RefreshEditor(int acol, int arow);
  void RefreshStatus(int acol, int arow);
  void ChangeMoving(int ref);
  void DoMoving(int where, std::uint64_t whereAddr);
  void goAlignColumns();
  void SetArea();
  void CopyTheArea();
  void InsertTheArea();
  void AddToTheTable();
  void goSaveThisPointer();
  void SetCurrent();
  void SetAddr();
  // The address typed into the current cell's Address box: the view starts
  // there and the cell there becomes the current one.
  void SetCellAddr();
  void SetSum();
  // Writes the grid's texts as a new spreadsheet file in folder (the work
  // folder when empty), says where and opens it; the file's path, or "" (and
  // a message) when it cannot be written.
  std::string GoInExcelEditor(const std::string& folder = std::string());

  // --- what the grid passes on
  void BeginCellEdit(int col, int row) override;
  void CommitCellEdit(int col, int row, const QString& text) override;
  void CancelCellEdit(bool focusOk) override;
  bool GridKey(int key, Qt::KeyboardModifiers mods) override;
  void GridSelectionDragged(int startCol, int startRow, int acol, int arow) override;
  void GridCurrentChanged(int col, int row) override;
  void GridResized() override;
  void GridLeft() override;
  // The mouse wheel over the grid: rows stepped as the scroll bar steps
  // them, one per notch (a negative count moves up).
  void GridWheelRows(int rows) override;
  // Reads the grid's selection into the editor.
  void TakeSelection();
  // The editor's selection and current cell into the grid.
  void ShowSelection();
  int RowHeight() const { return m_rowHeight; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The columns fitted to the font and the target; the window widened (within
  // the screen) until every column shows.
  void fitColumns();
  // The value columns as wide as the widest value the cell view shows now;
  // anew: from the widths kept in the settings (a new view), else only wider.
  void fitValueColumns(bool anew);
  // The cell view changed its kind of value: the columns fit it anew.
  void viewChanged();
  // mayNarrow: back to the user's width when the columns need less (a view
  // change); else only wider (a showing).
  void fitWindowToColumns(bool mayNarrow);
  void buildControls();
  void typeChanged();
  void curTypeChanged();
  void numberOfValueColumnsChange();
  void refreshTimeChange();
  void applyTimer();
  void setRowHeight(int h);
  void rowStep(int action);
  void storeSettings();
  // Ends an open cell edit without writing, before the view moves.
  void dropCellEdit();

  TMemoryEditor m_ed;
  bool m_already = true;  // no refresh while being made or refreshing
  bool m_closing = false;
  int m_rowHeight = 16;
  int m_prevScroll = 0;
  // The columns being fitted by the window itself, not sized by the user.
  bool m_fitting = false;
  // The user sized a value column since the view changed: its width stays.
  bool m_userSized = false;
  // The window's width as the user (or the settings) gave it, and the width
  // it last gave itself for its columns (-1: none since the user's).
  int m_ownWidth = 0;
  int m_fittedWidth = -1;
  // The controls beside the grid: 300 pixels at the default font, wider at
  // a larger one.
  QWidget* m_sidePanel = nullptr;
  void fitSidePanel();
  QWidget *m_countPanel = nullptr, *m_addressPanel = nullptr;
  QLabel *m_lSize3 = nullptr, *m_lEncoding = nullptr, *m_lSize = nullptr, *m_lReverse = nullptr;
  QLabel *m_lEncoding2 = nullptr, *m_lSize2 = nullptr, *m_lReverse2 = nullptr, *m_lRefresh = nullptr;
};

// The editor made last; nullptr when it closed.
extern TForm14* Form14;

// The launchers. At the result grid's selected result (moving mode 0), at
// the table grid's selected entry (mode 1), at the first memory block (mode
// 2; the process box's and the files menus' items), at a region's base (the
// process map, mode 2). Each opens a new window; nullptr when it did not.
TForm14* OpenEditorAtResult();
TForm14* OpenEditorAtElement();
TForm14* OpenEditorAtFirstBlock();
TForm14* OpenEditorAtRegion(std::uint64_t address);
