#pragma once
// One work folder per running copy of the program. The result files of two
// copies must never mix, and one copy's clean-up must not delete the other's
// steps. The first copy takes the folder itself and holds a lock file in it;
// a further copy finds the lock held and works in a private subfolder
// "instance-<pid>/" of its own, also locked. Subfolders whose owner has ended
// are cleared and removed by the next copy that claims the folder.
#include <string>

// Claims baseDir (ending in "/") for this process and gives the folder its
// result files go to (baseDir itself or the private subfolder, ending in
// "/"). A folder that cannot be locked (missing, read-only) is given back
// as it is: writing into it then fails with the usual file error.
std::string ClaimWorkDir(const std::string& baseDir);

// Gives the claim up at shut-down, after DeleteTempFiles: the lock is
// released, and a private subfolder is removed when it is empty.
void ReleaseWorkDir();
