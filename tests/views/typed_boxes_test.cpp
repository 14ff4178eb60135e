// What a box does with the text typed into it, box by box over one table of
// texts: the value it writes or stores, or a refusal that names the box and
// the text and leaves the target and the entry as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "../table/value_fixture.h"
#include "core/settings.h"
#include "table/address_dialog_logic.h"
#include "table/hotkeys.h"
#include "table/signature_grid.h"
#include "table/table_commands.h"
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
  }
  return "";
}

constexpr std::uint64_t kEntryAt = kData + 0x10;
constexpr std::uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;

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
  }
  void TearDown() override {
    ResetAddressDialogState();
    ValueTest::TearDown();
  }

  TElem& addEntry(std::uint8_t type) {
    const std::uint16_t size = TypeSize[type];
    AddElem(false, kEntryAt, "", "", type, false, 1, size, false, false, "", "", nullptr, false, 0, false, 0, false,
            "");
    Put(kEntryAt, LE(kUntouched, 8));
    RebuildTableRows();
    TableRows.Row = 1;
    UnselectAllRows();
    MarkRow(1);
    return ElemList.back()->item;
  }
  std::uint64_t valueAt(std::uint8_t type) {
    const Bytes b = Get(kEntryAt, TypeSize[type]);
    std::uint64_t v = 0;
    for (std::size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
    return v;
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
        addEntry(type);
        Grid2GetEditText(3, 1, "old");
        SetTableCell(3, 1, text);
        Grid2KeyDown(kKeyReturn, {});
        if (refusedBy(!boxShell.messages.empty())) {
          EXPECT_EQ(TableCell(3, 1), "old") << "the cell shows what it showed before";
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
        refusal = SetSelectedValues(0, 0, text, "");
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
                 box == Box::HotKeyAmount)) {
      EXPECT_EQ(valueAt(type), kUntouched & (TypeSize[type] == 8 ? ~0ull : (1ull << 8 * TypeSize[type]) - 1))
          << "a refused text writes nothing";
    }
    return got;
  }

  RecordingShell boxShell;
};

std::uint64_t floatBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST_F(TypedBoxes, EachBoxWritesWhatItReadsWholeOrRefusesNamingBoxAndText) {
  const std::uint8_t i1 = 1, i4 = 4, f4 = 6;
  struct Case {
    Box box;
    std::uint8_t type;
    std::string text;
    std::optional<std::uint64_t> written;  // nothing: refused
    const char* says = "";                 // besides the box and the text, the refusal says this
  } cases[] = {
      {Box::TableCell, i4, "", 0},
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
      {Box::AddressBox, i4, "0x1020", {}},
      {Box::OffsetBox, i4, "1E999", 0x1E999},
      {Box::OffsetBox, i4, "-", {}},
      {Box::OffsetBox, i4, "\xC5\x81\xC3\xB3" "d\xC5\xBA", {}},
      {Box::OffsetBox, i4, "0x10", 16},
      {Box::OffsetBox, i4, "12 34", {}},
      {Box::OffsetBox, i4, "-8", 0xFFFFFFF8u},
      {Box::OffsetBox, i4, "4294967296", {}, "-2147483648 to 4294967295"},
      {Box::SignatureHex, i4, "zz", {}, "pairs of hexadecimal digits"},
      {Box::SignatureHex, i4, "8B ?? 05", 0x8B},
      {Box::SignatureHex, i4, "????", {}},
      // Read as every other number box reads it: "1A" is hexadecimal.
      {Box::SignatureOffset, i4, "1e999", 0x1E999},
      {Box::SignatureOffset, i4, "1A", 26},
      {Box::SignatureOffset, i4, "-1A", 0 - 26ull},
      {Box::SignatureOffset, i4, "12 34", {}},
      {Box::SignatureOffset, i4, "-", {}},
      {Box::SignatureOffset, i4, "0x1A", 26},
      {Box::SignatureOffset, i4, "-16", 0 - 16ull},
      {Box::SignatureOffset, i4, "", 0},
      {Box::LargestOffset, i4, "1e999", {}, "followed by \"h\""},
      {Box::LargestOffset, i4, "12ab", {}},
      {Box::LargestOffset, i4, "", {}},
      {Box::LargestOffset, i4, "4294967296", {}, "0 to 4294967295"},
      {Box::LargestOffset, i4, "800h", 0x800},
      {Box::LargestOffset, i4, "0x10", 16},
      {Box::LargestOffset, i4, " 2048 ", 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(boxName(c.box)) + " of type " + std::to_string(c.type) + " <- \"" + c.text + "\"");
    ResetTable();
    TTableInfo.SignatureList.clear();
    std::string refusal;
    const std::optional<std::uint64_t> got = enter(c.box, c.type, c.text, refusal);
    EXPECT_EQ(got, c.written);
    if (c.written) {
      EXPECT_EQ(refusal, "") << "a text that reads is taken without a word";
      continue;
    }
    EXPECT_EQ(refusal.rfind(std::string(boxName(c.box)) + ": \"", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(c.text), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
    EXPECT_EQ(boxShell.messages.size() + (c.box == Box::SetValueDialog || c.box == Box::SignatureHex ||
                                                  c.box == Box::SignatureOffset
                                              ? 1u
                                              : 0u),
              1u)
        << "one message, shown by the box itself or by its window";
  }
}

}  // namespace
