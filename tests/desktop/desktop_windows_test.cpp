// Windows that are opened again and again, as a user sees them with openbox:
// the Set value dialog comes back where it was, not moved on by the height
// of its title bar at each opening.
#include <gtest/gtest.h>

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
  // same in several looks a while apart (within a generous time).
  WindowGeometry SettledFrame(unsigned long window) {
    WindowGeometry last = desk.FrameGeometry(window);
    int same = 0;
    for (int look = 0; look < 100 && same < 4; ++look) {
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

TEST_F(DesktopWindows, SetValueOpensAgainWhereItWasLeft) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Set value target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  DesktopProgram program(desk);
  const std::string table = WriteGoldTable(program.Folder(), target.Address("int32"));
  ASSERT_TRUE(program.Start({table}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", 30000));
  program.PickProcess(title);

  WindowGeometry first{};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("opening " + std::to_string(i + 1));
    // The table's grid (the right half of the main window) takes the focus;
    // Alt+V is the grid's Set value.
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    const WindowGeometry g = desk.Geometry(program.MainWindow());
    desk.ClickIn(program.MainWindow(), g.width * 3 / 4, g.height / 2);
    desk.Key("Up");
    desk.Key("alt+v");
    const unsigned long dialog = desk.WaitWindow("^Set value$", 10000, program.Pid());
    ASSERT_NE(dialog, 0u) << "the Set value dialog did not open";
    ASSERT_TRUE(desk.Activate(dialog));
    const WindowGeometry f = SettledFrame(dialog);
    EXPECT_GE(f.y, 0) << "the title bar is above the screen";
    EXPECT_LE(f.y + f.height, kWindowsDeskHeight) << "the frame reaches below the screen";
    if (i == 0) {
      first = f;
      Shot("01_set_value");
    } else {
      EXPECT_EQ(f.x, first.x) << "the dialog opened elsewhere";
      EXPECT_EQ(f.y, first.y) << "the dialog opened lower (or higher) than the last time";
      if (i == 2) Shot("02_set_value_third_opening");
    }
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitNoWindow("^Set value$", 5000, program.Pid())) << "Escape did not close the dialog";
  }
}

}  // namespace
