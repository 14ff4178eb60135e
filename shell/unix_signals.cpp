/*
 * Carries a termination signal from its handler to the event loop as one byte through a socket
 * pair, where a notifier passes it to the callback.
 */
#include "shell/unix_signals.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
  // The write may change errno, which the interrupted code might be about to read.
  const int saved = errno;
  const char b = static_cast<char>(sig);
  // Only async-signal-safe work here: the event loop does the rest.
  [[maybe_unused]] auto n = write(g_signalPipe[0], &b, 1);
  errno = saved;
}
}  // namespace

void OnTermSignal(QObject* owner, std::function<void(int)> end) {
  // The pair is created once and reused; if that fails, no handler is installed and the signals
  // keep their earlier behaviour.
  if (g_signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [end = std::move(end)] {
    char b = 0;
    if (read(g_signalPipe[1], &b, 1) == 1) end(static_cast<unsigned char>(b));
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}
