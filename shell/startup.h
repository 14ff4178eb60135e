#pragma once
// Start-up and shut-down of the program (GUI thread).
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/program_title.h"

class TForm1;

// The command line, without the program name.
extern QStringList CommandLine;

// The start-up body of the main window's creation: runs before any other form exists.
void InitProgram(TForm1* form);
// Every activation of the main window.
void ActivateMainWindow(TForm1* form);
// The one-time set-up inside the first activation.
void InitMainWindow(TForm1* form);
// The shut-down body of the main window's close. False when the user
// cancelled the question to save the table: nothing was shut down.
bool ShutdownMain(TForm1* form);

// A termination signal (SIGTERM, SIGINT, SIGHUP) ends the session without a
// question, also while a modal window waits: a table with unsaved changes is
// written to a recovery file (WriteRecoveryTable, never over a file that is
// there; the first of its own folder, the tables folder, the user's data
// folders and the work folder that takes it) and noted for the next start,
// which names every table so kept (or what could not be kept, and why) until
// the user has seen it; the settings are
// saved and the work folder cleaned. The caller then ends the process.
// False when the unsaved table could not be kept.
bool SaveSessionOnSignal(int sig);
// The same end when the connection to the display was lost, with or
// without a signal. Neither end waits on the display or the hot-key
// plugin's connections to it: the plugin goes with the process.
bool SaveSessionOnDisplayLost();
// The next start's message about a recovered table, and about one that
// could not be kept (what: the table named, in a few words, or "").
std::string RecoveredTableText(const std::string& path);
std::string LostTableText(const std::string& why, const std::string& what = "");

// The program block's forms: creates the main window (running InitProgram)
// and sets its title. Returns null when start-up asked the program to end.
std::unique_ptr<TForm1> CreateMainWindow();

// The hidden developer mode (DeveloperMode) is kept with the main window.
#include "shell/main_window_parts.h"
// Whether a comment is the developer code of this executable.
bool IsDeveloperCode(const std::string& comment);


// The start-up and shut-down steps taken so far, in order (tests read it);
// CreateMainWindow starts it anew.
std::vector<std::string>& StartupTrace();
// Forgets the loaded plugin, the one-time set-up and the shut-down (a new
// main window in the same process: tests).
void ResetStartupState();

// The installer's shortcut: a desktop entry for the program TARGET in the
// user's applications folder, shown as NAME and kept in a file named after
// the program (a later version's replaces it). False when it was not written.
bool CreateDesktopShortcut(const std::string& target, const std::string& name);

// Runs the program block: application, forms, message loop. Returns the exit
// code; the ports must be installed first (shell/wiring.h).
int RunProgram(int argc, char** argv);
// The exit code of a start that ended before its session began (a language
// plugin it cannot use); such a start writes no file.
inline constexpr int kStartFailedStatus = 1;
