#include "scan/results_away.h"

#include "core/target_select.h"  // NoteResultsTarget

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

}  // namespace

bool ResultsAreAway() {
  return g_away.held && ResultsTarget.Kind != Kinds::None && g_away.owner.Same(ResultsTarget);
}

void ForgetPutAwayResults() { g_away = PutAway{}; }

void NoteResultsOwner() {
  ForgetPutAwayResults();
  NoteResultsTarget();
}

void MarkResultsAway(std::uint16_t step) {
  g_away.held = true;
  g_away.owner = ResultsTarget;
  g_away.step = step;
}

std::uint16_t EndResultsAway() {
  const std::uint16_t step = g_away.step;
  g_away = PutAway{};
  return step;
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
