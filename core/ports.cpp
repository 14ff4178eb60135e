#include "core/ports.h"

#include "core/file_target.h"
#include "core/pass_view.h"
#include "core/services.h"
#include "core/target_state.h"

void TableSide::FillTableHeader(const std::string&, const std::string&, const std::string&) {}
bool TableSide::TableNames(TTableNames&) { return false; }
void TableSide::SetTableNames(const TTableNames&) {}
bool TableSide::TableUsesEmulator() { return false; }
void TableSide::DetectEmulator(const std::string&) {}
void TableSide::ResetSignatures() {}
void TableSide::SwitchTableBitness(bool) {}
void TableSide::RefreshTableValues() {}
TEmulInfo* TableSide::TableEmul() { return nullptr; }
bool TableSide::TableIs64Bit() { return Target64Bit; }
std::vector<TSignatureRef> TableSide::Signatures() { return {}; }
void TableSide::RescanSignatures(bool) {}
void TableSide::ClearModuleBases() {}

void ShellSide::ShowMessage(const std::string& caption, const std::string& text, bool modal) {
  Headless().messages.push_back({caption, text, modal});
}
bool ShellSide::AskQuestion(const std::string& caption, const std::string& text) {
  Headless().messages.push_back({caption, text, true});
  return Headless().answer;
}
void ShellSide::ShowPlainMessage(const std::string& text) { Headless().plainMessages.push_back(text); }
void ShellSide::ShowErrorBox(const std::string& text) { Headless().errorBoxes.push_back(text); }
void ShellSide::TerminateApplication() {}
void ShellSide::PauseTimers() {}
void ShellSide::ResumeTimers() {}
void ShellSide::EnableFreezeTimer(bool) {}
void ShellSide::SetActiveForm(int) {}
void ShellSide::ShowTargetChosen() {}
void ShellSide::SetProcessMenuAutoPopup(bool) {}
void ShellSide::ShowProcessRows(const std::vector<std::string>&) {}
void ShellSide::ShowChosenProcessRow(int) {}
void ShellSide::BuildFileList() { ::BuildFileList(); }
std::string ShellSide::ChooseExecutable(const std::string&) { return {}; }
void ShellSide::OpenDocument(const std::string& path) { Headless().openedDocuments.push_back(path); }
bool ShellSide::ListWindows(std::vector<TopWindow>&) { return false; }
bool ShellSide::ShowWindow(std::uint64_t) { return false; }
bool ShellSide::HideWindow(std::uint64_t) { return false; }
std::uint32_t ShellSide::ForegroundPid() { return 0; }
void ShellSide::TakeBackWindowState() {}
bool ShellSide::DefaultFonts(TFontRec&, TFontRec&, TFontRec&) { return false; }

namespace {

TableSide g_headlessTable;
ShellSide g_headlessShell;
TableSide* g_table = &g_headlessTable;
ShellSide* g_shell = &g_headlessShell;

// A port, whether its real side is installed, and whether the program may
// run without it.
struct PortState {
  const char* name;
  bool (*installed)();
  bool required;
};

const PortState kPorts[] = {
    {"ShellSide", [] { return g_shell != &g_headlessShell; }, true},
    {"PassView", [] { return &CurrentPassView() != &HeadlessView(); }, true},
    {"TableSide", [] { return g_table != &g_headlessTable; }, true},
};

}  // namespace

TableSide& TablePort() { return *g_table; }
ShellSide& ShellPort() { return *g_shell; }
void InstallTableSide(TableSide* side) { g_table = side ? side : &g_headlessTable; }
void InstallShellSide(ShellSide* side) { g_shell = side ? side : &g_headlessShell; }

std::vector<std::string> PortsLeftHeadless() {
  std::vector<std::string> left;
  for (const PortState& p : kPorts)
    if (p.required && !p.installed()) left.push_back(p.name);
  return left;
}
