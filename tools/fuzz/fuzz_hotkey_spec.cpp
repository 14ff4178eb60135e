// The hot-key text of table entries, both separators.
#include <string>

#include "table/table_entries.h"
#include "tools/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TElem elem;
  ApplyHotKeySpec(elem, std::string(reinterpret_cast<const char*>(data), size));
  // The value texts are cut from the hot-key text, never longer than it.
  const std::size_t texts = elem.ForSetValue1.size() + elem.ForSetValue2.size() + elem.ForAddValue1.size() +
                            elem.ForAddValue2.size();
  if (texts > size) __builtin_trap();
  return 0;
}
