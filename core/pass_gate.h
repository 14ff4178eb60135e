#pragma once
// Whether a search pass runs. Core asks it before work that must not happen
// under a running pass (rebuilding the region lists the pass walks); the pass
// sets it for as long as it is claimed. GUI thread only.
bool PassGateRunning();
void SetPassGateRunning(bool running);
