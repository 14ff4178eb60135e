#pragma once
#include <QFont>
#include <QMainWindow>
#include <memory>

class QLabel;
class QStatusBar;
class QtScanUi;
class QtProcessBoxView;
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

  bool m_activatedOnce = false;
  std::unique_ptr<QtProcessBoxView> m_processBoxView;
  std::unique_ptr<QtScanUi> m_scanUi;
};

extern TForm1* Form1;
