#pragma once
// The file walk of a files-mode pass: the file behind the region the pass is
// at becomes the target file.
#include <cstdint>
#include <string>

// What the walk needs of the current scan region: the file (its name relative
// to the folder of a folder target) and where the region starts in it.
struct TRegionFileRef {
  std::string FileName;
  std::uint64_t Addr = 0;
};

// Opens the file behind Region (nullptr: there is no current region) for
// reading (the folder or file the user chose is FileTargetPath). A failure adds a line to the pass's error list and gives false, and
// the pass skips the region; the caller seeks before its next read either way.
bool OpenRegionFile(const TRegionFileRef* Region);
