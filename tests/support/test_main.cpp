// main() of the test programs without Qt: GoogleTest's, with the check that
// each test leaves the ports, hooks, environment and working folder as it
// found them.
#include <gtest/gtest.h>

#include "tests/support/port_check.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::WatchWhatTestsLeave();
  return RUN_ALL_TESTS();
}
