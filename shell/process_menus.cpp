// The process commands of the main window: the popup menu of the process box
// and the main menu's "Process" menu, each item calling one command.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "core/process_commands.h"
#include "shell/main_window.h"
#include "shell/process_box.h"

namespace {

using Handler = void (TForm1::*)();

// One menu row. The name becomes the action's object name, by which FindControl looks it up, so
// changing it cuts off any text entry that refers to it. The handler is called on the form given
// to AddItems.
struct ProcessMenuItem {
  const char* name;
  const char* caption;
  Handler handler;
};

// Captions are the form's defaults; the language plugin replaces them.
const ProcessMenuItem kPopupItems[] = {
    {"info2", "Process information", &TForm1::info_oldClick},
    {"StopTheProcess1", "Stop the process", &TForm1::StopTheProcess1_oldClick},
    {"ResumeTheProcess1", "Resume the process", &TForm1::ResumeTheProcess1_oldClick},
    {"kill2", "End the process", &TForm1::kill_oldClick},
    {"Show1", "Show window", &TForm1::Show1_oldClick},
    {"Hide1", "Hide window", &TForm1::Hide1_oldClick},
    {"KeepTheProcessInMemory1", "Keep The Process In Memory", &TForm1::KeepTheProcessInMemory1Click},
    {"RunNewProcess1", "Run New Process", &TForm1::RunNewProcess1Click},
};

// The same eight commands in the same order as the popup. The object names differ because both
// menus belong to the main window, where FindControl returns the first match.
const ProcessMenuItem kMainItems[] = {
    {"Info3", "Process Information", &TForm1::Info3Click},
    {"StopTheProcess2", "Stop the process", &TForm1::StopTheProcess2Click},
    {"ResumeTheProcess2", "Resume the process", &TForm1::ResumeTheProcess2Click},
    {"Kill3", "End Process", &TForm1::Kill3Click},
    {"Show2", "Show window", &TForm1::Show2Click},
    {"Hide2", "Hide window", &TForm1::Hide2Click},
    {"KeepTheProcessInMemory2", "Keep The Process In Memory", &TForm1::KeepTheProcessInMemory2Click},
    {"RunNewProcess2", "Run New Process", &TForm1::RunNewProcess2Click},
};

// The array's length is deduced, so a new row needs no count changed elsewhere.
template <std::size_t N>
void AddItems(TForm1* form, QMenu* menu, const ProcessMenuItem (&items)[N]) {
  for (const ProcessMenuItem& item : items) {
    QAction* action = menu->addAction(QString::fromUtf8(item.caption));
    action->setObjectName(item.name);
    QObject::connect(action, &QAction::triggered, form, item.handler);
  }
}

}  // namespace

// SelectProcess must exist before this runs, as its signal and its menu policy are used here.
void TForm1::CreateProcessMenus() {
  TePopupMenu2 = new QMenu(this);
  TePopupMenu2->setObjectName("TePopupMenu2");
  AddItems(this, TePopupMenu2, kPopupItems);
  // aboutToShow comes before the menu opens, so ActiveFormId is already 34 while it is up.
  connect(TePopupMenu2, &QMenu::aboutToShow, this, &TForm1::TePopupMenu2Popup);
  connect(SelectProcess, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { TePopupMenu2->popup(SelectProcess->mapToGlobal(pos)); });
  SetProcessMenuAutoPopup(true);

  Process1 = menuBar()->addMenu("Process");
  Process1->setObjectName("Process1");
  AddItems(this, Process1, kMainItems);
}

// Qt emits customContextMenuRequested only under CustomContextMenu, so the other policy silences
// the connection made in CreateProcessMenus without undoing it.
void TForm1::SetProcessMenuAutoPopup(bool on) {
  SelectProcess->setContextMenuPolicy(on ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

void TForm1::TePopupMenu2Popup() { ActiveFormId = 34; }

// The popup has set ActiveFormId to 34, so its handlers put back 1. They do so before the command,
// because a window it opens may set its own number, as the message form does with 6.
void TForm1::info_oldClick() { ActiveFormId = 1; ShowProcessInfo(); }
// Process1 has no aboutToShow handler that changes ActiveFormId, so the main menu's handlers go
// straight to the command.
void TForm1::Info3Click() { ShowProcessInfo(); }
void TForm1::StopTheProcess1_oldClick() { ActiveFormId = 1; SuspendProcess(); }
void TForm1::StopTheProcess2Click() { SuspendProcess(); }
void TForm1::ResumeTheProcess1_oldClick() { ActiveFormId = 1; ResumeProcess(); }
void TForm1::ResumeTheProcess2Click() { ResumeProcess(); }
void TForm1::kill_oldClick() { ActiveFormId = 1; KillTargetProcess(); }
void TForm1::Kill3Click() { KillTargetProcess(); }
void TForm1::Show1_oldClick() { ActiveFormId = 1; ShowTargetWindow(); }
void TForm1::Show2Click() { ShowTargetWindow(); }
void TForm1::Hide1_oldClick() { ActiveFormId = 1; HideTargetWindow(); }
void TForm1::Hide2Click() { HideTargetWindow(); }
// Belongs to the popup by its place in kPopupItems, and so resets the number like the handlers
// ending in _oldClick.
void TForm1::KeepTheProcessInMemory1Click() { ActiveFormId = 1; KeepProcessInMemory(); }
void TForm1::KeepTheProcessInMemory2Click() { KeepProcessInMemory(); }
void TForm1::RunNewProcess1Click() { ActiveFormId = 1; ChooseAndRunProcess(); }
void TForm1::RunNewProcess2Click() { ChooseAndRunProcess(); }
