#include "table/forms/set_value_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "core/active_form.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_parser.h"
#include "table/table_commands.h"
#include "views/forms/box_focus.h"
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
  FocusWholeText(Value1);
}

void TForm12::BitBtn1Click() {
  const std::string value = Value1->text().toStdString();
  const std::string step = Step1->text().toStdString();
  // A text that does not read, an empty one included, keeps the dialog open
  // on its box with the refusal said.
  if (const std::string refusal = SetSelectedValues(0, 0, value, step, TypedInputBase()); !refusal.empty()) {
    m_refused = refusal.rfind("Step", 0) == 0 ? Step1 : Value1;
    QLineEdit* const box = m_refused;
    ShowMessageForm(LanText(22), refusal, true);
    RefusedBoxFocus::Give(box);
    return;
  }
  m_refused = nullptr;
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

void TForm12::hideEvent(QHideEvent* event) {
  m_refused = nullptr;
  QDialog::hideEvent(event);
}

void TForm12::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  if (!isActiveWindow()) return;
  if (m_refused) {
    // Back from the refusal's message, maybe after the window manager's own
    // focus hand-back: the user's text stays, whole and selected.
    ActiveFormId = 12;
    QLineEdit* const box = m_refused;
    m_refused = nullptr;
    FocusWholeText(box);
    return;
  }
  if (m_leftProgram) {
    m_leftProgram = false;
    ActiveFormId = 12;
    return;
  }
  FormActivate();
}

void ShowSetValueWindow(QWidget* owner) {
  if (!Form12) new TForm12(owner);
  Form12->show();
  Form12->raise();
  Form12->activateWindow();
}
