#pragma once
// The process map's rows without a window: every region of the target from
// address 0 to the walk's end (free gaps included), with its state, its
// protections, its type and the module or mapped file holding it, and the
// colour flag of system modules and of modules this program maps too. Also
// the cells of the grid, the row colours, the range of a region for a search
// and the rows of a spreadsheet export. No Qt, both widths.
#include <cstdint>
#include <string>
#include <vector>

#include "core/build_width.h"

struct TAddressSpace;
struct tModuleList;

// The walk's end: the top of x86-64 user space; the i386 build walks the
// whole 4 GiB of its 32-bit targets, whose libraries, large blocks and stack
// lie above 3 GiB on a 64-bit kernel.
inline constexpr std::uint64_t kProcessMapEnd = ByWidth<std::uint64_t>(0x800000000000ull, 0x100000000ull);
// Hex digits of the base and allocation base columns.
inline constexpr int kProcessMapDigits = ByWidth(12, 8);
inline constexpr int kProcessMapColumns = 10;

// Words of a region's state or type, and of a protection; each word ends in
// a blank, in the order of the bits' tables; no known bit gives "".
std::string RegionStateText(std::uint32_t Flags);
std::string RegionProtectText(std::uint32_t Flags);

struct TProcessMapRow {
  std::uint64_t Base = 0;
  std::uint64_t AllocationBase = 0;
  std::uint64_t Size = 0;
  std::uint32_t State = 0;
  std::uint32_t AllocationProtect = 0;
  std::uint32_t Protect = 0;
  std::uint32_t Type = 0;
  std::string Module;  // full path of the module or mapped file, or a pseudo name ("[heap]")
  char Flag = 0;       // '1' system module, '2' module this program maps too, 0 neither
};

// The walk over a space: one row per region from 0 until a query fails, the
// next address reaches End, or it wraps. Modules are looked up in Modules
// by the region's base; a region outside every module shows the file or the
// pseudo name of its mapping. A mapping without any access is reserved.
std::vector<TProcessMapRow> ProcessMapRegions(const TAddressSpace& Space, const tModuleList& Modules,
                                              std::uint64_t End = kProcessMapEnd);

// The rows of the current target: builds this program's own module list once
// and the target's module list, then walks the target's space. Empty (false)
// in files mode, without a target or when its space cannot be read.
bool CollectProcessMap(std::vector<TProcessMapRow>& Rows);

// The ten cells of a row, as the grid shows them; Number counts from 1.
std::vector<std::string> ProcessMapCells(const TProcessMapRow& Row, std::uint32_t Number,
                                         int Digits = kProcessMapDigits);

// Colour of a row (0x00BBGGRR) by its flag cell and whether it is the grid's
// current row.
std::uint32_t ProcessMapRowColour(const std::string& FlagCell, bool Current);

// The search range of a grid row: base (column 1) to base + size - 1
// (column 3); false when the cells hold no region.
bool ProcessMapBlockRange(const std::vector<std::string>& Cells, std::uint64_t& First, std::uint64_t& Last);
// The base of a grid row (column 1); false when there is none.
bool ProcessMapRowBase(const std::vector<std::string>& Cells, std::uint64_t& Base);

// A spreadsheet of the grid: nine columns (the flag column stays out), width
// = pixel width / 6 (at least 1), the header row silver, each row coloured
// by its flag (0x00BBGGRR), every cell text.
struct TProcessMapSheetColumn {
  std::string Title;
  double Width = 0;
};
struct TProcessMapSheetRow {
  std::vector<std::string> Cells;
  std::uint32_t OleColor = 0xFFFFFFFF;
};
struct TProcessMapSheet {
  std::vector<TProcessMapSheetColumn> Columns;
  std::vector<TProcessMapSheetRow> Rows;  // the header row first
};
// Grid: the header row's cells first, then the rows (ten cells each);
// PixelWidths: the ten column widths.
TProcessMapSheet ProcessMapSheet(const std::vector<std::vector<std::string>>& Grid,
                                 const std::vector<int>& PixelWidths);
