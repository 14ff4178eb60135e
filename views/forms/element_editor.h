#pragma once
// The element editor of the structure window: name, type, size, encoding
// and byte order of one element. It blocks the structure window while it is
// open, so its OK writes the element it was opened for.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TForm26 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm26(QWidget* parent = nullptr);
  ~TForm26() override;

  QLabel *LName = nullptr, *LType = nullptr, *LSize = nullptr, *LEncoding = nullptr;
  QLineEdit* eName = nullptr;
  QComboBox* eType = nullptr;
  QSpinBox* eSize = nullptr;
  QComboBox* eEncoding = nullptr;
  QCheckBox* Reverse = nullptr;
  QLabel* eValue = nullptr;  // hidden: carries the row's value text
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;

  // The encodings by number (start-up and every opening).
  void FillEncodingList();
  // Shows the editor with the fields of ElementEditor.
  void Open(QWidget* over);
  // The editor was closed by the logic.
  void Closed();

  void eTypeChange();
  void OKClick();
  void CancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void fillTypeList();
  void applyLayout();
  void readControls();
  bool m_filling = false;
  bool m_closing = false;
};

extern TForm26* Form26;
