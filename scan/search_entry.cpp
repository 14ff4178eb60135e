#include "scan/search_entry.h"

#include <string>

#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"

namespace {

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
      Open(true, !NoShow);
      return true;
    case TargetCheck::Ended:
      ShowMessageForm(LanText(23), rowText.empty() ? LanText(12) : LanText(371), false);
      return false;
    case TargetCheck::NoFile:
      return false;
  }
  return false;
}

void OpenFilterDialog() {
  if (PassRunning()) return;
  ScanStopped = true;
  if (StepCount == 0) return;
  switch (CheckTarget()) {
    case TargetCheck::Ready:
      Open(false, true);
      break;
    case TargetCheck::Ended:
      ShowMessageForm(LanText(23), LanText(371), false);
      break;
    case TargetCheck::NoFile:
      break;
  }
}
