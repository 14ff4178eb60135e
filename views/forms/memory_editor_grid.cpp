#include "views/forms/memory_editor_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cstdlib>

#include "core/target_state.h"
#include "views/memory_editor_logic.h"

// ---------------------------------------------------------------- model

TMemoryEditorModel::TMemoryEditorModel(TMemoryEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), m_editor(editor) {
  m_rows = m_editor.CountLinesInEditor;
  m_cols = m_editor.ColCount();
  m_headerVersion = m_editor.HeaderVersion();
}

int TMemoryEditorModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int TMemoryEditorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_cols; }

QString TMemoryEditorModel::shownText(const std::string& bytes) {
  QString s(static_cast<int>(bytes.size()), QChar(' '));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Control characters would draw as nothing or boxes.
    s[static_cast<int>(i)] = b < 32 || (b >= 0x7F && b < 0xA0) ? QChar(0xB7) : QChar(b);
  }
  return s;
}

QVariant TMemoryEditorModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const int c = index.column(), r = index.row() + 1;
  if (c >= m_editor.ColCount() || r > m_editor.CountLinesInEditor) return {};
  const std::string& text = m_editor.Cell(c, r);
  if (c == m_editor.N + 1) return shownText(text);
  if (role == Qt::EditRole) {
    // An edit starts from the number as the cell reads it back.
    const std::string edit = m_editor.CellEditText(c, r);
    return QString::fromUtf8(edit.data(), static_cast<int>(edit.size()));
  }
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QVariant TMemoryEditorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= m_editor.ColCount()) return {};
  return QString::fromStdString(m_editor.Cell(section, 0));
}

Qt::ItemFlags TMemoryEditorModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void TMemoryEditorModel::refresh() {
  if (m_cols != m_editor.ColCount()) {
    beginResetModel();
    m_rows = m_editor.CountLinesInEditor;
    m_cols = m_editor.ColCount();
    m_headerVersion = m_editor.HeaderVersion();
    endResetModel();
    return;
  }
  // Rows come and go at the bottom (a resize): a cell editor above stays open.
  const int rows = m_editor.CountLinesInEditor;
  if (rows > m_rows) {
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
  } else if (rows < m_rows) {
    beginRemoveRows({}, rows, m_rows - 1);
    m_rows = rows;
    endRemoveRows();
  }
  emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1), {Qt::DisplayRole});
  if (m_headerVersion != m_editor.HeaderVersion()) {
    m_headerVersion = m_editor.HeaderVersion();
    emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
  }
}

// ---------------------------------------------------------------- delegate

TMemoryEditorDelegate::TMemoryEditorDelegate(TMemoryEditorGridOwner* form)
    : QStyledItemDelegate(form->GridWindow()), m_form(form) {}

QWidget* TMemoryEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const {
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  const TMemoryEditor& ed = m_form->editor();
  if (index.column() == 0) {
    // Letters beyond F can be typed and are refused when committed. Every
    // place is optional: a mask that requires them all leaves the editor
    // without acceptable input, and the view then drops a shorter address.
    edit->setInputMask(Target64Bit ? ">nnnnnnnnnnnn" : ">nnnnnnnn");
  } else if (index.column() == ed.N + 1) {
    edit->setMaxLength(ed.N);
  }
  m_form->BeginCellEdit(index.column(), index.row() + 1);
  // The user's own typing, paste, cut or clear (never setText): the cell's text is written as typed.
  TMemoryEditorGridOwner* form = m_form;
  QObject::connect(edit, &QLineEdit::textEdited, edit, [form] { form->editor().NoteCellEdited(); });
  return edit;
}

void TMemoryEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // Only when the edit begins: the view calls this again on every refresh,
  // which must not overwrite what the user typed.
  if (editor->property("filled").toBool()) return;
  editor->setProperty("filled", true);
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(index.data(Qt::EditRole).toString());
}

void TMemoryEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) m_form->CommitCellEdit(index.column(), index.row() + 1, edit->text());
}

// Selected cells in the input colour on the font's colour, the others the
// other way round.
void TMemoryEditorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // Only the text: the full item style is several times the cost on a grid
  // of thousands of cells redrawn every tick.
  const QString text = index.data(Qt::DisplayRole).toString();
  const QPalette& pal = option.palette;
  const bool selected = option.state & QStyle::State_Selected;
  const QColor back = selected ? pal.color(QPalette::Text) : pal.color(QPalette::Base);
  const QColor fore = selected ? pal.color(QPalette::Base) : pal.color(QPalette::Text);
  painter->fillRect(option.rect, back);
  painter->setPen(fore);
  painter->drawText(option.rect.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

bool TMemoryEditorDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QWidget*>(object);
  if (editor && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      // Tab gives the old text back and the focus to OK; it does not commit.
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      m_form->CancelCellEdit(true);
      return true;
    }
    if (key == Qt::Key_Escape) {
      emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      m_form->CancelCellEdit(false);
      return true;
    }
  }
  if (editor && event->type() == QEvent::FocusOut) {
    // Leaving the grid does not commit; the timer runs again.
    return false;
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

// ---------------------------------------------------------------- view

TMemoryEditorGrid::TMemoryEditorGrid(TMemoryEditorGridOwner* form) : QTableView(form->GridWindow()), m_form(form) {
  setObjectName("Grid1");
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Up to 252 columns do not fit a window: the grid scrolls sideways only.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setMinimumSectionSize(5);
  setWordWrap(false);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

void TMemoryEditorGrid::dropEditor(const QModelIndex& index) {
  if (QWidget* editor = indexWidget(index)) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void TMemoryEditorGrid::keyPressEvent(QKeyEvent* event) {
  if (!editing() && m_form->GridKey(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TMemoryEditorGrid::mousePressEvent(QMouseEvent* event) {
  QTableView::mousePressEvent(event);
  if (!m_dragging) {
    m_dragging = true;
    const QModelIndex cur = currentIndex();
    m_startCol = cur.isValid() ? cur.column() : 0;
    m_startRow = cur.isValid() ? cur.row() + 1 : 1;
  }
}

void TMemoryEditorGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging || !(event->buttons() & Qt::LeftButton)) return;
  const QModelIndex at = indexAt(event->position().toPoint());
  if (!at.isValid()) return;
  m_form->GridSelectionDragged(m_startCol, m_startRow, at.column(), at.row() + 1);
}

void TMemoryEditorGrid::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  QTableView::mouseReleaseEvent(event);
}

void TMemoryEditorGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  m_form->GridResized();
}

void TMemoryEditorGrid::wheelEvent(QWheelEvent* event) {
  // The grid never scrolls itself: a notch steps a row, as on the scroll
  // bar; sideways turns scroll the columns.
  const QPoint turn = event->angleDelta();
  if (std::abs(turn.x()) > std::abs(turn.y())) {
    QTableView::wheelEvent(event);
    return;
  }
  m_wheelRest += turn.y();
  const int notches = m_wheelRest / QWheelEvent::DefaultDeltasPerStep;
  m_wheelRest -= notches * QWheelEvent::DefaultDeltasPerStep;
  if (notches != 0) m_form->GridWheelRows(-notches);
  event->accept();
}

void TMemoryEditorGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  if (!editing()) m_form->GridLeft();
}

void TMemoryEditorGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid()) m_form->GridCurrentChanged(current.column(), current.row() + 1);
}
