// Structure files: UTF-16LE lines of a type code, a description and the rest.
#include "table/table_entries.h"
#include "tools/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteFuzzFile("t.str", data, size);
  for (const TStructureLine& line : ReadStructureFile(path))
    if (line.Id == 0 || line.Id > 25 || line.Encoding == 0) __builtin_trap();
  return 0;
}
