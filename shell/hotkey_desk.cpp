#include "shell/hotkey_desk.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include "shell/main_window.h"
#include "shell/x11_window_control.h"
#include "unknown/snapshot/snapshot_search.h"

namespace {

const WindowControl& control() {
  static const WindowControl c = X11WindowControl();
  return c;
}

}  // namespace

std::uint64_t QtHotkeyDesk::ForegroundWindow() { return control().ForegroundWindow ? control().ForegroundWindow() : 0; }

bool QtHotkeyDesk::ForegroundIsOwn() {
  if (control().ForegroundPid) {
    const std::uint32_t pid = control().ForegroundPid();
    if (pid != 0) return pid == static_cast<std::uint32_t>(::getpid());
  }
  // No window facts: only our own windows can be known to be in front.
  return QApplication::activeWindow() != nullptr;
}

void QtHotkeyDesk::BringToFront() {
  if (!Form1) return;
  if (Form1->isMinimized()) Form1->showNormal();
  Form1->show();
  Form1->raise();
  Form1->activateWindow();
  // The window manager's own activation (as a pager asks it) passes its
  // focus-stealing prevention, which a program's own request does not.
  if (control().Show) control().Show(Form1->winId());
}

void QtHotkeyDesk::ActivateWindow(std::uint64_t window) {
  if (window != 0 && control().Show) control().Show(window);
}

void QtHotkeyDesk::SetStayOnTop(bool on) {
  if (!Form1) return;
  if (on) {
    Form1->TimerOnTop->start();
    return;
  }
  Form1->TimerOnTop->stop();
  // Not topmost any more, where it is and as large as it is.
  if (QWindow* handle = Form1->windowHandle())
    if (handle->flags() & Qt::WindowStaysOnTopHint) handle->setFlag(Qt::WindowStaysOnTopHint, false);
}

void QtHotkeyDesk::SaveMemoryDump() { ::SaveMemoryDump(); }

void QtHotkeyDesk::Beep() { QApplication::beep(); }
