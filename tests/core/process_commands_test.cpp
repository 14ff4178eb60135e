// Region and module lists of the live target, and the commands on the target
// process: stop and go on, end, start, information, windows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/build_width.h"
#include "core/file_md5.h"
#include "core/info_lines.h"
#include "core/pass_view.h"
#include "core/module_list.h"
#include "core/pass_gate.h"
#include "core/process_commands.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/process_picker.h"
#include "core/file_target.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "platform/memory_regions.h"
#include "platform/proc_text.h"
#include "platform/process_list.h"
#include "platform/opener.h"
#include "tests/support/live_target.h"
#include "tests/support/local_file.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LiveTarget;

// The state letter of /proc/PID/status ("T" while stopped).
char ProcessState(pid_t pid) {
  plat::ProcStat st;
  return plat::ReadProcStat(static_cast<std::uint32_t>(pid), st) ? st.state : '?';
}

// The processes this program started that are not reaped yet.
std::set<pid_t> OwnChildren() {
  std::set<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t p; in >> p;) out.insert(p);
  }
  return out;
}

bool WaitState(pid_t pid, bool stopped) {
  for (int i = 0; i < 200; ++i) {
    if ((ProcessState(pid) == 'T') == stopped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::uint64_t Counter(std::uint64_t at) {
  std::uint64_t v = 0;
  std::uint32_t n = 0;
  EXPECT_TRUE(ReadProcessMem(at, &v, 8, n));
  return v;
}

bool Advances(std::uint64_t at) {
  const std::uint64_t a = Counter(at);
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Counter(at) != a) return true;
  }
  return false;
}

class ProcessCommandsTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    ResetTargetState();
    ResetHeadlessUi();
    SetDefaultOptions();
    Settings.TargetObject = 0;
    Settings.ShowProcesses = 0;
    Settings.GameType = 0;
    Settings.OSInfo.x64 = 1;
    Settings.OSInfo.OSver = 15;
    LanTexts.assign(600, "");
    for (int n : {167, 168, 171, 172, 173, 174, 175, 176, 285, 287, 288, 373, 380, 390, 532})
      LanTexts[n] = "t" + std::to_string(n);
    // As the plugin loader fills them: these entries hold their colon.
    for (int n : {174, 175, 176, 287, 288}) LanTexts[n] += ":";
  }
  void TearDown() override {
    InstallShellSide(nullptr);
    FreeRegionList(ScanRegions);
    FreeRegionList(MemoryMap);
    FreeModuleList(ModuleList);
    ResetTargetState();
    FreeProcessList();
  }

  // Makes a running process the target, as a hand-over from elsewhere does.
  void Choose(pid_t pid) {
    plat::ProcessInfo info;
    ASSERT_TRUE(plat::ReadProcessInfo(static_cast<std::uint32_t>(pid), info));
    SetSingleProcess(static_cast<std::uint32_t>(pid), "", info.exePath);
    ASSERT_TRUE(SelectTargetProcess(true, true, 0));
    ASSERT_TRUE(TargetHandle.IsOpen());
  }
};

TEST_F(ProcessCommandsTest, RegionListsMatchTheMaps) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  Choose(target.Pid());
  ASSERT_FALSE(MemoryMap.empty());
  EXPECT_EQ(ListsPid, static_cast<std::uint32_t>(target.Pid()));

  // Every mapping the target can reach has the class of its permissions in
  // the map, and nothing else is there.
  std::ifstream maps("/proc/" + std::to_string(target.Pid()) + "/maps");
  std::string line;
  plat::MapsLine m;
  std::uint64_t classed = 0, limit = kBuild64 ? plat::kUserEnd64 : 0xFFFFFFFFull;
  while (std::getline(maps, line)) {
    ASSERT_TRUE(plat::ParseMapsLine(line, m));
    if (m.start >= limit || m.path.rfind("[vvar", 0) == 0 || !(m.read || m.write || m.exec)) continue;
    classed += m.end - m.start;
    std::uint64_t size = 0, base = 0, offset = 0;
    ASSERT_GE(AddressToBlock(m.start, size, base, offset, true), 1) << line;
    const TypeMapProcess* r = nullptr;
    for (const auto& x : MemoryMap)
      if (x.Addr == base) r = &x;
    ASSERT_NE(r, nullptr);
    SCOPED_TRACE(line);
    EXPECT_EQ(r->AreaDataWritable, m.write && !m.exec);
    EXPECT_EQ(r->AreaDataReadOnly, m.read && !m.write && !m.exec);
    EXPECT_EQ(r->AreaCodeWritable, m.write && m.exec);
    EXPECT_EQ(r->AreaCodeReadOnly, m.exec && !m.write);
  }
  std::uint64_t mapped = 0;
  for (const auto& r : MemoryMap) mapped += r.Size;
  EXPECT_EQ(mapped, classed);
  EXPECT_EQ(DataBytes + CodeBytes, classed);

  // The target's own places.
  std::uint64_t size = 0, base = 0, offset = 0;
  EXPECT_EQ(AddressToBlock(target.Address("reserved"), size, base, offset, true), 0);
  EXPECT_EQ(AddressToBlock(target.Address("hole") + 4096, size, base, offset, true), 0);
  ASSERT_GE(AddressToBlock(target.Address("ro_int32"), size, base, offset, true), 1);
  EXPECT_EQ(RegionEnd(target.Address("ro_int32"), false), base + size);
  if (target.Value("fixed") != "none") {
    ASSERT_GE(AddressToBlock(target.Address("fixed_int32"), size, base, offset, true), 1);
    EXPECT_EQ(base, target.Address("fixed"));
    EXPECT_EQ(size, 0x100000u);
    EXPECT_EQ(offset, 0x1234u);
    // The block back by its size and the value it holds.
    std::uint64_t at = 0x1234;
    const std::uint32_t values[3] = {0, 0x13579BDF, 0};
    ASSERT_TRUE(FindSizedBlock(at, 0x100000, 2, values, true, false));
    EXPECT_EQ(at, target.Address("fixed"));
    std::uint64_t address = 0;
    ASSERT_GE(BlockToAddress(0x1234, 0x100000, base, address, true), 1);
  }
}

TEST_F(ProcessCommandsTest, TargetLibraryIsAModule) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  Choose(target.Pid());
  const std::uint64_t value = target.Address("lib_value");
  std::string name;
  std::uint64_t base = 0, offset = 0;
  const std::uint32_t n = AddressToModule(value, name, base, offset);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(name, "libkorv_target_lib.so");
  EXPECT_EQ(base, target.Address("lib.base"));
  EXPECT_EQ(ModuleList.At(n - 1).Size, target.Number("lib.size"));
  EXPECT_EQ(offset, value - base);
  // And back from the name.
  std::uint64_t address = 0;
  EXPECT_EQ(FindModuleBase(offset, "libkorv_target_lib.so", base, address), n);
  EXPECT_EQ(address, value);
  // The bss of the library belongs to it too.
  EXPECT_EQ(AddressToModule(target.Address("lib_bss"), name, base, offset), n);
  // The program is the main module; libc is a system module.
  ASSERT_NE(MainModule, nullptr);
  EXPECT_EQ(MainModule->Name, "korv_target");
  bool sawLibc = false;
  for (const auto& m : ModuleList.Items)
    if (m->Name.rfind("libc.so", 0) == 0) {
      sawLibc = true;
      EXPECT_TRUE(m->IsSystem);
    }
  EXPECT_TRUE(sawLibc);

  // Static-only scans of the main executable hold its data.
  BuildRegionList(ScanRegions, MemoryMap, true, true, kRangeWhole, true, true, ".EXE", true, true, true, false,
                  false);
  ASSERT_FALSE(ScanRegions.empty());
  bool holdsInt32 = false;
  for (const auto& r : ScanRegions) {
    EXPECT_EQ(r.FileName, "korv_target");
    holdsInt32 |= target.Address("int32") >= r.Addr && target.Address("int32") < r.Addr + r.Size;
  }
  EXPECT_TRUE(holdsInt32);
}

TEST_F(ProcessCommandsTest, MappedPeImageKeepsItsWindowsName) {
  // A PE image as Wine maps one: a module under its Windows name.
  const fs::path file = fs::temp_directory_path() / ("korv_pe_" + std::to_string(::getpid())) / "Game.exe";
  fs::create_directories(file.parent_path());
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{file.parent_path()};
  {
    std::string pe(0x400, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x40;
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    pe[0x40 + 24] = 0x0B;  // PE32
    pe[0x40 + 25] = 0x01;
    pe[0x40 + 24 + 57] = 0x10;  // SizeOfImage 0x1000
    std::ofstream(file, std::ios::binary) << pe;
  }
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string mapped = target.Command("mapfile " + file.string());
  ASSERT_EQ(mapped.rfind("ok ", 0), 0u) << mapped;
  const std::uint64_t at = std::strtoull(mapped.c_str() + 3, nullptr, 16);
  Choose(target.Pid());
  std::string name;
  std::uint64_t base = 0, offset = 0;
  ASSERT_NE(AddressToModule(at + 0x10, name, base, offset), 0u);
  EXPECT_EQ(name, "Game.exe");
  EXPECT_EQ(base, at);
  std::uint64_t address = 0;
  EXPECT_NE(FindModuleBase(0x10, "game.exe", base, address), 0u);
  EXPECT_EQ(address, at + 0x10);
}

TEST_F(ProcessCommandsTest, SuspendAndResumeNest) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  // Held stopped below: in the test run's own process group it would be hung
  // up whenever the job that started the run ends meanwhile.
  ASSERT_EQ(::getpgid(target.Pid()), target.Pid());
  const std::string tick = target.Command("tick");
  ASSERT_EQ(tick.rfind("ok ", 0), 0u) << tick;
  const std::uint64_t counter = std::strtoull(tick.c_str() + 3, nullptr, 16);
  Choose(target.Pid());
  ASSERT_TRUE(Advances(counter));

  SuspendProcess();
  ASSERT_TRUE(WaitState(target.Pid(), true));
  EXPECT_FALSE(Advances(counter));
  SuspendProcess();
  EXPECT_EQ(SuspendDepth(), 2u);
  ResumeProcess();  // one stop still pending
  // A SIGCONT wakes a stopped process as it is sent: had the resume sent
  // one, the state would read otherwise already.
  EXPECT_EQ(ProcessState(target.Pid()), 'T');
  EXPECT_FALSE(Advances(counter));
  ResumeProcess();
  EXPECT_EQ(SuspendDepth(), 0u);
  ASSERT_TRUE(WaitState(target.Pid(), false));
  EXPECT_TRUE(Advances(counter));
  EXPECT_EQ(target.Command("ping"), "ok");
}

TEST_F(ProcessCommandsTest, ManyThreadsStayInTheTable) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(target.Command("threads 300", 20000), "ok");
  Choose(target.Pid());
  ListTargetThreads(true);
  EXPECT_GE(TargetThreads.Count, 301u);
  EXPECT_EQ(TargetThreads.Stored, TTargetThreads::kCapacity);
  SuspendProcess();
  ASSERT_TRUE(WaitState(target.Pid(), true));
  ResumeProcess();
  ASSERT_TRUE(WaitState(target.Pid(), false));
  EXPECT_EQ(target.Command("ping"), "ok");
  // The information window counts them all.
  const std::vector<std::string> lines = ProcessInfoLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "t288: " + std::to_string(TargetThreads.Count));
}

TEST_F(ProcessCommandsTest, EndTheProcessAfterTheQuestion) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  Choose(target.Pid());
  Headless().answer = false;
  KillTargetProcess();
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].caption, "t168");
  EXPECT_EQ(Headless().messages[0].text, "t171");
  EXPECT_TRUE(TargetHandle.IsAlive());

  Headless().answer = true;
  KillTargetProcess();
  EXPECT_FALSE(TargetHandle.IsAlive());
  const int status = target.Stop();
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false), nullptr);
}

TEST_F(ProcessCommandsTest, InformationLines) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  Choose(target.Pid());
  FreeRegionList(MemoryMap);
  ListsPid = 0;  // made for another process: taken again
  ShowProcessInfo();
  const auto info = HeadlessView().info();
  const auto& lines = info.lines;
  EXPECT_EQ(info.caption, "t167");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "t287: " + std::to_string(target.Pid()));
  EXPECT_EQ(lines[1], "t174:");
  EXPECT_EQ(fs::path(lines[2]).filename(), "korv_target");
  // The digest of an executable on a local file system; none read elsewhere.
  const std::string why = testsupport::WhyNotOnALocalFileSystem(LiveTarget::Path());
  EXPECT_EQ(lines[3].size(), 5u + (why.empty() ? 32u : 0u)) << lines[3] << " " << why;
  EXPECT_EQ(lines[4], "t532: ");  // an ELF file has no version
  EXPECT_EQ(lines[5], std::string("t175: ") + (target.Number("pointer_size") == 8 ? "64BIT" : "32BIT"));
  EXPECT_EQ(lines[6], "t176: " + FormatByteSize(DataBytes));
  EXPECT_EQ(lines[7], "t373 " + FormatByteSize(CodeBytes));
  EXPECT_EQ(lines[8].rfind("t390 ", 0), 0u);
  EXPECT_NE(lines[8].find('/'), std::string::npos);
  EXPECT_FALSE(MemoryMap.empty());
  EXPECT_EQ(ListsPid, static_cast<std::uint32_t>(target.Pid()));

  KeepProcessInMemory();  // no such thing for another process on Linux
  ASSERT_FALSE(Headless().messages.empty());
  EXPECT_EQ(Headless().messages.back().caption, "t285");
  EXPECT_EQ(Headless().messages.back().text, "t380");
}

TEST_F(ProcessCommandsTest, InformationDigestIsOfTheRunningImage) {
  // A copy of its own, whose file is replaced and then deleted while it runs.
  const fs::path dir = fs::temp_directory_path() / ("korv_md5_image_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const fs::path copy = dir / "korv_target";
  fs::copy_file(LiveTarget::Path(), copy, fs::copy_options::overwrite_existing);
  const std::string running = FileMd5(copy.string());
  ASSERT_EQ(running.size(), 32u);
  LiveTarget target;
  target.SetProgram(copy.string());
  ASSERT_TRUE(target.Start()) << target.Error();
  Choose(target.Pid());
  ASSERT_EQ(TargetMd5, "") << "not needed by the choice here";

  // Replaced by another file under the same name.
  const fs::path other = dir / "other";
  std::ofstream(other.string(), std::ios::binary) << "another program";
  fs::rename(other, copy);
  ShowProcessInfo();
  ASSERT_GE(HeadlessView().info().lines.size(), 4u);
  EXPECT_EQ(HeadlessView().info().lines[3], "MD5: " + running);
  EXPECT_EQ(TargetMd5, running);

  // Deleted: the image still has its digest.
  fs::remove(copy);
  TargetMd5.clear();
  ShowProcessInfo();
  ASSERT_GE(HeadlessView().info().lines.size(), 4u);
  EXPECT_EQ(HeadlessView().info().lines[3], "MD5: " + running);
}

TEST_F(ProcessCommandsTest, RunNewProcessInItsFolder) {
  if (testsupport::RunningEmulated())
    GTEST_SKIP() << testsupport::kNoI386Kernel << " (under qemu-i386 posix_spawn does not report a failed exec)";
  // A folder and a file name that a shell would take apart.
  const fs::path dir = fs::temp_directory_path() / ("korv run $(x) " + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const fs::path prog = dir / "my game;.sh";
  {
    std::ofstream f(prog);
    f << "#!/bin/sh\nexec sleep 30\n";
  }
  fs::permissions(prog, fs::perms::owner_all);

  EXPECT_FALSE(RunNewProcess((dir / "missing").string()));
  EXPECT_EQ(TargetPid, 0u);

  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);  // descriptors the child must not get
  ASSERT_TRUE(RunNewProcess(prog.string()));
  ::close(leak[0]);
  ::close(leak[1]);
  const std::uint32_t pid = TargetPid;
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(TargetHandle.IsOpen());
  ASSERT_NE(CurrentProcess, nullptr);
  EXPECT_EQ(CurrentProcess->Item.ProcessID, pid);
  EXPECT_EQ(CurrentProcess->Item.FileName, prog.string());
  std::string cwd;
  ASSERT_EQ(plat::ReadLink(plat::ProcPath(pid, "cwd"), cwd), 0);
  EXPECT_EQ(fs::path(cwd), fs::canonical(dir));
  // A program of its own: the terminal's signals to this program's job miss it.
  EXPECT_EQ(::getpgid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
  std::string exe;
  for (int i = 0; i < 300 && exe.find("sleep") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plat::ReadLink(plat::ProcPath(pid, "exe"), exe);
  }
  // Descriptors above the standard three: a leaked one stays, while the one
  // "sleep" opens for a moment while it starts (its locale files) goes.
  auto extraDescriptors = [pid] {
    std::vector<std::string> extra;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      if (std::stoi(fd.path().filename().string()) >= 3) extra.push_back(fd.path().string());
    return extra;
  };
  std::vector<std::string> extra = extraDescriptors();
  for (int i = 0; i < 100 && !extra.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    extra = extraDescriptors();
  }
  EXPECT_EQ(extra, std::vector<std::string>{});
  // (a 64-bit program: the i386 build sees none of its memory)
  if (kBuild64) {
    EXPECT_FALSE(MemoryMap.empty());
  }
  // It is our own child: ended here, and reaped without us.
  EXPECT_EQ(TargetHandle.Signal(SIGKILL), 0);
  EXPECT_TRUE(TargetHandle.WaitExit(5000));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// A line of /proc/PID/status ("Uid", "Gid") with its tabs as blanks.
std::string StatusLine(std::uint32_t pid, const std::string& key) {
  std::string text;
  plat::ReadTextFile(plat::ProcPath(pid, "status"), text);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream v(line.substr(key.size() + 1));
      std::string out, word;
      while (v >> word) out += (out.empty() ? "" : " ") + word;
      return out;
    }
  return {};
}

std::string EnvironmentValue(std::uint32_t pid, const std::string& name) {
  std::string env;
  plat::ReadTextFile(plat::ProcPath(pid, "environ"), env);
  std::istringstream in(env);
  for (std::string item; std::getline(in, item, '\0');)
    if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
  return "<unset>";
}

// Run as root by sudo, a started program is the asking user's own process:
// that user's ids and groups and home, entered in its folder as that user.
TEST_F(ProcessCommandsTest, RunNewProcessUnderSudoRunsAsTheAskingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a program started for the user who asked for root)";
  const passwd* nobody = ::getpwuid(65534);
  if (!nobody) GTEST_SKIP() << "this system has no user 65534";
  const std::string home = nobody->pw_dir ? nobody->pw_dir : "/";
  const std::uint32_t gid = nobody->pw_gid;
  testsupport::ScopedEnv sudo("SUDO_UID", "65534"), pkexec("PKEXEC_UID", nullptr), rootHome("HOME", "/root");
  testsupport::TempDir dir("run as user");
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  for (fs::path up = dir.path().parent_path(); up != up.root_path(); up = up.parent_path())
    if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none)
      GTEST_SKIP() << up << " cannot be entered by other users";
  const std::string prog = dir.file("game.sh");
  {
    std::ofstream f(prog);
    f << "#!/bin/sh\nexec sleep 30\n";
  }
  fs::permissions(prog, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);

  ASSERT_TRUE(RunNewProcess(prog)) << (Headless().messages.empty() ? "" : Headless().messages[0].text);
  const std::uint32_t pid = TargetPid;
  ASSERT_NE(pid, 0u);
  struct Ender {
    std::uint32_t pid;
    ~Ender() { ::kill(static_cast<pid_t>(pid), SIGKILL); }
  } ender{pid};
  // The script execs its sleep: a look while that exec runs finds no
  // environment yet, so the look waits until the sleep has one.
  for (int i = 0; i < 500 && (StatusLine(pid, "Name") != "sleep" || EnvironmentValue(pid, "HOME") == "<unset>"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(StatusLine(pid, "Name"), "sleep");
  EXPECT_TRUE(TargetHandle.IsOpen());
  EXPECT_EQ(StatusLine(pid, "Uid"), "65534 65534 65534 65534");
  const std::string g = std::to_string(gid);
  EXPECT_EQ(StatusLine(pid, "Gid"), g + " " + g + " " + g + " " + g);
  EXPECT_EQ(StatusLine(pid, "CapEff"), "0000000000000000");
  EXPECT_EQ(EnvironmentValue(pid, "HOME"), home);
  EXPECT_EQ(EnvironmentValue(pid, "SUDO_UID"), "<unset>");
  std::string cwd;
  ASSERT_EQ(plat::ReadLink(plat::ProcPath(pid, "cwd"), cwd), 0);
  EXPECT_EQ(fs::path(cwd), fs::canonical(dir.path()));
  EXPECT_TRUE(plat::ProcessOfUser(pid));
  EXPECT_EQ(TargetHandle.Signal(SIGKILL), 0);
  EXPECT_TRUE(TargetHandle.WaitExit(5000));
}

// Run as root for nobody in particular, a program another user could have
// put there is not started, and the user is told why.
TEST_F(ProcessCommandsTest, RunNewProcessAsRootRefusesAFolderOthersCanWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a program started with root's rights)";
  testsupport::ScopedEnv sudo("SUDO_UID", nullptr), pkexec("PKEXEC_UID", nullptr);
  if (plat::PlanOpener().kind != plat::OpenerPlan::Kind::NotRun)
    GTEST_SKIP() << "this session has a login user to run the program for";
  testsupport::TempDir dir("run as root");
  const std::string prog = dir.file("game.sh");
  const std::string marker = dir.file("ran");
  {
    std::ofstream f(prog);
    f << "#!/bin/sh\ntouch '" << marker << "'\nexec sleep 30\n";
  }
  fs::permissions(prog, fs::perms::owner_all);
  struct Case {
    const char* what;
    fs::perms dirMode, fileMode;
    const char* says;
  };
  const Case cases[] = {
      {"a folder others can write", fs::perms::all, fs::perms::owner_all, "is writable by others"},
      {"a folder its group can write", fs::perms::owner_all | fs::perms::group_all, fs::perms::owner_all,
       "is writable by its group"},
      {"a file others can write", fs::perms::owner_all,
       fs::perms::owner_all | fs::perms::others_write, "is writable by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHeadlessUi();
    fs::permissions(dir.path(), c.dirMode);
    fs::permissions(prog, c.fileMode);
    EXPECT_FALSE(RunNewProcess(prog));
    EXPECT_EQ(TargetPid, 0u);
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_NE(Headless().messages[0].text.find(c.says), std::string::npos) << Headless().messages[0].text;
    EXPECT_NE(Headless().messages[0].text.find(prog), std::string::npos) << Headless().messages[0].text;
    EXPECT_FALSE(fs::exists(marker));
  }
  fs::permissions(dir.path(), fs::perms::owner_all);
}

// Run as root for nobody in particular, only root's own file in folders
// that are root's and closed to others from / down is started, whatever
// its mode bits: another user's file, or root's file in a folder of
// another user's (who could swap it), never runs. A link is judged by the
// file it leads to. What starts is the file checked.
TEST_F(ProcessCommandsTest, RunNewProcessAsRootRunsOnlyRootsOwnFileInRootsFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a program started with root's rights)";
  testsupport::ScopedEnv sudo("SUDO_UID", nullptr), pkexec("PKEXEC_UID", nullptr);
  if (plat::PlanOpener().kind != plat::OpenerPlan::Kind::NotRun)
    GTEST_SKIP() << "this session has a login user to run the program for";
  testsupport::TempDir dir("run roots own");
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path(), open);
  // The rows started need a temporary folder that is root's all the way up.
  for (fs::path up = fs::canonical(dir.path());; up = up.parent_path()) {
    struct stat st {};
    ASSERT_EQ(::stat(up.c_str(), &st), 0) << up;
    if (st.st_uid != 0 || ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)))
      GTEST_SKIP() << "the temporary folder lies in " << up << ", which others could change";
    if (up == up.root_path()) break;
  }
  const fs::path users = dir.path() / "users", roots = dir.path() / "roots", rootsInUsers = users / "roots";
  for (const fs::path& d : {users, roots, rootsInUsers}) {
    fs::create_directories(d);
    fs::permissions(d, open);
  }
  ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
  const std::string marker = dir.file("ran");
  auto script = [&](const fs::path& at, uid_t owner) {
    std::ofstream(at) << "#!/bin/sh\ntouch '" << marker << "'\nexec sleep 30\n";
    fs::permissions(at, open);
    EXPECT_EQ(::chown(at.c_str(), owner, owner), 0) << at;
    return at.string();
  };
  const std::string usersOwn = script(users / "game.sh", 65534);
  const std::string rootsInUsersFolder = script(rootsInUsers / "game.sh", 0);
  const std::string rootsOwn = script(roots / "game.sh", 0);
  const fs::path link = roots / "link to the user's game";
  fs::create_symlink(usersOwn, link);
  // A program (no script) of root's: started from the descriptor checked.
  // The live target, which then stays until it is ended.
  const std::string target = LiveTarget::Path();
  const bool canRunTarget = testsupport::CannotStartReason(target).empty();
  const fs::path program = roots / "game";
  fs::copy_file(target, program);
  fs::permissions(program, open);
  testsupport::ScopedEnv stay("KORV_TARGET_STAY", "1");
  struct Case {
    const char* what;
    std::string path;
    const char* says;  // the reason given; null: started
  };
  const Case cases[] = {
      {"another user's file in that user's folder", usersOwn, "belongs to user 65534"},
      {"root's file under another user's folder", rootsInUsersFolder, "belongs to user 65534"},
      {"root's link to another user's file", link.string(), "belongs to user 65534"},
      {"root's own file in root's folders", rootsOwn, nullptr},
      {"root's own program in root's folders", program.string(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path == program.string() && !canRunTarget) {
      std::printf("skipped: %s: %s\n", c.what, testsupport::CannotStartReason(target).c_str());
      continue;
    }
    ResetTargetState();
    ResetHeadlessUi();
    fs::remove(marker);
    const std::set<pid_t> childrenBefore = OwnChildren();
    const bool started = RunNewProcess(c.path);
    const std::uint32_t pid = TargetPid;
    struct Ender {
      std::uint32_t pid;
      ~Ender() {
        if (pid) ::kill(static_cast<pid_t>(pid), SIGKILL);  // the program this test started
      }
    } ender{started ? pid : 0};
    if (c.says) {
      EXPECT_FALSE(started);
      EXPECT_EQ(pid, 0u);
      EXPECT_EQ(Headless().messages.size(), 1u);
      const std::string told = Headless().messages.empty() ? std::string() : Headless().messages[0].text;
      EXPECT_NE(told.find(c.says), std::string::npos) << told;
      EXPECT_NE(told.find(c.path), std::string::npos) << told;
      // Nothing was started that could still run it: no child of this
      // program's is new.
      for (const pid_t child : OwnChildren())
        EXPECT_TRUE(childrenBefore.count(child)) << "a refused start left process " << child;
      EXPECT_FALSE(fs::exists(marker)) << "it ran as root";
      continue;
    }
    ASSERT_TRUE(started) << (Headless().messages.empty() ? "" : Headless().messages[0].text);
    ASSERT_NE(pid, 0u);
    EXPECT_EQ(StatusLine(pid, "Uid"), "0 0 0 0");
    if (fs::path(c.path).extension() == ".sh") {
      bool ran = false;
      for (int i = 0; i < 500 && !ran; ++i) {
        ran = fs::exists(marker);
        if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(ran) << "root's own script did not run";
    } else {
      struct stat checked {}, running {};
      ASSERT_EQ(::stat(c.path.c_str(), &checked), 0);
      ASSERT_EQ(::stat(plat::ProcPath(pid, "exe").c_str(), &running), 0);
      EXPECT_EQ(running.st_ino, checked.st_ino);
      EXPECT_EQ(running.st_dev, checked.st_dev);
    }
    EXPECT_EQ(TargetHandle.Signal(SIGKILL), 0);
    EXPECT_TRUE(TargetHandle.WaitExit(5000));
  }
}

TEST_F(ProcessCommandsTest, WindowsAndTheForegroundProcess) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  Choose(target.Pid());
  // The window system: one window of the chosen process, and the process
  // of the active window.
  struct Shell : ShellSide {
    bool visible = true;
    std::uint32_t windowPid = 0, foreground = 0;
    std::vector<std::string> calls;
    bool ListWindows(std::vector<TopWindow>& w) override {
      w = {{0x4200001, windowPid, visible, false, "Game"}};
      return true;
    }
    bool ShowWindow(std::uint64_t w) override {
      calls.push_back("show " + std::to_string(w));
      return true;
    }
    bool HideWindow(std::uint64_t w) override {
      calls.push_back("hide " + std::to_string(w));
      return true;
    }
    std::uint32_t ForegroundPid() override { return foreground; }
  } shell;
  bool& visible = shell.visible;
  std::uint32_t& windowPid = shell.windowPid;
  std::uint32_t& foreground = shell.foreground;
  std::vector<std::string>& calls = shell.calls;
  windowPid = static_cast<std::uint32_t>(target.Pid());
  testsupport::ScopedShellSide shellGuard(&shell);

  ShowTargetWindow();  // already visible
  HideTargetWindow();
  visible = false;
  HideTargetWindow();  // already hidden
  ShowTargetWindow();
  EXPECT_EQ(calls, (std::vector<std::string>{"hide 69206017", "show 69206017"}));

  // This program in front: nothing changes.
  foreground = static_cast<std::uint32_t>(::getpid());
  SelectForegroundProcess();
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid()));

  // Another process in front becomes the target.
  LiveTarget other;
  ASSERT_TRUE(other.Start()) << other.Error();
  foreground = static_cast<std::uint32_t>(other.Pid());
  windowPid = foreground;
  // (Run as root by a root login, nobody is known to have asked for root:
  // the key asks first, and gets a yes here.)
  Headless().answer = true;
  SelectForegroundProcess();
  Headless().answer = false;
  EXPECT_EQ(TargetPid, foreground);
  EXPECT_TRUE(TargetHandle.IsOpen());
}

// While a pass runs, every command that would choose another target or build
// the region lists again is refused with the status line's word: the target,
// its handle, the process box and the lists the pass walks stay as they are.
TEST_F(ProcessCommandsTest, WhileAPassRunsNothingChangesTheTarget) {
  LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  Choose(target.Pid());
  LiveTarget other;
  ASSERT_TRUE(other.Start()) << other.Error();
  const auto otherPid = static_cast<std::uint32_t>(other.Pid());
  struct Shell : ShellSide {
    std::uint32_t foreground = 0;
    int chooserAsked = 0;
    std::uint32_t ForegroundPid() override { return foreground; }
    std::string ChooseExecutable(const std::string&) override {
      ++chooserAsked;
      return {};
    }
  } shell;
  shell.foreground = otherPid;
  testsupport::ScopedShellSide shellGuard(&shell);
  testsupport::TempDir dir{"pass-refusals"};
  std::ofstream(dir.file("data.bin")) << std::string(4096, 'x');

  // Two records only: a rebuild of the lists (of any target) shows.
  ASSERT_GE(ScanRegions.size(), 2u);
  ScanRegions.resize(2);
  const std::uint64_t firstRegion = ScanRegions[0].Addr;
  const auto targetPid = static_cast<std::uint32_t>(target.Pid());
  const std::vector<std::string> boxRows = {ProcessBox().RowText(0)};
  const int boxRow = ProcessBox().SelectedRow();

  struct Case {
    const char* command;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"the process in front (the hot key)", [] { SelectForegroundProcess(); }},
      {"the process box's choice", [] { EXPECT_FALSE(SelectTargetProcess(true, true, 0)); }},
      {"the picker's answer",
       [&] {
         PickerTransfer = TPickerTransfer{};
         PickerTransfer.Ready = 1;
         PickerTransfer.ProcessID = otherPid;
         PickerTransfer.FilePath.setBytes(LiveTarget::Path());
         EXPECT_FALSE(TakePickedProcess());
         EXPECT_EQ(PickerTransfer.Ready, 0) << "a refused answer is dropped, not taken later";
       }},
      {"a new process run", [&] {
         ChooseAndRunProcess();
         EXPECT_EQ(shell.chooserAsked, 0);
       }},
      {"a file chosen in files mode",
       [&] {
         FileTargetPath = dir.file("data.bin");
         SelectTargetFile();
       }},
      {"the file list made again", [] { EXPECT_FALSE(BuildFileList()); }},
  };
  SetPassGateRunning(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    HeadlessView().clear();
    c.run();
    EXPECT_EQ(TargetPid, targetPid);
    EXPECT_TRUE(TargetHandle.IsOpen());
    EXPECT_EQ(TargetHandle.Pid(), targetPid);
    EXPECT_EQ(ScanRegions.size(), 2u) << "the lists were built again";
    EXPECT_EQ(ScanRegions.empty() ? 0 : ScanRegions[0].Addr, firstRegion);
    EXPECT_EQ(ProcessBox().Count(), 1);
    EXPECT_EQ(ProcessBox().RowText(0), boxRows[0]);
    EXPECT_EQ(ProcessBox().SelectedRow(), boxRow);
    const std::vector<std::string> status = HeadlessView().statusTexts();
    EXPECT_EQ(status.empty() ? std::string() : status.back(), kPassRunsRefusal);
  }
  SetPassGateRunning(false);
  FileTargetPath.clear();

  // Once the pass has ended the same command takes the other process (after
  // a yes where the key asks: run as root by a root login).
  HeadlessView().clear();
  Headless().answer = true;
  SelectForegroundProcess();
  Headless().answer = false;
  EXPECT_EQ(TargetPid, otherPid);
  EXPECT_GT(ScanRegions.size(), 2u);
  EXPECT_TRUE(HeadlessView().statusTexts().empty());
}

TEST(FormatByteSize, Thresholds) {
  struct Case { std::uint64_t size; const char* text; };
  const Case cases[] = {{0, "0"},           {1024, "1024"},           {1025, "1Kb"},
                        {2097152, "2048Kb"}, {3145728, "3072Kb"},       {3145729, "3Mb"},
                        {10000000000ull, "9536Mb"}, {10000000001ull, "9Gb"}, {~0ull, "17179869183Gb"}};
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.size), c.text) << c.size;
}

}  // namespace
