#include "platform/opener.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/process_list.h"

extern char** environ;

namespace plat {

namespace {

// A value made only of these characters is passed on; anything else could
// be read as a path or an option by the opener's helpers.
bool PlainValue(const char* v, const char* extra) {
  if (!v || !*v) return false;
  for (const char* p = v; *p; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(extra, c);
    if (!ok) return false;
  }
  return true;
}

bool OwnedBy(const std::string& path, std::uint32_t uid, mode_t type) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == uid;
}

}  // namespace

OpenerPlan PlanOpener(std::uint32_t euid, const OpenerEnv& env, const std::string& loginUidPath) {
  OpenerPlan plan;
  if (euid != 0) {
    plan.kind = OpenerPlan::Kind::AsSelf;
    plan.uid = euid;
    return plan;
  }
  const std::uint32_t uid = AskingUser(euid, env, loginUidPath);
  if (uid == kNoUser) return plan;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return plan;
  plan.kind = OpenerPlan::Kind::AsInvokingUser;
  plan.uid = uid;
  plan.gid = pw.pw_gid;
  plan.home = pw.pw_dir ? pw.pw_dir : "/";
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) count = 0;
  }
  plan.groups.assign(groups.begin(), groups.begin() + count);

  auto& e = plan.environment;
  e.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  e.push_back("HOME=" + plan.home);
  e.push_back(std::string("USER=") + pw.pw_name);
  e.push_back(std::string("LOGNAME=") + pw.pw_name);
  e.push_back(std::string("SHELL=") + (pw.pw_shell && *pw.pw_shell ? pw.pw_shell : "/bin/sh"));
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = env(name); PlainValue(v, ":._-")) e.push_back(std::string(name) + "=" + v);
  for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"})
    if (const char* v = env(name); PlainValue(v, "_.@:-")) e.push_back(std::string(name) + "=" + v);
  // The display's key and the session's folder and bus are taken only where
  // they are that user's: root's would be of no use, another user's no business.
  if (const char* v = env("XAUTHORITY"); v && *v == '/' && OwnedBy(v, uid, S_IFREG))
    e.push_back(std::string("XAUTHORITY=") + v);
  const std::string runtime = "/run/user/" + std::to_string(uid);
  if (OwnedBy(runtime, uid, S_IFDIR)) {
    e.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (OwnedBy(runtime + "/bus", uid, S_IFSOCK)) e.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  }
  return plan;
}

OpenerPlan PlanOpener() {
  return PlanOpener(static_cast<std::uint32_t>(::geteuid()),
                    [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

int StartPlanned(const OpenerPlan& plan, const std::string& path, const std::vector<std::string>& args,
                 const StartOptions& options, std::uint32_t& pid) {
  pid = 0;
  if (plan.kind == OpenerPlan::Kind::NotRun) return EPERM;
  const bool drop = plan.kind == OpenerPlan::Kind::AsInvokingUser;
  // Everything the child needs is made before the fork: after it, only calls
  // that are safe in the child of a threaded program.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& s : plan.environment) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  char* const* environment = drop ? envp.data() : environ;
  std::vector<gid_t> groups(plan.groups.begin(), plan.groups.end());
  const char* home = plan.home.empty() ? "/" : plan.home.c_str();
  const char* folder = options.folder.empty() ? nullptr : options.folder.c_str();
  const char* mustRead = options.mustRead.empty() ? nullptr : options.mustRead.c_str();
  const int program = options.program;
  if (program >= 0 && program <= 2) return EBADF;  // it would become the program's standard files
  // Every descriptor above the standard three closes in the child but the
  // report pipe and the program's own: the ranges between them.
  int keep[2] = {-1, -1};

  // The child reports on this pipe why it did not start the program; a pipe
  // closed by a successful exec says nothing.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  keep[0] = std::min(report[1], program >= 3 ? program : report[1]);
  keep[1] = std::max(report[1], program >= 3 ? program : report[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return err;
  }
  if (child == 0) {
    ::close(report[0]);
    // A session of its own, without this program's controlling terminal:
    // run for another user, a program still in root's session could push
    // input into root's terminal (TIOCSTI) or signal its jobs.
    int err = ::setsid() < 0 ? errno : 0;
    if (drop) {
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(plan.gid) != 0 || ::setuid(plan.uid) != 0)
        err = errno;
      else if (::setuid(0) == 0)
        err = EPERM;  // root's rights are still there: never run like that
    }
    // The folder is entered as the user who runs the program.
    if (err == 0 && folder) {
      if (::chdir(folder) != 0) err = errno;
    } else if (err == 0 && drop && ::chdir(home) != 0 && ::chdir("/") != 0) {
      err = errno;
    }
    // Asked as the user who will open it.
    if (err == 0 && mustRead && ::access(mustRead, R_OK) != 0) err = errno;
    // No input from a terminal that is no longer its own; run for another
    // user, none of this program's open files either (its terminal, or a
    // log file of root's) as its output.
    if (err == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null < 0) err = errno;
      for (int fd = 0; err == 0 && fd <= (drop ? 2 : 0); ++fd)
        if (fd != null && ::dup2(null, fd) < 0) err = errno;
      if (null > 2) ::close(null);
    }
    if (err == 0) {
      unsigned from = 3;
      for (const int k : keep) {
        if (static_cast<unsigned>(k) > from) ::close_range(from, static_cast<unsigned>(k) - 1, 0);
        from = std::max(from, static_cast<unsigned>(k) + 1);
      }
      ::close_range(from, ~0u, 0);
      if (program >= 0) ::fexecve(program, argv.data(), environment);
      else ::execve(path.c_str(), argv.data(), environment);
      err = errno;
    }
    while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof err)) err = 0;
  pid = static_cast<std::uint32_t>(child);
  if (err != 0) {
    // The child ended without running anything: reaped here.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid = 0;
  }
  return err;
}

int StartOpener(const std::string& opener, const std::string& document, const OpenerPlan& plan, OpenerTarget kind,
                std::function<void(int status)> failed) {
  StartOptions options;
  if (kind == OpenerTarget::File) options.mustRead = document;
  std::uint32_t pid = 0;
  const int err = StartPlanned(plan, opener, {document}, options, pid);
  // A start that failed was told by the result, not again.
  if (err != 0) return err;
  // Only this child is waited for; the opener itself may take its time.
  std::thread([child = static_cast<pid_t>(pid), failed = std::move(failed)] {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got != child || !failed) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) failed(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) failed(128 + WTERMSIG(status));
  }).detach();
  return 0;
}

std::string OpenerFailureText(const std::string& target, int error, const OpenerPlan& plan, OpenerTarget kind) {
  const bool file = kind == OpenerTarget::File;
  std::string why;
  if (plan.kind == OpenerPlan::Kind::NotRun)
    why = std::string("Korvanta runs as root and opens no ") + (file ? "file" : "link") + " with root's rights.";
  else if (file && plan.kind == OpenerPlan::Kind::AsInvokingUser && (error == EACCES || error == EPERM))
    why = "User " + std::to_string(plan.uid) + ", who started Korvanta as root, may not read it.";
  else
    why = std::string("The opener ") + kDesktopOpener + " could not be started (" + std::strerror(error) + ").";
  std::string how;
  if (file)
    how = std::string("\nOpen it with a program of your choice") +
          (plan.kind != OpenerPlan::Kind::NotRun && error == ENOENT ? ", or install the desktop's opener (package xdg-utils)"
                                                                     : "") +
          ".";
  return why + (file ? "\nThe file is:\n  " : "\nThe link is:\n  ") + target + how;
}

std::string OpenerExitText(const std::string& target, int status, OpenerTarget kind) {
  const bool file = kind == OpenerTarget::File;
  // The desktop opener's own exit codes.
  std::string why;
  switch (status) {
    case 2: why = "it found no such file"; break;
    case 3: why = "it found no program for this kind of file on this desktop"; break;
    case 4: why = "the program it chose could not open it"; break;
    default: why = "it ended with status " + std::to_string(status); break;
  }
  return std::string("The opener ") + kDesktopOpener + " could not open the " + (file ? "file" : "link") + ": " + why +
         "." + (file ? "\nThe file is:\n  " : "\nThe link is:\n  ") + target +
         (file ? "\nOpen it with a program of your choice." : "");
}

int OpenOnDesktop(const std::string& target, OpenerTarget kind, std::string* failure,
                  std::function<void(const std::string& text)> failedLater) {
  const OpenerPlan plan = PlanOpener();
  std::function<void(int)> ended;
  if (failedLater)
    ended = [target, kind, failedLater = std::move(failedLater)](int status) {
      failedLater(OpenerExitText(target, status, kind));
    };
  const int err = StartOpener(kDesktopOpener, target, plan, kind, std::move(ended));
  if (err != 0 && failure) *failure = OpenerFailureText(target, err, plan, kind);
  return err;
}

}  // namespace plat
