#include "views/forms/info_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/active_form.h"
#include "core/settings.h"
#include "views/forms/window_place.h"

TForm17* Form17 = nullptr;

// The window goes with the main window; nothing may reach it after that.
TForm17::~TForm17() {
  if (Form17 == this) Form17 = nullptr;
}

TForm17::TForm17(QWidget* parent) : QDialog(parent) {
  setObjectName("Form17");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle("Info");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  // A line wider than the screen wraps at the window's edge: none is cut.
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->addWidget(Memo1, 1);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(41);
  layout->addWidget(Panel1);
  OK = new QPushButton("OK", Panel1);
  OK->setObjectName("OK");
  OK->resize(75, 25);
  OK->move(0, 8);
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  Form17 = this;
  FormCreate();
}

int TForm17::linesWidth() const {
  // The widest line in the memo's font, with the memo's frame, the
  // document's margins and room for its scroll bar.
  const QFontMetrics fm(Memo1->font());
  int widest = 0;
  for (const QString& line : Memo1->toPlainText().split('\n'))
    widest = std::max(widest, fm.horizontalAdvance(line));
  if (widest == 0) return 0;
  const int margin = static_cast<int>(std::ceil(Memo1->document()->documentMargin()));
  const int bar = Memo1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Memo1);
  return widest + 2 * Memo1->frameWidth() + 2 * margin + bar + fm.averageCharWidth();
}

void TForm17::takeStoredSize() {
  if (Settings.WindowSizes[0] == 0 || Settings.WindowSizes[1] == 0) return;
  // As the settings keep it, wider where its lines need it, as far as the
  // screen allows; what is wider still wraps.
  int w = Settings.WindowSizes[0];
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QMargins frame = FrameMarginsOf(this);
  const int most = screen ? screen->availableGeometry().width() - frame.left() - frame.right() : w;
  const int need = std::min(linesWidth(), most);
  m_fittedWidth = need > w ? need : -1;
  if (need > w) w = need;
  resize(w, Settings.WindowSizes[1]);
  if (isVisible() && m_fittedWidth > 0) {
    FitOnScreen(this);
    m_fittedWidth = width();
  }
}

void TForm17::FormCreate() { takeStoredSize(); }

void TForm17::FormActivate() {
  ActiveFormId = 17;
  takeStoredSize();
}

void TForm17::FormResize() { OK->move((width() - OK->width() - 12) / 2, OK->y()); }

void TForm17::OKClick() {
  // A width the window took for its lines is not the user's: the next text,
  // short or long, opens from the width the user gave.
  if (width() != m_fittedWidth) Settings.WindowSizes[0] = static_cast<std::uint16_t>(width());
  Settings.WindowSizes[1] = static_cast<std::uint16_t>(height());
  QDialog::reject();  // closes; OK itself stores nothing more
}

void TForm17::reject() {
  // Closing through the title bar or the system menu stores nothing.
  if (m_systemClose)
    QDialog::reject();
  else
    OKClick();
}

void TForm17::closeEvent(QCloseEvent* event) {
  // QDialog closes by way of reject(); only Escape and OK are the OK button.
  m_systemClose = true;
  QDialog::closeEvent(event);
  m_systemClose = false;
}

void TForm17::SetLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << QString::fromStdString(line);
  Memo1->setPlainText(list.join('\n'));
}

void TForm17::Open(const std::string& caption, const std::vector<std::string>& lines) {
  SetLines(lines);
  setWindowTitle(QString::fromStdString(caption));
  // Already in front, it is not activated again: it fits the new lines now.
  takeStoredSize();
  show();
  raise();
  activateWindow();
}

void TForm17::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm17::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm17::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}
