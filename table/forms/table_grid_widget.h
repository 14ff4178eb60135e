#pragma once
// The main window's table grid as a Qt model and view over the cells the
// table logic keeps (table/table_grid.h). The model holds no text of its
// own: it hands out the cells, which the logic fills only for the rows on
// screen. Clicks, drags and keys go to the logic's handlers; the view only
// shows what they decided (current cell, marks, editor).
#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <string>
#include <vector>

#include "table/table_view.h"

class TTableGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TTableGridModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;

  // The rows were made again; the cells of grid rows first..last changed.
  void resetRows();
  void cellsChanged(int first, int last);
  // The cells' text and background colours; marks and the current cell are
  // drawn with the two exchanged.
  void setColours(const QColor& text, const QColor& back);

 private:
  QString m_titles[6];
  QColor m_text, m_back;
};

class TTableGridView;

// The cell editor: the address column's mask, and Enter, Esc and Tab handed
// to the grid's key map instead of the view's own editing keys.
class TTableGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TTableGridDelegate(TTableGridView* view);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  QWidget* openEditor() const { return m_editor; }
  QModelIndex openIndex() const { return m_index; }

 private:
  TTableGridView* m_view;
  mutable QPointer<QWidget> m_editor;
  mutable QPersistentModelIndex m_index;
};

class TTableGridView : public QTableView {
  Q_OBJECT
 public:
  explicit TTableGridView(QWidget* parent = nullptr);

  TTableGridModel* gridModel() const { return m_model; }
  TTableGridDelegate* gridDelegate() const { return m_delegate; }
  // The logic's current cell is shown (no selection handler runs).
  void showCurrentCell();
  // Tells the logic which rows are on screen.
  void noteShownRows();
  // Closes the open editor (keep: its text into the cell first).
  void closeOpenEditor(bool keep);
  bool closingEditor() const { return m_closing; }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  TTableGridModel* m_model;
  TTableGridDelegate* m_delegate;
  bool m_closing = false;
  bool m_syncing = false;
};

// The TableView port over the grid. What belongs to the main window around
// it (the status panel, the Search button, the result panel) comes as
// functions.
class QtTableView : public TableView {
 public:
  struct Window {
    std::function<void(const std::string&)> statusText;
    std::function<void()> focusSearch;
    std::function<void(int)> resizeResultsPanel;
    // The table's forms and commands that live in other windows; each is
    // set by the window that owns it (unset: the headless behaviour).
    std::function<void(int)> openAddressDialog;
    std::function<void()> unfixAddressDialog;
    std::function<bool()> addressDialogFixed;
    std::function<bool()> applyAddressDialogToEntries;
    std::function<void()> setPointerToAll;
    std::function<void()> setPointerToGroup;
    std::function<void()> showSetValueDialog;
    std::function<void()> showSetFilterDialog;
    std::function<void()> openEditorAtElement;
    std::function<void()> searchInBlock;
    std::function<void(int)> prepareSearchFromElement;
    std::function<void()> autoApplyOffsetToAll;
    std::function<void()> autoApplyOffsetToGroup;
    std::function<void()> autoApplyOffsetAndCopy;
    std::function<void()> showGroupTree;
    std::function<void(const std::string&)> setVisibleGroupText;
    std::function<void()> showTableInfoForm;
    std::function<bool(const std::string&)> isDeveloperWord;
    std::function<bool()> takeAuthorFromOptions;
    // The structure window: whether it exists, and showing a structure in it.
    std::function<bool()> canShowStructure;
    std::function<void(const TStructureLayout&)> showStructure;
  };
  QtTableView(TTableGridView* view, Window window);

  TTableGridView* view() const { return m_view; }
  // The windows around the grid set their parts after it is made.
  Window& window() { return m_window; }

  void RowsChanged() override;
  void CellsChanged(int first, int last) override;
  void SetTableRowHeight(int height) override;
  void ShowTableStatus(const std::string& text) override;
  void CloseCellEditor(bool keep) override;
  int TableColumnWidth(int col) override;
  void SetTableColumnWidth(int col, int width) override;
  void ScrollTableTo(int topRow) override;
  void FocusSearchButton() override;
  void ResizeResultsPanel(int delta) override;
  void RepaintTable() override;
  void SwapTableRows(int a, int b) override;
  void OpenAddressDialog(int row) override;
  void UnfixAddressDialog() override;
  bool AddressDialogFixed() override;
  bool ApplyAddressDialogToEntries() override;
  void SetPointerToAll() override;
  void SetPointerToGroup() override;
  void ShowSetValueDialog() override;
  void ShowSetFilterDialog() override;
  void OpenEditorAtElement() override;
  void SearchInBlock() override;
  void PrepareSearchFromElement(int kind) override;
  void ShowStructure(const TStructureLayout& layout) override;
  bool CanShowStructure() override;
  void AutoApplyOffsetToAll() override;
  void AutoApplyOffsetToGroup() override;
  void AutoApplyOffsetAndCopy() override;
  void ShowGroupTree() override;
  void SetVisibleGroupText(const std::string& text) override;
  void ShowTableInfoForm() override;
  bool IsDeveloperWord(const std::string& text) override;
  bool TakeAuthorFromOptions() override;

 // After the grid's font changed: rows as high as the font needs.
  void FitRowHeight();
  // The value column as wide as the widest value text of the entries'
  // types: any 8-byte integer, in decimal or hexadecimal, once the table
  // holds one; a wider width stays.
  void FitValueColumn();
  // The freeze column shows kFreezePausedMark whole while freezing pauses.
  void FitFreezeColumn();

 private:
  QPointer<TTableGridView> m_view;
  Window m_window;
  int m_rowHeight = 0;   // the height the table asked for; 0 before it asked
  int m_baseHeight = 0;  // the grid's own row height until then
  // The value types the value column was last fitted to (FitValueColumn):
  // a changed cell of another type fits it again (an entry edited into a
  // 10-byte float), one of these costs nothing.
  std::vector<bool> m_valueFitTypes;
};
