#pragma once
#include <QFont>
#include <QMainWindow>
#include <memory>

class QStatusBar;
class QtProcessBoxView;
class TProcessComboBox;

// The main window.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QStatusBar* StatusBar1 = nullptr;
  // The target process, chosen from the running processes.
  TProcessComboBox* SelectProcess = nullptr;

  void SelectProcessDropDown();
  void SelectProcessChange();
  void SelectProcessCloseUp();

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
};

extern TForm1* Form1;
