// Description languages: switching, adding, renaming and deleting move every
// per-language text (names, game names, comments, descriptions, group names).
#include "table_fixture.h"

namespace {

class LanguagesTest : public TableTest {
 protected:
  // Languages named by names, language i's texts tagged with its name.
  void Make(const std::vector<std::string>& names, int current) {
    // The slots are filled directly, so the setup does not lean on Add or ChangeLanguage, which
    // the tests call themselves. AddAt and AddGroup must come before the loop, which writes into
    // ElemList[0] and group.
    TableLanguages.LanguageNumber = static_cast<std::uint8_t>(names.size());
    AddAt(0x10);
    group = Groups.AddGroup("g", false);
    for (std::size_t i = 0; i < names.size(); ++i) {
      TableLanguages.LanguageName[i] = names[i];
      TableLanguages.GameName[i] = "game-" + names[i];
      TableLanguages.Comment[i] = {"comment-" + names[i]};
      ElemList[0]->item.Desc[i] = "desc-" + names[i];
      group->Name[i] = "group-" + names[i];
    }
    TTableInfo.Language = static_cast<std::uint8_t>(current);
    // The memo holds the current language's comment while it is edited. Languages count from 1 and
    // the arrays from 0, so current 2 loads Comment[1].
    TableCommentMemo = TableLanguages.Comment[static_cast<std::size_t>(current - 1)];
  }
  // The texts of language slot n (1-based), joined for one comparison.
  static std::string Slot(int n) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    std::string comment;
    for (const auto& line : TableLanguages.Comment[i]) comment += line;
    return TableLanguages.LanguageName[i] + "|" + TableLanguages.GameName[i] + "|" + comment + "|" +
           ElemList[0]->item.Desc[i] + "|" + Groups.FirstGroup->Name[i];
  }
  GroupElem group = nullptr;
};

TEST_F(LanguagesTest, SwitchingSavesTheMemoAndLoadsTheOther) {
  Make({"russian", "english"}, 1);
  TableCommentMemo = {"edited"};
  TableLanguages.ChangeLanguage("english");
  EXPECT_EQ(TTableInfo.Language, 2);
  EXPECT_EQ(TableLanguages.Comment[0], (TCommentLines{"edited"}));
  EXPECT_EQ(TableCommentMemo, (TCommentLines{"comment-english"}));
  EXPECT_EQ(view.rebuilds, 1);
  // Naming the language that is already current does nothing: the rebuild count stays at 1.
  TableLanguages.ChangeLanguage("english");
  EXPECT_EQ(view.rebuilds, 1);
  EXPECT_TRUE(shell.questions.empty());
}

TEST_F(LanguagesTest, AddingCopiesTheCurrentLanguage) {
  Make({"russian", "english"}, 2);
  shell.answers = {true};
  TableLanguages.ChangeLanguage("german");
  ASSERT_EQ(TableLanguages.LanguageNumber, 3);
  EXPECT_EQ(TTableInfo.Language, 3);
  // The comment field between the bars is empty because the new language's comment lives in the
  // memo until a later switch saves it to its slot.
  EXPECT_EQ(Slot(3), "german|game-english||desc-english|group-english");
  EXPECT_EQ(TableCommentMemo, (TCommentLines{"comment-english"})) << "the memo becomes the new comment";
  EXPECT_EQ(Slot(2), "english|game-english|comment-english|desc-english|group-english");
  EXPECT_EQ(shell.questions.size(), 1u);
}

TEST_F(LanguagesTest, DecliningTheAddOffersARename) {
  Make({"russian", "english"}, 1);
  shell.answers = {false, true};
  TableLanguages.ChangeLanguage("Russian");
  EXPECT_EQ(TableLanguages.LanguageNumber, 2);
  EXPECT_EQ(TableLanguages.LanguageName[0], "Russian") << "names that differ in case are different";
  EXPECT_EQ(ElemList[0]->item.Desc[0], "desc-russian");
  ASSERT_EQ(shell.questions.size(), 2u);
  EXPECT_NE(shell.questions[1].find("(russian->Russian)"), std::string::npos);

  // Refusing both the add and the rename leaves names and count alone.
  shell.answers = {false, false};
  TableLanguages.ChangeLanguage("other");
  EXPECT_EQ(TableLanguages.LanguageName[0], "Russian");
  EXPECT_EQ(TableLanguages.LanguageNumber, 2);
}

TEST_F(LanguagesTest, AddIgnoresASixthLanguageAndAnExistingName) {
  Make({"a", "b", "c", "d", "e"}, 1);
  shell.answers = {true};
  TableLanguages.ChangeLanguage("f");
  EXPECT_EQ(TableLanguages.LanguageNumber, 5);
  EXPECT_EQ(TTableInfo.Language, 1);
  // With the count back at 2 there is room again, so it is the existing name "b" that makes Add do
  // nothing here.
  TableLanguages.LanguageNumber = 2;
  TableLanguages.Add("b");
  EXPECT_EQ(TableLanguages.LanguageNumber, 2);
}

TEST_F(LanguagesTest, DeleteMovesLaterLanguagesDown) {
  for (int current : {1, 2, 3}) {
    SCOPED_TRACE(current);
    // Slot reads ElemList[0] and the first group, so entries and groups of the previous round must
    // be gone before Make adds new ones.
    ResetTable();
    Make({"one", "two", "three"}, current);
    TableCommentMemo = {"memo"};
    TableLanguages.Delete(2);
    EXPECT_EQ(TableLanguages.LanguageNumber, 2);
    EXPECT_EQ(TTableInfo.Language, 1);
    // The memo is saved before the slots move. With language 3 current, "memo" goes to slot 3 and
    // then down to slot 2; with language 2 current it goes away with the deleted language.
    const std::string three = current == 3 ? "memo" : "comment-three";
    EXPECT_EQ(Slot(2), "three|game-three|" + three + "|desc-three|group-three");
    EXPECT_EQ(Slot(3), "||||");
    EXPECT_EQ(TableCommentMemo, (TCommentLines{current == 1 ? "memo" : "comment-one"}));
    // Language 1 is current afterwards and its comment sits in the memo, so its slot is empty.
    EXPECT_TRUE(TableLanguages.Comment[0].empty());
  }
}

TEST_F(LanguagesTest, TheLastLanguageStays) {
  Make({"only"}, 1);
  // The first call names the sole language, the second a slot beyond the count; neither may change
  // anything.
  TableLanguages.Delete(1);
  TableLanguages.Delete(2);
  EXPECT_EQ(TableLanguages.LanguageNumber, 1);
  EXPECT_EQ(TableLanguages.LanguageName[0], "only");
}

TEST_F(LanguagesTest, FindNameIsExact) {
  Make({"english", "English"}, 1);
  EXPECT_EQ(TableLanguages.FindName("English"), 2);
  EXPECT_EQ(TableLanguages.FindName("english"), 1);
  // Slots count from 1, which leaves 0 free to mean that no name matched.
  EXPECT_EQ(TableLanguages.FindName("ENGLISH"), 0);
}

}  // namespace
