#pragma once
// What the Qt tests wait for: the condition a step needs, never a time. On a
// loaded machine (test programs side by side, a build) a window may take
// seconds to come up where an idle one takes a millisecond, so the deadline
// is far beyond that: it only ends a test that would otherwise hang.
//
// On the offscreen platform "exposed" and "active" arrive later, through
// the platform's own events, and say nothing more than that the window is
// shown: a test waits for the window shown (and, for a modal one, its own
// loop running), not for them.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

namespace testsupport {

inline constexpr int kGuiDeadlineMs = 60000;

// Shown: the widget and its native window.
inline bool IsShown(const QWidget* w) {
  return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isVisible();
}

[[nodiscard]] inline bool WaitFor(const std::function<bool()>& ready, int ms = kGuiDeadlineMs) {
  return QTest::qWaitFor(ready, ms);
}

[[nodiscard]] inline bool WaitShown(const QWidget* w, int ms = kGuiDeadlineMs) {
  return WaitFor([w] { return IsShown(w); }, ms);
}

// The modal window in front, shown and running its loop (its loop starts
// right after it is shown, with no event between).
inline QWidget* ShownModal() {
  QWidget* w = QApplication::activeModalWidget();
  return IsShown(w) ? w : nullptr;
}

// Runs act from the event loop once ready() holds: for a modal window, from
// inside its own loop. Each look is a short event of its own, so the loops
// below keep running between looks. The looks end with owner (an object of
// the test's), so none outlives the test. Past the deadline the wait fails
// the test and ends the modal window in front, so that the caller's wait
// ends.
inline void WhenReady(QObject* owner, std::function<bool()> ready, std::function<void()> act,
                      QDeadlineTimer deadline = QDeadlineTimer(kGuiDeadlineMs), int delayMs = 0) {
  QTimer::singleShot(delayMs, owner, [owner, ready = std::move(ready), act = std::move(act), deadline]() mutable {
    if (ready()) return act();
    if (deadline.hasExpired()) {
      ADD_FAILURE() << "the window the test waits for did not come up";
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(QDialog::Rejected);
      return;
    }
    WhenReady(owner, std::move(ready), std::move(act), deadline, 5);
  });
}

// Runs act on the modal window of that class in front, once it runs its loop.
template <class Window>
void WhenModal(QObject* owner, std::function<void(Window*)> act) {
  WhenReady(
      owner, [] { return qobject_cast<Window*>(ShownModal()) != nullptr; },
      [act = std::move(act)] { act(qobject_cast<Window*>(ShownModal())); });
}

}  // namespace testsupport
