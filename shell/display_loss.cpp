#include "shell/display_loss.h"

#include <utility>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

// After the GUI library's headers, whose names Xlib's macros would take.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

// The GUI library learns of a lost X connection on its event reader thread
// and wakes the GUI thread, whose next look at the connection says so with
// a warning and calls exit(1) at once; an Xlib call on its display that
// meets the loss first ends in Xlib's exit handler of that display. exit()
// there would run the static destructors under a live event loop, and no
// event of the loop runs before it. Both are caught as they come, on the
// GUI thread: every message the library gives there is a moment at which
// the connection's state is asked (its own words are not relied on), and
// the display's exit handler is replaced. A user's logging rules may keep
// the library's warning from any handler ("*.warning=false"), so its exit
// itself is watched too: exit() ends the calling thread's own objects first,
// before any static one or atexit function, and one of the GUI thread's
// asks there, while everything the end needs still stands.

namespace {

xcb_connection_t* g_connection = nullptr;
std::function<void()> g_end;
QtMessageHandler g_previousHandler = nullptr;
bool g_ending = false;

bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Once, on the GUI thread; a message given meanwhile (the end's own) does
// not start it again.
void endOnce() {
  if (g_ending || !g_end || !onGuiThread()) return;
  g_ending = true;
  g_end();
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_previousHandler) g_previousHandler(type, context, text);
  else qt_message_output(type, context, text);
  if (DisplayConnectionLost()) endOnce();
}

// Xlib's handler for a lost connection of the GUI library's display: the
// end on the GUI thread; elsewhere it returns, and the display only stops
// working until the GUI thread finds the loss.
void onDisplayExit(Display*, void*) { endOnce(); }

// Ends with the GUI thread's exit(): the library's own on a broken
// connection, whether or not its warning was let through.
struct ExitWatch {
  ~ExitWatch() {
    if (DisplayConnectionLost()) endOnce();
  }
};

void watchExit() {
  thread_local ExitWatch watch;
  (void)watch;
}

}  // namespace

bool DisplayConnectionLost() { return g_connection && xcb_connection_has_error(g_connection) != 0; }

void OnDisplayLost(std::function<void()> end) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  g_connection = x11->connection();
  g_end = std::move(end);
  // The connection goes with the application object; a normal end after
  // that asks nothing of it.
  QObject::connect(qGuiApp, &QObject::destroyed, [] {
    g_connection = nullptr;
    g_end = nullptr;
  });
  g_previousHandler = qInstallMessageHandler(onMessage);
  if (Display* display = x11->display()) XSetIOErrorExitHandler(display, onDisplayExit, nullptr);
  watchExit();
}
