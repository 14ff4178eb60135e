// Files mode in the main window: the file box of the target file, its
// history and dialogs, the file information, and the switch between the
// process box and the file box.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <sys/stat.h>

#include <functional>

#include "core/active_form.h"
#include "core/file_target.h"
#include "scan/search_state.h"
#include "core/pass_gate.h"
#include "core/ports.h"
#include "core/process_list.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/services.h"
#include "scan/results_target.h"
#include "sieve/step_view.h"
#include "table/freeze.h"
#include "table/table_entries.h"
#include "shell/main_window.h"
#include "shell/main_window_picker.h"
#include "views/forms/drop_down_box.h"
#include "views/forms/history_box.h"
#include "shell/process_box.h"

std::uint8_t LastTargetObject = 255;

namespace {

// Enter and the leaving of the box's edit line. Leaving for a popup (the
// box's own list, a menu) or for another window is no leaving of the box.
class FileBoxKeys : public QObject {
 public:
  FileBoxKeys(QObject* parent, TForm1* form) : QObject(parent), m_form(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_form->SelectFileKeyDown(key);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
          reason != Qt::MenuBarFocusReason)
        m_form->SelectFileExit();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TForm1* m_form;
};

bool IsExistingFile(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool TableHasEntries() {
  TTableNames names;
  return TablePort().TableNames(names) && names.ElemCount > 0;
}

// The file box names the target: results of another target are put away
// (and the user told) as soon as another file or the file after a process
// is chosen, and put-away results of this file come back; freezing pauses
// or goes on likewise. A pick refused while a file is the target leaves that
// file the target: the box shows it again (as the program's own change, no
// edit of the user's).
void ChooseFileTarget(QComboBox* box) {
  SelectTargetFile();
  if (box->currentText().toStdString() != FileTargetPath) {
    const QSignalBlocker quiet(box);
    box->setEditText(QString::fromStdString(FileTargetPath));
  }
  ResultsFollowChosenTarget();
  FreezeFollowChosenTarget();
}

}  // namespace

void TForm1::CreateFileBox(QHBoxLayout* row) {
  LSelectFile = new QLabel(QStringLiteral("Select file"), centralWidget());
  LSelectFile->setObjectName("LSelectFile");
  auto* box = new TDropDownBox(centralWidget());
  SelectFile = box;
  SelectFile->setObjectName("SelectFile");
  SelectFile->setEditable(true);
  KeepTypedText(SelectFile);
  SelectFile->setMaxVisibleItems(10);
  // The history is the settings' list, filled on every drop-down; Enter
  // must not add to it.
  SelectFile->setInsertPolicy(QComboBox::NoInsert);
  BSelectFile = new QPushButton(QStringLiteral("..."), centralWidget());
  BSelectFile->setObjectName("BSelectFile");
  BSelectFile->setFixedWidth(BSelectFile->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
  LSelectFile->setBuddy(SelectFile);
  for (QWidget* w : {static_cast<QWidget*>(LSelectFile), static_cast<QWidget*>(SelectFile),
                     static_cast<QWidget*>(BSelectFile)})
    w->hide();
  row->insertWidget(0, LSelectFile);
  row->addWidget(SelectFile, 1);
  row->addWidget(BSelectFile);
  box->onDropDown = [this] { SelectFileDropDown(); };
  // The form sets the files-mode path whenever the box's text changes.
  connect(SelectFile, &QComboBox::editTextChanged, this, [this](const QString& text) {
    FileTargetPath = text.toStdString();
    m_fileChosenByKey = false;
  });
  // The box holds the focus for its edit line and hands it the events
  // without a filter's sight: both are watched.
  auto* keys = new FileBoxKeys(SelectFile, this);
  SelectFile->installEventFilter(keys);
  SelectFile->lineEdit()->installEventFilter(keys);
  connect(BSelectFile, &QPushButton::clicked, this, &TForm1::BSelectFileClick);
  CreateFileMenus();
}

void TForm1::CreateFileMenus() {
  struct Item {
    QAction** action;
    const char* name;
    const char* text;
    void (TForm1::*handler)();
  };
  auto add = [this](QMenu* menu, const Item& item) {
    QAction* action = menu->addAction(QString::fromLatin1(item.text));
    action->setObjectName(item.name);
    connect(action, &QAction::triggered, this, item.handler);
    *item.action = action;
  };

  // The popup menu of the file box.
  TePopupMenu5 = new QMenu(this);
  TePopupMenu5->setObjectName("TePopupMenu5");
  for (const Item& item : {Item{&SelectFile1, "SelectFile1", "Select file", &TForm1::SelectFile1_oldClick},
                           Item{&SelectDirectory1, "SelectDirectory1", "Select folder",
                                &TForm1::SelectDirectory1_oldClick},
                           Item{&FileInformation1, "FileInformation1", "File information",
                                &TForm1::FileInformation_oldClick}})
    add(TePopupMenu5, item);
  connect(TePopupMenu5, &QMenu::aboutToShow, this, &TForm1::TePopupMenu5Popup);
  SelectFile->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SelectFile->lineEdit(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TePopupMenu5->popup(SelectFile->lineEdit()->mapToGlobal(at)); });

  // The target kind.
  Object1 = menuBar()->addMenu(QStringLiteral("Object"));
  Object1->setObjectName("Object1");
  auto* kinds = new QActionGroup(this);
  kinds->setExclusive(true);
  for (const Item& item : {Item{&Process2, "Process2", "Process", &TForm1::Process2Click},
                           Item{&Files2, "Files2", "Files", &TForm1::Files2Click}}) {
    add(Object1, item);
    (*item.action)->setCheckable(true);
    kinds->addAction(*item.action);
  }
  Process2->setChecked(true);

  // The files menu, shown in files mode.
  Files1 = menuBar()->addMenu(QStringLiteral("Files"));
  Files1->setObjectName("Files1");
  for (const Item& item : {Item{&SelectFile2, "SelectFile2", "Select file", &TForm1::SelectFile2Click},
                           Item{&SelectDirectory2, "SelectDirectory2", "Select folder",
                                &TForm1::SelectDirectory2Click},
                           Item{&FileInformation2, "FileInformation2", "File information",
                                &TForm1::FileInformation2Click},
                           Item{&Refresh3, "Refresh3", "Refresh", &TForm1::Refresh3Click}})
    add(Files1, item);
  Files1->menuAction()->setVisible(false);
}

void TForm1::SetFileBoxText(const std::string& text) {
  SelectFile->setEditText(QString::fromStdString(text));
  FileTargetPath = text;
}

void TForm1::ShowLastFileTarget() { SetFileBoxText(Settings.FileHistory[0].str()); }

void TForm1::SelectFileKeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  // Set first and kept until the box is left or edited: the focus moves on
  // (at once, or once a refusal's message has closed and the window is
  // active again), and that leaving is no second choice of the same name.
  m_fileChosenByKey = true;
  ChooseFileTarget(SelectFile);
  if (Lsearch) Lsearch->setFocus(Qt::OtherFocusReason);
}

void TForm1::SelectFileExit() {
  if (m_fileChosenByKey) {
    m_fileChosenByKey = false;
    return;
  }
  ChooseFileTarget(SelectFile);
}

void TForm1::SelectFileDropDown() {
  // Emptying the list must not empty the text the user typed.
  const QString text = SelectFile->currentText();
  const QSignalBlocker quiet(SelectFile);
  SelectFile->clear();
  for (const auto& entry : Settings.FileHistory) {
    const std::string name = entry.str();
    if (!name.empty()) SelectFile->addItem(QString::fromStdString(name));
  }
  SelectFile->setCurrentIndex(-1);
  SelectFile->setEditText(text);
}

void TForm1::TePopupMenu5Popup() { ActiveFormId = 37; }

void TForm1::ChooseTargetFile(bool focusSearch) {
  // Asked before the dialog: its choice would be refused after it.
  if (RefusedWhilePassRuns()) return;
  // In a folder the dialog starts there; otherwise it offers the box's file.
  const QString start = QString::fromStdString(FileTargetPath);
  const std::string chosen = QFileDialog::getOpenFileName(this, QString(), start).toStdString();
  if (!IsExistingFile(chosen)) return;
  SetFileBoxText(chosen);
  ChooseFileTarget(SelectFile);
  if (focusSearch && Lsearch) Lsearch->setFocus(Qt::OtherFocusReason);
}

void TForm1::ChooseTargetFolder() {
  if (RefusedWhilePassRuns()) return;
  const QString chosen = QFileDialog::getExistingDirectory(this, QString(), QString::fromStdString(FileTargetPath));
  if (chosen.isEmpty()) return;
  SetFileBoxText(chosen.toStdString());
  // A folder is no target: the choice ends in its refusal.
  ChooseFileTarget(SelectFile);
  if (Lsearch) Lsearch->setFocus(Qt::OtherFocusReason);
}

void TForm1::BSelectFileClick() {
  if (Settings.TargetObject == 1) ChooseTargetFile(false);
}

void TForm1::SelectFile1_oldClick() {
  ActiveFormId = 1;
  ChooseTargetFile(true);
}

void TForm1::SelectFile2Click() { ChooseTargetFile(true); }

void TForm1::SelectDirectory1_oldClick() {
  ActiveFormId = 1;
  ChooseTargetFolder();
}

void TForm1::SelectDirectory2Click() { ChooseTargetFolder(); }

void TForm1::FileInformation_oldClick() {
  ActiveFormId = 1;
  ShowFileInformation();
}

void TForm1::FileInformation2Click() { ShowFileInformation(); }

void TForm1::Process2Click() {
  Settings.TargetObject = 0;
  ApplyTargetObject();
}

void TForm1::Files2Click() {
  Settings.TargetObject = 1;
  ApplyTargetObject();
}

void TForm1::Refresh3Click() {
  ActiveFormId = 1;
  BuildFileList();
}

void TForm1::ApplyTargetObject() {
  // The menu items and the options' OK set the kind first: under a running
  // pass the old kind stays, and is shown again below.
  if (Settings.TargetObject != LastTargetObject && LastTargetObject != 255 && RefusedWhilePassRuns())
    Settings.TargetObject = LastTargetObject;
  const bool files = Settings.TargetObject == 1;
  // The memory editor's items name what it edits (a plugin load renames them
  // too); they exist once the editor does.
  const QString editorCaption = QString::fromStdString(LanText(files ? 273 : 209));
  for (int i = 1; i <= 5; ++i)
    for (QAction* item : findChildren<QAction*>(QStringLiteral("MemEditor%1").arg(i))) item->setText(editorCaption);
  SelectProcess->setVisible(!files);
  LSelectProcess->setVisible(!files);
  if (QPushButton* picker = PickerButton(this)) picker->setVisible(!files);
  for (QWidget* w : {static_cast<QWidget*>(LSelectFile), static_cast<QWidget*>(SelectFile),
                     static_cast<QWidget*>(BSelectFile)})
    w->setVisible(files);
  if (Process1) Process1->menuAction()->setVisible(!files);
  Files1->menuAction()->setVisible(files);
  (files ? Files2 : Process2)->setChecked(true);
  // The value column holds the words of a missing file in files mode.
  if (m_tableView) m_tableView->FitValueColumn();
  if (Settings.TargetObject != LastTargetObject) {
    // What the status line said of the other kind's target is no longer so.
    bool chosen = false;
    if (files) {
      AutoRefresh = false;
      Timer1->stop();
      ChooseFileTarget(SelectFile);
      TablePort().RefreshTableValues();
      chosen = FileTargetReady;
    } else {
      // The values are refreshed by the timer while the table has entries;
      // an interval of 0 keeps it from firing.
      AutoRefresh = TableHasEntries();
      if (AutoRefresh && Settings.RefreshInterval > 0) Timer1->start();
      else Timer1->stop();
      const TProcessRows& box = ProcessBox();
      if (box.SelectedRow() >= 0 && !box.RowText(box.SelectedRow()).empty()) {
        // A process taken says so in the status line (ShowTargetChosen).
        StatusPanelText = 4;
        SelectTargetProcess(true, true, 0);
        TablePort().RefreshTableValues();
        chosen = StatusPanelText == 5;
      }
    }
    // Nothing chosen in the kind now in use: the status line names what is
    // missing, not the target of the other kind.
    if (!chosen) StatusBar2Panel0->setText(QString::fromStdString(NoTargetText()));
    // A chosen file shows its size there (kept by a change of language).
    if (!chosen || files) StatusPanelText = 4;
  }
  LastTargetObject = Settings.TargetObject;
}
