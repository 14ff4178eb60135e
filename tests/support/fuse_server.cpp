/*
 * Runs the test FUSE server as a child process and takes its standard output as the sign that the
 * mount is up. Start spawns the server, behind a launcher if one is set, and reads the pipe until
 * "ready" arrives. Stop sends SIGTERM and waits, then falls back to SIGKILL and a lazy unmount.
 * pid_ and fromChild_ describe the running child and are -1 without one, so Start can call Stop
 * first whether or not a server runs.
 */
#include "tests/support/fuse_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // An entry ends at the next colon or at the end of the string: "/usr/bin:/bin" gives 0 to 8,
    // then 9 to 13, and start 14 ends the loop. Empty entries are passed over.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Waits for the child to end, at most until the deadline; its status or -1.
int reap(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return status;
    if (w < 0 && errno != EINTR) return -1;
    // -2 means still running at the deadline, as opposed to -1 for a failed waitpid; Stop kills
    // only on -2.
    if (msLeft(deadline) == 0) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string FuseServer::Path() {
  const char* p = std::getenv("KORVANTA_FUSE_SERVER");
  return p ? p : "";
}

std::string FuseUnavailableReason() {
  if (FuseServer::Path().empty()) return "the test FUSE server was not built (no libfuse3 for this build)";
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return "/dev/fuse cannot be opened here";
  ::close(fd);
  if (::geteuid() != 0 && !onPath("fusermount3")) return "no fusermount3 to mount as a normal user";
  return {};
}

bool FuseServer::Start(const std::string& mountPoint, const std::vector<std::string>& options, int timeoutMs) {
  Stop();
  error_.clear();
  mountPoint_ = mountPoint;
  const std::string path = Path();
  if (path.empty()) {
    error_ = "KORVANTA_FUSE_SERVER is not set";
    return false;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  std::vector<std::string> args = launcher_;
  args.push_back(path);
  args.push_back(mountPoint);
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete by now: a later insertion could
  // move them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copy on descriptor 1 does not carry O_CLOEXEC, so it survives the exec while the pipe's
  // original descriptors close.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // A process group of its own, as the live target has: the end of the job
  // that started the tests does not end it under a test.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    error_ = "cannot start " + args[0];
    return false;
  }
  pid_ = pid;
  fromChild_ = out[0];
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string said;
  for (;;) {
    // Searched in all the text so far, since one read may end in "rea" and the next begin with
    // "dy".
    if (said.find("ready\n") != std::string::npos) return true;
    pollfd p{fromChild_, POLLIN, 0};
    const int n = ::poll(&p, 1, msLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[256];
    const ssize_t got = ::read(fromChild_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // 0 is end of file: this side closed its write end after the spawn, so a server that exits
    // early ends the wait before the deadline.
    if (got <= 0) break;
    said.append(buf, static_cast<std::size_t>(got));
  }
  error_ = "the FUSE server did not mount " + mountPoint + " (see its messages above)";
  Stop();
  return false;
}

bool FuseServer::Stop(int timeoutMs) {
  bool clean = true;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = reap(pid_, Clock::now() + std::chrono::milliseconds(timeoutMs));
    if (status == -2) {
      ::kill(pid_, SIGKILL);
      status = reap(pid_, Clock::now() + std::chrono::milliseconds(timeoutMs));
      // The mount outlives a killed server: taken off here, lazily, as the
      // server itself would.
      if (::geteuid() == 0) {
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
      } else {
        pid_t u = -1;
        std::string a0 = "fusermount3", a1 = "-u", a2 = "-q", a3 = "-z";
        char* uargv[] = {a0.data(), a1.data(), a2.data(), a3.data(), mountPoint_.data(), nullptr};
        // Waited for, so that fusermount3 has finished before Stop returns and leaves no zombie.
        if (::posix_spawnp(&u, "fusermount3", nullptr, nullptr, uargv, environ) == 0) ::waitpid(u, nullptr, 0);
      }
      clean = false;
    }
    // The sign is checked first because -1 and -2 are not wait statuses.
    clean = clean && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
  }
  if (fromChild_ >= 0) ::close(fromChild_);
  fromChild_ = -1;
  return clean;
}

}  // namespace testsupport
