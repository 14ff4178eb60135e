// The real program: its main window comes up, and closing it writes the
// settings file; a damaged settings file ends the program before any window.
#include <signal.h>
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
#include "shell/message_form.h"
#include "shell/qt_shell_side.h"
#include "shell/take_back.h"
#include "table/table_side.h"
#include "shell/startup.h"
#include "tests/shell/shown_main_window.h"
#include "tests/shell/program_folder_env.h"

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
  EXPECT_EQ(form->windowTitle(), "Kor*va*nta");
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

}  // namespace

