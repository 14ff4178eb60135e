/*
 * Keeps the flag that turns commands away during a pass.
 */
#include "core/pass_gate.h"

#include "core/pass_view.h"

namespace {
// Not a count: a single false clears it after any number of trues.
bool g_running = false;
}  // namespace

bool LastWasDump = false;

bool PassGateRunning() { return g_running; }
void SetPassGateRunning(bool running) { g_running = running; }

bool RefusedWhilePassRuns() {
  if (!g_running) return false;
  CurrentPassView().setStatusText(kPassRunsRefusal);
  return true;
}
