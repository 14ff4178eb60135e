#include "views/forms/scan_display.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "core/pass_view.h"
#include "scan/search_state.h"
#include "views/forms/info_window.h"
#include "views/forms/progress_window.h"
#include "views/forms/search_dialog.h"

namespace {

// During a pass's event turns the user reaches only the progress and
// information windows: no second pass, no table command and no shut-down can
// start under the running one. A close asked of another window stops the
// pass instead.
class PassInputFilter : public QObject {
 public:
  PassInputFilter(QWidget* a, QWidget* b) : m_a(a), m_b(b) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::Drop:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    QWidget* window = widget->window();
    if (window == m_a || window == m_b) return false;
    if (event->type() == QEvent::Close) {
      ScanStopped = true;
      event->ignore();
    }
    return true;
  }

 private:
  QWidget* m_a;
  QWidget* m_b;
};

}  // namespace

QtScanUi::QtScanUi(TForm5* progress, TForm17* info)
    : m_progress(progress), m_info(info), m_inputFilter(new PassInputFilter(progress, info)) {}

QtScanUi::~QtScanUi() { delete m_inputFilter; }

void QtScanUi::setGridRow(const ResultGridRow& row) {
  if (gridRow)
    gridRow(row);
  else
    HeadlessScan().setGridRow(row);
}

void QtScanUi::setFoundText(const std::string& text) {
  if (foundText)
    foundText(text);
  else
    HeadlessScan().setFoundText(text);
}

void QtScanUi::setStatusText(const std::string& text) {
  if (statusText)
    statusText(text);
  else
    HeadlessScan().setStatusText(text);
}

void QtScanUi::showTableCount() {
  if (tableCount)
    tableCount();
  else
    HeadlessScan().showTableCount();
}

std::string QtScanUi::fileNameTitle() { return fileNameLabel ? fileNameLabel() : std::string(); }

void QtScanUi::showProgress(const TProgressView& view) {
  if (m_progress) m_progress->ApplyView(view);
}

void QtScanUi::processEvents() {
  qApp->installEventFilter(m_inputFilter);
  QApplication::processEvents(QEventLoop::AllEvents);
  qApp->removeEventFilter(m_inputFilter);
}

void QtScanUi::errorsChanged(const std::vector<std::string>& lines) {
  if (Form17) Form17->SetLines(lines);
}

void QtScanUi::showInfoWindow(const std::string& caption, const std::vector<std::string>& lines) {
  if (Form17)
    Form17->Open(caption, lines);
  else
    HeadlessView().showInfoWindow(caption, lines);
}

void QtScanUi::showSearchDialog() {
  if (!Form3) return;
  // A dialog already open takes the new pass's state now: a window manager
  // that does not activate it again would leave the old one showing.
  if (Form3->isVisible()) Form3->FormActivate();
  Form3->show();
  Form3->raise();
  Form3->activateWindow();
}

void InstallScanDisplay(QtScanUi* ui) { InstallPassView(ui); }
