#pragma once
// Handing a document to the desktop's opener (xdg-open) without lending it
// this program's rights: run as root, the opener runs as the user who asked
// for root (sudo, pkexec) with an environment of that user's own, or not at
// all, and the user is told where the file is.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/asking_user.h"

namespace plat {

struct OpenerPlan {
  enum class Kind {
    AsSelf,          // this program's user, its environment
    AsInvokingUser,  // run as root: as the user who asked for root
    NotRun,          // run as root by root itself: nobody to open it for
  };
  Kind kind = Kind::NotRun;
  std::uint32_t uid = 0, gid = 0;
  std::vector<std::uint32_t> groups;  // supplementary groups of that user
  std::string home;
  // AsInvokingUser: the whole environment ("NAME=value"), built afresh.
  std::vector<std::string> environment;
};

// Reads an environment variable; null when it is not set.
using OpenerEnv = EnvReader;

// Who runs the opener. Root (euid 0) takes the invoking user
// (`AskingUser`, loginUidPath its login uid); where there is none, nobody. That user's environment is PATH, HOME, USER, LOGNAME and
// SHELL from the user database, the display variables and the language, and
// XAUTHORITY, XDG_RUNTIME_DIR and the session bus only where they are that
// user's own.
OpenerPlan PlanOpener(std::uint32_t euid, const OpenerEnv& env, const std::string& loginUidPath = kLoginUidPath);
// The same for this process.
OpenerPlan PlanOpener();

// How StartPlanned starts a program beyond the plan.
struct StartOptions {
  std::string folder;    // its working folder, entered as its user; empty: the user's home (as root) or ours
  std::string mustRead;  // a file its user must be able to read, else EACCES and nothing runs
  // When 0 or more: the program is started from this open descriptor
  // (fexecve), so that what runs is the very file opened; path is then only
  // its argv[0]. Not for a script: its interpreter would find it by the
  // descriptor's name, which a close-on-exec descriptor no longer has.
  int program = -1;
};

// Starts path with args after it (no shell) as the plan says: AsInvokingUser
// drops to that user (the user's groups, group and user, and root's rights
// are checked gone) and runs with plan.environment; AsSelf keeps this
// program's user and environment. The child leads a session of its own,
// with no controlling terminal; its stdin is /dev/null, and run for another
// user its stdout and stderr too (this program's terminal would be root's);
// it inherits no other descriptor. 0 and its pid once the program
// runs (the caller reaps it); else an errno value, nothing runs and pid is 0:
// EPERM for a NotRun plan, or why the drop, the folder or the start failed.
int StartPlanned(const OpenerPlan& plan, const std::string& path, const std::vector<std::string>& args,
                 const StartOptions& options, std::uint32_t& pid);

// What is handed over: a file, or a link (a "mailto:" address).
enum class OpenerTarget { File, Link };

// Starts opener with target as its one argument (no shell), as the plan
// says, in a session of its own, without this program's descriptors,
// and does not wait for it. 0 when it started; else an errno value: EPERM
// for a NotRun plan, EACCES when the user who runs it may not read the file
// (nothing is run then), or why the start failed. An opener that started
// and then ends with a status other than 0 calls `failed` with that status
// (128 + the signal for one ended by a signal), on a thread of its own.
int StartOpener(const std::string& opener, const std::string& target, const OpenerPlan& plan,
                OpenerTarget kind = OpenerTarget::File, std::function<void(int status)> failed = {});

// What the user is told when a target could not be handed over: why, and
// where the file is (or what the link is).
std::string OpenerFailureText(const std::string& target, int error, const OpenerPlan& plan,
                              OpenerTarget kind = OpenerTarget::File);
// The same for an opener that started and ended with status (what the
// desktop's opener means by it), with where the file is and how to open it.
std::string OpenerExitText(const std::string& target, int status, OpenerTarget kind = OpenerTarget::File);

// The desktop's opener for this process's plan: 0 when it started, else
// *failure (when given) gets the text for the user. failedLater (when given)
// gets the text when the opener started but could not open it; it runs on a
// thread of its own.
int OpenOnDesktop(const std::string& target, OpenerTarget kind, std::string* failure = nullptr,
                  std::function<void(const std::string& text)> failedLater = {});

// The desktop's opener.
inline constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";

}  // namespace plat
