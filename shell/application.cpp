#include "shell/application.h"

#include "core/io_error.h"
#include "core/ports.h"
#include "shell/completion_closer.h"

KorvantaApplication::KorvantaApplication(int& argc, char** argv) : QApplication(argc, argv) {
  CloseCompletionsWithTheirWindow(*this);
}

QString KorvantaApplication::ErrorBoxText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

bool KorvantaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowStandardErrorBox(e);
  }
  return false;
}

void ShowStandardErrorBox(const std::exception& e) {
  ShellPort().ShowErrorBox(KorvantaApplication::ErrorBoxText(e).toStdString());
}
