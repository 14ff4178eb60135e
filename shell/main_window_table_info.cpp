// The table properties window.
#include "shell/main_window.h"
#include "shell/main_window_parts.h"
#include "table/group_tree.h"
#include "table/forms/table_grid_widget.h"
#include "table/forms/table_info_dialog.h"

void TForm1::CreateTableInfoDialog() {
  // The window itself comes later in the form order; the table asks for it
  // only once the program runs.
  m_tableView->window().showTableInfoForm = [] {
    if (Form11) Form11->ShowTableInfoDialog();
  };
}

void TForm1::CreateTableInfoForm() {
  auto* form = new TForm11(this);
  form->IsDeveloperMode = [] { return DeveloperMode; };
  // The main window's tree: its order is the list's before the window takes
  // the groups, and it shows the groups again after OK.
  form->TakeMainTreeOrder = [] { RelinkGroupsInTreeOrder(); };
  form->FillMainGroupTree = [] { FillGroupTree(); };
}
