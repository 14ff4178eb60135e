#include "scan/results_target.h"

#include "core/pass_view.h"
#include "core/services.h"
#include "core/target_select.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"

namespace {

using Kinds = TTargetIdentity::Kinds;

// Results put away for their target (ResultsTarget) while another is chosen.
// It holds only while ResultsTarget still names that owner: whatever makes
// another target the owner (a pass, a loaded set, a reset) ends it.
struct PutAway {
  bool held = false;
  TTargetIdentity owner;
  std::uint16_t step = 0;  // the step they showed
};
PutAway g_away;

bool HoldsResults() { return StepCount > 0 || FoundCount > 0; }

// The same process, or the same program started again after the one that
// found the results ended: the rule the freezing follows too.
bool OwnerIs(const TTargetIdentity& now) { return SameTargetAgain(ResultsTarget, now); }

void PutResultsAway(const TTargetIdentity& now) {
  g_away.held = true;
  g_away.owner = ResultsTarget;
  g_away.step = StepCount;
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
  const std::uint16_t step = g_away.step;
  g_away = PutAway{};
  ResultsTarget = CurrentTargetIdentity();
  return step;
}

bool ResultsAreAway() {
  return g_away.held && ResultsTarget.Kind != Kinds::None && g_away.owner.Same(ResultsTarget);
}

void ForgetPutAwayResults() { g_away = PutAway{}; }

void NoteResultsOwner() {
  ForgetPutAwayResults();
  NoteResultsTarget();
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

std::string ResultsAwayFoundText(const TTargetIdentity& owner) {
  // The panel is one short line: the program's or file's own name, and the
  // pid that tells copies apart; the message named the whole path.
  const std::size_t slash = owner.Path.find_last_of('/');
  std::string name = slash == std::string::npos ? owner.Path : owner.Path.substr(slash + 1);
  if (name.empty()) name = owner.Name;
  if (owner.Kind == Kinds::Process) name += "  [pid " + std::to_string(owner.Pid) + "]";
  return " Results put away: they belong to \"" + name + "\"";
}
