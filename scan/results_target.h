#pragma once
// The results of the current step belong to the target they were found in
// (ResultsTarget, core/target_state.h). A pass and a loaded result set make
// the chosen target their owner. They are read (a sieve, Add, Add all, undo
// and redo, a saved set) only in that target, or, once the user chooses it,
// in the same program found again after a restart: the same executable while
// the process that found them has ended (a program without address
// randomisation keeps its addresses). A process that runs another program
// since (an exec) is another target. GUI thread.
//
// In another target they are put away, never deleted: their files stay in
// the work folder, the step, the count and the grid show nothing, and
// ResultsTarget still names their owner. When the owner is chosen again they
// come back with their steps (sieve/step_view.h, ResultsFollowChosenTarget).
// They go when a new search replaces them (ForgetSearch, a loaded set) or
// at shut-down, as results always do. One set is put away at a time.
#include <cstdint>
#include <string>

#include "core/target_select.h"  // NoteResultsTarget
#include "core/target_state.h"
#include "scan/results_away.h"

// Whether the current results may be read in the chosen target; called by
// the commands that read results. Only the very target they were found in
// reads them (a command never makes another target theirs: that is decided
// when the user chooses a target); with no target chosen the results stay
// as they are. Results of another target are put away (with a message);
// results put away before are refused (with a message naming their target,
// and saying so when it no longer runs). False in both cases.
bool ResultsFollowTarget();

// What became of the results at a change of target.
enum class ResultsPlace : std::uint8_t {
  Here,       // none are held, or they belong to the chosen target
  PutAway,    // they were just put away (a message said so)
  Away,       // they were put away before and stay so
  Returning,  // put-away results whose target is chosen again
};
// Decides, and puts away when the results belong to another target. At the
// user's choice of a target (chosen), the same program started again after
// their process ended is theirs too (SameTargetAgain). On Returning nothing
// is changed yet: the caller brings them back with TakeBackResults and shows
// their step.
ResultsPlace PlaceResults(bool chosen = false);
// The chosen process ran another program and is followed: results found in
// the image it ran before are put away, unsaid (the caller says what was
// left behind). True when there were such results.
bool ResultsLeaveReplacedImage();
// The step the put-away results showed; ResultsTarget becomes the chosen
// target (a restarted owner). The caller shows the step (ShowFilterPass).
// The facts of their search (TLastSearch) stayed as they were: choosing a
// target fills them only before a first search, and every search in the
// other target drops the put-away results.
std::uint16_t TakeBackResults();

// The message of a put-away: the earlier target and the chosen one by name;
// ownerRuns false: the earlier target has ended (or runs another program).
std::string ResultsPutAwayText(const std::string& owner, const std::string& chosen, bool ownerRuns = true);
// The message of a command refused while the results are put away.
std::string ResultsAwayText(const std::string& owner, const std::string& chosen, bool ownerRuns = true);
