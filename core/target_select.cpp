#include "core/target_select.h"

#include <unistd.h>

#include <utility>

#include "core/binary_type.h"
#include "core/build_width.h"
#include "core/emulator_map.h"
#include "core/file_md5.h"
#include "core/main_timers.h"
#include "core/os_error.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/program_title.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/version_info.h"
#include "platform/memory_regions.h"
#include "platform/proc_text.h"
#include "platform/process_list.h"
#include "platform/trace_right.h"

std::string TraceRightText;

namespace {

// The path of the process opened last, kept for finding it again even when
// the process list has been rebuilt since.
std::string g_openedPath;

void ForgetEndedTarget() {
  TargetHandle.Close();
  TargetMd5.clear();
}

// The user declined to open the chosen process (OpenTargetProcess).
bool g_declined = false;

enum class OpenAnswer { Open, Declined, Gone };

// Run as root, a process that is not the user's own is opened only when the
// user says so: a row chosen by mistake, or a window that names another's
// process, must not hand root's rights over that process to this program.
// Under sudo or pkexec root's own processes are not the user's either (the X
// server, the window manager, a process that took the pid of a window's
// ended client). `held` holds the process already, so the owner read here is
// that very process's, whatever its pid means by the time of the answer.
OpenAnswer MayOpenProcess(const plat::ProcessHandle& held, const std::string& name) {
  if (::geteuid() != 0) return OpenAnswer::Open;
  const std::uint32_t pid = held.Pid();
  std::uint32_t uid = plat::kNoUser, euid = plat::kNoUser;
  if (!plat::ReadProcessUsers(pid, uid, euid) || !held.IsAlive()) return OpenAnswer::Gone;
  if (plat::OwnedByUser(uid, euid)) return OpenAnswer::Open;
  const bool yes = AskQuestion(kProgramTitle, "The process \"" + name + "\" (pid " + std::to_string(pid) +
                                                  ") belongs to the user " +
                                                  plat::UserName(plat::ShownOwner(uid, euid)) +
                                                  ".\nOpen it with the rights of root?");
  return yes ? OpenAnswer::Open : OpenAnswer::Declined;
}

}  // namespace

void LoadNtdllFunctions() {}

const std::string& TargetExecutableMd5() {
  const std::string path = CurrentProcess ? CurrentProcess->Item.FileName : g_openedPath;
  if (!TargetMd5.empty() || path.empty()) return TargetMd5;
  // A native process's own link reaches its image whatever became of the
  // file; a Windows program's image is its .exe, not the loader the link names.
  std::string link;
  const std::string exe = plat::ProcPath(TargetHandle.Pid(), "exe");
  if (TargetHandle.IsOpen() && TargetHandle.IsAlive() && plat::ReadLink(exe, link) == 0) {
    plat::StripDeletedSuffix(link);
    if (link == path) TargetMd5 = FileMd5(exe);
  }
  if (TargetMd5.empty()) TargetMd5 = FileMd5(path);
  return TargetMd5;
}

const std::string& TargetExecutableMd5OrEmpty() {
  try {
    return TargetExecutableMd5();
  } catch (const EOSError&) {
    TargetMd5.clear();
    return TargetMd5;
  }
}

bool EnableDebugPrivilege() {
  const plat::TraceRight right = plat::CheckTraceRight();
  TraceRightText = right.text;
  return right.ok;
}

bool OpenTargetProcess(std::uint32_t) {
  TargetHandle.Close();
  TargetPid = CurrentProcess ? CurrentProcess->Item.ProcessID : 0;
  TargetMd5.clear();
  g_openedPath = CurrentProcess ? CurrentProcess->Item.FileName : std::string();
  const std::uint64_t start = CurrentProcess ? CurrentProcess->Item.StartTime : 0;
  g_declined = false;
  if (TargetPid == 0) return false;
  const std::string name = CurrentProcess->Item.ProcessName.empty() ? CurrentProcess->Item.FileNameEXE
                                                                    : CurrentProcess->Item.ProcessName;
  // Read only: write access is taken by the first write (a search never
  // needs it). Held apart until the answer: timers that run while the
  // question waits must not reach a process the user has not accepted.
  plat::ProcessHandle held;
  if (held.Open(TargetPid, start, true) != 0) return false;
  switch (MayOpenProcess(held, name)) {
    case OpenAnswer::Open:
      break;
    case OpenAnswer::Declined:
      g_declined = true;
      return false;
    case OpenAnswer::Gone:
      return false;
  }
  TargetHandle = std::move(held);
  return true;
}

bool SelectTargetProcess(bool BuildRegions, bool OpenIt, std::uint32_t ExtraRights) {
  if (RefusedWhilePassRuns()) return false;
  ShellSide& shell = ShellPort();
  TableSide& table = TablePort();
  shell.SetActiveForm(1);
  if (ProcessListBusy) return false;
  // No row chosen: row 0 would look up the unlisted entries (this program among them).
  const int row = ChosenProcessRow();
  if (row < 0) return false;
  CurrentProcess = FindProcessByNumber(static_cast<std::uint32_t>(row) + 1);
  if (!CurrentProcess) return false;
  const std::string rowText = ProcessBox().RowText(row);
  const bool filesMode = Settings.TargetObject == 1;

  Target64Bit = false;
  if (kBuild64 && !filesMode && Settings.OSInfo.x64) {
    if (Settings.GameType == 0) Target64Bit = ProcessBinaryType() == "64BIT";
    else if (Settings.GameType == 1) Target64Bit = true;
  }
  // Copies, as the calls below may rebuild the process list.
  const std::string fileName = CurrentProcess->Item.FileName;
  const std::string exeName = CurrentProcess->Item.FileNameEXE;
  const std::uint32_t pid = CurrentProcess->Item.ProcessID;
  table.FillTableHeader(rowText, exeName, fileName);
  PauseTimers();

  bool opened = true;
  if (OpenIt) {
    opened = OpenTargetProcess(ExtraRights);
    if (g_declined) {
      // The user said no: nothing to report.
    } else if (!opened || !IsTargetAlive(false)) {
      std::string text = LanText(477) + " " + LanText(478);
      const plat::TraceRight right = plat::CheckTraceRight(pid);
      if (!right.ok) text += "\n\n" + right.text;
      ShowMessageForm(LanText(476), text, false);
    }
  }
  if (BuildRegions) {
    if (!filesMode) BuildTargetRegionLists();
    else if (TargetFilesKind == 1) shell.BuildFileList();
  } else if (!filesMode) {
    ForgetTargetModules();
  }
  if (table.TableUsesEmulator() && CurrentProcess) {
    // An image that opens but cannot be read ends only the detection: the
    // error is shown and the choice of the target goes on.
    try {
      if (!TargetExecutableMd5().empty()) table.DetectEmulator(TargetMd5);
    } catch (const EOSError& e) {
      ShowPlainMessage(e.what());
    }
  }
  if (TLastSearch.FileName.empty()) {
    TLastSearch.FileName = exeName;
    TLastSearch.ProcessVersion = FileVersionText(fileName);
    TLastSearch.ProcessMD5 = TargetMd5;
    TLastSearch.GameName = rowText;
    TLastSearch.Target = Settings.TargetObject;
    TLastSearch.is64bit = Target64Bit;
  }
  table.ResetSignatures();
  table.SwitchTableBitness(!opened);
  ResolveEmulBlocks();
  table.RefreshTableValues();
  ResumeTimers();
  shell.ShowTargetChosen();
  shell.SetProcessMenuAutoPopup(true);
  return opened;
}

bool IsTargetAlive(bool) {
  if (!TargetHandle.IsOpen()) return false;
  // A target that ran another program is let go here too, before a read
  // shows the user what that program holds.
  if (TargetHandle.IsAlive() && TargetHandle.RunsChosenImage()) return true;
  const bool changed = TargetHandle.Changed();
  // Never replaced by another process of the same name: the user is told by
  // the caller and picks again.
  if (ChosenProcessRow() >= 0) LastTargetPath = g_openedPath;
  ForgetEndedTarget();
  ProcessBox().SelectRow(-1);
  // Still running, but another program: no caller would say why it went.
  if (changed) ShowMessageForm(kProgramTitle, kTargetChangedText, false);
  return false;
}
