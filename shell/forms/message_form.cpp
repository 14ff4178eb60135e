#include "shell/forms/message_form.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "core/active_form.h"
#include "core/pass_gate.h"
#include "core/services.h"
#include "shell/main_window.h"
#include "views/forms/progress_window.h"
#include "views/forms/window_place.h"

TForm6* Form6 = nullptr;

namespace {

constexpr int kClientWidth = 360;
constexpr int kClientHeight = 94;
constexpr int kLabelTop = 20;
constexpr int kButtonTop = 56;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

int S(int n) { return ScaledMeasure(DpiScale, n); }

// The longest start of rest that fits into maxWidth: up to a blank when one
// fits, else as many characters as fit (at least one).
int FittingCut(const QString& rest, int maxWidth, const std::function<int(const QString&)>& width, bool& atBlank) {
  int cut = 0;
  for (int i = rest.indexOf(QLatin1Char(' '), 1); i > 0; i = rest.indexOf(QLatin1Char(' '), i + 1)) {
    if (width(rest.left(i)) > maxWidth) break;
    if (!rest.left(i).trimmed().isEmpty()) cut = i;  // an indent alone is no line
  }
  atBlank = cut > 0;
  if (atBlank) return cut;
  cut = 1;
  while (cut < rest.size() && width(rest.left(cut + 1)) <= maxWidth) ++cut;
  return cut;
}

}  // namespace

QStringList MessageLines(const QString& text, int maxWidth, const std::function<int(const QString&)>& width) {
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines;
  for (QString rest : plain.split(QLatin1Char('\n'))) {
    while (rest.size() > 1 && width(rest) > maxWidth) {
      bool atBlank = false;
      const int cut = FittingCut(rest, maxWidth, width, atBlank);
      lines << rest.left(cut);
      rest = rest.mid(atBlank ? cut + 1 : cut);
    }
    lines << rest;
  }
  return lines;
}

int ScaledMeasure(float scale, int n) {
  // The default rounding mode rounds halves to even.
  return static_cast<int>(std::nearbyint(static_cast<double>(scale) * n));
}

int MessageWindowWidth(int textWidth, float scale) {
  int w = textWidth + ScaledMeasure(scale, 40);
  if (w > ScaledMeasure(scale, 800)) w = ScaledMeasure(scale, 800);
  return w > ScaledMeasure(scale, 370) ? w : ScaledMeasure(scale, 370);
}

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
  setObjectName("Form6");
  setWindowTitle("Search Error");
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  // Messages are plain text: a "<program>" in one is no markup.
  Label1->setTextFormat(Qt::PlainText);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  OK = new QPushButton(QStringLiteral("OK"), this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  yes = new QPushButton(QStringLiteral("Yes"), this);
  yes->setObjectName("yes");
  no = new QPushButton(QStringLiteral("No"), this);
  no->setObjectName("no");
  cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName("cancel");
  yes->hide();
  no->hide();
  cancel->hide();
  Label1->move(S(16), S(kLabelTop));
  for (QPushButton* b : {OK, yes, no, cancel}) {
    b->setAutoDefault(false);
    b->resize(S(kButtonWidth), S(kButtonHeight));
    b->move(b->x(), S(kButtonTop));
  }
  setFixedSize(S(kClientWidth), S(kClientHeight));
  connect(OK, &QPushButton::clicked, this, &TForm6::OKClick);
  connect(yes, &QPushButton::clicked, this, &TForm6::yesClick);
  connect(no, &QPushButton::clicked, this, &TForm6::noClick);
  connect(cancel, &QPushButton::clicked, this, &TForm6::cancelClick);
  if (!Form6) Form6 = this;
}

TForm6::~TForm6() {
  if (Form6 == this) Form6 = nullptr;
}

QWidget* MessageOwner(const QWidget* message) {
  // A running pass's progress window stands in front of whatever opened it;
  // once the pass ended it is a window like the others.
  if (PassGateRunning() && Form5 && Form5->isVisible() && Form5 != message) return Form5;
  QWidget* active = QApplication::activeWindow();
  if (active && active != message && active->isVisible() && active->windowHandle()) return active;
  return message->parentWidget() ? message->parentWidget()->window() : nullptr;
}

TForm6* MessageForm() {
  if (!Form6) new TForm6(Form1);
  return Form6;
}

int TForm6::layoutText(const std::string& caption, const std::string& text) {
  m_caption = caption;
  m_text = text;
  const QFontMetrics metrics(Label1->font());
  // Within the screen's work area, whatever the text.
  int maxWidth = S(800), maxHeight = 1 << 20;
  QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    maxWidth = std::min(maxWidth, area.width() - S(16));
    maxHeight = area.height() - S(48);  // the frame and its title
  }
  const int maxTextWidth = std::max(S(40), maxWidth - S(40));
  QStringList lines = MessageLines(QString::fromStdString(text), maxTextWidth,
                                   [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
  // Lines that the screen cannot hold are cut, the last one shown marked.
  const int step = metrics.lineSpacing();
  const int roomForLines = 1 + std::max(0, maxHeight - S(kClientHeight)) / std::max(1, step);
  if (lines.size() > roomForLines) {
    lines = lines.mid(0, roomForLines);
    lines.back() = metrics.elidedText(lines.back() + QStringLiteral(" \u2026"), Qt::ElideRight, maxTextWidth);
  }
  const QString shown = lines.join(QLatin1Char('\n'));
  // Measured as the label measures itself (a glyph may reach past its advance).
  const QRect bounds = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, shown);
  int textWidth = bounds.width();
  for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  const int width = std::min(MessageWindowWidth(textWidth, DpiScale), std::max(maxWidth, S(40) + textWidth));
  // One line keeps the design's height; each further line adds its spacing.
  const int oneLine = std::max(metrics.height(), step);
  const int textHeight = std::max(bounds.height(), oneLine + static_cast<int>(lines.size() - 1) * step);
  const int extra = textHeight - oneLine;
  setFixedSize(width, S(kClientHeight) + extra);
  setWindowTitle(QString::fromStdString(caption));
  Label1->setGeometry((width - textWidth) / 2, Label1->y(), textWidth, textHeight);
  Label1->setText(shown);
  for (QPushButton* b : {OK, yes, no, cancel}) b->move(b->x(), S(kButtonTop) + extra);
  return width;
}

void TForm6::ShowMessageForm(const std::string& caption, const std::string& text, bool modal) {
  yes->hide();
  no->hide();
  cancel->hide();
  Label1->clear();
  OK->setDefault(true);
  OK->show();
  placeButtons(layoutText(caption, text));
  showAs(modal);
}

bool TForm6::AskQuestion(const std::string& caption, const std::string& text) {
  return ask(caption, text, false) == TAnswer::Yes;
}

TAnswer TForm6::AskQuestionOrCancel(const std::string& caption, const std::string& text) {
  return ask(caption, text, true);
}

TAnswer TForm6::ask(const std::string& caption, const std::string& text, bool withCancel) {
  if (m_waiting) {
    // Shown in this window, the question would end the wait below it and be
    // answered "no" at once: it waits in a window of its own.
    TForm6 second(parentWidget());
    second.setFont(font());
    second.yes->setText(yes->text());
    second.no->setText(no->text());
    second.cancel->setText(cancel->text());
    second.setStyleSheet(styleSheet());
    const TAnswer answer = second.ask(caption, text, withCancel);
    AskResult = answer == TAnswer::Yes;
    return answer;
  }
  AskResult = false;
  m_answer = withCancel ? TAnswer::Cancel : TAnswer::No;
  OK->hide();
  OK->setDefault(false);
  yes->show();
  no->show();
  cancel->setVisible(withCancel);
  Label1->move(Label1->x(), 16);
  Label1->clear();
  placeButtons(layoutText(caption, text));
  showAs(true);
  return m_answer;
}

namespace {

bool managerMapsWindows() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

}  // namespace

void TForm6::showAs(bool modal) {
  // A message asked for while this window waits for its own answer: the new
  // text shows in the waiting window. Hiding it to show it again would leave
  // the first wait running with no window to end it.
  if (m_waiting) {
    raise();
    return;
  }
  ++m_showings;
  // A message still waiting for the main window to be mapped (a refused
  // hot-key plugin) is not lost to a question or a modal message of the
  // same start (the note of a table kept at the last session's end): it
  // comes once that one is answered.
  const bool showWaitingAfter = modal && m_exposeWatch;
  const std::string waitingCaption = m_waitingCaption, waitingText = m_waitingText;
  // Possibly from inside its own filter: it goes once that returned.
  if (m_exposeWatch) m_exposeWatch->deleteLater();
  m_exposeWatch = nullptr;
  // A window shown already changes its modality only when shown again.
  if (isVisible()) hide();
  // It belongs to the window that asked, in front of it: the window manager
  // keeps it above that window (a running pass's progress window too) and
  // gives the focus back to it, not to the main window, when it closes.
  QWidget* owner = MessageOwner(this);
  ownBy(owner);
  // Centred on that window at every showing: the width follows the text.
  if (owner) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  if (modal) {
    setWindowModality(Qt::ApplicationModal);
    m_waiting = true;
    exec();
    m_waiting = false;
    if (showWaitingAfter) ShowMessageForm(waitingCaption, waitingText, false);
  } else {
    setWindowModality(Qt::NonModal);
    // The main window's first activation runs as it is shown, before the
    // window manager maps it (a refused hot-key plugin says so then): it has
    // no place yet, and the manager keeps a message above it only when the
    // message was mapped after it (a transient for a window it does not
    // manage yet is nobody's). The message shows once the main window is
    // mapped, centred on it, leaving the focus where it is. (Without a
    // window manager, offscreen, a window is never mapped late.)
    if (owner && owner == Form1 && managerMapsWindows() && owner->windowHandle() &&
        !owner->windowHandle()->isExposed()) {
      showWhenExposed(owner);
      return;
    }
    show();
  }
}

void TForm6::ownBy(QWidget* owner) {
  if (m_owner != owner) {
    if (m_owner) m_owner->removeEventFilter(this);
    m_owner = owner;
    if (owner) owner->installEventFilter(this);
  }
  if (!owner) return;
  create();
  if (QWindow* own = windowHandle()) own->setTransientParent(owner->windowHandle());
}

bool TForm6::eventFilter(QObject* watched, QEvent* event) {
  // Once the hiding is done and the window after it chosen: the owner may
  // hand the activation on after it closed (the progress window's OK does).
  if (watched == m_owner && event->type() == QEvent::Hide && isVisible())
    QMetaObject::invokeMethod(this, [this] { followOwner(); }, Qt::QueuedConnection);
  return QDialog::eventFilter(watched, event);
}

void TForm6::followOwner() {
  if (!isVisible() || (m_owner && m_owner->isVisible())) return;
  QWidget* owner = MessageOwner(this);
  if (!owner || !owner->isVisible()) return;
  ownBy(owner);
  if (m_waiting) {
    // Hidden, the window would end the wait for its answer: it is only
    // brought forward.
    raise();
    activateWindow();
    return;
  }
  // The window system is told of the new owner as the window is shown.
  hide();
  show();
  raise();
  activateWindow();
}

namespace {

// How long a message waits for the main window to be mapped at most.
constexpr int kExposeWaitMs = 5000;

// Calls `then` once, at the first exposure of the window it watches.
class ExposeWatch : public QObject {
 public:
  ExposeWatch(QObject* parent, QWindow* watched, std::function<void()> then)
      : QObject(parent), m_watched(watched), m_then(std::move(then)) {
    watched->installEventFilter(this);
  }
  ~ExposeWatch() override {
    if (m_watched) m_watched->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Mapped, so placed and framed by then; at once, so that the message is
    // up before anything that waited for the window goes on.
    if (watched == m_watched && event->type() == QEvent::Expose && m_watched->isExposed()) fire();
    return false;
  }
  // The exposure, or the wait given up (a window started minimized or on
  // another desktop is never exposed): the message shows either way, once.
  void fire() {
    if (m_fired) return;
    m_fired = true;
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = nullptr;
    m_then();
  }

 private:
  QPointer<QWindow> m_watched;
  std::function<void()> m_then;
  bool m_fired = false;
};

}  // namespace

void TForm6::showWhenExposed(QWidget* owner) {
  const unsigned showing = m_showings;
  const QPointer<QWidget> ownerWidget = owner;
  auto* watch = new ExposeWatch(this, owner->windowHandle(), [this, showing, ownerWidget] {
    // A newer showing took its place meanwhile.
    if (showing != m_showings) return;
    // Nothing waits any more (the watch goes once its filter returned).
    m_exposeWatch->deleteLater();
    m_exposeWatch = nullptr;
    if (m_waiting || !ownerWidget) return;
    const QRect frame = ownerWidget->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
  });
  m_exposeWatch = watch;
  m_waitingCaption = m_caption;
  m_waitingText = m_text;
  QTimer::singleShot(kExposeWaitMs, watch, [watch] { watch->fire(); });
}

void TForm6::FormActivate() {
  ActiveFormId = 6;
  if (OK->isVisible()) OK->setFocus();
  else yes->setFocus();
}

// done() rather than close(): closing runs reject(), which presses these.
void TForm6::OKClick() {
  done(QDialog::Accepted);
  if (Form1) Form1->show();
}

void TForm6::yesClick() {
  AskResult = true;
  m_answer = TAnswer::Yes;
  done(QDialog::Accepted);
}

void TForm6::noClick() {
  m_answer = TAnswer::No;
  done(QDialog::Rejected);
}

void TForm6::cancelClick() {
  m_answer = TAnswer::Cancel;
  done(QDialog::Rejected);
}

void TForm6::reject() {
  if (OK->isVisible()) OKClick();
  else if (cancel->isVisible()) cancelClick();
  else noClick();
}

void TForm6::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Not every platform activates a new window (offscreen); the focus and the
  // code must still follow the window shown.
  FormActivate();
}

void TForm6::placeButtons(int width) {
  if (!OK->isHidden()) {
    OK->move((width - OK->width() - S(12)) / 2, OK->y());
  } else if (!cancel->isHidden()) {
    // Three buttons centred: the middle one on the window's middle.
    const int step = no->width() + S(12);
    no->move((width - no->width()) / 2, no->y());
    yes->move(no->x() - step, yes->y());
    cancel->move(no->x() + step, cancel->y());
  } else {
    yes->move(width / 2 - S(72), yes->y());
    no->move(width / 2 + S(12), no->y());
  }
}

void TForm6::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  // The fonts applied while a text shows (a message of the start-up comes
  // before them): laid out again in the new font, not cut.
  if (event->type() == QEvent::FontChange && isVisible() && !m_text.empty()) {
    // Once the label took the font too.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!isVisible() || m_text.empty()) return;
          const QPoint centre = frameGeometry().center();
          placeButtons(layoutText(m_caption, m_text));
          const QSize frame = frameGeometry().size();
          PlaceOnScreen(this, centre - QPoint(frame.width() / 2, frame.height() / 2));
        },
        Qt::QueuedConnection);
  }
}
