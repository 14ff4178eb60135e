#pragma once
// The shell's side of the ports: message windows, the main window's process
// box, status line and menus, the executable chooser, the X11 window system,
// and the take-back of the live window state. It reaches the main window
// through Form1 and does nothing of the window's while there is none.
#include "core/ports.h"

class QtShellSide : public ShellSide {
 public:
  // Messages.
  void ShowMessage(const std::string& caption, const std::string& text, bool modal) override;
  bool AskQuestion(const std::string& caption, const std::string& text) override;
  TAnswer AskQuestionOrCancel(const std::string& caption, const std::string& text) override;
  void ShowPlainMessage(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;
  void TerminateApplication() override;

  // The main window's timers: Timer1 refreshes the table's values while
  // entries exist (AutoRefresh), Timer2 writes frozen entries while any is
  // frozen (AnyFrozen).
  void PauseTimers() override;
  void ResumeTimers() override;
  void EnableFreezeTimer(bool on) override;

  // The main window.
  void SetActiveForm(int id) override;
  void ShowTargetChosen() override;
  void ShowTargetFollowed(const std::string& text) override;
  void ShowTargetEnded() override;
  void SetProcessMenuAutoPopup(bool on) override;
  void ShowProcessRows(const std::vector<std::string>& rows) override;
  void ShowChosenProcessRow(int row) override;
  std::string ChooseExecutable(const std::string& last) override;
  void OpenDocument(const std::string& path) override;

  // The window system.
  bool ListWindows(std::vector<TopWindow>& windows) override;
  bool ShowWindow(std::uint64_t window) override;
  bool HideWindow(std::uint64_t window) override;
  std::uint32_t ForegroundPid() override;

  // Settings.
  void TakeBackWindowState() override;
  bool DefaultFonts(TFontRec& edit, TFontRec& table, TFontRec& face) override;
};
