#pragma once
// Who the program works for. Run as root by sudo or pkexec, that is the user
// who asked for root, not root: that user's processes are "the user's own"
// (the process box, a table load, a window's process) and root's are not.
// A login as root itself, and any program not run as root, work for the
// real user.
#include <cstdint>
#include <functional>

namespace plat {

// A user id that is not known.
inline constexpr std::uint32_t kNoUser = 0xFFFFFFFF;

// Reads an environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// The user who asked for root: for euid 0, the uid in SUDO_UID, else in
// PKEXEC_UID, when it is a plain decimal number, not 0 and a user of this
// system. kNoUser otherwise: not root, root by its own
// login, or a value that names nobody.
std::uint32_t AskingUser(std::uint32_t euid, const EnvReader& env);
// The same for this process.
std::uint32_t AskingUser();

// The user whose processes are this program's user's own: the user who
// asked for root where there is one, else the real user.
std::uint32_t WorkingUser();

}  // namespace plat
