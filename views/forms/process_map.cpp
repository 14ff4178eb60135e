#include "views/forms/process_map.h"

#include "views/forms/column_fit.h"
#include "views/forms/window_place.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/active_form.h"
#include "core/build_width.h"
#include "core/services.h"
#include "core/settings.h"
#include "scan/search_entry.h"

TForm21* Form21 = nullptr;

namespace {

// First of the ten column widths in TSettings.ColumnWidths.
constexpr int kWidthsAt = 19;

QColor OleColour(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Region rows in the colour of their flag; the current row darker.
class TMapRowDelegate : public QStyledItemDelegate {
 public:
  explicit TMapRowDelegate(QTableWidget* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    const QTableWidgetItem* flag = m_grid->item(row, kProcessMapColumns - 1);
    const std::string flagText = flag ? flag->text().toStdString() : std::string();
    const std::uint32_t colour = ProcessMapRowColour(flagText, row == m_grid->currentRow());
    painter->save();
    painter->fillRect(option.rect, OleColour(colour));
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data().toString());
    painter->restore();
  }

 private:
  QTableWidget* m_grid;
};

}  // namespace

TForm21::~TForm21() {
  if (Form21 == this) Form21 = nullptr;
}

TForm21::TForm21(QWidget* parent) : QDialog(parent) {
  setObjectName("Form21");
  setWindowTitle("Process map");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Grid1 = new QTableWidget(0, kProcessMapColumns, this);
  Grid1->setObjectName("Grid1");
  Grid1->verticalHeader()->hide();
  Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid1->verticalHeader()->setDefaultSectionSize(16);
  Grid1->setShowGrid(true);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setWordWrap(false);
  Grid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Grid1->horizontalHeader()->setStretchLastSection(false);
  Grid1->setItemDelegate(new TMapRowDelegate(Grid1));
  ShowCutTextAsTip(Grid1);
  const char* headers[kProcessMapColumns] = {" № ", "Address", "Allocation base", "Size", "State", "Allocated as",
                                             "Protection", "Type", "Module", ""};
  for (int c = 0; c < kProcessMapColumns; ++c)
    Grid1->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(headers[c])));
  // The colour of the current row follows it.
  connect(Grid1, &QTableWidget::currentCellChanged, Grid1->viewport(), [this] { Grid1->viewport()->update(); });
  layout->addWidget(Grid1, 1);

  TePopupMenu1 = new QMenu(this);
  TePopupMenu1->setObjectName("TePopupMenu1");
  MemoryEditor = TePopupMenu1->addAction("Memory Editor");
  MemoryEditor->setObjectName("MemoryEditor");
  // One action for the menu and the key: one press opens one editor.
  MemoryEditor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  MemoryEditor->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(MemoryEditor);
  connect(MemoryEditor, &QAction::triggered, this, &TForm21::MemoryEditorClick);
  SearchInThisMemoryBlock1 = TePopupMenu1->addAction("Search In This Memory Block");
  SearchInThisMemoryBlock1->setObjectName("SearchInThisMemoryBlock1");
  connect(SearchInThisMemoryBlock1, &QAction::triggered, this, &TForm21::SearchInThisMemoryBlock1Click);
  Grid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Grid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { TePopupMenu1->popup(Grid1->viewport()->mapToGlobal(pos)); });

  TePanel3 = new QWidget(this);
  TePanel3->setObjectName("TePanel3");
  TePanel3->setFixedHeight(55);
  auto* buttons = new QHBoxLayout(TePanel3);
  LEmpty = new QLabel(TePanel3);
  LEmpty->setObjectName("LEmpty");
  buttons->addWidget(LEmpty);
  buttons->addStretch(1);
  Excel = new QPushButton("Excel", TePanel3);
  Excel->setObjectName("Excel");
  Refresh = new QPushButton("Refresh", TePanel3);
  Refresh->setObjectName("Refresh");
  EClose = new QPushButton("Close", TePanel3);
  EClose->setObjectName("EClose");
  EClose->setDefault(true);
  for (QPushButton* b : {Excel, Refresh, EClose}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  EClose->setDefault(true);
  connect(Excel, &QPushButton::clicked, this, &TForm21::ExcelClick);
  connect(Refresh, &QPushButton::clicked, this, &TForm21::RefreshClick);
  connect(EClose, &QPushButton::clicked, this, &TForm21::ECloseClick);
  layout->addWidget(TePanel3);

  Form21 = this;
  ApplyColumnWidths();
  FormCreate();
  KeepPlaceOnScreen(this);
}

void TForm21::takeStoredSize() {
  if (Settings.WindowSizes[2] > 0 && Settings.WindowSizes[3] > 0)
    resize(Settings.WindowSizes[2], Settings.WindowSizes[3]);
}

void TForm21::storeSize() {
  Settings.WindowSizes[2] = static_cast<std::uint16_t>(width());
  Settings.WindowSizes[3] = static_cast<std::uint16_t>(height());
}

void TForm21::FormCreate() { takeStoredSize(); }

void TForm21::FormActivate() {
  ActiveFormId = 21;
  const QSize before = size();
  takeStoredSize();
  // A window made larger here could reach past the screen's edge.
  if (size() != before) FitOnScreen(this);
}

void TForm21::ApplyColumnWidths() {
  for (int c = 0; c < kProcessMapColumns; ++c) {
    const int w = Settings.ColumnWidths[kWidthsAt + c];
    Grid1->setColumnHidden(c, w < 0);
    if (w >= 0) FitColumn(Grid1, c, w, c == 1 || c == 2 ? HexCellWidth(Grid1->font(), kAddressDigits) : 0);
  }
}

void TForm21::TakeBackState() {
  storeSize();
  for (int c = 0; c < kProcessMapColumns; ++c)
    Settings.ColumnWidths[kWidthsAt + c] = Grid1->isColumnHidden(c) ? -1 : Grid1->columnWidth(c);
}

void TForm21::FillProcessMap() {
  std::vector<TProcessMapRow> rows;
  const bool any = CollectProcessMap(rows);
  if (kBuild64) {
    // 90 pixels at the design's font; a larger font needs the room of its digits.
    const int digits = Grid1->fontMetrics().horizontalAdvance(QString(kProcessMapDigits, QLatin1Char('0'))) + 8;
    const int wide = std::max(static_cast<int>(90 * DpiScale), digits);
    for (int c : {1, 2})
      if (Grid1->columnWidth(c) < wide) Grid1->setColumnWidth(c, wide);
  }
  Grid1->clearSelection();
  // Exactly the regions found: a smaller fill or another process leaves no
  // rows of the one before.
  Grid1->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> cells = ProcessMapCells(rows[i], static_cast<std::uint32_t>(i + 1));
    for (int c = 0; c < kProcessMapColumns; ++c) {
      QTableWidgetItem* item = Grid1->item(static_cast<int>(i), c);
      const QString text = QString::fromStdString(cells[static_cast<std::size_t>(c)]);
      if (item)
        item->setText(text);
      else
        Grid1->setItem(static_cast<int>(i), c, new QTableWidgetItem(text));
    }
  }
  if (any) Grid1->setColumnHidden(kProcessMapColumns - 1, true);
  // Sizes, states, protections and files show whole: a column is widened to
  // its widest text (never narrowed below the width it has).
  const QFont font = Grid1->font();
  for (int c = 3; c < kProcessMapColumns - 1; ++c) {
    if (Grid1->isColumnHidden(c)) continue;
    int widest = 0;
    for (int r = 0; r < Grid1->rowCount(); ++r)
      if (const QTableWidgetItem* item = Grid1->item(r, c)) widest = std::max(widest, TextCellWidth(font, item->text()));
    FitColumn(Grid1, c, Grid1->columnWidth(c), widest);
  }
  LEmpty->setText(any ? QString() : QString::fromStdString(LanText(12)));
  if (!rows.empty()) Grid1->setCurrentCell(0, 0);
  Grid1->viewport()->update();
}

void TForm21::RefreshClick() { FillProcessMap(); }

std::vector<std::string> TForm21::RowCells(int row) const {
  std::vector<std::string> cells;
  if (row < 0 || row >= Grid1->rowCount()) return cells;
  for (int c = 0; c < kProcessMapColumns; ++c) {
    const QTableWidgetItem* item = Grid1->item(row, c);
    cells.push_back(item ? item->text().toStdString() : std::string());
  }
  return cells;
}

int TForm21::FirstSelectedRow() const {
  int first = -1;
  if (QItemSelectionModel* sel = Grid1->selectionModel())
    for (const QModelIndex& index : sel->selectedIndexes())
      if (first < 0 || index.row() < first) first = index.row();
  if (first < 0) first = Grid1->currentRow();
  return first;
}

void TForm21::OpenEditorAtRegion() {
  std::uint64_t base = 0;
  if (!ProcessMapRowBase(RowCells(FirstSelectedRow()), base)) return;
  if (OpenEditorHook) OpenEditorHook(base);
}

void TForm21::MemoryEditorClick() { OpenEditorAtRegion(); }

void TForm21::SearchInThisMemoryBlock1Click() {
  std::uint64_t first = 0, last = 0;
  if (!ProcessMapBlockRange(RowCells(FirstSelectedRow()), first, last)) return;
  Settings.RangeFrom = static_cast<UIntPtr>(first);
  Settings.RangeTo = static_cast<UIntPtr>(last);
  Settings.AddressRange = 1;
  OpenSearchDialog(false);
}

TProcessMapSheet TForm21::Sheet() const {
  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> header;
  std::vector<int> widths;
  for (int c = 0; c < kProcessMapColumns; ++c) {
    const QTableWidgetItem* h = Grid1->horizontalHeaderItem(c);
    header.push_back(h ? h->text().toStdString() : std::string());
    widths.push_back(Grid1->isColumnHidden(c) ? -1 : Grid1->columnWidth(c));
  }
  grid.push_back(std::move(header));
  for (int r = 0; r < Grid1->rowCount(); ++r) grid.push_back(RowCells(r));
  return ProcessMapSheet(grid, widths);
}

void TForm21::ExcelClick() {
  if (ExportHook) ExportHook(Sheet());
}

void TForm21::ECloseClick() {
  storeSize();
  QDialog::reject();
}

void TForm21::reject() { ECloseClick(); }

void TForm21::closeEvent(QCloseEvent* event) {
  // Every close keeps the size, the system menu's too (QDialog closes by
  // way of reject()).
  QDialog::closeEvent(event);
}

void TForm21::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm21::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
