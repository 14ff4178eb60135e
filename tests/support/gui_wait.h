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
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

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

// A combo box's list dropped down: shown, exposed (a click goes through the
// platform to the popup, which takes it only then) and its rows laid out
// (the view lays them out from the event loop after the showing), so that
// a click aimed at a row lands on it.
[[nodiscard]] inline bool WaitListOpen(QComboBox* box, int ms = kGuiDeadlineMs) {
  return WaitFor(
      [box] {
        QAbstractItemView* view = box->view();
        return IsShown(view->window()) && view->window()->windowHandle()->isExposed() &&
               (box->count() == 0 || view->visualRect(view->model()->index(0, box->modelColumn())).isValid());
      },
      ms);
}

// The events posted so far handed over, a widget's layout and the posted
// looks included: what a step needs of "the event loop ran" once, and no
// more than that.
inline void DeliverPosted() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The ticks of one of the program's timers, counted from here on. A step
// that shows something does not happen for a while waits for the program's
// own ticks rather than a time: on a loaded machine a time may pass with no
// tick at all, and on an idle one it only makes the test slow. The count
// runs after the program's own handler, which was connected first.
class TimerTicks {
 public:
  explicit TimerTicks(QTimer* timer)
      : count_(std::make_shared<int>(0)),
        connection_(QObject::connect(timer, &QTimer::timeout, [count = count_] { ++*count; })) {}
  ~TimerTicks() { QObject::disconnect(connection_); }
  TimerTicks(const TimerTicks&) = delete;
  TimerTicks& operator=(const TimerTicks&) = delete;

  int Count() const { return *count_; }
  // n more ticks than now.
  [[nodiscard]] bool WaitMore(int n, int ms = kGuiDeadlineMs) {
    const int until = *count_ + n;
    return WaitFor([this, until] { return *count_ >= until; }, ms);
  }

 private:
  std::shared_ptr<int> count_;
  QMetaObject::Connection connection_;
};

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
