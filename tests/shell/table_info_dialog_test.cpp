// The table properties window on a small table with groups: the Groups page
// renames and adds groups, the Main page changes the game name; OK stores
// it all and Cancel leaves the table as it was. The author's mail link keeps
// one address and one subject whatever the table file's texts hold. With
// $KORVANTA_SHOT_DIR set, the Main and Groups pages are saved as pictures.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/services.h"
#include "shell/main_window.h"
#include "table/groups.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/table_info.h"
#include "table/forms/signature_editor.h"
#include "table/forms/signature_page.h"
#include "table/forms/table_info_dialog.h"
#include "table/table_testing.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/scoped_ports.h"

namespace {

class TableInfoWindow : public ::testing::Test {
 protected:
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    testing_hooks::ResetTableState();
  }
  void TearDown() override {
    testing_hooks::ResetTableState();
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }
  // Two groups, the second inside the first, and an entry in each.
  void smallTable() {
    CurrentGameName() = "Old game";
    GroupElem a = Groups.AddGroup("Alpha", false);
    GroupElem b = Groups.AddGroup("Beta", false);
    b->Parent = a;
    for (GroupElem g : {a, b})
      AddElem(false, 0x401000 + (g == b ? 4 : 0), "", "", 4, false, 1, 0, false, true, "", "entry", g, false, 0,
              false, 0, false, "");
    RebuildTableGrid();
  }
  static std::vector<std::string> groupNames() {
    std::vector<std::string> names;
    for (GroupElem g = Groups.FirstGroup; g; g = g->Next) names.push_back(g->Name[0]);
    return names;
  }
  // Opens the window through the table's Info command and lets it settle.
  static TForm11* open() {
    ShowTableInfo();
    if (!Form11) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form11, testsupport::kGuiDeadlineMs));
    QApplication::processEvents();
    return Form11;
  }
  static QTreeWidgetItem* node(TForm11* f, const char* text) {
    const auto found = f->Tree->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  // Renames the current node through the Rename command and its editor.
  static void renameCurrent(TForm11* f, const QString& text) {
    f->RenameGroup1->trigger();
    QApplication::processEvents();
    // Closed editors linger hidden until they are deleted.
    QList<QLineEdit*> editors;
    for (QLineEdit* e : f->Tree->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editors << e;
    ASSERT_EQ(editors.size(), 1) << "the node's editor is open";
    editors.first()->selectAll();
    editors.first()->insert(text);
    f->RenameGroup1->trigger();  // the command again ends the editing and keeps the text
    QApplication::processEvents();
  }
  // The user's edits: Beta renamed to Gamma, a group added, a new game name.
  static void edit(TForm11* f) {
    f->Pages->setCurrentWidget(f->GroupsPage);
    QTreeWidgetItem* beta = node(f, "Beta");
    ASSERT_TRUE(beta);
    ASSERT_TRUE(beta->parent()) << "Beta shows inside Alpha";
    f->Tree->setCurrentItem(beta);
    renameCurrent(f, "Gamma");
    EXPECT_EQ(f->Tree->currentItem()->text(0), "Gamma");
    EXPECT_EQ(f->EVisibleGroup->currentText(), "Gamma") << "the edited name goes into the visible-group box";
    f->AddGroup1->trigger();
    EXPECT_EQ(f->Tree->topLevelItemCount(), 2);
    f->Pages->setCurrentWidget(f->MainPage);
    f->GameName->setText("New game");
  }
  ProgramFolderEnv folder{"tableinfo"};
};

TEST_F(TableInfoWindow, OkStoresTheEditsAndCancelLeavesTheTable) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Form11) << "made with the other forms";
  smallTable();
  GroupElem beta = Groups.FindByName("Beta");

  // Cancel first: nothing of the edits reaches the table.
  TForm11* f = open();
  ASSERT_TRUE(f && f->isVisible());
  EXPECT_EQ(f->GameName->text(), "Old game");
  edit(f);
  f->Cancel->click();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(CurrentGameName(), "Old game");
  EXPECT_EQ(groupNames(), (std::vector<std::string>{"Alpha", "Beta"}));

  // The same edits and OK.
  f = open();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Tree->topLevelItemCount(), 1) << "the cancelled node is gone after the refill";
  edit(f);
  if (const char* dir = std::getenv("KORVANTA_SHOT_DIR")) {
    f->Pages->setCurrentWidget(f->MainPage);
    QApplication::processEvents();
    EXPECT_TRUE(f->grab().save(QString::fromUtf8(dir) + "/table_info_main.png"));
    f->Pages->setCurrentWidget(f->GroupsPage);
    QApplication::processEvents();
    EXPECT_TRUE(f->grab().save(QString::fromUtf8(dir) + "/table_info_groups.png"));
  }
  f->OK->click();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(CurrentGameName(), "New game");
  const std::vector<std::string> names = groupNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Alpha");
  EXPECT_EQ(names[1], "Gamma");
  EXPECT_EQ(Groups.FindByName("Gamma"), beta) << "a rename keeps the group and its entries";
  EXPECT_EQ(ElemList[1]->item.Group, beta);
  EXPECT_EQ(beta->Parent, Groups.FindByName("Alpha"));
  EXPECT_EQ(Groups.FindByName(names[2])->Parent, nullptr);
  EXPECT_EQ(TTableInfo.VisibleGroup, beta) << "the selected node named in the box is shown";
  EXPECT_TRUE(TTableInfo.WasChanged);
}

TEST_F(TableInfoWindow, DeletingABranchInTheTreeDeletesItsGroupsAtOk) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  smallTable();
  Groups.AddGroup("Other", false);
  TForm11* f = open();
  ASSERT_TRUE(f);
  f->Pages->setCurrentWidget(f->GroupsPage);
  f->Tree->setCurrentItem(node(f, "Alpha"));
  f->DeleteGroup1->trigger();
  ASSERT_EQ(f->Tree->topLevelItemCount(), 1);
  EXPECT_EQ(f->Tree->topLevelItem(0)->text(0), "Other");
  EXPECT_EQ(f->EVisibleGroup->currentText(), "");
  EXPECT_EQ(Groups.Count(), 3u) << "nothing is deleted before OK";
  f->OK->click();
  EXPECT_EQ(groupNames(), std::vector<std::string>{"Other"});
  for (const auto& e : ElemList) EXPECT_EQ(e->item.Group, nullptr);
}

class RefusalShell : public ShellSide {
 public:
  std::vector<std::string> messages;
  void ShowMessage(const std::string& /*caption*/, const std::string& text, bool /*modal*/) override {
    messages.push_back(text);
  }
};

TEST_F(TableInfoWindow, AnEmptyOrTakenGroupNameIsRefusedAndTheOldNameStays) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  smallTable();
  RefusalShell shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  TForm11* f = open();
  ASSERT_TRUE(f);
  f->Pages->setCurrentWidget(f->GroupsPage);
  for (const char* typed : {"", "Alpha"}) {
    shell.messages.clear();
    f->Tree->setCurrentItem(node(f, "Beta"));
    renameCurrent(f, QString::fromUtf8(typed));
    EXPECT_EQ(shell.messages.size(), 1u) << "\"" << typed << "\" is refused with a word";
    ASSERT_NE(node(f, "Beta"), nullptr) << "the node keeps its name";
  }
  // A new node takes a free name; naming it as another group is refused too.
  f->AddGroup1->trigger();
  QTreeWidgetItem* added = f->Tree->topLevelItem(1);
  ASSERT_NE(added, nullptr);
  const QString addedName = added->text(0);
  EXPECT_FALSE(addedName.isEmpty());
  f->Tree->setCurrentItem(added);
  shell.messages.clear();
  renameCurrent(f, "Beta");
  EXPECT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(f->Tree->topLevelItem(1)->text(0), addedName);
  f->OK->click();
  std::vector<std::string> names = groupNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "no name twice";
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(TableInfoWindow, KeptWindowRefillsOnlyItsTreeAfterGroupsWereFreed) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  smallTable();
  TForm11* f = open();
  ASSERT_TRUE(f);
  f->GameName->setText("Typed");
  f->NotUpdate = true;  // as after the signature editor's OK
  // A new table in the main window: its entries and groups go.
  ElemList.clear();
  RebuildTableGrid();
  Groups.DeleteAll();
  Groups.AddGroup("Fresh", false);
  f->FormActivate();
  EXPECT_EQ(f->GameName->text(), "Typed") << "the kept window keeps its edits";
  ASSERT_EQ(f->Tree->topLevelItemCount(), 1);
  EXPECT_EQ(f->Tree->topLevelItem(0)->text(0), "Fresh") << "but never shows freed groups";
  f->NotUpdate = false;
  f->CancelClick();
}

// Coming back to the window while the signature editor is open on its page
// leaves the editor and what was typed in it.
TEST_F(TableInfoWindow, ActivationLeavesAnOpenSignatureEditorAlone) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  smallTable();
  TForm11* f = open();
  ASSERT_TRUE(f && Form34);
  Form34->OpenNew(f->SignaturesPage);
  ASSERT_TRUE(Form34->isVisible());
  Form34->Ename->setText("typed");
  f->FormActivate();
  EXPECT_TRUE(Form34->isVisible());
  EXPECT_EQ(Form34->Ename->text(), "typed");
  Form34->hide();
  f->CancelClick();
}

// The editor works on the window's grid: it goes with the window, so its
// OK cannot bring back a cancelled session over a table loaded later.
TEST_F(TableInfoWindow, ClosingTheWindowClosesItsSignatureEditor) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  smallTable();
  for (const bool ok : {false, true}) {
    TForm11* f = open();
    ASSERT_TRUE(f && Form34);
    Form34->OpenNew(f->SignaturesPage);
    ASSERT_TRUE(Form34->isVisible());
    if (ok) f->OKClick();
    else f->CancelClick();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(Form34->isVisible()) << (ok ? "OK" : "Cancel");
  }
}

// The question before the author's mail link is opened takes the window's
// activation for a while: coming back from it keeps what was typed.
TEST_F(TableInfoWindow, TheMailQuestionKeepsTheEdits) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  smallTable();
  TTableInfo.Email = "author@example.org";
  TForm11* f = open();
  ASSERT_TRUE(f);
  QApplication::setActiveWindow(f);
  QApplication::processEvents();
  if (!f->isActiveWindow()) GTEST_SKIP() << "this platform does not activate the window";
  // The question's window: the dialog loses the activation and gets it back.
  struct Asker : ShellSide {
    QWidget* elsewhere = nullptr;
    int asked = 0;
    bool AskQuestion(const std::string&, const std::string&) override {
      ++asked;
      QApplication::setActiveWindow(elsewhere);
      QApplication::processEvents();
      QApplication::setActiveWindow(Form11);
      return false;
    }
  } asker;
  asker.elsewhere = form.get();
  testsupport::ScopedShellSide askerGuard(&asker);
  f->GameName->setText("typed, not yet confirmed");
  f->Edit1Click();
  QApplication::processEvents();
  EXPECT_EQ(asker.asked, 1);
  EXPECT_EQ(f->GameName->text(), "typed, not yet confirmed");
  f->CancelClick();
}

TEST_F(TableInfoWindow, OpeningFillsOnceAndLaterActivationsFillAgain) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  smallTable();
  ASSERT_TRUE(Form11);
  TForm11* f = Form11;
  // Every fill takes the main tree's order first.
  int fills = 0;
  const auto takeOrder = f->TakeMainTreeOrder;
  f->TakeMainTreeOrder = [&] {
    ++fills;
    if (takeOrder) takeOrder();
  };
  ASSERT_TRUE(open());
  QApplication::setActiveWindow(f);
  QApplication::processEvents();
  if (!f->isActiveWindow()) GTEST_SKIP() << "this platform does not activate the window";
  EXPECT_EQ(fills, 1) << "shown and activated once: filled once";
  // Away and back: the table may have changed meanwhile.
  QApplication::setActiveWindow(form.get());
  QApplication::processEvents();
  QApplication::setActiveWindow(f);
  QApplication::processEvents();
  ASSERT_TRUE(f->isActiveWindow());
  EXPECT_EQ(fills, 2);
  f->CancelClick();
  f->TakeMainTreeOrder = takeOrder;
}

TEST(TableAuthorMail, OneAddressAndOneSubject) {
  struct Case {
    const char* email;
    const char* subject;
    bool opens;
  } cases[] = {
      {"author@example.org", "My game", true},
      {"a&b?c=d@example.org", "Game & more?>=x&attach=/etc/passwd", true},
      {" spaced@example.org ", "a%20b", true},
      {"x@y.org>,victim@z.org", "s", false},
      {"Name <x@y.org>", "s", false},
      {"x@y.org;z@w.org", "s", false},
      {"two@at@y.org", "s", false},
      {"", "s", false},
  };
  for (const Case& c : cases) {
    const QUrl link = TableAuthorMailLink(c.email, c.subject);
    EXPECT_EQ(!link.isEmpty(), c.opens) << c.email;
    if (!c.opens) continue;
    ASSERT_TRUE(link.isValid()) << c.email;
    EXPECT_EQ(link.scheme(), "mailto");
    EXPECT_EQ(link.path(QUrl::FullyDecoded), QString::fromUtf8(c.email).trimmed()) << c.email;
    const QUrlQuery query(link);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 1) << c.email;
    EXPECT_EQ(items[0].first, "subject");
    EXPECT_EQ(items[0].second, QString::fromUtf8(c.subject)) << c.email;
  }
}

}  // namespace
