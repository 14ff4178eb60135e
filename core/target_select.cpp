#include "core/target_select.h"

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/binary_type.h"
#include "core/build_width.h"
#include "core/emulator_map.h"
#include "core/file_md5.h"
#include "core/main_timers.h"
#include "core/os_error.h"
#include "core/pass_gate.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/program_title.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "core/version_info.h"
#include "platform/live_executable.h"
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
// Why the last target was let go while it still ran (another program in
// other rights, rights taken in its own image), not because it ended: the
// status line says which.
enum class LetGo { Ended, OtherProgram, MoreRights };
LetGo g_letGo = LetGo::Ended;

enum class OpenAnswer { Open, Declined, Gone };

// Run as root, a process that is not the user's own is opened only when the
// user says so: a row chosen by mistake, or a window that names another's
// process, must not hand root's rights over that process to this program.
// Under sudo or pkexec root's own processes are not the user's either (the X
// server, the window manager, a process that took the pid of a window's
// ended client); with nobody known to have asked for root, a process found
// through a window is asked about whoever owns it. `held` holds the process
// already, so the owner read here is that very process's, whatever its pid
// means by the time of the answer. The rights it is asked about are the
// rights it is held in: the handle lets it go if they change (MoreRights).
OpenAnswer MayOpenProcess(const plat::ProcessHandle& held, const std::string& name, PickedBy road) {
  if (::geteuid() != 0) return OpenAnswer::Open;
  const std::uint32_t pid = held.Pid();
  const auto& image = held.OpenedImage();
  if (!image.rightsKnown || !held.IsAlive()) return OpenAnswer::Gone;
  const plat::ProcessCredentials& creds = image.rights;
  const bool unasked = road == PickedBy::User || plat::WorkingUserKnown();
  if (unasked && plat::OwnedByUser(creds)) return OpenAnswer::Open;
  const std::uint32_t owner = plat::ShownOwner(creds.uid[0], creds.uid[1]);
  const bool yes = AskQuestion(ProgramTitle(), RootOpenQuestion(pid, plat::UserName(owner), name,
                                                                RightsBeyondOwnerText(creds, owner)));
  return yes ? OpenAnswer::Open : OpenAnswer::Declined;
}

// After a refused pick: the earlier target's entry and row, as the list
// now holds them (none when it has ended or is not listed).
void KeepEarlierTarget() {
  CurrentProcess = nullptr;
  int row = -1;
  if (TargetHandle.IsOpen()) {
    const p_AProcess p = FindOrAddProcess(TargetHandle.Pid(), false);
    // An entry handed over by pid alone has no start time.
    if (p && (p->Item.StartTime == 0 || p->Item.StartTime == TargetHandle.StartTime())) {
      CurrentProcess = p;
      row = static_cast<int>(p->Item.N) - 1;
    }
  }
  ProcessBox().SelectRow(row);
}

enum class Followed { Yes, Ended, OtherRights };

// The process box's chosen row names the program the target runs now, not
// the script that started it; the row's decoration (pid, owner) stays.
void ShowProgramInChosenRow(std::uint32_t pid, const std::string& program) {
  TProcessRows& box = ProcessBox();
  const int row = box.SelectedRow();
  if (program.empty() || row < 0 || !CurrentProcess || CurrentProcess->Item.ProcessID != pid ||
      static_cast<int>(CurrentProcess->Item.N) - 1 != row)
    return;
  const std::string was = box.RowText(row), shown = box.ShownText(row);
  const std::string decoration = shown.compare(0, was.size(), was) == 0 ? shown.substr(was.size()) : std::string();
  CurrentProcess->Item.ProcessName = program;
  box.RenameRow(row, program, program + decoration);
}

// The target ran another program in the rights it had (a start script that
// execs its game, a launcher): it gained no rights, and the target follows
// it. Opened afresh by pid and start time, so that only this very process is
// taken, and only in the rights it was chosen in (an exec into other rights
// may have come in between).
Followed FollowNewImage() {
  plat::ProcessHandle fresh;
  if (fresh.Open(TargetHandle.Pid(), TargetHandle.StartTime(), TargetHandle.CanWrite()) != 0 || !fresh.IsAlive())
    return Followed::Ended;
  const auto& was = TargetHandle.OpenedImage();
  const auto& now = fresh.OpenedImage();
  if (!was.rightsKnown || !now.rightsKnown || !plat::SameRightsAfterExec(was.rights, now.rights))
    return Followed::OtherRights;
  const std::uint32_t pid = fresh.Pid();
  TargetHandle = std::move(fresh);
  TargetMd5.clear();
  const std::string path = GetProcessImagePath(pid);
  if (!path.empty()) {
    g_openedPath = path;
    if (CurrentProcess && CurrentProcess->Item.ProcessID == pid) {
      CurrentProcess->Item.FileName = path;
      CurrentProcess->Item.FileNameEXE = plat::FileNamePart(path);
    }
  }
  // The old image's regions, modules and signature places are gone.
  const bool lists = ListsPid == pid;
  PauseTimers();
  if (lists) BuildTargetRegionLists();
  ForgetTargetModules();
  TablePort().ResetSignatures();
  ResolveEmulBlocks();
  ResumeTimers();
  const std::string program = path.empty() ? std::string() : plat::FileNamePart(path);
  ShowProgramInChosenRow(pid, program);
  // What was found or frozen in the old image is another target's now.
  ShellPort().ShowTargetFollowed(TargetFollowedText(program, pid));
  return Followed::Yes;
}

}  // namespace

std::string TargetFollowedText(const std::string& program, std::uint32_t pid) {
  return " The target (pid " + std::to_string(pid) + ") runs " +
         (program.empty() ? std::string("another program") : "\"" + program + "\"") +
         " now: it stays the target; its regions and modules were read again.";
}

std::string ImageLeftBehindText(const std::string& was, const std::string& now, bool results, bool frozen) {
  if (was == now) {
    // An exec of the file it ran: one name, but a fresh image, whose places
    // the old one's results and entries do not name.
    std::string text = "The target \"" + now + "\" started its program anew: it runs a fresh image of the same file.";
    if (results)
      text += "\nThe results of the last search were found in the image it ran before and are not read in the new "
              "one: they are put away, and a new search replaces them.";
    if (frozen)
      text += "\nFreezing paused: the entries were frozen in the image it ran before. Freeze them again to write "
              "them into the new one.";
    return text;
  }
  std::string text = "The target runs another program now: \"" + now + "\", no longer \"" + was + "\".";
  if (results)
    text += "\nThe results of the last search were found in \"" + was +
            "\" and are not read here: they are put away, and a new search replaces them.";
  if (frozen)
    text += "\nFreezing paused: the entries were frozen in \"" + was + "\". Freeze them again to write them into \"" +
            now + "\".";
  return text;
}

std::string TakenOverText(const std::string& resultsFrom, const std::string& frozenFrom, const std::string& now) {
  const std::string here = "\"" + now + "\"";
  if (!resultsFrom.empty() && resultsFrom == frozenFrom)
    return " The results found and the entries frozen in \"" + resultsFrom + "\", which no longer runs, are read and " +
           "written in " + here + " now.";
  std::string text;
  if (!resultsFrom.empty())
    text += " The results found in \"" + resultsFrom + "\", which no longer runs, are read in " + here + " now.";
  if (!frozenFrom.empty())
    text += " Freezing goes on in " + here + ": the entries were frozen in \"" + frozenFrom +
            "\", which no longer runs.";
  return text;
}

void LoadNtdllFunctions() {}

const std::string& TargetExecutableMd5() {
  const std::string path = CurrentProcess ? CurrentProcess->Item.FileName : g_openedPath;
  if (!TargetMd5.empty() || path.empty()) return TargetMd5;
  // A live target's image is read through the process (its own link reaches
  // it whatever became of the file; a Windows program's is its mapped .exe),
  // and only where that read cannot wait or act: else the digest is unknown.
  if (TargetHandle.IsOpen() && TargetHandle.IsAlive()) {
    const plat::LiveExecutable exe(TargetHandle.Pid(), path);
    if (exe.IsOpen()) TargetMd5 = FileMd5(exe.Path());
    return TargetMd5;
  }
  TargetMd5 = FileMd5(path);
  return TargetMd5;
}

std::string TargetExecutableVersionText(const std::string& path) {
  if (path.empty() || !CurrentProcess || path != CurrentProcess->Item.FileName || !TargetHandle.IsOpen() ||
      !TargetHandle.IsAlive())
    return FileVersionText(path);
  const plat::LiveExecutable exe(TargetHandle.Pid(), path);
  return exe.IsOpen() ? FileVersionText(exe.Path()) : std::string();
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

std::string RightsBeyondOwnerText(const plat::ProcessCredentials& c, std::uint32_t owner) {
  std::vector<std::string> parts;
  // A saved or file-system id of another user: a set-user-id program that
  // lowered its effective id takes that user's rights back at will.
  for (const std::uint32_t id : {c.uid[2], c.uid[3]}) {
    if (id == owner || id == plat::kNoUser) continue;
    parts.push_back("it can take back the rights of the user " + plat::UserName(id) + ", whose id it keeps");
    break;
  }
  // The groups are known of the user the program works for alone.
  if (owner != 0 && owner == plat::WorkingUser()) {
    const plat::UserRights user = plat::WorkingUserRights();
    for (const std::uint32_t g : c.gid)
      if (std::find(user.groups.begin(), user.groups.end(), g) == user.groups.end()) {
        parts.push_back("it runs with the group " + plat::GroupName(g) + ", which that user is not in");
        break;
      }
  }
  if (owner != 0 && (c.capPrm | c.capEff) != 0) parts.push_back("it holds capabilities of the administrator");
  if (owner != 0 && c.dumpable != plat::ProcessCredentials::Dumpable::Yes)
    parts.push_back("the system keeps that user out of it (it is not dumpable)");
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

std::string RootOpenQuestion(std::uint32_t pid, const std::string& owner, const std::string& name,
                             const std::string& beyond) {
  // Owner, pid and rights first, in words no title can reach; the title
  // last, on one line and short.
  return "The process with pid " + std::to_string(pid) + " belongs to the user " + owner + "." +
         (beyond.empty() ? std::string() : "\nIt holds rights beyond that user's: " + beyond + ".") +
         "\nOpen it with the rights of root?\nIts name: " + OneLineText(name, kShownTitleChars);
}

bool OpenTargetProcess(std::uint32_t, PickedBy road) {
  g_declined = false;
  const std::uint32_t pid = CurrentProcess ? CurrentProcess->Item.ProcessID : 0;
  if (pid == 0) return false;
  const std::string name = CurrentProcess->Item.ProcessName.empty() ? CurrentProcess->Item.FileNameEXE
                                                                    : CurrentProcess->Item.ProcessName;
  const std::string path = CurrentProcess->Item.FileName;
  // Opened beside the earlier target, which stays the target when this one
  // cannot be opened (no right, ended, or a no). Read only: write access is
  // taken by the first write (a search never needs it). Held apart until the
  // answer: timers that run while the question waits must not reach a
  // process the user has not accepted.
  plat::ProcessHandle held;
  if (held.Open(pid, CurrentProcess->Item.StartTime, true) != 0 || !held.IsAlive()) return false;
  switch (MayOpenProcess(held, name, road)) {
    case OpenAnswer::Open:
      break;
    case OpenAnswer::Declined:
      g_declined = true;
      return false;
    case OpenAnswer::Gone:
      return false;
  }
  TargetHandle = std::move(held);
  g_letGo = LetGo::Ended;
  TargetPid = pid;
  TargetMd5.clear();
  g_openedPath = path;
  return true;
}

bool SelectTargetProcess(bool BuildRegions, bool OpenIt, std::uint32_t ExtraRights, PickedBy road) {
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
  // A pick that cannot be opened changes nothing: the earlier target stays
  // chosen, with its row, its regions and the table's header.
  if (OpenIt && !OpenTargetProcess(ExtraRights, road)) {
    if (!g_declined) {
      std::string text = LanText(477) + " " + LanText(478);
      const plat::TraceRight right = plat::CheckTraceRight(CurrentProcess->Item.ProcessID);
      if (!right.ok) text += "\n\n" + right.text;
      ShowMessageForm(LanText(476), text, false);
    }
    KeepEarlierTarget();
    return false;
  }

  Target64Bit = false;
  if (kBuild64 && !filesMode && Settings.OSInfo.x64) {
    if (Settings.GameType == 0) Target64Bit = ProcessBinaryType() == "64BIT";
    else if (Settings.GameType == 1) Target64Bit = true;
  }
  // Copies, as the calls below may rebuild the process list.
  const std::string fileName = CurrentProcess->Item.FileName;
  const std::string exeName = CurrentProcess->Item.FileNameEXE;
  table.FillTableHeader(rowText, exeName, fileName);
  PauseTimers();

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
    TLastSearch.ProcessVersion = TargetExecutableVersionText(fileName);
    TLastSearch.ProcessMD5 = TargetMd5;
    TLastSearch.GameName = rowText;
    TLastSearch.Target = Settings.TargetObject;
    TLastSearch.is64bit = Target64Bit;
  }
  table.ResetSignatures();
  table.SwitchTableBitness(false);
  ResolveEmulBlocks();
  table.RefreshTableValues();
  ResumeTimers();
  shell.ShowTargetChosen();
  shell.SetProcessMenuAutoPopup(true);
  return true;
}

void KeepTargetInProcessBox(const std::string& text, const std::string& path) {
  if (!TargetHandle.IsOpen()) return;
  // No choice is made here: no open, no region list, no word to the shell
  // (ShowTargetChosen would let results and freezing follow a choice).
  SetSingleProcess(TargetHandle.Pid(), text, path.empty() ? g_openedPath : path);
  CurrentProcess = FindProcessByNumber(1);
  if (CurrentProcess) CurrentProcess->Item.ProcessName = ProcessBox().RowText(0);
}

bool IsTargetAlive(bool) {
  if (!TargetHandle.IsOpen()) return false;
  // A target that ran another program in other rights is let go here too,
  // before a read shows the user what that program holds. One that is being
  // torn down has ended, whatever its image reads like meanwhile.
  bool changed = TargetHandle.Changed();
  bool moreRights = TargetHandle.ChangedHow() == plat::ProcessHandle::ImageState::MoreRights;
  if (!changed && TargetHandle.IsAlive() && !TargetHandle.Ending()) {
    switch (TargetHandle.LookAtImage()) {
      case plat::ProcessHandle::ImageState::Same:
        return true;
      case plat::ProcessHandle::ImageState::SameRights:
        // A pass reads the lists it was started on: followed after it.
        if (PassGateRunning()) return true;
        switch (FollowNewImage()) {
          case Followed::Yes:
            return true;
          case Followed::OtherRights:
            changed = true;
            break;
          case Followed::Ended:
            break;
        }
        break;
      case plat::ProcessHandle::ImageState::OtherRights:
        changed = true;
        break;
      case plat::ProcessHandle::ImageState::MoreRights:
        changed = moreRights = true;
        break;
    }
  }
  // Never replaced by another process of the same name: the user is told by
  // the caller and picks again.
  if (ChosenProcessRow() >= 0) LastTargetPath = g_openedPath;
  ForgetEndedTarget();
  ProcessBox().SelectRow(-1);
  g_letGo = !changed ? LetGo::Ended : moreRights ? LetGo::MoreRights : LetGo::OtherProgram;
  ShellPort().ShowTargetEnded();
  // Still running, but another program: no caller would say why it went.
  if (changed) ShowMessageForm(ProgramTitle(), moreRights ? kTargetRightsChangedText : kTargetChangedText, false);
  return false;
}

bool TargetWasLetGo() { return g_letGo != LetGo::Ended; }

std::string TargetEndedStatusText() {
  switch (g_letGo) {
    case LetGo::OtherProgram:
      return kTargetChangedStatusText;
    case LetGo::MoreRights:
      return kTargetRightsChangedStatusText;
    case LetGo::Ended:
      break;
  }
  return " " + LanText(371);
}

TTargetIdentity CurrentTargetIdentity() {
  TTargetIdentity t;
  if (Settings.TargetObject == 1) {
    if (TargetFilesKind == 0 || FileTargetPath.empty()) return t;
    t.Kind = TTargetIdentity::Kinds::File;
    t.Path = t.Name = FileTargetPath;
    return t;
  }
  if (!TargetHandle.IsOpen()) return t;
  t.Kind = TTargetIdentity::Kinds::Process;
  t.Pid = TargetHandle.Pid();
  t.StartTime = TargetHandle.StartTime();
  // The entry of the open process names its executable (a process started
  // here was opened without a pick).
  const bool listed = CurrentProcess && CurrentProcess->Item.ProcessID == t.Pid;
  t.Path = listed ? CurrentProcess->Item.FileName : g_openedPath;
  t.Image = TargetHandle.OpenedImage();
  // One name wherever the target is named (messages, the status line, the
  // found-count panel): its program's file name, which a window title that
  // changes as the game runs is not, and the pid that tells copies apart.
  t.Name = plat::FileNamePart(t.Path);
  if (t.Name.empty() && listed) t.Name = CurrentProcess->Item.FileNameEXE;
  if (t.Name.empty()) t.Name = ProcessBox().RowText(ProcessBox().SelectedRow());
  t.Name += "  [pid " + std::to_string(t.Pid) + "]";
  return t;
}

void NoteResultsTarget() { ResultsTarget = CurrentTargetIdentity(); }

bool SameTargetAgain(const TTargetIdentity& owner, const TTargetIdentity& now) {
  if (owner.Same(now)) return true;
  using Kinds = TTargetIdentity::Kinds;
  return owner.Kind == Kinds::Process && now.Kind == Kinds::Process && !owner.Path.empty() &&
         owner.Path == now.Path && !IdentityRuns(owner);
}

bool IdentityRuns(const TTargetIdentity& target) {
  if (target.Kind != TTargetIdentity::Kinds::Process) return false;
  plat::ProcStat st;
  if (!plat::ReadProcStat(target.Pid, st) || st.startTime != target.StartTime || st.state == 'Z' || st.state == 'X')
    return false;
  // The process runs on, but another program since an exec: the image it
  // was known by has ended. A mark that cannot be read shows no new image.
  plat::ProcessHandle::ImageMark now;
  return !plat::ProcessHandle::ReadImageMark(target.Pid, now) || !target.Image.OtherImage(now);
}
