#pragma once
// What a test must leave as it found it: every installed port and test hook
// (core/ports.h InstalledPorts), the region clock, the environment, the
// working folder, and the program's own state that tests set as their scene:
// the chosen target and file, the process list and box, the table (entries,
// groups, header) and the search (step, count, put-away results). The test
// programs' main installs the check; a test that leaves one of them changed
// fails by name, saying which, and the check puts it back so the tests after
// it run as they would alone. The settings record is put back after every
// test, silently: most tests set it as their scene.
#include <memory>

namespace testsupport {

void WatchWhatTestsLeave();

struct ProgramScene;

// Puts the program's own state back as it was when the guard was made: a
// fixture that sets it (a target, a table, a pass) declares one first, so
// that it goes after everything the test made. What holds an object of the
// test's (an open process, entries, groups) goes back to the state a test
// program starts with.
class ProgramStateBack {
 public:
  ProgramStateBack();
  ~ProgramStateBack();
  ProgramStateBack(const ProgramStateBack&) = delete;
  ProgramStateBack& operator=(const ProgramStateBack&) = delete;

 private:
  std::unique_ptr<ProgramScene> was_;
};

}  // namespace testsupport
