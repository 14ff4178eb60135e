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

  // Starts the target with a window titled `title` and its pid, and the
  // program with the plugin on a table of one entry on the target's value
  // (Ctrl+F6 freezes, Ctrl+F5 unfreezes), the target picked. `game`: the
  // target's window.
  void StartOnOneEntry(DesktopProgram& program, testsupport::LiveTarget& target, const std::string& title,
                       const std::string& tableName, unsigned long& game) {
    ASSERT_TRUE(target.Start()) << target.Error();
    const std::string window = title + " " + std::to_string(target.Pid());
    ASSERT_EQ(target.Command("window " + desk.Display() + " " + window).rfind("ok", 0), 0u);
    held_ = target.Get("int32", 4);
    ASSERT_EQ(held_.size(), 4u);
    ASSERT_NE(kOther, held_);
    testing_hooks::ResetTableState();
    TTableInfo.is64bit = sizeof(void*) == 8;
    AddElem(false, target.Address("int32"), "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false,
            0, false, "");
    LastElem()->FreezeKey = THotKey{2, 117};
    LastElem()->UnFreezeKey = THotKey{2, 116};
    const std::string table = (program.Folder() / "Tables" / tableName).string();
    ASSERT_TRUE(WriteTableFile(table));
    testing_hooks::ResetTableState();
    ASSERT_TRUE(program.Start({table}, shots + "program.log"));
    ASSERT_TRUE(desk.WaitWindow("^" + window + "$", kStepWaitMs));
    program.PickProcess(window);
    game = desk.WaitWindow("^" + window + "$", kStepWaitMs);
  }

  // The entry's freeze key typed into the capture window with real input:
  // the address dialog (Alt+Enter on the entry), its Hotkeys tab, a click on
  // the freeze key's panel; OK in both.
  void CaptureFreezeKey(DesktopProgram& program, const std::string& key, const std::string& capturedShot,
                        const std::string& panelShot = std::string()) {
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    desk.ClickIn(program.MainWindow(), 300, 113);
    SleepMs(300);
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
  // target writes is put back. Ctrl+F5 unfreezes it again.
  void ExpectKeyFreezes(testsupport::LiveTarget& target, unsigned long game, const std::string& key) {
    ASSERT_TRUE(desk.Activate(game));
    SleepMs(400);
    desk.Key(key);
    EXPECT_TRUE(ValueHeld(target, held_, kOther)) << "the captured key did not freeze the entry";
    desk.Key("ctrl+F5");
    EXPECT_TRUE(ValueLetGo(target, kOther)) << "Ctrl+F5 did not unfreeze the entry";
    ASSERT_EQ(target.Command("set int32 " + HexOf(held_)), "ok");
  }

  // Whether the frozen entry puts `held` back when the target writes
  // `other` over it, again and again until the deadline.
  static bool ValueHeld(testsupport::LiveTarget& target, const std::vector<std::uint8_t>& held,
                        const std::vector<std::uint8_t>& other) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    do {
      if (target.Command("set int32 " + HexOf(other)) != "ok") return false;
      SleepMs(400);
      if (target.Get("int32", 4) == held) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Whether the entry lets the target keep `other` once written (it is no
  // longer frozen), written again and again until the deadline: the key's
  // way through the X server and the program takes a while on a busy machine.
  static bool ValueLetGo(testsupport::LiveTarget& target, const std::vector<std::uint8_t>& other) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    do {
      if (target.Command("set int32 " + HexOf(other)) != "ok") return false;
      SleepMs(1500);
      if (target.Get("int32", 4) == other) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // The target's value, and one it is made to write over it.
  std::vector<std::uint8_t> held_;
  const std::vector<std::uint8_t> kOther = {0x11, 0x22, 0x33, 0x44};
};

TEST_F(DesktopHotkeys, AKeyPressedInTheTargetsWindowFreezesTheEntry) {
  const fs::path plugin = fs::path(EnvPath("KORVANTA_PROGRAM")).parent_path() / "korvanta.so";
  if (!fs::exists(plugin)) GTEST_SKIP() << "the keyboard hook plugin was not built (no libXtst)";
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Hotkey target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  const std::uint64_t at = target.Address("int32");
  const std::vector<std::uint8_t> held = target.Get("int32", 4);
  ASSERT_EQ(held.size(), 4u);

  // A table with one entry on the target's value; Ctrl+F5 freezes and unfreezes it.
  DesktopProgram program(desk);
  testing_hooks::ResetTableState();
  TTableInfo.is64bit = sizeof(void*) == 8;
  AddElem(false, at, "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false, 0, false, "");
  LastElem()->FreezeKey = LastElem()->UnFreezeKey = THotKey{2, 116};
  const std::string table = (program.Folder() / "Tables" / "hotkeys.kvq").string();
  ASSERT_TRUE(WriteTableFile(table));
  testing_hooks::ResetTableState();

  ASSERT_TRUE(program.Start({table}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
  program.PickProcess(title);

  const unsigned long game = desk.WaitWindow("^" + title + "$", kStepWaitMs);
  ASSERT_TRUE(desk.Activate(game));
  desk.Key("ctrl+F5");
  SleepMs(500);
  EXPECT_EQ(desk.ActiveWindow(), game) << "the key stays with the window in front";

  // The target changes its value; the frozen entry writes it back.
  const std::vector<std::uint8_t> other = {0x11, 0x22, 0x33, 0x44};
  ASSERT_NE(other, held);
  EXPECT_TRUE(ValueHeld(target, held, other)) << "the value was not held: the key did not freeze the entry";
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

  // The freeze key again unfreezes: the target's own value stays. (The
  // entry keys are looked at once per 300 ms: Ctrl+F10 just had its turn.)
  SleepMs(500);
  desk.Key("ctrl+F5");
  EXPECT_TRUE(ValueLetGo(target, other)) << "still frozen after the second press";
  Shot("03_unfrozen");

  // A new key for the entry, typed into the capture window with real input:
  // the address dialog (Alt+Enter on the entry), its Hotkeys page, a click
  // on the freeze key's panel.
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  desk.ClickIn(program.MainWindow(), 300, 113);
  SleepMs(300);
  desk.Key("alt+Return");
  const unsigned long dialog = desk.WaitWindow("^Address$", kStepWaitMs, program.Pid());
  ASSERT_NE(dialog, 0u) << "the address dialog did not open";
  ASSERT_NO_FATAL_FAILURE(OpenCaptureWindow(dialog));
  Shot("04_address_dialog_hotkeys");
  const unsigned long capture = desk.WaitWindow("^Hotkey$", kStepWaitMs, program.Pid());
  ASSERT_NE(capture, 0u) << "the capture window did not open";
  ASSERT_NO_FATAL_FAILURE(TypeIntoCaptureWindow(capture, "ctrl+shift+F9"));
  Shot("05_capture_window");
  desk.Key("Return");  // OK
  ASSERT_TRUE(desk.WaitNoWindow("^Hotkey$", kStepWaitMs, program.Pid()));
  ASSERT_TRUE(desk.Activate(dialog));
  Shot("06_panel_shows_the_key");
  desk.Key("Return");  // the dialog's OK writes the entry
  ASSERT_TRUE(desk.WaitNoWindow("^Address$", kStepWaitMs, program.Pid()));

  // The new key freezes, the old one no longer does anything.
  ASSERT_TRUE(desk.Activate(game));
  SleepMs(400);
  desk.Key("ctrl+F5");
  SleepMs(800);
  ASSERT_EQ(target.Command("set int32 " + HexOf(held)), "ok");
  SleepMs(1000);
  EXPECT_EQ(target.Get("int32", 4), held);
  desk.Key("ctrl+shift+F9");
  EXPECT_TRUE(ValueHeld(target, held, other)) << "the captured key did not freeze the entry";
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
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(target, game, key));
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
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(target, game, press.key));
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
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(target, game, "z"));
  }
  const std::string german = testsupport::UseKeyboardLayouts(desk.Display(), "de", 0);
  ASSERT_TRUE(german.empty()) << german;
  {
    SCOPED_TRACE("German z, on the key of the US y");
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(target, game, "z"));
  }
  {
    SCOPED_TRACE("German y captured, on the key of the US z");
    ASSERT_NO_FATAL_FAILURE(CaptureFreezeKey(program, "y", "relayout_2_captured_in_german"));
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(target, game, "y"));
  }
  const std::string greek = testsupport::UseKeyboardLayouts(desk.Display(), "us,gr", 0);
  ASSERT_TRUE(greek.empty()) << greek;
  {
    SCOPED_TRACE("US y again");
    ASSERT_NO_FATAL_FAILURE(ExpectKeyFreezes(target, game, "y"));
  }
}

}  // namespace
