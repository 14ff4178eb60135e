// The message and question window: its width follows the text and the scale,
// its height the text's lines, and a question returns what the user chose,
// however the window was closed.
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/active_form.h"
#include "core/io_error.h"
#include "core/pass_gate.h"
#include "core/services.h"
#include "core/settings.h"
#include "platform/trace_right.h"
#include "shell/application.h"
#include "shell/forms/message_form.h"
#include "views/forms/progress_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/temp_dir.h"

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

TEST(MessageLines, KeepsBreaksAndWrapsWhatIsTooWide) {
  // Ten pixels a character.
  const auto width = [](const QString& s) { return static_cast<int>(s.size()) * 10; };
  struct Case {
    const char* text;
    int maxWidth;
    QStringList lines;
  };
  const Case cases[] = {
      {"short", 100, {"short"}},
      {"", 100, {""}},
      {"one\n\ntwo", 100, {"one", "", "two"}},
      {"one\r\ntwo\rthree", 100, {"one", "two", "three"}},
      {"one two three", 70, {"one two", "three"}},
      {"one two three", 130, {"one two three"}},
      {"  sudo setcap cap", 100, {"  sudo", "setcap cap"}},  // an indent alone is no line
      {"abcdefghijkl", 50, {"abcde", "fghij", "kl"}},
      {"ab cdefghijkl", 50, {"ab", "cdefg", "hijkl"}},
      {"x", 5, {"x"}},  // a character wider than the room still shows
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageLines(QString::fromLatin1(c.text), c.maxWidth, width), c.lines) << c.text;
}

class MessageWindow : public ::testing::Test {
 protected:
  void SetUp() override { DpiScale = 1.0f; }
  void TearDown() override { DpiScale = 1.0f; }
  // Runs act once the window is up, inside its own modal loop.
  void whenShown(std::function<void(TForm6&)> act) {
    testsupport::WhenReady(&form, [this] { return testsupport::ShownModal() == &form; }, [this, act] { act(form); });
  }
  // Runs act on a second modal message window, over this one.
  void whenSecondShown(std::function<void(TForm6&)> act) {
    testsupport::WhenReady(
        &form,
        [this] {
          auto* second = qobject_cast<TForm6*>(testsupport::ShownModal());
          return second && second != &form;
        },
        [act] { act(*qobject_cast<TForm6*>(QApplication::activeModalWidget())); });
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

// A question that may be left unanswered: only Yes and No decide; every
// other way out keeps what the caller has.
TEST_F(MessageWindow, QuestionWithCancelReturnsCancelForEveryOtherWayOut) {
  struct Case {
    const char* how;
    std::function<void(TForm6&)> act;
    TAnswer answer;
  };
  const Case cases[] = {
      {"yes", [](TForm6& f) { QTest::mouseClick(f.yes, Qt::LeftButton); }, TAnswer::Yes},
      {"no", [](TForm6& f) { QTest::mouseClick(f.no, Qt::LeftButton); }, TAnswer::No},
      {"cancel", [](TForm6& f) { QTest::mouseClick(f.cancel, Qt::LeftButton); }, TAnswer::Cancel},
      {"close box", [](TForm6& f) { f.close(); }, TAnswer::Cancel},
      {"Escape", [](TForm6& f) { QTest::keyClick(&f, Qt::Key_Escape); }, TAnswer::Cancel},
  };
  for (const Case& c : cases) {
    bool threeButtons = false;
    whenShown([&](TForm6& f) {
      threeButtons = f.yes->isVisible() && f.no->isVisible() && f.cancel->isVisible() && !f.OK->isVisible();
      c.act(f);
    });
    EXPECT_EQ(form.AskQuestionOrCancel("Save table", "Save the table before exit?"), c.answer) << c.how;
    EXPECT_TRUE(threeButtons) << c.how;
    EXPECT_FALSE(form.isVisible()) << c.how;
  }
  // The buttons stay apart and inside the window.
  form.ShowMessageForm("M", "m", false);
  form.close();
  whenShown([](TForm6& f) {
    EXPECT_LT(f.yes->geometry().right(), f.no->x());
    EXPECT_LT(f.no->geometry().right(), f.cancel->x());
    EXPECT_GE(f.yes->x(), 0);
    EXPECT_LE(f.cancel->geometry().right(), f.width());
    QTest::mouseClick(f.cancel, Qt::LeftButton);
  });
  form.AskQuestionOrCancel("Q", "question");
  // A plain question after it shows no Cancel, and its close box still says no.
  whenShown([](TForm6& f) {
    EXPECT_FALSE(f.cancel->isVisible());
    f.close();
  });
  EXPECT_FALSE(form.AskQuestion("Q", "question"));
}

// A question asked while a modal message waits gets its own window and waits
// for its own answer; the message still waits for its OK afterwards.
TEST_F(MessageWindow, AQuestionWhileAMessageWaitsWaitsForItsOwnAnswer) {
  for (const TAnswer wanted : {TAnswer::Yes, TAnswer::No, TAnswer::Cancel}) {
    TAnswer got = TAnswer::No;
    bool secondWindow = false, messageStillUp = false;
    whenShown([&](TForm6& f) {
      whenSecondShown([&](TForm6& second) {
        secondWindow = second.Label1->text() == "Save it?";
        QPushButton* button = wanted == TAnswer::Yes ? second.yes : wanted == TAnswer::No ? second.no : second.cancel;
        QTest::mouseClick(button, Qt::LeftButton);
      });
      got = f.AskQuestionOrCancel("Question", "Save it?");
      messageStillUp = f.isVisible() && f.Label1->text() == "first";
      QTest::mouseClick(f.OK, Qt::LeftButton);
    });
    form.ShowMessageForm("Message", "first", true);
    EXPECT_TRUE(secondWindow);
    EXPECT_EQ(got, wanted);
    EXPECT_TRUE(messageStillUp) << "the question ended the message's wait";
    EXPECT_FALSE(form.isVisible());
  }
  // A yes/no question the same way.
  bool answer = false;
  whenShown([&](TForm6& f) {
    whenSecondShown([](TForm6& second) { QTest::mouseClick(second.yes, Qt::LeftButton); });
    answer = f.AskQuestion("Question", "Go on?");
    QTest::mouseClick(f.OK, Qt::LeftButton);
  });
  form.ShowMessageForm("Message", "first", true);
  EXPECT_TRUE(answer) << "answered before the user did";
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

TEST_F(MessageWindow, AModalMessageWhileOneWaitsShowsInTheWaitingWindow) {
  bool visibleAfter = false;
  std::string textAfter;
  whenShown([&](TForm6& f) {
    f.ShowMessageForm("Second", "second", true);  // returns at once: the first one waits
    visibleAfter = f.isVisible();
    textAfter = f.Label1->text().toStdString();
    if (visibleAfter) QTest::mouseClick(f.OK, Qt::LeftButton);
    else f.done(QDialog::Accepted);  // hidden while its wait runs: nothing could end it
  });
  form.ShowMessageForm("First", "first", true);
  EXPECT_TRUE(visibleAfter) << "the waiting window was hidden";
  EXPECT_EQ(textAfter, "second");
  EXPECT_FALSE(form.isVisible());
  // And the next modal message waits again.
  whenShown([](TForm6& f) { QTest::mouseClick(f.OK, Qt::LeftButton); });
  form.ShowMessageForm("Third", "third", true);
  EXPECT_FALSE(form.isVisible());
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

// Every line of the text shows inside the label and the window, and the
// buttons sit below the text.
void ExpectWholeTextAboveTheButtons(const TForm6& f, const std::vector<QPushButton*>& buttons) {
  const QRect label = f.Label1->geometry();
  EXPECT_GE(label.height(), f.Label1->sizeHint().height()) << "lines cut off at the bottom";
  EXPECT_GE(label.width(), f.Label1->sizeHint().width()) << "lines cut off at the side";
  EXPECT_GE(label.left(), 0);
  EXPECT_LE(label.right(), f.width() - 1);
  for (QPushButton* b : buttons) {
    EXPECT_GT(b->y(), label.bottom()) << b->objectName().toStdString() << " covers the text";
    EXPECT_LE(b->geometry().bottom(), f.height() - 1) << b->objectName().toStdString() << " outside the window";
  }
}

TEST_F(MessageWindow, TheOpenFailureWithItsAdviceShowsEveryLine) {
  plat::TraceFacts facts;
  facts.ptraceScope = 1;
  facts.euid = 1000;
  const plat::TraceRight right = plat::EvaluateTraceRight(facts);
  ASSERT_FALSE(right.ok);
  const std::string text = "Can not open the process. Run the program as administrator.\n\n" + right.text;
  const QStringList given = QString::fromStdString(text).split(QLatin1Char('\n'));
  ASSERT_GE(given.size(), 5);

  form.ShowMessageForm("Error", text, false);
  const QStringList shown = form.Label1->text().split(QLatin1Char('\n'));
  EXPECT_EQ(shown, given) << "lines that fit were broken or lost";
  const QFontMetrics metrics(form.Label1->font());
  EXPECT_GE(form.height(), 94 + (given.size() - 1) * metrics.lineSpacing());
  ExpectWholeTextAboveTheButtons(form, {form.OK});
  form.close();

  whenShown([](TForm6& f) {
    ExpectWholeTextAboveTheButtons(f, {f.yes, f.no});
    QTest::mouseClick(f.no, Qt::LeftButton);
  });
  form.AskQuestion("Question", text);

  // A one-line message after them has the design's size again.
  form.ShowMessageForm("M", "short", false);
  EXPECT_EQ(form.height(), 94);
  EXPECT_EQ(form.OK->y(), 56);
  form.close();
}

TEST_F(MessageWindow, ALongTextIsWrappedWithinTheWindowAndTheScreen) {
  QString words;
  for (int i = 0; i < 60; ++i) words += QStringLiteral("word%1 ").arg(i);
  const QString path = QStringLiteral("/") + QString(300, QLatin1Char('p'));  // no blank to break at
  const QString many = QStringLiteral("line\n").repeated(400) + QStringLiteral("end");
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QString& text : {words.trimmed(), path, many}) {
    const std::string what = text.left(20).toStdString();
    form.ShowMessageForm("C", text.toStdString(), false);
    EXPECT_LE(form.width(), 800) << what;
    EXPECT_LE(form.width(), area.width()) << what;
    EXPECT_LE(form.height(), area.height()) << what;
    ExpectWholeTextAboveTheButtons(form, {form.OK});
    form.close();
  }
  // Wrapped at blanks, nothing lost.
  form.ShowMessageForm("C", words.trimmed().toStdString(), false);
  EXPECT_GT(form.Label1->text().count(QLatin1Char('\n')), 0);
  EXPECT_EQ(form.Label1->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), words.trimmed());
  form.close();
  form.ShowMessageForm("C", path.toStdString(), false);
  EXPECT_EQ(form.Label1->text().remove(QLatin1Char('\n')), path);
  form.close();
  // More lines than the screen holds: the last one shown says so.
  form.ShowMessageForm("C", many.toStdString(), false);
  EXPECT_TRUE(form.Label1->text().endsWith(QChar(0x2026)));
  form.close();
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

// A message belongs to the window that asked: it is that window's transient
// (the window manager keeps it in front of it and gives the focus back to it,
// not to the main window, when it closes), centred on it; while a pass's
// progress window is up, it belongs to that window.
TEST(MessageWindowOwner, TheWindowInFrontOrTheProgressWindow) {
  QWidget main;
  main.setGeometry(50, 50, 900, 600);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, testsupport::kGuiDeadlineMs));
  TForm6 form(&main);
  QWidget editor(nullptr, Qt::Window);  // a file editor: a window of its own
  editor.setGeometry(300, 200, 500, 400);
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, testsupport::kGuiDeadlineMs));

  form.ShowMessageForm("C", "refused", false);
  ASSERT_TRUE(form.windowHandle());
  EXPECT_EQ(form.windowHandle()->transientParent(), editor.windowHandle())
      << "the main window comes up over the editor";
  EXPECT_NEAR(form.geometry().center().x(), editor.frameGeometry().center().x(), 2);
  EXPECT_NEAR(form.geometry().center().y(), editor.frameGeometry().center().y(), 2);
  form.close();

  // A search runs: its progress window is in front of whatever asked.
  TForm5 progress(&main);
  progress.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress, testsupport::kGuiDeadlineMs));
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, testsupport::kGuiDeadlineMs));
  SetPassGateRunning(true);
  form.ShowMessageForm("C", "several values", false);
  SetPassGateRunning(false);
  EXPECT_EQ(form.windowHandle()->transientParent(), progress.windowHandle()) << "behind the progress window";
  form.close();
  // The pass ended, its window still shows the result: the window that
  // asks owns the message (the focus goes back there, not to the progress).
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, testsupport::kGuiDeadlineMs));
  form.ShowMessageForm("C", "after the pass", false);
  EXPECT_EQ(form.windowHandle()->transientParent(), editor.windowHandle());
  form.close();
  progress.hide();

  // Nothing of the program in front: the main window.
  editor.hide();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main, testsupport::kGuiDeadlineMs));
  form.ShowMessageForm("C", "text", false);
  EXPECT_EQ(form.windowHandle()->transientParent(), main.windowHandle());
  form.close();
}

// A message shown while the window it belongs to goes (the note raised as
// a pass starts, and the progress window's OK) moves above the window the
// user is in then, still shown; one the user closed stays closed.
TEST(MessageWindowOwner, AMessageWhoseWindowGoesMovesToTheWindowAfterIt) {
  QWidget main;
  main.setGeometry(50, 50, 900, 600);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, testsupport::kGuiDeadlineMs));
  TForm6 form(&main);
  TForm5 progress(&main);
  progress.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress, testsupport::kGuiDeadlineMs));
  SetPassGateRunning(true);
  form.ShowMessageForm("C", "several values", false);
  SetPassGateRunning(false);
  ASSERT_EQ(form.windowHandle()->transientParent(), progress.windowHandle());

  progress.hide();
  testsupport::DeliverPosted();
  EXPECT_TRUE(form.isVisible()) << "the message went with its window";
  EXPECT_EQ(form.windowHandle()->transientParent(), main.windowHandle()) << "left above a window gone";

  form.close();
  progress.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress, testsupport::kGuiDeadlineMs));
  SetPassGateRunning(true);
  form.ShowMessageForm("C", "read and closed", false);
  SetPassGateRunning(false);
  form.close();
  progress.hide();
  testsupport::DeliverPosted();
  EXPECT_FALSE(form.isVisible()) << "a message closed came back when its window went";
}

}  // namespace

// The error box: a bare file error says what is wrong with the work folder
// when something is; any other error shows its own text.
TEST(ErrorBox, ABareFileErrorNamesTheWorkFolderWhenItIsBroken) {
  testsupport::TempDir tmp("errorbox");
  const std::string work = tmp.file("work") + "/";
  const std::string saved = Settings.WorkDir.str();
  Settings.WorkDir.set(work);
  struct Case {
    const char* name;
    bool made;
    std::function<std::exception_ptr()> error;
    const char* said;
  };
  const Case cases[] = {
      {"gone", false, [] { return std::make_exception_ptr(EInOutError(2)); },
       "no longer exists, so the result files cannot be kept there. (I/O error 2)"},
      {"sound folder", true, [] { return std::make_exception_ptr(EInOutError(ioDiskFull + 1000)); }, ""},
      {"worded already", false, [] { return std::make_exception_ptr(EInOutError(2, "Told in full.")); }, ""},
      {"another error", false, [] { return std::make_exception_ptr(std::runtime_error("Other.")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::rmdir(work.c_str());
    if (c.made) ::mkdir(work.c_str(), 0700);
    try {
      std::rethrow_exception(c.error());
    } catch (const std::exception& e) {
      const std::string shown = KorvantaApplication::ErrorBoxText(e).toStdString();
      if (c.said[0] == '\0') {
        EXPECT_EQ(shown, e.what());
      } else {
        EXPECT_EQ(shown, "The work folder \"" + work + "\" " + c.said);
      }
    }
  }
  Settings.WorkDir.set(saved);
}
