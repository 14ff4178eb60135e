#include "shell/main_window_process_map.h"

#include <QAction>
#include <QMenu>

#include "core/active_form.h"
#include "core/process_list.h"
#include "shell/main_window.h"
#include "views/forms/process_map.h"

void ProcessMapClick() {
  if (!Form21) return;
  const int row = ProcessBox().SelectedRow();
  if (row < 0 || ProcessBox().RowText(row).empty()) return;
  Form21->FillProcessMap();
  Form21->show();
  Form21->raise();
  Form21->activateWindow();
}

void CreateProcessMap(TForm1* form) {
  new TForm21(form);
  // The memory editor joins the map here (OpenEditorHook) when it exists;
  // the export likewise (ExportHook).
  const struct {
    QMenu* menu;
    const char* name;
    bool popup;
  } items[] = {{form->TePopupMenu2, "ProcessMap1", true}, {form->Process1, "ProcessMap2", false}};
  for (const auto& item : items) {
    if (!item.menu) continue;
    QAction* action = item.menu->addAction("Process map");
    action->setObjectName(item.name);
    // The popup's item makes the main window the window in use; the menu's not.
    const bool popup = item.popup;
    QObject::connect(action, &QAction::triggered, form, [popup] {
      if (popup) ActiveFormId = 1;
      ProcessMapClick();
    });
  }
}
