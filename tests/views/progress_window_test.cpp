#include "views/forms/progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "core/language_plugin.h"
#include "core/active_form.h"
#include "core/info_lines.h"
#include "core/main_timers.h"
#include "core/services.h"
#include "core/settings.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"
#include "views/forms/info_window.h"
#include "views/forms/scan_display.h"
#include "tests/support/port_check.h"

namespace {

void fillTexts() {
  LanTexts.assign(700, std::string());
  // As the plugin loader fills them, fixed blanks included.
  for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
}

std::string text(QLabel* label) { return label->text().toStdString(); }

class ViewsTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    fillTexts();
    Settings.WindowSizes[0] = 400;
    Settings.WindowSizes[1] = 300;
    Settings.TargetObject = 0;
    Settings.StopProcessDuringSearch = 0;
    Settings.ModuleAddressing = 0;
    Settings.PriorityClass = 0x20;
    FirstPass = true;
    StepCount = 0;
    main = std::make_unique<QMainWindow>();
    main->resize(800, 600);
    main->move(100, 50);
    form5 = std::make_unique<TForm5>();
    form17 = std::make_unique<TForm17>();
    form5->MainWindowForm = main.get();
    ui = std::make_unique<QtScanUi>(form5.get(), form17.get());
    InstallScanDisplay(ui.get());
    main->show();
  }
  void TearDown() override {
    InstallScanDisplay(nullptr);
    ScanStopped = true;
  }

  std::unique_ptr<QMainWindow> main;
  std::unique_ptr<TForm5> form5;
  std::unique_ptr<TForm17> form17;
  std::unique_ptr<QtScanUi> ui;
};

TEST_F(ViewsTest, ControlsCarryTheirNames) {
  for (const char* name : {"Panel1", "Progress", "BitBtn1", "Label1", "Label2", "Label3", "LabelTime", "Label5",
                           "Label7", "LabelSpeed", "Label8", "LabelTimeToFinish", "Label12", "LabelFound",
                           "LFilename", "_Errors", "Per"})
    EXPECT_NE(form5->findChild<QWidget*>(name), nullptr) << name;
  for (const char* name : {"Memo1", "Panel1", "OK"}) EXPECT_NE(form17->findChild<QWidget*>(name), nullptr) << name;
  EXPECT_TRUE(form17->Memo1->isReadOnly());
  EXPECT_EQ(form17->Panel1->height(), 41);
}

TEST(Placement, CentredOnTheMainWindowOrAtItsEdge) {
  EXPECT_EQ(PlaceAgainst(QRect(100, 50, 800, 600), QSize(431, 178)), QPoint(100 + 184, 50 + 211));
  EXPECT_EQ(PlaceAgainst(QRect(100, 50, 300, 600), QSize(431, 178)), QPoint(100, 50 + 211));
  EXPECT_EQ(PlaceAgainst(QRect(100, 50, 800, 100), QSize(431, 178)), QPoint(100 + 184, 50));
  EXPECT_EQ(PlaceAgainst(QRect(0, 0, 432, 179), QSize(431, 178)), QPoint(0, 0));  // halves truncate
}

// A window opened for another that stays open lies a few pixels from it
// and covers none of it: right, else left, else below, else above; over it only where the
// screen has room on no side.
TEST(Placement, BesideAnotherWindowOnTheSideWithRoom) {
  const QRect area(0, 24, 1600, 976);
  const QSize own(600, 500);
  const struct {
    const char* what;
    QRect other;
    QPoint at;
  } cases[] = {
      {"room on the right", QRect(500, 300, 400, 300), QPoint(908, 300)},
      {"right edge reached: left", QRect(1000, 300, 400, 300), QPoint(392, 300)},
      {"tops aligned as far as the area allows", QRect(500, 700, 400, 300), QPoint(908, 500)},
      {"a title above the area: top at the area", QRect(500, 10, 400, 300), QPoint(908, 24)},
      {"wide: below", QRect(300, 24, 1000, 300), QPoint(300, 332)},
      {"wide and low: above", QRect(300, 600, 1000, 300), QPoint(300, 92)},
      {"no side has room: over it", QRect(0, 24, 1600, 976), QPoint(500, 262)},
  };
  for (const auto& c : cases) {
    const QPoint at = PlaceBesideIn(c.other, own, area);
    EXPECT_EQ(at, c.at) << c.what;
    if (c.at != PlaceAgainst(c.other, own)) {
      EXPECT_FALSE(QRect(at, own).intersects(c.other)) << c.what;
      EXPECT_EQ(FitFrameInArea(QRect(at, own), area), QRect(at, own)) << c.what << ": off the screen";
    }
  }
}

TEST(Placement, AFrameIsMovedAndCutToLieWhollyInTheWorkArea) {
  const QRect area(0, 24, 1600, 976);  // a panel along the top
  const struct {
    QRect frame;
    QRect fitted;
  } cases[] = {
      {QRect(100, 100, 620, 480), QRect(100, 100, 620, 480)},    // inside: unchanged
      {QRect(490, -22, 620, 480), QRect(490, 24, 620, 480)},     // title bar above the area
      {QRect(490, 535, 620, 480), QRect(490, 520, 620, 480)},    // 15 px below the bottom
      {QRect(-30, 100, 620, 480), QRect(0, 100, 620, 480)},      // past the left edge
      {QRect(1200, 100, 620, 480), QRect(980, 100, 620, 480)},   // past the right edge
      {QRect(-1, 4, 1602, 1020), QRect(0, 24, 1600, 976)},       // larger than the area
      {QRect(300, 900, 400, 2000), QRect(300, 24, 400, 976)},    // taller only
  };
  for (const auto& c : cases) EXPECT_EQ(FitFrameInArea(c.frame, area), c.fitted) << c.frame.x() << "," << c.frame.y();
  // A second screen to the left: negative coordinates are a place like any other.
  EXPECT_EQ(FitFrameInArea(QRect(-900, -10, 300, 200), QRect(-1280, 0, 1280, 1024)), QRect(-900, 0, 300, 200));
}

TEST(Placement, AWindowShownAgainComesBackWhereItWasAndStaysOnTheScreen) {
  QWidget owner;
  owner.setGeometry(50, 50, 400, 300);
  owner.show();
  QDialog kept(&owner);
  kept.resize(200, 100);
  KeepPlaceOnScreen(&kept);
  kept.show();
  EXPECT_EQ(kept.frameGeometry().center(), owner.frameGeometry().center()) << "the first showing is centred on its owner";
  // Positions are the frame's; the decoration is whatever the platform gives.
  const QSize deco = kept.frameGeometry().size() - kept.size();
  const QRect area = kept.screen()->availableGeometry();
  const struct {
    QPoint leftAt;
    QSize size;
    QRect frame;
  } cases[] = {
      {QPoint(120, 70), QSize(260, 140), QRect(QPoint(120, 70), QSize(260, 140) + deco)},
      {area.bottomRight() - QPoint(50, 20), QSize(200, 100),
       QRect(area.bottomRight() + QPoint(1, 1) - QPoint(200 + deco.width(), 100 + deco.height()), QSize(200, 100) + deco)},
      {area.topLeft() + QPoint(10, -40), QSize(200, area.height() + 80),
       QRect(area.topLeft() + QPoint(10, 0), QSize(200 + deco.width(), area.height()))},
  };
  for (const auto& c : cases) {
    kept.resize(c.size);
    kept.move(c.leftAt);
    kept.hide();
    kept.move(0, 0);  // what a window manager may do with a hidden window's place
    kept.show();
    EXPECT_EQ(kept.frameGeometry(), c.frame) << c.leftAt.x() << "," << c.leftAt.y();
  }
}

TEST_F(ViewsTest, InfoWindowSizeComesFromTheSettingsAndOkStoresIt) {
  TForm17 info;
  EXPECT_EQ(info.size(), QSize(400, 300));
  info.show();
  info.resize(520, 340);
  EXPECT_EQ(info.OK->x(), (520 - info.OK->width() - 12) / 2);
  info.FormActivate();  // a dragged size without OK does not last
  EXPECT_EQ(info.size(), QSize(400, 300));
  info.resize(520, 340);
  info.OKClick();
  EXPECT_EQ(Settings.WindowSizes[0], 520);
  EXPECT_EQ(Settings.WindowSizes[1], 340);
  EXPECT_FALSE(info.isVisible());
}

TEST_F(ViewsTest, InfoWindowClosedFromItsTitleBarStoresNothingEscapeIsOk) {
  TForm17 info;
  info.show();
  info.resize(520, 360);
  EXPECT_TRUE(info.close());
  EXPECT_FALSE(info.isVisible());
  EXPECT_EQ(Settings.WindowSizes[0], 400);
  EXPECT_EQ(Settings.WindowSizes[1], 300);

  info.show();
  info.resize(530, 370);
  QTest::keyClick(&info, Qt::Key_Escape);
  EXPECT_FALSE(info.isVisible());
  EXPECT_EQ(Settings.WindowSizes[0], 530);
  EXPECT_EQ(Settings.WindowSizes[1], 370);
}

TEST_F(ViewsTest, ProgressAndInformationWindowsNameThemselvesOnActivation) {
  struct Case {
    QWidget* form;
    void (*activate)(QWidget*);
    int id;
  } cases[] = {
      {form5.get(), [](QWidget* w) { static_cast<TForm5*>(w)->FormActivate(); }, 5},
      {form17.get(), [](QWidget* w) { static_cast<TForm17*>(w)->FormActivate(); }, 17},
  };
  for (const Case& c : cases) {
    ActiveFormId = 1;
    c.activate(c.form);
    EXPECT_EQ(ActiveFormId, c.id);
    // Shown as the programs open them, which activates them.
    ActiveFormId = 1;
    c.form->show();
    EXPECT_EQ(ActiveFormId, c.id);
    c.form->hide();
  }
}

// A pass driven through the engine's display routines as a driver drives
// them: the window shows, Break ends the walk early, the end shows the
// totals, and the Errors button opens the list.
TEST_F(ViewsTest, ScriptedPassWithBreakAndErrors) {
  int clicksOnMain = 0;
  auto* other = new QPushButton("Search", main.get());
  QObject::connect(other, &QPushButton::clicked, [&] { ++clicksOnMain; });
  other->show();

  const std::uint64_t total = 200ull << 20;
  const std::uint64_t block = 1 << 20;
  int blocks = 0;
  {
    TScanPassGuard pass;
    ASSERT_TRUE(pass.Claimed());
    BeginScanDisplay(total, false, false, false);
    PassStartTick = ScanTickCount();
    EXPECT_TRUE(form5->isVisible());
    EXPECT_EQ(form5->windowTitle().toStdString(), "T28 ( T159 1 )");
    EXPECT_EQ(text(form5->Per), "0%");
    EXPECT_EQ(form5->BitBtn1->text().toStdString(), "T116");
    EXPECT_FALSE(form5->_Errors->isVisible());
    EXPECT_EQ(text(form5->Label5), "T137");
    EXPECT_EQ(text(form5->Label12), "T140");
    EXPECT_FALSE(TimersRunning());

    bool clicked = false;
    while (!ScanStopped && blocks < 200) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      FoundCount += 1;
      ++blocks;
      if (blocks == 40 && !clicked) {
        clicked = true;
        // Clicks the user makes while the pass runs.
        QTimer::singleShot(0, [&] {
          QTest::mouseClick(other, Qt::LeftButton);
          QTest::mouseClick(form5->BitBtn1, Qt::LeftButton);
        });
      }
      ScanProgressStep(block);
    }
    EXPECT_TRUE(ScanStopped);
    EXPECT_LT(blocks, 200);
    EXPECT_GE(blocks, 40);
    EXPECT_FALSE(form5->isVisible());  // Break closes the window
    EXPECT_EQ(clicksOnMain, 0);       // the main window took no input during the pass
    EXPECT_GT(form5->Progress->value(), 0);
    EXPECT_LE(form5->Progress->maximum(), INT_MAX);

    ReadOkCount = 1;
    ReadFailCount = 2;
    ShowScanFinished(total, false);
  }
  EXPECT_FALSE(PassRunning());
  EXPECT_TRUE(TimersRunning());
  // Broken off: the window shows how far the pass came and why it ended
  // there, never a complete pass.
  const std::string per = text(form5->Per);
  ASSERT_FALSE(per.empty());
  EXPECT_NE(per, "100%");
  EXPECT_EQ(per.back(), '%');
  EXPECT_EQ(text(form5->LFilename),
            "Partial results: stopped at " + per.substr(0, per.size() - 1) + " %, 2 reads failed");
  EXPECT_EQ(text(form5->LabelFound), std::to_string(blocks));
  EXPECT_LT(form5->Progress->value(), form5->Progress->maximum());
  EXPECT_EQ(form5->BitBtn1->text().toStdString(), "T208");
  EXPECT_FALSE(form5->_Errors->isHidden());
  EXPECT_EQ(form5->_Errors->text().toStdString(), "T274 (1)");
  EXPECT_EQ(text(form5->LabelTimeToFinish), "-");

  QTest::mouseClick(form5->_Errors, Qt::LeftButton);
  EXPECT_TRUE(form17->isVisible());
  EXPECT_EQ(form17->windowTitle().toStdString(), "T274 (1)");
  EXPECT_EQ(form17->Memo1->toPlainText().toStdString(), "Read Memory Error 2 > 1");

  // Outside a pass the main window takes input again.
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(clicksOnMain, 1);
}

// A text that grows while the pass runs is never drawn cut: the window
// has made room for it before it next paints.
TEST_F(ViewsTest, GrownTextsHaveTheirRoomAtOnce) {
  BeginScanDisplay(1000, false, false, false);
  ASSERT_TRUE(form5->isVisible());
  TProgressView view = ProgressView();
  view.LabelSpeed = "123456789 Kb/sec and then some more";
  view.LabelTime = "59 min 59 s and a long while more";
  view.Label2 = "16777216 addresses and more words";
  form5->ApplyView(view);  // no event turn between the texts and the check
  for (QLabel* label : {form5->LabelSpeed, form5->LabelTime, form5->Label2})
    EXPECT_GE(label->width(), label->sizeHint().width()) << text(label);
  ShowScanFinished(1000, false);
}

TEST_F(ViewsTest, NextPassClearsTheListAndShowsTheWindowAgain) {
  BeginScanDisplay(1000, false, false, false);
  AddScanErrorLine("one");
  ShowScanFinished(1000, false);
  EXPECT_EQ(form17->Memo1->toPlainText().toStdString(), "one");
  form5->hide();
  BeginScanDisplay(1000, false, false, false);
  EXPECT_TRUE(form5->isVisible());
  EXPECT_TRUE(form17->Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form5->_Errors->isHidden());
  ShowScanFinished(1000, false);
}

TEST_F(ViewsTest, BreakBringsTheRightWindowForward) {
  QWidget tableProperties;
  form5->TablePropertiesForm = &tableProperties;
  BeginScanDisplay(1000, false, false, true);  // no result list
  form5->BitBtn1Click();
  EXPECT_TRUE(ScanStopped);
  EXPECT_FALSE(form5->isVisible());
  EXPECT_TRUE(tableProperties.isVisible());
  EndScan();
}

}  // namespace

