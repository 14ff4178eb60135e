#pragma once
// The ports that live in the main window's widgets: the main window wires
// each here once it exists (nullptr when it goes). Part of the composition
// root (shell/wiring.h), apart from it so that the main window includes
// nothing that includes the main window again.
class QtScanUi;
// The pass view lives over the progress and information windows, which the
// main window creates.
void WirePassView(QtScanUi* ui);

class ResultsGrid;
// The result grid lives in the main window.
void WireResultsGrid(ResultsGrid* grid);

class TableView;
// The table grid lives in the main window: its view port.
void WireTableView(TableView* view);
