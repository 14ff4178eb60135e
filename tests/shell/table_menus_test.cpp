// The table's menus on the real main window: each item runs its command on
// a small table over an in-memory target, popup items make the main window
// the window in use while their main-menu twins leave it, the popups carry
// their shortcuts, the Set value and Set filter windows do what they say,
// and the pointer commands take the result grid's selected row.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/active_form.h"
#include "core/language_plugin.h"
#include "core/memory_source.h"
#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "scan/results_grid.h"
#include "shell/forms/about_form.h"
#include "shell/forms/message_form.h"
#include "shell/main_window.h"
#include "table/forms/address_dialog.h"
#include "table/freeze.h"
#include "table/groups.h"
#include "table/pointer_commands.h"
#include "table/forms/set_value_dialog.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/forms/table_grid_widget.h"
#include "table/table_info.h"
#include "table/table_testing.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/gui_wait.h"
#include "tests/support/scoped_ports.h"
#include "scan/search_state.h"
#include "views/forms/memory_editor.h"
#include "views/forms/results_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kData = 0x1000, kHeap = 0x30000000;

Bytes le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

// Rows of a result grid as a shown step hands them out.
class FixedRows : public ResultRowSource {
 public:
  std::vector<ResultRowTexts> rows;
  std::uint64_t rowCount() const override { return rows.size(); }
  bool rowTexts(std::uint64_t i, ResultRowTexts& out) override {
    out = rows[i];
    return true;
  }
};

struct Entry {
  const char* desc;
  std::uint64_t addr;
  std::uint32_t value;
};

class TableMenus : public ::testing::Test {
 protected:
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    testing_hooks::ResetTableState();
    Settings.TargetObject = 0;
    TTableInfo.is64bit = true;
    mem.add(kData, Bytes(0x1000, 0));
    mem.add(kHeap, Bytes(0x1000, 0));
    InstallMemorySource(&mem);
    form = ShownMainWindow();
    ASSERT_TRUE(form);
  }
  void TearDown() override {
    if (form) {
      form->ResultsGrid1->showRows(nullptr);
      form->close();
    }
    form.reset();
    testing_hooks::ResetTableState();
    InstallMemorySource(nullptr);
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }

  // Entries as the table shows them, the first current and marked.
  void fill(const std::vector<Entry>& entries) {
    testing_hooks::ResetTableState();
    TTableInfo.is64bit = true;
    for (const Entry& e : entries) {
      Put(e.addr, le32(e.value));
      AddElem(false, e.addr, "", "", 4, false, 1, 0, false, true, "", e.desc, nullptr, false, 0, false, 0, false, "");
    }
    RebuildTableRows();
    RefreshTableValues();
    // As a table just loaded: the commands that remove entries ask nothing.
    TTableInfo.WasChanged = false;
    testsupport::DeliverPosted();
  }
  void Put(std::uint64_t addr, const Bytes& b) { ASSERT_TRUE(mem.write(addr, b.data(), b.size()).Whole(b.size())); }
  std::uint32_t Get32(std::uint64_t addr) {
    Bytes b(4);
    mem.read(addr, b.data(), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
  }
  QAction* item(const char* name) { return form->findChild<QAction*>(name); }
  void trigger(const char* name) {
    QAction* a = item(name);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  }
  static std::vector<std::string> descriptions() {
    std::vector<std::string> out;
    for (const auto& node : ElemList) out.push_back(node->item.Desc[0]);
    return out;
  }
  static std::vector<bool> marks() {
    std::vector<bool> out;
    for (int r = 1; r <= VisibleCount(); ++r) out.push_back(IsRowMarked(r));
    return out;
  }
  static std::vector<bool> frozen() {
    std::vector<bool> out;
    for (const auto& node : ElemList) out.push_back(node->item.Freeze);
    return out;
  }
  // Marks exactly the given rows (1-based), the first of them current.
  static void markOnly(const std::vector<int>& rows) {
    UnselectAllRows();
    for (int r : rows) MarkRow(r);
    if (!rows.empty()) TableRows.Row = rows.front();
  }
  // One result row, selected.
  void showResultRow(const ResultRowTexts& row) {
    rows.rows = {row};
    form->ResultsGrid1->setRowCount(2);
    form->ResultsGrid1->showRows(&rows);
    form->ResultsGrid1->setSelection(0, 1, 2, 1);
  }
  static std::string hex12(std::uint64_t v) {
    char s[32];
    std::snprintf(s, sizeof s, "%012llX", static_cast<unsigned long long>(v));
    return s;
  }

  ProgramFolderEnv folder{"table-menus"};
  testsupport::FakeMemorySource mem;
  ShownWindow form;
  FixedRows rows;
};

const std::vector<Entry> kSmall = {{"Zeta", kData + 0x8, 5}, {"alpha", kData + 0x0, 9}, {"Beta", kData + 0x4, 7}};

// Every plain command item with its twin: the same change from either, the
// popup's making the main window the window in use, the twin's leaving it.
TEST_F(TableMenus, EachItemRunsItsCommandAndOnlyPopupItemsClaimTheMainWindow) {
  struct Case {
    const char* popup;
    const char* main;
    std::vector<int> marked;  // before; the first is current
    std::function<void()> expect;
  };
  const std::vector<std::string> start = {"Zeta", "alpha", "Beta"};
  using V = std::vector<std::string>;
  using M = std::vector<bool>;
  const std::vector<Case> cases = {
      {"SortByDescription1", "SortByDescription2", {1}, [] { EXPECT_EQ(descriptions(), (V{"Beta", "Zeta", "alpha"})); }},
      {"SortByAddress1", "SortByAddress2", {1}, [] { EXPECT_EQ(descriptions(), (V{"alpha", "Beta", "Zeta"})); }},
      {"SortByValue1", "SortByValue2", {1}, [] { EXPECT_EQ(descriptions(), (V{"alpha", "Beta", "Zeta"})); }},
      {"SortByValueAsText1", "SortByValueAsText2", {1}, [] { EXPECT_EQ(descriptions(), (V{"alpha", "Beta", "Zeta"})); }},
      {"MoveDOWN", "MoveDOWN1", {1}, [] { EXPECT_EQ(descriptions(), (V{"alpha", "Zeta", "Beta"})); }},
      {"MoveUP", "MoveUP1", {3}, [] { EXPECT_EQ(descriptions(), (V{"Zeta", "Beta", "alpha"})); }},
      {"Delete1", "Delete2", {2}, [] { EXPECT_EQ(descriptions(), (V{"Zeta", "Beta"})); }},
      {"Copy1", "Copy2", {2}, [] { EXPECT_EQ(ElemCount(), 4u); }},
      {"Freeze2", "Freeze1", {1, 3}, [] { EXPECT_EQ(frozen(), (M{true, false, true})); }},
      {"Selectall1", "SelectAll2", {2}, [] { EXPECT_EQ(marks(), (M{true, true, true})); }},
      {"InvertSelection2", "InvertSelection1", {2}, [] { EXPECT_EQ(marks(), (M{true, false, true})); }},
      {"Refresh1", "Refresh2", {2}, [] { EXPECT_EQ(descriptions(), (V{"Zeta", "alpha", "Beta"})); }},
  };
  for (const Case& c : cases) {
    for (const bool popup : {true, false}) {
      const char* name = popup ? c.popup : c.main;
      SCOPED_TRACE(name);
      fill(kSmall);
      markOnly(c.marked);
      ActiveFormId = 99;
      trigger(name);
      // A copy opens the address dialog on it, which then is the window in use.
      if (Form8 && Form8->isVisible()) {
        EXPECT_EQ(ActiveFormId, 8);
        Form8->close();
      } else {
        EXPECT_EQ(ActiveFormId, popup ? 1 : 99);
      }
      c.expect();
    }
  }
  // Unfreeze after a freeze, from both menus.
  for (const char* name : {"UnFreeze2", "UnFreeze1"}) {
    SCOPED_TRACE(name);
    fill(kSmall);
    markOnly({1, 2, 3});
    trigger("Freeze1");
    markOnly({2});
    trigger(name);
    EXPECT_EQ(frozen(), (M{true, false, true}));
    EXPECT_TRUE(AnyFrozen);
  }
}

TEST_F(TableMenus, ClearEmptiesTheTableFromTheMenuAndTheButton) {
  for (const bool button : {false, true}) {
    SCOPED_TRACE(button ? "LClear" : "Clear1");
    fill(kSmall);
    ActiveFormId = 99;
    if (button)
      QTest::mouseClick(form->LClear, Qt::LeftButton);
    else
      trigger("Clear1");
    EXPECT_EQ(ElemCount(), 0u);
    EXPECT_EQ(ActiveFormId, 99) << "neither is a popup item";
  }
}

// With unsaved changes, Clear and Set filter ask in the message window how
// many entries go; "no", Escape or its close box keep every entry.
TEST_F(TableMenus, ClearAndSetFilterAskBeforeRemovingUnsavedEntries) {
  enum class Command { ClearButton, ClearItem, Filter };
  enum class Answer { Yes, No, Escape, CloseBox };
  struct Case {
    Command command;
    Answer answer;
    const char* question;
    std::size_t left;
  };
  const Case cases[] = {
      {Command::ClearButton, Answer::No, "Remove 3 of 3 entries?", 3},
      {Command::ClearItem, Answer::CloseBox, "Remove 3 of 3 entries?", 3},
      {Command::ClearButton, Answer::Yes, "Remove 3 of 3 entries?", 0},
      {Command::Filter, Answer::Escape, "Remove 2 of 3 entries?", 3},
      {Command::Filter, Answer::Yes, "Remove 2 of 3 entries?", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.command) << " " << static_cast<int>(c.answer));
    fill(kSmall);
    TTableInfo.WasChanged = true;
    std::string asked;
    testsupport::WhenModal<TForm6>(form.get(), [&asked, &c](TForm6* box) {
      asked = box->Label1->text().toStdString();
      if (c.answer == Answer::Yes) QTest::mouseClick(box->yes, Qt::LeftButton);
      else if (c.answer == Answer::No) QTest::mouseClick(box->no, Qt::LeftButton);
      else if (c.answer == Answer::Escape) QTest::keyClick(box, Qt::Key_Escape);
      else box->close();
    });
    if (c.command == Command::ClearButton) {
      QTest::mouseClick(form->LClear, Qt::LeftButton);
    } else if (c.command == Command::ClearItem) {
      trigger("Clear1");
    } else {
      trigger("SetFilter2");
      ASSERT_NE(Form15, nullptr);
      Form15->Edit1->setText("9");
      Form15->BitBtn1->click();
    }
    EXPECT_EQ(asked, c.question);
    EXPECT_EQ(ElemCount(), c.left);
    if (c.left == 3) { EXPECT_TRUE(TTableInfo.WasChanged); }
  }
}

// Information: the properties window of a table with entries, from the
// button and the Table menu.
TEST_F(TableMenus, InformationShowsThePropertiesWindow) {
  auto* port = dynamic_cast<QtTableView*>(&TableViewPort());
  ASSERT_NE(port, nullptr);
  int shown = 0;
  port->window().showTableInfoForm = [&] { ++shown; };
  trigger("Info1");
  EXPECT_EQ(shown, 0) << "an empty table without a game name has nothing to show";
  fill(kSmall);
  ActiveFormId = 99;
  trigger("Info1");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ActiveFormId, 99);
  QTest::mouseClick(form->LInfo, Qt::LeftButton);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(ActiveFormId, 99);
  port->window().showTableInfoForm = nullptr;
}

// The searches from an entry: the kind each item asks for, and which of
// them claim the main window (popup items, but not the structure ones,
// whose window takes over).
TEST_F(TableMenus, SearchItemsAskForTheirKind) {
  auto* port = dynamic_cast<QtTableView*>(&TableViewPort());
  ASSERT_NE(port, nullptr);
  std::vector<int> kinds;
  int blocks = 0;
  port->window().prepareSearchFromElement = [&](int kind) { kinds.push_back(kind); };
  port->window().searchInBlock = [&] { ++blocks; };
  struct Case {
    const char* name;
    int kind;  // 0: the memory block search; -1: a structure
    int activeForm;  // -1: any window but the main one (the structure's own)
  };
  const Case cases[] = {{"SearchPointer1", 9, 1},
                        {"SearchPointer2", 9, 99},
                        {"SearchPointerToBeginingOfMemoryBlock1", 10, 1},
                        {"SearchPointerToBeginingOfMemoryBlock2", 10, 99},
                        {"SearchPointer2Pointer", 11, 1},
                        {"SearchPointer2Pointer2", 11, 99},
                        {"SearchInThisMemoryBlock1", 0, 1},
                        {"SearchInThisMemoryBlock2", 0, 99},
                        {"SearchTheStructureT", -1, -1},
                        {"SearchTheStructureG", -1, -1},
                        {"SearchTheStructureS", -1, -1}};
  fill(kSmall);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kinds.clear();
    blocks = 0;
    ActiveFormId = 99;
    trigger(c.name);
    if (c.activeForm < 0)
      EXPECT_NE(ActiveFormId, 1);
    else
      EXPECT_EQ(ActiveFormId, c.activeForm);
    EXPECT_EQ(kinds, c.kind > 0 ? std::vector<int>{c.kind} : std::vector<int>{});
    EXPECT_EQ(blocks, c.kind == 0 ? 1 : 0);
  }
}

// The popups name themselves as the window in use when they open.
TEST_F(TableMenus, OpeningAPopupMakesItTheWindowInUse) {
  const std::pair<QMenu*, int> popups[] = {{form->TePopupMenu1, 33}, {form->TePopupMenu3, 35}};
  for (const auto& [menu, id] : popups) {
    ActiveFormId = 1;
    emit menu->aboutToShow();
    EXPECT_EQ(ActiveFormId, id) << menu->objectName().toStdString();
  }
}

// The address dialog items: what they hand the dialog, and nothing at all
// on an empty table, from the main menu as from the popup.
TEST_F(TableMenus, AddressDialogItemsOpenNothingOnAnEmptyTable) {
  auto* port = dynamic_cast<QtTableView*>(&TableViewPort());
  ASSERT_NE(port, nullptr);
  std::vector<std::pair<int, int>> opened;  // row, copies
  port->window().openAddressDialog = [&](int row) { opened.push_back({row, AddressDialogCopies}); };
  struct Case {
    const char* name;
    int row;  // 0: the current row
    int copies;
  };
  const Case cases[] = {{"Edit1", 0, 0},         {"Edit3", 0, 0},         {"EditSelected2", -1, 0},
                        {"EditSelected1", -1, 0}, {"CopySelected", -1, 1}, {"CopySelected2", -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_hooks::ResetTableState();
    RebuildTableRows();
    opened.clear();
    trigger(c.name);
    EXPECT_TRUE(opened.empty()) << "an empty table has nothing to edit";
    fill(kSmall);
    markOnly({2});
    trigger(c.name);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, c.row == 0 ? 2 : -1);
    EXPECT_EQ(opened[0].second, c.copies);
  }
  port->window().openAddressDialog = nullptr;
}

TEST_F(TableMenus, PopupItemsCarryTheirShortcutsAndTheKeysReachThem) {
  const std::pair<const char*, const char*> shortcuts[] = {
      {"Edit1", "Alt+Return"}, {"EditSelected2", "Alt+E"}, {"SetValue2", "Alt+V"}, {"CopySelected", "Ctrl+Ins"},
      {"MoveUP", "Ctrl+Up"}, {"MoveDOWN", "Ctrl+Down"}, {"Freeze2", "Ctrl+F"}, {"UnFreeze2", "Ctrl+U"},
      {"Selectall1", "Ctrl+A"}, {"SelectGroup1", "Ctrl+G"}, {"InvertSelection2", "Ctrl+I"}, {"Refresh1", "Ctrl+R"},
      {"SetFilter2", "Alt+F"}, {"SaveThisPointer1", "Ctrl+S"}, {"AutoApplyTheOffseToAll1", "Alt+A"},
      {"AutoOffseApplyToGroup1", "Alt+G"}, {"AutoApplyTheOffsetAndCopy3", "Alt+C"},
      {"SetThePointerToAll1", "Ctrl+Alt+A"}, {"SetThePointerToGroup1", "Ctrl+Alt+G"},
      {"SearchInThisMemoryBlock1", "Alt+M"}, {"SearchPointer1", "Alt+P"},
      {"SearchPointerToBeginingOfMemoryBlock1", "Alt+B"}, {"SearchPointer2Pointer", "Alt+2"},
      {"SaveThisPointer2", "Ctrl+S"}, {"AutoApplyTheOffseToAll2", "Alt+A"}, {"AutoOffseApplyToGroup2", "Alt+G"},
      {"AutoApplyTheOffsetAndCopy", "Alt+C"}, {"SetThePointerToAll2", "Ctrl+Alt+A"},
      {"SetThePointerToGroup2", "Ctrl+Alt+G"},
      // The main menu's twins have none.
      {"Edit3", ""}, {"Freeze1", ""}, {"SaveThisPointer4", ""}, {"SetThePointerToAll3", ""},
      {"SearchPointer2", ""}, {"SearchTheStructureT", ""}, {"SortPointers1", ""}};
  for (const auto& [name, keys] : shortcuts) {
    QAction* a = item(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(keys))) << name;
  }
  // A key on the focused grid reaches the popup's item first.
  fill(kSmall);
  markOnly({2});
  form->activateWindow();
  form->Grid2->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Grid2->hasFocus(); }));
  markOnly({2});
  form->Grid2->showCurrentCell();
  ActiveFormId = 99;
  QTest::keyClick(form->Grid2, Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(ActiveFormId, 1) << "the popup's item ran the command";
  markOnly({2});
  form->Grid2->showCurrentCell();
  QTest::keyClick(form->Grid2, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"Zeta", "Beta", "alpha"})) << "the current row moved down";
}

TEST_F(TableMenus, SetValueWritesTheValueWithItsStepIntoTheMarkedEntries) {
  const Entry four[] = {{"a", kData + 0x0, 1}, {"b", kData + 0x4, 2}, {"c", kData + 0x8, 3}, {"d", kData + 0xC, 4}};
  fill({four[0], four[1], four[2], four[3]});
  Settings.SetValueText.set("42");
  Settings.SetValueStep.set("");
  markOnly({1, 2, 4});
  trigger("SetValue2");
  ASSERT_NE(Form12, nullptr);
  ASSERT_TRUE(Form12->isVisible());
  EXPECT_FALSE(Form12->isModal());
  // Its activation fills the boxes again: typing starts after it.
  (void)QTest::qWaitForWindowActive(Form12);
  EXPECT_EQ(Form12->Value1->text(), "42") << "the last value comes back";
  struct Said : ShellSide {
    std::vector<std::string> messages;
    void ShowMessage(const std::string&, const std::string& text, bool) override { messages.push_back(text); }
  } said;
  {
    testsupport::ScopedShellSide saidGuard(&said);
    // No value: the window stays, says so, and nothing is written.
    Form12->Value1->clear();
    Form12->BitBtn1->click();
    EXPECT_TRUE(Form12->isVisible());
    ASSERT_EQ(said.messages.size(), 1u);
    EXPECT_EQ(said.messages[0].rfind("Value: no value was typed", 0), 0u) << said.messages[0];
    EXPECT_EQ(Get32(kData), 1u);
    // The step box keeps every key as typed: OK refuses
    // the whole text, naming the box, and stays open with it.
    const std::pair<const char*, const char*> steps[] = {{"5g;x", "5g;x"},
                                                         {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\xB3" "d\xC5\xBA"}};
    for (const auto& [typed, kept] : steps) {
      said.messages.clear();
      Form12->Step1->clear();
      for (const QChar ch : QString::fromUtf8(typed)) {  // key by key, letters beyond ASCII too
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(Form12->Step1, &press);
      }
      EXPECT_EQ(Form12->Step1->text().toStdString(), kept);
      Form12->Value1->setText("100");
      Form12->BitBtn1->click();
      EXPECT_TRUE(Form12->isVisible());
      EXPECT_EQ(said.messages.size(), 1u);
      const std::string message = said.messages.empty() ? "" : said.messages[0];
      EXPECT_EQ(message.rfind(std::string("Step: \"") + kept + "\"", 0), 0u) << message;
      EXPECT_EQ(Get32(kData), 1u);
    }
  }
  Form12->Step1->setText("5");
  Form12->Value1->setText("100");
  Form12->BitBtn1->click();
  EXPECT_FALSE(Form12->isVisible());
  EXPECT_EQ(Get32(kData + 0x0), 100u);
  EXPECT_EQ(Get32(kData + 0x4), 105u);
  EXPECT_EQ(Get32(kData + 0x8), 3u) << "an unmarked entry";
  EXPECT_EQ(Get32(kData + 0xC), 110u);
  EXPECT_EQ(Settings.SetValueText.str(), "100");
  EXPECT_EQ(Settings.SetValueStep.str(), "5");
  // Reopened from the main menu: the window in use is the dialog's own.
  ActiveFormId = 99;
  trigger("SetValue1");
  EXPECT_TRUE(Form12->isVisible());
  EXPECT_EQ(ActiveFormId, 12);
  EXPECT_EQ(Form12->Step1->text(), "5");
  Form12->BitBtn2->click();
  EXPECT_FALSE(Form12->isVisible());
}

// Coming back from another program keeps what was typed; coming from
// another window of this one fills the boxes from the settings again.
TEST_F(TableMenus, SetValueKeepsTypingAcrossAVisitToAnotherProgram) {
  fill({{"a", kData + 0x0, 1}});
  Settings.SetValueText.set("42");
  Settings.SetValueStep.set("");
  trigger("SetValue2");
  ASSERT_NE(Form12, nullptr);
  if (!QTest::qWaitForWindowActive(Form12)) GTEST_SKIP() << "this platform does not activate the window";
  // Away to the main window, the focus reported as `focus`, and back.
  auto backAfter = [this](QWindow* focus) {
    QApplication::setActiveWindow(form.get());
    Q_EMIT qApp->focusWindowChanged(focus);
    QApplication::setActiveWindow(Form12);
    EXPECT_TRUE(Form12->isActiveWindow());
  };
  Form12->Value1->setText("77");
  ActiveFormId = 99;
  backAfter(nullptr);  // the focus went to another program and came back
  EXPECT_EQ(Form12->Value1->text(), "77");
  EXPECT_EQ(ActiveFormId, 12);
  backAfter(form->windowHandle());  // through the main window and back
  EXPECT_EQ(Form12->Value1->text(), "42");
  Form12->BitBtn2->click();
}

TEST_F(TableMenus, SetFilterKeepsTheEntriesThatShowTheValue) {
  fill({{"a", kData + 0x0, 7}, {"b", kData + 0x4, 8}, {"c", kData + 0x8, 7}});
  ASSERT_EQ(TableCell(3, 1), "7");
  trigger("SetFilter2");
  ASSERT_NE(Form15, nullptr);
  ASSERT_TRUE(Form15->isVisible());
  Form15->Edit1->setText("7.000");
  Form15->BitBtn1->click();
  EXPECT_FALSE(Form15->isVisible());
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Settings.SetFilterText.str(), "7.000");
  // From the main menu the window opens with the last filter.
  trigger("SetFilter3");
  EXPECT_EQ(Form15->Edit1->text(), "7.000");
  Form15->BitBtn2->click();
  EXPECT_EQ(ElemCount(), 2u);
}

// The grid holds values only for the rows on screen; the filter judges every
// entry by its own value, so a long table keeps all the entries that hold it.
TEST_F(TableMenus, SetFilterKeepsEntriesOffScreenThatHoldTheValue) {
  std::vector<Entry> entries;
  std::vector<std::string> names;
  names.reserve(400);
  for (int i = 0; i < 400; ++i) names.push_back("e" + std::to_string(i));
  for (int i = 0; i < 400; ++i)
    entries.push_back({names[static_cast<std::size_t>(i)].c_str(), kData + 4u * static_cast<unsigned>(i), i == 7 ? 6u : 5u});
  fill(entries);
  ASSERT_LT(TableShownLast, 400) << "the window shows only some of the rows";
  trigger("SetFilter2");
  ASSERT_NE(Form15, nullptr);
  Form15->Edit1->setText("5");
  Form15->BitBtn1->click();
  EXPECT_EQ(ElemCount(), 399u);
  for (const auto& node : ElemList) EXPECT_EQ(Get32(node->item.Addr), 5u) << node->item.Desc[0];
}

// The copy asks for a group name; cancelling the prompt ends the command,
// a name puts the moved copies into that group. The prompt is the set-filter
// window, which looks as before afterwards.
TEST_F(TableMenus, TheNamePromptOfTheCopyCommand) {
  const std::string plainType = TypeDescription(tOffset{}, 4, 1, 4, 1, false, 0);
  fill({{"a", kData + 0x100, 1}, {"b", kData + 0x180, 2}});
  TableRows.Row = 1;
  showResultRow({"", hex12(kData + 0x200), plainType});
  const QString caption = Form15->windowTitle(), label = Form15->Label1->text();
  struct Case {
    const char* name;
    const char* typed;  // nullptr: cancel
    std::uint32_t count;
  };
  const Case cases[] = {{"AutoApplyTheOffsetAndCopy3", nullptr, 2}, {"AutoApplyTheOffsetAndCopy4", "Moved", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString seenTitle;
    bool seenPrompt = false;
    QTimer::singleShot(0, [&] {
      seenTitle = Form15->windowTitle();
      seenPrompt = GroupNamePrompt && Form15->Edit1->text().isEmpty();
      if (c.typed) {
        Form15->Edit1->setText(c.typed);
        Form15->BitBtn1->click();
      } else {
        Form15->BitBtn2->click();
      }
    });
    trigger(c.name);
    EXPECT_TRUE(seenPrompt);
    EXPECT_EQ(seenTitle.toStdString(), LanTextsAsRead.size() > 238 ? LanTextsAsRead[238] : "Group");
    EXPECT_EQ(ElemCount(), c.count);
    EXPECT_FALSE(GroupNamePrompt);
    EXPECT_EQ(Form15->windowTitle(), caption);
  }
  EXPECT_EQ(ElemList[2]->item.Addr, kData + 0x200);
  EXPECT_EQ(ElemList[3]->item.Addr, kData + 0x280);
  EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x100) << "the sources stay";
  const bool read = LanTextsAsRead.size() > 8 && !LanTextsAsRead[8].empty();
  EXPECT_EQ(Form15->Label1->text(), read ? QString::fromStdString(LanTextsAsRead[8]) : label);
}

// A pointer search's row chosen in the result grid: the entries move so that
// the current one sits where the chain leads, then all take the chain.
// "Add all" from the menu and the button takes the rows the grid shows; when
// the step holds more results, the message window says how many of them
// were added and which option limits them.
TEST_F(TableMenus, AddAllSaysHowManyOfTheResultsItAdded) {
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"menu", [&] { trigger("AddAll2"); }},
      {"button", [&] { form->LaddAll->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_hooks::ResetTableState();
    if (Form6) Form6->hide();
    showResultRow({"", hex12(kData + 0x10), TypeNames[4]});
    FoundCount = 414542;
    LastWasDump = false;
    c.run();
    ASSERT_TRUE(testsupport::WaitFor([] { return Form6 && Form6->isVisible(); })) << "the message window is not shown";
    EXPECT_EQ(ElemCount(), 1u);
    const std::string text = Form6->Label1->text().toStdString();
    EXPECT_NE(text.find("Added 1 of 414542 results"), std::string::npos) << text;
    EXPECT_NE(text.find("Show addresses"), std::string::npos) << text;
    Form6->hide();
  }
  FoundCount = 0;
}

TEST_F(TableMenus, SetPointerToAllTakesTheSelectedResultRow) {
  const std::uint64_t base = kData + 0x800, node = kHeap + 0x80;
  const std::uint64_t target = node + 0x10;
  Put(base, {std::uint8_t(node), std::uint8_t(node >> 8), std::uint8_t(node >> 16), std::uint8_t(node >> 24), 0, 0, 0,
             0});
  tOffset one{};
  one[0] = 0x10;
  const std::string pointerType = TypeDescription(one, 4, 1, 4, 1, true, 1);
  for (const char* name : {"SetThePointerToAll2", "SetThePointerToAll3", "SetThePointerToAll1", "SetThePointerToAll4"}) {
    SCOPED_TRACE(name);
    fill({{"a", kData + 0x100, 1}, {"b", kData + 0x140, 2}});
    Put(target, le32(0x1234));
    Put(target + 0x40, le32(0x5678));
    TableRows.Row = 1;
    form->ResultsGrid1->showRows(nullptr);
    form->ResultsGrid1->setSelection(0, -1, 0, -1);
    form->Grid1->setCurrentIndex({});
    trigger(name);
    EXPECT_FALSE(ElemList[0]->item.IsPointer) << "no result row chosen: nothing";
    showResultRow({"", hex12(base), pointerType});
    trigger(name);
    for (int i = 0; i < 2; ++i) {
      const TElem& e = ElemList[static_cast<std::size_t>(i)]->item;
      EXPECT_TRUE(e.IsPointer) << i;
      EXPECT_EQ(e.Addr, base) << i;
      EXPECT_EQ(e.PointerLevel, 1) << i;
      EXPECT_EQ(e.Offset[0], 0x10 + 0x40 * i) << i;
    }
    RefreshTableValues();
    EXPECT_EQ(TableCell(3, 2), std::to_string(0x5678)) << "the second entry reads through the chain";
  }
  // The Results menu's save takes the row's chain.
  trigger("SaveThisPointer3");
  EXPECT_EQ(SavingLevel, 1);
  EXPECT_EQ(SavingBase, base);
  EXPECT_EQ(SavingAddress, target);
}

// The pointer keys on the focused result grid run the results popup's
// items, whatever the grid's own key handling does with them.
TEST_F(TableMenus, PointerKeysOnTheResultGridRunThePopupItems) {
  const std::uint64_t base = kData + 0x800, node = kHeap + 0x80;
  Put(base, {std::uint8_t(node), std::uint8_t(node >> 8), std::uint8_t(node >> 16), std::uint8_t(node >> 24), 0, 0, 0,
             0});
  tOffset one{};
  one[0] = 0x10;
  const std::string pointerType = TypeDescription(one, 4, 1, 4, 1, true, 1);
  const std::string plainType = TypeDescription(tOffset{}, 4, 1, 4, 1, false, 0);
  struct Case {
    const char* what;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    bool pointerRow;
    bool pointed;       // the entries became pointers on the row's base
    std::uint64_t moved;  // else the first entry's address afterwards
  };
  const Case cases[] = {
      {"Ctrl+Alt+A: the pointer to all", Qt::ControlModifier | Qt::AltModifier, Qt::Key_A, true, true, 0},
      {"Ctrl+Alt+G: the pointer to the group", Qt::ControlModifier | Qt::AltModifier, Qt::Key_G, true, true, 0},
      {"Alt+A: the offset to all", Qt::AltModifier, Qt::Key_A, false, false, kData + 0x300},
      {"Alt+G: the offset to the group", Qt::AltModifier, Qt::Key_G, false, false, kData + 0x300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill({{"a", kData + 0x100, 1}});
    ElemList[0]->item.Group = Groups.AddGroup("G", false);
    TableRows.Row = 1;
    showResultRow({"", hex12(c.pointerRow ? base : kData + 0x300), c.pointerRow ? pointerType : plainType});
    form->activateWindow();
    form->Grid1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Grid1->hasFocus(); }));
    ActiveFormId = 99;
    QTest::keyClick(form->Grid1, c.key, c.modifiers);
    EXPECT_EQ(ActiveFormId, 1) << "the popup's item ran the command";
    const TElem& e = ElemList[0]->item;
    EXPECT_EQ(e.IsPointer, c.pointed);
    EXPECT_EQ(e.Addr, c.pointed ? base : c.moved);
  }
  // Ctrl+S: the row's chain becomes the saving pointer.
  showResultRow({"", hex12(base), pointerType});
  form->Grid1->setFocus();
  QTest::keyClick(form->Grid1, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(SavingLevel, 1);
  EXPECT_EQ(SavingBase, base);
}

// The offset items over the chosen result row: every plain entry, or those
// of the current entry's group, move so that the current entry sits at the
// row's address.
TEST_F(TableMenus, OffsetItemsMoveByTheChosenRow) {
  const std::string plainType = TypeDescription(tOffset{}, 4, 1, 4, 1, false, 0);
  struct Case {
    const char* name;
    bool toGroup;
  };
  const Case cases[] = {{"AutoApplyTheOffseToAll1", false}, {"AutoApplyTheOffseToAll2", false},
                        {"AutoApplyTheOffseToAll3", false}, {"AutoApplyTheOffseToAll4", false},
                        {"AutoOffseApplyToGroup1", true},  {"AutoOffseApplyToGroup2", true},
                        {"AutoOffseApplyToGroup3", true},  {"AutoOffseApplyToGroup4", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill({{"a", kData + 0x100, 1}, {"b", kData + 0x180, 2}});
    ElemList[0]->item.Group = Groups.AddGroup("G", false);
    TableRows.Row = 1;
    showResultRow({"", hex12(kData + 0x300), plainType});
    trigger(c.name);
    EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x300);
    EXPECT_EQ(ElemList[1]->item.Addr, c.toGroup ? kData + 0x180 : kData + 0x380);
  }
}

// Not a check: the table's popup open over a small table, saved as a picture
// when KORVANTA_SHOT is a file name (run under a real X server).
TEST_F(TableMenus, PopupPicture) {
  const char* shot = std::getenv("KORVANTA_SHOT");
  if (!shot || QGuiApplication::platformName() == "offscreen")
    GTEST_SKIP() << "takes a picture only on a real display with KORVANTA_SHOT set";
  fill(kSmall);
  markOnly({2});
  form->resize(1000, 480);
  ASSERT_TRUE(testsupport::WaitFor([&] { return form->size() == QSize(1000, 480); }));
  testsupport::DeliverPosted();
  const QPoint at = form->Grid2->visualRect(form->Grid2->gridModel()->index(1, 1)).center();
  form->Grid2->customContextMenuRequested(at);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->TePopupMenu1, testsupport::kGuiDeadlineMs));
  testsupport::DeliverPosted();
  EXPECT_EQ(ActiveFormId, 33);
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(screen.save(QString::fromLocal8Bit(shot)));
  form->TePopupMenu1->close();
}


// The memory editors open now.
std::vector<TForm14*> openEditors() {
  std::vector<TForm14*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TForm14*>(w); f && f->isVisible()) out.push_back(f);
  return out;
}

void closeEditors() {
  for (TForm14* f : openEditors()) f->close();
  QApplication::processEvents();
}


// The editor's items and the grids' Ctrl+M open a new editor at the table's
// current entry or the result grid's selected row.
TEST_F(TableMenus, MemoryEditorItemsOpenAnEditorAtTheEntryOrTheResult) {
  fill(kSmall);
  showResultRow({"", hex12(kData + 0x40), "4 bytes"});
  FoundCount = 1;
  struct Case {
    const char* name;  // nullptr: Ctrl+M on the grid
    bool table;
    std::uint64_t start;
  };
  for (const Case& c : {Case{"MemEditor2", true, kData}, Case{"MemEditor5", true, kData},
                        Case{nullptr, true, kData}, Case{"MemEditor3", false, kData + 0x40},
                        Case{"MemEditor1", false, kData + 0x40}, Case{nullptr, false, kData + 0x40}}) {
    SCOPED_TRACE(c.name ? c.name : c.table ? "Ctrl+M on the table" : "Ctrl+M on the results");
    markOnly({2});  // "alpha" at kData
    if (c.name) {
      trigger(c.name);
    } else {
      QWidget* grid = c.table ? static_cast<QWidget*>(form->Grid2) : static_cast<QWidget*>(form->Grid1);
      grid->setFocus();
      QTest::keyClick(grid, Qt::Key_M, Qt::ControlModifier);
    }
    QApplication::processEvents();
    const std::vector<TForm14*> editors = openEditors();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->editor().StartInEditor, c.start);
    EXPECT_EQ(editors[0]->editor().MovingMode, c.table ? 1 : 0);
    closeEditors();
  }
  // The files menu's editor opens only in files mode.
  trigger("FileEditor2");
  EXPECT_TRUE(openEditors().empty());
  trigger("Editor2");
  EXPECT_EQ(openEditors().size(), 1u);
  closeEditors();
  FoundCount = 0;
}

}  // namespace
