#pragma once
// The type set selector: which base types a search with the custom type set
// looks for, and the byte order. Opened from the search dialog, to which its
// OK and Cancel hand back; it opens the encoding selector for the text types.
#include <QDialog>
#include <QPointer>
#include <QWindow>

#include "views/search_dialog_logic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  QCheckBox* int1 = nullptr;
  QCheckBox* int2 = nullptr;
  QCheckBox* int3 = nullptr;
  QCheckBox* int4 = nullptr;
  QCheckBox* int8 = nullptr;
  QCheckBox* float4 = nullptr;
  QCheckBox* float6 = nullptr;
  QCheckBox* float8 = nullptr;
  QCheckBox* float10 = nullptr;
  QCheckBox* text = nullptr;
  QCheckBox* NullString = nullptr;
  QCheckBox* PascalString = nullptr;
  QLabel* LType = nullptr;
  QComboBox* SelType = nullptr;
  QLabel* LBytesOrder = nullptr;
  QComboBox* BytesOrder = nullptr;
  QPushButton* Encoding1 = nullptr;
  QPushButton* Encoding2 = nullptr;
  QPushButton* Encoding3 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // Cancel
  // The window OK and Cancel bring up again: the search dialog that opened
  // it (set by the opener, which this form does not know).
  QPointer<QWidget> HandBackTo;

  // The twelve boxes by base type id - 1.
  QCheckBox* Box(int index) const { return m_boxes[index]; }
  TypeBoxes Boxes() const;

  void FormActivate();
  void SelTypeChange();
  void TypeBoxClick();
  void EncodingClick(int mode);
  void Z();  // OK
  void BitBtn2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape is the Cancel button; the title bar's close only hides.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void handBack();
  QCheckBox* m_boxes[12] = {};
  QPointer<QWindow> m_lastOther;
  bool m_leftProgram = false;
};

extern TForm4* Form4;
