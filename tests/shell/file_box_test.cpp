// The file box of the real main window: switching to files mode shows it,
// Enter, leaving the box and a pick from its history choose the target file,
// and the file information shows the chosen file.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/file_md5.h"
#include "core/file_target.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "shell/main_window.h"
#include "shell/forms/message_form.h"
#include "shell/process_box.h"
#include "shell/qt_shell_side.h"
#include "table/table_cells.h"
#include "table/table_entries.h"
#include "table/table_testing.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/live_target.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/info_window.h"

namespace {

class FileBoxTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    ResetTargetState();
    FreeRegionList(ScanRegions);
    FileTargetPath.clear();
    FileTargetReady = false;
    LastTargetObject = 255;
  }
  void TearDown() override {
    InstallShellSide(nullptr);
    FreeRegionList(ScanRegions);
    FileTargetPath.clear();
    FileTargetReady = false;
    ResetTargetState();
    Settings.TargetObject = 0;
  }
  std::string file(const std::string& name, std::size_t size) {
    const std::string path = (folder.path() / "Data" / name).string();
    std::ofstream(path, std::ios::binary) << std::string(size, 'k');
    return path;
  }
  // Keys go where the keyboard sends them: to the widget with the focus.
  static void typeInto(QComboBox* box, const std::string& text) {
    box->setFocus(Qt::OtherFocusReason);
    box->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(text));
  }
  static void press(QComboBox* box, Qt::Key key) {
    // Once a list or window that had it gave the focus back.
    ASSERT_TRUE(testsupport::WaitFor([box] {
      const QWidget* f = QApplication::focusWidget();
      return f == box || f == box->lineEdit();
    })) << "the box does not have the focus";
    QTest::keyClick(QApplication::focusWidget(), key);
  }
  // The real main window, active, in files mode; null when it did not come up.
  static ShownWindow activeInFilesMode() {
    auto form = ShownMainWindow();
    if (!form) return nullptr;
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get(), testsupport::kGuiDeadlineMs)) return nullptr;
    form->Files2->trigger();
    return form;
  }
  std::vector<std::string> history() const {
    std::vector<std::string> out;
    for (const auto& e : Settings.FileHistory)
      if (!e.str().empty()) out.push_back(e.str());
    return out;
  }
  ProgramFolderEnv folder{"filebox"};
};

TEST_F(FileBoxTest, EnterLeavingAndTheHistoryChooseTheTargetFile) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), testsupport::kGuiDeadlineMs));
  QComboBox* box = form->SelectFile;
  ASSERT_TRUE(box && form->Files2 && form->Lsearch);
  EXPECT_FALSE(box->isVisible());

  form->Files2->trigger();
  EXPECT_EQ(Settings.TargetObject, 1);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(form->BSelectFile->isVisible());
  EXPECT_FALSE(form->SelectProcess->isVisible());
  EXPECT_FALSE(form->LSelectProcess->isVisible()) << "the process box's label goes with it";
  EXPECT_TRUE(form->Files1->menuAction()->isVisible());
  EXPECT_FALSE(form->Process1->menuAction()->isVisible());
  EXPECT_TRUE(form->Files2->isChecked());
  EXPECT_TRUE(Headless().messages.empty()) << "an empty box chooses nothing and says nothing";

  // Typed and Enter: the target, the history, the size, the focus on Search.
  const std::string a = file("a.sav", 1000), b = file("b.sav", 2000), c = file("c.sav", 3000);
  typeInto(box, a);
  EXPECT_EQ(FileTargetPath, a) << "the box's text is the files-mode path as it is typed";
  press(box, Qt::Key_Return);
  EXPECT_TRUE(FileTargetReady);
  EXPECT_EQ(RegionTotal, 1000u);
  EXPECT_EQ(history(), (std::vector<std::string>{a}));
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), LanText(294) + "1000");
  EXPECT_EQ(QApplication::focusWidget(), form->Lsearch);
  EXPECT_EQ(box->count(), 0) << "Enter must not add to the list: the history fills it";

  // Typed and left with Tab: chosen without the focus going to Search.
  typeInto(box, b);
  press(box, Qt::Key_Tab);
  EXPECT_EQ(RegionTotal, 2000u);
  EXPECT_EQ(history(), (std::vector<std::string>{b, a}));

  typeInto(box, c);
  press(box, Qt::Key_Return);
  EXPECT_EQ(history(), (std::vector<std::string>{c, b, a}));

  // Picked from the history and Enter.
  box->setFocus(Qt::OtherFocusReason);
  box->showPopup();
  ASSERT_TRUE(testsupport::WaitListOpen(box)) << "the history did not drop down";
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0).toStdString(), c);
  EXPECT_EQ(box->lineEdit()->text().toStdString(), c) << "dropping the list down keeps the text";
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(view->isVisible());
  const QRect rect = view->visualRect(view->model()->index(2, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_TRUE(testsupport::WaitFor([&] { return !view->isVisible(); })) << "the click left the list open";
  testsupport::DeliverPosted();
  EXPECT_EQ(box->currentText().toStdString(), a);
  EXPECT_EQ(FileTargetPath, a);
  press(box, Qt::Key_Return);
  EXPECT_EQ(RegionTotal, 1000u);
  EXPECT_EQ(history(), (std::vector<std::string>{a, c, b}));

  // The file information of the chosen file.
  form->FileInformation2->trigger();
  ASSERT_TRUE(Form17);
  EXPECT_TRUE(Form17->isVisible());
  EXPECT_EQ(Form17->windowTitle().toStdString(), LanText(290));
  const std::string memo = Form17->Memo1->toPlainText().toStdString();
  EXPECT_NE(memo.find(LanText(293) + "1"), std::string::npos) << memo;
  EXPECT_NE(memo.find(LanText(294) + "1000"), std::string::npos) << memo;
  EXPECT_NE(memo.find("\n" + a + "\n"), std::string::npos) << memo;
  EXPECT_NE(memo.find("MD5: " + FileMd5(a)), std::string::npos) << memo;
  Form17->hide();

  // Back to processes.
  form->Process2->trigger();
  EXPECT_EQ(Settings.TargetObject, 0);
  EXPECT_FALSE(box->isVisible());
  EXPECT_TRUE(form->SelectProcess->isVisible());
  EXPECT_TRUE(form->LSelectProcess->isVisible());
  EXPECT_FALSE(form->Files1->menuAction()->isVisible());
  EXPECT_TRUE(form->Process2->isChecked());
  form->close();
}

TEST_F(FileBoxTest, ANameThatIsNoFileIsToldAndChosenNot) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  form->Files2->trigger();
  const std::string missing = (folder.path() / "none.sav").string();
  const std::vector<std::string> before = history();
  form->SetFileBoxText(missing);
  form->SelectFileKeyDown(Qt::Key_Enter);
  EXPECT_FALSE(FileTargetReady);
  EXPECT_EQ(history(), before);
  ASSERT_TRUE(Form6 && Form6->isVisible()) << "the message window is not shown";
  EXPECT_FALSE(Form6->isModal());
  Form6->hide();
  form->close();
}

// A pick that names no file to search, made while a file is the target, is
// refused and changes nothing: the box shows that file again, it stays the
// target, and the table's entries go on reading it. Typed and Enter, typed
// and left, a folder typed or chosen in the folder dialog, and a history
// entry whose file is gone since.
TEST_F(FileBoxTest, ARefusedPickLeavesTheFileChosenBeforeInTheBoxAndItsEntriesReadingIt) {
  struct Quiet : QtShellSide {
    std::vector<std::string> texts;
    void ShowMessage(const std::string&, const std::string& text, bool) override { texts.push_back(text); }
  };
  auto form = activeInFilesMode();
  ASSERT_TRUE(form);
  QComboBox* box = form->SelectFile;
  const std::string chosen = (folder.path() / "Data" / "hero.sav").string();
  {
    std::string bytes(64, '\0');
    bytes[0] = static_cast<char>(0xD2);  // 1234
    bytes[1] = 0x04;
    std::ofstream(chosen, std::ios::binary) << bytes;
  }
  const std::string gone = file("gone.sav", 10), missing = (folder.path() / "none.sav").string();
  const std::string dir = (folder.path() / "Data").string();
  Quiet quiet;
  testsupport::ScopedShellSide quietGuard(&quiet);
  DeleteAllEntries();
  AddElem(false, 0, "", "", 4, false, 1, 4, false, false, "", "Gold", nullptr, false, 0, false, 0, false, "");
  // Chooses the folder in the folder dialog once it shows.
  const auto chooseFolderInDialog = [&] {
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
          chooser.stop();
          // The name typed into the dialog's own line, as a user types it.
          if (auto* line = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            line->setText(QString::fromStdString(dir));
          static_cast<QDialog*>(d)->accept();
        }
    });
    chooser.start(50);
    form->SelectDirectory2->trigger();
  };
  struct Case {
    const char* what;
    std::function<void()> pick;
    std::string named;  // the refusal names this
  } cases[] = {
      {"a missing file typed, Enter", [&] { typeInto(box, missing); press(box, Qt::Key_Return); }, missing},
      {"a folder typed, Enter", [&] { typeInto(box, dir); press(box, Qt::Key_Return); }, ""},
      {"a missing file typed, Tab", [&] { typeInto(box, missing); press(box, Qt::Key_Tab); }, missing},
      {"a folder chosen in the folder dialog", chooseFolderInDialog, ""},
      {"a history entry whose file is gone",
       [&] {
         Settings.FileHistory[1].set(gone);
         std::filesystem::remove(gone);
         box->setFocus(Qt::OtherFocusReason);
         box->showPopup();
         EXPECT_TRUE(testsupport::WaitListOpen(box)) << "the history did not drop down";
         QAbstractItemView* view = box->view();
         QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
         EXPECT_TRUE(testsupport::WaitFor([&] { return !view->isVisible(); })) << "the click left the list open";
         testsupport::DeliverPosted();
         press(box, Qt::Key_Return);
       },
       gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), testsupport::kGuiDeadlineMs));
    typeInto(box, chosen);
    press(box, Qt::Key_Return);
    ASSERT_TRUE(FileTargetReady);
    TablePort().RefreshTableValues();
    ASSERT_EQ(TableCell(3, 1), "1234");
    quiet.texts.clear();
    c.pick();
    EXPECT_TRUE(testsupport::WaitFor([&] { return !quiet.texts.empty(); })) << "the pick was not refused";
    testsupport::DeliverPosted();
    ASSERT_EQ(quiet.texts.size(), 1u) << "the pick was not refused once";
    if (!c.named.empty()) {
      EXPECT_NE(quiet.texts[0].find(c.named), std::string::npos) << quiet.texts[0];
    }
    EXPECT_EQ(box->currentText().toStdString(), chosen) << "the box does not show the file chosen before";
    EXPECT_EQ(FileTargetPath, chosen);
    EXPECT_TRUE(FileTargetReady);
    EXPECT_EQ(RegionTotal, 64u);
    EXPECT_EQ(history().front(), chosen);
    TablePort().RefreshTableValues();
    EXPECT_EQ(TableCell(3, 1), "1234") << "the entry lost its file";
  }
  testing_hooks::ResetTableState();
  form->close();
}

// The program's own messages, counted on their way to the message window.
class CountingShell : public QtShellSide {
 public:
  std::vector<std::string> texts;
  void ShowMessage(const std::string& caption, const std::string& text, bool modal) override {
    texts.push_back(text);
    QtShellSide::ShowMessage(caption, text, modal);
  }
};

TEST_F(FileBoxTest, ANamedPipeTypedIntoTheBoxIsRefusedOnceAndTheMessageCanBeClosed) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  form->Files2->trigger();  // may choose the last file of the history: not counted
  CountingShell shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  const std::string pipe = (folder.path() / "Data" / "pipe.sav").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The refusal waits for OK; OK is pressed in every window that shows.
  int shown = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (Form6 && Form6->isVisible()) {
      ++shown;
      QTest::mouseClick(Form6->OK, Qt::LeftButton);
    }
  });
  closer.start(50);
  typeInto(form->SelectFile, pipe);
  press(form->SelectFile, Qt::Key_Return);
  closer.stop();
  EXPECT_FALSE(FileTargetReady);
  ASSERT_EQ(shell.texts.size(), 1u) << "the name was chosen again when the message took the focus";
  EXPECT_NE(shell.texts[0].find(pipe), std::string::npos);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(Form6->isVisible());
  form->close();
}

// The table as the switch sees it: how often its values were read again.
class CountingTable : public TableSide {
 public:
  int refreshes = 0;
  void RefreshTableValues() override { ++refreshes; }
};

TEST_F(FileBoxTest, OnlyAChangeOfTheKindChoosesTheTargetAgain) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  CountingTable table;
  testsupport::ScopedTableSide tableGuard(&table);
  // The live target chosen in the process box, as the user leaves it.
  Settings.ShowProcesses = 0;
  RefreshProcessList();
  p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p) << "the live target is not listed";
  const int row = static_cast<int>(p->Item.N) - 1;
  ProcessBox().SelectRow(row);
  SetChosenProcessRow(row);

  form->Files2->trigger();
  const int afterFiles = table.refreshes;
  EXPECT_GE(afterFiles, 1);
  form->ApplyTargetObject();  // the same kind again, as a confirmed options dialog does
  EXPECT_EQ(table.refreshes, afterFiles);

  TargetHandle.Close();
  TargetPid = 0;
  form->Process2->trigger();
  EXPECT_EQ(TargetPid, static_cast<std::uint32_t>(target.Pid())) << "the chosen process is not the target again";
  EXPECT_TRUE(TargetHandle.IsOpen());
  EXPECT_GT(table.refreshes, afterFiles);
  const int afterProcess = table.refreshes;
  TargetHandle.Close();
  TargetPid = 0;
  form->ApplyTargetObject();
  EXPECT_EQ(TargetPid, 0u) << "the same kind again chose the process again";
  EXPECT_EQ(table.refreshes, afterProcess);
  form->close();
}

// The status line that says nothing is chosen names what is missing in the
// kind now in use: a process, or a file.
TEST_F(FileBoxTest, TheStatusLineNamesTheMissingFileOrProcess) {
  Settings.TargetObject = 0;
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  const QString noProcess = QString::fromStdString(LanText(12));
  ASSERT_EQ(form->StatusBar2Panel0->text(), noProcess);
  form->Files2->trigger();
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), "No file selected");
  form->Process2->trigger();
  EXPECT_EQ(form->StatusBar2Panel0->text(), noProcess);
  // A file chosen shows its size there instead.
  form->Files2->trigger();
  typeInto(form->SelectFile, file("status.bin", 1000));
  press(form->SelectFile, Qt::Key_Return);
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), LanText(294) + "1000");
  form->close();
}

// A process chosen, then files mode with no file: the status line says no
// file is chosen, not "Process selected"; back in process mode the chosen
// process is taken again and said.
TEST_F(FileBoxTest, TheStatusLineForgetsTheProcessInFilesMode) {
  testsupport::LiveTarget target;
  ASSERT_TRUE(target.Start()) << target.Error();
  Settings.TargetObject = 0;
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  Settings.ShowProcesses = 0;
  RefreshProcessList();
  p_AProcess p = FindOrAddProcess(static_cast<std::uint32_t>(target.Pid()), false);
  ASSERT_TRUE(p) << "the live target is not listed";
  const int row = static_cast<int>(p->Item.N) - 1;
  ProcessBox().SelectRow(row);
  SetChosenProcessRow(row);
  SelectTargetProcess(true, true, 0);
  const QString chosen = QString::fromStdString(LanText(13));
  ASSERT_EQ(form->StatusBar2Panel0->text(), chosen);
  form->Files2->trigger();
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), "No file selected");
  form->Process2->trigger();
  EXPECT_EQ(form->StatusBar2Panel0->text(), chosen);
  TargetHandle.Close();
  form->close();
}

// A path typed as the beginning of one in the history stays as typed: Enter
// chooses "hero1", not the listed "hero12.dat".
TEST_F(FileBoxTest, EnterTakesThePathAsTypedNotAHistoryEntry) {
  auto form = activeInFilesMode();
  ASSERT_TRUE(form);
  QComboBox* box = form->SelectFile;
  const std::string longer = file("hero12.dat", 1200), shorter = file("hero1", 100);
  typeInto(box, longer);
  press(box, Qt::Key_Return);
  ASSERT_EQ(RegionTotal, 1200u);
  // The history is in the list once it dropped down.
  box->setFocus(Qt::OtherFocusReason);
  box->showPopup();
  ASSERT_TRUE(testsupport::WaitListOpen(box)) << "the history did not drop down";
  box->hidePopup();
  ASSERT_NE(box->findText(QString::fromStdString(longer)), -1);

  typeInto(box, shorter);
  EXPECT_EQ(box->lineEdit()->text().toStdString(), shorter) << "completed from the history while typing";
  press(box, Qt::Key_Return);
  EXPECT_EQ(FileTargetPath, shorter);
  EXPECT_EQ(RegionTotal, 100u);
  ASSERT_GE(history().size(), 2u);
  EXPECT_EQ(history()[0], shorter);
  EXPECT_EQ(history()[1], longer);
  form->close();
}

}  // namespace
