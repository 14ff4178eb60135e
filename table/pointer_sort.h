#pragma once
// Sorting the rows of a pointer search in the result grid by their chains:
// shorter chains first, and within a chain length and a module by their
// offsets. Only the grid's texts move; the step's files stay as they are.
// GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/value_types.h"

// One pointer row of the grid while it is sorted.
struct TElemP {
  std::uint8_t PointerLevel = 0;
  tOffset Offset{};  // level k at [k - 1]
  std::string SAddr;  // the address column
  std::string SType;  // the type column
  std::string Name;   // the name column as the step shows it
  std::string SFile;  // that name trimmed: the runs sorted apart; empty where the step has no names
};

struct TListElemP {
  TElemP item;
};
using TPointerRows = std::vector<TListElemP>;

// The grid's rows below the title row, read once; false when a row is not a
// pointer row (its type text does not begin with the pointer word and name a
// chain).
bool ReadPointerRows(std::vector<TElemP>& gridRows);
// Appends the rows of chain length level, in grid order.
void CollectPointerRows(std::uint8_t level, const std::vector<TElemP>& gridRows, TPointerRows& rows);
// Orders each run of rows with one chain length and one module by their
// signed offsets, the first differing one deciding; equal rows keep their order.
void SortPointerRows(TPointerRows& rows);
// The command: nothing without results or while a memory snapshot is the
// current step, and nothing when any row is not a pointer row.
void SortPointersByOffset();
