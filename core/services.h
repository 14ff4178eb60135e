#pragma once
// What the Qt-free libraries need of the main window's subsystem: the message
// dialogs, the UI text table and the screen scale. The messages go to the
// shell's port (core/ports.h); without a GUI (tests, benchmarks) they are kept
// in a log that tests can inspect, and questions answer with a preset reply.
#include <string>
#include <vector>

#include "core/answer.h"

struct UiMessage {
  std::string caption;
  std::string text;
  bool modal = false;
};

void ShowMessageForm(const std::string& caption, const std::string& text, bool modal = false);
// Shown (caption text 23) when a kind of search, or the window a search
// needs, is not in this program.
inline constexpr const char kSearchNotAvailableText[] = "This kind of search is not available yet.";
bool AskQuestion(const std::string& caption, const std::string& text);
// Yes, No or Cancel (core/answer.h).
TAnswer AskQuestionOrCancel(const std::string& caption, const std::string& text);
void ShowPlainMessage(const std::string& text);
void TerminateApplication();
// True once termination was asked for: start-up stops and nothing is saved.
bool TerminationRequested();

// Headless record of what was shown, for tests.
struct HeadlessUi {
  std::vector<UiMessage> messages;
  std::vector<std::string> plainMessages;
  std::vector<std::string> errorBoxes;
  std::vector<std::string> openedDocuments;
  bool answer = false;
  bool terminateRequested = false;
};
HeadlessUi& Headless();
void ResetHeadlessUi();

// Screen scale factor: the main window's pixels per inch divided by 96
// (1 without a GUI).
extern float DpiScale;

// The UI texts of the loaded language plugin, by number (text n is line n + 5
// of the plugin file). Filled by the plugin loader; a number with no text
// gives an empty string.
extern std::vector<std::string> LanTexts;
const std::string& LanText(int n);
// Text n, or the English words given when the plugin holds nothing there (a
// text a translator's plugin may leave empty, or none loaded yet).
std::string LanTextOr(int n, const char* english);
