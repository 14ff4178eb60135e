#pragma once
// The MD5 digest of a file as 32 lower-case hexadecimal digits; it names an
// executable in tables and emulator keys. Empty when the file does not exist
// or cannot be opened; a file that opens but cannot be read throws EOSError
// (core/os_error.h) with the system's error.
#include <cstddef>
#include <string>

std::string FileMd5(const std::string& FileName);

// The same with the sizes of the file windows and of the pieces fed to the
// digest given (tests check the boundaries with small sizes). The view size
// is rounded up to whole pages.
std::string FileMd5Windowed(const std::string& FileName, std::size_t viewSize, std::size_t pieceSize);
