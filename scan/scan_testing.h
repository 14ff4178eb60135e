#pragma once
// Hooks of the scan engine that only tests use (see core/testing.h).
#include <cstdint>

namespace testing_hooks {

// A full work folder without a full disk: once the result writers together
// have written this many more bytes, every write fails with ENOSPC (0: no
// limit). Returns the limit it replaced.
std::uint64_t FailResultWritesAfter(std::uint64_t bytes);

// The pointer search without its maps of the windows that lead on: every
// window followed is searched (the search they shorten, to compare with).
// Returns the choice it replaced.
bool SearchPointersWithoutReachMaps(bool without);

}  // namespace testing_hooks
