#pragma once
// Whether the results are put away for another target, below the pass
// display, which shows it in the found-count panel; what puts them away and
// brings them back is scan/results_target.h. GUI thread.
#include <cstdint>
#include <string>

#include "core/target_state.h"

// Some results are put away (they belong to ResultsTarget, not the chosen
// target).
bool ResultsAreAway();
// Put-away results are given up: their files went with a new search or a
// loaded set, or a pass writes its steps in the chosen target.
void ForgetPutAwayResults();
// A pass or a loaded set makes the chosen target the owner of the results
// (NoteResultsTarget) and gives up results put away for another target.
void NoteResultsOwner();

// The results are put away for ResultsTarget, showing step when they went.
void MarkResultsAway(std::uint16_t step);
// The step the put-away results showed; they are no longer away.
std::uint16_t EndResultsAway();

// The found-count panel while the results are put away: their target's
// short name.
std::string ResultsAwayFoundText(const TTargetIdentity& owner);
