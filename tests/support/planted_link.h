#pragma once
// Files of another user's making, planted where the program writes: a link
// to a victim file outside the folder, whose bytes must survive whatever the
// program does with the link's name.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A file in a folder of its own with bytes that name it.
class Victim {
 public:
  explicit Victim(const std::string& tag = "victim") : dir_(tag), path_(dir_.file("victim.bin")) {
    std::ofstream(path_, std::ios::binary) << bytes_;
    ::chmod(path_.c_str(), 0644);
  }
  const std::string& path() const { return path_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  // Its bytes and mode as made.
  bool intact() const {
    std::ifstream in(path_, std::ios::binary);
    const std::string now{std::istreambuf_iterator<char>(in), {}};
    struct stat st {};
    return now == bytes_ && ::stat(path_.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644;
  }
  // A symbolic link at `at` pointing here.
  void plantLinkAt(const std::string& at) const { std::filesystem::create_symlink(path_, at); }

 private:
  TempDir dir_;
  std::string path_;
  std::string bytes_ = "victim's own bytes, never to be changed";
};

// The permission bits of what path names itself (a link is not followed);
// -1 when it does not exist.
inline int ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

inline bool IsRegularNoLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Gives path to another user (nobody); only root can, others skip.
inline bool GiveToAnotherUser(const std::string& path) { return ::geteuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0; }

}  // namespace testsupport
