// The older binary entry list: the mark test, then a load or a merge.
#include "table/older_tables.h"
#include "table/table_entries.h"
#include "tools/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetFuzzTable();
  // The first byte's low bit chooses a merge into a table that has an entry.
  const bool merge = size > 0 && (data[0] & 1);
  if (merge) AddElem(false, 0x1234, "", "", 4, false, 1, 0, false, false, "", "kept", nullptr, false, 0, false, 0, false, "");
  const std::string path = WriteFuzzFile("t.lst", data, size);
  if (IsBinaryTableList(path)) ReadBinaryTableList(path, merge);
  // Every entry came from a whole record (plus the one kept).
  if (ElemCount() > size / 50 + (merge ? 1 : 0)) __builtin_trap();
  return 0;
}
