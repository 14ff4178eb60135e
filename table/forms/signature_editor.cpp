/*
 * Moves one signature row between the window's widgets, a TSignatureEditorFields copy and the grid
 * of the page that opened it. Opening reads the widgets into a copy, has NewSignature or
 * EditSignature change it, and shows it back. OK reads a fresh copy and hands it to
 * SignatureEditorOk, whose result decides whether the window stays open on a box or hides and
 * returns to the page. Page, EditLine and Emulator have no widget; they carry the target of the
 * edit from opening to OK.
 */
#include "table/forms/signature_editor.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/active_form.h"
#include "core/services.h"
#include "views/forms/box_focus.h"
#include "views/forms/window_place.h"

// Set by the first editor made and cleared only by that one's destructor, so a second instance
// never replaces it.
TForm34* Form34 = nullptr;

namespace {

// The editor's refusals speak for the table's signatures.
std::string refusalCaption() { return LanTextOr(646, "Signatures"); }

// The parent owns what these three helpers make. Names and texts go through fromLatin1, so a UTF-8
// literal beyond ASCII would show wrong characters.
QLabel* makeLabel(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const char* text) {
  auto* c = new QCheckBox(QString::fromLatin1(text), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

QLineEdit* makeEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

}  // namespace

TForm34::TForm34(QWidget* parent) : QDialog(parent) {
  setObjectName("Form34");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle(QStringLiteral("Size"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);

  auto* fields = new QGridLayout;
  LName = makeLabel(this, "LName", "Name");
  Ename = makeEdit(this, "Ename");
  LHEXSequence = makeLabel(this, "LHEXSequence", "HEX sequence");
  EHEXSequence = makeEdit(this, "EHEXSequence");
  LSize = makeLabel(this, "LSize", "Size");
  Size = new QSpinBox(this);
  Size->setObjectName("Size");
  // The range goes before the value: a new QSpinBox allows 0 to 99 and would cut 1024 to 99.
  Size->setRange(kSignatureSizeMin, kSignatureSizeMax);
  Size->setValue(1024);
  LOffset = makeLabel(this, "LOffset", "Offset");
  offset = makeEdit(this, "offset");
  Auto = makeCheck(this, "Auto", "Auto search");
  StaticAddressOnly = makeCheck(this, "StaticAddressOnly", "Static addresses only");
  LModuleName = makeLabel(this, "LModuleName", "Module");
  ModuleName = makeEdit(this, "ModuleName");
  fields->addWidget(LName, 0, 0);
  fields->addWidget(Ename, 0, 1, 1, 3);
  fields->addWidget(LHEXSequence, 1, 0);
  fields->addWidget(EHEXSequence, 1, 1, 1, 3);
  fields->addWidget(LSize, 2, 0);
  fields->addWidget(Size, 2, 1);
  fields->addWidget(LOffset, 2, 2);
  fields->addWidget(offset, 2, 3);
  fields->addWidget(Auto, 3, 0, 1, 2);
  fields->addWidget(StaticAddressOnly, 4, 0, 1, 4);
  fields->addWidget(LModuleName, 5, 0);
  fields->addWidget(ModuleName, 5, 1, 1, 3);
  layout->addLayout(fields);

  ScanMemoryRegions = new QGroupBox(QStringLiteral("Scan memory regions"), this);
  ScanMemoryRegions->setObjectName("ScanMemoryRegions");
  auto* areas = new QGridLayout(ScanMemoryRegions);
  AreaDataWritable = makeCheck(ScanMemoryRegions, "AreaDataWritable", "Data (writable)");
  AreaDataReadOnly = makeCheck(ScanMemoryRegions, "AreaDataReadOnly", "Data (read only)");
  AreaCodeWritable = makeCheck(ScanMemoryRegions, "AreaCodeWritable", "Code (writable)");
  AreaCodeReadOnly = makeCheck(ScanMemoryRegions, "AreaCodeReadOnly", "Code (read only)");
  AreaShared = makeCheck(ScanMemoryRegions, "AreaShared", "Shared");
  AreaSystem = makeCheck(ScanMemoryRegions, "AreaSystem", "System");
  AreaGuarded = makeCheck(ScanMemoryRegions, "AreaGuarded", "Guarded");
  AreaHidden = makeCheck(ScanMemoryRegions, "AreaHidden", "Hidden");
  // Four boxes to a column: bit 5 lands in row 1, column 1. area() reads the members, so all eight
  // boxes must be made before this loop.
  for (int bit = 0; bit < 8; ++bit) areas->addWidget(area(bit), bit % 4, bit / 4);
  layout->addWidget(ScanMemoryRegions);

  EditAsTheAssemblyCode = makeCheck(this, "EditAsTheAssemblyCode", "Edit as assembly code");
  layout->addWidget(EditAsTheAssemblyCode);
  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  auto* panel = new QVBoxLayout(Panel2);
  panel->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(Panel2);
  Memo1->setObjectName("Memo1");
  ConvertToHex = new QPushButton(QStringLiteral("Convert to HEX"), Panel2);
  ConvertToHex->setObjectName("ConvertToHex");
  panel->addWidget(Memo1);
  panel->addWidget(ConvertToHex);
  layout->addWidget(Panel2);
  Panel2->hide();
  // With Panel2 hidden, the stretch takes the spare height and keeps the buttons at the bottom.
  layout->addStretch(1);

  OK = new QPushButton(QStringLiteral("OK"), this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  Cancel->setObjectName("Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  layout->addLayout(buttons);

  connect(OK, &QPushButton::clicked, this, &TForm34::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm34::CancelClick);
  connect(StaticAddressOnly, &QCheckBox::toggled, this, [this] { StaticAddressOnlyClick(); });
  connect(ConvertToHex, &QPushButton::clicked, this, &TForm34::ConvertToHexClick);
  // A new check box is unchecked and has sent no toggled signal, so the module box is disabled
  // here by hand.
  StaticAddressOnlyClick();
  resize(380, kHeight);
  if (!Form34) Form34 = this;
}

TForm34::~TForm34() {
  if (Form34 == this) Form34 = nullptr;
}

// The one place that ties a bit number to its box; the layout, Fields and ShowFields all rely on
// this order. The index is not checked: bit must be 0 to 7.
QCheckBox* TForm34::area(int bit) const {
  QCheckBox* const boxes[8] = {AreaDataWritable, AreaDataReadOnly, AreaCodeWritable, AreaCodeReadOnly,
                               AreaShared,       AreaSystem,       AreaGuarded,      AreaHidden};
  return boxes[bit];
}

// Texts are taken as typed, without trimming; judging them is left to SignatureEditorOk. The
// caption travels as the window title.
TSignatureEditorFields TForm34::Fields() const {
  TSignatureEditorFields f;
  f.Caption = windowTitle().toStdString();
  f.Name = Ename->text().toStdString();
  f.HEXSequence = EHEXSequence->text().toStdString();
  f.Offset = offset->text().toStdString();
  f.ModuleName = ModuleName->text().toStdString();
  f.Auto = Auto->isChecked();
  f.StaticAddressOnly = StaticAddressOnly->isChecked();
  f.Size = Size->value();
  for (int bit = 0; bit < 8; ++bit) f.Areas[static_cast<std::size_t>(bit)] = area(bit)->isChecked();
  f.EditLine = EditLine;
  f.Emulator = Emulator;
  return f;
}

// The counterpart of Fields: a field handled in only one of the two would be lost between opening
// and OK.
void TForm34::ShowFields(const TSignatureEditorFields& f) {
  setWindowTitle(QString::fromStdString(f.Caption));
  Ename->setText(QString::fromStdString(f.Name));
  EHEXSequence->setText(QString::fromStdString(f.HEXSequence));
  offset->setText(QString::fromStdString(f.Offset));
  ModuleName->setText(QString::fromStdString(f.ModuleName));
  Auto->setChecked(f.Auto);
  StaticAddressOnly->setChecked(f.StaticAddressOnly);
  // The spin box holds the value to its range, so a size outside it reads back in Fields as the
  // nearest limit.
  Size->setValue(f.Size);
  for (int bit = 0; bit < 8; ++bit) area(bit)->setChecked(f.Areas[static_cast<std::size_t>(bit)]);
  EditLine = f.EditLine;
  Emulator = f.Emulator;
  // setChecked signals only a change; this call sets the module box right even when the check
  // stayed as it was.
  StaticAddressOnlyClick();
}

// Serves a hidden window and one already open: the height returns to kHeight, the width the user
// gave it stays.
void TForm34::showOnce() {
  resize(width(), kHeight);
  show();
  raise();
  activateWindow();
}

void TForm34::OpenNew(TSignatureRowsPage* page) {
  Page = page;
  // Starts from what the widgets hold now, so whatever NewSignature leaves alone carries over from
  // the last showing.
  TSignatureEditorFields f = Fields();
  NewSignature(f);
  ShowFields(f);
  showOnce();
}

void TForm34::OpenEdit(TSignatureRowsPage* page) {
  if (!page) return;
  TSignatureEditorFields f = Fields();
  // Returns before Page or a widget changes, so an editor already open on another row keeps its
  // edit.
  if (!EditSignature(page->SignatureRows(), f)) return;
  Page = page;
  ShowFields(f);
  showOnce();
}

void TForm34::OKClick() {
  // A page clears this pointer when it is destroyed; with no rows left to write to, OK only closes
  // the window.
  if (!Page) {
    hide();
    return;
  }
  int row = 0;
  const SignatureOkResult r = SignatureEditorOk(Page->SignatureRows(), Fields(), &row);
  switch (r) {
    // An empty name or pattern gets no message, only the focus in its box.
    case SignatureOkResult::kEmptyName:
      FocusWholeText(Ename);
      return;
    case SignatureOkResult::kEmptyPattern:
      FocusWholeText(EHEXSequence);
      return;
    case SignatureOkResult::kNameRefused:
    case SignatureOkResult::kPatternRefused:
    case SignatureOkResult::kModuleRefused:
    case SignatureOkResult::kPatternUnreadable:
    case SignatureOkResult::kOffsetRefused: {
      ShowMessageForm(refusalCaption(), SignatureRefusalText(r, Fields()), true);
      // ModuleName stands for kModuleRefused, the one result of these five that the tests below do
      // not name.
      QLineEdit* box = ModuleName;
      if (r == SignatureOkResult::kNameRefused) box = Ename;
      else if (r == SignatureOkResult::kPatternRefused || r == SignatureOkResult::kPatternUnreadable) box = EHEXSequence;
      else if (r == SignatureOkResult::kOffsetRefused) box = offset;
      RefusedBoxFocus::Give(box);
      return;
    }
    case SignatureOkResult::kRowGone:
      // Nothing was written: the window is not told of a change.
      ShowMessageForm(refusalCaption(), SignatureRefusalText(r), true);
      return;
    case SignatureOkResult::kWritten:
      break;
  }
  TSignatureRowsPage* page = Page;
  // The page is told before its window comes to the front: its SignatureRowWritten signal lets
  // that window keep its other unsaved edits when it becomes active.
  page->SignatureRowDone(row);
  hide();
  page->ShowPageWindow();
}

void TForm34::CancelClick() { hide(); }

void TForm34::FormActivate() { ActiveFormId = 81; }

// Disabling leaves the module text in place, and Fields still reads it.
void TForm34::StaticAddressOnlyClick() {
  const bool on = StaticAddressOnly->isChecked();
  ModuleName->setEnabled(on);
  LModuleName->setEnabled(on);
}

void TForm34::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TForm34::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange comes on losing activation too; without the isActiveWindow test, leaving this
  // window would also set ActiveFormId.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
