#pragma once
// Choosing the target process and keeping it open. A target that ended is
// never replaced by another process: the user picks again.
#include <cstdint>
#include <string>

#include "core/target_state.h"
#include "platform/process_list.h"

// Makes the process of the selected row of the process box the target. With
// OpenIt it opens the process; a pick that cannot be opened (no right, ended,
// or the user said no) changes nothing: the earlier target stays chosen, its
// row selected again, and the failure is shown in the message window. With
// BuildRegions it builds the target's region list (files mode: the file's).
// Returns whether the pick became the target. Nothing happens, and the
// result is false, while the list is rebuilt or when no row is selected.
// How a pick came: chosen by the user (a row, a table's process, a program
// started here), or taken from a window (the foreground-window key), which
// any program on the display may have put in front.
enum class PickedBy { User, Window };
bool SelectTargetProcess(bool BuildRegions, bool OpenIt, std::uint32_t ExtraRights, PickedBy road = PickedBy::User);
// The process box closed without a choice: nothing was chosen, so the target,
// its regions, results and freezing stay as they are. The box, whose list
// was made afresh as it opened, shows the open target again as its only row,
// named by `text` (its row's name before) and `path` (its executable; the
// path it was opened by when empty). Nothing when no target is open.
void KeepTargetInProcessBox(const std::string& text, const std::string& path);
// Opens CurrentProcess as the target, refusing a process that took the id of
// the listed one; the previous target is closed only once this one opened
// (when not, the previous target stays and the result is false). Rights are
// what the caller's command needs beyond reading and writing; Linux grants
// them all with the right to trace.
// The memory is opened for reading; the first write opens it for writing.
// Run as root, a process that is not the user's own (plat::OwnedByUser) is
// opened only when the user answers yes to the question (false when the
// user says no); so is any process taken from a window while nobody is
// known to have asked for root (plat::WorkingUserKnown).
bool OpenTargetProcess(std::uint32_t Rights, PickedBy road = PickedBy::User);
// The question asked then: pid and owner in a fixed sentence first, then
// the rights it holds beyond the owner's own processes (`beyond`, when
// there are any), the process's name or window title last, on one line,
// cut to kShownTitleChars characters (core/text_util.h).
std::string RootOpenQuestion(std::uint32_t pid, const std::string& owner, const std::string& name,
                             const std::string& beyond = std::string());
// What a process of these rights holds beyond what the kernel gives the
// owner named (a process of that user's that the user may not reach: a
// saved id of another user, a group that user is not in, capabilities, not
// dumpable), in words for that question; "" when nothing.
std::string RightsBeyondOwnerText(const plat::ProcessCredentials& c, std::uint32_t owner);
// Said when the target was found running another program than the one
// chosen, in other rights than it was chosen in (it ran a set-user-id
// program, say): nothing is written there, and the target is let go.
inline constexpr char kTargetChangedText[] =
    "Nothing is written into the target any more: the target process has changed since it was chosen (it runs "
    "another program now, with other rights). Choose the target again.";
// Said when the target, in the program it ran when chosen, took rights it
// was not chosen in and that the user's own processes lack (it took a
// saved root id back, gained a capability, made itself non-dumpable).
inline constexpr char kTargetRightsChangedText[] =
    "Nothing is written into the target any more: the target process has changed its rights since it was chosen "
    "(it took back another user's id, gained a capability, or closed itself to its own user). Choose the target "
    "again.";
// True while the target runs. When it has ended, or is ending: forgets it,
// clears the chosen row (LastTargetPath and TargetPid keep what it was) and
// the status line says so (ShellSide::ShowTargetEnded). Another process of
// the same name is never taken in its place, whatever Refind says: the
// caller tells the user, who picks again. A target that ran another program
// in the rights it had (a start script that execs its game) stays the
// target: it is opened afresh on the new image, its region lists and
// modules are read again, its row in the process box names the new
// program, and the shell is told (ShellSide::ShowTargetFollowed with
// TargetFollowedText): what was found or frozen in the old image belongs
// to another target from then on (CurrentTargetIdentity tells the images
// apart).
// One that ran a program in other rights counts as ended, and this says so
// (kTargetChangedText); so does one that took rights in its program that
// it was not chosen in and that are not the user's own, with
// kTargetRightsChangedText. An image that cannot be read (the process is being
// torn down, or made itself non-dumpable) is not another program.
bool IsTargetAlive(bool Refind);
// The status line once the target was found running another program in the
// rights it had.
std::string TargetFollowedText(const std::string& program, std::uint32_t pid);
// Said once when that left something behind: results found (results) or
// entries frozen (frozen) in the program it ran before (was), which are
// another target's (put away, freezing paused); now: the program it runs
// (the same name as was after an exec of the same file: a fresh image).
std::string ImageLeftBehindText(const std::string& was, const std::string& now, bool results, bool frozen);
// Said in the status line when results found (resultsFrom) or entries
// frozen (frozenFrom) in a process that no longer runs are read or written
// in another copy of its program chosen now (now): each names the process
// it came from; "" when neither.
std::string TakenOverText(const std::string& resultsFrom, const std::string& frozenFrom, const std::string& now);
// The target chosen now: the open process, or in files mode the file the
// box names when it is one (None otherwise).
TTargetIdentity CurrentTargetIdentity();
// The chosen target owns the current results (a pass starts, a set is
// loaded): ResultsTarget := CurrentTargetIdentity().
void NoteResultsTarget();
// Whether the process of that identity still runs the image it was known by
// (after an exec it runs another program: that image has ended).
bool IdentityRuns(const TTargetIdentity& target);
// Whether now is the target that owner names, again: the same process or
// file, or the same program found again after the process named ended (its
// executable; a program without address randomisation keeps its addresses).
// What belongs to a target (results, frozen entries) is read and written
// only there. Asked when the user chooses a target, never by a timer: the
// same program found again becomes the owner only by the user's choice.
bool SameTargetAgain(const TTargetIdentity& owner, const TTargetIdentity& now);
// The status line's text once the chosen process has ended: text 371; once
// it was let go while it ran on (another program in other rights, rights
// taken since it was chosen), that instead.
std::string TargetEndedStatusText();
// Whether the last target was let go while it ran on (another program in
// other rights, rights taken since it was chosen), not ended.
bool TargetWasLetGo();
inline constexpr char kTargetChangedStatusText[] =
    " The target runs another program now, with other rights: nothing is written into it.";
inline constexpr char kTargetRightsChangedStatusText[] =
    " The target has changed its rights since it was chosen: nothing is written into it.";
// TargetMd5, computed when first needed: the digest of the image the target
// runs (of a native process even when its file was since replaced or
// deleted); empty when there is no target or it cannot be read.
const std::string& TargetExecutableMd5();
// The same for callers that only use a digest when there is one: an image
// that opens but cannot be read gives an empty digest instead of EOSError
// (a table save must never fail on it).
const std::string& TargetExecutableMd5OrEmpty();
// The version text of path (core/version_info.h); of the live target's image
// read as TargetExecutableMd5 reads it (empty where that would wait or act).
std::string TargetExecutableVersionText(const std::string& path);
// The right to read other processes' memory: true when this program has it;
// otherwise TraceRightText tells what is missing and how to grant it.
bool EnableDebugPrivilege();
extern std::string TraceRightText;
// Native entry points need no binding on Linux.
void LoadNtdllFunctions();
