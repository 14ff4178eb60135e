/*
 * Captures one hot key in a modal window and passes it back through globals. CaptureHotkey runs
 * the form; showing it installs an application-wide event filter and resets the capture, and the
 * filter hands every key press to BitBtn1KeyDown until a key that is no modifier has been stored.
 * From then on keys reach the dialog again, so OK and Cancel work by keyboard. OK packs the
 * modifiers and sets CaptureConfirmed, without which the caller's hot key stays as it was.
 */
#include "views/forms/hotkey_capture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "core/active_form.h"
#include "core/services.h"
#include "table/address_dialog_logic.h"
#include "table/hotkeys.h"
#include "views/forms/qt_virtual_keys.h"
#include "views/forms/qt_text.h"
#include "views/forms/window_place.h"

THotKey CapturedHotKey{};
bool CaptureConfirmed = false;
bool CaptureAlt = false, CaptureCtrl = false, CaptureShift = false;
TForm9* Form9 = nullptr;

namespace {

using qt_text::q;

// A caption from the plugin, or the English word before one is loaded.
QString text(int n, const char* fallback) {
  const std::string& t = LanText(n);
  return t.empty() ? QString(fallback) : q(t);
}

}  // namespace

TForm9::TForm9(QWidget* parent) : QDialog(parent) {
  setObjectName("Form9");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 6);
  auto* buttons = new QHBoxLayout();
  BitBtn1 = new QPushButton(this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(this);
  BitBtn2->setObjectName("BitBtn2");
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // What to do: the box below shows nothing until a key is pressed.
  Hint = new QLabel(this);
  Hint->setObjectName("Hint");
  Hint->setWordWrap(true);
  layout->addSpacing(6);
  layout->addWidget(Hint);
  StaticText1 = new QLabel(this);
  StaticText1->setObjectName("StaticText1");
  StaticText1->setFrameShape(QFrame::Panel);
  StaticText1->setFrameShadow(QFrame::Sunken);
  StaticText1->setMinimumHeight(21);
  StaticText1->installEventFilter(this);
  layout->addSpacing(8);
  layout->addWidget(StaticText1);
  resize(320, 130);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  // The first form made becomes the shared one, which CaptureHotkey reuses; a later one leaves the
  // pointer alone.
  if (!Form9) Form9 = this;
}

TForm9::~TForm9() {
  qApp->removeEventFilter(this);
  if (Form9 == this) Form9 = nullptr;
}

void TForm9::FormActivate() {
  ActiveFormId = 9;
  setWindowTitle(text(150, "Hotkey"));
  Hint->setText(text(427, "Press the keys of the hot key, with Ctrl, Alt or Shift if you like. Click the box to start again."));
  BitBtn1->setText(text(208, "OK"));
  BitBtn2->setText(text(116, "Cancel"));
  StaticText1->clear();
  CaptureAlt = CaptureCtrl = CaptureShift = false;
  // A button of 0 means that no key is captured yet, and eventFilter takes the keys for as long as
  // it is 0. It has to be reset at each showing, or the last capture would let the first key
  // through to the dialog.
  CapturedHotKey.button = 0;
  CaptureConfirmed = false;
  BitBtn1->setFocus();
}

void TForm9::BitBtn1KeyDown(std::uint8_t key) {
  // The first key that is no modifier ends the capture; later ones change nothing until the box is
  // cleared.
  if (CapturedHotKey.button != 0 || key == 0) return;
  // 16, 17 and 18 are the virtual-key codes of Shift, Ctrl and Alt. Ctrl held down and then K (75)
  // gives 17 several times by auto-repeat, but its name and the dash are added once; 75 then goes
  // into button and ends the text. A modifier counts from its press on, even if it is let go
  // before the key.
  bool* seen = key == 16 ? &CaptureShift : key == 17 ? &CaptureCtrl : key == 18 ? &CaptureAlt : nullptr;
  if (seen) {
    if (!*seen) StaticText1->setText(StaticText1->text() + q(KeyName(key)) + "-");
    *seen = true;
    return;
  }
  CapturedHotKey.button = key;
  StaticText1->setText(StaticText1->text() + q(KeyName(key)));
}

void TForm9::BitBtn1Click() {
  CaptureConfirmed = true;
  CapturedHotKey.lParam = static_cast<std::uint8_t>((CaptureAlt ? kHotKeyAlt : 0) | (CaptureCtrl ? kHotKeyCtrl : 0) |
                                                    (CaptureShift ? kHotKeyShift : 0));
  accept();
}

void TForm9::BitBtn2Click() {
  // Escape and the title bar's close do not come through here; they rely on FormActivate having
  // set the flag to false.
  CaptureConfirmed = false;
  reject();
}

void TForm9::StaticText1Click() {
  StaticText1->clear();
  CaptureAlt = CaptureCtrl = CaptureShift = false;
  CapturedHotKey.button = 0;
}

bool TForm9::mine(QObject* watched) const {
  // An application filter also sees events sent to objects that are no widgets, such as Qt's
  // native window objects; those must pass on, as the cast below holds for widgets only.
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  return w == this || isAncestorOf(w);
}

bool TForm9::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StaticText1 && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    StaticText1Click();
    return true;
  }
  // Until a key is captured, keys reach the capture before Qt's shortcuts,
  // focus moves and default button see them.
  const QEvent::Type t = event->type();
  if ((t == QEvent::KeyPress || t == QEvent::ShortcutOverride || t == QEvent::KeyRelease) &&
      CapturedHotKey.button == 0 && isVisible() && mine(watched)) {
    if (t == QEvent::ShortcutOverride) {
      // Accepting the override tells Qt that the key is wanted as plain input, so it comes back as
      // a KeyPress instead of setting off a shortcut.
      event->accept();
      return true;
    }
    if (t == QEvent::KeyPress) BitBtn1KeyDown(VirtualKeyOf(*static_cast<QKeyEvent*>(event)));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TForm9::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Key events go to the focused widget: the filter watches the whole
  // application and takes only those of this window.
  qApp->installEventFilter(this);
  FormActivate();
}

void TForm9::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QDialog::hideEvent(event);
}

std::string CaptureHotkey(THotKey& hotKey, unsigned char formId, QWidget* parent) {
  // Owns a form made only for this call; it is destroyed on return, which is why the result is
  // kept in globals and not in the form.
  std::unique_ptr<TForm9> own;
  TForm9* form = Form9;
  if (!form) {
    own = std::make_unique<TForm9>(parent);
    form = own.get();
  }
  // No hot key acts while the user chooses one.
  HotkeyBusy = true;
  form->exec();
  HotkeyBusy = false;
  // After Cancel hotKey is untouched, so the text returned below describes the key it had before.
  if (CaptureConfirmed) hotKey = CapturedHotKey;
  ActiveFormId = formId;
  return HotKeyToText(hotKey);
}
