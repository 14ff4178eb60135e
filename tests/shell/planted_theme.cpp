// A library planted where the GUI library looks for platform themes, with
// the plugin description it reads before it loads one (theme "korvmarker"):
// loaded, it leaves a mark in the file $KORV_PLANTED_MARK.
#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QtPlugin>

#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
  const char* mark = std::getenv("KORV_PLANTED_MARK");
  if (!mark) return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return;
  const char text[] = "planted theme ran\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, text, sizeof text - 1);
  ::close(fd);
}

}  // namespace

class PlantedTheme : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "planted_theme.json")
};

#include "planted_theme.moc"
