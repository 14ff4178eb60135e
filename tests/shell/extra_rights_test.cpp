// A copy of the program given extra rights (a file capability, set-user-id or
// set-group-id) and started by another user refuses to start, with its
// message and exit code, before the GUI library reads a plugin path: whatever
// Qt variables, Qt arguments, plugin folders and program folder the caller
// sets, no planted library runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QLibraryInfo>

#include "tests/support/temp_dir.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct RunResult {
  bool ended = false;  // false: still running after the time allowed (then killed)
  int status = 0;
  std::string output;  // stdout and stderr
};

// Runs program as user and group 65534, without supplementary groups, with
// exactly this environment; ends it when it has not ended after 20 seconds.
RunResult RunAsNobody(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int out[2];
  RunResult r;
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(120);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(121);
  }
  ::close(out[1]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // Our own child only: ended by a signal when it did not end by itself.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(child, &r.status, WNOHANG) == child) {
      r.ended = true;
      return r;
    }
    ::usleep(20000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &r.status, 0);
  return r;
}

class ExtraRights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: rights are put on a copy of the program, which another user then starts";
    if (!root.unreachable().empty()) GTEST_SKIP() << root.unreachable();
    const char* program = std::getenv("KORVANTA_PROGRAM");
    ASSERT_TRUE(program && *program) << "KORVANTA_PROGRAM is not set";
    original = program;
    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(root.path().c_str(), &fsInfo), 0);
    if (fsInfo.f_flag & ST_NOSUID)
      GTEST_SKIP() << root.path() << " is on a file system mounted nosuid: it ignores set-id bits and capabilities";
    // Everything the other user must reach; the marks folder open to it.
    for (const char* sub : {"bin/platforms", "plugins/platforms", "plugins/platformthemes", "programdir", "marks"})
      fs::create_directories(root.path() / sub);
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root.path() / "marks", fs::perms::all);
    copy = (root.path() / "bin" / "korvanta").string();
    fs::copy_file(original, copy);
    // Planted wherever a plugin could be looked for: beside the program (the
    // hot-key plugin, Qt's application folder), in the caller's plugin
    // folders and in the program folder the caller names.
    for (const char* at : {"bin/korvanta.so", "bin/platforms/libqoffscreen.so", "bin/platforms/libqxcb.so",
                           "plugins/platforms/libqoffscreen.so", "plugins/platformthemes/libqgtk3.so",
                           "programdir/korvanta.so"})
      fs::copy_file(testsupport::Relocated(KORV_PLANTED_LIBRARY), root.path() / at);
  }

  // Starts the copy as the other user with the caller's variables and
  // arguments, and checks the refusal.
  void ExpectRefusal() {
    const fs::path r = root.path();
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + (r / "marks").string(),
        "QT_QPA_PLATFORM=offscreen",
        "QT_PLUGIN_PATH=" + (r / "plugins").string(),
        "QT_QPA_PLATFORM_PLUGIN_PATH=" + (r / "plugins/platforms").string(),
        "QT_DEBUG_PLUGINS=1",
        "KORVANTA_PROGRAM_DIR=" + (r / "programdir").string(),
        "KORV_PLANTED_MARK=" + (r / "marks/ran").string(),
    };
    const RunResult run = RunAsNobody(copy, {"-platformpluginpath", (r / "plugins/platforms").string()}, env);
    ASSERT_TRUE(run.ended) << "the program started instead of refusing; it printed:\n" << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by a signal; it printed:\n" << run.output;
    EXPECT_NE(WEXITSTATUS(run.status), 0);
    EXPECT_NE(WEXITSTATUS(run.status), 120) << "the test could not become the other user";
    EXPECT_NE(WEXITSTATUS(run.status), 121) << "the copy could not be started";
    EXPECT_EQ(run.output.rfind("korvanta: refusing to run with extra rights", 0), 0u) << run.output;
    // Why, and what to do instead.
    for (const char* part : {copy.c_str(), "setcap -r", "Run new process", "ptrace_scope=0", "as root"})
      EXPECT_NE(run.output.find(part), std::string::npos) << "the message lacks " << part << ":\n" << run.output;
    EXPECT_FALSE(fs::exists(r / "marks/ran")) << "a planted library ran with the program's rights";
  }

  // The copy runs as the other user from inside it.
  testsupport::TempDir root = testsupport::TempDir::ForOtherUser("rights");
  std::string original, copy;
};

TEST_F(ExtraRights, ACopyWithAFileCapabilityRefusesToStart) {
  std::string setcap;
  for (const char* at : {"/usr/sbin/setcap", "/sbin/setcap", "/usr/bin/setcap"})
    if (::access(at, X_OK) == 0) setcap = at;
  if (setcap.empty()) GTEST_SKIP() << "setcap (Debian package libcap2-bin) is not installed";
  const std::string command = setcap + " cap_sys_ptrace+ep '" + copy + "' 2>&1";
  std::string said;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) said += buf;
    if (::pclose(p) != 0)
      GTEST_SKIP() << "setcap failed (a file system without extended attributes?): " << said;
  }
  ExpectRefusal();
}

TEST_F(ExtraRights, ASetIdCopyRefusesToStart) {
  struct Case {
    const char* what;
    fs::perms bit;
  } cases[] = {{"set-user-id root", fs::perms::set_uid}, {"set-group-id root", fs::perms::set_gid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec | c.bit);
    ExpectRefusal();
  }
}

// Runs program (as this user, or as user and group 65534 without
// supplementary groups) with exactly this environment until it ends or
// done(what it printed so far) holds, then ends it with SIGTERM (SIGKILL
// after 20 seconds more).
RunResult RunUntil(const std::string& program, const std::vector<std::string>& env,
                   const std::function<bool(const std::string& output)>& done, bool asNobody = false) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int out[2];
  RunResult r;
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(120);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(121);
  }
  ::close(out[1]);
  auto drain = [&](int waitMs) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool signalled = false;
  auto killAt = until;
  for (;;) {
    drain(50);
    if (::waitpid(child, &r.status, WNOHANG) == child) {
      r.ended = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!signalled && (done(r.output) || now > until)) {
      ::kill(child, SIGTERM);
      signalled = true;
      killAt = now + std::chrono::seconds(20);
    } else if (signalled && now > killAt) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &r.status, 0);
      break;
    }
  }
  for (int i = 0; i < 20; ++i) drain(0);
  ::close(out[0]);
  return r;
}

// Run from a program folder that others or its group can write, the GUI
// library loads no plugin from it (a theme planted in its platformthemes/
// here), nor from a folder named by a qt.conf or qt6.conf put beside the
// program (holding the theme and a real platform plugin, so that the
// program would start with them), nor, run as root, from the caller's
// plugin path, nor, run as root, a plugin file there that is another
// user's or reached through another user's link, whatever the file's name
// (refused with why). From a folder that passes
// the same plugin is loaded: the test sees a load where there is one. Run as root, every case runs as root
// and as user 65534 (who could write the mark too); else as the user who
// runs the test.
TEST(QtPluginFolders, AProgramFolderOthersCanWriteLendsTheGuiLibraryNoPlugin) {
  const char* program = std::getenv("KORVANTA_PROGRAM");
  ASSERT_TRUE(program && *program) << "KORVANTA_PROGRAM is not set";
  const bool root = ::geteuid() == 0;
  const testsupport::TempDir root_dir = testsupport::TempDir::ForOtherUser("qt-plugins");
  if (!root_dir.unreachable().empty()) GTEST_SKIP() << root_dir.unreachable();
  const fs::path r = root_dir.path();
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  for (const char* sub : {"bin/platformthemes", "plugins/platformthemes", "planted/platforms",
                          "planted/platformthemes", "home", "marks"})
    fs::create_directories(r / sub);
  for (const char* sub : {"", "bin", "bin/platformthemes", "plugins", "plugins/platformthemes", "planted",
                          "planted/platforms", "planted/platformthemes"})
    fs::permissions(r / sub, open);
  fs::permissions(r / "marks", fs::perms::all);
  const fs::path copy = r / "bin" / "korvanta";
  fs::copy_file(program, copy);
  fs::copy_file(testsupport::Relocated(KORV_PLANTED_THEME), r / "bin/platformthemes/libkorvmarker.so");
  fs::copy_file(testsupport::Relocated(KORV_PLANTED_THEME), r / "plugins/platformthemes/libkorvmarker.so");
  // Another user's plugin folder, as a qt.conf would name it: the theme and
  // a real platform plugin of the library's own.
  const fs::path platform = fs::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms" /
                            "libqoffscreen.so";
  ASSERT_TRUE(fs::exists(platform)) << platform;
  fs::copy_file(platform, r / "planted/platforms/libqoffscreen.so");
  fs::copy_file(testsupport::Relocated(KORV_PLANTED_THEME), r / "planted/platformthemes/libkorvmarker.so");
  if (root) {
    for (const char* at : {"planted", "planted/platforms", "planted/platformthemes",
                           "planted/platforms/libqoffscreen.so", "planted/platformthemes/libkorvmarker.so"})
      ASSERT_EQ(::chown((r / at).c_str(), kNobody, kNobody), 0) << at;
  }
  const fs::path mark = r / "marks/ran";
  const std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",
      "HOME=" + (r / "home").string(),
      "XDG_CONFIG_HOME=" + (r / "home/config").string(),
      "XDG_CACHE_HOME=" + (r / "home/cache").string(),
      "XDG_DATA_HOME=" + (r / "home/data").string(),
      "QT_QPA_PLATFORM=offscreen",
      "QT_QPA_PLATFORMTHEME=korvmarker",
      "QT_DEBUG_PLUGINS=1",
      "KORV_PLANTED_MARK=" + mark.string(),
  };
  // The theme is loaded while the application object is made, before the
  // loaders of the window's parts look for their plugins (said with
  // QT_DEBUG_PLUGINS).
  const auto started = [&](const std::string& output) {
    if (fs::exists(mark)) return true;
    for (const char* later : {"/styles\" ...", "/imageformats\" ...", "/accessible\" ...", "/iconengines\" ..."})
      if (output.find(later) != std::string::npos) return true;
    return false;
  };
  struct Case {
    const char* what;
    fs::perms folder;
    std::vector<std::string> extraEnv;
    const char* conf;  // a file put beside the program naming the planted folder
    bool loads;
    // Run as root only: the theme in the program folder's plugin folder is
    // another user's file, or root's link to it is another user's.
    enum Theirs { None, File, Link } theirs = None;
    // The theme's file name there: the library loads more names than
    // "NAME.so" and "NAME.so.VERSION".
    const char* name = "libkorvmarker.so";
  };
  const Case cases[] = {
      {"a program folder others can write", fs::perms::all, {}, nullptr, false},
      {"a program folder its group can write", open | fs::perms::group_write, {}, nullptr, false},
      {"the caller's plugin path, run as root", open, {"QT_PLUGIN_PATH=" + (r / "plugins").string()}, nullptr, false},
      {"qt.conf", fs::perms::all, {}, "qt.conf", false},
      {"qt6.conf", fs::perms::all, {}, "qt6.conf", false},
      {"a program folder that passes", open, {}, nullptr, true},
      {"another user's plugin file in a folder that passes", open, {}, nullptr, false, Case::File},
      {"another user's link to a plugin in a folder that passes", open, {}, nullptr, false, Case::Link},
  };
  // Names that look like no library's: the library tries every file of a
  // plugin folder as a plugin all the same (a row that loads shows it does).
  std::vector<Case> allCases(std::begin(cases), std::end(cases));
  std::deque<std::string> whats;
  for (const char* odd : {"libkorvmarker.so.-1", "libkorvmarker.so.+1", "libkorvmarker.so. 1", "libkorvmarker.so.1 ",
                          "korvmarker.txt"}) {
    whats.push_back(std::string("a plugin named \"") + odd + "\" in a folder that passes");
    allCases.push_back({whats.back().c_str(), open, {}, nullptr, true, Case::None, odd});
    whats.push_back(std::string("another user's plugin named \"") + odd + "\" in a folder that passes");
    allCases.push_back({whats.back().c_str(), open, {}, nullptr, false, Case::File, odd});
  }
  struct Who {
    const char* what;
    bool nobody;
  };
  std::vector<Who> whos;
  // User 65534 starts the copy only where it can reach it (a private
  // temporary folder of root's closes it out).
  std::string unreachable;
  for (fs::path up = r.parent_path(); root && unreachable.empty(); up = up.parent_path()) {
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || !(st.st_mode & (st.st_uid == kNobody ? S_IXUSR : S_IXOTH)))
      unreachable = up.string();
    if (up == up.root_path()) break;
  }
  if (root) whos = {{"as root", false}, {"as user 65534", true}};
  else whos = {{"as the user running the test", false}};
  if (!unreachable.empty()) whos.pop_back();
  for (const Who& who : whos) {
    for (const Case& c : allCases) {
      // A caller's plugin path is the caller's own choice unless it would
      // run with root's rights.
      if (!c.extraEnv.empty() && (!root || who.nobody)) continue;
      // Only root can give a file to another user; user 65534 may load its own.
      if (c.theirs != Case::None && (!root || who.nobody)) continue;
      SCOPED_TRACE(std::string(who.what) + ": " + c.what);
      fs::remove(mark);
      fs::remove_all(r / "home");
      fs::create_directories(r / "home");
      if (who.nobody) { ASSERT_EQ(::chown((r / "home").c_str(), kNobody, kNobody), 0); }
      fs::permissions(r / "bin", c.folder);
      // The program folder's own plugins are out of the cases that show
      // another road: a mark can come only from that road.
      const bool elsewhere = !c.extraEnv.empty() || c.conf;
      if (elsewhere) fs::rename(r / "bin/platformthemes", r / "bin/themes-away");
      const fs::path conf = c.conf ? r / "bin" / c.conf : fs::path();
      if (c.conf) {
        std::ofstream(conf) << "[Paths]\nPrefix=" << (r / "planted").string() << "\nPlugins=" << (r / "planted").string()
                            << "\n";
        if (root) { ASSERT_EQ(::chown(conf.c_str(), kNobody, kNobody), 0); }
      }
      const fs::path shipped = r / "bin/platformthemes/libkorvmarker.so";
      const fs::path theme = r / "bin/platformthemes" / c.name;
      const fs::path themeAway = r / "bin/libkorvmarker.so";
      if (theme != shipped) fs::rename(shipped, theme);
      if (c.theirs == Case::File) { ASSERT_EQ(::chown(theme.c_str(), kNobody, kNobody), 0); }
      if (c.theirs == Case::Link) {
        fs::rename(theme, themeAway);
        fs::create_symlink(themeAway, theme);
        ASSERT_EQ(::lchown(theme.c_str(), kNobody, kNobody), 0);
      }
      std::vector<std::string> e = env;
      e.insert(e.end(), c.extraEnv.begin(), c.extraEnv.end());
      const RunResult run = RunUntil(copy.string(), e, started, who.nobody);
      if (c.theirs == Case::File) { EXPECT_EQ(::chown(theme.c_str(), 0, 0), 0); }
      if (c.theirs == Case::Link) {
        fs::remove(theme);
        fs::rename(themeAway, theme);
      }
      if (theme != shipped) fs::rename(theme, shipped);
      if (c.conf) fs::remove(conf);
      if (elsewhere) fs::rename(r / "bin/themes-away", r / "bin/platformthemes");
      ASSERT_TRUE(started(run.output)) << "the program never got past its start; it printed:\n" << run.output;
      EXPECT_EQ(fs::exists(mark), c.loads) << run.output;
      // Refused with why: the file named and whose it is.
      if (c.theirs == Case::File) {
        EXPECT_NE(run.output.find("is loaded from " + (r / "bin").string() + ": the plugin " + theme.string() +
                                  ": it belongs to user 65534"),
                  std::string::npos)
            << run.output;
      }
      if (c.conf) {
        EXPECT_NE(run.output.find(conf.string() + " is ignored"), std::string::npos)
            << "the start does not say the file is ignored; it printed:\n"
            << run.output;
      }
    }
  }
  fs::permissions(r / "bin", open);
  if (!unreachable.empty())
    GTEST_SKIP() << "the cases as user 65534: it cannot reach the temporary folder (" << unreachable
                 << " is closed to it); the cases as root ran";
}

}  // namespace
