#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/as_other_user.h"

namespace testsupport {

TempDir::TempDir(const std::string& tag) { make(std::filesystem::temp_directory_path(), tag); }

void TempDir::make(const std::filesystem::path& parent, const std::string& tag) {
  const std::string pattern = (parent / ("korv-" + tag + "-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  path_ = buf.data();
}

TempDir TempDir::ForOtherUser(const std::string& tag) { return TempDir(tag, OtherUser{}); }

TempDir::TempDir(const std::string& tag, OtherUser) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  if (::geteuid() != 0) {
    make(temp, tag);
    return;
  }
  // A private TMPDIR (pam_tmpdir's 0700 folder of root's) is closed to the
  // other user: what the test makes for it must lie where it can pass.
  std::vector<std::filesystem::path> places{temp};
  for (const char* place : {"/tmp", "/var/tmp"})
    if ((temp / "").lexically_normal() != std::filesystem::path(place) / "") places.push_back(place);
  std::vector<std::string> closed;
  for (const std::filesystem::path& parent : places) {
    const int reached = AsOtherUser([&parent] { return ::access(parent.c_str(), X_OK) == 0 ? 0 : 1; });
    if (reached == 0) {
      make(parent, tag);
      return;
    }
    closed.push_back(parent.string() + (reached < 0 ? " (the check could not run as that user)" : ""));
  }
  unreachable_ = "no temporary folder is open to user 65534:";
  for (const std::string& c : closed) unreachable_ += " " + c;
  make(temp, tag);
}

namespace {

// Tests make folders read-only or closed to show what the program does
// then; the owner takes its rights back, folder by folder from the top,
// so that a user other than root can remove what is inside. Links are
// not followed.
void giveBackFolders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == std::filesystem::file_type::directory) giveBackFolders(it->path());
}

}  // namespace

TempDir::~TempDir() {
  std::error_code ec;
  if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  giveBackFolders(path_);
  std::filesystem::remove_all(path_, ec);
}

std::string WayOthersCouldChange(const std::filesystem::path& dir) {
  for (std::filesystem::path up = std::filesystem::canonical(dir);; up = up.parent_path()) {
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0) return up.string() + " cannot be read";
    if (st.st_uid != 0 || ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)))
      return "the temporary folder lies in " + up.string() + ", which others could change";
    if (up == up.root_path()) return {};
  }
}

}  // namespace testsupport
