#include "tools/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "table/groups.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "table/table_testing.h"

namespace {

std::string folder() {
  static const std::string dir = [] {
    // Memory-backed when the machine has it: a disk folder's truncations
    // would cost more than the readers themselves.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/korv-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    // Removed when the harness ends normally; a crash leaves it for a look.
    static std::string made = pattern;
    std::atexit([] { std::system(("rm -rf '" + made + "'").c_str()); });
    return pattern;
  }();
  return dir;
}

}  // namespace

void ResetFuzzTable() {
  testing_hooks::ResetTableState();
  // The messages a damaged input shows would pile up over millions of runs.
  ResetHeadlessUi();
}

std::string WriteFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}
