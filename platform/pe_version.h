#pragma once
// The version resource of a PE file (what the Windows version-information
// calls read): found through the resource directory (type RT_VERSION, its
// first name, its first language), and queried by the paths of the Windows
// query: "\" for the fixed record, "\VarFileInfo\Translation",
// "\StringFileInfo\<language><code page>\<name>". ELF and other files have
// none. Every offset of the file is checked: a damaged file gives no data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Largest version resource read (real ones are a few KiB).
inline constexpr std::uint32_t kMaxVersionResource = 1u << 20;

// The raw resource bytes of a file; false when it has none.
bool ReadVersionResource(const std::string& path, std::vector<std::uint8_t>& data);
// The same from the bytes of a whole file.
bool FindVersionResource(const std::uint8_t* file, std::size_t size, std::vector<std::uint8_t>& data);

// One query. Binary values come back as their bytes; text values (the
// strings of a string table) as UTF-8 in text. Keys compare without regard
// to the case of ASCII letters.
struct VersionValue {
  std::vector<std::uint8_t> bytes;
  std::string text;
  bool isText = false;
};
bool QueryVersionValue(const std::vector<std::uint8_t>& data, const std::string& subBlock, VersionValue& value);

// The size of the fixed record (VS_FIXEDFILEINFO) and its signature.
inline constexpr std::size_t kFixedFileInfoSize = 52;
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

}  // namespace plat
