#include "scan/search_entry.h"

#include <array>
#include <string>

#include "core/file_target.h"
#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/results_target.h"
#include "scan/search_state.h"

namespace {

struct TextOwner {
  bool known = false;
  std::string target;
  int role = 0;
};
std::array<TextOwner, 3> g_textOwners;

// Who the current target is: the file, or the process by pid and start time
// (a game started again gets a new pid, and a reused pid another start time).
std::string CurrentTargetKey() {
  if (Settings.TargetObject == 1) return FileTargetPath.empty() ? std::string() : "file:" + FileTargetPath;
  if (!TargetHandle.IsOpen()) return {};
  return "process:" + std::to_string(TargetPid) + ":" + std::to_string(TargetHandle.StartTime());
}

// Whether the target can be searched: a living process (one that ended is
// never replaced by another of its name), or a chosen file.
enum class TargetCheck { Ready, Ended, NoFile };

TargetCheck CheckTarget() {
  if (Settings.TargetObject == 1) return TargetFilesKind != 0 ? TargetCheck::Ready : TargetCheck::NoFile;
  return IsTargetAlive(true) ? TargetCheck::Ready : TargetCheck::Ended;
}

void Open(bool firstPass, bool show) {
  FirstPass = firstPass;
  ReturnToSearchDialog = false;
  if (show) CurrentPassView().showSearchDialog();
}

}  // namespace

bool OpenSearchDialog(bool NoShow) {
  // The window takes input between the blocks of a pass: opening the dialog
  // then would stop the running pass and could start a second one.
  if (PassRunning()) return false;
  ScanStopped = true;
  // Taken before the check, which forgets the row of a process that ended.
  const int row = ProcessBox().SelectedRow();
  const std::string rowText = row >= 0 ? ProcessBox().RowText(row) : std::string();
  switch (CheckTarget()) {
    case TargetCheck::Ready:
      PlaceResults();  // results of another target are put away: this search is new anyway
      Open(true, !NoShow);
      return true;
    case TargetCheck::Ended:
      // A process that was chosen and has ended is named so, also once its
      // row was cleared; with none ever chosen, the text that asks for one.
      ShowMessageForm(LanText(23), rowText.empty() && TargetPid == 0 ? LanText(12) : LanText(371), false);
      return false;
    case TargetCheck::NoFile:
      ShowMessageForm(LanText(23), NoTargetFileText(), false);
      return false;
  }
  return false;
}

void OpenFilterDialog() {
  if (PassRunning()) return;
  ScanStopped = true;
  // Results put away for another target are refused with their owner named.
  if (StepCount == 0 && !ResultsAreAway()) return;
  switch (CheckTarget()) {
    case TargetCheck::Ready:
      // Results are sieved only in the target they were found in.
      if (ResultsFollowTarget()) Open(false, true);
      break;
    case TargetCheck::Ended:
      ShowMessageForm(LanText(23), LanText(371), false);
      break;
    case TargetCheck::NoFile:
      ShowMessageForm(LanText(24), NoTargetFileText(), false);
      break;
  }
}

void NoteStoredSearchText(StoredSearchText text, int role) {
  TextOwner& owner = g_textOwners[static_cast<std::size_t>(text)];
  owner.target = CurrentTargetKey();
  owner.known = !owner.target.empty();
  owner.role = role;
}

int StoredSearchTextRole(StoredSearchText text) {
  const TextOwner& owner = g_textOwners[static_cast<std::size_t>(text)];
  if (!owner.known || owner.target != CurrentTargetKey()) return -1;
  return owner.role;
}

void ForgetStoredSearchTexts() { g_textOwners = {}; }
