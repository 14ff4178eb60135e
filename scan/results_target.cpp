#include "scan/results_target.h"

#include "core/pass_view.h"
#include "core/services.h"
#include "core/target_select.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"

namespace {

using Kinds = TTargetIdentity::Kinds;

bool HoldsResults() { return StepCount > 0 || FoundCount > 0; }

// The same program started again: its executable, and the process that
// found the results is gone.
bool RestartOf(const TTargetIdentity& owner, const TTargetIdentity& now) {
  return owner.Kind == Kinds::Process && now.Kind == Kinds::Process && !owner.Path.empty() &&
         owner.Path == now.Path && !IdentityRuns(owner);
}

void PutAwayResults(const TTargetIdentity& now) {
  const std::string owner = ResultsTarget.Name;
  ForgetSearch();
  CurrentScanUi().setFoundText(std::string());
  ResultsTarget = now;
  ShowMessageForm(LanText(23), ResultsPutAwayText(owner, now.Name), false);
}

}  // namespace

bool ResultsFollowTarget() {
  const TTargetIdentity now = CurrentTargetIdentity();
  if (now.Kind == Kinds::None) return true;
  if (ResultsTarget.Kind == Kinds::None || !HoldsResults() || ResultsTarget.Same(now) ||
      RestartOf(ResultsTarget, now)) {
    ResultsTarget = now;
    return true;
  }
  PutAwayResults(now);
  return false;
}

std::string ResultsPutAwayText(const std::string& owner, const std::string& chosen) {
  return "The results of the last search were found in \"" + owner + "\" and are not read in \"" + chosen +
         "\": they belong to that target. A new search starts.";
}
