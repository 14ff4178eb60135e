#include "table/forms/table_grid_widget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QRegularExpressionValidator>
#include <QScrollBar>

#include <algorithm>

#include "table/entry_list.h"
#include "table/freeze.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_format.h"
#include "core/value_types.h"
#include "views/forms/column_fit.h"

namespace {

// The Qt keys of the key map, as its virtual-key codes (0: not in the map).
std::uint16_t virtualKey(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (qtKey - Qt::Key_A));
  switch (qtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kKeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Insert: return kKeyInsert;
    case Qt::Key_Delete: return kKeyDelete;
    default: return 0;
  }
}

TGridShift shiftOf(Qt::KeyboardModifiers m) {
  return {(m & Qt::ControlModifier) != 0, (m & Qt::AltModifier) != 0, (m & Qt::ShiftModifier) != 0};
}

}  // namespace

// --- model ---------------------------------------------------------------

TTableGridModel::TTableGridModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_text(QApplication::palette().color(QPalette::Text)),
      m_back(QApplication::palette().color(QPalette::Base)) {}

void TTableGridModel::setColours(const QColor& text, const QColor& back) {
  m_text = text;
  m_back = back;
  if (rowCount() > 0) cellsChanged(1, rowCount());
}

int TTableGridModel::rowCount(const QModelIndex& parent) const {
  // The empty state shows no row at all.
  if (parent.isValid() || TableDefaultRowHeight < 0) return 0;
  return std::max(TableRows.RowCount - 1, 0);
}

int TTableGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kTableColumns; }

QVariant TTableGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row() + 1, col = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      const std::string& s = TableCell(col, row);
      if (s.empty()) return {};
      return QString::fromStdString(s);
    }
    case Qt::TextAlignmentRole:
      if (col == 0) return QVariant::fromValue(Qt::AlignCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
      const bool current = row == TableRows.Row && col == TableGridCol;
      const bool markShown = col == 1 && IsRowMarked(row) && !(row == TableRows.Row && TableRows.SelectedCount <= 1);
      if (!current && !markShown) return {};
      return QBrush(role == Qt::BackgroundRole ? m_text : m_back);
    }
    default:
      return {};
  }
}

bool TTableGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // The text only reaches the cell; the grid's logic decides what it means.
  SetTableCell(index.column(), index.row() + 1, value.toString().toStdString());
  emit dataChanged(index, index, {Qt::DisplayRole});
  return true;
}

Qt::ItemFlags TTableGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const int col = index.column();
  if (col >= 1 && col <= 3) f |= Qt::ItemIsEditable;
  return f;
}

QVariant TTableGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kTableColumns) return {};
  if (role == Qt::DisplayRole) return m_titles[section];
  if (role == Qt::TextAlignmentRole && section == 0) return QVariant::fromValue(Qt::AlignCenter);
  return {};
}

bool TTableGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= kTableColumns ||
      (role != Qt::EditRole && role != Qt::DisplayRole))
    return false;
  m_titles[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

void TTableGridModel::resetRows() {
  beginResetModel();
  endResetModel();
}

void TTableGridModel::cellsChanged(int first, int last) {
  const int rows = rowCount();
  first = std::max(first, 1) - 1;
  last = std::min(last, rows) - 1;
  // Whole rows: a single changed cell would make the view reload an open editor.
  if (first <= last) emit dataChanged(index(first, 0), index(last, kTableColumns - 1), {Qt::DisplayRole});
}

// --- editor ----------------------------------------------------------------

TTableGridDelegate::TTableGridDelegate(TTableGridView* view) : QStyledItemDelegate(view), m_view(view) {}

QWidget* TTableGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  const std::string mask = Grid2GetEditMask(index.column());
  if (!mask.empty()) {
    // ">AAAA...": that many letters or digits, shown in upper case.
    const int n = static_cast<int>(mask.size()) - 1;
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Za-z]{0,%1}").arg(n)), edit));
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
      const int pos = edit->cursorPosition();
      edit->setText(text.toUpper());
      edit->setCursorPosition(pos);
    });
  }
  m_editor = edit;
  m_index = index;
  const std::string text = Grid2GetEditText(index.column(), index.row() + 1, TableCell(index.column(), index.row() + 1));
  edit->setText(QString::fromStdString(text));
  // The user's own typing, paste, cut or clear (never setText) makes the edit one to write.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [] { GridCellEdited = true; });
  edit->setProperty("gridEditStarted", true);
  return edit;
}

void TTableGridDelegate::setEditorData(QWidget*, const QModelIndex&) const {
  // The editor got its text when it opened; a refresh never overwrites what is typed.
}

void TTableGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) model->setData(index, edit->text(), Qt::EditRole);
}

bool TTableGridDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_editor) return QStyledItemDelegate::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const std::uint16_t vk = virtualKey(key->key());
    if (vk == kKeyReturn || vk == kKeyEscape || vk == kKeyTab) {
      Grid2KeyDown(vk, shiftOf(key->modifiers()));
      return true;
    }
    return false;
  }
  if (event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (m_view->closingEditor() || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
      return false;
    // Leaving the editor for another control keeps what was typed.
    EndGridEdit(true);
    return false;
  }
  return false;
}

// --- view --------------------------------------------------------------------

TTableGridView::TTableGridView(QWidget* parent)
    : QTableView(parent), m_model(new TTableGridModel(this)), m_delegate(new TTableGridDelegate(this)) {
  setModel(m_model);
  setItemDelegate(m_delegate);
  // The marks are the selection; the view's own selection stays unused.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(false);
  setWordWrap(false);
  setMouseTracking(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  setColumnHidden(5, true);
  ShowCutTextAsTip(this);
}

void TTableGridView::showCurrentCell() {
  if (m_model->rowCount() == 0) return;
  const QModelIndex want = m_model->index(std::clamp(TableRows.Row, 1, m_model->rowCount()) - 1,
                                          std::clamp(TableGridCol, 0, kTableColumns - 2));
  if (currentIndex() == want) return;
  m_syncing = true;
  selectionModel()->setCurrentIndex(want, QItemSelectionModel::NoUpdate);
  m_syncing = false;
}

void TTableGridView::noteShownRows() {
  const int rows = m_model->rowCount();
  // Nothing on screen: the first row only, until the grid is shown and sized.
  if (rows == 0 || !isVisible() || viewport()->height() <= 0) {
    SetTableShownRows(1, 1);
    return;
  }
  int first = rowAt(0);
  int last = rowAt(viewport()->height() - 1);
  if (first < 0) first = 0;
  if (last < 0) last = rows - 1;
  const int oldFirst = TableShownFirst, oldLast = TableShownLast;
  SetTableShownRows(first + 1, last + 1);
  // Rows that came into view get their values now rather than at the next tick.
  if (TableShownFirst < oldFirst || TableShownLast > oldLast) RefreshTableValues();
}

void TTableGridView::closeOpenEditor(bool keep) {
  QWidget* editor = m_delegate->openEditor();
  if (!editor) return;
  m_closing = true;
  if (keep) m_delegate->setModelData(editor, m_model, m_delegate->openIndex());
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  m_closing = false;
  setFocus();
}

void TTableGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  // Closed by the view itself (its rows were made again): nothing is committed.
  if (!m_closing) TableRows.Editing = false;
}

bool TTableGridView::event(QEvent* event) {
  // Tab belongs to the key map (focus to the Search button), not to the
  // widget's focus chain.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return true;
    }
  }
  return QTableView::event(event);
}

void TTableGridView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const TGridShift shift = shiftOf(event->modifiers());
  if (event->button() != Qt::LeftButton) {
    QTableView::mousePressEvent(event);
    return;
  }
  setFocus();
  if (index.isValid() && Grid2SelectCell(index.column(), index.row() + 1, shift)) showCurrentCell();
  Grid2MouseDown(shift.ctrl);
  viewport()->update();
  event->accept();
}

void TTableGridView::mouseMoveEvent(QMouseEvent* event) {
  if (!RowDragActive) return;
  const QPoint p = event->position().toPoint();
  if (p.y() < 0) {
    Grid2MouseMove(-1, 0, 0);
  } else if (p.y() > viewport()->height()) {
    Grid2MouseMove(1, 0, 0);
    showCurrentCell();
    scrollTo(currentIndex());
  } else {
    const QModelIndex index = indexAt(p);
    if (index.isValid()) Grid2MouseMove(0, index.column(), index.row() + 1);
  }
  viewport()->update();
}

void TTableGridView::mouseReleaseEvent(QMouseEvent* event) {
  Grid2MouseUp();
  event->accept();
}

void TTableGridView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && index == currentIndex() && (m_model->flags(index) & Qt::ItemIsEditable))
    edit(index, QAbstractItemView::DoubleClicked, event);
  event->accept();
}

void TTableGridView::keyPressEvent(QKeyEvent* event) {
  const std::uint16_t vk = virtualKey(event->key());
  const TGridShift shift = shiftOf(event->modifiers());
  if (vk != 0 && Grid2KeyDown(vk, shift)) {
    event->accept();
    showCurrentCell();
    return;
  }
  showCurrentCell();
  // Keys with Ctrl or Alt are commands: never typing into a cell, never the
  // view's own shortcuts. The arrows move the cursor as usual.
  const bool arrow = vk == kKeyUp || vk == kKeyDown || vk == kKeyLeft || vk == kKeyRight;
  const bool firstOrLast = shift.ctrl && !shift.alt && (vk == kKeyHome || vk == kKeyEnd);
  if ((shift.ctrl || shift.alt) && !arrow && !firstOrLast) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

QModelIndex TTableGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex target = QTableView::moveCursor(action, modifiers);
  // Ctrl+Home and Ctrl+End change the row only; the view would also take
  // the first or last column.
  if ((action == MoveHome || action == MoveEnd) && (modifiers & Qt::ControlModifier) && target.isValid() &&
      currentIndex().isValid())
    target = model()->index(target.row(), currentIndex().column());
  if (!target.isValid() || target == currentIndex() || m_syncing) return target;
  // Moving the cursor is selecting a cell: the logic may refuse it.
  if (!Grid2SelectCell(target.column(), target.row() + 1, shiftOf(modifiers))) return currentIndex();
  return target;
}

void TTableGridView::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  if (dy != 0) noteShownRows();
}

void TTableGridView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  noteShownRows();
}

// --- port ------------------------------------------------------------------------

QtTableView::QtTableView(TTableGridView* view, Window window) : m_view(view), m_window(std::move(window)) {
  if (m_view) m_baseHeight = m_view->verticalHeader()->defaultSectionSize();
}

void QtTableView::RowsChanged() {
  if (!m_view) return;
  // The rows under an open editor are made again: what was typed is dropped
  // rather than committed later to whatever entry the row then shows.
  if (TableRows.Editing) {
    m_view->closeOpenEditor(false);
    TableRows.Editing = false;
  }
  m_view->gridModel()->resetRows();
  m_view->showCurrentCell();
  m_view->noteShownRows();
  FitValueColumn();
}

void QtTableView::FitValueColumn() {
  constexpr int kValueColumn = 3;
  if (!m_view || m_view->isColumnHidden(kValueColumn)) return;
  const QFont font = m_view->font();
  // A cell that cannot show its value says why in words: the word for a
  // value that cannot be read, and in files mode the words for a missing
  // file (longer texts, a pipe's refusal, show as a tool tip).
  // The words as the cell shows them, a blank at their end included (a
  // cell elides a text that fits only without it).
  int need = TextCellWidth(font, QString::fromStdString(LanText(234)));
  if (Settings.TargetObject == 1) need = std::max(need, TextCellWidth(font, QString::fromStdString(LanText(271))));
  // Once the table holds an 8-byte integer, any such value; once it holds a
  // float, the words its cells show for a pattern that is no number
  // ("Pseudo-denormal" for a 10-byte one).
  bool value64 = false;
  bool floatWords[kTypeIdCount + 1] = {};
  m_valueFitTypes.assign(kTypeIdCount + 1, false);
  for (const auto& node : ElemList) {
    const SplitType t = SplitTypeId(node->item.IDtype);
    if (t.base > kTypeIdCount) continue;
    m_valueFitTypes[t.base] = true;
    if (!value64 && TypeKind[t.base] == kKindInteger && TypeSize[t.base] == 8) {
      need = std::max(need, Value64CellWidth(font));
      value64 = true;
    }
    if (TypeKind[t.base] == kKindFloat && !floatWords[t.base]) {
      floatWords[t.base] = true;
      for (const char* word : FloatSpecialTexts(t.base))
        need = std::max(need, TextCellWidth(font, QString::fromLatin1(word)));
    }
  }
  if (m_view->columnWidth(kValueColumn) < need) m_view->setColumnWidth(kValueColumn, need);
}

void QtTableView::FitFreezeColumn() {
  constexpr int kFreezeColumn = 0;
  if (!m_view || !FreezePaused() || m_view->isColumnHidden(kFreezeColumn)) return;
  const int need = TextCellWidth(m_view->font(), QString::fromLatin1(kFreezePausedMark));
  if (m_view->columnWidth(kFreezeColumn) < need) m_view->setColumnWidth(kFreezeColumn, need);
}

void QtTableView::CellsChanged(int first, int last) {
  if (!m_view) return;
  FitFreezeColumn();
  for (int row = first; row <= last; ++row) {
    const TElem* e = FindVisibleElement(row);
    const std::uint32_t base = e ? SplitTypeId(e->IDtype).base : 0;
    if (e && base <= kTypeIdCount && (base >= m_valueFitTypes.size() || !m_valueFitTypes[base])) {
      FitValueColumn();
      break;
    }
  }
  m_view->gridModel()->cellsChanged(first, last);
}

void QtTableView::SetTableRowHeight(int height) {
  if (!m_view) return;
  if (height > 0) m_rowHeight = height;
  FitRowHeight();
  // Into or out of the empty state: the row count the model reports changes.
  m_view->gridModel()->resetRows();
}

void QtTableView::FitRowHeight() {
  if (!m_view) return;
  // Never lower than the font needs: a larger table font is not cut.
  const int least = QFontMetrics(m_view->font()).height() + 2;
  m_view->verticalHeader()->setDefaultSectionSize(std::max(m_rowHeight > 0 ? m_rowHeight : m_baseHeight, least));
}

void QtTableView::ShowTableStatus(const std::string& text) {
  if (m_window.statusText) m_window.statusText(text);
}

void QtTableView::CloseCellEditor(bool keep) {
  if (m_view) m_view->closeOpenEditor(keep);
}

int QtTableView::TableColumnWidth(int col) { return m_view ? m_view->columnWidth(col) : 0; }

void QtTableView::SetTableColumnWidth(int col, int width) {
  if (m_view) m_view->setColumnWidth(col, width);
}

void QtTableView::ScrollTableTo(int topRow) {
  if (!m_view || topRow < 1) return;
  m_view->scrollTo(m_view->gridModel()->index(topRow - 1, 1), QAbstractItemView::PositionAtTop);
}

void QtTableView::FocusSearchButton() {
  if (m_window.focusSearch) m_window.focusSearch();
}

void QtTableView::ResizeResultsPanel(int delta) {
  if (m_window.resizeResultsPanel) m_window.resizeResultsPanel(delta);
}

void QtTableView::RepaintTable() {
  if (!m_view) return;
  m_view->showCurrentCell();
  m_view->viewport()->update();
}

void QtTableView::SwapTableRows(int a, int b) { CellsChanged(std::min(a, b), std::max(a, b)); }

void QtTableView::OpenAddressDialog(int row) {
  if (m_window.openAddressDialog) m_window.openAddressDialog(row);
}
void QtTableView::UnfixAddressDialog() {
  if (m_window.unfixAddressDialog) m_window.unfixAddressDialog();
}
bool QtTableView::AddressDialogFixed() { return m_window.addressDialogFixed && m_window.addressDialogFixed(); }
bool QtTableView::ApplyAddressDialogToEntries() {
  return !m_window.applyAddressDialogToEntries || m_window.applyAddressDialogToEntries();
}
void QtTableView::SetPointerToAll() {
  if (m_window.setPointerToAll) m_window.setPointerToAll();
}
void QtTableView::SetPointerToGroup() {
  if (m_window.setPointerToGroup) m_window.setPointerToGroup();
}
void QtTableView::ShowSetValueDialog() {
  if (m_window.showSetValueDialog) m_window.showSetValueDialog();
}
void QtTableView::ShowSetFilterDialog() {
  if (m_window.showSetFilterDialog) m_window.showSetFilterDialog();
}
void QtTableView::OpenEditorAtElement() {
  if (m_window.openEditorAtElement) m_window.openEditorAtElement();
}
void QtTableView::SearchInBlock() {
  if (m_window.searchInBlock) m_window.searchInBlock();
}
void QtTableView::PrepareSearchFromElement(int kind) {
  if (m_window.prepareSearchFromElement) m_window.prepareSearchFromElement(kind);
}
void QtTableView::ShowStructure(const TStructureLayout& layout) {
  if (m_window.showStructure) m_window.showStructure(layout);
  else TableView::ShowStructure(layout);
}
bool QtTableView::CanShowStructure() { return m_window.canShowStructure && m_window.canShowStructure(); }
void QtTableView::AutoApplyOffsetToAll() {
  if (m_window.autoApplyOffsetToAll) m_window.autoApplyOffsetToAll();
}
void QtTableView::AutoApplyOffsetToGroup() {
  if (m_window.autoApplyOffsetToGroup) m_window.autoApplyOffsetToGroup();
}
void QtTableView::AutoApplyOffsetAndCopy() {
  if (m_window.autoApplyOffsetAndCopy) m_window.autoApplyOffsetAndCopy();
}
void QtTableView::ShowGroupTree() {
  if (m_window.showGroupTree) m_window.showGroupTree();
}
void QtTableView::SetVisibleGroupText(const std::string& text) {
  if (m_window.setVisibleGroupText) m_window.setVisibleGroupText(text);
}
void QtTableView::ShowTableInfoForm() {
  if (m_window.showTableInfoForm) m_window.showTableInfoForm();
}
bool QtTableView::IsDeveloperWord(const std::string& text) {
  return m_window.isDeveloperWord && m_window.isDeveloperWord(text);
}
bool QtTableView::TakeAuthorFromOptions() { return m_window.takeAuthorFromOptions && m_window.takeAuthorFromOptions(); }
