#pragma once
// The main window's side of the process map: its items in the process box's
// popup menu (ProcessMap1) and in the Process menu (ProcessMap2).
class TForm1;

// Makes the process map window (once, in the program's form order) and the
// two menu items.
void CreateProcessMap(TForm1* form);
// Both items: with a process chosen in the box, fill the map and show it.
void ProcessMapClick();
