#include "table/entry_searches.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/memory_source.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "scan/scan_ui.h"
#include "scan/search_entry.h"
#include "scan/search_state.h"
#include "sieve/sieve_drivers.h"
#include "table/elem_value.h"
#include "table/grid_fill.h"
#include "table/pointer_commands.h"
#include "table/table_file.h"
#include "table/table_info.h"
#include "table/table_view.h"

namespace {

// The search kinds of the pointer searches, and the structure search.
constexpr int kPointerToAddress = 9, kPointerToPointer = 11, kHexSequence = 3;
// Regions are looked for below the top of a 64-bit user space.
constexpr std::uint64_t kRegionLookupEnd = 0x800000000000ull;
constexpr std::uint8_t kGapType = 24;

TElem* currentElem() { return FindVisibleElement(TableRows.Row); }

// Where a structure places an entry: a chain where it led at the last read,
// else its base plus its offsets; a module- or block-relative entry where it
// was resolved (its Addr is an offset, meaningless beside other entries).
std::uint64_t structurePlace(const TElem& e) {
  if (e.IsPointer) {
    if (e.RealAddr != 0) return e.RealAddr;
    std::uint64_t a = e.Addr;
    for (int i = 0; i < std::min<int>(e.PointerLevel, 6); ++i)
      a += static_cast<std::uint64_t>(static_cast<std::int64_t>(e.Offset[i]));
    return a;
  }
  if ((e.ModuleAddressing || e.IsSize) && e.RealAddr != 0) return e.RealAddr;
  return e.Addr;
}

}  // namespace

bool MemoryBlockRange(std::uint64_t address, std::uint64_t& first, std::uint64_t& last) {
  if (address >= kRegionLookupEnd) return false;
  SourceRegion r;
  if (!CurrentMemorySource().regionAt(address, r) || address < r.Base || address >= r.End()) return false;
  first = r.Base;
  last = r.Size == 0 ? r.Base : r.Base + r.Size - 1;
  return true;
}

std::string PointerSearchText(std::uint64_t address, bool table64) {
  return ResultAddressText(address, table64) + "h";
}

void SetTypeSetFromEntry(const TElem& e) {
  std::fill(std::begin(Settings.TypeSetCustom), std::end(Settings.TypeSetCustom), std::uint8_t{0});
  if (e.IDLocalType >= 1 && e.IDLocalType <= 12) Settings.TypeSetCustom[e.IDLocalType - 1] = 1;
  Settings.BytesOrder = e.Reverse ? 2 : 0;
}

bool SearchInBlock() {
  if (!OpenSearchDialog(true)) return false;
  const TElem* e = currentElem();
  // A file has no memory blocks of its own.
  if (!e || Settings.TargetObject != 0) return false;
  Settings.AddressRange = 0;
  std::uint64_t first = 0, last = 0;
  if (!MemoryBlockRange(ElemMoveAddress(*e), first, last)) return false;
  Settings.RangeFrom = static_cast<UIntPtr>(first);
  Settings.RangeTo = static_cast<UIntPtr>(last);
  Settings.AddressRange = 1;
  return OpenSearchDialog(false);
}

bool PrepareSearchFromElement(int kind) {
  if (kind < kPointerToAddress || kind > kPointerToPointer) return false;
  if (!OpenSearchDialog(true)) return false;
  const TElem* e = currentElem();
  if (!e) return false;
  Settings.AddressRange = 0;
  std::uint64_t target = 0;
  if (TTableInfo.Emul.UseEmulator) {
    // The pointers of an emulated machine hold its own addresses.
    target = e->Addr;
    Settings.AddressRange = 2;
    Settings.GameSystemName.set(TTableInfo.Emul.SystemName);
    Settings.EmulatorName.set(TTableInfo.Emul.EmulatorName);
  } else {
    target = ElemMoveAddress(*e);
  }
  Settings.PointerText.set(PointerSearchText(target, TTableInfo.is64bit));
  // The entry's address is the current target's: the dialog offers it.
  NoteStoredSearchText(StoredSearchText::Pointer);
  Settings.SearchMode = static_cast<std::uint8_t>(kind);
  Settings.TypeSet = 0;
  SetTypeSetFromEntry(*e);
  // The chains found show the value they lead to as this entry's type.
  PointerResultType = e->IDtype;
  PointerResultEncoding = e->Encoding;
  PointerResultSize = e->Size;
  return OpenSearchDialog(false);
}

TStructureLayout StructureOfEntries(int mode, GroupElem group) {
  struct Item {
    std::uint64_t place;
    TElem* elem;
  };
  std::vector<Item> items;
  std::unordered_set<std::uint64_t> placed;
  int row = 0;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    const bool visible = IsElemVisible(e);
    if (visible) ++row;
    const bool taken = mode == 0 || (mode == 1 && e.Group == group) || (mode == 2 && visible && IsRowMarked(row));
    if (!taken) continue;
    const std::uint64_t place = structurePlace(e);
    // One row per address: the first entry there in table order.
    if (placed.insert(place).second) items.push_back({place, &e});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.place < b.place; });

  TStructureLayout out;
  out.Name = MakeFileNameFromTitle(CurrentGameName());
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    TElem& e = *items[i].elem;
    const std::uint64_t place = items[i].place;
    if (i > 0 && end < place) {
      const auto gap = static_cast<std::uint32_t>(place - end);
      out.Rows.push_back({"", TypeDescription(tOffset{}, kGapType, 1, gap, 1, false, 0), "", end, gap, true, {}});
      out.Size += gap;
    }
    std::string value = ReadElemValue(e, 0, false);
    const auto size = static_cast<std::uint32_t>(e.Size);
    std::vector<std::uint8_t> bytes;
    if (value == LanText(234)) value.clear();
    else bytes.assign(ElemValueBuffer.begin(), ElemValueBuffer.begin() + std::min<std::size_t>(size, kElemValueBufferSize));
    out.Rows.push_back({e.Desc[CurrentLanguageSlot()], EntryTypeText(e),
                        std::move(value), place, size, false, std::move(bytes)});
    out.Size += size;
    end = place + size;
  }
  return out;
}

std::string StructureHexText(const TStructureLayout& layout, std::size_t maxBytes, bool* cut) {
  std::string text;
  if (cut) *cut = false;
  for (const TStructureRow& r : layout.Rows) {
    for (std::uint32_t i = 0; i < r.Size; ++i) {
      const bool known = !r.Gap && i < r.Bytes.size();
      if (text.size() / 2 == maxBytes) {
        if (cut && known) *cut = true;
        continue;
      }
      char hex[3] = "??";
      if (known) std::snprintf(hex, sizeof hex, "%02X", r.Bytes[i]);
      text += hex;
    }
  }
  // Wildcards at the end match anything: they only lengthen the pattern.
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "??") == 0) text.erase(text.size() - 2);
  return text;
}

void StructureFromElements(int mode) {
  if (ElemCount() == 0) return;
  // Refused before the search dialog or its last search kind is touched.
  if (!TableViewPort().CanShowStructure()) {
    TableViewPort().ShowStructure({});
    return;
  }
  GroupElem group = nullptr;
  if (mode == 1) {
    const TElem* e = currentElem();
    if (!e) return;
    group = e->Group;
  }
  const TStructureLayout layout = StructureOfEntries(mode, group);
  if (layout.Rows.empty()) return;
  // Without a target to search nothing changes (the check says why).
  if (!OpenSearchDialog(true)) return;
  // The search dialog behind the structure searches for it: its bytes as a
  // HEX sequence, the gaps free.
  bool cut = false;
  const std::size_t room = sizeof(Settings.Value1Text.s) / 2;  // two digits a byte
  Settings.SearchMode = kHexSequence;
  Settings.Sign = 0;
  Settings.Value1Text.set(StructureHexText(layout, room, &cut));
  NoteStoredSearchText(StoredSearchText::Value1);
  // Its results are named as the structure.
  StructureSequence = Settings.Value1Text.str();
  Settings.StructureName.set(layout.Name);
  OpenSearchDialog(false);
  // Two windows, the structure in front: how much of it is searched is said
  // in its size line, not in a third window.
  TStructureLayout shown = layout;
  if (cut) shown.SearchedBytes = static_cast<std::uint32_t>(room);
  TableViewPort().ShowStructure(shown);
}
