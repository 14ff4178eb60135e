// main() of the Qt test programs: one application object for the whole
// program, offscreen unless the caller chose a platform (test discovery runs
// the program without the tests' environment), a home of the run's own, and
// the check that each test leaves what it found (tests/support/port_check.h),
// here with the windows: a window a test left on screen takes the activation
// and the keys of the tests after it.
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/own_home.h"

#include <vector>

#include "tests/support/port_check.h"

namespace {

class WindowCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    shown_.clear();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) shown_.push_back(w);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || wasShown(w)) continue;
      ADD_FAILURE() << "The test left the window " << w->metaObject()->className() << " \""
                    << w->objectName().toStdString() << "\" (" << w->windowTitle().toStdString()
                    << ") on screen: close it before the test ends";
      w->hide();
    }
  }

 private:
  bool wasShown(QWidget* w) const {
    for (const QPointer<QWidget>& p : shown_)
      if (p == w) return true;
    return false;
  }
  std::vector<QPointer<QWidget>> shown_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The GUI library keeps its own settings (the file dialog's QtProject.conf)
  // and caches in the user's folders: a home of this run's own, removed at
  // the end, so that a run writes nothing into the home of whoever runs it.
  std::unique_ptr<testsupport::OwnHome> home;
  try {
    home = std::make_unique<testsupport::OwnHome>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  int status = 0;
  {
    // The application lives on main's stack: QTest's input devices must go before it does.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::WatchWhatTestsLeave();
    ::testing::UnitTest::GetInstance()->listeners().Append(new WindowCheck);
    status = RUN_ALL_TESTS();
  }
  return status;
}
