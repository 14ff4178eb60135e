// The message and question window: its width follows the text and the scale,
// and a question returns what the user chose, however the window was closed.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "core/active_form.h"
#include "core/services.h"
#include "shell/message_form.h"

namespace {

struct WidthCase {
  float scale;
  int text;
  int width;
};

TEST(MessageWindowWidth, FollowsTextAndScaleWithinItsBounds) {
  const WidthCase cases[] = {
      {1.0f, 100, 370}, {1.5f, 100, 555}, {1.0f, 900, 800},  {1.5f, 900, 960},
      {1.5f, 1300, 1200}, {1.0f, 331, 371}, {1.0f, 330, 370}, {1.25f, 0, 462},  // 462.5 -> even
  };
  for (const WidthCase& c : cases)
    EXPECT_EQ(MessageWindowWidth(c.text, c.scale), c.width) << c.scale << " x " << c.text;
}

class MessageWindow : public ::testing::Test {
 protected:
  void SetUp() override { DpiScale = 1.0f; }
  void TearDown() override { DpiScale = 1.0f; }
  // Runs act once the window is up (inside its own loop when modal).
  void whenShown(std::function<void(TForm6&)> act) {
    QTimer::singleShot(0, [this, act] {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
      act(form);
    });
  }
  TForm6 form;
};

TEST_F(MessageWindow, QuestionReturnsTheAnswer) {
  struct Case {
    const char* how;
    std::function<void(TForm6&)> act;
    bool answer;
  };
  const Case cases[] = {
      {"yes", [](TForm6& f) { QTest::mouseClick(f.yes, Qt::LeftButton); }, true},
      {"no", [](TForm6& f) { QTest::mouseClick(f.no, Qt::LeftButton); }, false},
      {"close box", [](TForm6& f) { f.close(); }, false},
      {"Escape", [](TForm6& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    form.AskResult = true;  // a stale answer must not survive
    whenShown(c.act);
    EXPECT_EQ(form.AskQuestion("Caption", "Save the table?"), c.answer) << c.how;
    EXPECT_FALSE(form.isVisible()) << c.how;
    EXPECT_EQ(form.windowTitle(), "Caption");
  }
}

TEST_F(MessageWindow, ModalMessageWaitsForOkEnterOrEscape) {
  const std::function<void(TForm6&)> presses[] = {
      [](TForm6& f) { QTest::mouseClick(f.OK, Qt::LeftButton); },
      [](TForm6& f) { QTest::keyClick(&f, Qt::Key_Return); },
      [](TForm6& f) { QTest::keyClick(&f, Qt::Key_Escape); },
  };
  for (const auto& press : presses) {
    bool seenOpen = false;
    whenShown([&](TForm6& f) {
      seenOpen = f.isVisible() && f.isModal();
      EXPECT_EQ(ActiveFormId, 6);
      press(f);
    });
    form.ShowMessageForm("Error", "Nothing found", true);
    EXPECT_TRUE(seenOpen);
    EXPECT_FALSE(form.isVisible());
  }
}

TEST_F(MessageWindow, ModelessMessageReturnsAtOnceAndIsReplaced) {
  form.ShowMessageForm("First", "one", false);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isModal());
  form.ShowMessageForm("Second", "two", false);
  EXPECT_EQ(form.windowTitle(), "Second");
  EXPECT_EQ(form.Label1->text(), "two");
  form.close();
}

TEST_F(MessageWindow, QuestionShowsOnlyYesNoAndMessageOnlyOk) {
  form.ShowMessageForm("M", "message", false);
  EXPECT_TRUE(form.OK->isVisible());
  EXPECT_FALSE(form.yes->isVisible());
  EXPECT_FALSE(form.no->isVisible());
  whenShown([](TForm6& f) {
    EXPECT_FALSE(f.OK->isVisible());
    EXPECT_TRUE(f.yes->isVisible());
    EXPECT_TRUE(f.no->isVisible());
    QTest::mouseClick(f.no, Qt::LeftButton);
  });
  form.AskQuestion("Q", "question");
  form.ShowMessageForm("M", "message", false);
  EXPECT_TRUE(form.OK->isVisible());
  EXPECT_FALSE(form.yes->isVisible());
  form.close();
}

TEST_F(MessageWindow, LayoutCentresTextAndButtons) {
  DpiScale = 1.5f;
  form.ShowMessageForm("M", "short", false);
  EXPECT_EQ(form.width(), 555);
  const int textWidth = form.Label1->width();
  EXPECT_EQ(form.Label1->x(), (555 - textWidth) / 2);
  EXPECT_EQ(form.OK->x(), (555 - form.OK->width() - 18) / 2);
  form.close();
  whenShown([](TForm6& f) {
    EXPECT_EQ(f.yes->x(), 555 / 2 - 108);
    EXPECT_EQ(f.no->x(), 555 / 2 + 18);
    EXPECT_EQ(f.Label1->y(), 16);
    QTest::mouseClick(f.yes, Qt::LeftButton);
  });
  EXPECT_TRUE(form.AskQuestion("Q", "short"));
}

TEST(MessageWindowPlace, CentredOnItsOwnerAtEveryShowing) {
  QWidget owner;
  owner.setGeometry(100, 100, 900, 500);
  owner.show();
  TForm6 form(&owner);
  for (const char* text : {"short", "a much longer text that widens the window well beyond its least width"}) {
    form.ShowMessageForm("C", text, false);
    const QPoint centre = form.geometry().center();
    EXPECT_NEAR(centre.x(), owner.frameGeometry().center().x(), 2) << text;
    EXPECT_NEAR(centre.y(), owner.frameGeometry().center().y(), 2) << text;
  }
  form.close();
}

}  // namespace
