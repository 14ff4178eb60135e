#pragma once
// The real main window, created as start-up creates it and shown on screen;
// null when start-up refused or the window never appeared.
#include <QTest>

#include <memory>

#include "shell/main_window.h"
#include "shell/startup.h"

inline std::unique_ptr<TForm1> ShownMainWindow() {
  auto form = CreateMainWindow();
  if (!form) return nullptr;
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}
