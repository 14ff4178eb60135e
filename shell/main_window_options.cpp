// The main window's ways into the options window.
#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>

#include "shell/forms/options_dialog.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "table/forms/table_grid_widget.h"

namespace {
// Non-modal; each activation refills it from the settings.
void showOptions() {
  if (!Form2) return;
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}
}  // namespace

void TForm1::CreateOptionsCommands(QHBoxLayout* commands) {
  LOptions = new QPushButton(QStringLiteral("Options"), centralWidget());
  LOptions->setObjectName("LOptions");
  commands->addWidget(LOptions);
  connect(LOptions, &QPushButton::clicked, this, &TForm1::LOptionsClick);
}

void TForm1::CreateOptionsMenuItem() {
  Options1 = menuBar()->addAction(QStringLiteral("Options"));
  Options1->setObjectName("Options1");
  connect(Options1, &QAction::triggered, this, &TForm1::Options1Click);
  // The table commands read the options' box itself, in developer mode.
  m_tableView->window().takeAuthorFromOptions = [] {
    return DeveloperMode && Form2 && Form2->SetTableInfo->isChecked();
  };
}

void TForm1::LOptionsClick() { showOptions(); }
void TForm1::Options1Click() { showOptions(); }
