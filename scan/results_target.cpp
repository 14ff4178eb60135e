#include "scan/results_target.h"

#include "core/pass_view.h"
#include "core/services.h"
#include "core/target_select.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"

namespace {

using Kinds = TTargetIdentity::Kinds;

bool HoldsResults() { return StepCount > 0 || FoundCount > 0; }

// At the user's choice of a target: the same process, or the same program
// started again after the one that found the results ended (the rule the
// freezing follows too). Anywhere else only the very target they were found
// in: no command makes another target theirs.
bool OwnerIs(const TTargetIdentity& now, bool chosen) {
  return chosen ? SameTargetAgain(ResultsTarget, now) : ResultsTarget.Same(now);
}

// Whether the target that found the results still runs what it ran then.
bool OwnerRuns() { return ResultsTarget.Kind != Kinds::Process || IdentityRuns(ResultsTarget); }

void PutResultsAway() {
  MarkResultsAway(StepCount);
  // The files stay where they are; nothing of them is shown or read here.
  HideSearch();
}

}  // namespace

ResultsPlace PlaceResults(bool chosen) {
  const TTargetIdentity now = CurrentTargetIdentity();
  if (ResultsAreAway())
    return now.Kind != Kinds::None && OwnerIs(now, chosen) ? ResultsPlace::Returning : ResultsPlace::Away;
  if (now.Kind == Kinds::None) return ResultsPlace::Here;
  if (ResultsTarget.Kind == Kinds::None || !HoldsResults() || OwnerIs(now, chosen)) {
    ResultsTarget = now;
    return ResultsPlace::Here;
  }
  PutResultsAway();
  ShowMessageForm(LanText(23), ResultsPutAwayText(ResultsTarget.Name, now.Name, OwnerRuns()), false);
  return ResultsPlace::PutAway;
}

bool ResultsLeaveReplacedImage() {
  const TTargetIdentity now = CurrentTargetIdentity();
  if (ResultsAreAway() || !HoldsResults() || ResultsTarget.Kind != Kinds::Process ||
      now.Kind != Kinds::Process || now.Pid != ResultsTarget.Pid || now.StartTime != ResultsTarget.StartTime ||
      ResultsTarget.Same(now))
    return false;
  PutResultsAway();
  return true;
}

std::uint16_t TakeBackResults() {
  const std::uint16_t step = EndResultsAway();
  ResultsTarget = CurrentTargetIdentity();
  return step;
}

bool ResultsFollowTarget() {
  switch (PlaceResults()) {
    case ResultsPlace::Here:
      return true;
    case ResultsPlace::PutAway:
      return false;
    case ResultsPlace::Away:
      ShowMessageForm(LanText(23),
                      ResultsAwayText(ResultsTarget.Name, CurrentTargetIdentity().Name, OwnerRuns()), false);
      return false;
    case ResultsPlace::Returning:
      // They come back at the change of target, where the main window shows
      // their step (ResultsFollowChosenTarget); until then they stay away.
      ShowMessageForm(LanText(23), ResultsAwayText(ResultsTarget.Name, std::string()), false);
      return false;
  }
  return false;
}

std::string ResultsPutAwayText(const std::string& owner, const std::string& chosen, bool ownerRuns) {
  const std::string back = ownerRuns ? "choose \"" + owner + "\" again"
                                     : "start that program again and choose it";
  return "The results of the last search were found in \"" + owner + "\"" +
         (ownerRuns ? std::string() : ", which no longer runs,") + " and are not read in \"" + chosen +
         "\": they belong to that target. They are kept: " + back +
         " to go on with them. A new search here replaces them.";
}

std::string ResultsAwayText(const std::string& owner, const std::string& chosen, bool ownerRuns) {
  const std::string here = chosen.empty() ? std::string() : " and are not read in \"" + chosen + "\"";
  if (!ownerRuns)
    return "The results of the last search belong to \"" + owner + "\", which no longer runs," + here +
           ". To go on with them, start that program again and choose it; or start a new search, which replaces "
           "them.";
  return "The results of the last search belong to \"" + owner + "\"" + here + ". Choose \"" + owner +
         "\" again to go on with them, or start a new search, which replaces them.";
}
