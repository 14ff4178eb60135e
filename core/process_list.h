#pragma once
// The list of running processes behind the main window's process box: built
// from /proc and, when a window system tells, from the top-level windows;
// named, sorted, filtered by TSettings.ShowProcesses and numbered by box row.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/target_state.h"
#include "platform/process_list.h"

struct _ProcessItem {
  std::uint32_t N = 0;               // 1-based box row; 0 when the box does not list it
  std::uint32_t ProcessID = 0;
  std::uint32_t ParrentID = 0xFFFFFFFF;
  std::string WindowDescription;        // title of a visible unowned top-level window
  std::string WindowDescriptionHidden;  // title of an invisible one (lowest handle)
  std::uint64_t WindowHandle = 0;
  std::uint64_t HiddenWindowHandle = 0;
  std::string FileName;              // full path of the executable
  std::string FileNameEXE;           // its file name
  std::string ProcessName;           // the text the box shows
  bool WindowPresent = false;
  bool AllWindowHidden = true;
  std::uint32_t NumberOfWindows = 0;
  // Start time in clock ticks after boot; with the id it tells this process
  // from a later one that gets the same id (0 when unknown).
  std::uint64_t StartTime = 0;
};

struct AProcess {
  _ProcessItem Item;
};

// The entries in list order. Rebuilding frees the old entries (and sets
// CurrentProcess to nullptr).
extern std::vector<std::unique_ptr<AProcess>> ProcessList;
// True while the list and the box are rebuilt; target selection waits.
extern bool ProcessListBusy;
extern std::string SystemRootPath;
extern std::string SystemRootLower;
// Text of the selected row and path of the target when the box dropped down.
extern std::string PreviousProcessText;
extern std::string PreviousProcessPath;

// One top-level window, as the window system reports it.
struct TopWindow {
  std::uint64_t Handle = 0;
  std::uint32_t ProcessID = 0;   // 0 when the window does not say
  bool Visible = false;
  bool HasOwner = false;         // a transient window of another one
  std::string Title;             // UTF-8
};
// Fills the top-level windows in z-order, topmost first; false when there are
// no window facts (no X display, Wayland).
using WindowLister = std::function<bool(std::vector<TopWindow>& windows)>;
void InstallWindowLister(WindowLister lister);
// The running processes (tests install a fixture; empty: /proc).
using ProcessLister = std::function<std::vector<plat::ProcessInfo>()>;
void InstallProcessLister(ProcessLister lister);
// The program's own process id, never listed (tests may change it).
void SetOwnProcessId(std::uint32_t pid);

// What the list needs of the process box. The GUI installs its box; without
// one a plain list stands in. Changes made through it raise no events.
class ProcessBoxView {
 public:
  virtual ~ProcessBoxView() = default;
  virtual void Clear() = 0;
  virtual void Add(const std::string& text) = 0;
  virtual int Count() const = 0;
  // -1 when no row is selected.
  virtual int SelectedRow() const = 0;
  virtual std::string RowText(int row) const = 0;
  // -1 clears the selection.
  virtual void SelectRow(int row) = 0;
};
ProcessBoxView& ProcessBox();
// nullptr puts the plain list back.
void InstallProcessBox(ProcessBoxView* box);

// Sets SystemRootPath and SystemRootLower (start-up).
void InitSystemRoot();

void RefreshProcessList();
void SetSingleProcess(std::uint32_t ProcessID, const std::string& WindowText, const std::string& Path);
p_AProcess FindProcessByNumber(std::uint32_t N);
p_AProcess FindProcessByFileName(const std::string& Path);
p_AProcess FindProcessByExeName(const std::string& Name);
p_AProcess FindOrAddProcess(std::uint32_t ProcessID, bool Add);
void FreeProcessList();
void FindProcessWindow(std::uint32_t ProcessID, std::string& Title, bool& HasWindow, bool& Visible,
                       std::uint64_t& Handle);
// %NAME% environment references expanded (unknown ones kept), blanks trimmed;
// the text unchanged when the result would pass 1024 characters.
std::string ExpandEnvironmentPath(const std::string& Text);
// Path of the process's executable (a Windows program: its .exe); empty when
// it cannot be read.
std::string GetProcessImagePath(std::uint32_t ProcessID);
// Linux paths need no device-path translation: Path stays empty, false.
bool DevicePathToDosPath(const char* NtPath, std::string& Path);
