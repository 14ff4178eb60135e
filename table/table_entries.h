#pragma once
// The commands over the table's entries: adding them (one by one, from the
// result grid, from a structure file), removing, copying and moving them.
// The entries themselves and the row marks are in table/entry_list.h. GUI
// thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "table/entry_list.h"

// Reads a hot-key text into the entry's keys and value texts
// (empty: the global freeze and unfreeze keys, nothing else).
void ApplyHotKeySpec(TElem& elem, const std::string& spec);

void AddElem(bool toEmulator, std::uint64_t address, const std::string& fileName,
             const std::string& typeText, std::uint8_t typeId, bool reversed, std::uint8_t encoding,
             std::uint16_t size, bool skipDuplicates, bool scanList, const std::string& hotKeySpec,
             const std::string& description, GroupElem group, bool isPointer,
             std::uint8_t pointerLevel, bool isSize, std::uint64_t blockSize,
             bool moduleAddressing, const std::string& moduleName);

// One result-grid row as the table takes it: the module or file column, the
// address column (hexadecimal) and the type text.
struct TResultRowCells {
  std::string Place;
  std::string Address;
  std::string TypeText;
};
// Adds the entries of one result row: "<count> <type name>" makes count
// entries one after the other, the structure word followed by a name the
// entries of that structure file, any other text one entry of that type.
void AddResultRow(const TResultRowCells& cells, bool scanList);

// One accepted line of a structure file ("<type code>","<description>","...").
struct TStructureLine {
  std::uint8_t Id = 1;  // base type id; 24 a gap
  std::uint64_t Size = 0;
  bool Reverse = false;
  std::uint8_t Encoding = 1;
  std::string Description;
};
// The lines of a structure file (UTF-16LE, up to the first empty line);
// lines that are not of that form or whose type code cannot be read are left out.
std::vector<TStructureLine> ReadStructureFile(const std::string& path);
// The results grid's selected rows, top to bottom: the header takes the last
// search's facts, then every row is added (a table that had entries skips
// addresses it holds). Nothing without results or when a snapshot is shown.
void AddResultsToTable(const std::vector<TResultRowCells>& rows);
// Every row the result grid shows (at most Settings.ResultsShown): the header
// takes the last search's facts, then each row is added unless the table
// holds its place already (as Add does). Nothing without results or when a
// snapshot is shown. When the step holds more results than the grid shows, a
// message says how many were added of how many, and why (AddAllLimitText).
void AddAllResults();
// added: results that became entries; shown: the rows the grid shows;
// found: the results of the step.
std::string AddAllLimitText(std::uint64_t added, std::uint64_t shown, std::uint64_t found);
// Rows top..bottom (1-based) of the result grid as it shows them; rows
// without an address (none shown there) are left out.
std::vector<TResultRowCells> ResultGridRows(std::uint32_t top, std::uint32_t bottom);

void DeleteSelected(int first, int last);
void DeleteAllEntries();
void DeleteCommand();
void DuplicateSelected();
// Appends an entry at the end of the list with source's address recipe
// (chain offsets included), type, size and group; the rest is a new entry's.
TElem& AppendElemLike(const TElem& source);
void DuplicateCommand();
// 38 up, 40 down.
void MoveRow(int direction);

// The grid's rows follow the list again, then the grid is rebuilt.
void RebuildTableRows();
