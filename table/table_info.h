#pragma once
// The table header: one record that describes the table in memory as a whole
// (table/table_header.h), and what is done with it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/emulator_map.h"
#include "core/os_info.h"
#include "core/ports.h"
#include "core/pstring.h"
#include "scan/signature_rescan.h"
#include "table/groups.h"
#include "table/table_header.h"

// Resets the header for a new, empty table; the caller deletes the entries.
void NewTableInfo(bool resetComment);
// The game name of the table's current description language.
std::string& CurrentGameName();
// The logged-on user's name, trimmed; "Unknown" when blank.
std::string WindowsUserName();
// A user name as the system gave it, trimmed; "Unknown" when blank.
std::string CleanUserName(const std::string& raw);
// The chosen target's digest for a header that names it (its kind and its
// file name are the chosen target's); empty when the header names another
// target, so that a header's facts always come from one target.
std::string HeaderTargetDigest();
// The properties window, when the table has a game name or entries.
void ShowTableInfo();
