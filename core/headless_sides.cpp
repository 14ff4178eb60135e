// The headless sides of the ports (core/ports.h): what a program without the
// table or the main window does. They use the core's own routines, so they
// sit above them; core/ports.cpp only keeps which side is installed.
#include "core/ports.h"

#include "core/file_target.h"
#include "core/pass_view.h"
#include "core/services.h"
#include "core/target_state.h"

void TableSide::FillTableHeader(const std::string&, const std::string&, const std::string&) {}
// False leaves the caller's names as they were passed in.
bool TableSide::TableNames(TTableNames&) { return false; }
void TableSide::SetTableNames(const TTableNames&) {}
bool TableSide::TableUsesEmulator() { return false; }
void TableSide::DetectEmulator(const std::string&) {}
void TableSide::ResetSignatures() {}
void TableSide::SwitchTableBitness(bool) {}
void TableSide::RefreshTableValues() {}
TEmulInfo* TableSide::TableEmul() { return nullptr; }
// With no table to ask, the width is read from the target's global flag at each call.
bool TableSide::TableIs64Bit() { return Target64Bit; }
std::vector<TSignatureRef> TableSide::Signatures() { return {}; }
void TableSide::RescanSignatures(bool) {}
void TableSide::ClearModuleBases() {}

// Kept in call order instead of shown; the call returns at once even when modal is true.
void ShellSide::ShowMessage(const std::string& caption, const std::string& text, bool modal) {
  Headless().messages.push_back({caption, text, modal});
}
// The question is logged as a modal message and the reply is the current Headless().answer, so
// that must be set before the asking code runs.
bool ShellSide::AskQuestion(const std::string& caption, const std::string& text) {
  Headless().messages.push_back({caption, text, true});
  return Headless().answer;
}
// Logs through AskQuestion; an answer of false becomes No, so Cancel is never returned here.
TAnswer ShellSide::AskQuestionOrCancel(const std::string& caption, const std::string& text) {
  return AskQuestion(caption, text) ? TAnswer::Yes : TAnswer::No;
}
void ShellSide::ShowPlainMessage(const std::string& text) { Headless().plainMessages.push_back(text); }
void ShellSide::ShowErrorBox(const std::string& text) { Headless().errorBoxes.push_back(text); }
// Returns to the caller, so code after the call still runs: LoadLanguagePluginFile goes on to
// report Invalid.
void ShellSide::TerminateApplication() {}
void ShellSide::PauseTimers() {}
void ShellSide::ResumeTimers() {}
void ShellSide::EnableFreezeTimer(bool) {}
void ShellSide::SetActiveForm(int) {}
void ShellSide::ShowTargetChosen() {}
void ShellSide::ShowTargetEnded() {}
// Not dropped like its neighbours: the text reaches the status line of the current pass view.
void ShellSide::ShowTargetFollowed(const std::string& text) { CurrentPassView().setStatusText(text); }
void ShellSide::SetProcessMenuAutoPopup(bool) {}
void ShellSide::ShowProcessRows(const std::vector<std::string>&) {}
void ShellSide::ShowChosenProcessRow(int) {}
// The leading :: selects the free function; without it the name would find this method and recurse
// endlessly. Its bool result is dropped.
void ShellSide::BuildFileList() { ::BuildFileList(); }
std::string ShellSide::ChooseExecutable(const std::string&) { return {}; }
void ShellSide::OpenDocument(const std::string& path) { Headless().openedDocuments.push_back(path); }
bool ShellSide::ListWindows(std::vector<TopWindow>&) { return false; }
bool ShellSide::ShowWindow(std::uint64_t) { return false; }
bool ShellSide::HideWindow(std::uint64_t) { return false; }
std::uint32_t ShellSide::ForegroundPid() { return 0; }
void ShellSide::TakeBackWindowState() {}
// The three font records stay unwritten, so after false a caller cannot take defaults from them.
bool ShellSide::DefaultFonts(TFontRec&, TFontRec&, TFontRec&) { return false; }
