#pragma once
// The real main window, with the ports wired and the window created as the
// program does it, shown on screen; null when start-up refused or the window
// never appeared. The test puts the headless ports back when it ends
// (InstallShellSide(nullptr)). Closing it asks no question about the table.
#include <QTest>

#include <memory>

#include "core/settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/wiring.h"

inline std::unique_ptr<TForm1> ShownMainWindow() {
  WirePorts();
  auto form = CreateMainWindow();
  if (!form) return nullptr;
  // A test's table is never worth keeping: closing the window asks no
  // question (a modal one would wait for ever). Tests of that question set it.
  Settings.AskToSaveTheTable = 0;
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}
