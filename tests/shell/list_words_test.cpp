// The words of the English plugin on every list: each item's text names what
// the code does with that item (the types it searches, the addresses it
// keeps, the comparison it makes, ...). A list whose form is not built yet is
// read through the text table, as its form will show it.
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>

#include <cfenv>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ports.h"
#include "core/fpu.h"
#include "core/process_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/testing.h"
#include "core/value_format.h"
#include "core/value_types.h"
#include "scan/block_scan.h"
#include "shell/main_window.h"
#include "shell/plugin_texts.h"
#include "table/freeze.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "table/table_info_dialog_logic.h"
#include "tests/shell/program_folder_env.h"
#include "tests/shell/shown_main_window.h"
#include "tests/support/port_check.h"
#include "tests/support/scoped_ports.h"
#include "views/forms/search_dialog.h"
#include "views/search_dialog_logic.h"
#include "views/search_dispatch.h"

namespace {

// What a reader finds in an item: words, compared without case; "Revers*"
// takes any word that begins so.
struct Words {
  std::vector<const char*> must;
  std::vector<const char*> mustNot;
};

std::set<std::string> wordsOf(const QString& text) {
  std::set<std::string> out;
  for (const QString& w : text.toLower().split(QRegularExpression("[^a-z0-9<>=~+-]+"), Qt::SkipEmptyParts))
    out.insert(w.toStdString());
  return out;
}

bool hasWord(const std::set<std::string>& words, std::string want) {
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!want.empty() && want.back() == '*') {
    want.pop_back();
    for (const std::string& w : words)
      if (w.compare(0, want.size(), want) == 0) return true;
    return false;
  }
  return words.count(want) > 0;
}

void expectWords(const QString& text, const Words& w, const std::string& where) {
  const std::set<std::string> words = wordsOf(text);
  EXPECT_FALSE(text.trimmed().isEmpty()) << where << " has no text";
  for (const char* m : w.must) EXPECT_TRUE(hasWord(words, m)) << where << " \"" << text.toStdString() << "\" lacks " << m;
  for (const char* m : w.mustNot)
    EXPECT_FALSE(hasWord(words, m)) << where << " \"" << text.toStdString() << "\" says " << m;
}

class ListWords : public ::testing::Test {
 protected:
  // The target, table and search the test sets go back after it.
  testsupport::ProgramStateBack stateBack;
  // Goes last: the ports the program's wiring and windows installed go back.
  testsupport::PortsPutBack ports;
  void SetUp() override {
    ResetHeadlessUi();
    Settings.HideTheText = 0;
    form = ShownMainWindow();
    ASSERT_TRUE(form);
    ASSERT_TRUE(LoadPluginIntoForms());
  }
  void TearDown() override {
    if (form) form->close();
    InstallShellSide(nullptr);
    SetDefaultOptions();
    ResetHeadlessUi();
  }

  // The text item `index` of a list shows: the control's own when its form
  // is built, else the plugin text that the table puts there (items added
  // in table order for the lists filled by adding).
  static QString itemText(const char* formName, const char* control, int index) {
    if (QWidget* f = FindForm(formName)) {
      auto* box = qobject_cast<QComboBox*>(FindControl(f, control));
      if (!box) return "<no list " + QString::fromLatin1(control) + ">";
      return index < box->count() ? box->itemText(index) : QString();
    }
    int added = 0;
    for (const TPluginTextTarget& t : PluginTextTable()) {
      if (std::strcmp(t.form, formName) != 0 || std::strcmp(t.control, control) != 0) continue;
      if (t.role == TextRole::kItem && t.index == index) return TargetText(t);
      if (t.role == TextRole::kAddedItem && added++ == index) return TargetText(t);
    }
    return {};
  }
  static std::string where(const char* formName, const char* control, int index) {
    return std::string(formName) + "." + control + " item " + std::to_string(index);
  }

  // The program folder with the shipped plugin, for as long as the window.
  ProgramFolderEnv folder{"words"};
  ShownWindow form;
};

// The type set lists of the search dialog and of the type selector: the ids
// each item searches, and the words that must say so.
TEST_F(ListWords, TypeSetItemsNameTheTypesTheySearch) {
  struct Row {
    int item;
    std::set<int> ids;  // empty: the custom set
    Words words;
  };
  const Row rows[] = {
      {0, {}, {{"Custom"}, {"All"}}},
      {1, {1, 2, 4}, {{"Integer", "1", "2", "4"}, {"Float", "3", "8"}}},
      {2, {6, 8}, {{"Float", "4", "8"}, {"Integer", "Integers", "6", "10"}}},
      {3, {1, 2, 4, 6, 8}, {{"Integer", "Float", "1", "2", "4", "8"}, {"3", "6", "10"}}},
      {4, {8}, {{"Float", "8"}, {"Integer", "4", "Floats"}}},
      {5, {1, 2, 3, 4, 5}, {{"Integer", "1", "2", "3", "4", "8"}, {"Float", "Floats"}}},
      {6, {6, 7, 8, 9}, {{"Float", "4", "6", "8", "10"}, {"Integer"}}},
      {7, {10}, {{"Text"}, {"String"}}},
      {8, {11, 12}, {{"Null-terminated", "Pascal"}, {"Byte", "Block"}}},
      {9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {{"All"}, {"Auto"}}},
  };
  for (const Row& r : rows) {
    // The search itself.
    for (int i = 0; i < 12; ++i) Settings.TypeSetCustom[i] = i == 2;  // the custom set: id 3 alone
    Settings.TypeSet = static_cast<std::uint8_t>(r.item);
    SetSearchTypeFlags(0, true);
    const std::set<int> want = r.ids.empty() ? std::set<int>{3} : r.ids;
    std::set<int> got;
    for (int id = 1; id <= 12; ++id)
      if (SearchTypes[id]) got.insert(id);
    EXPECT_EQ(got, want) << "type set " << r.item;
    // The type selector's preset of the same item ticks the same boxes.
    if (!r.ids.empty()) {
      const TypeBoxes boxes = ApplyTypePreset(r.item, TypeBoxes{});
      std::set<int> ticked;
      for (int id = 1; id <= 12; ++id)
        if (boxes[id - 1]) ticked.insert(id);
      EXPECT_EQ(ticked, r.ids) << "preset " << r.item;
    }
    for (const char* f : {"TForm3", "TForm4"})
      expectWords(itemText(f, "SelType", r.item), r.words, where(f, "SelType", r.item));
  }
}

// The search kinds: the kind each item starts and what its value row asks.
TEST_F(ListWords, SearchKindItemsNameTheSearch) {
  struct Row {
    int item;
    bool range, count, compare, pointer;  // the value row: two bounds, a count, the comparison list, an address
    Words words;
  };
  const Row rows[] = {
      {0, false, false, false, false, {{"Exact", "value"}, {"Unknown", "Pointer"}}},
      {1, false, true, false, false, {{"Several"}, {"Unknown"}}},
      {2, true, false, false, false, {{"Range"}, {"Unknown"}}},
      {3, false, false, false, false, {{"HEX", "sequence"}, {"Unknown"}}},
      {4, false, false, true, false, {{"Unknown"}, {"byte"}}},
      {5, false, false, true, false, {{"Unknown", "byte"}, {}}},
      {6, false, false, true, false, {{"Save", "dump"}, {"Compare"}}},
      {9, false, false, false, true, {{"Pointer"}, {"block"}}},
      {10, false, false, false, true, {{"Pointer", "block"}, {}}},
      {11, false, false, false, true, {{"Pointer"}, {"block"}}},
  };
  ASSERT_TRUE(Form3);
  for (const Row& r : rows) {
    Form3->SelMode->setCurrentIndex(r.item);
    EXPECT_EQ(Form3->SelectedKind(), r.item);
    const KindLayout l = LayoutForKind(r.item);
    EXPECT_EQ(l.Range, r.range) << r.item;
    EXPECT_EQ(l.SpinEdit1, r.count) << r.item;
    EXPECT_EQ(l.SelChanged, r.compare) << r.item;
    EXPECT_EQ(l.EditPointer, r.pointer) << r.item;
    expectWords(itemText("TForm3", "SelMode", r.item), r.words, where("TForm3", "SelMode", r.item));
  }
}

// Address type: which addresses a search keeps.
TEST_F(ListWords, AddressTypeItemsNameTheAddressesKept) {
  struct Row {
    int item;
    std::uint64_t modulus;
    std::uint64_t remainder;
    Words words;
  };
  const Row rows[] = {
      {0, 1, 0, {{"All"}, {"Absolute", "Auto"}}},
      {1, 2, 0, {{"Even"}, {"In", "Module"}}},
      {2, 2, 1, {{"Odd"}, {"Module"}}},
      {3, 4, 0, {{"Multiple", "4"}, {"Block"}}},
      {4, 8, 0, {{"Multiple", "8"}, {"Emulator"}}},
      {5, 16, 0, {{"Multiple", "16"}, {"Pointer"}}},
  };
  for (const Row& r : rows) {
    for (std::uint64_t a = 0x1000; a < 0x1040; ++a)
      EXPECT_EQ(AlignmentAdvance(a, static_cast<std::uint8_t>(r.item)) == 0, a % r.modulus == r.remainder)
          << "address type " << r.item << " at " << a;
    for (auto [f, c] : {std::pair{"TForm3", "AddressType"}, std::pair{"TForm3", "AddressTypePointer"},
                        std::pair{"TForm2", "AddressType"}})
      expectWords(itemText(f, c, r.item), r.words, where(f, c, r.item));
  }
}

// Address range: the rows the dialog opens for the item.
TEST_F(ListWords, AddressRangeItemsNameTheRange) {
  struct Row {
    int item;
    int range;
    bool custom, emulator;
    Words words;
  };
  const Row rows[] = {
      {0, kRangeWhole, false, false, {{"All"}, {"Custom", "Auto"}}},
      {1, kRangeCustom, true, false, {{"Custom"}, {"All"}}},
      {2, kRangeEmulator, false, true, {{"Emulator"}, {}}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.item, r.range);
    const AddressRows shown = AddressRowsFor(0, true, r.item, false);
    EXPECT_EQ(shown.Custom, r.custom) << r.item;
    EXPECT_EQ(shown.Emulator, r.emulator) << r.item;
    expectWords(itemText("TForm3", "AddressRange", r.item), r.words, where("TForm3", "AddressRange", r.item));
  }
}

// The comparisons of a further unknown-value pass.
TEST_F(ListWords, ComparisonItemsNameTheComparison) {
  struct Row {
    int position;
    const char* sign;
    const char* op;
    bool operand;
    Words words;
  };
  const Row rows[] = {
      {0, "<>", "+", false, {{"Changed"}, {"Unchanged"}}},
      {1, "=", "+", false, {{"Unchanged"}, {"Changed"}}},
      {2, ">", "+", false, {{"Increased"}, {"by"}}},
      {3, "<", "+", false, {{"Decreased"}, {"by"}}},
      {4, "=", "+", true, {{"Increased", "by"}, {}}},
      {5, "=", "-", true, {{"Decreased", "by"}, {}}},
      {6, "=", "~", true, {{"Approximately"}, {}}},
  };
  const std::vector<int> texts = CompareEntryTexts(4, false);
  ASSERT_EQ(texts.size(), std::size(rows));
  for (const Row& r : rows) {
    std::string sign, op, x;
    ASSERT_TRUE(UnknownComparison(static_cast<std::uint8_t>(r.position), "7", sign, op, x));
    EXPECT_EQ(sign, r.sign) << r.position;
    EXPECT_EQ(op, r.op) << r.position;
    EXPECT_EQ(!x.empty(), r.operand) << r.position;
    expectWords(QString::fromStdString(LanText(texts[static_cast<std::size_t>(r.position)])), r.words,
                "comparison " + std::to_string(r.position));
  }
}

// Byte order: which of the plain and reversed types a search takes.
TEST_F(ListWords, ByteOrderItemsNameTheOrder) {
  struct Row {
    int item;
    bool plain, reversed;
    Words words;
  };
  const Row rows[] = {
      {0, true, true, {{"All"}, {"Auto", "Normal"}}},
      {1, true, false, {{"Normal"}, {"Revers*"}}},
      {2, false, true, {{"Revers*"}, {"Normal"}}},
  };
  for (const Row& r : rows) {
    Settings.BytesOrder = static_cast<std::uint8_t>(BytesOrderSettingFromItem(r.item));
    Settings.AddressRange = 0;
    Settings.TypeSet = 1;
    SetSearchTypeFlags(0, true);
    SetReversedTypeFlags(0);
    EXPECT_EQ(SearchTypes[4], r.plain) << r.item;
    EXPECT_EQ(SearchTypes[15], r.reversed) << r.item;
    for (const char* f : {"TForm4", "TForm2"})
      expectWords(itemText(f, "BytesOrder", r.item), r.words, where(f, "BytesOrder", r.item));
  }
}

// Freeze kinds of the address dialog: which new values a frozen entry takes.
TEST_F(ListWords, FreezeItemsNameWhatTheFreezeAllows) {
  struct Row {
    int item;
    bool takesHigher, takesLower;
    Words words;
  };
  const Row rows[] = {
      {0, false, false, {{"Keep"}, {"least", "most", "range"}}},
      {1, true, false, {{"least"}, {"most"}}},
      {2, false, true, {{"most"}, {"least"}}},
      {3, true, true, {{"range"}, {"least", "most"}}},
  };
  for (const Row& r : rows) {
    TElem e;
    e.IDLocalType = 4;
    e.FreezeType = static_cast<std::uint8_t>(r.item);
    const std::int32_t lo = 0, hi = 100, frozen = 50, higher = 60, lower = 40;
    std::memcpy(e.Min.data(), &lo, 4);
    std::memcpy(e.Max.data(), &hi, 4);
    EXPECT_EQ(FreezeAdopts(e, reinterpret_cast<const std::uint8_t*>(&higher),
                           reinterpret_cast<const std::uint8_t*>(&frozen)),
              r.takesHigher)
        << r.item;
    EXPECT_EQ(FreezeAdopts(e, reinterpret_cast<const std::uint8_t*>(&lower),
                           reinterpret_cast<const std::uint8_t*>(&frozen)),
              r.takesLower)
        << r.item;
    expectWords(itemText("TForm8", "FreezeType", r.item), r.words, where("TForm8", "FreezeType", r.item));
  }
}

// The target kind of a table: process or file, 32 or 64 bit.
TEST_F(ListWords, TableTargetItemsNameKindAndWidth) {
  struct Row {
    int item;
    Words words;
  };
  const Row rows[] = {
      {0, {{"Process"}, {"64", "Files"}}},
      {1, {{"Process", "64"}, {"Files"}}},
      {2, {{"Files"}, {"64", "Process"}}},
      {3, {{"Files", "64"}, {"Process"}}},
  };
  for (const Row& r : rows) {
    TTableInfo.TargetObject = static_cast<std::uint8_t>(r.item / 2);
    TTableInfo.is64bit = r.item % 2 == 1;
    TTableInfoDialogData d;
    TTableInfoDialogHost host;
    FillTableInfoDialog(d, host);
    EXPECT_EQ(d.TargetObjectItem, r.item);
    expectWords(itemText("TForm11", "TargetObject", r.item), r.words, where("TForm11", "TargetObject", r.item));
  }
}

// Options: integers shown signed or unsigned, the rounding of scaled
// floats, the processes listed.
TEST_F(ListWords, OptionItemsNameTheirSetting) {
  // Integer view: the text of the byte 0xFF.
  const struct {
    int item;
    const char* shown;
    Words words;
  } views[] = {{0, "255", {{"Unsigned"}, {"Signed"}}}, {1, "-1", {{"Signed"}, {"Unsigned"}}}};
  for (const auto& v : views) {
    Settings.IntegerView = static_cast<std::uint8_t>(v.item);
    const std::uint8_t byte = 0xFF;
    std::string text;
    std::uint64_t size = 1;
    double value = 0;
    FormatValue(text, &byte, 0, 1, size, false, false, value, 1);
    EXPECT_EQ(text, v.shown) << v.item;
    expectWords(itemText("TForm2", "IntegerView", v.item), v.words, where("TForm2", "IntegerView", v.item));
  }

  const struct {
    int item;
    int direction;
    Words words;
  } roundings[] = {
      {0, FE_TONEAREST, {{"Round", "nearest"}, {"Exact"}}},
      {1, FE_DOWNWARD, {{"Round", "down"}, {"up"}}},
      {2, FE_UPWARD, {{"Round", "up"}, {"down", "Extreme"}}},
      {3, FE_TOWARDZERO, {{"Round", "zero"}, {"up", "down"}}},
  };
  for (const auto& r : roundings) {
    EXPECT_EQ(RoundingDirection(static_cast<unsigned>(r.item)), r.direction) << r.item;
    expectWords(itemText("TForm2", "RoundingType", r.item), r.words, where("TForm2", "RoundingType", r.item));
  }

  // Processes: one without windows, one with a hidden window, one with a
  // shown window.
  struct WindowShell : ShellSide {
    bool ListWindows(std::vector<TopWindow>& out) override {
      out = {{0x10, 21, false, false, "H"}, {0x11, 22, true, false, "S"}};
      return true;
    }
  } shell;
  testsupport::ScopedShellSide shellGuard(&shell);
  auto proc = [](std::uint32_t pid, const char* path) {
    plat::ProcessInfo p;
    p.pid = pid;
    p.parentPid = 1;
    p.name = path;
    p.exePath = path;
    return p;
  };
  testing_hooks::InstallProcessLister(
      [&] { return std::vector<plat::ProcessInfo>{proc(20, "/bin/none"), proc(21, "/bin/hidden"), proc(22, "/bin/shown")}; });
  const struct {
    int item;
    int rows;
    Words words;
  } filters[] = {
      {0, 3, {{"All"}, {"window", "windows"}}},
      {1, 1, {{"visible"}, {"All", "hidden"}}},
      {2, 2, {{"window*", "hidden"}, {"All", "Only"}}},
  };
  for (const auto& f : filters) {
    Settings.ShowProcesses = static_cast<std::uint8_t>(f.item);
    RefreshProcessList();
    EXPECT_EQ(ProcessBox().Count(), f.rows) << f.item;
    expectWords(itemText("TForm2", "EShowProcesses", f.item), f.words, where("TForm2", "EShowProcesses", f.item));
  }
  testing_hooks::InstallProcessLister(nullptr);
  FreeProcessList();
}

}  // namespace
