// Hot keys as a player uses them: the real program with its keyboard hook
// plugin, a table whose entry has a freeze key, the live target's window in
// front, and the key pressed there through XTest. The program never has the
// focus; the target's value is held all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "table/table_testing.h"
#include "tests/desktop/desktop_program.h"
#include "tests/support/live_target.h"
#include "tests/support/x_desktop.h"
#include "tests/support/x_keyboard.h"

namespace {

using namespace desktoptest;

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    out += b;
  }
  return out;
}

class DesktopHotkeys : public OwnDesktop<> {
 protected:
  static fs::path Plugin() { return fs::path(EnvPath("KORVANTA_PROGRAM")).parent_path() / "korvanta.so"; }

  // A table of the entry on the target's value, with the given freeze and
  // unfreeze keys, and a second entry on the target's int64 whose freeze key
  // is Ctrl+F7: once frozen, its write-backs show the freeze timer's turns.
  void WriteTable(testsupport::LiveTarget& target, const std::string& table, THotKey freeze, THotKey unfreeze) {
    held_ = target.Get("int32", 4);
    ASSERT_EQ(held_.size(), 4u);
    ASSERT_NE(kOther, held_);
    held64_ = target.Get("int64", 8);
    ASSERT_EQ(held64_.size(), 8u);
    ASSERT_NE(kOther64, held64_);
    testing_hooks::ResetTableState();
    TTableInfo.is64bit = sizeof(void*) == 8;
    AddElem(false, target.Address("int32"), "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false,
            0, false, "");
    LastElem()->FreezeKey = freeze;
    LastElem()->UnFreezeKey = unfreeze;
    AddElem(false, target.Address("int64"), "", "", 5, false, 1, 8, false, false, "", "", nullptr, false, 0, false,
            0, false, "");
    LastElem()->FreezeKey = THotKey{2, 118};
    const bool written = WriteTableFile(table);
    testing_hooks::ResetTableState();
    ASSERT_TRUE(written);
  }

  // The program started on the table, the target picked, and the second
  // entry frozen by its key; `game`: the target's window.
  void StartOnTable(DesktopProgram& program, testsupport::LiveTarget& target, const std::string& table,
                    const std::string& window, unsigned long& game) {
    ASSERT_TRUE(program.Start({table}, shots + "program.log"));
    ASSERT_TRUE(desk.WaitWindow("^" + window + "$", kStepWaitMs));
    program.PickProcess(window);
    game = desk.WaitWindow("^" + window + "$", kStepWaitMs);
    ASSERT_NE(game, 0u);
    ASSERT_NO_FATAL_FAILURE(KeysHandled(program, game));
    desk.Key("ctrl+F7");
    ASSERT_NO_FATAL_FAILURE(KeysHandled(program, game));
    ASSERT_TRUE(FreezeTurns(target)) << "Ctrl+F7 did not freeze the second entry";
  }

  // Starts the target with a window titled `title` and its pid, and the
  // program with the plugin on a table of one entry on the target's value
  // (Ctrl+F6 freezes, Ctrl+F5 unfreezes) beside the timer's entry, the
  // target picked.
  void StartOnOneEntry(DesktopProgram& program, testsupport::LiveTarget& target, const std::string& title,
                       const std::string& tableName, unsigned long& game) {
    ASSERT_TRUE(target.Start()) << target.Error();
    const std::string window = title + " " + std::to_string(target.Pid());
    ASSERT_EQ(target.Command("window " + desk.Display() + " " + window).rfind("ok", 0), 0u);
    const std::string table = (program.Folder() / "Tables" / tableName).string();
    ASSERT_NO_FATAL_FAILURE(WriteTable(target, table, THotKey{2, 117}, THotKey{2, 116}));
    ASSERT_NO_FATAL_FAILURE(StartOnTable(program, target, table, window, game));
  }

  // Every key pressed so far has been handled, and the next one reaches
  // the entry keys. The program looks at the entry keys at most once per
  // 300 ms of its clock, counted from the last key it looked at them for
  // (any key of the display, typed into any window); a key it handles
  // sooner acts on no entry. A busy machine has it handle keys late and in
  // bunches, so a pause of the test's tells nothing of that. The default
  // global keys act on every key, in the order pressed: Ctrl+F12 brings the
  // program to the front, Ctrl+F10 gives the focus back to the target's
  // window. Once both are seen, every earlier key has been handled; from
  // 300 ms after that on the program's clock (CLOCK_MONOTONIC, the test's
  // steady clock) the next key reaches the entry keys.
  void KeysHandled(DesktopProgram& program, unsigned long game) {
    ASSERT_TRUE(desk.Activate(game));
    desk.Key("ctrl+F12");
    ASSERT_TRUE(desk.WaitActive(program.MainWindow())) << "Ctrl+F12 did not bring the program to the front";
    desk.Key("ctrl+F10");
    ASSERT_TRUE(desk.WaitActive(game)) << "Ctrl+F10 did not give the focus back";
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(kEntryKeysGapMs));
  }
  // A key pressed in the target's window once the entry keys take it; returns
  // once the program has handled it.
  void PressInGame(DesktopProgram& program, unsigned long game, const std::string& key) {
    ASSERT_NO_FATAL_FAILURE(KeysHandled(program, game));
    desk.Key(key);
    ASSERT_NO_FATAL_FAILURE(KeysHandled(program, game));
  }
  static constexpr int kEntryKeysGapMs = 300;

  // What the first entry's Frozen cell shows (the table's first column: the
  // table begins right of the empty result list at the program's first size).
  std::string FrozenCellLook(DesktopProgram& program) {
    return desk.Look(program.MainWindow(), kFrozenCellX, kFrozenCellY, kFrozenCellWidth, kFrozenCellHeight);
  }
  static constexpr int kFrozenCellX = 232, kFrozenCellY = 107, kFrozenCellWidth = 44, kFrozenCellHeight = 12;

  // The entry's freeze key typed into the capture window with real input:
  // the address dialog (Alt+Enter on the entry), its Hotkeys tab, a click on
  // the freeze key's panel; OK in both.
  void CaptureFreezeKey(DesktopProgram& program, const std::string& key, const std::string& capturedShot,
                        const std::string& panelShot = std::string()) {
    ASSERT_NO_FATAL_FAILURE(SelectFirstEntry(program));
    desk.Key("alt+Return");
    const unsigned long dialog = desk.WaitWindow("^Address$", kStepWaitMs, program.Pid());
    ASSERT_NE(dialog, 0u) << "the address dialog did not open";
    ASSERT_NO_FATAL_FAILURE(OpenCaptureWindow(dialog));
    const unsigned long capture = desk.WaitWindow("^Hotkey$", kStepWaitMs, program.Pid());
    ASSERT_NE(capture, 0u) << "the capture window did not open";
    ASSERT_NO_FATAL_FAILURE(TypeIntoCaptureWindow(capture, key));
    Shot(capturedShot);
    desk.Key("Return");
    ASSERT_TRUE(desk.WaitNoWindow("^Hotkey$", kStepWaitMs, program.Pid()));
    ASSERT_TRUE(desk.Activate(dialog));
    if (!panelShot.empty()) Shot(panelShot);
    desk.Key("Return");
    ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid()));
  }

  // The first entry selected with a click on its row, for the keys of the
  // table act on the selected entry. The click and the keys after it reach
  // the program in the order given (one connection, the window already
  // active), so the key that opens the address dialog finds it selected.
  void SelectFirstEntry(DesktopProgram& program) {
    ASSERT_TRUE(program.ActivateMain());
    desk.ClickIn(program.MainWindow(), 300, 113);
  }

  // The address dialog's Hotkeys tab, once the dialog is placed (a click
  // aimed before lands elsewhere) and shows it, then a click on the freeze
  // key's panel. The dialog opens again on the tab it was left on: the tab
  // row's look with the Hotkeys tab chosen, seen at the first opening, says
  // when it is chosen.
  void OpenCaptureWindow(unsigned long dialog) {
    desk.WaitPlaced(dialog);
    ASSERT_TRUE(desk.Activate(dialog));
    const std::string before = desk.Look(dialog, 0, 0, kTabRowWidth, kTabRowHeight);
    desk.ClickIn(dialog, 90, 12);
    const bool first = hotkeysTabLook_.empty();
    const std::string now = desk.WaitLook(dialog, 0, 0, kTabRowWidth, kTabRowHeight, first ? before : hotkeysTabLook_,
                                          kStepWaitMs, !first);
    ASSERT_TRUE(first ? now != before : now == hotkeysTabLook_) << "the Hotkeys tab was not chosen";
    hotkeysTabLook_ = now;
    desk.ClickIn(dialog, kPanelX, kPanelY);
  }
  // A key typed into the capture window; waits until the window shows it.
  void TypeIntoCaptureWindow(unsigned long capture, const std::string& key) {
    const testsupport::WindowGeometry g = desk.WaitPlaced(capture);
    ASSERT_TRUE(desk.Activate(capture));
    const std::string before = desk.Look(capture, 0, 0, g.width, g.height);
    desk.Key(key);
    ASSERT_NE(desk.WaitLook(capture, 0, 0, g.width, g.height, before, kStepWaitMs), before)
        << "the capture window did not show the key";
  }
  // The freeze key's panel on the address dialog's Hotkeys page; the row of
  // the dialog's tabs.
  static constexpr int kPanelX = 200, kPanelY = 48;
  static constexpr int kTabRowWidth = 160, kTabRowHeight = 24;
  std::string hotkeysTabLook_;

  // The key pressed in the target's window freezes the entry: a value the
  // target writes is put back. Ctrl+F5 unfreezes it again. The key is
  // pressed while the target holds the entry's value, and the value is
  // changed only once the program has handled the key: a freeze takes the
  // value the target holds when the key is handled.
  void ExpectKeyFreezes(DesktopProgram& program, testsupport::LiveTarget& target, unsigned long game,
                        const std::string& key) {
    ASSERT_NO_FATAL_FAILURE(PressInGame(program, game, key));
    EXPECT_TRUE(ValueHeld(target, held_, kOther)) << "the captured key did not freeze the entry";
    ASSERT_NO_FATAL_FAILURE(PressInGame(program, game, "ctrl+F5"));
    EXPECT_TRUE(ValueLetGo(target, kOther)) << "Ctrl+F5 did not unfreeze the entry";
    ASSERT_EQ(target.Command("set int32 " + HexOf(held_)), "ok");
  }

  // Waits until the target's value at `where` is `value`.
  static bool WaitValue(testsupport::LiveTarget& target, const std::string& where,
                        const std::vector<std::uint8_t>& value) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    while (target.Get(where, value.size()) != value) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      SleepMs(50);
    }
    return true;
  }

  // Whether the frozen entry puts `held` back when the target writes `other`
  // over it.
  static bool ValueHeld(testsupport::LiveTarget& target, const std::vector<std::uint8_t>& held,
                        const std::vector<std::uint8_t>& other) {
    return target.Command("set int32 " + HexOf(other)) == "ok" && WaitValue(target, "int32", held);
  }

  // Two turns of the freeze timer, seen on the second entry (frozen on the
  // target's int64): a value written over it is put back, twice. The second
  // turn began after the first had ended, so it began after anything
  // written before the first: it wrote every entry then frozen.
  bool FreezeTurns(testsupport::LiveTarget& target) {
    for (int turn = 0; turn < 2; ++turn)
      if (target.Command("set int64 " + HexOf(kOther64)) != "ok" || !WaitValue(target, "int64", held64_)) return false;
    return true;
  }

  // Whether the entry lets the target keep `other` (it is no longer frozen):
  // still there after two turns of the freeze timer.
  bool ValueLetGo(testsupport::LiveTarget& target, const std::vector<std::uint8_t>& other) {
    if (target.Command("set int32 " + HexOf(other)) != "ok" || !FreezeTurns(target)) return false;
    return target.Get("int32", 4) == other;
  }

  // The target's values (the entry's and the timer entry's), and ones it is
  // made to write over them.
  std::vector<std::uint8_t> held_, held64_;
  const std::vector<std::uint8_t> kOther = {0x11, 0x22, 0x33, 0x44};
  const std::vector<std::uint8_t> kOther64 = {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
};

TEST_F(DesktopHotkeys, AKeyPressedInTheTargetsWindowFreezesTheEntry) {
  if (!fs::exists(Plugin())) GTEST_SKIP() << "the keyboard hook plugin was not built (no libXtst)";
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Hotkey target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);

  // A table with one entry on the target's value; Ctrl+F5 freezes and unfreezes it.
  DesktopProgram program(desk);
  const std::string table = (program.Folder() / "Tables" / "hotkeys.kvq").string();
  ASSERT_NO_FATAL_FAILURE(WriteTable(target, table, THotKey{2, 116}, THotKey{2, 116}));
  unsigned long game = 0;
  ASSERT_NO_FATAL_FAILURE(StartOnTable(program, target, table, title, game));

  // The key freezes the entry (its Frozen cell shows it), and the target's
  // window stays in front; the target changes its value, the frozen entry
  // writes it back.
  const std::string unfrozen = FrozenCellLook(program);
  desk.Key("ctrl+F5");
  EXPECT_NE(desk.WaitLook(program.MainWindow(), kFrozenCellX, kFrozenCellY, kFrozenCellWidth, kFrozenCellHeight,
                          unfrozen, kStepWaitMs),
            unfrozen)
      << "the Frozen cell did not change at the key";
  EXPECT_EQ(desk.ActiveWindow(), game) << "the key stays with the window in front";
  EXPECT_TRUE(ValueHeld(target, held_, kOther)) << "the value was not held: the key did not freeze the entry";
  Shot("01_frozen_by_key");

  // The default global keys: Ctrl+F12 brings the program to the front,
  // Ctrl+F10 gives the focus back to the window it came from. Both need the
  // target's window in front first; should something else have taken the
  // focus meanwhile, that is said, and the target's window comes back.
  if (desk.ActiveWindow() != game) {
    std::fprintf(stderr, "before Ctrl+F12 the window in front was %lu, not the target's\n", desk.ActiveWindow());
    ASSERT_TRUE(desk.Activate(game));
  }
  desk.Key("ctrl+F12");
  EXPECT_TRUE(desk.WaitActive(program.MainWindow())) << "Ctrl+F12 did not bring the program to the front";
  Shot("02_popup");
  desk.Key("ctrl+F10");
  EXPECT_TRUE(desk.WaitActive(game)) << "Ctrl+F10 did not give the focus back";

  // The freeze key again unfreezes: the target's own value stays.
  ASSERT_NO_FATAL_FAILURE(PressInGame(program, game, "ctrl+F5"));
  EXPECT_TRUE(ValueLetGo(target, kOther)) << "still frozen after the second press";
  Shot("03_unfrozen");

  // A new freeze key for the entry, typed into the capture window with real
  // input: the address dialog (Alt+Enter on the entry), its Hotkeys page, a
  // click on the freeze key's panel.
  ASSERT_NO_FATAL_FAILURE(CaptureFreezeKey(program, "ctrl+shift+F9", "05_capture_window", "06_panel_shows_the_key"));

  // The old key, now the unfreeze key alone, freezes nothing: a value the
  // target writes after it was handled stays over two turns of the freeze
  // timer. The new key freezes.
  ASSERT_NO_FATAL_FAILURE(PressInGame(program, game, "ctrl+F5"));
  ASSERT_EQ(target.Command("set int32 " + HexOf(held_)), "ok");
  ASSERT_TRUE(FreezeTurns(target));
  EXPECT_EQ(target.Get("int32", 4), held_) << "the old key froze the entry";
  ASSERT_NO_FATAL_FAILURE(PressInGame(program, game, "ctrl+shift+F9"));
  EXPECT_TRUE(ValueHeld(target, held_, kOther)) << "the captured key did not freeze the entry";
}

// A keyboard of two layouts with the second in use: a key captured there,
// with AltGr too, is the key the hook reports when it is pressed, and so it
// acts. The capture and the hook read every key in the layout in use; AltGr
// counts as Alt in both.
TEST_F(DesktopHotkeys, AKeyCapturedInTheSecondLayoutFiresWithAndWithoutAltGr) {
  if (!fs::exists(Plugin())) GTEST_SKIP() << "the keyboard hook plugin was not built (no libXtst)";
  if (!fs::exists("/usr/bin/setxkbmap")) GTEST_SKIP() << "no setxkbmap to give the display two layouts";
  const std::string layouts = testsupport::UseKeyboardLayouts(desk.Display(), "us,de", 1);
  ASSERT_TRUE(layouts.empty()) << layouts;
  testsupport::LiveTarget target;
  DesktopProgram program(desk);
  unsigned long game = 0;
  ASSERT_NO_FATAL_FAILURE(StartOnOneEntry(program, target, "Layout target", "layouts.kvq", game));

  // z is y in the other layout; AltGr+q types '@' in the German one.
  const char* keys[] = {"z", "ISO_Level3_Shift+q"};
  int n = 0;
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    ++n;
    ASSERT_NO_FATAL_FAILURE(CaptureFreezeKey(program, key, "layout_" + std::to_string(n) + "_captured"));
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(program, target, game, key));
  }
}

// A keyboard of a Latin and a non-Latin layout, US and Russian: a letter
// key captured while Russian is in use is the Latin key it sits on, and it
// fires in both layouts. (Its Russian letter has no key code of its own.)
TEST_F(DesktopHotkeys, ALetterKeyCapturedInARussianLayoutFiresInItAndInTheLatinOne) {
  if (!fs::exists(Plugin())) GTEST_SKIP() << "the keyboard hook plugin was not built (no libXtst)";
  if (!fs::exists("/usr/bin/setxkbmap")) GTEST_SKIP() << "no setxkbmap to give the display two layouts";
  const std::string layouts = testsupport::UseKeyboardLayouts(desk.Display(), "us,ru", 1);
  ASSERT_TRUE(layouts.empty()) << layouts;
  testsupport::LiveTarget target;
  DesktopProgram program(desk);
  unsigned long game = 0;
  ASSERT_NO_FATAL_FAILURE(StartOnOneEntry(program, target, "Russian target", "russian.kvq", game));

  // The Q key, typed in Russian, into the freeze key's panel.
  ASSERT_NO_FATAL_FAILURE(CaptureFreezeKey(program, "Cyrillic_shorti", "russian_1_captured", "russian_2_panel"));
  struct Press {
    unsigned group;
    const char* key;
  };
  for (const Press& press : {Press{1, "Cyrillic_shorti"}, Press{0, "q"}}) {
    SCOPED_TRACE(press.key);
    if (press.group == 0) {
      const std::string latin = testsupport::UseKeyboardLayouts(desk.Display(), "us,ru", 0);
      ASSERT_TRUE(latin.empty()) << latin;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(program, target, game, press.key));
  }
}

// The layouts changed while the program runs (US and Russian to German,
// then German to US and Greek): the hook and the capture window, both used
// before the change, read the keys in the new layouts, where German swaps
// Y and Z, without a restart.
TEST_F(DesktopHotkeys, LetterKeysFollowLayoutsChangedWhileTheProgramRuns) {
  if (!fs::exists(Plugin())) GTEST_SKIP() << "the keyboard hook plugin was not built (no libXtst)";
  if (!fs::exists("/usr/bin/setxkbmap")) GTEST_SKIP() << "no setxkbmap to change the display's layouts";
  const std::string before = testsupport::UseKeyboardLayouts(desk.Display(), "us,ru", 0);
  ASSERT_TRUE(before.empty()) << before;
  testsupport::LiveTarget target;
  DesktopProgram program(desk);
  unsigned long game = 0;
  ASSERT_NO_FATAL_FAILURE(StartOnOneEntry(program, target, "Relayout target", "relayout.kvq", game));
  {
    SCOPED_TRACE("US z, before the change");
    ASSERT_NO_FATAL_FAILURE(CaptureFreezeKey(program, "z", "relayout_1_captured_in_us"));
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(program, target, game, "z"));
  }
  const std::string german = testsupport::UseKeyboardLayouts(desk.Display(), "de", 0);
  ASSERT_TRUE(german.empty()) << german;
  {
    SCOPED_TRACE("German z, on the key of the US y");
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(program, target, game, "z"));
  }
  {
    SCOPED_TRACE("German y captured, on the key of the US z");
    ASSERT_NO_FATAL_FAILURE(CaptureFreezeKey(program, "y", "relayout_2_captured_in_german"));
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(program, target, game, "y"));
  }
  const std::string greek = testsupport::UseKeyboardLayouts(desk.Display(), "us,gr", 0);
  ASSERT_TRUE(greek.empty()) << greek;
  {
    SCOPED_TRACE("US y again");
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(program, target, game, "y"));
  }
}

}  // namespace
