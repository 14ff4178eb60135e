#pragma once
// The snapshot search for a value the user does not know: a first pass
// copies every scan region of the target into the next step's file (the
// memory snapshot, "memtemp.a" of that step: the regions' raw bytes one after
// the other in list order, nothing else), and the pass after it compares the
// target's memory now with the snapshot under one condition
// (unknown/snapshot/unknown_conditions.h), storing every position that meets
// it as the step after.
//
// Both stream the target and the snapshot in blocks: memory use does not grow
// with the target. Bytes that could not be read when the snapshot was taken
// are written as zeros, never as what the read buffer held before, and the
// ranges they cover are listed beside the snapshot so that the compare passes
// over them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/unread_ranges.h"

// The memory snapshot as step N + 1 (N = StepCount), with its empty type file
// and, for a process target with module addressing, the "map" list of the
// regions. Afterwards StepCount is N + 1, LastWasDump is set and FoundCount
// holds the snapshot's size (modulo 2^32). A pass broken off, or one that
// fails (a full disk, a file error), removes what it wrote and leaves step N,
// LastWasDump and FoundCount as they were; a failure is raised again
// (EInOutError) after that.
void SaveMemoryDump();

// The snapshot sieve: Sign "<>", "=", ">", "<", ">=", "<="; Op "+", "-",
// "*", "/", "~"; X the operand text (empty: none); ByByte compares single
// bytes whatever types are chosen. A snapshot whose size does not match the
// regions (or none) is reported and nothing changes; so is a type list left
// empty. Otherwise step N + 1 holds the hits, also after a stop, and the
// snapshot goes unless undo and redo are on. A file error ends the pass with
// step N as it was and is raised again.
void RunSieveSecondUnknown(std::string_view Sign, std::string_view Op, std::string_view X, bool ByByte);

// Shown when the work folder has less free room than the snapshot needs.
inline constexpr const char kSnapshotNoRoomText[] =
    "There is not enough free disk space in the work folder for the memory snapshot.";

// The bytes of the snapshot of step `step` that could not be read when it was
// taken, as (file offset, length) pairs in rising order; empty when all were.
// Kept in "memtemp.u" + the step suffix beside the snapshot
// (scan/unread_ranges.h). A list that does not fit the snapshot raises
// EInOutError.
UnreadRanges SnapshotHoles(std::uint16_t step);

// The free room the snapshot may use (tests make it small); null: the file
// system's own figure.
extern std::uint64_t (*SnapshotFreeSpaceHook)(const std::string& folder);
