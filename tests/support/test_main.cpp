// main() of the test programs without Qt: GoogleTest's, with a home of the
// run's own (tests/support/own_home.h) and the check that each test leaves
// the ports, hooks, environment and working folder as it found them.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "tests/support/own_home.h"
#include "tests/support/port_check.h"

int main(int argc, char** argv) {
  std::unique_ptr<testsupport::OwnHome> home;
  try {
    home = std::make_unique<testsupport::OwnHome>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::WatchWhatTestsLeave();
  return RUN_ALL_TESTS();
}
