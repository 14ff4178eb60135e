// The table header of a new table.
#include "table_fixture.h"

#include <sys/stat.h>

#include "core/process_list.h"
#include "table/group_tree.h"

namespace {

// These tests write to globals that outlive a test, so whatever one sets here has to be undone
// before the next one runs.
class TableInfoTest : public TableTest {
 protected:
  // Comment still holds "made by me" when the options test ends, and the process box keeps its
  // selected row; both are emptied before the base class tears down.
  void TearDown() override {
    ProcessBox().Clear();
    ResetTargetState();
    Settings.Comment.clear();
    TableTest::TearDown();
  }
};

// Each field starts with a value unlike the one expected, so a field NewTableInfo skipped would
// show: Write goes 0 to 1, Language 2 to 1, LanguageNumber 3 to 1.
TEST_F(TableInfoTest, NewTableWithoutAProcessHasNoGameName) {
  TableLanguages.GameName[0] = "old game";
  TTableInfo.Filename = "old.exe";
  TTableInfo.LoadFileName = "/tables/old.tbl";
  TTableInfo.Write = 0;
  TTableInfo.WasChanged = true;
  TTableInfo.Language = 2;
  TableLanguages.LanguageNumber = 3;
  Settings.LanguagePlugin.set("russian");
  TTableInfo.VisibleGroup = Groups.AddGroup("g", false);
  tSignatureList sig;
  sig.Name = sig.NameLower = "sig";
  sig.Size = 4;
  TTableInfo.SignatureList.push_back(sig);

  // The tree node holds the same group pointer as VisibleGroup, so emptying Groups must also empty
  // the tree, or the node would point to a group that is gone.
  GroupTree.AddNode(nullptr, "g", TTableInfo.VisibleGroup);
  NewTableInfo(true);
  EXPECT_EQ(TableLanguages.GameName[0], "");
  EXPECT_EQ(TTableInfo.Filename, "");
  EXPECT_EQ(TTableInfo.LoadFileName, "");
  EXPECT_EQ(TTableInfo.Write, 1);
  EXPECT_FALSE(TTableInfo.WasChanged);
  EXPECT_EQ(TTableInfo.Language, 1);
  EXPECT_EQ(TableLanguages.LanguageNumber, 1);
  EXPECT_EQ(TableLanguages.LanguageName[0], "russian");
  EXPECT_EQ(TTableInfo.VisibleGroup, nullptr);
  EXPECT_EQ(Groups.FirstGroup, nullptr);
  EXPECT_TRUE(TTableInfo.SignatureList.empty());
  // Only the length is checked, not the text.
  EXPECT_EQ(TTableInfo.Date.bytes().size(), 10u);
  EXPECT_TRUE(GroupTree.Empty()) << "the old table's tree is gone";
  EXPECT_EQ(view.treeShows, 1);
}

TEST_F(TableInfoTest, FilesModeKeepsTheGameName) {
  Settings.TargetObject = 1;
  TableLanguages.GameName[0] = "data.bin";
  TTableInfo.Filename = "data.bin";
  NewTableInfo(false);
  EXPECT_EQ(TableLanguages.GameName[0], "data.bin");
  EXPECT_EQ(TTableInfo.Filename, "data.bin");
  EXPECT_EQ(TTableInfo.TargetObject, 1);
}

// The game name comes from the selected row's text, while Filename takes FileNameEXE and not the
// full path.
TEST_F(TableInfoTest, ChosenProcessNamesTheTable) {
  AProcess process;
  process.Item.FileName = "/games/game.exe";
  process.Item.FileNameEXE = "game.exe";
  CurrentProcess = &process;
  TargetMd5 = "0123456789abcdef0123456789abcdef";
  ProcessBox().SetRows({"Game (123)"});
  ProcessBox().SelectRow(0);
  NewTableInfo(true);
  EXPECT_EQ(TableLanguages.GameName[0], "Game (123)");
  EXPECT_EQ(TTableInfo.Filename, "game.exe");
  EXPECT_EQ(TTableInfo.ProcessMD5, TargetMd5);
  // The process is a local of this test, so the global pointer must be dropped before it goes out
  // of scope.
  CurrentProcess = nullptr;
}

// Emptying the table makes a new header: an executable that opens but cannot
// be read whole leaves the digest empty instead of throwing out of the command.
TEST_F(TableInfoTest, AnUnreadableImageLeavesTheDigestEmpty) {
  const std::string image = "/sys/devices/system/cpu/online";  // a page-sized length, a few bytes
  struct stat st{};
  // A length of 64 or less, or a failed stat, would not give the short read this test depends on.
  if (::stat(image.c_str(), &st) != 0 || st.st_size <= 64)
    GTEST_SKIP() << "no sysfs attribute with a page-sized length here";
  AProcess process;
  process.Item.FileName = image;
  process.Item.FileNameEXE = "online";
  CurrentProcess = &process;
  // A digest left here could end up in the header, as in the test above, and hide the failed read.
  TargetMd5.clear();
  ProcessBox().SetRows({"Game (123)"});
  ProcessBox().SelectRow(0);
  EXPECT_NO_THROW(NewTableInfo(true));
  EXPECT_EQ(TTableInfo.ProcessMD5, "");
  EXPECT_EQ(TTableInfo.Filename, "online");
  CurrentProcess = nullptr;
}

TEST_F(TableInfoTest, CommentLineFromTheOptions) {
  struct Case {
    const char* option;
    TCommentLines expect;
  };
  // "devword" gives no comment line, just as an empty option does; other text becomes a single
  // line.
  const Case cases[] = {{"", {}}, {"devword", {}}, {"made by me", {"made by me"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TableCommentMemo = {"left over"};
    TableLanguages.Comment[0] = {"left over"};
    Settings.Comment.set(c.option);
    NewTableInfo(true);
    EXPECT_EQ(TableCommentMemo, c.expect);
    EXPECT_EQ(TableLanguages.Comment[0], c.expect);
  }
  // The option still holds "made by me" from the last case, yet passing false leaves the memo
  // alone.
  TableCommentMemo = {"kept"};
  NewTableInfo(false);
  EXPECT_EQ(TableCommentMemo, (TCommentLines{"kept"}));
}

TEST_F(TableInfoTest, TheLastSearchKeepsItsBlockList) {
  auto shared = std::make_shared<EmulAdressList>(2);
  (*shared)[0].Name = "ram";
  TLastSearch.Emul.FirstAdress = shared;
  TTableInfo.Emul.FirstAdress = shared;
  TTableInfo.Emul.UseEmulator = true;
  TTableInfo.Emul.SystemName = "sys";
  // A weak pointer watches the list without owning it; after the reset below, the last search and
  // the table are its two owners.
  std::weak_ptr<EmulAdressList> shown = shared;
  shared.reset();

  NewTableInfo(true);
  EXPECT_EQ(TTableInfo.Emul.FirstAdress, nullptr);
  EXPECT_FALSE(TTableInfo.Emul.UseEmulator);
  EXPECT_EQ(TTableInfo.Emul.SystemName, "");
  // Checked with ASSERT because the next lines dereference the list.
  ASSERT_FALSE(shown.expired());
  ASSERT_EQ(TLastSearch.Emul.FirstAdress->size(), 2u);
  EXPECT_EQ((*TLastSearch.Emul.FirstAdress)[0].Name, "ram");

  // A list of the table alone goes with it.
  auto own = std::make_shared<EmulAdressList>(1);
  std::weak_ptr<EmulAdressList> ownWatch = own;
  // Moving makes the table the sole owner, so the new header must free the list.
  TTableInfo.Emul.FirstAdress = std::move(own);
  NewTableInfo(true);
  EXPECT_TRUE(ownWatch.expired());
}

TEST_F(TableInfoTest, UserNameIsTrimmed) {
  struct Case {
    const char* raw;
    const char* expect;
  };
  // Outer spaces go and inner ones stay; a name with nothing left becomes "Unknown".
  for (const Case& c : {Case{"  bob ", "bob"}, Case{"", "Unknown"}, Case{"   ", "Unknown"}, Case{"a b", "a b"}})
    EXPECT_EQ(CleanUserName(c.raw), c.expect) << '"' << c.raw << '"';
  EXPECT_FALSE(WindowsUserName().empty());
}

// The form counter adds up over the calls: 0 with neither name nor entries, 1 with a name, 2 with
// one entry and no name.
TEST_F(TableInfoTest, InfoShowsOnlyATableWithANameOrEntries) {
  ShowTableInfo();
  EXPECT_EQ(view.infoForms, 0);
  TableLanguages.GameName[0] = "game";
  ShowTableInfo();
  EXPECT_EQ(view.infoForms, 1);
  TableLanguages.GameName[0].clear();
  AddAt(0x10);
  ShowTableInfo();
  EXPECT_EQ(view.infoForms, 2);
}

}  // namespace
