/*
 * Lets the user choose the value types and the byte order of a search and stores them in Settings
 * on OK. The twelve check boxes hold the working choice: a preset from the list ticks them, and a
 * box that changes puts the list back on its first entry. Entering the dialog reloads the boxes
 * from Settings, except while EncodingMode is set or when the user returns from another program or
 * from a passing window. OK, Cancel and Escape all end in handBack, which brings up the window
 * named by HandBackTo.
 */
#include "views/forms/type_selector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "core/active_form.h"
#include "core/settings.h"
#include "views/forms/encoding_selector.h"
#include "views/forms/window_place.h"

TForm4* Form4 = nullptr;

namespace {

// A null window is ignored, so callers need not check. Raising and activating are needed because
// show() does nothing for a window that is already visible.
void bringUp(QWidget* w) {
  if (!w) return;
  w->show();
  w->raise();
  w->activateWindow();
}

}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  Form4 = this;
  setObjectName("Form4");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle("Select Type");
  setModal(false);

  // The order of this table matters: a box's position is its index in m_boxes, in TypeBoxes and in
  // Settings.TypeSetCustom. float4, for example, is index 5; 0 to 8 are the numbers and 9 to 11
  // the texts, which the layout below relies on.
  struct BoxDef {
    QCheckBox** box;
    const char* name;
    const char* caption;
  } defs[] = {
      {&int1, "int1", "Integer 1 byte"},     {&int2, "int2", "Integer 2 bytes"},
      {&int3, "int3", "Integer 3 bytes"},    {&int4, "int4", "Integer 4 bytes"},
      {&int8, "int8", "Integer 8 bytes"},    {&float4, "float4", "Float 4 bytes"},
      {&float6, "float6", "Float 6 bytes"},  {&float8, "float8", "Float 8 bytes"},
      {&float10, "float10", "Float 10 bytes"}, {&text, "text", "Text"},
      {&NullString, "NullString", "Null-terminated string"}, {&PascalString, "PascalString", "Pascal string"},
  };
  for (int i = 0; i < 12; ++i) {
    auto* box = new QCheckBox(QString::fromUtf8(defs[i].caption), this);
    box->setObjectName(defs[i].name);
    *defs[i].box = box;
    m_boxes[i] = box;
    // Runs on every change of the box, the program's own too.
    connect(box, &QCheckBox::toggled, this, &TForm4::TypeBoxClick);
  }
  LType = new QLabel("Type", this);
  LType->setObjectName("LType");
  SelType = new QComboBox(this);
  SelType->setObjectName("SelType");
  // The position in this list is the preset number given to ApplyTypePreset, and entry 0 is the
  // one TypeBoxClick and FormActivate select.
  SelType->addItems({"Custom", "Standard Integer", "Standard Float", "Standard All", "Flash", "Integer", "Float",
                     "Text", "String", "All"});
  LBytesOrder = new QLabel("Bytes order", this);
  LBytesOrder->setObjectName("LBytesOrder");
  BytesOrder = new QComboBox(this);
  BytesOrder->setObjectName("BytesOrder");
  BytesOrder->addItems({"ALL", "Normal", "Reverse"});
  Encoding1 = new QPushButton("Encoding", this);
  Encoding1->setObjectName("Encoding1");
  Encoding2 = new QPushButton("Encoding", this);
  Encoding2->setObjectName("Encoding2");
  Encoding3 = new QPushButton("Encoding", this);
  Encoding3->setObjectName("Encoding3");
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");

  auto* outer = new QVBoxLayout(this);
  // Holds the dialog at the layout's preferred size, so the user cannot resize it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* top = new QGridLayout;
  top->addWidget(LType, 0, 0);
  top->addWidget(SelType, 0, 1);
  top->addWidget(LBytesOrder, 1, 0);
  top->addWidget(BytesOrder, 1, 1);
  top->setColumnStretch(1, 1);
  outer->addLayout(top);
  auto* boxes = new QGridLayout;
  boxes->setColumnStretch(1, 1);
  boxes->setAlignment(Qt::AlignTop);
  // Numbers in the left column, texts with their encoding buttons on the right.
  for (int i = 0; i < 9; ++i) boxes->addWidget(m_boxes[i], i, 0);
  QPushButton* encodings[] = {Encoding1, Encoding2, Encoding3};
  for (int i = 0; i < 3; ++i) {
    boxes->addWidget(m_boxes[9 + i], i, 1);
    boxes->addWidget(encodings[i], i, 2);
  }
  boxes->setColumnMinimumWidth(1, 180);
  outer->addLayout(boxes);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  outer->addLayout(buttons);

  connect(SelType, &QComboBox::activated, this, [this] { SelTypeChange(); });
  // activated fires for the user's choice only, so FormActivate can set the list without moving
  // the focus.
  connect(BytesOrder, &QComboBox::activated, this, [this] { BitBtn1->setFocus(); });
  connect(Encoding1, &QPushButton::clicked, this, [this] { EncodingClick(1); });
  connect(Encoding2, &QPushButton::clicked, this, [this] { EncodingClick(2); });
  connect(Encoding3, &QPushButton::clicked, this, [this] { EncodingClick(3); });
  connect(BitBtn1, &QPushButton::clicked, this, &TForm4::Z);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);
  // Decides whether gaining the focus is a new visit. After a switch to another program, now is
  // null and m_leftProgram is set, so on return unsaved ticks stay. After a click into another
  // window of the program, that window is remembered and the return reloads the boxes from
  // Settings, unless it was only a passing one such as a list's popup.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
    if (!now) {
      m_leftProgram = true;  // coming back from another program is no new visit
      return;
    }
    if (now != windowHandle()) {
      m_lastOther = now;
      m_leftProgram = false;
      return;
    }
    const bool back = m_leftProgram || IsOwnPassingWindow(m_lastOther, this);
    m_leftProgram = false;
    if (back) ActiveFormId = 4;
    else FormActivate();
  });
}

TForm4::~TForm4() {
  if (Form4 == this) Form4 = nullptr;
}

TypeBoxes TForm4::Boxes() const {
  TypeBoxes b{};
  for (int i = 0; i < 12; ++i) b[i] = m_boxes[i]->isChecked();
  return b;
}

void TForm4::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Offscreen and some window managers do not activate a shown window.
  FormActivate();
}

void TForm4::FormActivate() {
  ActiveFormId = 4;
  // The user is busy with an encoding, so the unsaved ticks and byte order must not be overwritten
  // from Settings.
  if (EncodingMode != 0) return;
  const int item = BytesOrderItemFromSetting(Settings.BytesOrder);
  // A negative item means the setting has no entry in the list, which then stays as it is.
  if (item >= 0) BytesOrder->setCurrentIndex(item);
  for (int i = 0; i < 12; ++i) m_boxes[i]->setChecked(Settings.TypeSetCustom[i] != 0);
  SelType->setCurrentIndex(0);
}

void TForm4::SelTypeChange() {
  ActiveFormId = 4;
  // The whole wanted set is worked out before a box is touched, because the first box that changes
  // resets the list to 0 and the preset number would be lost. If no box changes, the list goes on
  // showing the preset.
  const TypeBoxes want = ApplyTypePreset(SelType->currentIndex(), Boxes());
  // Each box that changes puts the list back on "Custom" (TypeBoxClick).
  for (int i = 0; i < 12; ++i) m_boxes[i]->setChecked(want[i]);
  BitBtn1->setFocus();
}

void TForm4::TypeBoxClick() {
  // The list's own handler reacts to the user's choice only, so this
  // programmatic reset starts no preset.
  const QSignalBlocker block(SelType);
  SelType->setCurrentIndex(0);
}

void TForm4::EncodingClick(int mode) {
  ActiveFormId = 4;
  // Set before the encoding selector comes up, so that FormActivate already keeps the entries when
  // the focus returns. The value, 1 to 3, tells which button was pressed.
  EncodingMode = static_cast<std::uint8_t>(mode);
  if (Form16) Form16->HandBackTo = this;
  bringUp(Form16);
}

void TForm4::handBack() {
  hide();
  // With no window to return to, the dialog is just hidden.
  bringUp(HandBackTo);
  // After the show, so the search dialog's activation still keeps its entries.
  EncodingMode = 0;
  ReturnToSearchDialog = false;
}

void TForm4::Z() {
  const TypeBoxes b = Boxes();
  // Until here the choice lives only in the widgets. FormActivate reads back any nonzero value as
  // ticked.
  for (int i = 0; i < 12; ++i) Settings.TypeSetCustom[i] = b[i] ? 1 : 0;
  const int setting = BytesOrderSettingFromItem(BytesOrder->currentIndex());
  // A list position without a matching setting gives a negative number and leaves the stored byte
  // order unchanged.
  if (setting >= 0) Settings.BytesOrder = static_cast<std::uint8_t>(setting);
  handBack();
}

// Nothing needs undoing, since the boxes and the byte order reach Settings only in Z.
void TForm4::BitBtn2Click() { handBack(); }

void TForm4::keyPressEvent(QKeyEvent* event) {
  // The base class would only hide the dialog on Escape, leaving EncodingMode set and the calling
  // window not brought up.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    BitBtn2Click();
    return;
  }
  QDialog::keyPressEvent(event);
}
