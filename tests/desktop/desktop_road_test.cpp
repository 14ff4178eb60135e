// A user's road on a desktop with a window manager: the real program and
// the project's small windowed game, driven only through the X server. The
// game's values are read from its window title and its standard output,
// never from the program. Each step screenshots into the test's folder.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/desktop_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace desktoptest;

inline constexpr const char kGameTitle[] = "^Hero game: ";
// Type ids as the result files store them.
inline constexpr std::uint8_t kInteger8Id = 5;
inline constexpr std::uint8_t kFloat4Id = 6;
inline constexpr std::uint8_t kTextId = 10;

class DesktopRoad : public DesktopTest {
 protected:
  // The game under a file name of this test's own: the program finds the
  // process of a loaded table by its name, and other tests may run the game
  // at the same time.
  void StartGame() {
    const fs::path copy = gameFolder.path() / ("hero_game_" + std::to_string(::getpid()));
    fs::copy_file(EnvPath("KORVANTA_GAME"), copy);
    gameFile = copy.filename().string();
    gamePid = desk.Spawn({copy.string()}, {}, shots + "game.out");
    ASSERT_GT(gamePid, 0) << "the game could not be started";
    game = desk.WaitWindow(kGameTitle, kStepWaitMs, gamePid);
    ASSERT_NE(game, 0u) << "the game's window did not come up";
  }

  // The game's values as its title shows them ("points 3187 health ...").
  std::map<std::string, std::string> GameValues() {
    std::map<std::string, std::string> values;
    std::istringstream in(desk.Title(game).substr(std::strlen("Hero game: ")));
    for (std::string key, value; in >> key >> value;) values[key] = value;
    return values;
  }
  int GamePoints() { return std::atoi(GameValues()["points"].c_str()); }
  // Waits a while for the game to show the points; the points shown last.
  int WaitGamePoints(int want) {
    int shown = GamePoints();
    for (const auto until = Until(); shown != want && std::chrono::steady_clock::now() < until;) {
      SleepMs(50);
      shown = GamePoints();
    }
    return shown;
  }

  // The place of a value as the game last said it on its standard output.
  std::uint64_t GamePlace(const std::string& name) {
    std::ifstream in(shots + "game.out");
    std::uint64_t place = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("places:", 0) != 0) continue;
      const std::size_t at = line.find(" " + name + " 0x");
      if (at != std::string::npos) place = std::strtoull(line.c_str() + at + name.size() + 2, nullptr, 16);
    }
    return place;
  }

  // Where the game's program file is mapped first: the base of the places
  // the program names relative to the game's module.
  std::uint64_t GameStart() {
    std::ifstream maps("/proc/" + std::to_string(gamePid) + "/maps");
    for (std::string line; std::getline(maps, line);)
      if (line.find(gameFile) != std::string::npos) return std::strtoull(line.c_str(), nullptr, 16);
    return 0;
  }

  // The hero moved to a new block: waits until the game says the new places.
  void MoveHero() {
    const std::uint64_t before = GamePlace("points");
    ASSERT_TRUE(desk.Activate(game)) << "the game's window could not be activated";
    desk.Key("m");
    for (const auto until = Until(); GamePlace("points") == before && std::chrono::steady_clock::now() < until;)
      SleepMs(50);
    ASSERT_NE(GamePlace("points"), before) << "the game did not move the hero";
  }

  // A key pressed in the game's window (or another copy's); waits until its
  // title changed.
  void GameKey(const std::string& key) { GameKeyIn(game, key); }
  void GameKeyIn(unsigned long window, const std::string& key) {
    const std::string before = desk.Title(window);
    ASSERT_TRUE(desk.Activate(window)) << "the game's window could not be activated";
    desk.Key(key);
    for (const auto until = Until(); desk.Title(window) == before && std::chrono::steady_clock::now() < until;)
      SleepMs(50);
    ASSERT_NE(desk.Title(window), before) << "the game did not take the key " << key;
  }

  // The points the game said on its standard output, a status line for each
  // change, in order: a change undone before the next look at the title
  // is still there.
  std::vector<int> PointsSaid() {
    std::ifstream in(shots + "game.out");
    std::vector<int> said;
    const std::string head = "Hero game: points ";
    for (std::string line; std::getline(in, line);)
      if (line.rfind(head, 0) == 0) said.push_back(std::atoi(line.c_str() + head.size()));
    return said;
  }
  // Waits until the game says points that `fits` after its first `from`
  // status lines; `from` then counts the lines up to that one.
  template <class Fits>
  bool WaitPointsSaid(std::size_t& from, Fits fits) {
    for (const auto until = Until();;) {
      const std::vector<int> said = PointsSaid();
      for (std::size_t i = from; i < said.size(); ++i)
        if (fits(said[i])) {
          from = i + 1;
          return true;
        }
      if (std::chrono::steady_clock::now() >= until) return false;
      SleepMs(50);
    }
  }

  // Two turns of the program's refresh, seen in entry 0's value cell: a key
  // in the game's window changes the value the entry names, and the cell
  // shows the new value once the refresh has read it, which it does while
  // the program's window is in front; twice, so that a whole refresh
  // interval (longer than the freeze interval) lies between the first key
  // and the second look. Each look is taken with the program's window
  // active, as it looks otherwise when it is not.
  void RefreshTurns(DesktopProgram& program, unsigned long window) {
    for (int turn = 0; turn < 2; ++turn) {
      ASSERT_TRUE(desk.Activate(program.MainWindow()));
      const std::string before = program.EntryValueLook(0);
      ASSERT_NO_FATAL_FAILURE(GameKeyIn(window, "h"));
      ASSERT_TRUE(desk.Activate(program.MainWindow()));
      ASSERT_NE(program.WaitEntryValueLook(0, before), before) << "the entry's value cell did not follow the game";
    }
  }

  // Searches the game's points, then changes them in the game and filters
  // until one result is left (at least once), with a screenshot of each
  // step where shot is given. found: the last step's results.
  void NarrowToThePoints(DesktopProgram& program, std::uint16_t& step, std::vector<std::uint64_t>& found,
                         const std::function<void(const std::string&)>& shot = nullptr) {
    ASSERT_NO_FATAL_FAILURE(PassFromDialog(program, Command::Search, std::to_string(GamePoints())));
    step = 1;
    found = WaitStep(program, step);
    if (shot) shot("02_search_points");
    ASSERT_FALSE(found.empty()) << "the search found nothing";
    for (int round = 0; round < 6 && (round == 0 || found.size() > 1); ++round) {
      ASSERT_NO_FATAL_FAILURE(GameKey(round % 2 ? "h" : "d"));
      desk.Activate(program.MainWindow());
      ASSERT_NO_FATAL_FAILURE(PassFromDialog(program, Command::Filter, std::to_string(GamePoints())));
      found = WaitStep(program, ++step);
      if (shot) shot("02_filter_" + std::to_string(step));
    }
  }

  // The deadline of a step that waits for the game.
  static std::chrono::steady_clock::time_point Until() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
  }

  testsupport::TempDir gameFolder{"desktop-game"};
  pid_t gamePid = -1;
  std::string gameFile;
  unsigned long game = 0;
};

TEST_P(DesktopRoad, SearchFilterSetFreezeSaveAndLoadTheGamesPoints) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  DesktopProgram program(desk);
  ASSERT_TRUE(program.Start({ThreadsOption()}, shots + "program.log"));

  SCOPED_TRACE("step 1: pick the game in the process box");
  program.PickProcess("Hero game");
  Shot("01_game_picked");

  SCOPED_TRACE("step 2: search the points, change them in the game, filter until one result is left");
  std::uint16_t step = 1;
  std::vector<std::uint64_t> found;
  // At least once: the filter follows the value the game changed.
  ASSERT_NO_FATAL_FAILURE(NarrowToThePoints(program, step, found, [&](const std::string& n) { Shot(n); }));
  ASSERT_EQ(found.size(), 1u) << "the filters did not narrow the results to one";
  ASSERT_EQ(found[0], GamePlace("points")) << "the one result is not the game's points";

  SCOPED_TRACE("step 3: add the result to the table, set a new value there, see the game show it");
  program.DoubleClickFirstResult();
  Shot("03_entry_added");
  program.DoubleClickFirstEntryValue();
  desk.Type("50000");
  desk.Key("Return");
  EXPECT_EQ(WaitGamePoints(50000), 50000) << "the game does not show the value set in the table";
  Shot("03_value_set");

  SCOPED_TRACE("step 4: freeze the entry; the game's damage does not change the value; unfreeze");
  // The box shows the mark before the game's damage comes.
  // Each damage is seen in the game's output, then the value put back,
  // before the next one.
  const std::string frozenLook = program.ToggleFirstEntryFrozen();
  for (int i = 0; i < 3; ++i) {
    std::size_t said = PointsSaid().size();
    ASSERT_TRUE(desk.Activate(game));
    desk.Key("d");
    ASSERT_TRUE(WaitPointsSaid(said, [](int p) { return p != 50000; })) << "the game did not take the damage " << i;
    ASSERT_TRUE(WaitPointsSaid(said, [](int p) { return p == 50000; })) << "the frozen value did not hold";
  }
  EXPECT_EQ(WaitGamePoints(50000), 50000) << "the frozen value did not hold";
  Shot("04_frozen_after_damage");
  // Unfrozen, the damage stays over two turns of the program's refresh (each
  // seen in the entry's value cell; a gain of 5 makes them).
  EXPECT_NE(program.ToggleFirstEntryFrozen(), frozenLook);
  ASSERT_NO_FATAL_FAILURE(GameKey("d"));
  ASSERT_NO_FATAL_FAILURE(RefreshTurns(program, game));
  EXPECT_EQ(GamePoints(), 50000 - 7 + 2 * 5) << "the value stays frozen after unfreezing";
  Shot("04_unfrozen_after_damage");

  SCOPED_TRACE("step 5: search the health and the name through the type list's items, chosen by their words");
  // Each item finds a value of the type its words name, at the game's place.
  struct TypedSearch {
    const char* words;
    const char* value;
    const char* place;
    std::uint8_t type;  // the type id the result must carry
  };
  const TypedSearch typed[] = {
      {"Float 4 and 8 bytes", "87.25", "health", kFloat4Id},
      {"Text", "Aldebaran", "name", kTextId},
  };
  for (const TypedSearch& t : typed) {
    SCOPED_TRACE(t.words);
    const fs::file_time_type before = StepTime(program, 1);
    ASSERT_NO_FATAL_FAILURE(PassFromDialog(program, Command::Search, t.value, {{DialogRow::Type, t.words}}));
    const std::vector<std::uint64_t> hits = WaitStep(program, 1, before);
    Shot(std::string("05_search_") + t.place);
    const std::vector<std::uint8_t> types = StepTypes(program.WorkFolder(), 1);
    const auto at = std::find(hits.begin(), hits.end(), GamePlace(t.place));
    ASSERT_NE(at, hits.end()) << "the search did not find the game's " << t.place << " (" << hits.size() << " results)";
    ASSERT_EQ(types.size(), hits.size()) << "a type for each result";
    EXPECT_EQ(types[at - hits.begin()], t.type) << "the " << t.place << " was found as another type";
  }

  SCOPED_TRACE("step 6: closing the window with the table unsaved asks; the question's close box keeps all");
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  ASSERT_TRUE(desk.Close(program.MainWindow()));  // the window manager's close
  const unsigned long question = desk.WaitWindow("^Save table$", kStepWaitMs, program.Pid());
  ASSERT_NE(question, 0u) << "no question about the unsaved table";
  Shot("06_exit_question");
  // The close button at the right end of the question's title bar (the
  // window manager's frame lies above the client area).
  const testsupport::WindowGeometry q = desk.WaitPlaced(question);
  desk.Click(q.x + q.width - 10, q.y - 10);
  ASSERT_TRUE(desk.WaitNoWindow("^Save table$", kStepWaitMs, program.Pid())) << "the question's close box did not close it";
  Shot("06_question_closed");
  ASSERT_TRUE(desk.Running(program.Pid())) << "the program ended with its table unsaved";
  ASSERT_EQ(desk.FindWindows(kMainTitle, program.Pid()).size(), 1u) << "the main window is gone";
  // The program goes on after the question: the Save command below opens its
  // dialog, the save writes the entry, and the load after the restart finds
  // it live.

  SCOPED_TRACE("step 6: save the table, end the program, start it again, load the table: the entry is live");
  program.ClickCommand(Command::Save);
  const unsigned long saveAs = desk.WaitWindow("^Save As$", kStepWaitMs, program.Pid());
  ASSERT_NE(saveAs, 0u) << "no file dialog for saving the table";
  ASSERT_TRUE(desk.Activate(saveAs));
  program.ReplaceFocusedText("hero");
  desk.Key("Return");
  const fs::path table = program.Folder() / "Tables" / "hero.kvq";
  for (const auto until = Until(); !fs::exists(table) && std::chrono::steady_clock::now() < until;) SleepMs(50);
  ASSERT_TRUE(fs::exists(table)) << "the table was not saved as " << table;
  Shot("06_table_saved");
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  ASSERT_TRUE(desk.Close(program.MainWindow()));  // the window manager's close
  // A saved table leaves nothing to ask at the exit.
  ASSERT_NE(desk.Wait(program.Pid(), kStepWaitMs), -1) << "the program did not end when its window was closed";
  Shot("06_program_ended");

  ASSERT_TRUE(program.Start({ThreadsOption()}, shots + "program2.log"));
  program.ClickCommand(Command::Load);
  const unsigned long open = desk.WaitWindow("^Open$", kStepWaitMs, program.Pid());
  ASSERT_NE(open, 0u) << "no file dialog for loading the table";
  ASSERT_TRUE(desk.Activate(open));
  program.ReplaceFocusedText("hero.kvq");
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitNoWindow("^Open$", kStepWaitMs, program.Pid())) << "the file dialog did not close";
  // The file box's completion list outlives the dialog and takes the next
  // click: a click on a free place closes it. Then the table shows the
  // loaded entry.
  program.ClickStatusLine();
  Shot("06_list_closed");
  for (const auto until = Until(); !desk.Popups(program.Pid()).empty() && std::chrono::steady_clock::now() < until;)
    SleepMs(50);
  ASSERT_TRUE(desk.Popups(program.Pid()).empty()) << "a list of the program stayed open";
  // The loaded entry's row looks otherwise than the empty row below it,
  // looked at once the program has painted what the dialog's close showed:
  // until then the screen may keep the dialog's pixels there, which differ
  // from row to row.
  std::string entryLook, emptyLook;
  for (const auto until = Until();; SleepMs(50)) {
    ASSERT_TRUE(desk.Settled(program.MainWindow())) << "the program did not answer; " << program.WindowsState();
    entryLook = program.EntryValueLook(0);
    emptyLook = program.EntryValueLook(1);
    if (entryLook != emptyLook || std::chrono::steady_clock::now() >= until) break;
  }
  ASSERT_NE(entryLook, emptyLook) << "the table did not show the loaded entry; " << program.WindowsState();
  Shot("06_table_loaded");
  // This start gives the window the size the first one left; the chains'
  // result list below grows into the table's side, and the user widens the
  // window to see the whole table beside it (the command buttons on the
  // left stay where they were).
  {
    constexpr int kWidened = 980;
    const testsupport::WindowGeometry before = desk.Geometry(program.MainWindow());
    desk.Xdo({"windowsize", std::to_string(program.MainWindow()), std::to_string(kWidened),
              std::to_string(before.height)});
    for (const auto until = Until();
         desk.Geometry(program.MainWindow()).width != kWidened && std::chrono::steady_clock::now() < until;)
      SleepMs(50);
    ASSERT_EQ(desk.Geometry(program.MainWindow()).width, kWidened) << "the window was not widened";
  }
  // The loaded entry reaches the running game: a value set there shows in it.
  program.DoubleClickFirstEntryValue();
  desk.Type("60000");
  desk.Key("Return");
  EXPECT_EQ(WaitGamePoints(60000), 60000) << "the loaded entry does not reach the game";
  Shot("06_loaded_entry_set");

  SCOPED_TRACE("step 7: move the hero, search the pointers to the points, add the chain, move again");
  ASSERT_NO_FATAL_FAILURE(MoveHero());
  const std::uint64_t points = GamePlace("points");
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  const fs::file_time_type pointersBefore = StepTime(program, 1);
  char target[32];
  std::snprintf(target, sizeof target, "%llXh", static_cast<unsigned long long>(points));
  ASSERT_NO_FATAL_FAILURE(PassFromDialog(
      program, Command::Search, target,
      {{DialogRow::Type, "Integer 1, 2 and 4 bytes"}, {DialogRow::Mode, "Pointer to pointer"}}));
  const std::vector<std::uint64_t> bases = WaitStep(program, 1, pointersBefore);
  Shot("07_pointers_found");
  // The game's own chain: its global, then the world's hero, then the points.
  const std::vector<std::vector<std::uint16_t>> chains = StepChains(program.WorkFolder(), 1);
  ASSERT_EQ(chains.size(), bases.size()) << "a chain for each base";
  std::size_t row = bases.size();
  for (std::size_t i = 0; i < bases.size() && row == bases.size(); ++i)
    if ((bases[i] == GamePlace("world") || bases[i] == GamePlace("world") - GameStart()) &&
        chains[i] == std::vector<std::uint16_t>{16, 8})
      row = i;
  ASSERT_LT(row, bases.size()) << "the game's chain is not among the " << bases.size() << " chains found";
  // The chain's row chosen with the keys from the first row; Return puts the
  // selected results into the table.
  const std::string noChainEntry = program.EntryValueLook(1);
  program.ClickFirstResult();
  if (row > 0) desk.Xdo({"key", "--delay", "10", "--repeat", std::to_string(row), "Down"});
  desk.Key("Return");
  ASSERT_NE(program.WaitEntryValueLook(1, noChainEntry), noChainEntry) << "the chain did not reach the table";
  Shot("07_chain_added");
  ASSERT_NO_FATAL_FAILURE(MoveHero());
  ASSERT_NE(GamePlace("points"), points) << "the hero did not move";
  ASSERT_NE(GamePlace("points"), found[0]) << "the hero is back where the first entry points";
  // The chain reaches the points at their new place: a value set there shows
  // in the game. The grid of chains is wider, and the table beside it moved.
  program.DoubleClickEntryValue(1);
  desk.Type("70000");
  desk.Key("Return");
  EXPECT_EQ(WaitGamePoints(70000), 70000) << "the chain entry does not reach the moved points";
  Shot("07_chain_entry_set");

  SCOPED_TRACE("step 8: snapshot, raise the gold, an increased pass, narrow to the gold");
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  // The snapshot of a value not known: step 1 holds the memory as it was.
  fs::file_time_type before = StepTime(program, 1);
  ASSERT_NO_FATAL_FAILURE(PassFromDialog(
      program, Command::Search, "",
      {{DialogRow::Type, "Integer 1, 2, 3, 4 and 8 bytes"}, {DialogRow::Mode, "Unknown value"}}));
  WaitStep(program, 1, before);
  Shot("08_snapshot");
  ASSERT_NO_FATAL_FAILURE(GameKey("g"));
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  ASSERT_NO_FATAL_FAILURE(PassFromDialog(program, Command::Filter, "", {{DialogRow::Value, "Increased"}}));
  std::vector<std::uint64_t> increased = WaitStep(program, 2);
  Shot("08_increased");
  const std::uint64_t gold = GamePlace("gold");
  ASSERT_NE(std::find(increased.begin(), increased.end(), gold), increased.end())
      << "the increased pass lost the gold (" << increased.size() << " results)";
  // The gold as it is now, among the increased values: only the gold's
  // 8-byte integer holds it.
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  ASSERT_NO_FATAL_FAILURE(
      PassFromDialog(program, Command::Filter, GameValues()["gold"], {{DialogRow::Mode, "Exact value"}}));
  const std::vector<std::uint64_t> narrowed = WaitStep(program, 3);
  Shot("08_narrowed_to_gold");
  ASSERT_EQ(narrowed, std::vector<std::uint64_t>{gold}) << "the filter did not narrow the results to the gold";
  const std::vector<std::uint8_t> goldTypes = StepTypes(program.WorkFolder(), 3);
  EXPECT_EQ(goldTypes, std::vector<std::uint8_t>{kInteger8Id}) << "the gold was not found as an 8-byte integer";
}

// Only a choice in the process box is a choice. The game's points frozen in
// copy A, copy B chosen (the entry pauses), A ended: the box's list opened
// and left with Escape keeps B as it was, its points untouched over the
// freeze ticks and the entry paused. Both copies run one file without
// address randomisation, so that A's entry names B's points too.
TEST_P(DesktopRoad, AListClosedWithoutAChoiceWritesNothingIntoAnotherCopy) {
  const char* const setarch = "/usr/bin/setarch";
  if (::access(setarch, X_OK) != 0) GTEST_SKIP() << "no setarch to start the game without address randomisation";
  const fs::path copy = gameFolder.path() / ("hero_game_" + std::to_string(::getpid()));
  fs::copy_file(EnvPath("KORVANTA_GAME"), copy);
  gameFile = copy.filename().string();
  const auto start = [&](const std::string& out, pid_t& pid, unsigned long& window) {
    pid = desk.Spawn({setarch, "x86_64", "-R", copy.string()}, {}, shots + out);
    ASSERT_GT(pid, 0) << "the game could not be started";
    window = desk.WaitWindow(kGameTitle, kStepWaitMs, pid);
    ASSERT_NE(window, 0u) << "the game's window did not come up";
  };
  // A is the game the helpers above read (its output is game.out).
  ASSERT_NO_FATAL_FAILURE(start("game.out", gamePid, game));
  pid_t pidB = -1;
  unsigned long gameB = 0;
  ASSERT_NO_FATAL_FAILURE(start("gameB.out", pidB, gameB));
  const auto pointsOf = [&](unsigned long window) {
    const std::string title = desk.Title(window);
    const std::size_t at = title.find("points ");
    return at == std::string::npos ? -1 : std::atoi(title.c_str() + at + 7);
  };
  // B's points differ from A's, so that the box's rows differ.
  ASSERT_NO_FATAL_FAILURE(GameKeyIn(gameB, "d"));
  int pointsB = pointsOf(gameB);
  ASSERT_NE(pointsB, GamePoints()) << "copy B did not take the key";
  DesktopProgram program(desk);
  ASSERT_TRUE(program.Start({ThreadsOption()}, shots + "program.log"));

  SCOPED_TRACE("copy A chosen, its points found, set and frozen");
  program.PickProcess("Hero game: points " + std::to_string(GamePoints()), gamePid);
  std::uint16_t step = 1;
  std::vector<std::uint64_t> found;
  ASSERT_NO_FATAL_FAILURE(NarrowToThePoints(program, step, found));
  ASSERT_EQ(found.size(), 1u) << "the filters did not narrow the results to one";
  ASSERT_EQ(found[0], GamePlace("points")) << "the one result is not the game's points";
  ASSERT_EQ(GamePlace("points"), [&] {
    std::ifstream in(shots + "gameB.out");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("places:", 0) == 0 && line.find(" points 0x") != std::string::npos)
        return std::strtoull(line.c_str() + line.find(" points 0x") + 10, nullptr, 16);
    return 0ull;
  }()) << "the copies keep their points at different places";
  program.DoubleClickFirstResult();
  program.DoubleClickFirstEntryValue();
  desk.Type("50000");
  desk.Key("Return");
  ASSERT_EQ(WaitGamePoints(50000), 50000) << "the game does not show the value set in the table";
  program.ToggleFirstEntryFrozen();
  Shot("close_01_frozen_in_a");

  SCOPED_TRACE("copy B chosen: the entry pauses; A ends");
  const std::string frozenLook = program.FirstEntryFrozenLook();
  program.PickProcess("Hero game: points " + std::to_string(pointsB), pidB);
  const std::string pausedLook = program.WaitFirstEntryFrozenLook(frozenLook);
  ASSERT_NE(pausedLook, frozenLook) << "the entry does not look paused in B; " << program.WindowsState();
  Shot("close_02_b_chosen");
  // The message that A's results were put away, read and closed.
  for (unsigned long w : desk.FindWindows("^Search$", program.Pid()))
    if (desk.Activate(w)) desk.Key("Return");
  ASSERT_TRUE(desk.WaitNoWindow("^Search$", kStepWaitMs, program.Pid())) << "the message stayed";
  desk.End(gamePid);
  ASSERT_FALSE(desk.Running(gamePid)) << "copy A did not end";
  // The freeze ticks and the target watch go on meanwhile: over two turns
  // of the program's refresh (B's points raised by 5 for each), B keeps its
  // own points.
  ASSERT_NO_FATAL_FAILURE(RefreshTurns(program, gameB));
  pointsB += 2 * 5;
  ASSERT_EQ(pointsOf(gameB), pointsB) << "A's frozen value was written into B after A ended";

  SCOPED_TRACE("the list opened and left with Escape: nothing changes");
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  const unsigned long list =
      desk.ClickOpen(program.MainWindow(), desk.Geometry(program.MainWindow()).width / 2, 40, program.Pid());
  ASSERT_NE(list, 0u) << "the process list did not open";
  Shot("close_03_list_open");
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitHidden(list)) << "Escape did not close the process list";
  ASSERT_NO_FATAL_FAILURE(RefreshTurns(program, gameB));
  pointsB += 2 * 5;
  ASSERT_EQ(pointsOf(gameB), pointsB) << "closing the list without a choice wrote A's frozen value into B";
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  EXPECT_EQ(program.FirstEntryFrozenLook(), pausedLook) << "the entry no longer looks paused";
  Shot("close_04_list_closed");
  desk.End(pidB);
}

INSTANTIATE_TEST_SUITE_P(Threads, DesktopRoad, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) { return "np" + std::to_string(p.param); });

}  // namespace
