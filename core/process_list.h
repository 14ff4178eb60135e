#pragma once
// The list of running processes behind the main window's process box: built
// from /proc and, when a window system tells, from the top-level windows;
// named, sorted, filtered by TSettings.ShowProcesses and numbered by box row.
#include <cstdint>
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
  // Real and effective user ids (plat::kNoUser when unknown).
  std::uint32_t Uid = plat::kNoUser;
  std::uint32_t Euid = plat::kNoUser;
  // All its ids and its capabilities: whether it is the user's own.
  plat::ProcessCredentials Creds;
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
// The windows come from ShellSide::ListWindows (core/ports.h).

// The process box's rows as the list made them, and the row chosen in it.
// The list and target selection change them here and the shell shows them
// (ShellSide::ShowProcessRows, ShowChosenProcessRow); a choice the user
// makes in the box comes down through SetChosenProcessRow. A row has its
// name (the process's display text, which names the table and the search)
// and the text the box shows: the name, with the process id where names
// repeat and the owner where it is not the user.
class TProcessRows {
 public:
  void Clear();
  void Add(const std::string& text);
  void SetRows(std::vector<std::string> rows);
  void SetRows(std::vector<std::string> names, std::vector<std::string> shown);
  int Count() const { return static_cast<int>(m_rows.size()); }
  // -1 when no row is chosen.
  int SelectedRow() const { return m_chosen; }
  std::string RowText(int row) const;
  std::string ShownText(int row) const;
  // -1 clears the choice.
  void SelectRow(int row);
  // One row names another program (the chosen process ran it); the choice stays.
  void RenameRow(int row, const std::string& name, const std::string& shown);
  // The box has already shown the user's choice.
  void TakeChoice(int row);

 private:
  std::vector<std::string> m_rows;
  std::vector<std::string> m_shown;
  int m_chosen = -1;
};
TProcessRows& ProcessBox();
// The user chose a row in the process box (-1: none).
void SetChosenProcessRow(int row);
int ChosenProcessRow();

// Sets SystemRootPath and SystemRootLower (start-up).
void InitSystemRoot();

void RefreshProcessList();
void SetSingleProcess(std::uint32_t ProcessID, const std::string& WindowText, const std::string& Path);
p_AProcess FindProcessByNumber(std::uint32_t N);
p_AProcess FindProcessByFileName(const std::string& Path);
p_AProcess FindProcessByExeName(const std::string& Name);
p_AProcess FindOrAddProcess(std::uint32_t ProcessID, bool Add);
// The first listed process of this program's user whose executable name
// equals Name (case ignored); nullptr when none. A name alone must never
// take another user's process.
p_AProcess FindUserProcessByExeName(const std::string& Name);
// Whether the entry's process is the user's own (plat::OwnedByUser).
bool ProcessOfUser(const _ProcessItem& it);
// What the box shows of an entry's row name: the name, then "[pid N]" when
// another listed row has the same name, "[user NAME]" when the process is not
// the user's (both in one bracket when both hold).
std::string ProcessRowText(const std::string& name, const _ProcessItem& it, bool nameRepeats);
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
