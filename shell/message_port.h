#pragma once
// The GUI thread's message port: messages 2049-2052 (a hotkey, the process
// the companion picker chose, two reserved) posted from any thread of this
// process reach AppMessage on the GUI thread, also while a modal window runs
// its own loop. They travel as posted Qt events.
#include <QObject>

#include <cstdint>
#include <functional>

// The message numbers and the GUI thread's id, set by InitMainWindow.
extern std::uint32_t MainThreadId;
extern std::uint16_t MsgHotKey, MsgReserved1, MsgProcessPicked, MsgReserved2;

// The application's message handler: the hotkey and picker messages.
// handled tells the sender's loop that the message was taken.
void AppMessage(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam, bool& handled);

class TMessagePort : public QObject {
 public:
  using Handler = std::function<void(std::uint32_t, std::uint64_t, std::uint64_t, bool&)>;
  explicit TMessagePort(QObject* parent = nullptr);
  ~TMessagePort() override;
  // AppMessage unless replaced (tests).
  Handler handler = AppMessage;

 protected:
  bool event(QEvent* event) override;
};

// Makes AppMessage the message handler (once; the port lives with parent).
void InstallMessagePort(QObject* parent);
TMessagePort* MessagePort();
// From any thread; false when no port is installed (the message is dropped).
bool PostAppMessage(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam);
