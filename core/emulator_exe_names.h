#pragma once
// The file names of known emulator executables: a target named like one of
// them opens a first search in the emulator's address space.
#include <array>
#include <string>

inline constexpr int kEmulatorExeNameCount = 225;
// Lower-case names in the order of the list (one entry, core.dat, is no
// executable but is kept).
extern const std::array<const char*, kEmulatorExeNameCount> EmulatorExeNames;

// True when the lower-case executable name begins with "pcx2" or is one of
// EmulatorExeNames. An emulator built for Linux has no ".exe", so a name
// without it is also compared with ".exe" added.
bool IsEmulatorExeName(const std::string& exeLower);
