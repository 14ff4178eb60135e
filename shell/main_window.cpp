#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "core/pass_gate.h"
#include "core/process_list.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "shell/forms/about_form.h"
#include "shell/process_box.h"
#include "shell/main_window_parts.h"
#include "views/forms/info_window.h"
#include "views/forms/progress_window.h"
#include "views/forms/results_model.h"
#include "shell/window_ports.h"
#include "views/forms/scan_display.h"
#include "views/forms/window_place.h"
#include "table/forms/table_grid_widget.h"

TForm1* Form1 = nullptr;
TMainWindowParts MainWindowParts;
bool DeveloperMode = false;
std::string LoadedPlugin = "<>";
void ForgetLoadedPlugin() { LoadedPlugin.clear(); }
bool PanelDragging = false;
int PanelDragX = 0;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  // Placed by the window manager (or filling the work area): its frame is
  // kept on the screen.
  KeepOnScreenOnceFramed(this);
  setCentralWidget(new QWidget(this));
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1Panel0 = new QLabel(StatusBar1);
  StatusBar1->addWidget(StatusBar1Panel0, 1);
  setStatusBar(StatusBar1);
  CreateProcessBox();
  CreateProcessMenus();
  CreateTableMenus();
  CreateAddressDialog();
  CreateTableInfoDialog();
  CreateHelpMenu();
  CreateTimers();
  StatusBar2 = new QStatusBar(centralWidget());
  StatusBar2->setObjectName("StatusBar2");
  StatusBar2->setSizeGripEnabled(false);
  StatusBar2Panel0 = new QLabel(StatusBar2);
  // A long status (two targets named, a process's window title in it)
  // never widens the window: it goes on in a second line, and the line is
  // as tall as its text at the font in use (FitStatusLine).
  StatusBar2Panel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusBar2Panel0->setWordWrap(true);
  StatusBar2->addWidget(StatusBar2Panel0, 1);
  centralWidget()->layout()->addWidget(StatusBar2);
  // A new text or font asks the bar for a new layout; a new width resizes
  // the label.
  StatusBar2->installEventFilter(this);
  StatusBar2Panel0->installEventFilter(this);
  Form1 = this;
  FormCreate();
}

TForm1::~TForm1() {
  if (m_scanUi) WirePassView(nullptr);
  if (m_tableView) WireTableView(nullptr);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateProcessBox() {
  auto* layout = new QVBoxLayout(centralWidget());
  auto* row = new QHBoxLayout;
  SelectProcess = new TProcessComboBox(centralWidget());
  SelectProcess->setObjectName("SelectProcess");
  LSelectProcess = new QLabel(QStringLiteral("Select process"), centralWidget());
  LSelectProcess->setObjectName("LSelectProcess");
  LSelectProcess->setBuddy(SelectProcess);
  row->addWidget(LSelectProcess);
  row->addWidget(SelectProcess, 1);
  CreateFileBox(row);
  // The options button ends the target row, which has room to spare.
  CreateOptionsCommands(row);
  layout->addLayout(row);
  CreateBody(layout);
  // The box's own changes come from the list with their events blocked;
  // what is left is the user's choice, which the list's rows follow.
  connect(SelectProcess, &QComboBox::currentIndexChanged, this, [](int row) { SetChosenProcessRow(row); });
  connect(SelectProcess, &TProcessComboBox::DropDown, this, &TForm1::SelectProcessDropDown);
  // The list opens at the target's row without choosing it: taken again, it
  // is a choice all the same, though the box's row does not change.
  connect(SelectProcess, &QComboBox::activated, this, [](int row) { SetChosenProcessRow(row); });
  connect(SelectProcess, &QComboBox::activated, this, &TForm1::SelectProcessChange);
  connect(SelectProcess, &TProcessComboBox::CloseUp, this, &TForm1::SelectProcessCloseUp);
}

void TForm1::CreateProgressWindow() {
  // Dialogs with the main window as parent stay windows of their own and
  // end with it.
  auto* form5 = new TForm5(this);
  form5->MainWindowForm = this;
}

void TForm1::CreateInfoWindow() { new TForm17(this); }

void TForm1::CreatePassWindows() {
  if (!Form5) CreateProgressWindow();
  if (!Form17) CreateInfoWindow();
  TForm5* form5 = Form5;
  TForm17* form17 = Form17;
  m_scanUi = std::make_unique<QtScanUi>(form5, form17);
  // The rows a pass stores go to the result grid (queued there when they
  // come from a worker thread).
  m_scanUi->gridRow = [grid = ResultsGrid1](const ResultGridRow& row) {
    if (grid) grid->handRow(row);
  };
  m_scanUi->foundText = [this](const std::string& text) { StatusBar1Panel0->setText(QString::fromStdString(text)); };
  m_scanUi->statusText = [this](const std::string& text) { StatusBar2Panel0->setText(QString::fromStdString(text)); };
  WirePassView(m_scanUi.get());
}

void TForm1::CreateBody(QVBoxLayout* layout) {
  // The command buttons; the search, table and result commands join them.
  auto* commands = new QHBoxLayout;
  LHelp = new QPushButton(QStringLiteral("Help"), centralWidget());
  LHelp->setObjectName("LHelp");
  LAbout = new QPushButton(QStringLiteral("About"), centralWidget());
  LAbout->setObjectName("LAbout");
  CreateSearchCommands(commands);
  CreateTableFileCommands(commands);
  commands->addStretch(1);
  commands->addWidget(LHelp);
  commands->addWidget(LAbout);
  layout->addLayout(commands);
  connect(LHelp, &QPushButton::clicked, this, &TForm1::LHelpClick);
  connect(LAbout, &QPushButton::clicked, this, &TForm1::LAboutClick);
  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  Panel4 = new QWidget(centralWidget());
  Panel4->setObjectName("Panel4");
  Panel6 = new QFrame(centralWidget());
  Panel6->setObjectName("Panel6");
  Panel6->setFrameShape(QFrame::VLine);
  Panel6->setFixedWidth(6);
  Panel6->setCursor(Qt::SplitHCursor);
  Panel6->installEventFilter(this);
  // The table's side takes what the result panel leaves.
  auto* tableSide = new QWidget(centralWidget());
  tableSide->setObjectName("TablePanel");
  CreateResultsGrid();
  CreateTableGrid(tableSide);
  body->addWidget(Panel4);
  body->addWidget(Panel6);
  body->addWidget(tableSide, 1);
  layout->addLayout(body, 1);
  // The settings are not read yet: the stored width is placed by the first
  // activation. Until then the default width, so that a program ending
  // before it (an invalid language plugin) saves no empty panel.
  SetPanel4Width(kDefaultResultsPanelWidth);
}

int TForm1::Panel4Width() const { return Panel4->minimumWidth(); }

namespace {
// What the table's side keeps at least beside the result panel.
constexpr int kLeastTableWidth = 160;
}  // namespace

int TForm1::Panel4WidthBound() const {
  // The panel's fixed width sets the window's least width: unbounded, a
  // drag or a stored width pushes the window past the screen's edge. The
  // room is the window's own width (the full-screen placement gives it the
  // work area's), at most the screen's.
  int room = width();
  if (const QScreen* s = screen()) room = std::min(room, s->availableGeometry().width());
  const QMargins m = centralWidget()->layout() ? centralWidget()->layout()->contentsMargins() : QMargins();
  const QWidget* table = centralWidget()->findChild<QWidget*>(QStringLiteral("TablePanel"));
  const int tableLeast = std::max(kLeastTableWidth, table ? table->minimumSizeHint().width() : 0);
  return std::max(0, room - m.left() - m.right() - Panel6->width() - tableLeast);
}

void TForm1::SetPanel4Width(int width) {
  // Before the window is shown its size is not yet its own.
  if (isVisible()) width = std::min(width, Panel4WidthBound());
  Panel4->setFixedWidth(width < 0 ? 0 : width);
  // A window saved wider than this screen comes back within it.
  if (isVisible() && screen()) {
    const int most = screen()->availableGeometry().width();
    if (this->width() > most) resize(most, height());
  }
}

void TForm1::Panel6MouseDown(int x) {
  PanelDragging = true;
  PanelDragX = x;
}

// The splitter moves with the panel's edge, so the pointer keeps its place
// on it: the offset from the press point is the change of width.
void TForm1::Panel6MouseMove(int x) {
  if (PanelDragging) SetPanel4Width(Panel4Width() + (x - PanelDragX));
}

void TForm1::Panel6MouseUp() { PanelDragging = false; }

void TForm1::FitStatusLine() {
  QLabel* line = StatusBar2Panel0;
  const int height = std::max(line->heightForWidth(std::max(1, line->width())), line->fontMetrics().height());
  if (height != line->minimumHeight() || height != line->maximumHeight()) line->setFixedHeight(height);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == StatusBar2 && event->type() == QEvent::LayoutRequest) ||
      (watched == StatusBar2Panel0 && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)))
    FitStatusLine();
  if (watched == Panel6) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        Panel6MouseDown(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return true;
      case QEvent::MouseMove:
        Panel6MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return true;
      case QEvent::MouseButtonRelease:
        Panel6MouseUp();
        return true;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::CreateHelpMenu() {
  CreateOptionsMenuItem();
  Help1 = menuBar()->addMenu(QStringLiteral("Help"));
  Help1->setObjectName("Help1");
  struct Item {
    const char* name;
    const char* text;
    void (TForm1::*handler)();
  };
  const Item items[] = {{"Manual1", "Manual", &TForm1::Manual1Click},
                        {"About1", "About", &TForm1::About1Click},
                        {"Exit1", "Exit", &TForm1::Exit1Click}};
  for (const Item& item : items) {
    QAction* action = Help1->addAction(QString::fromLatin1(item.text));
    action->setObjectName(item.name);
    connect(action, &QAction::triggered, this, item.handler);
  }
}

void TForm1::CreateTimers() {
  const std::pair<QTimer**, const char*> timers[] = {
      {&Timer1, "Timer1"},       {&Timer2, "Timer2"},          {&TimerOnTop, "TimerOnTop"},
      {&TimerTest, "TimerTest"}, {&TimerTarget, "TimerTarget"}};
  for (const auto& [timer, name] : timers) {
    *timer = new QTimer(this);
    (*timer)->setObjectName(name);
  }
  TimerOnTop->setInterval(50);
  TimerTest->setInterval(1000);
  connect(TimerOnTop, &QTimer::timeout, this, &TForm1::TimerOnTopTimer);
  TimerTarget->setInterval(250);
  connect(TimerTarget, &QTimer::timeout, this, &TForm1::TimerTargetTimer);
  TimerTarget->start();
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

void TForm1::TimerOnTopTimer() {
  if (MainWindowParts.PlaceOnTop) MainWindowParts.PlaceOnTop();
}

void TForm1::TimerTargetTimer() {
  // A pass says itself when its target ends, and reads through the handle
  // until it does.
  if (Settings.TargetObject == 0 && TargetHandle.IsOpen() && !PassGateRunning()) IsTargetAlive(false);
}

void TForm1::LHelpClick() { OpenManual(); }
void TForm1::Manual1Click() { OpenManual(); }
void TForm1::LAboutClick() { ShowAboutWindow(); }
void TForm1::About1Click() { ShowAboutWindow(); }

void TForm1::Exit1Click() {
  if (MainWindowParts.Close) MainWindowParts.Close(this);
  QApplication::quit();
}

void TForm1::SelectProcessDropDown() {
  ActiveFormId = 32;
  const TProcessRows& box = ProcessBox();
  PreviousProcessText = box.SelectedRow() >= 0 ? box.RowText(box.SelectedRow()) : std::string();
  PreviousProcessPath = CurrentProcess ? CurrentProcess->Item.FileName : std::string();
  RefreshProcessList();
  // The fresh list has no row chosen; it opens at the target's row, shown
  // in the box and under the pointer, so that the keys and the wheel start
  // from it and Escape or a click beside the list still choose nothing.
  if (TargetPid != 0 && TargetHandle.IsOpen()) {
    const p_AProcess target = FindOrAddProcess(TargetPid, false);
    const int row = target ? static_cast<int>(target->Item.N) - 1 : -1;
    if (row >= 0 && row < SelectProcess->count()) {
      const QSignalBlocker block(SelectProcess);
      SelectProcess->setCurrentIndex(row);
    }
  }
}

void TForm1::SelectProcessChange() {
  if (RefusedWhilePassRuns()) {
    // A row taken by the keys or the wheel: the box shows the target again.
    ProcessBox().SelectRow(CurrentProcess && CurrentProcess->Item.N ? static_cast<int>(CurrentProcess->Item.N) - 1
                                                                      : -1);
    return;
  }
  const TProcessRows& box = ProcessBox();
  if (box.SelectedRow() >= 0 && !box.RowText(box.SelectedRow()).empty())
    SelectTargetProcess(true, true, 0);
  else
    SetProcessMenuAutoPopup(false);
}

void TForm1::SelectProcessCloseUp() {
  if (RefusedWhilePassRuns()) return;
  const TProcessRows& box = ProcessBox();
  if (box.SelectedRow() >= 0 && !box.RowText(box.SelectedRow()).empty()) return;
  // Closed without a choice: the target stays as it is, the only entry, and
  // nothing follows as after a choice (a frozen value written into another
  // copy of the program, another's results taken over). A target that has
  // ended is not brought back: its id may belong to another process.
  if (TargetPid != 0 && TargetHandle.IsOpen()) {
    KeepTargetInProcessBox(PreviousProcessText, PreviousProcessPath);
  } else {
    SetProcessMenuAutoPopup(false);
  }
}

void TForm1::FormCreate() {
  if (MainWindowParts.Create) MainWindowParts.Create(this);
}

void TForm1::FormActivate() {
  if (MainWindowParts.Activate) MainWindowParts.Activate(this);
  ActiveFormId = 1;
}

bool TForm1::FormClose() {
  return !MainWindowParts.Close || MainWindowParts.Close(this);
}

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
  // The exit question's Cancel keeps the program and its table.
  if (FormClose()) event->accept();
  else event->ignore();
}
