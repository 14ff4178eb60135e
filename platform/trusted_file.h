#pragma once
// Whether a file may be trusted with this program's rights: code it loads,
// programs it runs and files that decide what it opens are taken only when
// nobody but their owner could have put them there.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Who may own such a file (and its folder): root always, and with
// OwnerOrRoot also the user this program runs as; run as root for a user
// who asked for root (`AskingUser`: sudo, pkexec), also that user, who
// could have run anything as root anyway.
enum class TrustedOwner { RootOnly, OwnerOrRoot };

// The users who may own such a file: root first.
std::vector<std::uint32_t> TrustedOwners(TrustedOwner owner);

// Empty when path is a regular file (not a symbolic link) owned by one of
// `TrustedOwners`, writable neither by its group nor by others, in a folder
// of which the same holds. Otherwise why not, in a few words ("it is
// writable by others", "its folder /x belongs to user 1000", ...).
std::string UntrustedReason(const std::string& path, TrustedOwner owner);

// The same test of a folder alone.
std::string UntrustedFolderReason(const std::string& folder, TrustedOwner owner);

// A program root runs on behalf of nobody in particular, opened once and
// checked as opened (`OpenRootProgram`), so that what is started is what
// was checked. Holds its descriptor (read-only, closed on exec) until it goes.
class RootProgram {
 public:
  RootProgram() = default;
  ~RootProgram();
  RootProgram(RootProgram&& other) noexcept;
  RootProgram& operator=(RootProgram&& other) noexcept;
  RootProgram(const RootProgram&) = delete;
  RootProgram& operator=(const RootProgram&) = delete;

  int Descriptor() const { return fd_; }
  // Where it is, no link on the way: the path that was checked.
  const std::string& RealPath() const { return realPath_; }
  // It begins with "#!": its interpreter reads it again by name.
  bool Script() const { return script_; }

 private:
  friend int OpenRootProgram(const std::string& path, RootProgram& program, std::string& why);
  int fd_ = -1;
  std::string realPath_;
  bool script_ = false;
};

// Opens the program at path for root to run on behalf of nobody in
// particular, who then runs only what nobody else could have put there or
// changed: a regular file of root's, writable by neither group nor others,
// and every folder the path passes from / down (those of the links it
// follows too) root's and so closed. A folder with the sticky bit (/tmp)
// counts as closed, since nobody else may remove or rename root's entries
// in it. A link is followed only when it is root's (its folder passed):
// another user's link, or one in a folder others could change, never
// chooses what runs nor the name and folder it runs with. A script's "#!"
// interpreter, which the kernel runs by its name, passes the same walk. The
// folders are walked by descriptor and the file checked as opened, so a
// swap met on the way is refused. 0 when program holds it; else EPERM with
// why (the file, link, folder or interpreter, and what is wrong with it),
// or the errno value of why it could not be reached or opened (a missing
// interpreter: ENOEXEC), with why in words.
int OpenRootProgram(const std::string& path, RootProgram& program, std::string& why);

// Whether this process runs with rights its user does not have: a set-user
// or set-group id program, or file capabilities (the kernel's AT_SECURE).
bool RunsWithExtraRights();

// The one message the program prints when it refuses to start with extra
// rights: why, and how to read other programs instead.
std::string ExtraRightsRefusal(const std::string& programPath);

}  // namespace plat
