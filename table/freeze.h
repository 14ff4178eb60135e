#pragma once
// Freezing: frozen entries are written back into the target at every tick of
// the freeze timer, or their changes are taken over by their freeze type
// (keep, rise, fall, range). GUI thread only.
#include <cstdint>
#include <string>

#include "core/target_state.h"
#include "table/entry_list.h"

extern bool FreezeBusy;
extern std::uint8_t FreezeTick;

// "x", ">", "<", "><" by FreezeType; empty for any other type.
std::string FreezeTypeMark(const TElem& elem);
// One tick of the freeze timer. Frozen entries are written only into the
// target they were frozen in (FreezeTarget), or the same program found
// again (SameTargetAgain): on another target freezing pauses, the status
// line says so (FreezePausedText), and nothing is written there until the
// user freezes again (any freeze command makes the chosen target theirs).
void RefreshFreeze();
// The target the frozen entries were frozen in; None until the first tick
// with a target after the first entry was frozen (a loaded table).
extern TTargetIdentity FreezeTarget;
// A freeze command: the chosen target becomes the frozen entries' target.
void NoteFreezeTarget();
// The status line while freezing pauses.
std::string FreezePausedText(const std::string& owner, const std::string& chosen);
// Freezes or unfreezes the visible entries in scope (first < 1: the marked rows).
void FreezeSelected(bool freeze, int first, int last);
// The freeze-column click on a grid row: toggles its entry; the freeze timer follows at once.
void ToggleFreezeAtRow(int row);
// FrozenCount and AnyFrozen counted again from the list, so that no path
// that copies, loads or drops entries can leave them behind.
void RecountFrozen();
// The adopt test of a rise, fall or range freeze: whether the current value
// (native byte order) is taken over instead of written back. frozen: the
// frozen value, native order (types 1 and 2); Min and Max serve type 3.
bool FreezeAdopts(const TElem& elem, const std::uint8_t* current, const std::uint8_t* frozen);
