/*
 * Builds the progress dialog once and then repaints it from each TProgressView it is given. The
 * constructor creates the controls, wires the two buttons and publishes the instance in Form5.
 * ApplyView copies a state into the controls and opens the window when a new pass number arrives;
 * the MainForm flag it stores decides later which window BitBtn1Click brings forward. Showing and
 * activating both end in FormActivate, which records the active form and places the dialog over
 * the main window.
 */
#include "views/forms/progress_window.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/active_form.h"
#include "core/info_lines.h"
#include "core/services.h"
#include "scan/search_state.h"
#include "views/forms/qt_text.h"

TForm5* Form5 = nullptr;

namespace {

using qt_text::q;

// The parent owns the label and deletes it, so callers keep a plain pointer.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

// The window goes with the main window; nothing may reach it after that.
TForm5::~TForm5() {
  // The test matters when a newer instance has taken over Form5: destroying the older one then
  // leaves the pointer alone.
  if (Form5 == this) Form5 = nullptr;
}

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
  setObjectName("Form5");
  setWindowTitle("Search Process");
  // CustomizeWindowHint drops the default title bar buttons, so just the title and the close
  // button named here remain.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  outer->addWidget(Panel1);

  Progress = new QProgressBar(Panel1);
  Progress->setObjectName("Progress");
  Progress->setTextVisible(false);
  Progress->setRange(0, 100);
  BitBtn1 = new QPushButton("Break", Panel1);
  BitBtn1->setObjectName("BitBtn1");
  Label1 = makeLabel(Panel1, "Label1", "0");
  Label2 = makeLabel(Panel1, "Label2", "1024Mb");
  Label3 = makeLabel(Panel1, "Label3", "512Mb");
  LabelTime = makeLabel(Panel1, "LabelTime", "1 min 30 sec");
  Label5 = makeLabel(Panel1, "Label5", "Time from start:");
  Label7 = makeLabel(Panel1, "Label7", "Speed:");
  LabelSpeed = makeLabel(Panel1, "LabelSpeed", "2500 Kb/sec");
  Label8 = makeLabel(Panel1, "Label8", "Time to finish:");
  LabelTimeToFinish = makeLabel(Panel1, "LabelTimeToFinish", "2 min 40 sec");
  Label12 = makeLabel(Panel1, "Label12", "Found:");
  LabelFound = makeLabel(Panel1, "LabelFound", "0");
  LFilename = makeLabel(Panel1, "LFilename", "");
  _Errors = new QPushButton("Errors", Panel1);
  _Errors->setObjectName("_Errors");
  _Errors->hide();
  Per = makeLabel(Panel1, "Per", "0%");

  auto* grid = new QGridLayout(Panel1);
  grid->addWidget(Per, 0, 0, 1, 3, Qt::AlignHCenter);
  grid->addWidget(Progress, 1, 0, 1, 3);
  grid->addWidget(Label1, 2, 0, Qt::AlignLeft);
  grid->addWidget(Label3, 2, 1, Qt::AlignHCenter);
  grid->addWidget(Label2, 2, 2, Qt::AlignRight);
  auto* facts = new QGridLayout;
  facts->addWidget(Label5, 0, 0);
  facts->addWidget(LabelTime, 0, 1);
  facts->addWidget(Label8, 1, 0);
  facts->addWidget(LabelTimeToFinish, 1, 1);
  facts->addWidget(Label7, 2, 0);
  facts->addWidget(LabelSpeed, 2, 1);
  facts->addWidget(Label12, 3, 0);
  facts->addWidget(LabelFound, 3, 1);
  facts->setColumnStretch(1, 1);
  grid->addLayout(facts, 3, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(BitBtn1);
  buttons->addWidget(_Errors);
  buttons->addStretch();
  grid->addLayout(buttons, 3, 2);
  grid->addWidget(LFilename, 4, 0, 1, 3);
  // A file name may contain something like <b>, which QLabel's automatic format detection could
  // render as markup.
  LFilename->setTextFormat(Qt::PlainText);
  // The dialog follows its layout's size hint, so it grows with longer texts and the user cannot
  // resize it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  resize(431, 178);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(_Errors, &QPushButton::clicked, this, [this] { _ErrorsClick(); });
  Form5 = this;
}

void TForm5::ApplyTexts() {
  // An empty language text leaves the present caption in place, at first the English one from the
  // constructor.
  if (!LanText(137).empty()) Label5->setText(q(LanText(137)));
  if (!LanText(138).empty()) Label8->setText(q(LanText(138)));
  if (!LanText(139).empty()) Label7->setText(q(LanText(139)));
  if (!LanText(140).empty()) Label12->setText(q(LanText(140)));
}

void TForm5::ApplyView(const TProgressView& view) {
  setWindowTitle(q(view.Caption));
  Per->setText(q(view.Per));
  int max = 0, pos = 0;
  ScaleProgressBar(view.BarMax, view.BarPos, max, pos);
  // An empty pass shows a full bar at its end rather than a busy one.
  if (max == 0) {
    // Qt draws the range 0..0 as busy, hence 0..1: the value stays 0 while the pass runs and
    // becomes 1 of 1 once ButtonIsOk is set.
    max = 1;
    pos = view.ButtonIsOk ? 1 : 0;
  }
  // The range goes before the value because QProgressBar ignores a value outside it: 300 would be
  // lost while the maximum is still 100.
  if (Progress->maximum() != max) Progress->setRange(0, max);
  Progress->setValue(pos);
  Label2->setText(q(view.Label2));
  Label3->setText(q(view.Label3));
  LabelTime->setText(q(view.LabelTime));
  LabelSpeed->setText(q(view.LabelSpeed));
  LabelTimeToFinish->setText(q(view.LabelTimeToFinish));
  LabelFound->setText(q(view.LabelFound));
  LFilename->setText(q(view.LFilename));
  BitBtn1->setText(q(view.ButtonCaption));
  BitBtn1->setIcon(style()->standardIcon(view.ButtonIsOk ? QStyle::SP_DialogOkButton : QStyle::SP_DialogCancelButton));
  _Errors->setText(q(view.ErrorsCaption));
  _Errors->setVisible(view.ErrorsVisible);
  MainForm = view.MainForm;
  // The number is recorded only when the window is shown, so a pass that starts invisible still
  // opens it at its first visible state. After pass 3 has opened it, further states of pass 3 do
  // not; pass 4 does.
  if (view.Visible && view.Pass != m_shownPass) {
    m_shownPass = view.Pass;
    ApplyTexts();
    show();
    raise();
  }
  // The window takes the size of its new texts before it paints them: a
  // deferred layout would draw a longer text cut for a moment.
  for (QObject* laidOut : {static_cast<QObject*>(Panel1), static_cast<QObject*>(this)})
    QCoreApplication::sendPostedEvents(laidOut, QEvent::LayoutRequest);
}

void TForm5::BitBtn1Click() {
  // Break and OK share this handler. Closing from the title bar does not come through here, so it
  // hides the window without setting the flag.
  ScanStopped = true;
  close();
  // Both are QPointers and turn null when their window is destroyed, hence the test below.
  QWidget* forward = MainForm ? MainWindowForm.data() : TablePropertiesForm.data();
  if (forward) {
    forward->show();
    forward->raise();
    forward->activateWindow();
  }
}

void TForm5::_ErrorsClick() {
  ShowInfoWindow(LanText(274) + " (" + std::to_string(ScanErrorCount) + ")", ScanErrorLines());
}

void TForm5::FormActivate() {
  ActiveFormId = 5;
  if (MainWindowForm) PlaceOver(this, MainWindowForm);
}

void TForm5::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Offscreen and some window managers never activate the window.
  FormActivate();
}

void TForm5::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Qt sends ActivationChange on losing activation too; isActiveWindow lets just the gain through.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
