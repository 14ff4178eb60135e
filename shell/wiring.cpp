#include "shell/wiring.h"

#include "core/ports.h"
#include "scan/scan_region_links.h"
#include "shell/qt_shell_side.h"

void WirePorts() {
  static QtShellSide shell;
  InstallShellSide(&shell);
  // The address table is not built yet: TableSide stays headless.
  // The scan engine's links register once, however often the ports are wired.
  static const bool scanLinked = (InstallScanRegionLinks(), true);
  (void)scanLinked;
}
