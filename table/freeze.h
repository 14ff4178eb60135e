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
// very target they were frozen in (FreezeTarget: the same process running
// the same image, or the same file): on another target freezing pauses,
// the status line says so once (FreezePausedText), their cells show
// kFreezePausedMark for as long as it lasts, and nothing is written there.
// A tick never makes another target theirs; the user's choice of a target
// may (FreezeFollowChosenTarget), and any freeze command does.
void RefreshFreeze();
// The target the frozen entries were frozen in; None until the first tick
// with a target after the first entry was frozen (a loaded table).
extern TTargetIdentity FreezeTarget;
// A freeze command: the chosen target becomes the frozen entries' target.
void NoteFreezeTarget();
// The user chose a target (the process box, the foreground key, a table
// that found its process, the file box): when it is the same program found
// again after the frozen entries' process ended (SameTargetAgain), it
// becomes theirs and freezing goes on; on another target freezing pauses
// and the status line says so. Returns the name of the process they were
// frozen in when they are written into another one from now on (the caller
// says so, TakenOverText), else "".
std::string FreezeFollowChosenTarget();
// The chosen process ran another program and is followed: entries frozen
// in the image it ran before pause (their cells show it; the caller says
// so). True when such entries were being written until now.
bool FreezeLeavesReplacedImage();
// The target was let go while it ran on (another program in other rights,
// rights it took since it was chosen): nothing is written there any more,
// and frozen entries show kFreezePausedMark until the user chooses a target
// or freezes again (the caller says why in the status line).
void FreezePauseTargetLetGo();
// Freezing is paused: the chosen target is not the frozen entries' own.
bool FreezePaused();
// The freeze cell of an entry: its mark, kFreezePausedMark while freezing
// pauses, empty when it is not frozen.
std::string FreezeCellText(const TElem& e);
inline constexpr char kFreezePausedMark[] = "paused";
// The status line when freezing pauses, and when it goes on after a pause
// (a freeze command, the entries' own target chosen again).
std::string FreezePausedText(const std::string& owner, const std::string& chosen);
std::string FreezeGoesOnText(const std::string& target);
// ... and when the last frozen entry was unfrozen while it paused; after
// that, the count of the entries a freeze command froze.
inline constexpr char kNothingFrozenText[] = " Nothing is frozen now.";
std::string FrozenNowText(std::uint32_t count);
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
