#pragma once
// Starting a program, and facts of a running process's threads and memory
// use from /proc.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace plat {

// Starts the executable at path as a direct child of this process (so that
// a restricted ptrace scope still lets this program read it), with folder as
// its working folder and argv {path}: no shell ever sees the path. It
// inherits no descriptor beyond stdin, stdout and stderr, and is reaped when
// it ends. Returns 0 or an errno value (the program could not
// be started: missing, not executable, no such folder).
int SpawnProcess(const std::string& path, const std::string& folder, std::uint32_t& pid);
// The same as plan says: run as root for the user who asked for root
// (`PlanOpener`), the program runs as that user with that user's rebuilt
// environment; the folder is entered as that user. Other plans start it as
// above.
int SpawnProcess(const std::string& path, const std::string& folder, const OpenerPlan& plan, std::uint32_t& pid);

// Ids of the threads of a process (/proc/PID/task); empty when unreadable.
std::vector<std::uint32_t> ListThreadIds(std::uint32_t pid);

// A size field of /proc/PID/status ("VmRSS", "VmHWM", ...) in bytes; false
// when the field is missing.
bool ReadStatusBytes(std::uint32_t pid, const std::string& field, std::uint64_t& bytes);

}  // namespace plat
