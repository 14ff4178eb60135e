#pragma once
// The real main window, with the ports wired and the window created as the
// program does it, shown on screen; null when start-up refused or the window
// never appeared. When the window goes, the ports that the wiring and the
// window installed over headless sides go back to them, so the next test
// starts as this one did. Closing it asks no question about the table.
#include <QTest>

#include <memory>
#include <vector>

#include "core/ports.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/wiring.h"
#include "tests/support/gui_wait.h"
#include "tests/support/scoped_ports.h"

// Deletes the window, then puts back the headless sides it found.
struct PortsBackAfterWindow {
  std::shared_ptr<testsupport::PortsPutBack> ports;
  void operator()(TForm1* form) const { delete form; }
};
using ShownWindow = std::unique_ptr<TForm1, PortsBackAfterWindow>;

inline ShownWindow ShownMainWindow() {
  auto ports = std::make_shared<testsupport::PortsPutBack>();
  WirePorts();
  ShownWindow form(CreateMainWindow().release(), PortsBackAfterWindow{ports});
  // A window that never came up puts the ports back at once.
  if (!form) return ShownWindow(nullptr, PortsBackAfterWindow{});
  // A test's table is never worth keeping: closing the window asks no
  // question (a modal one would wait for ever). Tests of that question set it.
  Settings.AskToSaveTheTable = 0;
  form->show();
  // Offscreen, the window is exposed once its expose event is handled: on a
  // loaded machine that may take seconds.
  if (!QTest::qWaitForWindowExposed(form.get(), testsupport::kGuiDeadlineMs))
    return ShownWindow(nullptr, PortsBackAfterWindow{});
  return form;
}
