#pragma once
// The memory editor's grid: a table model over the texts of TMemoryEditor
// (one change per refresh for the whole visible range), a view that never
// scrolls vertically (the editor's own scroll bar steps rows) and passes its
// keys and mouse drags to the editor window, and a delegate for in-place edits.
#include <QAbstractTableModel>
#include <cstdint>
#include <QStyledItemDelegate>
#include <QTableView>

class TMemoryEditor;

// The window the grid works for (the memory editor, TForm14): it holds the
// texts and takes what the grid passes on, the edits, keys, drags and wheel.
class TMemoryEditorGridOwner {
 public:
  virtual QWidget* GridWindow() = 0;
  virtual TMemoryEditor& editor() = 0;
  virtual void BeginCellEdit(int col, int row) = 0;
  virtual void CommitCellEdit(int col, int row, const QString& text) = 0;
  virtual void CancelCellEdit(bool focusOk) = 0;
  // The grid's key map; true when the key was swallowed.
  virtual bool GridKey(int key, Qt::KeyboardModifiers mods) = 0;
  virtual void GridSelectionDragged(int startCol, int startRow, int acol, int arow) = 0;
  virtual void GridCurrentChanged(int col, int row) = 0;
  virtual void GridResized() = 0;
  virtual void GridLeft() = 0;
  virtual void GridWheelRows(int rows) = 0;

 protected:
  ~TMemoryEditorGridOwner() = default;
};

class TMemoryEditorModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TMemoryEditorModel(TMemoryEditor& editor, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The editor's texts changed: a reset when the columns changed, rows added
  // or removed at the bottom when their count did, then one change over every
  // cell.
  void refresh();
  // The text column's bytes as shown (Latin-1, control bytes as a dot).
  static QString shownText(const std::string& bytes);

 private:
  TMemoryEditor& m_editor;
  int m_rows = 0, m_cols = 0;
  std::uint64_t m_headerVersion = 0;
};

class TMemoryEditorDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TMemoryEditorDelegate(TMemoryEditorGridOwner* form);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TMemoryEditorGridOwner* m_form;
};

class TMemoryEditorGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TMemoryEditorGrid(TMemoryEditorGridOwner* form);
  // The cell editor open now, if any.
  bool editing() const { return state() == QAbstractItemView::EditingState; }
  // Closes the cell editor open at index without committing its text.
  void dropEditor(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  TMemoryEditorGridOwner* m_form;
  bool m_dragging = false;
  int m_startCol = 0, m_startRow = 0;
  int m_wheelRest = 0;  // eighths of a degree not yet stepped
};
