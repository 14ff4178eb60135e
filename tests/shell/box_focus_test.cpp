// A box the program gives the focus to holds its whole text selected, so
// that the value the user types next replaces the last one: every dialog
// that opens on a value box, and every refusal that sends the user back to
// the box, over the real main window with a file as the target.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/search_state.h"
#include "shell/forms/about_form.h"
#include "shell/main_window.h"
#include "table/forms/set_value_dialog.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "tests/support/temp_dir.h"
#include "views/forms/box_focus.h"
#include "views/forms/element_editor.h"
#include "views/forms/memory_editor.h"
#include "views/forms/search_dialog.h"
#include "views/structure_window_logic.h"

namespace {

// Messages recorded, never shown: a refusal's modal window would wait.
struct QuietShell : ShellSide {
  std::vector<std::string> messages;
  bool takeFocus = false;
  void ShowMessage(const std::string&, const std::string& text, bool) override {
    messages.push_back(text);
    if (takeFocus) takeAndGiveBack();
  }
  // What a message seen and closed does to the window that asked: another
  // window is active for a while, then the asking window is again.
  static void takeAndGiveBack() {
    QWidget* asker = QApplication::activeWindow();
    QDialog message;
    message.show();
    message.activateWindow();
    QApplication::processEvents();
    message.hide();
    if (asker) asker->activateWindow();
    QApplication::processEvents();
  }
};

class BoxFocus : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TForm14*>(w)) w->close();
    form.reset();
    InstallShellSide(nullptr);
    FileTargetPath.clear();
    Settings.TargetObject = 0;
  }
  ProgramFolderEnv folder{"box-focus"};
  ShownWindow form;
};

TEST_F(BoxFocus, ADialogOrARefusalGivesItsBoxTheFocusWithTheWholeTextSelected) {
  // A file whose first four bytes hold 100, the target of every case.
  testsupport::TempDir dir{"box-focus-file"};
  const std::string path = dir.file("game.sav");
  {
    std::string bytes(0x100, '\0');
    bytes[0] = 100;
    std::ofstream(path, std::ios::binary) << bytes;
  }
  form = ShownMainWindow();
  ASSERT_TRUE(form);
  form->Files2->trigger();
  form->SelectFile->setEditText(QString::fromStdString(path));
  QTest::keyClick(form->SelectFile->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(FileTargetPath, path);
  QuietShell quiet;
  testsupport::ScopedShellSide quietGuard(&quiet);

  // The first search, for 100: the text every later opening starts with.
  QTest::mouseClick(form->Lsearch, Qt::LeftButton);
  ASSERT_TRUE(Form3 && Form3->isVisible());
  Form3->Edit1->setEditText(QStringLiteral("100"));
  QTest::mouseClick(Form3->OK, Qt::LeftButton);
  ASSERT_EQ(StepCount, 1) << "the first search did not run";

  struct Case {
    const char* what;
    std::function<QWidget*()> open;  // opens the dialog (or refuses); the box that must hold the focus
    const char* shows;               // the box's text then
    bool refused;                    // a refusal was said on the way
    std::function<QLineEdit*()> other = nullptr;  // another box of the dialog, which
    const char* otherShows = nullptr;             // keeps what was typed there too
  } cases[] = {
      {"Filter after the search",
       [&]() -> QWidget* {
         QTest::mouseClick(form->LFilter, Qt::LeftButton);
         return Form3->Edit1;
       },
       "100", false},
      {"a new search",
       [&]() -> QWidget* {
         QTest::mouseClick(form->Lsearch, Qt::LeftButton);
         return Form3->Edit1;
       },
       "100", false},
      {"the filter's value refused",
       [&]() -> QWidget* {
         QTest::mouseClick(form->LFilter, Qt::LeftButton);
         Form3->Edit1->setEditText(QStringLiteral("zz"));
         QTest::mouseClick(Form3->OK, Qt::LeftButton);
         return Form3->Edit1;
       },
       "zz", true},
      {"Set value",
       [&]() -> QWidget* {
         Settings.SetValueText.set("250");
         form->ShowSetValueDialog();
         return Form12->Value1;
       },
       "250", false},
      {"Set value's step refused",
       [&]() -> QWidget* {
         form->ShowSetValueDialog();
         Form12->Step1->setText(QStringLiteral("zz"));
         QTest::mouseClick(Form12->BitBtn1, Qt::LeftButton);
         return Form12->Step1;
       },
       "zz", true},
      {"Set value's value refused, after 5 step 1 were written",
       [&]() -> QWidget* {
         Settings.SetValueText.set("5");
         Settings.SetValueStep.set("1");
         form->ShowSetValueDialog();
         Form12->Value1->clear();
         Form12->Step1->setText(QStringLiteral("7"));
         QTest::keyClick(Form12->Value1, Qt::Key_Return);
         return Form12->Value1;
       },
       "", true, [] { return Form12->Step1; }, "7"},
      {"Set filter",
       [&]() -> QWidget* {
         Settings.SetFilterText.set("Gold");
         form->ShowSetFilterDialog();
         return Form15->Edit1;
       },
       "Gold", false},
      {"the structure's element editor",
       [&]() -> QWidget* {
         ElementEditor = TElementEditorState{};
         ElementEditor.Name = "Health";
         if (!Form26) new TForm26(form.get());
         Form26->Open(nullptr);
         return Form26->eName;
       },
       "Health", false},
      {"the file editor's value refused",
       [&]() -> QWidget* {
         form->findChild<QAction*>("FileEditor2")->trigger();
         TForm14* editor = nullptr;
         for (QWidget* w : QApplication::topLevelWidgets())
           if (auto* e = qobject_cast<TForm14*>(w); e && e->isVisible()) editor = e;
         if (!editor) return nullptr;
         editor->EValue->setText(QStringLiteral("zz"));
         QTest::keyClick(editor->EValue, Qt::Key_Return);
         return editor->EValue;
       },
       "zz", true},
  };
  // A refusal recorded only, and one whose message took the focus and gave
  // it back, as one seen on a desktop does.
  for (const bool messageTakesFocus : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (messageTakesFocus ? ", the message took the focus" : ""));
    quiet.takeFocus = messageTakesFocus;
    quiet.messages.clear();
    QWidget* box = c.open();
    ASSERT_TRUE(box) << "the dialog did not open";
    testsupport::DeliverPosted();
    EXPECT_EQ(quiet.messages.size(), c.refused ? 1u : 0u);
    ASSERT_TRUE(box->window()->isVisible());
    QLineEdit* line = BoxTextLine(box);
    ASSERT_TRUE(line);
    EXPECT_TRUE(box->window()->focusWidget() == box || box->window()->focusWidget() == line)
        << "the focus is elsewhere";
    EXPECT_EQ(line->text().toStdString(), c.shows);
    EXPECT_EQ(line->selectedText(), line->text()) << "the text is not selected whole";
    if (c.other) EXPECT_EQ(c.other()->text().toStdString(), c.otherShows);
    // The next value, typed as the user types it, replaces the text.
    QTest::keyClicks(line, QStringLiteral("93"));
    EXPECT_EQ(line->text().toStdString(), "93");
    box->window()->hide();
    testsupport::DeliverPosted();
  }
}

}  // namespace
