// Hot keys as a player uses them: the real program with its keyboard hook
// plugin, a table whose entry has a freeze key, the live target's window in
// front, and the key pressed there through XTest. The program never has the
// focus; the target's value is held all the same.
#include <gtest/gtest.h>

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
    fs::copy_file(Plugin(), program.Folder() / "korvanta.so");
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
    ASSERT_TRUE(desk.WaitWindow("^" + window + "$", 30000));
    program.PickProcess(window);
    game = desk.WaitWindow("^" + window + "$", 5000);
  }

  // The entry's freeze key typed into the capture window with real input:
  // the address dialog (Alt+Enter on the entry), its Hotkeys tab, a click on
  // the freeze key's panel; OK in both.
  void CaptureFreezeKey(DesktopProgram& program, const std::string& key, const std::string& capturedShot,
                        const std::string& panelShot = std::string()) {
    desk.Activate(program.MainWindow());
    desk.ClickIn(program.MainWindow(), 300, 113);
    SleepMs(300);
    desk.Key("alt+Return");
    const unsigned long dialog = desk.WaitWindow("^Address$", 10000, program.Pid());
    ASSERT_NE(dialog, 0u) << "the address dialog did not open";
    desk.ClickIn(dialog, 90, 12);
    SleepMs(500);
    desk.ClickIn(dialog, 200, 48);
    ASSERT_NE(desk.WaitWindow("^Hotkey$", 10000, program.Pid()), 0u) << "the capture window did not open";
    desk.Key(key);
    SleepMs(400);
    Shot(capturedShot);
    desk.Key("Return");
    ASSERT_TRUE(desk.WaitNoWindow("^Hotkey$", 5000, program.Pid()));
    SleepMs(300);
    if (!panelShot.empty()) Shot(panelShot);
    desk.Key("Return");
    ASSERT_TRUE(desk.WaitNoWindow("^Address$", 5000, program.Pid()));
  }

  // The key pressed in the target's window freezes the entry: a value the
  // target writes is put back. Ctrl+F5 unfreezes it again.
  void ExpectKeyFreezes(testsupport::LiveTarget& target, unsigned long game, const std::string& key) {
    ASSERT_TRUE(desk.Activate(game));
    SleepMs(400);
    desk.Key(key);
    bool restored = false;
    for (int i = 0; i < 25 && !restored; ++i) {
      ASSERT_EQ(target.Command("set int32 " + HexOf(kOther)), "ok");
      SleepMs(400);
      restored = target.Get("int32", 4) == held_;
    }
    EXPECT_TRUE(restored) << "the captured key did not freeze the entry";
    desk.Key("ctrl+F5");
    SleepMs(1500);
    ASSERT_EQ(target.Command("set int32 " + HexOf(held_)), "ok");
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
  fs::copy_file(plugin, program.Folder() / "korvanta.so");
  testing_hooks::ResetTableState();
  TTableInfo.is64bit = sizeof(void*) == 8;
  AddElem(false, at, "", "", 4, false, 1, 4, false, false, "", "", nullptr, false, 0, false, 0, false, "");
  LastElem()->FreezeKey = LastElem()->UnFreezeKey = THotKey{2, 116};
  const std::string table = (program.Folder() / "Tables" / "hotkeys.kvq").string();
  ASSERT_TRUE(WriteTableFile(table));
  testing_hooks::ResetTableState();

  ASSERT_TRUE(program.Start({table}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", 30000));
  program.PickProcess(title);

  const unsigned long game = desk.WaitWindow("^" + title + "$", 5000);
  ASSERT_TRUE(desk.Activate(game));
  desk.Key("ctrl+F5");
  SleepMs(500);
  EXPECT_EQ(desk.ActiveWindow(), game) << "the key stays with the window in front";

  // The target changes its value; the frozen entry writes it back.
  const std::vector<std::uint8_t> other = {0x11, 0x22, 0x33, 0x44};
  ASSERT_NE(other, held);
  bool restored = false;
  for (int i = 0; i < 50 && !restored; ++i) {
    ASSERT_EQ(target.Command("set int32 " + HexOf(other)), "ok");
    SleepMs(400);
    restored = target.Get("int32", 4) == held;
  }
  EXPECT_TRUE(restored) << "the value was not held: the key did not freeze the entry";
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
  for (int i = 0; i < 100 && desk.ActiveWindow() != program.MainWindow(); ++i) SleepMs(100);
  EXPECT_EQ(desk.ActiveWindow(), program.MainWindow()) << "Ctrl+F12 did not bring the program to the front";
  Shot("02_popup");
  desk.Key("ctrl+F10");
  for (int i = 0; i < 100 && desk.ActiveWindow() != game; ++i) SleepMs(100);
  EXPECT_EQ(desk.ActiveWindow(), game) << "Ctrl+F10 did not give the focus back";

  // The freeze key again unfreezes: the target's own value stays. (The
  // entry keys are looked at once per 300 ms: Ctrl+F10 just had its turn.)
  SleepMs(500);
  desk.Key("ctrl+F5");
  SleepMs(2500);  // the key's way through the X server and the message port, on a loaded machine too
  ASSERT_EQ(target.Command("set int32 " + HexOf(other)), "ok");
  SleepMs(1500);
  EXPECT_EQ(target.Get("int32", 4), other) << "still frozen after the second press";
  Shot("03_unfrozen");

  // A new key for the entry, typed into the capture window with real input:
  // the address dialog (Alt+Enter on the entry), its Hotkeys page, a click
  // on the freeze key's panel.
  desk.Activate(program.MainWindow());
  desk.ClickIn(program.MainWindow(), 300, 113);
  SleepMs(300);
  desk.Key("alt+Return");
  const unsigned long dialog = desk.WaitWindow("^Address$", 10000, program.Pid());
  ASSERT_NE(dialog, 0u) << "the address dialog did not open";
  desk.ClickIn(dialog, 90, 12);  // the Hotkeys tab
  SleepMs(500);
  Shot("04_address_dialog_hotkeys");
  desk.ClickIn(dialog, 200, 48);  // the freeze key's panel
  const unsigned long capture = desk.WaitWindow("^Hotkey$", 10000, program.Pid());
  ASSERT_NE(capture, 0u) << "the capture window did not open";
  desk.Key("ctrl+shift+F9");
  SleepMs(400);
  Shot("05_capture_window");
  desk.Key("Return");  // OK
  ASSERT_TRUE(desk.WaitNoWindow("^Hotkey$", 5000, program.Pid()));
  SleepMs(300);
  Shot("06_panel_shows_the_key");
  desk.Key("Return");  // the dialog's OK writes the entry
  ASSERT_TRUE(desk.WaitNoWindow("^Address$", 5000, program.Pid()));

  // The new key freezes, the old one no longer does anything.
  ASSERT_TRUE(desk.Activate(game));
  SleepMs(400);
  desk.Key("ctrl+F5");
  SleepMs(800);
  ASSERT_EQ(target.Command("set int32 " + HexOf(held)), "ok");
  SleepMs(1000);
  EXPECT_EQ(target.Get("int32", 4), held);
  desk.Key("ctrl+shift+F9");
  restored = false;
  for (int i = 0; i < 50 && !restored; ++i) {
    ASSERT_EQ(target.Command("set int32 " + HexOf(other)), "ok");
    SleepMs(400);
    restored = target.Get("int32", 4) == held;
  }
  EXPECT_TRUE(restored) << "the captured key did not freeze the entry";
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
