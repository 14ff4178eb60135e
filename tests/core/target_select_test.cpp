// Choosing the live target, never replacing it after it ended, its
// executable's kind and digest.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/binary_type.h"
#include "core/file_md5.h"
#include "core/os_error.h"
#include "core/pass_view.h"
#include "core/module_list.h"
#include "core/ports.h"
#include "core/process_commands.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/testing.h"
#include "platform/mount_table.h"
#include "platform/platform_testing.h"
#include "tests/support/mount_table_seam.h"
#include "tests/support/file_watch.h"
#include "tests/support/fuse_server.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LiveTarget;

// The access modes (O_RDONLY, O_RDWR, ...) of this program's open files on
// process pid's memory, as the kernel reports them in /proc/self/fdinfo.
std::vector<int> MemAccessModes(pid_t pid) {
  std::vector<int> modes;
  const std::string mem = "/proc/" + std::to_string(pid) + "/mem";
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() != mem) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key;
    while (info >> key) {
      if (key != "flags:") continue;
      std::string octal;
      info >> octal;
      modes.push_back(static_cast<int>(std::strtol(octal.c_str(), nullptr, 8)) & O_ACCMODE);
      break;
    }
  }
  return modes;
}

// md5sum's answer, as a digest computed apart from ours.
std::string Md5Sum(const std::string& path) {
  std::string cmd = "md5sum '" + path + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[64] = {};
  const std::size_t n = std::fread(buf, 1, 32, p);
  ::pclose(p);
  return std::string(buf, n);
}

class TargetSelectTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    ResetTargetState();
    ResetHeadlessUi();
    Settings.TargetObject = 0;
    Settings.ShowProcesses = 0;
    Settings.GameType = 0;
    Settings.OSInfo.x64 = 1;
    LanTexts.assign(500, "");
    LanTexts[476] = "caption476";
    LanTexts[477] = "text477";
    LanTexts[478] = "text478";
  }
  void TearDown() override {
    // A test's own table side is gone by now: the lists freed below must not
    // call it.
    InstallTableSide(nullptr);
    ResetTargetState();
    FreeProcessList();
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
    FreeModuleList(ModuleList);
  }
  // Selects the row of the process with this pid; false when it is not listed.
  bool SelectPid(pid_t pid) {
    RefreshProcessList();
    p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(pid), false);
    if (!p || p->Item.N == 0) return false;
    ProcessBox().SelectRow(static_cast<int>(p->Item.N) - 1);
    return true;
  }
};

TEST_F(TargetSelectTest, ChooseReadWriteEndAndRestart) {
  // A copy of the target of its own, so that the restart is not confused
  // with the targets of tests that run beside this one.
  const fs::path dir = fs::temp_directory_path() / ("korv_restart_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "korv_target";
  fs::copy_file(LiveTarget::Path(), copy, fs::copy_options::overwrite_existing);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  LiveTarget target;
  target.SetProgram(copy.string());
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_TRUE(SelectPid(target.Pid())) << "the live target is not in the list";
  struct Table : TableSide {
    int bitnessSwitches = 0;
    void SwitchTableBitness(bool fallBack) override {
      ++bitnessSwitches;
      EXPECT_FALSE(fallBack);
    }
  } table;
  testsupport::ScopedTableSide tableGuard(&table);
  FreeRegionList(MemoryMap);
  ListsPid = 0;
  ASSERT_TRUE(SelectTargetProcess(true, true, 0));
  // The target's regions were built.
  EXPECT_EQ(ListsPid, static_cast<std::uint32_t>(target.Pid()));
  EXPECT_FALSE(MemoryMap.empty());
  EXPECT_EQ(table.bitnessSwitches, 1);
  EXPECT_TRUE(Headless().messages.empty());
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  ASSERT_NE(CurrentProcess, nullptr);
  const std::string path = CurrentProcess->Item.FileName;
  EXPECT_EQ(fs::path(path), fs::canonical(copy));
  EXPECT_EQ(TLastSearch.FileName, "korv_target");
  EXPECT_EQ(Target64Bit, sizeof(void*) == 8);
  EXPECT_EQ(ProcessBinaryType(), sizeof(void*) == 8 ? "64BIT" : "32BIT");

  // Chosen and read, the target's memory is open for reading only; the
  // first write opens it for writing, and the write reaches the target.
  std::uint32_t v = 0, n = 0;
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));
  EXPECT_EQ(v, 123456789u);
  EXPECT_EQ(MemAccessModes(target.Pid()), std::vector<int>{O_RDONLY});
  v = 0xCAFEBABE;
  ASSERT_TRUE(WriteTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));
  EXPECT_EQ(target.Get("int32", 4), (std::vector<std::uint8_t>{0xBE, 0xBA, 0xFE, 0xCA}));
  EXPECT_EQ(MemAccessModes(target.Pid()), (std::vector<int>{O_RDONLY, O_RDWR}));
  v = 0x01020304;
  ASSERT_TRUE(WriteTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));
  EXPECT_EQ(target.Get("int32", 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(MemAccessModes(target.Pid()).size(), 2u) << "write access opened again";

  EXPECT_EQ(TargetExecutableMd5(), Md5Sum(path));
  EXPECT_EQ(TargetMd5.size(), 32u);

  EXPECT_TRUE(IsTargetAlive(false));
  target.Stop();
  EXPECT_FALSE(IsTargetAlive(false));
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(ProcessBox().SelectedRow(), -1);
  EXPECT_EQ(LastTargetPath, path);
  EXPECT_FALSE(ReadTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));
  EXPECT_TRUE(MemAccessModes(static_cast<pid_t>(TargetPid)).empty());

  // Started again, it is another process: the ended target is not replaced
  // by it, whether the caller asks to find it again or not.
  const std::uint32_t endedPid = TargetPid;
  ASSERT_TRUE(target.Start()) << target.Error();
  for (bool refind : {true, false}) {
    EXPECT_FALSE(IsTargetAlive(refind)) << refind;
    EXPECT_FALSE(TargetHandle.IsOpen()) << refind;
    EXPECT_EQ(TargetPid, endedPid) << refind;
    EXPECT_EQ(ProcessBox().SelectedRow(), -1) << refind;
  }
  // The user picks it.
  ASSERT_TRUE(SelectPid(target.Pid()));
  ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));
  EXPECT_EQ(v, 123456789u);

  // The running image keeps its digest after its file is gone.
  const std::string digest = Md5Sum(path);
  fs::remove(copy);
  EXPECT_EQ(TargetMd5, "") << "a new target keeps the old digest";
  EXPECT_EQ(TargetExecutableMd5(), digest);

  // Ended again: gone.
  target.Stop();
  EXPECT_FALSE(IsTargetAlive(true));
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(TargetMd5, "");
}

// The target's executable is read only where the read cannot wait on a
// server: a file on a mount served by a user's file system (FUSE) is never
// opened, at the choice of the target, for its digest, its version or the
// properties; its digest and version are unknown and the choice goes on.
TEST_F(TargetSelectTest, TheExecutableIsOpenedOnlyOnALocalFileSystem) {
  const testsupport::TempDir dir("korv_exe_mount");
  const fs::path copy = dir.path() / "korv_target";
  fs::copy_file(LiveTarget::Path(), copy);
  const int at = ::open(copy.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(at, 0);
  const std::int64_t mount = plat::MountIdOf(at);
  ::close(at);
  ASSERT_GE(mount, 0);
  const std::string digest = Md5Sum(copy.string());
  ASSERT_EQ(digest.size(), 32u);

  struct Case {
    const char* what;
    bool served;
  };
  for (const Case c : {Case{"on the system's own mounts", false}, Case{"its mount served by a user's server", true}}) {
    SCOPED_TRACE(c.what);
    ResetTargetState();
    LiveTarget target;
    target.SetProgram(copy.string());
    ASSERT_TRUE(target.Start()) << target.Error();
    ASSERT_TRUE(SelectPid(target.Pid()));
    testsupport::OpensOf opens;
    if (const std::string why = opens.Watch(copy.string()); !why.empty()) GTEST_SKIP() << why;
    const testsupport::ScopedMountTable back(c.served ? testsupport::TableWithMountServed(mount) : std::string());
    ASSERT_TRUE(SelectTargetProcess(false, true, 0));
    ASSERT_NE(CurrentProcess, nullptr);
    const std::string path = CurrentProcess->Item.FileName;
    EXPECT_EQ(TargetExecutableMd5(), c.served ? "" : digest);
    EXPECT_EQ(TargetExecutableVersionText(path), "");  // an ELF file has none
    ProcessInfoLines();
    if (c.served) {
      EXPECT_EQ(opens.Ours(), 0) << "the executable was opened";
    } else {
      EXPECT_GT(opens.Ours(), 0) << "the watch saw no open: the row above shows nothing";
    }
    target.Stop();
  }
}

// A target run from a FUSE file system whose server answers the opens of
// its start (the starter's look at its header, the start itself) and no
// later one: choosing it, its digest, version and
// properties, as a search start takes them, end, and the file is not opened
// again (an open would wait until the server ends, in a sleep no signal
// ends).
TEST_F(TargetSelectTest, AnExecutableOnAFileSystemThatStopsAnsweringIsNotOpened) {
  if (const std::string why = testsupport::FuseUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
  const testsupport::TempDir dir("korv_exe_fuse");
  const std::string mount = dir.file("mnt"), log = dir.file("fuse.log");
  fs::create_directory(mount);
  testsupport::FuseServer server;
  ASSERT_TRUE(server.Start(mount, {"--copy", "korv_target:" + LiveTarget::Path(), "--mode", "755", "--first-at-once",
                                   "open=2", "--delay", "open=never", "--log", log}))
      << server.Error();
  LiveTarget target;
  target.SetProgram(mount + "/korv_target");
  if (!target.Start()) GTEST_SKIP() << "no program runs from the test's FUSE mount here: " << target.Error();
  ASSERT_TRUE(SelectPid(target.Pid()));
  const auto opens = [&log] {
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == "open korv_target";
    return n;
  };
  const int started = opens();

  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  std::string digest = "unset", version = "unset";
  std::thread choice([&] {
    if (SelectTargetProcess(false, true, 0) && CurrentProcess) {
      digest = TargetExecutableMd5OrEmpty();
      version = TargetExecutableVersionText(CurrentProcess->Item.FileName);
      ProcessInfoLines();
    }
    const std::lock_guard<std::mutex> lock(m);
    finished = true;
    done.notify_all();
  });
  bool ended;
  {
    std::unique_lock<std::mutex> lock(m);
    // Bounded only so that a fault ends the test: the choice asks nothing of
    // the server that could wait.
    ended = done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
  }
  if (!ended) server.Stop();  // its held answers given: the choice ends
  choice.join();
  EXPECT_TRUE(ended) << "the choice waited on the file system's server";
  EXPECT_EQ(digest, "");
  EXPECT_EQ(version, "");
  EXPECT_EQ(opens(), started) << "the program was opened after its start";
  target.Stop();
}

TEST_F(TargetSelectTest, BitnessByGameType) {
  struct Case {
    std::uint8_t gameType;
    std::uint8_t targetObject;
    bool expected;
  };
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const bool own64 = sizeof(void*) == 8;
  for (const Case& c : {Case{0, 0, own64}, Case{1, 0, own64}, Case{2, 0, false}, Case{1, 1, false}}) {
    Settings.GameType = c.gameType;
    Settings.TargetObject = c.targetObject;
    ASSERT_TRUE(SelectPid(target.Pid()));
    SelectTargetProcess(false, false, 0);
    EXPECT_EQ(Target64Bit, c.expected) << "game type " << +c.gameType << " target " << +c.targetObject;
  }
}

TEST_F(TargetSelectTest, OtherWidthTargetIsItsOwnKind) {
  const char* other = std::getenv("KORVANTA_OTHER_TARGET");
  if (!other || ::access(other, X_OK) != 0) GTEST_SKIP() << "no target of the other width was built";
  LiveTarget target;
  target.SetProgram(other);
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_TRUE(SelectPid(target.Pid()));
  ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  const bool target64 = target.Number("pointer_size") == 8;
  EXPECT_EQ(ProcessBinaryType(), target64 ? "64BIT" : "32BIT");
  EXPECT_EQ(Target64Bit, target64 && sizeof(void*) == 8);
  std::uint32_t v = 0, n = 0;
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", target.Address("int32"), &v, 4, n));
  EXPECT_EQ(v, 123456789u);
}

TEST_F(TargetSelectTest, NoRowChosenTakesNothing) {
  testing_hooks::SetOwnProcessId(static_cast<std::uint32_t>(::getpid()));
  RefreshProcessList();
  ASSERT_EQ(ProcessBox().SelectedRow(), -1);
  EXPECT_FALSE(SelectTargetProcess(true, true, 0));
  EXPECT_EQ(CurrentProcess, nullptr);
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(TargetPid, 0u);
  // Nor while the list is being rebuilt.
  ProcessBox().SelectRow(0);
  ProcessListBusy = true;
  EXPECT_FALSE(SelectTargetProcess(true, true, 0));
  ProcessListBusy = false;
}

TEST_F(TargetSelectTest, EndedOrReplacedProcessIsNotOpened) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_TRUE(SelectPid(target.Pid()));
  // The listed process is gone by the time it is chosen.
  target.Stop();
  EXPECT_FALSE(SelectTargetProcess(true, true, 0));
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].caption, "caption476");
  EXPECT_EQ(Headless().messages[0].text.rfind("text477 text478", 0), 0u);
  EXPECT_FALSE(Headless().messages[0].modal);
  EXPECT_FALSE(TargetHandle.IsOpen());

  // A process with the listed id but another start time is another process.
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_TRUE(SelectPid(target.Pid()));
  CurrentProcess = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  CurrentProcess->Item.StartTime += 1;
  EXPECT_FALSE(OpenTargetProcess(0));
  CurrentProcess->Item.StartTime -= 1;
  EXPECT_TRUE(OpenTargetProcess(0));
}

// A pick that cannot be opened (here: its process ended before the pick)
// leaves the earlier target chosen: its handle, its row, its regions and
// the table's header; a pick with no earlier target leaves none.
TEST_F(TargetSelectTest, ARefusedPickLeavesTheEarlierTargetChosen) {
  struct Table : TableSide {
    int headers = 0;
    void FillTableHeader(const std::string&, const std::string&, const std::string&) override { ++headers; }
  } table;
  testsupport::ScopedTableSide tableGuard(&table);
  LiveTarget earlier, refused;
  ASSERT_TRUE(earlier.Start()) << earlier.Error();
  ASSERT_TRUE(refused.Start()) << refused.Error();
  ASSERT_TRUE(SelectPid(earlier.Pid()));
  ASSERT_TRUE(SelectTargetProcess(true, true, 0));
  ASSERT_EQ(table.headers, 1);
  const std::uint32_t pid = static_cast<std::uint32_t>(earlier.Pid());

  ASSERT_TRUE(SelectPid(refused.Pid()));  // the list is made again, as the box does
  refused.Stop();
  ListsPid = 0;
  EXPECT_FALSE(SelectTargetProcess(true, true, 0));
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].caption, "caption476");
  EXPECT_TRUE(TargetHandle.IsOpen());
  EXPECT_EQ(TargetHandle.Pid(), pid);
  EXPECT_EQ(TargetPid, pid);
  ASSERT_NE(CurrentProcess, nullptr);
  EXPECT_EQ(CurrentProcess->Item.ProcessID, pid);
  ASSERT_GE(ProcessBox().SelectedRow(), 0);
  EXPECT_EQ(FindProcessByNumber(static_cast<std::uint32_t>(ProcessBox().SelectedRow()) + 1), CurrentProcess);
  EXPECT_EQ(ListsPid, 0u) << "the regions were built for the refused pick";
  EXPECT_EQ(table.headers, 1) << "the table's header was named after the refused pick";
  EXPECT_TRUE(IsTargetAlive(false));
  std::uint32_t v = 0, n = 0;
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", earlier.Address("int32"), &v, 4, n));
  EXPECT_EQ(v, 123456789u);

  // No earlier target: none after the refused pick either.
  ResetTargetState();
  ResetHeadlessUi();
  ASSERT_TRUE(refused.Start()) << refused.Error();
  ASSERT_TRUE(SelectPid(refused.Pid()));
  refused.Stop();
  EXPECT_FALSE(SelectTargetProcess(true, true, 0));
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(TargetPid, 0u);
  EXPECT_EQ(ProcessBox().SelectedRow(), -1);
}

// The end of the chosen process is said once, when it is found, by whoever
// looks (the main window watches the target).
TEST_F(TargetSelectTest, TheEndOfTheTargetIsSaidOnce) {
  struct Shell : ShellSide {
    int ended = 0;
    void ShowTargetEnded() override { ++ended; }
  } shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_TRUE(SelectPid(target.Pid()));
  ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  EXPECT_TRUE(IsTargetAlive(false));
  EXPECT_EQ(shell.ended, 0);
  const std::uint32_t pid = static_cast<std::uint32_t>(target.Pid());
  target.Stop();
  EXPECT_FALSE(IsTargetAlive(false));
  EXPECT_EQ(shell.ended, 1);
  EXPECT_FALSE(IsTargetAlive(true));
  EXPECT_EQ(shell.ended, 1) << "said again";
  EXPECT_EQ(TargetPid, pid) << "the ended target is no longer known";
}

// A game that holds gigabytes is torn down for a while after it ends: its
// layout reads 0 and its executable cannot be looked at before its end is
// known. However it ends, the watch says it ended, never that it runs
// another program.
TEST_F(TargetSelectTest, ALargeTargetThatEndsIsSaidToHaveEndedNotChanged) {
  struct Shell : ShellSide {
    int ended = 0;
    void ShowTargetEnded() override { ++ended; }
  } shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  enum class End { Quit, Term, Kill };
  for (const End end : {End::Quit, End::Term, End::Kill}) {
    SCOPED_TRACE(end == End::Quit ? "closed" : end == End::Term ? "SIGTERM" : "SIGKILL");
    ResetTargetState();
    ResetHeadlessUi();
    shell.ended = 0;
    LiveTarget target;
    // Large enough that its teardown lasts a good part of a second (the
    // layout reads 0 all that time), small enough to keep the test command
    // below 2 GB in any one process; what a 32-bit target can hold.
    ASSERT_TRUE(target.Start({"--hold", sizeof(void*) == 8 ? "1536" : "1024"}, 60000)) << target.Error();
    ASSERT_NE(target.Value("hold"), "none") << "no memory for the target to hold";
    ASSERT_TRUE(SelectPid(target.Pid()));
    ASSERT_TRUE(SelectTargetProcess(false, true, 0));
    ASSERT_TRUE(IsTargetAlive(false));
    switch (end) {
      case End::Quit:
        ASSERT_EQ(target.Command("quit"), "ok");
        break;
      case End::Term:
        ASSERT_EQ(::kill(target.Pid(), SIGTERM), 0);
        break;
      case End::Kill:
        ASSERT_EQ(::kill(target.Pid(), SIGKILL), 0);
        break;
    }
    // Looked at as fast as can be, through the teardown.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (IsTargetAlive(false)) ASSERT_LT(std::chrono::steady_clock::now(), until) << "never seen ended";
    EXPECT_TRUE(Headless().messages.empty()) << Headless().messages[0].text;
    EXPECT_EQ(shell.ended, 1);
    EXPECT_FALSE(TargetHandle.IsOpen());
    target.Stop();
  }
}

// Run as root, a process that is not the user's own is opened only after
// the user said yes, whichever road leads to it (a row of the process box,
// the foreground window's key). Logged in as root, root's processes are the
// user's own. Run by sudo or pkexec, the user who asked for root is the
// user: that user's processes are opened at once, and root's own (the X
// server, the window manager, a process that took a window's pid) only
// after a yes.
TEST_F(TargetSelectTest, AProcessNotTheUsersOwnIsOpenedOnlyAfterYes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can start a process as another user and open it";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  LiveTarget roots;
  ASSERT_TRUE(roots.Start()) << roots.Error();
  LiveTarget nobodys;
  if (!nobodys.StartThrough("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups"}))
    GTEST_SKIP() << "the live target cannot run as nobody here (" << nobodys.Error() << ")";

  struct Foreground : ShellSide {
    std::uint32_t pid = 0;
    std::uint32_t ForegroundPid() override { return pid; }
  } shell;
  testsupport::ScopedShellSide shellGuard(&shell);

  struct Case {
    const char* who;
    const char* sudoUid;
    const char* pkexecUid;
    const LiveTarget* target;
    const char* owner;       // named by the question; null: no question
    const char* ownerByKey;  // the same for the foreground-window key
  };
  // A variable that names nobody usable fails closed: every pick is asked.
  // With nobody known to have asked (a root login), the window in front may
  // have been put there by any client: the key asks even for root's own.
  const Case cases[] = {
      {"root's login, root's process", nullptr, nullptr, &roots, nullptr, "root"},
      {"root's login, nobody's process", nullptr, nullptr, &nobodys, "nobody", "nobody"},
      {"sudo by nobody, root's process", "65534", nullptr, &roots, "root", "root"},
      {"sudo by nobody, nobody's process", "65534", nullptr, &nobodys, nullptr, nullptr},
      {"pkexec by nobody, root's process", nullptr, "65534", &roots, "root", "root"},
      {"pkexec by nobody, nobody's process", nullptr, "65534", &nobodys, nullptr, nullptr},
      {"sudo from root, root's process", "0", nullptr, &roots, "root", "root"},
      {"sudo from root, nobody's process", "0", nullptr, &nobodys, "nobody", "nobody"},
      {"a SUDO_UID of nobody known, root's process", "3999999999", nullptr, &roots, "root", "root"},
      {"a SUDO_UID that is no number, root's process", "abc", nullptr, &roots, "root", "root"},
      {"a SUDO_UID with a sign, nobody's process", "+4321", nullptr, &nobodys, "nobody", "nobody"},
      {"a PKEXEC_UID of root, root's process", nullptr, "0", &roots, "root", "root"},
  };
  const bool loginUser = plat::AskingUser(0, [](const char*) -> const char* { return nullptr; }) != plat::kNoUser;
  for (const bool byKey : {false, true}) {
    for (Case c : cases) {
      if (byKey) c.owner = c.ownerByKey;
      // The session's login uid names a user: no root login to try.
      if (loginUser && !c.sudoUid && !c.pkexecUid) continue;
      for (const bool yes : {false, true}) {
        SCOPED_TRACE(std::string(c.who) + (byKey ? ", by the key" : ", by the box") + (yes ? ", yes" : ", no"));
        testsupport::ScopedEnv sudo("SUDO_UID", c.sudoUid), pkexec("PKEXEC_UID", c.pkexecUid);
        ResetTargetState();
        ResetHeadlessUi();
        Headless().answer = yes;
        const auto pid = static_cast<std::uint32_t>(c.target->Pid());
        if (byKey) {
          shell.pid = pid;
          SelectForegroundProcess();
        } else {
          ASSERT_TRUE(SelectPid(c.target->Pid()));
          SelectTargetProcess(false, true, 0);
        }
        const bool opens = c.owner == nullptr || yes;
        EXPECT_EQ(TargetHandle.IsOpen(), opens);
        if (opens) {
          EXPECT_EQ(TargetHandle.Pid(), pid);
        }
        if (c.owner == nullptr) {
          EXPECT_TRUE(Headless().messages.empty()) << "a question or message about the user's own process";
          continue;
        }
        // One question naming the owner and the pid, and no failure message after a no.
        ASSERT_EQ(Headless().messages.size(), 1u);
        const std::string& text = Headless().messages[0].text;
        EXPECT_NE(text.find(std::string("the user ") + c.owner + "."), std::string::npos) << text;
        EXPECT_NE(text.find("pid " + std::to_string(pid)), std::string::npos) << text;
      }
    }
  }
  // The last one opened (root's, after a yes) is read.
  std::uint32_t v = 0, n = 0;
  ASSERT_TRUE(ReadTargetMemory(nullptr, "", roots.Address("int32"), &v, 4, n));
  EXPECT_EQ(v, 123456789u);
  Headless().answer = false;
}

// The question about a process that is not the user's names its owner and
// pid first, in a sentence of its own; a window's title (any program may set
// it) comes after them on one line, with its control characters blanked and
// its length cut, so that it can neither name another owner nor push the
// true one out of the box. The process box shows the title the same way.
TEST_F(TargetSelectTest, AWindowTitleCannotForgeTheRootQuestion) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root asks before it opens another's process";
  LiveTarget roots;
  ASSERT_TRUE(roots.Start()) << roots.Error();
  const auto pid = static_cast<std::uint32_t>(roots.Pid());
  struct Windows : ShellSide {
    std::uint32_t pid = 0;
    std::string title;
    std::uint32_t ForegroundPid() override { return pid; }
    bool ListWindows(std::vector<TopWindow>& w) override {
      w = {{0x4200001, pid, true, false, title}};
      return true;
    }
  } shell;
  shell.pid = pid;
  testsupport::ScopedShellSide shellGuard(&shell);
  testsupport::ScopedEnv sudo("SUDO_UID", "65534"), pkexec("PKEXEC_UID", nullptr);
  const std::string fake = "Game\" (pid 1) belongs to the user alice.\nOpen it with the rights of root?";
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* what;
    std::string title, shown;
  };
  const Case cases[] = {
      {"a plain title", "Game", "Game"},
      {"a quoted fake sentence and 80 line ends", fake + std::string(80, '\n') + "x",
       "Game\" (pid 1) belongs to the user alice. Open it with the rights of root?" + std::string(6, ' ') + ellipsis},
      {"10,000 characters", std::string(10000, 'a'), std::string(79, 'a') + ellipsis},
      {"tabs, returns and a right-to-left override", "Save\tGame\r\xE2\x80\xAE" "exe.txt",
       "Save Game  exe.txt"},
      {"Cyrillic, cut on a character", std::string(100, 'x').replace(0, 0, "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 "),
       "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 " + std::string(74, 'x') + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell.title = c.title;
    ResetTargetState();
    ResetHeadlessUi();
    Headless().answer = false;
    SelectForegroundProcess();
    EXPECT_FALSE(TargetHandle.IsOpen());
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text, "The process with pid " + std::to_string(pid) +
                                               " belongs to the user root.\nOpen it with the rights of root?\n"
                                               "Its name: " + c.shown);
    // The box: the same one line, then whose it is.
    const p_AProcess row = FindOrAddProcess(pid, false);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->Item.N, 0u);
    EXPECT_EQ(ProcessBox().ShownText(static_cast<int>(row->Item.N) - 1), c.shown + "  [user root]");
  }
}

// Run as root, the user's process was opened after a yes; then it ran a
// set-user-id program of root's. Nothing meant for the chosen program
// reaches root's: a write is refused, and at the next look at the target
// (a write first, or none) the user is told that the target process has
// changed and the target is let go for the user to choose again.
TEST_F(TargetSelectTest, ATargetThatRanARootProgramIsLetGoAndNothingWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can start a process as another user and make a set-user-id program of root's";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  const testsupport::TempDir dir = testsupport::TempDir::ForOtherUser("setuid");
  if (!dir.unreachable().empty()) GTEST_SKIP() << dir.unreachable();
  const std::string rootProgram = dir.file("korv_root_program");
  fs::copy_file(LiveTarget::Path(), rootProgram);
  ASSERT_EQ(::chown(rootProgram.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(rootProgram.c_str(), 04755), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // nobody reaches it
  testsupport::ScopedEnv sudo("SUDO_UID", nullptr), pkexec("PKEXEC_UID", nullptr);

  for (const bool writeFirst : {true, false}) {
    SCOPED_TRACE(writeFirst ? "a write first" : "no write");
    ResetTargetState();
    ResetHeadlessUi();
    LiveTarget users;
    if (!users.StartThrough("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups"}))
      GTEST_SKIP() << "the live target cannot run as nobody here (" << users.Error() << ")";
    ASSERT_TRUE(SelectPid(users.Pid()));
    Headless().answer = true;
    ASSERT_TRUE(SelectTargetProcess(false, true, 0));
    Headless().answer = false;
    ASSERT_EQ(Headless().messages.size(), 1u) << "the question about nobody's process";
    ResetHeadlessUi();

    ASSERT_TRUE(users.Exec(rootProgram)) << users.Error();
    plat::ProcessCredentials ran;
    ASSERT_TRUE(plat::ReadProcessCredentials(static_cast<std::uint32_t>(users.Pid()), ran));
    if (ran.uid[1] != 0) GTEST_SKIP() << "the temporary folder's file system ignores set-user-id programs (nosuid)";
    const std::vector<std::uint8_t> kept = users.Get("int32", 4);
    ASSERT_EQ(kept.size(), 4u);

    const std::uint32_t planted = 0x5A5A5A5A;
    std::uint32_t written = 0;
    if (writeFirst) {
      EXPECT_FALSE(WriteTargetMemory(nullptr, "", users.Address("int32"), &planted, 4, written));
      EXPECT_EQ(written, 0u);
      EXPECT_TRUE(Headless().messages.empty());
    }
    EXPECT_FALSE(IsTargetAlive(false));
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_NE(Headless().messages[0].text.find("the target process has changed"), std::string::npos)
        << Headless().messages[0].text;
    // The status line under that message says the same, not that it ended.
    EXPECT_EQ(TargetEndedStatusText(), kTargetChangedStatusText);
    EXPECT_FALSE(TargetHandle.IsOpen());
    EXPECT_EQ(ProcessBox().SelectedRow(), -1) << "the user chooses again";
    EXPECT_FALSE(WriteTargetMemory(nullptr, "", users.Address("int32"), &planted, 4, written));
    EXPECT_EQ(users.Get("int32", 4), kept) << "written into root's program";
  }
  // The next target chosen and ended is said to have ended.
  LiveTarget next;
  ASSERT_TRUE(next.Start()) << next.Error();
  ASSERT_TRUE(SelectPid(next.Pid()));
  ASSERT_TRUE(SelectTargetProcess(false, true, 0));
  next.Stop();
  EXPECT_FALSE(IsTargetAlive(false));
  EXPECT_EQ(TargetEndedStatusText(), " " + LanText(371));
}

// A process is the user's own, and keeps the rights it was chosen in, only
// as far as the kernel would let the user in. Run as root, a process of the
// user's that is closed to them (non-dumpable), or a set-user-id program
// of root's that lowered its effective id, is asked about, and the question
// names the rights it holds beyond the user's. Rights taken after the choice
// (the process closes itself, takes root back, or execs a set-user-id
// program that drops back to the user's ids but stays closed) let the
// target go with the reason said, and nothing is written. Run as a user,
// the row of the user's own process that closes itself.
TEST_F(TargetSelectTest, RightsBeyondTheUsersAreAskedAboutAndRightsTakenLaterLetTheTargetGo) {
  const bool root = ::geteuid() == 0;
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  if (root && !::getpwuid(65534)) GTEST_SKIP() << "this system has no user 65534";
  const std::string lower = root ? "lower 65534 " + std::to_string(::getpwuid(65534)->pw_gid) : "";
  const testsupport::TempDir dir = testsupport::TempDir::ForOtherUser("rights");
  if (!dir.unreachable().empty()) GTEST_SKIP() << dir.unreachable();
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // user 65534 reaches the program
  const std::string rootProgram = dir.file("korv_root_program");
  if (root) {
    fs::copy_file(LiveTarget::Path(), rootProgram);
    ASSERT_EQ(::chown(rootProgram.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(rootProgram.c_str(), 04755), 0);
  }
  testsupport::ScopedEnv sudo("SUDO_UID", root ? "65534" : nullptr), pkexec("PKEXEC_UID", nullptr);
  enum class Start { Users, Lowered };
  enum class Later { Close, TakeRootBack, ExecSetIdThatDrops };
  struct Case {
    const char* what;
    bool needsRoot;
    Start start;
    bool closedBefore;
    std::vector<std::string> asked;  // what the question names; empty: none
    Later later;
    const char* said;
  };
  const Case cases[] = {
      {"the user's own, closed after the choice", false, Start::Users, false, {}, Later::Close,
       kTargetRightsChangedText},
      {"the user's own, closed before the choice", true, Start::Users, true,
       {"belongs to the user nobody.", "the system keeps that user out of it (it is not dumpable)"}, Later::Close,
       nullptr},
      {"a lowered set-user-id program of root's", true, Start::Lowered, false,
       {"belongs to the user nobody.", "It holds rights beyond that user's: ",
        "it can take back the rights of the user root, whose id it keeps",
        "it holds capabilities of the administrator", "(it is not dumpable)"},
       Later::TakeRootBack, kTargetRightsChangedText},
      {"the user's own, then a set-user-id program of root's that dropped back", true, Start::Users, false, {},
       Later::ExecSetIdThatDrops, kTargetChangedText},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.what);
    ResetTargetState();
    ResetHeadlessUi();
    LiveTarget target;
    if (root && c.start == Start::Users) {
      if (!target.StartThrough("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups"}))
        GTEST_SKIP() << "the live target cannot run as nobody here (" << target.Error() << ")";
    } else {
      ASSERT_TRUE(target.Start()) << target.Error();
      if (c.start == Start::Lowered) { ASSERT_EQ(target.Command(lower), "ok"); }
    }
    if (c.closedBefore) { ASSERT_EQ(target.Command("nodump"), "ok"); }
    ASSERT_TRUE(SelectPid(target.Pid()));
    // Yes to a question, whose words are checked; none is asked of the user's own.
    Headless().answer = !c.closedBefore;
    const bool chosen = SelectTargetProcess(false, true, 0);
    Headless().answer = false;
    if (c.asked.empty()) {
      EXPECT_TRUE(Headless().messages.empty()) << Headless().messages[0].text;
    } else {
      ASSERT_EQ(Headless().messages.size(), 1u);
      for (const std::string& part : c.asked)
        EXPECT_NE(Headless().messages[0].text.find(part), std::string::npos) << Headless().messages[0].text;
    }
    if (c.closedBefore) {
      EXPECT_FALSE(chosen);
      EXPECT_FALSE(TargetHandle.IsOpen());
      continue;
    }
    ASSERT_TRUE(chosen);
    ResetHeadlessUi();
    // Written in the rights it was chosen in.
    const std::uint32_t one = 1;
    std::uint32_t written = 0;
    ASSERT_TRUE(WriteTargetMemory(nullptr, "", target.Address("int32"), &one, 4, written));
    ASSERT_EQ(target.Get("int32", 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    switch (c.later) {
      case Later::Close:
        ASSERT_EQ(target.Command("nodump"), "ok");
        break;
      case Later::TakeRootBack:
        ASSERT_EQ(target.Command("raise"), "ok");
        break;
      case Later::ExecSetIdThatDrops: {
        ASSERT_TRUE(target.Exec(rootProgram)) << target.Error();
        plat::ProcessCredentials ran;
        ASSERT_TRUE(plat::ReadProcessCredentials(static_cast<std::uint32_t>(target.Pid()), ran));
        if (ran.uid[1] != 0) GTEST_SKIP() << "the temporary folder's file system ignores set-user-id programs (nosuid)";
        ASSERT_EQ(target.Command("drop"), "ok");
        ASSERT_TRUE(plat::ReadProcessCredentials(static_cast<std::uint32_t>(target.Pid()), ran));
        for (const std::uint32_t id : ran.uid) ASSERT_EQ(id, 65534u) << "the program dropped back to the user's ids";
        break;
      }
    }
    const std::vector<std::uint8_t> kept = target.Get("int32", 4);
    ASSERT_EQ(kept.size(), 4u);
    const std::uint32_t planted = 0x5A5A5A5A;
    EXPECT_FALSE(WriteTargetMemory(nullptr, "", target.Address("int32"), &planted, 4, written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(IsTargetAlive(false));
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text, c.said);
    // The status line under that message gives the same reason, not an end.
    EXPECT_EQ(TargetEndedStatusText(), std::string(c.said) == kTargetRightsChangedText
                                           ? kTargetRightsChangedStatusText
                                           : kTargetChangedStatusText);
    EXPECT_FALSE(TargetHandle.IsOpen());
    EXPECT_EQ(ProcessBox().SelectedRow(), -1) << "the user chooses again";
    EXPECT_FALSE(WriteTargetMemory(nullptr, "", target.Address("int32"), &planted, 4, written));
    EXPECT_EQ(target.Get("int32", 4), kept) << "written into a process that took rights";
  }
}

// Run new process on a start script that execs its game: the game runs in
// the rights the script ran in, gained none, and stays the target (opened
// afresh on its image, its regions read again, the status line says so); a
// write then lands in it. A script whose game is a set-user-id program of
// another user's ran into other rights: the target is let go, said, and
// nothing is written.
TEST_F(TargetSelectTest, AStartScriptThatExecsItsGameKeepsTheGameAsTheTarget) {
  // The game is started by the script, not by LiveTarget, which would skip.
  if (const std::string why = testsupport::CannotStartReason(LiveTarget::Path()); !why.empty()) GTEST_SKIP() << why;
  const testsupport::TempDir dir = testsupport::TempDir::ForOtherUser("script");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the set-id game's user reaches its program
  struct Case {
    const char* what;
    bool setId;
  } cases[] = {{"the game in the script's rights", false}, {"a set-user-id game of user 65534", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setId && ::geteuid() != 0) {
      std::printf("skipped: %s: needs root to make a set-user-id program of another user\n", c.what);
      continue;
    }
    if (c.setId && !dir.unreachable().empty()) {
      std::printf("skipped: %s: %s\n", c.what, dir.unreachable().c_str());
      continue;
    }
    ResetTargetState();
    ResetHeadlessUi();
    HeadlessView().clear();
    const std::string tag = c.setId ? "setid" : "plain";
    const std::string game = dir.file("korv_game_" + tag);
    fs::copy_file(LiveTarget::Path(), game, fs::copy_options::overwrite_existing);
    if (c.setId) {
      ASSERT_EQ(::chown(game.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(game.c_str(), 04755), 0);
    }
    const std::string in = dir.file("in_" + tag), out = dir.file("out_" + tag), script = dir.file("start_" + tag);
    ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
    // Held open both ways, so that the script's shell opens it at once and
    // the game reads its commands until the test closes it.
    const int commands = ::open(in.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(commands, 0);
    struct CloseCommands {
      int fd;
      ~CloseCommands() { ::close(fd); }
    } closeCommands{commands};
    // The script waits for a word here before it execs, so the program
    // holds the script's image first however quickly the shell runs.
    const std::string go = dir.file("go_" + tag);
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    const int goOn = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(goOn, 0);
    CloseCommands closeGo{goOn};
    {
      std::ofstream f(script);
      f << "#!/bin/sh\nread word < '" << go << "'\nexec '" << game << "' < '" << in << "' > '" << out << "'\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

    ASSERT_TRUE(RunNewProcess(script));
    ASSERT_TRUE(TargetHandle.IsOpen());
    ASSERT_EQ(::write(goOn, "go\n", 3), 3);
    const std::uint32_t pid = TargetHandle.Pid();
    // The game's manifest, once it runs.
    std::map<std::string, std::string> manifest;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool ready = false; !ready;) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the game did not start";
      std::ifstream f(out);
      std::string line;
      while (std::getline(f, line)) {
        if (line == "ready") ready = true;
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) manifest[line.substr(0, eq)] = line.substr(eq + 1);
      }
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(manifest["pid"], std::to_string(pid)) << "the script's own process runs the game";
    const std::uint64_t at = std::strtoull(manifest["int32"].c_str(), nullptr, 16);
    ASSERT_NE(at, 0u);
    if (c.setId) {
      plat::ProcessCredentials ran;
      ASSERT_TRUE(plat::ReadProcessCredentials(pid, ran));
      if (ran.uid[1] != 65534) GTEST_SKIP() << "the temporary folder's file system ignores set-user-id programs (nosuid)";
    }
    // What the game holds, read apart from the program's own handle.
    auto held = [pid, at] {
      plat::ProcessHandle look;
      std::uint32_t v = 0;
      if (look.Open(pid, 0, false) != 0 || !look.Read(at, &v, 4).Whole(4)) return std::uint32_t{0};
      return v;
    };
    ASSERT_EQ(held(), 123456789u);

    const std::uint32_t planted = 0x5A5A5A5A;
    std::uint32_t written = 0;
    if (!c.setId) {
      // The watch of the main window looks.
      EXPECT_TRUE(IsTargetAlive(false));
      EXPECT_TRUE(Headless().messages.empty()) << Headless().messages[0].text;
      ASSERT_TRUE(TargetHandle.IsOpen());
      EXPECT_EQ(TargetHandle.Pid(), pid);
      EXPECT_EQ(ProcessBox().SelectedRow(), 0);
      EXPECT_EQ(ProcessBox().RowText(0), "korv_game_plain") << "the box still names the script";
      // Its regions were read again: the game's own image is among them.
      EXPECT_EQ(ListsPid, pid);
      bool gameRegion = false;
      for (const TypeMapProcess& r : MemoryMap) gameRegion = gameRegion || (at >= r.Addr && at - r.Addr < r.Size);
      EXPECT_TRUE(gameRegion) << "no region holds the game's value";
      const std::vector<std::string> status = HeadlessView().statusTexts();
      ASSERT_FALSE(status.empty());
      EXPECT_NE(status.back().find("korv_game_plain"), std::string::npos) << status.back();
      EXPECT_TRUE(WriteTargetMemory(nullptr, "", at, &planted, 4, written));
      EXPECT_EQ(written, 4u);
      EXPECT_EQ(held(), planted) << "the write did not land in the game";
    } else {
      EXPECT_FALSE(IsTargetAlive(false));
      ASSERT_EQ(Headless().messages.size(), 1u);
      EXPECT_NE(Headless().messages[0].text.find("the target process has changed"), std::string::npos)
          << Headless().messages[0].text;
      EXPECT_FALSE(TargetHandle.IsOpen());
      EXPECT_FALSE(WriteTargetMemory(nullptr, "", at, &planted, 4, written));
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(held(), 123456789u) << "written into another user's program";
    }
    // The game ends when its commands end.
    ::close(commands);
    closeCommands.fd = -1;
    plat::ProcessHandle end;
    if (end.Open(pid) == 0) {
      if (!end.WaitExit(10000)) end.Signal(SIGKILL);
      end.WaitExit(5000);
    }
  }
}

// Executable kinds from headers written here.
class BinaryTypeTest : public TargetSelectTest {
 protected:
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = fs::temp_directory_path() / ("korv_bt_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    files.push_back(p);
    return p.string();
  }
  void TearDown() override {
    for (const auto& f : files) fs::remove(f);
    TargetSelectTest::TearDown();
  }
  static std::vector<std::uint8_t> Elf(std::uint8_t cls) {
    std::vector<std::uint8_t> b(64, 0);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = cls, b[5] = 1, b[6] = 1;
    b[16] = 2;  // executable
    return b;
  }
  static std::vector<std::uint8_t> Pe(std::uint16_t magic) {
    std::vector<std::uint8_t> b(0x200, 0);
    b[0] = 'M', b[1] = 'Z';
    b[0x3C] = 0x80;
    b[0x80] = 'P', b[0x81] = 'E';
    b[0x84] = magic == 0x20B ? 0x64 : 0x4C, b[0x85] = magic == 0x20B ? 0x86 : 0x01;  // machine
    b[0x94] = 0xF0;  // size of the optional header
    b[0x98] = static_cast<std::uint8_t>(magic), b[0x99] = static_cast<std::uint8_t>(magic >> 8);
    return b;
  }
  std::vector<fs::path> files;
};

TEST_F(BinaryTypeTest, ByHeader) {
  std::vector<std::uint8_t> ne(0x200, 0);
  ne[0] = 'M', ne[1] = 'Z', ne[0x3C] = 0x80, ne[0x80] = 'N', ne[0x81] = 'E';
  std::vector<std::uint8_t> dos(0x200, 0);
  dos[0] = 'M', dos[1] = 'Z';
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::uint8_t x64;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"elf64", Elf(2), 0, "64BIT"},      {"elf32", Elf(1), 1, "32BIT"},
      {"pe64.exe", Pe(0x20B), 0, "64BIT"}, {"pe32.exe", Pe(0x10B), 1, "32BIT"},
      {"ne.exe", ne, 1, "16BIT"},         {"dos.exe", dos, 1, "DOS"},
      {"text", {'h', 'i'}, 1, "64BIT"},   {"text", {'h', 'i'}, 0, "32BIT"},
      {"game.mod", Elf(1), 1, "DOS"},
  };
  AProcess entry;
  entry.Item.ProcessID = 0;
  CurrentProcess = &entry;
  for (const Case& c : cases) {
    entry.Item.FileName = Write(c.name, c.bytes);
    Settings.OSInfo.x64 = c.x64;
    EXPECT_EQ(ProcessBinaryType(), c.expected) << c.name;
  }
  // Files mode: the system's width.
  Settings.TargetObject = 1;
  Settings.OSInfo.x64 = 1;
  EXPECT_EQ(ProcessBinaryType(), "64BIT");
  CurrentProcess = nullptr;
}

TEST(FileMd5Test, KnownDigestsAndWindows) {
  const fs::path dir = fs::temp_directory_path() / ("korv_md5_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& data) {
    std::ofstream((dir / name).string(), std::ios::binary) << data;
    return (dir / name).string();
  };
  EXPECT_EQ(FileMd5(write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(FileMd5(write("abc", "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileMd5(write("fox", "The quick brown fox jumps over the lazy dog")),
            "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(FileMd5((dir / "none").string()), "");
  EXPECT_EQ(FileMd5(dir.string()), "");
  // Window and piece boundaries inside the data.
  std::string big(3 * 4096 + 123, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 8));
  const std::string file = write("big", big);
  const std::string want = Md5Sum(file);
  ASSERT_EQ(want.size(), 32u);
  for (std::size_t view : {std::size_t{1}, std::size_t{4096}, std::size_t{8192}, std::size_t{1} << 20})
    for (std::size_t piece : {std::size_t{1000}, std::size_t{4096}, std::size_t{5000}})
      EXPECT_EQ(FileMd5Windowed(file, view, piece), want) << view << "/" << piece;
  fs::remove_all(dir);
}

TEST(FileMd5Test, AFileThatOpensButCannotBeReadWholeRaisesTheSystemError) {
  // A sysfs attribute tells a size of a page but holds a few bytes: the read
  // ends before the size, as a file cut short while it is hashed.
  const std::string file = "/sys/devices/system/cpu/online";
  struct stat st{};
  std::ifstream probe(file);
  if (::stat(file.c_str(), &st) != 0 || !probe || st.st_size <= 64)
    GTEST_SKIP() << "no sysfs attribute with a page-sized length here";
  try {
    const std::string digest = FileMd5(file);
    ADD_FAILURE() << "a digest of a part: " << digest;
  } catch (const EOSError& e) {
    EXPECT_EQ(std::string(e.what()), "A call to an OS function failed");
  }
}

TEST(FileMd5Test, SystemErrorText) {
  EXPECT_EQ(std::string(EOSError(EIO).what()), std::string("System Error.  Code: 5.\n") + std::strerror(EIO));
  EXPECT_EQ(EOSError(EIO).code(), EIO);
}

}  // namespace

// The ports still on their headless side follow each install, the search
// view's too: installing its own headless view leaves it headless.
TEST(PortsLeftHeadlessTest, FollowsEveryInstall) {
  struct View : HeadlessPassView {} view;
  TableSide table;
  ShellSide shell;
  struct Case {
    ShellSide* shell;
    PassView* view;
    TableSide* table;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {"ShellSide", "PassView", "TableSide"}},
      {&shell, nullptr, nullptr, {"PassView", "TableSide"}},
      {nullptr, &view, nullptr, {"ShellSide", "TableSide"}},
      {nullptr, &HeadlessView(), &table, {"ShellSide", "PassView"}},
      {&shell, &view, &table, {}},
  };
  for (const Case& c : cases) {
    testsupport::ScopedShellSide shellGuard(c.shell);
    testsupport::ScopedPassView viewGuard(c.view);
    testsupport::ScopedTableSide tableGuard(c.table);
    EXPECT_EQ(PortsLeftHeadless(), c.left);
  }
  EXPECT_EQ(&CurrentPassView(), &HeadlessView());
}

namespace {

// What an exec left behind is said by what changed: another program by both
// names, the same file started anew without calling it another program.
TEST(ImageLeftBehindWords, NameWhatChanged) {
  struct Case {
    const char* was;
    const char* now;
    const char* said;
    const char* notSaid;
  };
  const Case cases[] = {
      {"launcher  [pid 7]", "game  [pid 7]", "runs another program now: \"game  [pid 7]\", no longer \"launcher", ""},
      {"game  [pid 7]", "game  [pid 7]", "\"game  [pid 7]\" started its program anew", "no longer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    const std::string text = ImageLeftBehindText(c.was, c.now, true, true);
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    if (*c.notSaid) EXPECT_EQ(text.find(c.notSaid), std::string::npos) << text;
    EXPECT_NE(text.find("Freezing paused"), std::string::npos) << text;
    EXPECT_NE(text.find("put away"), std::string::npos) << text;
  }
}

}  // namespace
