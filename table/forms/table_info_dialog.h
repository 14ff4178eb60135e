#pragma once
// The table properties window: the header, the game name and comment per
// description language, the languages, the group tree and visible group,
// the emulator map and the signatures. One window for the whole run, shown
// without blocking the main window; every activation fills it from the table
// unless NotUpdate is set. The logic is table/table_info_dialog_logic.h.
#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

#include "table/table_info_dialog_logic.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TSignaturePage;

// The mail link to a table's author: only the address and the subject, both
// percent-encoded, so texts of a table file cannot add parameters or further
// recipients. Empty when the address is not one plain address.
QUrl TableAuthorMailLink(const std::string& email, const std::string& subject);

class TForm11 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm11(QWidget* parent = nullptr);
  ~TForm11() override;

  // Set by the signature editor's OK so that coming back keeps the edited
  // signature grid; cleared by the Info commands.
  bool NotUpdate = false;

  // What the window needs of the main window, set by its owner.
  std::function<bool()> IsDeveloperMode;
  std::function<void()> TakeMainTreeOrder;
  std::function<void()> FillMainGroupTree;

  QTabWidget* Pages = nullptr;
  QWidget* MainPage = nullptr;
  QWidget* CommentPage = nullptr;
  QWidget* GroupsPage = nullptr;
  QWidget* EmulatorPage = nullptr;
  TSignaturePage* SignaturesPage = nullptr;
  // Main page.
  QLineEdit* GameName = nullptr;
  QLineEdit* eVersion = nullptr;
  QLineEdit* FileName = nullptr;
  QLineEdit* eMD5 = nullptr;
  QComboBox* ELanguage = nullptr;
  QMenu* LanguageMenu = nullptr;
  QAction* DeleteLan1 = nullptr;
  QComboBox* TargetObject = nullptr;
  QCheckBox* AutoApplyTheOffset = nullptr;
  QCheckBox* SaveTableInUnicode = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLineEdit* UserName = nullptr;
  QLineEdit* Email = nullptr;
  QLineEdit* Location = nullptr;
  QLineEdit* SDate = nullptr;
  QLineEdit* OS = nullptr;
  // Comment page.
  QPlainTextEdit* EComment = nullptr;
  // Groups page.
  QComboBox* EVisibleGroup = nullptr;
  QPushButton* VisibleGroupX = nullptr;
  QTreeWidget* Tree = nullptr;
  QMenu* TePopupMenu2 = nullptr;
  QAction* AddGroup1 = nullptr;
  QAction* RenameGroup1 = nullptr;
  QAction* DeleteGroup1 = nullptr;
  // Emulator page.
  QCheckBox* UseEmulator = nullptr;
  QComboBox* GameSystem = nullptr;
  QComboBox* Emulator = nullptr;
  QTableWidget* EmulGrid1 = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;

  // Shows the window and brings it to the front (the Info commands).
  void ShowTableInfoDialog();
  void FormActivate();
  void FillTableInfoDialog();
  void OKClick();
  void CancelClick();
  void DeleteLan1Click();
  void ELanguageDropDown();
  void EVisibleGroupDropDown();
  void VisibleGroupXClick();
  void AddDialogGroup();
  void EditDialogGroupName();
  void DeleteDialogGroup();
  void UseEmulatorClick();
  void UpdateEmulatorControls();
  void GameSystemDropDown();
  void GameSystemChange();
  void EmulatorDropDown();
  void EmulatorChange();
  void Edit1Click();

  // The tree as the logic sees it (and the index of the current node).
  TDialogGroupTree TreeNodes(int* current = nullptr) const;
  // The node's text changed in place (for tests and the editor).
  void TreeEdited(QTreeWidgetItem* item);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape works Cancel.
  void reject() override;

 private:
  class Host;
  void showData();
  void fitToTexts();
  void growForSystemText();
  void showTree(const TDialogGroupTree& tree, int selected);
  void showEmulatorLists();
  void showEmulatorMap();
  void collectData();
  void TreeChange();
  bool editing() const;

  TTableInfoDialogData m_data;
  std::unique_ptr<Host> m_host;
  // Set while OK or a language deletion runs: the questions they ask
  // activate the window again, which must not refill it half-way.
  bool m_busy = false;
  // A refused group name gives way to this one again.
  QString m_nameBeforeEdit;
  // The Info command filled the window just now: the activation it asked
  // for skips its own fill once.
  bool m_filledByShow = false;
  // The next activation within a short while does not fill the window.
  void skipNextActivationFill();
};

extern TForm11* Form11;
