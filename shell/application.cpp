#include "shell/application.h"

#include <QMessageBox>

#include "core/io_error.h"

KorvantaApplication::KorvantaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString KorvantaApplication::ErrorBoxText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

bool KorvantaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    QMessageBox::critical(activeWindow(), applicationName(), ErrorBoxText(e));
  }
  return false;
}
