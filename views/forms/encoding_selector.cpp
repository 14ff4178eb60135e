/*
 * Shows a tickable list of the known encodings and writes the ticks back to the settings array
 * that EncodingMode picks. Every showing rebuilds the list from that array, so ticks left behind
 * by Cancel are forgotten. OK reads the list back by position and then takes the Cancel path,
 * which hides the window and brings the opener forward. Rows, array elements and encodings share
 * one order, so the list must not be sorted.
 */
#include "views/forms/encoding_selector.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/active_form.h"
#include "core/encodings.h"
#include "core/settings.h"
#include "views/search_dialog_logic.h"
#include "views/forms/window_place.h"

TForm16* Form16 = nullptr;

// Hands out the settings' own storage, not a copy: what a caller writes through the pointer is
// changed in Settings at once.
std::uint8_t* EncodingArray(int mode) {
  switch (mode) {
    case 1: return Settings.TextEncodings;
    case 2: return Settings.NullStringEncodings;
    case 3: return Settings.PascalStringEncodings;
    default: return nullptr;
  }
}

TForm16::TForm16(QWidget* parent) : QDialog(parent) {
  Form16 = this;
  setObjectName("Form16");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle("Select Encoding");
  setModal(false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  CheckListBox1 = new QListWidget(this);
  CheckListBox1->setObjectName("CheckListBox1");
  OK = new QPushButton("OK", this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("Cancel");
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(CheckListBox1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  outer->addLayout(buttons);
  resize(280, 320);
  connect(OK, &QPushButton::clicked, this, &TForm16::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm16::CancelClick);
}

TForm16::~TForm16() {
  // The constructor takes Form16 over unconditionally, so a later instance may own it by now; its
  // pointer must survive this one.
  if (Form16 == this) Form16 = nullptr;
}

void TForm16::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm16::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    CancelClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm16::FormActivate() {
  ActiveFormId = 16;
  // With no array for the mode, all rows come up unticked and OK writes nothing.
  const std::uint8_t* ticks = EncodingArray(EncodingMode);
  CheckListBox1->clear();
  // Encodings counts from 1, rows and ticks from 0: encoding 3 is row 2 and ticks[2].
  for (int i = 1; i <= EncodingCount; ++i) {
    const TEncodingRec* rec = Encodings[static_cast<std::size_t>(i)].get();
    auto* item = new QListWidgetItem(QString::fromStdString(rec ? rec->Name.str() : std::string()), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ticks && ticks[i - 1] ? Qt::Checked : Qt::Unchecked);
  }
}

void TForm16::OKClick() {
  if (std::uint8_t* ticks = EncodingArray(EncodingMode)) {
    // The second bound stops at the last row, since item() gives null beyond it.
    for (int i = 1; i <= EncodingCount && i - 1 < CheckListBox1->count(); ++i)
      ticks[i - 1] = CheckListBox1->item(i - 1)->checkState() == Qt::Checked ? 1 : 0;
  }
  CancelClick();
}

void TForm16::CancelClick() {
  hide();
  if (HandBackTo) {
    HandBackTo->show();
    HandBackTo->raise();
    HandBackTo->activateWindow();
  }
}
