#pragma once
// The main window's ways into the memory editor: the items of the result
// grid's, the table's, the process box's and the file box's popups and of
// the main menus, and the table grid's key.
class TForm1;

void AddMemoryEditorItems(TForm1* form);
