#include "shell/keyboard_hook.h"

// No global hook on this desktop yet: hot keys act only through the
// program's own windows.
void InstallKeyboardHook() {}
