#pragma once
// Runs a check as another user (nobody, 65534) in a child process of its
// own, so that modes and homes count as they do for that user; nothing of
// the test's process changes. Root only: tests call it after skipping
// elsewhere.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// The check's result: 0 when every step held, else the number of the first
// that failed (1..254); -1 when the child could not become the other user or
// did not end by itself.
inline int AsOtherUser(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(check());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

}  // namespace testsupport
