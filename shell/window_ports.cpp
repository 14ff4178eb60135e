/*
 * Forwards each widget pointer unchanged to the installer of its port and keeps nothing itself.
 */
#include "shell/window_ports.h"

#include "scan/results_grid.h"
#include "table/table_view.h"
#include "views/forms/scan_display.h"

void WirePassView(QtScanUi* ui) { InstallScanDisplay(ui); }

void WireResultsGrid(ResultsGrid* grid) { InstallResultsGrid(grid); }

void WireTableView(TableView* view) { InstallTableView(view); }
