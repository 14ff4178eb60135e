/*
 * Moves table entries to new addresses, turns plain entries into pointers and retargets or
 * flattens existing pointers. SaveThisPointer and SaveResultChain fill the Saving globals, which
 * later commands read directly or through savedChain; a search result's row enters through
 * ParseResultRow instead. ApplyOffset shifts entries by the distance between a reference entry and
 * the wanted address, while SetSavingPointer keeps each plain entry's distance from the chain's
 * address in its last offset. The bulk changes run with the timers paused, so each path that
 * pauses them, often inside StampTarget, has to reach ResumeTimers.
 */
#include "scan/scan_ui.h"
#include "table/pointer_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/emulator_map.h"
#include "core/main_timers.h"
#include "core/os_error.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "core/build_width.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/version_info.h"
#include "table/elem_value.h"
#include "table/freeze.h"
#include "table/grid_fill.h"
#include "table/table_info.h"
#include "table/table_view.h"

std::uint64_t SavingBase = 0;
tOffset SavingOffsets{};
std::uint64_t SavingAddress = 0;
std::uint8_t SavingLevel = 0;
bool SavingModuleAddressing = false;
bool SavingIsSize = false;
std::string SavingModuleName;
std::uint64_t SavingModuleStart = 0;

namespace {

// The header names the target the entries were repaired for; timers pause
// until the command resumes them.
void StampTarget() {
  // The digest is worked out here only when the target is a process and none is known yet; one
  // already known is just copied to the header below.
  if (Settings.TargetObject == 0 && TargetMd5.empty() && CurrentProcess) {
    // An image that cannot be read leaves the digest as it was.
    try {
      if (!TargetExecutableMd5OrEmpty().empty()) TTableInfo.ProcessMD5 = TargetMd5;
    } catch (const EOSError&) {
    }
  }
  if (!TargetMd5.empty() && TTableInfo.ProcessMD5 != TargetMd5) TTableInfo.ProcessMD5 = TargetMd5;
  const std::string path = Settings.TargetObject != 0 ? FileTargetPath
                           : CurrentProcess           ? CurrentProcess->Item.FileName
                                                      : std::string();
  TTableInfo.ProcessVersion = TargetExecutableVersionText(path);
  TTableInfo.WasChanged = true;
  PauseTimers();
}

TElem* currentElem() { return FindVisibleElement(TableRows.Row); }

// An emulator table's addresses are scaled by the block the entry lies in.
std::uint64_t scaledDistance(const TElem& e, std::uint64_t d) {
  if (!TTableInfo.Emul.UseEmulator) return d;
  std::uint16_t m = 0, v = 0;
  GetEmulScale(e.Addr, m, v);
  // The result is d * m / v in whole numbers, where a zero factor counts as 1. With m = 2 and v =
  // 4 a distance of 100 becomes 50; with m = 0 it becomes 25.
  if (m != 0 && v != 0) return d * m / v;
  if (m != 0) return d * m;
  if (v != 0) return d / v;
  return d;
}

// The distance is an unsigned size with its direction kept apart, so the scaling never multiplies
// or divides a wrapped negative number.
std::uint64_t moved(std::uint64_t addr, std::uint64_t d, bool down) { return down ? addr - d : addr + d; }


std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Gives the address that can be compared with a place in the target: for these kinds of entry the
// stored Addr is only the start of a calculation, and RealAddr holds its outcome.
std::uint64_t ElemMoveAddress(const TElem& e) {
  const bool derived = TTableInfo.Emul.UseEmulator || e.IsPointer || e.IsSize || e.ModuleAddressing;
  return derived ? e.RealAddr : e.Addr;
}

// Mode 0 shifts the whole table, modes 1 and 2 just the given group; mode 2 also measures from the
// group's lowest entry instead of the current one. A reference passed in overrides both choices,
// and pointer entries are left where they are.
void ApplyOffset(std::uint64_t address, int mode, GroupElem group, TElem* reference, bool absoluteOnly) {
  if (ElemCount() == 0) return;
  TElem* ref = reference;
  if (!ref) {
    ref = currentElem();
    if (!ref) return;
    if (mode == 2) {
      // The group's lowest entry below the current one, pointer entries included.
      for (const auto& node : ElemList) {
        TElem& e = node->item;
        if (e.Group == group && ElemMoveAddress(e) < ElemMoveAddress(*ref)) ref = &e;
      }
    }
  }
  // The early returns stand above this call because it pauses the timers; leaving after it without
  // ResumeTimers would keep them paused.
  StampTarget();
  TTableInfo.AutoApplyTheOffset = true;
  // Read before the walk, which may move the reference entry itself. In a plain table, a reference
  // at 0x1000 and a wanted address of 0x1040 give d = 0x40, and an entry at 0x1010 goes to 0x1050.
  const std::uint64_t b = ElemMoveAddress(*ref);
  const bool down = address < b;
  const std::uint64_t d = down ? b - address : address - b;
  // Grid rows are counted along the walk: looking each one up would make
  // the command quadratic in the table's length.
  int row = 0;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    // Counted before the skips below, since a visible entry that is not moved still takes up a
    // grid row.
    const int shownRow = IsElemVisible(e) ? ++row : 0;
    if (e.IsPointer || (mode != 0 && e.Group != group)) continue;
    if (absoluteOnly && (e.ModuleAddressing || e.IsSize)) continue;
    e.Addr = moved(e.Addr, scaledDistance(e, d), down);
    // The frozen value becomes the one at the new place; until it is read
    // there, the old place's bytes are never written back.
    e.BufValid = false;
    ReadElemValue(e, 0, true);
    if (shownRow > 0) SetTableCell(2, shownRow, TableAddressText(e.Addr));
  }
  RefreshTableValues();
  ResumeTimers();
}

void ApplyOffsetToGroupCopy(std::uint64_t address, int mode, const std::string& groupName, GroupElem sourceGroup) {
  if (ElemCount() == 0) return;
  TElem* ref = currentElem();
  if (!ref) return;
  GroupElem target = Groups.SelectGroup(groupName);
  if (target == sourceGroup) return;
  StampTarget();
  TTableInfo.AutoApplyTheOffset = true;
  const std::uint64_t b = ElemMoveAddress(*ref);
  const bool down = address < b;
  const std::uint64_t d = down ? b - address : address - b;
  // The copies are appended and land in another group, so the walk over
  // the entries there at the start never meets them.
  const std::size_t count = ElemList.size();
  for (std::size_t i = 0; i < count; ++i) {
    TElem& e = ElemList[i]->item;
    if (e.IsPointer || (mode != 0 && e.Group != sourceGroup)) continue;
    // The source carries the moved address just while it is being copied, so that both AddElem and
    // the assignment below see it; the old address is put back at the end of the step.
    const std::uint64_t old = e.Addr;
    e.Addr = moved(e.Addr, scaledDistance(e, d), down);
    AddElem(false, e.Addr, e.FileName, "", e.IDtype, e.Reverse, e.Encoding, e.Size, false, false, "", "", target,
            false, 0, e.IsSize, e.MABlockSize, e.ModuleAddressing, e.ModuleName);
    TElem& copy = ElemList.back()->item;
    // The new entry's own buffer is set aside and restored after the assignment, which would
    // otherwise bring in the source's bytes, read at the old address.
    std::vector<std::uint8_t> buf = std::move(copy.Buf);
    const bool bufValid = copy.BufValid;
    // AddElem may have grown the list: the source is looked up again.
    copy = ElemList[i]->item;
    copy.Buf = std::move(buf);
    copy.BufValid = bufValid;
    copy.Group = target;
    ElemList[i]->item.Addr = old;
  }
  // The copies took over their sources' state by assignment, so the frozen count is taken afresh.
  RecountFrozen();
  RebuildTableGrid();
  ResumeTimers();
}

void SetSavingPointer(const TPointerChain& chain, GroupElem group) {
  // Level - 1 is used as an index below, so level 0 has no offset to adjust; six levels is the
  // limit the other loops here keep too.
  if (ElemCount() == 0 || chain.Level == 0 || chain.Level > 6) return;
  // A 32-bit table keeps 32-bit addresses.
  const std::uint64_t cut = TTableInfo.is64bit ? ~0ull : 0xFFFFFFFFull;
  const std::uint64_t address = chain.RealAddr & cut;
  StampTarget();
  const int last = chain.Level - 1;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    if (e.IsPointer || (group && e.Group != group)) continue;
    e.IsPointer = true;
    for (int i = 0; i < last; ++i) {
      e.Offset[i] = chain.Offsets[i];
      e.OffsetHex[static_cast<std::size_t>(i)] = false;
    }
    // The entry's present place has to be taken before Addr is overwritten with the chain's base.
    const std::uint64_t at = TTableInfo.Emul.UseEmulator ? e.RealAddr : e.Addr;
    // With the chain's address 0x5000 and last offset 0x10, an entry at 0x5008 gets 0x18 and one
    // at 0x4FE0 gets -0x10. The sum wraps in 32 bits, which yields the negative offsets.
    e.Offset[last] = static_cast<std::int32_t>(static_cast<std::uint32_t>(at) +
                                               static_cast<std::uint32_t>(chain.Offsets[last]) -
                                               static_cast<std::uint32_t>(address));
    e.OffsetHex[static_cast<std::size_t>(last)] = false;
    e.Addr = chain.Base & cut;
    e.PointerLevel = chain.Level;
    e.ModuleAddressing = chain.ModuleAddressing;
    e.IsSize = chain.IsSize;
    e.ModuleName = chain.ModuleName;
    e.ModuleNameLOWER = lower(chain.ModuleName);
    e.ModuleStartAddr = chain.ModuleStart & cut;
  }
  RefreshTableValues();
  ResumeTimers();
}

// Makes the chain end at address by correcting the offset of the deepest level that was reached.
// Levels below it are dropped, and an entry with no reached level stays unchanged.
void RetargetLastOffset(TElem& e, std::uint64_t address) {
  // RealAddrMas has one extra slot in front for these entries, so the address reached by level i
  // is at k + i - 1.
  const int k = (TTableInfo.Emul.UseEmulator || e.ModuleAddressing || e.IsSize) ? 1 : 0;
  for (int i = std::min<int>(e.PointerLevel, 6); i >= 1; --i) {
    const std::uint64_t reached = e.RealAddrMas[static_cast<std::size_t>(k + i - 1)];
    if (reached == 0) continue;
    e.PointerLevel = static_cast<std::uint8_t>(i);
    // Example with k = 0: level 3 reads 0, level 2 reached 0x2000 with offset 8, and 0x2010 is
    // wanted. The entry becomes a level 2 pointer with offset 0x18.
    e.Offset[i - 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.Offset[i - 1]) +
                                                static_cast<std::uint32_t>(address) -
                                                static_cast<std::uint32_t>(reached));
    return;
  }
}

void RetargetPointers(std::uint64_t address) {
  if (ElemCount() == 0) return;
  // The header's digest and version are left alone here, so the timers are paused directly instead
  // of through StampTarget.
  TTableInfo.WasChanged = true;
  PauseTimers();
  for (const auto& node : ElemList)
    if (node->item.IsPointer) RetargetLastOffset(node->item, address);
  RefreshTableValues();
  ResumeTimers();
}

bool SaveThisPointer() {
  const TElem* e = currentElem();
  if (!e) return false;
  if (e->IsPointer) {
    SavingBase = e->Addr;
    SavingOffsets = tOffset{};
    for (int i = 0; i < std::min<int>(e->PointerLevel, 6); ++i) SavingOffsets[i] = e->Offset[i];
    SavingAddress = e->RealAddr;
    SavingLevel = e->PointerLevel;
    SavingModuleAddressing = e->ModuleAddressing;
    SavingIsSize = e->IsSize;
    SavingModuleStart = e->ModuleStartAddr;
  } else {
    const bool absolute = !e->IsSize && !e->ModuleAddressing && !TTableInfo.Emul.UseEmulator;
    SavingBase = e->Addr;
    SavingOffsets = tOffset{};
    // A plain entry is saved as a one-level chain with a zero offset, because the pointer commands
    // take level 0 as nothing saved.
    SavingLevel = 1;
    SavingAddress = absolute ? e->Addr : e->RealAddr;
    SavingModuleStart = absolute ? 0 : e->ModuleStartAddr;
    SavingModuleAddressing = absolute ? false : e->ModuleAddressing;
    SavingIsSize = absolute ? false : e->IsSize;
  }
  // Without module addressing the name is emptied, so that no name from an earlier save lingers.
  SavingModuleName = SavingModuleAddressing ? e->ModuleName : std::string();
  return true;
}

// The headless table view saves the pointer itself: the command needs no window.
void TableView::SaveThisPointer() { ::SaveThisPointer(); }

// Copies the chain as it is. One with level 0 still serves the commands that need just
// SavingAddress, while the pointer commands ignore it.
void SaveResultChain(const TPointerChain& chain) {
  SavingAddress = chain.RealAddr;
  SavingBase = chain.Base;
  SavingOffsets = chain.Offsets;
  SavingLevel = chain.Level;
  SavingModuleAddressing = chain.ModuleAddressing;
  SavingIsSize = chain.IsSize;
  SavingModuleName = chain.ModuleName;
  SavingModuleStart = chain.ModuleStart;
}

namespace {
TPointerChain savedChain() {
  TPointerChain c;
  c.RealAddr = SavingAddress;
  c.Base = SavingBase;
  c.Offsets = SavingOffsets;
  c.Level = SavingLevel;
  c.ModuleAddressing = SavingModuleAddressing;
  c.IsSize = SavingIsSize;
  c.ModuleName = SavingModuleName;
  c.ModuleStart = SavingModuleStart;
  return c;
}
}  // namespace

void SetSavingPointerToAll() {
  if (SavingLevel != 0) SetSavingPointer(savedChain(), nullptr);
}

void SetSavingPointerToGroup() {
  const TElem* e = currentElem();
  if (SavingLevel != 0 && e) SetSavingPointer(savedChain(), e->Group);
}

void ApplySavingAddressToAll() {
  // Address 0 stands for nothing saved.
  if (SavingAddress != 0) ApplyOffset(SavingAddress, 0);
}

void ApplySavingAddressToGroup() {
  const TElem* e = currentElem();
  if (SavingAddress != 0 && e) ApplyOffset(SavingAddress, 1, e->Group);
}

void SetPointersToThisAddress() {
  if (const TElem* e = currentElem()) RetargetPointers(e->Addr);
}

void SetPointersToSavingAddress() {
  if (SavingAddress != 0) RetargetPointers(SavingAddress);
}

void SetPointerFromChain(const TPointerChain& chain, bool toGroup) {
  const TElem* e = currentElem();
  if (chain.Level == 0 || !e) return;
  const GroupElem group = e->Group;
  // The shift has to come first: SetSavingPointer works out last offsets from the entries' moved
  // places, and once they are pointers ApplyOffset would skip them.
  ApplyOffset(chain.RealAddr, toGroup ? 1 : 0, group);
  // An entry without a group moves with the ungrouped ones, but the chain
  // goes to every plain entry: no group means the whole table there.
  SetSavingPointer(chain, toGroup ? group : nullptr);
}

// Turns the marked, visible pointer entries into plain ones at the address their chain leads to
// now. Hidden entries are passed over without taking a row number, which keeps row in line with
// the grid's marks.
void ConvertPointersToAddresses() {
  PauseTimers();
  int row = 0;
  for (const auto& node : ElemList) {
    TElem* e = &node->item;
    if (!IsElemVisible(*e)) continue;
    ++row;
    if (!e->IsPointer || !IsRowMarked(row)) continue;
    // Resolves the chain again, so that the address kept is the present one and not that of an
    // earlier read.
    ReadElemValue(*e, static_cast<std::uint16_t>(row), false);
    std::uint64_t addr = e->RealAddr;
    if (addr == 0) {
      // The chain could not be read: the base plus the offsets stands for it.
      addr = e->Addr;
      // Offsets are signed and widened before the sum: base 0x1000 with offsets 0x10 and -4 gives
      // 0x100C.
      for (int i = 0; i < std::min<int>(e->PointerLevel, 6); ++i)
        addr += static_cast<std::uint64_t>(static_cast<std::int64_t>(e->Offset[i]));
    }
    if (TTableInfo.Emul.UseEmulator) PcToEmulAddress(addr, true);
    e->Addr = addr;
    e->IsPointer = false;
    e->ModuleAddressing = false;
    e->IsSize = false;
    e->MABlockSize = 0;
  }
  RebuildTableGrid();
  ResumeTimers();
}

// Builds a chain from a result row by filling a temporary entry that never joins the table, so the
// entry code can parse the type text and follow the pointers.
bool ParseResultRow(const TResultRowCells& row, TPointerChain& out) {
  std::uint64_t a = 0;
  {
    std::size_t i = 0;
    const std::string& t = row.Address;
    while (i < t.size() && t[i] == ' ') ++i;
    const std::size_t first = i;
    for (; i < t.size() && std::isxdigit(static_cast<unsigned char>(t[i])); ++i) {
      // A seventeenth digit would overflow 64 bits, so the row is refused. Reading stops at the
      // first character that is not a hex digit, and what follows it is ignored.
      if (i - first >= 16) return false;
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
      a = a * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    if (i == first) return false;
  }
  std::string type = row.TypeText;
  // "<count> <type>": the count goes.
  if (!type.empty() && std::isdigit(static_cast<unsigned char>(type[0]))) {
    const auto blank = type.find(' ');
    type = blank == std::string::npos ? std::string() : type.substr(blank + 1);
  }
  TElem e;
  e.Addr = a;
  if (TTableInfo.Emul.UseEmulator) PcToEmulAddress(e.Addr, true);
  e.RealAddr = a;
  e.IDtype = 1;
  e.IDLocalType = 1;
  e.Size = TypeSize[1];
  e.Encoding = 1;
  if (Settings.ModuleAddressing != 0) {
    e.ModuleName = row.Place;
    e.ModuleNameLOWER = lower(row.Place);
    const auto b = row.Place.find_first_not_of(' ');
    e.ModuleAddressing = b != std::string::npos;
  }
  ParseTypeText(type, e, false);
  // The buffer must exist before ReadElemValue runs, and its size is capped because it comes from
  // the row's text.
  EnsureElemBuffer(e, std::min<std::uint64_t>(e.Size, kMaxElemSize));
  // Written from here on only, so a row that is refused leaves the caller's chain as it was.
  out = TPointerChain{};
  if (e.IsPointer || TTableInfo.Emul.UseEmulator) {
    ReadElemValue(e, 0, false);
    out.Base = e.Addr;
    out.RealAddr = e.RealAddr;
    out.Offsets = e.Offset;
    // A plain entry of an emulator table gets level 0: its address can be used for shifting, but
    // the pointer commands turn it down.
    out.Level = e.IsPointer ? e.PointerLevel : 0;
  } else {
    if (e.ModuleAddressing) {
      ReadElemValue(e, 0, false);
      out.RealAddr = e.RealAddr;
    } else {
      out.RealAddr = a;
    }
    out.Base = a;
    // A plain row becomes a one-level chain based on its own address, in the same form
    // SaveThisPointer gives a plain entry.
    out.Level = 1;
  }
  out.ModuleStart = e.ModuleStartAddr;
  out.ModuleAddressing = e.ModuleAddressing;
  out.ModuleName = e.ModuleAddressing ? e.ModuleName : std::string();
  return true;
}

void AutoApplyOffsetToAll(const TResultRowCells& row) {
  TPointerChain chain;
  if (!currentElem() || !ParseResultRow(row, chain)) return;
  ApplyOffset(chain.RealAddr, 0);
}

void AutoApplyOffsetToGroup(const TResultRowCells& row) {
  const TElem* e = currentElem();
  TPointerChain chain;
  if (!e || !ParseResultRow(row, chain)) return;
  int mode = 1;
  // A structure's entries are measured from its first field.
  if (kBuild64 && e->Group) {
    const std::string& word = LanText(447);
    // The type text has to begin with the word. An empty word would match every row, so it is
    // ruled out first.
    if (!word.empty() && row.TypeText.rfind(word, 0) == 0) mode = 2;
  }
  ApplyOffset(chain.RealAddr, mode, e->Group);
}

void AutoApplyOffsetAndCopy(const TResultRowCells& row, const std::string& groupName) {
  const TElem* e = currentElem();
  const auto b = groupName.find_first_not_of(" \t");
  if (!e || b == std::string::npos) return;
  // Trims both ends and keeps inner blanks: two blanks, "a b" and one blank give b = 2, a last
  // position of 4 and so a length of 3.
  const std::string name = groupName.substr(b, groupName.find_last_not_of(" \t") - b + 1);
  TPointerChain chain;
  if (!ParseResultRow(row, chain)) return;
  ApplyOffsetToGroupCopy(chain.RealAddr, 1, name, e->Group);
}

