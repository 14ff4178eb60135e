/*
 * Installs the shell, table and hot-key ports as function-local statics, so their addresses stay
 * valid after the call returns.
 */
#include "shell/wiring.h"

#include "core/ports.h"
#include "shell/hotkey_desk.h"
#include "shell/qt_shell_side.h"
#include "table/table_side.h"

void WirePorts() {
  static QtShellSide shell;
  InstallShellSide(&shell);
  static AddressTableSide table;
  InstallTableSide(&table);
  static QtHotkeyDesk hotkeys;
  InstallHotkeyDesk(&hotkeys);
}
