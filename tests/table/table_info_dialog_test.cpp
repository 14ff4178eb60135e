// The table properties dialog's logic: what a fill shows and takes from the
// target, and what OK and Cancel leave in the table (groups from the tree,
// the visible group, target kind, the emulator map and the address switch,
// languages), with a table of cases where the rule is a mapping.
#include "table/table_info_dialog_logic.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/pass_view.h"
#include "core/process_list.h"
#include "core/program_folder.h"
#include "core/region_list.h"
#include "core/services.h"
#include "table/table_side.h"
#include "tests/core/temp_program_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/table/table_fixture.h"

namespace {

// Records what the dialog asks of the windows around it.
struct RecordingHost : TTableInfoDialogHost {
  // Counts grow across all calls within one test. A test that loops over cases or cares about one
  // step zeroes the counter first, as the language tests do with treeFills.
  int treeOrders = 0, treeFills = 0, toGrid = 0, fromGrid = 0;
  int fillLanguage = 0;  // the table's language when the main tree was last filled
  bool developer = false;
  bool DeveloperMode() override { return developer; }
  void TakeMainTreeOrder() override { ++treeOrders; }
  void FillMainGroupTree() override {
    ++treeFills;
    // The language is captured at the moment of the call, because a counter alone can't tell
    // whether the fill came before or after a language switch.
    fillLanguage = TTableInfo.Language;
  }
  void SignaturesToGrid() override { ++toGrid; }
  // The expectation sits in the host, so every test whose OK reaches this call also checks the
  // argument.
  void GridToSignatures(bool takeAddresses) override {
    EXPECT_TRUE(takeAddresses);
    ++fromGrid;
  }
};

// The dialog keeps part of its state in globals (DialogEmul, DialogFilled, EmulatorListStale,
// DialogMapLoaded), not in the data struct. The fixture therefore cancels the dialog before and
// after each test, so no state leaks into the next one.
class TableInfoDialog : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ResetHeadlessUi();
    InstallTableSide(&side);
    savedTexts = LanTexts;
    // 700 empty slots keep every number used below in range, the highest being 646. A caption
    // built from a number that isn't listed comes out empty and fails its comparison, while a
    // listed one reads "t" plus its number.
    LanTexts.assign(700, "");
    for (int n : {142, 396, 403, 404, 405, 407, 412, 414, 415, 646}) LanTexts[static_cast<std::size_t>(n)] = "t" + std::to_string(n);
    Settings.AutoDetectEmulator = 0;
    RegionsStaticOnly = false;
    TargetMd5.clear();
    CurrentProcess = nullptr;
    CancelTableInfoDialog();
  }
  void TearDown() override {
    // Cancel comes first, while the table and the installed side still exist, since it releases
    // what the dialog holds in globals.
    CancelTableInfoDialog();
    TargetMd5.clear();
    CurrentProcess = nullptr;
    // side is a member of the fixture and dies with it, so the global pointer to it has to be
    // cleared here.
    InstallTableSide(nullptr);
    LanTexts = savedTexts;
    ResetHeadlessUi();
    TableTest::TearDown();
  }
  // Each call returns fresh data but also works on shared state: it can write a digest into the
  // header, clears deletion marks on groups and sets the dialog's flags. Calling it twice is
  // therefore not the same as copying the first result.
  TTableInfoDialogData Fill() {
    TTableInfoDialogData d;
    FillTableInfoDialog(d, host);
    return d;
  }
  // Returns the first match in tree order, or -1. With duplicate names the later node can't be
  // found this way, and callers that index the tree with the result must know that the name
  // exists.
  static int NodeNamed(const TTableInfoDialogData& d, const std::string& text) {
    for (std::size_t i = 0; i < d.Tree.size(); ++i)
      if (d.Tree[i].Text == text) return static_cast<int>(i);
    return -1;
  }
  // Walks the table's own list through Next, so the result shows list order and says nothing about
  // nesting. Tests check Parent separately.
  static std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    for (GroupElem g = Groups.FirstGroup; g; g = g->Next) names.push_back(g->Name[0]);
    return names;
  }
  // A resolved block: emulator 0x1000..0x10FF at PC 0x500000.
  static EmulAdress OneBlock() {
    tEmulAdress b;
    b.Name = "RAM";
    b.BegEmulAdr = 0x1000;
    b.SizeEmul = 0x100;
    b.EndEmulAdr = 0x10FF;
    b.BegPCAdr = 0x500000;
    b.SizePC = 0x100;
    b.EndPCAdr = 0x5000FF;
    return std::make_shared<EmulAdressList>(EmulAdressList{b});
  }
  RecordingHost host;
  AddressTableSide side;
  std::vector<std::string> savedTexts;
};

using Strings = std::vector<std::string>;

TEST_F(TableInfoDialog, InfoOpensOnlyWithAGameNameOrEntries) {
  // Either a name or one entry is enough to open the window. The four rows cover every combination
  // of the two conditions.
  struct Case {
    const char* game;
    int entries;
    int shown;
  } cases[] = {{"", 0, 0}, {"Game", 0, 1}, {"", 1, 1}, {"Game", 2, 1}};
  for (const Case& c : cases) {
    // Entries added for one case would otherwise still be there in the next and make the window
    // open for the wrong reason.
    ResetTable();
    view.infoForms = 0;
    CurrentGameName() = c.game;
    for (int i = 0; i < c.entries; ++i) AddAt(0x1000 + 4 * static_cast<std::uint64_t>(i));
    ShowTableInfo();
    EXPECT_EQ(view.infoForms, c.shown) << "'" << c.game << "' with " << c.entries << " entries";
  }
}

// An empty digest is taken from the chosen target only when the header names
// that target: the header's facts come from one target.
TEST_F(TableInfoDialog, EmptyDigestIsTakenFromTheTargetTheHeaderNamesAndCancelKeepsIt) {
  testsupport::TempDir dir("infodlg");
  const std::string exe = dir.path().string() + "/game.bin";
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before a
  // fill reads the file. Binary mode and the missing newline matter, because one extra byte would
  // give another digest.
  std::ofstream(exe, std::ios::binary) << "abc";
  const std::string abcMd5 = "900150983cd24fb0d6963f7d28e17f72";
  AProcess process;
  process.Item.FileName = exe;
  process.Item.FileNameEXE = "game.bin";
  // The digest is filled in only if the stored one is empty, the chosen target and the header
  // agree in kind, and the header's file name is the process's executable. A known digest is
  // preferred to reading the file, but it isn't used in files mode.
  struct Case {
    const char* name;
    std::uint8_t target;   // Settings.TargetObject
    std::uint8_t named;    // TTableInfo.TargetObject
    const char* file;      // TTableInfo.Filename
    const char* known;     // TargetMd5 before
    const char* stored;    // ProcessMD5 before
    bool process;          // a process is chosen
    std::string digest;    // ProcessMD5 after
  } cases[] = {
      {"process, digest read from its executable", 0, 0, "game.bin", "", "", true, abcMd5},
      {"process, the known digest wins", 0, 0, "game.bin", "feed", "", true, "feed"},
      {"no process chosen", 0, 0, "game.bin", "", "", false, ""},
      {"a header made by a files-mode search", 0, 1, "save.dat", "", "", true, ""},
      {"a header that names another program", 0, 0, "other.exe", "", "", true, ""},
      {"files mode with a digest left by a process", 1, 1, "save.dat", "feed", "", true, ""},
      {"a stored digest stays", 0, 1, "save.dat", "", "cafe", true, "cafe"},
  };
  for (const Case& c : cases) {
    Settings.TargetObject = c.target;
    TTableInfo.TargetObject = c.named;
    TTableInfo.Filename = c.file;
    TargetMd5 = c.known;
    TTableInfo.ProcessMD5 = c.stored;
    CurrentProcess = c.process ? &process : nullptr;
    const TTableInfoDialogData d = Fill();
    EXPECT_EQ(d.MD5, c.digest) << c.name;
    // The digest goes into the header during the fill, not at OK, so cancelling must leave it
    // there. Cases that expect an empty digest check that neither step wrote one.
    CancelTableInfoDialog();
    EXPECT_EQ(TTableInfo.ProcessMD5, c.digest) << c.name;
  }
  // The last case leaves a kind of 1 in the header, so both kinds are put back to 0.
  Settings.TargetObject = 0;
  TTableInfo.TargetObject = 0;
}

TEST_F(TableInfoDialog, FillShowsTheHeaderAndMarksPagesThatHoldSomething) {
  TTableInfo.Filename = "game.exe";
  TTableInfo.ProcessVersion = "1.2";
  TTableInfo.ProcessMD5 = "abcd";
  TTableInfo.TargetObject = 1;
  TTableInfo.is64bit = true;
  TableLanguages.Add("Deutsch");
  CurrentGameName() = "Spiel";
  GroupElem a = Groups.AddGroup("A", false);
  Groups.AddGroup("B", false)->Parent = a;
  TTableInfo.VisibleGroup = a;
  TTableInfo.Emul.UseEmulator = true;
  TTableInfo.Emul.SystemName = "NES";
  TTableInfo.Emul.FirstAdress = OneBlock();
  a->MarkDel = true;
  TTableInfoDialogData d = Fill();
  EXPECT_EQ(d.GameName, "Spiel");
  EXPECT_EQ(d.FileName, "game.exe");
  // The item combines kind and width as 2 * kind + (64-bit ? 1 : 0): kind 1 with 64 bits gives 2 +
  // 1 = 3.
  EXPECT_EQ(d.TargetObjectItem, 3);
  ASSERT_EQ(d.Languages.size(), 2u);
  // The index counts from 0, while the table's language numbers count from 1. The second language
  // is index 1 here and number 2 in the header.
  EXPECT_EQ(d.LanguageIndex, 1);
  EXPECT_EQ(d.LanguageText, "Deutsch");
  EXPECT_EQ(d.VisibleGroupText, "A");
  ASSERT_EQ(d.Tree.size(), 2u);
  // A node's Parent is an index into the same Tree vector, not a group pointer: B's parent is node
  // 0, which holds A.
  EXPECT_EQ(d.Tree[1].Parent, 0);
  EXPECT_EQ(d.SelectedNode, 0);
  EXPECT_FALSE(a->MarkDel) << "a fill forgets earlier deletion marks";
  EXPECT_EQ(d.GameSystems, Strings{"NES"});
  EXPECT_EQ(d.GameSystemIndex, 0);
  // The header names no emulator, so the list is empty and nothing is selected. With a stored
  // name, a fill lists that one name.
  EXPECT_TRUE(d.Emulators.empty());
  EXPECT_EQ(d.EmulatorIndex, -1);
  ASSERT_EQ(d.EmulRows.size(), 1u);
  // The columns are the row number, the name, the emulator address, the PC address and the size,
  // the last three in hex. In a 64-bit table the PC address is padded to 12 digits; the size has
  // no padding.
  EXPECT_EQ(d.EmulRows[0], (TEmulGridRow{"1", "RAM", "00001000", "000000500000", "100"}));
  EXPECT_EQ(d.CommentCaption, "t142");
  EXPECT_EQ(d.SignaturesCaption, "t646");
  EXPECT_EQ(d.GroupsCaption, "t407 *");
  EXPECT_EQ(d.EmulatorCaption, "t396 *");
  EXPECT_EQ(host.treeOrders, 1) << "the main window's tree order is taken first";
  EXPECT_EQ(host.toGrid, 1);
  EXPECT_TRUE(DialogFilled);
  // A fill doesn't build the full list of emulators. This flag tells the drop-down to do so when
  // it is first opened.
  EXPECT_TRUE(EmulatorListStale);
  EXPECT_FALSE(host.developer || d.DeveloperFieldsEditable);
  TTableInfo.is64bit = false;
  // The same address takes 8 digits once the table is 32-bit.
  EXPECT_EQ(EmulatorMapRows(TTableInfo.Emul.FirstAdress, false)[0][3], "00500000");
  TTableInfo.TargetObject = 2;
  EXPECT_EQ(Fill().TargetObjectItem, -1) << "an unknown kind selects no item";
  // The comment page is marked only when its comment says something.
  const TCommentLines kept = TableCommentMemo;
  // Blank lines don't count as content: two lines holding nothing but spaces and a tab leave the
  // page unmarked, while "gold" on the second line marks it.
  for (const auto& [lines, marked] : std::vector<std::pair<TCommentLines, bool>>{
           {{}, false}, {{""}, false}, {{"", " \t"}, false}, {{"", "gold"}, true}}) {
    TableCommentMemo = lines;
    EXPECT_EQ(Fill().CommentCaption, marked ? "t142 *" : "t142") << lines.size() << " lines";
  }
  // The memo is a global that the loop overwrote, so its earlier content goes back.
  TableCommentMemo = kept;
}

TEST_F(TableInfoDialog, NewNodesBecomeGroupsOfTheirOwnWhateverTheirText) {
  Groups.AddGroup("A", false);
  Groups.AddGroup("B", false);
  TTableInfoDialogData d = Fill();
  // Three added nodes, two edited to an empty text and to another group's name.
  for (int i = 0; i < 3; ++i) d.Tree.push_back({NewDialogGroupText(d.Tree), nullptr, -1});
  // Numbering starts at 1 although the tree already holds two groups, and each call sees the nodes
  // added before it. That gives 1, 2 and 3 in turn.
  EXPECT_EQ(d.Tree[2].Text, "t412 1");
  EXPECT_EQ(d.Tree[4].Text, "t412 3");
  d.Tree[2].Text = "";
  d.Tree[3].Text = "A";
  d.Tree[4].Parent = 3;  // dragged under the second new node
  StoreTableInfoDialog(d, host);
  // A node without a group gets a new one at OK, and its text isn't used to look up an existing
  // group. An empty text and a second "A" are therefore both kept as names.
  EXPECT_EQ(GroupNames(), (Strings{"A", "B", "", "A", "t412 3"}));
  EXPECT_EQ(Groups.Count(), 5u);
  // The new nodes were pushed with a null Group. OK writes the created group back into the node,
  // which is what makes this comparison possible.
  EXPECT_NE(d.Tree[3].Group, d.Tree[0].Group) << "a used name still gives a group of its own";
  EXPECT_EQ(d.Tree[4].Group->Parent, d.Tree[3].Group);
  EXPECT_EQ(host.treeFills, 1);
  EXPECT_EQ(host.fromGrid, 1);
}

TEST_F(TableInfoDialog, DeletedBranchGoesAtOkAndStaysOnCancel) {
  GroupElem p = Groups.AddGroup("P", false);
  GroupElem c = Groups.AddGroup("C", false);
  GroupElem gc = Groups.AddGroup("GC", false);
  Groups.AddGroup("X", false);
  c->Parent = p;
  gc->Parent = c;
  AddAt(0x1000, gc);
  TTableInfo.VisibleGroup = c;
  // Cancel runs first, so the OK pass starts from the same four groups. The second fill also
  // clears the deletion marks that the cancelled pass left.
  for (bool ok : {false, true}) {
    TTableInfoDialogData d = Fill();
    const std::vector<std::string> order = {d.Tree[0].Text, d.Tree[1].Text, d.Tree[2].Text, d.Tree[3].Text};
    EXPECT_EQ(order, (Strings{"P", "C", "GC", "X"})) << "children follow their parent";
    // Removing P takes C and GC with it, so one of four nodes is left. The groups themselves stay
    // in the table until OK.
    EXPECT_TRUE(RemoveDialogNode(d.Tree, NodeNamed(d, "P")));
    EXPECT_FALSE(RemoveDialogNode(d.Tree, 5)) << "no such node";
    ASSERT_EQ(d.Tree.size(), 1u);
    // X moved from index 3 to 0. Parent indexes must be adjusted after a removal, and a top-level
    // node keeps -1.
    EXPECT_EQ(d.Tree[0].Parent, -1);
    if (!ok) {
      CancelTableInfoDialog();
      EXPECT_EQ(Groups.Count(), 4u);
      EXPECT_EQ(ElemList[0]->item.Group, gc);
      continue;
    }
    // The box still names the group being deleted. Left there, the text could count as a typed new
    // name and make a group again at OK.
    d.VisibleGroupText.clear();
    StoreTableInfoDialog(d, host);
    EXPECT_EQ(GroupNames(), Strings{"X"});
    EXPECT_EQ(ElemList[0]->item.Group, nullptr) << "entries of deleted groups are ungrouped";
    EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  }
}

TEST_F(TableInfoDialog, VisibleGroupFromTheSelectedNodeOrTheTypedName) {
  GroupElem a = Groups.AddGroup("A", false);
  GroupElem b = Groups.AddGroup("B", false);
  // The box text decides when it differs from the selected node's: with A selected, typing " B "
  // shows B. Surrounding spaces are dropped before the lookup.
  struct Case {
    const char* name;
    int selected;       // node index
    const char* typed;  // EVisibleGroup
    const char* visible;
    int rebuilds;
  } cases[] = {
      {"the selected node's text", 1, "B", "B", 1},
      {"a typed existing name", 0, " B ", "B", 1},
      {"a typed new name makes a top-level group", -1, "New", "New", 1},
      {"an empty text shows every entry", 1, "", nullptr, 1},
      {"no change, no rebuild", 0, "A", "A", 0},
  };
  for (const Case& c : cases) {
    TTableInfo.VisibleGroup = a;
    TTableInfoDialogData d = Fill();
    d.SelectedNode = c.selected;
    d.VisibleGroupText = c.typed;
    // Zeroed after the fill so that the count belongs to OK alone. The check below compares
    // whether a rebuild happened, not how many there were.
    view.rebuilds = 0;
    StoreTableInfoDialog(d, host);
    GroupElem v = TTableInfo.VisibleGroup;
    if (c.visible) {
      ASSERT_NE(v, nullptr) << c.name;
      EXPECT_EQ(v->Name[0], c.visible) << c.name;
      EXPECT_EQ(v->Parent, nullptr) << c.name;
    } else {
      EXPECT_EQ(v, nullptr) << c.name;
    }
    EXPECT_EQ(view.rebuilds > 0, c.rebuilds > 0) << c.name;
  }
  // Typing an existing name must find that group. A duplicate B made by an earlier case could have
  // taken its place.
  EXPECT_EQ(Groups.FindByName("B"), b);
}

TEST_F(TableInfoDialog, TheSelectedNodeShownByItsFullNameStaysVisibleThroughRenames) {
  GroupElem car = Groups.AddGroup("Car", false);
  Groups.AddGroup("Speed", true);
  GroupElem carSpeed = Groups.AddGroup("Speed", true);
  carSpeed->Parent = car;
  TTableInfoDialogData d = Fill();
  int node = -1;
  // Searched by group pointer, because two groups are called "Speed" and NodeNamed would return
  // the first one.
  for (std::size_t i = 0; i < d.Tree.size(); ++i)
    if (d.Tree[i].Group == carSpeed) node = static_cast<int>(i);
  ASSERT_GE(node, 0);
  d.SelectedNode = node;
  d.VisibleGroupText = Groups.GetName(carSpeed);  // what the box shows for the selected node
  ASSERT_EQ(d.VisibleGroupText, "Speed//Car");
  // After this rename no group has the full name "Speed//Car" any more. OK has to recognise the
  // text as that of the selected node; a lookup by name would fail and add a fourth group.
  d.Tree[static_cast<std::size_t>(NodeNamed(d, "Car"))].Text = "Auto";
  StoreTableInfoDialog(d, host);
  EXPECT_EQ(TTableInfo.VisibleGroup, carSpeed);
  EXPECT_EQ(Groups.Count(), 3u);
}

// A kept window takes groups made meanwhile under their parents' nodes, so
// OK keeps their nesting.
TEST_F(TableInfoDialog, GroupsMadeMeanwhileKeepTheirNestingThroughOk) {
  GroupElem a = Groups.AddGroup("A", true);
  int selected = -1;
  TDialogGroupTree tree = GroupsToTree(host, selected);
  // C comes before B in the list, so when the refresh reaches C its parent may not have a node
  // yet. The refresh must not depend on parents being listed first.
  GroupElem c = Groups.AddGroup("C", true);  // listed before its parent
  GroupElem b = Groups.AddGroup("B", true);
  b->Parent = a;
  c->Parent = b;
  EXPECT_TRUE(RefreshKeptDialogTree(tree, selected));
  // This step writes each node's nesting back to its group. If a refreshed node had landed at the
  // top level, its group would lose its parent here.
  TreeToGroups(tree);
  EXPECT_EQ(a->Parent, nullptr);
  EXPECT_EQ(b->Parent, a);
  EXPECT_EQ(c->Parent, b);
}

TEST_F(TableInfoDialog, TargetObjectItemGivesKindAndWidth) {
  struct Case {
    int item;
    std::uint8_t kind;
    bool is64;
  } cases[] = {{0, 0, false}, {1, 0, true}, {2, 1, false}, {3, 1, true}, {-1, 1, true}};
  for (const Case& c : cases) {
    TTableInfoDialogData d = Fill();
    d.TargetObjectItem = c.item;  // -1 changes nothing: the last case keeps item 3's
    StoreTableInfoDialog(d, host);
    EXPECT_EQ(TTableInfo.TargetObject, c.kind) << "item " << c.item;
    EXPECT_EQ(TTableInfo.is64bit, c.is64) << "item " << c.item;
  }
}

TEST_F(TableInfoDialog, SwitchingTheEmulatorTranslatesEveryEntryOnYes) {
  // The case name gives the new state, while from holds the old one. Switching off turns 0x1010
  // into 0x500010 and the block's last address 0x10FF into 0x5000FF. 0x2000 lies outside the
  // block, so it keeps its value and is reported with its description.
  struct Case {
    const char* name;
    bool from;  // UseEmulator before
    bool yes;
    std::vector<std::uint64_t> before, after;
    Strings failed;
  } cases[] = {
      {"off, yes", true, true, {0x1010, 0x2000, 0x10FF}, {0x500010, 0x2000, 0x5000FF}, {"00002000 entry 2"}},
      {"off, no", true, false, {0x1010, 0x2000}, {0x1010, 0x2000}, {}},
      {"on, yes", false, true, {0x500020, 0x400000}, {0x1020, 0x400000}, {"00400000 entry 2"}},
      {"on, all inside", false, true, {0x500020}, {0x1020}, {}},
  };
  for (const Case& c : cases) {
    ResetTable();
    ResetHeadlessUi();
    HeadlessView().clear();
    TTableInfo.Emul.FirstAdress = OneBlock();
    TTableInfo.Emul.UseEmulator = c.from;
    int n = 0;
    for (std::uint64_t a : c.before) {
      AddAt(a);
      ElemList.back()->item.Desc[0] = "entry " + std::to_string(++n);
    }
    TTableInfoDialogData d = Fill();
    d.UseEmulator = !c.from;
    // Cleared after the fill, so the first recorded question is the one OK asks about the
    // addresses.
    shell.questions.clear();
    shell.answers = {c.yes};
    StoreTableInfoDialog(d, host);
    ASSERT_GE(shell.questions.size(), 1u) << c.name;
    EXPECT_EQ(shell.questions[0], c.from ? "t403" : "t404") << c.name;
    EXPECT_EQ(Addresses(), c.after) << c.name;
    // The answer decides whether addresses are translated, not whether the switch happens.
    // UseEmulator changes on No as well.
    EXPECT_EQ(TTableInfo.Emul.UseEmulator, !c.from) << c.name;
    const auto info = HeadlessView().info();
    EXPECT_EQ(info.lines, c.failed) << c.name;
    // The list window appears only when some entry couldn't be translated.
    EXPECT_EQ(info.shown, c.failed.empty() ? 0u : 1u) << c.name;
    if (!c.failed.empty()) {
      EXPECT_EQ(info.caption, "t405") << c.name;
    }
  }
  // An empty table switches without a question.
  ResetTable();
  // With no entries there are no addresses to translate, so there is nothing to ask.
  TTableInfoDialogData d = Fill();
  d.UseEmulator = true;
  shell.questions.clear();
  StoreTableInfoDialog(d, host);
  EXPECT_TRUE(TTableInfo.Emul.UseEmulator);
  EXPECT_TRUE(shell.questions.empty());
}

TEST_F(TableInfoDialog, AChosenSystemShowsItsFirstEmulatorsMapAndCancelDropsIt) {
  TempProgramDir programDir{"infodlg", "korvanta"};
  {
    // The braces close the stream before the lookups below read the file. A line with "*" starts a
    // system, a plain line adds an emulator to it, and a line starting with ";" adds a map block
    // to the emulator above. Emu B has no blocks.
    std::ofstream out(EmulFileName(), std::ios::binary);
    out << "*SNES\r\nEmu C;snes.exe;R;ALL\r\n;WRAM;7E0000;1000;20000\r\n"
        << "*NES\r\nEmu A;emu.exe;N;ALL\r\n;RAM;0;1000;800\r\n;SRAM;6000;3000;2000\r\nEmu B;b.exe;N;ALL\r\n";
  }
  Settings.AutoDetectEmulator = 1;  // nothing matches: every system is offered
  EXPECT_EQ(DialogEmulSystems(), (Strings{"SNES", "NES"}));
  EXPECT_EQ(DialogSystemEmulators(" NES "), (Strings{"Emu A", "Emu B"}));
  // The lookups must leave the user's setting as they found it.
  EXPECT_EQ(Settings.AutoDetectEmulator, 1);
  Settings.AutoDetectEmulator = 0;

  TTableInfo.Emul.SystemName = "SNES";
  TTableInfo.Emul.FirstAdress = OneBlock();
  // Kept to compare by pointer after Cancel: the header must still hold this very list, not an
  // equal one.
  const EmulAdress header = TTableInfo.Emul.FirstAdress;
  TTableInfo.WasChanged = false;
  TTableInfoDialogData d = Fill();
  d.GameSystemText = "NES";
  DialogGameSystemChanged(d);
  // The table counts as changed as soon as a system is chosen, before OK.
  EXPECT_TRUE(TTableInfo.WasChanged);
  EXPECT_EQ(d.Emulators, (Strings{"Emu A", "Emu B"}));
  EXPECT_EQ(d.EmulatorIndex, 0);
  EXPECT_FALSE(EmulatorListStale);
  ASSERT_EQ(d.EmulRows.size(), 2u);
  EXPECT_EQ(d.EmulRows[1][1], "SRAM");
  EXPECT_EQ(d.EmulRows[1][2], "00006000");
  EXPECT_TRUE(DialogMapLoaded);
  // A weak pointer watches the list without keeping it alive, so it expires only if Cancel drops
  // the last owner.
  std::weak_ptr<EmulAdressList> loaded = DialogEmul.FirstAdress;
  CancelTableInfoDialog();
  EXPECT_TRUE(loaded.expired()) << "Cancel lets the loaded map go";
  EXPECT_EQ(TTableInfo.Emul.FirstAdress, header);
  EXPECT_EQ(TTableInfo.Emul.SystemName, "SNES");

  // The same choice and OK: the header takes the map and the names.
  d = Fill();
  d.GameSystemText = "NES";
  DialogGameSystemChanged(d);
  d.GameSystemIndex = 0;
  loaded = DialogEmul.FirstAdress;
  StoreTableInfoDialog(d, host);
  // OK hands over the loaded list itself, not a copy. The dialog then lets go of its own
  // reference, as the checks below show.
  EXPECT_EQ(TTableInfo.Emul.FirstAdress, loaded.lock());
  EXPECT_EQ(TTableInfo.Emul.SystemName, "NES");
  EXPECT_EQ(TTableInfo.Emul.EmulatorName, "Emu A");
  EXPECT_FALSE(DialogMapLoaded);
  EXPECT_EQ(DialogEmul.FirstAdress, nullptr);

  // A list that drops down after a fill is rebuilt once, the choice kept.
  d = Fill();
  EXPECT_EQ(d.Emulators, Strings{"Emu A"});
  // The fill listed just the stored emulator. Opening the list loads all those of the system,
  // finds the stored name again at index 0 and clears the stale flag.
  DialogEmulatorDropDown(d);
  EXPECT_EQ(d.Emulators, (Strings{"Emu A", "Emu B"}));
  EXPECT_EQ(d.EmulatorIndex, 0);
  EXPECT_FALSE(EmulatorListStale);
}

TEST_F(TableInfoDialog, GroupsFreedMeanwhileAreNeverReachedThroughTheTree) {
  Groups.AddGroup("A", false);
  Groups.AddGroup("B", false);
  TTableInfoDialogData d = Fill();
  for (const TDialogGroupNode& n : d.Tree) EXPECT_EQ(DialogNodeGroup(n), n.Group);
  d.Tree[0].Text = "renamed";
  // The main window starts a new table while the dialog is kept open.
  Groups.DeleteAll();
  // The new group may get the memory of a freed one, so a pointer in an old node can look valid.
  // The lookup must tell the two apart and return null.
  GroupElem fresh = Groups.AddGroup("Fresh", false);
  for (const TDialogGroupNode& n : d.Tree) EXPECT_EQ(DialogNodeGroup(n), nullptr);
  // A deletion in the stale tree marks nothing.
  TDialogGroupTree stale = d.Tree;
  RemoveDialogNode(stale, 1);
  EXPECT_FALSE(fresh->MarkDel);
  // Without this the box text left from the fill could act as a typed name and add a group at OK.
  d.VisibleGroupText.clear();
  StoreTableInfoDialog(d, host);
  EXPECT_EQ(GroupNames(), Strings{"Fresh"});
  EXPECT_EQ(Groups.FirstGroup, fresh);
  EXPECT_TRUE(d.Tree.empty()) << "only nodes of freed groups were in the tree";
}

TEST_F(TableInfoDialog, AFreedGroupTakesOnlyItsOwnNodesWithIt) {
  GroupElem a = Groups.AddGroup("A", false);
  GroupElem b = Groups.AddGroup("B", false);
  GroupElem c = Groups.AddGroup("C", false);
  // C is placed under B, so deleting B later also tests what happens to a surviving child.
  c->Parent = b;
  GroupElem other = Groups.AddGroup("Other", false);
  TTableInfoDialogData d = Fill();
  ASSERT_EQ(d.Tree.size(), 4u);
  // The user's edits: a rename, a new node under A, the selection on C.
  d.Tree[NodeNamed(d, "A")].Text = "A renamed";
  d.Tree.push_back({NewDialogGroupText(d.Tree), nullptr, NodeNamed(d, "A renamed")});
  // C is node 2 here and becomes node 1 once B's node is dropped. OK must move the selection along
  // with the node, or it would point at another one.
  d.SelectedNode = NodeNamed(d, "C");
  d.VisibleGroupText = "C";
  // Meanwhile B goes elsewhere, and a node names a group that now lives
  // where a freed one was (same pointer, another serial).
  Groups.DeleteGroup(b);
  // Simulates reused memory: the pointer is still right but the serial isn't, so the node counts
  // as stale.
  d.Tree[NodeNamed(d, "Other")].Serial = other->Serial + 1000;
  StoreTableInfoDialog(d, host);
  // Other's node is dropped as stale, but its group is alive, so it is treated like a group the
  // dialog hasn't seen and goes last. The new node therefore comes before it.
  EXPECT_EQ(GroupNames(), (Strings{"A renamed", "C", "t412 1", "Other"}));
  EXPECT_EQ(Groups.FindByName("A renamed"), a);
  EXPECT_EQ(Groups.FindByName("t412 1")->Parent, a) << "the new node kept its place";
  EXPECT_EQ(c->Parent, nullptr) << "B's child takes B's place";
  EXPECT_EQ(TTableInfo.VisibleGroup, c) << "the selection followed its node";
  EXPECT_EQ(Groups.FindByName("Other"), other) << "the group behind a stale node is left alone";
}

TEST_F(TableInfoDialog, GroupsMadeMeanwhileKeepTheirPlaceAtOk) {
  Groups.AddGroup("A", false);
  Groups.AddGroup("B", false);
  TTableInfoDialogData d = Fill();
  // Both nodes are top-level and have no children, so swapping them leaves no Parent index
  // pointing at the wrong node.
  std::swap(d.Tree[0], d.Tree[1]);  // B before A in the dialog
  GroupElem made = Groups.SelectGroup("Made");  // e.g. the main window's group box
  for (const TDialogGroupNode& n : d.Tree) EXPECT_EQ(DialogNodeGroup(n), n.Group) << "nothing was freed";
  d.VisibleGroupText.clear();
  StoreTableInfoDialog(d, host);
  // The dialog's order applies to the groups it knew, and a group made since the fill follows
  // them.
  EXPECT_EQ(GroupNames(), (Strings{"B", "A", "Made"}));
  EXPECT_EQ(Groups.Count(), 3u);
  EXPECT_EQ(Groups.FindByName("Made"), made);
}

TEST_F(TableInfoDialog, DeletingALanguageAsksAndRebuildsTheGrid) {
  TableLanguages.Add("Deutsch");
  struct Case {
    const char* text;
    bool answer;
    bool deleted;
  } cases[] = {{"Nowhere", true, false}, {"Deutsch", false, false}, {"Deutsch", true, true}};
  for (const Case& c : cases) {
    shell.questions.clear();
    shell.answers = {c.answer};
    view.rebuilds = 0;
    host.treeFills = 0;
    EXPECT_EQ(DeleteDialogLanguage(c.text, host), c.deleted) << c.text;
    EXPECT_EQ(host.treeFills, c.deleted ? 1 : 0) << "the main tree shows the names of the language left";
    EXPECT_EQ(shell.questions.size(), std::string(c.text) == "Nowhere" ? 0u : 1u) << c.text;
    EXPECT_EQ(TableLanguages.LanguageNumber, c.deleted ? 1 : 2) << c.text;
    EXPECT_EQ(view.rebuilds > 0, c.deleted) << c.text;
  }
  // The list is cleared for each case, so this is the question from the last one, with the
  // language name in brackets.
  EXPECT_EQ(shell.questions.empty() ? "" : shell.questions[0], "t415 (Deutsch)");
}

TEST_F(TableInfoDialog, OkFillsTheMainTreeInTheLanguageItChose) {
  TableLanguages.Add("Deutsch");
  Groups.AddGroup("A", false);
  TTableInfoDialogData d = Fill();
  d.LanguageText = "Deutsch";
  d.VisibleGroupText.clear();
  // Zeroed so that one fill at OK is expected. The recorded language then shows that this fill
  // came after the switch.
  host.treeFills = 0;
  StoreTableInfoDialog(d, host);
  ASSERT_EQ(TTableInfo.Language, 2);
  EXPECT_EQ(host.treeFills, 1);
  EXPECT_EQ(host.fillLanguage, 2) << "the main tree was filled before the language switch";
}

TEST_F(TableInfoDialog, OkStoresTheMainPageAsTyped) {
  TTableInfoDialogData d = Fill();
  // The spaces must survive: a game name is stored as typed, unlike a visible group name, which is
  // trimmed before its lookup.
  d.GameName = " Game ";
  d.FileName = "g.exe";
  d.MD5 = "0123";
  d.Version = "2.0";
  d.SaveTableInUnicode = true;
  d.AutoApplyTheOffset = true;
  // Cleared after the fill, so the flag checked below can only come from OK.
  TTableInfo.WasChanged = false;
  StoreTableInfoDialog(d, host);
  EXPECT_TRUE(TTableInfo.WasChanged);
  EXPECT_EQ(CurrentGameName(), " Game ");
  EXPECT_EQ(TTableInfo.Filename, "g.exe");
  EXPECT_EQ(TTableInfo.ProcessMD5, "0123");
  EXPECT_EQ(TTableInfo.ProcessVersion, "2.0");
  EXPECT_TRUE(TTableInfo.SaveTableInUnicode);
  EXPECT_TRUE(TTableInfo.AutoApplyTheOffset);
  // No system was chosen, so OK must leave the name empty.
  EXPECT_EQ(TTableInfo.Emul.SystemName, "");
}

}  // namespace
