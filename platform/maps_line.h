#pragma once
// One line of /proc/PID/maps as the kernel writes it.
#include <cstdint>
#include <string>

namespace plat {

// One line of /proc/PID/maps.
struct MapsLine {
  std::uint64_t start = 0, end = 0;
  bool read = false, write = false, exec = false, shared = false;
  std::uint64_t offset = 0;
  std::uint32_t devMajor = 0, devMinor = 0;
  std::uint64_t inode = 0;
  std::string path;
  bool deleted = false;
  // Set by the region builder on the part of a mapping it cut off: the
  // mapping goes on from the line before.
  bool continued = false;
};

// Parses one maps line; false when it is malformed.
bool ParseMapsLine(const std::string& line, MapsLine& out);
// The same of a line ended by a NUL, without a copy of it.
bool ParseMapsLine(const char* line, MapsLine& out);

// Readable memory with no file behind it, not shared: the heap, the stack,
// plain and named anonymous mappings. Device and special mappings ([vdso])
// are not.
bool PrivateAnonymous(const MapsLine& m);

}  // namespace plat
