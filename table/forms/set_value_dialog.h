#pragma once
// The Set value window: one value, and an optional step, written into the
// table's marked entries (SetSelectedValues). Not modal: the table stays usable.
#include <QDialog>

class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm12 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm12(QWidget* parent = nullptr);
  ~TForm12() override;

  QLabel* LValue = nullptr;
  QLabel* LStep = nullptr;
  QLineEdit* Value1 = nullptr;
  QLineEdit* Step1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // Cancel

  void FormActivate();
  void BitBtn1Click();
  void BitBtn2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Another program had the focus: coming back from it is no change of
  // window inside this one, and keeps what was typed.
  bool m_leftProgram = false;
  // The box a refusal named: the activation that follows the refusal's
  // message keeps what the user typed there (refilling from the last
  // accepted texts would let Enter write those unseen) and selects it.
  QLineEdit* m_refused = nullptr;
};

extern TForm12* Form12;

// Shows the window (made first when it is not there yet) in front.
void ShowSetValueWindow(QWidget* owner);
