// The main window's address table grid and its two timers.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/main_window.h"
#include "shell/wiring.h"
#include "table/freeze.h"
#include "table/table_grid.h"
#include "table/table_grid_widget.h"

void TForm1::CreateTableGrid(QWidget* panel) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid2 = new TTableGridView(panel);
  Grid2->setObjectName("Grid2");
  layout->addWidget(Grid2);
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
  // Header texts until the language plugin sets its own.
  const char* titles[] = {"Freeze", "Description", "Address", "Value", "Type", ""};
  for (int col = 0; col < kTableColumns; ++col)
    Grid2->gridModel()->setHeaderData(col, Qt::Horizontal, QString::fromUtf8(titles[col]));
  Grid2->setColumnWidth(0, 40);
  Grid2->setColumnWidth(1, 160);
  Grid2->setColumnWidth(2, 100);
  Grid2->setColumnWidth(3, 120);
  Grid2->setColumnWidth(4, 120);
  // The grid starts empty.
  ClearTableGrid();
  m_tableView->RowsChanged();
}

bool TForm1::MainWindowInFront() const {
  return QGuiApplication::applicationState() == Qt::ApplicationActive && isActiveWindow();
}

void TForm1::Timer1Timer() { ::Timer1Timer(MainWindowInFront()); }

void TForm1::Timer2Timer() { RefreshFreeze(); }
