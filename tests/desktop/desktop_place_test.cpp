// Where the program's windows open, as a user sees them on a 1600x1000
// screen with openbox: every window's frame, title bar included, wholly on
// the screen; the options window again where it was; the main window, closed
// filling the screen, back filling it with its frame on the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/desktop/desktop_program.h"
#include "tests/support/live_target.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace desktoptest;
using testsupport::WindowGeometry;

constexpr int kScreenWidth = 1600, kScreenHeight = 1000;

class DesktopPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = desk.Start(kScreenWidth, kScreenHeight);
    if (!why.empty()) GTEST_SKIP() << why;
    shots = testsupport::ShotFolder();
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "the screenshots of the failed test: %s\n", shots.c_str());
    desk.Stop();
  }
  void Shot(const std::string& name) { EXPECT_TRUE(desk.Screenshot(shots + name + ".png")) << name; }
  // The frame of the window, checked to lie on the screen.
  WindowGeometry FrameOnScreen(unsigned long window, const std::string& what) {
    const WindowGeometry f = desk.FrameGeometry(window);
    EXPECT_GE(f.x, 0) << what;
    EXPECT_GE(f.y, 0) << what << ": the title bar is above the screen";
    EXPECT_LE(f.x + f.width, kScreenWidth) << what;
    EXPECT_LE(f.y + f.height, kScreenHeight) << what << ": the frame reaches below the screen";
    return f;
  }
  // An item of the main menu's Process menu, counted from its end.
  void ProcessMenuItemFromEnd(DesktopProgram& program, int fromEnd) {
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    desk.ClickIn(program.MainWindow(), kProcessMenuX, kMenuY);
    SleepMs(600);
    desk.KeyRepeat("Up", fromEnd);
    desk.Key("Return");
  }
  static constexpr int kProcessMenuX = 246;
  static constexpr int kOptionsButtonY = 40;  // beside the process box
  static constexpr int kMenuY = 8;

  testsupport::XDesktop desk;
  std::string shots;
};

TEST_F(DesktopPlaces, WindowsOpenWhollyOnTheScreen) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  const std::string title = "Place target " + std::to_string(target.Pid());
  ASSERT_EQ(target.Command("window " + desk.Display() + " " + title).rfind("ok", 0), 0u);
  DesktopProgram program(desk);
  ASSERT_TRUE(program.Start({}, shots + "program.log"));
  ASSERT_TRUE(desk.WaitWindow("^" + title + "$", 30000));
  program.PickProcess(title);
  FrameOnScreen(program.MainWindow(), "the main window");

  // The options window, three times: each time at the same place.
  WindowGeometry first{};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(desk.Activate(program.MainWindow()));
    const WindowGeometry g = desk.Geometry(program.MainWindow());
    desk.ClickIn(program.MainWindow(), g.width - 40, kOptionsButtonY);
    const unsigned long options = desk.WaitWindow("^Options$", 10000, program.Pid());
    ASSERT_NE(options, 0u) << "the options window did not open";
    SleepMs(500);
    const WindowGeometry f = FrameOnScreen(options, "the options window");
    if (i == 0) {
      first = f;
      Shot("01_options");
    } else {
      EXPECT_EQ(f.x, first.x);
      EXPECT_EQ(f.y, first.y) << "the options window came back at another height";
      EXPECT_EQ(f.height, first.height);
    }
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitNoWindow("^Options$", 5000, program.Pid()));
  }

  // The process map and the memory editor, the last two items of the Process menu.
  ProcessMenuItemFromEnd(program, 1);
  const unsigned long map = desk.WaitWindow("^Process map", 10000, program.Pid());
  ASSERT_NE(map, 0u) << "the process map did not open";
  SleepMs(500);
  FrameOnScreen(map, "the process map");
  Shot("02_process_map");
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitNoWindow("^Process map", 5000, program.Pid()));
  ProcessMenuItemFromEnd(program, 2);
  const unsigned long editor = desk.WaitWindow("^Memory editor", 10000, program.Pid());
  ASSERT_NE(editor, 0u) << "the memory editor did not open";
  SleepMs(500);
  FrameOnScreen(editor, "the memory editor");
  Shot("03_memory_editor");

  // The main window made to fill the screen, its frame past the screen's
  // edges, and closed: it comes back filling the screen, its frame on it.
  const std::string main = std::to_string(program.MainWindow());
  desk.Xdo({"windowsize", main, std::to_string(kScreenWidth), std::to_string(kScreenHeight)});
  desk.Xdo({"windowmove", main, "0", "0"});
  SleepMs(500);
  ASSERT_TRUE(desk.Activate(program.MainWindow()));
  desk.Key("alt+F4");
  ASSERT_NE(desk.Wait(program.Pid(), 15000), -1) << "the program did not end when its window was closed";
  ASSERT_TRUE(program.Start({}, shots + "program2.log"));
  SleepMs(800);
  const WindowGeometry again = FrameOnScreen(program.MainWindow(), "the main window filling the screen");
  EXPECT_GE(again.width, kScreenWidth - 8) << "it no longer fills the screen";
  EXPECT_GE(again.height, kScreenHeight - 8) << "it no longer fills the screen";
  Shot("04_main_window_filling_the_screen");
}

}  // namespace
