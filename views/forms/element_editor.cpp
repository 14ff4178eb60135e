/*
 * Edits one element through the shared record ElementEditor, which must be filled before Open
 * copies it into the controls. A change of type and OK copy the controls back with readControls;
 * applyLayout then shows what UpdateElementEditor answers for the record. OK and Cancel hand over
 * to ElementEditorOK and ElementEditorCancel and do not hide the window themselves; Closed does
 * that. Two flags steer the signals: m_filling mutes the type list while code changes it,
 * m_closing lets a reject through to QDialog.
 */
#include "views/forms/element_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/active_form.h"
#include "core/encodings.h"
#include "core/services.h"
#include "core/value_types.h"
#include "views/forms/box_focus.h"
#include "views/forms/progress_window.h"
#include "views/forms/window_place.h"
#include "views/structure_window_logic.h"
#include "views/forms/qt_text.h"

// The constructor sets it and the destructor clears it, but only if it still points to the form
// being destroyed.
TForm26* Form26 = nullptr;

namespace {
using qt_text::q;
using qt_text::s;
// Rows 0 to 11 of the type list stand for type ids 1 to 12; row 12 is the gap.
constexpr int kTypeItems = 12;
}  // namespace

TForm26::TForm26(QWidget* parent) : QDialog(parent) {
  Form26 = this;
  setObjectName("Form26");
  setWindowTitle("Add element");
  // Modal to the structure window: the grid does not change under it.
  setWindowModality(Qt::WindowModal);

  auto label = [this](QLabel*& l, const char* name, const char* text) {
    l = new QLabel(text, this);
    l->setObjectName(name);
  };
  label(LName, "LName", "Name");
  label(LType, "LType", "Type");
  label(LSize, "LSize", "Size");
  label(LEncoding, "LEncoding", "Encoding");
  eName = new QLineEdit(this);
  eName->setObjectName("eName");
  eType = new QComboBox(this);
  eType->setObjectName("eType");
  eSize = new QSpinBox(this);
  eSize->setObjectName("eSize");
  eSize->setRange(0, static_cast<int>(kMaxElementEditorSize));
  eEncoding = new QComboBox(this);
  eEncoding->setObjectName("eEncoding");
  Reverse = new QCheckBox("Reversed", this);
  Reverse->setObjectName("Reverse");
  eValue = new QLabel(this);
  eValue->setObjectName("eValue");
  eValue->hide();
  OK = new QPushButton("OK", this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("Cancel");

  auto* grid = new QGridLayout(this);
  grid->addWidget(LName, 0, 0);
  grid->addWidget(eName, 0, 1);
  grid->addWidget(LType, 1, 0);
  grid->addWidget(eType, 1, 1);
  grid->addWidget(LSize, 2, 0);
  grid->addWidget(eSize, 2, 1);
  grid->addWidget(LEncoding, 3, 0);
  grid->addWidget(eEncoding, 3, 1);
  grid->addWidget(Reverse, 4, 1);
  grid->addWidget(eValue, 5, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  grid->addLayout(buttons, 6, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  setMinimumWidth(320);

  fillTypeList();
  // Only a change made outside the filling code may read the controls back into the record.
  connect(eType, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) eTypeChange();
  });
  connect(OK, &QPushButton::clicked, this, &TForm26::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm26::CancelClick);
}

TForm26::~TForm26() {
  if (Form26 == this) Form26 = nullptr;
}

void TForm26::fillTypeList() {
  // The type names of ids 1..12 and the gap word, in the current language.
  const bool was = m_filling;
  // The earlier value is put back at the end, so a call made while the flag is already up does not
  // lower it too soon.
  m_filling = true;
  while (eType->count() < kTypeItems + 1) eType->addItem(QString());
  while (eType->count() > kTypeItems + 1) eType->removeItem(eType->count() - 1);
  // Rows are renamed in place instead of cleared, which keeps the current choice.
  for (int i = 0; i < kTypeItems; ++i) eType->setItemText(i, q(TypeNames[i + 1]));
  eType->setItemText(kTypeItems, q(LanText(448).empty() ? std::string("Gap") : LanText(448)));
  m_filling = was;
}

void TForm26::FillEncodingList() {
  const bool was = m_filling;
  m_filling = true;
  // Clearing loses the choice, so the caller must set the current row again, as Open does.
  eEncoding->clear();
  // Encodings counts from 1, so row 0 is encoding 1. An empty slot still gets a row, its number,
  // or the later rows would shift.
  for (int i = 1; i <= EncodingCount; ++i)
    eEncoding->addItem(Encodings[static_cast<std::size_t>(i)] ? q(Encodings[static_cast<std::size_t>(i)]->Name.str())
                                                               : QString::number(i));
  m_filling = was;
}

void TForm26::applyLayout() {
  const TElementEditorLayout layout = UpdateElementEditor();
  LSize->setVisible(layout.SizeShown);
  eSize->setVisible(layout.SizeShown);
  LEncoding->setVisible(layout.EncodingShown);
  eEncoding->setVisible(layout.EncodingShown);
  Reverse->setVisible(true);
  eName->setReadOnly(layout.NameReadOnly);
  QPalette p = eName->palette();
  // The normal colour comes from the dialog's palette, since the box's own may still hold the
  // read-only one.
  p.setColor(QPalette::Base, palette().color(layout.NameReadOnly ? QPalette::Button : QPalette::Base));
  eName->setPalette(p);
  // This replaces what is typed in the box, so after an edit readControls must have stored the
  // name first.
  eName->setText(q(ElementEditor.Name));
  eValue->setText(q(ElementEditor.Value));
}

void TForm26::readControls() {
  TElementEditorState& e = ElementEditor;
  e.Name = s(eName->text());
  // Stays -1 for a type the list does not offer, while a missing encoding becomes row 0.
  e.TypeItem = eType->currentIndex();
  e.EncodingItem = eEncoding->currentIndex() < 0 ? 0 : eEncoding->currentIndex();
  e.Reverse = Reverse->isChecked();
  e.Size = static_cast<std::uint32_t>(eSize->value());
}

void TForm26::Open(QWidget* over) {
  // Modal to the window it edits for.
  if (over && parentWidget() != over) setParent(over, windowFlags());
  fillTypeList();
  if (eEncoding->count() != EncodingCount) FillEncodingList();
  const TElementEditorState& e = ElementEditor;
  // e refers to the live record: without the flag, setting the type would run eTypeChange, and
  // readControls would overwrite the encoding, size and order not yet copied from it.
  m_filling = true;
  // A type the list does not offer (a byte block) is named, not left blank.
  eType->setPlaceholderText(e.TypeItem < 0 && e.OpenedBase <= kTypeIdCount ? q(TypeNames[e.OpenedBase]) : QString());
  eType->setCurrentIndex(e.TypeItem);
  eEncoding->setCurrentIndex(e.EncodingItem < eEncoding->count() ? e.EncodingItem : 0);
  Reverse->setChecked(e.Reverse);
  eSize->setValue(static_cast<int>(e.Size));
  m_filling = false;
  setWindowTitle(q(e.Caption));
  // Comes before adjustSize because the rows it shows or hides change the height, and the placing
  // needs the final size.
  applyLayout();
  adjustSize();
  if (over && over->isVisible()) PlaceOver(this, over);
  show();
  raise();
  activateWindow();
  // Last, because applyLayout sets the name's text and that would drop the selection.
  FocusWholeText(eName);
}

void TForm26::Closed() {
  // A reject that arrives during the hide then goes to QDialog instead of cancelling a second
  // time.
  m_closing = true;
  hide();
  m_closing = false;
}

void TForm26::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ActiveFormId = 26;
}

void TForm26::eTypeChange() {
  ActiveFormId = 26;
  // Must come before applyLayout, which works from the record and not from the controls.
  readControls();
  applyLayout();
}

void TForm26::OKClick() {
  // ElementEditorOK takes no arguments, so the record has to hold the latest input by now.
  readControls();
  ElementEditorOK();
}

void TForm26::CancelClick() { ElementEditorCancel(); }

void TForm26::reject() {
  if (m_closing) {
    QDialog::reject();
    return;
  }
  // Escape and the title bar's close button arrive here too and count as Cancel; the base reject
  // is not called, so this alone does not hide the window.
  ElementEditorCancel();
}
