#pragma once
// A home of the test run's own, for main() of every test program: made in
// the temporary folder, named in HOME (the XDG_*_HOME variables unset, so
// they follow it) with a runtime folder inside (XDG_RUNTIME_DIR), and
// removed when the run ends. What the tests and the programs they start
// keep in a home (the GUI library's QtProject.conf and caches, settings
// found in the config folder) stays out of the home of whoever runs them,
// and nothing there is read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

class OwnHome {
 public:
  OwnHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/korv-home-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("no home for the test run in " + pattern);
    path_ = name.data();
    ::setenv("HOME", path_.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(v);
    // Without a runtime folder the GUI library makes runtime-USER in the
    // temporary folder, a name any user can foresee, and leaves it there.
    const std::string runtime = path_ + "/runtime";
    if (::mkdir(runtime.c_str(), 0700) != 0) throw std::runtime_error("no runtime folder for the test run in " + path_);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ~OwnHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testsupport
