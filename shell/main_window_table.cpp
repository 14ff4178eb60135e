// The main window's address table grid and its two timers.
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/settings.h"
#include "core/value_types.h"
#include "scan/search_state.h"
#include "shell/font_record.h"
#include "shell/main_window.h"
#include "shell/window_ports.h"
#include "table/freeze.h"
#include "table/table_grid.h"
#include "table/forms/table_grid_widget.h"
#include "views/forms/column_fit.h"

void TForm1::CreateTableGrid(QWidget* panel) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid2 = new TTableGridView(panel);
  Grid2->setObjectName("Grid2");
  layout->addWidget(CreateGroupPanels(panel));
  QtTableView::Window window;
  window.statusText = [this](const std::string& text) {
    if (StatusBar2Panel0) StatusBar2Panel0->setText(QString::fromStdString(text));
  };
  window.focusSearch = [this] {
    if (Lsearch) Lsearch->setFocus(Qt::TabFocusReason);
  };
  window.resizeResultsPanel = [this](int delta) { SetPanel4Width(Panel4Width() + delta); };
  m_tableView = std::make_unique<QtTableView>(Grid2, std::move(window));
  WireTableView(m_tableView.get());
  ConnectGroupPanels();
  // Header texts until the language plugin sets its own.
  const char* titles[] = {"Freeze", "Description", "Address", "Value", "Type", ""};
  for (int col = 0; col < kTableColumns; ++col)
    Grid2->gridModel()->setHeaderData(col, Qt::Horizontal, QString::fromUtf8(titles[col]));
  const int widths[] = {40, 160, 100, 120, 120};
  for (int col = 0; col < 5; ++col) Grid2->setColumnWidth(col, widths[col]);
  // The grid starts empty.
  ClearTableGrid();
  m_tableView->RowsChanged();
}

// Settings.ColumnWidths[3..8] are the grid's six columns.
constexpr int kTableWidthsAt = 3;

void TForm1::ApplyTableGridSettings() {
  if (!Grid2) return;
  for (int col = 0; col < kTableColumns; ++col) {
    const int width = Settings.ColumnWidths[kTableWidthsAt + col];
    if (col == 5 || width < 0) {
      Grid2->setColumnHidden(col, true);
    } else {
      Grid2->setColumnHidden(col, false);
      Grid2->setColumnWidth(col, width);
    }
  }
  // Cells in the table font's colour on the table colour; marks and the
  // current cell the other way round; the titles on the main colour.
  QPalette palette = Grid2->palette();
  const QColor text = ColorFromStored(TableFontInUse().color, palette);
  const QColor back = ColorFromStored(Settings.TableColor, palette);
  palette.setColor(QPalette::Base, back);
  palette.setColor(QPalette::Text, text);
  Grid2->setPalette(palette);
  Grid2->gridModel()->setColours(text, back);
  QPalette titles = Grid2->horizontalHeader()->palette();
  titles.setColor(QPalette::Button, ColorFromStored(Settings.MainColor, titles));
  titles.setColor(QPalette::Window, ColorFromStored(Settings.MainColor, titles));
  Grid2->horizontalHeader()->setPalette(titles);
  if (FontObjectsMade) Grid2->setFont(TableFontInUse().font);
  FitTableGridToFont();
}

namespace {

// The table's value column: frozen, description and address come before it.
constexpr int kValueColumn = 3;

// The width that shows the first `columns` columns of a grid whole, with its
// frame and a vertical scroll bar.
int widthShowingColumns(const QTableView* grid, int columns) {
  int width = 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
  for (int col = 0; col < columns; ++col)
    if (!grid->isColumnHidden(col)) width += grid->columnWidth(col);
  return width;
}

// The width that shows every title of a grid's columns whole: each title
// stands in the middle of its column, so the last column may end beyond.
int widthShowingTitles(const QTableView* grid) {
  const QHeaderView* header = grid->horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const QFontMetrics metrics(header->font());
  int width = 0;
  for (int col = 0; col < header->count(); ++col) {
    if (grid->isColumnHidden(col)) continue;
    const int title = metrics.horizontalAdvance(grid->model()->headerData(col, Qt::Horizontal).toString());
    width = std::max(width, header->sectionPosition(col) + (header->sectionSize(col) + title) / 2 + margin);
  }
  return width + 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
}

}  // namespace

void TForm1::WidenToShowTable() {
  // Every column of the table beside the results without scrolling, as far as
  // the screen allows: the columns fit their addresses and titles, and a
  // window of the old size would hide the last ones.
  widenToShowTableColumns(kTableColumns);
}

void TForm1::WidenToShowTableValues() {
  // Frozen, description, address and value: a large font and the groups
  // tree beside the table left it its first column only. Without the tree
  // a kept size stays, the table scrolling.
  if (TreePanelWidth() <= 0) return;
  const int lacking = widenToShowTableColumns(kValueColumn + 1);
  // What the screen could not give, an empty result list gives, down to
  // what its titles need.
  if (lacking <= 0 || FoundCount > 0 || !Grid1 || !Grid1->model()) return;
  const int spare = Panel4Width() - widthShowingTitles(Grid1);
  if (spare > 0) SetPanel4Width(Panel4Width() - std::min(spare, lacking));
}

int TForm1::widenToShowTableColumns(int columns) {
  if (!Grid2 || isMaximized() || isFullScreen()) return 0;
  // The panels' new widths laid out first: the grid's width is measured.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const int extra = widthShowingColumns(Grid2, columns) - Grid2->width();
  if (extra <= 0) return 0;
  int wanted = width() + extra;
  QScreen* on = screen();
  if (on) wanted = std::min(wanted, on->availableGeometry().width() - (frameGeometry().width() - width()));
  if (wanted <= width()) return extra;
  const int shortBy = width() + extra - wanted;
  resize(wanted, height());
  if (on) {
    const int over = frameGeometry().right() - on->availableGeometry().right();
    if (over > 0) move(std::max(on->availableGeometry().left(), x() - over), y());
  }
  return shortBy;
}

void TForm1::FitGridsToFonts() {
  if (ResultsGrid1) {
    for (int col = 0; col < 3; ++col)
      if (!Grid1->isColumnHidden(col)) ResultsGrid1->setColumnWidth(col, Grid1->columnWidth(col));
    ResultsGrid1->setDefaultRowHeight(Settings.ResultsRowHeight);
  }
  // Shown results keep every column in view, as after a pass; an empty list
  // at least every title (a large font's columns are wider than the panel
  // the user left): the panel takes that room from the table.
  if (Grid1 && Grid1->model() && (FoundCount > 0 || Panel4Width() < widthShowingTitles(Grid1))) {
    const int columns = widthShowingColumns(Grid1, Grid1->model()->columnCount());
    if (Panel4Width() < columns) SetPanel4Width(columns);
  }
  // After the start the window keeps the size the user gave it: a table
  // wider than its side scrolls.
  FitTableGridToFont();
}

void TForm1::FitTableGridToFont() {
  if (!Grid2) return;
  // Widths and rows fit the grid's font: a stored width is kept only where
  // it is wider. The address column holds the widest address of the build,
  // the value column a 4-byte value with its sign, and any 8-byte integer
  // once the table holds one (FitValueColumn).
  const QFont font = Grid2->font();
  // The type column holds the name of every number type; longer texts (a
  // string's length, a pointer's offsets) show as a tool tip.
  const int typeNames = NumberTypeNamesWidth(font);
  for (int col = 0; col < kTableColumns; ++col) {
    if (Grid2->isColumnHidden(col)) continue;
    const int content = col == 2   ? HexCellWidth(font, kAddressDigits)
                        : col == 3 ? TextCellWidth(font, QStringLiteral("-2147483648"))
                        : col == 4 ? typeNames
                                   : 0;
    FitColumn(Grid2, col, Grid2->columnWidth(col), content);
  }
  if (m_tableView) {
    m_tableView->FitRowHeight();
    m_tableView->FitValueColumn();
  }
}

void TForm1::TakeBackTableGrid() {
  if (!Grid2) return;
  for (int col = 0; col < kTableColumns; ++col)
    Settings.ColumnWidths[kTableWidthsAt + col] = Grid2->isColumnHidden(col) ? -1 : Grid2->columnWidth(col);
}

bool TForm1::MainWindowInFront() const {
  return QGuiApplication::applicationState() == Qt::ApplicationActive && isActiveWindow();
}

void TForm1::Timer1Timer() { ::Timer1Timer(MainWindowInFront()); }

void TForm1::Timer2Timer() { RefreshFreeze(); }
