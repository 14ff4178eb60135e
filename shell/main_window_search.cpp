// The main window's search commands.
#include <QHBoxLayout>
#include <QPushButton>

#include "scan/search_entry.h"
#include "shell/main_window.h"

// Adds the Search and Filter buttons to the command row it is given and routes their clicks to the
// two handlers below. The Search menu's items call the same handlers, so button and menu behave
// alike.
void TForm1::CreateSearchCommands(QHBoxLayout* commands) {
  Lsearch = new QPushButton(QStringLiteral("Search"), centralWidget());
  Lsearch->setObjectName("Lsearch");
  LFilter = new QPushButton(QStringLiteral("Filter"), centralWidget());
  LFilter->setObjectName("LFilter");
  commands->addWidget(Lsearch);
  commands->addWidget(LFilter);
  connect(Lsearch, &QPushButton::clicked, this, &TForm1::LSearchClick);
  connect(LFilter, &QPushButton::clicked, this, &TForm1::LFilterClick);
}

void TForm1::LSearchClick() { OpenSearchDialog(false); }
void TForm1::LFilterClick() { OpenFilterDialog(); }
