#pragma once
// The search dialog: the user sets up a first or a further pass. Modeless;
// every activation from another window of the program refills it from the
// settings, unless the user is coming back from the type set selector. OK
// hands the controls to the search dispatcher.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <string>

#include "views/search_dispatch.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWindow;

// An up-down button pair beside a box.
class TSpinButtons : public QWidget {
  Q_OBJECT
 public:
  explicit TSpinButtons(QWidget* parent = nullptr);
  QToolButton* Up = nullptr;
  QToolButton* Down = nullptr;
 signals:
  void stepped(int step);
};

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  QLabel* Label1 = nullptr;
  QComboBox* SelMode = nullptr;
  QLabel* Value1 = nullptr;
  QComboBox* Sign = nullptr;
  QComboBox* Sign1 = nullptr;
  QComboBox* Sign2 = nullptr;
  QComboBox* Edit1 = nullptr;
  QComboBox* Edit2 = nullptr;
  TSpinButtons* SpinButton1 = nullptr;
  TSpinButtons* SpinButton2 = nullptr;
  QComboBox* EditPointer = nullptr;
  TSpinButtons* SpinPointer1 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QComboBox* SelChanged = nullptr;
  QComboBox* ComboBoxEmpty = nullptr;
  QLabel* LabelType = nullptr;
  QComboBox* SelType = nullptr;
  QPushButton* SetCustom = nullptr;
  QLabel* LAddressRange = nullptr;
  QComboBox* AddressRange = nullptr;
  QLabel* LFrom = nullptr;
  QLineEdit* Adr1 = nullptr;
  QLabel* Lto = nullptr;
  QLineEdit* Adr2 = nullptr;
  QLabel* LGameSystem = nullptr;
  QComboBox* GameSystem = nullptr;
  QLabel* LEmulator = nullptr;
  QComboBox* Emulator = nullptr;
  QLabel* LAddressType = nullptr;
  QComboBox* AddressType = nullptr;
  QLabel* LLevel1 = nullptr;
  QSpinBox* Level1 = nullptr;
  QLabel* LLevel2 = nullptr;
  QSpinBox* Level2 = nullptr;
  QLabel* LMaxOffset = nullptr;
  QLineEdit* MaxOffset = nullptr;
  TSpinButtons* MaxOffsetSpin = nullptr;
  QLabel* LFastPointerMode = nullptr;
  QCheckBox* EFastPointerMode = nullptr;
  QSpinBox* EFastPointerSize = nullptr;
  QLabel* LFastPointerSize = nullptr;
  QLabel* LAddressTypePointer = nullptr;
  QComboBox* AddressTypePointer = nullptr;
  QToolButton* MoreOptions = nullptr;
  QCheckBox* ModuleAddressing = nullptr;
  QCheckBox* StaticAddressOnly = nullptr;
  QGroupBox* ScanMemoryRegions = nullptr;
  QCheckBox* AreaDataWritable = nullptr;
  QCheckBox* AreaDataReadOnly = nullptr;
  QCheckBox* AreaCodeWritable = nullptr;
  QCheckBox* AreaCodeReadOnly = nullptr;
  QCheckBox* AreaShared = nullptr;
  QCheckBox* AreaSystem = nullptr;
  QCheckBox* AreaGuarded = nullptr;
  QCheckBox* AreaHidden = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Default = nullptr;

  // The search kind the list shows (0..11).
  int SelectedKind() const;
  // The controls as the user left them, for the dispatcher.
  TSearchDialogValues CollectSearchValues() const;

  void FillSearchDialog();
  void LayoutSearchDialog();
  // The address rows and the more-options panel, after every layout.
  void LayoutAddressRows();

  // Activation: ActiveFormId, and a refill unless the dialog is coming back
  // from one of its own popups or from the type set selector.
  void FormActivate(bool fromOwnWindow = false);

  void SelModeChange();
  void SelTypeChange();
  void SetCustomClick();
  void SelChangedChange();
  void AddressRangeChange();
  void GameSystemChange();
  void EmulatorChange();
  void EFastPointerModeClick();
  void MoreOptionsClick();
  void DefaultClick();
  void OKClick();
  void CancelClick();

  // The window the type selector's buttons show; set at creation.
  QPointer<QWidget> MainWindowForm;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void focusWindowChanged(QWindow* now);
  void loadSavedArea(int element);
  void fillEmulatorLists();
  void chooseEmulatorByDigest();
  void fillCompareList(int kind);
  void colorBox(QWidget* box);
  // Where the dialog opens: beside the structure window it works with when
  // that is open, else over the main window.
  void placeForShowing();
  void refreshSize();
  void takeEdit2Role(Edit2Role role);
  // An arrow's step of a number box; a step out of range is said and the
  // box keeps its text, selected.
  void stepBox(QWidget* box, const std::string& name, int step);

  QGridLayout* m_rows = nullptr;
  QWidget* m_morePanel = nullptr;
  bool m_fillGuard = false;
  bool m_leftProgram = false;
  // Set while the dialog is being shown: it is placed then, and not again
  // at each activation, so that it stays where the user moved it.
  bool m_showing = false;
  // What Edit2's text means, and the pointer the dialog offers.
  Edit2Role m_edit2Role = Edit2Role::None;
  std::string m_pointerText;
  // The last other window of the program that had the focus.
  QPointer<QWindow> m_lastOther;
};

// True when `previous`, the window that had the focus before `dialog`, is one
// of the dialog's own passing windows (a list's popup, a tooltip, a message
// window): coming back from it keeps the dialog's entries.
bool IsOwnPassingWindow(QWindow* previous, const QWidget* dialog);

extern TForm3* Form3;
