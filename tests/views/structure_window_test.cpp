// The structure window and its element editor without widgets: filling the
// grid from a file, from a value list and from the table, the grid commands,
// the editor, and the several-values pass its OK starts.
#include "views/structure_window_logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_target.h"
#include "core/language_plugin.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/search_state.h"
#include "table/entry_searches.h"
#include "tests/core/temp_program_dir.h"
#include "tests/support/port_check.h"

namespace {

// Records what the logic asks of the window.
struct FakeView : StructureWindowView {
  std::vector<int> editedCells;
  int focusOKCount = 0;
  void editValueCell(int row) override { editedCells.push_back(row); }
  void focusOK() override { ++focusOKCount; }
  void showSearchDialog() override {
    StructureWindowView::showSearchDialog();
    ++searchDialogShows;
  }
  int searchDialogShows = 0;
};

struct Calls {
  std::vector<std::string> lines;
  std::vector<int> stepCounts;
  SearchDrivers drivers() {
    SearchDrivers d;
    d.RunScanExact = [this](std::uint8_t k, std::string_view v) {
      lines.push_back("scan " + std::to_string(k) + " " + std::string(v));
      stepCounts.push_back(StepCount);
    };
    d.RunSieveExact = [this](std::uint8_t k, std::string_view v) {
      lines.push_back("sieve " + std::to_string(k) + " " + std::string(v));
      stepCounts.push_back(StepCount);
    };
    return d;
  }
};

class StructureWindowTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void SetUp() override {
    SetDefaultOptions();
    LanTexts.assign(700, std::string());
    for (int i = 0; i < 700; ++i) LanTexts[static_cast<std::size_t>(i)] = WithFixedAddition(i, "T" + std::to_string(i));
    SetDefaultTypeNames();
    ResetHeadlessUi();
    InstallStructureView(&view);
    std::filesystem::create_directory(dir.path() + "/Structure");
    StructureWindow = TStructureWindowState{};
    FirstPass = true;
    LastWasDump = false;
    StepCount = 0;
    // A file target: the pass OK starts checks its target first.
    Settings.WorkDir.set(dir.path() + "/");
    const std::string file = dir.path() + "/target.bin";
    std::ofstream(file, std::ios::binary) << std::string(64, '\x11');
    Settings.TargetObject = 1;
    FileTargetPath = file;
    TargetFilesKind = 1;
    FileTargetReady = true;
  }
  void TearDown() override {
    ResetTargetState();
    FileTargetReady = false;
    Settings.TargetObject = 0;
    InstallStructureView(nullptr);
    StructureWindow = TStructureWindowState{};
    ResetHeadlessUi();
  }
  void writeStructure(const std::string& name, const std::u16string& text) {
    std::ofstream out(dir.path() + "/Structure/" + name + ".str", std::ios::binary);
    for (char16_t c : text) {
      out.put(static_cast<char>(c & 0xFF));
      out.put(static_cast<char>(c >> 8));
    }
  }
  static std::vector<std::string> column(int col) {
    std::vector<std::string> out;
    for (const TStructureCells& r : StructureWindow.Rows) out.push_back(r[static_cast<std::size_t>(col)]);
    return out;
  }
  static std::string type(std::uint8_t id, std::uint64_t size, std::uint8_t encoding = 1) {
    return TypeDescription(tOffset{}, id, encoding, size, 1, false, 0);
  }
  // A hero of three 4-byte values with an 8-byte gap before the last.
  void loadHero(bool valueMode) {
    writeStructure("hero", u"\"ni4\",\"level\",\"7\"\r\n\"ri2\",\"hp\",\"250\"\r\n\"e8\",\"\",\"\"\r\n"
                           u"\"nt6,3\",\"name\",\"Bob\"\r\n");
    LoadStructureFile("hero", valueMode);
  }

  TempProgramDir dir{"structures", "korvanta"};
  FakeView view;
};

TEST_F(StructureWindowTest, EditModeShowsEveryElementWithItsTypeGapsIncluded) {
  loadHero(false);
  const TStructureWindowState& w = StructureWindow;
  EXPECT_TRUE(view.Shown);
  EXPECT_EQ(w.Caption, "T447 - hero");
  EXPECT_EQ(w.StructureName, "hero");
  EXPECT_EQ((std::array<int, 3>{w.NameCol, w.TypeCol, w.ValueCol}), (std::array<int, 3>{0, 1, 2}));
  EXPECT_EQ(column(0), (std::vector<std::string>{"level", "hp", "", "name"}));
  EXPECT_EQ(column(1), (std::vector<std::string>{type(4, 4), type(JoinTypeId(2, true), 2), type(24, 8), type(10, 6, 3)}));
  EXPECT_EQ(column(2), (std::vector<std::string>{"7", "250", "", "Bob"}));
  EXPECT_TRUE(w.StructureList.empty()) << "edit mode keeps no element list";
  EXPECT_EQ(w.StructureSize, 4u + 2 + 8 + 6);
  EXPECT_EQ(w.SizeText, "T120 20 T33");
  EXPECT_EQ(w.CurrentRow, 1);
  EXPECT_TRUE(w.HeaderShown());
  const std::array<int, 3> widths = StructureColumnWidths();
  EXPECT_EQ(widths[2], -1) << "the value column is hidden in edit mode";
  EXPECT_EQ(widths[1], Settings.WindowSizes[7]);
}

TEST_F(StructureWindowTest, ValueModeGivesGapsNoRowButCountsThem) {
  loadHero(true);
  const TStructureWindowState& w = StructureWindow;
  EXPECT_EQ((std::array<int, 3>{w.NameCol, w.TypeCol, w.ValueCol}), (std::array<int, 3>{0, 2, 1}));
  EXPECT_EQ(column(0), (std::vector<std::string>{"level", "hp", "name"}));
  EXPECT_EQ(column(1), (std::vector<std::string>{"7", "250", "Bob"}));
  ASSERT_EQ(w.StructureList.size(), 4u);
  EXPECT_EQ(w.StructureList[1].id, 2u);
  EXPECT_TRUE(w.StructureList[1].reverse);
  EXPECT_EQ(w.StructureList[2].id, 24u);
  EXPECT_EQ(w.StructureList[2].size, 8u);
  EXPECT_EQ(w.StructureSize, 20u);
  EXPECT_EQ(view.editedCells, std::vector<int>{1}) << "value mode opens the first value cell";
  EXPECT_EQ(StructureColumnWidths()[2], -1) << "the type column is hidden in value mode";
  EXPECT_TRUE(StructureCellSelectable(1));
  EXPECT_FALSE(StructureCellSelectable(0));

  // A later filling starts afresh.
  LoadStructureFile("missing", false);
  EXPECT_TRUE(w.Rows.empty());
  EXPECT_TRUE(w.StructureList.empty());
  EXPECT_EQ(w.Caption, "T447 - missing");
  EXPECT_EQ(w.SizeText, "");
  EXPECT_FALSE(w.HeaderShown());
}

TEST_F(StructureWindowTest, SizeLabelWordsAndDeletingRows) {
  writeStructure("small", u"\"ni1\",\"a\",\"\"\n\"e1\",\"\",\"\"\n");
  LoadStructureFile("small", false);
  EXPECT_EQ(StructureWindow.SizeText, "T120 2 T33");
  // Deleting needs no editor opened before; the gap row gives back its size.
  StructureWindow.CurrentRow = 2;
  DeleteElement();
  EXPECT_EQ(column(0), std::vector<std::string>{"a"});
  EXPECT_EQ(StructureWindow.SizeText, "T120 1 T31");
  DeleteElement();
  EXPECT_TRUE(StructureWindow.Rows.empty());
  EXPECT_FALSE(StructureWindow.HeaderShown()) << "the header hides with the last row";
  EXPECT_EQ(StructureWindow.SizeText, "");
  EXPECT_EQ(StructureWindow.CurrentRow, 0);
  DeleteElement();  // nothing left: nothing happens
  EXPECT_EQ(StructureWindow.StructureSize, 0u);
}

TEST_F(StructureWindowTest, MovingRowsStopsAtTheEnds) {
  loadHero(false);
  StructureWindow.CurrentRow = 1;
  MoveStructureRow(38);
  EXPECT_EQ(column(0), (std::vector<std::string>{"level", "hp", "", "name"}));
  MoveStructureRow(40);
  EXPECT_EQ(column(0), (std::vector<std::string>{"hp", "level", "", "name"}));
  EXPECT_EQ(StructureWindow.CurrentRow, 2);
  StructureWindow.CurrentRow = 4;
  MoveStructureRow(40);
  EXPECT_EQ(StructureWindow.CurrentRow, 4);
  MoveStructureRow(38);
  EXPECT_EQ(column(0), (std::vector<std::string>{"hp", "level", "name", ""}));
  EXPECT_EQ(column(2)[2], "Bob") << "the whole row moves";
}

TEST_F(StructureWindowTest, EditorAddsEditsAndCopiesElements) {
  SetupStructureGrid();
  // Add on an empty grid makes row 1 and brings the header back.
  OpenElementEditor(true, false);
  EXPECT_TRUE(view.EditorShown);
  EXPECT_EQ(ElementEditor.Caption, "T452");
  ElementEditor.Name = "gold";
  ElementEditor.TypeItem = 3;  // 4-byte integer
  ElementEditor.Size = 999;    // a fixed-size type takes its own size
  ElementEditorOK();
  EXPECT_FALSE(view.EditorShown);
  ASSERT_EQ(StructureWindow.Rows.size(), 1u);
  EXPECT_TRUE(StructureWindow.HeaderShown());
  EXPECT_EQ(StructureWindow.Rows[0][1], type(4, 4));
  EXPECT_EQ(StructureWindow.StructureSize, 4u);

  // Copy appends the current row's element.
  OpenElementEditor(true, true);
  EXPECT_EQ(ElementEditor.Name, "gold");
  EXPECT_EQ(ElementEditor.TypeItem, 3);
  ElementEditor.Reverse = true;
  ElementEditorOK();
  ASSERT_EQ(StructureWindow.Rows.size(), 2u);
  EXPECT_EQ(StructureWindow.Rows[1][1], type(JoinTypeId(4, true), 4));
  EXPECT_EQ(StructureWindow.StructureSize, 8u);

  // Edit row 2 into a text: the size changes by the difference.
  StructureWindow.CurrentRow = 2;
  OpenElementEditor(false, false);
  EXPECT_EQ(ElementEditor.Caption, "T451 2");
  EXPECT_TRUE(ElementEditor.Reverse);
  ElementEditor.TypeItem = 9;  // text
  EXPECT_TRUE(UpdateElementEditor().EncodingShown);
  ElementEditor.Size = 12;
  ElementEditor.EncodingItem = 2;
  ElementEditorOK();
  EXPECT_EQ(StructureWindow.Rows[1][1], type(JoinTypeId(10, true), 12, 3));
  EXPECT_EQ(StructureWindow.StructureSize, 16u);

  // The gap item empties the name and the value and is never reversed.
  StructureWindow.Rows[0][2] = "carried";
  StructureWindow.CurrentRow = 1;
  OpenElementEditor(false, false);
  EXPECT_EQ(ElementEditor.Value, "carried");
  ElementEditor.TypeItem = 12;
  const TElementEditorLayout gap = UpdateElementEditor();
  EXPECT_TRUE(gap.NameReadOnly);
  EXPECT_TRUE(gap.SizeShown);
  EXPECT_FALSE(gap.EncodingShown);
  EXPECT_EQ(ElementEditor.Name, "");
  ElementEditor.Reverse = true;
  ElementEditor.Size = 3;
  ElementEditorOK();
  EXPECT_EQ(StructureWindow.Rows[0], (TStructureCells{"", type(24, 3), ""}));
  EXPECT_EQ(StructureWindow.StructureSize, 15u);
}

// Edit and OK without a change writes the row back as it was, also for an
// element whose type the editor's list does not offer (a byte block).
TEST_F(StructureWindowTest, UnchangedEditKeepsEveryElementAsItWas) {
  writeStructure("kinds", u"\"nc8\",\"block\",\"01 02\"\r\n\"rc3\",\"back\",\"\"\r\n\"ni4\",\"level\",\"7\"\r\n"
                          u"\"rf8\",\"speed\",\"1.5\"\r\n\"nt6\",\"name\",\"Bob\"\r\n\"ns10\",\"tag\",\"x\"\r\n"
                          u"\"np5\",\"short\",\"y\"\r\n\"e12\",\"\",\"\"\r\n");
  LoadStructureFile("kinds", false);
  const std::vector<TStructureCells> before = StructureWindow.Rows;
  const std::uint64_t size = StructureWindow.StructureSize;
  ASSERT_EQ(before.size(), 8u);
  ASSERT_EQ(size, 8u + 3 + 4 + 8 + 6 + 10 + 5 + 12);
  for (int row = 1; row <= static_cast<int>(before.size()); ++row) {
    SCOPED_TRACE(before[static_cast<std::size_t>(row - 1)][1]);
    StructureWindow.CurrentRow = row;
    OpenElementEditor(false, false);
    UpdateElementEditor();  // what the window does as it shows the editor
    ElementEditorOK();
    EXPECT_EQ(StructureWindow.Rows, before);
    EXPECT_EQ(StructureWindow.StructureSize, size);
  }
  // Deleting a block takes its own size off.
  StructureWindow.CurrentRow = 1;
  DeleteElement();
  EXPECT_EQ(StructureWindow.StructureSize, size - 8);
}

// While the editor is open the grid stays as it is, so its OK writes the
// element it was opened for and corrects the size by that element's size.
TEST_F(StructureWindowTest, GridHoldsStillWhileTheEditorIsOpen) {
  loadHero(false);
  StructureWindow.CurrentRow = 2;
  OpenElementEditor(false, false);
  EXPECT_EQ(ElementEditor.Name, "hp");
  DeleteElement();
  MoveStructureRow(38);
  OpenElementEditor(true, false);  // a second editor is not opened over the first
  EXPECT_EQ(ElementEditor.Name, "hp");
  EXPECT_EQ(column(0), (std::vector<std::string>{"level", "hp", "", "name"}));
  ElementEditor.Name = "health";
  ElementEditor.TypeItem = 4;  // 8-byte integer
  ElementEditorOK();
  EXPECT_EQ(column(0), (std::vector<std::string>{"level", "health", "", "name"}));
  EXPECT_EQ(StructureWindow.StructureSize, 20u - 2 + 8);
  // A refill closes an open editor; its OK then changes nothing.
  OpenElementEditor(false, false);
  LoadStructureFile("hero", false);
  EXPECT_FALSE(view.EditorShown);
  ElementEditorOK();
  EXPECT_EQ(column(0), (std::vector<std::string>{"level", "hp", "", "name"}));
}

TEST_F(StructureWindowTest, GButtonSplitsADashList) {
  Settings.ValueCount = 4;
  OpenSeveralValues();
  struct Case {
    const char* text;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      // The list's own cell (row 4) keeps its text unless a piece lands there.
      {"a-b-c-", {"ah", "bh", "ch", "a-b-c-"}},
      {"-1-2", {"1h", "2h", "", "-1-2"}},
      {"x-y", {"xh", "", "", "x-y"}},
      {"1-2-3-4-5-6-", {"1h", "2h", "3h", "4h"}},
  };
  for (const Case& c : cases) {
    for (TStructureCells& r : StructureWindow.Rows) r[1].clear();
    StructureWindow.CurrentRow = 4;
    StructureWindow.Rows[3][1] = c.text;
    SplitValueList();
    EXPECT_EQ(column(1), c.values) << c.text;
  }
}

TEST_F(StructureWindowTest, SeveralValuesOpenWithTheStoredValues) {
  Settings.ValueCount = 3;
  Settings.StructureValues[0].set("10");
  Settings.StructureValues[1].set("");
  Settings.StructureValues[2].set("30");
  OpenSeveralValues();
  const TStructureWindowState& w = StructureWindow;
  EXPECT_TRUE(w.StructureValueMode);
  EXPECT_EQ(w.Caption, "T149");
  EXPECT_EQ(w.StructureName, "T126");
  EXPECT_EQ(column(0), (std::vector<std::string>{"T8 1", "T8 2", "T8 3"}));
  EXPECT_EQ(column(1), (std::vector<std::string>{"10", "", "30"}));
  EXPECT_EQ(column(2)[0], type(4, 4));
  EXPECT_EQ(w.SizeText, "");

  // OK with an empty value opens that cell and stores nothing.
  Settings.SearchMode = 1;
  Calls calls;
  view.editedCells.clear();
  StructureOKClick({250, 200, -1}, 600, 400, calls.drivers());
  EXPECT_EQ(view.editedCells, std::vector<int>{2});
  EXPECT_EQ(w.CurrentRow, 2);
  EXPECT_TRUE(calls.lines.empty());
  EXPECT_TRUE(view.Shown);
  EXPECT_EQ(Settings.WindowSizes[6], 250);
  EXPECT_EQ(Settings.WindowSizes[8], 200) << "value mode's second column is the value column";
  EXPECT_EQ(Settings.WindowSizes[4], 600);
}

// OK stores the values (80 characters at most) and runs the pass the step
// calls for, after closing the window and the search dialog.
TEST_F(StructureWindowTest, OkStoresTheValuesAndRunsThePassOfTheStep) {
  struct Case {
    const char* what;
    bool firstPass, lastWasDump;
    std::uint16_t stepBefore;
    std::string call;
    int stepDuringPass;
  };
  const Case cases[] = {
      {"first pass", true, false, 3, "scan 1 11", 0},
      {"right after a snapshot", false, true, 3, "scan 1 11", 3},
      {"further pass", false, false, 3, "sieve 1 11", 3},
  };
  for (const Case& c : cases) {
    Settings.SearchMode = 1;
    Settings.ValueCount = 2;
    Settings.TypeSet = 3;  // integers and floats: the long number is a float
    // The dialog's flag when the window opens: another dialog opened while
    // it waits does not change its pass.
    FirstPass = c.firstPass;
    OpenSeveralValues();
    FirstPass = !c.firstPass;
    StructureWindow.Rows[0][1] = "11";
    StructureWindow.Rows[1][1] = std::string(81, '9');
    view.SearchDialogShown = true;
    LastWasDump = c.lastWasDump;
    StepCount = c.stepBefore;
    Calls calls;
    StructureOKClick({250, 200, -1}, 600, 400, calls.drivers());
    EXPECT_EQ(calls.lines, std::vector<std::string>{c.call}) << c.what;
    EXPECT_EQ(calls.stepCounts, std::vector<int>{c.stepDuringPass}) << c.what;
    EXPECT_EQ(Settings.StructureValues[0].str(), "11");
    EXPECT_EQ(Settings.StructureValues[1].str(), std::string(80, '9')) << "cut to 80";
    EXPECT_FALSE(view.Shown) << c.what;
    EXPECT_FALSE(view.SearchDialogShown) << c.what;
  }
}

// Every value is searched as one and the same type: a value no chosen type
// holds, or one of another type than the others, keeps both windows open on
// its row with a word naming the row; values of different kinds that one
// type still holds are searched, and the user is told as what.
TEST_F(StructureWindowTest, ValuesOfDifferentTypesAreNamedBeforeThePass) {
  struct Case {
    const char* what;
    std::uint8_t typeSet;
    std::vector<std::string> values;
    int refusedRow;    // 0: the pass runs
    const char* said;  // in the refusal or the note; nullptr: no message
    int typeNamed;     // a type the note names as searched
  };
  const Case cases[] = {
      {"one kind", 3, {"5", "300", "7"}, 0, nullptr, 0},
      {"an integer and a fraction", 3, {"10", "2.5"}, 0, "\"10\" is a whole number, \"2.5\" is not", 6},
      {"a fraction among integers only", 1, {"10", "2.5", "3"}, 2, "T8 2: \"2.5\" is not a whole number", 0},
      {"a fraction alone, integers only", 1, {"255.5"}, 1, "T8 1: \"255.5\" is not a whole number", 0},
      {"a word among numbers", 3, {"10", "20", "gold"}, 3, "T8 3: \"gold\"", 0},
      {"a number too large for every type chosen", 1, {"10", "99999999999999999999999"}, 2, "T8 2: ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHeadlessUi();
    Settings.SearchMode = 1;
    Settings.TypeSet = c.typeSet;
    Settings.ValueCount = static_cast<std::uint8_t>(c.values.size());
    OpenSeveralValues();
    for (std::size_t i = 0; i < c.values.size(); ++i) StructureWindow.Rows[i][1] = c.values[i];
    view.SearchDialogShown = true;
    view.editedCells.clear();
    Calls calls;
    StructureOKClick({250, 200, -1}, 600, 400, calls.drivers());
    const std::vector<UiMessage>& messages = Headless().messages;
    if (c.refusedRow) {
      EXPECT_TRUE(calls.lines.empty()) << "nothing searched";
      EXPECT_TRUE(view.Shown) << "the values stay to be mended";
      EXPECT_TRUE(view.SearchDialogShown);
      EXPECT_EQ(view.editedCells, std::vector<int>{c.refusedRow});
      EXPECT_EQ(StructureWindow.CurrentRow, c.refusedRow);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text.rfind(c.said, 0), 0u) << messages[0].text;
      continue;
    }
    EXPECT_EQ(calls.lines.size(), 1u);
    EXPECT_FALSE(view.Shown);
    if (!c.said) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(c.said), std::string::npos) << messages[0].text;
    EXPECT_NE(messages[0].text.find(TypeNames[c.typeNamed]), std::string::npos)
        << "names the types taken: " << messages[0].text;
  }
}

TEST_F(StructureWindowTest, CancelAndOkLeadBackAsTheModeSays) {
  // Edit mode: OK and Cancel bring back the search dialog that waits behind;
  // once that dialog closed (its search ran, or the user left it), they do
  // not open it again.
  loadHero(false);
  ReturnToSearchDialog = true;
  view.SearchDialogShown = true;
  const int raised = view.searchDialogShows;
  Calls calls;
  StructureOKClick({250, 180, -1}, 500, 300, calls.drivers());
  EXPECT_TRUE(view.SearchDialogShown);
  EXPECT_EQ(view.searchDialogShows, raised + 1) << "the dialog behind is not brought back";
  EXPECT_FALSE(ReturnToSearchDialog);
  EXPECT_TRUE(calls.lines.empty());
  EXPECT_EQ(Settings.WindowSizes[7], 180) << "edit mode's second column is the type column";
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "Cancel" : "closed by its title bar");
    loadHero(false);
    ReturnToSearchDialog = true;
    view.SearchDialogShown = false;  // the dialog's search ran
    if (cancel) {
      StructureCancelClick({250, 200, -1}, 500, 300);
    } else {
      view.close();
      StructureFormClose();
    }
    EXPECT_FALSE(view.Shown);
    EXPECT_FALSE(view.SearchDialogShown) << "the search dialog opened again";
    EXPECT_FALSE(ReturnToSearchDialog);
  }

  // Value mode: Cancel closes the search dialog too.
  Settings.ValueCount = 1;
  OpenSeveralValues();
  view.SearchDialogShown = true;
  StructureCancelClick({250, -1, 200}, 500, 300);
  EXPECT_FALSE(view.Shown);
  EXPECT_FALSE(view.SearchDialogShown);
  EXPECT_TRUE(calls.lines.empty());
}

TEST_F(StructureWindowTest, TheTablesStructureOpensInEditMode) {
  TStructureLayout layout;
  layout.Name = "game";
  layout.Rows.push_back({"level", type(4, 4), "7", 0x1000, 4, false, {}});
  layout.Rows.push_back({"", type(24, 12), "", 0x1004, 12, true, {}});
  layout.Rows.push_back({"gold", type(4, 4), "900", 0x1010, 4, false, {}});
  Settings.ValueCount = 2;
  OpenSeveralValues();  // what was there before goes
  ShowStructureOfEntries(layout);
  EXPECT_FALSE(StructureWindow.StructureValueMode);
  EXPECT_EQ(StructureWindow.StructureName, "game");
  EXPECT_EQ(column(0), (std::vector<std::string>{"level", "", "gold"}));
  EXPECT_EQ(column(1)[1], type(24, 12));
  EXPECT_EQ(StructureWindow.StructureSize, 20u);
  EXPECT_EQ(StructureWindow.CurrentRow, 1);
  EXPECT_TRUE(view.Shown);
  EXPECT_EQ(StructureWindow.SizeText.find("searched"), std::string::npos) << "all of it is searched";
  // Longer than the search dialog's box holds: its size line says how much
  // is searched (no message window of its own).
  layout.SearchedBytes = 16;
  ShowStructureOfEntries(layout);
  EXPECT_NE(StructureWindow.SizeText.find("the first 16 are searched"), std::string::npos) << StructureWindow.SizeText;
}

TEST_F(StructureWindowTest, TheDispatchersSeveralValuesKindOpensTheWindow) {
  Settings.ValueCount = 2;
  BuiltSearchDrivers().OpenSeveralValues();
  EXPECT_TRUE(view.Shown);
  EXPECT_EQ(StructureWindow.Rows.size(), 2u);

  // Without a window the kind is reported, not silently dropped.
  InstallStructureView(nullptr);
  EXPECT_FALSE(StructureWindowBuilt());
  BuiltSearchDrivers().OpenSeveralValues();
  ASSERT_EQ(Headless().messages.size(), 1u);
}

}  // namespace
