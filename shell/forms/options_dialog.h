#pragma once
// The options window: the settings record on six pages, written back and put
// into effect by OK. Its values and mappings are core/options_logic.h; this
// form shows them and applies what a store changed.
#include <QDialog>

#include <cstdint>

#include "core/options_logic.h"
#include "shell/font_record.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStatusBar;
class QTabWidget;
struct THotKey;

// Beside the refresh and freeze intervals while they are 0.
inline constexpr const char* kRefreshStoppedText = "0: the table's values are not refreshed";
inline constexpr const char* kFreezeStoppedText = "0: frozen values are not written back";

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  QTabWidget* TePageControl1 = nullptr;
  QWidget *GeneralPage = nullptr, *AdditionalPage = nullptr, *SearchPage = nullptr, *PersonalPage = nullptr,
          *InterfacePage = nullptr, *HotKeysPage = nullptr, *DebugPage = nullptr;
  QPushButton *OK = nullptr, *Cancel = nullptr, *Default = nullptr;

  // General
  QCheckBox* AlwaysOnTop = nullptr;
  QComboBox *TargetObject = nullptr, *EShowProcesses = nullptr, *ELanguage = nullptr, *EManual = nullptr;
  QSpinBox *SpinEdit1 = nullptr, *SpinEdit2 = nullptr;
  // Shown beside a box at 0: that timer does not run.
  QLabel *LRefreshStopped = nullptr, *LFreezeStopped = nullptr;
  QComboBox* IntegerView = nullptr;
  QGroupBox* FolderOptions = nullptr;
  QLineEdit *FileMask = nullptr, *FileDate = nullptr, *FileTime = nullptr;
  QLabel *LFileMask = nullptr, *LFileDate = nullptr, *LFileTime = nullptr, *LModificationTime = nullptr;
  QComboBox* ModificationTime = nullptr;
  // Additional
  QSpinBox *SpinEdit4 = nullptr, *EShowAddress = nullptr;
  QCheckBox *RefreshTheValues = nullptr, *AskToSaveTheTable = nullptr, *SaveValuesInFileTable = nullptr,
            *SaveTableInUnicode = nullptr, *HexadecimalView = nullptr, *HexadecimalEdit = nullptr;
  QGroupBox *StealthMode = nullptr, *SaveLoadProcess = nullptr, *GroupBox3 = nullptr;
  QCheckBox *HideMyProcess = nullptr, *HideMyWindows = nullptr;
  QCheckBox *savemode1 = nullptr, *savemode2 = nullptr, *SaveMode3 = nullptr;
  QComboBox* Useownfunctions = nullptr;
  QLabel* LUseownfunctions = nullptr;
  QCheckBox* AttachWithoutOpenProcess = nullptr;
  // Search
  QComboBox *GameType = nullptr, *BytesOrder = nullptr, *AddressType = nullptr;
  QGroupBox* ScanMemoryRegions = nullptr;
  QCheckBox *AreaDataWritable = nullptr, *AreaDataReadOnly = nullptr, *AreaCodeWritable = nullptr,
            *AreaCodeReadOnly = nullptr, *AreaShared = nullptr, *AreaSystem = nullptr, *AreaGuarded = nullptr,
            *AreaHidden = nullptr;
  QCheckBox *StopProcessDuringSearch = nullptr, *ModuleAddressing = nullptr, *StaticAddressOnly = nullptr,
            *AutoDetectEmulator = nullptr, *EconomizeDiskSpace = nullptr, *EnableUndoRedoTheSieving = nullptr,
            *RoundFloat = nullptr;
  QLabel* LRoundingType = nullptr;
  QComboBox* RoundingType = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QSlider* TrackBar1 = nullptr;
  // Personal
  QLineEdit *UserName = nullptr, *Location = nullptr, *Email = nullptr, *Comment = nullptr;
  QStatusBar* OperSystem = nullptr;
  QLabel* OperSystemPanel0 = nullptr;
  // The table commands read SetTableInfo itself (developer mode).
  QCheckBox *SetTableInfo = nullptr, *AutoMerge = nullptr, *HideTheText = nullptr, *CheckForNewVersion = nullptr;
  // Interface
  QCheckBox *ShowMainMenu = nullptr, *EShowVisibleGroupPanel = nullptr;
  QComboBox* ShowTreeOfGroups = nullptr;
  QCheckBox *LTableFont = nullptr, *LFaceFont = nullptr, *LEditFont = nullptr;
  QLabel *MTableFont = nullptr, *MFaceFont = nullptr, *MEditFont = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *TeButton3 = nullptr;
  QCheckBox *LFaceColor = nullptr, *LEditColor = nullptr, *LButtonColor = nullptr, *LTableColor = nullptr;
  QFrame *MMainColor = nullptr, *MInputColor = nullptr, *MButtonColor = nullptr, *MTableColor = nullptr;
  QPushButton *BitBtn2 = nullptr, *Button3 = nullptr, *BitBtn3 = nullptr, *TeButton2 = nullptr;
  // HotKeys: one bar per slot of TSettings.GlobalHotKeys, in slot order.
  QCheckBox* HotKeysIsEnable = nullptr;
  static constexpr int kHotKeyBars = 13;
  QPushButton* HotKeyBars[kHotKeyBars] = {};
  QLabel* HotKeyLabels[kHotKeyBars] = {};

  // The sample texts' fonts; OK makes them the program's fonts.
  TFontObject TableFontSample, FaceFontSample, EditFontSample;

  void FillOptionsDialog(bool selectPage);
  void StoreOptionsDialog();
  void UpdateFileDateControls();
  void UpdateUndoControl();
  void UpdateRoundingControls();
  // The controls into plain values and back (the store reads them).
  TOptionsValues ReadControls() const;
  void ShowValues(const TOptionsValues& v);

  void FormActivate();
  void OKClick();
  void CancelClick();
  void DefaultClick();
  // A click on a hot-key bar captures the slot's key into the settings.
  void HotKeyClick(int slot);
  void Button1Click();
  void Button2Click();
  void TeButton3Click();
  void BitBtn2Click();
  void Button3Click();
  void BitBtn3Click();
  void TeButton2Click();
  void EconomizeDiskSpaceClick();
  void RoundFloatClick();
  void ModificationTimeChange();
  void EShowVisibleGroupPanelClick();
  void ShowTreeOfGroupsChange();
  // Every plugin load hides the Debug page's tab.
  void HideDebugPage();

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void buildGeneral();
  void buildAdditional();
  void buildSearch();
  void buildPersonal();
  void buildInterface();
  void buildHotKeys();
  void showSample(QLabel* sample, const TFontObject& font);
  void chooseFont(QLabel* sample, TFontObject& font);
  void chooseColor(QFrame* sample, std::uint32_t& color);
  void showColor(QFrame* sample, std::uint32_t color);
  void takeAuthorIntoTable();

  // What FillOptionsDialog found: the lists, the bar's last position.
  TOptionsValues m_values;
  std::uint32_t m_mainColor = 0, m_inputColor = 0, m_buttonColor = 0, m_tableColor = 0;
};

extern TForm2* Form2;

