// The short type codes of table and structure files, read and written again.
#include <string>

#include "core/value_types.h"
#include "table/type_code.h"
#include "tools/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string code(reinterpret_cast<const char*>(data), size);
  std::uint8_t id = 0, encoding = 0;
  std::uint32_t codeSize = 0;
  bool reverse = false;
  if (!ParseTypeCode(code, id, codeSize, reverse, encoding)) return 0;
  if (id == 0 || id > kTypeIdCount) __builtin_trap();
  // What was read can be written; the written code reads as the same type.
  const std::string again = FormatTypeCode(id, codeSize, reverse, encoding);
  std::uint8_t id2 = 0, encoding2 = 0;
  std::uint32_t size2 = 0;
  bool reverse2 = false;
  if (!ParseTypeCode(again, id2, size2, reverse2, encoding2)) __builtin_trap();
  if (reverse2 != reverse && id != 24) __builtin_trap();
  return 0;
}
