// The main window's table file commands: the buttons and menu items drive
// the file dialogs, the table named on the command line is loaded at the
// activation, and a changed table is offered for saving at exit.
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/command_line.h"
#include "shell/forms/message_form.h"
#include "shell/qt_shell_side.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "table/groups.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/scoped_ports.h"

namespace fs = std::filesystem;

namespace {

class AnsweringShell : public ShellSide {
 public:
  bool answer = false;
  std::vector<std::string> asked;
  bool AskQuestion(const std::string& caption, const std::string& text) override {
    asked.push_back(caption + "|" + text);
    return answer;
  }
  void ShowMessage(const std::string& caption, const std::string& text, bool modal) override {
    ShellSide::ShowMessage(caption, text, modal);
  }
};

class TableFileCommands : public ::testing::Test {
 protected:
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    CommandLine.clear();
    form = ShownMainWindow();
    ASSERT_TRUE(form);
    InstallShellSide(&shell);
    ElemList.clear();
    Groups.DeleteAll();
    TTableInfo = TTableInfoRecord{};
    TableLanguages.Default();
  }
  void TearDown() override {
    InstallShellSide(nullptr);
    if (form) {
      Settings.AskToSaveTheTable = 0;
      form->close();
    }
    ElemList.clear();
    TTableInfo = TTableInfoRecord{};
    PendingTable.clear();
    Settings.AutoMerge = 0;
  }
  static void Add(std::uint64_t addr, const std::string& desc) {
    AddElem(false, addr, "", "", 4, false, 1, 0, false, false, "", desc, nullptr, false, 0, false, 0, false, "");
  }
  // The dialog, once it shows, takes this file name and is confirmed.
  static void AnswerDialog(QFileDialog* dialog, const std::string& name) {
    QTimer::singleShot(0, dialog, [dialog, name] {
      dialog->selectFile(QString::fromStdString(name));
      static_cast<QDialog*>(dialog)->accept();  // the file dialog checks the name first
    });
  }
  // The dialog takes this file name whenever it shows next (after others).
  static void AnswerWhenShown(QFileDialog* dialog, const std::string& name) {
    auto* timer = new QTimer(dialog);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, dialog, [dialog, name, timer] {
      if (!dialog->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      // The dialog leaves a name box that has the focus as it is.
      if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
      dialog->selectFile(QString::fromStdString(name));
      static_cast<QDialog*>(dialog)->accept();
    });
    timer->start();
  }
  std::string tables() const { return (folder.path() / "Tables").string(); }

  ProgramFolderEnv folder{"tablecmd"};
  ShownWindow form;
  AnsweringShell shell;
};

TEST_F(TableFileCommands, SaveLoadAndMergeGoThroughTheDialogs) {
  EXPECT_EQ(form->SaveDialogKVQ->directory().absolutePath().toStdString(), fs::canonical(tables()).string());
  EXPECT_EQ(form->OpenDialogKVQ->directory().absolutePath().toStdString(), fs::canonical(tables()).string());
  for (const char* name : {"LSave", "LLoad"}) EXPECT_TRUE(form->findChild<QPushButton*>(name)) << name;
  for (const char* name : {"Save1", "Load1", "Merge1", "Load6", "Merge6"})
    EXPECT_TRUE(form->findChild<QAction*>(name)) << name;

  // Nothing is offered for an empty table.
  form->LSave->click();
  EXPECT_TRUE(fs::is_empty(tables()));

  Add(0x1000, "a");
  Add(0x2000, "b");
  TableLanguages.GameName[0] = "My: Game";
  AnswerDialog(form->SaveDialogKVQ, tables() + "/mine");
  form->LSave->click();
  const std::string saved = tables() + "/mine.kvq";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(TTableInfo.LoadFileName, saved);

  ElemList.clear();
  AnswerDialog(form->OpenDialogKVQ, saved);
  form->LLoad->click();
  ASSERT_EQ(ElemCount(), 2u);
  EXPECT_EQ(ElemList[1]->item.Desc[0], "b");

  AnswerDialog(form->OpenDialogKVQ, saved);
  form->Merge6->trigger();
  EXPECT_EQ(ElemCount(), 4u);
  EXPECT_EQ(ActiveFormId, 1);

  // The language merge sits in the load button's menu.
  EXPECT_TRUE(form->TePopupMenu4->actions().contains(form->MergeLan));
  ElemList.resize(1);
  TableLanguages.LanguageName[0] = "other";
  AnswerDialog(form->OpenDialogKVQ, saved);
  form->MergeLan->trigger();
  EXPECT_EQ(TableLanguages.LanguageNumber, 2);
  EXPECT_EQ(ElemCount(), 1u);

  // A cancelled dialog does nothing.
  QTimer::singleShot(0, form->OpenDialogKVQ, [d = form->OpenDialogKVQ] { d->reject(); });
  form->Load1->trigger();
  EXPECT_EQ(ElemCount(), 1u);
}

// The load dialog reads a table by the name the save dialog was given: the
// name itself when a file has it, else the name the save wrote.
TEST_F(TableFileCommands, LoadFindsTheNameSaveWasGiven) {
  const auto write = [](const std::string& path, const std::string& desc) {
    Add(0x1000, desc);
    ASSERT_TRUE(WriteTableFile(path)) << path;
    ElemList.clear();
  };
  write(tables() + "/road.kvq", "road.kvq");
  write(tables() + "/both", "both");
  write(tables() + "/both.kvq", "both.kvq");
  write(tables() + "/old.gh.kvq", "old.gh.kvq");
  struct Case {
    const char* typed;
    const char* loaded;
  };
  for (const Case& c : {Case{"road", "road.kvq"}, Case{"both", "both"}, Case{"both.kvq", "both.kvq"},
                        Case{"old.gh", "old.gh.kvq"}}) {
    ElemList.clear();
    TTableInfo.WasChanged = false;
    // Typed into the dialog's name box, as a user types it.
    QTimer::singleShot(0, form->OpenDialogKVQ, [d = form->OpenDialogKVQ, typed = c.typed] {
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(name);
      name->setText(QString::fromLatin1(typed));
      // The dialog's own "not found" box, shown instead of loading, is
      // closed with the dialog: the load fails, not hangs.
      QTimer::singleShot(0, d, [d] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          ADD_FAILURE() << "refused: " << box->text().toStdString();
          box->reject();
          d->reject();
        }
      });
      static_cast<QDialog*>(d)->accept();
    });
    form->LLoad->click();
    ASSERT_EQ(ElemCount(), 1u) << c.typed;
    EXPECT_EQ(ElemList[0]->item.Desc[0], c.loaded) << c.typed;
  }
}

TEST_F(TableFileCommands, TheCommandLineTableLoadsWithItsOtherLanguage) {
  Add(0x1000, "One");
  TableLanguages.LanguageName[0] = "russian";
  const std::string russian = tables() + "/game_russian.kvq";
  ASSERT_TRUE(SaveTableAs(russian));
  TableLanguages.LanguageName[0] = "english";
  ElemList.front()->item.Desc[0] = "Un";
  ASSERT_TRUE(SaveTableAs(tables() + "/game_english.kvq"));
  ElemList.clear();
  TTableInfo = TTableInfoRecord{};
  TableLanguages.Default();

  Settings.AutoMerge = 1;
  PendingTable = russian;
  ActivateMainWindow(form.get());
  EXPECT_TRUE(PendingTable.empty());
  ASSERT_EQ(ElemCount(), 1u);
  EXPECT_EQ(TableLanguages.LanguageNumber, 2);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "One");
  EXPECT_EQ(ElemList[0]->item.Desc[1], "Un");
}

TEST_F(TableFileCommands, AChangedTableIsOfferedAtExit) {
  struct Case {
    bool ask, changed, yes;
    std::size_t questions;
    bool saved;
  };
  const Case cases[] = {
      {false, true, true, 0, false},
      {true, false, true, 0, false},
      {true, true, false, 1, false},
      {true, true, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ask << c.changed << c.yes);
    ElemList.clear();
    Add(0x1000, "a");
    TTableInfo.WasChanged = c.changed;
    Settings.AskToSaveTheTable = c.ask ? 1 : 0;
    shell.asked.clear();
    shell.answer = c.yes;
    const std::string name = tables() + "/exit" + std::to_string(&c - cases);
    AnswerDialog(form->SaveDialogKVQ, name);
    form->AskToSaveTableAtExit();
    EXPECT_EQ(shell.asked.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(shell.asked[0], LanText(444) + "|" + LanText(445));
    }
    EXPECT_EQ(fs::exists(name + ".kvq"), c.saved);
    // Drop the dialog's pending answer when no dialog came.
    QTest::qWait(1);
  }
}

// The save dialog asks about the name that will be written: "mine" is saved
// as mine.kvq, so an existing mine.kvq is not overwritten unasked.
TEST_F(TableFileCommands, SavingUnderANameWithoutExtensionAsksBeforeOverwriting) {
  const std::string existing = tables() + "/mine.kvq";
  std::ofstream(existing) << "kept";
  Add(0x1000, "a");
  QFileDialog* dialog = form->SaveDialogKVQ;
  QString question;
  QTimer::singleShot(0, dialog, [&] {
    dialog->selectFile(QString::fromStdString(tables() + "/mine"));
    // Whatever asks comes up inside accept(): it is answered "no".
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        question = box->text();
        box->button(QMessageBox::No)->click();
      }
    });
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) dialog->reject();
  });
  EXPECT_FALSE(form->SaveTable());
  EXPECT_TRUE(question.contains("mine.kvq")) << question.toStdString();
  std::ifstream in(existing);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "kept");
}

// A load of a changed table asks first; a file that is no table leaves the
// table as it was; a merge marks the table changed.
TEST_F(TableFileCommands, LoadsAndMergesNeverDropTheTableUnasked) {
  Settings.AskToSaveTheTable = 1;  // the default; the window's fixture turns it off
  Add(0x1000, "saved");
  const std::string good = tables() + "/good.kvq";
  ASSERT_TRUE(SaveTableAs(good));
  const std::string junk = tables() + "/junk.kvq";
  std::ofstream(junk) << "no table";

  ElemList.clear();
  Add(0x2000, "mine");
  TTableInfo.WasChanged = true;
  AnswerWhenShown(form->OpenDialogKVQ, junk);
  shell.answer = false;
  form->LLoad->click();
  ASSERT_EQ(shell.asked.size(), 1u) << "a changed table is offered for saving before a load";
  ASSERT_EQ(ElemCount(), 1u) << "the file is no table: the table stays";
  EXPECT_EQ(ElemList[0]->item.Desc[0], "mine");
  EXPECT_TRUE(TTableInfo.WasChanged);

  // "Yes" saves it first (the save dialog names the file).
  shell.asked.clear();
  shell.answer = true;
  AnswerWhenShown(form->OpenDialogKVQ, good);
  AnswerWhenShown(form->SaveDialogKVQ, tables() + "/rescued");
  form->LLoad->click();
  EXPECT_EQ(shell.asked.size(), 1u);
  ASSERT_TRUE(fs::exists(tables() + "/rescued.kvq"));
  ASSERT_EQ(ElemCount(), 1u);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "saved");
  EXPECT_FALSE(TTableInfo.WasChanged);

  AnswerWhenShown(form->OpenDialogKVQ, good);
  form->Merge1->trigger();
  EXPECT_EQ(ElemCount(), 2u);
  EXPECT_TRUE(TTableInfo.WasChanged) << "the merged table is in no file yet";
}

// The exit and load questions through the real message window: Cancel, its
// Escape and its close box keep the program open with its table, and a load
// is not made; No goes on without saving.
TEST_F(TableFileCommands, CancelOfTheExitOrLoadQuestionKeepsTheProgramAndItsTable) {
  QtShellSide real;
  testsupport::ScopedShellSide realGuard(&real);
  Settings.AskToSaveTheTable = 1;
  Add(0x1000, "saved");
  const std::string good = tables() + "/good.kvq";
  ASSERT_TRUE(SaveTableAs(good));
  const std::string settings = (folder.path() / (ExeBaseName + ".cfg")).string();
  fs::remove(settings);

  enum class How { CloseBox, Escape, CancelButton, No };
  struct Case {
    How how;
    bool goesOn;
  };
  const Case cases[] = {{How::CloseBox, false}, {How::Escape, false}, {How::CancelButton, false}, {How::No, true}};
  for (const Case& c : cases) {
    for (const bool atExit : {false, true}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.how) << (atExit ? " exit" : " load"));
      if (atExit && c.goesOn) continue;  // "no" at exit ends the program: the last step below
      ElemList.clear();
      Add(0x2000, "mine");
      TTableInfo.WasChanged = true;
      std::string asked;
      auto* timer = new QTimer(form.get());
      timer->setInterval(10);
      QObject::connect(timer, &QTimer::timeout, [&asked, timer, how = c.how] {
        auto* box = qobject_cast<TForm6*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        asked = box->Label1->text().toStdString();
        if (how == How::CloseBox) box->close();
        else if (how == How::Escape) QTest::keyClick(box, Qt::Key_Escape);
        else if (how == How::CancelButton) QTest::mouseClick(box->cancel, Qt::LeftButton);
        else QTest::mouseClick(box->no, Qt::LeftButton);
      });
      timer->start();
      if (atExit) {
        EXPECT_FALSE(form->close()) << "the close went through";
        EXPECT_EQ(asked, LanText(445));
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(fs::exists(settings)) << "shut down although the user stayed";
      } else {
        AnswerWhenShown(form->OpenDialogKVQ, good);
        form->LLoad->click();
        EXPECT_EQ(asked, LanText(444) + "?");
      }
      ASSERT_EQ(ElemCount(), 1u);
      EXPECT_EQ(ElemList[0]->item.Desc[0], c.goesOn ? "saved" : "mine");
      EXPECT_EQ(TTableInfo.WasChanged, !c.goesOn);
    }
  }
  // And after all that, "no" at exit ends it without saving the table.
  ElemList.clear();
  Add(0x2000, "mine");
  TTableInfo.WasChanged = true;
  QTimer::singleShot(50, [] {
    if (auto* box = qobject_cast<TForm6*>(QApplication::activeModalWidget())) QTest::mouseClick(box->no, Qt::LeftButton);
  });
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(fs::exists(settings));
  form.reset();
}

// Without any settings file a changed table is offered for saving at exit.
TEST_F(TableFileCommands, ByDefaultAChangedTableIsOfferedAtExit) {
  SetDefaultOptions();
  EXPECT_EQ(Settings.AskToSaveTheTable, 1);
  Add(0x1000, "a");
  TTableInfo.WasChanged = true;
  shell.answer = false;
  form->AskToSaveTableAtExit();
  EXPECT_EQ(shell.asked.size(), 1u);
}

}  // namespace
