#include "tests/support/port_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/testing.h"
#include "core/settings.h"
#include "core/target_state.h"

extern char** environ;

namespace testsupport {
namespace {

struct Left {
  std::map<std::string, const void*> ports;
  std::uint64_t (*regionClock)() = nullptr;
  std::map<std::string, std::string> env;
  std::string cwd;
  std::string settings;
  bool target64 = false;
};

Left look() {
  Left s;
  for (const TInstalledPort& p : InstalledPorts()) s.ports[p.name] = p.side;
  s.regionClock = testing_hooks::RegionClock;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) s.env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) s.cwd = buf;
  s.settings.assign(reinterpret_cast<const char*>(&Settings), sizeof Settings);
  s.target64 = Target64Bit;
  return s;
}

void resetPort(const std::string& name) {
  for (const TInstalledPort& p : InstalledPorts())
    if (name == p.name && p.reset) p.reset();
}

class LeaveCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { before_ = look(); }

  // Called before the result printer's own OnTestEnd (end events run in the
  // reverse order of the listeners), so a failure added here is the test's.
  void OnTestEnd(const ::testing::TestInfo&) override {
    const Left after = look();
    for (const auto& [name, side] : after.ports) {
      const auto it = before_.ports.find(name);
      const void* was = it == before_.ports.end() ? nullptr : it->second;
      if (side == was) continue;
      ADD_FAILURE() << "The test left the port " << name << " "
                    << (side ? "installed with an object of its own" : "on its headless side")
                    << ": install it through a scoped guard (tests/support/scoped_ports.h)";
      if (!was) resetPort(name);
    }
    if (after.regionClock != before_.regionClock) {
      ADD_FAILURE() << "The test left testing_hooks::RegionClock changed: set it through testsupport::ScopedValue";
      testing_hooks::RegionClock = before_.regionClock;
    }
    for (const auto& [name, value] : before_.env) {
      const auto it = after.env.find(name);
      if (it != after.env.end() && it->second == value) continue;
      ADD_FAILURE() << "The test left the environment variable " << name
                    << (it == after.env.end() ? " unset" : " changed")
                    << ": set it through testsupport::ScopedEnv";
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    for (const auto& [name, value] : after.env) {
      if (before_.env.count(name)) continue;
      ADD_FAILURE() << "The test left the environment variable " << name
                    << " set: set it through testsupport::ScopedEnv";
      ::unsetenv(name.c_str());
    }
    // The settings record is the scene most tests set for themselves; it
    // holds values, never an object of the test's, so it is put back without
    // a word and the next test starts from the same record.
    if (after.settings != before_.settings) std::memcpy(&Settings, before_.settings.data(), sizeof Settings);
    // So is the target's width, which a live target sets: left behind, a later
    // test's file pass would read 8-byte pointers where it planted 4-byte ones.
    Target64Bit = before_.target64;
    if (after.cwd != before_.cwd) {
      ADD_FAILURE() << "The test left the working folder at " << after.cwd << " (it was " << before_.cwd << ")";
      if (::chdir(before_.cwd.c_str()) != 0) std::abort();
    }
  }

 private:
  Left before_;
};

}  // namespace

void WatchWhatTestsLeave() { ::testing::UnitTest::GetInstance()->listeners().Append(new LeaveCheck); }

}  // namespace testsupport
