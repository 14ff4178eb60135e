// The hot-key capture window offscreen: keys typed into it become the key,
// Tab, Enter and Escape included, never dialog navigation; OK and Cancel
// decide what the caller keeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "core/active_form.h"
#include "core/services.h"
#include "table/hotkeys.h"
#include "views/forms/hotkey_capture.h"
#include "views/forms/qt_virtual_keys.h"

namespace {

// Each test hands a key to Capture, which queues a callback on the event loop and then calls
// CaptureHotkey. The callback runs while that call is still waiting, so a test's lambda types and
// clicks on the shown Form9. After the call returns, the test compares the caller's key and the
// returned text. Both the callback and CaptureHotkey must have run for the final checks to mean
// anything, hence the flag checked at the end. The last test needs no window: it maps Qt keys to
// virtual-key codes and back.
class HotkeyCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = LanTexts;
    // The table must be long enough for every index used below it; 16 is the text returned for a
    // hotkey with no key, which the tests compare with.
    LanTexts.assign(700, "");
    LanTexts[16] = "None";
    LanTexts[150] = "Hotkey";
  }
  void TearDown() override { LanTexts = saved; }

  // Runs CaptureHotkey with `key`; `user` acts on the shown window.
  std::string Capture(THotKey& key, const std::function<void(TForm9&)>& user) {
    bool ran = false;
    // The timer has to be queued before CaptureHotkey, because that call returns only once the
    // window has closed. A failed ASSERT in here leaves only this lambda, so ran stays false and
    // the check after the call reports it.
    QTimer::singleShot(0, [&] {
      ASSERT_NE(Form9, nullptr);
      EXPECT_TRUE(Form9->isVisible());
      EXPECT_TRUE(HotkeyBusy) << "no hot key acts while one is chosen";
      EXPECT_EQ(ActiveFormId, 9);
      ran = true;
      user(*Form9);
      // A window the steps left open is closed, so that the test ends.
      if (Form9 && Form9->isVisible()) Form9->reject();
    });
    // The 8 is the form id that must be active again once the window is closed; while it is open
    // the id is 9.
    const std::string text = CaptureHotkey(key, 8);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(HotkeyBusy);
    EXPECT_EQ(ActiveFormId, 8);
    return text;
  }
  static void Press(TForm9& f, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Keys go to the focused widget as real typing would, and to the OK button when the offscreen
    // platform reports no focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f.BitBtn1;
    QTest::keyPress(target, key, mods);
  }
  static void Release(TForm9& f, Qt::Key key) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f.BitBtn1;
    QTest::keyRelease(target, key);
  }
  std::vector<std::string> saved;
};

TEST_F(HotkeyCapture, ModifierHeldEarlierThenKeyThenOk) {
  THotKey key{0, 0};
  const std::string text = Capture(key, [](TForm9& f) {
    Press(f, Qt::Key_Control, Qt::ControlModifier);
    Release(f, Qt::Key_Control);  // releasing clears nothing
    EXPECT_EQ(f.StaticText1->text(), "Ctrl-");
    Press(f, Qt::Key_F5);
    EXPECT_EQ(f.StaticText1->text(), "Ctrl-F5");
    Press(f, Qt::Key_A);  // after the key every other is ignored
    EXPECT_EQ(f.StaticText1->text(), "Ctrl-F5");
    f.BitBtn1->click();
  });
  // F5 is virtual key 116 (112 for F1, plus 4), and 2 is the Ctrl bit that was seen before the
  // key.
  EXPECT_EQ(key.button, 116);
  EXPECT_EQ(key.lParam, 2);
  EXPECT_EQ(text, "Ctrl-F5");
}

TEST_F(HotkeyCapture, TabEnterAndEscapeAreKeysNotNavigation) {
  for (Qt::Key k : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
    THotKey key{0, 0};
    bool stillOpen = false;
    bool focusStayed = false;
    Capture(key, [&](TForm9& f) {
      Press(f, Qt::Key_Shift, Qt::ShiftModifier);
      Press(f, k, Qt::ShiftModifier);
      stillOpen = f.isVisible();
      // A null focus widget also passes, since offscreen the window may not become active; a move
      // to another widget fails.
      focusStayed = QApplication::focusWidget() == f.BitBtn1 || QApplication::focusWidget() == nullptr;
      if (f.isVisible()) f.BitBtn1->click();
    });
    EXPECT_TRUE(stillOpen) << k << ": the key did not close the window";
    EXPECT_TRUE(focusStayed) << k << ": the key did not move the focus";
    // The expected code comes from the tested converter itself, so this proves which key was
    // stored, while the table test below pins the numbers.
    EXPECT_EQ(key.button, QtKeyToVirtualKey(k, Qt::NoModifier)) << k;
    EXPECT_EQ(key.lParam, 4) << k;
  }
}

TEST_F(HotkeyCapture, EnterAfterTheKeyConfirms) {
  THotKey key{0, 0};
  Capture(key, [](TForm9& f) {
    Press(f, Qt::Key_Alt, Qt::AltModifier);
    Press(f, Qt::Key_F12, Qt::AltModifier);
    // The key is already F12 here, so Return reaches the OK button as a click instead of being
    // captured.
    QTest::keyClick(f.BitBtn1, Qt::Key_Return);
  });
  EXPECT_TRUE(CaptureConfirmed);
  EXPECT_EQ(key.button, 123);
  EXPECT_EQ(key.lParam, 1);
}

TEST_F(HotkeyCapture, OkWithoutAKeyStoresNoKeyAndCancelKeepsTheCallers) {
  // The modifiers come first and the button second: 2 is Ctrl and 116 is F5, the text Cancel must
  // give back.
  THotKey key{2, 116};
  EXPECT_EQ(Capture(key, [](TForm9& f) {
              Press(f, Qt::Key_F9);
              f.BitBtn2->click();
            }),
            "Ctrl-F5");
  EXPECT_EQ(key.button, 116);
  EXPECT_EQ(key.lParam, 2);
  // OK with only modifiers held: no hot key, the modifiers kept as they were seen.
  EXPECT_EQ(Capture(key, [](TForm9& f) {
              Press(f, Qt::Key_Shift, Qt::ShiftModifier);
              Press(f, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
              f.BitBtn1->click();
            }),
            "None");
  EXPECT_EQ(key.button, 0);
  // Shift is 4 and Ctrl is 2, so both together give 6.
  EXPECT_EQ(key.lParam, 6);
}

TEST_F(HotkeyCapture, PanelClickStartsAgain) {
  THotKey key{0, 0};
  Capture(key, [](TForm9& f) {
    Press(f, Qt::Key_Control, Qt::ControlModifier);
    Press(f, Qt::Key_F5, Qt::ControlModifier);
    QTest::mouseClick(f.StaticText1, Qt::LeftButton);
    EXPECT_EQ(f.StaticText1->text(), "");
    Press(f, Qt::Key_Tab);
    f.BitBtn1->click();
  });
  // Tab is virtual key 9; had the click not cleared the key, the first one, F5, would have stayed.
  EXPECT_EQ(key.button, 9);
  EXPECT_EQ(key.lParam, 0) << "the click forgot the Ctrl seen before";
}

// Keypad digits start at 96, so keypad 5 is 101, while the main row's 5 is its own character. An
// asterisk without the keypad flag counts as the 8 key it shares on a US keyboard, and an unknown
// key gives 0.
TEST(QtVirtualKeys, QtKeysAndBack) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::uint8_t vk;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, 'A'},          {Qt::Key_5, Qt::NoModifier, '5'},
      {Qt::Key_5, Qt::KeypadModifier, 101},      {Qt::Key_Asterisk, Qt::KeypadModifier, 106},
      {Qt::Key_Asterisk, Qt::NoModifier, '8'},   {Qt::Key_F24, Qt::NoModifier, 135},
      {Qt::Key_Home, Qt::KeypadModifier, 36},    {Qt::Key_Enter, Qt::KeypadModifier, 13},
      {Qt::Key_Backtab, Qt::ShiftModifier, 9},   {Qt::Key_Control, Qt::ControlModifier, 17},
      {Qt::Key_Comma, Qt::NoModifier, 188},      {Qt::Key_QuoteLeft, Qt::NoModifier, 192},
      {Qt::Key_Super_L, Qt::NoModifier, 91},     {Qt::Key_unknown, Qt::NoModifier, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(QtKeyToVirtualKey(c.key, c.mods), c.vk) << c.key;
  // The X keysym, when the event carries one, decides: the keypad's 7 with NumLock.
  EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_7, Qt::KeypadModifier, 0xffb7), 103);
  // A keysym without a code of its own leaves the decision to the Qt key.
  EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_F9, Qt::ControlModifier, 0x1008ff00), 120);
  // Zero is left out because it means no key. Codes without a Qt key are skipped; for the others
  // the modifiers returned must go back in, since they tell a keypad key from its twin.
  for (int vk = 1; vk < 256; ++vk) {
    Qt::KeyboardModifiers mods;
    const int key = VirtualKeyToQtKey(static_cast<std::uint8_t>(vk), &mods);
    if (key != Qt::Key_unknown) {
      EXPECT_EQ(QtKeyToVirtualKey(key, mods), vk) << vk;
    }
  }
}

}  // namespace
