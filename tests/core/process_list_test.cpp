// The process list: sources, names, order, filters and box rows, on fixtures.
#include <gtest/gtest.h>

#include <pwd.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/ports.h"
#include "core/process_list.h"
#include "core/settings.h"
#include "core/testing.h"
#include "platform/process_list.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_ports.h"

namespace {

// A user's primary group (the running user's own for a uid unknown here).
std::uint32_t PrimaryGroup(std::uint32_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? static_cast<std::uint32_t>(pw->pw_gid) : static_cast<std::uint32_t>(::getgid());
}

plat::ProcessInfo Proc(std::uint32_t pid, const std::string& name, const std::string& path) {
  plat::ProcessInfo p;
  p.pid = pid;
  p.parentPid = 1;
  p.name = name;
  p.exePath = path;
  p.startTime = 1000 + pid;
  return p;
}

// The window system's facts: a fixed list, or none (false).
struct WindowShell : ShellSide {
  std::vector<TopWindow> windows;
  bool facts = true;
  bool ListWindows(std::vector<TopWindow>& out) override {
    out = windows;
    return facts;
  }
};

class ProcessListTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    testing_hooks::InstallProcessLister([this] { return processes; });
    testing_hooks::SetOwnProcessId(99);
    Settings.ShowProcesses = 0;
  }
  void TearDown() override {
    testing_hooks::InstallProcessLister(nullptr);
    InstallShellSide(nullptr);
    testing_hooks::SetOwnProcessId(static_cast<std::uint32_t>(::getpid()));
    FreeProcessList();
  }
  void Windows(std::vector<TopWindow> w) {
    shell.windows = std::move(w);
    shell.facts = true;
    InstallShellSide(&shell);
  }
  WindowShell shell;
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < ProcessBox().Count(); ++i) rows.push_back(ProcessBox().RowText(i));
    return rows;
  }
  std::vector<plat::ProcessInfo> processes;
};

// The list's rows and choices go to the box; the user's choice comes down
// into the list without going back to the box.
TEST_F(ProcessListTest, RowsGoToTheBoxAndTheUsersChoiceComesDown) {
  struct Box : ShellSide {
    std::vector<std::string> shown;
    int chosen = -2, echoes = 0;
    void ShowProcessRows(const std::vector<std::string>& rows) override { shown = rows; }
    void ShowChosenProcessRow(int row) override {
      chosen = row;
      ++echoes;
    }
  } box;
  testsupport::ScopedShellSide boxGuard(&box);
  processes = {Proc(10, "b", "/usr/bin/b"), Proc(11, "a", "/usr/bin/a")};
  RefreshProcessList();
  EXPECT_EQ(box.shown, Rows());
  EXPECT_EQ(box.chosen, -1);
  const int echoes = box.echoes;
  SetChosenProcessRow(1);
  EXPECT_EQ(ChosenProcessRow(), 1);
  EXPECT_EQ(FindProcessByNumber(2)->Item.ProcessID, 10u);
  EXPECT_EQ(box.echoes, echoes) << "the user's choice went back to the box";
  SetChosenProcessRow(5);
  EXPECT_EQ(ChosenProcessRow(), -1) << "a row the box does not have";
  // A process of the test's own: the row names no other owner.
  SetSingleProcess(static_cast<std::uint32_t>(::getpid()), "Game", "/opt/game");
  EXPECT_EQ(box.shown, std::vector<std::string>{"Game"});
  EXPECT_EQ(box.chosen, 0);
  EXPECT_EQ(ChosenProcessRow(), 0);
}

TEST_F(ProcessListTest, NamesOrderAndRows) {
  processes = {Proc(10, "zeta", "/usr/bin/zeta"), Proc(11, "Alpha", "/opt/Alpha"), Proc(12, "", ""),
               Proc(13, "game.exe", "C:\\Games\\game.exe"), Proc(14, "alpha", "/opt/alpha"),
               Proc(15, "twin", "/usr/bin/twin"), Proc(99, "self", "/usr/bin/self"), Proc(16, "twin", "/usr/bin/twin"),
               Proc(17, "sh", "sh")};
  Windows({{0x500, 10, true, false, "Zeta window"}});
  RefreshProcessList();
  // Code-point order: upper case before lower case, "/" before letters; the
  // program itself is not listed; equal texts stay next to each other.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/opt/Alpha", "/opt/alpha", "/usr/bin/twin", "/usr/bin/twin",
                                             "<ID 12>", "C:\\Games\\game.exe", "Zeta window", "sh"}));
  EXPECT_FALSE(ProcessListBusy);
  EXPECT_EQ(ProcessBox().SelectedRow(), -1);
  // Row i belongs to the entry numbered i + 1.
  for (int i = 0; i < ProcessBox().Count(); ++i)
    EXPECT_EQ(FindProcessByNumber(static_cast<std::uint32_t>(i) + 1)->Item.ProcessName, ProcessBox().RowText(i));
  EXPECT_EQ(FindOrAddProcess(99, false)->Item.N, 0u);
  const _ProcessItem& game = FindOrAddProcess(13, false)->Item;
  EXPECT_EQ(game.FileNameEXE, "game.exe");
  EXPECT_EQ(game.ParrentID, 1u);
  EXPECT_EQ(game.StartTime, 1013u);
  // A module name of fewer than four characters is not taken from the path.
  EXPECT_EQ(FindOrAddProcess(17, false)->Item.FileName, "sh");
  EXPECT_EQ(FindProcessByFileName("/OPT/ALPHA")->Item.ProcessID, 11u);
  EXPECT_EQ(FindProcessByExeName("ZETA")->Item.ProcessID, 10u);
  EXPECT_EQ(FindProcessByFileName("/none"), nullptr);
}

TEST_F(ProcessListTest, WindowFiltersByShowProcesses) {
  processes = {Proc(20, "none", "/bin/none"), Proc(21, "hidden", "/bin/hidden"), Proc(22, "shown", "/bin/shown"),
               Proc(99, "self", "/bin/self")};
  Windows({{0x10, 21, false, false, "H"}, {0x11, 22, true, false, "S"}, {0x12, 99, true, false, "Me"}});
  struct Case {
    int show;
    std::vector<std::string> rows;
  };
  for (const Case& c : {Case{0, {"/bin/none", "H", "S"}}, Case{1, {"S"}}, Case{2, {"H", "S"}}}) {
    Settings.ShowProcesses = static_cast<std::uint8_t>(c.show);
    RefreshProcessList();
    EXPECT_EQ(Rows(), c.rows) << "ShowProcesses " << c.show;
  }
  // Without window facts the window filters would list nothing: all are listed.
  shell.facts = false;
  testsupport::ScopedShellSide shellGuard(&shell);
  Settings.ShowProcesses = 1;
  RefreshProcessList();
  EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(ProcessListTest, WindowTitlesPicked) {
  processes = {Proc(30, "app", "/bin/app")};
  Windows({{0x30, 30, true, false, "first visible"},
           {0x40, 30, false, false, "hidden high"},
           {0x20, 30, false, false, "hidden low"},
           {0x50, 30, true, true, "owned dialog"},
           {0x60, 30, true, false, "last visible"},
           {0x70, 31, true, false, "window of an unlisted process"}});
  RefreshProcessList();
  const _ProcessItem& it = FindOrAddProcess(30, false)->Item;
  EXPECT_EQ(it.WindowDescription, "last visible");
  EXPECT_EQ(it.WindowHandle, 0x60u);
  EXPECT_EQ(it.WindowDescriptionHidden, "hidden low");
  EXPECT_EQ(it.HiddenWindowHandle, 0x20u);
  EXPECT_EQ(it.NumberOfWindows, 5u);
  EXPECT_TRUE(it.WindowPresent);
  EXPECT_FALSE(it.AllWindowHidden);
  EXPECT_EQ(it.ProcessName, "last visible");
  // A window's process that the process sources missed is still added.
  EXPECT_NE(FindOrAddProcess(31, false), nullptr);

  std::string title;
  bool has = false, visible = false;
  std::uint64_t handle = 0;
  FindProcessWindow(30, title, has, visible, handle);
  EXPECT_TRUE(has);
  EXPECT_TRUE(visible);
  EXPECT_EQ(title, "last visible");
  FindProcessWindow(77, title, has, visible, handle);
  EXPECT_FALSE(has);
  EXPECT_EQ(title, "");
}

TEST_F(ProcessListTest, WindowsPathPrefixesRepaired) {
  SystemRootPath = "C:\\Windows";
  processes = {Proc(40, "", "\\??\\C:\\Games\\x.exe"), Proc(41, "", "\\SystemRoot\\System32\\smss.exe")};
  RefreshProcessList();
  EXPECT_EQ(FindOrAddProcess(40, false)->Item.FileName, "C:\\Games\\x.exe");
  EXPECT_EQ(FindOrAddProcess(41, false)->Item.FileName, "C:\\Windows\\System32\\smss.exe");
  EXPECT_EQ(FindOrAddProcess(41, false)->Item.FileNameEXE, "smss.exe");
  SystemRootPath.clear();
}

TEST_F(ProcessListTest, SingleProcess) {
  processes = {Proc(50, "a", "/bin/aaaa")};
  RefreshProcessList();
  const auto self = static_cast<std::uint32_t>(::getpid());
  SetSingleProcess(self, "", "/games/run.bin");
  EXPECT_EQ(Rows(), std::vector<std::string>{"run.bin"});
  EXPECT_EQ(ProcessBox().SelectedRow(), 0);
  EXPECT_EQ(FindProcessByNumber(1)->Item.ProcessID, self);
  EXPECT_EQ(FindOrAddProcess(50, false), nullptr);
  SetSingleProcess(self, "Title", "/games/run.bin");
  EXPECT_EQ(Rows(), std::vector<std::string>{"Title"});
}

// Two copies of one program are two rows the user can tell apart, and a
// process of another user says whose it is; the rows' names stay the
// processes' display texts (they name the table and the search).
TEST_F(ProcessListTest, BoxTellsRepeatedNamesAndOtherUsersApart) {
  struct Box : ShellSide {
    std::vector<std::string> shown;
    void ShowProcessRows(const std::vector<std::string>& rows) override { shown = rows; }
  } box;
  testsupport::ScopedShellSide boxGuard(&box);
  const auto me = static_cast<std::uint32_t>(::getuid());
  const std::uint32_t other = me + 1;
  const std::string otherName = plat::UserName(other);
  auto owned = [](plat::ProcessInfo p, std::uint32_t uid, std::uint32_t euid) {
    p.uid = uid;
    p.euid = euid;
    p.creds = plat::PlainCredentials(uid, euid, PrimaryGroup(uid));
    return p;
  };
  processes = {owned(Proc(10, "bash", "/usr/bin/bash"), me, me),
               owned(Proc(11, "bash", "/usr/bin/bash"), me, me),
               owned(Proc(12, "bash", "/usr/bin/bash"), other, other),
               owned(Proc(13, "game", "/opt/game"), me, me),
               owned(Proc(14, "sudo", "/usr/bin/sudo"), me, other),  // set-user-id: not the user's
               owned(Proc(15, "daemon", "/usr/sbin/daemon"), other, other),
               Proc(16, "gone", "/usr/bin/gone")};  // ids unknown
  RefreshProcessList();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"/opt/game", "/usr/bin/bash", "/usr/bin/bash", "/usr/bin/bash",
                                             "/usr/bin/gone", "/usr/bin/sudo", "/usr/sbin/daemon"}));
  // The sort leaves equal names in no particular order among themselves.
  std::vector<std::string> shown = box.shown;
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"/opt/game", "/usr/bin/bash  [pid 10]", "/usr/bin/bash  [pid 11]",
                                              "/usr/bin/bash  [pid 12, user " + otherName + "]", "/usr/bin/gone",
                                              "/usr/bin/sudo  [user " + otherName + "]",
                                              "/usr/sbin/daemon  [user " + otherName + "]"}));
  for (int i = 0; i < ProcessBox().Count(); ++i) {
    EXPECT_EQ(ProcessBox().ShownText(i), box.shown[static_cast<std::size_t>(i)]);
    // Each shown row is its own entry's.
    const _ProcessItem& it = FindProcessByNumber(static_cast<std::uint32_t>(i) + 1)->Item;
    if (ProcessBox().RowText(i) == "/usr/bin/bash") {
      EXPECT_NE(box.shown[static_cast<std::size_t>(i)].find("pid " + std::to_string(it.ProcessID)), std::string::npos);
    }
  }

  // Found by name only among the user's own processes: never the set-user-id
  // one, another user's, or one whose owner is unknown.
  struct Find {
    const char* name;
    std::vector<std::uint32_t> pids;  // empty: none
  };
  for (const Find& f : {Find{"BASH", {10, 11}}, Find{"game", {13}}, Find{"sudo", {}}, Find{"daemon", {}},
                        Find{"gone", {}}}) {
    const p_AProcess p = FindUserProcessByExeName(f.name);
    if (f.pids.empty()) {
      EXPECT_EQ(p, nullptr) << f.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << f.name;
    EXPECT_NE(std::find(f.pids.begin(), f.pids.end(), p->Item.ProcessID), f.pids.end()) << f.name;
  }
  processes[0] = owned(processes[0], other, other);
  processes[1] = owned(processes[1], other, other);
  RefreshProcessList();
  EXPECT_EQ(FindUserProcessByExeName("bash"), nullptr);
}

// Run by sudo or pkexec, the user is the one who asked for root: that user's
// processes carry no mark and are the ones a load finds by name; root's own,
// and a set-user-id program that user started, say whose they are.
TEST_F(ProcessListTest, UnderSudoTheUserWhoAskedForRootOwnsTheUnmarkedRows) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root's program works for the user who asked for root";
  struct Box : ShellSide {
    std::vector<std::string> shown;
    void ShowProcessRows(const std::vector<std::string>& rows) override { shown = rows; }
  } box;
  testsupport::ScopedShellSide boxGuard(&box);
  constexpr std::uint32_t kNobody = 65534;
  const std::string nobody = plat::UserName(kNobody);
  auto owned = [](plat::ProcessInfo p, std::uint32_t uid, std::uint32_t euid) {
    p.uid = uid;
    p.euid = euid;
    p.creds = plat::PlainCredentials(uid, euid, PrimaryGroup(uid));
    return p;
  };
  processes = {owned(Proc(10, "game", "/a/game"), 0, 0), owned(Proc(11, "game", "/b/game"), kNobody, kNobody),
               owned(Proc(12, "passwd", "/usr/bin/passwd"), kNobody, 0), owned(Proc(13, "Xorg", "/usr/bin/Xorg"), 0, 0)};
  struct Case {
    const char* who;
    const char* sudoUid;
    const char* pkexecUid;
    std::vector<std::string> shown;  // sorted
    std::uint32_t found;             // the "game" a load takes
  };
  const Case cases[] = {
      {"sudo by nobody", "65534", nullptr,
       {"/a/game  [user root]", "/b/game", "/usr/bin/Xorg  [user root]", "/usr/bin/passwd  [user root]"}, 11},
      {"pkexec by nobody", nullptr, "65534",
       {"/a/game  [user root]", "/b/game", "/usr/bin/Xorg  [user root]", "/usr/bin/passwd  [user root]"}, 11},
      {"root's login", nullptr, nullptr,
       {"/a/game", "/b/game  [user " + nobody + "]", "/usr/bin/Xorg", "/usr/bin/passwd  [user " + nobody + "]"}, 10},
  };
  // A variable that is there but names nobody who could have asked: no
  // process is the user's own, every row says whose it is, a load finds none.
  const std::vector<std::string> nobodysOwn = {"/a/game  [user root]", "/b/game  [user " + nobody + "]",
                                               "/usr/bin/Xorg  [user root]", "/usr/bin/passwd  [user root]"};
  const Case unusable[] = {
      {"sudo from root", "0", nullptr, nobodysOwn, 0},
      {"a uid that is no number", "abc", nullptr, nobodysOwn, 0},
      {"a uid with a sign", "+4321", nullptr, nobodysOwn, 0},
      {"no such user", "3999999999", nullptr, nobodysOwn, 0},
      {"pkexec from root", nullptr, "0", nobodysOwn, 0},
      {"a bad sudo before a good pkexec", "abc", "65534", nobodysOwn, 0},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(unusable), std::end(unusable));
  // A root login is root's own only where the session has no login uid of
  // another user.
  const bool loginUser = plat::AskingUser(0, [](const char*) -> const char* { return nullptr; }) != plat::kNoUser;
  for (const Case& c : all) {
    SCOPED_TRACE(c.who);
    if (loginUser && !c.sudoUid && !c.pkexecUid) continue;
    testsupport::ScopedEnv sudo("SUDO_UID", c.sudoUid), pkexec("PKEXEC_UID", c.pkexecUid);
    RefreshProcessList();
    std::vector<std::string> shown = box.shown;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.shown);
    const p_AProcess p = FindUserProcessByExeName("game");
    if (c.found == 0) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Item.ProcessID, c.found);
  }
}

TEST(ExpandEnvironmentPath, Cases) {
  testsupport::ScopedEnv dir("KORV_TEST_DIR", "/opt/games");
  testsupport::ScopedEnv none("KORV_TEST_NONE", nullptr);
  EXPECT_EQ(ExpandEnvironmentPath("  %KORV_TEST_DIR%/x  "), "/opt/games/x");
  EXPECT_EQ(ExpandEnvironmentPath("%KORV_TEST_NONE%\\a"), "%KORV_TEST_NONE%\\a");
  EXPECT_EQ(ExpandEnvironmentPath("50%"), "50%");
  const std::string longText(1100, 'a');
  testsupport::ScopedEnv longValue("KORV_TEST_LONG", longText.c_str());
  EXPECT_EQ(ExpandEnvironmentPath(" %KORV_TEST_LONG%"), " %KORV_TEST_LONG%");
  std::string path;
  EXPECT_FALSE(DevicePathToDosPath("\\Device\\HarddiskVolume1\\x", path));
  EXPECT_EQ(path, "");
}

}  // namespace
