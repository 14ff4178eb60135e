#pragma once
// Saved result sets: the files of one step copied out of the work folder
// under a base name of the user's (".mem" addresses, ".val", ".typ", ".num",
// ".lst", ".off", and a snapshot's ".unr" as the step has them), and copied
// back as step 1 of a fresh
// history. Sets come back from outside: a set is checked whole before
// anything of the current results is touched, and one whose files do not
// agree with its address file is refused, never read past its end. The
// files a set is copied to are always the fixed result file names of the
// work folder; nothing a set holds names a place.
#include <cstdint>
#include <string>
#include <vector>

// The extensions, in the order of the step's files a v t n l o u. The
// seventh, ".unr", keeps a snapshot's list of the ranges it could not read
// (its "u" file): without it a loaded snapshot would take those zeros for
// old values. The other six are the step's files byte for byte.
inline constexpr int kSetFiles = 7;
inline constexpr const char* kSetExtensions[kSetFiles] = {".mem", ".val", ".typ", ".num", ".lst", ".off", ".unr"};

// The base name of a chosen file: a dot and three characters at the end are
// dropped ("a.txt" -> "a", "a.bk" stays), any other name stays as it is.
std::string SavedSetBaseName(const std::string& chosen);

// Saves step `step` under base. Every file is copied to a temporary name
// beside it first and all are renamed over the old ones only then, so a
// failed copy leaves the old set whole; files of the old set that the step lacks are removed. False with
// the errno of the failed step in *error; nothing to save (no address file)
// is false with error 0.
bool SaveResultSet(const std::string& base, std::uint16_t step, int* error = nullptr);

// Why a set is refused.
enum class SetRefusal : std::uint8_t {
  None,
  NoAddressFile,    // no ".mem"
  NoTypeFile,       // no ".typ": every step has one, empty for a snapshot
  Unreadable,       // a file could not be read
  AddressWidth,     // ".mem" is not whole address records of this build
  ValuesMismatch,   // ".val" is not one record of 1..10 bytes per address
  TypesMismatch,    // ".typ" is neither empty nor a header and two bytes per address
  NumbersMismatch,  // ".num" without ".lst", or not four bytes per address
  NumbersBeyondList,// a number names no item of the list (or the list names a file outside its folder)
  ChainsMismatch,   // ".off" header out of range, or records missing
  HolesMismatch,    // ".unr" beside no snapshot, or not rising whole records inside the snapshot
  UnreadListNotAFile,  // ".unr" is there but is a link, a folder, no regular file
};
// Checks base's files; None when they can be loaded.
SetRefusal CheckResultSet(const std::string& base);
// The words for a refused load of the file chosen (base its set): the file
// named, that it is not a saved result set and why, and that the current
// results stay.
std::string SetRefusalText(const std::string& chosen, const std::string& base, SetRefusal refusal);
// The status line beside that message.
inline constexpr const char* kSetNotLoadedStatusText = " Nothing was loaded: the current results stay";

// Loads base as step 1 (StepCount := 1) after the check passed; the
// temporary files of the earlier search are deleted only after the set was
// copied whole beside them. A refused set, or one whose copy failed, leaves
// the current results as they were.
SetRefusal LoadResultSet(const std::string& base);

// The base names (without folder) of the sets in folder, sorted.
std::vector<std::string> ListResultSets(const std::string& folder);

// Removes base's files; false when one that exists stays.
bool DeleteResultSet(const std::string& base);
