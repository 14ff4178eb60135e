// The address dialog over the table grid.
#include "shell/main_window.h"

#include "table/forms/address_dialog.h"
#include "table/address_dialog_logic.h"
#include "table/forms/table_grid_widget.h"

void TForm1::CreateAddressDialog() {
  QtTableView::Window& w = m_tableView->window();
  // The dialog is made later in the form order; each call finds it then.
  w.openAddressDialog = [this](int row) {
    if (!Form8) return;
    Form8->ReturnFocus = [this] { m_tableView->view()->setFocus(); };
    Form8->BringMainToFront = [this] {
      raise();
      activateWindow();
    };
    Form8->OpenAddressDialog(row);
  };
  // The table under the dialog changes (a load, a clear, a delete): a dialog
  // left open would apply to entries it never showed, so it closes with
  // nothing applied.
  w.unfixAddressDialog = [] {
    if (!Form8) return;
    if (Form8->isVisible())
      Form8->CancelClick();
    else
      Form8->UnfixAddressDialog();
  };
  // A hidden dialog follows no row, whatever its pin says.
  w.addressDialogFixed = [] { return Form8 && AddressDialogFixed && Form8->isVisible(); };
  w.applyAddressDialogToEntries = [] { return !Form8 || Form8->ApplyToEntries(); };
}
