// A program root runs for nobody in particular: opened only when it and
// every folder above it are root's and closed to others, and started from
// the file checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process_control.h"
#include "platform/proc_text.h"
#include "platform/trusted_file.h"
#include "tests/support/live_target.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class RootProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the files checked are root's and another user's";
    if (const std::string why = testsupport::WayOthersCouldChange(dir.path()); !why.empty()) GTEST_SKIP() << why;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }
  // A folder in the temporary one with this owner and mode, and a program
  // of root's in it (mode 0755): the live target, which started with
  // KORV_TARGET_STAY stays until it is ended.
  std::string ProgramIn(const std::string& name, uid_t owner, mode_t mode) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    const fs::path program = folder / "game";
    fs::copy_file(testsupport::LiveTarget::Path(), program, fs::copy_options::overwrite_existing);
    EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
    return program.string();
  }

  testsupport::TempDir dir{"root-program"};
};

// The rule by folder: a sticky folder of root's (as /tmp) keeps root's
// entries, so it counts as closed; any other folder others or the group can
// write, or another user's, is refused, and the reason names it. A file
// that is no regular one is refused without waiting on it.
TEST_F(RootProgramTest, EveryFolderUpToTheRootIsRootsAndClosed) {
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    const char* says;  // null: opened
  };
  const Case cases[] = {
      {"a folder of root's", 0, 0755, nullptr},
      {"a sticky folder of root's others can write", 0, 01777, nullptr},
      {"a folder of root's others can write", 0, 0777, "is writable by others"},
      {"a folder of root's its group can write", 0, 0775, "is writable by its group"},
      {"a sticky folder of another user's", kNobody, 01777, "belongs to user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = (dir.path() / c.what).string();
    const std::string program = ProgramIn(c.what, c.owner, c.mode);
    plat::RootProgram opened;
    std::string why;
    const int err = plat::OpenRootProgram(program, opened, why);
    if (!c.says) {
      EXPECT_EQ(err, 0) << why;
      EXPECT_GE(opened.Descriptor(), 3);
      EXPECT_EQ(opened.RealPath(), fs::canonical(program).string());
      EXPECT_FALSE(opened.Script());
      continue;
    }
    EXPECT_EQ(err, EPERM);
    EXPECT_EQ(opened.Descriptor(), -1);
    EXPECT_EQ(why, "its folder " + fs::canonical(folder).string() + " " + c.says);
  }
  // A named pipe of root's in a folder of root's: no regular file.
  const fs::path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0755), 0);
  plat::RootProgram opened;
  std::string why;
  EXPECT_EQ(plat::OpenRootProgram(pipe.string(), opened, why), EPERM);
  EXPECT_EQ(why, "the file " + fs::canonical(pipe).string() + " is no regular file");
  EXPECT_EQ(plat::OpenRootProgram((dir.path() / "missing").string(), opened, why), ENOENT);
}

// A link is followed only when it is root's in a folder of root's that is
// closed: another user's link, or a link in a folder others can change,
// would choose what runs and the name and folder it runs with. A link of
// root's leads on, relative or absolute, and what opens is its target.
TEST_F(RootProgramTest, ALinkLeadsOnlyWhenRootsInAClosedFolderOfRoots) {
  const std::string program = ProgramIn("games", 0, 0755);
  const std::string real = fs::canonical(program).string();
  struct Case {
    const char* what;
    uid_t linkOwner;
    uid_t folderOwner;
    mode_t folderMode;
    bool relative;
    std::string says;  // empty: opened
  };
  const std::string base = fs::canonical(dir.path()).string();
  const Case cases[] = {
      {"a link of root's", 0, 0, 0755, false, ""},
      {"a relative link of root's", 0, 0, 0755, true, ""},
      {"another user's link", kNobody, 0, 0755, false,
       "the link " + base + "/another user's link/run belongs to user 65534"},
      {"a link in a folder others can write", 0, 0, 0777, false,
       "its folder " + base + "/a link in a folder others can write is writable by others"},
      {"a link in a sticky folder of another user's", 0, kNobody, 01777, false,
       "its folder " + base + "/a link in a sticky folder of another user's belongs to user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir.path() / c.what;
    fs::create_directories(folder);
    const fs::path link = folder / "run";
    fs::create_symlink(c.relative ? fs::path("../games/game") : fs::path(program), link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    plat::RootProgram opened;
    std::string why;
    const int err = plat::OpenRootProgram(link.string(), opened, why);
    if (c.says.empty()) {
      EXPECT_EQ(err, 0) << why;
      EXPECT_EQ(opened.RealPath(), real);
      continue;
    }
    EXPECT_EQ(err, EPERM);
    EXPECT_EQ(opened.Descriptor(), -1);
    EXPECT_EQ(why, c.says);
  }
}

// A script of root's runs its "#!" interpreter as root by name: the
// interpreter passes the same walk, or the script is refused with why.
TEST_F(RootProgramTest, AScriptsInterpreterPassesTheSameWalk) {
  const std::string base = fs::canonical(dir.path()).string();
  const std::string closed = ProgramIn("closed", 0, 0755);
  const std::string open = ProgramIn("open", 0, 0777);
  const std::string theirs = (dir.path() / "closed" / "theirs").string();
  fs::copy_file(closed, theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  const fs::path scripts = dir.path() / "scripts";
  fs::create_directories(scripts);
  ASSERT_EQ(::chmod(scripts.c_str(), 0755), 0);
  // A script whose interpreter is a script of its own.
  const std::string chained = (scripts / "chained").string();
  std::ofstream(chained) << "#!" << open << "\n";
  ASSERT_EQ(::chmod(chained.c_str(), 0755), 0);
  struct Case {
    std::string line;  // after "#!"
    int err;
    std::string says;  // empty: opened
  };
  const Case cases[] = {
      {closed + " -e", 0, ""},
      {" \t" + closed, 0, ""},
      {open, EPERM, "its interpreter " + open + ": its folder " + base + "/open is writable by others"},
      {theirs, EPERM, "its interpreter " + theirs + ": the file " + base + "/closed/theirs belongs to user 65534"},
      {chained, EPERM,
       "its interpreter " + chained + ": its interpreter " + open + ": its folder " + base +
           "/open is writable by others"},
      {"game", EPERM, "its interpreter game is not a full path"},
      {base + "/closed/missing", ENOEXEC, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const fs::path script = scripts / ("run" + std::to_string(++n));
    std::ofstream(script) << "#!" << c.line << "\nexit 0\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    plat::RootProgram opened;
    std::string why;
    const int err = plat::OpenRootProgram(script.string(), opened, why);
    EXPECT_EQ(err, c.err) << why;
    if (c.err == 0) {
      EXPECT_TRUE(opened.Script());
      EXPECT_EQ(opened.RealPath(), fs::canonical(script).string());
      continue;
    }
    EXPECT_EQ(opened.Descriptor(), -1);
    if (!c.says.empty()) EXPECT_EQ(why, c.says);
    else EXPECT_NE(why.find(base + "/closed/missing"), std::string::npos) << why;
  }
}

// A chain of "#!" scripts, each the interpreter of the next, is followed as
// far as the kernel runs one: the walk and the kernel agree at every
// length, and a chain one script too long is refused naming that script.
TEST_F(RootProgramTest, AChainOfScriptsIsFollowedAsFarAsTheKernelRunsIt) {
  const fs::path closed = dir.path() / "closed";
  fs::create_directories(closed);
  ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
  const fs::path program = closed / "true";
  std::error_code ec;
  fs::copy_file("/bin/true", program, fs::copy_options::overwrite_existing, ec);
  if (ec) GTEST_SKIP() << "no /bin/true to end the chain: " << ec.message();
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string base = fs::canonical(closed).string();
  // The kernel's own answer: 0 when the chain ran, else why exec failed
  // (told through a pipe that a successful exec closes, also under an
  // emulator of this build's width).
  auto kernelRuns = [](const std::string& path) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execv(path.c_str(), argv);
      const int error = errno;
      (void)!::write(pipeFds[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    int error = 0;
    const ssize_t got = pid > 0 ? ::read(pipeFds[0], &error, sizeof error) : -1;
    ::close(pipeFds[0]);
    if (pid < 0) return errno;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got == static_cast<ssize_t>(sizeof error)) return error;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
  };
  std::string before = program.string();
  bool refusedOnce = false;
  for (int length = 1; length <= 7; ++length) {
    SCOPED_TRACE(std::to_string(length) + " scripts");
    const std::string script = base + "/s" + std::to_string(length);
    std::ofstream(script) << "#!" << before << "\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    before = script;
    const int kernel = kernelRuns(script);
    ASSERT_TRUE(kernel == 0 || kernel == ELOOP) << std::strerror(kernel);
    plat::RootProgram opened;
    std::string why;
    const int err = plat::OpenRootProgram(script, opened, why);
    EXPECT_EQ(err, kernel) << why;
    if (err == 0) continue;
    // The chain from s<length> down: the sixth script is s<length - 5>.
    const std::string sixth = base + "/s" + std::to_string(length - 5);
    EXPECT_NE(why.find("the file " + sixth + " is script 6 of a chain"), std::string::npos) << why;
    refusedOnce = true;
  }
  EXPECT_TRUE(refusedOnce) << "the kernel ran every chain: the test proves nothing about the limit";
}

// What starts is the program checked: one put in its place after the
// check (here by root itself, the only one who could) does not run.
TEST_F(RootProgramTest, WhatStartsIsTheFileCheckedNotOnePutInItsPlaceAfter) {
  if (const std::string why = testsupport::CannotStartReason(testsupport::LiveTarget::Path()); !why.empty())
    GTEST_SKIP() << why;
  testsupport::ScopedEnv stay("KORV_TARGET_STAY", "1");
  const std::string program = ProgramIn("games", 0, 0755);
  plat::RootProgram opened;
  std::string why;
  ASSERT_EQ(plat::OpenRootProgram(program, opened, why), 0) << why;
  struct stat checked {};
  ASSERT_EQ(::fstat(opened.Descriptor(), &checked), 0);
  const fs::path marker = dir.path() / "ran";
  const fs::path other = dir.path() / "games" / "other";
  std::ofstream(other) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexec sleep 30\n";
  ASSERT_EQ(::chmod(other.c_str(), 0755), 0);
  fs::rename(other, program);

  std::uint32_t pid = 0;
  ASSERT_EQ(plat::SpawnProcess(opened, program, dir.path().string(), pid), 0);
  ASSERT_NE(pid, 0u);
  struct Ender {
    std::uint32_t pid;
    ~Ender() { ::kill(static_cast<pid_t>(pid), SIGKILL); }  // the program this test started
  } ender{pid};
  struct stat running {};
  ASSERT_EQ(::stat(plat::ProcPath(pid, "exe").c_str(), &running), 0);
  EXPECT_EQ(running.st_ino, checked.st_ino);
  EXPECT_EQ(running.st_dev, checked.st_dev);
  // The start returned once the exec was done: what runs is the program
  // checked, which writes no marker, so none can come later either.
  EXPECT_FALSE(fs::exists(marker)) << "the file put in its place ran";
}

}  // namespace
