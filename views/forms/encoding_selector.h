#pragma once
// The encoding selector: which text encodings a search over the type that
// EncodingMode names uses. Opened from the type set selector, to which it
// hands back.
#include <QDialog>
#include <QPointer>
#include <cstdint>

class QListWidget;
class QPushButton;

class TForm16 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm16(QWidget* parent = nullptr);
  ~TForm16() override;

  QListWidget* CheckListBox1 = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  // The window OK and Cancel bring up again: the type set selector that
  // opened it (set by the opener, which this form does not know).
  QPointer<QWidget> HandBackTo;

  void FormActivate();
  void OKClick();
  void CancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape is the Cancel button; the title bar's close only hides.
  void keyPressEvent(QKeyEvent* event) override;
};

// The settings array an encoding mode edits (1 text, 2 null-terminated,
// 3 Pascal strings); nullptr for 0 or another value.
std::uint8_t* EncodingArray(int mode);

extern TForm16* Form16;
