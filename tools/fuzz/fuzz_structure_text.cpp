// Structure file bytes parsed in memory: every element taken has a type id
// the parser gives, an encoding, and fields no longer than a line may be.
#include "table/structure_file.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = ParseStructureText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (lines.size() > kMaxStructureElements) __builtin_trap();
  for (const TStructureFileLine& line : lines) {
    if (line.Id == 0 || line.Id > 25 || line.Encoding == 0) __builtin_trap();
    // UTF-8 takes at most 3 bytes per UTF-16 unit.
    if (line.Name.size() + line.Value.size() > 3 * kMaxStructureLineChars) __builtin_trap();
  }
  return 0;
}
