#pragma once
// Choosing the target process, keeping it open, and finding it again after
// it was restarted.
#include <cstdint>
#include <string>

// Makes the process of the selected row of the process box the target. With
// OpenIt it opens the process (a failure is shown in the message window);
// with BuildRegions it builds the target's region list (files mode: the
// file's). Returns whether the process is open (true when OpenIt is false).
// Nothing happens, and the result is false, while the list is rebuilt or
// when no row is selected.
bool SelectTargetProcess(bool BuildRegions, bool OpenIt, std::uint32_t ExtraRights);
// Closes the previous target and opens CurrentProcess, refusing a process that
// took the id of the listed one. Rights are what the caller's command needs
// beyond reading and writing; Linux grants them all with the right to trace.
bool OpenTargetProcess(std::uint32_t Rights);
// True while the target runs. When it has ended: forgets it; with Refind a
// process with the same executable path becomes the target, and the result
// says whether it could be opened.
bool IsTargetAlive(bool Refind);
// TargetMd5, computed when first needed: the digest of the image the target
// runs (of a native process even when its file was since replaced or
// deleted); empty when there is no target or it cannot be read.
const std::string& TargetExecutableMd5();
// The same for callers that only use a digest when there is one: an image
// that opens but cannot be read gives an empty digest instead of EOSError
// (a table save must never fail on it).
const std::string& TargetExecutableMd5OrEmpty();
// The right to read other processes' memory: true when this program has it;
// otherwise TraceRightText tells what is missing and how to grant it.
bool EnableDebugPrivilege();
extern std::string TraceRightText;
// Native entry points need no binding on Linux.
void LoadNtdllFunctions();
