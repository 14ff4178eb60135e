#pragma once
// Repairing a table after the target moved its data: plain entries moved by
// the distance a new search found (auto apply the offset), entries turned
// into pointer entries over one shared chain, chains re-aimed at another
// address, pointer entries turned back into plain addresses, and the
// remembered ("saving") chain these commands take. GUI thread only.
#include <cstdint>
#include <string>

#include "table/table_entries.h"

// The remembered chain; SavingLevel 0: nothing remembered.
extern std::uint64_t SavingBase;
extern tOffset SavingOffsets;  // level k at [k - 1]
extern std::uint64_t SavingAddress;  // where the chain leads; 0: none
extern std::uint8_t SavingLevel;
extern bool SavingModuleAddressing;
extern bool SavingIsSize;
extern std::string SavingModuleName;
extern std::uint64_t SavingModuleStart;

// A chain as a result row or the saving pointer gives it.
struct TPointerChain {
  std::uint64_t RealAddr = 0;  // where it leads
  std::uint64_t Base = 0;
  tOffset Offsets{};  // level k at [k - 1]
  std::uint8_t Level = 0;  // 0: no chain
  bool ModuleAddressing = false;
  bool IsSize = false;
  std::string ModuleName;
  std::uint64_t ModuleStart = 0;
};

// The address an entry's offsets are measured from: the resolved one where
// its address is derived (emulator table, chain, block, module), else Addr.
std::uint64_t ElemMoveAddress(const TElem& e);

// Moves every plain entry (mode 0), or those of exactly group (modes 1, 2),
// by the distance that puts the reference at address. Without a reference
// the grid's current entry is it; with mode 2 then the group's lowest entry
// below it. Nothing without entries or a reference. absoluteOnly: entries
// whose Addr is an offset from a module or a block keep it.
void ApplyOffset(std::uint64_t address, int mode, GroupElem group = nullptr, TElem* reference = nullptr,
                 bool absoluteOnly = false);

// The same move onto copies: every plain entry (mode 0) or those of
// sourceGroup is copied, moved, into the group named groupName (found or
// made); the sources keep their addresses. Nothing when that group is
// sourceGroup, or without entries or a current entry.
void ApplyOffsetToGroupCopy(std::uint64_t address, int mode, const std::string& groupName, GroupElem sourceGroup);

// Every plain entry (of exactly group; nullptr: of the whole table) becomes a pointer entry
// over the chain, keeping the address it resolves to while the chain leads
// to chain.RealAddr. A 32-bit table takes the chain's addresses cut to 32
// bits. Nothing without entries or with a chain of level 0.
void SetSavingPointer(const TPointerChain& chain, GroupElem group);

// Re-aims a pointer entry at address: the offset of its deepest level that
// resolved at the last read changes so that the chain ends at address, and
// the levels below it are dropped. An entry with no resolved level stays.
void RetargetLastOffset(TElem& e, std::uint64_t address);
// Every pointer entry of the table; the values are read again.
void RetargetPointers(std::uint64_t address);

// The grid's current entry becomes the saving pointer; false without one.
bool SaveThisPointer();
// A result row's chain becomes the saving pointer (level 0: only the address).
void SaveResultChain(const TPointerChain& chain);

// The saving pointer's commands; each does nothing without what it needs
// (a saved chain or address, a current entry for the group forms).
void SetSavingPointerToAll();
void SetSavingPointerToGroup();
void ApplySavingAddressToAll();
void ApplySavingAddressToGroup();
void SetPointersToThisAddress();
void SetPointersToSavingAddress();

// A result row's chain: the plain entries first move so that the current
// entry sits where the chain leads, then take the chain. toGroup: only the
// current entry's group. Nothing for a chain of level 0 or without a
// current entry.
void SetPointerFromChain(const TPointerChain& chain, bool toGroup);

// A result row (its module, address and type texts) read as a chain: a
// pointer row, or any row of an emulator table, is resolved and gives its
// chain (level 0 for a plain row of an emulator table); another plain row
// gives a chain of one level with offset 0. False for an address text that
// is not hexadecimal (nothing filled).
bool ParseResultRow(const TResultRowCells& row, TPointerChain& out);

// The commands over the result row the user chose; each does nothing without
// a current entry. To all: every plain entry moves so that the current entry
// sits where the row leads. To group: the current entry's group; a row of a
// structure search takes the group's lowest entry as the reference (64-bit
// builds). And copy: the moved entries are copies in the group named
// groupName (an empty name after trimming: nothing).
void AutoApplyOffsetToAll(const TResultRowCells& row);
void AutoApplyOffsetToGroup(const TResultRowCells& row);
void AutoApplyOffsetAndCopy(const TResultRowCells& row, const std::string& groupName);

// The marked visible pointer entries become plain entries at the address
// they resolve to (base plus offsets when the chain cannot be read).
void ConvertPointersToAddresses();

