// The search from the dialog on a desktop with a window manager: the real
// program searches the live target, driven only through the X server. The
// window manager activates the main window when the dialog closes and when
// the user clicks it during the pass; neither may stop the pass. Break does.
// Under "Hexadecimal input" a float's decimal is read as the decimal it is,
// in the search and in the address dialog's arrows alike. A note raised as a
// pass starts is in front once the pass's window is closed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/program_folder.h"
#include "core/settings.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "table/table_testing.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "tests/desktop/desktop_program.h"
#include "tests/support/live_target.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace desktoptest;
using testsupport::LiveTarget;
using testsupport::XDesktop;

std::vector<std::uint64_t> HexList(const std::string& text) {
  std::vector<std::uint64_t> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::strtoull(item.c_str(), nullptr, 16));
  return out;
}

// How many of the wanted addresses the list holds.
std::size_t CountFound(const std::vector<std::uint64_t>& found, const std::vector<std::uint64_t>& wanted) {
  const std::set<std::uint64_t> have(found.begin(), found.end());
  return static_cast<std::size_t>(std::count_if(wanted.begin(), wanted.end(), [&](std::uint64_t a) { return have.count(a) != 0; }));
}

// The settings of a user who has used the program, in the program's folder:
// the defaults and what `choose` sets.
void WriteUsersSettings(const DesktopProgram& program, const std::function<void()>& choose) {
  ProgramDir = program.Folder().string() + "/";
  ExeBaseName = BaseNameOf(fs::path(EnvPath("KORVANTA_PROGRAM")).filename().string());
  SetDefaultOptions();
  choose();
  Settings.Checksum = ConfigChecksum();
  std::ofstream out(ConfigFileName(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
}

class DesktopSearch : public DesktopTest {
 protected:
  void TearDown() override {
    target.Stop();
    DesktopTest::TearDown();
  }
  void SearchFromDialog(DesktopProgram& program, const std::string& value) {
    PassFromDialog(program, Command::Search, value);
  }

  LiveTarget target;
};

TEST_P(DesktopSearch, DialogSearchFindsEveryPlantedValueAClickDoesNotStopItBreakDoes) {
  // The planted values lie above a large empty area, which the pass walks
  // first (ascending addresses): a pass that stops early misses them.
  ASSERT_TRUE(target.Start({"--fill", "64"}, 60000)) << target.Error();
  // 6 GiB with one thread, 12 GiB with more (in maps of 4 GiB): the pass
  // lasts seconds. The target hands the pages back as the pass reads them,
  // so the area costs little memory also where each page read takes one.
  const std::string map = "blank " + std::to_string((GetParam() == 1 ? 6ull : 4ull) << 30);
  for (int i = 0; i < (GetParam() == 1 ? 1 : 3); ++i)
    ASSERT_EQ(target.Command(map).rfind("ok", 0), 0u) << "no room for the empty area";
  const std::string title = "Searched target " + std::to_string(target.Pid());
  const std::string shown = target.Command("window " + desk.Display() + " " + title);
  ASSERT_EQ(shown.rfind("ok", 0), 0u) << "the target opened no window: " << shown;
  const std::vector<std::uint64_t> planted = HexList(target.Value("fill.hits"));
  ASSERT_EQ(planted.size(), 64u);
  const std::string value = std::to_string(target.Number("fill.value"));

  DesktopProgram program(desk);
  ASSERT_TRUE(program.Start({ThreadsOption()}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
  program.PickProcess(title);
  Shot("01_target_picked");

  // Break ends the pass: its window goes, and the planted values after the
  // empty area are not reached.
  SearchFromDialog(program, value);
  unsigned long progress = desk.WaitWindow(kProgressTitle, kStepWaitMs, program.Pid());
  ASSERT_NE(progress, 0u) << "no progress window after OK";
  ASSERT_TRUE(desk.Activate(progress));
  ASSERT_EQ(CountFound(StepAddresses(program.WorkFolder(), 1), planted), 0u) << "the pass ended before Break";
  desk.Key("Return");  // the focused Break button
  Shot("02_break_pressed");
  EXPECT_TRUE(desk.WaitNoWindow(kProgressTitle, kStepWaitMs, program.Pid())) << "Break did not end the pass";
  // The program takes the next command: the search dialog opens again, the
  // broken pass is over, and its step holds what it found until the Break.
  program.ClickCommand(Command::Search);
  const unsigned long dialog = desk.WaitWindow(kSearchDialogTitle, kStepWaitMs, program.Pid());
  ASSERT_NE(dialog, 0u) << "the search dialog did not open after the Break";
  Shot("03_after_break");
  EXPECT_LT(CountFound(StepAddresses(program.WorkFolder(), 1), planted), planted.size())
      << "the pass was not broken off";

  // The whole pass, with a click on the main window while it runs.
  desk.WaitPlaced(dialog);
  ASSERT_TRUE(desk.Activate(dialog));
  desk.Type(value);
  desk.Key("Return");
  progress = desk.WaitWindow(kProgressTitle, kStepWaitMs, program.Pid());
  ASSERT_NE(progress, 0u) << "no progress window after OK";
  // The planted values come last: none found yet means the pass still runs.
  ASSERT_EQ(CountFound(StepAddresses(program.WorkFolder(), 1), planted), 0u) << "the pass ended before the click";
  program.ClickStatusLine();
  EXPECT_TRUE(desk.WaitActive(program.MainWindow())) << "the click did not activate the main window";
  Shot("04_main_window_clicked_during_pass");
  std::size_t found = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (std::chrono::steady_clock::now() < deadline) {
    found = CountFound(StepAddresses(program.WorkFolder(), 1), planted);
    if (found == planted.size()) break;
    SleepMs(250);
  }
  Shot("05_pass_finished");
  EXPECT_EQ(found, planted.size()) << "the pass did not find every planted value";
}

// Under "Hexadecimal input" a float type reads the dialog's "13.75" as the
// decimal it is: the search finds the 4- and 8-byte floats that hold it, and
// no message refuses the value.
TEST_P(DesktopSearch, AFloatsDecimalIsFoundUnderHexadecimalInput) {
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(target.Command("set float 00005C41"), "ok");          // 13.75f
  ASSERT_EQ(target.Command("set double 0000000000802B40"), "ok");  // 13.75
  const std::string title = "Float target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);

  DesktopProgram program(desk);
  // A user who chose the option and "Float 4 and 8 bytes".
  WriteUsersSettings(program, [] {
    Settings.HexadecimalEdit = 1;
    Settings.TypeSet = 2;
    Settings.HotKeysEnabled = 0;
  });
  ASSERT_TRUE(program.Start({ThreadsOption()}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
  program.PickProcess(title);
  SearchFromDialog(program, "13.75");
  const std::vector<std::uint64_t> found = WaitStep(program, 1);
  Shot("01_found");
  EXPECT_EQ(CountFound(found, {target.Address("float"), target.Address("double")}), 2u)
      << found.size() << " addresses found";
}

// The address dialog of a table's float entry on a target of the test's own.
class DesktopAddressDialog : public OwnDesktop<> {
 protected:
  void TearDown() override {
    target.Stop();
    OwnDesktop::TearDown();
  }
  LiveTarget target;
  // The value's row (the middle of its box) on the dialog's first page, and
  // where its arrows lie left of the dialog's right edge.
  static constexpr int kValueY = 112, kArrowsFromRight = 22;

  // The program started on a table of one 8-byte float entry named "Gold" on
  // the target's double, the settings laid out by `choose`, the target
  // picked; the table's grid has the focus on that entry.
  void StartOnGoldEntry(DesktopProgram& program, const std::string& title, const std::function<void()>& choose) {
    WriteUsersSettings(program, choose);
    testing_hooks::ResetTableState();
    TTableInfo.is64bit = sizeof(void*) == 8;
    AddElem(false, target.Address("double"), "", "", 8, false, 1, 8, false, false, "", "Gold", nullptr, false, 0,
            false, 0, false, "");
    const std::string table = (program.Folder() / "Tables" / "gold.kvq").string();
    const bool written = WriteTableFile(table);
    testing_hooks::ResetTableState();
    ASSERT_TRUE(written);
    ASSERT_TRUE(program.Start({table}, shots + "program.log"));
    ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
    program.PickProcess(title);
    // The table's grid (the right half of the main window) takes the focus
    // and its first entry.
    ASSERT_TRUE(program.ActivateMain());
    const testsupport::WindowGeometry g = desk.Geometry(program.MainWindow());
    desk.ClickIn(program.MainWindow(), g.width * 3 / 4, g.height / 2);
    desk.Key("Up");
  }
  // Alt+Enter opens the current entry's address dialog: the dialog, placed
  // and active, and its geometry.
  unsigned long OpenAddressDialog(DesktopProgram& program, testsupport::WindowGeometry& d) {
    desk.Key("alt+Return");
    const unsigned long dialog = desk.WaitWindow("^Address$", kStepWaitMs, program.Pid());
    if (dialog == 0) return 0;
    d = desk.WaitPlaced(dialog);
    return desk.Activate(dialog) ? dialog : 0;
  }
  // The target's double once it is `want`, or as it is at the deadline.
  double DoubleOnceItIs(const std::vector<std::uint8_t>& want) {
    std::vector<std::uint8_t> now;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
         (now = target.Get("double", 8)) != want && std::chrono::steady_clock::now() < until;)
      SleepMs(50);
    double held = 0;
    if (now.size() == 8) std::memcpy(&held, now.data(), 8);
    return held;
  }
};

// Under "Hexadecimal input" at 0 decimals the address dialog shows the
// game's 12.5 as "12.", its point keeping it decimal; a click on the value's
// up arrow steps it to "13.", and OK writes 13.0 into the game (never 19.0,
// "13" read as hexadecimal).
TEST_F(DesktopAddressDialog, TheArrowStepsAFloatShownWithAPointUnderHexadecimalInput) {
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(target.Command("set double 0000000000002940"), "ok");  // 12.5
  const std::string title = "Gold target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);

  DesktopProgram program(desk);
  StartOnGoldEntry(program, title, [] {
    Settings.HexadecimalEdit = 1;
    Settings.DecimalDigits = 0;
    Settings.HotKeysEnabled = 0;
  });
  if (HasFatalFailure()) return;
  testsupport::WindowGeometry d;
  const unsigned long dialog = OpenAddressDialog(program, d);
  ASSERT_NE(dialog, 0u) << "the address dialog did not open";
  Shot("01_dialog_shows_12.");
  // The value's box and its arrows, right of it at the dialog's right edge.
  const int boxX = d.width / 3, boxWidth = d.width / 2;
  const std::string before = desk.Look(dialog, boxX, kValueY - 8, boxWidth, 16);
  desk.ClickIn(dialog, d.width - kArrowsFromRight, kValueY - 5);
  ASSERT_NE(desk.WaitLook(dialog, boxX, kValueY - 8, boxWidth, 16, before, kStepWaitMs), before)
      << "the up arrow did not step the value";
  Shot("02_arrow_up_shows_13.");
  ASSERT_TRUE(desk.Activate(dialog));
  desk.Key("Return");  // OK, the default button
  ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid())) << "OK did not close the dialog";
  // 13.0, not 19.0 (13h) nor 12.5 left as it was.
  const double held = DoubleOnceItIs({0, 0, 0, 0, 0, 0, 0x2A, 0x40});
  Shot("03_ok_wrote_13");
  EXPECT_EQ(held, 13.0) << "OK wrote another number than the one the box showed";
}

// A note raised as a pass starts ("The values are of different types")
// belongs to a window that closes as the pass starts, and the progress
// window comes up over it. Once that window's OK closes it, the note is the
// window in front, above the main window, not left behind it.
class DesktopNote : public DesktopTest {
 protected:
  void TearDown() override {
    target.Stop();
    DesktopTest::TearDown();
  }
  LiveTarget target;
};

TEST_P(DesktopNote, ANoteRaisedUnderTheProgressWindowIsInFrontAfterItsOK) {
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Note target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);

  DesktopProgram program(desk);
  // A user who searched several values last, of the float types.
  WriteUsersSettings(program, [] {
    Settings.SearchMode = 1;
    Settings.TypeSet = 2;
    Settings.ValueCount = 2;
    Settings.HotKeysEnabled = 0;
  });
  ASSERT_TRUE(program.Start({ThreadsOption()}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
  program.PickProcess(title);
  // The dialog's OK asks for the values in a window of their own, its first
  // value cell open: "7", Enter, "16.25" (a key opens the next cell), Enter
  // (the focus goes to OK), Enter.
  PassFromDialog(program, Command::Search, "");
  const unsigned long values = desk.WaitWindow("^Structure values", kStepWaitMs, program.Pid());
  ASSERT_NE(values, 0u) << "the several values' window did not open";
  desk.WaitPlaced(values);
  ASSERT_TRUE(desk.Activate(values));
  desk.Type("7");
  desk.Key("Return");
  desk.Type("16.25");
  desk.Key("Return");
  desk.Key("Return");
  ASSERT_NE(desk.WaitWindow("^Search$", kStepWaitMs, program.Pid()), 0u) << "no note of the values' types";
  Shot("01_note_and_pass");
  WaitStep(program, 1);
  const unsigned long note = desk.WaitWindow("^Search$", kStepWaitMs, program.Pid());
  ASSERT_NE(note, 0u) << "the note went with the progress window";
  EXPECT_TRUE(desk.WaitActive(note)) << "the note is not the active window: " << program.WindowsState();
  ASSERT_TRUE(desk.Settled(program.MainWindow()));
  Shot("02_note_in_front");
  EXPECT_TRUE(desk.StackedAbove(note, program.MainWindow())) << "the note is behind the main window";
}

INSTANTIATE_TEST_SUITE_P(Threads, DesktopNote, ::testing::Values(1),
                         [](const ::testing::TestParamInfo<int>& p) { return "np" + std::to_string(p.param); });

// At 0 decimals the address dialog shows the game's 12.75 as "13". The box
// emptied and "13" typed, Enter writes 13.0 into the game, though the text
// is the one the box showed; opened again on the game's 12.75 and closed by
// Enter without a key, the dialog writes nothing.
TEST_F(DesktopAddressDialog, ThirteenTypedOverTheThirteenShownIsWrittenAnUntouchedBoxIsNot) {
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(target.Command("set double 0000000000802940"), "ok");  // 12.75
  const std::string title = "Gold target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);

  DesktopProgram program(desk);
  StartOnGoldEntry(program, title, [] {
    Settings.DecimalDigits = 0;
    Settings.HotKeysEnabled = 0;
  });
  if (HasFatalFailure()) return;
  testsupport::WindowGeometry d;
  unsigned long dialog = OpenAddressDialog(program, d);
  ASSERT_NE(dialog, 0u) << "the address dialog did not open";
  Shot("01_dialog_shows_13");
  // A click in the value's box, then the keys a user empties it with.
  desk.ClickIn(dialog, d.width / 2, kValueY - 5);
  desk.Key("End");
  desk.Key("BackSpace");
  desk.Key("BackSpace");
  desk.Type("13");
  Shot("02_13_typed");
  desk.Key("Return");  // OK, the default button
  ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid())) << "OK did not close the dialog";
  const double typed = DoubleOnceItIs({0, 0, 0, 0, 0, 0, 0x2A, 0x40});
  Shot("03_ok_wrote_13");
  EXPECT_EQ(typed, 13.0) << "what was typed was not written";

  // Untouched: the dialog's OK runs before the dialog goes, so the game
  // holds whatever it wrote once the dialog is gone.
  ASSERT_EQ(target.Command("set double 0000000000802940"), "ok");
  ASSERT_TRUE(program.ActivateMain());
  dialog = OpenAddressDialog(program, d);
  ASSERT_NE(dialog, 0u) << "the address dialog did not open again";
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid())) << "OK did not close the dialog";
  const std::vector<std::uint8_t> now = target.Get("double", 8);
  Shot("04_untouched_ok_wrote_nothing");
  EXPECT_EQ(now, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x80, 0x29, 0x40})) << "an untouched box wrote";
}

INSTANTIATE_TEST_SUITE_P(Threads, DesktopSearch, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) { return "np" + std::to_string(p.param); });

}  // namespace
