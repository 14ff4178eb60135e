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
  // A folder for what a root-only test makes for the other user (65534, as
  // tests/support/as_other_user.h runs it): under the temporary folder when
  // that user can pass through every folder above it, else (a private
  // TMPDIR) under /tmp or /var/tmp. Mode 0700 like any other; the test
  // opens it as far as it needs. Not run as root, the same as TempDir(tag).
  static TempDir ForOtherUser(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder with a trailing "/".
  std::string dir() const { return path_.string() + "/"; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // For ForOtherUser: empty, or why the other user cannot reach the folder
  // (no temporary folder is open to it); the test skips with it.
  const std::string& unreachable() const { return unreachable_; }

 private:
  struct OtherUser {};
  TempDir(const std::string& tag, OtherUser);
  void make(const std::filesystem::path& parent, const std::string& tag);

  std::filesystem::path path_;
  std::string unreachable_;
};

// Run as root: why a folder another user could change lies on the way to
// dir (any folder not root's, or one open to others but not sticky), which
// a test of root's walk from / skips with; empty when none does.
std::string WayOthersCouldChange(const std::filesystem::path& dir);

}  // namespace testsupport
