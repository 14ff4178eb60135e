#pragma once
// The real program on a desktop of the test's own: a fresh program folder
// with the shipped data files (the English plugin among them), the program
// started on the test's X display, and the places of its controls. Controls
// are found by the window's geometry: the main window's layout puts the
// process box across the top and the command buttons in one row of equal
// buttons below it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_desktop.h"

namespace desktoptest {

namespace fs = std::filesystem;
using testsupport::kStepWaitMs;

inline std::string EnvPath(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Window titles (regular expressions read alike as basic and extended ones,
// so no parentheses, plus signs or backslashes).
inline constexpr const char kMainTitle[] = "^Korvanta [0-9.]*$";
inline constexpr const char kSearchDialogTitle[] = "^Search [(] step [0-9]* [)]";
inline constexpr const char kProgressTitle[] = "^Searching [(] step [0-9]* [)]";
inline constexpr const char kFilterDialogTitle[] = "^Filter [(] step [0-9]* [)]";
inline constexpr const char kAnyPassTitle[] = "^Search|^Filter";
// The progress window of a search or a filter.
inline constexpr const char kAnyProgressTitle[] = "^Searching [(] step|^Filtering [(] step";

// The main window's command buttons, left to right.
enum class Command { Search, Filter, Load, Save, Clear, Information, Help, About };
inline constexpr int kCommandCount = 8;

// A program folder as a new user's, laid out as the build lays out its own
// (cmake/ProgramFolder.cmake): the files shipped beside the program (the
// keyboard hook plugin when it was built, the languages, the manual), the
// folders it expects, writable by the owner only, nothing of an earlier run.
// Without the plugin the program says at its start that it cannot load it,
// a message no user sees, and a message up late takes the keys meant for
// the window under it.
inline void FillProgramFolder(const fs::path& folder) {
  const fs::path shipped = fs::path(EnvPath("KORVANTA_PROGRAM")).parent_path();
  constexpr fs::perms kOwnerOnly = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
  for (const char* sub : {"Temp", "Tables", "Data", "Save", "Plugin", "Help", "Structure"}) {
    fs::create_directories(folder / sub);
    fs::permissions(folder / sub, kOwnerOnly);
  }
  for (const char* file : {"korvanta.emul", "korvanta.so"})
    if (fs::exists(shipped / file)) fs::copy_file(shipped / file, folder / file);
  for (const char* sub : {"Plugin", "Help"})
    for (const fs::directory_entry& e : fs::directory_iterator(shipped / sub))
      if (e.is_regular_file()) fs::copy_file(e.path(), folder / sub / e.path().filename());
}

class DesktopProgram {
 public:
  explicit DesktopProgram(testsupport::XDesktop& desk) : desk_(desk) { FillProgramFolder(folder_.path()); }
  // The program ends before its folder goes: what it keeps at its end (the
  // settings, a changed table) stays in that folder and never reaches the
  // user's own folders.
  ~DesktopProgram() {
    if (pid_ > 0 && desk_.Running(pid_)) desk_.End(pid_);
  }
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Starts the program with the command-line options (and extra "NAME=value"
  // environment entries) on the desktop and waits for its main window; false
  // with a test failure when it does not come.
  bool Start(const std::vector<std::string>& options, const std::string& logFile,
             const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{EnvPath("KORVANTA_PROGRAM")};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> fullEnv{"KORVANTA_PROGRAM_DIR=" + folder_.path().string()};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    pid_ = desk_.Spawn(argv, fullEnv, logFile);
    if (pid_ <= 0) {
      ADD_FAILURE() << "the program could not be started";
      return false;
    }
    main_ = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    while (!(main_ = FramedMainWindow()) && std::chrono::steady_clock::now() < deadline) SleepMs(50);
    commandWidth_ = tableGap_ = 0;
    if (!main_) {
      ADD_FAILURE() << "the program's main window did not come up";
      return false;
    }
    if (!desk_.Activate(main_)) ADD_FAILURE() << "the window manager did not activate the main window";
    return true;
  }
  pid_t Pid() const { return pid_; }
  // The main window active as the program itself has it. The window
  // manager says a window is active before the program has read its
  // activation, and a shortcut (Alt+Enter on the table) works only after.
  bool ActivateMain() { return desk_.Activate(MainWindow()) && desk_.Settled(MainWindow()); }
  // The main window as shown now: looked up again should it have been made
  // anew (a window of the old one may stay, unframed, under its title).
  unsigned long MainWindow() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    while (main_ && !desk_.Framed(main_)) {
      if (const unsigned long again = FramedMainWindow()) main_ = again;
      else if (std::chrono::steady_clock::now() < deadline) SleepMs(50);
      else break;
    }
    return main_;
  }
  const fs::path& Folder() const { return folder_.path(); }
  std::string WorkFolder() const { return (folder_.path() / "Temp").string() + "/"; }

  // Opens the process box, picks the row that starts with the title, and
  // leaves the box. Given the pid of the process meant, the pick is checked:
  // the list finds a row by the keys typed into it and starts its search
  // anew after a pause between two keys, as for a user who stops typing.
  // On a loaded machine the keys may come with such a pause, and the first
  // row of the part typed before it is taken: with two copies of a game,
  // the other copy. Once the program has handled the keys, it holds the
  // chosen process's memory open; when that is another's, the row is
  // picked again.
  void PickProcess(const std::string& title, pid_t meant = 0) {
    for (int attempt = 1;; ++attempt) {
      PickRow(title);
      if (meant <= 0) return;
      if (!desk_.Settled(MainWindow())) {
        ADD_FAILURE() << "the program did not answer after the pick of " << title;
        return;
      }
      if (HoldsMemoryOf(meant)) return;
      std::fprintf(stderr, "the pick of \"%s\" chose another process than %d: picked again\n", title.c_str(),
                   static_cast<int>(meant));
      if (attempt == 3) {
        ADD_FAILURE() << "three picks of " << title << " did not choose process " << meant;
        return;
      }
    }
  }
  // Whether the program holds the memory of the process open, as it does
  // for its chosen target.
  bool HoldsMemoryOf(pid_t process) const {
    const std::string memory = "/proc/" + std::to_string(process) + "/mem";
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code linkError;
      if (fs::read_symlink(it->path(), linkError) == memory) return true;
    }
    return false;
  }

  // The buttons share the row evenly at the window's first width; when the
  // window grows later (the result grid widened for its texts) the six on the
  // left stay where they were and Help and About move with the right edge.
  void ClickCommand(Command c) {
    const int grown = Grown(commandWidth_);
    const int row = commandWidth_ - 2 * kMargin;
    const int i = static_cast<int>(c);
    const int fromLeft = row * (2 * i + 1) / (2 * kCommandCount);
    desk_.ClickIn(MainWindow(), kMargin + fromLeft + (i < kCommandCount - 2 ? 0 : grown), kCommandRowY);
  }

  // The first row of the result grid; a double click puts it into the table
  // as its first entry (the table was empty): returns once the entry's value
  // cell shows it.
  void DoubleClickFirstResult() {
    const std::string before = EntryValueLook(0);
    DoubleClickAt(kFirstResultX, kFirstRowY);
    EXPECT_NE(WaitEntryValueLook(0, before), before) << "the double click did not put the result into the table";
  }
  // The first table entry's value cell; a double click edits it in place.
  void DoubleClickFirstEntryValue() { DoubleClickEntryValue(0); }
  // Entry n's value cell, right of the result grid however wide it grew: a
  // double click opens its editor, and the keys typed next go to it once
  // the cell shows the editor.
  void DoubleClickEntryValue(int entry) {
    const std::string before = EntryValueLook(entry);
    DoubleClickAt(kEntryValueX + TableMoved(), kFirstEntryY + entry * kRowHeight);
    EXPECT_NE(WaitEntryValueLook(entry, before), before) << "the value cell of entry " << entry << " did not open its editor";
  }
  // The first result row, selected by a click. The keys after it reach the
  // program after the click (one connection, the window active), so they act
  // on the row selected.
  void ClickFirstResult() {
    desk_.Activate(MainWindow());
    desk_.ClickIn(MainWindow(), kFirstResultX, kFirstRowY);
  }
  // What entry n's value cell shows; the look that differs from `before`
  // once it does (a new entry's value, the editor opened), the last look
  // seen at the deadline.
  std::string EntryValueLook(int entry) {
    return desk_.Look(MainWindow(), kEntryValueX + TableMoved() - kValueLookHalf,
                      kFirstEntryY + entry * kRowHeight - 6, 2 * kValueLookHalf, 12);
  }
  std::string WaitEntryValueLook(int entry, const std::string& before) {
    return desk_.WaitLook(MainWindow(), kEntryValueX + TableMoved() - kValueLookHalf,
                          kFirstEntryY + entry * kRowHeight - 6, 2 * kValueLookHalf, 12, before, kStepWaitMs);
  }

  // The first table entry's frozen box.
  void ClickFirstEntryFrozen() {
    desk_.Activate(MainWindow());
    desk_.ClickIn(MainWindow(), kEntryFrozenX + TableMoved(), kFirstEntryY);
  }
  // What the first entry's frozen box shows, around the place a click hits.
  std::string FirstEntryFrozenLook() {
    return desk_.Look(MainWindow(), kEntryFrozenX + TableMoved() - kLookHalf, kFirstEntryY - 6, 2 * kLookHalf,
                      12);
  }
  // The wait until the frozen box looks otherwise than `before`; the look
  // seen last.
  std::string WaitFirstEntryFrozenLook(const std::string& before) {
    return desk_.WaitLook(MainWindow(), kEntryFrozenX + TableMoved() - kLookHalf, kFirstEntryY - 6, 2 * kLookHalf, 12,
                          before, kStepWaitMs);
  }
  // A click on the first entry's frozen box, and the wait until the box
  // shows another look than before it (the click was taken); that look.
  std::string ToggleFirstEntryFrozen() {
    desk_.Activate(MainWindow());
    const std::string before = FirstEntryFrozenLook();
    ClickFirstEntryFrozen();
    const int x = kEntryFrozenX + TableMoved() - kLookHalf;
    const std::string after =
        desk_.WaitLook(MainWindow(), x, kFirstEntryY - 6, 2 * kLookHalf, 12, before, kStepWaitMs);
    EXPECT_NE(after, before) << "the frozen box did not change at the click";
    return after;
  }

  // A place of the main window that holds no control: its status line.
  // Where the program's windows are, for a failure that finds the main
  // window gone from the screen (seen under load while the program ran on):
  // whether it runs, each window's name, geometry, desktop and whether it is
  // viewable, the desktop shown and the active window.
  std::string WindowsState() {
    const std::string pid = std::to_string(pid_);
    std::ostringstream out;
    out << "the program " << (desk_.Running(pid_) ? "runs" : "has ended") << "; its windows:";
    std::istringstream all(desk_.Xdo({"search", "--all", "--pid", pid, "--name", ".*"}));
    std::istringstream viewable(desk_.Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", ".*"}));
    const std::set<std::string> shown{std::istream_iterator<std::string>(viewable), {}};
    const auto line = [this](const std::vector<std::string>& args) {
      std::string text = desk_.Xdo(args);
      std::replace(text.begin(), text.end(), '\n', ' ');
      return text;
    };
    for (std::string id; all >> id;) {
      out << "\n  " << id << " \"" << line({"getwindowname", id}) << "\" " << line({"getwindowgeometry", id})
          << " desktop " << line({"get_desktop_for_window", id}) << (shown.count(id) ? "" : " (not viewable)");
    }
    out << "\ndesktop shown: " << line({"get_desktop"}) << "; active window: " << line({"getactivewindow"});
    return out.str();
  }
  void ClickStatusLine() {
    const testsupport::WindowGeometry g = desk_.Geometry(MainWindow());
    desk_.ClickIn(MainWindow(), g.width / 2, g.height - 30);
  }

  // Replaces the text of the focused history box. Typing may complete the
  // text from the box's history inline (selected after the cursor): Delete
  // drops such a completion, so that what was typed is what is searched.
  void ReplaceFocusedText(const std::string& text) {
    desk_.Key("ctrl+a");
    desk_.Key("BackSpace");
    desk_.Type(text);
    desk_.Key("Delete");
  }

 private:
  // Below the menu bar: the process box, then the row of command buttons.
  static constexpr int kProcessBoxY = 40;
  static constexpr int kCommandRowY = 68;
  static constexpr int kMargin = 9;
  // With results shown, the result grid is as wide as its address and type
  // columns; the table takes the rest.
  static constexpr int kFirstResultX = 60;
  static constexpr int kFirstRowY = 118;
  static constexpr int kFirstEntryY = 113;
  static constexpr int kEntryFrozenX = 300;
  static constexpr int kLookHalf = 14;  // half the width looked at around a click
  static constexpr int kValueLookHalf = 30;  // half the width of a value cell looked at
  static constexpr int kEntryValueX = 588;
  // The table's rows.
  static constexpr int kRowHeight = 18;

  void PickRow(const std::string& title) {
    desk_.Activate(MainWindow());
    const testsupport::WindowGeometry g = desk_.Geometry(MainWindow());
    const unsigned long list = desk_.ClickOpen(MainWindow(), g.width / 2, kProcessBoxY, pid_);
    EXPECT_NE(list, 0u) << "the process list did not open";
    desk_.Type(title);
    desk_.Key("Return");
    EXPECT_TRUE(desk_.WaitHidden(list)) << "the process list did not close";
  }

  // The program's framed window under the main window's title; 0 when none.
  unsigned long FramedMainWindow() {
    for (unsigned long w : desk_.FindWindows(kMainTitle, pid_))
      if (desk_.Framed(w)) return w;
    return 0;
  }

  void DoubleClickAt(int x, int y) {
    desk_.Activate(MainWindow());
    const testsupport::WindowGeometry g = desk_.Geometry(MainWindow());
    desk_.Xdo({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y), "sleep", "0.05", "click", "--repeat",
               "2", "--delay", "80", "1"});
  }

  testsupport::XDesktop& desk_;
  testsupport::TempDir folder_{"desktop-program"};
  pid_t pid_ = -1;
  unsigned long main_ = 0;
  // The main window's width at the first click on a command (the buttons'
  // places above are those of the window's width then), and where the gap
  // before the table began at the first look at an entry.
  int commandWidth_ = 0;
  int tableGap_ = 0;
  // How much wider the main window is than at `base` (noted at the first
  // call): the buttons at its right move with its width.
  int Grown(int& base) {
    const int width = desk_.Geometry(MainWindow()).width;
    if (base == 0) base = width;
    return width - base;
  }
  // Where the gap between the result list and the table begins on the row
  // at y: the first run of three pixels of the window's own background (its
  // left margin's) right of the result list's first column; -1 when none.
  int TableGapAt(int y) {
    const std::vector<std::uint32_t> row = desk_.PixelRow(MainWindow(), 0, y, desk_.Geometry(MainWindow()).width);
    if (row.size() <= static_cast<std::size_t>(kFirstResultX) + 3) return -1;
    const std::uint32_t background = row[kMargin / 2];
    for (std::size_t x = kFirstResultX; x + 2 < row.size(); ++x)
      if (row[x] == background && row[x + 1] == background && row[x + 2] == background) return static_cast<int>(x);
    return -1;
  }
  // How far the table moved right since the first look at it (noted at the
  // first call): the result list grows for its texts (a chain's module
  // column and type) and takes its room from the table beside it. Two rows
  // are looked at, so that a light run inside a result's text cannot pass
  // for the gap.
  int TableMoved() {
    const int gap = std::max(TableGapAt(kFirstEntryY), TableGapAt(kFirstEntryY + kRowHeight));
    if (gap < 0) return 0;
    if (tableGap_ == 0) tableGap_ = gap;
    return gap - tableGap_;
  }
};

// The addresses of a step as the program stored them in its work folder.
inline std::vector<std::uint64_t> StepAddresses(const std::string& work, std::uint16_t step) {
  std::ifstream in(work + ResultFileName('a', step), std::ios::binary);
  std::vector<std::uint64_t> out;
  std::uint8_t record[AddressRecordSize];
  while (in.read(reinterpret_cast<char*>(record), AddressRecordSize)) {
    std::uint64_t a = 0;
    std::memcpy(&a, record, AddressRecordSize);
    out.push_back(a);
  }
  return out;
}

// The type ids of a step's results, in the order of its addresses (the
// type file: a two-byte header, then two bytes per result, the id first).
inline std::vector<std::uint8_t> StepTypes(const std::string& work, std::uint16_t step) {
  std::ifstream in(work + ResultFileName('t', step), std::ios::binary);
  std::vector<std::uint8_t> out;
  char record[2];
  if (!in.read(record, 2)) return out;
  while (in.read(record, 2)) out.push_back(static_cast<std::uint8_t>(record[0]));
  return out;
}

// The search dialog's rows that hold a list as their first control: the
// search kind, the value row (the comparison of a further unknown-value
// pass) and the type.
enum class DialogRow { Mode = 0, Value = 1, Type = 2 };

// The pointer chains of a step, one per result: its offsets, level 1 first
// (the chain file: levels and width as two-byte numbers, then per result its
// level and the offsets). Empty when the step holds no chains of two-byte offsets.
inline std::vector<std::vector<std::uint16_t>> StepChains(const std::string& work, std::uint16_t step) {
  std::ifstream in(work + ResultFileName('o', step), std::ios::binary);
  std::vector<std::vector<std::uint16_t>> out;
  std::uint16_t header[2];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 2) return out;
  std::vector<std::uint16_t> record(1 + header[0]);
  while (in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size() * 2)))
    out.emplace_back(record.begin() + 1, record.begin() + 1 + std::min<std::uint16_t>(record[0], header[0]));
  return out;
}

// The screen at a test's first failure, taken as the failure is reported:
// the program, a local of the test body, has ended by the time the test's
// TearDown looks, and its windows with it.
class FirstFailureShot : public ::testing::EmptyTestEventListener {
 public:
  static void Watch(testsupport::XDesktop* desk, const std::string& shots) {
    static bool installed = false;
    if (!installed) {
      ::testing::UnitTest::GetInstance()->listeners().Append(new FirstFailureShot);
      installed = true;
    }
    Current() = {desk, shots, false};
  }
  static void Forget() { Current() = {}; }

 private:
  struct Watched {
    testsupport::XDesktop* desk = nullptr;
    std::string shots;
    bool taken = false;
  };
  static Watched& Current() {
    static Watched watched;
    return watched;
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    Watched& w = Current();
    if (!result.failed() || !w.desk || w.taken) return;
    w.taken = true;
    w.desk->Screenshot(w.shots + "at_first_failure.png");
  }
};

// A test on a desktop of its own (Xvfb and openbox, of the given size),
// skipped with the reason when it cannot be had; its screenshots go to a
// folder of the test's own, named on a failure.
template <class Base = ::testing::Test>
class OwnDesktop : public Base {
 protected:
  explicit OwnDesktop(int width = 1280, int height = 1024) : width_(width), height_(height) {}
  void SetUp() override {
    const std::string why = desk.Start(width_, height_);
    if (!why.empty()) GTEST_SKIP() << why;
    shots = testsupport::ShotFolder();
    FirstFailureShot::Watch(&desk, shots);
  }
  void TearDown() override {
    FirstFailureShot::Forget();
    if (this->HasFailure()) {
      // The screen as the failure left it: a window up then often says why.
      desk.Screenshot(shots + "at_failure.png");
      std::fprintf(stderr, "the screenshots of the failed test: %s\n", shots.c_str());
    }
    desk.Stop();
  }
  void Shot(const std::string& name) { EXPECT_TRUE(desk.Screenshot(shots + name + ".png")) << name; }
  testsupport::XDesktop desk;
  std::string shots;

 private:
  int width_, height_;
};

// A test on a desktop of its own, once per thread count ("np=N").
class DesktopTest : public OwnDesktop<::testing::TestWithParam<int>> {
 protected:
  std::string ThreadsOption() const { return "np=" + std::to_string(GetParam()); }

  // A screenshot, and the windows shown then, for a failure to be read later.
  void Shot(const std::string& name) {
    EXPECT_TRUE(desk.Screenshot(shots + name + ".png")) << "no screenshot " << name;
    std::ofstream log(shots + "windows.txt", std::ios::app);
 const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log << ms << " ms " << name << ": active [" << desk.Title(desk.ActiveWindow()) << "]";
    for (unsigned long w : desk.FindWindows(".")) log << " [" << desk.Title(w) << "]";
    log << "\n";
  }

  // A list of the search dialog and the words its item starts with.
  struct ListChoice {
    DialogRow row;
    std::string words;
  };

  // Opens the search (or filter) dialog with its command button, picks the
  // lists' items, types the value (none when empty) and presses OK (Return).
  // Each list is picked as a user would: a click opens it, typing its item's
  // words finds the item, Return takes it. With no list picked the value is
  // typed as a user types it, straight away: the dialog opens on its value
  // box with the last value selected, and the keys replace it.
  void PassFromDialog(DesktopProgram& program, Command command, const std::string& value,
                      const std::vector<ListChoice>& choices = {}) {
    program.ClickCommand(command);
    const unsigned long dialog =
        desk.WaitWindow(command == Command::Search ? kSearchDialogTitle : kFilterDialogTitle, kStepWaitMs,
                        program.Pid());
    ASSERT_NE(dialog, 0u) << "the dialog did not open";
    desk.WaitPlaced(dialog);
    ASSERT_TRUE(desk.Activate(dialog));
    for (const ListChoice& c : choices) {
      const unsigned long list =
          desk.ClickOpen(dialog, kDialogListX, kDialogRowY + kDialogRowStep * static_cast<int>(c.row), program.Pid());
      ASSERT_NE(list, 0u) << "the list did not open for " << c.words;
      desk.Type(c.words);
      desk.Key("Return");
      ASSERT_TRUE(desk.WaitHidden(list)) << "the list did not close for " << c.words;
    }
    if (!choices.empty() || command == Command::Filter) Shot("dialog_" + std::to_string(++dialogShots));
    if (!value.empty()) {
      if (choices.empty()) desk.Type(value);
      else program.ReplaceFocusedText(value);
    }
    desk.Key("Return");
  }

  // Waits for a step's address file to be written whole: present, and its
  // size unchanged for a while. The addresses, or a test failure.
  // A new search writes step 1 again: `before` is the time of the file
  // written earlier (StepTime), which the new one must not keep.
  std::vector<std::uint64_t> WaitStep(DesktopProgram& program, std::uint16_t step,
                                      fs::file_time_type before = fs::file_time_type::min()) {
    const std::string file = program.WorkFolder() + ResultFileName('a', step);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::uintmax_t last = UINTMAX_MAX;
    int still = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      std::uintmax_t size = fs::file_size(file, ec);
      if (!ec && fs::last_write_time(file, ec) == before) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      if (ec) size = UINTMAX_MAX;
      still = !ec && size == last ? still + 1 : 0;
      last = ec ? UINTMAX_MAX : size;
      // Written whole: the pass's progress window stays with its OK, over
      // the middle of the main window, and takes a click aimed there. It is
      // closed with its OK as a user would, and the test goes on once it is
      // gone.
      if (still >= 6) {
        for (unsigned long w : desk.FindWindows(kAnyProgressTitle, program.Pid()))
          if (desk.Activate(w)) desk.Key("Return");
        EXPECT_TRUE(desk.WaitNoWindow(kAnyProgressTitle, kStepWaitMs, program.Pid())) << "the progress window stayed";
        return StepAddresses(program.WorkFolder(), step);
      }
      SleepMs(250);
    }
    ADD_FAILURE() << "step " << step << " was not written";
    return {};
  }

  // The time a step's address file was written last; min() when there is none.
  static fs::file_time_type StepTime(DesktopProgram& program, std::uint16_t step) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(program.WorkFolder() + ResultFileName('a', step), ec);
    return ec ? fs::file_time_type::min() : t;
  }

  // The search dialog's rows of lists, and where a click opens their list:
  // the dialog's rows lie at fixed steps, each row's first control at its left.
  static constexpr int kDialogListX = 150;
  static constexpr int kDialogRowY = 23;
  static constexpr int kDialogRowStep = 27;

  int dialogShots = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

}  // namespace desktoptest
