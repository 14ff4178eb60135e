#pragma once
// A path walked by descriptor from / down, so that nobody but the owners
// trusted with it chooses where it leads: every folder on the way, and
// every link followed, is judged as opened, and a swap met on the way
// (a folder renamed, a link put in its place) is refused, never followed.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// What is wrong with an object of the way (a folder, a link, a file already
// looked at): it belongs to none of owners, or its group or others can
// write it; a sticky folder counts as closed, since nobody else may remove
// or rename its owner's entries in it. `what` begins the words ("its folder
// /x"); empty when nothing is wrong.
std::string ClosedToOthersRefusal(const struct stat& st, const std::string& what,
                                  const std::vector<std::uint32_t>& owners);

// The end of a walk: what the path names, held open with O_PATH (close-on-
// exec), never a link; its status; and where it is, no link on the way.
struct WalkEnd {
  WalkEnd() = default;
  ~WalkEnd();
  WalkEnd(const WalkEnd&) = delete;
  WalkEnd& operator=(const WalkEnd&) = delete;
  // Gives the descriptor away: the caller closes it.
  int Release();

  int fd = -1;
  struct stat st {};
  std::string real;
};

// Walks path (a relative one from the working folder) from / by
// descriptor, each part opened with O_NOFOLLOW: every folder it passes
// must pass ClosedToOthersRefusal for owners ("its folder X ..."), and a
// link is followed only when one of owners made it (its folder passed),
// so that nobody else chose where it leads. A part on a mount whose owners a
// user's server tells (FUSE) is judged by the user the mount was made for
// (the mount table's "user_id="), before anything is asked of it, and is
// refused when that user is not one of owners: its server is neither
// believed nor waited on (platform/mount_table.h). The last part is not judged:
// it is left to the caller in end (`endWord` names it in the words of a
// failure to reach it: "the file ", "the folder "). 0; or EPERM with why
// when something on the way is refused, or the errno value of why it could
// not be reached, with why in words.
int WalkFromRoot(const std::string& path, const std::vector<std::uint32_t>& owners, const std::string& endWord,
                 WalkEnd& end, std::string& why);

}  // namespace plat
