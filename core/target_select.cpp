#include "core/target_select.h"

#include "core/build_width.h"
#include "core/emulator_map.h"
#include "core/file_md5.h"
#include "core/main_timers.h"
#include "core/os_error.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "platform/memory_regions.h"
#include "platform/proc_text.h"
#include "platform/trace_right.h"

std::string TraceRightText;

namespace {

// The path of the process opened last, kept for finding it again even when
// the process list has been rebuilt since.
std::string g_openedPath;

template <typename F, typename... A>
void Call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

const char* TypeText(plat::BinaryType t) {
  switch (t) {
    case plat::BinaryType::Bit64: return "64BIT";
    case plat::BinaryType::Bit32: return "32BIT";
    case plat::BinaryType::Bit16: return "16BIT";
    case plat::BinaryType::Dos: return "DOS";
    default: return nullptr;
  }
}

void ForgetEndedTarget() {
  TargetHandle.Close();
  TargetMd5.clear();
}

// Re-finds LastTargetPath in a fresh list; true when it was opened.
bool RefindTarget() {
  RefreshProcessList();
  CurrentProcess = FindProcessByFileName(LastTargetPath);
  if (!CurrentProcess || CurrentProcess->Item.N == 0) return false;
  ProcessBox().SelectRow(static_cast<int>(CurrentProcess->Item.N) - 1);
  return SelectTargetProcess(false, true, 0) && TargetHandle.IsOpen();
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

bool EnableDebugPrivilege() {
  const plat::TraceRight right = plat::CheckTraceRight();
  TraceRightText = right.text;
  return right.ok;
}

std::string ProcessBinaryType() {
  const char* fallback = Settings.OSInfo.x64 ? "64BIT" : "32BIT";
  if (Settings.TargetObject == 1 || !CurrentProcess) return fallback;
  const _ProcessItem& it = CurrentProcess->Item;
  plat::BinaryType type = plat::BinaryTypeOfFile(it.FileName);
  // A deleted or replaced executable, or a Windows program named by a
  // Windows path: the process's own image tells.
  if (type == plat::BinaryType::Unknown && it.ProcessID != 0)
    plat::TargetBinaryType(static_cast<int>(it.ProcessID), type);
  const char* text = TypeText(type);
  std::string result = text ? text : fallback;
  const std::string name = LowerAscii(it.FileName);
  if ((result == "32BIT" || result == "64BIT") &&
      (name == "ntvdm.exe" || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".mod") == 0) ||
       name.find("winoldap ") != std::string::npos))
    result = "DOS";
  return result;
}

bool OpenTargetProcess(std::uint32_t) {
  TargetHandle.Close();
  TargetPid = CurrentProcess ? CurrentProcess->Item.ProcessID : 0;
  TargetMd5.clear();
  g_openedPath = CurrentProcess ? CurrentProcess->Item.FileName : std::string();
  const std::uint64_t start = CurrentProcess ? CurrentProcess->Item.StartTime : 0;
  return TargetPid != 0 && TargetHandle.Open(TargetPid, start, true) == 0;
}

bool SelectTargetProcess(bool BuildRegions, bool OpenIt, std::uint32_t ExtraRights) {
  const TargetSelectionLinks& links = TargetLinks();
  Call(links.SetActiveForm, 1);
  if (ProcessListBusy) return false;
  // No row chosen: row 0 would look up the unlisted entries (this program among them).
  const int row = ProcessBox().SelectedRow();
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
  Call(links.FillTableHeader, rowText, exeName, fileName);
  PauseTimers();

  bool opened = true;
  if (OpenIt) {
    opened = OpenTargetProcess(ExtraRights);
    if (!opened || !IsTargetAlive(false)) {
      std::string text = LanText(477) + " " + LanText(478);
      const plat::TraceRight right = plat::CheckTraceRight(pid);
      if (!right.ok) text += "\n\n" + right.text;
      ShowMessageForm(LanText(476), text, false);
    }
  }
  if (BuildRegions) {
    if (!filesMode) Call(links.BuildTargetRegions);
    else if (TargetFilesKind == 1) Call(links.BuildFileList);
  } else if (!filesMode) {
    Call(links.ForgetTargetModules);
  }
  if (links.TableUsesEmulator && links.TableUsesEmulator() && CurrentProcess) {
    // An image that opens but cannot be read ends only the detection: the
    // error is shown and the choice of the target goes on.
    try {
      if (!TargetExecutableMd5().empty()) Call(links.DetectEmulator, TargetMd5);
    } catch (const EOSError& e) {
      ShowPlainMessage(e.what());
    }
  }
  if (TLastSearch.FileName.empty()) {
    TLastSearch.FileName = exeName;
    TLastSearch.ProcessVersion = links.FileVersionText ? links.FileVersionText(fileName) : std::string();
    TLastSearch.ProcessMD5 = TargetMd5;
    TLastSearch.GameName = rowText;
    TLastSearch.Target = Settings.TargetObject;
    TLastSearch.is64bit = Target64Bit;
  }
  Call(links.ResetSignatures);
  Call(links.SwitchTableBitness, !opened);
  ResolveEmulBlocks();
  Call(links.RefreshTableValues);
  ResumeTimers();
  Call(links.ShowTargetChosen);
  Call(links.SetProcessMenuAutoPopup, true);
  return opened;
}

bool IsTargetAlive(bool Refind) {
  if (!TargetHandle.IsOpen()) {
    if (Refind && !LastTargetPath.empty() && RefindTarget()) return true;
    return false;
  }
  if (TargetHandle.IsAlive()) return true;
  if (ProcessBox().SelectedRow() >= 0) LastTargetPath = g_openedPath;
  ForgetEndedTarget();
  if (Refind && !LastTargetPath.empty()) {
    if (RefindTarget()) return true;
    ForgetEndedTarget();
    return false;
  }
  ProcessBox().SelectRow(-1);
  return false;
}
