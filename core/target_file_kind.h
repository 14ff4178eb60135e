#pragma once
// Which files may be the target: the refusal text for what is no file. The
// file source (core/memory_source.h) and the target file routines
// (core/target_access.h) both refuse with it.
#include <string>

// Empty when path may be a target file: a regular file, a disk, or nothing
// that exists (refused elsewhere). For a named pipe, a socket, a character
// device or the like, the start of the refusal, to be followed by the path.
std::string NotATargetFileText(const std::string& path);
