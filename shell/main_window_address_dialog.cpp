// The address dialog over the table grid.
#include "shell/main_window.h"

void TForm1::CreateAddressDialog() {}
