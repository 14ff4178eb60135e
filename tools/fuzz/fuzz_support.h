#pragma once
// What every harness needs: an empty table before each input, and the input
// as a file for the readers that take a path.
#include <cstddef>
#include <cstdint>
#include <string>

// Empties the table and its header the way a fresh program has them.
void ResetFuzzTable();
// Writes the bytes to NAME in a private folder made once per process; the path.
std::string WriteFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size);
