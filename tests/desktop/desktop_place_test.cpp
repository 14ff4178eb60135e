// Where the program's windows open, as a user sees them on a 1600x1000
// screen with openbox: every window's frame, title bar included, wholly on
// the screen; the options window again where it was; the main window, closed
// filling the screen, back filling it with its frame on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/program_folder.h"
#include "core/settings.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "table/table_testing.h"

#include "tests/desktop/desktop_program.h"
#include "tests/support/live_target.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace desktoptest;
using testsupport::WindowGeometry;

constexpr int kScreenWidth = 1600, kScreenHeight = 1000;

class DesktopPlaces : public OwnDesktop<> {
 protected:
  DesktopPlaces() : OwnDesktop(kScreenWidth, kScreenHeight) {}
  // The frame of the window once it is placed, checked to lie on the
  // screen. Placed: on the screen (the program moves a window it showed at
  // its saved place once the manager has framed it, and openbox moves a
  // window that does not fit), where `placed` wants it, and unchanged over
  // a few looks; the frame seen last when the deadline comes first.
  WindowGeometry FrameOnScreen(unsigned long window, const std::string& what,
                               const std::function<bool(const WindowGeometry&)>& placed = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    WindowGeometry f = desk.FrameGeometry(window);
    for (int same = 0; std::chrono::steady_clock::now() < deadline;) {
      if (same >= 4 && OnScreen(f) && (!placed || placed(f))) break;
      SleepMs(100);
      const WindowGeometry now = desk.FrameGeometry(window);
      same = SamePlace(now, f) ? same + 1 : 0;
      f = now;
    }
    EXPECT_GE(f.x, 0) << what;
    EXPECT_GE(f.y, 0) << what << ": the title bar is above the screen";
    EXPECT_LE(f.x + f.width, kScreenWidth) << what;
    EXPECT_LE(f.y + f.height, kScreenHeight) << what << ": the frame reaches below the screen";
    return f;
  }
  // The program on a live target of the test's, the target picked; false
  // (with the failure) when a step did not come about.
  bool StartOnTarget(testsupport::LiveTarget& target, DesktopProgram& program) {
    EXPECT_TRUE(target.Start()) << target.Error();
    const std::string title = "Place target " + std::to_string(target.Pid());
    EXPECT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
    EXPECT_TRUE(program.Start({}, shots + "program.log"));
    EXPECT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
    if (HasFailure()) return false;
    program.PickProcess(title);
    return !HasFailure();
  }
  // The main menu's Process menu open, on its item counted from its end.
  void ToProcessMenuItemFromEnd(DesktopProgram& program, int fromEnd) {
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    ASSERT_NE(desk.ClickOpen(program.MainWindow(), kProcessMenuX, kMenuY, program.Pid()), 0u)
        << "the menu did not open";
    desk.KeyRepeat("Up", fromEnd);
  }
  // An item of the main menu's Process menu, counted from its end.
  void ProcessMenuItemFromEnd(DesktopProgram& program, int fromEnd) {
    ToProcessMenuItemFromEnd(program, fromEnd);
    desk.Key("Return");
  }
  // The window's frame once the window manager has moved it.
  WindowGeometry FrameAfterMove(unsigned long window, int x, int y) {
    const WindowGeometry before = desk.FrameGeometry(window);
    desk.Xdo({"windowmove", std::to_string(desk.Current(window)), std::to_string(x), std::to_string(y)});
    return FrameOnScreen(window, "the window moved", [&](const WindowGeometry& f) { return !SamePlace(f, before); });
  }
  static bool OnScreen(const WindowGeometry& f) {
    return f.x >= 0 && f.y >= 0 && f.x + f.width <= kScreenWidth && f.y + f.height <= kScreenHeight;
  }
  static bool SamePlace(const WindowGeometry& a, const WindowGeometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
  static std::function<bool(const WindowGeometry&)> At(const WindowGeometry& want) {
    return [want](const WindowGeometry& f) { return SamePlace(f, want); };
  }
  static void ExpectSamePlace(const WindowGeometry& again, const WindowGeometry& left, const std::string& what) {
    EXPECT_EQ(again.x, left.x) << what;
    EXPECT_EQ(again.y, left.y) << what;
    EXPECT_EQ(again.width, left.width) << what;
    EXPECT_EQ(again.height, left.height) << what;
  }
  // An item of a main menu, counted from the menu's end; the menus counted
  // from the first (Object 0, Table 1, Search 2, Results 3, Process 4). The
  // first menu's title stands at the bar's left whatever the fonts, the
  // keys find the rest.
  void MenuItemFromEnd(DesktopProgram& program, int menu, int fromEnd) {
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    const unsigned long first = desk.ClickOpen(program.MainWindow(), 14, kMenuY + 2, program.Pid());
    ASSERT_NE(first, 0u) << "the menu did not open";
    if (menu > 0) {
      desk.KeyRepeat("Right", menu);
      ASSERT_NO_FATAL_FAILURE(WaitMenuMoved(program, first));
    }
    desk.KeyRepeat("Up", fromEnd);
    desk.Key("Return");
  }
  // Waits until the menu `from` has given way to another of the program's
  // menus, shown (the keys moved along the menu bar). The keys after it
  // reach that menu: the program takes its keys in the order pressed.
  void WaitMenuMoved(DesktopProgram& program, unsigned long from) {
    ASSERT_TRUE(desk.WaitHidden(from)) << "the menu did not close";
    ASSERT_NE(WaitNewPopup(program, {from}), 0u) << "the next menu did not open";
  }
  // Waits until the program shows a menu or list that is none of `known`;
  // that window, 0 when none came.
  unsigned long WaitNewPopup(DesktopProgram& program, const std::vector<unsigned long>& known) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    for (;;) {
      for (unsigned long w : desk.Popups(program.Pid()))
        if (std::find(known.begin(), known.end(), w) == known.end()) return w;
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      SleepMs(50);
    }
  }
  // The address dialog of the table's first entry: the table's grid (the
  // right half of the main window, below its rows of controls) takes the
  // focus, Alt+Enter edits its entry. The click and the keys reach the
  // program in the order given (one connection, the window already active):
  // the keys go to the grid the click gave the focus.
  unsigned long OpenAddressDialogOfFirstEntry(DesktopProgram& program) {
    if (!program.ActivateMain()) return 0;
    const WindowGeometry g = desk.Geometry(program.MainWindow());
    desk.ClickIn(program.MainWindow(), g.width * 3 / 4, g.height / 2);
    desk.Key("Up");
    desk.Key("alt+Return");
    return desk.WaitWindow("^Address$", kStepWaitMs, program.Pid());
  }
  static constexpr int kProcessMenuX = 246;
  static constexpr int kOptionsButtonY = 40;  // beside the process box
  static constexpr int kMenuY = 8;
  // Where the menu bar's look begins: right of the Object menu's title at
  // both fonts.
  static constexpr int kMenuBarLookX = 90;

};

TEST_F(DesktopPlaces, WindowsOpenWhollyOnTheScreen) {
  testsupport::LiveTarget target;
  DesktopProgram program(desk);
  ASSERT_TRUE(StartOnTarget(target, program));
  FrameOnScreen(program.MainWindow(), "the main window");

  // The options window, three times: each time at the same place.
  WindowGeometry first{};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    const WindowGeometry g = desk.Geometry(program.MainWindow());
    desk.ClickIn(program.MainWindow(), g.width - 40, kOptionsButtonY);
    const unsigned long options = desk.WaitWindow("^Options$", kStepWaitMs, program.Pid());
    ASSERT_NE(options, 0u) << "the options window did not open";
    const WindowGeometry f = FrameOnScreen(options, "the options window", [&](const WindowGeometry& o) {
      return i == 0 || (o.x == first.x && o.y == first.y && o.height == first.height);
    });
    if (i == 0) {
      first = f;
      Shot("01_options");
    } else {
      EXPECT_EQ(f.x, first.x);
      EXPECT_EQ(f.y, first.y) << "the options window came back at another height";
      EXPECT_EQ(f.height, first.height);
    }
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitNoWindow("^Options$", kStepWaitMs, program.Pid()));
  }

  // The process map and the memory editor, the last two items of the Process menu.
  ProcessMenuItemFromEnd(program, 1);
  const unsigned long map = desk.WaitWindow("^Process map", kStepWaitMs, program.Pid());
  ASSERT_NE(map, 0u) << "the process map did not open";
  FrameOnScreen(map, "the process map");
  Shot("02_process_map");
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitNoWindow("^Process map", kStepWaitMs, program.Pid()));
  ProcessMenuItemFromEnd(program, 2);
  const unsigned long editor = desk.WaitWindow("^Memory editor", kStepWaitMs, program.Pid());
  ASSERT_NE(editor, 0u) << "the memory editor did not open";
  FrameOnScreen(editor, "the memory editor");
  Shot("03_memory_editor");

  // The main window made to fill the screen, its frame past the screen's
  // edges, and closed: it comes back filling the screen, its frame on it.
  const std::string main = std::to_string(program.MainWindow());
  const WindowGeometry small = desk.FrameGeometry(program.MainWindow());
  desk.Xdo({"windowsize", main, std::to_string(kScreenWidth), std::to_string(kScreenHeight)});
  desk.Xdo({"windowmove", main, "0", "0"});
  // Both taken: the window as large as the screen, its frame moved.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
       std::chrono::steady_clock::now() < until; SleepMs(50)) {
    const WindowGeometry now = desk.FrameGeometry(program.MainWindow());
    const WindowGeometry client = desk.Geometry(program.MainWindow());
    if (client.width == kScreenWidth && client.height == kScreenHeight && (now.x != small.x || now.y != small.y))
      break;
  }
  ASSERT_EQ(desk.Geometry(program.MainWindow()).width, kScreenWidth) << "the window did not take the screen's width";
  ASSERT_EQ(desk.Geometry(program.MainWindow()).height, kScreenHeight) << "the window did not take the screen's height";
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  ASSERT_TRUE(desk.Close(program.MainWindow()));
  ASSERT_NE(desk.Wait(program.Pid(), kStepWaitMs), -1) << "the program did not end when its window was closed";
  ASSERT_TRUE(program.Start({}, shots + "program2.log"));
  const WindowGeometry again = FrameOnScreen(program.MainWindow(), "the main window filling the screen");
  EXPECT_GE(again.width, kScreenWidth - 8) << "it no longer fills the screen";
  EXPECT_GE(again.height, kScreenHeight - 8) << "it no longer fills the screen";
  Shot("04_main_window_filling_the_screen");
}

// A window manager too busy to frame a new window until after the program
// stopped looking for the frame: the frame's coming, late, is still
// looked at, and the memory editor (at the screen's lower left, as large as
// its columns make it) comes wholly onto the screen.
TEST_F(DesktopPlaces, AWindowFramedLateStillComesWhollyOntoTheScreen) {
  testsupport::LiveTarget target;
  DesktopProgram program(desk);
  ASSERT_TRUE(StartOnTarget(target, program));
  ToProcessMenuItemFromEnd(program, 2);
  ASSERT_FALSE(HasFailure());
  desk.HoldManager(true);
  desk.Key("Return");
  // The editor's window is made (the manager cannot map it yet) ...
  bool made = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
       !made && std::chrono::steady_clock::now() < until; SleepMs(50))
    made = !desk.Xdo({"search", "--pid", std::to_string(program.Pid()), "--name", "^Memory editor"}).empty();
  // ... and the manager stays still for longer than the program looks for
  // a frame after a showing (three seconds): this stall is the setting of
  // the case, not a wait for its outcome.
  SleepMs(5000);
  desk.HoldManager(false);
  ASSERT_TRUE(made) << "the memory editor's window was not made";
  const unsigned long editor = desk.WaitWindow("^Memory editor", kStepWaitMs, program.Pid());
  ASSERT_NE(editor, 0u) << "the memory editor did not open";
  FrameOnScreen(editor, "the memory editor framed late");
  Shot("01_memory_editor_framed_late");
}

}  // namespace

namespace {

using namespace desktoptest;
using testsupport::WindowGeometry;

constexpr int kTableMenu = 1, kSearchMenu = 2, kProcessMenu = 4, kEditMenu = 5;

// A table of one entry on the target's value (or, in a module, at an
// offset into the target's program), with a byte signature, as a file in
// the program's Tables folder; its path.
std::string WriteOneEntryTable(const fs::path& folder, std::uint64_t at, const std::string& module = {},
                               bool textEntry = false) {
  testing_hooks::ResetTableState();
  TTableInfo.is64bit = sizeof(void*) == 8;
  AddElem(false, module.empty() ? at : 0x4010, "", "", 4, false, 1, 4, false, false, "", "Gold of the hero", nullptr,
          false, 0, false, 0, !module.empty(), module);
  // A second entry, a text of 12 characters at the same place.
  if (textEntry)
    AddElem(false, at, "", "", 10, false, 1, 12, false, false, "", "Name of the hero", nullptr, false, 0, false, 0,
            false, "");
  tSignatureList sig;
  sig.Name = "HEX sequence of the hero";
  sig.HEXSequence = "5452454153555245";
  sig.Size = 8;
  sig.Offset = 12;
  sig.IsMinusOffset = true;
  sig.ModuleName = "tinyquest";
  sig.Regions = 0x0F;
  TTableInfo.SignatureList.push_back(sig);
  const std::string path = (folder / "Tables" / "places.kvq").string();
  EXPECT_TRUE(WriteTableFile(path));
  testing_hooks::ResetTableState();
  return path;
}

// Where the user leaves a window, it comes back: the main window at the next
// start, the address dialog at its next opening, a new memory editor where
// the last one was closed.
TEST_F(DesktopPlaces, WindowsComeBackWhereTheyWereLeft) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Place target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  DesktopProgram program(desk);
  const std::string table = WriteOneEntryTable(program.Folder(), target.Address("int32"));
  ASSERT_TRUE(program.Start({}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));

  // The main window, moved and closed, at the same place after a new start
  // (twice: a start must not move it on by the frame).
  const WindowGeometry left = FrameAfterMove(program.MainWindow(), 150, 120);
  Shot("01_main_window_left");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    ASSERT_TRUE(desk.Close(program.MainWindow()));
    ASSERT_NE(desk.Wait(program.Pid(), kStepWaitMs), -1) << "the program did not end when its window was closed";
    ASSERT_TRUE(program.Start({table}, shots + "program" + std::to_string(start + 1) + ".log"));
    ExpectSamePlace(FrameOnScreen(program.MainWindow(), "the main window", At(left)), left, "the main window");
  }
  Shot("02_main_window_again");

  // The address dialog, opened three times, once moved by the user.
  WindowGeometry dialog{};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("address dialog, opening " + std::to_string(i + 1));
    const unsigned long d = OpenAddressDialogOfFirstEntry(program);
    ASSERT_NE(d, 0u) << "the address dialog did not open";
    const WindowGeometry f = FrameOnScreen(d, "the address dialog", i == 0 ? nullptr : At(dialog));
    if (i == 1) ExpectSamePlace(f, dialog, "the address dialog");
    if (i == 2) ExpectSamePlace(f, dialog, "the address dialog moved by the user");
    dialog = i == 1 ? FrameAfterMove(d, 420, 260) : f;
    if (i == 0) Shot("03_address_dialog");
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid()));
  }

  // The memory editor, moved and closed, opens there again.
  program.PickProcess(title);
  MenuItemFromEnd(program, kProcessMenu, 2);
  unsigned long editor = desk.WaitWindow("^Memory editor", kStepWaitMs, program.Pid());
  ASSERT_NE(editor, 0u) << "the memory editor did not open";
  const WindowGeometry moved = FrameAfterMove(editor, 60, 300);
  ASSERT_TRUE(desk.Activate(editor));
  ASSERT_TRUE(desk.Close(editor));
  ASSERT_TRUE(desk.WaitNoWindow("^Memory editor", kStepWaitMs, program.Pid()));
  MenuItemFromEnd(program, kProcessMenu, 2);
  editor = desk.WaitWindow("^Memory editor", kStepWaitMs, program.Pid());
  ASSERT_NE(editor, 0u) << "the memory editor did not open again";
  const WindowGeometry again = FrameOnScreen(editor, "the memory editor", [&](const WindowGeometry& f) {
    return f.x == moved.x && f.y == moved.y;
  });
  EXPECT_EQ(again.x, moved.x) << "the memory editor opened elsewhere";
  EXPECT_EQ(again.y, moved.y) << "the memory editor opened elsewhere";
  Shot("04_memory_editor_again");
}

// A settings file with all three fonts at 14 pt (at the defaults for
// points 0) and the memory editor's cells in the 4-byte float view, as a
// user who chose them leaves it.
void WriteLargeFontSettings(const fs::path& folder, int points = 14,
                            const std::function<void()>& more = {}) {
  ProgramDir = folder.string() + "/";
  ExeBaseName = BaseNameOf(fs::path(EnvPath("KORVANTA_PROGRAM")).filename().string());
  SetDefaultOptions();
  if (points) {
    for (TFontRec* f : {&Settings.TableFont, &Settings.FaceFont, &Settings.EditFont}) {
      f->Size = static_cast<std::int32_t>(points);
      f->Height = -(points * 96 + 36) / 72;
      f->PixelsPerInch = 96;
    }
    Settings.UseTableFont = Settings.UseFaceFont = Settings.UseEditFont = 1;
  }
  Settings.EditorSettings.CellType = 6;
  Settings.EditorSettings.HexView = 0;
  Settings.MoreOptions = 0;
  // No hot keys: these tests press none.
  Settings.HotKeysEnabled = 0;
  if (more) more();
  Settings.Checksum = ConfigChecksum();
  std::ofstream out(ConfigFileName(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
}

// The windows at 14 pt fonts on a 1600x1000 screen: the search dialog
// opened wide with its arrow, the table's signature page, the address
// dialog and the memory editor in a float view, each wholly on the screen
// (the screenshots show their texts).
TEST_F(DesktopPlaces, WindowsAtLargeFontsStayOnTheScreen) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Large font target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  DesktopProgram program(desk);
  WriteLargeFontSettings(program.Folder());
  const std::string table = WriteOneEntryTable(program.Folder(), target.Address("int32"),
                                                fs::path(EnvPath("KORVANTA_TARGET")).filename().string());
  ASSERT_TRUE(program.Start({table}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
  program.PickProcess(title);
  // The main window at the screen's foot: the search dialog opens over it
  // and grows downwards.
  const WindowGeometry main = desk.FrameGeometry(program.MainWindow());
  FrameAfterMove(program.MainWindow(), 200, kScreenHeight - main.height);
  FrameOnScreen(program.MainWindow(), "the main window");
  Shot("01_main_window");

  // The search dialog, from the Search menu.
  MenuItemFromEnd(program, kSearchMenu, 2);
  const unsigned long search = desk.WaitWindow(kSearchDialogTitle, kStepWaitMs, program.Pid());
  ASSERT_NE(search, 0u) << "the search dialog did not open";
  const WindowGeometry narrow = FrameOnScreen(search, "the search dialog");
  Shot("02_search_dialog");
  // The arrow at the right end of the buttons' row, the dialog's last row.
  const WindowGeometry client = desk.Geometry(search);
  desk.ClickIn(search, client.width - 24, client.height - 26);
  const WindowGeometry wide = FrameOnScreen(search, "the search dialog opened wide",
                                           [&](const WindowGeometry& f) { return f.height > narrow.height; });
  EXPECT_GT(wide.height, narrow.height) << "the arrow did not open the dialog wide";
  Shot("03_search_dialog_wide");
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitNoWindow(kAnyPassTitle, kStepWaitMs, program.Pid()));

  // The table's properties (the Table menu's last item), their last page:
  // the signatures.
  MenuItemFromEnd(program, kTableMenu, 1);
  const unsigned long properties = desk.WaitWindow("^Table properties", kStepWaitMs, program.Pid());
  ASSERT_NE(properties, 0u) << "the table properties did not open";
  // The key goes to the window once it is placed and active; its last page
  // is shown once the window looks otherwise.
  const WindowGeometry pages = desk.WaitPlaced(properties);
  ASSERT_TRUE(desk.Activate(properties));
  const std::string firstPage = desk.Look(properties, 0, 0, pages.width, pages.height);
  desk.Key("ctrl+shift+Tab");
  EXPECT_NE(desk.WaitLook(properties, 0, 0, pages.width, pages.height, firstPage, kStepWaitMs), firstPage)
      << "the last page was not shown";
  FrameOnScreen(properties, "the table properties");
  Shot("04_signature_page");
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitNoWindow("^Table properties", kStepWaitMs, program.Pid()));

  // The address dialog of the entry: "Module" and the module's name beside
  // the offset.
  const unsigned long dialog = OpenAddressDialogOfFirstEntry(program);
  ASSERT_NE(dialog, 0u) << "the address dialog did not open";
  FrameOnScreen(dialog, "the address dialog");
  Shot("05_address_dialog");
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid()));

  // The memory editor in its float view.
  MenuItemFromEnd(program, kProcessMenu, 2);
  const unsigned long editor = desk.WaitWindow("^Memory editor", kStepWaitMs, program.Pid());
  ASSERT_NE(editor, 0u) << "the memory editor did not open";
  FrameOnScreen(editor, "the memory editor");
  Shot("06_memory_editor_float_view");
}


// The windows mended in this round, at the default font and at 14 pt: the
// table's structure search opens the structure window beside its search
// dialog, hiding none of it; a text entry's address dialog shows its Size
// digits and its "Encoding" word whole; in files mode without a file the
// value column says why in words it shows whole (the screenshots show each).
TEST_F(DesktopPlaces, TheStructureWindowTheTextEntryAndTheMissingFileAtBothFonts) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Both fonts target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    const std::string font = points ? "_14pt" : "_default_font";
    DesktopProgram program(desk);
    WriteLargeFontSettings(program.Folder(), points);
    const std::string table = WriteOneEntryTable(program.Folder(), target.Address("int32"), {}, true);
    ASSERT_TRUE(program.Start({table}, shots + "program" + font + ".log"));
    program.PickProcess(title);

    // The table's structure search opens the search dialog and the structure
    // window together: the structure window beside the dialog, hiding none of
    // it (the Edit menu's Search submenu, fifth from the menu's end; its
    // fifth item).
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    const unsigned long objectMenu = desk.ClickOpen(program.MainWindow(), 14, kMenuY + 2, program.Pid());
    ASSERT_NE(objectMenu, 0u) << "the menu did not open";
    desk.KeyRepeat("Right", kEditMenu);
    ASSERT_NO_FATAL_FAILURE(WaitMenuMoved(program, objectMenu));
    desk.KeyRepeat("Up", 5);
    const std::vector<unsigned long> editMenu = desk.Popups(program.Pid());
    desk.Key("Right");
    ASSERT_NE(WaitNewPopup(program, editMenu), 0u) << "the Search submenu did not open";
    desk.KeyRepeat("Down", 4);
    desk.Key("Return");
    const unsigned long structure = desk.WaitWindow("^Structure", kStepWaitMs, program.Pid());
    ASSERT_NE(structure, 0u) << "the structure window did not open";
    const unsigned long searchDialog = desk.WaitWindow(kSearchDialogTitle, kStepWaitMs, program.Pid());
    ASSERT_NE(searchDialog, 0u) << "the search dialog of the structure did not open";
    const WindowGeometry s = FrameOnScreen(structure, "the structure window");
    const WindowGeometry d = FrameOnScreen(searchDialog, "the search dialog");
    const bool apart = s.x >= d.x + d.width || d.x >= s.x + s.width || s.y >= d.y + d.height || d.y >= s.y + s.height;
    EXPECT_TRUE(apart) << "the structure window lies over the search dialog: " << s.x << "," << s.y << " " << s.width
                       << "x" << s.height << " over " << d.x << "," << d.y << " " << d.width << "x" << d.height;
    Shot("01_structure_beside_search_dialog" + font);
    ASSERT_TRUE(desk.Activate(structure));
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitNoWindow("^Structure", kStepWaitMs, program.Pid()));
    if (desk.FindWindows(kAnyPassTitle, program.Pid()).size() == 1u) {
      ASSERT_TRUE(desk.Activate(desk.FindWindows(kAnyPassTitle, program.Pid())[0]));
      desk.Key("Escape");
    }
    ASSERT_TRUE(desk.WaitNoWindow(kAnyPassTitle, kStepWaitMs, program.Pid()));

    // The text entry's address dialog: the grid's second row, Alt+Enter.
    ASSERT_TRUE(program.ActivateMain());
    const WindowGeometry g = desk.Geometry(program.MainWindow());
    desk.ClickIn(program.MainWindow(), g.width * 3 / 4, g.height / 2);  // the keys after it go to the grid
    desk.Key("ctrl+Home");
    desk.Key("Down");
    desk.Key("alt+Return");
    const unsigned long dialog = desk.WaitWindow("^Address$", kStepWaitMs, program.Pid());
    ASSERT_NE(dialog, 0u) << "the address dialog did not open";
    FrameOnScreen(dialog, "the address dialog");
    Shot("02_address_dialog_of_a_text_entry" + font);
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid()));

    // Files mode without a file: the Object menu's last item.
    // The mode is on once the menu bar shows its Files menu: the titles
    // right of Object move along (Object itself, under the pointer, is left
    // out of the look).
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    const int barX = kMenuBarLookX, barY = 0, barWidth = g.width - kMenuBarLookX, barHeight = 2 * kMenuY + 4;
    const std::string inProcess = desk.Look(program.MainWindow(), barX, barY, barWidth, barHeight);
    const unsigned long menu = desk.ClickOpen(program.MainWindow(), 14, kMenuY + 2, program.Pid());
    ASSERT_NE(menu, 0u) << "the menu did not open";
    desk.KeyRepeat("Up", 1);
    desk.Key("Return");
    ASSERT_TRUE(desk.WaitHidden(menu)) << "the menu did not close";
    EXPECT_NE(desk.WaitLook(program.MainWindow(), barX, barY, barWidth, barHeight, inProcess, kStepWaitMs), inProcess)
        << "the menu bar did not change for files mode";
    Shot("03_files_mode_without_a_file" + font);
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    ASSERT_TRUE(desk.Close(program.MainWindow()));
    ASSERT_NE(desk.Wait(program.Pid(), kStepWaitMs), -1) << "the program did not end when its window was closed";
  }
}

// A table whose kept values are refused at the load: the entries' words and
// the values' texts, each written into the entry's record after the type
// (the value field), the file's checksum made to fit; its path.
std::string WriteTableWithRefusedValues(const fs::path& folder,
                                        const std::vector<std::tuple<std::uint64_t, std::uint8_t, std::string,
                                                                     std::string>>& entries) {
  testing_hooks::ResetTableState();
  TTableInfo.is64bit = sizeof(void*) == 8;
  for (const auto& [at, type, desc, value] : entries)
    AddElem(false, at, "", "", type, false, 1, 0, false, false, "", desc, nullptr, false, 0, false, 0, false, "");
  const std::string path = (folder / "Tables" / "refused.kvq").string();
  EXPECT_TRUE(WriteTableFile(path));
  testing_hooks::ResetTableState();
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  in.close();
  std::uint32_t sum = static_cast<std::uint32_t>(std::stoul(bytes.substr(30, 8), nullptr, 16));
  for (const auto& [at, type, desc, value] : entries) {
    // The description, the address, three fields, the type: the value
    // field follows.
    std::size_t pos = bytes.find("\"" + desc + "\"");
    EXPECT_NE(pos, std::string::npos) << desc;
    if (pos == std::string::npos) return path;
    for (int field = 0; field < 6; ++field) pos = bytes.find("\",\"", pos) + 3;
    const std::size_t end = bytes.find('"', pos);
    for (std::size_t k = pos; k < end; ++k) sum -= static_cast<unsigned char>(bytes[k]);
    bytes.replace(pos, end - pos, value);
    for (const char ch : value) sum += static_cast<unsigned char>(ch);
  }
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", sum);
  bytes.replace(30, 8, digits);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// The looks mended in this round, at the default font and at 14 pt, through
// real input: the problems of a table load show in a window as wide as its
// lines (up to the screen); the table's value column shows a 10-byte
// float's "Pseudo-denormal" whole; the process list opens at the target's
// row, so that Enter keeps the target; the memory editor in a view of
// sixteen 10-byte floats opens no wider than the screen holds its row (the
// screenshots show each).
TEST_F(DesktopPlaces, TheLoadProblemsTheFloatWordsTheTargetsRowAndTheFloatEditorAtBothFonts) {
  // Two windowed targets: the second is chosen, the first listed above it.
  testsupport::LiveTarget first, second;
  ASSERT_TRUE(first.Start()) << first.Error();
  ASSERT_TRUE(second.Start()) << second.Error();
  const std::string firstTitle = "Round target A " + std::to_string(first.Pid());
  const std::string secondTitle = "Round target B " + std::to_string(second.Pid());
  ASSERT_EQ(first.Command("window " + desk.Display() + " " + firstTitle).rfind("ok", 0), 0u);
  ASSERT_EQ(second.Command("window " + desk.Display() + " " + secondTitle).rfind("ok", 0), 0u);
  ASSERT_TRUE(desk.WaitWindow("^" + firstTitle + "$", kStepWaitMs));
  ASSERT_TRUE(desk.WaitWindow("^" + secondTitle + "$", kStepWaitMs));
  // A pseudo-denormal: exponent 0 with the integer bit set.
  ASSERT_TRUE(second.Set("extended", {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00}));
  for (const int points : {0, 14}) {
    SCOPED_TRACE(points ? "14 pt" : "default font");
    const std::string font = points ? "_14pt" : "_default_font";
    DesktopProgram program(desk);
    WriteLargeFontSettings(program.Folder(), points, [] {
      Settings.SaveValuesInFileTable = 1;
      Settings.EditorSettings.CellType = 9;
      Settings.EditorSettings.ValueColumns = 16;
    });
    const std::string table = WriteTableWithRefusedValues(
        program.Folder(), {{second.Address("double"), 8, "Gold of the hero kept in the second town", "1.5.5"},
                           {second.Address("float"), 6, "Health of the hero in the fourth dungeon", "12..5"},
                           {second.Address("extended"), 9, "Points of the hero after the third level", ""}});
    ASSERT_TRUE(program.Start({table}, shots + "program" + font + ".log"));

    // The load's problems: a line each, the window as wide as they need.
    const unsigned long problems = desk.WaitWindow("^Table$", kStepWaitMs, program.Pid());
    ASSERT_NE(problems, 0u) << "the load's problems were not shown";
    const WindowGeometry p = FrameOnScreen(problems, "the load's problems");
    EXPECT_GT(p.width, 600) << "the problems' window kept its narrow width";
    ASSERT_TRUE(desk.Settled(problems));
    Shot("01_load_problems" + font);
    ASSERT_TRUE(desk.Activate(problems));
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitNoWindow("^Table$", kStepWaitMs, program.Pid()));

    // The second target chosen; the list opened again by a click stands on
    // its row: Enter keeps it.
    program.PickProcess(secondTitle, second.Pid());
    ASSERT_TRUE(program.HoldsMemoryOf(second.Pid())) << "the second target was not picked";
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    const WindowGeometry g = desk.Geometry(program.MainWindow());
    const unsigned long list = desk.ClickOpen(program.MainWindow(), g.width / 2, kOptionsButtonY, program.Pid());
    ASSERT_NE(list, 0u) << "the process list did not open";
    Shot("02_process_list_at_the_target" + font);
    desk.Key("Return");
    ASSERT_TRUE(desk.WaitHidden(list)) << "the process list did not close";
    ASSERT_TRUE(desk.Settled(program.MainWindow()));
    EXPECT_TRUE(program.HoldsMemoryOf(second.Pid())) << "Enter in the list opened at the target took another row";
    EXPECT_FALSE(program.HoldsMemoryOf(first.Pid())) << "Enter in the list opened at the target took the first row";
    // The table's last entry, its value cell current: the grid scrolls its
    // value column into view at 14 pt too.
    desk.ClickIn(program.MainWindow(), g.width * 3 / 4, g.height / 2);
    desk.Key("ctrl+End");
    desk.KeyRepeat("Right", 2);
    ASSERT_TRUE(desk.Settled(program.MainWindow()));
    Shot("03_table_with_a_pseudo_denormal" + font);

    // The memory editor, kept in a view of sixteen 10-byte floats.
    MenuItemFromEnd(program, kProcessMenu, 2);
    const unsigned long editor = desk.WaitWindow("^Memory editor", kStepWaitMs, program.Pid());
    ASSERT_NE(editor, 0u) << "the memory editor did not open";
    // Its sixteen columns of floats need more than the screen: it opens no
    // wider than a view of bytes needs, the row scrolling.
    const WindowGeometry e = FrameOnScreen(editor, "the memory editor");
    EXPECT_LT(e.width, kScreenWidth - 200) << "the memory editor grew to the screen for a row it cannot hold";
    ASSERT_TRUE(desk.Settled(editor));
    Shot("04_memory_editor_float10" + font);
    ASSERT_TRUE(desk.Close(editor));
    ASSERT_TRUE(desk.WaitNoWindow("^Memory editor", kStepWaitMs, program.Pid()));
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    ASSERT_TRUE(desk.Close(program.MainWindow()));
    ASSERT_NE(desk.Wait(program.Pid(), kStepWaitMs), -1) << "the program did not end when its window was closed";
  }
}


// A screen of 1024x768 with the fonts at 14 pt and the groups tree shown:
// the main window, kept at the layout's least width, widens for the table's
// columns up to its value column and stays on the screen (the screenshot
// shows the value column beside the tree; the widening itself is
// GridFit.WithTheGroupsTreeTheTableShowsItsValueColumnFromTheStart).
class DesktopSmallScreen : public OwnDesktop<> {
 protected:
  static constexpr int kWidth = 1024, kHeight = 768;
  DesktopSmallScreen() : OwnDesktop(kWidth, kHeight) {}
};

TEST_F(DesktopSmallScreen, TheTableKeepsItsValueColumnInViewWithTheGroupsTreeAt14Points) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  DesktopProgram program(desk);
  WriteLargeFontSettings(program.Folder(), 14, [] { Settings.ShowTreeOfGroups = 1; });
  const std::string table = WriteOneEntryTable(program.Folder(), target.Address("int32"));
  ASSERT_TRUE(program.Start({table}, shots + "program.log"));
  // The window widens at its first activation, by the frame the manager
  // gave it: its place is read once that is handled and the manager has
  // placed it again.
  ASSERT_TRUE(desk.WaitActive(program.MainWindow()));
  ASSERT_TRUE(desk.Settled(program.MainWindow()));
  const WindowGeometry main = desk.WaitPlaced(program.MainWindow());
  ASSERT_TRUE(desk.Settled(program.MainWindow()));
  Shot("01_table_beside_the_tree_at_14pt");
  EXPECT_GE(main.x, 0);
  EXPECT_LE(main.x + main.width, kWidth) << "the widened window reaches past the screen";
}


}  // namespace
