#pragma once
// Hooks of the platform layer that only tests and benchmarks use (see
// core/testing.h).
#include <string>
#include <cstdint>

namespace testing_hooks {

// The process handles act as on a kernel without the maps' query of one
// mapping (PROCMAP_QUERY, Linux 6.11) and without the page map's scan
// (PAGEMAP_SCAN, Linux 6.7), as Debian 12's own kernel: the mappings are
// told by reading the maps, the page map entry by entry, and guard pages
// are not told. Returns the choice it replaced.
bool RefuseMapQueries(bool refuse);
bool MapQueriesRefused();

// The passes act as for a user the system does not show a process's
// mapped files (/proc/PID/map_files; root alone sees them): a memory file
// is then looked at through a descriptor the process holds, or by its path.
// Returns the choice it replaced.
bool RefuseMappedFiles(bool refuse);
bool MappedFilesRefused();

// The mount table the path walk judges mounts by (platform/mount_table.h),
// and the walk to a memory file by its path (platform/memory_files.h):
// a mountinfo text in place of the process's own (empty: its own again).
// Returns the text it replaced.
std::string UseMountTable(std::string text);
bool MountTableReplaced();

// Nanoseconds of the steady clock by which what a pass saw of the target is
// trusted for a while (the untouched windows, the page map's scans, the
// looks at memory files); nullptr: the system's. A test that sets it
// decides when they go stale, whatever the machine's pace. Put back by the
// test (testsupport::ScopedValue); the test programs check it.
extern std::int64_t (*WindowClock)();

// How many times the program read /proc/locks (the leases of the machine's
// files) since it started.
std::uint64_t LocksReads();

// The file the leases of the machine's files are read from in place of
// /proc/locks; nullptr: that one. A test whose passes must open memory
// files and that is not about the machine's locks gives a file of its own,
// so that neither another user's locks nor the machine's pace decide
// whether the answer comes within its bound. Put back by the test
// (testsupport::ScopedValue); the test programs check it.
extern const char* LocksFile;

}  // namespace testing_hooks
