#pragma once
#include <QFont>
#include <QMainWindow>

class QStatusBar;

// The main window.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

  QStatusBar* StatusBar1 = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void FormClose();

  bool m_activatedOnce = false;
};

extern TForm1* Form1;
