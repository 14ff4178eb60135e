/*
 * Gathers the running processes into ProcessList, names and sorts them, and turns those that pass
 * the filter into the rows of the process box. RefreshProcessList runs the full path: platform
 * snapshot, window facts from the shell port, names, sort, row numbers, row texts.
 * FindOrAddProcess joins the two sources, as both look up their entry by process id and fill the
 * same item. SetSingleProcess puts one given process in place of all that. Both hold
 * ProcessListBusy while they work and begin with FreeProcessList, so entry pointers from before
 * the call are dead after it.
 */
#include "core/process_list.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "core/ports.h"
#include "core/settings.h"
#include "core/testing.h"
#include "core/text_util.h"

std::vector<std::unique_ptr<AProcess>> ProcessList;
bool ProcessListBusy = false;
std::string SystemRootPath;
std::string SystemRootLower;
std::string PreviousProcessText;
std::string PreviousProcessPath;

namespace {

testing_hooks::ProcessLister g_processLister;
// RefreshProcessList leaves this id out of the box.
std::uint32_t g_ownPid = static_cast<std::uint32_t>(::getpid());
TProcessRows g_rows;

// Strips spaces but no tabs or line ends. A text of spaces alone gives an empty string, which
// FixNames uses as its test for a blank name.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// compare stops at the end of s, so an s shorter than the prefix is simply unequal.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A name shorter than four characters is not a usable module name.
std::string Usable(const std::string& s) { return s.size() < 4 ? std::string() : s; }

void AddProcesses() {
  const std::vector<plat::ProcessInfo> processes = g_processLister ? g_processLister() : plat::ListProcesses();
  // What a process snapshot gives: parent and executable name.
  for (const plat::ProcessInfo& p : processes) {
    _ProcessItem& it = FindOrAddProcess(p.pid, true)->Item;
    // Written only while it still holds the unknown mark; FixNames turns a mark that is left into
    // 0.
    if (it.ParrentID == 0xFFFFFFFF) it.ParrentID = p.parentPid;
    if (it.FileNameEXE.empty()) it.FileNameEXE = p.name.substr(0, 260);
    it.StartTime = p.startTime;
    it.Uid = p.uid;
    it.Euid = p.euid;
    it.Creds = p.creds;
  }
  // What the executable's link gives, where it can be read.
  for (const plat::ProcessInfo& p : processes) {
    _ProcessItem& it = FindOrAddProcess(p.pid, true)->Item;
    if (p.exePath.empty() || (!it.FileNameEXE.empty() && !it.FileName.empty())) continue;
    // Name and path are tested apart: "/a/xy" is long enough as a path, while its file part "xy"
    // is dropped.
    if (it.FileNameEXE.empty()) it.FileNameEXE = Usable(plat::FileNamePart(p.exePath));
    if (it.FileName.empty()) it.FileName = Usable(p.exePath);
  }
}

// False when the window system gives no facts.
bool AddWindowFacts() {
  std::vector<TopWindow> windows;
  if (!ShellPort().ListWindows(windows)) return false;
  for (const TopWindow& w : windows) {
    if (w.ProcessID == 0) continue;  // a window that does not name its process
    // A window can name a process the snapshot did not hold. Its entry then keeps the defaults:
    // start time 0 and unknown user ids.
    _ProcessItem& it = FindOrAddProcess(w.ProcessID, true)->Item;
    it.WindowPresent = true;
    // Counts owned and untitled windows too; the titles below come from unowned, titled ones.
    ++it.NumberOfWindows;
    // The flag starts true, so a process without windows also counts as hidden.
    if (w.Visible) it.AllWindowHidden = false;
    if (w.Title.empty() || w.HasOwner) continue;
    // Among visible windows the last one reported gives the title. Among hidden ones the lowest
    // handle does, whatever the order: handles 9, 4, 7 leave 4.
    if (w.Visible) {
      it.WindowDescription = w.Title;
      it.WindowHandle = w.Handle;
    } else if (it.HiddenWindowHandle == 0 || w.Handle < it.HiddenWindowHandle) {
      it.WindowDescriptionHidden = w.Title;
      it.HiddenWindowHandle = w.Handle;
    }
  }
  return true;
}

void FixNames(_ProcessItem& it) {
  if (it.FileNameEXE.empty() && !it.FileName.empty()) it.FileNameEXE = plat::FileNamePart(it.FileName);
  if (StartsWith(it.FileName, "\\??\\")) it.FileName.erase(0, 4);
  // The prefix has 12 characters but 11 are cut, so its last backslash stays as the separator
  // after SystemRootPath.
  if (StartsWith(LowerAscii(it.FileName), "\\systemroot\\")) it.FileName = SystemRootPath + it.FileName.substr(11);
  // A name without ".exe" gives way to the file part of the path whenever a path is known.
  if (LowerAscii(it.FileNameEXE).find(".exe") == std::string::npos && !it.FileName.empty())
    it.FileNameEXE = plat::FileNamePart(it.FileName);
  // With only a name known, it serves as the path too, and the name is cut from it again, so both
  // fields are filled.
  if (it.FileName.empty() && !it.FileNameEXE.empty()) {
    it.FileName = it.FileNameEXE;
    it.FileNameEXE = plat::FileNamePart(it.FileName);
  }
  if (it.ParrentID == 0xFFFFFFFF) it.ParrentID = 0;
  // The first text that is not blank wins: visible title, hidden title, path, file name, and last
  // the id, as in "<ID 42>". The sort and the rows can therefore rely on a name being there.
  it.ProcessName = it.WindowDescription;
  if (Trim(it.ProcessName).empty()) it.ProcessName = it.WindowDescriptionHidden;
  if (Trim(it.ProcessName).empty()) it.ProcessName = it.FileName;
  if (Trim(it.ProcessName).empty()) it.ProcessName = it.FileNameEXE;
  if (Trim(it.ProcessName).empty()) it.ProcessName = "<ID " + std::to_string(it.ProcessID) + ">";
}

// 1 keeps processes with a visible window, 2 those with any window, and other values keep
// everything.
bool Listed(const _ProcessItem& it, int showProcesses) {
  switch (showProcesses) {
    case 1: return !it.AllWindowHidden;
    case 2: return it.WindowPresent;
    default: return true;
  }
}

}  // namespace

namespace testing_hooks {
ProcessLister InstallProcessLister(ProcessLister lister) {
  ProcessLister previous = std::move(g_processLister);
  g_processLister = std::move(lister);
  // The note gets the hook's address while a lister is set and null once it is removed, with a
  // callback that removes it.
  NotePortInstalled("testing_hooks::InstallProcessLister", g_processLister ? &g_processLister : nullptr,
                    [] { InstallProcessLister(nullptr); });
  return previous;
}
std::uint32_t SetOwnProcessId(std::uint32_t pid) {
  const std::uint32_t real = static_cast<std::uint32_t>(::getpid());
  // 0 stands for the real id, so handing the returned value back to this function restores the
  // former state.
  const std::uint32_t previous = g_ownPid == real ? 0 : g_ownPid;
  g_ownPid = pid != 0 ? pid : real;
  NotePortInstalled("testing_hooks::SetOwnProcessId", g_ownPid == real ? nullptr : &g_ownPid, [] { SetOwnProcessId(0); });
  return previous;
}
}  // namespace testing_hooks

void TProcessRows::Clear() { SetRows({}); }

void TProcessRows::Add(const std::string& text) {
  m_rows.push_back(text);
  // Appending moves no earlier row, so the choice stays valid here, unlike in SetRows.
  m_shown.push_back(text);
  ShellPort().ShowProcessRows(m_shown);
}

void TProcessRows::SetRows(std::vector<std::string> rows) {
  std::vector<std::string> shown = rows;
  SetRows(std::move(rows), std::move(shown));
}

void TProcessRows::SetRows(std::vector<std::string> names, std::vector<std::string> shown) {
  // The two vectors run in parallel. Padding or cutting the shown texts to the number of names
  // lets one range check serve both.
  shown.resize(names.size());
  m_rows = std::move(names);
  m_shown = std::move(shown);
  // An index into the old rows means nothing in the new ones.
  m_chosen = -1;
  ShellPort().ShowProcessRows(m_shown);
}

std::string TProcessRows::RowText(int row) const {
  return row >= 0 && row < Count() ? m_rows[static_cast<std::size_t>(row)] : std::string();
}

std::string TProcessRows::ShownText(int row) const {
  return row >= 0 && row < Count() ? m_shown[static_cast<std::size_t>(row)] : std::string();
}

void TProcessRows::SelectRow(int row) {
  // The range check comes first, so the shell is given a real row or -1. TakeChoice alone does not
  // call the shell, which suits a choice the box already shows.
  TakeChoice(row);
  ShellPort().ShowChosenProcessRow(m_chosen);
}

void TProcessRows::RenameRow(int row, const std::string& name, const std::string& shown) {
  if (row < 0 || row >= Count()) return;
  m_rows[static_cast<std::size_t>(row)] = name;
  m_shown[static_cast<std::size_t>(row)] = shown;
  ShellPort().ShowProcessRows(m_shown);
  ShellPort().ShowChosenProcessRow(m_chosen);
}

void TProcessRows::TakeChoice(int row) { m_chosen = row >= 0 && row < Count() ? row : -1; }

TProcessRows& ProcessBox() { return g_rows; }
void SetChosenProcessRow(int row) { g_rows.TakeChoice(row); }
int ChosenProcessRow() { return g_rows.SelectedRow(); }

void InitSystemRoot() {
  SystemRootPath = ExpandEnvironmentPath("%systemroot%");
  SystemRootLower = LowerAscii(SystemRootPath);
}

void RefreshProcessList() {
  ProcessListBusy = true;
  FreeProcessList();
  AddProcesses();
  const bool windowFacts = AddWindowFacts();
  for (auto& p : ProcessList) FixNames(p->Item);
  // Selection sort by display text in code-point order (UTF-8 bytes compare so).
  for (std::size_t i = 0; i < ProcessList.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < ProcessList.size(); ++j)
      if (ProcessList[j]->Item.ProcessName < ProcessList[best]->Item.ProcessName) best = j;
    // Swaps the items, not the entries. An AProcess pointer stays valid but may now hold another
    // process, so row numbers and the pointers in listed are taken after the sort.
    if (best != i) std::swap(ProcessList[i]->Item, ProcessList[best]->Item);
  }
  // Without window facts the window filters would list nothing: list all.
  const int show = windowFacts ? Settings.ShowProcesses : 0;
  std::vector<std::string> rows;
  std::vector<const _ProcessItem*> listed;
  for (auto& p : ProcessList) {
    _ProcessItem& it = p->Item;
    // Entries skipped here stay in ProcessList with N = 0, where lookups by id or file name still
    // find them.
    if (it.ProcessID == g_ownPid || !Listed(it, show)) continue;
    rows.push_back(it.ProcessName);
    listed.push_back(&it);
    // Taken after the push, so N is the row index plus one.
    it.N = static_cast<std::uint32_t>(rows.size());
  }
  // Equal names are next to each other after the sort.
  std::vector<std::string> shown(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Skipping entries keeps the order, so looking at both neighbours is enough: in A, B, B, C
    // rows 1 and 2 repeat, and each gets its process id as a note.
    const bool repeats = (i > 0 && rows[i - 1] == rows[i]) || (i + 1 < rows.size() && rows[i + 1] == rows[i]);
    shown[i] = ProcessRowText(rows[i], *listed[i], repeats);
  }
  ProcessBox().SetRows(std::move(rows), std::move(shown));
  ProcessBox().SelectRow(-1);
  ProcessListBusy = false;
}

void SetSingleProcess(std::uint32_t ProcessID, const std::string& WindowText, const std::string& Path) {
  ProcessListBusy = true;
  FreeProcessList();
  auto entry = std::make_unique<AProcess>();
  // The reference points into the heap object, so it stays good after the unique_ptr moves into
  // ProcessList below.
  _ProcessItem& it = entry->Item;
  it.N = 1;
  it.ProcessID = ProcessID;
  it.WindowDescription = WindowText;
  it.FileName = Path;
  it.FileNameEXE = plat::FileNamePart(Path);
  // The open target keeps its own start time, so that a process that took
  // its id after it ended is not taken for it.
  plat::ProcStat st;
  if (TargetHandle.IsOpen() && TargetHandle.Pid() == ProcessID) it.StartTime = TargetHandle.StartTime();
  else if (plat::ReadProcStat(ProcessID, st)) it.StartTime = st.startTime;
  // When the credentials cannot be read, both ids stay kNoUser and the row text names no owner.
  if (plat::ReadProcessCredentials(ProcessID, it.Creds)) {
    it.Uid = it.Creds.uid[0];
    it.Euid = it.Creds.uid[1];
  }
  ProcessList.push_back(std::move(entry));
  const std::string name = it.WindowDescription.empty() ? it.FileNameEXE : it.WindowDescription;
  ProcessBox().SetRows({name}, {ProcessRowText(name, it, false)});
  ProcessBox().SelectRow(0);
  ProcessListBusy = false;
}

// Expects a row index plus one; 0 is shared by the entries the box does not list.
p_AProcess FindProcessByNumber(std::uint32_t N) {
  for (auto& p : ProcessList)
    if (p->Item.N == N) return p.get();
  return nullptr;
}

p_AProcess FindProcessByFileName(const std::string& Path) {
  const std::string want = LowerAscii(Path);
  for (auto& p : ProcessList)
    if (LowerAscii(p->Item.FileName) == want) return p.get();
  return nullptr;
}

p_AProcess FindProcessByExeName(const std::string& Name) {
  const std::string want = LowerAscii(Name);
  for (auto& p : ProcessList)
    if (LowerAscii(p->Item.FileNameEXE) == want) return p.get();
  return nullptr;
}

p_AProcess FindOrAddProcess(std::uint32_t ProcessID, bool Add) {
  // Searching before adding keeps one entry per process id.
  for (auto& p : ProcessList)
    if (p->Item.ProcessID == ProcessID) return p.get();
  if (!Add) return nullptr;
  auto entry = std::make_unique<AProcess>();
  entry->Item.ProcessID = ProcessID;
  ProcessList.push_back(std::move(entry));
  return ProcessList.back().get();
}

bool ProcessOfUser(const _ProcessItem& it) { return plat::OwnedByUser(it.Creds); }

p_AProcess FindUserProcessByExeName(const std::string& Name) {
  const std::string want = LowerAscii(Name);
  // N != 0 limits the search to entries that have a row in the box.
  for (auto& p : ProcessList)
    if (p->Item.N != 0 && ProcessOfUser(p->Item) && LowerAscii(p->Item.FileNameEXE) == want) return p.get();
  return nullptr;
}

std::string ProcessRowText(const std::string& name, const _ProcessItem& it, bool nameRepeats) {
  std::string note;
  // A repeated name in another user's process reads "Title  [pid 42, user root]".
  if (nameRepeats) note = "pid " + std::to_string(it.ProcessID);
  // Unknown ids (a process that ended while the list was made) say nothing.
  const std::uint32_t owner = plat::ShownOwner(it.Uid, it.Euid);
  if (owner != plat::kNoUser && !ProcessOfUser(it)) {
    if (!note.empty()) note += ", ";
    note += "user " + plat::UserName(owner);
  }
  // A window's title may hold line ends and be of any length: one line,
  // cut short, so that the note after it is always seen.
  const std::string shown = OneLineText(name, kShownTitleChars);
  return note.empty() ? shown : shown + "  [" + note + "]";
}

void FreeProcessList() {
  ProcessList.clear();
  CurrentProcess = nullptr;
}

void FindProcessWindow(std::uint32_t ProcessID, std::string& Title, bool& HasWindow, bool& Visible,
                       std::uint64_t& Handle) {
  Title.clear();
  HasWindow = Visible = false;
  Handle = 0;
  std::vector<TopWindow> windows;
  if (!ShellPort().ListWindows(windows)) return;
  for (const TopWindow& w : windows) {
    if (w.ProcessID != ProcessID || w.HasOwner) continue;
    HasWindow = true;
    // A visible title replaces whatever was found, while a hidden one is taken only when there is
    // none yet: hidden A, visible B, hidden C gives B. Title and Handle are set together, so an
    // untitled window can leave HasWindow true with Handle 0.
    if (w.Visible) {
      Visible = true;
      if (!w.Title.empty()) {
        Title = w.Title.substr(0, 256);
        Handle = w.Handle;
      }
    } else if (!w.Title.empty() && Title.empty()) {
      Title = w.Title.substr(0, 256);
      Handle = w.Handle;
    }
  }
}

std::string ExpandEnvironmentPath(const std::string& Text) {
  std::string out;
  std::size_t i = 0;
  while (i < Text.size()) {
    const std::size_t open = Text.find('%', i);
    const std::size_t close = open == std::string::npos ? open : Text.find('%', open + 1);
    // No complete pair of percent signs is left, so the rest is copied as it is.
    if (close == std::string::npos) {
      out += Text.substr(i);
      break;
    }
    out += Text.substr(i, open - i);
    const std::string name = Text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (!value) {
      // Unknown names stay as they are; the closing '%' may open the next one.
      out += Text.substr(open, close - open);
      i = close;
      continue;
    }
    out += value;
    i = close + 1;
  }
  // Measured before trimming, so blanks at the ends count towards the limit.
  if (out.size() > 1024) return Text;
  return Trim(out);
}

std::string GetProcessImagePath(std::uint32_t ProcessID) {
  plat::ProcessInfo info;
  return plat::ReadProcessInfo(ProcessID, info) ? info.exePath : std::string();
}

bool DevicePathToDosPath(const char*, std::string& Path) {
  Path.clear();
  return false;
}
