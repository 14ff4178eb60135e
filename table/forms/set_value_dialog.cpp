#include "table/forms/set_value_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "core/active_form.h"
#include "core/services.h"
#include "core/settings.h"
#include "table/table_commands.h"
#include "views/forms/window_place.h"

TForm12* Form12 = nullptr;

TForm12::TForm12(QWidget* parent) : QDialog(parent) {
  setObjectName("Form12");
  setWindowTitle(QStringLiteral("Set value"));
  setModal(false);
  // Shown again and again: where it was left, not moved on by the window
  // manager's frame at each showing.
  KeepPlaceOnScreen(this);
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  LValue = new QLabel(QStringLiteral("Value"), this);
  LValue->setObjectName("LValue");
  LStep = new QLabel(QStringLiteral("Step"), this);
  LStep->setObjectName("LStep");
  Value1 = new QLineEdit(this);
  Value1->setObjectName("Value1");
  Step1 = new QLineEdit(this);
  Step1->setObjectName("Step1");
  fields->addWidget(LValue, 0, 0);
  fields->addWidget(Value1, 0, 1);
  fields->addWidget(LStep, 1, 0);
  fields->addWidget(Step1, 1, 1);
  layout->addLayout(fields);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName("BitBtn2");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  layout->addLayout(buttons);
  Step1->installEventFilter(this);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm12::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm12::BitBtn2Click);
  if (!Form12) Form12 = this;
  // The focus leaving every window of the program means another program
  // took it; any other window of this one taking it ends that.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
    if (!now) m_leftProgram = true;
    else if (now != windowHandle()) m_leftProgram = false;
  });
}

TForm12::~TForm12() {
  if (Form12 == this) Form12 = nullptr;
}

void TForm12::FormActivate() {
  ActiveFormId = 12;
  Value1->setText(QString::fromStdString(Settings.SetValueText.str()));
  Step1->setText(QString::fromStdString(Settings.SetValueStep.str()));
  Value1->setFocus();
}

bool TForm12::Step1KeyPress(char& key) {
  key = FilterStepKey(key);
  return true;
}

void TForm12::BitBtn1Click() {
  if (Value1->text().isEmpty()) {
    Value1->setFocus();
    return;
  }
  const std::string value = Value1->text().toStdString();
  const std::string step = Step1->text().toStdString();
  // A text that does not read keeps the dialog open on the value box.
  if (const std::string refusal = SetSelectedValues(0, 0, value, step); !refusal.empty()) {
    ShowMessageForm(LanText(22), refusal, true);
    (refusal.rfind("Step", 0) == 0 ? Step1 : Value1)->setFocus();
    return;
  }
  // set() keeps the fields' 80 bytes.
  Settings.SetValueText.set(value);
  Settings.SetValueStep.set(step);
  close();
}

void TForm12::BitBtn2Click() { close(); }

void TForm12::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm12::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (!isActiveWindow()) return;
  if (m_leftProgram) {
    m_leftProgram = false;
    ActiveFormId = 12;
    return;
  }
  FormActivate();
}

bool TForm12::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Step1 || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const QString text = static_cast<QKeyEvent*>(event)->text();
  // Editing keys (arrows, Home, ...) carry no text; control characters pass as they are.
  if (text.size() != 1 || text[0].unicode() < 32 || text[0].unicode() > 127) return false;
  char key = static_cast<char>(text[0].unicode());
  if (!Step1KeyPress(key)) return true;
  if (key != text[0].toLatin1()) {
    Step1->insert(QString(QChar::fromLatin1(key)));
    return true;
  }
  return false;
}

void ShowSetValueWindow(QWidget* owner) {
  if (!Form12) new TForm12(owner);
  Form12->show();
  Form12->raise();
  Form12->activateWindow();
}
