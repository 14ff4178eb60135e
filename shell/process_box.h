#pragma once
// The process box of the main window: a drop-down list that tells when it
// opens and when it closes. The process list fills it through the shell's
// port (shell/qt_shell_side.h); the user's choice goes down to the list's
// rows (SetChosenProcessRow).
#include <QComboBox>

class TProcessComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TProcessComboBox(QWidget* parent = nullptr);

  void showPopup() override;
  void hidePopup() override;

 signals:
  // Before the list shows.
  void DropDown();
  // After the list closed, and after a row chosen in it was handled.
  void CloseUp();
};
