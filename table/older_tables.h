#pragma once
// The table files of older versions and of another tool, read only: the
// binary entry list and the ".gh" tables. The text format's loader picks them.
#include <string>

// Whether the file's first 50-byte record is the binary list's mark.
bool IsBinaryTableList(const std::string& path);
// Reads the binary entry list into the table (merge: appended to the entries).
void ReadBinaryTableList(const std::string& path, bool merge);
// Whether the path names a ".gh" table.
bool IsGameHackPath(const std::string& path);
// Reads a ".gh" table (and the comment of its ".txt" companion) into the table.
void ReadGameHackTable(const std::string& path, bool merge);
