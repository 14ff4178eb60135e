#include "shell/wiring.h"

#include "core/ports.h"
#include "scan/results_grid.h"
#include "shell/hotkey_desk.h"
#include "shell/qt_shell_side.h"
#include "table/table_view.h"
#include "table/table_side.h"
#include "views/forms/scan_display.h"

void WirePorts() {
  static QtShellSide shell;
  InstallShellSide(&shell);
  static AddressTableSide table;
  InstallTableSide(&table);
  static QtHotkeyDesk hotkeys;
  InstallHotkeyDesk(&hotkeys);
}

void WirePassView(QtScanUi* ui) { InstallScanDisplay(ui); }

void WireResultsGrid(ResultsGrid* grid) { InstallResultsGrid(grid); }

void WireTableView(TableView* view) { InstallTableView(view); }
