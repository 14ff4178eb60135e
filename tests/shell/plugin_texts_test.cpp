// The language plugin on the windows: every control of the table that exists
// shows its text, a second plugin replaces them all, and the translator link
// cannot be widened by a crafted credit.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QUrlQuery>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/language_plugin.h"
#include "core/program_folder.h"
#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "shell/startup.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"

namespace {

// Controls of built forms that their forms do not have yet. A control built
// later must leave this list (the test says so), so that it is checked.
const std::set<std::string> kNotBuiltYet = {
    "TForm1.AutoApplyTheOffsetAndCopy", "TForm1.AutoApplyTheOffsetAndCopy2",
    "TForm1.AutoApplyTheOffsetAndCopy3", "TForm1.AutoApplyTheOffsetAndCopy4",
    "TForm1.AutoApplyTheOffseToAll1", "TForm1.AutoApplyTheOffseToAll2", "TForm1.AutoApplyTheOffseToAll3",
    "TForm1.AutoApplyTheOffseToAll4", "TForm1.AutoApplyTheOffsetOfSavingAddressToAll1",
    "TForm1.AutoApplyTheOffsetOfSavingAddressToAll2", "TForm1.AutoApplyTheOffsetOfSavingAddressToGroup1",
    "TForm1.AutoApplyTheOffsetOfSavingAddressToGroup2", "TForm1.AutoOffseApply1", "TForm1.AutoOffseApply2",
    "TForm1.AutoOffseApply3", "TForm1.AutoOffseApply4", "TForm1.AutoOffseApplyToGroup1",
    "TForm1.AutoOffseApplyToGroup2", "TForm1.AutoOffseApplyToGroup3", "TForm1.AutoOffseApplyToGroup4",
    "TForm1.Benchmark", "TForm1.Clear1", "TForm1.ConvertPointersToAddresses2",
    "TForm1.ConvertPointersToAddresses3", "TForm1.Copy1", "TForm1.Copy2", "TForm1.CopySelected",
    "TForm1.CopySelected2", "TForm1.Delete1", "TForm1.Delete2", "TForm1.Edit1",
    "TForm1.Edit2", "TForm1.Edit3", "TForm1.Editor2", "TForm1.EditSelected1", "TForm1.EditSelected2",
    "TForm1.FileEditor1", "TForm1.FileEditor2", "TForm1.Freeze1", "TForm1.Freeze2",
    "TForm1.Info1", "TForm1.InvertSelection1", "TForm1.InvertSelection2",
    "TForm1.LClear", "TForm1.LInfo",
    "TForm1.LOptions", "TForm1.LSelectProcess",
    "TForm1.More1", "TForm1.More2", "TForm1.More3", "TForm1.More4", "TForm1.MoveDOWN",
    "TForm1.MoveDOWN1", "TForm1.MoveUP", "TForm1.MoveUP1", "TForm1.Options1", "TForm1.ProcessMap1",
    "TForm1.ProcessMap2", "TForm1.Refresh1", "TForm1.Refresh2",
    "TForm1.SaveThisPointer1", "TForm1.SaveThisPointer2", "TForm1.SaveThisPointer3", "TForm1.SaveThisPointer4",
    "TForm1.Search3", "TForm1.Search4",
    "TForm1.SearchInThisMemoryBlock1", "TForm1.SearchInThisMemoryBlock2", "TForm1.SearchPointer1",
    "TForm1.SearchPointer2", "TForm1.SearchPointer2Pointer", "TForm1.SearchPointer2Pointer2",
    "TForm1.SearchPointerToBeginingOfMemoryBlock1", "TForm1.SearchPointerToBeginingOfMemoryBlock2",
    "TForm1.SearchTheStructureG", "TForm1.SearchTheStructureG2", "TForm1.SearchTheStructureS",
    "TForm1.SearchTheStructureS2", "TForm1.SearchTheStructureT", "TForm1.SearchTheStructureT2",
    "TForm1.Selectall1", "TForm1.SelectAll2", "TForm1.SelectGroup1", "TForm1.SelectGroup2",
    "TForm1.SetFilter2", "TForm1.SetFilter3", "TForm1.SetPointersToAddress1", "TForm1.SetPointersToAddress2",
    "TForm1.SetPointersToSavingAddress1", "TForm1.SetPointersToSavingAddress2",
    "TForm1.SetSavingPointerToAll1", "TForm1.SetSavingPointerToAll2", "TForm1.SetSavingPointerToGroup1",
    "TForm1.SetSavingPointerToGroup2", "TForm1.SetThePointer1", "TForm1.SetThePointer2",
    "TForm1.SetThePointer3", "TForm1.SetThePointer4", "TForm1.SetThePointerToAll1",
    "TForm1.SetThePointerToAll2", "TForm1.SetThePointerToAll3", "TForm1.SetThePointerToAll4",
    "TForm1.SetThePointerToGroup1", "TForm1.SetThePointerToGroup2", "TForm1.SetThePointerToGroup3",
    "TForm1.SetThePointerToGroup4", "TForm1.SetValue1", "TForm1.SetValue2", "TForm1.Sort1", "TForm1.Sort2",
    "TForm1.SortByAddress1", "TForm1.SortByAddress2", "TForm1.SortByDescription1",
    "TForm1.SortByDescription2", "TForm1.SortByGroup1", "TForm1.SortByGroup2", "TForm1.SortByValue1",
    "TForm1.SortByValue2", "TForm1.SortByValueAsText1", "TForm1.SortByValueAsText2", "TForm1.SortPointers1",
    "TForm1.SortPointers2", "TForm1.UnFreeze1",
    "TForm1.UnFreeze2",
    "TForm3.Asm1",  // the search dialog has no assembler command
};

std::string key(const TPluginTextTarget& t) { return std::string(t.form) + "." + t.control; }

class PluginTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessUi();
    Settings.HideTheText = 0;
  }
  void TearDown() override {
    Settings.HideTheText = 0;
    ResetHeadlessUi();
  }
  QString shown(const char* form, const char* control) {
    for (const TPluginTextTarget& t : PluginTextTable())
      if (std::string(t.form) == form && std::string(t.control) == control) return ControlText(t);
    return "<not in table>";
  }
  // Every entry whose form and control exist shows its text.
  void expectAllApplied() {
    for (const TPluginTextTarget& t : PluginTextTable()) {
      QWidget* form = FindForm(t.form);
      if (!form) continue;  // form not built yet
      const bool exists = t.control[0] == '\0' || FindControl(form, t.control);
      if (kNotBuiltYet.count(key(t))) {
        EXPECT_FALSE(exists) << key(t) << " exists now: take it off kNotBuiltYet";
        continue;
      }
      ASSERT_TRUE(exists) << key(t) << " (text " << t.text << ") is missing on its form";
      EXPECT_FALSE(TargetText(t).isEmpty()) << "text " << t.text;
      EXPECT_EQ(ControlText(t), TargetText(t)) << key(t) << " text " << t.text;
    }
  }
  ProgramFolderEnv folder{"texts"};
};

TEST_F(PluginTexts, EveryBuiltControlShowsItsText) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(LoadPluginIntoForms());
  EXPECT_TRUE(Headless().plainMessages.empty());
  expectAllApplied();
  // A few by name, against slips in the numbering.
  EXPECT_EQ(shown("TForm1", "Process1"), "Process");
  EXPECT_EQ(shown("TForm1", "Kill3"), "End the process");
  EXPECT_EQ(shown("TForm1", "RunNewProcess2"), "Run new process");
  EXPECT_EQ(shown("TForm5", "Label5"), "Time from start:");
  EXPECT_EQ(shown("TForm5", "Label12"), "Found:");
  EXPECT_EQ(shown("TForm17", "OK"), "OK");
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8(kApplicationTitle));
  // The type selector's presets are the search dialog's, in the plugin's words.
  auto* presets = qobject_cast<QComboBox*>(FindControl(FindForm("TForm4"), "SelType"));
  auto* kinds = qobject_cast<QComboBox*>(FindControl(FindForm("TForm3"), "SelType"));
  ASSERT_TRUE(presets && kinds);
  ASSERT_EQ(presets->count(), kinds->count());
  for (int i = 0; i < kinds->count(); ++i) EXPECT_EQ(presets->itemText(i), kinds->itemText(i)) << "item " << i;
  form->close();
}

TEST_F(PluginTexts, HideTheTextMarksEveryControl) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.HideTheText = 1;
  ASSERT_TRUE(LoadPluginIntoForms());
  expectAllApplied();
  EXPECT_EQ(shown("TForm1", "Info3"), "P'rocess information");
  form->close();
}

// Choosing another plugin: the next activation puts its texts everywhere.
TEST_F(PluginTexts, LanguageChangeReappliesTexts) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(LoadPluginIntoForms());
  std::vector<std::string> lines = {"Korvanta Plugin", "8.05", "", "", ""};
  for (int n = 1; n <= 655; ++n) lines.push_back("Zweite " + std::to_string(n));
  lines.emplace_back();
  std::ofstream(ProgramDir + "Plugin/second.lng", std::ios::binary) << BuildSignedPlugin(lines);
  Settings.LanguagePlugin.set("second");
  ActivateMainWindow(form.get());
  EXPECT_TRUE(Headless().plainMessages.empty());
  EXPECT_EQ(shown("TForm1", "Process1"), "Zweite 282");
  EXPECT_EQ(shown("TForm5", "Label7"), "Zweite 139");
  EXPECT_EQ(LanText(14), " Zweite 14");
  expectAllApplied();
  Settings.LanguagePlugin.set("english");
  form->close();
}

TEST_F(PluginTexts, MissingPluginIsInvalidAndEndsTheProgram) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  // The plain box goes to the headless record rather than a modal box.
  InstallShellSide(nullptr);
  Settings.LanguagePlugin.set("missing");
  EXPECT_FALSE(LoadPluginIntoForms());
  ASSERT_EQ(Headless().plainMessages.size(), 1u);
  EXPECT_EQ(Headless().plainMessages[0], "Invalid lanquage plugin!");
  EXPECT_TRUE(TerminationRequested());
  Settings.LanguagePlugin.set("english");
  form->close();
}

TEST(TranslatorMailLink, CreditFieldsCannotAddParameters) {
  const QUrl url = MakeTranslatorMailLink("Eve?attach=/etc/passwd&x=1", "eve@example.org>&body=hi", "Kor*va*nta");
  ASSERT_TRUE(url.isValid());
  const QByteArray encoded = url.toEncoded();
  EXPECT_EQ(encoded.count('?'), 1) << encoded.constData();
  EXPECT_EQ(encoded.count('&'), 0) << encoded.constData();
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path(), "'Eve?attach=/etc/passwd&x=1'<eve@example.org>&body=hi>");
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue("Subject", QUrl::FullyDecoded), "Kor*va*nta");
  EXPECT_FALSE(query.hasQueryItem("body"));
}

}  // namespace
