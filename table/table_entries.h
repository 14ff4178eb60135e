#pragma once
// The table's entries, the list that holds them in table order, and the
// selection marks of the table grid's rows. GUI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/hotkey.h"
#include "core/value_types.h"
#include "table/groups.h"

// Seven resolved addresses of a chain: the base kind's slot, then one per level.
using tPointerMas = std::array<std::uint64_t, 7>;

// The largest value an entry holds: the read limit of the texts and byte blocks.
inline constexpr std::uint64_t kMaxElemSize = 512;
// The smallest value buffer: large enough for every fixed-size type.
inline constexpr std::size_t kMinElemBuffer = 10;

// One entry. The type fields (IDtype, IDLocalType, Size, Reverse, Encoding,
// IsPointer, PointerLevel, Offset, OffsetHex) come from TElemTypeInfo.
// An entry's identity while the program runs: a copy is a new entry and gets
// its own; a move (the sort's and the row moves' exchange of contents)
// carries it along with the contents it names.
class TElemSerial {
 public:
  TElemSerial() : m_value(++s_last) {}
  TElemSerial(const TElemSerial&) : m_value(++s_last) {}
  TElemSerial(TElemSerial&& other) noexcept : m_value(other.m_value) {}
  TElemSerial& operator=(const TElemSerial&) { return *this; }
  TElemSerial& operator=(TElemSerial&& other) noexcept {
    m_value = other.m_value;
    return *this;
  }
  std::uint64_t value() const { return m_value; }

 private:
  std::uint64_t m_value;
  static inline std::uint64_t s_last = 0;
};

struct TElem : TElemTypeInfo {
  std::uint64_t Addr = 0;  // absolute, an offset from the base, or a chain's base
  bool Freeze = false;
  // The frozen value in the target's byte order; zero-filled when allocated.
  // BufValid: it holds a value that was read or written, not just zeros.
  std::vector<std::uint8_t> Buf;
  bool BufValid = false;
  THotKey FreezeKey{};
  THotKey UnFreezeKey{};
  THotKey SetValueKey1{};
  THotKey SetValueKey2{};
  THotKey AddValueKey1{};
  THotKey AddValueKey2{};
  std::array<std::string, kMaxLanguages> Desc;  // language n at [n - 1]
  std::string ForSetValue1;
  std::string ForSetValue2;
  std::string ForAddValue1;
  std::string ForAddValue2;
  GroupElem Group = nullptr;  // belongs to Groups
  std::string FileName;
  bool IsSize = false;  // Addr is an offset into the first block of MABlockSize bytes
  tPointerMas RealAddrMas{};
  std::uint64_t RealAddr = 0;
  bool ErrorFlag = false;
  double LastValue = 0;
  std::uint8_t FreezeType = 0;  // 0 keep, 1 rise, 2 fall, 3 inside Min..Max
  bool ModuleAddressing = false;
  std::uint64_t ModuleStartAddr = 0;  // cached base; 0: look it up again
  std::uint64_t MABlockSize = 0;
  std::string ModuleName;
  std::string ModuleNameLOWER;
  std::array<std::uint8_t, 10> Min{};
  std::array<std::uint8_t, 10> Max{};
  TElemSerial Serial;

  std::uint16_t BufSize() const { return static_cast<std::uint16_t>(Buf.size()); }
};

// One node of the list.
struct TListElem {
  TElem item;
};

// The entries in table order. Nodes stay where they are while others are
// added or removed, so a held entry stays valid until it is deleted itself.
using TElemList = std::vector<std::unique_ptr<TListElem>>;
extern TElemList ElemList;

std::uint32_t ElemCount();
// The first and last entries; nullptr for an empty table.
TElem* FirstElem();
TElem* LastElem();

extern std::uint32_t ElemNumber;  // running number for default descriptions
extern bool AutoRefresh;
extern std::uint32_t FrozenCount;
extern bool AnyFrozen;
extern tOffset NewElemOffsets;  // level k at [k - 1]
extern tOffsetHex NewElemOffsetHex;
extern int AddressDialogCopies;

// The grid's rows as the table logic keeps them: row 0 is the header, row n
// the n-th visible entry. The marks are the grid's hidden mark column.
struct TTableRows {
  int RowCount = 2;
  int Row = 1;              // the current row (the top of the selection)
  bool Editing = false;     // a cell is being edited
  std::vector<bool> Marks;  // by row
  std::int32_t SelectedCount = 0;
};
extern TTableRows TableRows;

// The buffer holds at least n bytes (never fewer than kMinElemBuffer); new bytes are zero.
void EnsureElemBuffer(TElem& elem, std::size_t n);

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
// takes the last search's facts, then each row is added, also when the table
// holds its address already. Nothing without results or when a snapshot is shown.
void AddAllResults();
// Rows top..bottom (1-based) of the result grid as it shows them; rows
// without an address (none shown there) are left out.
std::vector<TResultRowCells> ResultGridRows(std::uint32_t top, std::uint32_t bottom);

bool IsElemVisible(const TElem& elem);
int VisibleCount();
// The entry of a grid row (1-based); nullptr when there are fewer visible entries.
TElem* FindVisibleElement(int row);
// The entry with that serial and its grid row (0: not shown); nullptr when
// it is gone.
TElem* FindElemBySerial(std::uint64_t serial, int& row);
// first < 1: the marked rows; else rows first..last.
bool RowInScope(int row, int first, int last);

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

void MarkRow(int row);
void UnmarkRow(int row);
void ToggleRowMark(int row, bool keepLast);
void MarkCurrentRow();
bool IsRowMarked(int row);
void EnsureSelection();
void SelectAllRows();
void UnselectAllRows();
void InvertRowMarks();
void SelectGroupRows(GroupElem group);
void SelectCurrentGroup();
