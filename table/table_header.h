#pragma once
// The table header's record: what describes the table in memory as a whole.
// Its commands (a new header, the properties window) are table/table_info.h.
#include <cstdint>
#include <string>
#include <vector>

#include "core/emulator_map.h"
#include "core/os_record.h"
#include "core/pstring.h"
#include "scan/signature_rescan.h"
#include "table/group_elem.h"

// A byte signature of the table: what the module lookups see (the base), the
// pattern and where to look for it.
struct TTableInfoRecord {
  std::string UserName;
  std::string Location;
  std::string Filename;      // the target executable's file name
  std::string LoadFileName;  // the table file last loaded or saved
  std::string Email;
  std::string ProcessMD5;
  std::string ProcessVersion;
  PStr<10> Date{};  // mm/dd/yyyy
  tOSInfo OSInfo{};
  std::uint32_t TableCode = 0;
  GroupElem VisibleGroup = nullptr;  // none: every entry shown
  std::uint8_t Write = 1;            // made here: 1 for every table
  std::uint8_t Language = 1;         // the current description language, 1-based
  bool is64bit = false;
  bool SaveTableInUnicode = false;
  // The block list is shared: the last search may hold the same one, and it
  // lives while either holds it.
  TEmulInfo Emul;
  bool AutoApplyTheOffset = false;
  bool WasChanged = false;
  std::uint8_t TargetObject = 0;  // 0 process, 1 file
  // The table's byte signatures in file order.
  std::vector<tSignatureList> SignatureList;
};

extern TTableInfoRecord TTableInfo;
