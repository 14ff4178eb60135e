#pragma once
// Reading and writing an entry's value in the target: the address recipe
// (emulator map, module base, memory block, pointer chain) turned into a
// target address, the value read and formatted for the grid, or a value text
// encoded and written. GUI thread only.
//
// The addresses met on the way go into the entry's RealAddrMas, 0-based: let
// b be 1 when the entry has a base kind (the table's emulator map, a module,
// a memory block), else 0; then [0] holds the base-resolved address when
// b = 1, and chain level j (1..PointerLevel) sits at [b + j - 1]. With the
// emulator map the levels hold emulator addresses and the slot after the last
// level the final process address (when there is one left). A slot whose
// step failed, and every later one, holds 0; RealAddr is the final address,
// 0 after a failure.
#include <array>
#include <cstdint>
#include <string>

#include "core/value_parser.h"
#include "table/entry_list.h"

inline constexpr std::size_t kElemValueBufferSize = 2048;
// The bytes of the last value read; the freeze engine compares and copies from it.
extern std::array<std::uint8_t, kElemValueBufferSize> ElemValueBuffer;
// The bytes a value text was encoded into before a write.
extern std::array<std::uint8_t, kElemValueBufferSize> ElemWriteBuffer;

// The address as the table shows it: 12 digits at least in a 64-bit table, else 8.
std::string TableAddressText(std::uint64_t addr);

// The value's display text, or the error text. gridRow > 0: also cells 2 and 4
// of that grid row. copy: the bytes read go into Buf. addressShown: whether
// the resolved address was put into cell 2.
std::string ReadElemValue(TElem& elem, std::uint16_t gridRow, bool copy, bool* addressShown = nullptr);
// The same read without a grid row, for callers that need to know whether it
// worked: true when the value's bytes are in ElemValueBuffer. A target that is
// not there fails without touching ErrorFlag, so ErrorFlag alone cannot tell.
bool ReadElemBytes(TElem& elem, bool copy);
// The bytes a text or byte block occupies in the first got bytes at p: up to
// and with its zero character, its length byte and the count it gives, or the
// entry's size; never more than got.
std::size_t ElemValueExtent(const TElem& elem, const std::uint8_t* p, std::size_t got);
// fromBuf: writes Buf and ignores the text (refused while Buf holds no value
// yet); else the text was parsed into value slot 1 beforehand. resolveChain:
// walks the chain again; else RealAddr is used.
bool WriteElemValue(TElem& elem, const std::string& text, bool fromBuf, bool resolveChain);
// Writes size bytes (the entry's value as the target holds it, byte order
// included) with the chain resolved.
bool WriteElemBytes(TElem& elem, const std::uint8_t* bytes, std::size_t size);
// The text a value box or cell editor starts with for a value of the type
// shown as `shown` (in the grid's view), so that the box, reading unmarked
// numbers in base, reads it back as the same number: "00000010h" under
// hexadecimal view, "10h" for a decimal 16 under hexadecimal editing.
std::string ValueEditText(const std::string& shown, std::uint8_t typeId, TInputBase base);
// Value texts an entry keeps (its hot keys' values) are read as decimal
// numbers, whatever the option, so that a kept number is the one typed for
// every user and every table file. KeptValueText is what the entry keeps for
// a text typed for type id with unmarked numbers in base: the text itself
// when it reads the same in decimal, else one that does ("10" typed as
// hexadecimal is kept "10h", "-10" "-10h"; an expression as its value, "15h"
// or "2.5"). A leading "-" before one number stays in front (an amount's
// sign); before an expression it is its first number's ("-10+5" typed as
// hexadecimal is kept as its value, -11); texts of other types, and texts
// that do not read, stay as typed.
std::string KeptValueText(const std::string& typed, std::uint8_t typeId, TInputBase base);
// The text a box starts with for a kept text, so that the box, reading
// unmarked numbers in base, reads the same number ("10" kept is shown "0Ah"
// to hexadecimal input, "2" stays "2").
std::string KeptValueBoxText(const std::string& kept, std::uint8_t typeId, TInputBase base);
// Parses the text for the entry's type, unmarked numbers in base, and writes
// it with the chain resolved.
bool SetElemValue(TElem& elem, const std::string& text, TInputBase base);
// The freeze limits of range freezing, in native byte order; a text that does
// not fit the type leaves the limit as it was.
void SetElemMin(TElem& elem, const std::string& text, TInputBase base);
void SetElemMax(TElem& elem, const std::string& text, TInputBase base);
