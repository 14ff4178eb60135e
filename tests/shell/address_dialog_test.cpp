// The address dialog on the main window's table, over an in-memory target:
// opened from the grid it edits one entry (OK writes it back), shows the
// mark for several entries, previews while the address is typed, refuses a
// bad address without changing the entry, and follows the grid when pinned.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/active_form.h"
#include "core/memory_source.h"
#include "core/ports.h"
#include "core/services.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "table/forms/address_dialog.h"
#include "table/address_dialog_logic.h"
#include "table/groups.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_grid.h"
#include "table/forms/table_grid_widget.h"
#include "table/table_info.h"
#include "table/table_view.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/gui_wait.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/hotkey_capture.h"
#include "views/forms/search_dialog.h"

namespace {

class RecordingShell : public ShellSide {
 public:
  std::vector<std::string> messages;
  void ShowMessage(const std::string& /*caption*/, const std::string& text, bool /*modal*/) override {
    messages.push_back(text);
  }
};

constexpr std::uint64_t kData = 0x1000;

class AddressDialogForm : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    form = ShownMainWindow();
    ASSERT_TRUE(form);
    ASSERT_TRUE(Form8);
    InstallShellSide(&shell);
    ElemList.clear();
    Groups.DeleteAll();
    TTableInfo = TTableInfoRecord{};
    TTableInfo.is64bit = true;
    TableRows = TTableRows{};
    ResetAddressDialogState();
    Settings.AddressDialogText.clear();
    mem.add(kData, std::vector<std::uint8_t>(0x1000, 0));
    InstallMemorySource(&mem);
  }
  void TearDown() override {
    if (Form8) Form8->hide();
    ResetAddressDialogState();
    InstallMemorySource(nullptr);
    InstallShellSide(nullptr);
    ElemList.clear();
    TableRows = TTableRows{};
    TTableInfo = TTableInfoRecord{};
    if (form) form->close();
  }
  void Add(std::uint64_t addr, const std::string& desc) {
    AddElem(false, addr, "", "", 4, false, 1, 0, false, false, "", desc, nullptr, false, 0, false, 0, false, "");
  }
  void Put32(std::uint64_t addr, std::uint32_t v) { mem.write(addr, &v, 4); }
  std::uint32_t Get32(std::uint64_t addr) {
    std::uint32_t v = 0;
    mem.read(addr, &v, 4);
    return v;
  }
  static void Open(int row) {
    TableViewPort().OpenAddressDialog(row);
    testsupport::DeliverPosted();
  }
  static QString cell(int col, int row) { return QString::fromStdString(TableCell(col, row)); }
  // Two entries, "Gold" and "Lives"; the dialog open on the first and pinned.
  void OpenPinnedOnGoldOfTwo() {
    Add(kData + 0x10, "Gold");
    Add(kData + 0x20, "Lives");
    RebuildTableRows();
    Open(1);
    QTest::mouseClick(Form8->smode2, Qt::LeftButton);
  }

  ProgramFolderEnv folder{"address-dialog"};
  ShownWindow form;
  RecordingShell shell;
  testsupport::FakeMemorySource mem;
};

TEST_F(AddressDialogForm, EditsOneEntryAndOkWritesItBack) {
  Add(kData + 0x10, "Gold");
  Add(kData + 0x20, "Lives");
  Put32(kData + 0x10, 250);
  RebuildTableRows();
  Open(1);
  ASSERT_TRUE(Form8->isVisible());
  EXPECT_EQ(Form8->windowTitle().toStdString(), LanText(118));
  EXPECT_EQ(Form8->EDesc->text(), "Gold");
  EXPECT_EQ(Form8->EAddress[0]->text(), "000000001010");
  EXPECT_EQ(Form8->EValue->text(), "250");
  EXPECT_EQ(Form8->Etype->currentIndex(), 3);
  EXPECT_TRUE(Form8->LModule->isHidden());
  EXPECT_TRUE(Form8->EAddress[1]->isHidden()) << "a plain address shows one row";

  Form8->EDesc->setText("Silver");
  Put32(kData + 0x40, 1234);
  // Typing the address previews the value found there.
  Form8->EAddress[0]->clear();
  QTest::keyClicks(Form8->EAddress[0], "1040");
  EXPECT_EQ(Form8->EValue->text(), "1234");
  Form8->Etype->setCurrentIndex(1);  // 2-byte integer
  Form8->EValue->setText("77");
  QTest::mouseClick(Form8->Ok, Qt::LeftButton);
  EXPECT_TRUE(testsupport::WaitFor([] { return !Form8->isVisible(); })) << "OK left the dialog open";
  EXPECT_FALSE(Form8->isVisible());
  const TElem& e = ElemList[0]->item;
  EXPECT_EQ(e.Desc[0], "Silver");
  EXPECT_EQ(e.Addr, kData + 0x40);
  EXPECT_EQ(e.IDtype, 2);
  EXPECT_EQ(e.Size, 2u);
  EXPECT_EQ(Get32(kData + 0x40), 77u) << "the low two bytes written, the rest kept at 0";
  EXPECT_EQ(cell(1, 1), "Silver");
  EXPECT_EQ(ElemList[1]->item.Desc[0], "Lives");
}

TEST_F(AddressDialogForm, SeveralRowsShowTheMark) {
  Add(kData + 0x10, "A");
  Add(kData + 0x20, "B");
  RebuildTableRows();
  UnselectAllRows();
  MarkRow(1);
  MarkRow(2);
  Open(-1);
  ASSERT_TRUE(Form8->isVisible());
  for (QLineEdit* box : {Form8->EDesc, Form8->EAddress[0], Form8->EValue, Form8->SetValue, Form8->AddToValue2,
                         Form8->EOffset[0]})
    EXPECT_EQ(box->text(), "XXX") << box->objectName().toStdString();
  EXPECT_EQ(Form8->EGroup->currentText(), "XXX");
  for (QLabel* panel : Form8->KeyPanels) EXPECT_EQ(panel->text(), "XXX");
  EXPECT_EQ(Form8->Etype->currentIndex(), -1);
  EXPECT_EQ(Form8->FreezeType->currentIndex(), -1);
  EXPECT_TRUE(Form8->Esize->isHidden());
  // Only the description typed: it goes to both, nothing else changes.
  Form8->EDesc->setText("both");
  QTest::mouseClick(Form8->Ok, Qt::LeftButton);
  EXPECT_EQ(ElemList[0]->item.Desc[0], "both");
  EXPECT_EQ(ElemList[1]->item.Desc[0], "both");
  EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x10);
  EXPECT_EQ(ElemList[1]->item.Addr, kData + 0x20);
}

TEST_F(AddressDialogForm, BadAddressShowsAMessageAndChangesNothing) {
  Add(kData + 0x10, "Gold");
  RebuildTableRows();
  Open(1);
  Form8->EDesc->setText("changed");
  Form8->EAddress[0]->setText("10G0");  // typed past the key filter, e.g. pasted
  QTest::mouseClick(Form8->Ok, Qt::LeftButton);
  // The message names the box and the text.
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].rfind("Address: \"10G0\"", 0), 0u) << shell.messages[0];
  EXPECT_TRUE(Form8->isVisible()) << "the dialog stays for the box to be mended";
  EXPECT_EQ(ElemList[0]->item.Desc[0], "Gold");
  EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x10);
  // Every key is kept, so that a word never shrinks to the hexadecimal digit
  // in it: OK refuses the text as typed.
  shell.messages.clear();
  Form8->EAddress[0]->clear();
  for (const QChar ch : QString::fromUtf8("\xC5\x81\xC3\xB3" "d\xC5\xBA")) {  // Łódź, key by key
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(Form8->EAddress[0], &press);
  }
  EXPECT_EQ(Form8->EAddress[0]->text(), QString::fromUtf8("\xC5\x81\xC3\xB3" "d\xC5\xBA"));
  QTest::mouseClick(Form8->Ok, Qt::LeftButton);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].rfind("Address: \"\xC5\x81\xC3\xB3" "d\xC5\xBA\"", 0), 0u) << shell.messages[0];
  EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x10);
  // Nor does a blank or an "x" inside go on the way ("0x" only leads a
  // number): the whole text is refused, quoted as typed.
  for (const char* typed : {"12 34", "1x10", "0x10h", "1g2a"}) {
    shell.messages.clear();
    Form8->EAddress[0]->clear();
    QTest::keyClicks(Form8->EAddress[0], typed);
    const std::string kept = typed;
    EXPECT_EQ(Form8->EAddress[0]->text().toStdString(), kept);
    QTest::mouseClick(Form8->Ok, Qt::LeftButton);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].rfind("Address: \"" + kept + "\"", 0), 0u) << shell.messages[0];
    EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x10);
  }
  QTest::mouseClick(Form8->Cancel, Qt::LeftButton);
  EXPECT_FALSE(Form8->isVisible());
}

// An arrow steps exactly within the entry's type: an 8-byte entry holding
// FFFFFFFFFFFFFFFFh is not stepped up to 0, which OK would write. A refusal,
// of an arrow or of OK, sends the user back to the box it names, its whole
// text selected.
TEST_F(AddressDialogForm, ArrowsStayInTheTypeAndARefusalFocusesTheBoxItNames) {
  AddElem(false, kData + 0x10, "", "", 5, false, 1, 0, false, false, "", "Gold", nullptr, false, 0, false, 0, false,
          "");
  const std::uint64_t ones = ~0ull;
  mem.write(kData + 0x10, &ones, 8);
  RebuildTableRows();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<QLineEdit*()> box;  // the box the refusal names
    const char* starts;               // the refusal's first words
    const char* shows;                // the box's text after it
  } cases[] = {
      {"the value's up arrow past 2^64 - 1", [] { QTest::mouseClick(Form8->SpinValue->Up, Qt::LeftButton); },
       [] { return Form8->EValue; }, "Value: \"18446744073709551615\" stepped up", "18446744073709551615"},
      {"the value's down arrow", [] { QTest::mouseClick(Form8->SpinValue->Down, Qt::LeftButton); }, nullptr, "",
       "18446744073709551614"},
      {"the offset's down arrow past 64 bits",
       [] {
         Form8->EOffset[0]->setText("-8000000000000000h");
         QTest::mouseClick(Form8->SpinOffset[0]->Down, Qt::LeftButton);
       },
       [] { return Form8->EOffset[0]; }, "Offset: \"-8000000000000000h\" stepped down", "-8000000000000000h"},
      {"OK with a value that does not read",
       [] {
         Form8->EValue->setText("zz");
         Form8->Ok->setFocus();
         QTest::mouseClick(Form8->Ok, Qt::LeftButton);
       },
       [] { return Form8->EValue; }, "Value: \"zz\"", "zz"},
      {"OK with a bad address",
       [] {
         Form8->EAddress[0]->setText("10G0");
         Form8->Ok->setFocus();
         QTest::mouseClick(Form8->Ok, Qt::LeftButton);
       },
       [] { return Form8->EAddress[0]; }, "Address: \"10G0\"", "10G0"},
      {"OK with a set-value key's value on the hot-key page",
       [] {
         Form8->PageControl1->setCurrentIndex(0);
         Form8->SetValue->setText("zz");
         Form8->Ok->setFocus();
         QTest::mouseClick(Form8->Ok, Qt::LeftButton);
       },
       [] { return Form8->SetValue; }, "Set value 1: \"zz\"", "zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(1);
    ASSERT_TRUE(Form8->isVisible());
    ASSERT_EQ(Form8->EValue->text().toStdString(), "18446744073709551615");
    shell.messages.clear();
    c.act();
    testsupport::DeliverPosted();
    if (!c.box) {
      EXPECT_TRUE(shell.messages.empty());
      EXPECT_EQ(Form8->EValue->text().toStdString(), c.shows);
    } else {
      ASSERT_EQ(shell.messages.size(), 1u);
      EXPECT_EQ(shell.messages[0].rfind(c.starts, 0), 0u) << shell.messages[0];
      QLineEdit* box = c.box();
      EXPECT_EQ(box->text().toStdString(), c.shows);
      EXPECT_TRUE(Form8->isVisible());
      EXPECT_TRUE(box->isVisibleTo(Form8)) << "its page is shown";
      EXPECT_EQ(Form8->focusWidget(), box) << "the focus is elsewhere";
      EXPECT_EQ(box->selectedText(), box->text()) << "the text is not selected whole";
    }
    Form8->CancelClick();
    std::uint64_t now = 0;
    mem.read(kData + 0x10, &now, 8);
    EXPECT_EQ(now, ones) << "nothing was written";
  }
}

// Under the hexadecimal view the value's arrows step the number the box
// shows, in the base it reads it: a float's decimal text stays decimal, and
// a step gives the next value the float holds; OK writes what was stepped to.
TEST_F(AddressDialogForm, ValueArrowsStepTheNumberShownUnderTheHexadecimalView) {
  struct Case {
    std::uint8_t type;
    bool hexInput;
    const char* typed;  // nullptr: the text the dialog opens with
    int step;
    const char* shows;
    std::uint64_t writes;  // the entry's bytes after OK
  };
  auto bitsOf = [](auto v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
  };
  const Case cases[] = {
      {8, false, "100", 1, "101", bitsOf(101.0)},
      {8, true, "100", 1, "101", bitsOf(257.0)},
      {8, false, "1.50", 1, "2.50", bitsOf(2.5)},
      {8, true, "1.50", -1, "0.50", bitsOf(0.5)},
      {6, false, "16777216.0", 1, "16777218.0", bitsOf(16777218.0f)},
      {6, false, "16777216", -1, "16777215", bitsOf(16777215.0f)},
      {4, false, nullptr, 1, "65h", 0x65},
      {4, true, nullptr, 1, "65", 0x65},
  };
  const std::uint8_t viewWas = Settings.HexadecimalView, inputWas = Settings.HexadecimalEdit;
  Settings.HexadecimalView = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.hexInput ? " hexadecimal input " : " ") + (c.typed ? c.typed : "shown"));
    Settings.HexadecimalEdit = c.hexInput ? 1 : 0;
    ElemList.clear();
    const std::uint64_t start = c.type == 4 ? 0x64 : 0;
    mem.write(kData + 0x10, &start, 8);
    AddElem(false, kData + 0x10, "", "", c.type, false, 1, 0, false, false, "", "Gold", nullptr, false, 0, false, 0,
            false, "");
    RebuildTableRows();
    Open(1);
    ASSERT_TRUE(Form8->isVisible());
    if (c.typed) Form8->EValue->setText(c.typed);
    shell.messages.clear();
    QTest::mouseClick(c.step > 0 ? Form8->SpinValue->Up : Form8->SpinValue->Down, Qt::LeftButton);
    EXPECT_TRUE(shell.messages.empty()) << shell.messages.front();
    EXPECT_EQ(Form8->EValue->text().toStdString(), c.shows);
    QTest::mouseClick(Form8->Ok, Qt::LeftButton);
    EXPECT_TRUE(testsupport::WaitFor([] { return !Form8->isVisible(); })) << "OK left the dialog open";
    std::uint64_t now = 0;
    mem.read(kData + 0x10, &now, c.type == 6 || c.type == 4 ? 4 : 8);
    EXPECT_EQ(now, c.writes);
  }
  Settings.HexadecimalView = viewWas;
  Settings.HexadecimalEdit = inputWas;
}

// Under "Hexadecimal input" at 0 decimals a float shows as "100.": its point
// keeps it decimal, and an arrow keeps the point, so that OK writes the
// number shown stepped (101.0), never the stepped digits read as
// hexadecimal (257.0). An integer box refuses a step of a text with a point
// it cannot read itself, and nothing is written.
TEST_F(AddressDialogForm, AFloatShownWithAPointStepsToTheNumberShownUnderHexadecimalInput) {
  struct Case {
    std::uint8_t type;
    double held;        // the entry's value (for the integer type, its integer)
    const char* typed;  // nullptr: the text the dialog opens with
    const char* opens;
    const char* shows;     // after one up arrow
    std::uint64_t writes;  // the entry's bytes after OK
  };
  auto bitsOf = [](auto v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
  };
  const Case cases[] = {
      {6, 100.0, nullptr, "100.", "101.", bitsOf(101.0f)},
      {8, 100.0, nullptr, "100.", "101.", bitsOf(101.0)},
      {8, 12.5, nullptr, "12.", "13.", bitsOf(13.0)},
      {8, 100.0, "100.", "100.", "101.", bitsOf(101.0)},
      {4, 7, "9.", "7h", nullptr, 7},
  };
  Settings.HexadecimalEdit = 1;
  Settings.DecimalDigits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " holding " + std::to_string(c.held) + (c.typed ? " typed " : " ") +
                 (c.typed ? c.typed : ""));
    ElemList.clear();
    std::uint64_t start = 0;
    if (c.type == 6) start = bitsOf(static_cast<float>(c.held));
    else if (c.type == 8) start = bitsOf(c.held);
    else start = static_cast<std::uint64_t>(c.held);
    mem.write(kData + 0x10, &start, 8);
    AddElem(false, kData + 0x10, "", "", c.type, false, 1, 0, false, false, "", "Gold", nullptr, false, 0, false, 0,
            false, "");
    RebuildTableRows();
    Open(1);
    ASSERT_TRUE(Form8->isVisible());
    EXPECT_EQ(Form8->EValue->text().toStdString(), c.opens);
    if (c.typed) Form8->EValue->setText(c.typed);
    shell.messages.clear();
    QTest::mouseClick(Form8->SpinValue->Up, Qt::LeftButton);
    if (c.shows) {
      EXPECT_TRUE(shell.messages.empty()) << shell.messages.front();
      EXPECT_EQ(Form8->EValue->text().toStdString(), c.shows);
      QTest::mouseClick(Form8->Ok, Qt::LeftButton);
      EXPECT_TRUE(testsupport::WaitFor([] { return !Form8->isVisible(); })) << "OK left the dialog open";
    } else {
      ASSERT_EQ(shell.messages.size(), 1u) << "the arrow says why it does not step";
      EXPECT_NE(shell.messages[0].find("\"9.\""), std::string::npos) << shell.messages[0];
      EXPECT_NE(shell.messages[0].find("Hexadecimal input"), std::string::npos) << shell.messages[0];
      EXPECT_EQ(Form8->EValue->text().toStdString(), c.typed) << "the box keeps what was typed";
      Form8->hide();
    }
    std::uint64_t now = 0;
    mem.read(kData + 0x10, &now, c.type == 8 ? 8 : 4);
    EXPECT_EQ(now, c.writes);
  }
}

// What the user typed into the value box is written, though it reads as the
// text the dialog showed: at no decimals a 4-byte float holding 12.75 shows
// "13", and "13" typed over it, or stepped back to by the arrows, writes
// 13.0. Opened and confirmed without a key, the box writes nothing.
TEST_F(AddressDialogForm, AValueTypedAsTheBoxShowedItIsWrittenAnUntouchedOneIsNot) {
  const float held = 12.75f;
  const struct Case {
    const char* what;
    std::function<void()> edit;
    float writes;
  } cases[] = {
      {"emptied and 13 typed",
       [] {
         QTest::keyClick(Form8->EValue, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClick(Form8->EValue, Qt::Key_Backspace);
         QTest::keyClicks(Form8->EValue, "13");
       },
       13.0f},
      {"3 typed again over its own last digit",
       [] {
         QTest::keyClick(Form8->EValue, Qt::Key_End);
         QTest::keyClick(Form8->EValue, Qt::Key_Backspace);
         QTest::keyClick(Form8->EValue, Qt::Key_3);
       },
       13.0f},
      {"stepped up and down again",
       [] {
         QTest::mouseClick(Form8->SpinValue->Up, Qt::LeftButton);
         QTest::mouseClick(Form8->SpinValue->Down, Qt::LeftButton);
       },
       13.0f},
      {"opened and confirmed untouched", [] {}, held},
  };
  Settings.DecimalDigits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElemList.clear();
    mem.write(kData + 0x10, &held, 4);
    AddElem(false, kData + 0x10, "", "", 6, false, 1, 0, false, false, "", "Gold", nullptr, false, 0, false, 0, false,
            "");
    RebuildTableRows();
    Open(1);
    ASSERT_TRUE(Form8->isVisible());
    ASSERT_EQ(Form8->EValue->text().toStdString(), "13");
    Form8->EValue->setFocus();
    mem.logWrites();
    mem.clearWrites();
    shell.messages.clear();
    c.edit();
    EXPECT_EQ(Form8->EValue->text().toStdString(), "13");
    QTest::mouseClick(Form8->Ok, Qt::LeftButton);
    EXPECT_TRUE(testsupport::WaitFor([] { return !Form8->isVisible(); })) << "OK left the dialog open";
    EXPECT_TRUE(shell.messages.empty()) << shell.messages.front();
    float now = 0;
    mem.read(kData + 0x10, &now, 4);
    EXPECT_EQ(now, c.writes);
    if (c.writes == held) {
      EXPECT_TRUE(mem.writes().empty()) << mem.writes().size() << " writes";
    }
    mem.logWrites(false);
  }
}

TEST_F(AddressDialogForm, TypedTextSetsTheSizeAndTheSizeReadsAgain) {
  const char bytes[] = "abcdef";
  mem.write(kData + 0x50, bytes, 6);
  AddElem(false, kData + 0x50, "", "", 10, false, 1, 3, false, false, "", "Name", nullptr, false, 0, false, 0, false,
          "");
  RebuildTableRows();
  Open(1);
  EXPECT_EQ(Form8->EValue->text(), "abc");
  EXPECT_TRUE(Form8->Esize->isVisible());
  EXPECT_TRUE(Form8->EEncoding->isVisible());
  EXPECT_EQ(Form8->Esize->value(), 3);
  Form8->EValue->clear();
  QTest::keyClicks(Form8->EValue, "hello");
  EXPECT_EQ(Form8->Esize->value(), 5);
  EXPECT_EQ(Form8->EValue->text(), "hello") << "the size the value gave reads nothing";
  Form8->Esize->setValue(4);
  EXPECT_EQ(Form8->EValue->text(), "abcd") << "a size the user sets reads the target again";
  QTest::mouseClick(Form8->Cancel, Qt::LeftButton);
  EXPECT_EQ(ElemList[0]->item.Size, 3u);
}

// Every key typed stays in the box as typed: a dropped or changed key would
// make another number of the text, or a refusal quote what was never typed.
TEST_F(AddressDialogForm, BoxesKeepEveryKeyTyped) {
  Add(kData + 0x10, "Gold");
  RebuildTableRows();
  Open(1);
  struct Case {
    const char* box;
    int type;  // Etype item
    const char* typed;
    const char* shown;
  } cases[] = {
      {"EAddress", 3, "1a-(h)g", "1a-(h)g"},
      {"EAddress", 3, "12 34", "12 34"},
      {"EValue", 3, "1.5 shl x,", "1.5 shl x,"},
      {"EValue", 7, "-2.5e", "-2.5e"},
      {"EValue", 9, "any text.", "any text."},  // a text takes everything
      {"EOffset", 3, "-10h+1.5", "-10h+1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " " + c.typed);
    Form8->Etype->setCurrentIndex(c.type);
    auto* box = Form8->findChild<QLineEdit*>(c.box);
    ASSERT_TRUE(box);
    box->clear();
    QTest::keyClicks(box, c.typed);
    EXPECT_EQ(box->text().toStdString(), c.shown);
  }
  QTest::mouseClick(Form8->Cancel, Qt::LeftButton);
}

TEST_F(AddressDialogForm, PointerRowsAndThePinnedDialogFollowingTheGrid) {
  // A two-level chain: 0x1100 -> 0x1200 (+8) -> 0x1300 (+4) holds 99.
  Put32(kData + 0x100, kData + 0x200);
  Put32(kData + 0x208, kData + 0x300);
  Put32(kData + 0x304, 99);
  Add(kData + 0x100, "Chain");
  Add(kData + 0x20, "Plain");
  RebuildTableRows();
  Open(1);
  // Row 1 becomes a pointer, row 2 too (the next-row menu of row 2).
  Form8->FirstPopupPointer->trigger();
  NextMenuRow = 2;
  Form8->NextPopupPointer->trigger();
  EXPECT_TRUE(Form8->EAddress[2]->isVisible()) << "the final address row after two levels";
  EXPECT_TRUE(Form8->EOffset[1]->isVisible());
  Form8->EOffset[0]->setText("8");
  Form8->EOffset[1]->setText("4");
  Form8->Preview();
  EXPECT_EQ(Form8->EValue->text(), "99");
  EXPECT_EQ(Form8->EAddress[2]->text(), "000000001304");

  // Pinned: a click on another row applies this one first, then follows.
  QTest::mouseClick(Form8->smode2, Qt::LeftButton);
  EXPECT_TRUE(AddressDialogFixed);
  EXPECT_TRUE(Form8->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(Form8->smode1->isVisible());
  Grid2SelectCell(1, 2, TGridShift{});
  testsupport::DeliverPosted();
  EXPECT_TRUE(ElemList[0]->item.IsPointer);
  EXPECT_EQ(ElemList[0]->item.PointerLevel, 2);
  EXPECT_EQ(Form8->EDesc->text(), "Plain");
  EXPECT_EQ(Form8->windowTitle().toStdString(), LanText(118)) << "the pinned dialog keeps its caption";
  QTest::mouseClick(Form8->Ok, Qt::LeftButton);
  EXPECT_FALSE(AddressDialogFixed);
  EXPECT_FALSE(Form8->isVisible());
}

TEST_F(AddressDialogForm, EscOnThePinnedDialogUnpinsIt) {
  OpenPinnedOnGoldOfTwo();
  ASSERT_TRUE(AddressDialogFixed);
  ASSERT_TRUE(TableViewPort().AddressDialogFixed());
  Form8->EDesc->setText("typed, then abandoned");
  QTest::keyClick(Form8, Qt::Key_Escape);
  EXPECT_TRUE(testsupport::WaitFor([] { return !Form8->isVisible(); })) << "Escape left the dialog open";
  EXPECT_FALSE(Form8->isVisible());
  EXPECT_FALSE(AddressDialogFixed);
  EXPECT_FALSE(TableViewPort().AddressDialogFixed());
  // Another row of the grid neither applies the abandoned edit nor reopens the dialog.
  Grid2SelectCell(1, 2, TGridShift{});
  testsupport::DeliverPosted();
  EXPECT_FALSE(Form8->isVisible());
  EXPECT_EQ(ElemList[0]->item.Desc[0], "Gold");
}

TEST_F(AddressDialogForm, AHiddenPinnedDialogFollowsNoRow) {
  OpenPinnedOnGoldOfTwo();
  ASSERT_TRUE(TableViewPort().AddressDialogFixed());
  Form8->hide();  // e.g. hidden by the window system, the pin left as it was
  EXPECT_FALSE(TableViewPort().AddressDialogFixed());
  Grid2SelectCell(1, 2, TGridShift{});
  testsupport::DeliverPosted();
  EXPECT_FALSE(Form8->isVisible());
}

TEST_F(AddressDialogForm, APinnedDialogWithABadBoxKeepsItsEditsWhenAnotherRowIsClicked) {
  OpenPinnedOnGoldOfTwo();
  ASSERT_TRUE(AddressDialogFixed);
  Form8->EDesc->setText("Silver");
  Form8->EAddress[0]->setText("10G0");
  EXPECT_FALSE(Grid2SelectCell(1, 2, TGridShift{}));
  testsupport::DeliverPosted();
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].rfind("Address: \"10G0\"", 0), 0u) << shell.messages[0];
  EXPECT_EQ(TableRows.Row, 1);
  EXPECT_EQ(Form8->EDesc->text(), "Silver") << "the dialog keeps the edits to mend";
  EXPECT_EQ(Form8->EAddress[0]->text(), "10G0");
  EXPECT_EQ(ElemList[0]->item.Desc[0], "Gold");
  // Mended, the next click applies them and follows.
  Form8->EAddress[0]->setText("1030");
  EXPECT_TRUE(Grid2SelectCell(1, 2, TGridShift{}));
  testsupport::DeliverPosted();
  EXPECT_EQ(ElemList[0]->item.Desc[0], "Silver");
  EXPECT_EQ(ElemList[0]->item.Addr, kData + 0x30);
  EXPECT_EQ(Form8->EDesc->text(), "Lives");
  QTest::mouseClick(Form8->Cancel, Qt::LeftButton);
}

}  // namespace

namespace {

// A pinned dialog closes when the table under it changes (a load, a clear, a
// delete): its OK would otherwise go to entries it never showed.
TEST_F(AddressDialogForm, APinnedDialogClosesWhenTheTableUnderItChanges) {
  Add(kData + 0x30, "From the file");
  const std::string file = (folder.path() / "other.kvq").string();
  ASSERT_TRUE(SaveTableAs(file));
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"load", [&] { LoadTableFile(file, false, false); }},
      {"clear", [&] {
         Headless().answer = true;  // yes to removing the unsaved entries
         form->LClear->click();
         Headless().answer = false;
       }},
      {"delete", [] { DeleteCommand(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElemList.clear();
    TableRows = TTableRows{};
    OpenPinnedOnGoldOfTwo();
    ASSERT_TRUE(TableViewPort().AddressDialogFixed());
    Form8->EDesc->setText("typed for Gold");
    c.change();
    testsupport::DeliverPosted();
    EXPECT_FALSE(Form8->isVisible());
    EXPECT_FALSE(AddressDialogFixed);
    for (const auto& node : ElemList) EXPECT_NE(node->item.Desc[0], "typed for Gold");
  }
}

// A load that refuses its file leaves the table as it was, and with it the
// pinned dialog and the edits typed into it.
TEST_F(AddressDialogForm, APinnedDialogStaysWhenALoadRefusesItsFile) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a .gh file of 19 bytes", "short.gh", std::string("xxxxxon") + std::string(12, '\x01')},
      {"no table", "text.kvq", "hello, world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (folder.path() / c.file).string();
    std::ofstream(file, std::ios::binary) << c.bytes;
    ElemList.clear();
    TableRows = TTableRows{};
    OpenPinnedOnGoldOfTwo();
    ASSERT_TRUE(TableViewPort().AddressDialogFixed());
    Form8->EDesc->setText("typed for Gold");
    LoadTableFile(file, false, false);
    testsupport::DeliverPosted();
    EXPECT_TRUE(Form8->isVisible());
    EXPECT_TRUE(AddressDialogFixed);
    EXPECT_EQ(Form8->EDesc->text(), "typed for Gold");
    EXPECT_EQ(ElemCount(), 2u);
    QTest::mouseClick(Form8->Cancel, Qt::LeftButton);
  }
}

// The Hotkeys page: a click on a key panel opens the capture window; the
// captured key shows on the panel and OK writes it into the entry; a
// cancelled capture keeps the key.
TEST_F(AddressDialogForm, KeyPanelsCaptureKeysThatOkWritesBack) {
  Add(kData + 0x10, "Gold");
  ElemList[0]->item.SetValueKey1 = THotKey{1, 'G'};
  RebuildTableRows();
  Open(1);
  ASSERT_TRUE(Form8->isVisible());
  ASSERT_NE(Form9, nullptr) << "the capture window is made at start-up";
  Form8->PageControl1->setCurrentWidget(Form8->HotkeysPage);
  EXPECT_EQ(Form8->KeyPanels[2]->text(), "Alt-G");
  auto capture = [](QLabel* panel, const std::function<void(TForm9&)>& user) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      shown = Form9->isVisible();
      user(*Form9);
    });
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ActiveFormId, 8);
  };
  capture(Form8->KeyPanels[0], [](TForm9& f) {
    QTest::keyClick(f.BitBtn1, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    f.BitBtn1->click();
  });
  EXPECT_EQ(Form8->KeyPanels[0]->text(), "Ctrl-Shift-F5");
  capture(Form8->KeyPanels[2], [](TForm9& f) {
    QTest::keyClick(f.BitBtn1, Qt::Key_Tab);
    f.BitBtn2->click();
  });
  EXPECT_EQ(Form8->KeyPanels[2]->text(), "Alt-G");
  QTest::mouseClick(Form8->Ok, Qt::LeftButton);
  const TElem& e = ElemList[0]->item;
  EXPECT_EQ(e.FreezeKey.button, 116);
  EXPECT_EQ(e.FreezeKey.lParam, 6);
  EXPECT_EQ(e.SetValueKey1.button, 'G');
  EXPECT_EQ(e.SetValueKey1.lParam, 1);
}

TEST_F(AddressDialogForm, TheGroupBoxDropsDownTheGroupsAndKeepsTheTypedText) {
  Groups.AddGroup("Weapons", true);
  Groups.AddGroup("Armor", true);
  Add(kData + 0x10, "Gold");
  RebuildTableRows();
  Open(1);
  ASSERT_TRUE(Form8->isVisible());
  Form8->EGroup->setEditText("Arm");
  Form8->EGroup->showPopup();
  QApplication::processEvents();
  EXPECT_TRUE(Form8->EGroup->view()->isVisible()) << "the list opens";
  ASSERT_EQ(Form8->EGroup->count(), 2);
  EXPECT_EQ(Form8->EGroup->itemText(0), "Armor");
  EXPECT_EQ(Form8->EGroup->itemText(1), "Weapons");
  EXPECT_EQ(Form8->EGroup->currentText(), "Arm");
  Form8->EGroup->hidePopup();
  // A group made meanwhile is in the list the next time.
  Groups.AddGroup("Potions", true);
  Form8->EGroup->showPopup();
  QApplication::processEvents();
  EXPECT_EQ(Form8->EGroup->count(), 3);
  Form8->EGroup->hidePopup();
}

}  // namespace
