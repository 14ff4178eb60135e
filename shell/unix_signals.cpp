#include "shell/unix_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  char b = 1;
  // Only async-signal-safe work here: the event loop does the rest.
  [[maybe_unused]] auto n = write(g_signalPipe[0], &b, 1);
}
}  // namespace

void CloseMainWindowOnTermSignal(QWidget* window) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, window);
  QPointer<QWidget> target(window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
    char b;
    [[maybe_unused]] auto n = read(g_signalPipe[1], &b, 1);
    if (target) target->close();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}
