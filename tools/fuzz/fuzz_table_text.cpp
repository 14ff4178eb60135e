// The text table reader on raw bytes, and on the same bytes as UTF-16 text:
// it parses without touching the table, so no reset is needed between inputs.
#include <string>
#include <string_view>

#include "table/table_file.h"

namespace {

void check(const TTableFileData& d, TTableReadResult result, std::size_t size) {
  if (result != TTableReadResult::Ok) return;
  // Every language, group and entry is at least one quoted field of the input.
  if (d.LanguageCount < 1 || d.LanguageCount > kMaxLanguages) __builtin_trap();
  if (d.Language < 1 || d.Language > d.LanguageCount) __builtin_trap();
  if (d.Entries.size() > size || d.Groups.size() > size || d.Blocks.size() > size) __builtin_trap();
  if (d.Groups.size() > kMaxTableGroups) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  {
    TTableFileData d;
    check(d, ReadTableText(raw, d), size);
  }
  // The same bytes as the low halves of UTF-16 units behind a byte-order
  // mark: the mutations of an 8-bit file reach the wide path too.
  std::string wide = "\xFF\xFE";
  wide.reserve(2 + 2 * size);
  for (char c : raw) {
    wide += c;
    wide += '\0';
  }
  TTableFileData d;
  check(d, ReadTableText(wide, d), wide.size());
  return 0;
}
