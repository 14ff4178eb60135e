#pragma once
// Small readers of /proc files shared by the platform layer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Reads a whole file (proc files report size 0, so it reads to the end);
// returns 0 or an errno value.
int ReadTextFile(const std::string& path, std::string& out);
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
