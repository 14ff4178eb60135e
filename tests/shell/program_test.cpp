// The real program: its main window comes up, and closing it writes the
// settings file; a damaged settings file ends the program before any window.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/pass_view.h"
#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/testing.h"
#include "shell/main_window.h"
#include "shell/display_check.h"
#include "shell/x11_window_control.h"
#include "shell/forms/message_form.h"
#include "shell/qt_shell_side.h"
#include "shell/take_back.h"
#include "table/table_side.h"
#include "shell/startup.h"
#include "tests/shell/shown_main_window.h"
#include "tests/shell/program_folder_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessUi();
    // A tampered file earlier in the same run blocks saving for the process.
    testing_hooks::ResetConfigSaveBlock();
  }
  void TearDown() override { InstallShellSide(nullptr); }
  fs::path settingsFile() const { return dir / (ExeBaseName + ".cfg"); }
  ProgramFolderEnv folder{"prog"};
  fs::path dir = folder.path();
};

TEST_F(ProgramFolder, MainWindowShowsAndClosingSavesSettings) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), QString("Korvanta ") + kProgramVersion) << "the name and the version of the build";
  EXPECT_TRUE(form->isVisible());
  // The windows of a pass exist from the start and belong to the main window.
  EXPECT_TRUE(form->findChild<QWidget*>("Form5"));
  EXPECT_TRUE(form->findChild<QWidget*>("Form17"));
  EXPECT_EQ(Settings.WorkDir.str(), ProgramDir + "Temp/");
  std::ofstream(dir / "Temp" / "memtemp.a1") << "x";
  form->close();
  EXPECT_FALSE(fs::exists(dir / "Temp" / "memtemp.a1")) << "temporary result files outlive the program";
  EXPECT_TRUE(fs::exists(settingsFile()));
  EXPECT_EQ(fs::file_size(settingsFile()), sizeof(TSettings));
}

// A program folder whose Temp/ others may write to is not where the target's
// memory goes: the work folder is the user's cache folder, made private, and
// it is cleaned at the end like Temp/ would be.
TEST_F(ProgramFolder, AWorkFolderOthersCanWriteIsPassedOverForThePrivateCache) {
  testsupport::TempDir cache{"cache"};
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  ASSERT_EQ(::chmod((dir / "Temp").c_str(), 0777), 0);
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const std::string work = cache.dir() + "korvanta/";
  EXPECT_EQ(Settings.WorkDir.str(), work);
  struct stat st {};
  ASSERT_EQ(::lstat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::ofstream(work + "memtemp.a1") << "x";
  form->close();
  unsetenv("XDG_CACHE_HOME");
  EXPECT_FALSE(fs::exists(work + "memtemp.a1")) << "temporary result files outlive the program";
  EXPECT_FALSE(fs::exists(dir / "Temp" / ".korvanta.lock")) << "the shared Temp/ was used";
}

TEST_F(ProgramFolder, TamperedSettingsFileEndsTheProgramUnsaved) {
  {
    auto form = CreateMainWindow();
    ASSERT_TRUE(form);
    form->close();
  }
  ASSERT_TRUE(fs::exists(settingsFile()));
  {
    std::fstream f(settingsFile(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x5A');
  }
  ResetHeadlessUi();
  auto form = CreateMainWindow();
  EXPECT_FALSE(form);
  ASSERT_EQ(Headless().plainMessages.size(), 1u);
  EXPECT_EQ(Headless().plainMessages[0], "Please Restart!");
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(ProgramFolder, MessageWithoutModalReturnsAtOnce) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ShowMessageForm("Caption", "Nothing found", false);  // a modal window would block here
  InstallShellSide(nullptr);
  TForm6* box = Form6;
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->parentWidget(), form.get()) << "the message window belongs to the main window";
  EXPECT_EQ(box->Label1->text(), "Nothing found");
  EXPECT_EQ(box->windowTitle(), "Caption");
  box->close();
  form->close();
}

TEST_F(ProgramFolder, StartedProgramHasEveryRequiredPortInstalled) {
  InstallShellSide(nullptr);
  InstallPassView(nullptr);
  InstallTableSide(nullptr);
  ASSERT_EQ(PortsLeftHeadless(), (std::vector<std::string>{"ShellSide", "PassView", "TableSide"}))
      << "the check misses a headless port";
  // Wired and started as main() does it.
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  EXPECT_EQ(PortsLeftHeadless(), std::vector<std::string>{});
  EXPECT_TRUE(dynamic_cast<QtShellSide*>(&ShellPort())) << "the shell's port is not the GUI's";
  EXPECT_TRUE(dynamic_cast<AddressTableSide*>(&TablePort())) << "the table's port is not the table's";
  form->close();
}

// SaveConfig takes back what the live forms hold: the main window's size and
// the three font objects.
TEST_F(ProgramFolder, ClosingTakesBackTheWindowSizeAndTheFonts) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  form->resize(700, 500);
  TableFontObject.font.setPointSize(17);
  FaceFontObject.font.setBold(true);
  EditFontObject.color = 0x00123456;
  form->close();
  ASSERT_TRUE(fs::exists(settingsFile()));
  TSettings saved{};
  std::ifstream(settingsFile(), std::ios::binary).read(reinterpret_cast<char*>(&saved), sizeof saved);
  EXPECT_EQ(saved.MainWidth, 700);
  EXPECT_EQ(saved.MainHeight, 500);
  EXPECT_EQ(saved.TableFont.Size, 17);
  EXPECT_NE(saved.FaceFont.Style & 1, 0) << "bold";
  EXPECT_EQ(saved.EditFont.Color, 0x00123456u);
}

// True once the process has a handler for SIGTERM: its event loop is about to run.
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGTERM - 1)) & 1;
    }
  }
  return false;
}

TEST_F(ProgramFolder, ProgramBinaryEndsCleanlyOnTermAndSavesSettings) {
  const char* exe = std::getenv("KORVANTA_PROGRAM");
  ASSERT_TRUE(exe && *exe);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(exe, exe, static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!CatchesSigterm(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "program died by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(dir / "korvanta.cfg"));
}

// Runs the built program with the environment given (nothing else of the
// test's own) and returns its exit status and what it wrote to stderr.
struct ProgramRun {
  int exitCode = -1;
  bool exited = false;
  std::string err;
};

ProgramRun RunProgramWith(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
  ProgramRun run;
  const char* exe = std::getenv("KORVANTA_PROGRAM");
  if (!exe || !*exe) return run;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 2);
    close(pipeFd[0]);
    close(pipeFd[1]);
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(exe, argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFd[1]);
  if (pid < 0) {
    close(pipeFd[0]);
    return run;
  }
  // A program that did start (the fault) is ended after a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char buf[4096];
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<std::size_t>(n));
  close(pipeFd[0]);
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(ProgramFolder, WithoutADisplayTheProgramSaysSoInOneLineAndFails) {
  ASSERT_TRUE(std::getenv("KORVANTA_PROGRAM"));
  const std::string folderVar = "KORVANTA_PROGRAM_DIR=" + dir.string();
  std::vector<std::string> env{folderVar};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  // Here no display is named at all.
  const ProgramRun run = RunProgramWith(env);
  ASSERT_TRUE(run.exited) << "the program ended by a signal or hung";
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.err, "korvanta: no display: run it in a desktop session, or set DISPLAY\n");
  EXPECT_FALSE(fs::exists(settingsFile())) << "the program ran on without a display";
}

TEST_F(ProgramFolder, ADisplayThatDoesNotAnswerIsNamedInOneLine) {
  ASSERT_TRUE(std::getenv("KORVANTA_PROGRAM"));
  std::vector<std::string> env{"KORVANTA_PROGRAM_DIR=" + dir.string(), "DISPLAY=:947", "QT_QPA_PLATFORM=xcb"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  const ProgramRun run = RunProgramWith(env);
  ASSERT_TRUE(run.exited) << "the program ended by a signal or hung";
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("korvanta: cannot open the display \":947\"", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_FALSE(fs::exists(settingsFile())) << "the program ran on without a display";
}

TEST(NoDisplayText, OnlyWhenNoPlatformCanShowAWindow) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    std::vector<std::string> args;
    bool refused;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {}, true},
      {"", "", "", {}, true},
      {":0", nullptr, nullptr, {}, false},
      {nullptr, "wayland-0", nullptr, {}, false},
      {nullptr, nullptr, "xcb", {}, true},
      {nullptr, nullptr, "wayland", {}, true},
      {nullptr, nullptr, "wayland;xcb", {}, true},
      {nullptr, nullptr, "offscreen", {}, false},
      {nullptr, nullptr, "xcb;offscreen", {}, false},
      {nullptr, nullptr, "vnc:size=800x600", {}, false},
      {nullptr, nullptr, nullptr, {"-platform", "offscreen"}, false},
      {nullptr, nullptr, "offscreen", {"-platform", "xcb"}, true},  // the argument wins
      {nullptr, nullptr, nullptr, {"-platform"}, true},
  };
  for (const Case& c : cases) {
    const EnvReader env = [&c](const char* name) -> const char* {
      const std::string n = name;
      if (n == "DISPLAY") return c.display;
      if (n == "WAYLAND_DISPLAY") return c.wayland;
      if (n == "QT_QPA_PLATFORM") return c.platform;
      return nullptr;
    };
    std::vector<std::string> args{"korvanta"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string text = NoDisplayText(env, args, [](const std::string&) { return std::string(); });
    EXPECT_EQ(!text.empty(), c.refused) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-")
                                         << " " << (c.platform ? c.platform : "-");
    if (!text.empty()) EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
  }
}

// A named X display that does not answer is refused before the GUI library
// aborts with its own advice; a list that can fall back, or a Wayland
// session, is left to the library.
TEST(NoDisplayText, ADeadXDisplayIsNamed) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool refused;
  };
  const Case cases[] = {
      {":97", nullptr, nullptr, true},
      {":97", nullptr, "xcb", true},
      {":97", nullptr, "xcb:nograb", true},
      {":97", nullptr, "xcb;offscreen", false},
      {":97", nullptr, "wayland;xcb", false},
      {":97", "wayland-0", "wayland", false},
      {":0", nullptr, nullptr, false},  // the probe answers for it
  };
  for (const Case& c : cases) {
    const EnvReader env = [&c](const char* name) -> const char* {
      const std::string n = name;
      if (n == "DISPLAY") return c.display;
      if (n == "WAYLAND_DISPLAY") return c.wayland;
      if (n == "QT_QPA_PLATFORM") return c.platform;
      return nullptr;
    };
    const DisplayProbe probe = [](const std::string& name) {
      return name == ":97" ? std::string("no X server answers there") : std::string();
    };
    const std::string text = NoDisplayText(env, {"korvanta"}, probe);
    EXPECT_EQ(!text.empty(), c.refused) << c.display << " " << (c.platform ? c.platform : "-");
    if (!text.empty()) {
      EXPECT_NE(text.find("\":97\""), std::string::npos) << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    }
  }
  // The real probe: no server listens on this display.
  EXPECT_FALSE(X11DisplayUnreachable(":947").empty());
}

}  // namespace

