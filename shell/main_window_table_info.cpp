// The table properties window.
#include "shell/main_window.h"

void TForm1::CreateTableInfoDialog() {}
