// The main window's group panels on a small table: a click on a node
// filters the grid, the popup's commands add, rename and delete groups, a
// drag re-parents, the visible-group box and its X, and the tree's place
// beside the grid. With $KORVANTA_SHOT_DIR set, the window with a group
// chosen is saved as a picture.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "table/group_tree.h"
#include "table/forms/group_tree_panel.h"
#include "table/groups.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/forms/table_grid_widget.h"
#include "table/table_info.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

class GroupMessages : public ShellSide {
 public:
  std::vector<std::string> messages;
  // Only records the text and opens no window, so a refusal neither takes the focus from the tree
  // nor has to be closed.
  void ShowMessage(const std::string& /*caption*/, const std::string& text, bool /*modal*/) override {
    messages.push_back(text);
  }
};

class MainWindowGroups : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  // The table is emptied before the test as well as after it, because the row and group counts
  // expected below are exact.
  void SetUp() override {
    ResetHeadlessUi();
    clearTable();
  }
  void TearDown() override {
    clearTable();
    Settings.ShowTreeOfGroups = 0;
    Settings.ShowVisibleGroupPanel = 0;
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }
  // Entries, rows, the visible group and the tree all refer to groups, so they are emptied before
  // Groups.DeleteAll. In the other order they would for a moment refer to groups that are gone.
  static void clearTable() {
    ElemList.clear();
    TableRows = TTableRows{};
    TTableInfo.VisibleGroup = nullptr;
    GroupTree.Clear();
    Groups.DeleteAll();
    AutoRefresh = false;
  }
  // Weapons (Ammo), Armor; two entries in Weapons, one in Ammo, one in
  // Armor, one without a group.
  static void makeTable() {
    GroupElem weapons = Groups.AddGroup("Weapons", true);
    GroupElem ammo = Groups.AddGroup("Ammo", true);
    // AddGroup is given no parent, so Ammo becomes a child of Weapons only here. This must come
    // before FillGroupTree, which builds the nodes from the groups.
    ammo->Parent = weapons;
    GroupElem armor = Groups.AddGroup("Armor", true);
    // One group for each entry, in order. Weapons with its child covers entries 1 to 3, Armor
    // covers entry 4, and entry 5 has none; the row counts 3, 1 and 5 in the tests come from this
    // list.
    const GroupElem groups[] = {weapons, weapons, ammo, armor, nullptr};
    int i = 0;
    for (GroupElem g : groups) {
      // The addresses are 4 bytes apart, from 0x401000 for "entry 1" to 0x401010 for "entry 5", so
      // no two entries share one.
      AddElem(false, 0x401000 + 4 * static_cast<std::uint64_t>(i), "", "", 4, false, 1, 0, false, true, "",
              "entry " + std::to_string(i + 1), g, false, 0, false, 0, false, "");
      ++i;
    }
    // The grid's rows and the tree are brought up to date once, after all groups and entries
    // exist.
    RebuildTableRows();
    FillGroupTree();
  }
  // Searches all levels, so a child such as Ammo is found too. Gives null when no node has exactly
  // this text, which the tests use to see that a node is gone; with equal names the first one
  // found counts.
  static QTreeWidgetItem* item(TGroupTreePanel* panel, const char* text) {
    const auto found = panel->Tree->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  // The point is in the viewport's coordinates, as both the clicks and dragOverAt take it. Ask for
  // it anew after each change to the tree, because nodes move; the item must not be null.
  static QPoint centre(TGroupTreePanel* panel, QTreeWidgetItem* it) {
    return panel->Tree->visualItemRect(it).center();
  }
  static int rows(TForm1* form) { return form->Grid2->gridModel()->rowCount(); }
  static QString boxText(TForm1* form) { return form->VisiblePanel->EVisibleGroup->currentText(); }
  // Maps the widget's left edge into the main window, so that widgets with different parents can
  // be compared.
  static int xIn(TForm1* form, QWidget* w) { return w->mapTo(form, QPoint(0, 0)).x(); }

  // Gives the main window with the tree at the left, 140 pixels wide, and the visible-group box
  // shown, or null when the window did not come up. The table is still empty then: a test that
  // needs groups calls makeTable afterwards.
  ShownWindow shownWithTree() {
    auto form = ShownMainWindow();
    if (!form) return nullptr;
    Settings.ShowTreeOfGroups = 1;
    Settings.TreePanelWidth = 140;
    Settings.ShowVisibleGroupPanel = 1;
    // The settings alone change nothing on screen; these two calls carry them over to the panels.
    // The events are then processed so that the layout is settled before a test measures or
    // clicks.
    form->ApplyGroupTreePlacement();
    form->ApplyVisibleGroupPanel();
    QApplication::processEvents();
    return form;
  }
  // Declared last, so it is destroyed first, before the ports and the program state go back.
  ProgramFolderEnv folder{"groups"};
};

TEST_F(MainWindowGroups, AClickOnANodeFiltersTheGridAndTheBoxPicksAndClears) {
  auto form = shownWithTree();
  ASSERT_TRUE(form);
  makeTable();
  QApplication::processEvents();
  TGroupTreePanel* panel = form->TreePanel;
  // Weapons and Armor; Ammo sits below Weapons and is not counted here.
  ASSERT_EQ(panel->Tree->topLevelItemCount(), 2);
  ASSERT_EQ(rows(form.get()), 5);

  QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, item(panel, "Weapons")));
  ASSERT_NE(TTableInfo.VisibleGroup, nullptr);
  EXPECT_EQ(TTableInfo.VisibleGroup->Name[0], "Weapons");
  EXPECT_EQ(rows(form.get()), 3) << "the group and its child group";
  EXPECT_EQ(boxText(form.get()), "") << "the tree leaves the box alone";
  // The picture is optional, but once the variable is set a failed save fails the test.
  if (const char* dir = std::getenv("KORVANTA_SHOT_DIR")) {
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().save(QString::fromUtf8(dir) + "/table_groups.png"));
  }
  QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, item(panel, "Ammo")));
  // The filter reaches down and not up: choosing the child shows its own entry without the two of
  // Weapons.
  EXPECT_EQ(rows(form.get()), 1);

  // Enter in the box with a new name: a new, empty group is shown.
  QLineEdit* edit = form->VisiblePanel->EVisibleGroup->lineEdit();
  edit->setFocus();
  edit->setText("Potions");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_NE(TTableInfo.VisibleGroup, nullptr);
  EXPECT_EQ(TTableInfo.VisibleGroup->Name[0], "Potions");
  EXPECT_EQ(rows(form.get()), 0);
  EXPECT_TRUE(TTableInfo.WasChanged);
  // Typing without the list dropped down applies nothing; after it, the pick does.
  edit->setText("Armor");
  EXPECT_EQ(TTableInfo.VisibleGroup->Name[0], "Potions");
  // Stands in for dropping the list down: from here on a change of the current index counts as a
  // pick. The four items are the three groups of makeTable and the new Potions.
  form->VisiblePanel->EVisibleGroup->fillList();
  EXPECT_EQ(form->VisiblePanel->EVisibleGroup->count(), 4);
  EXPECT_EQ(boxText(form.get()), "Armor") << "filling the list keeps the typed text";
  form->VisiblePanel->EVisibleGroup->setCurrentIndex(1);  // "Ammo" (its name alone is unique)
  EXPECT_EQ(TTableInfo.VisibleGroup->Name[0], "Ammo");
  EXPECT_EQ(rows(form.get()), 1);

  QTest::mouseClick(form->VisiblePanel->X, Qt::LeftButton);
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  EXPECT_EQ(rows(form.get()), 5);
  EXPECT_EQ(boxText(form.get()), "");
}

TEST_F(MainWindowGroups, ThePopupCommandsAddRenameAndDeleteGroups) {
  auto form = shownWithTree();
  ASSERT_TRUE(form);
  makeTable();
  QApplication::processEvents();
  TGroupTreePanel* panel = form->TreePanel;
  EXPECT_EQ(panel->TreePopupMenu->actions().size(), 4);
  EXPECT_EQ(panel->AddGroup2->shortcut(), QKeySequence(Qt::Key_Insert));

  panel->AddGroup2->trigger();
  QTreeWidgetItem* added = item(panel, "Group 1");
  ASSERT_NE(added, nullptr);
  // Weapons and Armor hold the places 0 and 1, so a group added at the end gets 2.
  EXPECT_EQ(panel->Tree->indexOfTopLevelItem(added), 2) << "the last top-level node";
  ASSERT_NE(Groups.FindByName("Group 1"), nullptr);
  EXPECT_EQ(Groups.Count(), 4u);

  // Rename: the first command opens the editor, the second keeps its text.
  QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, item(panel, "Group 1")));
  panel->RenameGroup2->trigger();
  // The editor has to be open and hold the focus before focusWidget can find it, so the events are
  // processed first.
  QApplication::processEvents();
  ASSERT_TRUE(panel->Tree->editing());
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText("Potions");
  panel->RenameGroup2->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(panel->Tree->editing());
  // The new name must reach both the node and the group behind it, and the old name must be gone
  // from Groups.
  ASSERT_NE(item(panel, "Potions"), nullptr);
  EXPECT_NE(Groups.FindByName("Potions"), nullptr);
  EXPECT_EQ(Groups.FindByName("Group 1"), nullptr);
  // The keys reach the commands while the tree has the focus.
  panel->Tree->setFocus();
  QTest::keyClick(panel->Tree, Qt::Key_Insert);
  EXPECT_NE(item(panel, "Group 1"), nullptr) << "the name is free again";
  EXPECT_EQ(Groups.Count(), 5u);

  // Delete the branch Weapons (Ammo): its entries are ungrouped.
  QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, item(panel, "Weapons")));
  // The click does two things: it makes Weapons the node that the delete command works on, and it
  // makes it the group shown, so the deletion also has to lift the filter.
  ASSERT_EQ(rows(form.get()), 3);
  panel->DeleteGroup2->trigger();
  QApplication::processEvents();
  EXPECT_EQ(item(panel, "Weapons"), nullptr);
  EXPECT_EQ(item(panel, "Ammo"), nullptr);
  // Five groups less Weapons and its child Ammo leave Armor, Potions and "Group 1".
  EXPECT_EQ(Groups.Count(), 3u);
  EXPECT_EQ(rows(form.get()), 5) << "the deleted group was the one shown";
  int ungrouped = 0;
  for (const auto& e : ElemList) ungrouped += e->item.Group == nullptr;
  // The three entries of the deleted branch join the one that had no group from the start; only
  // Armor's entry still has one. The entries themselves are kept, as the five rows show.
  EXPECT_EQ(ungrouped, 4);
}

TEST_F(MainWindowGroups, ADragOverANodeMakesItsParentAndEmptySpaceTopLevel) {
  auto form = shownWithTree();
  ASSERT_TRUE(form);
  makeTable();
  QApplication::processEvents();
  TGroupTreePanel* panel = form->TreePanel;
  // The click makes Weapons the current node, which is the one dragOverAt moves. The move is made
  // while dragging over a node, without a drop.
  QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, item(panel, "Weapons")));
  panel->Tree->dragOverAt(centre(panel, item(panel, "Armor")));
  QTreeWidgetItem* weapons = item(panel, "Weapons");
  ASSERT_NE(weapons, nullptr);
  ASSERT_NE(weapons->parent(), nullptr);
  EXPECT_EQ(weapons->parent()->text(0), "Armor");
  EXPECT_EQ(weapons->child(0)->text(0), "Ammo") << "the branch moves whole";
  EXPECT_EQ(Groups.FindByName("Weapons")->Parent, Groups.FindByName("Armor"));
  EXPECT_EQ(panel->Tree->currentItem(), weapons) << "the dragged node stays selected";
  // Over its own child: nothing; below every node: top level again.
  panel->Tree->dragOverAt(centre(panel, item(panel, "Ammo")));
  // Taking its own child as parent would close a loop in the tree, so the call must leave Weapons
  // under Armor.
  EXPECT_EQ(item(panel, "Weapons")->parent()->text(0), "Armor");
  // Three pixels above the lower edge of the viewport, which is below the last node of this small
  // tree.
  panel->Tree->dragOverAt(QPoint(5, panel->Tree->viewport()->height() - 3));
  EXPECT_EQ(item(panel, "Weapons")->parent(), nullptr);
  // Weapons was first at the start; coming back to the top level it is put at the end, after
  // Armor.
  EXPECT_EQ(panel->Tree->indexOfTopLevelItem(item(panel, "Weapons")), 1);
  EXPECT_EQ(Groups.FindByName("Weapons")->Parent, nullptr);

  // A new table empties the tree and the box.
  form->VisiblePanel->SetText("Armor");
  NewTableInfo(false);
  QApplication::processEvents();
  EXPECT_EQ(panel->Tree->topLevelItemCount(), 0);
  EXPECT_TRUE(GroupTree.Empty());
  EXPECT_EQ(boxText(form.get()), "");
}

TEST_F(MainWindowGroups, TheTreeGoesLeftRightOrAwayAndItsEdgeResizesIt) {
  auto form = shownWithTree();
  ASSERT_TRUE(form);
  TForm1* f = form.get();
  EXPECT_TRUE(f->TreePanel->isVisible());
  EXPECT_EQ(f->TreePanelWidth(), 140);
  EXPECT_EQ(f->VisiblePanel->height(), 29);
  EXPECT_LT(xIn(f, f->TreePanel), xIn(f, f->Grid2));
  EXPECT_EQ(f->TreePanel->findChild<QLabel*>("LGroupsTree")->text().isEmpty(), false);

  // The edge: pressing on it and moving towards the grid widens the panel.
  auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    // As Qt does it, a move names no button of its own and lists the held ones in buttons, while
    // press and release name the left one. The x values are relative to the edge, and a negative
    // one lies to its left.
    QMouseEvent e(type, QPointF(x, 5), f->TreeEdge->mapToGlobal(QPointF(x, 5)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(f->TreeEdge, &e);
  };
  send(QEvent::MouseButtonPress, 2, Qt::LeftButton);
  send(QEvent::MouseMove, 32, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, 32, Qt::NoButton);
  // From 2 to 32 is 30 pixels towards the grid, so 140 becomes 170. The release at the same x must
  // not add to it. The new width is in the settings at once.
  EXPECT_EQ(f->TreePanelWidth(), 170);
  EXPECT_EQ(static_cast<std::int32_t>(Settings.TreePanelWidth), 170);

  Settings.ShowTreeOfGroups = 2;
  f->ApplyGroupTreePlacement();
  QApplication::processEvents();
  EXPECT_GT(xIn(f, f->TreePanel), xIn(f, f->Grid2));
  EXPECT_EQ(f->TreePanelWidth(), 170);
  // At the right, the grid is to the left of the edge.
  send(QEvent::MouseButtonPress, 2, Qt::LeftButton);
  send(QEvent::MouseMove, -8, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, -8, Qt::NoButton);
  // With the panel at the right the direction turns round: from 2 to -8 is 10 pixels towards the
  // grid, so 170 becomes 180.
  EXPECT_EQ(f->TreePanelWidth(), 180);

  Settings.ShowTreeOfGroups = 0;
  f->ApplyGroupTreePlacement();
  EXPECT_FALSE(f->TreePanel->isVisible());
  EXPECT_EQ(f->TreePanelWidth(), 0);
  // Called again while the panel is already hidden and its width reads 0. That 0 must not replace
  // the remembered width, or the panel would come back without any.
  f->ApplyGroupTreePlacement();
  Settings.ShowVisibleGroupPanel = 0;
  f->ApplyVisibleGroupPanel();
  EXPECT_FALSE(f->VisiblePanel->isVisible());
  Settings.ShowTreeOfGroups = 1;
  f->ApplyGroupTreePlacement();
  EXPECT_EQ(f->TreePanelWidth(), 180) << "hidden twice, the width stays";
  EXPECT_LT(xIn(f, f->TreePanel), xIn(f, f->Grid2));
  // At exit the shown panel's width goes back into the settings.
  Settings.TreePanelWidth = 50;
  f->TakeBackGroupTree();
  EXPECT_EQ(static_cast<std::int32_t>(Settings.TreePanelWidth), 180);
}

TEST_F(MainWindowGroups, AfterAGroupWasChosenTheTreeShowsAllEntriesAgain) {
  auto form = shownWithTree();
  ASSERT_TRUE(form);
  makeTable();
  Settings.ShowVisibleGroupPanel = 0;  // the box's X is not there to help
  form->ApplyVisibleGroupPanel();
  QApplication::processEvents();
  TGroupTreePanel* panel = form->TreePanel;
  // The two ways back to all entries: the popup's command and a click on the empty space below the
  // nodes.
  const std::function<void()> ways[] = {
      [&] { panel->ShowAllEntries->trigger(); },
      [&] {
        QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {},
                          QPoint(5, panel->Tree->viewport()->height() - 3));
      },
  };
  for (const auto& showAll : ways) {
    QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, item(panel, "Armor")));
    ASSERT_EQ(rows(form.get()), 1);
    showAll();
    QApplication::processEvents();
    EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
    EXPECT_EQ(rows(form.get()), 5);
    EXPECT_TRUE(panel->Tree->selectedItems().isEmpty()) << "no node stays marked as the one shown";
    // The same group can be chosen again at once.
    QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, item(panel, "Armor")));
    // If the node were still marked as current, a second click on it might count as no change and
    // leave all five rows.
    EXPECT_EQ(rows(form.get()), 1);
    // Lifts the filter again, so that the next way starts from all entries and its first count of
    // 1 comes from its own click.
    showAll();
  }
}

TEST_F(MainWindowGroups, AnEmptyOrTakenGroupNameIsRefusedInTheTree) {
  auto form = shownWithTree();
  ASSERT_TRUE(form);
  makeTable();
  GroupMessages shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  QApplication::processEvents();
  TGroupTreePanel* panel = form->TreePanel;
  struct Case {
    const char* typed;
    const char* said;  // a word of the refusal; nullptr: taken
  };
  // The name that is accepted has to come last: it renames Armor, and each round begins by looking
  // up the node Armor.
  const Case cases[] = {{"", "needs a name"}, {"   ", "needs a name"}, {"Weapons", "\"Weapons\""},
                        {"Potions", nullptr}};
  for (const Case& c : cases) {
    shell.messages.clear();
    QTreeWidgetItem* armor = item(panel, "Armor");
    ASSERT_NE(armor, nullptr) << c.typed;
    QTest::mouseClick(panel->Tree->viewport(), Qt::LeftButton, {}, centre(panel, armor));
    panel->RenameGroup2->trigger();
    QApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << c.typed;
    editor->setText(QString::fromUtf8(c.typed));
    // The second call of the command ends the editing and hands over the text, so this is where a
    // name is taken or refused.
    panel->RenameGroup2->trigger();
    QApplication::processEvents();
    if (c.said) {
      // Exactly one message for each refusal; the list is cleared at the start of every round, so
      // none is left from the case before.
      ASSERT_EQ(shell.messages.size(), 1u) << c.typed;
      EXPECT_NE(shell.messages[0].find(c.said), std::string::npos) << shell.messages[0];
      EXPECT_NE(item(panel, "Armor"), nullptr) << "the node keeps its name";
      EXPECT_NE(Groups.FindByName("Armor"), nullptr) << "the group keeps its name";
      EXPECT_EQ(Groups.Count(), 3u);
    } else {
      EXPECT_TRUE(shell.messages.empty());
      EXPECT_NE(Groups.FindByName(c.typed), nullptr);
    }
  }
}

}  // namespace
