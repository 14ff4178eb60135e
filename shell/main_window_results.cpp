// The main window's result grid.
#include <QTableView>
#include <QVBoxLayout>

#include "shell/main_window.h"

void TForm1::CreateResultsGrid() {
  auto* layout = new QVBoxLayout(Panel4);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid1 = new QTableView(Panel4);
  // Named Grid1 once it has its model and titles.
  layout->addWidget(Grid1);
}
