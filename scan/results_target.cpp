#include "scan/results_target.h"

#include "core/pass_view.h"
#include "core/services.h"
#include "core/target_select.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"

namespace {

using Kinds = TTargetIdentity::Kinds;

bool HoldsResults() { return StepCount > 0 || FoundCount > 0; }

// The same process, or the same program started again after the one that
// found the results ended: the rule the freezing follows too.
bool OwnerIs(const TTargetIdentity& now) { return SameTargetAgain(ResultsTarget, now); }

void PutResultsAway(const TTargetIdentity& now) {
  MarkResultsAway(StepCount);
  // The files stay where they are; nothing of them is shown or read here.
  HideSearch();
  ShowMessageForm(LanText(23), ResultsPutAwayText(ResultsTarget.Name, now.Name), false);
}

}  // namespace

ResultsPlace PlaceResults() {
  const TTargetIdentity now = CurrentTargetIdentity();
  if (ResultsAreAway()) return now.Kind != Kinds::None && OwnerIs(now) ? ResultsPlace::Returning : ResultsPlace::Away;
  if (now.Kind == Kinds::None) return ResultsPlace::Here;
  if (ResultsTarget.Kind == Kinds::None || !HoldsResults() || OwnerIs(now)) {
    ResultsTarget = now;
    return ResultsPlace::Here;
  }
  PutResultsAway(now);
  return ResultsPlace::PutAway;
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
      ShowMessageForm(LanText(23), ResultsAwayText(ResultsTarget.Name, CurrentTargetIdentity().Name), false);
      return false;
    case ResultsPlace::Returning:
      // They come back at the change of target, where the main window shows
      // their step (ResultsFollowChosenTarget); until then they stay away.
      ShowMessageForm(LanText(23), ResultsAwayText(ResultsTarget.Name, std::string()), false);
      return false;
  }
  return false;
}

std::string ResultsPutAwayText(const std::string& owner, const std::string& chosen) {
  return "The results of the last search were found in \"" + owner + "\" and are not read in \"" + chosen +
         "\": they belong to that target. They are kept: choose \"" + owner +
         "\" again to go on with them. A new search here replaces them.";
}

std::string ResultsAwayText(const std::string& owner, const std::string& chosen) {
  const std::string here = chosen.empty() ? std::string() : " and are not read in \"" + chosen + "\"";
  return "The results of the last search belong to \"" + owner + "\"" + here + ". Choose \"" + owner +
         "\" again to go on with them, or start a new search, which replaces them.";
}
