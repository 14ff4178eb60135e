/*
 * Forwards dialogs and the quit request to the shell's port, and looks up UI texts by number in a
 * table filled elsewhere.
 */
#include "core/services.h"

#include "core/ports.h"

namespace {
HeadlessUi g_headless;
}  // namespace

std::vector<std::string> LanTexts;
float DpiScale = 1.0f;

void ShowMessageForm(const std::string& caption, const std::string& text, bool modal) {
  ShellPort().ShowMessage(caption, text, modal);
}

bool AskQuestion(const std::string& caption, const std::string& text) {
  return ShellPort().AskQuestion(caption, text);
}

TAnswer AskQuestionOrCancel(const std::string& caption, const std::string& text) {
  return ShellPort().AskQuestionOrCancel(caption, text);
}

void ShowPlainMessage(const std::string& text) {
  ShellPort().ShowPlainMessage(text);
}

void TerminateApplication() {
  // Set before the port is called, so code the port runs already sees TerminationRequested()
  // return true.
  g_headless.terminateRequested = true;
  ShellPort().TerminateApplication();
}

bool TerminationRequested() { return g_headless.terminateRequested; }

HeadlessUi& Headless() { return g_headless; }
// Also withdraws a termination request and sets the preset answer back to false.
void ResetHeadlessUi() { g_headless = HeadlessUi{}; }

// The reference may point into LanTexts, so it must not be kept across a refill of the table.
const std::string& LanText(int n) {
  static const std::string empty;
  if (n < 0 || static_cast<std::size_t>(n) >= LanTexts.size()) return empty;
  return LanTexts[static_cast<std::size_t>(n)];
}

std::string LanTextOr(int n, const char* english) {
  const std::string& t = LanText(n);
  return t.empty() ? std::string(english) : t;
}
