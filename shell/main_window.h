#pragma once
#include <QFont>
#include <QMainWindow>
#include <cstdint>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QtScanUi;
class TProcessComboBox;

// The main window.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QStatusBar* StatusBar1 = nullptr;
  QStatusBar* StatusBar2 = nullptr;
  // The first panels of the two status bars: the found count, and the table
  // count or a state text.
  QLabel* StatusBar1Panel0 = nullptr;
  QLabel* StatusBar2Panel0 = nullptr;
  // The target process, chosen from the running processes.
  TProcessComboBox* SelectProcess = nullptr;

  void SelectProcessDropDown();
  void SelectProcessChange();
  void SelectProcessCloseUp();

  // The process commands: the process box's popup menu and the main menu's
  // "Process" menu.
  QMenu* TePopupMenu2 = nullptr;
  QMenu* Process1 = nullptr;
  void TePopupMenu2Popup();
  void info_oldClick();
  void Info3Click();
  void StopTheProcess1_oldClick();
  void StopTheProcess2Click();
  void ResumeTheProcess1_oldClick();
  void ResumeTheProcess2Click();
  void kill_oldClick();
  void Kill3Click();
  void Show1_oldClick();
  void Show2Click();
  void Hide1_oldClick();
  void Hide2Click();
  void KeepTheProcessInMemory1Click();
  void KeepTheProcessInMemory2Click();
  void RunNewProcess1Click();
  void RunNewProcess2Click();
  // Whether the process box opens its popup menu by itself (right button).
  void SetProcessMenuAutoPopup(bool on);

  // The progress and information windows of a pass, and the engine's
  // display over them and the status bars.
  void CreatePassWindows();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void FormClose();

  void CreateProcessBox();
  void CreateProcessMenus();

  bool m_activatedOnce = false;
  std::unique_ptr<QtScanUi> m_scanUi;
};

extern TForm1* Form1;

// The number of the window kept topmost (1 the main window).
extern std::uint8_t ActiveFormId;
