#include "views/forms/window_place.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QPoint PlaceAgainst(const QRect& main, const QSize& own) {
  const int left = main.width() > own.width() ? main.left() + (main.width() - own.width()) / 2 : main.left();
  const int top = main.height() > own.height() ? main.top() + (main.height() - own.height()) / 2 : main.top();
  return {left, top};
}

QPoint PlaceBesideIn(const QRect& other, const QSize& own, const QRect& area) {
  const auto clampTo = [](int v, int low, int high) { return high < low ? low : std::clamp(v, low, high); };
  const int top = clampTo(other.top(), area.top(), area.top() + area.height() - own.height());
  const int left = clampTo(other.left(), area.left(), area.left() + area.width() - own.width());
  // A few pixels apart: a frame the window manager draws a pixel wider than
  // it tells still leaves the other window's edge in sight.
  const int gap = kBesideGap;
  if (other.left() + other.width() + gap + own.width() <= area.left() + area.width())
    return {other.left() + other.width() + gap, top};
  if (other.left() - gap - own.width() >= area.left()) return {other.left() - gap - own.width(), top};
  if (other.top() + other.height() + gap + own.height() <= area.top() + area.height())
    return {left, other.top() + other.height() + gap};
  if (other.top() - gap - own.height() >= area.top()) return {left, other.top() - gap - own.height()};
  return PlaceAgainst(other, own);
}

QRect FitFrameInArea(const QRect& frame, const QRect& area) {
  if (area.isEmpty()) return frame;
  const int width = std::min(frame.width(), area.width());
  const int height = std::min(frame.height(), area.height());
  const int left = std::clamp(frame.left(), area.left(), area.left() + area.width() - width);
  const int top = std::clamp(frame.top(), area.top(), area.top() + area.height() - height);
  return {left, top, width, height};
}

namespace {

QMargins marginsOf(const QWidget* w) {
  const QRect frame = w->frameGeometry(), client = w->geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// The widget's idea of its frame counts only when it holds the window: one
// taken while the manager was still building the frame may be 1x1.
bool framed(const QWidget* w) {
  const QRect frame = w->frameGeometry(), client = w->geometry();
  return w->isVisible() && frame != client && frame.contains(client);
}

// The frame's margins as the window system has them now. The widget's own
// idea of its frame is brought up to date only when the window moves or is
// resized: a window framed late, exactly where it asked to be, keeps showing
// none there. Read while the manager is still building the frame, they
// can come out negative: none is known then.
QMargins marginsNow(const QWidget* w) {
  const QWindow* handle = w->windowHandle();
  const QMargins m = handle ? handle->frameMargins() : QMargins();
  return m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ? QMargins() : m;
}

QRect workArea(const QWidget* window, const QPoint& at) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Fitted by the frame's margins. A move goes by the widget's own idea of
// its frame, so the window's own place is given with that idea taken back
// out.
void fitFramedBy(QWidget* window, const QMargins& m) {
  const QRect frame = window->geometry().marginsAdded(m);
  const QRect area = workArea(window, frame.topLeft());
  const QRect fitted = FitFrameInArea(frame, area);
  if (fitted == frame) return;
  const QSize extra(m.left() + m.right(), m.top() + m.bottom());
  if (fitted.size() != frame.size()) window->resize((fitted.size() - extra).expandedTo(window->minimumSize()));
  const QRect placed = FitFrameInArea(QRect(fitted.topLeft(), window->size() + extra), area);
  window->move(placed.topLeft() + QPoint(m.left(), m.top()) + (window->pos() - window->geometry().topLeft()));
}

}  // namespace

QMargins FrameMarginsOf(const QWidget* window) {
  if (framed(window)) return marginsOf(window);
  for (const QWidget* other : QApplication::topLevelWidgets())
    if (other != window && other->windowType() != Qt::Popup && framed(other)) return marginsOf(other);
  return {};
}

void PlaceOnScreen(QWidget* window, const QPoint& frameTopLeft) {
  const QMargins m = FrameMarginsOf(window);
  const QSize extra(m.left() + m.right(), m.top() + m.bottom());
  const QRect area = workArea(window, frameTopLeft);
  const QRect fitted = FitFrameInArea(QRect(frameTopLeft, window->size() + extra), area);
  const QSize client = fitted.size() - extra;
  if (client != window->size()) window->resize(client.expandedTo(window->minimumSize()));
  // A top-level window's position is that of its frame.
  window->move(FitFrameInArea(QRect(fitted.topLeft(), window->size() + extra), area).topLeft());
}

void FitOnScreen(QWidget* window) {
  if (!window->isVisible()) return;
  const QMargins now = marginsNow(window);
  fitFramedBy(window, now.isNull() ? FrameMarginsOf(window) : now);
}

void PlaceOver(QWidget* window, const QWidget* over) {
  const QMargins m = FrameMarginsOf(window);
  const QSize frame = window->size() + QSize(m.left() + m.right(), m.top() + m.bottom());
  PlaceOnScreen(window, PlaceAgainst(over->frameGeometry(), frame));
}

void PlaceBeside(QWidget* window, const QWidget* beside) {
  const QMargins m = FrameMarginsOf(window);
  const QSize frame = window->size() + QSize(m.left() + m.right(), m.top() + m.bottom());
  const QRect other = beside->frameGeometry();
  PlaceOnScreen(window, PlaceBesideIn(other, frame, workArea(window, other.center())));
}

namespace {

class PlaceKeeper : public QObject {
 public:
  PlaceKeeper(QWidget* window, bool placeOnShow, bool naturalSize = false)
      : QObject(window), m_window(window), m_placeOnShow(placeOnShow), m_naturalSize(naturalSize) {
    window->installEventFilter(this);
    // The window manager's frame comes some time after the showing, with no
    // event of its own: it is looked for a few times a second, for a while.
    m_frameTimer.setInterval(50);
    connect(&m_frameTimer, &QTimer::timeout, this, &PlaceKeeper::lookForFrame);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Mapped by the window manager, so framed by then: its exposure.
    if (watched != m_window && watched == m_handle) {
      if (event->type() == QEvent::Expose) lookAgainWhileFramePending();
      return false;
    }
    if (watched != m_window) return false;
    switch (event->type()) {
      case QEvent::Resize:
        // Sized by hand (through the window manager) once it was on show.
        if (event->spontaneous() && m_window->isVisible() && m_placed && !m_framePending) m_userSized = true;
        if (event->spontaneous()) lookAgainWhileFramePending();
        break;
      case QEvent::Move:
        if (event->spontaneous()) lookAgainWhileFramePending();
        break;
      case QEvent::Hide:
        if (event->spontaneous()) break;
        m_frameTopLeft = m_window->frameGeometry().topLeft();
        m_size = m_window->size();
        m_kept = true;
        break;
      case QEvent::Show:
        if (event->spontaneous()) break;
        watchHandle();
        m_frameLooks = 0;
        m_placed = false;
        m_framePending = true;
        m_frameTimer.start();
        if (!m_placeOnShow) break;
        if (m_kept) {
          m_window->resize(keptSize());
          PlaceOnScreen(m_window, m_frameTopLeft);
        } else if (const QWidget* over = m_window->parentWidget() ? m_window->parentWidget()->window() : nullptr;
                   over && over->isVisible()) {
          PlaceOver(m_window, over);
        } else {
          PlaceOnScreen(m_window, m_window->frameGeometry().topLeft());
        }
        break;
      default: break;
    }
    return false;
  }

 private:
  QWidget* m_window;
  bool m_placeOnShow;
  bool m_naturalSize;
  bool m_userSized = false;
  bool m_placed = false;  // placed after its showing, its frame known
  QPoint m_frameTopLeft;
  QSize m_size;
  bool m_kept = false;
  QTimer m_frameTimer;
  int m_frameLooks = 0;
  bool m_framePending = false;  // shown, and no frame seen yet
  QPointer<QWindow> m_handle;   // the window system's window, watched for its exposure

  // Once the frame is known, a window the manager placed itself, or one
  // placed before its frame could be told, comes wholly onto the screen.
  // The size to show again: as hidden, but never smaller than the running
  // fonts need; a window of natural size takes the size its layout asks
  // for now unless the user sized it.
  QSize keptSize() const {
    const QSize least = m_window->minimumSizeHint();
    if (m_naturalSize && !m_userSized && m_window->sizeHint().isValid()) return m_window->sizeHint().expandedTo(least);
    return least.isValid() ? m_size.expandedTo(least) : m_size;
  }

  // A window manager busy with other work may frame the window after the
  // looks have ended: its exposure, or a move or resize it makes, starts
  // them again for as long as the frame is awaited.
  void lookAgainWhileFramePending() {
    if (!m_framePending || !m_window->isVisible()) return;
    m_frameLooks = 0;
    if (!m_frameTimer.isActive()) m_frameTimer.start();
  }

  void watchHandle() {
    QWindow* handle = m_window->windowHandle();
    if (!handle || handle == m_handle) return;
    if (m_handle) m_handle->removeEventFilter(this);
    m_handle = handle;
    handle->installEventFilter(this);
  }

  void lookForFrame() {
    if (!m_window->isVisible() || ++m_frameLooks > 60) {
      m_frameTimer.stop();
      m_placed = true;
      return;
    }
    // The window system's margins where it has them: the widget's own idea
    // of its frame may be none yet, or one from before the frame was done.
    const QMargins now = marginsNow(m_window);
    if (!framed(m_window) && now.isNull()) return;
    m_frameTimer.stop();
    m_placed = true;
    m_framePending = false;
    FitOnScreen(m_window);
  }
};

}  // namespace

void KeepPlaceOnScreen(QWidget* window, bool naturalSize) { new PlaceKeeper(window, true, naturalSize); }

void KeepOnScreenOnceFramed(QWidget* window) { new PlaceKeeper(window, false); }
