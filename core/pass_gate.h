#pragma once
// Whether a search pass runs. Core asks it before work that must not happen
// under a running pass (rebuilding the region lists the pass walks); the pass
// sets it for as long as it is claimed. GUI thread only.
bool PassGateRunning();
// The current step was made by a memory snapshot: its region lists are the
// snapshot's and must not be rebuilt under it.
extern bool LastWasDump;
void SetPassGateRunning(bool running);

// The status line's word for a command refused while a pass runs.
inline constexpr const char* kPassRunsRefusal = "A search or the speed test is running: wait until it ends";
// Asked first by every command that would change the target or its region
// lists, or start a pass of its own: while a pass (or the speed test) runs
// it says so in the status line and answers true, and the command does
// nothing. A pass walks the lists by reference and reads the target it was
// started on until it ends.
bool RefusedWhilePassRuns();
