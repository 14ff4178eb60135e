#include "shell/completion_closer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QWidget>

namespace {

class CompletionCloser : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Hide && type != QEvent::Show) || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    if (type == QEvent::Hide && window->windowType() != Qt::Popup) {
      for (QCompleter* completer : window->findChildren<QCompleter*>()) {
        QAbstractItemView* list = completer->popup();
        if (list && list->isVisible()) list->hide();
      }
    } else if (type == QEvent::Show && window->windowType() == Qt::Popup) {
      // A list whose entries came in late (a folder read in the background)
      // may open after its window went: it closes again at once.
      const QWidget* box = window->focusProxy();
      if (qobject_cast<QAbstractItemView*>(window) && box && !box->window()->isVisible())
        QMetaObject::invokeMethod(window, &QWidget::hide, Qt::QueuedConnection);
    }
    return false;
  }
};

}  // namespace

void CloseCompletionsWithTheirWindow(QApplication& app) { app.installEventFilter(new CompletionCloser(&app)); }
