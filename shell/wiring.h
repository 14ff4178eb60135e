#pragma once
// The composition root: the one place that installs the ports the Qt-free
// libraries call upward through (core/ports.h). main() calls it before
// start-up; tests that start the program the same way call it too.
void WirePorts();

class QtScanUi;
// The pass view lives over the progress and information windows, which the
// main window creates: it wires them here once they exist (nullptr when they
// go).
void WirePassView(QtScanUi* ui);

class ResultsGrid;
// The result grid lives in the main window, which wires it here once it
// exists (nullptr when it goes).
void WireResultsGrid(ResultsGrid* grid);

class TableView;
// The table grid lives in the main window, which wires its view port here
// once it exists (nullptr when it goes).
void WireTableView(TableView* view);
