#pragma once
// Whether a search pass runs. Core asks it before work that must not happen
// under a running pass (rebuilding the region lists the pass walks); the pass
// sets it for as long as it is claimed. GUI thread only.
bool PassGateRunning();
// The current step was made by a memory snapshot: its region lists are the
// snapshot's and must not be rebuilt under it.
extern bool LastWasDump;
void SetPassGateRunning(bool running);
