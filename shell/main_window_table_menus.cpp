// The table's popup menu and the main menu's table commands.
#include "shell/main_window.h"

void TForm1::CreateTableMenus() {}
