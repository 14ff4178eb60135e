/*
 * Turns a snapshot of a target's memory regions into rows, and the rows into grid text, colours,
 * search ranges and a spreadsheet. CollectProcessMap builds the module lists, then
 * ProcessMapRegions walks the snapshot by address and names what it meets. ProcessMapCells fixes
 * the column layout, and the functions after it work from that text alone: they parse base and
 * size out of columns 1 and 3 and take the flag from column 9. A change of column order or number
 * format there has to be matched in them.
 */
#include "views/process_map.h"

#include <unistd.h>

#include "core/module_list.h"
#include "core/settings.h"
#include "platform/memory_regions.h"
#include "core/text_util.h"

namespace {

struct FlagWord {
  std::uint32_t bit;
  const char* word;
};

// State and type bits share this table because they do not overlap, so RegionStateText serves both
// columns.
constexpr FlagWord kStateWords[] = {
    {0x1000, "COMMIT "}, {0x2000, "RESERVE "}, {0x10000, "FREE "},
    {0x1000000, "IMAGE "}, {0x40000, "MAPPED "}, {0x20000, "PRIVATE "},
};

constexpr FlagWord kProtectWords[] = {
    {0x1, "NOACCESS "},   {0x2, "READONLY "},      {0x4, "READWRITE "},
    {0x8, "WRITECOPY "},  {0x10, "EXECUTE "},      {0x20, "EXECUTE_READ "},
    {0x40, "EXECUTE_READWRITE "}, {0x80, "EXECUTE_WRITECOPY "}, {0x100, "GUARD "},
    {0x200, "NOCACHE "},  {0x400, "WRITECOMBINE "},
};

// Appends words in table order and skips bits without an entry: protection 0x104 gives "READWRITE
// GUARD ".
template <std::size_t N>
std::string Words(std::uint32_t flags, const FlagWord (&table)[N]) {
  std::string s;
  for (const FlagWord& w : table)
    if (flags & w.bit) s += w.word;
  return s;
}

bool IsPseudoName(const std::string& path) { return !path.empty() && path[0] == '['; }

// Inode 0 stands for no file, so two anonymous regions never match. The device numbers are needed
// because an inode number is unique only within its filesystem.
bool SameFile(const plat::RegionRecord& a, const plat::RegionRecord& b) {
  return a.inode != 0 && a.inode == b.inode && a.devMajor == b.devMajor && a.devMinor == b.devMinor &&
         a.path == b.path;
}

bool ParseHex(const std::string& s, std::uint64_t& v) {
  // Sixteen hex digits fill 64 bits exactly, so the length limit keeps the sum below from
  // overflowing. After a bad character v holds a partial value; use it only on true.
  if (s.empty() || s.size() > 16) return false;
  v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return true;
}

}  // namespace

std::string RegionStateText(std::uint32_t Flags) { return Words(Flags, kStateWords); }
std::string RegionProtectText(std::uint32_t Flags) { return Words(Flags, kProtectWords); }

std::vector<TProcessMapRow> ProcessMapRegions(const TAddressSpace& Space, const tModuleList& Modules,
                                              std::uint64_t End) {
  std::vector<TProcessMapRow> rows;
  const plat::RegionSnapshot& regions = Space.Regions;
  const plat::RegionRecord* previous = nullptr;
  std::uint64_t fileRunBase = 0;
  std::uint64_t at = 0;
  for (;;) {
    const plat::RegionRecord* r = regions.Find(at);
    if (!r) break;
    TProcessMapRow row;
    const plat::MemoryBasicInformation& mbi = r->mbi;
    row.Base = mbi.BaseAddress;
    row.Size = mbi.RegionSize;
    row.State = mbi.State;
    row.Protect = mbi.Protect;
    row.AllocationProtect = mbi.AllocationProtect;
    row.AllocationBase = mbi.AllocationBase;
    row.Type = mbi.Type;
    if (mbi.State != plat::MEM_FREE) {
      // A mapping nobody may touch ("---p"), of a file too, holds the place
      // only; the pseudo mappings the kernel keeps unreadable stay committed.
      if (mbi.State == plat::MEM_COMMIT && mbi.Protect == plat::PAGE_NOACCESS && !IsPseudoName(r->path)) {
        // Only the row changes, not the record; protection 0 matches no word, so that cell stays
        // empty.
        row.State = plat::MEM_RESERVE;
        row.Protect = 0;
      }
      // A file mapped in several pieces is one allocation from its first piece.
      if (mbi.Type == plat::MEM_MAPPED && r->inode != 0) {
        // Pieces of one file at 0x1000-0x3000 and 0x3000-0x4000 both get allocation base 0x1000. A
        // gap or another mapping between them starts a new run.
        const bool continues = previous && previous->End() == mbi.BaseAddress && SameFile(*previous, *r);
        if (!continues) fileRunBase = mbi.BaseAddress;
        row.AllocationBase = fileRunBase;
      }
      std::uint64_t base = 0;
      bool system = false, shared = false;
      row.Module = ModuleNameAtAddress(Modules, mbi.BaseAddress, base, system, shared, false);
      // The system flag wins when a module is both system and shared.
      if (!row.Module.empty())
        row.Flag = system ? '1' : shared ? '2' : 0;
      else
        row.Module = r->path;
    }
    rows.push_back(std::move(row));
    previous = r;
    const std::uint64_t next = mbi.BaseAddress + mbi.RegionSize;
    // The row is already stored, so a region crossing End is kept at full size. The second test
    // ends the walk on a zero size or a wrapped address, which would otherwise loop forever.
    if (next >= End || next <= at) break;
    at = next;
  }
  return rows;
}

bool CollectProcessMap(std::vector<TProcessMapRow>& Rows) {
  // Cleared first, so every false return leaves Rows empty.
  Rows.clear();
  // Files have no regions to map.
  if (Settings.TargetObject != 0) return false;
  if (OwnModuleList.Empty()) BuildModuleList(OwnModuleList, static_cast<std::uint32_t>(::getpid()), true);
  // Declared out here because the space returned may live in it until the walk is done.
  TAddressSpace scratch;
  const TAddressSpace* space = TargetAddressSpace(scratch);
  if (!space) return false;
  // One snapshot for the modules and the walk, so both describe one moment.
  BuildModuleList(ModuleList, *space, true);
  Rows = ProcessMapRegions(*space, ModuleList);
  return !Rows.empty();
}

std::vector<std::string> ProcessMapCells(const TProcessMapRow& Row, std::uint32_t Number, int Digits) {
  std::vector<std::string> cells(kProcessMapColumns);
  cells[0] = std::to_string(Number);
  cells[1] = HexDigits(Row.Base, Digits);
  cells[2] = Row.AllocationBase ? HexDigits(Row.AllocationBase, Digits) : std::string();
  cells[3] = HexDigits(Row.Size, 1);
  cells[4] = RegionStateText(Row.State);
  cells[5] = RegionProtectText(Row.AllocationProtect);
  cells[6] = RegionProtectText(Row.Protect);
  cells[7] = RegionStateText(Row.Type);
  cells[8] = Row.Module;
  // Flag 0 leaves the cell empty, which ProcessMapRowColour treats as a plain row.
  if (Row.Flag) cells[9] = std::string(1, Row.Flag);
  return cells;
}

// Blue is the high byte, so 0x00FFFF is yellow.
std::uint32_t ProcessMapRowColour(const std::string& FlagCell, bool Current) {
  if (FlagCell == "1") return Current ? 0xC0DCC0 : 0xCCFFCC;
  if (FlagCell == "2") return Current ? 0x00FFFF : 0xB7F6F5;
  return Current ? 0xC0C0C0 : 0xFFFFFF;
}

bool ProcessMapRowBase(const std::vector<std::string>& Cells, std::uint64_t& Base) {
  return Cells.size() > 1 && ParseHex(Cells[1], Base);
}

bool ProcessMapBlockRange(const std::vector<std::string>& Cells, std::uint64_t& First, std::uint64_t& Last) {
  std::uint64_t size = 0;
  // Size 0 is refused because size - 1 would wrap.
  if (!ProcessMapRowBase(Cells, First) || Cells.size() < 4 || !ParseHex(Cells[3], size) || size == 0)
    return false;
  // Base 1000 and size 2000 (hex) give 1000 to 2FFF. Subtracting first lets a region end at the
  // very top of 64 bits.
  Last = First + (size - 1);
  return Last >= First;
}

TProcessMapSheet ProcessMapSheet(const std::vector<std::vector<std::string>>& Grid,
                                 const std::vector<int>& PixelWidths) {
  // Drops the flag column, the last one; the row colour below still reads it from the grid.
  constexpr int kSheetColumns = kProcessMapColumns - 1;
  TProcessMapSheet sheet;
  for (int k = 0; k < kSheetColumns; ++k) {
    TProcessMapSheetColumn c;
    if (!Grid.empty() && k < static_cast<int>(Grid[0].size())) c.Title = Grid[0][static_cast<std::size_t>(k)];
    const int px = k < static_cast<int>(PixelWidths.size()) ? PixelWidths[static_cast<std::size_t>(k)] : 0;
    // Whole division: 65 pixels give 10, while 5 pixels or a missing width give 0, raised to 1.
    const int w = px / 6;
    c.Width = w > 0 ? w : 1;
    sheet.Columns.push_back(std::move(c));
  }
  // Short grid rows are padded with empty cells, so each sheet row matches the column count.
  for (std::size_t r = 0; r < Grid.size(); ++r) {
    TProcessMapSheetRow row;
    const std::vector<std::string>& cells = Grid[r];
    for (int k = 0; k < kSheetColumns; ++k)
      row.Cells.push_back(k < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(k)] : std::string());
    if (r == 0)
      row.OleColor = 0xC0C0C0;
    else
      row.OleColor = ProcessMapRowColour(cells.size() > 9 ? cells[9] : std::string(), false);
    sheet.Rows.push_back(std::move(row));
  }
  return sheet;
}
