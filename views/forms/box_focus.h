#pragma once
// A box the program hands the focus to (a dialog opening on it, a refusal
// sending the user back to it) holds its whole text selected, so that what
// the user types next replaces the text instead of joining it: after a
// search for 100, a filter for 93 typed as the user types it must not read
// "10093". Qt selects a box's text only when the focus comes by Tab.
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The box's text line: the box itself, an editable list's line or a spin
// box's line; null for a box without one.
inline QLineEdit* BoxTextLine(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line;
  if (auto* list = qobject_cast<QComboBox*>(box)) return list->lineEdit();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(box)) return spin->findChild<QLineEdit*>();
  return nullptr;
}

inline void FocusWholeText(QWidget* box) {
  box->setFocus();
  if (QLineEdit* line = BoxTextLine(box)) line->selectAll();
}

// After a refusal's message: the box the refusal names gets the focus with
// its whole text selected now, again once the events already waiting have
// run (the window's own activation may move the focus or drop the
// selection), and, when the window is not active yet, at its activation:
// the window manager gives the focus back after the message is gone.
class RefusedBoxFocus : public QObject {
 public:
  static void Give(QWidget* box) {
    FocusWholeText(box);
    QWidget* window = box->window();
    if (!window->isActiveWindow()) window->installEventFilter(new RefusedBoxFocus(box, window));
    again(box);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool back = event->type() == QEvent::ActivationChange && m_window && m_window->isActiveWindow();
    // Closed without coming back: a later showing is no return from it.
    if (back || event->type() == QEvent::Hide) {
      if (back && m_box) again(m_box);
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  RefusedBoxFocus(QWidget* box, QWidget* window) : QObject(window), m_box(box), m_window(window) {}
  static void again(QWidget* box) {
    QMetaObject::invokeMethod(
        box,
        [p = QPointer<QWidget>(box)] {
          if (p && p->isVisible()) FocusWholeText(p);
        },
        Qt::QueuedConnection);
  }
  QPointer<QWidget> m_box;
  QPointer<QWidget> m_window;
};
