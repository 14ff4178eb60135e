#include "table/table_side.h"

#include <cstdint>

#include "core/emulator_map.h"
#include "core/main_timers.h"
#include "core/module_list.h"
#include "core/os_error.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "core/version_info.h"
#include "scan/signature_rescan.h"
#include "table/elem_value.h"
#include "table/pointer_commands.h"
#include "table/table_entries.h"
#include "table/grid_fill.h"
#include "table/table_info.h"

bool SwitchTableTo64() {
  if (!AskQuestion(LanText(490), LanText(491))) return false;
  TTableInfo.is64bit = true;
  RebuildTableGrid();
  return true;
}

bool SwitchTableTo32() {
  // An empty table has nothing to ask about.
  if (ElemList.empty()) return false;
  if (!AskQuestion(LanText(490), LanText(492))) return false;
  // Only absolute entries can move: a pointer entry's base, and the offset
  // of a module- or block-relative entry, stay what they are. Signed, as the
  // addresses of a 32-bit table are compared. A pointer's own base above
  // 4 GiB cannot be shown in 32 bits however the rest moves.
  TElem* lowest = nullptr;
  std::int64_t smallest = 0, largest = 0;
  bool highBase = false;
  for (const auto& node : ElemList) {
    const TElem& e = node->item;
    if (e.IsPointer && !e.ModuleAddressing && !e.IsSize && e.Addr > 0xFFFFFFFFull) highBase = true;
    if (e.IsPointer || e.ModuleAddressing || e.IsSize) continue;
    const auto a = static_cast<std::int64_t>(e.Addr);
    if (!lowest) {
      smallest = largest = a;
      lowest = &node->item;
    } else if (a < smallest) {
      smallest = a;
      lowest = &node->item;
    } else if (a > largest) {
      largest = a;
    }
  }
  const bool beyond = lowest && largest >= static_cast<std::int64_t>(0xFFFFFFFF);
  if (highBase ||
      (beyond && static_cast<std::uint64_t>(largest) - static_cast<std::uint64_t>(smallest) > 0xFFFFFFFFull)) {
    TTableInfo.is64bit = false;
    RebuildTableGrid();
    ShowMessageForm(LanText(472), LanText(493), false);
    return true;
  }
  if (beyond) {
    // The lowest entry moves to address 0, every other absolute entry with it.
    ApplyOffset(0, 0, nullptr, lowest, true);
  }
  TTableInfo.is64bit = false;
  RebuildTableGrid();
  return true;
}

bool SwitchTableBitness(bool checkAlive) {
  if (ElemCount() == 0) return false;
  bool source64 = Target64Bit;
  if (Settings.TargetObject == 0) {
    if (!TargetHandle.IsOpen()) return false;
    if (checkAlive && !IsTargetAlive(true)) source64 = Settings.OSInfo.x64 != 0;
  }
  if (source64 && !TTableInfo.is64bit) return SwitchTableTo64();
  if (!source64 && TTableInfo.is64bit) return SwitchTableTo32();
  return false;
}

void AddressTableSide::FillTableHeader(const std::string& rowText, const std::string& exeName,
                                       const std::string& path) {
  // A table with entries keeps the names it has; an empty one is the new target's.
  const bool empty = ElemCount() == 0;
  std::string& game = CurrentGameName();
  if (empty || game.empty()) game = rowText;
  if (empty || TTableInfo.Filename.empty()) TTableInfo.Filename = exeName;
  if (empty || TTableInfo.ProcessVersion.empty()) TTableInfo.ProcessVersion = TargetExecutableVersionText(path);
  if (empty) {
    TTableInfo.ProcessMD5.clear();
    TTableInfo.is64bit = Target64Bit;
  }
}

bool AddressTableSide::TableNames(TTableNames& names) {
  names.Write = TTableInfo.Write != 0;
  names.ElemCount = ElemCount();
  names.GameName = CurrentGameName();
  names.Filename = TTableInfo.Filename;
  names.ProcessVersion = TTableInfo.ProcessVersion;
  names.ProcessMD5 = TTableInfo.ProcessMD5;
  return true;
}

void AddressTableSide::SetTableNames(const TTableNames& names) {
  CurrentGameName() = names.GameName;
  TTableInfo.Filename = names.Filename;
  TTableInfo.ProcessVersion = names.ProcessVersion;
  TTableInfo.ProcessMD5 = names.ProcessMD5;
}

bool AddressTableSide::TableUsesEmulator() { return TTableInfo.Emul.UseEmulator; }

void AddressTableSide::DetectEmulator(const std::string& md5) {
  if (RedetectEmulator(TTableInfo.Emul, md5)) TTableInfo.WasChanged = true;
}

void AddressTableSide::ResetSignatures() {
  if (TTableInfo.SignatureList.empty()) return;
  for (tSignature& s : TTableInfo.SignatureList) s.Addr = 0;
  // The next module lookup searches them again in the new target.
  SignatureScanTimes[0] = 0;
  SignatureScanTimes[1] = 0;
  SignatureScanTimes[2] = 60000;
}

void AddressTableSide::SwitchTableBitness(bool checkAlive) { ::SwitchTableBitness(checkAlive); }

void AddressTableSide::RefreshTableValues() { ::RefreshTableValues(); }

TEmulInfo* AddressTableSide::TableEmul() { return &TTableInfo.Emul; }

bool AddressTableSide::TableIs64Bit() { return TTableInfo.is64bit; }

std::vector<TSignatureRef> AddressTableSide::Signatures() {
  std::vector<TSignatureRef> out;
  out.reserve(TTableInfo.SignatureList.size());
  for (const tSignature& s : TTableInfo.SignatureList) out.push_back({s.Name, s.NameLower, s.Addr, s.Size});
  return out;
}

void AddressTableSide::RescanSignatures(bool AutoOnly) { ::RescanSignatures(TTableInfo.SignatureList, AutoOnly); }

void AddressTableSide::ClearModuleBases() {
  for (const auto& node : ElemList) node->item.ModuleStartAddr = 0;
}
