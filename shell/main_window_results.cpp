// The main window's result grid, its popup menu, the result commands of the
// main menu, and putting results into the table.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "core/active_form.h"
#include "core/user_folders.h"
#include "core/services.h"
#include "core/settings.h"
#include "scan/result_files.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"
#include "shell/font_record.h"
#include "core/program_title.h"
#include "shell/main_window.h"
#include "shell/window_ports.h"
#include "sieve/saved_sets.h"
#include "scan/results_target.h"
#include "sieve/step_view.h"
#include "table/table_entries.h"
#include "views/forms/memory_editor.h"
#include "views/forms/results_model.h"

namespace {

// The grid's keys, as virtual-key codes for the key map.
std::uint16_t virtualKey(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (qtKey - Qt::Key_A));
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    default: return 0;
  }
}

class GridKeys : public QObject {
 public:
  explicit GridKeys(TForm1* form) : QObject(form), m_form(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const std::uint16_t vk = virtualKey(key->key());
    if (vk == 0) return false;
    return m_form->Grid1KeyDown(vk, key->modifiers() & Qt::ControlModifier, key->modifiers() & Qt::AltModifier);
  }

 private:
  TForm1* m_form;
};

QAction* menuItem(QMenu* menu, const char* name, const char* caption) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  return a;
}

// Where the user keeps saved sets: "Data" in the program folder or in the
// user's own data folder (run as root for a user who asked for root, that
// user's); the home folder when neither can be used.
QString setsFolder() {
  const std::string folder = DialogFolder("Data");
  return folder.empty() ? QDir::homePath() : QString::fromStdString(folder);
}

}  // namespace

void TForm1::CreateResultsGrid() {
  auto* layout = new QVBoxLayout(Panel4);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid1 = new QTableView(Panel4);
  Grid1->setObjectName("Grid1");
  QFont courier(QStringLiteral("Courier"));
  courier.setStyleHint(QFont::TypeWriter);
  courier.setFixedPitch(true);
  Grid1->setFont(courier);
  layout->addWidget(Grid1);
  // The commands that put results into the table, right of which it sits.
  auto* adds = new QHBoxLayout;
  adds->setContentsMargins(0, 0, 0, 0);
  Ladd = new QPushButton(QStringLiteral(">"), Panel4);
  Ladd->setObjectName("Ladd");
  LaddAll = new QPushButton(QStringLiteral(">>"), Panel4);
  LaddAll->setObjectName("LaddAll");
  adds->addStretch(1);
  adds->addWidget(Ladd);
  adds->addWidget(LaddAll);
  layout->addLayout(adds);
  connect(Ladd, &QPushButton::clicked, this, &TForm1::Add_oldClick);
  connect(LaddAll, &QPushButton::clicked, this, &TForm1::addall_oldClick);
  connect(Grid1, &QAbstractItemView::doubleClicked, this, &TForm1::Grid1DblClick);
  ResultsGrid1 = new QtResultsGrid(
      Grid1, [this] { return Panel4Width(); },
      [this](int width) {
        // A wider result list (module names, chains) takes its room from
        // the table beside it, within the window (SetPanel4Width): the
        // window keeps the size and place the user gave it.
        SetPanel4Width(width);
      });
  for (int col = 0; col < 3; ++col)
    ResultsGrid1->model()->setHeaderData(col, Qt::Horizontal, QString::fromUtf8(col == 0   ? "File name"
                                                                                 : col == 1 ? "Address"
                                                                                            : "Type"));
  Grid1->installEventFilter(new GridKeys(this));
  WireResultsGrid(ResultsGrid1);

  // The grid's popup menu.
  TePopupMenu3 = new QMenu(this);
  TePopupMenu3->setObjectName("TePopupMenu3");
  Add1 = menuItem(TePopupMenu3, "Add1", "Add");
  addall1 = menuItem(TePopupMenu3, "addall1", "Add all");
  TePopupMenu3->addSeparator();
  connect(Add1, &QAction::triggered, this, &TForm1::Add_oldClick);
  connect(addall1, &QAction::triggered, this, &TForm1::addall_oldClick);
  undoFilter1 = menuItem(TePopupMenu3, "undoFilter1", "Undo filter");
  redoFilter1 = menuItem(TePopupMenu3, "redoFilter1", "Redo filter");
  TePopupMenu3->addSeparator();
  saveFilter1 = menuItem(TePopupMenu3, "saveFilter1", "Save results");
  loadFilter1 = menuItem(TePopupMenu3, "loadFilter1", "Load results");
  connect(undoFilter1, &QAction::triggered, this, &TForm1::undo_oldClick);
  connect(redoFilter1, &QAction::triggered, this, &TForm1::redo_oldClick);
  connect(saveFilter1, &QAction::triggered, this, &TForm1::save_oldClick);
  connect(loadFilter1, &QAction::triggered, this, &TForm1::load_oldClick);
  Grid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Grid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TePopupMenu3->popup(Grid1->viewport()->mapToGlobal(at)); });

  // The main menu's "Search" and "Result" menus.
  Search1 = menuBar()->addMenu(QStringLiteral("Search"));
  Search1->setObjectName("Search1");
  Search2 = menuItem(Search1, "Search2", "Search");
  Filter1 = menuItem(Search1, "Filter1", "Filter");
  connect(Search2, &QAction::triggered, this, &TForm1::Search2Click);
  connect(Filter1, &QAction::triggered, this, &TForm1::Filter1Click);
  Result1 = menuBar()->addMenu(QStringLiteral("Results"));
  Result1->setObjectName("Result1");
  Add2 = menuItem(Result1, "Add2", "Add");
  AddAll2 = menuItem(Result1, "AddAll2", "Add all");
  Result1->addSeparator();
  connect(Add2, &QAction::triggered, this, &TForm1::Add2Click);
  connect(AddAll2, &QAction::triggered, this, &TForm1::AddAll2Click);
  UndoFilter2 = menuItem(Result1, "UndoFilter2", "Undo filter");
  RedoFilter2 = menuItem(Result1, "RedoFilter2", "Redo filter");
  Result1->addSeparator();
  SaveFilter2 = menuItem(Result1, "SaveFilter2", "Save results");
  LoadFilter2 = menuItem(Result1, "LoadFilter2", "Load results");
  connect(UndoFilter2, &QAction::triggered, this, &TForm1::UndoFilter2Click);
  connect(RedoFilter2, &QAction::triggered, this, &TForm1::RedoFilter2Click);
  connect(SaveFilter2, &QAction::triggered, this, &TForm1::SaveFilter2Click);
  connect(LoadFilter2, &QAction::triggered, this, &TForm1::LoadFilter2Click);
}

bool TForm1::Grid1KeyDown(std::uint16_t key, bool ctrl, bool alt) {
  const GridKeyCommand command = Grid1KeyCommand(key, ctrl, alt);
  switch (command) {
    case GridKeyCommand::PanelNarrower:
      SetPanel4Width(Panel4Width() - 1);
      return true;
    case GridKeyCommand::PanelWider:
      SetPanel4Width(Panel4Width() + 1);
      return true;
    case GridKeyCommand::RowHigher:
    case GridKeyCommand::RowLower: {
      QHeaderView* rows = Grid1->verticalHeader();
      const int height = GridRowHeightAfter(command, rows->defaultSectionSize());
      rows->setDefaultSectionSize(height);
      Settings.ResultsRowHeight = height;
      return true;
    }
    case GridKeyCommand::ColumnNarrower:
    case GridKeyCommand::ColumnWider: {
      const int col = Grid1->currentIndex().isValid() ? Grid1->currentIndex().column() : 1;
      Grid1->setColumnWidth(col, GridColumnWidthAfter(command, Grid1->columnWidth(col)));
      return true;
    }
    case GridKeyCommand::AddResults:
      AddSelectedResults();
      return true;
    case GridKeyCommand::OpenEditorAtResult:
      OpenEditorAtResult();
      return true;
    default:
      // The pointer commands belong to the table's address commands;
      // without them the key goes on to the grid.
      return false;
  }
}

void TForm1::RetranslateResultsGrid() {
  // Rows are formatted when drawn: drawing them again shows the new names.
  if (FoundCount == 0 || !ResultsGrid1) return;
  ResultsGrid1->model()->refresh();
}

void TForm1::ApplyResultsGridSettings() {
  if (!ResultsGrid1) return;
  // Rows in the table font's colour on the table colour, a selected row the
  // other way round; the titles on the main colour.
  QPalette palette = Grid1->palette();
  const QColor text = ColorFromStored(TableFontInUse().color, palette);
  const QColor back = ColorFromStored(Settings.TableColor, palette);
  palette.setColor(QPalette::Base, back);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Highlight, text);
  palette.setColor(QPalette::HighlightedText, back);
  Grid1->setPalette(palette);
  QPalette titles = Grid1->horizontalHeader()->palette();
  titles.setColor(QPalette::Button, ColorFromStored(Settings.MainColor, titles));
  titles.setColor(QPalette::Window, ColorFromStored(Settings.MainColor, titles));
  Grid1->horizontalHeader()->setPalette(titles);
  // Rows in the table font, the title row in the face font.
  // Every attribute set, so that the title row never takes one from the
  // rows' font.
  if (FontObjectsMade) {
    QFont table, face;
    table.fromString(TableFontInUse().font.toString());
    face.fromString(FaceFontInUse().font.toString());
    Grid1->setFont(table);
    Grid1->horizontalHeader()->setFont(face);
  }
  // Rows follow the font's height; the widths fit the fonts just set.
  ResultsGrid1->setDefaultRowHeight(Settings.ResultsRowHeight);
  // A hidden column (the file or module name of a plain process search)
  // stays hidden: the step shown decides it.
  for (int col = 0; col < 3; ++col)
    if (!Grid1->isColumnHidden(col)) ResultsGrid1->setColumnWidth(col, Settings.ColumnWidths[col]);
}

void TForm1::TakeBackResultsGrid() {
  if (!ResultsGrid1) return;
  for (int col = 0; col < 3; ++col) {
    const int width = ResultsGrid1->columnWidth(col);
    if (col > 0 || width != -1) Settings.ColumnWidths[col] = width;
  }
}

void TForm1::SaveFilterFiles() {
  if (!ResultsFollowTarget()) return;
  SetResultFileNames(StepCount, StepCount);
  if (!QFileInfo::exists(QString::fromStdString(WorkPath(CurrentStepFiles.Adr)))) return;
  const QString proposed = setsFolder() + "/s" + QString::number(StepCount);
  const QString chosen = QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("Korvanta File (*.mem)"),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return;
  // A failed copy is not reported: the old set, if any, stays whole.
  SaveResultSet(SavedSetBaseName(chosen.toStdString()), StepCount);
}

void TForm1::LoadFilterFiles() {
  const QString chosen = QFileDialog::getOpenFileName(this, QString(), setsFolder(), QStringLiteral("Korvanta File (*.mem)"));
  if (chosen.isEmpty() || !QFileInfo::exists(chosen)) return;
  LoadFilterSet(chosen);
}

void TForm1::LoadFilterSet(const QString& chosen) {
  const std::string base = SavedSetBaseName(chosen.toStdString());
  const SetRefusal refusal = LoadResultSet(base);
  if (refusal == SetRefusal::None) {
    ShowFilterPass(StepCount);
  } else {
    // The step shown is still there: the line says what the message says.
    CurrentScanUi().setStatusText(kSetNotLoadedStatusText);
    ShowMessageForm(ProgramTitle(), SetRefusalText(chosen.toStdString(), base, refusal), false);
  }
}

void TForm1::AddSelectedResults() {
  std::uint32_t top = 0, bottom = 0;
  if (!ResultsGrid1 || !ResultsGrid1->selectedRows(top, bottom)) return;
  AddResultsToTable(ResultGridRows(top, bottom));
}

void TForm1::Add_oldClick() {
  ActiveFormId = 1;
  AddSelectedResults();
}
void TForm1::addall_oldClick() {
  ActiveFormId = 1;
  AddAllResults();
}
void TForm1::Add2Click() { AddSelectedResults(); }
void TForm1::AddAll2Click() { AddAllResults(); }
void TForm1::Grid1DblClick() { AddSelectedResults(); }

void TForm1::undo_oldClick() {
  ActiveFormId = 1;
  UndoFilterPass();
}
void TForm1::redo_oldClick() {
  ActiveFormId = 1;
  RedoFilterPass();
}
void TForm1::save_oldClick() {
  ActiveFormId = 1;
  SaveFilterFiles();
}
void TForm1::load_oldClick() {
  ActiveFormId = 1;
  LoadFilterFiles();
}
void TForm1::UndoFilter2Click() { UndoFilterPass(); }
void TForm1::RedoFilter2Click() { RedoFilterPass(); }
void TForm1::SaveFilter2Click() { SaveFilterFiles(); }
void TForm1::LoadFilter2Click() { LoadFilterFiles(); }
void TForm1::Search2Click() { LSearchClick(); }
void TForm1::Filter1Click() { LFilterClick(); }
