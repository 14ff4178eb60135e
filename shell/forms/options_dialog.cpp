/*
 * Builds the options window page by page and carries option values between its controls and the
 * program's settings. Showing the window fills it: the settings become a TOptionsValues record,
 * ShowValues puts that into the controls, and the dependent controls are then brought into line.
 * OK runs the other way: ReadControls makes a record, the typed numbers are checked, and the
 * record is stored before the appliers bring the running program up to date. Font and colour
 * choices wait in working copies until OK, while captured hot keys and the defaults go into the
 * settings at once.
 */
#include "shell/forms/options_dialog.h"

#include <tuple>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "core/active_form.h"
#include "core/language_plugin.h"
#include "core/options_logic.h"
#include "core/program_folder.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/appliers.h"
#include "shell/keyboard_hook.h"
#include "shell/main_window.h"
#include "shell/main_window_parts.h"
#include "shell/take_back.h"
#include "table/address_dialog_logic.h"
#include "table/group_tree.h"
#include "table/groups.h"
#include "table/table_info.h"
#include "table/table_view.h"
#include "views/forms/box_focus.h"
#include "views/forms/hotkey_capture.h"
#include "views/forms/qt_text.h"
#include "views/forms/window_place.h"

// Set by the first dialog constructed and cleared by that same dialog's destructor, so it is null
// before and after that lifetime.
TForm2* Form2 = nullptr;

namespace {

using qt_text::q;
using qt_text::s;

// Gives back the pointer it was handed, with its own type, so a widget can be created, named and
// assigned to its member in one expression.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QLabel* label(QWidget* parent, const char* name, const char* text) {
  return named(new QLabel(QString::fromUtf8(text), parent), name);
}
QCheckBox* check(QWidget* parent, const char* name, const char* text) {
  return named(new QCheckBox(QString::fromUtf8(text), parent), name);
}
QComboBox* combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* box = named(new QComboBox(parent), name);
  for (const char* item : items) box->addItem(QString::fromUtf8(item));
  return box;
}
// A number box that keeps every key typed, and the text with it until the
// program sets a number: OK reads the text whole (ReadOptionsNumbers), where
// a box of Qt's own would drop a key it does not take ("1e999" kept as
// 1999), cut a number to its range ("99999" kept as 9999) and give an
// emptied box or letters back as the old value once the focus left it. The
// arrows stay inside the range and set a number.
class NumberSpinBox : public QSpinBox {
 public:
  // Qt's own range is opened to the whole int, so the base class never clips a typed number. The
  // real limits live in least_ and most_ and bind the arrows alone. textEdited comes from the
  // user's editing, not from setText, so the program's own changes do not set typed_.
  NumberSpinBox(QWidget* parent, int least, int most) : QSpinBox(parent), least_(least), most_(most) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { typed_ = true; });
  }
  // The program's own number, shown as its digits.
  void setNumber(int value) {
    // The flag has to fall first: setValue asks textFromValue for the text to show, and with
    // typed_ still true it would get the user's old text back instead of the new digits.
    typed_ = false;
    setValue(value);
  }
  // Steps from the number shown and then cuts to the limits. With 1 to 1000000 and a step of 100,
  // one step up from 999950 gives 1000050 and is set as 1000000; one step down from 50 gives -50
  // and is set as 1. The sum is made in long long because typed text may already stand near the
  // end of int.
  void stepBy(int steps) override {
    const long long next = static_cast<long long>(shownNumber()) + static_cast<long long>(steps) * singleStep();
    setNumber(static_cast<int>(std::clamp<long long>(next, least_, most_)));
    selectAll();
  }
  // Accepts whatever is typed, which is what keeps the keys in the box. The refusal of a bad
  // number is left to StoreOptionsDialog.
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }

 protected:
  // Text that is no whole decimal number, such as an empty box, "1e999" or digits too large for
  // int, yields the number held before. value() may therefore differ from what the box shows, and
  // a caller that needs the user's entry must read text().
  int valueFromText(const QString& text) const override {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : value();
  }
  // While the user's text stands, it is what the box shows, also after the
  // focus left it.
  QString textFromValue(int v) const override { return typed_ ? lineEdit()->text() : QString::number(v); }
  // Judged by the shown number, not by Qt's open range. With "99999" typed in a box of 0 to 10, up
  // is off and down is on, and one step down lands on 10, back inside the limits.
  StepEnabled stepEnabled() const override {
    StepEnabled e = StepNone;
    if (shownNumber() > least_) e |= StepDownEnabled;
    if (shownNumber() < most_) e |= StepUpEnabled;
    return e;
  }

 private:
  // The number the arrows step from: the text's, else the last one set.
  int shownNumber() const { return valueFromText(lineEdit()->text()); }
  // The limits for the arrows; a number typed or set by the program may lie outside them.
  int least_, most_;
  // True from the user's first edit until setNumber runs; while it is true, textFromValue returns
  // the text as it stands.
  bool typed_ = false;
};

// The members are plain QSpinBox pointers and setValue is not virtual, so the cast is needed to
// reach the version that drops the typed text. A direct setValue would leave an earlier entry on
// show.
void setNumber(QSpinBox* box, int value) {
  if (auto* n = dynamic_cast<NumberSpinBox*>(box)) n->setNumber(value);
  else box->setValue(value);
}

QSpinBox* spin(QWidget* parent, const char* name, int least, int most, int step) {
  // The template argument is written out so that the result is the base type the dialog's members
  // have, while the object stays a NumberSpinBox.
  auto* box = named<QSpinBox>(new NumberSpinBox(parent, least, most), name);
  box->setSingleStep(step);
  return box;
}
// A box that takes no more UTF-8 bytes than its settings field holds, so
// that what it shows is what is stored. A text already longer (read from an
// older file) may still be shortened.
class Utf8BytesValidator : public QValidator {
 public:
  // The box is also the validator's parent, so the validator is destroyed together with it and
  // box_ needs no further care.
  Utf8BytesValidator(QLineEdit* box, std::size_t bytes) : QValidator(box), box_(box), bytes_(bytes) {}
  State validate(QString& input, int&) const override {
    // The size is taken in UTF-8 because that is the form the limit is given in. Ten Cyrillic
    // letters are 10 characters but 20 bytes, so a box of 15 bytes refuses them though a limit of
    // 15 characters would let them through.
    const auto size = static_cast<std::size_t>(input.toUtf8().size());
    if (size <= bytes_) return Acceptable;
    return size < static_cast<std::size_t>(box_->text().toUtf8().size()) ? Intermediate : Invalid;
  }

 private:
  QLineEdit* box_;
  std::size_t bytes_;
};

// Two limits work together: setMaxLength counts UTF-16 units and also cuts text set by the
// program, while the validator counts bytes and acts on the user's editing.
void limitText(QLineEdit* box, std::size_t chars, std::size_t bytes) {
  box->setMaxLength(static_cast<int>(chars));
  box->setValidator(new Utf8BytesValidator(box, bytes));
}

QGroupBox* group(QWidget* parent, const char* name, const char* text) {
  return named(new QGroupBox(QString::fromUtf8(text), parent), name);
}

// An index outside the list selects nothing instead of a wrong entry: 5 in a list of two becomes
// -1. ReadControls then reports -1 for that box, so code that takes its record must expect it.
void setIndex(QComboBox* box, int index) { box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1); }

// The hot-key bars, in the slot order of TSettings.GlobalHotKeys.
struct HotKeyBarName {
  // The first two are object names, for the bar and for the label beside it; text is the caption
  // shown in that label.
  const char* bar;
  const char* label;
  const char* text;
};
// The position in this table is the slot number used by HotKeyClick and FillOptionsDialog. The
// latter disables 11 and 12 by number, which here are SaveTheProcess and LoadTheProcess, so a row
// moved or inserted shifts both the stored keys and the disabled bars.
constexpr HotKeyBarName kHotKeyBarNames[TForm2::kHotKeyBars] = {
    {"PopupKey", "LPopupHotkey", "Popup"},
    {"ESelectCurrentProcess", "LSelectCurrentProcess", "Select the current process"},
    {"FreezeKey", "LFreezeKey", "Freeze"},
    {"UnFreezeKey", "LUnFreezeKey", "Unfreeze"},
    {"AlwaysOnTopEnable", "LAlwaysOnTopEnable", "Always on top: on"},
    {"AlwaysOnTopDisable", "LAlwaysOnTopDisable", "Always on top: off"},
    {"StopTheProcess", "LStopTheProcess", "Stop the process"},
    {"StopTheProcessAndPopup", "LStopTheProcessAndPopup", "Stop the process and popup"},
    {"ResumeTheProcess", "LResumeTheProcess", "Resume the process"},
    {"SwitchAndResumeTheProcess", "LSwitchAndResumeTheProcess", "Switch and resume the process"},
    {"SaveAMemoryDump", "LSaveAMemoryDump", "Save a memory dump"},
    {"SaveTheProcess", "LSaveTheProcess", "Save the process"},
    {"LoadTheProcess", "LLoadTheProcess", "Load the process"},
};

// The stay-on-top request of the window manager taken back from a shown
// window (the hot key that switches stay-on-top off does the same).
void placeNotTopmost(QWidget* window) {
  if (!window) return;
  // The handle is null until the native window exists. The flag is changed on the QWindow because
  // changing it on the QWidget would hide the window and call for another show().
  QWindow* handle = window->windowHandle();
  if (handle && (handle->flags() & Qt::WindowStaysOnTopHint)) handle->setFlag(Qt::WindowStaysOnTopHint, false);
}

}  // namespace

// Creates the widgets and their connections but loads no settings; that waits for showEvent. The
// pages must exist before the build methods run, since those parent their controls to them.
TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("Form2");
  setWindowTitle(QStringLiteral("Options"));
  setModal(false);
  // Opened again where it was closed (the window manager alone would not),
  // at the size its pages need at the fonts then.
  KeepPlaceOnScreen(this, true);
  auto* layout = new QVBoxLayout(this);
  TePageControl1 = named(new QTabWidget(this), "TePageControl1");
  layout->addWidget(TePageControl1, 1);
  // The order of this table is the page number kept in TOptionsValues::Page: 0 is General, 2 is
  // Search and 6 is Debug. Debug has to stay last, because ShowValues leaves the last tab out when
  // it restores a page.
  const std::pair<QWidget**, std::pair<const char*, const char*>> pages[] = {
      {&GeneralPage, {"GeneralPage", "General"}},     {&AdditionalPage, {"AdditionalPage", "Additional"}},
      {&SearchPage, {"SearchPage", "Search"}},        {&PersonalPage, {"PersonalPage", "Personal"}},
      {&InterfacePage, {"InterfacePage", "Interface"}}, {&HotKeysPage, {"HotKeysPage", "HotKeys"}},
      {&DebugPage, {"DebugPage", "Debug"}}};
  // The first element is the address of a member pointer, so the loop fills GeneralPage and its
  // siblings while it adds the tabs.
  for (const auto& [page, names] : pages) {
    *page = named(new QWidget(TePageControl1), names.first);
    TePageControl1->addTab(*page, QString::fromUtf8(names.second));
  }
  buildGeneral();
  buildAdditional();
  buildSearch();
  buildPersonal();
  buildInterface();
  buildHotKeys();
  HideDebugPage();

  auto* buttons = new QHBoxLayout;
  OK = named(new QPushButton(QStringLiteral("OK"), this), "OK");
  // Enter presses OK unless another push button has the focus; buttons in a QDialog take Enter for
  // themselves while focused.
  OK->setDefault(true);
  Cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "Cancel");
  Default = named(new QPushButton(QStringLiteral("by default"), this), "Default");
  buttons->addWidget(Default);
  buttons->addStretch(1);
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  layout->addLayout(buttons);
  connect(OK, &QPushButton::clicked, this, &TForm2::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm2::CancelClick);
  connect(Default, &QPushButton::clicked, this, &TForm2::DefaultClick);
  // A second dialog leaves the global pointer with the first one.
  if (!Form2) Form2 = this;
}

TForm2::~TForm2() {
  // Compared first, so that destroying another instance does not clear the pointer of the one
  // still registered.
  if (Form2 == this) Form2 = nullptr;
}

// Lays out captions in column 0, controls in column 1 and the notes about stopped timers in column
// 2. The captions are made from a table so that each control there gets a label with itself as
// buddy.
void TForm2::buildGeneral() {
  QWidget* p = GeneralPage;
  auto* grid = new QGridLayout(p);
  AlwaysOnTop = check(p, "AlwaysOnTop", "Always on top");
  TargetObject = combo(p, "TargetObject", {"memory", "file"});
  EShowProcesses = combo(p, "EShowProcesses", {"all", "visible", "with windows"});
  ELanguage = named(new QComboBox(p), "ELanguage");
  EManual = named(new QComboBox(p), "EManual");
  SpinEdit1 = spin(p, "SpinEdit1", 0, static_cast<int>(kMaxTimerInterval), 50);
  SpinEdit2 = spin(p, "SpinEdit2", 0, static_cast<int>(kMaxTimerInterval), 50);
  IntegerView = combo(p, "IntegerView", {"unsigned", "signed"});
  const std::pair<QWidget*, std::pair<const char*, const char*>> rows[] = {
      {TargetObject, {"LObject", "Object"}},           {EShowProcesses, {"LShowProcesses", "Show processes"}},
      {ELanguage, {"LLanguage", "Language"}},          {EManual, {"LManual", "Manual"}},
      {SpinEdit1, {"LRefreshTime", "Refresh time"}},   {SpinEdit2, {"LFreezeTime", "Freeze time"}},
      {IntegerView, {"LIntegerView", "Integer view"}}};
  grid->addWidget(AlwaysOnTop, 0, 0, 1, 2);
  int row = 1;
  for (const auto& [control, names] : rows) {
    QLabel* l = label(p, names.first, names.second);
    // More than a keyboard aid: StoreOptionsDialog finds the name of a refused number box by
    // looking for the label whose buddy it is. A number box without a buddy label would be
    // reported with an empty name.
    l->setBuddy(control);
    grid->addWidget(l, row, 0);
    grid->addWidget(control, row++, 1);
  }
  // An interval of 0 stops its timer: the box says so beside it.
  const std::tuple<QSpinBox*, QLabel**, const char*, const char*> stops[] = {
      {SpinEdit1, &LRefreshStopped, "LRefreshStopped", kRefreshStoppedText},
      {SpinEdit2, &LFreezeStopped, "LFreezeStopped", kFreezeStoppedText}};
  for (const auto& [box, note, name, text] : stops) {
    *note = label(p, name, text);
    int at = 0, col = 0, rowSpan = 0, colSpan = 0;
    // The row is asked of the grid, not repeated as a number. SpinEdit1 is the fifth entry of the
    // table above and the rows start at 1, so its note goes to row 5, and it follows if the table
    // changes.
    grid->getItemPosition(grid->indexOf(box), &at, &col, &rowSpan, &colSpan);
    grid->addWidget(*note, at, 2);
    // The connection outlives the loop, so the lambda holds the label's own pointer and not the
    // loop's variables. The label is also the context object, which ends the connection when the
    // label is destroyed.
    QLabel* shown = *note;
    // Its room is kept while it is hidden: the boxes do not move as it comes.
    QSizePolicy policy = shown->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    shown->setSizePolicy(policy);
    // The signal comes when the number changes, also while typing. Letters typed in the box leave
    // the number, and so the note, as they were.
    connect(box, &QSpinBox::valueChanged, shown, [shown](int value) { shown->setVisible(value == 0); });
    // The first state is set by hand, since no signal is sent for a value the box already has.
    shown->setVisible(box->value() == 0);
  }
  FolderOptions = group(p, "FolderOptions", "Folder options");
  auto* folder = new QGridLayout(FolderOptions);
  FileMask = named(new QLineEdit(FolderOptions), "FileMask");
  limitText(FileMask, kFileMaskCut, kFileMaskBytes);
  // UpdateFileDateControls goes by position here: the last two entries, 6 and 7, are the ones that
  // need a date and a time. An entry added before them calls for a change there too.
  ModificationTime = combo(FolderOptions, "ModificationTime",
                           {"No check", "Last 15 min", "Last hour", "Last day", "Last month", "Last year",
                            "More then", "Less then"});
  FileDate = named(new QLineEdit(FolderOptions), "FileDate");
  FileDate->setMaxLength(static_cast<int>(kFileDateCut));
  FileTime = named(new QLineEdit(FolderOptions), "FileTime");
  FileTime->setMaxLength(static_cast<int>(kFileTimeCut));
  LFileMask = label(FolderOptions, "LFileMask", "File mask");
  LModificationTime = label(FolderOptions, "LModificationTime", "Modification time");
  LFileDate = label(FolderOptions, "LFileDate", "Date");
  LFileTime = label(FolderOptions, "LFileTime", "Time");
  folder->addWidget(LFileMask, 0, 0);
  folder->addWidget(FileMask, 0, 1, 1, 3);
  folder->addWidget(LModificationTime, 1, 0);
  folder->addWidget(ModificationTime, 1, 1, 1, 3);
  folder->addWidget(LFileDate, 2, 0);
  folder->addWidget(FileDate, 2, 1);
  folder->addWidget(LFileTime, 2, 2);
  folder->addWidget(FileTime, 2, 3);
  // After the seven captioned rows row stands at 8, so the group takes row 8 and the empty row 9
  // below takes the spare height.
  grid->addWidget(FolderOptions, row++, 0, 1, 3);
  grid->setRowStretch(row, 1);
  // This signal also fires for changes made by the program, which is why ShowValues blocks the box
  // while it fills the page.
  connect(ModificationTime, &QComboBox::currentIndexChanged, this, &TForm2::ModificationTimeChange);
}

// Options of their own stand in the two left columns and the groups in column 2. StealthMode,
// SaveLoadProcess and the controls inside GroupBox3 are built like the others but are greyed out
// by FillOptionsDialog.
void TForm2::buildAdditional() {
  QWidget* p = AdditionalPage;
  auto* grid = new QGridLayout(p);
  // The limits given here hold for the arrows; a typed number is judged when OK reads the boxes.
  SpinEdit4 = spin(p, "SpinEdit4", 0, 10, 1);
  EShowAddress = spin(p, "EShowAddress", 1, 1000000, 100);
  QLabel* lDec = label(p, "LDecFormat", "Decimal digits");
  // The buddy link also supplies the name used in the message when the number is refused.
  lDec->setBuddy(SpinEdit4);
  QLabel* lShow = label(p, "LShowAddress", "Results shown");
  lShow->setBuddy(EShowAddress);
  grid->addWidget(lDec, 0, 0);
  grid->addWidget(SpinEdit4, 0, 1);
  grid->addWidget(lShow, 1, 0);
  grid->addWidget(EShowAddress, 1, 1);
  RefreshTheValues = check(p, "RefreshTheValues", "Refresh the values");
  AskToSaveTheTable = check(p, "AskToSaveTheTable", "Ask to save the table");
  SaveValuesInFileTable = check(p, "SaveValuesInFileTable", "Save values in the table file");
  SaveTableInUnicode = check(p, "SaveTableInUnicode", "Save the table in Unicode");
  HexadecimalView = check(p, "HexadecimalView", "Hexadecimal view");
  HexadecimalEdit = check(p, "HexadecimalEdit", "Hexadecimal input");
  int row = 2;
  for (QCheckBox* box : {RefreshTheValues, AskToSaveTheTable, SaveValuesInFileTable, SaveTableInUnicode,
                         HexadecimalView, HexadecimalEdit})
    grid->addWidget(box, row++, 0, 1, 2);
  StealthMode = group(p, "StealthMode", "Stealth mode");
  auto* stealth = new QVBoxLayout(StealthMode);
  HideMyProcess = check(StealthMode, "HideMyProcess", "Hide my process");
  HideMyWindows = check(StealthMode, "HideMyWindows", "Hide my windows");
  stealth->addWidget(HideMyProcess);
  stealth->addWidget(HideMyWindows);
  SaveLoadProcess = group(p, "SaveLoadProcess", "Save and load the process");
  auto* saves = new QVBoxLayout(SaveLoadProcess);
  savemode1 = check(SaveLoadProcess, "savemode1", "Mode 1");
  savemode2 = check(SaveLoadProcess, "savemode2", "Mode 2");
  SaveMode3 = check(SaveLoadProcess, "SaveMode3", "Mode 3");
  for (QCheckBox* box : {savemode1, savemode2, SaveMode3}) saves->addWidget(box);
  GroupBox3 = group(p, "GroupBox3", "Process access");
  auto* access = new QGridLayout(GroupBox3);
  LUseownfunctions = label(GroupBox3, "LUseownfunctions", "Own functions");
  Useownfunctions = combo(GroupBox3, "Useownfunctions", {"None", "User mode", "Kernel mode"});
  AttachWithoutOpenProcess = check(GroupBox3, "AttachWithoutOpenProcess", "Attach without opening the process");
  access->addWidget(LUseownfunctions, 0, 0);
  access->addWidget(Useownfunctions, 0, 1);
  access->addWidget(AttachWithoutOpenProcess, 1, 0, 1, 2);
  grid->addWidget(StealthMode, 0, 2, 3, 1);
  grid->addWidget(SaveLoadProcess, 3, 2, 3, 1);
  // The six check boxes filled rows 2 to 7, level with the groups on the right that end at row 5,
  // so this group starts at row 8 across the full width.
  grid->addWidget(GroupBox3, row++, 0, 1, 3);
  grid->setRowStretch(row, 1);
}

// The three lists stand beside the memory regions, and the check boxes with the rounding choice
// stand beside the priority slider. The connections at the end tie two check boxes to the controls
// that depend on them.
void TForm2::buildSearch() {
  QWidget* p = SearchPage;
  auto* grid = new QGridLayout(p);
  GameType = combo(p, "GameType", {"Auto", "Windows 64-Bit", "Windows 32-Bit", "Windows 16-Bit", "DOS"});
  BytesOrder = combo(p, "BytesOrder", {"ALL", "Normal", "Reverse"});
  AddressType = combo(p, "AddressType", {"ALL", "Even", "Odd", "Multiple of 4", "Multiple of 8", "Multiple of 16"});
  const std::pair<QWidget*, std::pair<const char*, const char*>> rows[] = {
      {GameType, {"LGameType", "System"}},
      {BytesOrder, {"LBytesOrder", "Byte order"}},
      {AddressType, {"LAddressType", "Address"}}};
  int row = 0;
  for (const auto& [control, names] : rows) {
    QLabel* l = label(p, names.first, names.second);
    l->setBuddy(control);
    grid->addWidget(l, row, 0);
    grid->addWidget(control, row++, 1);
  }
  ScanMemoryRegions = group(p, "ScanMemoryRegions", "Memory regions");
  auto* areas = new QGridLayout(ScanMemoryRegions);
  AreaDataWritable = check(ScanMemoryRegions, "AreaDataWritable", "Data, writable");
  AreaDataReadOnly = check(ScanMemoryRegions, "AreaDataReadOnly", "Data, read-only");
  AreaCodeWritable = check(ScanMemoryRegions, "AreaCodeWritable", "Code, writable");
  AreaCodeReadOnly = check(ScanMemoryRegions, "AreaCodeReadOnly", "Code, read-only");
  AreaShared = check(ScanMemoryRegions, "AreaShared", "Shared");
  AreaSystem = check(ScanMemoryRegions, "AreaSystem", "System");
  AreaGuarded = check(ScanMemoryRegions, "AreaGuarded", "Guarded");
  AreaHidden = check(ScanMemoryRegions, "AreaHidden", "Hidden");
  int at = 0;
  for (QCheckBox* box : {AreaDataWritable, AreaDataReadOnly, AreaCodeWritable, AreaCodeReadOnly, AreaShared,
                         AreaSystem, AreaGuarded, AreaHidden}) {
    // Fills two columns row by row: AreaShared has at = 4 and goes to row 2, column 0; AreaHidden
    // has at = 7 and goes to row 3, column 1.
    areas->addWidget(box, at / 2, at % 2);
    ++at;
  }
  grid->addWidget(ScanMemoryRegions, 0, 2, 4, 1);
  StopProcessDuringSearch = check(p, "StopProcessDuringSearch", "Stop the process during a search");
  ModuleAddressing = check(p, "ModuleAddressing", "Module addressing");
  StaticAddressOnly = check(p, "StaticAddressOnly", "Static addresses only");
  AutoDetectEmulator = check(p, "AutoDetectEmulator", "Detect emulators");
  EconomizeDiskSpace = check(p, "EconomizeDiskSpace", "Economize disk space");
  EnableUndoRedoTheSieving = check(p, "EnableUndoRedoTheSieving", "Enable Undo/Redo the sieving");
  RoundFloat = check(p, "RoundFloat", "Round floats");
  // The lists used rows 0 to 2, but the memory regions beside them span rows 0 to 3, so the check
  // boxes begin below both.
  row = 4;
  for (QCheckBox* box : {StopProcessDuringSearch, ModuleAddressing, StaticAddressOnly, AutoDetectEmulator,
                         EconomizeDiskSpace, EnableUndoRedoTheSieving, RoundFloat})
    grid->addWidget(box, row++, 0, 1, 2);
  LRoundingType = label(p, "LRoundingType", "Rounding");
  RoundingType = combo(p, "RoundingType", {"Round to nearest", "Round down", "Round up", "Round toward zero"});
  grid->addWidget(LRoundingType, row, 0);
  grid->addWidget(RoundingType, row++, 1);
  GroupBox1 = group(p, "GroupBox1", "Priority");
  auto* prio = new QGridLayout(GroupBox1);
  TrackBar1 = named(new QSlider(Qt::Horizontal, GroupBox1), "TrackBar1");
  // Three positions, matching the captions below from left to right: 1 Normal, 2 High, 3 Full. The
  // slider also cuts a stored priority outside 1 to 3 to the nearest end.
  TrackBar1->setRange(1, 3);
  TrackBar1->setPageStep(1);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setTickInterval(1);
  prio->addWidget(TrackBar1, 0, 0, 1, 3);
  QLabel* lNormal = label(GroupBox1, "LNormal", "Normal");
  QLabel* lHigh = label(GroupBox1, "LHigh", "High");
  QLabel* lFull = label(GroupBox1, "LFull", "Full");
  lNormal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lHigh->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lFull->setAlignment(Qt::AlignRight | Qt::AlignTop);
  prio->addWidget(lNormal, 1, 0);
  prio->addWidget(lHigh, 1, 1);
  prio->addWidget(lFull, 1, 2);
  prio->setRowStretch(2, 1);
  grid->addWidget(GroupBox1, 4, 2, 5, 1);
  grid->setRowStretch(row, 1);
  // clicked is sent for the user's clicks and not for setChecked, so filling the page does not run
  // these handlers. FillOptionsDialog calls the update methods itself for that reason.
  connect(EconomizeDiskSpace, &QCheckBox::clicked, this, &TForm2::EconomizeDiskSpaceClick);
  connect(RoundFloat, &QCheckBox::clicked, this, &TForm2::RoundFloatClick);
}

void TForm2::buildPersonal() {
  QWidget* p = PersonalPage;
  auto* grid = new QGridLayout(p);
  UserName = named(new QLineEdit(p), "UserName");
  Location = named(new QLineEdit(p), "Location");
  Email = named(new QLineEdit(p), "Email");
  Comment = named(new QLineEdit(p), "Comment");
  // The name has a byte limit of its own, while the place and the mail address share one; the
  // character limit is the same for the three.
  limitText(UserName, kPersonalTextCut, kUserNameBytes);
  limitText(Location, kPersonalTextCut, kPersonalTextBytes);
  limitText(Email, kPersonalTextCut, kPersonalTextBytes);
  limitText(Comment, kCommentCut, kCommentBytes);
  const std::pair<QLineEdit*, std::pair<const char*, const char*>> rows[] = {
      {UserName, {"LName", "Name"}},
      {Location, {"LLocation", "Location"}},
      {Email, {"Lemail", "E-mail"}},
      {Comment, {"LComment", "Comment"}}};
  int row = 0;
  for (const auto& [control, names] : rows) {
    QLabel* l = label(p, names.first, names.second);
    l->setBuddy(control);
    grid->addWidget(l, row, 0);
    grid->addWidget(control, row++, 1);
  }
  grid->addWidget(label(p, "LOS", "Operating system"), row, 0);
  // A status bar serves as a read-only panel. ShowValues writes its text and ReadControls does not
  // read it back.
  OperSystem = named(new QStatusBar(p), "OperSystem");
  OperSystem->setSizeGripEnabled(false);
  OperSystemPanel0 = new QLabel(OperSystem);
  OperSystem->addWidget(OperSystemPanel0, 1);
  grid->addWidget(OperSystem, row++, 1);
  SetTableInfo = check(p, "SetTableInfo", "Set the table's information");
  AutoMerge = check(p, "AutoMerge", "Merge the other language");
  HideTheText = check(p, "HideTheText", "Hide the text");
  // Kept out of sight but still filled and read, so the stored value passes through the dialog
  // unchanged. A hidden widget takes no room in the grid.
  HideTheText->setVisible(false);
  CheckForNewVersion = check(p, "CheckForNewVersion", "Check for a new version");
  for (QCheckBox* box : {SetTableInfo, AutoMerge, HideTheText, CheckForNewVersion})
    grid->addWidget(box, row++, 0, 1, 2);
  grid->setRowStretch(row, 1);
}

// Builds the font and colour rows from tables holding the addresses of the member pointers, so one
// loop creates the widgets, fills the members and places them. A new row needs a table entry and a
// connection below.
void TForm2::buildInterface() {
  QWidget* p = InterfacePage;
  auto* grid = new QGridLayout(p);
  ShowMainMenu = check(p, "ShowMainMenu", "Show the main menu");
  EShowVisibleGroupPanel = check(p, "EShowVisibleGroupPanel", "Show the visible-group panel");
  ShowTreeOfGroups = combo(p, "ShowTreeOfGroups", {"None", "Left", "Right"});
  grid->addWidget(ShowMainMenu, 0, 0, 1, 3);
  grid->addWidget(EShowVisibleGroupPanel, 1, 0, 1, 3);
  QLabel* lTree = label(p, "LShowTreeOfGroups", "Tree of groups");
  lTree->setBuddy(ShowTreeOfGroups);
  grid->addWidget(lTree, 2, 0);
  grid->addWidget(ShowTreeOfGroups, 2, 1, 1, 2);
  auto* fonts = group(p, "GroupBox2", "Fonts and colours");
  auto* fgrid = new QGridLayout(fonts);
  struct FontRow {
    QCheckBox** use;
    const char* useName;
    const char* useText;
    QLabel** sample;
    const char* sampleName;
    QPushButton** button;
    const char* buttonName;
  };
  const FontRow fontRows[] = {{&LTableFont, "LTableFont", "Table", &MTableFont, "MTableFont", &Button1, "Button1"},
                              {&LFaceFont, "LFaceFont", "Face", &MFaceFont, "MFaceFont", &Button2, "Button2"},
                              {&LEditFont, "LEditFont", "Edit", &MEditFont, "MEditFont", &TeButton3, "TeButton3"}};
  // Counts on through both loops: the fonts take rows 0 to 2 and the colours rows 3 to 6.
  int row = 0;
  for (const FontRow& r : fontRows) {
    *r.use = check(fonts, r.useName, r.useText);
    *r.sample = named(new QLabel(fonts), r.sampleName);
    (*r.sample)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    (*r.sample)->setMinimumWidth(180);
    *r.button = named(new QPushButton(QStringLiteral("..."), fonts), r.buttonName);
    (*r.button)->setFixedWidth((*r.button)->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    fgrid->addWidget(*r.use, row, 0);
    fgrid->addWidget(*r.sample, row, 1);
    fgrid->addWidget(*r.button, row++, 2);
  }
  // The colour controls exist but are not offered: the settings still carry
  // the colours and the appliers use them.
  struct ColorRow {
    QCheckBox** use;
    const char* useName;
    const char* useText;
    QFrame** sample;
    const char* sampleName;
    QPushButton** button;
    const char* buttonName;
  };
  const ColorRow colorRows[] = {
      {&LFaceColor, "LFaceColor", "Window colour", &MMainColor, "MMainColor", &BitBtn2, "BitBtn2"},
      {&LEditColor, "LEditColor", "Input colour", &MInputColor, "MInputColor", &Button3, "Button3"},
      {&LButtonColor, "LButtonColor", "Button colour", &MButtonColor, "MButtonColor", &BitBtn3, "BitBtn3"},
      {&LTableColor, "LTableColor", "Table colour", &MTableColor, "MTableColor", &TeButton2, "TeButton2"}};
  for (const ColorRow& r : colorRows) {
    *r.use = check(fonts, r.useName, r.useText);
    *r.sample = named(new QFrame(fonts), r.sampleName);
    (*r.sample)->setFrameStyle(QFrame::Box);
    (*r.sample)->setAutoFillBackground(true);
    (*r.sample)->setMinimumHeight(16);
    *r.button = named(new QPushButton(QStringLiteral("..."), fonts), r.buttonName);
    fgrid->addWidget(*r.use, row, 0);
    // The samples sit at the left edge of the table font's sample.
    fgrid->addWidget(*r.sample, row, 1);
    fgrid->addWidget(*r.button, row++, 2);
    // The whole row is hidden, yet its check box and the colour member behind it are still filled
    // and read, so OK hands the stored colours on unchanged.
    for (QWidget* w : {static_cast<QWidget*>(*r.use), static_cast<QWidget*>(*r.sample),
                       static_cast<QWidget*>(*r.button)})
      w->setVisible(false);
  }
  grid->addWidget(fonts, 3, 0, 1, 3);
  grid->setRowStretch(4, 1);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  connect(TeButton3, &QPushButton::clicked, this, &TForm2::TeButton3Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm2::BitBtn3Click);
  connect(TeButton2, &QPushButton::clicked, this, &TForm2::TeButton2Click);
  // Together with the next connection this keeps the visible-group panel and the tree of groups
  // from being chosen at the same time.
  connect(EShowVisibleGroupPanel, &QCheckBox::clicked, this, &TForm2::EShowVisibleGroupPanelClick);
  connect(ShowTreeOfGroups, &QComboBox::currentIndexChanged, this, &TForm2::ShowTreeOfGroupsChange);
}

// Builds one row for each slot, with the label and the bar kept in arrays under the slot number.
// Row 0 holds the check box, so slot i stands in row i + 1.
void TForm2::buildHotKeys() {
  QWidget* p = HotKeysPage;
  auto* grid = new QGridLayout(p);
  HotKeysIsEnable = check(p, "HotKeysIsEnable", "Hot keys enabled");
  grid->addWidget(HotKeysIsEnable, 0, 0, 1, 2);
  for (int i = 0; i < kHotKeyBars; ++i) {
    const HotKeyBarName& n = kHotKeyBarNames[i];
    HotKeyLabels[i] = label(p, n.label, n.text);
    // A one-panel bar that captures a key when clicked.
    QPushButton* bar = named(new QPushButton(p), n.bar);
    bar->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 6px;"));
    bar->setMinimumWidth(200);
    HotKeyBars[i] = bar;
    grid->addWidget(HotKeyLabels[i], i + 1, 0);
    grid->addWidget(bar, i + 1, 1);
    // i is captured by value, so each bar keeps its own slot number after the loop has gone on.
    connect(bar, &QPushButton::clicked, this, [this, i] { HotKeyClick(i); });
  }
  grid->setRowStretch(kHotKeyBars + 1, 1);
}

// The tab is made invisible and not removed, so it still counts in count() and the numbers of the
// other pages stay put; ShowValues relies on this when it leaves out the last index.
void TForm2::HideDebugPage() {
  const int at = TePageControl1->indexOf(DebugPage);
  if (at >= 0) TePageControl1->setTabVisible(at, false);
}

// Lets the base class handle the event first and returns its answer; the activation is merely
// noted in ActiveFormId and not consumed.
bool TForm2::event(QEvent* e) {
  const bool done = QDialog::event(e);
  if (e->type() == QEvent::WindowActivate) ActiveFormId = 2;
  return done;
}

// Filled when it opens, not at every activation: coming back from the key
// capture or a font dialog keeps what the user has changed so far.
void TForm2::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormActivate();
}

// Passes true for the page choice, where DefaultClick passes false; the flag goes on to
// FillOptionsValues.
void TForm2::FormActivate() {
  ActiveFormId = 2;
  FillOptionsDialog(true);
}

// ---- Filling ----

void TForm2::showSample(QLabel* sample, const TFontObject& font) {
  sample->setFont(font.font);
  sample->setText(font.font.family() + QLatin1Char(' ') + QString::number(font.font.pointSize()));
}

// The colour is put in the palette's Window role, which the frame paints because buildInterface
// turned on its background filling. The dialog's own palette helps translate the stored number
// into a colour.
void TForm2::showColor(QFrame* sample, std::uint32_t color) {
  QPalette pal = sample->palette();
  pal.setColor(QPalette::Window, ColorFromStored(color, palette()));
  sample->setPalette(pal);
}

// The mirror of ReadControls: an option with a control needs its line in both, or OK would store
// the control's old state or ignore the user's change. Hot keys, font samples and colour samples
// are left to FillOptionsDialog.
void TForm2::ShowValues(const TOptionsValues& v) {
  // The program's own changes run no handler (the check boxes' handlers
  // take clicks only).
  const QSignalBlocker blockDate(ModificationTime), blockTree(ShowTreeOfGroups);

  // Both lists are emptied first because the dialog is filled again at each opening and the
  // entries would otherwise pile up.
  ELanguage->clear();
  for (const std::string& name : v.Plugins) ELanguage->addItem(q(name));
  setIndex(ELanguage, v.Plugin);
  EManual->clear();
  for (const std::string& name : v.Manuals) EManual->addItem(q(name));
  setIndex(EManual, v.Manual);
  // count() includes the hidden Debug tab, so with seven tabs the pages 0 to 5 are taken as they
  // are, while 6, -1 or anything beyond opens page 0.
  TePageControl1->setCurrentIndex(v.Page >= 0 && v.Page < TePageControl1->count() - 1 ? v.Page : 0);

  AlwaysOnTop->setChecked(v.AlwaysOnTop);
  setIndex(TargetObject, v.TargetObject);
  setIndex(EShowProcesses, v.ShowProcesses);
  // Goes through setNumber so that text left from an earlier, cancelled visit gives way to the
  // stored number.
  setNumber(SpinEdit1, v.RefreshInterval);
  setNumber(SpinEdit2, v.FreezeInterval);
  setIndex(IntegerView, v.IntegerView);
  FileMask->setText(q(v.FileMask));
  FileDate->setText(q(v.FileDate));
  FileTime->setText(q(v.FileTime));
  setIndex(ModificationTime, v.ModificationTime);

  setNumber(SpinEdit4, v.DecimalDigits);
  setNumber(EShowAddress, v.ResultsShown);
  RefreshTheValues->setChecked(v.RefreshTheValues);
  AskToSaveTheTable->setChecked(v.AskToSaveTheTable);
  SaveValuesInFileTable->setChecked(v.SaveValuesInFileTable);
  SaveTableInUnicode->setChecked(v.SaveTableInUnicode);
  HexadecimalView->setChecked(v.HexadecimalView);
  HexadecimalEdit->setChecked(v.HexadecimalEdit);
  HideMyProcess->setChecked(v.HideMyProcess);
  HideMyWindows->setChecked(v.HideMyWindows);
  savemode1->setChecked(v.SaveMode1);
  savemode2->setChecked(v.SaveMode2);
  SaveMode3->setChecked(v.SaveMode3);
  setIndex(Useownfunctions, v.UseOwnFunctions);
  AttachWithoutOpenProcess->setChecked(v.AttachWithoutOpenProcess);

  setIndex(GameType, v.GameType);
  setIndex(BytesOrder, v.BytesOrder);
  setIndex(AddressType, v.AddressType);
  AreaDataWritable->setChecked(v.AreaDataWritable);
  AreaDataReadOnly->setChecked(v.AreaDataReadOnly);
  AreaCodeWritable->setChecked(v.AreaCodeWritable);
  AreaCodeReadOnly->setChecked(v.AreaCodeReadOnly);
  AreaShared->setChecked(v.AreaShared);
  AreaSystem->setChecked(v.AreaSystem);
  AreaGuarded->setChecked(v.AreaGuarded);
  AreaHidden->setChecked(v.AreaHidden);
  StopProcessDuringSearch->setChecked(v.StopProcessDuringSearch);
  ModuleAddressing->setChecked(v.ModuleAddressing);
  StaticAddressOnly->setChecked(v.StaticAddressOnly);
  AutoDetectEmulator->setChecked(v.AutoDetectEmulator);
  EconomizeDiskSpace->setChecked(v.EconomizeDiskSpace);
  EnableUndoRedoTheSieving->setChecked(v.EnableUndoRedoTheSieving);
  RoundFloat->setChecked(v.RoundFloat);
  setIndex(RoundingType, v.RoundingType);
  TrackBar1->setValue(v.Priority);

  UserName->setText(q(v.UserName));
  Location->setText(q(v.Location));
  Email->setText(q(v.Email));
  Comment->setText(q(v.Comment));
  OperSystemPanel0->setText(q(v.OperSystem));
  AutoMerge->setChecked(v.AutoMerge);
  HideTheText->setChecked(v.HideTheText);
  CheckForNewVersion->setChecked(v.CheckForNewVersion);

  ShowMainMenu->setChecked(v.ShowMainMenu);
  EShowVisibleGroupPanel->setChecked(v.ShowVisibleGroupPanel);
  // Blocked above, or a stored tree position would run ShowTreeOfGroupsChange and clear the
  // panel's check box that has just been set.
  setIndex(ShowTreeOfGroups, v.ShowTreeOfGroups);
  LTableFont->setChecked(v.UseTableFont);
  LFaceFont->setChecked(v.UseFaceFont);
  LEditFont->setChecked(v.UseEditFont);
  LFaceColor->setChecked(v.UseMainColor);
  LEditColor->setChecked(v.UseInputColor);
  LButtonColor->setChecked(v.UseButtonColor);
  LTableColor->setChecked(v.UseTableColor);
  // The colours live in members because a sample frame can show a colour but not give back its
  // stored number. FillOptionsDialog paints the samples from them afterwards.
  m_mainColor = v.MainColor;
  m_inputColor = v.InputColor;
  m_buttonColor = v.ButtonColor;
  m_tableColor = v.TableColor;

  HotKeysIsEnable->setChecked(v.HotKeysEnabled);
}

// Starts from the record last shown, so fields without an input control keep their values. That
// matters for Plugins: StoreOptionsDialog looks up the chosen index in that same list.
TOptionsValues TForm2::ReadControls() const {
  TOptionsValues v = m_values;
  // The index is -1 when nothing is selected, for instance when the list is empty.
  v.Plugin = ELanguage->currentIndex();
  v.Manual = EManual->currentIndex();
  v.Page = TePageControl1->currentIndex();

  v.AlwaysOnTop = AlwaysOnTop->isChecked();
  v.TargetObject = TargetObject->currentIndex();
  v.ShowProcesses = EShowProcesses->currentIndex();
  // For the four number boxes this is the last number that could be parsed. StoreOptionsDialog
  // follows up with the text itself, so a box showing letters does not pass as its earlier number.
  v.RefreshInterval = SpinEdit1->value();
  v.FreezeInterval = SpinEdit2->value();
  v.IntegerView = IntegerView->currentIndex();
  v.FileMask = s(FileMask->text());
  v.FileDate = s(FileDate->text());
  v.FileTime = s(FileTime->text());
  v.ModificationTime = ModificationTime->currentIndex();

  v.DecimalDigits = SpinEdit4->value();
  v.ResultsShown = EShowAddress->value();
  v.RefreshTheValues = RefreshTheValues->isChecked();
  v.AskToSaveTheTable = AskToSaveTheTable->isChecked();
  v.SaveValuesInFileTable = SaveValuesInFileTable->isChecked();
  v.SaveTableInUnicode = SaveTableInUnicode->isChecked();
  v.HexadecimalView = HexadecimalView->isChecked();
  v.HexadecimalEdit = HexadecimalEdit->isChecked();
  v.HideMyProcess = HideMyProcess->isChecked();
  v.HideMyWindows = HideMyWindows->isChecked();
  v.SaveMode1 = savemode1->isChecked();
  v.SaveMode2 = savemode2->isChecked();
  v.SaveMode3 = SaveMode3->isChecked();
  v.UseOwnFunctions = Useownfunctions->currentIndex();
  v.AttachWithoutOpenProcess = AttachWithoutOpenProcess->isChecked();

  v.GameType = GameType->currentIndex();
  v.BytesOrder = BytesOrder->currentIndex();
  v.AddressType = AddressType->currentIndex();
  v.AreaDataWritable = AreaDataWritable->isChecked();
  v.AreaDataReadOnly = AreaDataReadOnly->isChecked();
  v.AreaCodeWritable = AreaCodeWritable->isChecked();
  v.AreaCodeReadOnly = AreaCodeReadOnly->isChecked();
  v.AreaShared = AreaShared->isChecked();
  v.AreaSystem = AreaSystem->isChecked();
  v.AreaGuarded = AreaGuarded->isChecked();
  v.AreaHidden = AreaHidden->isChecked();
  v.StopProcessDuringSearch = StopProcessDuringSearch->isChecked();
  v.ModuleAddressing = ModuleAddressing->isChecked();
  v.StaticAddressOnly = StaticAddressOnly->isChecked();
  v.AutoDetectEmulator = AutoDetectEmulator->isChecked();
  v.EconomizeDiskSpace = EconomizeDiskSpace->isChecked();
  v.EnableUndoRedoTheSieving = EnableUndoRedoTheSieving->isChecked();
  v.RoundFloat = RoundFloat->isChecked();
  v.RoundingType = RoundingType->currentIndex();
  v.Priority = TrackBar1->value();

  v.UserName = s(UserName->text());
  v.Location = s(Location->text());
  v.Email = s(Email->text());
  v.Comment = s(Comment->text());
  v.AutoMerge = AutoMerge->isChecked();
  v.HideTheText = HideTheText->isChecked();
  v.CheckForNewVersion = CheckForNewVersion->isChecked();

  v.ShowMainMenu = ShowMainMenu->isChecked();
  v.ShowVisibleGroupPanel = EShowVisibleGroupPanel->isChecked();
  v.ShowTreeOfGroups = ShowTreeOfGroups->currentIndex();
  v.UseTableFont = LTableFont->isChecked();
  v.UseFaceFont = LFaceFont->isChecked();
  v.UseEditFont = LEditFont->isChecked();
  v.UseMainColor = LFaceColor->isChecked();
  v.UseInputColor = LEditColor->isChecked();
  v.UseButtonColor = LButtonColor->isChecked();
  v.UseTableColor = LTableColor->isChecked();
  v.MainColor = m_mainColor;
  v.InputColor = m_inputColor;
  v.ButtonColor = m_buttonColor;
  v.TableColor = m_tableColor;

  v.HotKeysEnabled = HotKeysIsEnable->isChecked();
  return v;
}

// Brings the whole dialog in line with Settings. The order counts: the file lists first, then the
// values, then the controls, and at the end the samples and dependent controls, which read what
// ShowValues has set.
void TForm2::FillOptionsDialog(bool selectPage) {
  // Disabled here: stored, but without effect in this program.
  for (QWidget* w : std::initializer_list<QWidget*>{StealthMode, SaveLoadProcess, FolderOptions, Useownfunctions,
                                                    LUseownfunctions, AttachWithoutOpenProcess, CheckForNewVersion,
                                                    HotKeyLabels[11], HotKeyBars[11], HotKeyLabels[12],
                                                    HotKeyBars[12]})
    w->setEnabled(false);
  // The page and the priority are first taken from the controls, so if FillOptionsValues leaves
  // either alone, ShowValues puts back what is on show.
  m_values.Page = TePageControl1->currentIndex();
  m_values.Priority = TrackBar1->value();
  // Made anew at each filling. The lists come before the values because the chosen plugin is kept
  // as an index into them.
  ListOptionsFiles(m_values, ProgramDir);
  SetTableInfo->setVisible(DeveloperMode);
  AutoMerge->setVisible(DeveloperMode);
  FillOptionsValues(m_values, Settings, selectPage);
  ShowValues(m_values);
  // The keys are not part of TOptionsValues. They are read directly from Settings, the same place
  // HotKeyClick changes them.
  for (int i = 0; i < kHotKeyBars; ++i) HotKeyBars[i]->setText(q(HotKeyToText(Settings.GlobalHotKeys[i])));
  OK->setFocus();
  // The target comes first in CopyFont. The dialog works on these samples, so a font chosen here
  // reaches the program when OK copies it back, and Cancel simply leaves the copy behind.
  CopyFont(TableFontSample, TableFontObject);
  CopyFont(FaceFontSample, FaceFontObject);
  CopyFont(EditFontSample, EditFontObject);
  showSample(MTableFont, TableFontSample);
  showSample(MFaceFont, FaceFontSample);
  showSample(MEditFont, EditFontSample);
  // Must follow ShowValues, which loads the colour members painted here.
  showColor(MMainColor, m_mainColor);
  showColor(MInputColor, m_inputColor);
  showColor(MButtonColor, m_buttonColor);
  showColor(MTableColor, m_tableColor);
  // Needed because the filling ran no handlers: setChecked sends no clicked signal and the time
  // list was blocked.
  UpdateUndoControl();
  UpdateRoundingControls();
  UpdateFileDateControls();
}

// ---- Dependent controls ----

void TForm2::UpdateFileDateControls() {
  // True for entries 6 and 7, the two that compare with a given date. The entries 0 to 5, and -1
  // for no selection, hide the fields.
  const bool dated = ModificationTime->currentIndex() > 5;
  for (QWidget* w : {static_cast<QWidget*>(LFileDate), static_cast<QWidget*>(FileDate),
                     static_cast<QWidget*>(LFileTime), static_cast<QWidget*>(FileTime)})
    w->setVisible(dated);
}

// Saving disk space rules out undo, so undo is unticked and locked. Unticking the first option
// unlocks undo but does not tick it again. If the settings hold both as on, the dialog shows undo
// off, and OK hands it on that way.
void TForm2::UpdateUndoControl() {
  if (EconomizeDiskSpace->isChecked()) {
    EnableUndoRedoTheSieving->setChecked(false);
    EnableUndoRedoTheSieving->setEnabled(false);
  } else {
    EnableUndoRedoTheSieving->setEnabled(true);
  }
}

void TForm2::UpdateRoundingControls() {
  const bool on = RoundFloat->isChecked();
  RoundingType->setEnabled(on);
  LRoundingType->setEnabled(on);
  QPalette pal = RoundingType->palette();
  // The list's background shows whether it is in use: the input colour when rounding is on, the
  // main colour when off. Both come from Settings, so a colour picked in this visit does not count
  // yet.
  pal.setColor(QPalette::Base, ColorFromStored(on ? Settings.InputColor : Settings.MainColor, palette()));
  RoundingType->setPalette(pal);
}

void TForm2::EconomizeDiskSpaceClick() { UpdateUndoControl(); }
void TForm2::RoundFloatClick() { UpdateRoundingControls(); }
void TForm2::ModificationTimeChange() { UpdateFileDateControls(); }

void TForm2::EShowVisibleGroupPanelClick() {
  // Setting index 0 runs ShowTreeOfGroupsChange, which does nothing at 0, so the two handlers do
  // not chase each other.
  if (EShowVisibleGroupPanel->isChecked()) ShowTreeOfGroups->setCurrentIndex(0);
}

void TForm2::ShowTreeOfGroupsChange() {
  // Any position other than None drops the panel. setChecked sends no clicked signal, so the
  // handler above is not run.
  if (ShowTreeOfGroups->currentIndex() > 0) EShowVisibleGroupPanel->setChecked(false);
}

// ---- Fonts, colours, hot keys ----

void TForm2::chooseFont(QLabel* sample, TFontObject& font) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font.font, this);
  // A cancelled dialog gives the font it started with.
  if (ok) font.font = chosen;
  showSample(sample, font);
}

// color is a reference to one of the dialog's colour members, so the choice is held there until
// OK. A cancelled dialog returns an invalid colour, and the member then stays as it was.
void TForm2::chooseColor(QFrame* sample, std::uint32_t& color) {
  const QColor chosen = QColorDialog::getColor(ColorFromStored(color, palette()), this);
  if (chosen.isValid()) color = StoredFromColor(chosen);
  showColor(sample, color);
}

void TForm2::Button1Click() { chooseFont(MTableFont, TableFontSample); }
void TForm2::Button2Click() { chooseFont(MFaceFont, FaceFontSample); }
void TForm2::TeButton3Click() { chooseFont(MEditFont, EditFontSample); }
void TForm2::BitBtn2Click() { chooseColor(MMainColor, m_mainColor); }
void TForm2::Button3Click() { chooseColor(MInputColor, m_inputColor); }
void TForm2::BitBtn3Click() { chooseColor(MButtonColor, m_buttonColor); }
void TForm2::TeButton2Click() { chooseColor(MTableColor, m_tableColor); }

void TForm2::HotKeyClick(int slot) {
  // The slot indexes both the bars and the stored keys, so a number outside the arrays is turned
  // away before either is touched.
  if (slot < 0 || slot >= kHotKeyBars) return;
  // Straight into the settings: Cancel does not take the key back.
  HotKeyBars[slot]->setText(q(CaptureHotkey(Settings.GlobalHotKeys[slot], 2, this)));
}

// ---- OK, Cancel, by default ----

void TForm2::takeAuthorIntoTable() {
  if (TTableInfo.Write != 1) return;
  const std::string name = s(UserName->text()), location = s(Location->text()), email = s(Email->text());
  if (name != Settings.UserName.str()) TTableInfo.UserName = CutCharacters(name, kPersonalTextCut);
  if (location != Settings.Location.str()) TTableInfo.Location = CutCharacters(location, kPersonalTextCut);
  if (email != Settings.Email.str()) TTableInfo.Email = CutCharacters(email, kPersonalTextCut);
}

// Runs in three stages: check, store, apply. A refused number ends it in the first stage with the
// settings untouched. After the store the order still matters, because the appliers read the new
// settings and fonts.
void TForm2::StoreOptionsDialog() {
  TOptionsValues v = ReadControls();
  // Indexed by OptionsNumberBox, with no box at 0, so the order has to match that enum.
  QSpinBox* const boxes[] = {nullptr, SpinEdit1, SpinEdit2, SpinEdit4, EShowAddress};
  // A box is named as its label shows it.
  const auto shownName = [&](OptionsNumberBox box) {
    // Searches the whole dialog for the label tied to the box and drops the mnemonic sign, so a
    // caption "&Refresh time" is named as "Refresh time".
    for (QLabel* l : findChildren<QLabel*>())
      if (l->buddy() == boxes[static_cast<int>(box)]) return s(l->text().remove(QLatin1Char('&')));
    return std::string();
  };
  // Hands over the raw text, so "1e999" or an emptied box reaches the check just as it stands and
  // not as the last number parsed.
  const auto typed = [&](OptionsNumberBox box) { return s(boxes[static_cast<int>(box)]->text()); };
  std::string refusal;
  if (const OptionsNumberBox box = ReadOptionsNumbers(v, typed, refusal, shownName); box != OptionsNumberBox::None) {
    QSpinBox* spin = boxes[static_cast<int>(box)];
    // After the message the loop below climbs from the box through its parents. Just the tab page
    // has an index, the others give -1, so the right page is in front before the box is given the
    // focus.
    ShowMessageForm(s(windowTitle()), refusal, true);
    // The dialog stays open on the box, with what was typed.
    for (QWidget* w = spin->parentWidget(); w; w = w->parentWidget())
      if (const int page = TePageControl1->indexOf(w); page >= 0) TePageControl1->setCurrentIndex(page);
    RefusedBoxFocus::Give(spin);
    return;
  }
  // Has to stay ahead of StoreOptionsValues, as it needs the former author fields in Settings for
  // its comparison.
  takeAuthorIntoTable();
  // A plugin file gone since the list was made keeps the stored name: a
  // missing plugin would end the program at the next activation.
  if (v.Plugin >= 0 && v.Plugin < static_cast<int>(v.Plugins.size()) &&
      !std::filesystem::is_regular_file(PluginPath(v.Plugins[static_cast<std::size_t>(v.Plugin)])))
    v.Plugin = -1;
  // The result tells which options really changed, so the costlier steps below run for those and
  // are left out otherwise.
  const TOptionsStoreEffects fx = StoreOptionsValues(v, Settings);
  // The next activation of the main window reads the plugin again.
  if (fx.hideTextChanged) ForgetLoadedPlugin();
  if (fx.alwaysOnTopChanged && Form1) {
    if (Settings.AlwaysOnTop) Form1->TimerOnTop->start();
    else Form1->TimerOnTop->stop();
    ActiveFormId = 1;
    // Stopping the timer does not undo a stay-on-top request already made to the window manager,
    // so it is taken back here.
    if (!Settings.AlwaysOnTop) placeNotTopmost(Form1);
  }
  if (fx.targetObjectChanged && Form1) Form1->ApplyTargetObject();
  // Runs after the store, so the intervals it applies are the new ones.
  ApplyTimerIntervals();
  // The reverse of the copies in FillOptionsDialog. They must come before ApplyFontsAndColors, or
  // the windows would be drawn with the former fonts.
  CopyFont(TableFontObject, TableFontSample);
  CopyFont(FaceFontObject, FaceFontSample);
  CopyFont(EditFontObject, EditFontSample);
  // Ends up true just when the tree was absent and has now appeared. A width going from 0 to 200
  // counts; 200 to 200 and 200 to 0 do not.
  bool treeShown = false;
  if (Form1) {
    Form1->ApplyVisibleGroupPanel();
    treeShown = Form1->TreePanelWidth() <= 0;
    Form1->ApplyGroupTreePlacement();
    treeShown = treeShown && Form1->TreePanelWidth() > 0;
  }
  if (fx.groupsChanged) {
    // Group 0 stands for no visible group and shows an empty text.
    TableViewPort().SetVisibleGroupText(TTableInfo.VisibleGroup ? Groups.GetName(TTableInfo.VisibleGroup)
                                                                : std::string());
    FillGroupTree();
  }
  ApplyShowMainMenu();
  ApplyFontsAndColors();
  // The tree shown now takes its room from the table: the window makes it
  // where the screen has it, measured in the fonts now in use.
  if (Form1 && treeShown) Form1->WidenToShowTableValues();
  // Runs after the store, so whatever it takes from Settings is the new state.
  InstallKeyboardHook();
  // This dialog goes first, then the main window is shown and activated, so the focus ends up
  // there and not on a window about to vanish.
  close();
  if (Form1) {
    Form1->show();
    Form1->activateWindow();
  }
}

void TForm2::OKClick() { StoreOptionsDialog(); }

// Drops what the controls and the working copies hold; the next opening fills them from the
// settings again.
void TForm2::CancelClick() { close(); }

// Resets the settings themselves and then shows them, so Cancel afterwards does not bring the
// earlier options back. The dialog stays open.
void TForm2::DefaultClick() {
  // The worker count is the machine's (or the command line's), not an
  // option: the defaults' single worker would slow every pass until the
  // next start.
  const std::uint8_t threads = Settings.ThreadCount;
  SetDefaultOptions();
  // Put back after the reset, which would otherwise overwrite it, and before the dialog is filled
  // from Settings.
  Settings.ThreadCount = threads;
  FillOptionsDialog(false);
}
