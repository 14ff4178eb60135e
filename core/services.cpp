#include "core/services.h"

#include <utility>

namespace {
UiHandlers g_handlers;
HeadlessUi g_headless;
}  // namespace

std::vector<std::string> LanTexts;
float DpiScale = 1.0f;

void InstallUiHandlers(UiHandlers handlers) { g_handlers = std::move(handlers); }

void ShowMessageForm(const std::string& caption, const std::string& text, bool modal) {
  if (g_handlers.showMessage) return g_handlers.showMessage(caption, text, modal);
  g_headless.messages.push_back({caption, text, modal});
}

bool AskQuestion(const std::string& caption, const std::string& text) {
  if (g_handlers.askQuestion) return g_handlers.askQuestion(caption, text);
  g_headless.messages.push_back({caption, text, true});
  return g_headless.answer;
}

void ShowPlainMessage(const std::string& text) {
  if (g_handlers.plainMessageBox) return g_handlers.plainMessageBox(text);
  g_headless.plainMessages.push_back(text);
}

void TerminateApplication() {
  g_headless.terminateRequested = true;
  if (g_handlers.terminateApplication) g_handlers.terminateApplication();
}

bool TerminationRequested() { return g_headless.terminateRequested; }

HeadlessUi& Headless() { return g_headless; }
void ResetHeadlessUi() { g_headless = HeadlessUi{}; }

const std::string& LanText(int n) {
  static const std::string empty;
  if (n < 0 || static_cast<std::size_t>(n) >= LanTexts.size()) return empty;
  return LanTexts[static_cast<std::size_t>(n)];
}
