// The group tree without widgets: filling, names of new groups, deleting
// branches, dragging nodes, the visible group from the tree and the box,
// the list order taken from the tree (and kept for groups it does not
// show), the panel's placement and its edge.
#include <functional>

#include "table/group_tree.h"
#include "table/table_grid.h"
#include "table_file_fixture.h"

namespace {

class TreeView : public CountingView {
 public:
  int treeShows = 0;
  std::vector<std::string> boxTexts;
  void ShowGroupTree() override { ++treeShows; }
  void SetVisibleGroupText(const std::string& text) override { boxTexts.push_back(text); }
};

class GroupTreeTest : public TableFileTest {
 protected:
  void SetUp() override {
    TableFileTest::SetUp();
    InstallTableView(&tree);
    LanTexts[412] = "Group";
    Settings.ShowTreeOfGroups = 1;
    Settings.TreePanelWidth = 120;
  }
  void TearDown() override {
    Settings.ShowTreeOfGroups = 0;
    Settings.TreePanelWidth = 120;
    Settings.ShowVisibleGroupPanel = 0;
    TreeResizing = false;
    TableFileTest::TearDown();
  }
  static GroupElem Make(const std::string& name, GroupElem parent = nullptr) {
    GroupElem g = Groups.AddGroup(name, true);
    g->Parent = parent;
    return g;
  }
  static TGroupTreeNode* Node(const std::string& text) {
    for (TGroupTreeNode* n : GroupTree.PreOrder())
      if (n->Text == text) return n;
    return nullptr;
  }
  // The tree as "name(child,child)" in pre-order, top-level nodes joined by " ".
  static std::string Shape(const std::vector<std::unique_ptr<TGroupTreeNode>>& nodes, const char* between = " ") {
    std::string out;
    for (const auto& n : nodes) {
      if (!out.empty()) out += between;
      out += n->Text;
      if (!n->Children.empty()) out += "(" + Shape(n->Children, ",") + ")";
    }
    return out;
  }
  static std::string Shape() { return Shape(GroupTree.Roots); }
  static std::vector<std::string> ListOrder() {
    std::vector<std::string> out;
    for (GroupElem g = Groups.FirstGroup; g; g = g->Next) out.push_back(g->Name[0]);
    return out;
  }
  static void AddIn(std::uint64_t addr, GroupElem g) {
    AddElem(false, addr, "", "", 4, false, 1, 0, false, false, "", "", g, false, 0, false, 0, false, "");
  }
  TreeView tree;
};

TEST_F(GroupTreeTest, FillShowsTheGroupsInListOrderWithTheVisibleOneSelected) {
  GroupElem a = Make("A");
  GroupElem b = Make("B");
  // A child listed before its parent still lands below it.
  GroupElem c = Make("C");
  GroupElem d = Make("D", b);
  c->Parent = d;
  Make("E", a);
  TTableInfo.VisibleGroup = d;
  FillGroupTree();
  EXPECT_EQ(Shape(), "A(E) B(D(C))");
  ASSERT_NE(GroupTree.Selected, nullptr);
  EXPECT_EQ(GroupTree.Selected->Group, d);
  EXPECT_EQ(tree.treeShows, 1);
  EXPECT_FALSE(TreeFilling);
  EXPECT_EQ(GroupTree.PreOrder().size(), Groups.Count());

  // Hidden: the old nodes stay and nothing is shown again.
  Settings.ShowTreeOfGroups = 0;
  Make("F");
  FillGroupTree();
  EXPECT_EQ(Shape(), "A(E) B(D(C))");
  EXPECT_EQ(tree.treeShows, 1);
}

TEST_F(GroupTreeTest, NewGroupNamesTakeTheFirstNumberNoNodeBears) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> nodes;  // text, parent text ("" top level)
    std::string expected;
  };
  const Case cases[] = {
      {{}, "Group 1"},
      {{{"Group 1", ""}, {"Group 3", ""}}, "Group 2"},
      // Nodes at every level count.
      {{{"Group 1", ""}, {"Group 2", "Group 1"}, {"Group 3", "Group 2"}}, "Group 4"},
      // A group the tree does not show does not take a number.
      {{{"Group 2", ""}}, "Group 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    GroupTree.Clear();
    for (const auto& [text, parent] : c.nodes)
      GroupTree.AddNode(parent.empty() ? nullptr : Node(parent), text, nullptr);
    EXPECT_EQ(NewTreeGroupName(), c.expected);
  }
}

TEST_F(GroupTreeTest, AddMakesATopLevelGroupThatIsNeitherSelectedNorEdited) {
  GroupElem a = Make("Group 1");
  Make("Group 3", a);
  FillGroupTree();
  TTableInfo.WasChanged = false;
  TGroupTreeNode* node = AddTreeGroup();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Shape(), "Group 1(Group 3) Group 2");
  ASSERT_NE(node->Group, nullptr);
  EXPECT_EQ(node->Group->Name[0], "Group 2");
  EXPECT_EQ(node->Group->Parent, nullptr);
  EXPECT_EQ(ListOrder().back(), "Group 2");
  EXPECT_EQ(GroupTree.Selected, nullptr);
  EXPECT_TRUE(TTableInfo.WasChanged);
  EXPECT_EQ(tree.treeShows, 2);

  // While a node's text is edited, nothing is added.
  GroupTree.Editing = true;
  EXPECT_EQ(AddTreeGroup(), nullptr);
  EXPECT_EQ(Groups.Count(), 3u);
}

TEST_F(GroupTreeTest, DeletingABranchOfTwoLevelsDeletesItsGroupsAndUngroupsTheirEntries) {
  GroupElem a = Make("A");
  GroupElem b = Make("B", a);
  GroupElem c = Make("C", b);
  GroupElem d = Make("D");
  AddIn(0x1000, a);
  AddIn(0x2000, b);
  AddIn(0x3000, c);
  AddIn(0x4000, d);
  AddIn(0x5000, nullptr);
  TTableInfo.VisibleGroup = c;
  FillGroupTree();
  RebuildTableGrid();
  ASSERT_EQ(GridVisibleCount, 1);
  TTableInfo.WasChanged = false;
  const int rebuildsBefore = tree.rebuilds;

  TreeChange(Node("A"));
  DeleteTreeGroup();
  EXPECT_EQ(Shape(), "D");
  EXPECT_EQ(ListOrder(), std::vector<std::string>{"D"});
  std::vector<GroupElem> entryGroups;
  for (const auto& e : ElemList) entryGroups.push_back(e->item.Group);
  EXPECT_EQ(entryGroups, (std::vector<GroupElem>{nullptr, nullptr, nullptr, Groups.FirstGroup, nullptr}));
  EXPECT_TRUE(TTableInfo.WasChanged);
  EXPECT_EQ(GroupTree.Selected, nullptr);
  // The deleted visible group gives way to every entry, in the grid and the box.
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  EXPECT_GT(tree.rebuilds, rebuildsBefore);
  EXPECT_EQ(GridVisibleCount, 5);
  ASSERT_FALSE(tree.boxTexts.empty());
  EXPECT_EQ(tree.boxTexts.back(), "");

  // No selection, or an open editor: nothing is deleted.
  DeleteTreeGroup();
  EXPECT_EQ(Groups.Count(), 1u);
  TreeChange(Node("D"));
  GroupTree.Editing = true;
  DeleteTreeGroup();
  EXPECT_EQ(Groups.Count(), 1u);
  GroupTree.Editing = false;
  // The last group gone, and it was the one shown: every entry, an empty box.
  ASSERT_NE(TTableInfo.VisibleGroup, nullptr);
  const int before = tree.rebuilds;
  const std::size_t texts = tree.boxTexts.size();
  DeleteTreeGroup();
  EXPECT_EQ(Groups.FirstGroup, nullptr);
  EXPECT_GT(tree.rebuilds, before);
  EXPECT_EQ(GridVisibleCount, 5);
  ASSERT_EQ(tree.boxTexts.size(), texts + 1);
  EXPECT_EQ(tree.boxTexts.back(), "");
  EXPECT_TRUE(GroupTree.Empty());
}

TEST_F(GroupTreeTest, DeletingANodeLeavesNoOtherNodeHoldingItsGroup) {
  GroupElem a = Make("A");
  Make("B");
  FillGroupTree();
  // A second node showing A, as a stale tree or a name made twice leaves it.
  TGroupTreeNode* twin = GroupTree.AddNode(nullptr, "A again", a);
  TreeChange(Node("A"));
  DeleteTreeGroup();
  EXPECT_EQ(twin->Group, nullptr);
  // A group made now may sit where A was; the twin must not reach it.
  GroupElem fresh = Groups.AddGroup("Fresh", true);
  TreeChange(twin);
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  TreeEdited(twin, "renamed");
  EXPECT_EQ(fresh->Name[0], "Fresh");
  TreeChange(twin);
  DeleteTreeGroup();
  EXPECT_EQ(Groups.FindByName("Fresh"), fresh);
  // A node whose pointer matches a listed group but whose serial does not
  // names a freed group that lived at that address.
  TGroupTreeNode* stale = GroupTree.AddNode(nullptr, "stale", fresh);
  stale->Serial = fresh->Serial + 1000;
  TreeChange(stale);
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  TreeChange(stale);
  DeleteTreeGroup();
  EXPECT_EQ(Groups.FindByName("Fresh"), fresh);
}

TEST_F(GroupTreeTest, TheGridFollowsTheVisibleBranchLosingAGroup) {
  // Each way a group leaves the branch of the visible group A.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"deleted below it", [] { DeleteTreeGroup(); }},
      {"dragged out of it", [] {
         ASSERT_TRUE(TreeDragOver(nullptr, true));
         TreeDragEnd();
       }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    DeleteAllEntries();
    Groups.DeleteAll();
    GroupElem a = Make("A");
    GroupElem b = Make("B", a);
    AddIn(0x1000, a);
    AddIn(0x2000, b);
    AddIn(0x3000, nullptr);
    TTableInfo.VisibleGroup = a;
    FillGroupTree();
    RebuildTableGrid();
    ASSERT_EQ(GridVisibleCount, 2);
    GroupTree.Selected = Node("B");  // chosen for the command or picked up by the drag
    leave();
    EXPECT_EQ(TTableInfo.VisibleGroup, a);
    EXPECT_EQ(GridVisibleCount, 1) << "B's entry left the grid with B";
  }
}

TEST_F(GroupTreeTest, DraggingReparentsAtEveryPassAndNeverIntoItsOwnBranch) {
  GroupElem a = Make("A");
  GroupElem b = Make("B");
  Make("A1", a);
  Make("C");
  FillGroupTree();
  ASSERT_EQ(Shape(), "A(A1) B C");
  struct Step {
    const char* over;  // nullptr: empty space of the tree
    bool changed;
    const char* shape;
  };
  const Step steps[] = {
      {"B", true, "B(A(A1)) C"},
      {"B", false, "B(A(A1)) C"},   // already its last child there
      {"A1", false, "B(A(A1)) C"},  // its own child
      {"A", false, "B(A(A1)) C"},   // itself
      {"C", true, "B C(A(A1))"},
      {nullptr, true, "B C A(A1)"},
      {nullptr, false, "B C A(A1)"},
  };
  TreeChange(Node("A"));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.over ? s.over : "empty space");
    TTableInfo.WasChanged = false;
    EXPECT_EQ(TreeDragOver(s.over ? Node(s.over) : nullptr, true), s.changed);
    EXPECT_EQ(Shape(), s.shape);
    EXPECT_TRUE(TTableInfo.WasChanged);
    EXPECT_FALSE(TreeFilling);
  }
  EXPECT_EQ(a->Parent, nullptr);
  TreeDragOver(Node("B"), true);
  EXPECT_EQ(a->Parent, b);
  // Entries keep their groups, and a drag from elsewhere does nothing.
  TTableInfo.WasChanged = false;
  EXPECT_FALSE(TreeDragOver(Node("C"), false));
  EXPECT_FALSE(TTableInfo.WasChanged);
  EXPECT_EQ(a->Parent, b);
}

TEST_F(GroupTreeTest, ADragPassingTheOwnChildKeepsTheLastParent) {
  Make("A");
  Make("B");
  GroupElem a = Groups.FirstGroup;
  Make("A1", a);
  FillGroupTree();
  TreeChange(Node("A"));
  TreeDragOver(Node("B"), true);
  TreeDragOver(Node("A1"), true);
  EXPECT_EQ(Shape(), "B(A(A1))");
  EXPECT_EQ(a->Parent->Name[0], "B");
  // The list follows the tree once it is written or the properties open.
  RelinkGroupsInTreeOrder();
  EXPECT_EQ(ListOrder(), (std::vector<std::string>{"B", "A", "A1"}));
}

TEST_F(GroupTreeTest, SelectingANodeShowsItsGroupWithoutTouchingTheBox) {
  GroupElem a = Make("A");
  GroupElem a1 = Make("A1", a);
  Make("B");
  AddIn(0x1000, a);
  AddIn(0x2000, a1);
  AddIn(0x3000, nullptr);
  FillGroupTree();
  RebuildTableGrid();
  TTableInfo.WasChanged = false;
  int rebuilds = tree.rebuilds;
  TreeChange(Node("A"));
  EXPECT_EQ(TTableInfo.VisibleGroup, a);
  EXPECT_EQ(GridVisibleCount, 2) << "the group and its descendants";
  EXPECT_GT(tree.rebuilds, rebuilds);
  EXPECT_TRUE(tree.boxTexts.empty());
  EXPECT_FALSE(TTableInfo.WasChanged);
  // The same node again, or any node while the tree fills: nothing.
  rebuilds = tree.rebuilds;
  TreeChange(Node("A"));
  TreeFilling = true;
  TreeChange(Node("B"));
  TreeFilling = false;
  EXPECT_EQ(tree.rebuilds, rebuilds);
  EXPECT_EQ(TTableInfo.VisibleGroup, a);
}

TEST_F(GroupTreeTest, RenamingANodeNamesItsGroupInTheCurrentLanguage) {
  TableLanguages.LanguageNumber = 2;
  TTableInfo.Language = 2;
  GroupElem a = Groups.AddGroup("A", true);
  FillGroupTree();
  TreeChange(Node("A"));
  TTableInfo.WasChanged = false;
  EXPECT_EQ(EditTreeGroupName(), TTreeEditStep::BeginEdit);
  EXPECT_TRUE(TTableInfo.WasChanged);
  GroupTree.Editing = true;
  EXPECT_EQ(EditTreeGroupName(), TTreeEditStep::EndEdit);
  EXPECT_EQ(TreeEdited(Node("A"), "Ammo"), "");
  EXPECT_EQ(a->Name[1], "Ammo");
  EXPECT_EQ(a->Name[0], "A");
  // An empty name, or another group's, is refused: the group keeps its name.
  Groups.AddGroup("Armor", true);
  for (const char* refused : {"", " ", "Armor"}) {
    TTableInfo.WasChanged = false;
    EXPECT_NE(TreeEdited(Node("Ammo"), refused), "") << '"' << refused << '"';
    EXPECT_EQ(a->Name[1], "Ammo");
    EXPECT_NE(Node("Ammo"), nullptr);
    EXPECT_FALSE(TTableInfo.WasChanged);
  }
  GroupTree.Selected = nullptr;
  EXPECT_EQ(EditTreeGroupName(), TTreeEditStep::None);
}

// A saved table writes an inner double quote as an apostrophe and keeps the
// first 2048 characters of a name: names a save would make one are one name.
TEST_F(GroupTreeTest, NamesASaveWouldMakeOneAreOneName) {
  const std::string longName(kMaxFieldChars, 'a');
  struct Case {
    std::string kept, typed;
  };
  const Case cases[] = {
      {"Ammo 'main'", "Ammo \"main\""},
      {"Ammo \"main\"", "Ammo 'main'"},
      {longName + "x", longName + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 20));
    ResetTable();
    GroupElem kept = Make(c.kept);
    GroupElem other = Make("Other");
    FillGroupTree();
    // Renaming another group to it is refused.
    EXPECT_NE(TreeEdited(Node("Other"), c.typed), "");
    EXPECT_EQ(other->Name[0], "Other");
    // Typing it where a name finds or makes a group finds the kept one.
    EXPECT_EQ(Groups.SelectGroup(c.typed), kept);
    EXPECT_EQ(Groups.Count(), 2u);
    // A saved and loaded table still has two names, each picking its group.
    const std::string path = Write("names.kvq", TableFileBytes());
    ResetTable();
    LoadTableFile(path, false, false);
    ASSERT_EQ(Groups.Count(), 2u);
    EXPECT_NE(Groups.FirstGroup->Name[0], Groups.FirstGroup->Next->Name[0]);
  }
  // Names that stay apart once saved are still two names.
  ResetTable();
  Make("Ammo 'main'");
  GroupElem other = Make("Other");
  FillGroupTree();
  EXPECT_EQ(TreeEdited(Node("Other"), "Ammo `main`"), "");
  EXPECT_EQ(other->Name[0], "Ammo `main`");
}

TEST_F(GroupTreeTest, TheBoxAppliesAfterADropDownOrOnEnter) {
  GroupElem a = Make("A");
  AddIn(0x1000, a);
  AddIn(0x2000, nullptr);
  RebuildTableGrid();
  // Typing without a drop-down applies nothing.
  EVisibleGroupChange("A");
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  // After a drop-down the first change applies, the next does not.
  EXPECT_EQ(EVisibleGroupDropDown(), std::vector<std::string>{"A"});
  EVisibleGroupChange(" A ");
  EXPECT_EQ(TTableInfo.VisibleGroup, a);
  EXPECT_EQ(GridVisibleCount, 1);
  EVisibleGroupChange("");
  EXPECT_EQ(TTableInfo.VisibleGroup, a);

  struct Case {
    std::uint16_t key;
    const char* text;
    const char* visible;  // nullptr: all entries
    int rows;
  };
  const Case cases[] = {
      {65, "", "A", 1},         // other keys do nothing
      {13, "Armor", "Armor", 0},  // a new name: a new, empty top-level group
      {13, "  ", nullptr, 2},
      {13, "A", "A", 1},
      {13, "\tA\r\n", "A", 1},  // pasted with a line end: still A, no new group
      {13, "X//A", nullptr, 2},  // a full name that matches nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TTableInfo.WasChanged = false;
    EVisibleGroupKeyDown(c.key, c.text);
    if (c.visible) {
      ASSERT_NE(TTableInfo.VisibleGroup, nullptr);
      EXPECT_EQ(TTableInfo.VisibleGroup->Name[0], c.visible);
      EXPECT_EQ(TTableInfo.VisibleGroup->Parent, nullptr);
    } else {
      EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
    }
    EXPECT_EQ(GridVisibleCount, c.rows);
    EXPECT_EQ(TTableInfo.WasChanged, c.key == 13);
  }
  EXPECT_EQ(Groups.Count(), 2u);

  // X: every entry, an empty box, the table unchanged.
  TTableInfo.WasChanged = false;
  XClick();
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  EXPECT_EQ(GridVisibleCount, 2);
  ASSERT_FALSE(tree.boxTexts.empty());
  EXPECT_EQ(tree.boxTexts.back(), "");
  EXPECT_FALSE(TTableInfo.WasChanged);
}

TEST_F(GroupTreeTest, ASavedTableKeepsTheTreeOrderAndTheGroupsTheTreeDoesNotShow) {
  GroupElem a = Make("A");
  Make("B");
  Make("A1", a);
  AddIn(0x1000, a);
  FillGroupTree();
  TreeChange(Node("A"));
  TreeDragOver(nullptr, true);  // A (with A1) after B
  // Made since the fill: by the box, and by a command that selects a group.
  EVisibleGroupKeyDown(13, "Armor");
  AddIn(0x2000, Groups.SelectGroup("Ammo"));
  ASSERT_EQ(Shape(), "B A(A1)");

  const std::string bytes = TableFileBytes();
  TTableFileData d;
  ASSERT_EQ(ReadTableText(bytes, d), TTableReadResult::Ok);
  std::vector<std::string> names;
  for (const TTableFileGroup& g : d.Groups) names.push_back(g.Name[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "A1", "Armor", "Ammo"}));
  ASSERT_EQ(d.Groups.size(), 5u);
  EXPECT_EQ(d.Groups[2].Parent, 2u) << "A1 under A";
  EXPECT_EQ(d.VisibleGroup, 4u) << "the box's group is the visible one";
  EXPECT_EQ(Groups.Count(), 5u);
  EXPECT_EQ(ListOrder().size(), 5u);
}

TEST_F(GroupTreeTest, TheOrderStepLeavesTheListAloneWhenTheTreeCannotSayAndSkipsGoneGroups) {
  Make("A");
  Make("B");
  FillGroupTree();
  TreeChange(Node("B"));
  TreeDragOver(Node("A"), true);
  // Hidden tree: the list keeps its order.
  Settings.ShowTreeOfGroups = 0;
  RelinkGroupsInTreeOrder();
  EXPECT_EQ(ListOrder(), (std::vector<std::string>{"A", "B"}));
  Settings.ShowTreeOfGroups = 2;
  // A group deleted elsewhere since the fill does not come back.
  Groups.DeleteGroup(Groups.FirstGroup->Next);
  Make("C");
  RelinkGroupsInTreeOrder();
  EXPECT_EQ(ListOrder(), (std::vector<std::string>{"A", "C"}));
  // No nodes: nothing to take.
  ClearGroupTreeNodes();
  Make("D");
  RelinkGroupsInTreeOrder();
  EXPECT_EQ(ListOrder(), (std::vector<std::string>{"A", "C", "D"}));
}

TEST_F(GroupTreeTest, ALoadedTableFillsTheTree) {
  GroupElem a = Make("A");
  Make("A1", a);
  Make("B");
  AddIn(0x1000, a);
  const std::string path = Write("groups.kvq", TableFileBytes());
  ResetTable();
  GroupTree.Clear();
  LoadTableFile(path, false, false);
  EXPECT_EQ(Shape(), "A(A1) B");
  EXPECT_GT(tree.treeShows, 0);
  EXPECT_FALSE(TTableInfo.WasChanged);
}

TEST_F(GroupTreeTest, HidingTheTreeKeepsItsWidth) {
  struct Step {
    int option;
    int currentWidth;  // the panel's width before the step
    int side, width, kept;
  };
  const Step steps[] = {
      {1, 0, 1, 120, 120},    // shown left at the stored width
      {0, 150, 1, 0, 150},    // hidden: the dragged width is kept
      {0, 0, 1, 0, 150},      // hidden again: still that width
      {2, 0, 2, 150, 150},    // shown right at it
      {7, 150, 2, 150, 150},  // an unknown option changes nothing
  };
  int side = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.option);
    Settings.ShowTreeOfGroups = static_cast<std::uint8_t>(s.option);
    const TGroupTreePlacement p = GroupTreePlacement(side, s.currentWidth);
    EXPECT_EQ(p.changed, s.option <= 2);
    EXPECT_EQ(p.side, s.side);
    EXPECT_EQ(p.width, s.width);
    EXPECT_EQ(static_cast<std::int32_t>(Settings.TreePanelWidth), s.kept);
    side = p.side;
  }
  KeepTreePanelWidth(0);
  EXPECT_EQ(static_cast<std::int32_t>(Settings.TreePanelWidth), 150) << "a hidden panel's width is not taken back";
  Settings.ShowVisibleGroupPanel = 1;
  EXPECT_EQ(VisibleGroupPanelHeight(), 29);
  Settings.ShowVisibleGroupPanel = 0;
  EXPECT_EQ(VisibleGroupPanelHeight(), 0);
}

TEST_F(GroupTreeTest, DraggingTheEdgeWidensTowardsTheGridAndNarrowsBack) {
  struct Case {
    int side, press, to, width;
    int grid = 400;  // the grid's width at the press
  };
  const Case cases[] = {
      {1, 3, 43, 160},   // left: towards the grid is to the right
      {1, 3, -17, 100},
      {2, 3, -37, 160},  // right: the grid is to the left
      {2, 3, 23, 100},
      {1, 3, -500, 1},   // a shown panel keeps a pixel
      {1, 3, 900, 120 + 400 - kMinGridWidth},  // the grid keeps its least width
      {2, 3, -900, 120 + 400 - kMinGridWidth},
      {1, 3, 43, 120, kMinGridWidth / 2},  // a grid narrower already gives nothing
      {1, 3, -17, 100, kMinGridWidth / 2},  // but the panel may still narrow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(TreeEdgeMouseMove(c.to, c.side, 120), 120) << "no press, no resize";
    TreeEdgeMouseDown(c.press, c.grid, 120);
    EXPECT_TRUE(TreeResizing);
    EXPECT_EQ(TreeEdgeMouseMove(c.to, c.side, 120), c.width);
    TreeEdgeMouseUp();
    EXPECT_FALSE(TreeResizing);
  }
}

}  // namespace
