#pragma once
// The short type codes of table and structure files: a byte-order prefix
// ("n" stored, "r" reversed; none for a gap), a letter and a size, e.g.
// "ni4", "rf8", "nt20,3", "e8".
#include <cstdint>
#include <string>

// Reads a code into a base type id, a size, the reversed flag and an
// encoding. False for a code it cannot read (too short, another first
// letter, a size that is not a decimal number).
bool ParseTypeCode(const std::string& Code, std::uint8_t& Id, std::uint32_t& Size, bool& Reverse,
                   std::uint8_t& Encoding);
// The code of a base type id with its size, byte order and encoding.
std::string FormatTypeCode(std::uint8_t Id, std::uint64_t Size, bool Reverse, std::uint8_t Encoding);
