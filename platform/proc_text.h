#pragma once
// Small readers of /proc files shared by the platform layer, and of the
// program's own small notes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_file.h"

namespace plat {

// Reads a small file of the program's own making: only a regular file of
// the effective user, never through a link, without waiting on a pipe or a
// device, and only when it holds at most maxBytes. Returns 0 or an errno
// value (ELOOP a link, EINVAL not a regular file, EPERM someone else's,
// EFBIG too large).
int ReadOwnSmallFile(const std::string& path, std::size_t maxBytes, std::string& out);
// readlink as a string; returns 0 or an errno value.
int ReadLink(const std::string& path, std::string& out);
// Reads up to len bytes at offset of a file; returns the count read.
std::size_t ReadFileAt(const std::string& path, std::uint64_t offset, void* buf, std::size_t len);
// Removes the " (deleted)" the kernel appends to the name of a deleted
// file; true when it was there.
bool StripDeletedSuffix(std::string& path);
// "/proc/PID/" + rest.
std::string ProcPath(std::uint32_t pid, const char* rest);

}  // namespace plat
