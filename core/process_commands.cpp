#include "core/process_commands.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "core/info_lines.h"
#include "core/module_list.h"
#include "core/os_error.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/binary_type.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/version_info.h"
#include "core/program_title.h"
#include "platform/opener.h"
#include "platform/process_control.h"
#include "platform/process_list.h"
#include "platform/trusted_file.h"

TTargetThreads TargetThreads;

namespace {

// Stops of the target not yet resumed; they belong to one process.
struct SuspendState {
  std::uint32_t pid = 0;
  std::uint64_t startTime = 0;
  std::uint32_t depth = 0;
} g_suspend;

void FollowTarget() {
  if (g_suspend.pid != TargetHandle.Pid() || g_suspend.startTime != TargetHandle.StartTime())
    g_suspend = {TargetHandle.Pid(), TargetHandle.StartTime(), 0};
}

// The commands act on the process chosen in the process box.
bool ProcessChosen() {
  const int row = ChosenProcessRow();
  return row >= 0 && !ProcessBox().RowText(row).empty();
}

std::uint32_t ChosenPid() { return CurrentProcess ? CurrentProcess->Item.ProcessID : TargetPid; }

// The window of the chosen process: whether it has one, whether one is
// visible, and the handle of the one the title comes from.
struct WindowFacts {
  bool has = false, visible = false;
  std::uint64_t handle = 0;
};
WindowFacts ChosenWindow() {
  WindowFacts f;
  std::string title;
  FindProcessWindow(ChosenPid(), title, f.has, f.visible, f.handle);
  return f;
}

// Texts 174-176, 287 and 288 hold their colon (the plugin loader adds it).
std::string Colon(int text) { return LanText(text); }

}  // namespace

std::string FormatByteSize(std::uint64_t Size) {
  if (Size > 10000000000ull) return std::to_string(Size >> 30) + "Gb";
  if (Size > 3145728) return std::to_string(Size >> 20) + "Mb";
  if (Size > 1024) return std::to_string(Size >> 10) + "Kb";
  return std::to_string(Size);
}

void ListTargetThreads(bool OpenHandles) {
  TargetThreads.Count = TargetThreads.Stored = 0;
  if (TargetPid == 0) return;
  const std::vector<std::uint32_t> ids = plat::ListThreadIds(TargetPid);
  TargetThreads.Count = static_cast<std::uint32_t>(ids.size());
  if (!OpenHandles) return;
  // The table has room for 250; threads beyond are counted, not kept.
  for (std::uint32_t id : ids) {
    if (TargetThreads.Stored == TTargetThreads::kCapacity) break;
    TargetThreads.Ids[TargetThreads.Stored++] = id;
  }
}

void CloseTargetThreads() { TargetThreads.Stored = 0; }

void SuspendProcess() {
  if (!TargetHandle.IsOpen()) return;
  ListTargetThreads(true);
  FollowTarget();
  if (TargetHandle.Signal(SIGSTOP) == 0) ++g_suspend.depth;
  CloseTargetThreads();
}

void ResumeProcess() {
  if (!TargetHandle.IsOpen()) return;
  ListTargetThreads(true);
  FollowTarget();
  if (g_suspend.depth > 0) --g_suspend.depth;
  // Only the last resume lets it go on; with no stop of ours pending, a
  // resume also continues a target that something else stopped.
  if (g_suspend.depth == 0) TargetHandle.Signal(SIGCONT);
  CloseTargetThreads();
}

std::uint32_t SuspendDepth() {
  if (!TargetHandle.IsOpen() || g_suspend.pid != TargetHandle.Pid() ||
      g_suspend.startTime != TargetHandle.StartTime())
    return 0;
  return g_suspend.depth;
}

void KillTargetProcess() {
  if (!ProcessChosen()) return;
  if (!AskQuestion(LanText(168), LanText(171)) || !TargetHandle.IsOpen()) return;
  // The pidfd already carries the right to end the process: no reopening, so
  // a failure never costs the handle of a live target.
  if (TargetHandle.Signal(SIGKILL) != 0) {
    ShowMessageForm(LanText(173), LanText(172));
    return;
  }
  TargetHandle.WaitExit(2000);
  g_suspend = SuspendState{};
  RefreshProcessList();
}

std::vector<std::string> ProcessInfoLines() {
  const std::uint32_t pid = ChosenPid();
  if (ListsPid != pid)
    BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, false, false, "", true, true, false, false,
                    false);
  ListTargetThreads(false);
  const std::string path = CurrentProcess ? CurrentProcess->Item.FileName : std::string();
  // The digest of the running image, as choosing the target takes it, not
  // of whatever file lies at the path now. An image that opens but cannot be
  // read leaves the digest empty; the error is shown and the lines still come.
  try {
    TargetExecutableMd5();
  } catch (const EOSError& e) {
    ShowPlainMessage(e.what());
  }
  std::vector<std::string> lines;
  lines.push_back(Colon(287) + " " + std::to_string(pid));
  lines.push_back(Colon(174));
  lines.push_back(path);
  lines.push_back("MD5: " + TargetMd5);
  lines.push_back(LanText(532) + ": " + TargetExecutableVersionText(path));
  lines.push_back(Colon(175) + " " + ProcessBinaryType());
  lines.push_back(Colon(176) + " " + FormatByteSize(DataBytes));
  lines.push_back(LanText(373) + " " + FormatByteSize(CodeBytes));
  // Linux has no working-set limits: the memory the process holds now and
  // the most it has held.
  std::uint64_t now = 0, peak = 0;
  if (Settings.OSInfo.OSver > 2 && plat::ReadStatusBytes(pid, "VmRSS", now) &&
      plat::ReadStatusBytes(pid, "VmHWM", peak))
    lines.push_back(LanText(390) + " " + FormatByteSize(now) + "/" + FormatByteSize(peak));
  lines.push_back(Colon(288) + " " + std::to_string(TargetThreads.Count));
  return lines;
}

void ShowProcessInfo() {
  if (!ProcessChosen()) return;
  ShowInfoWindow(LanText(167), ProcessInfoLines());
}

void ShowTargetWindow() {
  if (!ProcessChosen()) return;
  const WindowFacts w = ChosenWindow();
  if (w.has && !w.visible) ShellPort().ShowWindow(w.handle);
}

void HideTargetWindow() {
  if (!ProcessChosen()) return;
  const WindowFacts w = ChosenWindow();
  if (w.visible) ShellPort().HideWindow(w.handle);
}

void KeepProcessInMemory() {
  // Linux lets no program fix another one's working set: the system's
  // "not supported" answer.
  ShowMessageForm(LanText(285), LanText(380));
}

std::string RootRunRefusalText(const std::string& path, const std::string& why) {
  return "Korvanta runs as root for no other user and would start this program with root's rights:\n  " + path +
         "\nIt is not started: " + why +
         ", so another user could have put it there or changed it.\nMake it root's own file in folders that are "
         "root's and that only root can write (such as /usr/local or /opt), or start Korvanta with sudo from your "
         "own account: the program then runs as you.";
}

bool RunNewProcess(const std::string& Path) {
  if (RefusedWhilePassRuns()) return false;
  const std::size_t slash = Path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
  // Run as root for the user who asked for root, the program is that user's
  // own process (its files, its home, its environment). Run as root for
  // nobody else it runs as root, and then never from where another user
  // could have put it or changed it.
  const plat::OpenerPlan plan = plat::PlanOpener();
  std::uint32_t pid = 0;
  if (plan.kind == plat::OpenerPlan::Kind::NotRun) {
    // Opened once and checked as opened; what starts is what was checked.
    plat::RootProgram program;
    std::string why;
    if (const int err = plat::OpenRootProgram(Path, program, why); err != 0) {
      // A missing file says nothing more than the dialog did.
      if (err == EPERM) ShowMessageForm(ProgramTitle(), RootRunRefusalText(Path, why));
      else if (err != ENOENT) ShowMessageForm(ProgramTitle(), "Korvanta cannot run\n  " + Path + "\n" + why + ".");
      return false;
    }
    if (const int err = plat::SpawnProcess(program, Path, folder, pid); err != 0) {
      if (err != ENOENT) ShowMessageForm(ProgramTitle(), "Korvanta cannot run\n  " + Path + "\n(" + std::strerror(err) + ").");
      return false;
    }
  } else if (const int err = plat::SpawnProcess(Path, folder, plan, pid); err != 0) {
    // A missing file says nothing more than the dialog did.
    if (plan.kind == plat::OpenerPlan::Kind::AsInvokingUser && err != ENOENT)
      ShowMessageForm(ProgramTitle(), "User " + plat::UserName(plan.uid) + ", who started Korvanta as root, cannot run\n  " +
                                          Path + "\n(" + std::strerror(err) + ").");
    return false;
  }
  SetSingleProcess(pid, "", Path);
  TargetHandle.Close();
  // Opened at once, while it is surely the child just started.
  TargetHandle.Open(pid);
  TargetPid = pid;
  TargetMd5.clear();
  SelectTargetProcess(true, false, 0);
  return true;
}

void ChooseAndRunProcess() {
  if (RefusedWhilePassRuns()) return;
  const std::string path = ShellPort().ChooseExecutable(Settings.LastExecutable.str());
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  Settings.LastExecutable.set(path);
  RunNewProcess(path);
}

void SelectForegroundProcess() {
  if (RefusedWhilePassRuns()) return;
  const std::uint32_t pid = ShellPort().ForegroundPid();
  if (pid == 0 || pid == static_cast<std::uint32_t>(::getpid())) return;
  if (CurrentProcess && CurrentProcess->Item.ProcessID == pid) return;
  RefreshProcessList();
  const p_AProcess p = FindOrAddProcess(pid, true);
  if (p && p->Item.N != 0) {
    ProcessBox().SelectRow(static_cast<int>(p->Item.N) - 1);
    SelectTargetProcess(true, true, 0, PickedBy::Window);
    return;
  }
  std::string title;
  bool has = false, visible = false;
  std::uint64_t handle = 0;
  FindProcessWindow(pid, title, has, visible, handle);
  if (title.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", pid);
    title = hex;
  }
  SetSingleProcess(pid, title, GetProcessImagePath(pid));
  SelectTargetProcess(true, true, 0, PickedBy::Window);
}
