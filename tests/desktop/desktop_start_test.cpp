// A start that cannot show its texts, as a user meets it: the language file
// is missing, the program says so in a box, and once the box is closed (or
// a signal ends it there) it ends with a failure status and has written
// nothing into its folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "core/settings.h"
#include "tests/desktop/desktop_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace desktoptest;

// Every file under a folder with its bytes.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    if (!e.is_regular_file()) {
      out[rel] = "<folder or other>";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

class DesktopStart : public OwnDesktop<> {
 protected:
};

TEST_F(DesktopStart, AStartWithoutItsLanguageFileWritesNothingAndFails) {
  struct Case {
    const char* name;
    bool settingsBefore;  // a settings file of an earlier session is there
    bool bySignal;        // ended by SIGTERM while the box shows
  };
  const Case cases[] = {{"first start", false, false},
                        {"a later start", true, false},
                        {"a later start ended by a signal", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir folder{"desktop-start"};
    FillProgramFolder(folder.path());
    if (c.settingsBefore) {
      // An earlier session's file: it must come out byte for byte the same.
      SetDefaultOptions();
      Settings.MainWidth = 777;
      Settings.Checksum = ConfigChecksum();
      std::ofstream(folder.path() / "korvanta.cfg", std::ios::binary)
          .write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
    }
    fs::remove(folder.path() / "Plugin" / "english.lng");
    const std::map<std::string, std::string> before = FolderContents(folder.path());

    const pid_t pid = desk.Spawn({EnvPath("KORVANTA_PROGRAM")}, {"KORVANTA_PROGRAM_DIR=" + folder.path().string()},
                                 shots + "missing-plugin.log");
    ASSERT_GT(pid, 0);
    // The box names the file; Return closes it (it has the focus).
    // The box comes before the main window shows, under the program's name.
    const unsigned long box = desk.WaitWindow("^Korvanta$", kStepWaitMs, pid);
    ASSERT_NE(box, 0u) << "no message came up";
    desk.WaitPlaced(box);
    desk.Screenshot(shots + "missing-plugin.png");
    int status = -1;
    if (c.bySignal) {
      ::kill(pid, SIGTERM);
      status = desk.Wait(pid, kStepWaitMs);
    }
    // Return reaches the box once it is active; the program ends then.
    if (status == -1 && desk.Activate(box)) {
      desk.Key("Return");
      status = desk.Wait(pid, kStepWaitMs);
    }
    if (status == -1) desk.End(pid);
    ASSERT_NE(status, -1) << "the program did not end after its message";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_NE(WEXITSTATUS(status), 0) << "a start that failed ended as a success";
    EXPECT_EQ(FolderContents(folder.path()), before) << "the start changed files although it said it did not";
  }
}

// The X server going away (a session's end) ends the program through its
// own connection: an exit, never a crash, with or without the session's
// signal arriving at the same time. The hot-key plugin's connections see the
// loss too, on a thread of their own.
TEST_F(DesktopStart, TheProgramEndsWithoutACrashWhenItsDisplayGoes) {
  for (const bool signalToo : {false, true}) {
    SCOPED_TRACE(signalToo ? "with SIGTERM" : "the display alone");
    if (signalToo) {
      desk.Stop();
      const std::string why = desk.Start();
      ASSERT_TRUE(why.empty()) << why;
    }
    DesktopProgram program(desk);
    ASSERT_TRUE(program.Start({}, shots + (signalToo ? "program2.log" : "program.log")));
    desk.EndServer();
    if (signalToo) ::kill(program.Pid(), SIGTERM);
    const int status = desk.Wait(program.Pid(), kStepWaitMs);
    ASSERT_NE(status, -1) << "the program did not end when its display went";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
}

// A hot-key plugin the program refuses (others could change it) is said at
// the start, in front of the main window it concerns: the main window comes
// back where the last session left it, and the window manager maps it only
// after the message was shown. The message is centred on it and the window
// manager stacks it above it.
TEST_F(DesktopStart, ARefusedHotKeyPluginIsSaidInFrontOfTheMainWindow) {
  const fs::path shipped = fs::path(EnvPath("KORVANTA_PROGRAM")).parent_path();
  if (!fs::exists(shipped / "korvanta.so")) GTEST_SKIP() << "no hot-key plugin was built (libXtst missing)";
  DesktopProgram program(desk);
  // An earlier session's settings: the main window near the screen's top left.
  SetDefaultOptions();
  Settings.MainPlace[0] = 40;
  Settings.MainPlace[1] = 40;
  Settings.Checksum = ConfigChecksum();
  std::ofstream(program.Folder() / "korvanta.cfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
  fs::permissions(program.Folder() / "korvanta.so", fs::perms::group_write, fs::perm_options::add);
  ASSERT_TRUE(program.Start({}, shots + "program.log"));
  const unsigned long message = desk.WaitWindow("^Hotkeys$", kStepWaitMs, program.Pid());
  ASSERT_NE(message, 0u) << "the refused plugin was not said";
  desk.WaitPlaced(message);
  ASSERT_TRUE(desk.Settled(program.MainWindow()));
  ASSERT_TRUE(desk.Settled(message));
  Shot("01_refused_plugin");
  const testsupport::WindowGeometry main = desk.FrameGeometry(program.MainWindow());
  const testsupport::WindowGeometry said = desk.FrameGeometry(message);
  EXPECT_NEAR(said.CenterX(), main.CenterX(), 24) << "the message is not centred on the main window";
  EXPECT_NEAR(said.CenterY(), main.CenterY(), 24) << "the message is not centred on the main window";
  // (Within a title bar: the message is placed before its own frame is known.)
  EXPECT_TRUE(desk.StackedAbove(message, program.MainWindow())) << "the message is behind the main window";
}

// A start with two things to say says both: the last session's table kept
// at the system's end (a message that waits for its OK before the main
// window shows) and a hot-key plugin it refuses (said once the main window
// is mapped). The second comes once the first is answered, in front of the
// main window.
TEST_F(DesktopStart, AKeptTableAndARefusedHotKeyPluginAreBothSaid) {
  const fs::path shipped = fs::path(EnvPath("KORVANTA_PROGRAM")).parent_path();
  if (!fs::exists(shipped / "korvanta.so")) GTEST_SKIP() << "no hot-key plugin was built (libXtst missing)";
  DesktopProgram program(desk);
  SetDefaultOptions();
  Settings.Checksum = ConfigChecksum();
  std::ofstream(program.Folder() / "korvanta.cfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
  // The last session's end kept its table and left the note for this start.
  const fs::path kept = program.Folder() / "Tables" / "game (recovered 2026-01-02 03-04-05).kvq";
  std::ofstream(kept) << "kept\n";
  const fs::path note = program.Folder() / "korvanta.recovered";
  std::ofstream(note) << kept.string();
  ASSERT_EQ(::chmod(note.c_str(), 0600), 0);
  fs::permissions(program.Folder() / "korvanta.so", fs::perms::group_write, fs::perm_options::add);
  // The note's message comes first, under the program's title.
  ASSERT_TRUE(program.Start({}, shots + "program.log"));
  const unsigned long message = program.MainWindow();
  desk.WaitPlaced(message);
  ASSERT_TRUE(desk.Settled(message));
  Shot("01_kept_table");
  ASSERT_TRUE(desk.Activate(message));
  desk.Key("Return");
  const unsigned long hotkeys = desk.WaitWindow("^Hotkeys$", kStepWaitMs, program.Pid());
  ASSERT_NE(hotkeys, 0u) << "the refused plugin was not said after the kept table";
  EXPECT_FALSE(fs::exists(note)) << "the note stayed: its message was not seen";
  desk.WaitPlaced(hotkeys);
  const unsigned long main = program.MainWindow();
  ASSERT_TRUE(desk.Settled(main));
  ASSERT_TRUE(desk.Settled(hotkeys));
  Shot("02_refused_plugin");
  EXPECT_TRUE(desk.StackedAbove(hotkeys, main)) << "the message is behind the main window";
}

}  // namespace
