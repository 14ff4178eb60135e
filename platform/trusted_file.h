#pragma once
// Whether a file may be trusted with this program's rights: code it loads,
// programs it runs and files that decide what it opens are taken only when
// nobody but their owner could have put them there.
#include <cstdint>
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

// Empty when neither the file at path (links followed) nor its folder, nor
// the folder the path names it in, is writable by a group or by others
// whoever owns them; else why not. For programs run with root's rights on
// behalf of nobody in particular: nobody else may have put them there.
std::string OthersCouldChangeReason(const std::string& path);

// Whether this process runs with rights its user does not have: a set-user
// or set-group id program, or file capabilities (the kernel's AT_SECURE).
bool RunsWithExtraRights();

// The one message the program prints when it refuses to start with extra
// rights: why, and how to read other programs instead.
std::string ExtraRightsRefusal(const std::string& programPath);

}  // namespace plat
