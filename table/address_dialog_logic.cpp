#include "table/address_dialog_logic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/encodings.h"
#include "core/value_format.h"
#include "platform/codepage.h"
#include "core/main_timers.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_parser.h"
#include "core/value_types.h"
#include "scan/scan_ui.h"
#include "table/elem_value.h"
#include "table/freeze.h"
#include "table/group_tree.h"
#include "table/groups.h"
#include "table/table_commands.h"
#include "table/grid_fill.h"
#include "table/table_info.h"
#include "table/table_view.h"

TAddressDialogState AddressDialog;
int AddressDialogRow = 0;
std::uint64_t AddressDialogEntry = 0;
bool AddressDialogFixed = false;
bool AddressDialogReady = false;
bool AddressKindChanged = false;
std::array<THotKey, 6> DialogHotKeys{};
std::string DialogGroupName;
bool DialogFreezeAtOpen = false;
bool DialogReverseAtOpen = false;
bool SizeFromValue = false;
int NextMenuRow = 2;
bool GroupChanged = false;
std::string AddressDialogRefusedBox;

namespace {

using Kind = TAddressRowKind;

// A resolved address of a chain slot, or the unreadable-value text for none.
std::string slotText(std::uint64_t v) { return v == 0 ? LanText(234) : ResultAddressText(v, TTableInfo.is64bit); }

std::string withoutAmpersand(std::string s) {
  if (!s.empty() && s[0] == '&') s.erase(0, 1);
  return s;
}

bool isMark(const std::string& s) { return s == UnchangedMark; }

bool endsInH(const std::string& s) { return !s.empty() && (s.back() == 'h' || s.back() == 'H'); }

void showAddressMessage(int text) { ShowMessageForm(LanText(472), LanText(text), true); }
void showRefusal(const std::string& box, const std::string& refusal) {
  AddressDialogRefusedBox = box;
  ShowMessageForm(LanText(472), refusal, true);
}

// The refusal of the chain's offset box that stopped the last plan, and that box.
std::string ChainRefusal;
std::string ChainRefusalBox;

// An offset is kept in 32 bits: whatever fits them, signed or not.
constexpr std::int64_t kOffsetLow = INT32_MIN;
constexpr std::int64_t kOffsetHigh = UINT32_MAX;

// A value or limit box is written back only when the user edited what the
// dialog put there: a shown value may be rounded or stale, or the
// unreadable-value text, and an untouched box writes none of them. What the
// user typed is written, though it reads as the text shown. The
// unreadable-value text put there by a failed parse counts as changed, so
// OK refuses it again.
bool boxWritten(const std::string& text, const std::string& shown, bool edited) {
  return (edited || text != shown) && !text.empty() && !isMark(text);
}

// The base the offset box of row r (1-based) is read in: the one it was
// filled for while it shows what the fill put there, else the user's.
TInputBase offsetBase(int r) {
  const TAddressDialogState& d = AddressDialog;
  const std::size_t i = static_cast<std::size_t>(r - 1);
  return d.Offsets[i] == d.OffsetsShown[i] ? d.OffsetsShownBase : TypedInputBase();
}

// A value or limit box that showed something, or that the user edited, and is empty.
bool emptied(const std::string& text, const std::string& shown, bool edited) {
  return text.empty() && (edited || !shown.empty());
}

// Row 1's kind decides where the chain starts (1-based).
int chainStart(Kind first) { return first == Kind::Module || first == Kind::Block || first == Kind::Emulated ? 2 : 1; }

// The type fields an entry ends up with after steps that set them from the
// type line; several: lists without a selection leave the entry's.
TElemTypeInfo typeAfter(const TElem& e, bool several) {
  const TAddressDialogState& d = AddressDialog;
  TElemTypeInfo t = e;
  if (d.Type >= 0) t.IDLocalType = static_cast<std::uint8_t>(d.Type + 1);
  if (d.Encoding >= 0) t.Encoding = static_cast<std::uint8_t>(d.Encoding + 1);
  if (!several || d.Reverse != DialogReverseAtOpen) t.Reverse = d.Reverse;
  t.IDtype = JoinTypeId(t.IDLocalType, t.Reverse);
  if (t.IDLocalType <= kTypeIdCount && TypeSize[t.IDLocalType] != 0) {
    t.Size = TypeSize[t.IDtype];
  } else if (!several && d.Size == d.SizeShown) {
    // An untouched size box keeps a size beyond the box's range.
  } else if (!several || d.Size != 0) {
    t.Size = static_cast<std::uint64_t>(std::max(0, RoundToInt(d.Size)));
  }
  return t;
}

// Everything the apply reads from the boxes, parsed once before any entry changes.
struct TApplyPlan {
  bool setAddress = false;
  std::uint64_t address = 0;
  std::uint64_t blockSize = 0;
  // Chain rows: per level, keep the entry's offset, or the new one.
  int levels = 0;
  std::array<bool, 6> keepOffset{};
  std::array<std::int32_t, 6> offsets{};
  std::array<bool, 6> offsetHex{};
  bool shift = false;
  std::int64_t shiftBy = 0;
};

// The chain of rows start..7: one level per Pointer row until an Address or
// Host row. Row 7 has no offset box: its level keeps the entry's offset.
bool planChain(TApplyPlan& p, int start, bool several) {
  const TAddressDialogState& d = AddressDialog;
  p.levels = 0;
  for (int r = start; r <= kAddressRows && p.levels < 6; ++r) {
    const Kind k = d.Kinds[static_cast<std::size_t>(r - 1)];
    if (k == Kind::Address || k == Kind::Host) break;
    if (k != Kind::Pointer) continue;
    const std::size_t level = static_cast<std::size_t>(p.levels++);
    if (r == kAddressRows) {
      p.keepOffset[level] = true;
      continue;
    }
    const std::string& text = d.Offsets[static_cast<std::size_t>(r - 1)];
    if (several && isMark(text)) {
      p.keepOffset[level] = true;
      continue;
    }
    std::int64_t v = 0;
    if (!text.empty()) {
      // Bare numbers as the user types them; a kept offset is shown so that
      // it reads back whatever the base (OffsetBoxText).
      ChainRefusalBox = "Offset " + std::to_string(r);
      ChainRefusal = IntegerBoxRefusal(ChainRefusalBox, text, offsetBase(r), kOffsetLow, kOffsetHigh, v);
      if (!ChainRefusal.empty()) return false;
    }
    p.offsets[level] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
    p.offsetHex[level] = endsInH(text);
  }
  return true;
}

// The plan of the boxes; nullopt after the first bad box was reported.
std::optional<TApplyPlan> makePlan(bool several) {
  const TAddressDialogState& d = AddressDialog;
  TApplyPlan p;
  if (!(several && isMark(d.Addresses[0]))) {
    if (const std::string r = HexAddressRefusal("Address", d.Addresses[0], p.address); !r.empty()) {
      showRefusal("Address", r);
      return std::nullopt;
    }
    p.setAddress = true;
  }
  if (!several || AddressKindChanged) {
    if (!several && d.Kinds[0] == Kind::Block) {
      std::int64_t size = 0;
      // The box shows the size marked hexadecimal; a number typed without a
      // mark is read as the user types numbers.
      if (const std::string r = IntegerBoxRefusal("Block size", d.Offsets[0], TypedInputBase(), 1, INT64_MAX, size);
          !r.empty()) {
        showRefusal("Block size", r);
        return std::nullopt;
      }
      p.blockSize = static_cast<std::uint64_t>(size);
    }
    if (!planChain(p, chainStart(d.Kinds[0]), several)) {
      showRefusal(ChainRefusalBox, ChainRefusal);
      return std::nullopt;
    }
  }
  if (several && !AddressKindChanged && !isMark(d.Offsets[0]) && !d.Offsets[0].empty()) {
    std::string text = d.Offsets[0];
    std::int64_t sign = 1;
    if (text[0] == '-') {
      sign = -1;
      text.erase(0, 1);
    }
    std::int64_t v = 0;
    if (const std::string r = IntegerBoxRefusal("Offset", text, TypedInputBase(), INT64_MIN + 1, INT64_MAX, v); !r.empty()) {
      showRefusal("Offset", r);
      return std::nullopt;
    }
    p.shift = true;
    p.shiftBy = sign * v;
  }
  return p;
}

// The value and freeze limits must fit the type each entry ends up with.
bool valuesFit(const std::vector<TElem*>& entries, bool several) {
  const TAddressDialogState& d = AddressDialog;
  for (TElem* e : entries) {
    const TElemTypeInfo t = typeAfter(*e, several);
    const bool number = t.IDLocalType >= 1 && t.IDLocalType <= 9;
    // A box the user emptied is no number: it is refused, not left unsaid.
    if (number && emptied(d.Value, d.ValueShown, d.ValueEdited)) {
      showRefusal("Value", TypedValueRefusal("Value", d.Value, t.IDLocalType, TypedInputBase()));
      return false;
    }
    if (boxWritten(d.Value, d.ValueShown, d.ValueEdited)) {
      // The box keeps what was typed, for the user to mend.
      if (const std::string r = TypedValueRefusal("Value", d.Value, t.IDLocalType, TypedInputBase()); !r.empty()) {
        showRefusal("Value", r);
        return false;
      }
    }
    // The hot keys' values are stored now and written later, while another
    // program has the focus: a text that does not read is refused here.
    if (t.IDLocalType >= 1 && t.IDLocalType <= 9) {
      const std::pair<const std::string*, const char*> keyValues[] = {
          {&d.SetValue, "Set value 1"}, {&d.SetValue2, "Set value 2"}, {&d.AddToValue, "Add to value 1"},
          {&d.AddToValue2, "Add to value 2"}};
      for (const auto& [text, box] : keyValues) {
        if (text->empty() || isMark(*text)) continue;
        // An amount to add may carry the sign of a subtraction.
        const bool amount = text == &d.AddToValue || text == &d.AddToValue2;
        const std::string value = amount && (*text)[0] == '-' && text->size() > 1 ? text->substr(1) : *text;
        if (const std::string r = TypedValueRefusal(box, value, t.IDLocalType, TypedInputBase()); !r.empty()) {
          showRefusal(box, r);
          return false;
        }
      }
    }
    const int freezeType = d.FreezeType >= 0 ? d.FreezeType : (several ? e->FreezeType : 0);
    if (freezeType != 3) continue;
    for (const auto& [limit, shown, edited, box] :
         {std::tuple{&d.Minimum, &d.MinimumShown, d.MinimumEdited, "Minimum"},
          std::tuple{&d.Maximum, &d.MaximumShown, d.MaximumEdited, "Maximum"}}) {
      if (number && emptied(*limit, *shown, edited)) {
        showRefusal(box, TypedValueRefusal(box, *limit, t.IDLocalType, TypedInputBase()));
        return false;
      }
      if (!boxWritten(*limit, *shown, edited)) continue;
      if (const std::string r = TypedValueRefusal(box, *limit, t.IDLocalType, TypedInputBase()); !r.empty()) {
        showRefusal(box, r);
        return false;
      }
    }
  }
  return true;
}

void makeAbsoluteFromModule(TElem& e) {
  if (!e.ModuleAddressing) return;
  std::uint64_t base = 0, address = 0;
  if (FindModuleBase(e.Addr, e.ModuleNameLOWER, base, address) == 0) return;
  e.Addr = address;
  e.ModuleAddressing = false;
  e.ModuleName.clear();
  e.ModuleNameLOWER.clear();
  e.ModuleStartAddr = 0;
}

void makeAbsoluteFromBlock(TElem& e) {
  if (!e.IsSize) return;
  std::uint64_t base = 0, address = 0;
  if (BlockToAddress(e.Addr, e.MABlockSize, base, address, true) == 0) return;
  e.Addr = address;
  e.IsSize = false;
  e.MABlockSize = 0;
  e.ModuleStartAddr = 0;
}

// Several entries: each entry's address converted to the form row 1 names.
void convertAddressing(TElem& e, Kind first) {
  switch (first) {
    case Kind::Block: {
      if (e.IsSize) return;
      makeAbsoluteFromModule(e);
      if (e.ModuleAddressing) return;
      e.ModuleStartAddr = 0;
      std::uint64_t size = 0, base = 0, offset = 0;
      if (AddressToBlock(e.Addr, size, base, offset, true) == 0) return;
      e.IsSize = true;
      e.MABlockSize = size;
      e.ModuleStartAddr = base;
      e.Addr = offset;
      return;
    }
    case Kind::Module: {
      if (e.ModuleAddressing) return;
      makeAbsoluteFromBlock(e);
      if (e.IsSize) return;
      e.ModuleStartAddr = 0;
      std::string name;
      std::uint64_t base = 0, offset = 0;
      if (AddressToModule(e.Addr, name, base, offset) == 0) return;
      e.ModuleAddressing = true;
      e.ModuleName = name;
      e.ModuleNameLOWER = LowerAscii(name);
      e.ModuleStartAddr = base;
      e.Addr = offset;
      return;
    }
    case Kind::Emulated:
      return;
    default:
      makeAbsoluteFromModule(e);
      makeAbsoluteFromBlock(e);
      return;
  }
}

// Copy mode: a new entry at the end of the table that is the source in all
// but its value buffer.
TElem& appendCopy(const TElem& source) {
  TElem& copy = AppendElemLike(source);
  std::vector<std::uint8_t> buf = std::move(copy.Buf);
  const bool bufValid = copy.BufValid;
  copy = source;
  copy.Buf = std::move(buf);
  copy.BufValid = bufValid;
  return copy;
}

// The fields that say where an entry's bytes are and how many: a frozen
// entry whose place or type changed must hold the bytes of its new place.
struct EntryPlace {
  std::uint64_t addr, blockSize, size;
  bool isSize, module, pointer, reverse;
  std::uint8_t levels, type, encoding;
  std::string moduleName;
  tOffset offsets;
  explicit EntryPlace(const TElem& e)
      : addr(e.Addr), blockSize(e.MABlockSize), size(e.Size), isSize(e.IsSize), module(e.ModuleAddressing),
        pointer(e.IsPointer), reverse(e.Reverse), levels(e.PointerLevel), type(e.IDtype), encoding(e.Encoding),
        moduleName(e.ModuleNameLOWER), offsets(e.Offset) {}
  bool operator==(const EntryPlace& o) const {
    return addr == o.addr && blockSize == o.blockSize && size == o.size && isSize == o.isSize &&
           module == o.module && pointer == o.pointer && reverse == o.reverse && levels == o.levels &&
           type == o.type && encoding == o.encoding && moduleName == o.moduleName &&
           std::memcmp(&offsets, &o.offsets, sizeof offsets) == 0;
  }
};

void applyPlan(TElem& source, int row, bool several, const TApplyPlan& p) {
  const TAddressDialogState& d = AddressDialog;
  TTableInfo.WasChanged = true;
  const bool copying = AddressDialogCopies != 0;
  TElem& e = copying ? appendCopy(source) : source;
  const EntryPlace placeBefore(e);

  // Description and group.
  if (!(several && isMark(d.Desc))) {
    e.Desc[CurrentLanguageSlot()] = d.Desc;
  }
  if (several) {
    if (!isMark(d.Group)) e.Group = Groups.SelectGroup(d.Group);
  } else if (d.Group != DialogGroupName) {
    e.Group = Groups.SelectGroup(d.Group);
    GroupChanged = true;
  }

  // Type, encoding, byte order, size.
  const TElemTypeInfo t = typeAfter(e, several);
  e.IDLocalType = t.IDLocalType;
  e.Encoding = t.Encoding;
  e.Reverse = t.Reverse;
  e.IDtype = t.IDtype;
  e.Size = t.Size;

  // Freeze; the frozen count is recounted after the apply.
  bool frozeNow = false;
  if (!several || d.Freeze != DialogFreezeAtOpen) {
    frozeNow = d.Freeze && !e.Freeze;
    if (frozeNow) NoteFreezeTarget();
    e.Freeze = d.Freeze;
  }

  if (p.setAddress) e.Addr = p.address;

  // Addressing and chain.
  const Kind first = d.Kinds[0];
  if (!several || AddressKindChanged) {
    if (!several) {
      e.IsSize = false;
      e.ModuleStartAddr = 0;
      e.MABlockSize = 0;
      e.ModuleAddressing = false;
      e.ModuleName.clear();
      e.ModuleNameLOWER.clear();
      if (first == Kind::Block) {
        e.IsSize = true;
        e.MABlockSize = p.blockSize;
      } else if (first == Kind::Module) {
        e.ModuleAddressing = true;
        e.ModuleName = d.Module;
        e.ModuleNameLOWER = LowerAscii(d.Module);
      }
    } else {
      convertAddressing(e, first);
    }
    e.IsPointer = p.levels > 0;
    e.PointerLevel = static_cast<std::uint8_t>(p.levels);
    for (int k = 0; k < p.levels; ++k) {
      if (p.keepOffset[static_cast<std::size_t>(k)]) continue;
      e.Offset[k] = p.offsets[static_cast<std::size_t>(k)];
      e.OffsetHex[static_cast<std::size_t>(k)] = p.offsetHex[static_cast<std::size_t>(k)];
    }
  }

  // Several plain entries moved by the offset box.
  if (several && !AddressKindChanged && !e.IsPointer && p.shift)
    e.Addr += static_cast<std::uint64_t>(p.shiftBy);
  if (!isMark(d.Offsets[0]) && !e.IsPointer) Settings.AddressDialogText.set(d.Offsets[0].substr(0, 80));

  // Value.
  bool wrote = false;
  if (boxWritten(d.Value, d.ValueShown, d.ValueEdited)) {
    wrote = SetElemValue(e, d.Value, TypedInputBase());
    if (!wrote) AddressDialog.Value = LanText(234);
  }
  // A frozen entry holds the value of its place: taken when it is frozen
  // now or has moved; an entry edited in place keeps the value it holds.
  if (e.Freeze && !wrote && (frozeNow || !e.BufValid || !(EntryPlace(e) == placeBefore))) ReadElemBytes(e, true);

  // Hot keys and their values.
  THotKey* keys[6] = {&e.FreezeKey, &e.UnFreezeKey, &e.SetValueKey1, &e.SetValueKey2, &e.AddValueKey1,
                      &e.AddValueKey2};
  for (std::size_t k = 0; k < 6; ++k)
    if (!several || !isMark(d.HotKeyTexts[k])) *keys[k] = DialogHotKeys[k];
  // Kept so that they read as typed whatever the option is when a key runs.
  const auto kept = [&e](const std::string& typed) { return KeptValueText(typed, e.IDLocalType, TypedInputBase()); };
  if (!(several && isMark(d.SetValue))) e.ForSetValue1 = kept(d.SetValue);
  if (!(several && isMark(d.SetValue2))) e.ForSetValue2 = kept(d.SetValue2);
  if (!(several && isMark(d.AddToValue))) e.ForAddValue1 = kept(d.AddToValue);
  if (!(several && isMark(d.AddToValue2))) e.ForAddValue2 = kept(d.AddToValue2);

  // Freeze kind and range.
  if (d.FreezeType >= 0) e.FreezeType = static_cast<std::uint8_t>(d.FreezeType);
  if (d.FreezeType == 3) {
    if (boxWritten(d.Minimum, d.MinimumShown, d.MinimumEdited)) SetElemMin(e, d.Minimum, TypedInputBase());
    if (boxWritten(d.Maximum, d.MaximumShown, d.MaximumEdited)) SetElemMax(e, d.Maximum, TypedInputBase());
  }

  if (!copying && row >= 1) {
    FillTableRow(row, e);
    TableViewPort().CellsChanged(row, row);
  }
}

std::optional<TApplyPlan> checkedPlan(const std::vector<TElem*>& entries, bool several) {
  std::optional<TApplyPlan> p = makePlan(several);
  if (!p || !valuesFit(entries, several)) return std::nullopt;
  return p;
}

// The visible entries of marked rows, in list order, with their rows.
std::vector<std::pair<TElem*, int>> markedEntries() {
  std::vector<std::pair<TElem*, int>> out;
  int row = 0;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    ++row;
    if (IsRowMarked(row)) out.emplace_back(&e, row);
  }
  return out;
}

void setAllKinds(Kind k) { AddressDialog.Kinds.fill(k); }

bool emulatorTable() { return TTableInfo.Emul.UseEmulator; }

void fillOne(TElem& e, int row) {
  TAddressDialogState& d = AddressDialog;
  d.Caption = LanText(118);
  d.Desc = TableCell(1, row);
  d.Addresses[0] = ResultAddressText(e.Addr, TTableInfo.is64bit);
  const TInputBase base = TypedInputBase();
  d.Value = ValueEditText(TableCell(3, row), e.IDLocalType, base);
  d.ValueShown = d.Value;
  d.Offsets.fill(std::string());
  d.Offsets[0] = e.IsPointer ? std::string() : Settings.AddressDialogText.str();
  d.Module.clear();
  d.Group = Groups.GetName(e.Group);
  DialogGroupName = d.Group;
  d.Type = e.IDLocalType >= 1 && e.IDLocalType <= kBaseTypeCount ? e.IDLocalType - 1 : -1;
  d.Encoding = e.Encoding >= 1 ? e.Encoding - 1 : -1;
  d.FreezeType = e.FreezeType <= 3 ? e.FreezeType : 0;
  d.Freeze = e.Freeze;
  d.Reverse = e.Reverse;
  d.SizeMinimum = 1;
  d.SizeHidden = false;
  d.Size = static_cast<int>(std::clamp<std::uint64_t>(e.Size, 1, 300));
  d.SizeShown = d.Size;
  const auto shown = [&e](const std::string& kept) { return KeptValueBoxText(kept, e.IDLocalType, TypedInputBase()); };
  d.SetValue = shown(e.ForSetValue1);
  d.SetValue2 = shown(e.ForSetValue2);
  d.AddToValue = shown(e.ForAddValue1);
  d.AddToValue2 = shown(e.ForAddValue2);
  DialogHotKeys = {e.FreezeKey, e.UnFreezeKey, e.SetValueKey1, e.SetValueKey2, e.AddValueKey1, e.AddValueKey2};
  for (std::size_t k = 0; k < 6; ++k) d.HotKeyTexts[k] = HotKeyToText(DialogHotKeys[k]);

  setAllKinds(Kind::Address);
  for (std::size_t r = 1; r < kAddressRows; ++r) d.Addresses[r] = slotText(e.RealAddrMas[r - 1]);
  if (e.RealAddrMas[6] != 0) d.Addresses[6] = ResultAddressText(e.RealAddrMas[6], TTableInfo.is64bit);

  d.FirstAddressWord = d.NextAddressWord = AddressRowWord(Kind::Address);
  d.FirstPointerShown = d.ModuleItemShown = d.BlockItemShown = true;
  int start = 1;
  if (emulatorTable()) {
    d.Kinds[0] = Kind::Emulated;
    std::fill(d.Kinds.begin() + 1, d.Kinds.end(), Kind::Host);
    d.FirstAddressWord = AddressRowWord(Kind::Emulated);
    d.NextAddressWord = AddressRowWord(Kind::Host);
    d.FirstPointerShown = d.ModuleItemShown = d.BlockItemShown = false;
    start = 2;
  } else if (e.ModuleAddressing) {
    d.Module = e.ModuleName;
    d.Kinds[0] = Kind::Module;
    start = 2;
  } else if (e.IsSize) {
    d.Kinds[0] = Kind::Block;
    d.Offsets[0] = HexDigits(e.MABlockSize, 8) + "h";
    start = 2;
  }
  if (e.IsPointer) {
    for (int i = 1; i <= e.PointerLevel && i <= 6; ++i) {
      const int r = start + i - 1;
      d.Kinds[static_cast<std::size_t>(r - 1)] = Kind::Pointer;
      // Row 7 keeps the final address: its level has no offset box.
      if (r > 1 && r < kAddressRows) d.Addresses[static_cast<std::size_t>(r - 1)] = slotText(e.RealAddrMas[static_cast<std::size_t>(r - 2)]);
      if (r <= kOffsetRows)
        d.Offsets[static_cast<std::size_t>(r - 1)] =
            OffsetBoxText(e.Offset[i - 1], e.OffsetHex[static_cast<std::size_t>(i - 1)], base);
    }
  }
  d.Minimum.clear();
  d.Maximum.clear();
  if (e.FreezeType == 3) {
    const bool hex = Settings.HexadecimalView != 0;
    double value = 0;
    std::uint64_t size = e.Size;
    FormatValue(d.Minimum, e.Min.data(), e.Encoding, e.IDLocalType, size, false, hex, value,
                static_cast<std::uint16_t>(e.Min.size()));
    size = e.Size;
    FormatValue(d.Maximum, e.Max.data(), e.Encoding, e.IDLocalType, size, false, hex, value,
                static_cast<std::uint16_t>(e.Max.size()));
    d.Minimum = ValueEditText(d.Minimum, e.IDLocalType, base);
    d.Maximum = ValueEditText(d.Maximum, e.IDLocalType, base);
  }
  d.MinimumShown = d.Minimum;
  d.MaximumShown = d.Maximum;
  d.ValueEdited = d.MinimumEdited = d.MaximumEdited = false;
  d.OffsetsShown = d.Offsets;
  d.OffsetsShownBase = base;
  LayoutAddressDialog();
  AddressDialogReady = true;
}

void fillSeveral(TElem& current) {
  TAddressDialogState& d = AddressDialog;
  d.Caption = withoutAmpersand(AddressDialogCopies ? LanText(424) : LanText(237));
  if (emulatorTable()) {
    d.FirstAddressWord = AddressRowWord(Kind::Emulated);
    d.NextAddressWord = AddressRowWord(Kind::Host);
    d.FirstPointerShown = true;
    d.ModuleItemShown = d.BlockItemShown = false;
  } else {
    d.FirstAddressWord = d.NextAddressWord = AddressRowWord(Kind::Address);
    d.FirstPointerShown = d.ModuleItemShown = d.BlockItemShown = true;
  }
  d.Freeze = current.Freeze;
  d.Reverse = current.Reverse;
  DialogFreezeAtOpen = d.Freeze;
  DialogReverseAtOpen = d.Reverse;
  d.Desc = d.Value = d.Group = UnchangedMark;
  d.Addresses[0] = UnchangedMark;
  for (std::size_t r = 1; r < kAddressRows; ++r) d.Addresses[r].clear();
  d.Offsets.fill(UnchangedMark);
  d.OffsetsShown.fill(std::string());
  d.Module.clear();
  d.SetValue = d.SetValue2 = d.AddToValue = d.AddToValue2 = UnchangedMark;
  d.HotKeyTexts.fill(UnchangedMark);
  d.Minimum = d.Maximum = UnchangedMark;
  d.ValueShown = d.MinimumShown = d.MaximumShown = UnchangedMark;
  d.ValueEdited = d.MinimumEdited = d.MaximumEdited = false;
  d.Type = d.Encoding = d.FreezeType = -1;
  d.SizeMinimum = 0;
  d.Size = d.SizeShown = 0;
  d.SizeHidden = true;
  setAllKinds(Kind::Address);
  AddressKindChanged = false;
  LayoutAddressDialog();
}

}  // namespace

std::string AddressRowWord(TAddressRowKind kind) {
  static const int texts[] = {121, 235, 471, 520, 401, 402};
  return withoutAmpersand(LanText(texts[static_cast<int>(kind)]));
}

std::string KeyName(std::uint8_t k) {
  if (k >= '0' && k <= '9') return std::string(1, static_cast<char>(k));
  if (k >= 'A' && k <= 'Z') return std::string(1, static_cast<char>(k));
  if (k >= 96 && k <= 105) return "N" + std::to_string(k - 96);
  if (k >= 112 && k <= 135) return "F" + std::to_string(k - 111);
  static const std::pair<std::uint8_t, const char*> named[] = {
      {8, "BackSpace"},     {9, "Tab"},       {12, "Clear"},      {13, "Enter"},     {16, "Shift"},
      {17, "Ctrl"},         {18, "Alt"},      {19, "Pause"},      {20, "CapsLock"},  {27, "ESC"},
      {32, "Space"},        {33, "PageUp"},   {34, "PageDown"},   {35, "End"},       {36, "Home"},
      {37, "Left"},         {38, "Up"},       {39, "Right"},      {40, "Down"},      {41, "Select"},
      {43, "Execute"},      {44, "PrintScr"}, {45, "Ins"},        {46, "Del"},       {47, "Help"},
      {91, "LeftWindows"},  {92, "RightWindows"}, {93, "Applications"}, {106, "Multiply"}, {107, "Add"},
      {108, "Separator"},   {109, "Subtract"}, {110, "Decimal"},  {111, "Divide"},   {144, "NumLock"},
      {145, "ScrLock"},     {186, ";"},       {187, "+"},         {188, "<"},        {189, "-"},
      {190, ">"},           {191, "/"},       {192, "`"},         {219, "["},        {220, "\\"},
      {221, "]"},           {222, "\""},      {246, "Attn"},      {247, "CrSel"},    {248, "ExSel"},
      {249, "Erase"},       {250, "Play"},    {251, "Zoom"},      {252, "NoName"},   {253, "PA1"},
      {254, "Clear"},
  };
  for (const auto& [code, name] : named)
    if (code == k) return name;
  return "#" + HexDigits(k, 2);
}

std::string HotKeyToText(const THotKey& key) {
  if (key.button == 0) return LanText(16);
  int m = key.lParam;
  bool shift = false, ctrl = false;
  if (m >= 4) {
    shift = true;
    m -= 4;
  }
  if (m >= 2) {
    ctrl = true;
    m -= 2;
  }
  const bool alt = m == 1;
  return std::string(alt ? "Alt-" : "") + (ctrl ? "Ctrl-" : "") + (shift ? "Shift-" : "") + KeyName(key.button);
}

bool ReadHexAddress(const std::string& text, std::uint64_t& value) { return ReadAddressText(text, value); }

std::string OffsetBoxText(std::int32_t offset, bool hex, TInputBase base) {
  if (hex || base == TInputBase::Decimal || (offset > -10 && offset < 10)) return OffsetText(offset, hex);
  const std::int64_t v = offset;
  return (v < 0 ? "-0x" : "0x") + HexDigits(static_cast<std::uint64_t>(v < 0 ? -v : v));
}

bool EvaluateInteger(const std::string& text, std::int64_t& value, TInputBase base) {
  if (text.empty()) return false;
  TTypeFlags flags;
  SetAllTypeFlags(flags);
  flags[7] = false;  // the 6-byte real refuses large values by throwing
  try {
    ParseValue(text, 1, flags, base);
  } catch (const std::exception&) {
    return false;
  }
  if (!(flags[1] || flags[2] || flags[3] || flags[4] || flags[5])) return false;
  value = ParsedInt[1];
  return true;
}

bool FillAddressDialog(int row) {
  TElem* e = FindVisibleElement(row >= 1 ? row : TableRows.Row);
  if (!e) return false;
  AddressDialogRow = row;
  if (row >= 1) {
    AddressDialogEntry = e->Serial.value();
    AddressDialogReady = false;
    fillOne(*e, row);
  } else {
    fillSeveral(*e);
  }
  return true;
}

TAddressRowsLayout LayoutAddressRows(const std::array<TAddressRowKind, kAddressRows>& kinds) {
  TAddressRowsLayout out;
  out.Kinds = kinds;
  auto continuing = [](Kind k, int r) {
    return k == Kind::Pointer || k == Kind::Module || k == Kind::Block || (k == Kind::Emulated && r == 1);
  };
  for (int r = 1; r <= kAddressRows; ++r) {
    const std::size_t i = static_cast<std::size_t>(r - 1);
    if (continuing(out.Kinds[i], r)) {
      out.Shown[i] = true;
      out.OffsetShown[i] = out.Kinds[i] == Kind::Pointer || r == 1;
      ++out.ContinuingRows;
      continue;
    }
    // The first final row ends the walk.
    if (r >= 2 && r <= 6 && out.Kinds[0] == Kind::Emulated && out.Kinds[1] == Kind::Pointer) {
      out.Kinds[i] = Kind::Emulated;
      out.Kinds[i + 1] = Kind::Host;
      out.Shown[i] = out.Shown[i + 1] = true;
      ++out.ContinuingRows;
    } else {
      out.Shown[i] = true;
      out.OffsetShown[i] = r == 1;
    }
    break;
  }
  // Rows 2..7 show their offset parts only as Pointer rows.
  for (std::size_t i = 1; i < kAddressRows; ++i)
    if (out.Kinds[i] != Kind::Pointer) out.OffsetShown[i] = false;
  return out;
}

TAddressRowsLayout LayoutAddressDialog() {
  TAddressRowsLayout l = LayoutAddressRows(AddressDialog.Kinds);
  AddressDialog.Kinds = l.Kinds;
  return l;
}

void PreviewAddressDialog() {
  if (AddressDialogRow < 1 || !AddressDialogReady) return;
  TAddressDialogState& d = AddressDialog;
  std::uint64_t address = 0;
  if (!ReadHexAddress(d.Addresses[0], address)) return;
  // The entry the dialog edits, wherever a sort or a row move has taken it.
  int editedRow = 0;
  const TElem* edited = FindElemBySerial(AddressDialogEntry, editedRow);
  TElem t;
  t.Addr = address;
  const Kind first = d.Kinds[0];
  if (first == Kind::Block) {
    std::int64_t size = 0;
    EvaluateInteger(d.Offsets[0], size, TypedInputBase());
    t.IsSize = true;
    t.MABlockSize = static_cast<std::uint64_t>(size);
  } else if (first == Kind::Module) {
    t.ModuleAddressing = true;
    t.ModuleName = d.Module;
    t.ModuleNameLOWER = LowerAscii(d.Module);
  }
  int level = 0;
  for (int r = chainStart(first); r <= kAddressRows && level < 6; ++r) {
    const Kind k = d.Kinds[static_cast<std::size_t>(r - 1)];
    if (k == Kind::Address || k == Kind::Host) break;
    if (k != Kind::Pointer) continue;
    std::int64_t v = 0;
    if (r == kAddressRows) v = edited ? edited->Offset[level] : 0;
    else if (!d.Offsets[static_cast<std::size_t>(r - 1)].empty())
      EvaluateInteger(d.Offsets[static_cast<std::size_t>(r - 1)], v, offsetBase(r));
    t.Offset[level] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
    ++level;
  }
  t.IsPointer = level > 0;
  t.PointerLevel = static_cast<std::uint8_t>(level);
  t.IDLocalType = d.Type >= 0 ? static_cast<std::uint8_t>(d.Type + 1) : (edited ? edited->IDLocalType : 4);
  t.Reverse = d.Reverse;
  t.IDtype = JoinTypeId(t.IDLocalType, t.Reverse);
  t.Encoding = d.Encoding >= 0 ? static_cast<std::uint8_t>(d.Encoding + 1) : 1;
  if (t.IDLocalType <= kTypeIdCount && TypeSize[t.IDLocalType] != 0)
    t.Size = TypeSize[t.IDtype];
  else if (edited && d.Size == d.SizeShown)
    t.Size = edited->Size;
  else
    t.Size = static_cast<std::uint64_t>(std::max(0, RoundToInt(d.Size)));
  EnsureElemBuffer(t, static_cast<std::size_t>(t.Size));
  d.Value = ValueEditText(ReadElemValue(t, 0, false), t.IDLocalType, TypedInputBase());
  d.ValueShown = d.Value;
  d.ValueEdited = false;
  if (t.IDLocalType <= kTypeIdCount && TypeSize[t.IDLocalType] == 0)
    d.Size = static_cast<int>(std::clamp<std::uint64_t>(t.Size, static_cast<std::uint64_t>(d.SizeMinimum), 300));
  for (std::size_t r = 1; r < 6; ++r) d.Addresses[r] = slotText(t.RealAddrMas[r - 1]);
  d.Addresses[6] = slotText(t.RealAddrMas[6] != 0 ? t.RealAddrMas[6] : t.RealAddrMas[5]);
}

namespace {

// Row 1 turns from a pointer level into a module or block base: the levels
// move one row down with their offsets, so that the chain keeps every one.
// A sixth level lands in row 7, which has no offset box; it keeps the
// entry's offset there, as a six-level chain of a module entry does.
void moveChainDown() {
  TAddressDialogState& d = AddressDialog;
  if (d.Kinds[0] != Kind::Pointer) return;
  for (std::size_t r = kAddressRows - 1; r >= 1; --r) d.Kinds[r] = d.Kinds[r - 1];
  for (std::size_t r = kOffsetRows - 1; r >= 1; --r) {
    d.Offsets[r] = d.Offsets[r - 1];
    d.OffsetsShown[r] = d.OffsetsShown[r - 1];
  }
  d.OffsetsShown[0].clear();
}

// A module or block base turns into an absolute one: the first level
// becomes row 1 again and the others move up with it. False when no chain
// follows row 1 (the plain address ends there).
bool moveChainUp() {
  TAddressDialogState& d = AddressDialog;
  if (d.Kinds[1] != Kind::Pointer) return false;
  // Row 7's level has no box: its offset is the entry's.
  std::string lastOffset;
  if (d.Kinds[kAddressRows - 1] == Kind::Pointer) {
    int row = 0;
    if (const TElem* e = FindElemBySerial(AddressDialogEntry, row); e && e->PointerLevel >= 6)
      lastOffset = OffsetBoxText(e->Offset[5], e->OffsetHex[5], d.OffsetsShownBase);
  }
  for (std::size_t r = 0; r + 1 < kAddressRows; ++r) d.Kinds[r] = d.Kinds[r + 1];
  d.Kinds[kAddressRows - 1] = Kind::Address;
  for (std::size_t r = 0; r + 1 < kOffsetRows; ++r) {
    d.Offsets[r] = d.Offsets[r + 1];
    d.OffsetsShown[r] = d.OffsetsShown[r + 1];
  }
  d.Offsets[kOffsetRows - 1] = d.OffsetsShown[kOffsetRows - 1] = lastOffset;
  return true;
}

}  // namespace

void FirstPopupPointerClick() {
  AddressKindChanged = true;
  AddressDialog.Kinds[0] = Kind::Pointer;
}

void FirstPopupAddressClick() {
  AddressKindChanged = true;
  TAddressDialogState& d = AddressDialog;
  if (AddressDialogRow < 1) {
    d.Kinds[0] = emulatorTable() ? Kind::Emulated : Kind::Address;
  } else if (std::uint64_t offset = 0; ReadHexAddress(d.Addresses[0], offset)) {
    std::uint64_t base = 0, address = 0;
    bool converted = false;
    if (d.Kinds[0] == Kind::Module) {
      if (FindModuleBase(offset, LowerAscii(d.Module), base, address) != 0) {
        d.Kinds[0] = Kind::Address;
        d.Addresses[0] = ResultAddressText(address, TTableInfo.is64bit);
        converted = true;
      } else {
        showAddressMessage(473);
      }
    } else if (d.Kinds[0] == Kind::Block) {
      std::int64_t size = 0;
      EvaluateInteger(d.Offsets[0], size, TypedInputBase());
      const int found = BlockToAddress(offset, static_cast<std::uint64_t>(size), base, address, false);
      if (found == 0) {
        showAddressMessage(521);
      } else {
        d.Kinds[0] = Kind::Address;
        d.Addresses[0] = ResultAddressText(address, TTableInfo.is64bit);
        converted = true;
        if (found == 2) showAddressMessage(522);
      }
    }
    // Only the base changed its form: a chain after it stays whole.
    if (converted && moveChainUp()) return;
  }
  // The emulated start of an emulator table stays; elsewhere the address ends any chain.
  if (d.FirstAddressWord != AddressRowWord(Kind::Emulated)) setAllKinds(Kind::Address);
}

void FirstPopupAddressInModuleClick() {
  AddressKindChanged = true;
  TAddressDialogState& d = AddressDialog;
  if (AddressDialogRow < 1) {
    d.Kinds[0] = Kind::Module;
    d.Module = UnchangedMark;
    LayoutAddressDialog();
    for (std::size_t r = 1; r <= 4; ++r) d.Addresses[r] = UnchangedMark;
    return;
  }
  if (d.Kinds[0] == Kind::Module) return;
  std::uint64_t address = 0;
  if (!ReadHexAddress(d.Addresses[0], address)) return;
  std::string name;
  std::uint64_t base = 0, offset = 0;
  if (AddressToModule(address, name, base, offset) == 0) {
    showAddressMessage(473);
    return;
  }
  moveChainDown();
  d.Kinds[0] = Kind::Module;
  d.Addresses[0] = ResultAddressText(offset, TTableInfo.is64bit);
  d.Module = name;
}

void FirstPopupAddressInBlockClick() {
  AddressKindChanged = true;
  TAddressDialogState& d = AddressDialog;
  if (AddressDialogRow < 1) {
    d.Kinds[0] = Kind::Block;
    d.Offsets[0] = UnchangedMark;
    LayoutAddressDialog();
    for (std::size_t r = 1; r <= 4; ++r) d.Addresses[r] = UnchangedMark;
    return;
  }
  if (d.Kinds[0] == Kind::Block) return;
  std::uint64_t address = 0;
  if (!ReadHexAddress(d.Addresses[0], address)) return;
  std::uint64_t size = 0, base = 0, offset = 0;
  const int found = AddressToBlock(address, size, base, offset, false);
  if (found == 0) {
    showAddressMessage(521);
    return;
  }
  moveChainDown();
  d.Kinds[0] = Kind::Block;
  d.Addresses[0] = ResultAddressText(offset, TTableInfo.is64bit);
  d.Offsets[0] = HexDigits(size, 8) + "h";
  if (found == 2) showAddressMessage(522);
}

namespace {
// The next-row items do nothing on the Host row after an emulator chain.
bool nextMenuLocked(int row) {
  const auto& k = AddressDialog.Kinds;
  return k[0] == Kind::Emulated && k[1] == Kind::Pointer && k[static_cast<std::size_t>(row - 1)] == Kind::Host;
}
}  // namespace

void NextPopupAddressClick(int row) {
  AddressKindChanged = true;
  if (row < 2 || row > kAddressRows || nextMenuLocked(row)) return;
  const Kind k = emulatorTable() ? Kind::Host : Kind::Address;
  for (int r = row; r <= kAddressRows; ++r) AddressDialog.Kinds[static_cast<std::size_t>(r - 1)] = k;
}

void NextPopupPointerClick(int row) {
  AddressKindChanged = true;
  if (row < 2 || row > kAddressRows || nextMenuLocked(row)) return;
  AddressDialog.Kinds[static_cast<std::size_t>(row - 1)] = Kind::Pointer;
}

void BtnOffsetClick() {
  TAddressDialogState& d = AddressDialog;
  if (AddressDialogRow < 1 || d.Offsets[0].empty()) return;
  std::uint64_t address = 0;
  std::int64_t add = 0;
  std::string box = "Address";
  std::string refusal = HexAddressRefusal(box, d.Addresses[0], address);
  if (refusal.empty()) {
    box = "Offset";
    refusal = IntegerBoxRefusal(box, d.Offsets[0], TypedInputBase(), INT64_MIN + 1, INT64_MAX, add);
  }
  if (!refusal.empty()) {
    showRefusal(box, refusal);
    return;
  }
  d.Addresses[0] = ResultAddressText(address + static_cast<std::uint64_t>(add), TTableInfo.is64bit);
}

void SpinAddressStep(int step) {
  TAddressDialogState& d = AddressDialog;
  std::uint64_t address = 0;
  if (!ReadHexAddress(d.Addresses[0], address)) return;
  address += static_cast<std::uint64_t>(static_cast<std::int64_t>(step));
  if (!TTableInfo.is64bit) address &= 0xFFFFFFFFu;
  d.Addresses[0] = ResultAddressText(address, TTableInfo.is64bit);
}

bool SizeForValueText() {
  TAddressDialogState& d = AddressDialog;
  const int type = d.Type + 1;
  if (type < 10 || type > 12) return false;
  const int chars = static_cast<int>(plat::Utf8ToUtf16(d.Value).size());
  const int cs = EncodingCharSize(static_cast<std::uint8_t>(std::max(1, d.Encoding + 1)));
  int size = 0;
  if (type == 10) size = chars * cs;
  else if (type == 11) size = (chars + 1) * cs;
  else size = chars * cs + 1;
  d.Size = std::clamp(size, d.SizeMinimum, 300);
  SizeFromValue = true;
  return true;
}

bool ApplyAddressDialogToEntries() {
  TimerPause pause;
  if (AddressDialogRow >= 1) {
    // The entry it was filled from, wherever a sort or a move put it since.
    int row = 0;
    TElem* e = FindElemBySerial(AddressDialogEntry, row);
    if (!e) return true;  // the entry is gone: nothing to apply, the dialog may close
    const std::optional<TApplyPlan> p = checkedPlan({e}, false);
    if (!p) return false;
    GroupChanged = false;
    applyPlan(*e, row, false, *p);
    AddressDialogCopies = 0;
    RecountFrozen();
    if (GroupChanged) {
      // The entry may have named a new group: the tree shows it, keeping the
      // order the user gave the others.
      RelinkGroupsInTreeOrder();
      FillGroupTree();
      if (TTableInfo.VisibleGroup) RebuildTableGrid();
    }
    return true;
  }
  // Copies go to the end of the table: the walk takes the entries it found first.
  const std::vector<std::pair<TElem*, int>> marked = markedEntries();
  std::vector<TElem*> entries;
  for (const auto& m : marked) entries.push_back(m.first);
  const std::optional<TApplyPlan> p = checkedPlan(entries, true);
  if (!p) return false;
  const bool copies = AddressDialogCopies != 0 && !marked.empty();
  for (const auto& [e, row] : marked) applyPlan(*e, row, true, *p);
  // A pinned dialog in copy mode must not copy again when the grid refills it.
  AddressDialogCopies = 0;
  RecountFrozen();
  if (!isMark(AddressDialog.Group)) {
    RelinkGroupsInTreeOrder();
    FillGroupTree();
  }
  if ((TTableInfo.VisibleGroup && !isMark(AddressDialog.Group)) || copies) RebuildTableGrid();
  return true;
}

void ResetAddressDialogState() {
  AddressDialog = TAddressDialogState{};
  AddressDialogRow = 0;
  AddressDialogEntry = 0;
  AddressDialogFixed = false;
  AddressDialogReady = false;
  AddressKindChanged = false;
  DialogHotKeys = {};
  DialogGroupName.clear();
  DialogFreezeAtOpen = DialogReverseAtOpen = false;
  SizeFromValue = false;
  NextMenuRow = 2;
  GroupChanged = false;
  AddressDialogCopies = 0;
}
