#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& tag) {
  const std::string pattern = (std::filesystem::temp_directory_path() / ("korv-" + tag + "-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  path_ = buf.data();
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

}  // namespace testsupport
