// The main window's table file commands: save, load and merge, with their
// file dialogs, the table named on the command line and the question to save
// a changed table at exit.
#include <sys/stat.h>

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "core/active_form.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "views/forms/window_place.h"

namespace {

// The save dialog settles the name that will be written before it checks
// for an existing file, so the overwrite question names that file ("mine"
// is saved as "mine.kvq", and it is mine.kvq that must not be overwritten
// unasked).
class TableSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() != 1 || QFileInfo(files.first()).isDir()) return QFileDialog::accept();
    const QString written = QString::fromStdString(AdjustTableFileName(files.first().toStdString()));
    if (written == files.first()) return QFileDialog::accept();
    // The dialog's own question would be about the typed name: it is asked
    // here, in the dialog's words, about the file that will be written.
    const QFileInfo info(written);
    if (info.exists() &&
        QMessageBox::warning(this, windowTitle(),
                             QCoreApplication::translate("QFileDialog",
                                                         "%1 already exists.\nDo you want to replace it?")
                                 .arg(info.fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return;
    QDialog::accept();
  }
};

// The load dialog finds a table by the name it was saved under: "road",
// saved as road.kvq, loads road.kvq when nothing is named "road" itself
// (ChooseTableFile takes that name); the dialog's own check would say the
// typed name is not found.
class TableOpenDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && TableFileToLoad(files.first().toStdString()) != files.first().toStdString())
      return QDialog::accept();
    QFileDialog::accept();
  }
};

QFileDialog* makeTableDialog(QWidget* parent, const char* name, bool save) {
  QFileDialog* d = save ? static_cast<QFileDialog*>(new TableSaveDialog(parent)) : new TableOpenDialog(parent);
  d->setObjectName(name);
  // Kept and shown again at each load and save: where it was left.
  KeepPlaceOnScreen(d);
  // The program's own dialog: the same on every desktop, and drivable offscreen.
  d->setOption(QFileDialog::DontUseNativeDialog, true);
  d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList filters{QStringLiteral("Korvanta Table (*.kvq *.kvw)")};
  if (!save) filters << QStringLiteral("GameHack Table (*.gh)");
  d->setNameFilters(filters);
  return d;
}

bool isFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void TForm1::CreateTableFileCommands(QHBoxLayout* commands) {
  LLoad = new QPushButton(QStringLiteral("Load"), centralWidget());
  LLoad->setObjectName("LLoad");
  LSave = new QPushButton(QStringLiteral("Save"), centralWidget());
  LSave->setObjectName("LSave");
  commands->addWidget(LLoad);
  commands->addWidget(LSave);
  connect(LLoad, &QPushButton::clicked, this, &TForm1::LLoadClick);
  connect(LSave, &QPushButton::clicked, this, &TForm1::LSaveClick);

  // The load button's own menu (right button): load, merge, merge a language.
  TePopupMenu4 = new QMenu(this);
  TePopupMenu4->setObjectName("TePopupMenu4");
  Load6 = TePopupMenu4->addAction(QStringLiteral("Load"));
  Load6->setObjectName("Load6");
  Merge6 = TePopupMenu4->addAction(QStringLiteral("Merge"));
  Merge6->setObjectName("Merge6");
  // Shown in developer mode only (start-up decides).
  MergeLan = TePopupMenu4->addAction(QStringLiteral("Merge language"));
  MergeLan->setObjectName("MergeLan");
  MergeLan->setVisible(false);
  connect(Load6, &QAction::triggered, this, &TForm1::Load1_oldClick);
  connect(Merge6, &QAction::triggered, this, &TForm1::Merge_oldClick);
  connect(MergeLan, &QAction::triggered, this, &TForm1::MergeLanClick);
  connect(TePopupMenu4, &QMenu::aboutToShow, this, &TForm1::TePopupMenu4Popup);
  LLoad->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(LLoad, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TePopupMenu4->popup(LLoad->mapToGlobal(at)); });

  // The main menu's Table menu; the other table commands join it.
  Table1 = findChild<QMenu*>("Table1");
  if (!Table1) {
    Table1 = menuBar()->addMenu(QStringLiteral("Table"));
    Table1->setObjectName("Table1");
  }
  Load1 = Table1->addAction(QStringLiteral("Load"));
  Load1->setObjectName("Load1");
  Merge1 = Table1->addAction(QStringLiteral("Merge"));
  Merge1->setObjectName("Merge1");
  Save1 = Table1->addAction(QStringLiteral("Save"));
  Save1->setObjectName("Save1");
  connect(Load1, &QAction::triggered, this, &TForm1::Load1Click);
  connect(Merge1, &QAction::triggered, this, &TForm1::Merge1Click);
  connect(Save1, &QAction::triggered, this, &TForm1::Save1Click);

  OpenDialogKVQ = makeTableDialog(this, "OpenDialogKVQ", false);
  SaveDialogKVQ = makeTableDialog(this, "SaveDialogKVQ", true);
}

void TForm1::SetTableDialogFolder(const std::string& folder) {
  const QString dir = QString::fromStdString(folder);
  OpenDialogKVQ->setDirectory(dir);
  SaveDialogKVQ->setDirectory(dir);
}

std::string TForm1::ChooseTableFile() {
  if (OpenDialogKVQ->exec() != QDialog::Accepted) return {};
  const QStringList files = OpenDialogKVQ->selectedFiles();
  return files.isEmpty() ? std::string() : TableFileToLoad(files.first().toStdString());
}

bool TForm1::SaveTable() {
  if (ElemCount() == 0) return true;
  const QString proposed = QString::fromStdString(ProposedTableFileName());
  SaveDialogKVQ->selectFile(proposed);
  QStringList history = SaveDialogKVQ->history();
  if (!history.contains(proposed)) history << proposed;
  SaveDialogKVQ->setHistory(history);
  if (SaveDialogKVQ->exec() != QDialog::Accepted) return false;
  const QStringList files = SaveDialogKVQ->selectedFiles();
  return !files.isEmpty() && SaveTableAs(files.first().toStdString());
}

void TForm1::LoadTableCommand() {
  const std::string path = ChooseTableFile();
  if (!isFile(path)) return;
  // A changed table is offered for saving before another replaces it.
  if (!MayReplaceTable([this] { return SaveTable(); })) return;
  LoadTableFile(path, false, false);
}

void TForm1::MergeTableCommand() {
  const std::string path = ChooseTableFile();
  if (isFile(path)) LoadTableFile(path, true, false);
}

void TForm1::LSaveClick() { SaveTable(); }
void TForm1::Save1Click() { SaveTable(); }
void TForm1::LLoadClick() { LoadTableCommand(); }
void TForm1::Load1Click() { LoadTableCommand(); }
void TForm1::Merge1Click() { MergeTableCommand(); }
void TForm1::TePopupMenu4Popup() { ActiveFormId = 36; }

void TForm1::Load1_oldClick() {
  ActiveFormId = 1;
  LoadTableCommand();
}

void TForm1::Merge_oldClick() {
  ActiveFormId = 1;
  MergeTableCommand();
}

void TForm1::MergeLanClick() {
  ActiveFormId = 1;
  const std::string path = ChooseTableFile();
  if (isFile(path)) LoadTableFile(path, false, true);
}

void TForm1::LoadPendingTableFile(const std::string& path) {
  LoadTableFile(path, false, false);
  if (Settings.AutoMerge == 0) return;
  // The same table in the other language, when its name says which.
  const std::string other = MergeLanguageName(path);
  if (!other.empty()) LoadTableFile(other, false, true);
}

bool TForm1::AskToSaveTableAtExit() {
  if (Settings.AskToSaveTheTable == 0 || !TTableInfo.WasChanged || ElemCount() == 0) return true;
  // A save that failed or was cancelled asks again, so the table is not lost unasked.
  for (;;) {
    switch (AskQuestionOrCancel(LanText(444), LanText(445))) {
      case TAnswer::Yes:
        if (SaveTable()) return true;
        break;
      case TAnswer::No:
        return true;
      case TAnswer::Cancel:
        return false;
    }
  }
}
