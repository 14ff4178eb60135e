#pragma once
// Structure files ("Structure/<name>.str" in the program folder, or the user's
// own, StructureFilePath in core/user_folders.h): UTF-16LE
// lines "<type code>","<name>","<value>", one element each, in memory order.
// They come from outside, so the reader is bounded in bytes, line length and
// element count. No Qt: the structure window and the result rows share it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TStructureFileLine {
  std::uint8_t Id = 0;        // base type id; 24 for a gap
  std::uint32_t Size = 0;     // bytes, or characters of a text
  bool Reverse = false;
  std::uint8_t Encoding = 1;
  std::string Name, Value;    // UTF-8
};

// Bytes read of a file at most; the lines after them are not read.
inline constexpr std::size_t kMaxStructureFileBytes = 4u << 20;
// A longer line is skipped like any other line of the wrong shape.
inline constexpr std::size_t kMaxStructureLineChars = 8192;
// Elements taken at most; the lines after them are not read.
inline constexpr std::size_t kMaxStructureElements = 10000;

// The elements of a file's bytes: an optional byte-order mark FF FE, lines
// ended by CR LF, CR or LF, reading up to the first empty line. A line is
// taken when it has at least 10 characters, starts and ends with a quote,
// holds two separators (quote, comma, quote) and its type code parses; any
// other line is skipped. A name ends at its first separator; the value is
// the rest less the closing quote.
std::vector<TStructureFileLine> ParseStructureText(std::string_view bytes);

// The file's elements; false when it does not exist or cannot be read.
bool ReadStructureFileLines(const std::string& path, std::vector<TStructureFileLine>& lines);
