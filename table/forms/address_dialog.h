#pragma once
// The address dialog: the editor of one table entry, of the marked entries
// at once, or of copies of them. Its state and every rule live in
// table/address_dialog_logic.h; the form shows that state, reads its boxes
// back before each handler, and places its rows.
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;
class TSpinButtons;

class TForm8 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm8(QWidget* parent = nullptr);
  ~TForm8() override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* GeneralPage = nullptr;
  QWidget* HotkeysPage = nullptr;

  QLabel* LDescription = nullptr;
  QLineEdit* EDesc = nullptr;
  QLabel* LGroup = nullptr;
  QComboBox* EGroup = nullptr;
  QLabel* LValue = nullptr;
  QLineEdit* EValue = nullptr;
  TSpinButtons* SpinValue = nullptr;

  // Address rows 1..7 at [0..6]; row 7 has only its label and box, row 1
  // its own extras.
  std::array<QLabel*, 7> LAddress{};
  std::array<QToolButton*, 6> BtnAddress{};
  std::array<QLineEdit*, 7> EAddress{};
  std::array<QLabel*, 6> Lplus{};
  std::array<QLineEdit*, 6> EOffset{};
  std::array<TSpinButtons*, 6> SpinOffset{};
  TSpinButtons* SpinAddress = nullptr;
  QToolButton* BtnOffset = nullptr;
  QLabel* LModule = nullptr;
  QLineEdit* eModule = nullptr;

  QLabel* LType = nullptr;
  QComboBox* Etype = nullptr;
  QLabel* LReverse = nullptr;
  QCheckBox* EReverse = nullptr;
  QLabel* LEncoding = nullptr;
  QComboBox* EEncoding = nullptr;
  QLabel* LSize = nullptr;
  QSpinBox* Esize = nullptr;
  QLabel* LFreeze = nullptr;
  QCheckBox* EFreeze = nullptr;
  QComboBox* FreezeType = nullptr;
  QLabel* LMinimum = nullptr;
  QLineEdit* Minimum = nullptr;
  TSpinButtons* SpinMin = nullptr;
  QLabel* LMaximum = nullptr;
  QLineEdit* Maximum = nullptr;
  TSpinButtons* SpinMax = nullptr;

  // Hot-key page: the panels in the order of DialogHotKeys.
  QLabel* LFreezeKey = nullptr;
  QLabel* LUnFreezeKey = nullptr;
  QLabel* LSetValue = nullptr;
  QLabel* LSetValue2 = nullptr;
  QLabel* LAddToValue = nullptr;
  QLabel* LAddToValue2 = nullptr;
  std::array<QLabel*, 6> KeyPanels{};  // FreezeKey, UnFreezeKey, SetValueKey1/2, AddValueKey1/2
  QLineEdit* SetValue = nullptr;
  QLineEdit* SetValue2 = nullptr;
  QLineEdit* AddToValue = nullptr;
  QLineEdit* AddToValue2 = nullptr;
  TSpinButtons* SpinSetValue = nullptr;
  TSpinButtons* SpinSetValue2 = nullptr;
  TSpinButtons* SpinAddToValue = nullptr;
  TSpinButtons* SpinAddToValue2 = nullptr;

  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;
  QToolButton* smode1 = nullptr;  // shown while pinned
  QToolButton* smode2 = nullptr;  // "Fix window"

  QMenu* FirstPopupMenu = nullptr;
  QAction* FirstPopupAddress = nullptr;
  QAction* FirstPopupAddressInModule = nullptr;
  QAction* FirstPopupAddressInBlock = nullptr;
  QAction* FirstPopupPointer = nullptr;
  QMenu* NextPopupMenu = nullptr;
  QAction* NextPopupAddress = nullptr;
  QAction* NextPopupPointer = nullptr;

  // Set by the main window: the table grid takes the focus back, and the
  // main window comes to the front.
  std::function<void()> ReturnFocus;
  std::function<void()> BringMainToFront;

  // A grid row (>= 1) or the marked entries (-1); AddressDialogCopies is set before.
  void OpenAddressDialog(int row);
  void UnfixAddressDialog();
  // The pinned dialog's apply before the grid refills it; false when a box
  // does not parse (reported, nothing applied).
  bool ApplyToEntries();
  void OkClick();
  void CancelClick();
  void smode1Click();
  void smode2Click();

  // The boxes into the dialog state, and the state into the boxes.
  void TakeState();
  void ShowState();
  // A click on a hot-key panel (0..5, DialogHotKeys order) captures its key.
  void KeyPanelClick(std::size_t k);
  // The group box's list: every group's shown name, sorted; the typed text stays.
  void FillGroupList();
  // Rows, the type and freeze lines and the form's height.
  void Layout();
  // Reads the boxes, previews, shows the result.
  void Preview();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Esc: as Cancel, which also unpins.
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildGeneralPage();
  void buildHotkeysPage();
  void connectHandlers();
  void kindMenuItem(const std::function<void()>& click);
  void offsetEdited(int row);
  // The box the last refusal named (AddressDialogRefusedBox) takes the
  // focus, its whole text selected, its page shown.
  void focusRefusedBox();
  // The value type the value boxes hold (1..9), 0 for another or none.
  std::uint8_t valueTypeId() const;
  // An arrow's step of a box (of text when given, else the box's own),
  // exact and within typeId's range (StepBoxText): false, with the refusal
  // said and the box's text selected, when it would leave it.
  bool stepBox(QLineEdit* box, const std::string& name, std::uint8_t typeId, int step,
               const std::string* text = nullptr);
  // The user typed into, pasted into, cleared or stepped the value box or a
  // limit box: the logic writes it, though its text comes back to what the
  // dialog put there.
  void noteEdited(QLineEdit* box);
  void fillLists();
  // Fits the label column and the address boxes to the fonts and texts;
  // returns how much wider the form grew than its design.
  int fitWidths();
  bool m_filling = false;
};

extern TForm8* Form8;
