#include "shell/main_window_editor.h"

#include <QAction>
#include <QMenu>

#include "core/active_form.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "table/forms/table_grid_widget.h"
#include "views/forms/memory_editor.h"

namespace {

// Popup items make the main window the window in use first; the main
// menu's items leave it. The keys (Ctrl+M) are the grids' own.
void add(QMenu* menu, const char* name, const char* caption, bool popup, void (*open)()) {
  if (!menu) return;
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(name);
  QObject::connect(action, &QAction::triggered, menu, [popup, open] {
    if (popup) ActiveFormId = 1;
    open();
  });
}

void atResult() { OpenEditorAtResult(); }
void atElement() { OpenEditorAtElement(); }
void atFirstBlock() { OpenEditorAtFirstBlock(); }
// The file editors open only while files mode is on.
void atFile() {
  if (Settings.TargetObject == 1) OpenEditorAtFirstBlock();
}

}  // namespace

void AddMemoryEditorItems(TForm1* form) {
  add(form->TePopupMenu3, "MemEditor3", "Memory Editor", true, atResult);
  add(form->Result1, "MemEditor1", "Memory Editor", false, atResult);
  add(form->TePopupMenu1, "MemEditor2", "Memory Editor", true, atElement);
  add(form->Edit2, "MemEditor5", "Memory Editor", false, atElement);
  add(form->TePopupMenu2, "MemEditor4", "Memory Editor", true, atFirstBlock);
  add(form->Process1, "Editor2", "Memory Editor", false, atFirstBlock);
  add(form->TePopupMenu5, "FileEditor1", "File Editor", true, atFile);
  add(form->Files1, "FileEditor2", "File Editor", false, atFile);
}
