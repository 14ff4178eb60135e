/*
 * Hands numbered messages over to one handler on the GUI thread. PostAppMessage packs the number
 * and its two parameters into a Qt event and queues it for the installed port; TMessagePort::event
 * unpacks it there and calls the handler. InstallMessagePort has to run first, on the GUI thread,
 * because Qt delivers an event on the thread its receiver lives in.
 */
#include "shell/message_port.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>

#include "core/process_picker.h"
#include "core/settings.h"
#include "table/hotkeys.h"

std::uint32_t MainThreadId = 0;
std::uint16_t MsgHotKey = 0, MsgReserved1 = 0, MsgProcessPicked = 0, MsgReserved2 = 0;

namespace {

const QEvent::Type kAppMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct AppMessageEvent : QEvent {
  AppMessageEvent(std::uint32_t m, std::uint64_t w, std::uint64_t l)
      : QEvent(kAppMessageEvent), msg(m), wParam(w), lParam(l) {}
  std::uint32_t msg;
  std::uint64_t wParam, lParam;
};

// Read by posting threads: set and cleared on the GUI thread only.
std::atomic<TMessagePort*> g_port{nullptr};

// The hotkeys.
void RunHotKey(std::uint64_t key, std::uint64_t flags, bool& handled) { RunHotKeyMessage(key, flags, handled); }

}  // namespace

void AppMessage(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam, bool& handled) {
  // Tested before the hotkey setting, so a picked process is taken even while hotkeys are off.
  if (msg == 2051) {
    TakePickedProcess();
    return;
  }
  if (!Settings.HotKeysEnabled || msg != 2049) return;
  RunHotKey(wParam, lParam, handled);
}

TMessagePort::TMessagePort(QObject* parent) : QObject(parent) { setObjectName("MessagePort"); }

TMessagePort::~TMessagePort() {
  TMessagePort* self = this;
  // Clears the pointer only if it still holds this object, so destroying another port leaves the
  // installed one in place.
  g_port.compare_exchange_strong(self, nullptr);
}

bool TMessagePort::event(QEvent* event) {
  if (event->type() != kAppMessageEvent) return QObject::event(event);
  auto* m = static_cast<AppMessageEvent*>(event);
  bool handled = false;
  if (handler) handler(m->msg, m->wParam, m->lParam, handled);
  return true;
}

void InstallMessagePort(QObject* parent) {
  // A second call keeps the first port and its parent.
  if (!g_port.load()) g_port.store(new TMessagePort(parent));
}

TMessagePort* MessagePort() { return g_port.load(); }

bool PostAppMessage(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam) {
  TMessagePort* port = g_port.load();
  if (!port) return false;
  // postEvent is thread-safe and takes the event; every event loop of the
  // GUI thread delivers it, a modal window's included.
  QCoreApplication::postEvent(port, new AppMessageEvent(msg, wParam, lParam));
  return true;
}
