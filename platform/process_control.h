#pragma once
// Starting a program, and facts of a running process's threads and memory
// use from /proc.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/opener.h"
#include "platform/trusted_file.h"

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
// environment and a session of its own (`StartPlanned`); the folder is
// entered as that user. AsSelf starts it as above. A NotRun plan (root for
// nobody in particular) starts nothing here: EPERM, since root runs only a
// program checked as opened (the overload below).
int SpawnProcess(const std::string& path, const std::string& folder, const OpenerPlan& plan, std::uint32_t& pid);
// Root, for nobody in particular: starts the program `OpenRootProgram`
// opened and checked, with root's environment, path as its argv[0] and
// folder as its working folder, as a child of this process in a session of
// its own (`StartPlanned`). A program is started from its descriptor, so
// what runs is the file checked; a script by the path checked, which only
// root could have changed since (every folder on it is root's and closed
// to others), so that it still knows where it lies ($0). 0 or an errno value.
int SpawnProcess(const RootProgram& program, const std::string& path, const std::string& folder, std::uint32_t& pid);

// Ids of the threads of a process (/proc/PID/task); empty when unreadable.
std::vector<std::uint32_t> ListThreadIds(std::uint32_t pid);

// A size field of /proc/PID/status ("VmRSS", "VmHWM", ...) in bytes; false
// when the field is missing.
bool ReadStatusBytes(std::uint32_t pid, const std::string& field, std::uint64_t& bytes);

}  // namespace plat
