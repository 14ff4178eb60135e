#include "shell/topmost.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <string>

#include "core/active_form.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"

namespace {

// Forms with a code of their own: the code is the form's number.
bool isFormCode(int code) {
  return (code >= 2 && code <= 6) || (code >= 8 && code <= 17) || code == 21 || code == 23 || code == 25 ||
         code == 26;
}

}  // namespace

QWidget* TopmostTarget(int code) {
  QWidget* w = nullptr;
  if (code == 1) w = Form1;
  else if (code == 81) w = FindForm("TForm34");
  // The memory editor (14) is found only while one is open.
  else if (isFormCode(code)) w = FindForm(("TForm" + std::to_string(code)).c_str());
  // A hidden form whose code is still in force is not brought back.
  return w && w->isVisible() ? w : nullptr;
}

QWidget* ActiveFormToPlace() {
  if (!Settings.AlwaysOnTop || ActiveFormId == 0) return nullptr;
  return TopmostTarget(ActiveFormId);
}

void PlaceActiveFormOnTop() {
  if (QWidget* w = ActiveFormToPlace()) KeepOnTop(w);
}

void KeepOnTop(QWidget* window) {
  // Only an X11 window manager takes the request; Wayland leaves stacking to
  // the compositor, and offscreen has no stacking at all.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  // QWindow's flag updates the window manager's state of the shown window;
  // QWidget::setWindowFlags would hide it.
  if (!(handle->flags() & Qt::WindowStaysOnTopHint)) handle->setFlag(Qt::WindowStaysOnTopHint, true);
  window->raise();
}
