#pragma once
// The results of the current step belong to the target they were found in
// (ResultsTarget, core/target_state.h). A pass and a loaded result set make
// the chosen target their owner. They are read (a sieve, Add, Add all) only
// in that target, or in the same program found again after a restart: the
// same executable while the process that found them has ended (a program
// without address randomisation keeps its addresses). GUI thread.
#include <string>

#include "core/target_select.h"  // NoteResultsTarget
#include "core/target_state.h"

// Whether the current results may be read in the chosen target. A restarted
// owner becomes the owner; with no target chosen the results stay as they
// are. When another target is chosen, the results are put away: their files
// go, the grid empties, the step and the count are 0, and a message says
// that they belong to the earlier target and that a new search starts.
// Called by the commands that read results, and by the main window after
// every change of the target.
bool ResultsFollowTarget();

// The message of a put-away: the earlier target and the chosen one by name.
std::string ResultsPutAwayText(const std::string& owner, const std::string& chosen);
