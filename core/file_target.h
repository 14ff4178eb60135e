#pragma once
// Files mode: one file on disk is the target. The main window's file box
// names it (FileTargetPath, core/target_state.h); here its region is built,
// the table header and the last search are named after it, and the file's
// facts are gathered for the information window. A folder is refused: only
// a single file is a target. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

// True after BuildFileList built the region of an existing file; false after
// it failed.
extern bool FileTargetReady;

// Appends the one region of a file of Size bytes to ScanRegions: the whole
// file, or with a user range (Settings.AddressRange 1) the part of it inside
// RangeFrom..RangeTo. A range that starts beyond the file is the empty region
// at its end, and one that ends before it starts is empty too. A file above
// 4294967295 bytes makes the target 64-bit; the i386 build reads such a file
// only up to that size. The one file keeps no name in its region (the file
// box names it), so Name and SingleFile do not change the region.
void AddFileRegion(const std::string& Name, std::uint64_t Size, bool SingleFile);

// Rebuilds ScanRegions from the file box. An existing file: its region, the
// size in the status bar, true. A folder: refused with a modal message. No
// such file: a message naming it, unless the box is empty. Either way the
// table header and the last search are named after the box, and the table's
// signatures are to be searched again.
bool BuildFileList();

// Makes the file box's text the target: a new digest, the region, the file
// history on success, the table's values read again. A text that names no
// file to search (nothing of that name, a folder, a pipe) while a file is
// the target is refused with its message and changes nothing: that file
// stays the target and FileTargetPath names it again, for the box to show.
// An emptied box chooses no file.
void SelectTargetFile();

// The MD5 of the one target file, computed once per chosen file; empty when
// there is no single file or it cannot be opened. A file that opens but
// cannot be read throws EOSError.
const std::string& TargetFileMd5();

// The digest of the one target file when it was computed for the file the
// box names now (TargetFileMd5); else empty, never another target's digest.
std::string KnownTargetFileMd5();

// The information window's lines of files mode: the region count and total,
// each region's file, and the digest of a single file.
std::vector<std::string> FileInformationLines();
// Shows them in the information window.
void ShowFileInformation();

// What the status line says while no target is chosen: text 12 for a
// process; files mode has no process to miss, so it names the file.
std::string NoTargetText();
// The search that has no file to read says so and how to choose one.
std::string NoTargetFileText();
