#pragma once
// Reading and writing an entry's value in the target: the address recipe
// (emulator map, module base, memory block, pointer chain) turned into a
// target address, the value read and formatted for the grid, or a value text
// encoded and written. GUI thread only.
#include <array>
#include <cstdint>
#include <string>

#include "table/table_entries.h"

inline constexpr std::size_t kElemValueBufferSize = 2048;
// The bytes of the last value read; the freeze engine compares and copies from it.
extern std::array<std::uint8_t, kElemValueBufferSize> ElemValueBuffer;
// The bytes a value text was encoded into before a write.
extern std::array<std::uint8_t, kElemValueBufferSize> ElemWriteBuffer;

// The value's display text, or the error text. gridRow > 0: also cells 2 and 4
// of that grid row. copy: the bytes read go into Buf. addressShown: whether
// the resolved address was put into cell 2.
std::string ReadElemValue(TElem& elem, std::uint16_t gridRow, bool copy, bool* addressShown = nullptr);
// fromBuf: writes Buf and ignores the text; else the text was parsed into value
// slot 1 beforehand. resolveChain: walks the chain again; else RealAddr is used.
bool WriteElemValue(TElem& elem, const std::string& text, bool fromBuf, bool resolveChain);
// Parses the text for the entry's type and writes it with the chain resolved.
bool SetElemValue(TElem& elem, const std::string& text);
// The freeze limits of range freezing, in native byte order; a text that does
// not fit the type leaves the limit as it was.
void SetElemMin(TElem& elem, const std::string& text);
void SetElemMax(TElem& elem, const std::string& text);
