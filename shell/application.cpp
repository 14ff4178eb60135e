#include "shell/application.h"

#include "core/io_error.h"
#include "core/ports.h"
#include "core/settings.h"
#include "scan/work_dir.h"

KorvantaApplication::KorvantaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString KorvantaApplication::ErrorBoxText(const std::exception& e) {
  // A bare file error (a pass started elsewhere than from the search dialog,
  // which words its own) says what is wrong with the work folder, if anything.
  if (const auto* io = dynamic_cast<const EInOutError*>(&e); io && io->what() == EInOutError::IoErrorText(io->code())) {
    const std::string trouble = WorkFolderTrouble(io->code(), Settings.WorkDir.str());
    if (!trouble.empty()) return QString::fromStdString(trouble + " (" + io->what() + ")");
  }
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
