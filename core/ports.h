#pragma once
// What the Qt-free libraries need of the layers above them, one interface per
// layer that provides it. The composition root (shell/wiring.cpp) installs the
// real sides once, before the main window exists; until then, and in tests and
// benchmarks, each port is its headless side, which does what a program
// without that layer does. Calls come from the GUI thread, except TableEmul
// and TableIs64Bit, which scan workers also make during a pass (the table
// does not change while a pass runs). Installing happens before the threads.
#include <cstdint>
#include <string>
#include <vector>

#include "core/answer.h"

struct TEmulInfo;
struct TFontRec;
struct TopWindow;

// A byte signature of the address table, as the module lookups see it.
struct TSignatureRef {
  std::string Name;
  std::string NameLower;
  std::uint64_t Addr = 0;  // 0 while not found
  std::uint64_t Size = 0;
};

// The names the table header keeps of its target: the game name of the
// table's current description language, the file name, version and digest;
// with whether the table counts as made here (only then are they renamed
// after a new target) and how many entries it holds.
struct TTableNames {
  bool Write = false;
  std::uint32_t ElemCount = 0;
  std::string GameName;
  std::string Filename;
  std::string ProcessVersion;
  std::string ProcessMD5;
};

// What the address table provides. The headless side is a program without a
// table: no header, no emulator, no signatures, nothing to refresh.
class TableSide {
 public:
  virtual ~TableSide() = default;

  // Target selection.
  // The table header's share of a new target (row text, exe name, path).
  virtual void FillTableHeader(const std::string& rowText, const std::string& exeName,
                               const std::string& path);
  // The header's names (false: there is no table), and storing them back.
  virtual bool TableNames(TTableNames& names);
  virtual void SetTableNames(const TTableNames& names);
  // Emulator auto-detection: whether the table uses an emulator, and the
  // detection for the new target by the MD5 text of its executable.
  virtual bool TableUsesEmulator();
  virtual void DetectEmulator(const std::string& md5);
  // Forgets the addresses of the table's signatures.
  virtual void ResetSignatures();
  // The table's address width follows the target; checkAlive: asks first
  // whether the target lives, and follows the system's width when it does not.
  virtual void SwitchTableBitness(bool checkAlive);
  virtual void RefreshTableValues();

  // Emulator maps: the table header's emulator record (none: nullptr) and
  // whether the table's addresses are 64-bit (none: Target64Bit).
  virtual TEmulInfo* TableEmul();
  virtual bool TableIs64Bit();

  // Module lookups: the byte signatures in list order; a search for them
  // again (auto-only) that sets SignatureScanTimes; every entry's cached
  // module base := 0.
  virtual std::vector<TSignatureRef> Signatures();
  virtual void RescanSignatures(bool AutoOnly);
  virtual void ClearModuleBases();
};

// What the main window's side (shell) provides.
class ShellSide {
 public:
  virtual ~ShellSide() = default;

  // Messages (core/services.h forwards ShowMessageForm, AskQuestion,
  // ShowPlainMessage and TerminateApplication here). The headless side keeps
  // them in Headless() and answers questions with its preset reply.
  virtual void ShowMessage(const std::string& caption, const std::string& text, bool modal);
  virtual bool AskQuestion(const std::string& caption, const std::string& text);
  // Yes, No or Cancel; the headless side asks AskQuestion, so it never cancels.
  virtual TAnswer AskQuestionOrCancel(const std::string& caption, const std::string& text);
  // The GUI library's plain message box with a fixed English text.
  virtual void ShowPlainMessage(const std::string& text);
  // The GUI library's standard error box for an error that ended an
  // operation (the program goes on).
  virtual void ShowErrorBox(const std::string& text);
  // Asks the application to end at the next turn of its event loop.
  virtual void TerminateApplication();

  // The main window's two timers (core/main_timers.h): off; on by their
  // standing conditions.
  virtual void PauseTimers();
  virtual void ResumeTimers();
  // The freeze timer on or off at once (a freeze-column click), not waiting
  // for the next ResumeTimers.
  virtual void EnableFreezeTimer(bool on);

  // The number of the window kept topmost.
  virtual void SetActiveForm(int id);
  // The status line after a target was chosen, and after the chosen process
  // was found ended.
  virtual void ShowTargetChosen();
  virtual void ShowTargetEnded();
  // The chosen process ran another program in the rights it had and stays
  // the target (core/target_select.h): the status line says so (text), and
  // what was found or frozen in the image it ran before is left behind.
  // Headless: only the status line.
  virtual void ShowTargetFollowed(const std::string& text);
  // Whether the process box opens its popup menu by itself.
  virtual void SetProcessMenuAutoPopup(bool on);
  // The process box shows these rows (no events), and this row chosen (-1 none).
  virtual void ShowProcessRows(const std::vector<std::string>& rows);
  virtual void ShowChosenProcessRow(int row);
  // Files mode with one file: the file's region list (core/file_target.h);
  // the headless side builds it too, as the file box's text is core state.
  virtual void BuildFileList();
  // The open dialog of executables: the chosen path, or empty when the user
  // cancelled; last is the one run last.
  virtual std::string ChooseExecutable(const std::string& last);
  // Opens one of the program's own documents (a file path, never a command)
  // with the desktop's opener; the headless side records it in Headless().
  virtual void OpenDocument(const std::string& path);

  // The window system. Fills the top-level windows in z-order, topmost
  // first; false when there are no window facts (no X display, Wayland).
  virtual bool ListWindows(std::vector<TopWindow>& windows);
  // Restores and raises, or iconifies, a window; false when that could not
  // be asked. An iconified window stays in the list, a withdrawn one would not.
  virtual bool ShowWindow(std::uint64_t window);
  virtual bool HideWindow(std::uint64_t window);
  // The process of the active window; 0 when the window system does not tell.
  virtual std::uint32_t ForegroundPid();

  // Settings. SaveConfig takes the live window state of every form that
  // exists into Settings; the default fonts of the edit boxes, the grids and
  // the forms (false: none, a fixed font is used).
  virtual void TakeBackWindowState();
  virtual bool DefaultFonts(TFontRec& edit, TFontRec& table, TFontRec& face);
};

// The installed sides; the headless ones until something else is installed.
TableSide& TablePort();
ShellSide& ShellPort();
// nullptr puts the headless side back. The side must outlive its use. Each
// installer returns the side it replaced (nullptr: the headless one), so a
// caller that installs for a while can put it back.
TableSide* InstallTableSide(TableSide* side);
ShellSide* InstallShellSide(ShellSide* side);

// What every port of every layer has installed now, by name: the installers
// note it here (nullptr: the port's headless side or its default). The test
// programs compare it before and after each test, so a test that leaves an
// object of its own installed fails by name.
// reset puts the port's headless side or default back.
void NotePortInstalled(const char* name, const void* side, void (*reset)());
struct TInstalledPort {
  const char* name;
  const void* side;
  void (*reset)();
};
std::vector<TInstalledPort> InstalledPorts();

// The search view (core/pass_view.h) is a port too, installed there;
// InstallPassView tells here whether a view other than the headless one is in.
void NotePassViewInstalled(bool installed);

// The ports the program cannot run without, by name, that are still on their
// headless side.
std::vector<std::string> PortsLeftHeadless();
