// Windows that are opened again and again, as a user sees them with openbox:
// each dialog comes back where it was, not moved on by the height of its
// title bar from its second opening.
#include <gtest/gtest.h>

#include <chrono>

#include <functional>
#include <string>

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

constexpr int kWindowsDeskWidth = 1600, kWindowsDeskHeight = 1000;

class DesktopWindows : public OwnDesktop<> {
 protected:
  DesktopWindows() : OwnDesktop(kWindowsDeskWidth, kWindowsDeskHeight) {}
  // The window's frame once the window manager has framed and placed it: the
  // same in several looks a while apart (within the step's deadline).
  WindowGeometry SettledFrame(unsigned long window) {
    WindowGeometry last = desk.FrameGeometry(window);
    int same = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepWaitMs);
    while (same < 4 && std::chrono::steady_clock::now() < deadline) {
      SleepMs(100);
      const WindowGeometry now = desk.FrameGeometry(window);
      const bool unchanged = now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height;
      same = unchanged ? same + 1 : 0;
      last = now;
    }
    return last;
  }
};

// A table of one entry on the target's value, as a file in the program's
// Tables folder; its path.
std::string WriteGoldTable(const fs::path& folder, std::uint64_t at) {
  testing_hooks::ResetTableState();
  TTableInfo.is64bit = sizeof(void*) == 8;
  AddElem(false, at, "", "", 4, false, 1, 4, false, false, "", "Gold", nullptr, false, 0, false, 0, false, "");
  const std::string path = (folder / "Tables" / "gold.kvq").string();
  EXPECT_TRUE(WriteTableFile(path));
  testing_hooks::ResetTableState();
  return path;
}

// Each dialog the user opens again and again comes back where it was: Set
// value and Set filter from the table's keys, the about window, the table's
// properties. Qt's own placement of a dialog put the second showing lower
// by the title bar's height (and right by the frame's edge).
TEST_F(DesktopWindows, DialogsOpenAgainWhereTheyWereLeft) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Set value target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  DesktopProgram program(desk);
  const std::string table = WriteGoldTable(program.Folder(), target.Address("int32"));
  ASSERT_TRUE(program.Start({table}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", kStepWaitMs));
  program.PickProcess(title);

  // The table's grid (the right half of the main window) takes the focus
  // and its first entry, then the key.
  const auto tableKey = [&](const char* key) {
    return [&, key] {
      ASSERT_TRUE(program.ActivateMain());
      const WindowGeometry g = desk.Geometry(program.MainWindow());
      desk.ClickIn(program.MainWindow(), g.width * 3 / 4, g.height / 2);
      desk.Key("Up");
      desk.Key(key);
    };
  };
  const auto command = [&](Command c) {
    return [&, c] {
      ASSERT_TRUE(desk.Activate(program.MainWindow()));
      program.ClickCommand(c);
    };
  };
  const struct {
    const char* title;  // as a regular expression
    const char* shot;
    std::function<void()> open;
  } dialogs[] = {
      {"^Set value$", "set_value", tableKey("alt+v")},
      {"^Set filter$", "set_filter", tableKey("alt+f")},
      {"^About", "about", command(Command::About)},
      {"^Table properties", "table_properties", command(Command::Information)},
  };
  for (const auto& d : dialogs) {
    WindowGeometry first{};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(d.shot) + ", opening " + std::to_string(i + 1));
      ASSERT_NO_FATAL_FAILURE(d.open());
      const unsigned long dialog = desk.WaitWindow(d.title, kStepWaitMs, program.Pid());
      ASSERT_NE(dialog, 0u) << "the dialog did not open";
      ASSERT_TRUE(desk.Activate(dialog));
      const WindowGeometry f = SettledFrame(dialog);
      EXPECT_GE(f.y, 0) << "the title bar is above the screen";
      EXPECT_LE(f.y + f.height, kWindowsDeskHeight) << "the frame reaches below the screen";
      if (i == 0) {
        first = f;
        Shot(std::string("01_") + d.shot);
      } else {
        EXPECT_EQ(f.x, first.x) << "the dialog opened elsewhere";
        EXPECT_EQ(f.y, first.y) << "the dialog opened lower (or higher) than the last time";
        if (i == 2) Shot(std::string("02_") + d.shot + "_third_opening");
      }
      desk.Key("Escape");
      ASSERT_TRUE(desk.WaitNoWindow(d.title, kStepWaitMs, program.Pid())) << "Escape did not close the dialog";
    }
  }
}

}  // namespace
