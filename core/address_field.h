#pragma once
// The text form of an address, shared by table files and the emulator
// definitions: an optional module prefix "name+" (up to the last "+" before
// the first comma) and one of
//   0040A000           a plain hexadecimal address
//   P0040A000,10h,-8   a pointer chain: base, then one offset per level
//   S00100000,1234h,2  a block found by its size: size, address inside it,
//                      then the block's number and check values
//   SP00100000,1234h,8 a block found by its size that holds a pointer chain
#include <cstdint>
#include <string>

#include "core/value_types.h"

struct TAddressField {
  std::uint64_t Address = 0;  // the address, the chain's base, or the offset inside the block
  bool IsPointer = false;
  std::uint8_t PointerLevel = 0;  // offsets that follow (0 for a plain address)
  bool IsSize = false;
  std::uint64_t MABlockSize = 0;  // size of the region that holds a block address
  bool ModuleAddressing = false;
  std::string ModuleName;
  tOffset Offsets{};
  tOffsetHex OffsetHex{};
};

// Parses an address text; never fails: a number that stops early gives the
// value read so far. Offsets are value texts: a trailing "h" marks one as
// hexadecimal (and sets its OffsetHex), otherwise it is decimal whatever the
// user's hexadecimal-input option says, so a stored file reads the same for
// every user. With HexDefault (the emulator blocks) the first piece after the
// number is hexadecimal even without the "h", its flag staying clear.
// GUI thread only (the value parser's scratch tables).
TAddressField ParseAddressField(const std::string& Text, bool HexDefault);
