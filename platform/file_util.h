#pragma once
// Whole-file writes that never leave a damaged file behind.
#include <string>
#include <string_view>

namespace plat {

// Writes bytes to a new temporary file in the folder of path, flushes it to
// disk and renames it over path. On any failure path is left as it was, the
// temporary file is removed, false is returned and *error (when given) gets
// the errno of the failed step. An existing file's permission bits are kept.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, int* error = nullptr);

}  // namespace plat
