/*
 * Drives the search dialog, the type selector and the encoding selector as real Qt windows and
 * checks what they show, store and hand to each other. The fixture gives every test default
 * settings, numbered interface texts and three forms under one main window. Most tests follow one
 * path: write the global Settings, let the dialog fill itself when it is shown, act on its
 * controls, then read back either the controls or Settings. Because the forms read global state at
 * the moment they appear, a test has to set that state first. A derived fixture adds a private
 * program folder holding an emulator definition file.
 */
#include "views/forms/search_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QGroupBox>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <fstream>
#include <functional>
#include <memory>

#include "core/active_form.h"
#include "core/emulator_map.h"
#include "core/encodings.h"
#include "core/process_list.h"
#include "core/program_folder.h"
#include "core/target_state.h"
#include "core/language_plugin.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_parser.h"
#include "scan/search_entry.h"
#include "scan/search_state.h"
#include "views/forms/encoding_selector.h"
#include "views/search_dialog_logic.h"
#include "views/forms/type_selector.h"
#include "tests/support/port_check.h"
#include "tests/support/temp_dir.h"

namespace {

// Members are destroyed in reverse order of declaration, so stateBack, declared first, goes last,
// after the temporary folder and anything else that could still touch the program's state. Keep it
// first when adding members.
class SearchDialogTest : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // The order matters: the defaults come first so that the assignments after them stick, and the
  // forms are built last, over settings and texts that are already in place.
  void SetUp() override {
    SetDefaultOptions();
    // No target chosen: addresses are shown in 8 digits.
    ResetTargetState();
    // OK runs the search: its result files go to a folder of the test's own.
    Settings.WorkDir.set(work.dir());
    // Each text is "T" plus its own index, so an expected "T121" proves that the dialog picked
    // text 121, whatever language the program would use. The table holds indexes 0 to 699; a test
    // that needs a higher text must enlarge both numbers.
    LanTexts.assign(700, std::string());
    for (int i = 0; i < 700; ++i) LanTexts[i] = WithFixedAddition(i, "T" + std::to_string(i));
    Settings.TargetObject = 1;  // no process: the emulator choice stays out
    // The texts the tests store are the user's own for this file.
    FileTargetPath = "/dialog-test/target-a.bin";
    // Notes left by an earlier test are dropped before the two new ones are made. FileTargetPath
    // is set before this because stored texts belong to a target: the last test shows a pointer
    // kept for one path being withheld for another.
    ForgetStoredSearchTexts();
    NoteStoredSearchText(StoredSearchText::Value1);
    NoteStoredSearchText(StoredSearchText::Pointer);
    FirstPass = true;
    StepCount = 0;
    ReturnToSearchDialog = false;
    EncodingMode = 0;
    main = std::make_unique<QMainWindow>();
    main->resize(900, 700);
    main->move(50, 40);
    // The three forms are children of the main window, which deletes them with itself. The raw
    // pointers must therefore not be deleted, and they dangle once main is reset.
    form3 = new TForm3(main.get());
    form3->MainWindowForm = main.get();
    form4 = new TForm4(main.get());
    form16 = new TForm16(main.get());
    main->show();
  }
  // The windows go first, while the globals they work with still hold the test's values; only then
  // are the notes, the path and the pass state cleared.
  void TearDown() override {
    main.reset();
    ForgetStoredSearchTexts();
    FileTargetPath.clear();
    ReturnToSearchDialog = false;
    EncodingMode = 0;
    FirstPass = true;
    StepCount = 0;
  }
  testsupport::TempDir work{"dialog-work"};
  // Opens the dialog on a given kind and pass. It hides the form first because show() on a visible
  // widget does nothing, so a second open() in the same test would not fill the controls again.
  // The globals are written before show(), since the fill reads them.
  void open(int kind, bool firstPass, int stepCount = 0) {
    form3->hide();
    Settings.SearchMode = static_cast<std::uint8_t>(kind);
    FirstPass = firstPass;
    StepCount = static_cast<std::uint16_t>(stepCount);
    form3->show();
  }
  // isVisibleTo() asks whether the widget would be visible if the form were, so a row counts as
  // shown or hidden by the dialog's own decision and not by the state of the window on the screen.
  bool shown(QWidget* w) const { return w->isVisibleTo(form3); }
  // Picks an entry as a user would. setCurrentIndex() alone emits only the change signal, and
  // nothing at all when the index stays the same; activated belongs to user choices, so it is
  // emitted by hand. Tests that call setCurrentIndex() directly exercise the change signal alone.
  static void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // The window system's own activation, as a click on the window gives it.
  static bool activate(QWidget* w) {
    // windowHandle() exists only once the widget has a native window, so it must have been shown
    // before. Activation is asynchronous and some window systems refuse it, hence the wait of up
    // to two seconds and a result the caller has to check.
    w->windowHandle()->requestActivate();
    return QTest::qWaitFor([w] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 2000);
  }

  std::unique_ptr<QMainWindow> main;
  TForm3* form3 = nullptr;
  TForm4* form4 = nullptr;
  TForm16* form16 = nullptr;
};

// Each row of the table is one kind on one pass, with the label expected beside the value and the
// visibility expected for each group of controls. Kinds 3 and 5 appear only as further passes, and
// kind 11 appears twice because its address and pointer rows exist on a first pass only.
TEST_F(SearchDialogTest, RowsFollowTheKindAndThePass) {
  struct Row {
    int kind;
    bool first;
    const char* value1;
    bool sign, edit1, edit2, spinEdit, selChanged, pointer, typeList, addressRows, pointerRows;
  } rows[] = {
      {0, true, "T8", true, true, false, false, false, false, true, true, false},
      {1, true, "T11", false, false, false, true, false, false, true, true, false},
      {2, true, "T8", false, true, true, false, false, false, true, true, false},
      {3, false, "T8", true, true, false, false, false, false, true, false, false},
      {4, true, "T8", false, false, false, false, true, false, true, true, false},
      {5, false, "T8", false, false, false, false, true, false, false, false, false},
      {6, true, "T8", false, false, false, false, true, false, false, true, false},
      {9, true, "T121", true, false, false, false, false, true, true, true, false},
      {11, true, "T121", true, false, false, false, false, true, true, true, true},
      {11, false, "T121", true, false, false, false, false, true, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << r.kind << (r.first ? " first" : " further"));
    // Further passes get a step count of 2, so that the pass flag and the count do not contradict
    // each other.
    open(r.kind, r.first, r.first ? 0 : 2);
    EXPECT_EQ(form3->SelectedKind(), r.kind);
    EXPECT_EQ(form3->Value1->text().toStdString(), r.value1);
    EXPECT_EQ(shown(form3->Sign), r.sign);
    EXPECT_EQ(shown(form3->Edit1), r.edit1);
    EXPECT_EQ(shown(form3->SpinButton1), r.edit1);
    EXPECT_EQ(shown(form3->Edit2), r.edit2);
    EXPECT_EQ(shown(form3->Sign1), r.edit2);
    EXPECT_EQ(shown(form3->SpinEdit1), r.spinEdit);
    EXPECT_EQ(shown(form3->SelChanged), r.selChanged);
    EXPECT_EQ(shown(form3->EditPointer), r.pointer);
    EXPECT_EQ(shown(form3->SelType), r.typeList);
    // The empty box takes the place of the type list, so exactly one of the two is shown: of these
    // rows, only kinds 5 and 6 show the empty one.
    EXPECT_EQ(shown(form3->ComboBoxEmpty), !r.typeList);
    EXPECT_EQ(shown(form3->AddressRange), r.addressRows);
    EXPECT_EQ(shown(form3->AddressType), r.addressRows);
    EXPECT_EQ(shown(form3->MoreOptions), r.addressRows);
    EXPECT_EQ(shown(form3->Level1), r.pointerRows);
    EXPECT_EQ(shown(form3->EFastPointerSize), r.pointerRows);
    // Kinds that pin the sign show "=" and do not let it change.
    if (r.sign && r.kind != 0) {
      EXPECT_FALSE(form3->Sign->isEnabled());
      EXPECT_EQ(form3->Sign->currentText(), "=");
    }
    // A first pass may always open the type set selector.
    if (r.first) {
      EXPECT_TRUE(form3->SetCustom->isEnabled());
    }
  }
  // The caption names the pass.
  open(0, false, 4);
  // The number in the caption is the step about to run, one more than the steps done: a count of 4
  // gives 5, and a new search with a count of 0 gives 1.
  EXPECT_EQ(form3->windowTitle(), "T10 ( T159 5 )");
  open(0, true);
  EXPECT_EQ(form3->windowTitle(), "T9 ( T159 1 )");
}

// Heights are compared with each other and never with pixel values, because the font and style of
// the platform decide the absolute size.
TEST_F(SearchDialogTest, AddressRowsAndHeightFollowTheRangeAndThePanel) {
  Settings.MoreOptions = 0;
  Settings.AddressRange = 0;
  open(0, true);
  const int plain = form3->height();
  EXPECT_FALSE(shown(form3->Adr1));
  EXPECT_FALSE(shown(form3->ScanMemoryRegions));

  choose(form3->AddressRange, 1);
  EXPECT_TRUE(shown(form3->Adr1));
  EXPECT_TRUE(shown(form3->Adr2));
  EXPECT_FALSE(shown(form3->GameSystem));
  EXPECT_GT(form3->height(), plain);

  form3->MoreOptions->click();
  EXPECT_EQ(Settings.MoreOptions, 1);  // stored at once
  EXPECT_TRUE(shown(form3->ScanMemoryRegions));
  EXPECT_TRUE(shown(form3->ModuleAddressing));

  // Kind 11 adds the pointer rows on a first pass, so going back to kind 0 has to shrink the form
  // again. A form that only ever grew would fail here.
  choose(form3->SelMode, 11);
  const int pointerRows = form3->height();
  choose(form3->SelMode, 0);
  EXPECT_LT(form3->height(), pointerRows);

  // Adr1/Adr2 show the stored range in 8 digits for a 32-bit target.
  Settings.RangeFrom = 0x1000;
  Settings.RangeTo = 0xABCDEF;
  open(0, true);
  EXPECT_EQ(form3->Adr1->text(), "00001000");
  EXPECT_EQ(form3->Adr2->text(), "00ABCDEF");
}

TEST_F(SearchDialogTest, FillTakesTheStoredEntriesAndHistories) {
  Settings.Value1History[0].set("10");
  Settings.Value1History[1].set("");
  Settings.Value1History[2].set("30");
  Settings.Value1Text.set("42");
  Settings.TypeSet = 7;
  Settings.Sign = 3;
  Settings.ValueCount = 5;
  Settings.SearchMode = 8;
  Settings.NewSearchMode = 2;
  // The form is shown directly, since open() would overwrite the stored SearchMode of 8 that this
  // test is about. It has not been shown yet in this test, so no hide() is needed.
  FirstPass = true;
  form3->show();
  // Of the slots "10", "" and "30" two are listed, so "30" moves from slot 2 of the history to
  // position 1 of the list. List positions therefore cannot be used as indexes into the stored
  // history.
  EXPECT_EQ(form3->Edit1->count(), 2);  // empty entries are left out
  EXPECT_EQ(form3->Edit1->itemText(1), "30");
  EXPECT_EQ(form3->Edit1->currentText(), "42");
  EXPECT_EQ(form3->SelType->currentIndex(), 7);
  // The stored sign is 3, yet position 0 is expected: a first pass ignores the sign of the
  // previous search.
  EXPECT_EQ(form3->Sign->currentIndex(), 0) << "a new search starts with \"=\"";
  EXPECT_EQ(form3->SpinEdit1->value(), 5);
  EXPECT_EQ(form3->SelectedKind(), 2);  // a stored 8 opens a first pass on the new kind
}

// The emulator rows over a definition file in a private program folder.
class SearchDialogEmulators : public SearchDialogTest {
 protected:
  // The base fixture runs first because it resets the settings, which would undo the change made
  // below. ProgramDir ends in a slash since file names are appended to it. Detection is switched
  // off so that a stored range stays as the test sets it.
  void SetUp() override {
    SearchDialogTest::SetUp();
    savedDir = ProgramDir;
    ProgramDir = folder.path().string() + "/";
    Settings.AutoDetectEmulator = 0;
  }
  // CurrentProcess points at a member of this fixture, so it has to be cleared before the fixture
  // is destroyed. The base part, which closes the windows, comes last.
  void TearDown() override {
    ProgramDir = savedDir;
    CurrentProcess = nullptr;
    ProcessBox().Clear();
    TargetMd5.clear();
    SearchDialogTest::TearDown();
  }
  // Replaces the whole definition file. Binary mode keeps the "\r\n" endings exactly as written on
  // every platform, and the stream closes at the end of the call, so the dialog opened next reads
  // a complete file. A line beginning with "*" starts a system, and the lines after it are its
  // emulators.
  void write(const std::vector<std::string>& lines) {
    std::ofstream out(EmulFileName(), std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
  }
  testsupport::TempDir folder{"emul"};
  std::string savedDir;
  AProcess process;
};

TEST_F(SearchDialogEmulators, SavedNamesAndTheRangeFallback) {
  // No definition file: a stored emulator range falls back to the whole target.
  Settings.AddressRange = 2;
  open(0, true);
  EXPECT_EQ(form3->AddressRange->currentIndex(), 0);
  EXPECT_FALSE(shown(form3->GameSystem));

  write({"*NES", "Nes Emu;nesemu.exe;N;ALL", "*Mega Drive", "Gens;gens.exe;N;ALL", "Fusion;fusion.exe;N;ALL",
         "*Game Boy", "Any;*;N;ALL"});
  // The range is stored a second time so that this opening does not depend on what the fallback
  // above left in the setting.
  Settings.AddressRange = 2;
  Settings.GameSystemName.set("Mega");  // no equal entry: the first that begins with it
  Settings.EmulatorName.set("Fusion");
  open(0, true);
  EXPECT_EQ(form3->AddressRange->currentIndex(), 2);
  EXPECT_TRUE(shown(form3->GameSystem));
  EXPECT_TRUE(shown(form3->Emulator));
  // In the file the order is NES, Mega Drive, Game Boy, so position 0 is "Game Boy" only if the
  // list was sorted. Systems should thus be found by text and not by their position in the file.
  EXPECT_EQ(form3->GameSystem->itemText(0), "Game Boy") << "the systems are sorted";
  EXPECT_EQ(form3->GameSystem->currentText(), "Mega Drive");
  EXPECT_EQ(form3->Emulator->currentText(), "Fusion");

  // Another system lists its own emulators.
  form3->GameSystem->setCurrentIndex(form3->GameSystem->findText("NES"));
  EXPECT_EQ(form3->Emulator->count(), 1);
  EXPECT_EQ(form3->Emulator->currentText(), "Nes Emu");
  // The emulator range gives up module addressing.
  form3->ModuleAddressing->setChecked(true);
  // The range is already 2, and setting the same index again would emit nothing. Going through 1
  // makes the return to 2 a real change, which is what clears the tick.
  form3->AddressRange->setCurrentIndex(1);
  form3->AddressRange->setCurrentIndex(2);
  EXPECT_FALSE(form3->ModuleAddressing->isChecked());
}

TEST_F(SearchDialogEmulators, DetectionAndTheDigestChoice) {
  const std::string md5 = "00112233445566778899aabbccddeeff";
  // All four masks match the process, so only the last field and the name can decide. The mask is
  // in lower case and the file name begins with "PCX2", so the match must ignore case.
  write({"*PS2", "Plain;pcx2*;N;ALL", "Plus+;pcx2*;N;ALL", "Exact;pcx2*;N;" + md5, "Old+;pcx2*;N;ALL"});
  Settings.TargetObject = 0;
  Settings.AddressRange = 0;
  Settings.AutoDetectEmulator = 1;
  process.Item.FileNameEXE = "PCX2-foo.exe";
  process.Item.FileName = "/nonexistent/PCX2-foo.exe";
  CurrentProcess = &process;
  // The process list gets a single selected row for the same executable, so that the list and
  // CurrentProcess agree on the target.
  ProcessBox().Clear();
  ProcessBox().Add(process.Item.FileNameEXE);
  ProcessBox().SelectRow(0);
  TargetMd5 = md5;
  open(0, true);
  EXPECT_EQ(form3->AddressRange->currentIndex(), 2) << "a known emulator opens in its address space";
  EXPECT_EQ(form3->Emulator->currentText(), "Exact") << "an equal digest wins";

  // With no equal digest "Exact" drops out, since it is bound to another one. Of the \"ALL\"
  // entries, "Plus+" and "Old+" end in a plus sign and the later one is taken, so the order of
  // lines in the definition file matters.
  TargetMd5 = "ffffffffffffffffffffffffffffffff";
  open(0, true);
  EXPECT_EQ(form3->Emulator->currentText(), "Old+") << "else the last \"ALL\" one ending in +";

  // Detection off keeps the stored range.
  Settings.AutoDetectEmulator = 0;
  Settings.AddressRange = 0;
  open(0, true);
  EXPECT_EQ(form3->AddressRange->currentIndex(), 0);
}

// Whether the dialog refills on activation depends on where the user comes from. Text typed but
// not stored ("77") is used as the marker: it is replaced by the stored "5" after a visit to the
// main window and survives a visit to the type selector.
TEST_F(SearchDialogTest, RefillsAfterTheMainWindowButNotAfterTheTypeSelector) {
  Settings.Value1Text.set("5");
  open(0, true);
  if (!activate(form3)) GTEST_SKIP() << "this window system does not activate windows";
  EXPECT_EQ(form3->Edit1->currentText(), "5");

  form3->Edit1->setEditText("77");
  // Moved aside by the user: the refill leaves the dialog where it is.
  const QPoint aside = form3->pos() + QPoint(40, 30);
  form3->move(aside);
  ASSERT_TRUE(activate(main.get()));
  ASSERT_TRUE(activate(form3));
  EXPECT_EQ(form3->Edit1->currentText(), "5") << "coming back from the main window refills";
  EXPECT_EQ(form3->pos(), aside) << "the dialog went back over the main window";

  // Choosing the custom set in the list opens the type selector as the button does.
  choose(form3->SelType, 0);
  EXPECT_TRUE(ReturnToSearchDialog);
  EXPECT_TRUE(form4->isVisible());
  // The type selector is hidden here without its OK or Cancel, which would have cleared the flag,
  // so the test clears it by hand before the next visit.
  form4->hide();
  ReturnToSearchDialog = false;

  form3->Edit1->setEditText("77");
  form3->SetCustom->click();
  EXPECT_TRUE(ReturnToSearchDialog);
  EXPECT_EQ(form3->SelType->currentIndex(), 0);
  ASSERT_TRUE(form4->isVisible());
  ASSERT_TRUE(activate(form4));
  form4->BitBtn1->click();
  EXPECT_FALSE(ReturnToSearchDialog);
  // The focus returns asynchronously. Without this wait the text could be read before the dialog
  // was activated, and the check below would pass without testing anything.
  ASSERT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == form3->windowHandle(); }, 2000));
  EXPECT_EQ(form3->Edit1->currentText(), "77") << "the type selector hands the entries back";
  EXPECT_EQ(ActiveFormId, 3);
}

// An open drop-down list is a window of its own, so closing it activates the dialog again. Were
// that taken for a return from another window, the refill would wipe what the user had just typed.
TEST_F(SearchDialogTest, OwnPopupsDoNotCountAsComingBack) {
  open(0, true);
  ActiveFormId = 3;
  form3->SelType->showPopup();
  EXPECT_EQ(ActiveFormId, 43) << "an open list names itself for the stay-on-top timer";
  // The list view sits inside a separate top-level popup, and it is that window's handle the check
  // has to recognise. The handle exists only because the popup has been shown.
  QWidget* popup = form3->SelType->view()->window();
  ASSERT_TRUE(popup->windowHandle());
  EXPECT_TRUE(IsOwnPassingWindow(popup->windowHandle(), form3));
  form3->SelType->hidePopup();
  EXPECT_FALSE(IsOwnPassingWindow(main->windowHandle(), form3));
  EXPECT_FALSE(IsOwnPassingWindow(nullptr, form3));

  // The entries survive an activation from a popup, and a later one from
  // another window refills them.
  Settings.Value1Text.set("5");
  form3->Edit1->setEditText("77");
  // FormActivate() is called directly, so this part does not depend on the window system granting
  // activation. The argument says whether the activation came from one of the dialog's own popups.
  form3->FormActivate(true);
  EXPECT_EQ(form3->Edit1->currentText(), "77");
  form3->FormActivate(false);
  EXPECT_EQ(form3->Edit1->currentText(), "5");
}

// Traced for the first case: "a?g.1x" loses "g" and ".", its letters become capitals, and "A?1X"
// remains. The second box also drops the "?", leaving "A1X". Entries 2 and 6 let the point
// through, while entries 7 and 0 leave the text as typed, including its lower case.
TEST_F(SearchDialogTest, KeyFilterOnTheValueBoxes) {
  struct Case {
    int typeEntry;
    bool edit2;
    const char* typed;
    const char* want;
  } cases[] = {
      {1, false, "a?g.1x", "A?1X"},
      {1, true, "a?g.1x", "A1X"},
      {2, false, "1.5e", "1.5E"},
      {6, true, "-2.?", "-2."},
      {7, false, "g?.", "g?."},
      {0, true, "qz", "qz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open(2, true);  // the range shows both boxes
    form3->SelType->setCurrentIndex(c.typeEntry);
    QComboBox* box = c.edit2 ? form3->Edit2 : form3->Edit1;
    box->setEditText(QString());
    // Real key events are sent one character at a time, because setEditText() would put the text
    // in without passing the key filter.
    QTest::keyClicks(box->lineEdit(), c.typed);
    EXPECT_EQ(box->currentText().toStdString(), c.want);
  }
}

TEST_F(SearchDialogTest, ComparisonIsStoredAtOnceEvenWhenCancelled) {
  Settings.UnknownCompare = 4;
  open(4, false, 1);
  ASSERT_TRUE(shown(form3->SelChanged));
  EXPECT_EQ(form3->SelChanged->count(), 7);
  EXPECT_EQ(form3->SelChanged->currentIndex(), 4);
  EXPECT_TRUE(shown(form3->Edit2)) << "a comparison with a value shows Edit2";

  // Choosing writes the setting at once, without OK, and the Cancel below does not bring back the
  // former 4.
  choose(form3->SelChanged, 0);
  EXPECT_EQ(Settings.UnknownCompare, 0);
  EXPECT_FALSE(shown(form3->Edit2));
  form3->Cancel->click();
  EXPECT_FALSE(form3->isVisible());
  EXPECT_EQ(Settings.UnknownCompare, 0);

  // A first pass offers the single entry, and OK hands over its position 0.
  Settings.UnknownCompare = 3;
  open(4, true);
  EXPECT_EQ(form3->SelChanged->count(), 1);
  EXPECT_FALSE(form3->SelChanged->isEnabled());
  EXPECT_EQ(form3->SelChanged->itemText(0), "T530");
  EXPECT_EQ(form3->CollectSearchValues().SelChanged, 0);
}

// Each setting checked after the click starts from a value that differs from its default, so a
// field the button forgot would be noticed. The dialog opens on kind 4 with an address range,
// which means rows have to appear and disappear as well. The settings are written by the click
// itself, without OK.
TEST_F(SearchDialogTest, DefaultResetsToAnExactSearch) {
  Settings.AreaDataWritable = 0;
  Settings.AreaShared = 0;
  Settings.AreaGuarded = 1;
  Settings.ModuleAddressing = 1;
  Settings.AddressRange = 1;
  Settings.AddressType = 3;
  Settings.BytesOrder = 2;
  Settings.Sign1 = 3;
  open(4, true);
  form3->Default->click();
  EXPECT_EQ(form3->SelectedKind(), 0);
  EXPECT_TRUE(shown(form3->Edit1));
  EXPECT_FALSE(shown(form3->SelChanged));
  EXPECT_FALSE(shown(form3->Adr1));
  EXPECT_EQ(form3->SelType->currentIndex(), 1);
  EXPECT_EQ(form3->Sign->currentIndex(), 0);
  EXPECT_EQ(form3->Sign1->currentIndex(), 0);
  EXPECT_EQ(form3->Sign2->currentIndex(), 2);
  EXPECT_EQ(Settings.AddressRange, 0);
  EXPECT_EQ(Settings.AddressType, 0);
  EXPECT_EQ(Settings.BytesOrder, 0);
  EXPECT_EQ(Settings.AreaDataWritable, 1);
  EXPECT_EQ(Settings.AreaShared, 1);
  EXPECT_EQ(Settings.AreaGuarded, 0);
  EXPECT_EQ(Settings.ModuleAddressing, 0);
  EXPECT_TRUE(form3->AreaDataWritable->isChecked());
  EXPECT_FALSE(form3->AreaGuarded->isChecked());
  EXPECT_FALSE(form3->ModuleAddressing->isChecked());
}

// CollectSearchValues() only reads the controls, so no search runs here. Numbers travel as text:
// "800h" keeps its suffix and the spin box value 2 arrives as "2". Reading them is left to a later
// step, which can then name the box that does not read.
TEST_F(SearchDialogTest, OkHandsTheControlsOver) {
  open(2, true);
  form3->Sign1->setCurrentIndex(1);
  form3->Sign2->setCurrentIndex(3);
  form3->Edit1->setEditText("10");
  form3->Edit2->setEditText("20");
  form3->SelType->setCurrentIndex(4);
  form3->AddressRange->setCurrentIndex(1);
  form3->Adr1->setText("1000");
  form3->Adr2->setText("2000");
  form3->AreaHidden->setChecked(true);
  const TSearchDialogValues v = form3->CollectSearchValues();
  EXPECT_EQ(v.Kind, 2);
  EXPECT_EQ(v.Sign1, 1);
  EXPECT_EQ(v.Sign2, 3);
  EXPECT_EQ(v.Edit1, "10");
  EXPECT_EQ(v.Edit2, "20");
  EXPECT_EQ(v.TypeSet, 4);
  EXPECT_EQ(v.AddressRange, 1);
  EXPECT_EQ(v.Adr1, "1000");
  EXPECT_EQ(v.Adr2, "2000");
  EXPECT_TRUE(v.AreaHidden);

  open(11, true);
  form3->EditPointer->setEditText("7FF000");
  form3->Level1->setValue(2);
  form3->Level2->setValue(4);
  form3->MaxOffset->setText("800h");
  const TSearchDialogValues p = form3->CollectSearchValues();
  EXPECT_EQ(p.Kind, 11);
  EXPECT_EQ(p.EditPointer, "7FF000");
  EXPECT_EQ(p.Level1, "2");
  EXPECT_EQ(p.Level2, "4");
  EXPECT_EQ(p.MaxOffset, "800h");
}

// A step keeps the notation of the text: "Fh" is 15, so one up gives "10h", which is 16. Stepping
// down from "0" goes to "-1" and does not stop at zero.
TEST_F(SearchDialogTest, SpinButtonsStepTheBoxes) {
  open(2, true);
  form3->Edit1->setEditText("Fh");
  form3->SpinButton1->Up->click();
  EXPECT_EQ(form3->Edit1->currentText(), "10h");
  form3->Edit2->setEditText("0");
  form3->SpinButton2->Down->click();
  EXPECT_EQ(form3->Edit2->currentText(), "-1");
  open(11, true);
  form3->MaxOffset->setText("2048");
  form3->MaxOffsetSpin->Up->click();
  EXPECT_EQ(form3->MaxOffset->text(), "2049");
}

// Under "Hexadecimal input" a float's "100." (its point keeps it decimal)
// steps to a text the float types read as 101, never "101" read as 257; an
// integer "9." steps to "10." (10 for the float types, refused by the
// integer ones as "9." is), never "10" read as 16.
TEST_F(SearchDialogTest, ArrowsKeepThePointThatMakesATextDecimal) {
  struct Case {
    const char* typed;
    int step;
    std::uint8_t type;  // the type the box's text is read back for
    double reads;
  } cases[] = {{"100.", 1, 6, 101}, {"100.", 1, 8, 101}, {"9.", 1, 8, 10}, {"800.", -1, 6, 799}};
  // Hexadecimal input is what makes the point matter: the same digits without it would be read in
  // base 16, so "101" would mean 257.
  Settings.HexadecimalEdit = 1;
  open(0, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " for type " + std::to_string(c.type));
    form3->Edit1->setEditText(c.typed);
    (c.step > 0 ? form3->SpinButton1->Up : form3->SpinButton1->Down)->click();
    const std::string text = form3->Edit1->currentText().toStdString();
    TTypeFlags flags;
    // Only the type under test stays set. The parser clears the flag of a type the text cannot be
    // read as, so the flag is checked before the result in slot 1 is trusted to belong to this
    // text. Type 6 is read from the single array and type 8 from the double array; the expected
    // numbers are whole, so an exact comparison holds.
    ClearTypeFlags(flags);
    flags[c.type] = true;
    ParseValueByType(text, 1, flags, TypedInputBase());
    ASSERT_TRUE(flags[c.type]) << text;
    EXPECT_EQ(c.type == 6 ? ParsedSingle[1] : ParsedDouble[1], c.reads) << text;
  }
}

// The position in the byte order list is not the stored value: a stored 2 shows as position 0, and
// choosing position 1 stores 0. Compare the right one of the two when changing these checks.
TEST_F(SearchDialogTest, TypeSelectorPresetsAndByteOrder) {
  for (auto& b : Settings.TypeSetCustom) b = 0;
  Settings.TypeSetCustom[9] = 1;  // text
  Settings.BytesOrder = 2;
  form4->HandBackTo = form3;  // as the search dialog opens it
  form4->show();
  EXPECT_EQ(ActiveFormId, 4);
  EXPECT_EQ(form4->BytesOrder->currentIndex(), 0) << "both orders are the list's first item";
  EXPECT_TRUE(form4->text->isChecked());

  choose(form4->SelType, 1);  // Standard Integer
  // The text box was ticked before, yet the result equals the preset applied to an empty set, so a
  // preset replaces the boxes and does not add to them.
  EXPECT_EQ(form4->Boxes(), ApplyTypePreset(1, {}));
  EXPECT_EQ(form4->SelType->currentIndex(), 0) << "a preset that changed the boxes shows Custom";
  choose(form4->SelType, 1);
  EXPECT_EQ(form4->SelType->currentIndex(), 1) << "a preset that matched changes nothing";
  // The list must leave preset 1 as soon as a box differs from it. The tick on int3 is such a
  // difference, and the entry goes back to position 0.
  form4->int3->setChecked(true);
  EXPECT_EQ(form4->SelType->currentIndex(), 0);

  // Cancel stores nothing.
  ReturnToSearchDialog = true;
  form4->BitBtn2->click();
  EXPECT_FALSE(form4->isVisible());
  EXPECT_FALSE(ReturnToSearchDialog);
  EXPECT_EQ(Settings.TypeSetCustom[0], 0);
  EXPECT_EQ(Settings.BytesOrder, 2);

  form4->show();
  EXPECT_FALSE(form4->int1->isChecked()) << "reopened from the settings";
  choose(form4->SelType, 9);  // All
  choose(form4->BytesOrder, 1);
  form4->BitBtn1->click();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Settings.TypeSetCustom[i], 1) << i;
  EXPECT_EQ(Settings.BytesOrder, 0);
  EXPECT_TRUE(form3->isVisible()) << "OK hands back to the search dialog";
}

TEST_F(SearchDialogTest, EncodingSelectorEditsTheListOfItsMode) {
  LoadEncodings();
  ASSERT_GE(EncodingCount, 3);
  // The two lists start out different on purpose. The text list has only its first two entries
  // set, while the null string list has all of them, so writing to the wrong list shows up in slot
  // 0.
  for (int i = 0; i < 255; ++i) Settings.TextEncodings[i] = i < 2 ? 1 : 0;
  for (int i = 0; i < 255; ++i) Settings.NullStringEncodings[i] = 1;
  form4->HandBackTo = form3;
  form4->show();
  form4->Encoding1->click();
  EXPECT_EQ(EncodingMode, 1);
  ASSERT_TRUE(form16->isVisible());
  EXPECT_EQ(ActiveFormId, 16);
  ASSERT_EQ(form16->CheckListBox1->count(), EncodingCount);
  // The encoding table counts from 1, while the rows of the list and the slots of the settings
  // count from 0: row 0 shows Encodings[1] and is stored in slot 0.
  EXPECT_EQ(form16->CheckListBox1->item(0)->text().toStdString(), Encodings[1]->Name.str());
  EXPECT_EQ(form16->CheckListBox1->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(form16->CheckListBox1->item(2)->checkState(), Qt::Unchecked);

  form4->int1->setChecked(true);  // the type selector's unsaved entry
  form16->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
  form16->CheckListBox1->item(2)->setCheckState(Qt::Checked);
  form16->OK->click();
  EXPECT_FALSE(form16->isVisible());
  EXPECT_TRUE(form4->isVisible());
  EXPECT_EQ(Settings.TextEncodings[0], 0);
  EXPECT_EQ(Settings.TextEncodings[2], 1);
  EXPECT_EQ(Settings.NullStringEncodings[0], 1) << "only the mode's list changes";
  EXPECT_TRUE(form4->int1->isChecked()) << "the visit keeps the type selector's entries";

  // Cancel of the type selector keeps what the encoding selector stored.
  form4->BitBtn2->click();
  EXPECT_EQ(EncodingMode, 0);
  EXPECT_EQ(Settings.TextEncodings[0], 0);

  // With no mode the encoding selector shows no ticks and stores nothing.
  form16->show();
  for (int i = 0; i < form16->CheckListBox1->count(); ++i)
    EXPECT_EQ(form16->CheckListBox1->item(i)->checkState(), Qt::Unchecked);
  form16->CheckListBox1->item(0)->setCheckState(Qt::Checked);
  // The whole of Settings is copied just before OK, so the checks compare with the state at that
  // moment and not with values assumed from earlier steps.
  const auto before = Settings;
  form16->OK->click();
  EXPECT_EQ(Settings.TextEncodings[0], before.TextEncodings[0]);
  EXPECT_EQ(Settings.PascalStringEncodings[0], before.PascalStringEncodings[0]);
}

// Enter takes exactly what was typed: with "1000" in a box's history, "100"
// typed and Enter searches 100, never a completion from the history.
TEST_F(SearchDialogTest, EnterTakesTheTypedValueNotAHistoryEntry) {
  struct Case {
    int kind;
    // The box and the setting are pointers to members, so one loop body serves all three boxes:
    // form3->*c.box is the control and Settings.*c.stored is the text that OK has to fill.
    QComboBox* TForm3::*box;
    UStr<80> TSettings::*stored;
  } cases[] = {
      {0, &TForm3::Edit1, &TSettings::Value1Text},
      {2, &TForm3::Edit2, &TSettings::Value2Text},
      {9, &TForm3::EditPointer, &TSettings::PointerText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The arrays decay to pointers in this list, so the loop writes into Settings itself and not
    // into copies. "1000" begins with the "100" typed later, which is exactly the case where a
    // completion would add a digit.
    for (auto* history : {Settings.Value1History, Settings.Value2History, Settings.PointerHistory}) {
      history[0].set("1000");
      history[1].set("7");
    }
    Settings.Value1Text.set("5");
    Settings.Value2Text.set("");
    Settings.PointerText.set("");
    Settings.TypeSet = 1;
    open(c.kind, true);
    main->activateWindow();
    form3->activateWindow();
    QComboBox* box = form3->*c.box;
    ASSERT_TRUE(shown(box));
    box->setFocus(Qt::OtherFocusReason);
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), "100");
    EXPECT_EQ(box->currentText().toStdString(), "100") << "completed from the history while typing";
    // Return is sent to the line edit inside the box, as a user would press it, and has to reach
    // the dialog's OK from there. The typed text is stored on that path, so the setting below
    // proves what was accepted.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(form3->isVisible()) << "Enter is the dialog's OK";
    EXPECT_EQ((Settings.*c.stored).str(), "100");
  }
}

}  // namespace

namespace {

// A value that does not read keeps the dialog open on its box, with the
// user's choices as they were, and says why; the corrected value then runs.
TEST_F(SearchDialogTest, AValueThatDoesNotReadKeepsTheDialogOpenOnItsBox) {
  // Functions rather than member pointers are used here because the boxes are of different widget
  // types and a case may have to set several controls before its bad value counts.
  struct Case {
    int kind;
    std::function<QWidget*(TForm3&)> box;
    std::function<void(TForm3&)> type;  // what the user typed
    std::function<void(TForm3&)> fix;
    const char* named;                  // the box the message names
  } cases[] = {
      {2, [](TForm3& f) -> QWidget* { return f.Edit2; },
       [](TForm3& f) {
         f.Edit1->setEditText("10");
         f.Edit2->setEditText("12 34");
       },
       [](TForm3& f) { f.Edit2->setEditText("20"); }, "Second value: \"12 34\""},
      {0, [](TForm3& f) -> QWidget* { return f.Edit1; },
       [](TForm3& f) {
         f.Sign->setCurrentIndex(3);  // ">": a range, which no text type holds
         f.Edit1->setEditText("0x1g");
       },
       [](TForm3& f) { f.Edit1->setEditText("0x1f"); }, "Value: \"0x1g\""},
      {11, [](TForm3& f) -> QWidget* { return f.MaxOffset; },
       [](TForm3& f) {
         f.EditPointer->setEditText("7FF000h");
         f.MaxOffset->setText("12zz");
       },
       [](TForm3& f) { f.MaxOffset->setText("800h"); }, "T512: \"12zz\""},  // the label's text
  };
  // The corrected value starts a pass: its files go to a folder of the test's own.
  testsupport::TempDir work;
  Settings.WorkDir.set(work.dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // The recorded messages are emptied before each click, so a count of one means this refusal
    // alone.
    ResetHeadlessUi();
    open(c.kind, true);
    form3->activateWindow();
    choose(form3->AddressRange, 1);
    form3->Adr1->setText("1000");
    form3->Adr2->setText("2000");
    // Kind 11 keeps the type entry it opened with; the other kinds get entry 4, which is then
    // compared after the refusal to see that no refill took place.
    const int typeSet = c.kind == 11 ? form3->SelType->currentIndex() : 4;
    form3->SelType->setCurrentIndex(typeSet);
    c.type(*form3);
    form3->OK->click();
    EXPECT_TRUE(form3->isVisible()) << "the dialog stays open";
    ASSERT_EQ(Headless().messages.size(), 1u);
    // rfind() with position 0 can match only at the start, so this requires the message to begin
    // with the name of the box and the text that was typed.
    EXPECT_EQ(Headless().messages[0].text.rfind(c.named, 0), 0u) << Headless().messages[0].text;
    QWidget* box = c.box(*form3);
    QWidget* focused = form3->focusWidget();
    // An editable list box holds its line edit as a child, and the focus may be reported on either
    // one. MaxOffset has no such wrapper, so there the box itself matches.
    EXPECT_TRUE(focused == box || (focused && focused->parentWidget() == box)) << "the focus is on the box";
    EXPECT_EQ(form3->SelType->currentIndex(), typeSet) << "the choices stay";
    EXPECT_EQ(form3->AddressRange->currentIndex(), 1);
    EXPECT_EQ(form3->Adr1->text(), "1000");

    ResetHeadlessUi();
    c.fix(*form3);
    form3->OK->click();
    EXPECT_FALSE(form3->isVisible()) << "the corrected value closes the dialog";
    // Other messages may follow once the pass starts. Only one that still names the corrected box
    // would be wrong.
    for (const UiMessage& m : Headless().messages) EXPECT_EQ(m.text.find(c.named), std::string::npos) << m.text;
  }
}

}  // namespace

namespace {

// The dialog offers only what the user set for this search on this target:
// a filter's "<>" and a range's upper bound do not carry into a new search,
// a range bound is no "increased by" amount, and a pointer typed for a target
// that is gone is not offered to the next one.
TEST_F(SearchDialogTest, ANewSearchStartsFromWhatTheUserSetForThisTarget) {
  // Stores a search through StoreSearchParameters(), so that the texts count as set by the user
  // for the current target, which writing Settings directly would not achieve. FirstPass is set
  // beforehand because a new search and a further pass are treated differently. The range signs
  // are fixed at 1 and 3, so that a new search can be seen to put its own in their place. A failed
  // ASSERT leaves only this lambda, not the test.
  auto store = [](int kind, bool firstPass, int sign, const char* v1, const char* v2, const char* pointer,
                  int compare = -1) {
    FirstPass = firstPass;
    TSearchDialogValues v;
    v.Kind = static_cast<std::uint8_t>(kind);
    v.TypeSet = 1;
    v.Sign = sign;
    v.Sign1 = 1;
    v.Sign2 = 3;
    v.Edit1 = v1;
    v.Edit2 = v2;
    v.EditPointer = pointer;
    v.SelChanged = compare;
    v.MaxOffset = "1024";
    v.Level1 = "1";
    v.Level2 = "2";
    v.EFastPointerSize = "1";
    ASSERT_EQ(StoreSearchParameters(v), SearchRefusal::None);
  };

  // A range search, then a "<> 12.5" filter.
  store(2, true, 0, "-500", "-240", "");
  store(0, false, 1, "12.5", "-240", "");
  open(0, true);
  EXPECT_EQ(form3->Sign->currentText(), "=");
  EXPECT_EQ(form3->Edit1->currentText(), "12.5") << "the user's own value for this target";
  choose(form3->SelMode, 2);
  EXPECT_EQ(form3->Sign1->currentText(), ">=");
  EXPECT_EQ(form3->Sign2->currentText(), "<=");
  EXPECT_EQ(form3->Edit2->currentText(), "") << "a new search's upper bound starts empty";

  // A further pass keeps the filter's sign; "increased by" is no range bound.
  store(2, false, 1, "-500", "-240", "");
  open(0, false, 2);
  EXPECT_EQ(form3->Sign->currentText(), "<>");
  // Edit2 serves both as the upper bound of a range and as the amount of a comparison. The text
  // belongs to the kind that stored it: "-240" returns for kind 2, but kind 4 starts empty, also
  // when the kind is changed while the dialog is open.
  Settings.UnknownCompare = 4;
  open(4, false, 2);
  ASSERT_TRUE(shown(form3->Edit2));
  EXPECT_EQ(form3->Edit2->currentText(), "") << "\"increased by\" pre-filled with a range bound";
  open(2, false, 2);
  EXPECT_EQ(form3->Edit2->currentText(), "-240") << "the range's own bound on its next pass";
  choose(form3->SelMode, 4);
  EXPECT_EQ(form3->Edit2->currentText(), "") << "the box changed its meaning";

  // A pointer typed for this file is offered for it, not for the next one.
  store(9, true, 0, "", "", "7FF01234h");
  open(9, true);
  EXPECT_EQ(form3->EditPointer->currentText(), "7FF01234h");
  FileTargetPath = "/dialog-test/target-b.bin";
  open(9, true);
  EXPECT_EQ(form3->EditPointer->currentText(), "") << "another target's address offered";
  EXPECT_EQ(form3->Edit1->currentText(), "");
  EXPECT_GT(form3->EditPointer->count(), 0) << "the history still lists it";
  // Going back to the first path shows that the pointer was only withheld for the other target and
  // not erased.
  FileTargetPath = "/dialog-test/target-a.bin";
  open(9, true);
  EXPECT_EQ(form3->EditPointer->currentText(), "7FF01234h");
}

}  // namespace
