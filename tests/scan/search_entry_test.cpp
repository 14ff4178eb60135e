// Opening the search dialog for a new search or a further pass.
#include "scan/search_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "scan/pass_display.h"
#include "scan/search_state.h"
#include "tests/support/live_target.h"

namespace {

class SearchEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTargetState();
    ResetHeadlessUi();
    HeadlessView().clear();
    ProcessBox().Clear();
    LanTexts.assign(400, std::string());
    for (int i = 0; i < 400; ++i) LanTexts[i] = "T" + std::to_string(i);
    Settings.TargetObject = 0;
    TargetFilesKind = 0;
    StepCount = 0;
    FirstPass = false;
    ScanStopped = false;
    ReturnToSearchDialog = true;
  }
  void TearDown() override {
    ResetTargetState();
    ProcessBox().Clear();
    Settings.TargetObject = 0;
    TargetFilesKind = 0;
    StepCount = 0;
    FirstPass = false;
    ScanStopped = true;
    ReturnToSearchDialog = false;
  }
  static unsigned shown() { return HeadlessView().searchDialogShown(); }
};

TEST_F(SearchEntryTest, AChosenFileOpensTheDialogForAFirstOrAFurtherPass) {
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  EXPECT_TRUE(OpenSearchDialog(true));
  EXPECT_TRUE(FirstPass);
  EXPECT_TRUE(ScanStopped);
  EXPECT_FALSE(ReturnToSearchDialog);
  EXPECT_EQ(shown(), 0u) << "prepared only";
  EXPECT_TRUE(OpenSearchDialog(false));
  EXPECT_EQ(shown(), 1u);

  StepCount = 2;
  ReturnToSearchDialog = true;
  OpenFilterDialog();
  EXPECT_FALSE(FirstPass);
  EXPECT_FALSE(ReturnToSearchDialog);
  EXPECT_EQ(shown(), 2u);
  EXPECT_TRUE(Headless().messages.empty());
}

TEST_F(SearchEntryTest, NothingOpensWithoutResultsOrWithoutAFileAndAMissingFileIsSaid) {
  struct Case {
    const char* name;
    int targetObject;
    int filesKind;
    int steps;
    bool search;       // the search button (else the filter button)
    const char* said;  // the caption of the message; nullptr: none
  } cases[] = {
      // Filter before any step has results: no message even for an ended process.
      {"filter, no step, process", 0, 0, 0, false, nullptr},
      {"filter, no step, file", 1, 1, 0, false, nullptr},
      {"search, files mode without a file", 1, 0, 0, true, "T23"},
      {"filter, files mode without a file", 1, 0, 3, false, "T24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetHeadlessUi();
    Settings.TargetObject = static_cast<std::uint8_t>(c.targetObject);
    TargetFilesKind = static_cast<std::uint8_t>(c.filesKind);
    StepCount = static_cast<std::uint16_t>(c.steps);
    FirstPass = !c.search;
    if (c.search) EXPECT_FALSE(OpenSearchDialog(false));
    else OpenFilterDialog();
    EXPECT_EQ(FirstPass, !c.search);
    EXPECT_EQ(shown(), 0u);
    if (!c.said) {
      EXPECT_TRUE(Headless().messages.empty());
      continue;
    }
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].caption, c.said);
    EXPECT_NE(Headless().messages[0].text.find("No file selected"), std::string::npos) << Headless().messages[0].text;
  }
  // A name in the file box that is no file is named.
  ResetHeadlessUi();
  Settings.TargetObject = 1;
  TargetFilesKind = 0;
  FileTargetPath = "/no/such/save.dat";
  EXPECT_FALSE(OpenSearchDialog(false));
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_NE(Headless().messages[0].text.find("\"/no/such/save.dat\""), std::string::npos);
  FileTargetPath.clear();
}

TEST_F(SearchEntryTest, AnEndedProcessIsReportedAndTheDialogStaysClosed) {
  // No row chosen: the text that asks for a process.
  EXPECT_FALSE(OpenSearchDialog(false));
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].caption, "T23");
  EXPECT_EQ(Headless().messages[0].text, "T12");
  EXPECT_FALSE(Headless().messages[0].modal);

  // A row chosen whose process has ended.
  ResetHeadlessUi();
  ProcessBox().SetRows({"game"});
  ProcessBox().SelectRow(0);
  EXPECT_FALSE(OpenSearchDialog(false));
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, "T371");

  ResetHeadlessUi();
  StepCount = 1;
  OpenFilterDialog();
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, "T371");
  EXPECT_EQ(shown(), 0u);
  EXPECT_FALSE(FirstPass);
}

// The chosen process ended while another copy of the same program runs:
// the search says the target ended and never takes the other copy.
TEST_F(SearchEntryTest, AnEndedTargetIsNotReplacedByAnotherCopy) {
  testsupport::LiveTarget chosen, copy;
  ASSERT_TRUE(chosen.Start()) << chosen.Error();
  ASSERT_TRUE(copy.Start()) << copy.Error();
  RefreshProcessList();
  const p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(chosen.Pid()), false);
  ASSERT_TRUE(p && p->Item.N != 0);
  ProcessBox().SelectRow(static_cast<int>(p->Item.N) - 1);
  ASSERT_TRUE(SelectTargetProcess(true, true, 0));
  const std::uint32_t pid = TargetPid;
  chosen.Stop();

  EXPECT_FALSE(OpenSearchDialog(false));
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, "T371");
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_EQ(TargetPid, pid);
  EXPECT_EQ(shown(), 0u);
  // Asked again, it still takes nothing and still says why: the user picks.
  ResetHeadlessUi();
  EXPECT_FALSE(OpenSearchDialog(false));
  ASSERT_EQ(Headless().messages.size(), 1u);
  EXPECT_EQ(Headless().messages[0].text, "T371");
  EXPECT_FALSE(TargetHandle.IsOpen());
  EXPECT_NE(TargetPid, static_cast<std::uint32_t>(copy.Pid()));
  FreeProcessList();
}

// The target's end was found first by a timer, which cleared its row: the
// search still says that the target ended, not that none was chosen.
TEST_F(SearchEntryTest, ATargetThatEndedUnseenIsNamedAsEnded) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  RefreshProcessList();
  const p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p && p->Item.N != 0);
  ProcessBox().SelectRow(static_cast<int>(p->Item.N) - 1);
  ASSERT_TRUE(SelectTargetProcess(true, true, 0));
  target.Stop();
  EXPECT_FALSE(IsTargetAlive(false));  // the main window's watch
  EXPECT_EQ(ProcessBox().SelectedRow(), -1);
  for (bool search : {true, false}) {
    SCOPED_TRACE(search ? "search" : "filter");
    ResetHeadlessUi();
    StepCount = 1;
    if (search) EXPECT_FALSE(OpenSearchDialog(false));
    else OpenFilterDialog();
    ASSERT_EQ(Headless().messages.size(), 1u);
    EXPECT_EQ(Headless().messages[0].text, "T371");
  }
  FreeProcessList();
}

TEST_F(SearchEntryTest, ARunningPassIsNeitherStoppedNorJoinedByASecond) {
  Settings.TargetObject = 1;
  TargetFilesKind = 1;
  StepCount = 1;
  TScanPassGuard pass;
  ASSERT_TRUE(pass.Claimed());
  ScanStopped = false;
  FirstPass = false;
  EXPECT_FALSE(OpenSearchDialog(false));
  OpenFilterDialog();
  EXPECT_FALSE(ScanStopped);
  EXPECT_FALSE(FirstPass);
  EXPECT_EQ(shown(), 0u);
  EXPECT_TRUE(Headless().messages.empty());
}

TEST_F(SearchEntryTest, ALivingTargetProcessOpensTheDialog) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  ASSERT_EQ(TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())), 0);
  EXPECT_TRUE(OpenSearchDialog(false));
  EXPECT_TRUE(FirstPass);
  EXPECT_EQ(shown(), 1u);
  StepCount = 1;
  OpenFilterDialog();
  EXPECT_FALSE(FirstPass);
  EXPECT_EQ(shown(), 2u);
  EXPECT_TRUE(Headless().messages.empty());
}

}  // namespace
