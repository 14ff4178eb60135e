#pragma once
// Whole-file writes that never leave a damaged file behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Writes bytes to a new temporary file in the folder of path, flushes it to
// disk and renames it over path. On any failure path is left as it was, the
// temporary file is removed, false is returned and *error (when given) gets
// the errno of the failed step. An existing file's permission bits are kept.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, int* error = nullptr);

// Reads exactly n bytes at offset of an open file (retrying interrupted and
// short reads); false on an error or when the file ends first.
bool ReadAllAt(int fd, std::uint64_t offset, void* buf, std::size_t n);

// Size of an open file (of a disk too); -1 when it cannot be asked.
std::int64_t FdSize(int fd);

// What a path names, asked without opening it: opening a named pipe waits
// for a writer, and a device may do anything when opened.
enum class FileKind { Missing, Regular, Folder, BlockDevice, Pipe, Socket, CharDevice, Other };
FileKind KindOfFile(const std::string& path);

// Opens a file to be read without ever waiting for the other end of a pipe
// or a device; -1 and errno as open().
int OpenForReadingNoWait(const std::string& path);

}  // namespace plat
