#pragma once
// The table files of older versions and of another tool, read only: the
// binary entry list and the ".gh" tables. The text format's loader picks them.
#include <cstddef>
#include <cstdint>
#include <string>

// Whether the file's first 50-byte record is the binary list's mark.
bool IsBinaryTableList(const std::string& path);
// Reads the binary entry list into the table (merge: appended to the entries).
// A file without the mark changes nothing (false).
bool ReadBinaryTableList(const std::string& path, bool merge);
// Whether the path names a ".gh" table.
bool IsGameHackPath(const std::string& path);
// Reads a ".gh" table (and the comment of its ".txt" companion) into the table.
// A file that cannot be read, of 19 bytes or less, or without the mark the
// records follow changes nothing (false): the table in memory is replaced
// only by a table. Both readers release a pinned address dialog only once
// the file was found to be a table.
bool ReadGameHackTable(const std::string& path, bool merge);

// The 8-bit code page of the names and descriptions in these files.
const std::string& OlderTableCodePage();
// At most this many entries are taken from one file; the records after them
// are left unread (no table of these formats comes near it, a damaged or
// hostile file could ask for millions).
inline constexpr std::uint32_t kMaxOlderTableEntries = 1u << 17;
// At most this many bytes of a ".txt" companion become the comment.
inline constexpr std::size_t kMaxCompanionBytes = 1u << 20;
