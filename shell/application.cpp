/*
 * Catches errors thrown while an event is delivered and shows them through the shell port, so that
 * the event loop keeps running.
 */
#include "shell/application.h"

#include "core/io_error.h"
#include "core/ports.h"

KorvantaApplication::KorvantaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString KorvantaApplication::ErrorBoxText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

bool KorvantaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowStandardErrorBox(e);
  }
  // Reached only after a caught error; the event then counts as not handled.
  return false;
}

void ShowStandardErrorBox(const std::exception& e) {
  ShellPort().ShowErrorBox(KorvantaApplication::ErrorBoxText(e).toStdString());
}
