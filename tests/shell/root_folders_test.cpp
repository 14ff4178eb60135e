// Run as root, every file the program writes at a session's end (the
// settings file, the note of a kept table, the kept table), and its work
// folder, go only into a
// folder reached from / through folders nobody else can change, and through
// the folder as reached: a program folder of root's inside another user's
// folder, which that user swaps for their link to a folder of root's alone
// again and again while the session ends, takes none of them; nothing
// appears in root's folder, and the settings go to root's own settings
// folder, stderr saying why.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/program_folder.h"
#include "core/settings.h"
#include "core/testing.h"
#include "scan/work_dir.h"
#include "shell/startup.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_env.h"
#include "tests/support/source_dir.h"
#include "tests/support/temp_dir.h"

// A namespace of its own: the shell tests are compiled together.
namespace root_folders_test {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// Another user's process that exchanges their folder's entry `bin` with
// their link to `to` for as long as it lives; ended by its pid.
class ExchangeLoop {
 public:
  ExchangeLoop(const fs::path& bin, const fs::path& to) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string swap = bin.string() + ".swap";
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(1);
      if (::symlink(to.c_str(), swap.c_str()) != 0) ::_exit(2);
      const char one = 1;
      if (::write(ready[1], &one, 1) != 1) ::_exit(3);
      for (;;) ::renameat2(AT_FDCWD, bin.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    }
    ::close(ready[1]);
    char got = 0;
    running_ = pid_ > 0 && ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
  }
  ~ExchangeLoop() { Stop(); }
  ExchangeLoop(const ExchangeLoop&) = delete;
  ExchangeLoop& operator=(const ExchangeLoop&) = delete;

  bool Running() const { return running_; }
  // Ends the loop; the folder is left as it stands.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// Every file under dir, links not followed.
std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    found.push_back(it->path());
  return found;
}

TEST(RootFolders, AProgramFolderAnotherUserCanSwapTakesNoFileAtAnyEnd) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the program folder lies in another user's folder";
  const testsupport::TempDir base = testsupport::TempDir::ForOtherUser("root-ends");
  if (!base.unreachable().empty()) GTEST_SKIP() << base.unreachable();
  if (const std::string why = testsupport::WayOthersCouldChange(base.path()); !why.empty()) GTEST_SKIP() << why;
  testsupport::ProgramStateBack stateBack;
  testsupport::PortsPutBack ports;
  testing_hooks::ResetConfigSaveBlock();
  ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
  // Their folder holds root's program folder; root's own folders are
  // closed to everyone else.
  const fs::path theirs = base.path() / "theirs";
  const fs::path bin = theirs / "bin";
  const fs::path closed = base.path() / "closed";
  const fs::path home = base.path() / "root-home";
  for (const char* sub : {"Temp", "Tables", "Data", "Plugin"}) fs::create_directories(bin / sub);
  fs::copy_file(fs::path(testsupport::SourceDir()) / "data/Plugin/english.lng", bin / "Plugin/english.lng");
  fs::create_directories(closed);
  fs::create_directories(home);
  ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  const testsupport::ScopedEnv programDir("KORVANTA_PROGRAM_DIR", bin.c_str());
  const testsupport::ScopedEnv homeVar("HOME", home.c_str());
  const testsupport::ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").c_str());
  const testsupport::ScopedEnv data("XDG_DATA_HOME", (home / ".local/share").c_str());
  const testsupport::ScopedEnv cache("XDG_CACHE_HOME", (home / ".cache").c_str());

  ResetHeadlessUi();
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  InstallShellSide(nullptr);  // nothing may wait for an answer
  EXPECT_EQ(ClaimedWorkDir().rfind((home / ".cache/korvanta").string(), 0), 0u)
      << "the work folder is " << ClaimedWorkDir();
  ExchangeLoop exchange(bin, closed);
  ASSERT_TRUE(exchange.Running()) << "user 65534 could not swap the folder for a link";
  const fs::path table = bin / "Tables" / "game.kvq";
  enum class End { Close, Signal, DisplayGone };
  const struct {
    End end;
    const char* what;
  } ends[] = {{End::Close, "a close"}, {End::Signal, "a signal"}, {End::DisplayGone, "the display gone"}};
  testing::internal::CaptureStderr();
  // Many ends, each a new session's: the other user's swap meets the
  // moment between a check and a write in some of them.
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& e : ends) {
      ResetStartupState();
      ElemList.clear();
      AddElem(false, 0x1000, "", "", 4, false, 1, 0, false, false, "", "kept", nullptr, false, 0, false, 0, false, "");
      TTableInfo.LoadFileName = table.string();
      TTableInfo.WasChanged = true;
      Settings.ResultsShown = 600 + round;
      if (e.end == End::Close) ShutdownMain(form.get());
      if (e.end == End::Signal) SaveSessionOnSignal(SIGTERM);
      if (e.end == End::DisplayGone) SaveSessionOnDisplayLost();
    }
  }
  const std::string said = testing::internal::GetCapturedStderr();
  exchange.Stop();
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
  form->close();
  form.reset();

  EXPECT_EQ(FilesUnder(closed), std::vector<fs::path>{}) << "written where the other user's link leads";
  const fs::path ownSettings = home / ".config/korvanta" / (ExeBaseName + ".cfg");
  ASSERT_TRUE(fs::exists(ownSettings)) << said;
  Settings.ResultsShown = 1;
  EXPECT_TRUE(LoadConfig());
  EXPECT_EQ(Settings.ResultsShown, 600u + kRounds - 1) << "the last end's settings";
  EXPECT_NE(said.find("the settings are saved to " + ownSettings.string() + ", not to the program folder " +
                      bin.string() + "/: its folder " + theirs.string() + " belongs to user 65534"),
            std::string::npos)
      << said;
  EXPECT_TRUE(fs::exists(home / ".config/korvanta" / (ExeBaseName + ".recovered"))) << said;
  std::error_code ec;
  for (const fs::path& f : {bin, theirs / "bin.swap"})
    for (const std::string& name : {ExeBaseName + ".cfg", ExeBaseName + ".recovered"})
      EXPECT_FALSE(fs::exists(fs::path(f) / name, ec)) << f / name;
}

}  // namespace root_folders_test
