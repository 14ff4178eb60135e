#pragma once
// Searches that start from a table entry: in its memory block, for pointers
// to it or to its block, and for a structure of entries. Each command only
// presets the search (the settings, the pointer results' type) and hands over
// to the search dialog or the structure window; nothing is searched here.
#include <cstdint>
#include <string>
#include <vector>

#include "table/table_entries.h"

// The search dialog limited to the memory block that holds the current entry.
bool SearchInBlock();
// kind 9: pointers to the current entry; 10: pointers to the start of its
// memory block; 11: pointers to pointers.
bool PrepareSearchFromElement(int kind);
// 0: every entry, 1: the current entry's group, 2: the marked entries. The
// structure opens in the structure window, and the search dialog behind it
// is set to search for it: a HEX sequence of the entries' bytes as they are
// now, "??" for the gaps and for what could not be read.
void StructureFromElements(int mode);

// The first and last byte of the readable region of the target that holds
// address; false when none does (then the search has no block to limit to).
bool MemoryBlockRange(std::uint64_t address, std::uint64_t& first, std::uint64_t& last);
// The pointer search's address text: upper-case hexadecimal with at least
// 12 digits in a 64-bit table (else 8) and "h".
std::string PointerSearchText(std::uint64_t address, bool table64);
// The custom type set becomes the entry's base type alone, in both byte
// orders when the entry is reversed.
void SetTypeSetFromEntry(const TElem& e);

// A structure built from entries, as the structure window shows it in its
// edit mode: rows in address order, a gap row (type 24) where the entries
// leave bytes between them.
struct TStructureRow {
  std::string Name, Type, Value;
  std::uint64_t Address = 0;
  std::uint32_t Size = 0;
  bool Gap = false;
  std::vector<std::uint8_t> Bytes;  // the value's bytes as read; empty when unreadable
};
struct TStructureLayout {
  std::string Name;  // a file name made from the table's game name
  std::vector<TStructureRow> Rows;
  std::uint32_t Size = 0;  // the rows' sizes, gaps included
  // The first bytes the search dialog behind searches, where the value box
  // cannot hold them all; 0: all of them.
  std::uint32_t SearchedBytes = 0;
};
// The entries of a scope (0 all, 1 those of exactly group, 2 the marked
// visible ones), one per address (the first in table order), sorted; their
// values are read.
TStructureLayout StructureOfEntries(int mode, GroupElem group);
// The structure's bytes as a HEX sequence ("8B05????10"), at most maxBytes
// of them and without the wildcards at its end; cut tells whether bytes
// that were read had to be left out.
std::string StructureHexText(const TStructureLayout& layout, std::size_t maxBytes, bool* cut = nullptr);
