// The desktop's opener: who runs it (this user; run as root, the user who
// asked for root, with an environment of that user's own; or nobody), that it
// gets the document as one argument, and what the user is told otherwise.
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using plat::OpenerPlan;

constexpr std::uint32_t kNobodyUid = 65534;

plat::OpenerEnv EnvOf(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

bool HaveNobody() {
  const passwd* pw = ::getpwuid(kNobodyUid);
  return pw != nullptr;
}

// Waits for a file the opener writes; its text, or empty after 10 seconds,
// or at once when the opener has ended without it (*ended set by the
// opener's failure callback: it could not run).
std::string WaitForFile(const fs::path& path, const std::atomic<bool>* ended = nullptr) {
  for (int i = 0; i < 500 && !(ended && *ended && !fs::exists(path)); ++i) {
    if (fs::exists(path)) {
      std::ifstream in(path);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(Opener, WhoRunsItByWhoRunsTheProgram) {
  if (!HaveNobody()) GTEST_SKIP() << "this system has no user 65534";
  struct Case {
    const char* what;
    std::uint32_t euid;
    std::map<std::string, std::string> env;
    OpenerPlan::Kind kind;
    std::uint32_t uid;
  };
  const Case cases[] = {
      {"a user", 1000, {}, OpenerPlan::Kind::AsSelf, 1000},
      {"a user with a stray SUDO_UID", 1000, {{"SUDO_UID", "65534"}}, OpenerPlan::Kind::AsSelf, 1000},
      {"root itself", 0, {}, OpenerPlan::Kind::NotRun, 0},
      {"root by sudo", 0, {{"SUDO_UID", "65534"}}, OpenerPlan::Kind::AsInvokingUser, kNobodyUid},
      {"root by pkexec", 0, {{"PKEXEC_UID", "65534"}}, OpenerPlan::Kind::AsInvokingUser, kNobodyUid},
      {"sudo before pkexec", 0, {{"SUDO_UID", "65534"}, {"PKEXEC_UID", "0"}}, OpenerPlan::Kind::AsInvokingUser,
       kNobodyUid},
      {"root by sudo from root", 0, {{"SUDO_UID", "0"}}, OpenerPlan::Kind::NotRun, 0},
      {"a uid with more", 0, {{"SUDO_UID", "65534x"}}, OpenerPlan::Kind::NotRun, 0},
      {"a negative uid", 0, {{"SUDO_UID", "-1"}}, OpenerPlan::Kind::NotRun, 0},
      {"an empty uid", 0, {{"SUDO_UID", ""}}, OpenerPlan::Kind::NotRun, 0},
      {"no such user", 0, {{"SUDO_UID", "3999999999"}}, OpenerPlan::Kind::NotRun, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No login uid: the variables alone.
    const OpenerPlan plan = plat::PlanOpener(c.euid, EnvOf(c.env), "");
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.uid, c.uid);
    if (c.kind != OpenerPlan::Kind::AsInvokingUser) {
      EXPECT_TRUE(plan.environment.empty());
    }
  }
}

// Who asked for root: the first variable that is there, which fails closed
// when it names nobody who could have asked; with none, the kernel's login
// uid (kept across su and sudo), unless unset or root's.
TEST(AskingUser, TheVariablesElseTheLoginUid) {
  if (!HaveNobody()) GTEST_SKIP() << "this system has no user 65534";
  testsupport::TempDir dir("login-uid");
  const auto loginUid = [&](const char* text) {
    if (!text) return dir.file("none");
    const std::string path = dir.file(std::string("uid-") + text);
    std::ofstream(path) << text;
    return path;
  };
  struct Case {
    const char* what;
    std::uint32_t euid;
    std::map<std::string, std::string> env;
    const char* login;  // the login uid file's text; null: no such file
    std::uint32_t uid;
    bool unusable;
  };
  const std::uint32_t none = plat::kNoUser;
  const Case cases[] = {
      {"root, no login uid", 0, {}, nullptr, none, false},
      {"root, login uid unset", 0, {}, "4294967295", none, false},
      {"root's own login", 0, {}, "0", none, false},
      {"su from a user's login", 0, {}, "65534", kNobodyUid, false},
      {"su from a login uid of nobody known", 0, {}, "3999999999", none, false},
      {"a login uid that is no number", 0, {}, "x", none, false},
      {"sudo", 0, {{"SUDO_UID", "65534"}}, "4294967295", kNobodyUid, false},
      {"pkexec", 0, {{"PKEXEC_UID", "65534"}}, nullptr, kNobodyUid, false},
      {"sudo from root", 0, {{"SUDO_UID", "0"}}, "65534", none, true},
      {"a uid that is no number", 0, {{"SUDO_UID", "abc"}}, "65534", none, true},
      {"an unknown uid", 0, {{"SUDO_UID", "3999999999"}}, "65534", none, true},
      {"a uid with a sign", 0, {{"SUDO_UID", "+4321"}}, "65534", none, true},
      {"an empty uid", 0, {{"PKEXEC_UID", ""}}, "65534", none, true},
      {"a bad sudo before a good pkexec", 0, {{"SUDO_UID", "abc"}, {"PKEXEC_UID", "65534"}}, nullptr, none, true},
      {"not root", 1000, {{"SUDO_UID", "65534"}}, "65534", none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const plat::AskingUserFacts f = plat::FindAskingUser(c.euid, EnvOf(c.env), loginUid(c.login));
    EXPECT_EQ(f.uid, c.uid);
    EXPECT_EQ(f.unusable, c.unusable);
    EXPECT_EQ(plat::AskingUser(c.euid, EnvOf(c.env), loginUid(c.login)), c.uid);
    // The opener follows the same user, or runs for nobody.
    const OpenerPlan plan = plat::PlanOpener(c.euid, EnvOf(c.env), loginUid(c.login));
    if (c.euid == 0) {
      EXPECT_EQ(plan.kind, c.uid == none ? OpenerPlan::Kind::NotRun : OpenerPlan::Kind::AsInvokingUser);
    }
  }
}

// Nothing of root's environment reaches the user's opener: no library or
// plugin path, no root's PATH, HOME or display key; the display and the
// language do, when they are plain.
TEST(Opener, TheInvokingUsersEnvironmentIsBuiltAfresh) {
  if (!HaveNobody()) GTEST_SKIP() << "this system has no user 65534";
  testsupport::TempDir dir("opener-env");
  const std::string rootsKey = dir.file("root.Xauthority"), usersKey = dir.file("user.Xauthority");
  std::ofstream(rootsKey) << "k";
  std::ofstream(usersKey) << "k";
  const bool canGive = ::geteuid() == 0 && ::chown(usersKey.c_str(), kNobodyUid, kNobodyUid) == 0;
  std::map<std::string, std::string> env = {
      {"SUDO_UID", "65534"},       {"PATH", "/root/bin:/usr/bin"}, {"HOME", "/root"},
      {"LD_PRELOAD", "/tmp/x.so"}, {"QT_PLUGIN_PATH", "/tmp/p"},  {"XDG_CONFIG_HOME", "/root/.config"},
      {"DISPLAY", ":0"},           {"LANG", "de_DE.UTF-8"},        {"LC_ALL", "$(touch /tmp/x)"},
      {"WAYLAND_DISPLAY", "../../tmp/sock"},
      {"XAUTHORITY", rootsKey},
  };
  OpenerPlan plan = plat::PlanOpener(0, EnvOf(env));
  ASSERT_EQ(plan.kind, OpenerPlan::Kind::AsInvokingUser);
  const passwd* pw = ::getpwuid(kNobodyUid);
  std::vector<std::string> expected = {"PATH=/usr/local/bin:/usr/bin:/bin", std::string("HOME=") + pw->pw_dir,
                                       std::string("USER=") + pw->pw_name, std::string("LOGNAME=") + pw->pw_name,
                                       std::string("SHELL=") + pw->pw_shell, "DISPLAY=:0", "LANG=de_DE.UTF-8"};
  auto withoutSession = [](std::vector<std::string> e) {
    // The session's folder and bus exist only where that user is logged in.
    std::erase_if(e, [](const std::string& s) {
      return s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
    });
    return e;
  };
  // The test made the first key as whoever runs it: root's, another user's,
  // or, run as user 65534, the asking user's own, which is theirs to use.
  std::vector<std::string> firstExpected = expected;
  if (::geteuid() == kNobodyUid) firstExpected.push_back("XAUTHORITY=" + rootsKey);
  EXPECT_EQ(withoutSession(plan.environment), firstExpected);
  if (!canGive) {
    std::printf("skipped part: giving the display key to another user needs root\n");
    return;
  }
  env["XAUTHORITY"] = usersKey;
  plan = plat::PlanOpener(0, EnvOf(env));
  expected.push_back("XAUTHORITY=" + usersKey);
  EXPECT_EQ(withoutSession(plan.environment), expected);
}

// A stand-in opener that writes who ran it, where, with what, into out.
void WriteRecordingOpener(const fs::path& opener, const fs::path& out) {
  std::ofstream(opener) << "#!/bin/sh\n"
                           "{ id -u; id -g; id -G; pwd; printf 'arg %s\\n' \"$@\"; env | sort; } > '"
                        << out.string() << ".part' && mv '" << out.string() << ".part' '" << out.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

TEST(Opener, RunAsRootItRunsAsTheInvokingUserOrNotAtAll) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the opener is run as another user";
  if (!HaveNobody()) GTEST_SKIP() << "this system has no user 65534";
  // The opener runs as the other user from inside it.
  const testsupport::TempDir dir = testsupport::TempDir::ForOtherUser("opener");
  if (!dir.unreachable().empty()) GTEST_SKIP() << dir.unreachable();
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(dir.path() / "out");
  fs::permissions(dir.path() / "out", fs::perms::all);
  const fs::path opener = dir.path() / "opener", out = dir.path() / "out" / "record";
  WriteRecordingOpener(opener, out);
  const fs::path shared = dir.path() / "the manual 'x'.html", secret = dir.path() / "export.xlsx";
  std::ofstream(shared) << "page";
  std::ofstream(secret) << "root's data";
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  setenv("KORV_ROOTS_SECRET", "1", 1);
  const OpenerPlan plan = plat::PlanOpener(0, EnvOf({{"SUDO_UID", "65534"}, {"DISPLAY", ":7"}}));
  ASSERT_EQ(plan.kind, OpenerPlan::Kind::AsInvokingUser);

  const auto ended = std::make_shared<std::atomic<bool>>(false);
  ASSERT_EQ(plat::StartOpener(opener.string(), shared.string(), plan, plat::OpenerTarget::File,
                              [ended](int) { *ended = true; }),
            0);
  const std::vector<std::string> lines = LinesOf(WaitForFile(out, ended.get()));
  unsetenv("KORV_ROOTS_SECRET");
  ASSERT_GE(lines.size(), 5u) << (*ended ? "the opener failed" : "the opener did not run");
  EXPECT_EQ(lines[0], "65534");
  EXPECT_EQ(lines[1], "65534");
  EXPECT_EQ(lines[2].find(" 0"), std::string::npos) << "root's group kept: " << lines[2];
  EXPECT_NE(lines[2], "0");
  EXPECT_EQ(lines[4], "arg " + shared.string()) << "the document is not one argument";
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("DISPLAY=:7"));
  EXPECT_TRUE(has("PATH=/usr/local/bin:/usr/bin:/bin"));
  for (const std::string& l : lines) EXPECT_EQ(l.rfind("KORV_ROOTS_SECRET=", 0), std::string::npos) << l;

  // A file the user may not read is not handed over: nothing runs, and the
  // user is told where it is.
  fs::remove(out);
  // A refused start returns only once its child has ended (it is reaped
  // before the answer), so whatever it would have written is there now.
  const int err = plat::StartOpener(opener.string(), secret.string(), plan);
  EXPECT_EQ(err, EACCES);
  EXPECT_FALSE(fs::exists(out)) << "the opener ran for a file its user may not read";
  const std::string told = plat::OpenerFailureText(secret.string(), err, plan);
  EXPECT_NE(told.find(secret.string()), std::string::npos) << told;
  EXPECT_NE(told.find("may not read"), std::string::npos) << told;

  // Root by itself: nothing runs.
  const OpenerPlan none = plat::PlanOpener(0, EnvOf({}));
  EXPECT_EQ(plat::StartOpener(opener.string(), shared.string(), none), EPERM);
  EXPECT_FALSE(fs::exists(out));
  const std::string rootTold = plat::OpenerFailureText(shared.string(), EPERM, none);
  EXPECT_NE(rootTold.find("runs as root"), std::string::npos) << rootTold;
  EXPECT_NE(rootTold.find(shared.string()), std::string::npos) << rootTold;
  // Links (mail addresses) likewise.
  EXPECT_EQ(plat::StartOpener(opener.string(), "mailto:a%40b", none, plat::OpenerTarget::Link), EPERM);
  EXPECT_EQ(plat::OpenerFailureText("mailto:a%40b", EPERM, none, plat::OpenerTarget::Link),
            "Korvanta runs as root and opens no link with root's rights.\nThe link is:\n  mailto:a%40b");
  EXPECT_FALSE(fs::exists(out));
}

// Fields of /proc/PID/stat by their number in proc(5): 6 the session, 7 the
// controlling terminal (0: none).
long StatField(pid_t pid, int number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  for (int at = 3; rest >> field; ++at)
    if (at == number) return std::stol(field);
  return -1;
}

std::string OpenFileOf(pid_t pid, int fd) {
  std::error_code ec;
  const fs::path at = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  return ec ? "<none>" : at.string();
}

// Started from a terminal (a session on a pseudo-terminal, as a root shell
// that started the program), the started program leads a session of its
// own with no controlling terminal, so it can push nothing into that
// terminal (TIOCSTI) nor signal its jobs. Its input is /dev/null; run for
// another user, none of its standard files is the terminal either.
TEST(Opener, AStartedProgramHasASessionOfItsOwnAndNoTerminalOfOurs) {
  struct Case {
    const char* what;
    OpenerPlan plan;
  };
  std::vector<Case> cases;
  OpenerPlan self;
  self.kind = OpenerPlan::Kind::AsSelf;
  self.uid = static_cast<std::uint32_t>(::geteuid());
  cases.push_back({"as this program's user", self});
  if (::geteuid() == 0 && HaveNobody()) {
    const OpenerPlan forUser = plat::PlanOpener(0, EnvOf({{"SUDO_UID", "65534"}}));
    ASSERT_EQ(forUser.kind, OpenerPlan::Kind::AsInvokingUser);
    cases.push_back({"run as root for the user who asked", forUser});
  } else {
    std::printf("skipped part: a program started for the user who asked for root needs root and user 65534\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The terminal's session: a child of the test on a new pseudo-terminal,
    // which starts the program and keeps the session until it is looked at.
    int told[2], go[2];
    ASSERT_EQ(::pipe(told), 0);
    ASSERT_EQ(::pipe(go), 0);
    int master = -1;
    char terminal[128] = {};
    const pid_t session = ::forkpty(&master, terminal, nullptr, nullptr);
    ASSERT_GE(session, 0) << std::strerror(errno);
    if (session == 0) {
      ::close(told[0]);
      ::close(go[1]);
      std::uint32_t pid = 0;
      const int err = plat::StartPlanned(c.plan, "/bin/sleep", {"30"}, {}, pid);
      const std::int64_t report[2] = {err, pid};
      if (::write(told[1], report, sizeof report) != sizeof report) ::_exit(1);
      char byte;
      while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      int status = 0;
      if (pid) ::waitpid(static_cast<pid_t>(pid), &status, 0);
      ::_exit(0);
    }
    ::close(told[1]);
    ::close(go[0]);
    std::int64_t report[2] = {-1, 0};
    const bool heard = ::read(told[0], report, sizeof report) == sizeof report;
    ::close(told[0]);
    const pid_t started = static_cast<pid_t>(report[1]);
    if (heard && report[0] == 0 && started > 0) {
      EXPECT_NE(StatField(session, 7), 0) << "the test's session has no terminal";
      EXPECT_EQ(StatField(started, 6), started) << "it is in the terminal's session " << session;
      EXPECT_EQ(StatField(started, 7), 0) << "it has the terminal " << terminal << " as its own";
      EXPECT_EQ(OpenFileOf(started, 0), "/dev/null");
      const bool drop = c.plan.kind == OpenerPlan::Kind::AsInvokingUser;
      for (int fd = 1; fd <= 2; ++fd) {
        if (drop) EXPECT_EQ(OpenFileOf(started, fd), "/dev/null") << "descriptor " << fd;
        else EXPECT_EQ(OpenFileOf(started, fd), terminal) << "descriptor " << fd;
      }
      ::kill(started, SIGKILL);  // the program this test started
    }
    ::close(go[1]);
    int status = 0;
    ::waitpid(session, &status, 0);
    ::close(master);
    ASSERT_TRUE(heard) << "the terminal's session did not report";
    ASSERT_EQ(report[0], 0) << std::strerror(static_cast<int>(report[0]));
  }
}

TEST(Opener, AsTheUserItGetsTheDocumentAsOneArgument) {
  testsupport::TempDir dir("opener-self");
  const fs::path opener = dir.path() / "opener", out = dir.path() / "record";
  WriteRecordingOpener(opener, out);
  const fs::path doc = dir.path() / "a b; $(echo no).html";
  std::ofstream(doc) << "page";
  OpenerPlan self;
  self.kind = OpenerPlan::Kind::AsSelf;
  self.uid = static_cast<std::uint32_t>(::geteuid());
  ASSERT_EQ(plat::StartOpener(opener.string(), doc.string(), self), 0);
  const std::vector<std::string> lines = LinesOf(WaitForFile(out));
  ASSERT_GE(lines.size(), 5u) << "the opener did not run";
  EXPECT_EQ(lines[0], std::to_string(::geteuid()));
  EXPECT_EQ(lines[4], "arg " + doc.string());

  // A link is no file of this machine: handed over as it is.
  fs::remove(out);
  const std::string link = "mailto:%27Ann%27%3Cann%40example.org%3E?Subject=Game";
  ASSERT_EQ(plat::StartOpener(opener.string(), link, self, plat::OpenerTarget::Link), 0);
  const std::vector<std::string> linkLines = LinesOf(WaitForFile(out));
  ASSERT_GE(linkLines.size(), 5u) << "the opener did not run for the link";
  EXPECT_EQ(linkLines[4], "arg " + link);

  // No opener: the user is told where the file is.
  const int err = plat::StartOpener((dir.path() / "no opener").string(), doc.string(), self);
  EXPECT_EQ(err, ENOENT);
  const std::string told = plat::OpenerFailureText(doc.string(), err, self);
  EXPECT_NE(told.find("The file is:\n  " + doc.string()), std::string::npos) << told;
  EXPECT_NE(told.find("Open it with a program of your choice, or install the desktop's opener (package xdg-utils)."),
            std::string::npos)
      << told;
}

// An opener that starts but cannot open the file is reported when it ends,
// with what its status means, where the file is and how to open it; one
// that opens it says nothing.
TEST(Opener, AnOpenerThatFailsLaterIsReportedWithTheFile) {
  testsupport::TempDir dir("opener-fails");
  const fs::path doc = dir.path() / "sheet.xlsx";
  std::ofstream(doc) << "book";
  OpenerPlan self;
  self.kind = OpenerPlan::Kind::AsSelf;
  self.uid = static_cast<std::uint32_t>(::geteuid());
  struct Case {
    const char* script;  // the opener's body
    int status;          // what it reports; 0 nothing
    const char* why;
  };
  const Case cases[] = {
      {"exit 3", 3, "found no program for this kind of file"},
      {"exit 4", 4, "the program it chose could not open it"},
      {"exit 9", 9, "ended with status 9"},
      {"kill -TERM $$", 128 + SIGTERM, "ended with status"},
      {"exit 0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path opener = dir.path() / "opener";
    fs::remove(opener);
    std::ofstream(opener) << "#!/bin/sh\n" << c.script << "\n";
    fs::permissions(opener, fs::perms::owner_all);
    std::promise<int> reported;
    std::future<int> status = reported.get_future();
    ASSERT_EQ(plat::StartOpener(opener.string(), doc.string(), self, plat::OpenerTarget::File,
                                [&reported](int s) { reported.set_value(s); }),
              0);
    if (c.status == 0) {
      EXPECT_EQ(status.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "reported " << status.get();
      continue;
    }
    ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(status.get(), c.status);
    const std::string told = plat::OpenerExitText(doc.string(), c.status);
    EXPECT_NE(told.find(c.why), std::string::npos) << told;
    EXPECT_NE(told.find("The file is:\n  " + doc.string() + "\nOpen it with a program of your choice."), std::string::npos)
        << told;
  }
}

}  // namespace
