#include "shell/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidget>

#include "core/process_list.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "shell/process_box.h"
#include "shell/startup.h"
#include "views/info_window.h"
#include "views/progress_window.h"
#include "shell/wiring.h"
#include "views/scan_display.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  setCentralWidget(new QWidget(this));
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1Panel0 = new QLabel(StatusBar1);
  StatusBar1->addWidget(StatusBar1Panel0, 1);
  setStatusBar(StatusBar1);
  CreateProcessBox();
  CreateProcessMenus();
  StatusBar2 = new QStatusBar(centralWidget());
  StatusBar2->setObjectName("StatusBar2");
  StatusBar2->setSizeGripEnabled(false);
  StatusBar2Panel0 = new QLabel(StatusBar2);
  StatusBar2->addWidget(StatusBar2Panel0, 1);
  centralWidget()->layout()->addWidget(StatusBar2);
  Form1 = this;
  FormCreate();
}

TForm1::~TForm1() {
  if (m_scanUi) WirePassView(nullptr);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateProcessBox() {
  auto* layout = new QVBoxLayout(centralWidget());
  auto* row = new QHBoxLayout;
  SelectProcess = new TProcessComboBox(centralWidget());
  SelectProcess->setObjectName("SelectProcess");
  row->addWidget(SelectProcess, 1);
  layout->addLayout(row);
  layout->addStretch(1);
  // The box's own changes come from the list with their events blocked;
  // what is left is the user's choice, which the list's rows follow.
  connect(SelectProcess, &QComboBox::currentIndexChanged, this, [](int row) { SetChosenProcessRow(row); });
  connect(SelectProcess, &TProcessComboBox::DropDown, this, &TForm1::SelectProcessDropDown);
  connect(SelectProcess, &QComboBox::activated, this, &TForm1::SelectProcessChange);
  connect(SelectProcess, &TProcessComboBox::CloseUp, this, &TForm1::SelectProcessCloseUp);
  InitSystemRoot();
}

void TForm1::CreatePassWindows() {
  // Dialogs with the main window as parent stay windows of their own and
  // end with it.
  auto* form5 = new TForm5(this);
  auto* form17 = new TForm17(this);
  form5->MainWindowForm = this;
  m_scanUi = std::make_unique<QtScanUi>(form5, form17);
  // No result grid yet: rows are dropped here rather than kept by the
  // headless recorder for the whole run. Called on worker threads too.
  m_scanUi->gridRow = [](const ResultGridRow&) {};
  m_scanUi->foundText = [this](const std::string& text) { StatusBar1Panel0->setText(QString::fromStdString(text)); };
  m_scanUi->statusText = [this](const std::string& text) { StatusBar2Panel0->setText(QString::fromStdString(text)); };
  WirePassView(m_scanUi.get());
}

void TForm1::SelectProcessDropDown() {
  ActiveFormId = 32;
  const TProcessRows& box = ProcessBox();
  PreviousProcessText = box.SelectedRow() >= 0 ? box.RowText(box.SelectedRow()) : std::string();
  PreviousProcessPath = CurrentProcess ? CurrentProcess->Item.FileName : std::string();
  RefreshProcessList();
}

void TForm1::SelectProcessChange() {
  const TProcessRows& box = ProcessBox();
  if (box.SelectedRow() >= 0 && !box.RowText(box.SelectedRow()).empty())
    SelectTargetProcess(true, true, 0);
  else
    SetProcessMenuAutoPopup(false);
}

void TForm1::SelectProcessCloseUp() {
  const TProcessRows& box = ProcessBox();
  if (box.SelectedRow() >= 0 && !box.RowText(box.SelectedRow()).empty()) return;
  // Closed without a choice: the target stays, as the only entry. A target
  // that has ended is not brought back: its id may belong to another process.
  if (TargetPid != 0 && TargetHandle.IsOpen()) {
    SetSingleProcess(TargetPid, PreviousProcessText, PreviousProcessPath);
    SelectTargetProcess(true, true, 0);
  } else {
    SetProcessMenuAutoPopup(false);
  }
}

void TForm1::FormCreate() { InitProgram(this); }

void TForm1::FormActivate() { ActivateMainWindow(this); }

void TForm1::FormClose() { ShutdownMain(this); }

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    m_activatedOnce = true;
    FormActivate();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Platforms without a window manager (offscreen, some X setups) may never
  // activate the window; the first activation's set-up must still run.
  if (!m_activatedOnce) {
    m_activatedOnce = true;
    FormActivate();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}
