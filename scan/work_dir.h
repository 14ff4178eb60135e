#pragma once
// One work folder per running copy of the program. The result files of two
// copies must never mix, and one copy's clean-up must not delete the other's
// steps. The first copy takes the folder itself and holds a lock file in it;
// a further copy finds the lock held and works in a private subfolder
// "instance-<pid>/" of its own, also locked. Subfolders whose owner has ended
// are cleared and removed by the next copy that claims the folder.
//
// The folder holds copies of the target's memory, and a copy run by one user
// must never be steered by another: only a private folder of the running
// user is used (a real folder, the user's own, not writable by group or
// others), nothing in it is reached through a link, and clean-up removes only
// the user's own regular files and folders.
#include <string>

// The folder to claim: the program folder's Temp/ when both are private
// folders of the user's; else "korvanta/" in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache; on disk, since result files reach
// gigabytes), made 0700 when missing. "" when neither is private.
std::string ChooseWorkDir(const std::string& programDir);

// Claims baseDir (ending in "/") for this process and gives the folder its
// result files go to (baseDir itself or the private subfolder, ending in
// "/"). A missing folder is given back as it is: writing into it then fails
// with the usual file error. A folder that is not private, or a subfolder of
// this process's name that is not, is not used: "" then.
std::string ClaimWorkDir(const std::string& baseDir);

// Gives the claim up at shut-down, after DeleteTempFiles: the lock is
// released, and a private subfolder is removed when it is empty.
void ReleaseWorkDir();

// The private folder the last ClaimWorkDir took (its own subfolder's
// parent), ending in "/"; "" when none. Files left there that are no result
// files stay when a later copy clears the folder.
std::string ClaimedWorkDir();

// Whether the work folder is gone (or is no folder any more): the files of
// every step went with it.
bool WorkFolderGone(const std::string& workDir);

// What keeps the work folder from being used, for a failed file operation
// of its files (ioCode, core/io_error.h): the folder named and what is wrong
// with it in plain words (gone, read-only, its disk full); "" when the folder
// shows nothing wrong.
std::string WorkFolderTrouble(int ioCode, const std::string& workDir);
// The error box's text for a search (firstPass) or filter that a failed
// file operation of the work folder ended: what is wrong, and what became of
// the results (read from the step and count the pass left).
std::string FailedPassText(int ioCode, const std::string& ioText, bool firstPass);
