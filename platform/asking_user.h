#pragma once
// Who the program works for. Run as root for a user who asked for root
// (sudo, pkexec, or su and the like from that user's login), that user, not
// root: that user's processes are "the user's own" (the process box, a table
// load, a window's process) and root's are not. A login as root itself
// works for root, and any program not run as root for the real user.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// A user id that is not known.
inline constexpr std::uint32_t kNoUser = 0xFFFFFFFF;

// The kernel's login uid of this process: the user who logged in, kept
// across su and sudo; 4294967295 where nobody logged in (a service).
inline constexpr const char* kLoginUidPath = "/proc/self/loginuid";

// Reads an environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// Who asked for root.
struct AskingUserFacts {
  // The user, else kNoUser.
  std::uint32_t uid = kNoUser;
  // SUDO_UID or PKEXEC_UID is there but names nobody who could have asked
  // (0, not a plain decimal number, not a user of this system): then nobody
  // is known to have asked, and nothing counts as that user's.
  bool unusable = false;
};

// For euid 0: the uid in SUDO_UID, else in PKEXEC_UID (the first of them
// that is set), when it is a plain decimal number, not 0 and a user of this
// system; with neither set, the login uid read from loginUidPath when it is
// set, not 0 and a user of this system. Nobody when not root.
AskingUserFacts FindAskingUser(std::uint32_t euid, const EnvReader& env,
                               const std::string& loginUidPath = kLoginUidPath);
// Its uid alone.
std::uint32_t AskingUser(std::uint32_t euid, const EnvReader& env, const std::string& loginUidPath = kLoginUidPath);
// The same for this process.
std::uint32_t AskingUser();

// The user whose processes are this program's user's own: not run as root,
// the real user; run as root, the user who asked for root; with a variable
// that names nobody usable, kNoUser (no process is the user's own); a login
// as root, root.
std::uint32_t WorkingUser();

// Whether WorkingUser is a user who chose to run this program: false when
// run as root with nobody known to have asked (a login as root, or a
// variable that names nobody). A process then found only through a window
// (the foreground-window key) is opened only after a question.
bool WorkingUserKnown();

}  // namespace plat
