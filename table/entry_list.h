#pragma once
// The table's entries, the list that holds them in table order, and the
// selection marks of the table grid's rows: the state that the value
// access, the freeze engine and the grid read. The commands that add,
// remove and move entries are in table/table_entries.h. GUI thread only.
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

// The entry's type as the table shows it (the grid's type cell, the
// structure built from entries).
std::string EntryTypeText(const TElem& e);

bool IsElemVisible(const TElem& elem);
int VisibleCount();
// The entry of a grid row (1-based); nullptr when there are fewer visible entries.
TElem* FindVisibleElement(int row);
// The entry with that serial and its grid row (0: not shown); nullptr when
// it is gone.
TElem* FindElemBySerial(std::uint64_t serial, int& row);
// first < 1: the marked rows; else rows first..last.
bool RowInScope(int row, int first, int last);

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
