#include "core/pass_gate.h"

namespace {
bool g_running = false;
}  // namespace

bool LastWasDump = false;

bool PassGateRunning() { return g_running; }
void SetPassGateRunning(bool running) { g_running = running; }
