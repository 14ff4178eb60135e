#pragma once
// Freezing: frozen entries are written back into the target at every tick of
// the freeze timer, or their changes are taken over by their freeze type
// (keep, rise, fall, range). GUI thread only.
#include <cstdint>
#include <string>

#include "table/table_entries.h"

extern bool FreezeBusy;
extern std::uint8_t FreezeTick;

// "x", ">", "<", "><" by FreezeType; empty for any other type.
std::string FreezeTypeMark(const TElem& elem);
// One tick of the freeze timer.
void RefreshFreeze();
// Freezes or unfreezes the visible entries in scope (first < 1: the marked rows).
void FreezeSelected(bool freeze, int first, int last);
// The freeze-column click on a grid row: toggles its entry; the freeze timer follows at once.
void ToggleFreezeAtRow(int row);
