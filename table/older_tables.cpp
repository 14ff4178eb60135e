#include "table/older_tables.h"

// Not readable yet.
bool IsBinaryTableList(const std::string&) { return false; }
void ReadBinaryTableList(const std::string&, bool) {}
bool IsGameHackPath(const std::string&) { return false; }
void ReadGameHackTable(const std::string&, bool) {}
