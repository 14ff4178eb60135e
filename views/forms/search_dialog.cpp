/*
 * Builds the search dialog's controls, fills them from the stored settings, shows the rows that
 * suit the chosen search kind, and on OK hands the entries over and starts the pass. All controls
 * are created once; after that they are shown, hidden, enabled and coloured. A first showing or an
 * activation leads to FormActivate, which refills everything unless the user comes back from one
 * of the dialog's own helper windows. A fill runs in a fixed order: kind, values, address options,
 * then the two layout methods. Changes made by the program during a fill are held apart from the
 * user's by m_fillGuard and signal blockers.
 */
#include "views/forms/search_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "core/active_form.h"
#include "core/emulator_map.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/typed_value.h"
#include "scan/search_state.h"
#include "views/forms/progress_window.h"
#include "views/forms/window_place.h"
#include "views/search_dialog_logic.h"
#include "views/forms/box_focus.h"
#include "views/forms/encoding_selector.h"
#include "views/forms/history_box.h"
#include "views/forms/type_selector.h"
#include "views/forms/qt_text.h"
#include "views/forms/stored_color.h"

// The constructor sets this and the destructor clears it, so it is null while no dialog exists and
// callers have to test it first.
TForm3* Form3 = nullptr;

namespace {

using qt_text::q;
using qt_text::s;

// The object name is set along with the text so that the widget can be found by name; the parent
// owns the widget. The three helpers below work the same way.
QLabel* label(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  return l;
}

// An item's position is its meaning here: settings and handlers work with the index, not the text.
// In AddressRange, for example, 2 stands for "Emulator". Inserting or reordering items changes
// what stored settings mean.
QComboBox* list(QWidget* parent, const char* name, std::initializer_list<const char*> items, bool editable = false) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(editable);
  if (editable) KeepTypedText(box);
  for (const char* item : items) box->addItem(QString::fromUtf8(item));
  return box;
}

QCheckBox* check(QWidget* parent, const char* name, const char* text) {
  auto* c = new QCheckBox(QString::fromUtf8(text), parent);
  c->setObjectName(name);
  return c;
}

// The range is set before the value because a spin box cuts a value to its current range. With the
// default range of 0 to 99, a start value of 200 would end up as 99.
QSpinBox* number(QWidget* parent, const char* name, int lo, int hi, int value) {
  auto* n = new QSpinBox(parent);
  n->setObjectName(name);
  n->setRange(lo, hi);
  n->setValue(value);
  return n;
}

// Reads ten slots, so history must point to at least ten entries. Empty slots are skipped, which
// means list positions need not match slot numbers: with slots 0 and 2 filled, slot 2 becomes item
// 1.
void fillHistory(QComboBox* box, const UStr<255>* history, const std::string& text) {
  // Clearing and adding items moves the current index; whoever listens to the box must not take
  // that for a choice by the user.
  QSignalBlocker block(box);
  box->clear();
  for (int i = 0; i < 10; ++i) {
    const std::string entry = history[i].str();
    if (!entry.empty()) box->addItem(q(entry));
  }
  // Selecting an item also writes its text into the edit line, so the wanted text has to be set
  // after this, not before.
  if (box->count() > 0) box->setCurrentIndex(0);
  box->setEditText(q(text));
}

std::vector<std::string> items(const QComboBox* box) {
  std::vector<std::string> out;
  for (int i = 0; i < box->count(); ++i) out.push_back(s(box->itemText(i)));
  return out;
}

// Goes through QString so that whitespace is judged on decoded characters rather than on single
// bytes.
std::string trimmed(const std::string& t) { return s(q(t).trimmed()); }

// The type set selector, handing back to the dialog that opened it.
void openTypeSelector(QWidget* dialog) {
  // Without a selector window the request is dropped. HandBackTo is set before the window shows,
  // so the selector already knows which dialog to return to.
  if (!Form4) return;
  Form4->HandBackTo = dialog;
  Form4->show();
  Form4->raise();
  Form4->activateWindow();
}

}  // namespace

// ---- The up-down pair ----

TSpinButtons::TSpinButtons(QWidget* parent) : QWidget(parent) {
  // The pair holds no value of its own. It only reports +1 or -1 through stepped, and the owner of
  // the signal decides which box changes and how.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Up = new QToolButton(this);
  Up->setArrowType(Qt::UpArrow);
  Down = new QToolButton(this);
  Down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {Up, Down}) {
    b->setFixedSize(16, 11);
    // A click must not take the focus away from the text box being stepped. Auto-repeat makes a
    // held button emit clicked again and again, so holding it keeps stepping.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    column->addWidget(b);
  }
  connect(Up, &QToolButton::clicked, this, [this] { emit stepped(+1); });
  connect(Down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

// ---- The dialog ----

bool IsOwnPassingWindow(QWindow* previous, const QWidget* dialog) {
  // Tells whether the window that had the focus before is one that merely passed over the dialog.
  // If so, focusWindowChanged keeps the user's entries instead of refilling them.
  if (!previous || !dialog) return false;
  const Qt::WindowType type = previous->type();
  if (type == Qt::Popup || type == Qt::ToolTip) return true;
  // The dialog's own handle is tested first: before the native window exists it is null, and a
  // previous window without a transient parent would then compare equal to it.
  if (dialog->windowHandle() && previous->transientParent() == dialog->windowHandle()) return true;
  // A QWindow does not lead back to its widget, so the top-level widgets are searched for the one
  // that owns it. A window that belongs to none of them counts as foreign.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowHandle() != previous) continue;
    // Message windows only tell; they change nothing the dialog shows.
    return qobject_cast<QMessageBox*>(w) || w->objectName() == QLatin1String("Form6");
  }
  return false;
}

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  Form3 = this;
  setObjectName("Form3");
  setWindowTitle("Search");
  setModal(false);
  build();
  // This signal reports focus changes for the whole program, not just for this dialog, so the slot
  // has to sort out which window is meant.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm3::focusWindowChanged);
}

TForm3::~TForm3() {
  // If a later dialog has already taken over the pointer, it must stay as it is.
  if (Form3 == this) Form3 = nullptr;
}

// Creates the controls of every search kind at once. None of them gets its final visibility here;
// LayoutSearchDialog and LayoutAddressRows decide that on each fill or change of kind.
void TForm3::build() {
  Label1 = label(this, "Label1", "Search");
  SelMode = list(this, "SelMode",
                 {"Exact value", "Several values", "Range of values", "HEX sequence", "Unknown value",
                  "Unknown value, byte by byte", "Save a memory dump", "Structure", "Compare with a memory dump",
                  "Pointer", "Pointer into a block", "Pointer to pointer"});
  SelMode->setMaxVisibleItems(12);
  // Structure searches and the snapshot comparison are started elsewhere.
  if (auto* view = qobject_cast<QListView*>(SelMode->view())) {
    // The two rows are hidden rather than removed so that the following items keep their
    // positions: "Pointer to pointer" must remain 11, because the position is used as the kind
    // number.
    view->setRowHidden(7, true);
    view->setRowHidden(8, true);
  }
  // Hiding a row in the popup does not stop the arrow keys from stepping onto it while the list is
  // closed. Disabled items are skipped there.
  if (auto* model = qobject_cast<QStandardItemModel*>(SelMode->model())) {
    model->item(7)->setEnabled(false);
    model->item(8)->setEnabled(false);
  }

  Value1 = label(this, "Value1", "Value 1");
  Sign = list(this, "Sign", {"=", "<>", ">=", ">", "<=", "<"});
  Sign1 = list(this, "Sign1", {">=", ">", "<=", "<"});
  Sign2 = list(this, "Sign2", {">=", ">", "<=", "<"});
  // Position 2 is "<=". With Sign1 left at position 0, ">=", an untouched range includes both of
  // its bounds.
  Sign2->setCurrentIndex(2);
  Edit1 = list(this, "Edit1", {}, true);
  Edit2 = list(this, "Edit2", {}, true);
  EditPointer = list(this, "EditPointer", {}, true);
  for (QComboBox* box : {Edit1, Edit2, EditPointer}) {
    box->setMaxVisibleItems(10);
    // Pressing Enter must not add the typed text to the list; the entries come from the stored
    // history through fillHistory.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(14);
  }
  SpinButton1 = new TSpinButtons(this);
  SpinButton1->setObjectName("SpinButton1");
  SpinButton2 = new TSpinButtons(this);
  SpinButton2->setObjectName("SpinButton2");
  SpinPointer1 = new TSpinButtons(this);
  SpinPointer1->setObjectName("SpinPointer1");
  SpinEdit1 = number(this, "SpinEdit1", 1, 20, 1);
  SelChanged = list(this, "SelChanged", {"Changed", "Not Changed"});
  SelChanged->setMinimumContentsLength(16);
  ComboBoxEmpty = list(this, "ComboBoxEmpty", {});
  ComboBoxEmpty->setEnabled(false);
  LabelType = label(this, "LabelType", "Type");
  SelType = list(this, "SelType",
                 {"1.Custom", "2.Standard Integer", "3.Standard Float", "4.Standard All", " 5.Flash", "6.Integer",
                  "7.Float", "8.Text", "9.String", "10.All"});
  SelType->setMaxVisibleItems(11);
  SelType->setCurrentIndex(5);
  SelType->setMinimumContentsLength(16);
  ComboBoxEmpty->setMinimumContentsLength(16);
  SetCustom = new QPushButton("...", this);
  SetCustom->setObjectName("SetCustom");
  SetCustom->setFixedWidth(28);

  LAddressRange = label(this, "LAddressRange", "Address range");
  AddressRange = list(this, "AddressRange", {"All", "Custom", "Emulator"});
  LFrom = label(this, "LFrom", "From");
  Adr1 = new QLineEdit("1234ABCD", this);
  Adr1->setObjectName("Adr1");
  Lto = label(this, "Lto", "to");
  Adr2 = new QLineEdit("1234ABCD", this);
  Adr2->setObjectName("Adr2");
  LGameSystem = label(this, "LGameSystem", "System");
  GameSystem = list(this, "GameSystem", {});
  GameSystem->setMinimumContentsLength(12);
  LEmulator = label(this, "LEmulator", "Emulator");
  Emulator = list(this, "Emulator", {});
  Emulator->setMinimumContentsLength(12);
  LAddressType = label(this, "LAddressType", "Address");
  AddressType = list(this, "AddressType", {"ALL", "Even", "Odd", "Multiple of 4", "Multiple of 8", "Multiple of 16"});

  LLevel1 = label(this, "LLevel1", "Levels");
  Level1 = number(this, "Level1", 1, 5, 1);
  LLevel2 = label(this, "LLevel2", "to");
  Level2 = number(this, "Level2", 1, 5, 2);
  LMaxOffset = label(this, "LMaxOffset", kMaxOffsetLabel);
  MaxOffset = new QLineEdit("2048", this);
  MaxOffset->setObjectName("MaxOffset");
  MaxOffsetSpin = new TSpinButtons(this);
  MaxOffsetSpin->setObjectName("MaxOffsetSpin");
  LFastPointerMode = label(this, "LFastPointerMode", "Fast mode");
  EFastPointerMode = check(this, "EFastPointerMode", "");
  EFastPointerSize = number(this, "EFastPointerSize", 1, 512, 1);
  LFastPointerSize = label(this, "LFastPointerSize", "Mb");
  LAddressTypePointer = label(this, "LAddressTypePointer", "Each address");
  AddressTypePointer =
      list(this, "AddressTypePointer", {"ALL", "Even", "Odd", "Multiple of 4", "Multiple of 8", "Multiple of 16"});

  OK = new QPushButton("OK", this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("Cancel");
  Default = new QPushButton("by default", this);
  Default->setObjectName("Default");
  MoreOptions = new QToolButton(this);
  MoreOptions->setObjectName("MoreOptions");
  MoreOptions->setArrowType(Qt::DownArrow);

  // The extra options share one parent widget, so hiding it takes the whole block out of the
  // dialog's height.
  m_morePanel = new QWidget(this);
  ModuleAddressing = check(m_morePanel, "ModuleAddressing", "Module addressing");
  StaticAddressOnly = check(m_morePanel, "StaticAddressOnly", "Static addresses only");
  ScanMemoryRegions = new QGroupBox("Memory regions", m_morePanel);
  ScanMemoryRegions->setObjectName("ScanMemoryRegions");
  AreaDataWritable = check(ScanMemoryRegions, "AreaDataWritable", "Data, writable");
  AreaDataReadOnly = check(ScanMemoryRegions, "AreaDataReadOnly", "Data, read-only");
  AreaCodeWritable = check(ScanMemoryRegions, "AreaCodeWritable", "Code, writable");
  AreaCodeReadOnly = check(ScanMemoryRegions, "AreaCodeReadOnly", "Code, read-only");
  AreaShared = check(ScanMemoryRegions, "AreaShared", "Shared");
  AreaSystem = check(ScanMemoryRegions, "AreaSystem", "System");
  AreaGuarded = check(ScanMemoryRegions, "AreaGuarded", "Guarded");
  AreaHidden = check(ScanMemoryRegions, "AreaHidden", "Hidden");
  auto* areas = new QGridLayout(ScanMemoryRegions);
  QCheckBox* const order[] = {AreaDataWritable, AreaDataReadOnly, AreaCodeWritable, AreaCodeReadOnly,
                              AreaShared,       AreaSystem,       AreaGuarded,      AreaHidden};
  // Fills the grid column by column, four boxes to a column: index 3 goes to row 3, column 0, and
  // index 5, AreaSystem, to row 1, column 1.
  for (int i = 0; i < 8; ++i) areas->addWidget(order[i], i % 4, i / 4);
  auto* more = new QVBoxLayout(m_morePanel);
  more->setContentsMargins(0, 0, 0, 0);
  auto* moreChecks = new QHBoxLayout;
  moreChecks->addWidget(ModuleAddressing);
  moreChecks->addWidget(StaticAddressOnly);
  moreChecks->addStretch(1);
  more->addLayout(moreChecks);
  more->addWidget(ScanMemoryRegions);

  // Rows top to bottom; column 0 the row's caption, column 1 its controls.
  auto* outer = new QVBoxLayout(this);
  // Ties the window to the layout's size hint: the user cannot resize it, and it follows when rows
  // are shown or hidden.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  m_rows = new QGridLayout;
  m_rows->setHorizontalSpacing(8);
  m_rows->setVerticalSpacing(6);
  outer->addLayout(m_rows);
  int row = 0;
  // Adds one grid row and moves the counter on, so the order of the calls below is the order on
  // screen. The stretch at the end keeps the controls on the left, whatever is hidden among them.
  auto addRow = [&](QLabel* caption, std::initializer_list<QWidget*> controls) {
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    for (QWidget* c : controls) line->addWidget(c);
    line->addStretch(1);
    if (caption) m_rows->addWidget(caption, row, 0);
    m_rows->addLayout(line, row, 1);
    ++row;
  };
  addRow(Label1, {SelMode});
  // The controls of all kinds share this single row, and the layout shows those that apply. A
  // range, for instance, uses Sign1, Edit1, Sign2 and Edit2, while an exact value uses Edit1
  // without the second box on a first pass.
  addRow(Value1, {Sign, Sign1, Edit1, SpinButton1, EditPointer, SpinPointer1, SpinEdit1, SelChanged, Sign2, Edit2,
                  SpinButton2});
  addRow(LabelType, {SelType, ComboBoxEmpty, SetCustom});
  addRow(LAddressRange, {AddressRange});
  addRow(LFrom, {Adr1, Lto, Adr2});
  addRow(LGameSystem, {GameSystem, LEmulator, Emulator});
  addRow(LAddressType, {AddressType});
  addRow(LLevel1, {Level1, LLevel2, Level2});
  addRow(LMaxOffset, {MaxOffset, MaxOffsetSpin});
  addRow(LFastPointerMode, {EFastPointerMode, EFastPointerSize, LFastPointerSize});
  addRow(LAddressTypePointer, {AddressTypePointer});
  m_rows->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  buttons->addWidget(Default);
  buttons->addStretch(1);
  buttons->addWidget(MoreOptions);
  outer->addLayout(buttons);
  outer->addWidget(m_morePanel);

  // Change handlers. The lists the program sets while filling react to the
  // user's choice only (activated), except those the fill guard covers.
  connect(SelMode, &QComboBox::activated, this, [this] { SelModeChange(); });
  connect(SelType, &QComboBox::activated, this, [this] { SelTypeChange(); });
  connect(SelChanged, &QComboBox::activated, this, [this] { SelChangedChange(); });
  connect(SetCustom, &QPushButton::clicked, this, &TForm3::SetCustomClick);
  // currentIndexChanged also fires when the program sets the index, so the detection during a fill
  // and the "by default" button run these handlers too. It stays silent if the index does not
  // really change.
  connect(AddressRange, &QComboBox::currentIndexChanged, this, [this] { AddressRangeChange(); });
  connect(GameSystem, &QComboBox::currentIndexChanged, this, [this] { GameSystemChange(); });
  connect(Emulator, &QComboBox::currentIndexChanged, this, [this] { EmulatorChange(); });
  connect(EFastPointerMode, &QCheckBox::toggled, this, [this] { EFastPointerModeClick(); });
  connect(MoreOptions, &QToolButton::clicked, this, &TForm3::MoreOptionsClick);
  connect(Default, &QPushButton::clicked, this, &TForm3::DefaultClick);
  connect(OK, &QPushButton::clicked, this, &TForm3::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm3::CancelClick);
  // These lists change nothing else in the dialog. Their positions are read when OK is pressed.
  for (QComboBox* box : {Sign, Sign1, Sign2, AddressType, AddressTypePointer})
    connect(box, &QComboBox::currentIndexChanged, this, [] { ActiveFormId = 3; });
  connect(SpinButton1, &TSpinButtons::stepped, this, [this](int step) { stepBox(Edit1, "Value", step); });
  connect(SpinButton2, &TSpinButtons::stepped, this, [this](int step) { stepBox(Edit2, "Second value", step); });
  // The label text is looked up at each step, not when the dialog is built, so a refusal names the
  // box in the language set at that moment.
  connect(MaxOffsetSpin, &TSpinButtons::stepped, this,
          [this](int step) { stepBox(MaxOffset, LanTextOr(512, kMaxOffsetLabel), step); });
  Edit1->lineEdit()->installEventFilter(this);
  Edit2->lineEdit()->installEventFilter(this);
  // The lists name themselves while they drop down, for the stay-on-top timer.
  const std::pair<QComboBox*, int> dropCodes[] = {
      {SelChanged, 41}, {SelMode, 42}, {SelType, 43},  {AddressRange, 44}, {AddressType, 45},         {GameSystem, 46},
      {Emulator, 47},   {Sign, 50},    {Sign1, 51},    {Sign2, 52},        {AddressTypePointer, 79},
  };
  // The code is kept as a property on the box, and the filter watches the box's popup view. When
  // the view of SelMode is shown, eventFilter finds the box it belongs to and sets ActiveFormId to
  // 42.
  for (const auto& [box, code] : dropCodes) {
    box->setProperty("dropDownFormId", code);
    box->view()->installEventFilter(this);
  }
}

// Does two unrelated jobs: it checks characters typed into the two value boxes, and it notes which
// list is dropping down. Whatever it does not consume goes on to QDialog.
bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == Edit1->lineEdit() || watched == Edit2->lineEdit())) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Accepts exactly one character. A character beyond the basic plane arrives as two units, a
    // high and a low surrogate: U+1F600 is D83D DE00. Keys without text, such as the arrows, pass
    // by untouched.
    if (text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate())) {
      const char32_t ch = static_cast<char32_t>(text.toUcs4().value(0));
      // What is allowed depends on the type set selected at this moment and on which of the two
      // boxes is being typed into.
      const char32_t out = filterKey(ch, SelType->currentIndex(), watched == Edit2->lineEdit());
      // Returning true swallows the key. The second test lets a key through whose own character
      // happens to equal the drop mark, as that one was not refused.
      if (out == kDroppedKey && ch != kDroppedKey) return true;
      if (out != ch) {
        // The replacement goes in at the cursor, over any selection, and the original key is
        // swallowed; otherwise both characters would appear.
        static_cast<QLineEdit*>(watched)->insert(QString::fromUcs4(&out, 1));
        return true;
      }
    }
  }
  // Show events of the watched line edits arrive here as well, but they match no box's view and
  // change nothing.
  if (event->type() == QEvent::Show) {
    for (QComboBox* box : findChildren<QComboBox*>())
      if (box->view() == watched) ActiveFormId = static_cast<std::uint8_t>(box->property("dropDownFormId").toInt());
  }
  return QDialog::eventFilter(watched, event);
}

// The position in SelMode is the kind number. A position that is not on offer reads as 0, "Exact
// value", so the layout code does not have to deal with it.
int TForm3::SelectedKind() const {
  const int kind = SelMode->currentIndex();
  return IsOfferedKind(kind) ? kind : 0;
}

void TForm3::focusWindowChanged(QWindow* now) {
  if (!now) {
    // Another program took the focus; coming back from it is no change of
    // window inside this one.
    m_leftProgram = true;
    return;
  }
  // Remembers which of the program's windows was in front, so that the next activation of the
  // dialog can tell where the user came from.
  if (now != windowHandle()) {
    m_lastOther = now;
    m_leftProgram = false;
    return;
  }
  // Going from the dialog to another program and back gives null, then this window. The flag set
  // by null ends here without a refill, so half-typed entries survive the trip.
  if (m_leftProgram) {
    m_leftProgram = false;
    ActiveFormId = 3;
    return;
  }
  // The type set selector hands back before this activation arrives (it
  // comes through the event loop), so coming from it keeps the entries too.
  const bool fromSelector = m_lastOther && ((Form4 && m_lastOther == Form4->windowHandle()) ||
                                            (Form16 && m_lastOther == Form16->windowHandle()));
  // Coming from the main window, for example, matches neither test, so the boxes are filled anew
  // from the settings.
  FormActivate(fromSelector || IsOwnPassingWindow(m_lastOther, this));
}

void TForm3::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Offscreen and some window managers do not activate a shown window.
  m_showing = true;
  // Being shown counts as a fresh start, whichever window was in front before. m_showing is set
  // just for this call, so the fill also places the window; a later refill leaves it where the
  // user has moved it.
  FormActivate(false);
  m_showing = false;
}

// The single gate before a refill. showSearchDialog also calls it directly for a dialog that is
// already visible, so that a new pass's state replaces the old one.
void TForm3::FormActivate(bool fromOwnWindow) {
  ActiveFormId = 3;
  // While the type set selector is in use, ReturnToSearchDialog is set. A refill then would throw
  // away what the user has typed but not yet confirmed with OK.
  if (fromOwnWindow || ReturnToSearchDialog) return;
  FillSearchDialog();
}

// Takes over the five options remembered per element and leaves the other area boxes as they are.
// A stored address type beyond the list is cut to its last entry: 9 becomes 5, "Multiple of 16".
void TForm3::loadSavedArea(int element) {
  const TSavedSearchArea& a = Settings.SavedSearchArea[element];
  AddressType->setCurrentIndex(std::min<int>(a.AddressType, AddressType->count() - 1));
  ModuleAddressing->setChecked(a.ModuleAddressing != 0);
  StaticAddressOnly->setChecked(a.StaticAddressOnly != 0);
  AreaSystem->setChecked(a.AreaSystem != 0);
  AreaShared->setChecked(a.AreaShared != 0);
}

// Serves combo boxes and plain line edits alike. The text is read and written back in the user's
// number base, and the name is used for the message if the step is refused.
void TForm3::stepBox(QWidget* box, const std::string& name, int step) {
  ActiveFormId = 3;
  QLineEdit* line = BoxTextLine(box);
  if (!line) return;
  // Exact, and kept in range: a step past 64 bits is said, never wrapped.
  const TSteppedText r = StepBoxText(name, s(line->text()), step, TypedInputBase(), 0);
  // On a refusal the box keeps its old text; the message comes first, then the focus returns to
  // the box.
  if (!r.refusal.empty()) {
    ShowMessageForm(LanText(23), r.refusal, true);
    RefusedBoxFocus::Give(box);
    return;
  }
  // MaxOffset is a plain line edit, so the cast fails for it and its text is set directly.
  if (auto* list = qobject_cast<QComboBox*>(box)) list->setEditText(q(r.text));
  else line->setText(q(r.text));
}

// Loads the whole dialog from Settings and the state of the pass. The order matters: later steps
// read back controls that earlier ones have set, and the layout methods at the end rely on all of
// them.
void TForm3::FillSearchDialog() {
  SpinEdit1->setValue(Settings.ValueCount);
  // Has to come first, because SelectedKind below reads the kind back from this list, and the
  // comparison and the start values depend on it.
  SelMode->setCurrentIndex(DialogKind(Settings.SearchMode, Settings.NewSearchMode, FirstPass));
  SelType->setCurrentIndex(std::min<int>(Settings.TypeSet, SelType->count() - 1));
  const int kind = SelectedKind();
  const int comparePosition = CompareSelection(kind, FirstPass, Settings.UnknownCompare);
  const SearchBoxesStart start = StartOfSearchBoxes(FirstPass, kind, comparePosition, StoredEntriesOfTarget());
  Sign->setCurrentIndex(std::min<int>(start.Sign, Sign->count() - 1));
  Sign1->setCurrentIndex(std::min<int>(start.Sign1, Sign1->count() - 1));
  Sign2->setCurrentIndex(std::min<int>(start.Sign2, Sign2->count() - 1));
  MoreOptions->setArrowType(Settings.MoreOptions ? Qt::UpArrow : Qt::DownArrow);
  fillHistory(Edit1, Settings.Value1History, start.Value1);
  fillHistory(Edit2, Settings.Value2History, start.Value2);
  // Records the meaning Edit2 was just filled for. If the old role stayed, takeEdit2Role would see
  // a change during the layout below and empty the box again.
  m_edit2Role = Edit2RoleFor(kind, FirstPass, comparePosition);
  m_pointerText = start.Pointer;
  fillHistory(EditPointer, Settings.PointerHistory, m_pointerText);
  // The bounds are written to suit the target, so Target64Bit must already describe the process
  // being searched.
  Adr1->setText(q(RangeAddressText(Settings.RangeFrom, Target64Bit)));
  Adr2->setText(q(RangeAddressText(Settings.RangeTo, Target64Bit)));

  // From here to the matching reset, index changes still reach their handlers, but these skip the
  // new layout, the listing of emulators and the move of the focus.
  m_fillGuard = true;
  AddressRange->setCurrentIndex(std::min<int>(Settings.AddressRange, 2));
  AddressType->setCurrentIndex(std::min<int>(Settings.AddressType, 5));
  AddressTypePointer->setCurrentIndex(std::min<int>(Settings.AddressTypePointer, 5));
  ModuleAddressing->setChecked(Settings.ModuleAddressing != 0);
  StaticAddressOnly->setChecked(Settings.StaticAddressOnly != 0);
  AreaDataWritable->setChecked(Settings.AreaDataWritable != 0);
  AreaDataReadOnly->setChecked(Settings.AreaDataReadOnly != 0);
  AreaCodeWritable->setChecked(Settings.AreaCodeWritable != 0);
  AreaCodeReadOnly->setChecked(Settings.AreaCodeReadOnly != 0);
  AreaShared->setChecked(Settings.AreaShared != 0);
  AreaSystem->setChecked(Settings.AreaSystem != 0);
  AreaGuarded->setChecked(Settings.AreaGuarded != 0);
  AreaHidden->setChecked(Settings.AreaHidden != 0);
  {
    // The handler is held back here and called once below, after the guard is off.
    QSignalBlocker block(EFastPointerMode);
    EFastPointerMode->setChecked(Settings.FastPointerMode != 0);
  }
  // Shown so that it reads back as the user's numbers read ("800h" under
  // hexadecimal input), as every other number box.
  MaxOffset->setText(q(EditTextOfShownValue(std::to_string(Settings.PointerMaxOffset), 5, false, TypedInputBase())));
  Level1->setValue(Settings.PointerLevelFrom);
  Level2->setValue(Settings.PointerLevelTo);
  EFastPointerSize->setValue(static_cast<int>(Settings.FastPointerSize));
  // The system and emulator lists are built for a first pass; later passes go on with what the
  // boxes already hold.
  if (FirstPass) fillEmulatorLists();
  m_fillGuard = false;

  // Called by hand because the signal was blocked above and would not fire for an unchanged box
  // anyway. The size box must still match the check box.
  EFastPointerModeClick();
  LayoutSearchDialog();
  LayoutAddressRows();
  // Placed last, when the layouts have settled the dialog's final size.
  if (m_showing) placeForShowing();
}

// Expects m_fillGuard to be set: otherwise each change of GameSystem would list the emulators
// again and move the focus. The system is settled before the emulators, since their list depends
// on it.
void TForm3::fillEmulatorLists() {
  std::vector<std::string> systems;
  ListEmulSystems(systems);
  // Sorted before the items are added, so the index that MatchSystemName finds in the vector is
  // also the position in the box.
  std::sort(systems.begin(), systems.end(), [](const std::string& a, const std::string& b) {
    return QString::compare(q(a), q(b), Qt::CaseInsensitive) < 0;
  });
  GameSystem->clear();
  for (const std::string& name : systems) GameSystem->addItem(q(name));
  GameSystem->setCurrentIndex(MatchSystemName(systems, Settings.GameSystemName.str()));

  // Switches to the emulator range by itself only if the setting allows it, the range is not
  // already chosen, and the current process is recognised by its file name.
  if (Settings.TargetObject == 0 && CurrentProcess && Settings.AutoDetectEmulator && AddressRange->currentIndex() != 2 &&
      IsEmulatorTarget(CurrentProcess->Item.FileNameEXE))
    AddressRange->setCurrentIndex(2);

  std::vector<std::string> emulators;
  ListSystemEmulators(emulators, trimmed(s(GameSystem->currentText())));
  Emulator->clear();
  for (const std::string& name : emulators) Emulator->addItem(q(name));
  Emulator->setCurrentIndex(MatchEmulatorName(emulators, Settings.EmulatorName.str()));
  // Runs after the stored name was matched, so a choice made by digest takes precedence over it.
  chooseEmulatorByDigest();

  // The emulator range needs both a system and an emulator. If either is blank, the range falls
  // back to 0, "All".
  if (AddressRange->currentIndex() == 2 && (GameSystem->currentText().isEmpty() || Emulator->currentText().isEmpty()))
    AddressRange->setCurrentIndex(0);
}

void TForm3::chooseEmulatorByDigest() {
  // Without a process there is no executable to compare, and without entries there is nothing to
  // choose; the present selection then stays.
  if (Settings.TargetObject != 0 || !CurrentProcess || Emulator->count() == 0) return;
  const std::string& md5 = TargetExecutableMd5OrEmpty();
  Emulator->setCurrentIndex(ChooseEmulatorByDigest(items(Emulator), EmulatorKeys, md5, Emulator->currentIndex()));
}

// The colour depends on whether the box is enabled at the time of the call, so call this after
// setEnabled, not before.
void TForm3::colorBox(QWidget* box) {
  QPalette p = box->palette();
  p.setColor(QPalette::Base,
             ColorFromStored(box->isEnabled() ? Settings.InputColor : Settings.MainColor, QApplication::palette()));
  box->setPalette(p);
}

// Rebuilds the comparison list for the kind and pass. The selection comes from
// Settings.UnknownCompare, where SelChangedChange stores each choice at once, so it can be
// restored after the entries are replaced.
void TForm3::fillCompareList(int kind) {
  const std::vector<int> texts = CompareEntryTexts(kind, FirstPass);
  QSignalBlocker block(SelChanged);
  SelChanged->clear();
  for (int n : texts) SelChanged->addItem(q(LanText(n)));
  SelChanged->setCurrentIndex(CompareSelection(kind, FirstPass, Settings.UnknownCompare));
  // On a first pass there is no earlier result to compare with, so the list can be seen but not
  // used.
  SelChanged->setEnabled(!texts.empty() && !FirstPass);
}

void TForm3::takeEdit2Role(Edit2Role role) {
  // A range bound is no amount of change, nor the other way round: a box
  // that changes its meaning starts empty.
  if (role == Edit2Role::None || role == m_edit2Role) return;
  m_edit2Role = role;
  Edit2->setEditText(QString());
}

// Adapts the value and type rows to the chosen kind. Callers follow it with LayoutAddressRows,
// which does the remaining rows and then the window size.
void TForm3::LayoutSearchDialog() {
  setWindowTitle(q(SearchDialogCaption(FirstPass, StepCount)));
  const int kind = SelectedKind();
  const KindLayout l = LayoutForKind(kind);
  Value1->setText(q(LanText(l.Value1Text)));

  Sign->setVisible(l.Sign);
  Sign->setEnabled(l.SignEnabled);
  // A sign the user cannot change is put back to "=", so that no earlier choice stays in force
  // unseen.
  if (l.Sign && !l.SignEnabled) Sign->setCurrentIndex(0);
  // Edit1 serves both as the single value and as the first bound of a range.
  Edit1->setVisible(l.Edit1 || l.Range);
  SpinButton1->setVisible(l.Edit1 || l.Range);
  Sign1->setVisible(l.Range);
  Sign2->setVisible(l.Range);
  SpinEdit1->setVisible(l.SpinEdit1);
  SelChanged->setVisible(l.SelChanged);
  // The list must be filled before the next lines, as they read its position to decide whether
  // Edit2 is needed and in which role.
  if (l.SelChanged) fillCompareList(kind);
  const bool edit2 = l.Range || CompareShowsValue(kind, FirstPass, SelChanged->currentIndex());
  takeEdit2Role(Edit2RoleFor(kind, FirstPass, SelChanged->currentIndex()));
  Edit2->setVisible(edit2);
  SpinButton2->setVisible(edit2);
  EditPointer->setVisible(l.EditPointer);
  SpinPointer1->setVisible(l.EditPointer);
  if (l.EditPointer) EditPointer->setEditText(q(m_pointerText));
  SelType->setVisible(l.TypeList);
  ComboBoxEmpty->setVisible(!l.TypeList);
  SetCustom->setEnabled(l.TypeList);

  // On a first pass each group of kinds brings its own remembered area options; these replace what
  // the fill has set.
  if (FirstPass) loadSavedArea(l.SavedArea);
  // The pointer kind's further passes store the pointer as value 1 too.
  if (!FirstPass && kind == 11 && StepCount == 1) Edit1->setEditText(q(m_pointerText));

  // Done after the lines above have enabled or disabled the boxes, since the colour follows that
  // state.
  for (QWidget* box : std::initializer_list<QWidget*>{Sign, Sign1, Sign2, Edit1, Edit2, EditPointer, SpinEdit1,
                                                       SelChanged, SelType, ComboBoxEmpty})
    colorBox(box);

  // The focus goes last because a box that is still hidden cannot take it.
  switch (l.Focus) {
    case DialogFocus::Edit1: FocusWholeText(Edit1); break;
    case DialogFocus::SpinEdit1: FocusWholeText(SpinEdit1); break;
    case DialogFocus::OK: OK->setFocus(); break;
    case DialogFocus::EditPointer: FocusWholeText(EditPointer); break;
  }
}

// The rows depend on four things: kind, pass, address range and Settings.MoreOptions. Whoever
// changes one of them has to call this again.
void TForm3::LayoutAddressRows() {
  const AddressRows r = AddressRowsFor(SelectedKind(), FirstPass, AddressRange->currentIndex(), Settings.MoreOptions != 0);
  for (QWidget* w : std::initializer_list<QWidget*>{LAddressRange, AddressRange, LAddressType, AddressType, MoreOptions})
    w->setVisible(r.RangeAndType);
  // Must come after LayoutSearchDialog, which sets this button by the type list alone and would
  // undo it.
  if (r.RangeAndType) SetCustom->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{LFrom, Adr1, Lto, Adr2}) w->setVisible(r.Custom);
  for (QWidget* w : std::initializer_list<QWidget*>{LGameSystem, GameSystem, LEmulator, Emulator})
    w->setVisible(r.Emulator);
  for (QWidget* w : std::initializer_list<QWidget*>{LLevel1, Level1, LLevel2, Level2, LMaxOffset, MaxOffset,
                                                     MaxOffsetSpin, LFastPointerMode, EFastPointerMode, EFastPointerSize,
                                                     LFastPointerSize, LAddressTypePointer, AddressTypePointer})
    w->setVisible(r.PointerRows);
  m_morePanel->setVisible(r.MorePanel);
  ModuleAddressing->setVisible(r.MorePanel);
  StaticAddressOnly->setVisible(r.MorePanel);
  ScanMemoryRegions->setVisible(r.MorePanel);
  refreshSize();
}

void TForm3::refreshSize() {
  // Showing and hiding rows only marks the layout as outdated. Activating it now lets adjustSize
  // work with the new size instead of the old one.
  if (QLayout* l = layout()) l->activate();
  adjustSize();
  // Grown downwards (the more options, the pointer rows), its lower edge
  // may have left the screen: the whole frame comes back onto it.
  FitOnScreen(this);
}

void TForm3::placeForShowing() {
  // The structure window, when it is open, keeps its place and the dialog
  // goes beside it. It is a window above this one, known by its name.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == QLatin1String("Form25") && top->isVisible()) {
      PlaceBeside(this, top);
      return;
    }
  // The parent widget serves if no main window is registered. If neither is visible, the dialog
  // stays where the window system puts it.
  QWidget* main = MainWindowForm ? MainWindowForm.data() : parentWidget();
  if (main && main->isVisible()) PlaceOver(this, main);
}

// ---- Handlers ----

void TForm3::SelModeChange() {
  // The new kind is not stored yet, only shown; it reaches the settings when OK is accepted.
  ActiveFormId = 3;
  LayoutSearchDialog();
  LayoutAddressRows();
}

void TForm3::SelTypeChange() {
  ActiveFormId = 3;
  if (SelType->currentIndex() == 0) {
    // Set before the selector opens, so that FormActivate leaves the typed entries alone when the
    // dialog becomes active again.
    ReturnToSearchDialog = true;
    EncodingMode = 0;
    openTypeSelector(this);
    return;
  }
  // After any other type set the user most likely goes on with the value, so the box that holds it
  // for this kind is selected, ready to be typed over.
  const int kind = SelectedKind();
  if (kind == 0) FocusWholeText(Edit1);
  else if (kind == 1) FocusWholeText(SpinEdit1);
}

void TForm3::SetCustomClick() {
  ActiveFormId = 3;
  // SelType reacts to activated, which a change by the program does not emit. The selector is
  // therefore opened below, and only once.
  SelType->setCurrentIndex(0);
  ReturnToSearchDialog = true;
  EncodingMode = 0;
  openTypeSelector(this);
}

void TForm3::SelChangedChange() {
  ActiveFormId = 3;
  const int pos = SelChanged->currentIndex();
  // Stored right away, not on OK, because fillCompareList reads it when the list is rebuilt. An
  // empty list gives -1, which is not stored.
  if (pos >= 0) Settings.UnknownCompare = static_cast<std::uint8_t>(pos);
  // The entries from position 4 on compare by an amount: position 3 hides the second box, position
  // 4 shows it.
  const bool edit2 = pos >= 4;
  takeEdit2Role(Edit2RoleFor(SelectedKind(), FirstPass, pos));
  Edit2->setVisible(edit2);
  SpinButton2->setVisible(edit2);
  refreshSize();
  // With the focus on OK, pressing Enter starts the search without another click.
  OK->setFocus();
}

void TForm3::AddressRangeChange() {
  ActiveFormId = 3;
  // Emulator addresses are never module-relative; this holds for a range the
  // fill's emulator detection chose as well.
  if (AddressRange->currentIndex() == 2) {
    ModuleAddressing->setChecked(false);
    StaticAddressOnly->setChecked(false);
  }
  // During a fill the layout follows at the end anyway, when all other values are in place.
  if (!m_fillGuard) LayoutAddressRows();
}

void TForm3::GameSystemChange() {
  ActiveFormId = 3;
  // The fill lists and selects the emulators itself; doing it here as well would override the
  // stored choice.
  if (m_fillGuard) return;
  std::vector<std::string> emulators;
  ListSystemEmulators(emulators, trimmed(s(GameSystem->currentText())));
  {
    // Emptying and filling the list would otherwise call EmulatorChange for intermediate states.
    QSignalBlocker block(Emulator);
    Emulator->clear();
    for (const std::string& name : emulators) Emulator->addItem(q(name));
  }
  // The first emulator is the starting choice, and the digest of the running executable may then
  // select another. With no emulator for the system, the box stays empty.
  if (!emulators.empty()) {
    Emulator->setCurrentIndex(0);
    if (CurrentProcess) chooseEmulatorByDigest();
  }
  OK->setFocus();
}

void TForm3::EmulatorChange() {
  ActiveFormId = 3;
  if (m_fillGuard) return;
  OK->setFocus();
}

void TForm3::EFastPointerModeClick() {
  const bool on = EFastPointerMode->isChecked();
  // Only the use of the size box changes; its number stays and is still collected on OK.
  EFastPointerSize->setEnabled(on);
  colorBox(EFastPointerSize);
}

void TForm3::MoreOptionsClick() {
  ActiveFormId = 3;
  // Kept in Settings at once, so the panel stays open or closed the next time, even if the dialog
  // is cancelled.
  Settings.MoreOptions = Settings.MoreOptions ? 0 : 1;
  MoreOptions->setArrowType(Settings.MoreOptions ? Qt::UpArrow : Qt::DownArrow);
  LayoutAddressRows();
  OK->setFocus();
}

// Writes the defaults to the settings as well as to the controls, so they hold without OK. The
// search texts, address bounds, pointer levels and largest offset are not part of the reset.
void TForm3::DefaultClick() {
  ActiveFormId = 3;
  Sign->setCurrentIndex(0);
  Sign1->setCurrentIndex(0);
  // Position 2 is "<=", the same start as in build; 0 would make both signs of a range read ">=".
  Sign2->setCurrentIndex(2);
  Settings.BytesOrder = 0;
  Settings.AddressRange = 0;
  Settings.AddressType = 0;
  Settings.AddressTypePointer = 0;
  AddressRange->setCurrentIndex(0);
  AddressType->setCurrentIndex(0);
  AddressTypePointer->setCurrentIndex(0);
  // Neither this nor the type list calls its handler when set by the program, which is why both
  // layout methods are called at the end.
  SelMode->setCurrentIndex(0);
  SelType->setCurrentIndex(1);
  Settings.AreaDataWritable = 1;
  Settings.AreaDataReadOnly = 0;
  Settings.AreaCodeWritable = 1;
  Settings.AreaCodeReadOnly = 0;
  Settings.AreaShared = 1;
  Settings.AreaSystem = 0;
  Settings.AreaGuarded = 0;
  Settings.AreaHidden = 0;
  Settings.ModuleAddressing = 0;
  Settings.StaticAddressOnly = 0;
  AreaDataWritable->setChecked(true);
  AreaDataReadOnly->setChecked(false);
  AreaCodeWritable->setChecked(true);
  AreaCodeReadOnly->setChecked(false);
  AreaShared->setChecked(true);
  AreaSystem->setChecked(false);
  AreaGuarded->setChecked(false);
  AreaHidden->setChecked(false);
  ModuleAddressing->setChecked(false);
  StaticAddressOnly->setChecked(false);
  LayoutSearchDialog();
  LayoutAddressRows();
}

// Copies the controls as they stand, hidden ones included, and checks nothing. Judging the entries
// is left to StoreSearchParameters, which knows from Kind which of them count.
TSearchDialogValues TForm3::CollectSearchValues() const {
  TSearchDialogValues v;
  v.Kind = static_cast<std::uint8_t>(SelectedKind());
  v.TypeSet = SelType->currentIndex();
  v.Sign = Sign->currentIndex();
  v.Sign1 = Sign1->currentIndex();
  v.Sign2 = Sign2->currentIndex();
  v.ValueCount = SpinEdit1->value();
  v.Edit1 = s(Edit1->currentText());
  v.Edit2 = s(Edit2->currentText());
  v.EditPointer = s(EditPointer->currentText());
  v.SelChanged = SelChanged->currentIndex();
  v.AddressRange = AddressRange->currentIndex();
  v.Adr1 = s(Adr1->text());
  v.Adr2 = s(Adr2->text());
  v.GameSystem = s(GameSystem->currentText());
  v.Emulator = s(Emulator->currentText());
  v.AddressType = AddressType->currentIndex();
  v.AddressTypePointer = AddressTypePointer->currentIndex();
  v.ModuleAddressing = ModuleAddressing->isChecked();
  v.StaticAddressOnly = StaticAddressOnly->isChecked();
  v.AreaDataWritable = AreaDataWritable->isChecked();
  v.AreaDataReadOnly = AreaDataReadOnly->isChecked();
  v.AreaCodeWritable = AreaCodeWritable->isChecked();
  v.AreaCodeReadOnly = AreaCodeReadOnly->isChecked();
  v.AreaShared = AreaShared->isChecked();
  v.AreaSystem = AreaSystem->isChecked();
  v.AreaGuarded = AreaGuarded->isChecked();
  v.AreaHidden = AreaHidden->isChecked();
  // Levels and sizes are passed as text, like the typed boxes, not as numbers.
  v.Level1 = s(Level1->text());
  v.Level2 = s(Level2->text());
  v.MaxOffset = s(MaxOffset->text());
  v.EFastPointerSize = s(EFastPointerSize->text());
  v.EFastPointerMode = EFastPointerMode->isChecked();
  return v;
}

void TForm3::OKClick() {
  ActiveFormId = 3;
  // Storing and checking are one step. For each refusal that concerns a box, the dialog stays open
  // with the entries intact and the focus goes to that box.
  switch (StoreSearchParameters(CollectSearchValues())) {
    case SearchRefusal::FocusEdit1:
      RefusedBoxFocus::Give(Edit1);
      return;
    case SearchRefusal::FocusEdit2:
      RefusedBoxFocus::Give(Edit2);
      return;
    case SearchRefusal::FocusEditPointer:
      RefusedBoxFocus::Give(EditPointer);
      return;
    case SearchRefusal::FocusMaxOffset:
      RefusedBoxFocus::Give(MaxOffset);
      return;
    // A pass is already running, so no entry is at fault and the focus stays where it is.
    case SearchRefusal::PassRuns:
      return;
    case SearchRefusal::None:
      break;
  }
  // Closed before the pass starts: while the pass handles events, PassInputFilter lets input
  // through to the progress and information windows only, so an open dialog could not be used.
  // RunStoredSearch takes no values from here, since they are already stored.
  close();
  RunStoredSearch();
}

// The entries are dropped without being collected. Settings that handlers wrote directly, such as
// the comparison, the more-options state and the defaults, remain changed.
void TForm3::CancelClick() { close(); }
