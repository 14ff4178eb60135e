// The end of a session as the desktop makes it: the X server goes under the
// running program, alone or with the session's SIGTERM before or after it,
// also for a user who silenced the GUI library's warnings (the library says
// the display broke only in a warning). However it comes, the program ends by itself within a few seconds, keeps
// an unsaved table as a signal's end keeps it (named at the next start),
// saves its settings and leaves no file of its own in its work folder. The
// program folder holds the hot-key plugin, as the build lays it out: its
// connections to the display go with the display too. A search has left its
// result files in the work folder.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/settings.h"
#include "table/table_file.h"
#include "tests/desktop/desktop_program.h"
#include "tests/support/live_target.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace desktoptest;

class DesktopSessionEnd : public DesktopTest {};

// The tables a signal's end kept in the folder.
std::vector<fs::path> KeptTables(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(" (recovered ") != std::string::npos && e.path().extension() == ".kvq") kept.push_back(e.path());
  }
  return kept;
}

// What the work folder holds but its lock file, which stays for the next
// copy of the program to lock.
std::vector<std::string> WorkFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    if (e.path().filename() != ".korvanta.lock") names.push_back(e.path().filename().string());
  return names;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(DesktopSessionEnd, AnUnsavedTableIsKeptHoweverTheDisplayGoes) {
  const fs::path shipped = fs::path(EnvPath("KORVANTA_PROGRAM")).parent_path();
  if (!fs::exists(shipped / "korvanta.so")) GTEST_SKIP() << "no hot-key plugin was built (libXtst missing)";
  enum class Term { None, Before, After };
  struct Case {
    const char* name;
    Term term;
    // Environment entries of the program's own: a user who quiets the GUI
    // library's warnings silences the message that says the display broke.
    std::vector<std::string> env;
    const char* tag;
  };
  const Case cases[] = {{"the display alone", Term::None, {}, "alone"},
                        {"SIGTERM, then the display", Term::Before, {}, "term_before"},
                        {"the display, then SIGTERM", Term::After, {}, "term_after"},
                        {"the display alone, the library's warnings silenced", Term::None,
                         {"QT_LOGGING_RULES=*.warning=false"}, "quiet"}};
  bool first = true;
  // Each case on a desktop of its own; a failed one does not stop the others.
  const auto run = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    const std::string tag = c.tag;
    if (!first) {
      desk.Stop();
      const std::string why = desk.Start();
      ASSERT_TRUE(why.empty()) << why;
    }
    first = false;
    testsupport::LiveTarget target;
    ASSERT_TRUE(target.Start({"--fill", "1"})) << target.Error();
    const std::string title = "Session target " + std::to_string(target.Pid());
    ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
    DesktopProgram program(desk);
    const fs::path settings = program.Folder() / "korvanta.cfg";
    const fs::path work = program.WorkFolder();
    ASSERT_TRUE(program.Start({ThreadsOption()}, shots + tag + ".log", c.env));
    ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
    program.PickProcess(title, target.Pid());
    PassFromDialog(program, Command::Search, std::to_string(target.Number("fill.value")));
    ASSERT_FALSE(WaitStep(program, 1).empty()) << "the search found nothing";
    ASSERT_TRUE(program.ActivateMain());

    // Three entries, each made by Insert on the table and OK in the address
    // dialog it opens on the new entry; none saved.
    const testsupport::WindowGeometry g = desk.Geometry(program.MainWindow());
    for (int entry = 0; entry < 3; ++entry) {
      const std::string before = program.EntryValueLook(entry);
      ASSERT_TRUE(program.ActivateMain());
      desk.ClickIn(program.MainWindow(), g.width * 3 / 4, g.height / 2);
      desk.Key("Insert");
      const unsigned long dialog = desk.WaitWindow("^Address$", kStepWaitMs, program.Pid());
      ASSERT_NE(dialog, 0u) << "the address dialog did not open for entry " << entry;
      ASSERT_TRUE(desk.Activate(dialog));
      desk.Key("Return");
      ASSERT_TRUE(desk.WaitHidden(dialog)) << "the address dialog stayed open";
      ASSERT_NE(program.WaitEntryValueLook(entry, before), before) << "entry " << entry << " was not made";
    }
    ASSERT_TRUE(desk.Settled(program.MainWindow()));
    // The window made narrower: the settings saved at the end keep the width.
    const std::string id = std::to_string(program.MainWindow());
    desk.Xdo({"windowsize", id, std::to_string(g.width - 40), std::to_string(g.height)});
    int width = g.width;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
         width == g.width && std::chrono::steady_clock::now() < until; SleepMs(50))
      width = desk.Geometry(program.MainWindow()).width;
    ASSERT_NE(width, g.width) << "the main window kept its width";
    ASSERT_TRUE(desk.Settled(program.MainWindow()));
    Shot(tag + "_01_unsaved_table");
    ASSERT_FALSE(WorkFiles(work).empty()) << "the running program has nothing in its work folder";

    const pid_t pid = program.Pid();
    const auto ending = std::chrono::steady_clock::now();
    if (c.term == Term::Before) ::kill(pid, SIGTERM);
    desk.EndServer();
    if (c.term == Term::After) ::kill(pid, SIGTERM);
    const int status = desk.Wait(pid, 10000);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ending).count();
    std::fprintf(stderr, "%s: the program ended %lld ms after the end began\n", c.name, static_cast<long long>(took));
    if (status == -1) std::fprintf(stderr, "%s: the program still runs\n", c.name);
    ASSERT_NE(status, -1) << "the program did not end within 10 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ", signal "
        << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);

    // The table as it was, in the tables folder (it has no file of its own).
    const std::vector<fs::path> kept = KeptTables(program.Folder() / "Tables");
    ASSERT_EQ(kept.size(), 1u) << "no table was kept";
    TTableFileData data;
    ASSERT_EQ(ReadTableText(FileText(kept[0]), data), TTableReadResult::Ok);
    EXPECT_EQ(data.Entries.size(), 3u);
    // The settings of the session, its width among them.
    TSettings saved{};
    ASSERT_EQ(fs::file_size(settings), sizeof saved) << "no settings were saved";
    std::ifstream(settings, std::ios::binary).read(reinterpret_cast<char*>(&saved), sizeof saved);
    EXPECT_EQ(saved.MainWidth, width) << "the settings are not those of the session's end";
    EXPECT_TRUE(WorkFiles(work).empty()) << "left in the work folder: " << testing::PrintToString(WorkFiles(work));

    // The next start, on a new desktop, names the kept table; the note goes
    // once its message was seen.
    const fs::path note = program.Folder() / "korvanta.recovered";
    EXPECT_EQ(FileText(note), kept[0].string());
    desk.Stop();
    const std::string why = desk.Start();
    ASSERT_TRUE(why.empty()) << why;
    // The message comes at the first activation, before the main window
    // shows, under the program's title: the window the start waited for.
    ASSERT_TRUE(program.Start({}, shots + tag + "_next.log", c.env));
    const unsigned long message = program.MainWindow();
    desk.WaitPlaced(message);
    Shot(tag + "_02_next_start");
    ASSERT_TRUE(desk.Activate(message));
    desk.Key("Return");
    bool gone = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
         !(gone = !fs::exists(note)) && std::chrono::steady_clock::now() < until;)
      SleepMs(50);
    EXPECT_TRUE(gone) << "the message about the kept table was not seen";
  };
  for (const Case& c : cases) run(c);
}

INSTANTIATE_TEST_SUITE_P(Threads, DesktopSessionEnd, ::testing::Values(1),
                         [](const ::testing::TestParamInfo<int>& i) { return "np" + std::to_string(i.param); });

}  // namespace
