#pragma once
// What a test must leave as it found it: every installed port and test hook
// (core/ports.h InstalledPorts), the region clock, the environment and the
// working folder. The test programs' main installs the check; a test that
// leaves one of them changed fails by name, saying which, and the check puts
// it back so the tests after it run as they would alone. The settings record
// is put back after every test, silently: most tests set it as their scene.
namespace testsupport {

void WatchWhatTestsLeave();

}  // namespace testsupport
