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
#include "core/program_title.h"
#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "shell/startup.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"

namespace {

// Controls of built forms that their forms do not have yet. A control built
// later must leave this list (the test says so), so that it is checked.
const std::set<std::string> kNotBuiltYet = {
    "TForm3.Asm1",  // the search dialog has no assembler command
};

std::string key(const TPluginTextTarget& t) { return std::string(t.form) + "." + t.control; }

class PluginTexts : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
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
  EXPECT_EQ(form->windowTitle(), QString::fromStdString(ProgramTitle()));
  // Grid titles are the plugin's words as they stand, with no mark put in.
  for (const TPluginTextTarget& t : PluginTextTable())
    if (t.role == TextRole::kHeader && FindForm(t.form)) {
      EXPECT_EQ(ControlText(t).toStdString(), LanTextsAsRead[static_cast<std::size_t>(t.text)])
          << key(t) << " column " << t.index;
    }
  // The type selector's presets are the search dialog's, in the plugin's words.
  auto* presets = qobject_cast<QComboBox*>(FindControl(FindForm("TForm4"), "SelType"));
  auto* kinds = qobject_cast<QComboBox*>(FindControl(FindForm("TForm3"), "SelType"));
  ASSERT_TRUE(presets && kinds);
  ASSERT_EQ(presets->count(), kinds->count());
  for (int i = 0; i < kinds->count(); ++i) EXPECT_EQ(presets->itemText(i), kinds->itemText(i)) << "item " << i;
  form->close();
}

// The status line after a language change says what it said before, in
// the new words: never that no process is chosen while files are searched.
TEST_F(PluginTexts, FilesModeIsNotToldThatNoProcessIsSelected) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const std::uint8_t saved = Settings.TargetObject;
  for (const std::uint8_t object : {std::uint8_t{0}, std::uint8_t{1}}) {
    Settings.TargetObject = object;
    form->StatusBar2Panel0->clear();
    StatusPanelText = 4;
    ASSERT_TRUE(LoadPluginIntoForms());
    EXPECT_EQ(form->StatusBar2Panel0->text() == QString::fromStdString(LanText(12)), object == 0)
        << "target object " << int(object);
  }
  Settings.TargetObject = saved;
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

// A translator's plugin: the mail to the translator is about this version
// of the program, as the main window's caption is.
TEST_F(PluginTexts, TheTranslatorMailNamesTheProgramWithItsVersion) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  std::vector<std::string> lines = {"Korvanta Plugin", "8.05", "Translated by", "Eve", "eve@example.org"};
  for (int n = 1; n <= 655; ++n) lines.push_back("Text " + std::to_string(n));
  lines.emplace_back();
  std::ofstream(ProgramDir + "Plugin/credited.lng", std::ios::binary) << BuildSignedPlugin(lines);
  Settings.LanguagePlugin.set("credited");
  ActivateMainWindow(form.get());
  ASSERT_TRUE(TranslatorMailLink.isValid());
  EXPECT_EQ(QUrlQuery(TranslatorMailLink).queryItemValue("Subject", QUrl::FullyDecoded).toStdString(), ProgramTitle());
  EXPECT_EQ(form->windowTitle().toStdString(), ProgramTitle());
  EXPECT_NE(ProgramTitle().find(kProgramVersion), std::string::npos);
  Settings.LanguagePlugin.set("english");
  form->close();
}

TEST_F(PluginTexts, MissingPluginIsNamedAndTheShippedOneTakesItsPlace) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  // The plain box goes to the headless record rather than a modal box.
  InstallShellSide(nullptr);
  Settings.LanguagePlugin.set("missing");
  EXPECT_TRUE(LoadPluginIntoForms());
  ASSERT_EQ(Headless().plainMessages.size(), 1u);
  EXPECT_NE(Headless().plainMessages[0].find(ProgramDir + "Plugin/missing.lng"), std::string::npos)
      << Headless().plainMessages[0];
  EXPECT_FALSE(TerminationRequested());
  EXPECT_EQ(Settings.LanguagePlugin.str(), "english");
  expectAllApplied();
  form->close();
}

TEST_F(PluginTexts, InvalidPluginEndsTheProgram) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  InstallShellSide(nullptr);
  std::ofstream(ProgramDir + "Plugin/damaged.lng", std::ios::binary) << "Korvanta Plugin\r\n";
  Settings.LanguagePlugin.set("damaged");
  EXPECT_FALSE(LoadPluginIntoForms());
  ASSERT_EQ(Headless().plainMessages.size(), 1u);
  EXPECT_EQ(Headless().plainMessages[0].rfind("The language file \"" + ProgramDir + "Plugin/damaged.lng\" is damaged", 0), 0u)
      << Headless().plainMessages[0];
  EXPECT_TRUE(TerminationRequested());
  EXPECT_EQ(Settings.LanguagePlugin.str(), "english") << "the damaged plugin is not kept as the setting";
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
