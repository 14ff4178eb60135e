// What a box does with the text typed into it, box by box over one table of
// texts and view options: what the box shows, that a commit of the text it
// showed, untouched, writes nothing (typed by the user, it is written), the
// value a text writes or stores, or a refusal that
// names the box and the text and leaves the target and the entry as they
// were.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>

#include "../table/value_fixture.h"
#include "core/build_width.h"
#include "core/options_logic.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "scan/search_state.h"
#include "table/address_dialog_logic.h"
#include "table/hotkeys.h"
#include "table/signature_grid.h"
#include "table/table_commands.h"
#include "views/memory_editor_logic.h"
#include "views/search_dispatch.h"

namespace {

enum class Box {
  TableCell,        // the table's value cell, edited in place
  AddressCell,      // the table's address cell, edited in place
  SetValueDialog,   // Set value for the marked entries
  HotKeyValue,      // the address dialog's value of the first set-value key, then the key
  HotKeyAmount,     // the address dialog's amount of the first add-value key, then the key
  AddressBox,       // the address dialog's address
  OffsetBox,        // the address dialog's offset of a one-level chain
  SignatureHex,     // the signature editor's HEX sequence
  SignatureOffset,  // the signature editor's offset
  LargestOffset,    // the pointer search's largest offset
  SetValueStep,     // Set value's step: value 1 into two entries, the second's value
  EditorValue,      // the memory editor's Value box over one selected cell
  FileEditorValue,  // the same box in files mode, the cell the file's first bytes
  SearchValue,      // the search dialog's value of an exact search (stores it: 0)
  ChangeAmount,     // the amount of "Decreased by" on a further unknown-value pass (0)
  FreezeTime,       // the options' freeze interval (the number the box holds)
  PlusButton,       // the address dialog's offset box added to the address by "+" (the amount added)
  SeveralShift,     // the offset box of the dialog for the marked entries (the shift)
  FreezeMinimum,    // the address dialog's lower freeze limit (the limit kept)
  EditorCell,       // a memory editor grid cell edited in place
  EditorSum,        // the memory editor's sum box (the amount added to the address)
  AddressValue,     // the address dialog's value box, filled from the entry's value cell
};

// The words a refusal of each box starts with.
const char* boxName(Box b) {
  switch (b) {
    case Box::TableCell: return "Value cell";
    case Box::AddressCell: return "Address cell";
    case Box::SetValueDialog: return "Value";
    case Box::HotKeyValue: return "Set value 1";
    case Box::HotKeyAmount: return "Add to value 1";
    case Box::AddressBox: return "Address";
    case Box::OffsetBox: return "Offset 1";
    case Box::SignatureHex: return "HEX sequence";
    case Box::SignatureOffset: return "Offset";
    case Box::LargestOffset: return "Maximum offset";  // its label's words
    case Box::SetValueStep: return "Step";
    case Box::EditorValue: return "Value";
    case Box::FileEditorValue: return "Value";
    case Box::SearchValue: return "Value";
    case Box::ChangeAmount: return "Amount";
    case Box::FreezeTime: return "Freeze time";
    case Box::PlusButton: return "Offset";
    case Box::SeveralShift: return "Offset";
    case Box::FreezeMinimum: return "Minimum";
    case Box::EditorCell: return "Cell";
    case Box::EditorSum: return "Sum";
    case Box::AddressValue: return "Value";
  }
  return "";
}

// The boxes that hand their refusal to their window, which shows it.
bool refusalReturned(Box b) {
  return b == Box::SetValueDialog || b == Box::SignatureHex || b == Box::SignatureOffset || b == Box::SetValueStep ||
         b == Box::EditorValue || b == Box::FileEditorValue || b == Box::FreezeTime;
}

constexpr std::uint64_t kEntryAt = kData + 0x10;
constexpr std::uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
// The text the box showed, committed as it was.
const std::string kShown = "\x01shown";
// The text the box showed, typed over it by the user (the widget says the
// box was edited), then committed.
const std::string kShownTyped = "\x01typed";

struct View {
  bool hexView = false, hexEdit = false;
};
constexpr View kPlain{}, kHexView{true, false}, kHexEdit{false, true};

class RecordingShell : public TimerShell {
 public:
  std::vector<std::string> messages;
  void ShowMessage(const std::string& /*caption*/, const std::string& text, bool /*modal*/) override {
    messages.push_back(text);
  }
};

class TypedBoxes : public ValueTest {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    Settings.PriorityClass = 0x20;  // normal priority: tests share the machine
    ValueTest::SetUp();
    InstallShellSide(&boxShell);
    ResetAddressDialogState();
    // The boxes' English names, whatever texts a test before this one in
    // the program left loaded.
    savedTexts = std::exchange(LanTexts, {});
  }
  void TearDown() override {
    LanTexts = std::move(savedTexts);
    ResetAddressDialogState();
    ValueTest::TearDown();
  }
  std::vector<std::string> savedTexts;

  // An entry of the type at `at` holding the held bytes (a text entry is as
  // long as they are), marked.
  TElem& addEntry(std::uint8_t type, std::uint64_t at = kEntryAt) {
    const std::uint64_t size = TypeSize[type] ? TypeSize[type] : held.size();
    AddElem(false, at, "", "", type, false, 1, size, false, false, "", "", nullptr, false, 0, false, 0, false, "");
    Put(at, held);
    RebuildTableRows();
    TableRows.Row = 1;
    if (ElemCount() == 1) UnselectAllRows();
    MarkRow(static_cast<int>(ElemCount()));
    return ElemList.back()->item;
  }
  std::uint64_t valueAt(std::uint8_t type, std::uint64_t at = kEntryAt) {
    const Bytes b = Get(at, std::min<std::size_t>(TypeSize[type] ? TypeSize[type] : held.size(), 8));
    std::uint64_t v = 0;
    for (std::size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
    return v;
  }

  // A memory editor of two rows of 16 cells over the entry's place holding
  // the held bytes, its cells and current cell of the type, the first cell
  // selected; the window's own hexadecimal boxes cleared, so that the user's
  // option decides.
  void editorOverEntry(TMemoryEditor& ed, std::uint8_t type) {
    ed.SetColumns(16);
    ed.SetLines(2);
    ed.StartInEditor = kEntryAt;
    ed.TypeEditor = ed.CurTypeEditor = type;
    ed.HexView = ed.HexEdit = false;
    ed.Selection = {1, 1, 1, 1};
    Put(kEntryAt, held);
  }

  // Types the text into the box and confirms it; the value written or
  // stored, or nothing when the box refused (the refusal in `refusal`).
  std::optional<std::uint64_t> enter(Box box, std::uint8_t type, const std::string& text, std::string& refusal) {
    boxShell.messages.clear();
    refusal.clear();
    std::optional<std::uint64_t> got;
    auto refusedBy = [&](bool refused) {
      if (!refused) return false;
      if (refusal.empty() && !boxShell.messages.empty()) refusal = boxShell.messages.back();
      return true;
    };
    switch (box) {
      case Box::TableCell: {
        TElem& entry = addEntry(type);
        const std::string cell = ReadElemValue(entry, 0, false);
        SetTableCell(3, 1, cell);
        shown = Grid2GetEditText(3, 1, cell);
        if (text == kShownTyped) GridCellEdited = true;
        SetTableCell(3, 1, text == kShown || text == kShownTyped ? shown : text);
        Grid2KeyDown(kKeyReturn, {});
        if (refusedBy(!boxShell.messages.empty())) {
          EXPECT_EQ(TableCell(3, 1), cell) << "the cell shows what it showed before";
          break;
        }
        got = valueAt(type);
        TElem& e = ElemList.back()->item;
        EXPECT_EQ(TableCell(3, 1), ReadElemValue(e, 0, false)) << "the cell shows the value written";
        break;
      }
      case Box::AddressCell: {
        TElem& e = addEntry(type);
        Grid2GetEditText(2, 1, "old");
        SetTableCell(2, 1, text);
        Grid2KeyDown(kKeyReturn, {});
        if (refusedBy(!boxShell.messages.empty())) {
          EXPECT_EQ(TableCell(2, 1), "old");
          EXPECT_EQ(e.Addr, kEntryAt);
          break;
        }
        got = e.Addr;
        break;
      }
      case Box::SetValueDialog:
        addEntry(type);
        refusal = SetSelectedValues(0, 0, text, "", TypedInputBase());
        if (!refusal.empty()) break;
        got = valueAt(type);
        break;
      case Box::HotKeyValue: {
        TElem& e = addEntry(type);
        EXPECT_TRUE(FillAddressDialog(1));
        AddressDialog.SetValue = text;
        if (refusedBy(!ApplyAddressDialogToEntries())) {
          EXPECT_EQ(e.ForSetValue1, "") << "nothing stored";
          break;
        }
        HotkeySetValue(e, e.ForSetValue1, 1);
        got = valueAt(type);
        break;
      }
      case Box::HotKeyAmount: {
        TElem& e = addEntry(type);
        EXPECT_TRUE(FillAddressDialog(1));
        AddressDialog.AddToValue = text;
        if (refusedBy(!ApplyAddressDialogToEntries())) {
          EXPECT_EQ(e.ForAddValue1, "") << "nothing stored";
          break;
        }
        HotkeyAddValue(e, e.ForAddValue1, 1);
        got = valueAt(type);
        break;
      }
      case Box::AddressBox: {
        TElem& e = addEntry(type);
        EXPECT_TRUE(FillAddressDialog(1));
        AddressDialog.Addresses[0] = text;
        if (refusedBy(!ApplyAddressDialogToEntries())) {
          EXPECT_EQ(e.Addr, kEntryAt);
          break;
        }
        got = e.Addr;
        break;
      }
      case Box::OffsetBox: {
        TElem& e = addEntry(type);
        e.IsPointer = true;
        e.PointerLevel = 1;
        e.Offset[0] = 4;
        EXPECT_TRUE(FillAddressDialog(1));
        AddressDialog.Offsets[0] = text;
        if (refusedBy(!ApplyAddressDialogToEntries())) {
          EXPECT_EQ(e.Offset[0], 4);
          EXPECT_EQ(+e.PointerLevel, 1);
          break;
        }
        got = static_cast<std::uint32_t>(e.Offset[0]);
        break;
      }
      case Box::SignatureHex:
      case Box::SignatureOffset: {
        TSignatureGrid grid;
        TSignatureEditorFields f;
        NewSignature(f);
        f.Name = "sig";
        f.HEXSequence = box == Box::SignatureHex ? text : "90";
        f.Offset = box == Box::SignatureOffset ? text : "";
        const SignatureOkResult r = SignatureEditorOk(grid, f);
        if (r != SignatureOkResult::kWritten) {
          refusal = SignatureRefusalText(r, f);
          EXPECT_EQ(grid.DataRows(), 0) << "nothing written";
          break;
        }
        GridToSignatures(grid, false);
        const tSignature& s = TTableInfo.SignatureList.back();
        if (box == Box::SignatureHex) {
          std::vector<std::uint8_t> bytes, mask;
          EXPECT_TRUE(SignaturePattern(s.HEXSequence, bytes, mask));
          got = bytes.front();
        } else {
          got = s.IsMinusOffset ? 0 - s.Offset : s.Offset;
        }
        break;
      }
      case Box::SetValueStep: {
        addEntry(type);
        addEntry(type, kEntryAt + 8);
        refusal = SetSelectedValues(0, 0, "1", text, TypedInputBase());
        if (!refusal.empty()) {
          EXPECT_EQ(valueAt(type, kEntryAt + 8), valueAt(type)) << "nothing written";
          break;
        }
        got = valueAt(type, kEntryAt + 8);
        break;
      }
      case Box::EditorValue: {
        TMemoryEditor ed;
        editorOverEntry(ed, type);
        // kShown: Enter on the box as it shows the cell.
        const bool asShown = text == kShown || text == kShownTyped;
        if (asShown) shown = ed.RefreshStatus(1, 1).Value;
        if (text == kShownTyped) ed.NoteValueEdited();
        refusal = ed.SetArea(asShown ? shown : text);
        if (!refusal.empty()) break;
        got = valueAt(type);
        break;
      }
      case Box::FileEditorValue: {
        testsupport::TempDir dir("typed-boxes-file");
        const std::string path = dir.file("data.bin");
        Bytes file = held;
        file.resize(32, 0);
        auto fileBytes = [&] {
          Bytes b(file.size());
          std::ifstream in(path, std::ios::binary);
          in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
          return b;
        };
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                   static_cast<std::streamsize>(file.size()));
        InstallMemorySource(nullptr);
        const std::uint8_t filesKind = TargetFilesKind;
        Settings.TargetObject = 1;
        FileTargetPath = path;
        TargetFilesKind = 1;
        {
          TMemoryEditor ed;
          ed.SetColumns(16);
          ed.SetLines(2);
          ed.EditorFilename = path;
          ed.StartInEditor = 0;
          ed.CurTypeEditor = type;
          ed.HexEdit = false;
          ed.Selection = {1, 1, 1, 1};
          const bool asShown = text == kShown || text == kShownTyped;
          if (asShown) shown = ed.RefreshStatus(1, 1).Value;
          if (text == kShownTyped) ed.NoteValueEdited();
          refusal = ed.SetArea(asShown ? shown : text);
        }
        const Bytes after = fileBytes();
        Settings.TargetObject = 0;
        FileTargetPath.clear();
        TargetFilesKind = filesKind;
        InstallMemorySource(&mem);
        if (!refusal.empty()) {
          EXPECT_EQ(after, file) << "nothing written into the file";
          break;
        }
        std::uint64_t v = 0;
        for (std::size_t i = TypeSize[type]; i-- > 0;) v = v << 8 | after[i];
        got = v;
        break;
      }
      case Box::SearchValue:
      case Box::ChangeAmount: {
        TSearchDialogValues v;
        const bool firstPass = FirstPass;
        if (box == Box::SearchValue) {
          v.Kind = 0;
          v.Edit1 = text;
        } else {
          FirstPass = false;
          v.Kind = 4;
          v.SelChanged = 5;  // decreased by
          v.Edit2 = text;
        }
        const SearchRefusal r = StoreSearchParameters(v);
        FirstPass = firstPass;
        if (refusedBy(r != SearchRefusal::None)) {
          EXPECT_EQ(r, box == Box::SearchValue ? SearchRefusal::FocusEdit1 : SearchRefusal::FocusEdit2);
          break;
        }
        got = 0;
        break;
      }
      case Box::FreezeTime: {
        // The box's text as typed, the other boxes holding numbers they take.
        TOptionsValues v;
        const auto typed = [&](OptionsNumberBox b) { return b == OptionsNumberBox::FreezeTime ? text : "1"; };
        if (ReadOptionsNumbers(v, typed, refusal) != OptionsNumberBox::None) break;
        got = static_cast<std::uint64_t>(v.FreezeInterval);
        break;
      }
      case Box::PlusButton: {
        addEntry(type);
        EXPECT_TRUE(FillAddressDialog(1));
        AddressDialog.Offsets[0] = text;
        BtnOffsetClick();
        std::uint64_t address = 0;
        EXPECT_TRUE(ReadHexAddress(AddressDialog.Addresses[0], address));
        if (refusedBy(!boxShell.messages.empty())) break;
        got = address - kEntryAt;
        break;
      }
      case Box::SeveralShift: {
        TElem& e = addEntry(type);
        EXPECT_TRUE(FillAddressDialog(-1));
        AddressDialog.Offsets[0] = text;
        if (refusedBy(!ApplyAddressDialogToEntries())) break;
        got = e.Addr - kEntryAt;
        break;
      }
      case Box::FreezeMinimum: {
        TElem& e = addEntry(type);
        EXPECT_TRUE(FillAddressDialog(1));
        AddressDialog.FreezeType = 3;
        AddressDialog.Minimum = text;
        if (refusedBy(!ApplyAddressDialogToEntries())) break;
        std::uint64_t v = 0;
        for (std::size_t i = TypeSize[type]; i-- > 0;) v = v << 8 | e.Min[i];
        got = v;
        break;
      }
      case Box::EditorCell: {
        TMemoryEditor ed;
        editorOverEntry(ed, type);
        ed.RefreshEditor(-1, -1);
        const std::string before = ed.Cell(1, 1);
        ed.BeginEdit(1, 1);
        const bool asShown = text == kShown || text == kShownTyped;
        if (asShown) shown = ed.CellEditText(1, 1);
        if (text == kShownTyped) ed.NoteCellEdited();
        ed.CompleteEdit(asShown ? shown : text);
        // The cell takes a value silently or shows its old text again.
        if (ed.Cell(1, 1) == before) break;
        got = valueAt(type);
        break;
      }
      case Box::EditorSum: {
        TMemoryEditor ed;
        const std::string sum = ed.SetSum("00001000", text);
        std::uint64_t v = 0;
        EXPECT_TRUE(ReadHexAddress(sum, v)) << sum;
        if (v != 0x1000) got = v - 0x1000;
        break;
      }
      case Box::AddressValue: {
        TElem& e = addEntry(type);
        SetTableCell(3, 1, ReadElemValue(e, 0, false));
        EXPECT_TRUE(FillAddressDialog(1));
        shown = AddressDialog.Value;
        if (text == kShownTyped) AddressDialog.ValueEdited = true;
        else if (text != kShown) AddressDialog.Value = text;
        if (refusedBy(!ApplyAddressDialogToEntries())) {
          EXPECT_EQ(AddressDialog.Value, text) << "the box keeps what was typed";
          break;
        }
        got = valueAt(type);
        break;
      }
      case Box::LargestOffset: {
        Settings.PointerMaxOffset = 77;
        TSearchDialogValues v;
        v.Kind = 11;
        v.EditPointer = "1000h";
        v.MaxOffset = text;
        const SearchRefusal r = StoreSearchParameters(v);
        if (refusedBy(r != SearchRefusal::None)) {
          EXPECT_EQ(r, SearchRefusal::FocusMaxOffset);
          EXPECT_EQ(+Settings.PointerMaxOffset, 77);
          break;
        }
        got = Settings.PointerMaxOffset;
        break;
      }
    }
    if (!got && (box == Box::TableCell || box == Box::SetValueDialog || box == Box::HotKeyValue ||
                 box == Box::HotKeyAmount || box == Box::SetValueStep || box == Box::EditorValue ||
                 box == Box::AddressValue)) {
      Bytes was = held;
      was.resize(std::min<std::size_t>(TypeSize[type] ? TypeSize[type] : held.size(), 8));
      EXPECT_EQ(Get(kEntryAt, was.size()), was) << "a refused text writes nothing";
    }
    return got;
  }

  RecordingShell boxShell;
  Bytes held;          // what the entry or the cell holds before
  std::string shown;   // what the box showed (the value cell's editor)
};

std::uint64_t floatBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

Bytes ext80Of(long double v) {
  std::uint8_t b[10];
  LongDoubleToExtended80(v, b);
  return Bytes(b, b + 10);
}

std::uint64_t doubleBits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

TEST_F(TypedBoxes, EachBoxWritesWhatItReadsWholeOrRefusesNamingBoxAndText) {
  const std::uint8_t i1 = 1, i2 = 2, i4 = 4, i8 = 5, f4 = 6, f6 = 7, f8 = 8, f10 = 9, text = 10;
  const Bytes crlf = {'a', '\r', '\n', 'b'};
  // The largest 10-byte real and its negative.
  const Bytes ext80Max = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F};
  const Bytes ext80Min = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF};
  const Bytes ones = LE(~0ull, 8);
  struct Case {
    Box box;
    std::uint8_t type;
    std::string text;
    std::optional<std::uint64_t> written;  // nothing: refused
    const char* says = "";                 // besides the box and the text, the refusal says this
    View view = kPlain;
    Bytes held = LE(kUntouched, 8);        // what the entry holds before
    const char* shows = nullptr;           // what the value cell's editor starts with
  } cases[] = {
      // A commit of the text the cell showed writes nothing, whatever it
      // would read as; a text the cell shows reads back as the value shown.
      {Box::TableCell, i4, kShown, 16, "", kHexView, LE(16, 8), "00000010h"},
      {Box::TableCell, i4, "00000010", 16, "", kHexView, LE(16, 8)},
      {Box::TableCell, i4, "00000020h", 0x20, "", kHexView, LE(16, 8)},
      {Box::TableCell, i1, kShown, 0xFF, "", kHexView, LE(0xFF, 8), "FFh"},
      // Under hexadecimal editing the editor shows the number marked, so that
      // the digits the user changes read as the number they see.
      {Box::TableCell, i4, kShown, 16, "", kHexEdit, LE(16, 8), "10h"},
      {Box::TableCell, i4, kShown, 0xFFFFFF9Cu, "", kHexEdit, LE(0xFFFFFF9Cu, 8), "FFFFFF9Ch"},
      {Box::TableCell, text, kShown, 0x620A0D61, "", kPlain, crlf, "a  b"},
      {Box::TableCell, text, "a  c", 0x63202061, "", kPlain, crlf},
      {Box::TableCell, f4, kShown, floatBits(255.0f), "", kHexEdit, LE(floatBits(255.0f), 8), "255.00"},
      {Box::TableCell, f4, "255.00", floatBits(255.0f), "", kHexEdit},
      {Box::TableCell, f4, "10", floatBits(16.0f), "", kHexEdit},
      {Box::TableCell, f6, "255.00", 0x7F0000000088ull, "", kHexEdit},
      {Box::TableCell, f8, "2.5", doubleBits(2.5), "", kHexEdit},
      // The option named as the options window names it.
      {Box::TableCell, i4, "2.5", {}, "\"Hexadecimal input\" is on", kHexEdit},
      {Box::TableCell, i8, kShown, ~0ull, "", kPlain, ones, "18446744073709551615"},
      {Box::TableCell, i8, kShown, ~0ull, "", kHexEdit, ones, "FFFFFFFFFFFFFFFFh"},
      {Box::TableCell, i8, "FFFFFFFFFFFFFFFFh", ~0ull, "", kHexEdit},
      {Box::TableCell, i8, "18446744073709551615", ~0ull},
      {Box::TableCell, i8, "9223372036854775808", 1ull << 63},
      {Box::TableCell, i8, "-9223372036854775808", 1ull << 63},
      {Box::TableCell, i8, "18446744073709551616", {}, "18446744073709551615"},
      {Box::TableCell, i8, "-9223372036854775809", {}, "-9223372036854775808 to"},
      // One reading of a value text in every box that takes one for an entry.
      {Box::TableCell, i4, "1e5", 0x1E5},
      {Box::SetValueDialog, i4, "1e5", 0x1E5},
      {Box::HotKeyValue, i4, "1e5", 0x1E5},
      {Box::EditorValue, i4, "1e5", 0x1E5},
      {Box::SetValueDialog, i4, "1e999", 0x1E999},
      {Box::TableCell, f4, "1e5", floatBits(1e5f)},
      {Box::SetValueDialog, f4, "1e5", floatBits(1e5f)},
      {Box::EditorValue, f4, "1e5", floatBits(1e5f)},
      {Box::SetValueDialog, f4, "1e999", {}, "range"},
      {Box::SetValueDialog, i8, "18446744073709551615", ~0ull},
      {Box::HotKeyAmount, i4, "1", 10, "", kHexEdit, LE(9, 8)},  // the decimal sum 10, not 10h
      // No result wraps past 64 bits: 8 bytes hold -2^63 .. 2^64 - 1, at every step.
      {Box::TableCell, i8, "FFFFFFFFFFFFFFFF+1", {}, "18446744073709551615"},
      {Box::SetValueDialog, i8, "7FFFFFFFFFFFFFFFh*2+3", {}, "18446744073709551615"},
      {Box::HotKeyValue, i8, "-FFFFFFFFFFFFFFFFh", {}, "-9223372036854775808 to"},
      {Box::EditorValue, i8, "FFFFFFFFFFFFFFFF+1", {}, "18446744073709551615"},
      {Box::SetValueDialog, i8, "18446744073709551615+1", {}, "18446744073709551615"},
      {Box::SetValueDialog, i8, "FFFFFFFFFFFFFFFFh/3", 0x5555555555555555ull},
      {Box::SetValueDialog, i8, "7FFFFFFFFFFFFFFFh*2+1", ~0ull},
      {Box::TableCell, i8, "0-8000000000000000h", 1ull << 63},
      {Box::TableCell, i1, "FFFFFFFFFFFFFFFFh+0", {}, "-128 to 255"},
      {Box::TableCell, i4, "FFFFFFFFFFFFFFFFh-FFFFFFFFh", {}, "-2147483648 to 4294967295"},
      // Under hexadecimal editing digits are hexadecimal, however many: past
      // 16 they are too large, never read as decimal instead.
      {Box::TableCell, i8, "10000000000000000", {}, "too large for 64 bits", kHexEdit},
      {Box::TableCell, i8, "9223372036854775807", {}, "too large for 64 bits", kHexEdit},
      {Box::SetValueDialog, i8, "-9223372036854775808", {}, "too large for 64 bits", kHexEdit},
      {Box::SetValueDialog, i8, "18446744073709551616", {}, "-9223372036854775808 to 18446744073709551615", kHexEdit},
      {Box::SetValueDialog, i8, "FFFFFFFFFFFFFFFFF", {}, "too large for 64 bits", kHexEdit},
      {Box::SetValueDialog, i8, "FFFFFFFFFFFFFFFF", ~0ull, "", kHexEdit},
      {Box::OffsetBox, i4, "100000000", {}, "-2147483648 to 4294967295", kHexEdit},
      // A number past 64 bits is too large in one wording, typed as digits
      // or made by an expression.
      {Box::SetValueDialog, i8, "18446744073709551616", {}, "is too large for 64 bits"},
      {Box::SetValueDialog, i8, "18446744073709551615+1", {}, "is too large for 64 bits"},
      {Box::SetValueDialog, i1, "18446744073709551615+1", {}, "is too large for 64 bits: the 1-byte integer holds"},
      {Box::SetValueDialog, i8, "-9223372036854775809", {}, "is too large for 64 bits"},
      {Box::TableCell, i4, "FFFFFFFFFFFFFFFFF", {}, "is too large for 64 bits"},
      {Box::OffsetBox, i4, "FFFFFFFFFFFFFFFFF", {}, "is too large for 64 bits"},
      {Box::OffsetBox, i4, "18446744073709551615+1", {}, "is too large for 64 bits"},
      {Box::SetValueDialog, f8, "FFFFFFFFFFFFFFFFFh", {}, "is too large for 64 bits"},
      // An integer from 2^63 up is no negative number in a float entry.
      {Box::SetValueDialog, f4, "FFFFFFFFFFFFFFFFh", floatBits(18446744073709551615.0f)},
      {Box::SetValueDialog, f8, "FFFFFFFFFFFFFFFFh", doubleBits(18446744073709551615.0)},
      {Box::SetValueDialog, f8, "8000000000000000h", doubleBits(9223372036854775808.0)},
      // The largest double shown at 2 decimals reads back.
      {Box::TableCell, f8, kShown, doubleBits(DBL_MAX), "", kPlain, LE(doubleBits(DBL_MAX), 8), "1.79E+308"},
      {Box::SetValueDialog, f8, "1.79E+308", doubleBits(1.79e308)},
      {Box::SetValueDialog, f8, "1.79E+308", doubleBits(1.79e308), "", kHexEdit},
      {Box::SetValueDialog, f8, "1.80E+308", {}, "range"},
      // A text with two points is no number to a float, whatever its
      // digits before the first one are to the integer types.
      {Box::SetValueDialog, f8, "1.5.5", {}, "\"1.5.5\" cannot be read as an 8-byte float"},
      {Box::TableCell, f4, "1.5.5", {}, "cannot be read as a 4-byte float"},
      {Box::TableCell, f8, std::string(300, '9') + ".5.5", {}, "cannot be read as an 8-byte float"},
      // A long text is quoted on one line, cut.
      {Box::TableCell, i4, std::string(300, '9'), {}, "too large for 64 bits"},
      {Box::TableCell, f8, std::string(300, '1') + "\n2", {}, "cannot be read as an 8-byte float"},
      // Set value says an empty box is no value, rather than doing nothing.
      {Box::SetValueDialog, i4, "", {}, "no value was typed"},
      // Steps on 8-byte entries are refused past the type, as on the others,
      // and a step of 2^63 or more is no negative one.
      {Box::SetValueStep, i8, "FFFFFFFFFFFFFFFFh", {}, "would take an entry to a value outside"},
      {Box::SetValueStep, i8, "7FFFFFFFFFFFFFFFh", 0x8000000000000000ull},
      {Box::SetValueStep, i8, "-2", ~0ull},
      {Box::SetValueStep, i4, "FFFFFFFFFFFFFFFFh", {}, "would take an entry to a value outside"},
      // A float entry is not stepped past its largest value: to infinity, or
      // past the 6-byte real's range where it would keep its last value.
      {Box::SetValueStep, f4, "1e39", {}, "past the largest value of the 4-byte float"},
      {Box::SetValueStep, f6, "1e39", {}, "past the largest value of the 6-byte float"},
      {Box::SetValueStep, f4, "1e38", floatBits(1 + 1e38f)},
      // What Set value checks is what it writes and keeps: its 80 characters.
      {Box::SetValueDialog, i4, std::string(80, '0') + "12", {}, "at most 80"},
      {Box::SetValueDialog, i4, std::string(40, '1') + "+" + std::string(40, '1'), {}, "at most 80"},
      {Box::SetValueDialog, i4, std::string(78, '0') + "12", 12},
      {Box::SetValueStep, i4, std::string(80, '0') + "1", {}, "at most 80"},
      // An expression's result must fit the type like a plain number.
      {Box::TableCell, i1, "200+200", {}, "-128 to 255"},
      {Box::TableCell, i1, "200+55", 255},
      {Box::SetValueDialog, i1, "0-200", {}, "-128 to 255"},
      {Box::HotKeyValue, i1, "200+200", {}, "-128 to 255"},
      {Box::EditorValue, i1, "200+200", {}, "-128 to 255"},
      {Box::TableCell, i2, "ffff+1", {}, "-32768 to 65535"},
      {Box::TableCell, i2, "1 shl 16", {}, "-32768 to 65535"},
      // A value the box shows and cannot read back (a 10-byte real past the
      // double's range) is shown, never as a blank that writes 0, and Enter
      // on it unchanged writes nothing; nor does the box's own rounded text
      // over its one cell.
      {Box::EditorValue, f10, kShown, kBuild64 ? std::optional<std::uint64_t>{} : ~0ull, "nothing was written",
       kPlain, ext80Max, "1.18E+4932"},
      {Box::FileEditorValue, f10, kShown, kBuild64 ? std::optional<std::uint64_t>{} : ~0ull, "nothing was written",
       kPlain, ext80Max, "1.18E+4932"},
      {Box::EditorValue, f10, kShown, kBuild64 ? std::optional<std::uint64_t>{} : ~0ull, "nothing was written",
       kPlain, ext80Min, "-1.18E+4932"},
      {Box::EditorValue, f10, kShown, 0x8000000000000000ull, "", kPlain, ext80Of(0x1p1024L), "1.79E+308"},
      // A 10-byte refusal gives the form's own range, beside the cell that
      // shows 1.18E+4932 (and, on x86-64, the double's range it writes in).
      {Box::EditorValue, f10, kShown, kBuild64 ? std::optional<std::uint64_t>{} : ~0ull,
       kBuild64 ? "-1.79769e308 to 1.79769e308 (the 8-byte float's range; the 10-byte float itself holds "
                  "-1.18973e4932 to 1.18973e4932)"
                : "",
       kPlain, ext80Max, "1.18E+4932"},
      {Box::SetValueDialog, f10, "1e5000", {}, "-1.18973e4932 to 1.18973e4932"},
      {Box::TableCell, f10, "-1e5000", {}, "-1.18973e4932 to 1.18973e4932"},
      {Box::EditorValue, f8, kShown, doubleBits(3.14159), "", kPlain, LE(doubleBits(3.14159), 8), "3.14"},
      {Box::FileEditorValue, f8, kShown, doubleBits(3.14159), "", kPlain, LE(doubleBits(3.14159), 8), "3.14"},
      // The file editor's Value box: whole or refused; an emptied number too.
      {Box::FileEditorValue, i2, "-", {}, "Accepted", kPlain, {0x98, 0xA7}},
      {Box::FileEditorValue, i2, "xyz", {}, "Accepted", kPlain, {0x98, 0xA7}},
      {Box::FileEditorValue, i2, "\xC5\x81\xC3\xB3" "d\xC5\xBA", {}, "Accepted", kPlain, {0x98, 0xA7}},  // Łódź
      {Box::FileEditorValue, i2, "1e999", {}, "-32768 to 65535", kPlain, {0x98, 0xA7}},
      {Box::FileEditorValue, i2, "99999999999", {}, "-32768 to 65535", kPlain, {0x98, 0xA7}},
      {Box::FileEditorValue, i2, "12 34", {}, "Accepted", kPlain, {0x98, 0xA7}},
      {Box::FileEditorValue, i2, "", {}, "no value was typed", kPlain, {0x98, 0xA7}},
      {Box::FileEditorValue, i2, "0x10", 16, "", kPlain, {0x98, 0xA7}},
      // Bare numbers as the user types them.
      {Box::FileEditorValue, i2, "10", 16, "", kHexEdit, {0x98, 0xA7}},
      {Box::FileEditorValue, i2, "10h", 16, "", kHexEdit, {0x98, 0xA7}},
      // Other boxes.
      {Box::SetValueStep, i4, "\xC5\x81\xC3\xB3" "d\xC5\xBA", {}, "Accepted"},
      {Box::SetValueStep, i4, "2", 3},
      // A bit operator's step is the integer it makes to integer entries; a
      // float entry would be stepped by a bit pattern.
      {Box::SetValueStep, i4, "1 shl 1", 3},
      {Box::SetValueStep, f8, "1 shl 1", {}, "a float takes no bit operators"},
      {Box::SetValueStep, i4, "2+", {}, "text is left over"},
      {Box::SetValueStep, i4, "1e3", 1001},
      {Box::SetValueStep, i1, "254", 255},
      {Box::SetValueStep, i1, "255", {}, "would take an entry to 256"},
      {Box::SetValueStep, i1, "-130", {}, "-128 to 255"},
      {Box::SetValueStep, i4, "1e999", {}, "range"},
      {Box::FreezeTime, i4, "99999", {}, "0 to 10000"},
      {Box::FreezeTime, i4, "-5", {}, "0 to 10000"},
      {Box::FreezeTime, i4, "300", 300},
      {Box::FreezeTime, i4, " 450 ", 450},
      {Box::FreezeTime, i4, "1e999", {}, "cannot be read as a whole number from 0 to 10000"},
      {Box::FreezeTime, i4, "abc", {}, "cannot be read as a whole number"},
      {Box::FreezeTime, i4, "12 34", {}, "cannot be read as a whole number"},
      {Box::FreezeTime, i4, "0x10", {}, "Accepted: decimal digits"},
      {Box::FreezeTime, i4, "", {}, "no number was typed"},
      {Box::FreezeTime, i4, "99999999999999999999", {}, "0 to 10000"},
      {Box::ChangeAmount, i4, "\xC5\x81\xC3\xB3" "d\xC5\xBA", {}, "Accepted"},
      {Box::ChangeAmount, i4, "", {}, "no amount"},
      {Box::ChangeAmount, i4, "5", 0},
      {Box::SearchValue, i4, "", {}, "no value"},
      {Box::SearchValue, i4, "5", 0},
      {Box::TableCell, i4, "", {}, "no value was typed"},
      {Box::AddressValue, i4, "", {}, "no value was typed"},
      {Box::AddressValue, i4, "0x10", 16},
      {Box::AddressValue, f8, "", {}, "no value was typed"},
      {Box::AddressValue, i4, kShown, 7, "", kPlain, LE(7, 8), "7"},
      {Box::EditorValue, f10, "", {}, "no value was typed"},
      {Box::TableCell, i4, "-", {}, "Accepted"},
      {Box::TableCell, i4, "0x10", 16},
      {Box::TableCell, i4, "12 34", {}},
      {Box::TableCell, i4, "ff", 255},
      {Box::TableCell, i4, "1e999", 0x1E999},  // a letter a-f makes it hexadecimal
      {Box::TableCell, i4, "4294967296", {}, "-2147483648 to 4294967295"},
      {Box::TableCell, i4, "\xC5\x81\xC3\xB3" "d\xC5\xBA", {}},  // Łódź
      {Box::TableCell, i1, "300", {}, "-128 to 255"},
      {Box::TableCell, i1, "12c", {}, "hexadecimal"},
      {Box::TableCell, i1, "-128", 0x80},
      {Box::TableCell, f4, "0x10", floatBits(16.0f)},
      {Box::TableCell, f4, "2.5", floatBits(2.5f)},
      {Box::TableCell, f4, "1e999", {}, "range"},
      {Box::HotKeyAmount, i4, "-", {}},
      {Box::HotKeyAmount, i4, "1 0", {}},
      {Box::HotKeyAmount, i4, "-5", 0x5A5A5A55},  // a leading "-" subtracts
      {Box::HotKeyAmount, i4, "0x10", 0x5A5A5A6A},
      {Box::AddressCell, i4, "1020", kData + 0x20},
      {Box::AddressCell, i4, "10G0", {}, "hexadecimal digits"},
      {Box::AddressCell, i4, "1020h", {}},
      {Box::SetValueDialog, i4, "-", {}},
      {Box::SetValueDialog, i4, "0x10", 16},
      {Box::SetValueDialog, i4, "12 34", {}},
      {Box::SetValueDialog, i1, "256", {}, "-128 to 255"},
      {Box::SetValueDialog, i1, "7*3", 21},
      {Box::HotKeyValue, i4, "-", {}},
      {Box::HotKeyValue, i4, "0x10", 16},
      {Box::HotKeyValue, i4, "12 34", {}},
      {Box::HotKeyValue, i1, "999", {}, "-128 to 255"},
      {Box::HotKeyValue, i4, "7", 7},
      {Box::AddressBox, i4, "1020", kData + 0x20},
      {Box::AddressBox, i4, "1020h", kData + 0x20},
      {Box::AddressBox, i4, "\xC5\x81\xC3\xB3" "d\xC5\xBA", {}, "hexadecimal digits"},
      {Box::AddressBox, i4, "-", {}},
      // The address box takes the marks the value boxes take.
      {Box::AddressBox, i4, "0x1020", kData + 0x20},
      {Box::AddressBox, i4, " 0X1020 ", kData + 0x20},
      {Box::AddressBox, i4, "0x", {}, "hexadecimal digits"},
      {Box::AddressBox, i4, "0x1020h", {}, "hexadecimal digits"},
      {Box::AddressBox, i4, "12 34", {}, "hexadecimal digits"},
      {Box::OffsetBox, i4, "1E999", 0x1E999},
      {Box::OffsetBox, i4, "-", {}},
      {Box::OffsetBox, i4, "\xC5\x81\xC3\xB3" "d\xC5\xBA", {}},
      {Box::OffsetBox, i4, "0x10", 16},
      {Box::OffsetBox, i4, "10", 16, "", kHexEdit},  // bare numbers as the user types them
      {Box::OffsetBox, i4, "$10", 16, "", kHexEdit},
      {Box::OffsetBox, i4, "12 34", {}},
      {Box::OffsetBox, i4, "-8", 0xFFFFFFF8u},
      {Box::OffsetBox, i4, "4294967296", {}, "-2147483648 to 4294967295"},
      {Box::SignatureHex, i4, "zz", {}, "pairs of hexadecimal digits"},
      {Box::SignatureHex, i4, "8B ?? 05", 0x8B},
      {Box::SignatureHex, i4, "????", {}},
      // Read as every other number box reads it: "1A" is hexadecimal, and so
      // is a number after "$"; the grid shows the offset in decimal, and
      // unmarked digits are read so whatever "Hexadecimal input" says.
      {Box::SignatureOffset, i4, "$1A", 26},
      {Box::SignatureOffset, i4, "$1A", 26, "", kHexEdit},
      {Box::SignatureOffset, i4, "-$1A", 0 - 26ull, "", kHexEdit},
      {Box::SignatureOffset, i4, "-1Ah", 0 - 26ull, "", kHexEdit},
      // Bare digits as in every other box: under hexadecimal input "10" is 16,
      // the signature never put at match + 10 unsaid.
      {Box::SignatureOffset, i4, "38", 0x38, "", kHexEdit},
      {Box::SignatureOffset, i4, "10", 0x10, "", kHexEdit},
      {Box::SignatureOffset, i4, "10", 10},
      {Box::SignatureOffset, i4, "$", {}, "\"$\""},
      {Box::SignatureOffset, i4, "1e999", 0x1E999},
      {Box::SignatureOffset, i4, "1A", 26},
      {Box::SignatureOffset, i4, "-1A", 0 - 26ull},
      {Box::SignatureOffset, i4, "12 34", {}},
      {Box::SignatureOffset, i4, "-", {}},
      {Box::SignatureOffset, i4, "0x1A", 26},
      {Box::SignatureOffset, i4, "-16", 0 - 16ull},
      {Box::SignatureOffset, i4, "", 0},
      {Box::LargestOffset, i4, "1e999", 0x1E999},
      {Box::LargestOffset, i4, "$12ab", 0x12AB},
      {Box::LargestOffset, i4, "100", 0x100, "", kHexEdit},  // read as every box reads
      {Box::LargestOffset, i4, "14", 0x14, "", kHexEdit},
      {Box::LargestOffset, i4, "14", 14},
      {Box::LargestOffset, i4, "-1", {}, "0 to 4294967295"},
      {Box::LargestOffset, i4, "zz", {}, "\"$\""},
      {Box::LargestOffset, i4, "", {}},
      {Box::LargestOffset, i4, "4294967296", {}, "0 to 4294967295"},
      {Box::LargestOffset, i4, "800h", 0x800},
      {Box::LargestOffset, i4, "0x10", 16},
      {Box::LargestOffset, i4, " 2048 ", 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(boxName(c.box)) + " of type " + std::to_string(c.type) + " <- \"" + c.text + "\"" +
                 (c.view.hexView ? ", hexadecimal view" : "") + (c.view.hexEdit ? ", hexadecimal edit" : ""));
    ResetTable();
    TTableInfo.SignatureList.clear();
    Settings.HexadecimalView = c.view.hexView;
    Settings.HexadecimalEdit = c.view.hexEdit;
    held = c.held;
    shown.clear();
    std::string refusal;
    const std::optional<std::uint64_t> got = enter(c.box, c.type, c.text, refusal);
    Settings.HexadecimalView = Settings.HexadecimalEdit = 0;
    if (c.shows) {
      EXPECT_EQ(shown, c.shows);
    }
    EXPECT_EQ(got, c.written);
    if (c.written) {
      EXPECT_EQ(refusal, "") << "a text that reads is taken without a word";
      continue;
    }
    EXPECT_EQ(refusal.rfind(std::string(boxName(c.box)) + ": ", 0), 0u) << refusal;
    if (!c.text.empty()) {
      const std::string typed = c.text == kShown ? shown : c.text;
      EXPECT_NE(refusal.find(QuotedText(typed)), std::string::npos) << refusal;
      // A long text is quoted cut, on one line.
      if (OneLineText(typed, kQuotedTextChars) != typed) {
        EXPECT_EQ(refusal.find(typed), std::string::npos) << refusal;
      }
      EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
    }
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
    EXPECT_EQ(boxShell.messages.size() + (refusalReturned(c.box) ? 1u : 0u), 1u)
        << "one message, shown by the box itself or by its window";
  }
}

// A box the user edited writes its text though it is the text the box
// showed: at no decimals a 4-byte float holding 12.75 shows "13", and "13"
// typed there writes 13.0; the same box committed untouched writes nothing.
TEST_F(TypedBoxes, AnEditedBoxWritesTheTextItShowedAnUntouchedOneNothing) {
  const Bytes before = LE(floatBits(12.75f), 4), typed = LE(floatBits(13.0f), 4);
  for (Box box : {Box::TableCell, Box::AddressValue, Box::EditorValue, Box::FileEditorValue, Box::EditorCell})
    for (const std::string& text : {kShownTyped, kShown}) {
      SCOPED_TRACE(std::string(boxName(box)) + (box == Box::EditorCell ? " of the editor" : "") +
                   (text == kShown ? ", untouched" : ", typed"));
      ResetTable();
      Settings.DecimalDigits = 0;
      held = before;
      shown.clear();
      mem.logWrites();
      mem.clearWrites();
      std::string refusal;
      const std::optional<std::uint64_t> got = enter(box, 6, text, refusal);
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(shown, "13") << "the box showed the value rounded";
      // The editor's cell shows "13" before and after: what it holds tells.
      if (box != Box::EditorCell && text == kShownTyped) {
        EXPECT_EQ(got, floatBits(13.0f));
      }
      if (text == kShown) {
        EXPECT_TRUE(mem.writes().empty()) << mem.writes().size() << " writes";
      }
      if (box != Box::FileEditorValue) {
        EXPECT_EQ(Get(kEntryAt, 4), text == kShown ? before : typed);
      }
      mem.logWrites(false);
    }
}

// A text that is no number of a float entry's type is refused in every box
// that takes a value for the entry, and by the set-value key with the text
// kept for it (a table file may hold one), saying why: a bit operator works
// on the float's bytes and would write a pattern nobody typed ("not 0" a
// NaN, "1 shl 3" a shifted bit pattern), and text left over after an
// expression (the "x" of "2*(3+4)x", the operator xor without a number
// after it) is never dropped unsaid. Integer entries keep their operators.
TEST_F(TypedBoxes, BitOperatorsOnAFloatAndTextLeftOverAreRefused) {
  const Box boxes[] = {Box::TableCell,   Box::SetValueDialog,  Box::HotKeyValue, Box::HotKeyAmount,
                       Box::EditorValue, Box::FileEditorValue, Box::EditorCell,  Box::AddressValue,
                       Box::FreezeMinimum};
  const struct {
    const char* text;
    const char* says;
  } refused[] = {
      {"not 0", "a float takes no bit operators"},    {"1 shl 3", "a float takes no bit operators"},
      {"7 and 3", "a float takes no bit operators"},  {"96 shr 2", "a float takes no bit operators"},
      {"2*(3+4)x", "text is left over, the operator \"x\" (xor)"}, {"5+", "text is left over, the operator \"+\""},
  };
  for (Box box : boxes)
    for (std::uint8_t type : {std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{8}, std::uint8_t{9}})
      for (const auto& t : refused) {
        SCOPED_TRACE(std::string(boxName(box)) + " of type " + std::to_string(type) + " <- \"" + t.text + "\"");
        ResetTable();
        held = LE(kUntouched, 8);
        held.resize(10, 0x5A);
        std::string refusal;
        const std::optional<std::uint64_t> got = enter(box, type, t.text, refusal);
        EXPECT_EQ(got, std::nullopt) << "written: " << std::hex << (got ? *got : 0);
        EXPECT_EQ(Get(kEntryAt, 10), held) << "nothing written";
        if (box == Box::EditorCell) continue;  // the cell takes its old text back without a word
        EXPECT_EQ(refusal.rfind(std::string(boxName(box)) + ": \"" + t.text + "\" cannot be read as", 0), 0u)
            << refusal;
        EXPECT_NE(refusal.find(t.says), std::string::npos) << refusal;
      }
  // The set-value key with such a text kept writes nothing and its cell says so.
  for (std::uint8_t type : {std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{8}, std::uint8_t{9}})
    for (const auto& t : refused) {
      SCOPED_TRACE("set-value key of type " + std::to_string(type) + " <- \"" + t.text + "\"");
      ResetTable();
      held = LE(kUntouched, 8);
      held.resize(10, 0x5A);
      TElem& e = addEntry(type);
      e.ForSetValue1 = t.text;
      HotkeySetValue(e, e.ForSetValue1, 1);
      EXPECT_EQ(Get(kEntryAt, 10), held) << "nothing written";
      EXPECT_EQ(TableCell(3, 1), LanText(234));
    }
  // An integer entry keeps its operators; text left over is refused there too.
  const struct {
    const char* text;
    std::optional<std::uint64_t> written;
  } integers[] = {{"7 and 3", 3}, {"1 shl 3", 8}, {"96 shr 2", 24}, {"5 xor 1", 4}, {"2*(3+4)x", {}}, {"+5", 5}};
  for (Box box : boxes)
    for (std::uint8_t type : {std::uint8_t{1}, std::uint8_t{4}, std::uint8_t{5}})
      for (const auto& t : integers) {
        SCOPED_TRACE(std::string(boxName(box)) + " of type " + std::to_string(type) + " <- \"" + t.text + "\"");
        ResetTable();
        held = LE(0, 8);  // the amount a key adds is then the value it writes
        std::string refusal;
        const std::optional<std::uint64_t> got = enter(box, type, t.text, refusal);
        EXPECT_EQ(got, t.written) << refusal;
        if (!t.written && box != Box::EditorCell) {
          EXPECT_NE(refusal.find("text is left over"), std::string::npos) << refusal;
        }
      }
}

// Every 80-bit pattern, and the 4- and 8-byte infinities and NaNs, has a
// text of its own in each cell and box that shows a value; Enter or OK over
// the box as it shows it writes nothing, and the text taken into Set value
// is refused, writing nothing.
TEST_F(TypedBoxes, EveryFloatPatternIsShownAndAnUnchangedBoxWritesNothing) {
  const std::uint8_t f4 = 6, f8 = 8, f10 = 9;
  const struct Pattern {
    const char* what;
    std::uint8_t type;
    Bytes bytes;
    const char* text;
  } patterns[] = {
      {"unnormal", f10, {0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0x40}, "Unnormal"},
      {"pseudo-zero", f10, {0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x40}, "Unnormal"},
      {"pseudo-denormal", f10, {1, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00}, "Pseudo-denormal"},
      {"pseudo-NaN", f10, {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x7F}, "Pseudo-NaN"},
      {"pseudo-infinity", f10, {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0xFF}, "Pseudo-infinity"},
      {"10-byte NaN", f10, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}, "NaN"},
      {"10-byte infinity", f10, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, "Infinity"},
      {"10-byte minus infinity", f10, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, "-Infinity"},
      {"8-byte NaN", f8, Bytes(8, 0xFF), "NaN"},
      {"8-byte infinity", f8, LE(0x7FF0000000000000ull, 8), "Infinity"},
      {"8-byte minus infinity", f8, LE(0xFFF0000000000000ull, 8), "-Infinity"},
      {"4-byte NaN", f4, Bytes(4, 0xFF), "NaN"},
      {"4-byte minus infinity", f4, LE(0xFF800000u, 4), "-Infinity"},
  };
  for (const Pattern& p : patterns)
    for (const View& view : {kPlain, kHexEdit})
      for (Box box : {Box::EditorValue, Box::FileEditorValue, Box::TableCell, Box::AddressValue,
                      Box::SetValueDialog, Box::EditorCell}) {
        SCOPED_TRACE(std::string(p.what) + " in " + boxName(box) + (box == Box::EditorCell ? " of the editor" : "") +
                     (view.hexEdit ? ", hexadecimal edit" : ""));
        ResetTable();
        Settings.HexadecimalEdit = view.hexEdit;
        held = p.bytes;
        shown.clear();
        mem.logWrites();
        mem.clearWrites();
        std::string refusal;
        std::string cell;
        if (box == Box::EditorCell) {
          // The grid's cell, committed as its editor began.
          TMemoryEditor ed;
          editorOverEntry(ed, p.type);
          ed.RefreshEditor(-1, -1);
          cell = ed.Cell(1, 1);
          ed.BeginEdit(1, 1);
          shown = ed.CellEditText(1, 1);
          ed.CompleteEdit(shown);
          EXPECT_EQ(ed.Cell(1, 1), cell);
        } else {
          const std::optional<std::uint64_t> got =
              enter(box, p.type, box == Box::SetValueDialog ? p.text : kShown, refusal);
          if (box == Box::TableCell) cell = TableCell(3, 1);
          if (box == Box::TableCell || box == Box::AddressValue) {
            EXPECT_EQ(refusal, "") << "an unchanged box is taken without a word";
            EXPECT_TRUE(got.has_value());
          } else {
            EXPECT_FALSE(got.has_value());
            const std::string typed = box == Box::SetValueDialog ? p.text : shown;
            EXPECT_NE(refusal.find("\"" + std::string(p.text) + "\""), std::string::npos) << refusal;
            EXPECT_NE(refusal.find(box == Box::SetValueDialog ? "cannot be read" : "nothing was written"),
                      std::string::npos)
                << refusal;
          }
        }
        Settings.HexadecimalEdit = 0;
        if (box != Box::SetValueDialog) {
          EXPECT_EQ(shown, p.text) << "the box shows the pattern's own text";
        }
        if (box == Box::TableCell || box == Box::EditorCell) {
          EXPECT_EQ(cell, p.text) << "and so does the cell";
        }
        EXPECT_TRUE(mem.writes().empty()) << mem.writes().size() << " writes";
        EXPECT_EQ(Get(kEntryAt, p.bytes.size()), p.bytes);
      }
}

// A lone "-" is no number in any box a value is typed into: it writes and
// stores nothing, as an emptied box does, under either reading. An empty
// hot-key value or amount is "no value" for its key, and the key then
// writes nothing either; an empty step of Set value is no step, and a limit
// box left as empty as it opened is left alone.
TEST_F(TypedBoxes, ALoneMinusIsRefusedAsAnEmptyBoxIs) {
  const Box boxes[] = {Box::TableCell,     Box::SetValueDialog,  Box::HotKeyValue,  Box::HotKeyAmount,
                       Box::SetValueStep,  Box::EditorValue,     Box::FileEditorValue, Box::EditorCell,
                       Box::AddressValue,  Box::FreezeMinimum,   Box::SearchValue,  Box::ChangeAmount};
  for (Box box : boxes)
    for (std::uint8_t type : {std::uint8_t{4}, std::uint8_t{8}})
      for (const char* text : {"", "-"})
        for (bool hexEdit : {false, true}) {
          if ((box == Box::SetValueStep || box == Box::FreezeMinimum) && !*text) continue;
          SCOPED_TRACE(std::string(boxName(box)) + " of type " + std::to_string(type) + " <- \"" + text + "\"" +
                       (hexEdit ? ", hexadecimal edit" : ""));
          ResetTable();
          Settings.HexadecimalEdit = hexEdit;
          held = LE(kUntouched, 8);
          std::string refusal;
          const std::optional<std::uint64_t> got = enter(box, type, text, refusal);
          Settings.HexadecimalEdit = 0;
          const bool keyValue = box == Box::HotKeyValue || box == Box::HotKeyAmount;
          if (keyValue && !*text) {
            // Kept as no value; the key wrote nothing.
            EXPECT_EQ(got, valueAt(type));
            EXPECT_EQ(Get(kEntryAt, 8), LE(kUntouched, 8));
            continue;
          }
          EXPECT_EQ(got, std::nullopt) << "written: " << (got ? *got : 0);
          if (box != Box::EditorCell) {
            EXPECT_NE(refusal, "") << "the box says it took nothing";
          }
          EXPECT_EQ(Get(kEntryAt, 8), LE(kUntouched, 8));
        }
  // The boxes of offsets, sizes and times, where an empty box has a meaning
  // of its own (no offset, no shift): "-" is none of their numbers.
  const Box numberBoxes[] = {Box::OffsetBox,   Box::PlusButton, Box::SeveralShift,  Box::SignatureOffset,
                             Box::LargestOffset, Box::EditorSum, Box::FreezeTime,   Box::AddressBox};
  for (Box box : numberBoxes)
    for (bool hexEdit : {false, true}) {
      SCOPED_TRACE(std::string(boxName(box)) + " <- \"-\"" + (hexEdit ? ", hexadecimal edit" : ""));
      ResetTable();
      TTableInfo.SignatureList.clear();
      Settings.AddressDialogText.set("");
      Settings.HexadecimalEdit = hexEdit;
      held = LE(kUntouched, 8);
      std::string refusal;
      const std::optional<std::uint64_t> got = enter(box, 4, "-", refusal);
      Settings.HexadecimalEdit = 0;
      EXPECT_EQ(got, std::nullopt) << "taken as " << (got ? *got : 0);
      if (box != Box::EditorSum) {
        EXPECT_NE(refusal, "");
      }
    }
}

// Under "Hexadecimal input" a bare "10" is 16 in every box a number is typed
// into, and 10 without it; a box reads what is typed in the user's base.
TEST_F(TypedBoxes, TenTypedUnderHexadecimalEditIsSixteenInEveryBox) {
  struct Case {
    Box box;
    std::uint64_t plain, hex;  // what "10" gives without and with the option
  } cases[] = {
      {Box::TableCell, 10, 16},     {Box::SetValueDialog, 10, 16}, {Box::SetValueStep, 11, 17},
      {Box::HotKeyValue, 10, 16},   {Box::HotKeyAmount, 10, 16},   {Box::OffsetBox, 10, 16},
      {Box::PlusButton, 10, 16},    {Box::SeveralShift, 10, 16},   {Box::FreezeMinimum, 10, 16},
      {Box::EditorValue, 10, 16},   {Box::FileEditorValue, 10, 16}, {Box::EditorCell, 10, 16},
      {Box::EditorSum, 10, 16},
  };
  for (const Case& c : cases)
    for (bool hexEdit : {false, true}) {
      SCOPED_TRACE(std::string(boxName(c.box)) + (hexEdit ? ", hexadecimal edit" : ""));
      ResetTable();
      Settings.AddressDialogText.set("");
      Settings.HexadecimalEdit = hexEdit;
      held = LE(0, 8);
      std::string refusal;
      const std::optional<std::uint64_t> got = enter(c.box, 4, "10", refusal);
      Settings.HexadecimalEdit = 0;
      EXPECT_EQ(got, hexEdit ? c.hex : c.plain) << refusal;
    }
}

// Every window that shows a stored number gives it back as it was on an
// OK without a change, whatever the two options say: it reads the number
// in the base it showed it in. Each number here reads differently in the
// two bases; each window takes those its type holds.
enum class Shows {
  SignatureEditor,  // the offset of a grid row, edited and confirmed
  ChainOffsets,     // the address dialog's offsets of a chain, every level
  ValueCell,        // the table's value cell, committed as shown
  SetValue,         // the Set value dialog opened again on its kept text
  EditorCell,       // a memory editor cell, committed as shown
  EditorValueBox,   // the memory editor's Value box, set as shown
};

const char* windowName(Shows w) {
  switch (w) {
    case Shows::SignatureEditor: return "signature editor";
    case Shows::ChainOffsets: return "address dialog offsets";
    case Shows::ValueCell: return "value cell";
    case Shows::SetValue: return "Set value";
    case Shows::EditorCell: return "memory editor cell";
    case Shows::EditorValueBox: return "memory editor Value box";
  }
  return "";
}

// v as the user types numbers: "-64" for -100 under hexadecimal editing.
std::string typedText(std::int64_t v, bool above, bool hexEdit) {
  const bool negative = !above && v < 0;
  const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char b[32];
  std::snprintf(b, sizeof b, hexEdit ? "%s%llX" : "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(m));
  return b;
}

// The text a box shows, read as the box reads typed text, is the number of
// the type's width held.
void readsBack(const std::string& text, std::uint8_t type, TInputBase base, std::uint64_t inType) {
  ASSERT_TRUE(ReadTypedValue(text, type, base)) << text;
  const std::size_t width = TypeSize[type];
  const std::uint64_t bits = static_cast<std::uint64_t>(ParsedInt[1]);
  EXPECT_EQ(width == 8 ? bits : bits & ((std::uint64_t{1} << (8 * width)) - 1), inType) << text;
}

TEST_F(TypedBoxes, EveryWindowGivesAStoredNumberBackOnAnUnchangedOk) {
  struct Number {
    std::int64_t v;
    bool above = false;  // 2^63 and up: v holds its 64 bits
  };
  const Number numbers[] = {{16}, {38}, {-100}, {std::int64_t{1} << 62}, {INT64_MIN, true}, {-1, true}};
  auto holds = [](Shows w, std::uint8_t type, const Number& n) {
    if (w == Shows::ChainOffsets) return !n.above && n.v >= INT32_MIN && n.v <= INT32_MAX;
    if (w == Shows::SignatureEditor)
      return !n.above && (kBuild64 ? true : n.v >= -std::int64_t{0xFFFFFFFF} && n.v <= 0xFFFFFFFF);
    if (type == 5) return true;
    return !n.above && n.v >= -128 && n.v <= 255;
  };
  const std::uint8_t types[] = {1, 2, 4, 5};
  const View views[] = {kPlain, kHexView, kHexEdit, {true, true}};
  for (Shows w : {Shows::SignatureEditor, Shows::ChainOffsets, Shows::ValueCell, Shows::SetValue, Shows::EditorCell,
                  Shows::EditorValueBox})
    for (std::uint8_t type : types) {
      if ((w == Shows::SignatureEditor || w == Shows::ChainOffsets) && type != 4) continue;
      for (const Number& n : numbers) {
        if (!holds(w, type, n)) continue;
        for (const View& view : views)
          for (bool hexOffsets : {false, true}) {
            if (hexOffsets && w != Shows::ChainOffsets) continue;
            SCOPED_TRACE(std::string(windowName(w)) + ", type " + std::to_string(type) + ", " +
                         typedText(n.v, n.above, false) + (hexOffsets ? " kept hexadecimal" : "") +
                         (view.hexView ? ", hexadecimal view" : "") + (view.hexEdit ? ", hexadecimal edit" : ""));
            ResetTable();
            TTableInfo.SignatureList.clear();
            Settings.HexadecimalView = Settings.HexadecimalEdit = 0;
            const std::size_t width = TypeSize[type];
            const std::uint64_t bits = static_cast<std::uint64_t>(n.v);
            const std::uint64_t inType = width == 8 ? bits : bits & ((std::uint64_t{1} << (8 * width)) - 1);
            held = LE(bits, 8);
            for (std::size_t i = width; i < 8; ++i) held[i] = 0x5A;
            switch (w) {
              case Shows::SignatureEditor: {
                TSignatureGrid grid;
                TSignatureEditorFields f;
                NewSignature(f);
                f.Name = "sig";
                f.HEXSequence = "90";
                f.Offset = typedText(n.v, false, false);
                EXPECT_EQ(SignatureEditorOk(grid, f), SignatureOkResult::kWritten);
                Settings.HexadecimalView = view.hexView;
                Settings.HexadecimalEdit = view.hexEdit;
                for (int ok = 1; ok <= 3; ++ok) {
                  grid.SelectionTop = 1;
                  EXPECT_TRUE(EditSignature(grid, f));
                  EXPECT_EQ(SignatureEditorOk(grid, f), SignatureOkResult::kWritten) << SignatureOffsetRefusal(f.Offset);
                }
                GridToSignatures(grid, false);
                const tSignature& sig = TTableInfo.SignatureList.back();
                EXPECT_EQ(sig.IsMinusOffset ? 0 - static_cast<std::uint64_t>(sig.Offset) : sig.Offset, bits);
                break;
              }
              case Shows::ChainOffsets: {
                TElem& e = addEntry(type);
                e.IsPointer = true;
                e.PointerLevel = 6;
                for (std::size_t i = 0; i < 6; ++i) {
                  e.Offset[i] = static_cast<std::int32_t>(n.v) + static_cast<std::int32_t>(i);
                  e.OffsetHex[i] = hexOffsets;
                }
                Settings.HexadecimalView = view.hexView;
                Settings.HexadecimalEdit = view.hexEdit;
                for (int ok = 1; ok <= 3; ++ok) {
                  EXPECT_TRUE(FillAddressDialog(1));
                  // The second time the option changes while the dialog is
                  // open (pinned): what it showed is read as it showed it.
                  if (ok == 2) Settings.HexadecimalEdit = !view.hexEdit;
                  EXPECT_TRUE(ApplyAddressDialogToEntries()) << (boxShell.messages.empty() ? "" : boxShell.messages.back());
                  Settings.HexadecimalEdit = view.hexEdit;
                }
                EXPECT_EQ(+e.PointerLevel, 6);
                for (std::size_t i = 0; i < 6; ++i) {
                  EXPECT_EQ(e.Offset[i], static_cast<std::int32_t>(n.v) + static_cast<std::int32_t>(i)) << "level " << i + 1;
                  EXPECT_EQ(e.OffsetHex[i], hexOffsets) << "level " << i + 1;
                }
                break;
              }
              case Shows::ValueCell: {
                Settings.HexadecimalView = view.hexView;
                Settings.HexadecimalEdit = view.hexEdit;
                std::string refusal;
                EXPECT_EQ(enter(Box::TableCell, type, kShown, refusal), inType) << refusal;
                // What the editor shows reads back as the number, should the
                // user change a digit of it.
                readsBack(shown, type, TypedInputBase(), inType);
                break;
              }
              case Shows::SetValue: {
                addEntry(type);
                Settings.HexadecimalView = view.hexView;
                Settings.HexadecimalEdit = view.hexEdit;
                // The dialog keeps the text its last OK wrote and shows it again.
                const std::string typed = typedText(n.v, n.above, view.hexEdit);
                EXPECT_EQ(SetSelectedValues(0, 0, typed, "", TypedInputBase()), "");
                Settings.SetValueText.set(typed);
                Put(kEntryAt, held);
                EXPECT_EQ(SetSelectedValues(0, 0, Settings.SetValueText.str(), "", TypedInputBase()), "");
                EXPECT_EQ(valueAt(type), inType);
                break;
              }
              case Shows::EditorCell:
              case Shows::EditorValueBox: {
                Settings.HexadecimalView = view.hexView;
                Settings.HexadecimalEdit = view.hexEdit;
                Put(kEntryAt, held);
                TMemoryEditor ed;
                ed.SetColumns(16);
                ed.SetLines(2);
                ed.StartInEditor = kEntryAt;
                ed.TypeEditor = ed.CurTypeEditor = type;
                ed.HexView = view.hexView;
                ed.HexEdit = view.hexEdit;
                ed.Selection = {1, 1, 1, 1};
                ed.RefreshEditor(-1, -1);
                if (w == Shows::EditorCell) {
                  ed.BeginEdit(1, 1);
                  readsBack(ed.CellEditText(1, 1), type, ed.InputBase(), inType);
                  ed.CompleteEdit(ed.CellEditText(1, 1));
                } else {
                  const EditorStatus st = ed.RefreshStatus(1, 1);
                  readsBack(st.Value, type, ed.InputBase(), inType);
                  EXPECT_EQ(ed.SetArea(st.Value), "") << st.Value;
                }
                EXPECT_EQ(valueAt(type), inType);
                break;
              }
            }
            Settings.HexadecimalView = Settings.HexadecimalEdit = 0;
          }
      }
    }
}

}  // namespace
