#include "scan/scan_region_links.h"

#include "core/emulator_map.h"
#include "core/region_list.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"

void InstallScanRegionLinks() {
  RegisterPassReset([] { RegionEndCursor = nullptr; });

  // A translation may rebuild the region lists after a static-only search
  // only between passes: a pass walks them, and its workers translate.
  EmulLinks().RegionRebuildAllowed = [] { return !PassRunning() && !LastWasDump; };
}
