#pragma once
// The address table's side of the port that core calls (core/ports.h): the
// header's share of a newly chosen target, the emulator record and the
// address width, the byte signatures with their rescan, the entries' cached
// module bases, and the refresh of the shown values. GUI thread, except
// TableEmul and TableIs64Bit (see core/ports.h).
#include <string>
#include <vector>

#include "core/ports.h"

class AddressTableSide : public TableSide {
 public:
  void FillTableHeader(const std::string& rowText, const std::string& exeName, const std::string& path) override;
  bool TableNames(TTableNames& names) override;
  void SetTableNames(const TTableNames& names) override;
  bool TableUsesEmulator() override;
  void DetectEmulator(const std::string& md5) override;
  void ResetSignatures() override;
  void SwitchTableBitness(bool checkAlive) override;
  void RefreshTableValues() override;
  TEmulInfo* TableEmul() override;
  bool TableIs64Bit() override;
  std::vector<TSignatureRef> Signatures() override;
  void RescanSignatures(bool AutoOnly) override;
  void ClearModuleBases() override;
};

// The table's address width follows the source's: the target's, or with
// checkAlive and a target that ended, the system's. Asks before it switches;
// true when it switched. Nothing for an empty table, nor in process mode
// without an open target.
bool SwitchTableBitness(bool checkAlive);
// Asks, then shows 64-bit addresses; true when it switched.
bool SwitchTableTo64();
// Asks, then shows 32-bit addresses. Entries spread over at most 4 GiB
// above it are moved down so that the lowest lands at 0 (pointer entries
// stay); a wider spread keeps its addresses and says so. True when it switched.
bool SwitchTableTo32();
