#pragma once
// The records of an emulator address map (core/emulator_map.h): one address
// block, a block list, and the emulator of a search or of a table. The target
// state and the region list hold these records; the map's routines stay in
// core/emulator_map.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/build_width.h"
#include "core/value_types.h"

// One address block.
struct tEmulAdress {
  std::uint32_t BegEmulAdr = 0;
  std::uint32_t EndEmulAdr = 0;  // BegEmulAdr + SizeEmul - 1
  UIntPtr BegPCAdr = 0;          // 0: unresolved, unless IsZero
  UIntPtr EndPCAdr = 0;          // BegPCAdr + SizePC - 1
  // The address of the file: the offset in a module, a chain's base, the
  // offset inside a sized block.
  UIntPtr PointerAddr = 0;
  std::uint32_t SizeEmul = 0;  // at least 1
  std::uint32_t SizePC = 0;
  // A chain's offset per level; for a sized block [0] is the block's number
  // and [1], [2] are its check values.
  tOffset PointerOffset{};
  tOffsetHex PointerOffsetHex{};
  std::uint8_t PointerLevel = 0;
  std::uint16_t MultiAddr = 0;   // scale multiplier, 0 none
  std::uint16_t DivideAddr = 0;  // scale divisor, 0 none
  UIntPtr MABlockSize = 0;       // size of the region that holds a sized block
  bool ModuleAddressing = false;
  bool IsZero = false;  // the PC field was "00000000": resolved at PC address 0
  std::string Name;
  std::string ModuleName;
  bool IsPointer = false;
  bool IsSize = false;
  bool isControlRead = false;  // a sized block compared with its check values
  bool isNumBlock = false;     // a sized block that names which region of that size
};

// A block list in file order. A list may be held by two records at once (the
// table's and the last search's); it lives while one of them holds it.
using EmulAdressList = std::vector<tEmulAdress>;
using EmulAdress = std::shared_ptr<EmulAdressList>;

// The emulator of a search or of a table.
struct TEmulInfo {
  EmulAdress FirstAdress;  // null when there are no blocks
  std::string SystemName;
  std::string EmulatorName;
  bool UseEmulator = false;
  // Byte order of the emulator line: 0 normal, 1 reversed, 2 both, 3 not given
  // (then the search's own byte-order option applies).
  std::uint8_t Reverse = 0;
};
