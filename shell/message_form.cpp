/*
 * Shows one shared dialog either as a message with an OK button or as a yes/no question. Both
 * entry points switch the buttons, let layoutText fit the window and label to the text, place the
 * buttons and leave centring and showing to showAs. A question waits in a nested event loop and
 * brings its answer back in AskResult. Whether OK is visible tells the two uses apart when the
 * window takes the focus or is dismissed.
 */
#include "shell/message_form.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "core/active_form.h"
#include "core/services.h"
#include "shell/main_window.h"

TForm6* Form6 = nullptr;

namespace {

constexpr int kClientWidth = 360;
constexpr int kClientHeight = 94;
constexpr int kLabelTop = 20;
constexpr int kButtonTop = 56;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

int S(int n) { return ScaledMeasure(DpiScale, n); }

}  // namespace

int ScaledMeasure(float scale, int n) {
  // The default rounding mode rounds halves to even.
  return static_cast<int>(std::nearbyint(static_cast<double>(scale) * n));
}

// The text plus a margin, held between 370 and 800 scaled units. At scale 1 a text of 500 gives
// 540, one of 100 gives 370 and one of 900 gives 800.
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
  OK = new QPushButton(QStringLiteral("OK"), this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  yes = new QPushButton(QStringLiteral("Yes"), this);
  yes->setObjectName("yes");
  no = new QPushButton(QStringLiteral("No"), this);
  no->setObjectName("no");
  yes->hide();
  no->hide();
  Label1->move(S(16), S(kLabelTop));
  for (QPushButton* b : {OK, yes, no}) {
    // Without this, a button that takes the focus would also become the one Enter presses.
    b->setAutoDefault(false);
    b->resize(S(kButtonWidth), S(kButtonHeight));
    b->move(b->x(), S(kButtonTop));
  }
  setFixedSize(S(kClientWidth), S(kClientHeight));
  connect(OK, &QPushButton::clicked, this, &TForm6::OKClick);
  connect(yes, &QPushButton::clicked, this, &TForm6::yesClick);
  connect(no, &QPushButton::clicked, this, &TForm6::noClick);
  if (!Form6) Form6 = this;
}

TForm6::~TForm6() {
  if (Form6 == this) Form6 = nullptr;
}

TForm6* MessageForm() {
  // The constructor stores the new form in Form6, and the destructor clears it again, so a call
  // after the form is gone builds a fresh one.
  if (!Form6) new TForm6(Form1);
  return Form6;
}

int TForm6::layoutText(const std::string& caption, const std::string& text) {
  const QString t = QString::fromStdString(text);
  const int textWidth = QFontMetrics(Label1->font()).horizontalAdvance(t);
  const int width = MessageWindowWidth(textWidth, DpiScale);
  setFixedSize(width, height());
  setWindowTitle(QString::fromStdString(caption));
  // Not wrapped: a text wider than the window reaches beyond its edges.
  Label1->resize(textWidth, QFontMetrics(Label1->font()).height());
  // Negative for a text wider than the window: 800 and 900 give -50, so both ends are cut alike.
  Label1->move((width - textWidth) / 2, Label1->y());
  Label1->setText(t);
  return width;
}

void TForm6::ShowMessageForm(const std::string& caption, const std::string& text, bool modal) {
  yes->hide();
  no->hide();
  Label1->clear();
  const int width = layoutText(caption, text);
  OK->move((width - OK->width() - S(12)) / 2, OK->y());
  OK->setDefault(true);
  OK->show();
  showAs(modal);
}

bool TForm6::AskQuestion(const std::string& caption, const std::string& text) {
  // The No path does not touch AskResult, so Escape and the close button also answer false.
  AskResult = false;
  OK->hide();
  OK->setDefault(false);
  yes->show();
  no->show();
  Label1->move(Label1->x(), 16);
  Label1->clear();
  const int width = layoutText(caption, text);
  // At scale 1 and width 370, Yes spans 113 to 188 and No starts at 197.
  yes->move(width / 2 - S(72), yes->y());
  no->move(width / 2 + S(12), no->y());
  showAs(true);
  return AskResult;
}

void TForm6::showAs(bool modal) {
  // A window shown already changes its modality only when shown again.
  if (isVisible()) hide();
  // Centred on the main window at every showing: the width follows the text.
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  if (modal) {
    setWindowModality(Qt::ApplicationModal);
    // Blocks until the dialog is closed, so AskQuestion reads AskResult after the choice.
    exec();
  } else {
    setWindowModality(Qt::NonModal);
    show();
  }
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
  done(QDialog::Accepted);
}

void TForm6::noClick() { done(QDialog::Rejected); }

// Escape and the title bar's close button end here. Passing on to the visible button's handler
// makes a dismissed message show Form1 too.
void TForm6::reject() {
  if (OK->isVisible()) OKClick();
  else noClick();
}

void TForm6::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Not every platform activates a new window (offscreen); the focus and the
  // code must still follow the window shown.
  FormActivate();
}

void TForm6::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange also arrives when the window loses activation, which must not set
  // ActiveFormId.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
