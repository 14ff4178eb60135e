#include "views/forms/results_model.h"

#include "views/forms/column_fit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/scan_ui.h"

ResultRowTexts HandedRowTexts(const ResultGridRow& row, std::uint64_t count, const std::string& structure,
                              bool target64) {
  ResultRowTexts t;
  if (row.ShowName) t.Name = row.Name;
  t.Address = ResultAddressText(row.Addr, target64);
  switch (row.Form) {
    case ResultGridRow::TypeForm::Pointer:
      t.Type = TypeDescription(row.Offsets, row.IDtype, row.Encoding, row.Size, count, true,
                               static_cast<std::uint8_t>(row.Level));
      break;
    case ResultGridRow::TypeForm::Structure:
      t.Type = LanText(447) + " " + structure;
      break;
    case ResultGridRow::TypeForm::Plain:
      t.Type = TypeDescription(tOffset{}, row.IDtype, row.Encoding, row.Size, count, false, 0);
      break;
  }
  return t;
}

TResultsModel::TResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

int TResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::min<std::uint32_t>(m_gridRows - 1, INT32_MAX));
}

int TResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

ResultRowTexts TResultsModel::rowTexts(std::uint32_t row) const {
  if (row == 0 || row >= m_gridRows) return {};
  const std::uint64_t i = row - 1;
  if (i == m_cachedRow) return m_cached;
  if (i < m_rewritten.size() && m_rewritten[i]) return *m_rewritten[i];
  ResultRowTexts t;
  if (m_source) {
    if (i < m_source->rowCount() && !m_source->rowTexts(i, t)) t = {};
  } else if (i < m_handed.size() && m_handed[i].Row != 0) {
    t = HandedRowTexts(m_handed[i], m_passCount, m_passStructure, m_passTarget64);
  }
  m_cachedRow = i;
  m_cached = t;
  return t;
}

void TResultsModel::setRowTexts(std::uint32_t row, const ResultRowTexts& texts) {
  if (row == 0 || row >= m_gridRows) return;
  const std::uint64_t i = row - 1;
  if (m_rewritten.size() <= i) m_rewritten.resize(i + 1);
  m_rewritten[i] = texts;
  if (m_cachedRow == i) m_cachedRow = UINT64_MAX;
  // A sort rewrites every row: the view hears of them once, as of handed rows.
  markChanged(static_cast<std::uint32_t>(i));
}

QVariant TResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const ResultRowTexts t = rowTexts(static_cast<std::uint32_t>(index.row()) + 1);
  const std::string& s = index.column() == 0 ? t.Name : index.column() == 1 ? t.Address : t.Type;
  if (s.empty()) return {};
  return QString::fromStdString(s);
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > 2) return {};
  if (role == Qt::DisplayRole) return m_titles[section];
  return {};
}

bool TResultsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section > 2 || (role != Qt::EditRole && role != Qt::DisplayRole))
    return false;
  m_titles[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

void TResultsModel::setGridRows(std::uint32_t rows) {
  rows = std::max<std::uint32_t>(rows, 2);
  if (rows == m_gridRows) return;
  const int before = rowCount(), after = static_cast<int>(std::min<std::uint32_t>(rows - 1, INT32_MAX));
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    m_gridRows = rows;
    endInsertRows();
  } else {
    beginRemoveRows({}, after, before - 1);
    m_gridRows = rows;
    endRemoveRows();
    if (m_rewritten.size() > rows - 1) m_rewritten.resize(rows - 1);
  }
  m_cachedRow = UINT64_MAX;
}

void TResultsModel::clearCells() {
  if (m_source) m_source->release();
  m_handed.clear();
  m_handed.shrink_to_fit();
  dropRewritten();
  m_source = nullptr;
  refresh();
}

void TResultsModel::showRows(ResultRowSource* source) {
  if (m_source && m_source != source) m_source->release();
  m_source = source;
  dropRewritten();
  if (source) {
    // The step's files hold these rows now; the pass's copies go.
    m_handed.clear();
    m_handed.shrink_to_fit();
  }
  refresh();
}

void TResultsModel::handRow(const ResultGridRow& row, std::uint64_t count, const std::string& structure,
                            bool target64) {
  if (row.Row == 0) return;
  const std::uint32_t i = row.Row - 1;
  if (m_handed.size() <= i) m_handed.resize(i + 1);
  m_handed[i] = row;
  m_passCount = count;
  m_passStructure = structure;
  m_passTarget64 = target64;
  if (m_cachedRow == i) m_cachedRow = UINT64_MAX;
  if (m_source) return;  // not shown while a step is
  if (i < m_rewritten.size()) m_rewritten[i].reset();
  markChanged(i);
}

void TResultsModel::dropRewritten() {
  m_rewritten.clear();
  m_rewritten.shrink_to_fit();
}

void TResultsModel::markChanged(std::uint32_t i) {
  m_dirtyFirst = std::min(m_dirtyFirst, i);
  m_dirtyLast = std::max(m_dirtyLast, i);
  if (!m_flushQueued) {
    m_flushQueued = true;
    QTimer::singleShot(0, this, [this] { flushChanged(); });
  }
}

void TResultsModel::flushChanged() {
  m_flushQueued = false;
  if (m_dirtyFirst == UINT32_MAX) return;
  const int rows = rowCount();
  const int first = static_cast<int>(m_dirtyFirst), last = std::min(static_cast<int>(m_dirtyLast), rows - 1);
  m_dirtyFirst = UINT32_MAX;
  m_dirtyLast = 0;
  if (first <= last) emit dataChanged(index(first, 0), index(last, 2), {Qt::DisplayRole});
}

void TResultsModel::refresh() {
  m_cachedRow = UINT64_MAX;
  m_dirtyFirst = UINT32_MAX;
  m_dirtyLast = 0;
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 2), {Qt::DisplayRole});
}

QtResultsGrid::QtResultsGrid(QTableView* view, std::function<int()> panelWidth,
                             std::function<void(int)> setPanelWidth)
    : QObject(view),
      m_view(view),
      m_model(new TResultsModel(view)),
      m_panelWidth(std::move(panelWidth)),
      m_setPanelWidth(std::move(setPanelWidth)) {
  view->setModel(m_model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One run of rows: Ctrl+click starts a new run instead of adding a row
  // apart, so what Add takes is what the user sees selected.
  view->setSelectionMode(QAbstractItemView::ContiguousSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  // Every row has the same height: the view need not measure them, which
  // keeps a grid of a million rows fast.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view->horizontalHeader()->setStretchLastSection(false);
  view->setColumnHidden(0, true);
  ShowCutTextAsTip(view);
  // New rows may carry longer type texts than the column was made for (the
  // model tells of rows once per turn of the event loop, however many came).
  connect(m_model, &QAbstractItemModel::modelReset, this, &QtResultsGrid::fitTypeColumn);
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &QtResultsGrid::fitTypeColumn);
  connect(m_model, &QAbstractItemModel::dataChanged, this, &QtResultsGrid::fitTypeColumn);
  // A new font widens the columns for the texts they show in it.
  view->installEventFilter(this);
}

bool QtResultsGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view && event->type() == QEvent::FontChange && !m_view->isColumnHidden(2))
    setColumnWidth(2, m_view->columnWidth(2));
  return QObject::eventFilter(watched, event);
}

void QtResultsGrid::fitTypeColumn() {
  if (!m_view || m_view->isColumnHidden(2)) return;
  const int rows = std::min(m_model->rowCount(), kTypeFitRows);
  int widest = 0;
  for (int r = 1; r <= rows; ++r) {
    const std::string type = m_model->rowTexts(static_cast<std::uint32_t>(r)).Type;
    if (!type.empty()) widest = std::max(widest, TextCellWidth(m_view->font(), QString::fromStdString(type)));
  }
  const int now = m_view->columnWidth(2);
  if (widest <= now) return;
  m_view->setColumnWidth(2, widest);
  // The panel keeps room for the columns, as the grid's layout made it.
  if (m_setPanelWidth) setPanelWidth(panelWidth() + widest - now);
}

QtResultsGrid::~QtResultsGrid() {
  if (&CurrentResultsGrid() == this) InstallResultsGrid(nullptr);
}

void QtResultsGrid::clearCells() { m_model->clearCells(); }

std::uint32_t QtResultsGrid::rowCount() const { return m_model->gridRows(); }

void QtResultsGrid::setRowCount(std::uint32_t rows) { m_model->setGridRows(rows); }

int QtResultsGrid::columnWidth(int col) const {
  if (!m_view || col < 0 || col > 2) return -1;
  return m_view->isColumnHidden(col) ? -1 : m_view->columnWidth(col);
}

void QtResultsGrid::setColumnWidth(int col, int width) {
  if (!m_view || col < 0 || col > 2) return;
  if (width < 0) {
    m_view->setColumnHidden(col, true);
    return;
  }
  m_view->setColumnHidden(col, false);
  // The address column holds the widest address of the build whatever width
  // was stored, the type column every number type's name; every title shows
  // whole.
  FitColumn(m_view, col, width,
            col == 1   ? HexCellWidth(m_view->font(), kAddressDigits)
            : col == 2 ? NumberTypeNamesWidth(m_view->font())
                       : 0);
  // The type texts of the rows shown (a pointer chain's) at the font in use.
  if (col == 2) fitTypeColumn();
}

void QtResultsGrid::setColumnTitle(int col, const std::string& title) {
  m_model->setHeaderData(col, Qt::Horizontal, QString::fromStdString(title));
  if (m_view && col >= 0 && col <= 2 && !m_view->isColumnHidden(col)) setColumnWidth(col, m_view->columnWidth(col));
}

void QtResultsGrid::setDefaultRowHeight(int height) {
  if (!m_view) return;
  // Never lower than the rows' font needs: a larger font is not cut.
  const int least = QFontMetrics(m_view->font()).height() + 2;
  m_view->verticalHeader()->setDefaultSectionSize(std::max(height > 0 ? height : kDefaultRowHeight, least));
}

void QtResultsGrid::setSelection(int left, int top, int right, int bottom) {
  (void)left;
  (void)right;  // whole rows are selected
  if (!m_view || !m_view->selectionModel()) return;
  QItemSelectionModel* sel = m_view->selectionModel();
  sel->clearSelection();
  if (top < 1 || bottom < top || top > m_model->rowCount()) return;
  const int last = std::min(bottom, m_model->rowCount());
  const QItemSelection range(m_model->index(top - 1, 0), m_model->index(last - 1, 2));
  sel->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  sel->setCurrentIndex(m_model->index(top - 1, 1), QItemSelectionModel::NoUpdate);
}

int QtResultsGrid::panelWidth() const { return m_panelWidth ? m_panelWidth() : 0; }

void QtResultsGrid::setPanelWidth(int width) {
  if (m_setPanelWidth) m_setPanelWidth(width);
}

void QtResultsGrid::repaint() {
  if (m_view) m_view->viewport()->update();
}

void QtResultsGrid::showRows(ResultRowSource* source) { m_model->showRows(source); }
ResultRowTexts QtResultsGrid::rowTexts(std::uint32_t row) { return m_model->rowTexts(row); }
void QtResultsGrid::setRowTexts(std::uint32_t row, const ResultRowTexts& texts) { m_model->setRowTexts(row, texts); }

bool QtResultsGrid::selectedRows(std::uint32_t& top, std::uint32_t& bottom) const {
  if (!m_view || !m_view->selectionModel()) return false;
  // The first run of selected rows; rows between two runs were not chosen
  // (only a program can make such a selection here).
  // Taken from the selection's ranges, never cell by cell: a selected
  // result list may be long.
  std::vector<std::pair<int, int>> runs;
  for (const QItemSelectionRange& range : m_view->selectionModel()->selection())
    runs.emplace_back(range.top(), range.bottom());
  std::sort(runs.begin(), runs.end());
  int first = -1, last = -1;
  for (const auto& [runTop, runBottom] : runs) {
    if (first < 0) {
      first = runTop;
      last = runBottom;
    } else if (runTop <= last + 1) {
      last = std::max(last, runBottom);
    } else {
      break;
    }
  }
  // A grid with a current row but no selection (the keyboard alone) has that row.
  if (first < 0 && m_view->currentIndex().isValid()) first = last = m_view->currentIndex().row();
  if (first < 0 || first >= m_model->rowCount()) return false;
  // Model row r is grid row r + 1 (row 0 holds the titles).
  top = static_cast<std::uint32_t>(first) + 1;
  bottom = static_cast<std::uint32_t>(std::min(last, m_model->rowCount() - 1)) + 1;
  return true;
}

void QtResultsGrid::handRow(const ResultGridRow& row) {
  const std::uint64_t count = SearchPatternTable.PatternElements > 0 ? SearchPatternTable.PatternElements : 1;
  const std::string structure = row.Form == ResultGridRow::TypeForm::Structure ? Settings.StructureName.str() : "";
  const bool target64 = Target64Bit;
  if (QThread::currentThread() == thread()) {
    m_model->handRow(row, count, structure, target64);
    return;
  }
  QMetaObject::invokeMethod(
      m_model, [model = m_model, row, count, structure, target64] { model->handRow(row, count, structure, target64); },
      Qt::QueuedConnection);
}
