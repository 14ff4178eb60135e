#pragma once
// The search for a table's byte signatures in a newly chosen target: every
// signature still without an address becomes a pattern with a wildcard mask,
// the regions its area options ask for are walked once, and a signature
// leaves the pattern table the moment it is found (its first occurrence in
// address order). The address table owns the list and calls this from its
// side of the port (the module lookups' automatic rescan, and its rescan
// button).
#include <cstdint>
#include <string>
#include <vector>

#include "core/region_list.h"
#include "core/search_patterns.h"

// One byte signature of the address table.
struct tSignature {
  std::uint64_t Addr = 0;   // where it was found, moved by Offset; 0 = not found
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;   // the length of the area that counts as the signature's
  bool IsMinusOffset = false;
  std::string Name, NameLower;
  std::string ModuleName, ModuleNameLower;  // with StaticAddressOnly: the module it lies in (".exe": the main one)
  std::string HEXSequence;                  // hex digits; X, x and ? make their byte a wildcard
  bool AreaDataWritable = true, AreaDataReadOnly = true, AreaCodeWritable = true, AreaCodeReadOnly = true;
  bool AreaShared = true, AreaSystem = true, AreaGuarded = false, AreaHidden = false;
  bool Auto = true;               // takes part in the automatic rescans
  bool StaticAddressOnly = false;  // found only inside a module
  bool UseInBlock = false;        // the rescan's choice for the region it walks
  bool Emulator = false;          // the table keeps it for its emulator's memory
  std::uint8_t Regions = 0;       // the eight area flags as stored: bit 0 AreaDataWritable .. bit 7 AreaHidden
};
// The table keeps its byte signatures as these records.
using tSignatureList = tSignature;

// The eight area flags as a mask (bit 0 AreaDataWritable .. bit 7 AreaHidden),
// and back: the flags and Regions set from a mask.
std::uint8_t SignatureAreaMask(const tSignature& s);
void SetSignatureAreas(tSignature& s, std::uint8_t mask);

// The pattern of one signature text: bytes and mask (1: any byte matches).
// False when the text is no hex sequence, is wildcards only, is empty or
// longer than a pattern can hold.
bool SignaturePattern(const std::string& text, std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& mask);

// Looks for every signature of list without an address (OnlyAuto: only those
// with Auto set). Refused while a pass runs. OnlyAuto shows its progress in
// the status line and leaves the shown step's count and error list alone;
// otherwise the progress window runs. SignatureScanTimes[0] and [1] are the
// start and end ticks (equal when nothing was searched).
void RescanSignatures(std::vector<tSignature>& list, bool OnlyAuto);

// Whether the region suits the signature (area class, system and shared
// modules, static-only with its module name).
bool SignatureWantsRegion(const tSignature& s, const TypeMapProcess& r);
