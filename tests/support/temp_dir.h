#pragma once
// A private temporary folder for one test, removed with all it holds when the
// object goes (also when the test left it without write permission).
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  // Makes <temp>/korv-<tag>-XXXXXX; throws std::runtime_error when it cannot.
  explicit TempDir(const std::string& tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder with a trailing "/".
  std::string dir() const { return path_.string() + "/"; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
