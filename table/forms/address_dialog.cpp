/*
 * Builds the address dialog in unscaled design coordinates and moves data between its boxes and
 * the shared AddressDialog state. The logic functions work on that state and not on the widgets,
 * so a handler copies the boxes in with TakeState, calls the logic, and writes the result back
 * with ShowState. Preview runs that cycle in one call; Layout then decides from the state which
 * rows are visible, and fitWidths widens the columns to the fonts. m_filling is set while code
 * writes the boxes, so that such writes start no preview. Opening fills the state before anything
 * is shown, and OK hides the dialog only after the entries accepted it.
 */
#include "table/forms/address_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "core/active_form.h"
#include "core/encodings.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "table/address_dialog_logic.h"
#include "table/groups.h"
#include "views/forms/hotkey_capture.h"
#include "views/forms/search_dialog.h"
#include "views/search_dialog_logic.h"
#include "views/forms/box_focus.h"
#include "views/forms/column_fit.h"
#include "views/forms/drop_down_box.h"
#include "views/forms/stored_color.h"
#include "views/forms/history_box.h"
#include "views/forms/qt_text.h"
#include "views/forms/window_place.h"

// The first dialog constructed registers itself here and its destructor clears it, so this is null
// before and after that dialog's life.
TForm8* Form8 = nullptr;

namespace {

QLabel* namedLabel(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

using qt_text::q;
using qt_text::s;

// A DpiScale of zero or less counts as 1. Halves go to the even number in the default rounding
// mode: at 1.5, 21 becomes 31.5 and gives 32, while 35 becomes 52.5 and gives 52.
int scaled(int px) { return static_cast<int>(std::nearbyint(px * (DpiScale > 0 ? DpiScale : 1.0f))); }

// Writes a box only when its text differs, so the cursor of the box being
// typed in stays where it is.
void setText(QLineEdit* box, const std::string& text) {
  const QString t = q(text);
  if (box->text() != t) box->setText(t);
}

// The design's place is kept: the widths are fitted to the fonts and texts
// from it (fitWidths).
const char* const kDesignX = "designX";
const char* const kDesignWidth = "designWidth";
const char* const kDesignY = "designY";
const char* const kDesignHeight = "designHeight";

// Keeps the unscaled numbers as properties beside the scaled geometry. fitWidths computes from
// these each time, so repeated layouts do not add one widening on top of another.
void place(QWidget* w, int x, int y, int width, int height = 21) {
  w->setGeometry(scaled(x), scaled(y), scaled(width), scaled(height));
  w->setProperty(kDesignX, x);
  w->setProperty(kDesignWidth, width);
  w->setProperty(kDesignY, y);
  w->setProperty(kDesignHeight, height);
}

// Design x of the right edge of the label column, and of the address boxes.
constexpr int kLabelsEnd = 98;
// The address boxes start at 126 and are 116 wide, which ends them at 242. A widget placed at or
// beyond this x shifts when they grow.
constexpr int kAddressesEnd = 242;
constexpr int kOffsetsStart = 298;
constexpr int kDesignWidthOfForm = 424;
// Design x where the boxes' right column ends (the spin buttons right of it
// move with it), and the module row's label and name.
constexpr int kRightColumnEnd = 386;
// The module row closes up exactly: 264 + 50 for the label + a gap of 2 + 88 for the name = 404.
// fitWidths measures the extra room a long module name needs against this span.
constexpr int kModuleLabelX = 264, kModuleLabelWidth = 50, kModuleBoxWidth = 88, kBoxesEnd = 404;

// Moves a placed widget to another design row. The stored design y must change too, because
// fitWidths sets the whole geometry from the properties and would otherwise put the widget back on
// its old row.
void moveTop(QWidget* w, int y) {
  w->move(w->x(), scaled(y));
  if (w->property(kDesignY).isValid()) w->setProperty(kDesignY, y);
}

// Every key typed is kept as typed: a dropped or changed one would make
// another number of the text ("12 34" read as 1234, "Łódź" as "D") or a
// refusal quote what the user never typed; OK reads the whole text or
// refuses it with the box named.

}  // namespace

// The order matters: the pages create the widgets that fillLists, connectHandlers and Layout use,
// and the row kinds get a value before Layout reads them.
TForm8::TForm8(QWidget* parent) : QDialog(parent) {
  setObjectName("Form8");
  setWindowTitle("Address");
  // Opened again where it was closed; shown again, a dialog would go where
  // the window manager or the toolkit likes.
  KeepPlaceOnScreen(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  buildGeneralPage();
  buildHotkeysPage();
  Ok = new QPushButton("OK", this);
  Ok->setObjectName("Ok");
  Ok->setDefault(true);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("Cancel");
  // smode2 and smode1 are the two faces of one pin and share one place in Layout. One is hidden
  // whenever the other is shown; the dialog starts unpinned, with smode2 visible.
  smode2 = new QToolButton(this);
  smode2->setObjectName("smode2");
  smode2->setText(QString::fromUtf8("\u25CB"));  // an open pin head
  smode2->setToolTip("Fix window");
  smode1 = new QToolButton(this);
  smode1->setObjectName("smode1");
  smode1->setText(QString::fromUtf8("\u25CF"));
  smode1->setCheckable(true);
  smode1->setChecked(true);
  smode1->hide();

  FirstPopupMenu = new QMenu(this);
  FirstPopupMenu->setObjectName("FirstPopupMenu");
  auto item = [](QMenu* menu, const char* name, const char* text) {
    auto* a = new QAction(text, menu);
    a->setObjectName(name);
    menu->addAction(a);
    return a;
  };
  FirstPopupAddress = item(FirstPopupMenu, "FirstPopupAddress", "Address");
  FirstPopupAddressInModule = item(FirstPopupMenu, "FirstPopupAddressInModule", "Address in module");
  FirstPopupAddressInBlock = item(FirstPopupMenu, "FirstPopupAddressInBlock", "Address in memory block");
  FirstPopupPointer = item(FirstPopupMenu, "FirstPopupPointer", "Pointer");
  // One menu serves every row after the first that has a menu button; NextMenuRow tells its
  // handlers which row opened it.
  NextPopupMenu = new QMenu(this);
  NextPopupMenu->setObjectName("NextPopupMenu");
  NextPopupAddress = item(NextPopupMenu, "NextPopupAddress", "Address");
  NextPopupPointer = item(NextPopupMenu, "NextPopupPointer", "Pointer");

  fillLists();
  connectHandlers();
  AddressDialog.Kinds.fill(TAddressRowKind::Address);
  Layout();
  // A second dialog leaves the registered one in place.
  if (!Form8) Form8 = this;
}

TForm8::~TForm8() {
  // The check keeps an unregistered dialog from clearing the pointer to the registered one.
  if (Form8 == this) Form8 = nullptr;
}

void TForm8::buildGeneralPage() {
  // Made without a parent: addTab gives the page to the tab widget, which then owns and deletes
  // it.
  GeneralPage = new QWidget();
  GeneralPage->setObjectName("GeneralPage");
  PageControl1->addTab(GeneralPage, "General");
  QWidget* p = GeneralPage;
  auto label = [p](const char* name, const char* text) { return namedLabel(p, name, text); };
  auto edit = [p](const char* name) {
    auto* e = new QLineEdit(p);
    e->setObjectName(name);
    return e;
  };
  auto spin = [p](const QString& name) {
    auto* b = new TSpinButtons(p);
    b->setObjectName(name);
    return b;
  };
  LDescription = label("LDescription", "Description");
  EDesc = edit("EDesc");
  LGroup = label("LGroup", "Group");
  // The list is made as it drops down: an empty box would not drop at all.
  auto* groupBox = new TDropDownBox(p);
  groupBox->onDropDown = [this] { FillGroupList(); };
  EGroup = groupBox;
  EGroup->setObjectName("EGroup");
  EGroup->setEditable(true);
  KeepTypedText(EGroup);
  EGroup->setMaxVisibleItems(15);
  // Pressing Enter adds no typed name to the list; its names come from FillGroupList alone.
  EGroup->setInsertPolicy(QComboBox::NoInsert);
  LValue = label("LValue", "Value");
  EValue = edit("EValue");
  SpinValue = spin("SpinValue");
  place(LDescription, 8, 13, 90, 17);
  place(EDesc, 104, 10, 300);
  place(LGroup, 8, 44, 90, 17);
  place(EGroup, 104, 41, 300, 23);
  place(LValue, 8, 75, 90, 17);
  place(EValue, 104, 72, 282);
  place(SpinValue, 388, 72, 16, 22);

  // Rows count from 1 and the arrays from 0. Row 1 sits at y 104 and each next one 29 lower, so
  // row 3 is at 162. Row 1's object names carry no number: "EAddress", then "EAddress2".
  for (int r = 1; r <= kAddressRows; ++r) {
    const std::size_t i = static_cast<std::size_t>(r - 1);
    const QString n = r == 1 ? QString() : QString::number(r);
    const int y = 104 + 29 * (r - 1);
    LAddress[i] = new QLabel(p);
    LAddress[i]->setObjectName("LAddress" + n);
    place(LAddress[i], 8, y + 3, 94, 17);
    EAddress[i] = new QLineEdit(p);
    EAddress[i]->setObjectName("EAddress" + n);
    // The user types an address in row 1; the later rows display what the state holds for them.
    EAddress[i]->setReadOnly(r > 1);
    // The last row shows where the chain ends, so it gets no menu button, plus sign or offset box.
    // Code that walks the address rows must skip it before using those arrays.
    if (r == kAddressRows) {
      place(EAddress[i], 126, y, 116);
      continue;
    }
    BtnAddress[i] = new QToolButton(p);
    BtnAddress[i]->setObjectName("BtnAddress" + n);
    BtnAddress[i]->setArrowType(Qt::DownArrow);
    place(BtnAddress[i], 104, y, 20, 21);
    place(EAddress[i], 126, y, 116);
    Lplus[i] = new QLabel("+", p);
    Lplus[i]->setObjectName("Lplus" + n);
    Lplus[i]->setAlignment(Qt::AlignCenter);
    // All the room up to the offset box: row 1 may show the word for a
    // block's size there.
    place(Lplus[i], 260, y + 3, 38, 17);
    EOffset[i] = new QLineEdit(p);
    EOffset[i]->setObjectName("EOffset" + n);
    place(EOffset[i], 298, y, 88);
    SpinOffset[i] = spin("SpinOffset" + n);
    place(SpinOffset[i], 388, y, 16, 22);
  }
  SpinAddress = spin("SpinAddress");
  // At x 243 the spin button lies just past kAddressesEnd, so it moves right by whatever the
  // address boxes gain.
  place(SpinAddress, 243, 104, 16, 22);
  BtnOffset = new QToolButton(p);
  BtnOffset->setObjectName("BtnOffset");
  BtnOffset->setText("+");
  // This button, the plus label and the module label overlap here. Layout shows exactly one of
  // them, chosen by the kind of row 1.
  place(BtnOffset, 266, 104, 28, 21);
  LModule = label("LModule", "Module");
  place(LModule, 264, 107, 50, 17);
  eModule = edit("eModule");
  eModule->setReadOnly(true);
  place(eModule, 316, 104, 88);

  LType = label("LType", "Type");
  Etype = new QComboBox(p);
  Etype->setObjectName("Etype");
  LReverse = label("LReverse", "Reverse");
  EReverse = new QCheckBox(p);
  EReverse->setObjectName("EReverse");
  LEncoding = label("LEncoding", "Encoding");
  EEncoding = new QComboBox(p);
  EEncoding->setObjectName("EEncoding");
  LSize = label("LSize", "Size");
  Esize = new QSpinBox(p);
  Esize->setObjectName("Esize");
  // The spin box clamps to this range. ShowState later replaces the lower bound with the one the
  // state gives for the entry.
  Esize->setRange(0, 300);
  LFreeze = label("LFreeze", "Freeze");
  EFreeze = new QCheckBox(p);
  EFreeze->setObjectName("EFreeze");
  FreezeType = new QComboBox(p);
  FreezeType->setObjectName("FreezeType");
  // The position in this list is what the state stores as FreezeType, and Layout takes index 3 as
  // the choice that needs the minimum and maximum boxes. Reordering the items changes the meaning
  // of stored choices.
  FreezeType->addItems({"Normal freeze", "Can increase", "Can decrease", "From minimum to maximum"});
  LMinimum = label("LMinimum", "Minimum");
  Minimum = edit("Minimum");
  SpinMin = spin("SpinMin");
  LMaximum = label("LMaximum", "Maximum");
  Maximum = edit("Maximum");
  SpinMax = spin("SpinMax");
  place(LType, 8, 154, 90, 17);
  place(Etype, 104, 150, 170, 23);
  place(EReverse, 290, 153, 18, 18);
  place(LReverse, 310, 154, 94, 17);
  place(LEncoding, 8, 186, 90, 17);
  place(EEncoding, 104, 181, 170, 23);
  place(LSize, 284, 186, 50, 17);
  place(Esize, 336, 181, 68, 23);
  // The freeze line starts at the same height as the encoding line. They do not collide because
  // Layout pushes it 28 lower whenever the encoding and size are shown.
  place(LFreeze, 8, 186, 90, 17);
  place(EFreeze, 104, 185, 18, 18);
  place(FreezeType, 126, 183, 278, 23);
  place(LMinimum, 8, 220, 60, 17);
  place(Minimum, 70, 216, 110);
  place(SpinMin, 182, 216, 16, 22);
  place(LMaximum, 206, 220, 60, 17);
  place(Maximum, 268, 216, 118);
  place(SpinMax, 388, 216, 16, 22);
}

// A panel's index is also its index in DialogHotKeys and in the state's HotKeyTexts, so the order
// of the names decides which key a click captures.
void TForm8::buildHotkeysPage() {
  HotkeysPage = new QWidget();
  HotkeysPage->setObjectName("HotkeysPage");
  PageControl1->addTab(HotkeysPage, "Hotkeys");
  QWidget* p = HotkeysPage;
  auto label = [p](const char* name, const char* text) { return namedLabel(p, name, text); };
  static const char* panelNames[6] = {"FreezeKey",    "UnFreezeKey",  "SetValueKey1",
                                      "SetValueKey2", "AddValueKey1", "AddValueKey2"};
  for (std::size_t k = 0; k < 6; ++k) {
    KeyPanels[k] = new QLabel(p);
    KeyPanels[k]->setObjectName(panelNames[k]);
    KeyPanels[k]->setFrameShape(QFrame::Panel);
    KeyPanels[k]->setFrameShadow(QFrame::Sunken);
    // A plain label has no click signal; eventFilter turns a mouse press on the panel into a key
    // capture.
    KeyPanels[k]->installEventFilter(this);
  }
  LFreezeKey = label("LFreezeKey", "Freeze key");
  LUnFreezeKey = label("LUnFreezeKey", "Unfreeze key");
  LSetValue = label("LSetValue", "Set value");
  LSetValue2 = label("LSetValue2", "Set value");
  LAddToValue = label("LAddToValue", "Add to value");
  LAddToValue2 = label("LAddToValue2", "Add to value");
  place(LFreezeKey, 8, 11, 110, 17);
  place(KeyPanels[0], 120, 8, 150, 21);
  place(LUnFreezeKey, 8, 40, 110, 17);
  place(KeyPanels[1], 120, 37, 150, 21);
  // The box and the spin buttons are passed as references to pointers because they are created
  // here and stored in the members; the label and the panel already exist.
  auto valueRow = [&](QLabel* l, QLabel* panel, QLineEdit*& box, TSpinButtons*& sp, const char* boxName,
                      const char* spinName, int y) {
    place(l, 8, y + 3, 110, 17);
    place(panel, 120, y, 150, 21);
    box = new QLineEdit(p);
    box->setObjectName(boxName);
    place(box, 276, y, 110);
    sp = new TSpinButtons(p);
    sp->setObjectName(spinName);
    place(sp, 388, y, 16, 22);
  };
  valueRow(LSetValue, KeyPanels[2], SetValue, SpinSetValue, "SetValue", "SpinSetValue", 74);
  valueRow(LSetValue2, KeyPanels[3], SetValue2, SpinSetValue2, "SetValue2", "SpinSetValue2", 103);
  valueRow(LAddToValue, KeyPanels[4], AddToValue, SpinAddToValue, "AddToValue", "SpinAddToValue", 132);
  valueRow(LAddToValue2, KeyPanels[5], AddToValue2, SpinAddToValue2, "AddToValue2", "SpinAddToValue2", 161);
}

// Rebuilding clears the selection of both lists, so a caller must run ShowState afterwards to
// select the entry's type and encoding again. A type's list index is its id minus 1.
void TForm8::fillLists() {
  Etype->clear();
  for (int id = 1; id <= kBaseTypeCount; ++id) Etype->addItem(q(TypeNames[id]));
  EEncoding->clear();
  for (int n = 1; n <= EncodingCount; ++n) {
    const TEncodingRec* rec = Encodings[static_cast<std::size_t>(n)].get();
    // An empty encoding slot still gets an item, its number. Skipping it would shift the later
    // encodings away from index n - 1.
    EEncoding->addItem(rec ? q(rec->Name.str()) : QString::number(n));
  }
}

// Turns the list index into a type id from 1 to 9 and gives 0 for anything else. With nothing
// selected the index is -1, which also comes out as 0.
std::uint8_t TForm8::valueTypeId() const {
  const int type = Etype->currentIndex() + 1;
  return type >= 1 && type <= 9 ? static_cast<std::uint8_t>(type) : 0;
}

// Steps the number in a box, or in text when it is given. A refusal shows a message, gives the box
// the focus and returns false with its text unchanged, so callers continue only on true.
bool TForm8::stepBox(QLineEdit* box, const std::string& name, std::uint8_t typeId, int step, const std::string* text) {
  ActiveFormId = 8;
  // Exact, and kept to the type's range: FFFFFFFFFFFFFFFFh up is refused,
  // never "0h" that OK would write.
  const TSteppedText r = StepBoxText(name, text ? *text : s(box->text()), step, TypedInputBase(), typeId);
  if (!r.refusal.empty()) {
    ShowMessageForm(LanText(472), r.refusal, true);
    RefusedBoxFocus::Give(box);
    return false;
  }
  box->setText(q(r.text));
  // setText does not emit textEdited, so a step has to be recorded as an edit by hand.
  noteEdited(box);
  return true;
}

// Marks the three value boxes whose edits the state tracks; for other boxes the call does nothing,
// which lets stepBox call it without a check.
void TForm8::noteEdited(QLineEdit* box) {
  TAddressDialogState& d = AddressDialog;
  if (box == EValue) d.ValueEdited = true;
  else if (box == Minimum) d.MinimumEdited = true;
  else if (box == Maximum) d.MaximumEdited = true;
}

// The handlers use signals that a user's action raises, such as textEdited, activated and clicked,
// so ShowState can write the boxes without setting them off. The size box is different: its
// valueChanged also fires for setValue and needs the m_filling guard.
void TForm8::connectHandlers() {
  connect(Ok, &QPushButton::clicked, this, &TForm8::OkClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm8::CancelClick);
  connect(smode1, &QToolButton::clicked, this, &TForm8::smode1Click);
  connect(smode2, &QToolButton::clicked, this, &TForm8::smode2Click);

  connect(EAddress[0], &QLineEdit::textEdited, this, [this] { Preview(); });
  connect(EReverse, &QCheckBox::clicked, this, [this] { Preview(); });
  connect(Etype, &QComboBox::activated, this, [this] {
    ActiveFormId = 8;
    // Preview comes first because it copies the new type into the state, and Layout decides from
    // the state whether the size and encoding are shown.
    Preview();
    Layout();
    Ok->setFocus();
  });
  connect(EEncoding, &QComboBox::activated, this, [this] {
    ActiveFormId = 8;
    Preview();
    Ok->setFocus();
  });
  connect(FreezeType, &QComboBox::activated, this, [this] {
    ActiveFormId = 8;
    // Layout reads the freeze choice from the state, so it is copied there before the minimum and
    // maximum boxes are shown or hidden.
    TakeState();
    Layout();
  });
  connect(EGroup, &QComboBox::activated, this, [] { ActiveFormId = 8; });
  connect(Esize, &QSpinBox::valueChanged, this, [this] {
    if (m_filling) return;
    // The flag is used up by one change: it is cleared in either case, and if it was set this
    // change starts no preview. The next change of the size previews again.
    const bool fromValue = SizeFromValue;
    SizeFromValue = false;
    if (!fromValue) Preview();
  });
  // textEdited: the user's own typing, paste, cut or clear, never setText.
  for (QLineEdit* box : {Minimum, Maximum})
    connect(box, &QLineEdit::textEdited, this, [this, box] { noteEdited(box); });
  connect(EValue, &QLineEdit::textEdited, this, [this] {
    noteEdited(EValue);
    // SizeForValueText works on the state, so the text just typed must be copied there first.
    TakeState();
    if (SizeForValueText()) {
      // The size the value gives starts no preview, which would replace the typed value.
      m_filling = true;
      Esize->setValue(AddressDialog.Size);
      m_filling = false;
      // The size handler returned early under m_filling and did not clear the flag. Left set, it
      // would swallow the preview of the user's next size change.
      SizeFromValue = false;
    }
  });
  for (int r = 1; r <= kOffsetRows; ++r) {
    connect(EOffset[static_cast<std::size_t>(r - 1)], &QLineEdit::textEdited, this, [this, r] { offsetEdited(r); });
    connect(SpinOffset[static_cast<std::size_t>(r - 1)], &TSpinButtons::stepped, this, [this, r](int step) {
      QLineEdit* box = EOffset[static_cast<std::size_t>(r - 1)];
      // A chain's offset is kept in 32 bits, the 4-byte integer's range; row
      // 1's box of an address or a block takes a 64-bit amount or size.
      const TAddressRowKind first = AddressDialog.Kinds[0];
      // Type 4 limits the step to the 4-byte range, type 5 to the 8-byte one. Row 1 of a plain
      // address takes 5; the same row of a pointer takes 4.
      const bool chain = r > 1 || first == TAddressRowKind::Pointer;
      const std::string name = r > 1                              ? "Offset " + std::to_string(r)
                               : first == TAddressRowKind::Block ? std::string("Block size")
                                                                 : std::string("Offset");
      // A stepped box emits no textEdited, so the same follow-up as for typing is called here, and
      // not after a refused step.
      if (stepBox(box, name, chain ? 4 : 5, step)) offsetEdited(r);
    });
  }
  // The box reads its text as it stands (an integer shown in hexadecimal
  // carries its mark, a float is decimal): the step keeps that reading.
  connect(SpinValue, &TSpinButtons::stepped, this, [this](int step) { stepBox(EValue, "Value", valueTypeId(), step); });
  // An amount to add may carry the sign of a subtraction: any number steps.
  const std::tuple<TSpinButtons*, QLineEdit*, const char*, bool> plainSpins[] = {
      {SpinSetValue, SetValue, "Set value 1", true},      {SpinSetValue2, SetValue2, "Set value 2", true},
      {SpinAddToValue, AddToValue, "Add to value 1", false}, {SpinAddToValue2, AddToValue2, "Add to value 2", false},
      {SpinMin, Minimum, "Minimum", true},                {SpinMax, Maximum, "Maximum", true}};
  for (const auto& [spin, box, name, typed] : plainSpins) {
    // The lambda takes copies because the names of a structured binding cannot be captured
    // portably, and because it outlives the loop.
    QLineEdit* b = box;
    const std::string n = name;
    const bool t = typed;
    connect(spin, &TSpinButtons::stepped, this, [this, b, n, t](int step) { stepBox(b, n, t ? valueTypeId() : 0, step); });
  }
  connect(SpinAddress, &TSpinButtons::stepped, this, [this](int step) {
    // Take, change, show, then preview. Preview begins by reading the boxes, so without ShowState
    // in between it would overwrite the stepped address with the old text.
    TakeState();
    SpinAddressStep(step);
    ShowState();
    Preview();
  });
  connect(BtnOffset, &QToolButton::clicked, this, [this] {
    TakeState();
    // Cleared first, so that a name found after the click belongs to this click and not to an
    // earlier refusal.
    AddressDialogRefusedBox.clear();
    BtnOffsetClick();
    ShowState();
    Preview();
    if (!AddressDialogRefusedBox.empty()) focusRefusedBox();
  });

  // Row-kind menus.
  connect(BtnAddress[0], &QToolButton::clicked, this, [this] {
    ActiveFormId = 64;
    // The menu is adjusted each time it opens, since its words and its visible items depend on the
    // entry now in the state. An empty word falls back to the standard word for an address.
    FirstPopupAddress->setText(q(AddressDialog.FirstAddressWord.empty() ? AddressRowWord(TAddressRowKind::Address)
                                                                         : AddressDialog.FirstAddressWord));
    FirstPopupPointer->setVisible(AddressDialog.FirstPointerShown);
    FirstPopupAddressInModule->setVisible(AddressDialog.ModuleItemShown);
    FirstPopupAddressInBlock->setVisible(AddressDialog.BlockItemShown);
    // exec returns when the menu closes. The menu opens at the button's lower left corner.
    FirstPopupMenu->exec(BtnAddress[0]->mapToGlobal(QPoint(0, BtnAddress[0]->height())));
  });
  for (int r = 2; r <= kOffsetRows; ++r) {
    QToolButton* b = BtnAddress[static_cast<std::size_t>(r - 1)];
    connect(b, &QToolButton::clicked, this, [this, b, r] {
      ActiveFormId = 65;
      // Set before the menu runs, because the two item handlers read the row from here when they
      // are triggered.
      NextMenuRow = r;
      NextPopupAddress->setText(q(AddressDialog.NextAddressWord.empty() ? AddressRowWord(TAddressRowKind::Address)
                                                                         : AddressDialog.NextAddressWord));
      NextPopupMenu->exec(b->mapToGlobal(QPoint(0, b->height())));
    });
  }
  connect(FirstPopupPointer, &QAction::triggered, this, [this] { kindMenuItem(FirstPopupPointerClick); });
  connect(FirstPopupAddress, &QAction::triggered, this, [this] { kindMenuItem(FirstPopupAddressClick); });
  connect(FirstPopupAddressInModule, &QAction::triggered, this,
          [this] { kindMenuItem(FirstPopupAddressInModuleClick); });
  connect(FirstPopupAddressInBlock, &QAction::triggered, this, [this] { kindMenuItem(FirstPopupAddressInBlockClick); });
  // The inner function captures nothing and reads NextMenuRow at the click, so one connection
  // serves every row that opens this menu.
  connect(NextPopupAddress, &QAction::triggered, this, [this] { kindMenuItem([] { NextPopupAddressClick(NextMenuRow); }); });
  connect(NextPopupPointer, &QAction::triggered, this, [this] { kindMenuItem([] { NextPopupPointerClick(NextMenuRow); }); });

  // Each list carries its own code as a property. When the list drops down, eventFilter puts that
  // code into ActiveFormId.
  const std::pair<QComboBox*, int> dropCodes[] = {{Etype, 60}, {EGroup, 61}, {EEncoding, 62}, {FreezeType, 63}};
  for (const auto& [box, code] : dropCodes) {
    box->setProperty("dropDownFormId", code);
    box->view()->installEventFilter(this);
  }
  for (QLineEdit* e : {EAddress[0], EValue}) e->installEventFilter(this);
  for (QLineEdit* e : EOffset) e->installEventFilter(this);
}

// Shared frame of the row-kind menu items. The click works on the state, so the boxes are taken in
// before it and written after it; Layout then fits the rows to the new kinds, and Preview, which
// reads the boxes again, comes last.
void TForm8::kindMenuItem(const std::function<void()>& click) {
  ActiveFormId = 8;
  TakeState();
  click();
  ShowState();
  Layout();
  Preview();
  // A message may have taken the front.
  raise();
}

// Typing an offset changes the addresses shown for a pointer row, and for row 1 when it is a
// block. Beside a plain address the offset is just stored, and the button next to it applies it.
void TForm8::offsetEdited(int row) {
  const TAddressRowKind kind = AddressDialog.Kinds[static_cast<std::size_t>(row - 1)];
  const bool previews = kind == TAddressRowKind::Pointer || (row == 1 && kind == TAddressRowKind::Block);
  TakeState();
  if (previews) Preview();
}

// Copies the boxes to the state. The row kinds, the edited flags and the size minimum have no box
// to read, so they keep their values. A list with nothing selected is stored as -1.
void TForm8::TakeState() {
  TAddressDialogState& d = AddressDialog;
  d.Desc = s(EDesc->text());
  d.Group = s(EGroup->currentText());
  d.Value = s(EValue->text());
  for (std::size_t r = 0; r < kAddressRows; ++r) d.Addresses[r] = s(EAddress[r]->text());
  for (std::size_t r = 0; r < kOffsetRows; ++r) d.Offsets[r] = s(EOffset[r]->text());
  d.Module = s(eModule->text());
  d.Type = Etype->currentIndex();
  d.Reverse = EReverse->isChecked();
  d.Encoding = EEncoding->currentIndex();
  d.Size = Esize->value();
  d.Freeze = EFreeze->isChecked();
  d.FreezeType = FreezeType->currentIndex();
  d.Minimum = s(Minimum->text());
  d.Maximum = s(Maximum->text());
  d.SetValue = s(SetValue->text());
  d.SetValue2 = s(SetValue2->text());
  d.AddToValue = s(AddToValue->text());
  d.AddToValue2 = s(AddToValue2->text());
  for (std::size_t k = 0; k < 6; ++k) d.HotKeyTexts[k] = s(KeyPanels[k]->text());
}

// Writes the state back to the boxes. The guard is held for the whole fill, because changing the
// size's minimum or value raises valueChanged, and a preview in the middle would read boxes that
// are half old and half new.
void TForm8::ShowState() {
  const TAddressDialogState& d = AddressDialog;
  m_filling = true;
  setText(EDesc, d.Desc);
  if (EGroup->currentText() != q(d.Group)) EGroup->setEditText(q(d.Group));
  setText(EValue, d.Value);
  for (std::size_t r = 0; r < kAddressRows; ++r) {
    setText(EAddress[r], d.Addresses[r]);
    LAddress[r]->setText(q(AddressRowWord(d.Kinds[r])));
  }
  for (std::size_t r = 0; r < kOffsetRows; ++r) setText(EOffset[r], d.Offsets[r]);
  setText(eModule, d.Module);
  Etype->setCurrentIndex(d.Type);
  EReverse->setChecked(d.Reverse);
  // An encoding number past the end of the list selects nothing instead of keeping the previous
  // choice: with 5 encodings, index 7 becomes -1.
  EEncoding->setCurrentIndex(d.Encoding < EEncoding->count() ? d.Encoding : -1);
  // The minimum goes in before the value, because the spin box clamps. With an old minimum of 4
  // and a new one of 1, a size of 2 set first would turn into 4.
  Esize->setMinimum(d.SizeMinimum);
  Esize->setValue(d.Size);
  EFreeze->setChecked(d.Freeze);
  FreezeType->setCurrentIndex(d.FreezeType);
  setText(Minimum, d.Minimum);
  setText(Maximum, d.Maximum);
  setText(SetValue, d.SetValue);
  setText(SetValue2, d.SetValue2);
  setText(AddToValue, d.AddToValue);
  setText(AddToValue2, d.AddToValue2);
  for (std::size_t k = 0; k < 6; ++k) KeyPanels[k]->setText(q(d.HotKeyTexts[k]));
  m_filling = false;
}

// Shows and places the rows from the state, not from the boxes, so a caller updates the state
// first. Visibility and tops are settled before fitWidths runs, because it depends on both.
void TForm8::Layout() {
  const TAddressRowsLayout l = LayoutAddressDialog();
  const TAddressDialogState& d = AddressDialog;
  // How far the lines below the address rows move down: 29 for each continuing row, the same
  // distance buildGeneralPage uses. Two rows give 58 and put the type list at 150 + 58 = 208.
  const int n = 29 * l.ContinuingRows;
  for (std::size_t r = 0; r < kAddressRows; ++r) {
    LAddress[r]->setText(q(AddressRowWord(l.Kinds[r])));
    LAddress[r]->setVisible(l.Shown[r]);
    EAddress[r]->setVisible(l.Shown[r]);
    // Row 1's extras depend on its kind and are handled below; the last row has none.
    if (r == 0 || r == kAddressRows - 1) continue;
    BtnAddress[r]->setVisible(l.Shown[r]);
    Lplus[r]->setText("+");
    Lplus[r]->setVisible(l.OffsetShown[r]);
    EOffset[r]->setVisible(l.OffsetShown[r]);
    SpinOffset[r]->setVisible(l.OffsetShown[r]);
  }
  // Row 1's extras by its kind.
  const TAddressRowKind first = l.Kinds[0];
  const bool block = first == TAddressRowKind::Block, module = first == TAddressRowKind::Module,
             pointer = first == TAddressRowKind::Pointer;
  BtnAddress[0]->setVisible(true);
  // The module's name takes the place of the offset box, so the two are not shown together.
  EOffset[0]->setVisible(!module);
  SpinOffset[0]->setVisible(!module);
  Lplus[0]->setVisible(block || pointer);
  Lplus[0]->setText(block ? q(LanText(120).empty() ? std::string("Size") : LanText(120)) : QString("+"));
  BtnOffset->setVisible(!block && !module && !pointer);
  LModule->setVisible(module);
  eModule->setVisible(module);

  // The type line.
  const int t = d.Type + 1;
  int sLine = 0;
  // With no type selected t is 0 and counts as fixed, which also keeps it from indexing the table.
  // A size of 0 in TypeSize marks a type whose size the user sets, and an id above kTypeIdCount is
  // treated the same way.
  const bool fixed = t < 1 || (t <= kTypeIdCount && TypeSize[t] != 0);
  if (d.SizeHidden || fixed) {
    for (QWidget* w : {static_cast<QWidget*>(Esize), static_cast<QWidget*>(LSize), static_cast<QWidget*>(EEncoding),
                       static_cast<QWidget*>(LEncoding)})
      w->hide();
    // The reverse box stays visible for types of fixed size; what goes away is the size and
    // encoding line.
    EReverse->show();
    LReverse->show();
  } else {
    // A palette, not a style sheet: a sheet keeps the box's digits from
    // the font the window gives its boxes (tiny at 14 pt).
    QPalette colours = Esize->palette();
    colours.setColor(QPalette::Base, ColorFromStored(Settings.InputColor, QApplication::palette()));
    Esize->setPalette(colours);
    for (QWidget* w : {static_cast<QWidget*>(Esize), static_cast<QWidget*>(LSize), static_cast<QWidget*>(EEncoding),
                       static_cast<QWidget*>(LEncoding), static_cast<QWidget*>(EReverse),
                       static_cast<QWidget*>(LReverse)})
      w->show();
    // Esize keeps the byte size the fill, the preview or the typed value gave.
    sLine = 28;
  }
  const bool range = d.FreezeType == 3;
  for (QWidget* w : {static_cast<QWidget*>(LMinimum), static_cast<QWidget*>(Minimum), static_cast<QWidget*>(SpinMin),
                     static_cast<QWidget*>(LMaximum), static_cast<QWidget*>(Maximum), static_cast<QWidget*>(SpinMax)})
    w->setVisible(range);
  // The height of the minimum and maximum line. Nothing stands below it on the page, so it adds to
  // the form's height alone.
  const int m = range ? 28 : 0;

  moveTop(Etype, 150 + n);
  moveTop(EReverse, 153 + n);
  moveTop(LType, 154 + n);
  moveTop(LReverse, 154 + n);
  moveTop(EEncoding, 181 + n);
  moveTop(Esize, 181 + n);
  moveTop(LEncoding, 186 + n);
  moveTop(LSize, 186 + n);
  // Both shifts apply from here down. With two continuing rows and a visible size line this is 183
  // + 58 + 28 = 269.
  moveTop(FreezeType, 183 + n + sLine);
  moveTop(EFreeze, 185 + n + sLine);
  moveTop(LFreeze, 186 + n + sLine);
  for (QWidget* w : {static_cast<QWidget*>(Minimum), static_cast<QWidget*>(Maximum), static_cast<QWidget*>(SpinMin),
                     static_cast<QWidget*>(SpinMax)})
    moveTop(w, 216 + n + sLine);
  moveTop(LMinimum, 220 + n + sLine);
  moveTop(LMaximum, 220 + n + sLine);

  // The pages sit above the buttons; the height counts no window frame.
  const int grow = fitWidths();
  const int width = scaled(kDesignWidthOfForm) + grow;
  // A design value, scaled where it is used. With no extra line it is 243 + 22 = 265 and the form
  // is 300 high; with two continuing rows, the size line and the range line it is 379 and the form
  // 414.
  const int okTop = 243 + n + sLine + m + 22;
  PageControl1->setGeometry(scaled(4), scaled(4), width - scaled(8), scaled(okTop - 10));
  // The buttons hang from the right edge so that they follow the widened form. OK ends 96 from the
  // edge and Cancel starts at 88, a gap of 8.
  Ok->setGeometry(width - scaled(176), scaled(okTop), scaled(80), scaled(25));
  Cancel->setGeometry(width - scaled(88), scaled(okTop), scaled(80), scaled(25));
  smode1->setGeometry(scaled(8), scaled(okTop), scaled(26), scaled(25));
  smode2->setGeometry(scaled(8), scaled(okTop), scaled(26), scaled(25));
  setFixedSize(width, scaled(okTop + 35));
}

// Widens the columns beyond the design where the fonts need it and returns the total in pixels,
// which Layout adds to the form's width. Growth is measured against the design widths, so calling
// it again with the same texts gives the same result.
int TForm8::fitWidths() {
  // The label column grows to its widest word (every kind an address row may
  // name), the address boxes to a 64-bit value; what stands right of them
  // moves over.
  int labels = 0;
  for (QLabel* l : findChildren<QLabel*>()) {
    const QVariant x = l->property(kDesignX);
    // Labels of the first column that end where the boxes begin.
    if (!x.isValid() || x.toInt() != 8 || x.toInt() + l->property(kDesignWidth).toInt() < kLabelsEnd) continue;
    // An address row is measured with each word listed here, not just the current one, so the
    // column keeps its width when the row's kind changes.
    QStringList words{l->text()};
    if (l->objectName().startsWith("LAddress"))
      for (TAddressRowKind k : {TAddressRowKind::Address, TAddressRowKind::Pointer, TAddressRowKind::Module,
                                TAddressRowKind::Block, TAddressRowKind::Emulated, TAddressRowKind::Host})
        words << q(AddressRowWord(k));
    for (const QString& w : words)
      labels = std::max(labels, TextWidthIn(l, w) - scaled(l->property(kDesignWidth).toInt()));
  }
  // The extra room a full 64-bit value needs beyond the design width of 116; zero when it already
  // fits.
  const int addresses = std::max(0, HexBoxWidth(EAddress[0], kValue64Digits) - scaled(116));
  labels = std::max(0, labels);
  // Between the address and the offset: "+", or the word for a block's size.
  const QString sizeWord = q(LanText(120).empty() ? std::string("Size") : LanText(120));
  const int between =
      std::max(0, TextWidthIn(Lplus[0], sizeWord) - scaled(Lplus[0]->property(kDesignWidth).toInt()));
  // A module address's row 1: the word "Module" and the module's name whole
  // right of the address; the right column grows for them, within the screen.
  const int moduleLabel = std::max(scaled(kModuleLabelWidth), TextWidthIn(LModule, LModule->text()));
  const int moduleName = std::max(scaled(kModuleBoxWidth), LineEditWidthFor(eModule, eModule->text()));
  int tail = 0;
  // isHidden tells whether the label itself was hidden. isVisible would also be false while the
  // dialog or its page is not on screen, as when Layout runs before show().
  if (!LModule->isHidden()) {
    // What label, gap and name need beyond their design span of 140. At scale 1 with no other
    // growth, a label of 50 and a name of 200 need 252, so the tail is 112.
    tail = std::max(0, moduleLabel + scaled(2) + moduleName - scaled(kBoxesEnd - kModuleLabelX) - between);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Keeps 40 design pixels of the screen's width free. Without a screen the room is 0, which
    // makes the tail 0 as well.
    const int room = screen ? screen->availableGeometry().width() - scaled(40) : 0;
    tail = std::min(tail, std::max(0, room - scaled(kDesignWidthOfForm) - labels - addresses - between));
  }
  // Maps a design x to its fitted place by adding the growth of each column that ends at or before
  // it. With labels 10, addresses 20, between 5 and no tail, at scale 1, x 104 becomes 114 and 298
  // becomes 333.
  auto at = [&](int designX) {
    return scaled(designX) + (designX >= kLabelsEnd ? labels : 0) + (designX >= kAddressesEnd ? addresses : 0) +
           (designX >= kOffsetsStart ? between : 0) + (designX >= kRightColumnEnd ? tail : 0);
  };
  // The search is recursive and reaches both pages. Widgets without a design x, such as OK and
  // Cancel, are left to Layout.
  for (QWidget* w : findChildren<QWidget*>()) {
    const QVariant x = w->property(kDesignX);
    if (!x.isValid()) continue;
    // Both edges are mapped, not the left one and a width. A box that spans a growing column
    // therefore stretches, while one to the right of it just moves.
    const int left = at(x.toInt()), right = at(x.toInt() + w->property(kDesignWidth).toInt());
    // A label is as tall as its line at the running font (the design's 17
    // pixels cut the tails of "g" and "y" at 14 pt), centred where the
    // design put it.
    int top = scaled(w->property(kDesignY).toInt()), height = scaled(w->property(kDesignHeight).toInt());
    // Labels with a frame are the hotkey panels; they keep their design height.
    if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->frameWidth()) {
      const int line = l->fontMetrics().height();
      if (line > height) {
        // Half of the added height goes above, rounded up: a line of 22 in a height of 17 moves
        // the top up by 3 and leaves 2 below.
        top -= (line - height + 1) / 2;
        height = line;
      }
    }
    w->setGeometry(left, top, right - left, height);
  }
  const int moduleLeft = at(kModuleLabelX);
  // The loop gave the module label and name their mapped design places. They are set again because
  // the label's measured width decides where the name starts.
  LModule->setGeometry(moduleLeft, LModule->y(), moduleLabel, LModule->height());
  const int nameLeft = moduleLeft + moduleLabel + scaled(2);
  // The box runs from the label to the fitted right edge, so when the screen limits the tail it is
  // the name that gets less room.
  eModule->setGeometry(nameLeft, eModule->y(), at(kBoxesEnd) - nameLeft, eModule->height());
  // A name longer than the screen allows shows its start, and whole as a tip.
  eModule->setCursorPosition(0);
  eModule->setToolTip(eModule->text());
  return labels + addresses + between + tail;
}

// Reads the boxes, lets the logic work out the new contents, and writes them back. It does nothing
// during a fill, when the boxes do not yet agree with each other.
void TForm8::Preview() {
  if (m_filling) return;
  TakeState();
  PreviewAddressDialog();
  ShowState();
}

// Loads an entry and shows it. If the fill fails, the boxes and the window stay as they were. A
// pinned dialog changes its contents in place and hands the focus back, so the user can go on
// working in the table.
void TForm8::OpenAddressDialog(int row) {
  ActiveFormId = 8;
  if (!FillAddressDialog(row)) return;
  // The type names and encodings follow the language and the encoding files loaded since.
  fillLists();
  if (!AddressDialogFixed) {
    setWindowTitle(q(AddressDialog.Caption));
    // Set before show(), since Qt applies a change of modality when the window is next shown.
    setWindowModality(Qt::ApplicationModal);
  }
  // The texts go in before Layout, which measures the module name in its box to set the form's
  // width.
  ShowState();
  Layout();
  if (!AddressDialogFixed) {
    show();
    raise();
    activateWindow();
  } else if (ReturnFocus) {
    ReturnFocus();
  }
}

// Ends the pinned state and is a no-op without it, so OK, Cancel and closing can call it
// unconditionally. The modality is left to the caller or to the next opening.
void TForm8::UnfixAddressDialog() {
  if (!AddressDialogFixed) return;
  AddressDialogFixed = false;
  smode1->hide();
  smode2->show();
  // Changing a window flag hides the window in Qt, so whether it was visible must be read
  // beforehand to show it again.
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, false);
  if (shown) show();
}

void TForm8::smode2Click() {
  AddressDialogFixed = true;
  smode2->hide();
  smode1->show();
  smode1->setChecked(true);
  // Pinned, the dialog lets the table grid be used beside it.
  hide();
  // A visible window keeps its old modality, which is why this change sits between hide() and
  // show().
  setWindowModality(Qt::NonModal);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  show();
}

void TForm8::smode1Click() {
  UnfixAddressDialog();
  if (isVisible()) {
    // Unpinning gives a visible dialog its modality back, which again takes a hide and a show. A
    // hidden one gets it in OpenAddressDialog.
    hide();
    setWindowModality(Qt::ApplicationModal);
    show();
  }
}

// Hands the boxes to the logic and reports whether it accepted them. The state is written back in
// both cases; after a refusal the dialog comes forward with the cursor in the refused box.
bool TForm8::ApplyToEntries() {
  TakeState();
  AddressDialogRefusedBox.clear();
  const bool applied = ApplyAddressDialogToEntries();
  ShowState();
  if (!applied) {
    raise();
    focusRefusedBox();
  }
  return applied;
}

// Finds the box by the name the logic left behind. The texts must match the names the logic uses
// exactly; an empty or unknown name moves nothing.
void TForm8::focusRefusedBox() {
  const std::string& name = AddressDialogRefusedBox;
  QLineEdit* box = nullptr;
  if (name == "Address") box = EAddress[0];
  else if (name == "Offset" || name == "Block size") box = EOffset[0];
  else if (name.rfind("Offset ", 0) == 0) {
    // "Offset " is 7 characters long, so "Offset 3" is read from the 3 and gives index 2. Text
    // that is not a number reads as 0 and fails the range check.
    const int r = std::atoi(name.c_str() + 7);
    if (r >= 1 && r <= kOffsetRows) box = EOffset[static_cast<std::size_t>(r - 1)];
  } else if (name == "Value") box = EValue;
  else if (name == "Set value 1") box = SetValue;
  else if (name == "Set value 2") box = SetValue2;
  else if (name == "Add to value 1") box = AddToValue;
  else if (name == "Add to value 2") box = AddToValue2;
  else if (name == "Minimum") box = Minimum;
  else if (name == "Maximum") box = Maximum;
  if (!box) return;
  // A box on the page not shown: its page first.
  for (int i = 0; i < PageControl1->count(); ++i)
    if (PageControl1->widget(i)->isAncestorOf(box)) PageControl1->setCurrentIndex(i);
  // Comes after the page switch, because a box on a page that is not shown cannot take the
  // keyboard focus.
  RefusedBoxFocus::Give(box);
}

void TForm8::OkClick() {
  if (!ApplyToEntries()) return;  // a box that does not parse: nothing was applied, the dialog stays
  UnfixAddressDialog();
  hide();
  if (BringMainToFront) BringMainToFront();
}

// Leaves without applying the boxes to the entries; the pin is released as it is after OK, so the
// next opening starts unpinned.
void TForm8::CancelClick() {
  UnfixAddressDialog();
  hide();
  if (BringMainToFront) BringMainToFront();
}

// Qt calls this for the Escape key, which therefore takes the same path as the Cancel button.
void TForm8::reject() { CancelClick(); }

// Runs at every show, also when pinning or unpinning hides the dialog and shows it again, so the
// focus returns to OK then too.
void TForm8::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ActiveFormId = 8;
  Ok->setFocus();
}

void TForm8::closeEvent(QCloseEvent* event) {
  // The base handler calls reject() on a visible dialog, which leads to CancelClick; the second
  // release of the pin there finds nothing to do.
  UnfixAddressDialog();
  QDialog::closeEvent(event);
}

// Captures a key for panel k and shows its name. The text reaches the state with the next
// TakeState; an index outside the panels is ignored.
void TForm8::KeyPanelClick(std::size_t k) {
  if (k >= KeyPanels.size()) return;
  KeyPanels[k]->setText(q(CaptureHotkey(DialogHotKeys[k], 8, this)));
}

void TForm8::FillGroupList() {
  // Clearing the list also empties the edit line, so what the user typed is saved here and put
  // back at the end.
  const QString text = EGroup->currentText();
  // Blocks the box's signals until the function returns, so the rebuild does not look like a
  // choice to anyone listening.
  const QSignalBlocker quiet(EGroup);
  EGroup->clear();
  QStringList names;
  for (const std::string& name : Groups.GetGroupList()) names << q(name);
  names.sort();
  EGroup->addItems(names);
  EGroup->setEditText(text);
}

// Handles two events: a press on a hotkey panel, and the showing of a drop-down list. Events it
// does not consume go on to the base class.
bool TForm8::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    for (std::size_t k = 0; k < KeyPanels.size(); ++k)
      if (watched == KeyPanels[k]) {
        KeyPanelClick(k);
        // The press is consumed, so the label does not handle it after the capture.
        return true;
      }
  }
  if (event->type() == QEvent::Show) {
    // The filter is installed on each list's view, so the box is found by comparing views. The
    // event itself goes on, and the list opens normally.
    for (QComboBox* box : {Etype, EGroup, EEncoding, FreezeType})
      if (watched == box->view()) ActiveFormId = static_cast<std::uint8_t>(box->property("dropDownFormId").toInt());
  }
  return QDialog::eventFilter(watched, event);
}
