#pragma once
// A box the program hands the focus to (a dialog opening on it, a refusal
// sending the user back to it) holds its whole text selected, so that what
// the user types next replaces the text instead of joining it: after a
// search for 100, a filter for 93 typed as the user types it must not read
// "10093". Qt selects a box's text only when the focus comes by Tab.
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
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
// run (an editable list's own handling of Enter sets its text again, which
// drops the selection), and again when the window is next made active: the
// window manager gives the focus back only after the message is gone (a
// message that does not wait is shown after this call). The user moving to
// another box of the window, or the window closing, ends the watch.
class RefusedBoxFocus : public QObject {
 public:
  static void Give(QWidget* box) {
    FocusWholeText(box);
    QWidget* window = box->window();
    QLineEdit* line = BoxTextLine(box);
    auto* watch = new RefusedBoxFocus(box, window);
    window->installEventFilter(watch);
    if (line) line->installEventFilter(watch);
    again(box);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool done = false;
    if (watched == m_window && event->type() == QEvent::ActivationChange && m_window->isActiveWindow()) {
      if (m_box) again(m_box);
      done = true;
    } else if (watched == m_window && event->type() == QEvent::Hide) {
      done = true;
    } else if (watched != m_window && event->type() == QEvent::FocusOut) {
      // Leaving the box for another window keeps the watch; for another box
      // of this one ends it.
      const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
      done = why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason;
    }
    if (done) {
      if (m_window) m_window->removeEventFilter(this);
      if (m_box)
        if (QLineEdit* line = BoxTextLine(m_box)) line->removeEventFilter(this);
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
