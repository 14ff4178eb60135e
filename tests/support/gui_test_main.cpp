// main() of the Qt test programs: one application object for the whole
// program, offscreen unless the caller chose a platform (test discovery runs
// the program without the tests' environment), and the check that each test
// leaves what it found (tests/support/port_check.h).
#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/port_check.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application lives on main's stack: QTest's input devices must go before it does.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::WatchWhatTestsLeave();
  return RUN_ALL_TESTS();
}
