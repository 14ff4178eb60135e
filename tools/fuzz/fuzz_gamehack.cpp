// The ".gh" tables of the other tool, with and without a ".txt" companion.
#include <unistd.h>

#include "table/older_tables.h"
#include "table/table_entries.h"
#include "tools/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetFuzzTable();
  const bool merge = size > 0 && (data[0] & 1);
  // The second bit: the same bytes are the companion text too.
  const bool companion = size > 0 && (data[0] & 2);
  if (merge) AddElem(false, 0x1234, "", "", 4, false, 1, 0, false, false, "", "kept", nullptr, false, 0, false, 0, false, "");
  const std::string path = WriteFuzzFile("t.gh", data, size);
  const std::string text = path.substr(0, path.size() - 2) + "txt";
  if (companion) WriteFuzzFile("t.txt", data, size);
  else unlink(text.c_str());
  ReadGameHackTable(path, merge);
  // The smallest record is 12 bytes and comes after an "on".
  if (ElemCount() > size / 12 + (merge ? 1 : 0)) __builtin_trap();
  return 0;
}
