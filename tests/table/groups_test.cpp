// Groups: find-or-create, shown names, membership, deletion, numbering, and
// parent chains from files that loop.
#include "table_fixture.h"

namespace {

using GroupsTest = TableTest;

// The second argument decides what happens to a name already taken: false hands back the group
// that bears it, true makes another beside it, so two groups in the list may share a name.
TEST_F(GroupsTest, AddGroupFindsOrCreatesByName) {
  GroupElem x = Groups.AddGroup("X", false);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Groups.AddGroup("X", false), x);
  GroupElem y = Groups.AddGroup("X", true);
  EXPECT_NE(y, x);
  EXPECT_EQ(x->index + 1, y->index);
  // The empty name follows the same switch: with false it yields null and the count stays at 2,
  // with true it makes a group whose name is blank.
  EXPECT_EQ(Groups.AddGroup("", false), nullptr);
  EXPECT_EQ(Groups.Count(), 2u);
  GroupElem blank = Groups.AddGroup("", true);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->Name[0], "");
  EXPECT_EQ(Groups.Count(), 3u);
}

TEST_F(GroupsTest, NewGroupNamedInEveryLanguageInUse) {
  // With three languages in use, the first three of the five name slots take the new name and the
  // last two stay empty.
  TableLanguages.LanguageNumber = 3;
  GroupElem g = Groups.AddGroup("Ammo", false);
  EXPECT_EQ(g->Name, (std::array<std::string, 5>{"Ammo", "Ammo", "Ammo", "", ""}));
  // Lookups use the current language's slot.
  g->Name[1] = "Munition";
  // Languages count from 1 and slots from 0, so language 2 reads Name[1]. "Ammo" still stands in
  // slots 0 and 2, yet it is no longer found.
  TTableInfo.Language = 2;
  EXPECT_EQ(Groups.FindByName("Munition"), g);
  EXPECT_EQ(Groups.FindByName("Ammo"), nullptr);
}

TEST_F(GroupsTest, NameIndexFindsAndAddsAsTheList) {
  // The index a file's load looks names up in answers as FindByName and
  // AddGroup would: the first group of a name, else of its saved form, in
  // the current language; a new group goes last, numbered on.
  TableLanguages.LanguageNumber = 2;
  TTableInfo.Language = 2;
  GroupElem a = Groups.AddGroup("A", true);
  GroupElem a2 = Groups.AddGroup("A", true);
  GroupElem quoted = Groups.AddGroup("say \"hi\"", true);
  GroupElem other = Groups.AddGroup("B", true);
  // Only the slot of language 2 changes. "B" remains in slot 0, which is why both lookups miss it
  // below and find "Second" instead.
  other->Name[1] = "Second";
  TGroupNameIndex index(Groups);
  for (const char* name : {"A", "say \"hi\"", "say 'hi'", "B", "Second", "none", ""})
    EXPECT_EQ(index.Find(name), Groups.FindByName(name)) << name;
  EXPECT_EQ(index.Find("A"), a);
  EXPECT_NE(index.Find("A"), a2);
  // The saved form turns inner double quotes into apostrophes, so the text with apostrophes
  // reaches the group named with double quotes when no group bears that text exactly.
  EXPECT_EQ(index.Find("say 'hi'"), quoted);
  EXPECT_EQ(index.Find("B"), nullptr);
  EXPECT_EQ(index.Find("Second"), other);

  GroupElem made = index.Add("C \"x\"");
  EXPECT_EQ(made->Name, (std::array<std::string, 5>{"C \"x\"", "C \"x\"", "", "", ""}));
  EXPECT_EQ(made->index, other->index + 1);
  EXPECT_EQ(other->Next, made);
  EXPECT_EQ(made->Next, nullptr);
  EXPECT_EQ(Groups.Count(), 5u);
  EXPECT_EQ(index.Find("C \"x\""), made);
  EXPECT_EQ(index.Find("C 'x'"), made);
  EXPECT_EQ(Groups.FindByName("C 'x'"), made);
  GroupElem next = index.Add("C \"x\"");
  EXPECT_NE(next, made) << "Add always makes a group, as AddGroup(S, true)";
  EXPECT_EQ(made->Next, next);
  EXPECT_EQ(index.Find("C \"x\""), made) << "the first of a name is found";
  // The index and the list share one numbering: a group added straight to the list afterwards
  // carries on from the last one the index made.
  EXPECT_EQ(Groups.AddGroup("D", true)->index, next->index + 1);

  // On an empty list the first group added is the list's head.
  Groups.DeleteAll();
  // DeleteAll freed the groups the earlier index answers with, so the empty list needs an index of
  // its own.
  TGroupNameIndex empty(Groups);
  EXPECT_EQ(empty.Find("A"), nullptr);
  GroupElem first = empty.Add("A");
  EXPECT_EQ(Groups.FirstGroup, first);
  EXPECT_EQ(Groups.Count(), 1u);
}

TEST_F(GroupsTest, SharedChildNamesShowFullNames) {
  GroupElem a = Groups.AddGroup("A", false);
  GroupElem b = Groups.AddGroup("B", false);
  GroupElem xa = Groups.AddGroup("X", true);
  xa->Parent = a;
  // While a single group is called X its plain name is enough. The second X makes both show as
  // child//parent, and A and B, still unique, stay short.
  EXPECT_EQ(Groups.GetGroupList(), (std::vector<std::string>{"A", "B", "X"}));
  GroupElem xb = Groups.AddGroup("X", true);
  xb->Parent = b;
  EXPECT_EQ(Groups.GetGroupList(), (std::vector<std::string>{"A", "B", "X//A", "X//B"}));
  EXPECT_EQ(Groups.GetName(nullptr), "");

  struct Case {
    const char* text;
    GroupElem expect;
  };
  // A full name must match child and parent together: "Y//A" gives null although A exists, because
  // no Y lies below it.
  for (const Case& c : {Case{"X//A", xa}, Case{"X//B", xb}, Case{"Y//A", nullptr}, Case{"A", a}}) {
    EXPECT_EQ(Groups.SelectGroup(c.text), c.expect) << c.text;
  }
  EXPECT_EQ(Groups.Count(), 4u) << "a full name never creates";
  // A plain name that matches nothing does create a group, at the top level, unlike a full name.
  GroupElem y = Groups.SelectGroup("Y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->Parent, nullptr);
  EXPECT_EQ(Groups.Count(), 5u);
}

TEST_F(GroupsTest, FullNameRunsUpToTheTop) {
  GroupElem player = Groups.AddGroup("Player", false);
  GroupElem weapons = Groups.AddGroup("Weapons", false);
  GroupElem ammo = Groups.AddGroup("Ammo", false);
  weapons->Parent = player;
  ammo->Parent = weapons;
  // The chain is written from the group upwards, so the topmost ancestor comes last; a group
  // without a parent is just its own name.
  EXPECT_EQ(Groups.FullName(ammo), "Ammo//Weapons//Player");
  EXPECT_EQ(Groups.FullName(player), "Player");
}

TEST_F(GroupsTest, BelongsToGroup) {
  GroupElem top = Groups.AddGroup("top", false);
  GroupElem mid = Groups.AddGroup("mid", false);
  GroupElem leaf = Groups.AddGroup("leaf", false);
  GroupElem other = Groups.AddGroup("other", false);
  mid->Parent = top;
  leaf->Parent = mid;
  struct Case {
    GroupElem elem, group;
    bool expect;
  };
  // Null stands for no group and belongs only to null. Otherwise a group belongs to itself and to
  // each ancestor, here leaf to top across mid, but never the other way round.
  const Case cases[] = {
      {nullptr, nullptr, true}, {leaf, nullptr, false}, {nullptr, top, false},
      {leaf, top, true},        {leaf, leaf, true},     {top, leaf, false},
      {leaf, other, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Groups.BelongsToGroup(c.elem, c.group), c.expect)
        << (c.elem ? c.elem->Name[0] : "nil") << " in " << (c.group ? c.group->Name[0] : "nil");
}

TEST_F(GroupsTest, DeletingAGroupFreesItsChildrenAndEntries) {
  GroupElem parent = Groups.AddGroup("parent", false);
  GroupElem child = Groups.AddGroup("child", false);
  GroupElem grandchild = Groups.AddGroup("grandchild", false);
  child->Parent = parent;
  grandchild->Parent = child;
  AddAt(0x1000, parent);
  AddAt(0x2000, child);
  TTableInfo.VisibleGroup = parent;

  EXPECT_TRUE(Groups.DeleteGroup(parent));
  // Only the direct child loses its parent. The grandchild stays below it, and the entry in child
  // keeps its group, so deleting one group does not take the branch along.
  EXPECT_EQ(child->Parent, nullptr);
  EXPECT_EQ(grandchild->Parent, child);
  EXPECT_EQ(ElemList[0]->item.Group, nullptr);
  EXPECT_EQ(ElemList[1]->item.Group, child);
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  EXPECT_EQ(Groups.FirstGroup, child);
  EXPECT_FALSE(Groups.DeleteGroup(nullptr));
}

TEST_F(GroupsTest, HoldsOnlyTheGroupOfTheSerialWhileListed) {
  GroupElem a = Groups.AddGroup("a", false);
  GroupElem b = Groups.AddGroup("b", false);
  const std::uint64_t sa = a->Serial, sb = b->Serial;
  EXPECT_NE(sa, sb);
  EXPECT_TRUE(Groups.Holds(a, sa));
  EXPECT_FALSE(Groups.Holds(a, sb)) << "another group's serial";
  EXPECT_FALSE(Groups.Holds(nullptr, 0));
  Groups.DeleteGroup(a);
  // The pointer dangles here, so the answer has to come from comparing it with the listed groups,
  // not from reading through it.
  EXPECT_FALSE(Groups.Holds(a, sa)) << "freed";
  // Serials are never given again, also after the whole list went.
  Groups.DeleteAll();
  // The allocator may hand out a freed address again, which makes the pointer alone no proof of
  // identity; the serial tells the new group from the old one.
  for (int i = 0; i < 3; ++i) {
    GroupElem g = Groups.AddGroup("n" + std::to_string(i), false);
    EXPECT_NE(g->Serial, sa);
    EXPECT_NE(g->Serial, sb);
    EXPECT_FALSE(Groups.Holds(g, sa)) << "a group at a freed group's address is not that group";
  }
}

TEST_F(GroupsTest, NumbersKeepGapsUntilRenumbered) {
  Groups.AddGroup("1", false);
  GroupElem two = Groups.AddGroup("2", false);
  Groups.AddGroup("3", false);
  Groups.DeleteGroup(two);
  EXPECT_EQ(Groups.FindByNumber(2), nullptr);
  ASSERT_NE(Groups.FindByNumber(3), nullptr);
  // Numbers 1 and 3 are left after the deletion, and the next group takes 4 rather than filling
  // the gap at 2. CountGroups then renumbers in list order, turning 1, 3, 4 into 1, 2, 3.
  EXPECT_EQ(Groups.AddGroup("4", false)->index, 4u);
  Groups.CountGroups();
  std::vector<std::uint32_t> numbers;
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) numbers.push_back(g->index);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(Groups.GroupNumber, 3u);
  // Numbering starts at 1, so 0 matches no group.
  EXPECT_EQ(Groups.FindByNumber(0), nullptr);
}

TEST_F(GroupsTest, DeleteMarkedTakesEveryMarkedGroup) {
  GroupElem a = Groups.AddGroup("a", false);
  GroupElem b = Groups.AddGroup("b", false);
  GroupElem c = Groups.AddGroup("c", false);
  // The two marked groups are neighbours at the head of the list, so the removal has to move the
  // head twice and still reach the second mark.
  a->MarkDel = b->MarkDel = true;
  Groups.DeleteMarked();
  EXPECT_EQ(Groups.FirstGroup, c);
  EXPECT_EQ(c->Next, nullptr);
  c->MarkDel = true;
  Groups.MarkDelFalse();
  EXPECT_FALSE(c->MarkDel);
}

// Parents as a file may set them: a group its own parent, two or three
// groups in a ring, and a ring hanging below a sound chain.
TEST_F(GroupsTest, LoopingParentsNeitherHangNorSurviveTheCut) {
  struct Case {
    const char* what;
    std::vector<int> parents;  // parent index per group, -1 none
  };
  const Case cases[] = {
      {"self", {0}},
      {"pair", {1, 0}},
      {"ring of three", {1, 2, 0}},
      {"ring below a chain", {-1, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Groups.DeleteAll();
    std::vector<GroupElem> g;
    for (std::size_t i = 0; i < c.parents.size(); ++i) g.push_back(Groups.AddGroup("g" + std::to_string(i), true));
    // Parents are set in a second pass because a group may point to one made after it, as the
    // first of the pair does.
    for (std::size_t i = 0; i < c.parents.size(); ++i) g[i]->Parent = c.parents[i] < 0 ? nullptr : g[static_cast<std::size_t>(c.parents[i])];
    // No chain leads to this group, so the search for it below can't end early on a match and
    // would circle forever without a bound.
    GroupElem outsider = Groups.AddGroup("outsider", true);

    // Before the cut the lookups still end.
    EXPECT_FALSE(Groups.BelongsToGroup(g.back(), outsider));
    EXPECT_FALSE(Groups.FullName(g.back()).empty());

    EXPECT_GE(Groups.CutParentLoops(), 1);
    for (GroupElem x = Groups.FirstGroup; x; x = x->Next) {
      // A sound chain has fewer steps than there are groups, so more steps than the count can only
      // mean a loop is left.
      std::uint32_t steps = 0;
      for (GroupElem p = x; p->Parent; p = p->Parent) ASSERT_LE(++steps, Groups.Count());
    }
    EXPECT_EQ(Groups.CutParentLoops(), 0);
  }
}

TEST_F(GroupsTest, SetParentRefusesALoop) {
  GroupElem a = Groups.AddGroup("a", false);
  GroupElem b = Groups.AddGroup("b", false);
  GroupElem c = Groups.AddGroup("c", false);
  EXPECT_TRUE(Groups.SetParent(b, a));
  EXPECT_TRUE(Groups.SetParent(c, b));
  // Since c lies below b and b below a, putting a under c would close a ring. The refusal returns
  // false and leaves a at the top level.
  EXPECT_FALSE(Groups.SetParent(a, c));
  EXPECT_FALSE(Groups.SetParent(a, a));
  EXPECT_EQ(a->Parent, nullptr);
  EXPECT_TRUE(Groups.SetParent(c, nullptr));
}

}  // namespace
