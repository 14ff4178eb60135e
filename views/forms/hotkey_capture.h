#pragma once
// The small modal window that captures one hot key from the user (TForm9),
// shared by the options dialog and the address dialog. While no key is
// captured every key goes to the capture, Tab, Enter and Escape included,
// never to the dialog's focus and button handling; after it the keys work
// the dialog again (Enter is OK, Escape Cancel).
#include <QDialog>

#include <string>

#include "core/hotkey.h"

class QLabel;
class QPushButton;

// The capture's state: the key, whether OK closed the window, and the
// modifiers seen since the window opened or was cleared.
extern THotKey CapturedHotKey;
extern bool CaptureConfirmed;
extern bool CaptureAlt, CaptureCtrl, CaptureShift;

class TForm9 : public QDialog {
 public:
  explicit TForm9(QWidget* parent = nullptr);
  ~TForm9() override;

  QLabel* Hint = nullptr;  // what to do, above the captured keys
  QLabel* StaticText1 = nullptr;  // the status bar's one panel: what was pressed
  QPushButton* BitBtn1 = nullptr;  // OK, the default button
  QPushButton* BitBtn2 = nullptr;  // Cancel

  void FormActivate();
  // One key pressed (its virtual-key code); the whole capture.
  void BitBtn1KeyDown(std::uint8_t key);
  void BitBtn1Click();
  void BitBtn2Click();
  void StaticText1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool mine(QObject* watched) const;
};

extern TForm9* Form9;

// Shows the capture window; on OK stores the captured key into `hotKey`.
// Returns the display text of the resulting key and sets the active form id
// to `formId` before it returns.
std::string CaptureHotkey(THotKey& hotKey, unsigned char formId, QWidget* parent = nullptr);
