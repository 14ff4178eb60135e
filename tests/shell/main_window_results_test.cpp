// The main window's result grid: a step shows in Grid1 with the plugin's
// titles, the menu commands walk the steps, and the grid's keys change the
// row height, a column and the panel. With $KORVANTA_SHOT_DIR set, the window
// showing the step is saved there as results_grid.png.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "shell/take_back.h"
#include "sieve/saved_sets.h"
#include "sieve/step_view.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/results_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void putFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// Step `step` of n results in two modules, with types and module numbers.
void writeStep(const std::string& dir, std::uint16_t step, std::uint32_t n) {
  Bytes a, t = {0, 0}, num;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t addr = (i % 3 ? 0x7F3A12340000ull : 0x55D0AB000000ull) + 0x24 * i;
    for (unsigned k = 0; k < AddressRecordSize; ++k) a.push_back(static_cast<std::uint8_t>(addr >> (8 * k)));
    t.push_back(static_cast<std::uint8_t>(i % 4 == 0 ? 6 : 4));
    t.push_back(1);
    const std::uint32_t module = i % 3 ? 2 : 1;
    for (int k = 0; k < 4; ++k) num.push_back(static_cast<std::uint8_t>(module >> (8 * k)));
  }
  putFile(dir + ResultFileName('a', step), a);
  putFile(dir + ResultFileName('t', step), t);
  putFile(dir + ResultFileName('n', step), num);
  std::vector<StepModule> modules(2);
  modules[0].FileName = "/home/player/game/game.bin";
  modules[0].Addr = 0x55D0AB000000ull;
  modules[0].Size = 0x100000;
  modules[1].FileName = "/usr/lib/x86_64-linux-gnu/libengine.so";
  modules[1].Addr = 0x7F3A12340000ull;
  modules[1].Size = 0x200000;
  WriteModuleList(dir + ResultFileName('l', step), modules);
}

class MainWindowResults : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override { ResetHeadlessUi(); }
  void TearDown() override {
    InstallShellSide(nullptr);
    ResetHeadlessUi();
  }
  ProgramFolderEnv folder{"results"};
  testsupport::TempDir work{"results-work"};
};

TEST_F(MainWindowResults, StepsShowInGrid1) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ASSERT_TRUE(LoadPluginIntoForms());
  QTableView* grid = form->findChild<QTableView*>("Grid1");
  ASSERT_EQ(grid, form->Grid1);
  // Rows in the table font, titles in the face font (the fonts the options
  // keep) while it is switched on.
  ASSERT_TRUE(FontObjectsMade);
  const std::uint8_t usedFace = Settings.UseFaceFont;
  Settings.UseFaceFont = 1;
  form->ApplyResultsGridSettings();
  auto text = [](const QFont& f) { return f.toString().toStdString(); };
  EXPECT_EQ(text(grid->font()), text(TableFontObject.font));
  EXPECT_EQ(text(grid->horizontalHeader()->font()), text(FaceFontObject.font));
  const QFont savedTable = TableFontObject.font, savedFace = FaceFontObject.font;
  QFont table = savedTable, face = savedFace;
  table.setFamily(QStringLiteral("DejaVu Serif"));
  table.setPointSize(13);
  face.setPointSize(7);
  TableFontObject.font = table;
  FaceFontObject.font = face;
  form->ApplyResultsGridSettings();
  EXPECT_EQ(text(grid->font()), text(table));
  EXPECT_EQ(text(grid->horizontalHeader()->font()), text(face));
  TableFontObject.font = savedTable;
  FaceFontObject.font = savedFace;
  Settings.UseFaceFont = usedFace;
  form->ApplyResultsGridSettings();
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  // One run of rows: what Add takes is what is seen selected.
  EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ContiguousSelection);
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QString::fromStdString(LanText(121)));

  const std::string saved = Settings.WorkDir.str();
  Settings.WorkDir.set(work.dir());
  Settings.TargetObject = 0;
  Settings.ResultsShown = 1000;
  Target64Bit = true;
  writeStep(work.dir(), 1, 40);
  writeStep(work.dir(), 2, 25);
  StepCount = 2;
  ShowFilterPass(2);
  EXPECT_FALSE(grid->isColumnHidden(0));  // module-relative results
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QString::fromStdString(LanText(379)));
  EXPECT_EQ(grid->model()->rowCount(), 25);
  EXPECT_EQ(grid->model()->index(1, 0).data().toString(), "libengine.so");
  EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "7F3A12340024");
  EXPECT_EQ(form->StatusBar2Panel0->text(), QString::fromStdString(LanText(192) + " 2"));

  // The menu commands walk the steps.
  form->UndoFilter2->trigger();
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(grid->model()->rowCount(), 40);
  form->undoFilter1->trigger();
  EXPECT_EQ(form->StatusBar2Panel0->text(), QString::fromStdString(LanText(193)));
  form->RedoFilter2->trigger();
  EXPECT_EQ(StepCount, 2);

  if (const char* dir = std::getenv("KORVANTA_SHOT_DIR")) {
    form->resize(1000, 640);
    EXPECT_TRUE(testsupport::WaitFor([&] { return form->size() == QSize(1000, 640); }));
    testsupport::DeliverPosted();
    EXPECT_TRUE(form->grab().save(QString::fromUtf8(dir) + "/results_grid.png"));
  }

  // Keys of the grid.
  grid->setFocus();
  const int height = grid->verticalHeader()->defaultSectionSize();
  QTest::keyClick(grid, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), height + 1);
  EXPECT_EQ(Settings.ResultsRowHeight, height + 1);
  const int panel = form->Panel4Width();
  QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(form->Panel4Width(), panel + 1);
  grid->setCurrentIndex(grid->model()->index(0, 2));
  const int width = grid->columnWidth(2);
  QTest::keyClick(grid, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(grid->columnWidth(2), width - 1);

  // Saving takes the column widths back.
  form->TakeBackResultsGrid();
  EXPECT_EQ(Settings.ColumnWidths[2], width - 1);

  ShownStepRows().close();
  Settings.WorkDir.set(saved);
  form->close();
}

class ResultMessages : public ShellSide {
 public:
  std::vector<std::string> messages;
  void ShowMessage(const std::string& /*caption*/, const std::string& text, bool /*modal*/) override {
    messages.push_back(text);
  }
};

// The lines under the grid say what the grid holds: a refused set leaves the
// step shown and says so, and a memory snapshot is no count of addresses.
TEST_F(MainWindowResults, StatusLinesSayWhatTheStepIs) {
  auto form = ShownMainWindow();
  ASSERT_TRUE(form);
  ResultMessages shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  const std::string saved = Settings.WorkDir.str();
  Settings.WorkDir.set(work.dir());
  Settings.TargetObject = 0;
  Settings.ResultsShown = 1000;
  Target64Bit = true;
  writeStep(work.dir(), 1, 25);
  StepCount = 1;
  ShowFilterPass(1);
  ASSERT_EQ(form->Grid1->model()->rowCount(), 25);

  testsupport::TempDir sets{"results-sets"};
  putFile(sets.dir() + "broken.mem", Bytes(3, 0));
  form->LoadFilterSet(QString::fromStdString(sets.dir() + "broken.mem"));
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_NE(shell.messages[0].find("the current results stay"), std::string::npos);
  EXPECT_EQ(form->StatusBar2Panel0->text().toStdString(), kSetNotLoadedStatusText);
  EXPECT_NE(form->StatusBar2Panel0->text().toStdString(), LanText(195));
  EXPECT_EQ(StepCount, 1);
  EXPECT_EQ(form->Grid1->model()->rowCount(), 25);

  // Step 2 a memory snapshot: its bytes, an empty type file.
  ShownStepRows().close();
  putFile(work.dir() + ResultFileName('a', 2), Bytes(417792, 0));
  putFile(work.dir() + ResultFileName('t', 2), Bytes());
  StepCount = 2;
  ShowFilterPass(2);
  EXPECT_EQ(form->StatusBar1Panel0->text().toStdString(), LanText(30));
  EXPECT_EQ(form->StatusBar1Panel0->text().indexOf(QString::number(417792)), -1);
  // Back on step 1 the count of its addresses shows again.
  ShowFilterPass(1);
  EXPECT_NE(form->StatusBar1Panel0->text().indexOf(QString::number(25)), -1);

  ShownStepRows().close();
  StepCount = 0;
  LastWasDump = false;
  Settings.WorkDir.set(saved);
  form->close();
}

}  // namespace
