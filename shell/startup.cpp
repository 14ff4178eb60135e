#include "table/table_grid.h"
#include "shell/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include "core/active_form.h"
#include "core/convert_error.h"
#include "core/encodings.h"
#include "core/file_target.h"
#include "core/options_logic.h"
#include "core/os_info.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/process_picker.h"
#include "core/program_folder.h"
#include "core/program_title.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/user_folders.h"
#include "platform/file_util.h"
#include "platform/proc_text.h"
#include "scan/hit_rings.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"
#include "scan/work_dir.h"
#include "shell/forms/about_form.h"
#include "shell/forms/speed_test.h"
#include "shell/application.h"
#include "shell/completion_closer.h"
#include "shell/display_loss.h"
#include "shell/command_line.h"
#include "shell/font_record.h"
#include "shell/keyboard_hook.h"
#include "shell/main_window.h"
#include "shell/main_window_picker.h"
#include "shell/main_window_process_map.h"
#include "shell/forms/message_form.h"
#include "shell/message_port.h"
#include "shell/plugin_texts.h"
#include "shell/take_back.h"
#include "views/forms/element_editor.h"
#include "views/forms/structure_window.h"
#include "views/forms/process_map.h"
#include "shell/topmost.h"
#include "table/forms/signature_editor.h"
#include "shell/unix_signals.h"
#include "table/forms/set_value_dialog.h"
#include "table/forms/address_dialog.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "shell/appliers.h"
#include "shell/forms/options_dialog.h"
#include "views/forms/encoding_selector.h"
#include "views/forms/hotkey_capture.h"
#include "views/forms/search_dialog.h"
#include "views/forms/type_selector.h"
#include "views/forms/window_place.h"

QStringList CommandLine;

namespace {

// Name of the language plugin loaded last; "<>" until the first activation.
bool g_initMainWindowDone = false;
bool g_shutdownDone = false;
// The session's end has cleaned the work folder; a system end is under way
// (it ends the process itself).
bool g_sessionCleaned = false;
bool g_systemEndRunning = false;
// EndSession is under way (the user's close or the system's end).
bool g_endSessionRunning = false;
// The first plugin load of the run is under way (its messages may wait for
// the user), or it failed and the program ends: the session never began, so
// its end writes nothing (no settings, no clean-up of a work folder it never
// claimed).
bool g_firstLoadRunning = false;
bool g_startEnded = false;
// The settings kept the user's window size: start-up gives the window that
// size and place and chooses none of its own.
bool g_sizeKept = false;
std::vector<std::string> g_trace;

// Activations go on for the whole run: the record keeps the first steps only.
void Trace(const std::string& step) {
  if (g_trace.size() < 512) g_trace.push_back(step);
}

// A desktop entry's Exec argument: quoted, with the characters that are
// special inside quotes escaped.
std::string QuotedExecArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> Params() {
  std::vector<std::string> params;
  for (const QString& a : CommandLine) params.push_back(a.toStdString());
  return params;
}

// A step whose owner is not built yet: named in the order, does nothing.
void NotBuiltYet() {}

// ---- The program block's forms, in the order they are made ----

struct FormStep {
  const char* form;
  void (*create)(TForm1*);
};
void NoForm(TForm1*) {}

const FormStep kFormOrder[] = {
    {"TForm2", [](TForm1* f) { new TForm2(f); }},
    {"TForm3", [](TForm1* f) { new TForm3(f); }},
    {"TForm4", [](TForm1* f) { new TForm4(f); }},
    {"TForm5", [](TForm1* f) { f->CreateProgressWindow(); }},
    {"TForm6", [](TForm1* f) { new TForm6(f); }},
    {"TForm8", [](TForm1* f) { Form8 = new TForm8(f); }},
    {"TForm9", [](TForm1* f) { new TForm9(f); }},
    {"TForm10", [](TForm1* f) { new TForm10(f); }},
    {"TForm11", [](TForm1* f) { f->CreateTableInfoForm(); }},
    {"TForm12", [](TForm1* f) { new TForm12(f); }},
    {"TForm13", [](TForm1* f) { CreateSpeedTest(f); }},
    {"TForm15", [](TForm1* f) { new TForm15(f); }},
    {"TForm16", [](TForm1* f) { new TForm16(f); }},
    {"TForm17", [](TForm1* f) { f->CreateInfoWindow(); }},
    {"TForm21", [](TForm1* f) { CreateProcessMap(f); }},
    {"TForm22", [](TForm1* f) { new TForm22(f); }},
    {"TForm23",
     [](TForm1* f) {
       new TForm23(f);
       CreatePickerButton(f);
     }},
    {"TForm25",
     [](TForm1* f) {
       new TForm25(f);
       TForm25::IsDeveloperMode = [] { return DeveloperMode; };
     }},
    {"TForm26", [](TForm1* f) { new TForm26(f); }},
    {"TForm34", [](TForm1* f) { new TForm34(f); }},
};

void CreateForms(TForm1* form1) {
  for (const FormStep& step : kFormOrder) {
    Trace(std::string("create ") + step.form + (step.create == NoForm ? " (not built)" : ""));
    step.create(form1);
  }
  // The memory editor is made per opening; none exists at start.
}

// Column widths: a stored width 0..4 becomes 5 in the settings; the grids
// take them as they come.
void NormalizeColumnWidths() {
  for (std::int32_t& w : Settings.ColumnWidths)
    if (w >= 0 && w <= 4) w = 5;
}

void PlaceFullScreen(TForm1* form) {
  if (Settings.MainFullScreen != 1) return;
  // Filling the work area once; the window stays movable and keeps the size.
  if (QScreen* screen = form->screen()) form->setGeometry(screen->availableGeometry());
}

// Back where the user left it, on the screen; a window manager would put it
// anywhere. A settings file without a place (0, 0) leaves it to the manager.
void PlaceMainWindowAsLeft(TForm1* form) {
  if (Settings.MainFullScreen == 1 || (Settings.MainPlace[0] == 0 && Settings.MainPlace[1] == 0)) return;
  PlaceOnScreen(form, QPoint(Settings.MainPlace[0], Settings.MainPlace[1]));
}

void LoadPendingTable(TForm1* form) {
  const std::string path = PendingTable;
  PendingTable.clear();
  form->LoadPendingTableFile(path);
}

// The note a signal's end leaves for the next start: an entry for each
// session ended so, the path of the table it kept or why it could not keep
// it. Beside the settings file, else in the user's own config or data
// folder, else in the work folder; the next start looks in each. Copies
// ended by one signal (a logout) add their entries to the same note.
constexpr const char* kNoteExtension = ".recovered";
// A few entries of a path and the reasons for a few folders; anything larger
// is no note of ours.
constexpr std::size_t kMaxNoteBytes = 65536;
// Between the entries of one note: no path or reason holds it.
constexpr std::string_view kNoteSeparator{"\0", 1};

// Where a note may be: the folders it is written to, then the program
// folder and its work folder, where a session left it while the program
// folder was still the user's to write (it may have been made read-only
// since, and this start works elsewhere); read there while nobody else can
// change them.
std::vector<std::string> RecoveryNoteFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  // None when no folder may keep the settings: never a name in the working folder.
  add(SettingsFolder());
  for (const UserFolderKind kind : {UserFolderKind::Config, UserFolderKind::Data})
    for (const std::string& place : UserFolderPlaces(kind)) add(place);
  add(ClaimedWorkDir());
  if (!ProgramDir.empty() && ProgramDir[0] == '/' && OwnFolderRefusal(ProgramDir, false).empty()) {
    add(ProgramDir);
    if (OwnFolderRefusal(ProgramDir + "Temp", false).empty()) add(ProgramDir + "Temp/");
  }
  return folders;
}

// Added to the first folder that takes it; false and *why when none did.
bool WriteRecoveryNote(const std::string& entry, std::string* why) {
  const auto write = [&entry, why](const std::string& folder) {
    if (folder.empty()) return false;
    const std::string note = folder + ExeBaseName + kNoteExtension;
    // Reached from / by descriptor and added to through it, as the table.
    std::string reason;
    const int dir = plat::OpenOwnFolder(folder, &reason);
    int error = 0;
    if (dir >= 0) {
      const bool added =
          plat::AppendToOwnFileIn(dir, ExeBaseName + kNoteExtension, kNoteSeparator, entry, kMaxNoteBytes, &error);
      ::close(dir);
      if (added) return true;
      reason = std::strerror(error);
    }
    if (!why->empty()) *why += "; ";
    *why += note + ": " + reason;
    return false;
  };
  // The user's folders are made only when the settings folder fails; the
  // work folder is the user's private one.
  return write(SettingsFolder()) || write(MakeUserFolder(UserFolderKind::Config)) ||
         write(MakeUserFolder(UserFolderKind::Data)) || write(ClaimedWorkDir());
}

struct TRecoveryNote {
  std::string file;
  std::string text;
};

// The notes there are, read only as the user's own small regular files.
std::vector<TRecoveryNote> ReadRecoveryNotes() {
  std::vector<TRecoveryNote> notes;
  for (const std::string& folder : RecoveryNoteFolders()) {
    TRecoveryNote note{folder + ExeBaseName + kNoteExtension, {}};
    if (plat::ReadOwnSmallFile(note.file, kMaxNoteBytes, note.text) == 0 && !note.text.empty())
      notes.push_back(std::move(note));
  }
  return notes;
}

// What an entry says: where the table is, or, after this mark, what could
// not be kept (one line) and why.
constexpr std::string_view kNotKeptMark = "not kept: ";

// What a table that could not be kept was, on one line: its file (or the
// name it would be saved under) and how many entries it had.
std::string LostTableLine() {
  std::string name = ProposedTableFileName();
  for (char& c : name)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  const auto count = static_cast<unsigned long long>(ElemCount());
  return (name.empty() ? std::string() : "\"" + name + "\" ") + "(" + std::to_string(count) +
         (count == 1 ? " entry)" : " entries)");
}

std::vector<std::string> NoteEntries(const std::string& note) {
  std::vector<std::string> entries;
  for (std::size_t at = 0; at <= note.size();) {
    std::size_t end = note.find(kNoteSeparator, at);
    if (end == std::string::npos) end = note.size();
    if (end > at) entries.push_back(note.substr(at, end - at));
    at = end + kNoteSeparator.size();
  }
  return entries;
}

// A lost table's entry: what was lost, on its first line (none in an older
// note), and why.
void SplitLostEntry(const std::string& lost, std::string& what, std::string& why) {
  const std::size_t line = lost.find('\n');
  what = line == std::string::npos ? std::string() : lost.substr(0, line);
  why = line == std::string::npos ? lost : lost.substr(line + 1);
}

// The message of every entry: one alone as it always read; several under
// one heading, a line each.
std::string RecoveryNotesText(const std::vector<std::string>& entries) {
  std::string what, why;
  if (entries.size() == 1) {
    const std::string& e = entries[0];
    if (e.compare(0, kNotKeptMark.size(), kNotKeptMark) != 0) return RecoveredTableText(e);
    SplitLostEntry(e.substr(kNotKeptMark.size()), what, why);
    return LostTableText(why, what);
  }
  std::string text = "The last sessions were ended by the system before their tables were saved.";
  for (const std::string& e : entries) {
    if (e.compare(0, kNotKeptMark.size(), kNotKeptMark) != 0) {
      text += "\nA table was kept as " + e + ".";
      continue;
    }
    SplitLostEntry(e.substr(kNotKeptMark.size()), what, why);
    text += "\n" + (what.empty() ? std::string("A table") : "The table " + what) + " could not be kept anywhere (" +
            why + ").";
  }
  return text;
}

// What start-up has to tell: a settings file that was not used, tables
// recovered (or lost) when the last sessions were ended by a signal. In one
// message, once the window is up; it waits, so that no later message
// replaces it unread. The notes go once it was seen: a run that ends before
// names them again, and a note that got an entry meanwhile stays.
void ShowStartupNotes() {
  std::string text = ConfigLoadNote();
  const std::vector<TRecoveryNote> notes = ReadRecoveryNotes();
  std::vector<std::string> entries;
  for (const TRecoveryNote& note : notes)
    for (std::string& entry : NoteEntries(note.text)) entries.push_back(std::move(entry));
  if (!entries.empty()) {
    if (!text.empty()) text += "\n\n";
    text += RecoveryNotesText(entries);
  }
  if (text.empty()) return;
  ShowMessageForm(ProgramTitle(), text, true);
  for (const TRecoveryNote& note : notes) plat::RemoveOwnFileIfItHolds(note.file, note.text);
}

// The end of every session once its table is seen to: the hot keys off, the
// settings saved (`tellSaveFailure` says why they were not) and the work
// folder cleaned. An end the system makes (`HookGoesWithProcess`) leaves the
// hot-key plugin to the process's end, which closes its connections: the
// display may be gone or going, and a connection whose loss another thread
// met waits in Xlib for good.
enum class HookEnd { Removed, GoesWithProcess };
void EndSession(void (*tellSaveFailure)(const std::string& text), HookEnd hook = HookEnd::Removed) {
  // A display lost meanwhile must not end the process in the middle of the
  // settings' save: this end finishes the session itself.
  g_endSessionRunning = true;
  if (hook == HookEnd::Removed) RemoveKeyboardHook();
  Trace("SaveConfig");
  int error = 0;
  if (!SaveConfig(&error) && error != 0) tellSaveFailure(ConfigSaveFailedText(error));
  Trace("DeleteTempFiles");
  DeleteTempFiles(0);
  ReleaseWorkDir();
  g_sessionCleaned = true;
  g_endSessionRunning = false;
}

}  // namespace

std::string RecoveredTableText(const std::string& path) {
  return "The last session was ended by the system before its table was saved.\n"
         "The table was kept as " + path + ".";
}

std::string LostTableText(const std::string& why, const std::string& what) {
  return "The last session was ended by the system before its table was saved.\n"
         "The table " + (what.empty() ? std::string() : what + " ") + "could not be kept anywhere (" + why + ").";
}

namespace {

// The end of a session that the system ends (`cause` begins each line said
// on stderr): the table kept, the settings saved, the work folder cleaned.
bool SaveSessionAtSystemEnd(const std::string& cause, const char* step) {
  if (g_shutdownDone) {
    // A close under way (its message waiting while the system ends it) has
    // seen to the table and the settings; its clean-up would not come.
    if (!g_sessionCleaned && !g_startEnded && !g_firstLoadRunning) {
      DeleteTempFiles(0);
      ReleaseWorkDir();
      g_sessionCleaned = true;
    }
    return true;
  }
  g_shutdownDone = true;
  if (g_startEnded || g_firstLoadRunning) return true;
  g_systemEndRunning = true;
  Trace(step);
  ScanStopped = true;
  // Nothing waits for an answer here: the session must end promptly, so what
  // goes wrong is told on stderr, and by the note to the next start.
  bool kept = true;
  if (TTableInfo.WasChanged && ElemCount() > 0) {
    std::string why;
    // The work folder last: the user's private folder, for when every other
    // one is read-only or full.
    std::vector<std::string> folders = RecoveryTableFolders();
    if (const std::string work = ClaimedWorkDir(); !work.empty()) folders.push_back(work);
    const std::string path = WriteRecoveryTable(folders, &why);
    if (!path.empty()) {
      Trace("RecoveryTable");
      std::fprintf(stderr, "korvanta: %s: the unsaved table was written to %s\n", cause.c_str(), path.c_str());
    } else {
      kept = false;
      std::fprintf(stderr, "korvanta: %s: the unsaved table could not be kept: %s\n", cause.c_str(), why.c_str());
    }
    // Without the note the next start cannot say it: said here instead.
    const std::string entry = path.empty() ? std::string(kNotKeptMark) + LostTableLine() + "\n" + why : path;
    if (std::string noteWhy; !WriteRecoveryNote(entry, &noteWhy))
      std::fprintf(stderr, "korvanta: the next start will not say so (%s)\n", noteWhy.c_str());
  }
  EndSession([](const std::string& text) { std::fprintf(stderr, "korvanta: %s\n", text.c_str()); },
             HookEnd::GoesWithProcess);
  return kept;
}

// How a session the system ended leaves the process: at once, without the
// static destructors (worker threads may still run), 0 when its table was
// kept; a start ended before its session began, or a table that could not
// be kept, is a failure.
[[noreturn]] void EndProcess(bool kept) {
  const bool started = !g_startEnded && !g_firstLoadRunning;
  std::fflush(nullptr);
  ::_exit(started && kept ? 0 : kStartFailedStatus);
}

}  // namespace

bool SaveSessionOnSignal(int sig) {
  return SaveSessionAtSystemEnd("signal " + std::to_string(sig), "SaveSessionOnSignal");
}

bool SaveSessionOnDisplayLost() {
  return SaveSessionAtSystemEnd("the connection to the display was lost", "SaveSessionOnDisplayLost");
}

std::vector<std::string>& StartupTrace() { return g_trace; }

// The developer code: built when compared, never stored.
bool IsDeveloperCode(const std::string& comment) {
  const std::string code = ExeBaseName + std::to_string(1700 + 24 * 3);
  return !comment.empty() && comment == code;
}

void ResetStartupState() {
  LoadedPlugin = "<>";
  g_initMainWindowDone = false;
  g_shutdownDone = false;
  g_sessionCleaned = false;
  g_systemEndRunning = false;
  g_endSessionRunning = false;
  g_firstLoadRunning = false;
  g_startEnded = false;
  g_sizeKept = false;
  g_trace.clear();
  PendingTable.clear();
  CmdThreadCount = 0;
}

bool CreateDesktopShortcut(const std::string& target, const std::string& name) {
  const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  if (apps.isEmpty() || !QDir().mkpath(apps)) return false;
  const std::string folder = target.substr(0, target.rfind('/') + 1);
  const std::string path = apps.toStdString() + "/" + kProgramTitle + ".desktop";
  // Exec takes the path quoted: a folder with blanks stays one argument.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + name +
                            "\nExec=" + QuotedExecArgument(target) + " %f\nPath=" + folder +
                            "\nTerminal=false\n";
  // Written whole or not at all: a launcher never sees half an entry.
  if (!plat::WriteFileAtomic(path, entry)) return false;
  return ::chmod(path.c_str(), 0755) == 0;
}

void InitProgram(TForm1* form) {
  Trace("InitProgram");
  int dpi = form->logicalDpiX();
  DpiScale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
  EditFontObject = FontObjectOf(form->font(), dpi);
  FaceFontObject = FontObjectOf(form->font(), dpi);
  TableFontObject = FontObjectOf(form->font(), dpi);
  // The defaults copy the fonts of the main window's controls.
  FontObjectsMade = true;

  InitProgramPaths(QCoreApplication::applicationFilePath().toStdString());
  PrepareUserFolders();
  DetectOs();
  LoadNtdllFunctions();
  DetectOs();
  // The memory-region record's alignment is checked at compile time.

  SetDefaultOptions();
  g_sizeKept = LoadConfig();
  if (g_sizeKept) {
    Trace("LoadConfig");
    FontFromRecord(TableFontObject, Settings.TableFont);
    FontFromRecord(FaceFontObject, Settings.FaceFont);
    FontFromRecord(EditFontObject, Settings.EditFont);
    JoinFormulaHistory();
  } else if (!TerminationRequested()) {
    Trace("FirstRunSetup");
    FirstRunSetup();
  }
  if (TerminationRequested()) return;
  DetectOs();

  form->ShowLastFileTarget();
  // The table's languages and groups and the empty signature and block lists
  // are objects of the program's whole run, made before start-up.
  form->resize(Settings.MainWidth, Settings.MainHeight);
  PlaceMainWindowAsLeft(form);
  EnableDebugPrivilege();
  ClearPickerTransfer();

  if (!CommandLine.isEmpty()) {
    Trace("CommandLine");
    try {
      ReadCommandLine(Params());
    } catch (const EConvertError& e) {
      // As an error inside the window's creation: shown, and the rest of
      // the start-up body skipped; the program goes on.
      ShowStandardErrorBox(e);
      return;
    }
  }
  // The executable chooser takes LastExecutable each time it opens.
}

void ActivateMainWindow(TForm1* form) {
  Trace("ActivateMainWindow");
  std::string wanted(Settings.LanguagePlugin.bytes());
  if (LoadedPlugin != wanted) {
    Trace("LoadLanguagePlugin");
    // An invalid plugin ends the program; nothing else is set up, and a
    // start that ends so leaves every file as it was.
    const bool first = LoadedPlugin == "<>";
    g_firstLoadRunning = first;
    const bool loaded = LoadPluginIntoForms();
    g_firstLoadRunning = false;
    if (!loaded) {
      if (first) g_startEnded = true;
      return;
    }
    if (Form10) {
      Form10->ShowTranslatorCredit();
      Form10->ShowTitle();
    }
    if (LoadedPlugin == "<>") {
      // No pass runs before the first activation. Later activations leave
      // ScanStopped alone: a window manager activates the main window when
      // the search dialog closes, and a click on it during a pass must not
      // stop the pass either; Break stops it.
      ScanStopped = true;
      if (Settings.AlwaysOnTop) form->TimerOnTop->start();
      else form->TimerOnTop->stop();
      ActiveFormId = 1;
      Trace("NewTableInfo");
      NewTableInfo(true);
      InitMainWindow(form);
      ShowStartupNotes();
    } else {
      // Another language: the target kind's captions and the table's texts.
      form->ApplyTargetObject();
      RebuildTableGrid();
    }
    // The loader may have put another plugin in place of a missing one.
    LoadedPlugin = std::string(Settings.LanguagePlugin.bytes()).substr(0, 80);
  }
  if (!PendingTable.empty()) {
    Trace("LoadPendingTable");
    LoadPendingTable(form);
  }
}

void InitMainWindow(TForm1* form) {
  if (g_initMainWindowDone) return;
  g_initMainWindowDone = true;
  Trace("InitMainWindow");
  // The type tables are constants (core/value_types.h).
  if (!ScanBuffersAllocated()) AllocScanBuffers();
  InstallMessagePort(form);
  // The grids' empty selection is the clearing routines' own; the target
  // row's tops are the layout's.
  ClearResultsGrid();
  ClearTableGrid();
  // The search dialog's MoreOptions button draws its own arrows. No column
  // of the table grid is reached by Tab: its key map sends Tab to the
  // Search button from every cell (Grid2KeyDown).
  NormalizeColumnWidths();
  form->ApplyResultsGridSettings();
  form->ApplyTableGridSettings();
  if (Form21) Form21->ApplyColumnWidths();
  PlaceFullScreen(form);
  form->SetPanel4Width(Settings.ResultsPanelWidth);
  CreateResultBuffers();
  DeveloperMode = false;
  // The user's folders when the program folder does not take their files;
  // run as root for a user who asked for root, that user's.
  const std::string tables = DialogFolder("Tables");
  form->SetTableDialogFolder(tables.empty() ? QDir::homePath().toStdString() : tables);
  // The saved-set dialogs open in "Data" by themselves.
  NotBuiltYet();  // the process save and load dialogs' folder "Save"
  ApplyTimerIntervals();
  // What a first pass records as its results' type until a pass sets it.
  PointerPassType = 4;
  PointerPassEncoding = 1;
  PointerPassSize = 0;
  if (CmdThreadCount != 0) Settings.ThreadCount = CmdThreadCount;
  if (Settings.ThreadCount >= 2) AllocHitRings(Settings.ThreadCount > 4 ? 4 : Settings.ThreadCount);
  form->ApplyGroupTreePlacement();
  form->ApplyVisibleGroupPanel();
  ApplyShowMainMenu();
  form->ShowLastFileTarget();
  Settings.WorkDir.set(ClaimWorkDir(ChooseWorkDir(ProgramDir)));
  LoadEncodings();
  // The address dialog fills its encoding list when it opens.
  if (Form26) Form26->FillEncodingList();
  if (Form25) Form25->ApplyNameColumnWidth();
  DeveloperMode = IsDeveloperCode(Settings.Comment.str());
  DiagnosticMode = IsDiagnosticWord(Settings.Comment.str());
  form->MergeLan->setVisible(DeveloperMode);
  Trace("StatusBars");
  // Each bar's first panel is stretched over the whole bar by its layout.
  form->StatusBar2Panel0->setText(QString::fromStdString(NoTargetText()));
  StatusPanelText = 4;
  MainThreadId = static_cast<std::uint32_t>(::gettid());
  MsgHotKey = 2049;
  MsgReserved1 = 2050;
  MsgProcessPicked = 2051;
  MsgReserved2 = 2052;
  InitSystemRoot();
  InstallKeyboardHook();
  ApplyFontsAndColors();
  // Only a window of no kept size (a first start, or settings that could
  // not be used) is widened to show the whole table, after the fonts, which
  // give the columns their widths: a kept size is the user's, and a table
  // wider than its side scrolls, but shows its values.
  if (!g_sizeKept) form->WidenToShowTable();
  else form->WidenToShowTableValues();
  form->ApplyTargetObject();
  const std::vector<std::string> params = Params();
  if (InstallerMode(params)) {
    Trace("InstallerQuestion");
    if (AskQuestion(LanText(392), LanText(393)))
      CreateDesktopShortcut(ProgramDir + ExeBaseName, ProgramTitle());
  }
}

bool ShutdownMain(TForm1* form) {
  // Exit and the window's close both end here; the second does nothing.
  if (g_shutdownDone) return true;
  if (g_startEnded) {
    g_shutdownDone = true;
    return true;
  }
  // A second close while the question waits is not a second question.
  static bool asking = false;
  if (asking) return false;
  Trace("ShutdownMain");
  asking = true;
  const bool goOn = form->AskToSaveTableAtExit();
  asking = false;
  // Cancel: the program stays open with its table; nothing is shut down.
  if (!goOn) return false;
  g_shutdownDone = true;
  ScanStopped = true;
  FreeResultBuffers();
  // The settings of this session are lost otherwise: the user is told why.
  EndSession([](const std::string& text) { ShowMessageForm(ProgramTitle(), text, true); });
  return true;
}

int RunProgram(int argc, char** argv) {
  KorvantaApplication app(argc, argv);
  app.setApplicationName(kProgramTitle);
  CloseCompletionsWithTheirWindow(app);
  CommandLine = app.arguments().mid(1);
  std::unique_ptr<TForm1> form1 = CreateMainWindow();
  // A start that ends before the session begins is a failed start.
  if (!form1) return kStartFailedStatus;
  // The ports are installed by the composition root (the pass view once the
  // main window made its windows); a program left with a headless one would
  // run without that part of its GUI.
  if (const std::vector<std::string> left = PortsLeftHeadless(); !left.empty()) {
    std::string names;
    for (const std::string& name : left) names += " " + name;
    std::fprintf(stderr, "korvanta: ports not installed:%s\n", names.c_str());
    return 70;
  }
  // Both ends come to the GUI thread, whichever comes first; the second
  // finds the session ended and ends the process too.
  OnTermSignal(form1.get(), [](int sig) { EndProcess(SaveSessionOnSignal(sig)); });
  OnDisplayLost([] {
    // Found by a call of the end under way: that end goes on and ends the
    // process (no event loop runs inside it, so the library's own exit
    // cannot come first).
    if (g_systemEndRunning || g_endSessionRunning) return;
    EndProcess(SaveSessionOnDisplayLost());
  });
  form1->show();
  int rc = app.exec();
  Form1 = nullptr;
  // Ended for a language plugin it could not use: a failure to whoever
  // started it.
  if (TerminationRequested() && rc == 0) rc = kStartFailedStatus;
  return rc;
}

std::unique_ptr<TForm1> CreateMainWindow() {
  ResetStartupState();
  // The window's creation, activation and close run start-up's steps.
  MainWindowParts.Create = InitProgram;
  // A running speed test ends on any activation of the main window.
  MainWindowParts.Activate = [](TForm1* form) {
    BenchmarkMainWindowActivated();
    ActivateMainWindow(form);
  };
  MainWindowParts.Close = ShutdownMain;
  MainWindowParts.PlaceOnTop = PlaceActiveFormOnTop;
  Trace("create TForm1");
  auto form1 = std::make_unique<TForm1>();
  form1->setWindowTitle(QString::fromStdString(ProgramTitle()));
  // A damaged settings file ends the program before its window shows.
  if (TerminationRequested()) {
    Form1 = nullptr;
    return nullptr;
  }
  CreateForms(form1.get());
  form1->CreatePassWindows();
  return form1;
}
