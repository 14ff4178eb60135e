#pragma once
// Hooks of the platform layer that only tests and benchmarks use (see
// core/testing.h).
#include <string>

namespace testing_hooks {

// The process handles act as on a kernel without the maps' query of one
// mapping (PROCMAP_QUERY, Linux 6.11) and without the page map's scan
// (PAGEMAP_SCAN, Linux 6.7), as Debian 12's own kernel: the mappings are
// told by reading the maps, the page map entry by entry, and guard pages
// are not told. Returns the choice it replaced.
bool RefuseMapQueries(bool refuse);
bool MapQueriesRefused();

// The mount table the path walk judges mounts by (platform/mount_table.h):
// a mountinfo text in place of the process's own (empty: its own again).
// Returns the text it replaced.
std::string UseMountTable(std::string text);
bool MountTableReplaced();

}  // namespace testing_hooks
