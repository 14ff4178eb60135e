#pragma once
// Emulator address maps. When the target emulates a game system, the user
// thinks in addresses of the emulated machine ("emulator addresses") while the
// target keeps that machine's memory in blocks at addresses of its own ("PC
// addresses"). A block list maps one space onto the other; the lists come from
// the emulator definition file "<base>.emul" in the program folder, which
// nothing in the program writes:
//
//   // comment (anywhere in a line)
//   *System/Other name          a section: the system's name in the lists
//   Emu name;pattern;R;ALL      an emulator: executable pattern ("*" and "?"),
//                               byte-order letter N/R/A, key "ALL" or the MD5
//                               text of one executable
//   ;RAM;0;7E0000/2*4;20000     a block: name; emulator begin (hex); PC place
//                               (an address field, optional "/divisor" then
//                               "*multiplier", decimal); emulator size (hex)
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/emul_blocks.h"

// Keys of the emulators that ListSystemEmulators listed last, entry by entry:
// "ALL", an MD5 text, or empty.
extern std::vector<std::string> EmulatorKeys;

// RegionsStaticOnly, the static-only switch with which ScanRegions was last
// built, is the region list's (core/region_list.h); translations read it.

// The table's emulator record and address width come from TableSide
// (core/ports.h).

// The definition file: ProgramDir + ExeBaseName + ".emul".
std::string EmulFileName();

// Items := the system names of the file in file order; with the
// auto-detection option only those with an emulator line whose pattern
// matches the current executable.
void ListEmulSystems(std::vector<std::string>& Items);
// Items := the emulators of SystemName's section, EmulatorKeys their keys;
// with the auto-detection option only those whose pattern matches.
void ListSystemEmulators(std::vector<std::string>& Items, const std::string& SystemName);
// The emulator of SystemName's section chosen for the current executable: the
// line whose key equals Key (an MD5 text), else the last matching "ALL" line
// whose name ends in "+", else the last matching "ALL" line; else empty.
std::string FindEmulSystem(const std::string& SystemName, const std::string& Key);
// Replaces Info's blocks by those of its emulator (Reverse 3 first), each
// resolved in the current target. RebuildRegions: rebuild the region lists
// once before the first sized block. A number field that is not a number
// throws EConvertError; the blocks read before it stay.
void LoadEmulSystem(TEmulInfo& Info, bool RebuildRegions);
// Computes BegPCAdr and EndPCAdr of a block in the current target; false when
// a sized block was not found or a pointer read failed (the block then maps
// onto its own emulator addresses).
bool ResolveEmulBlock(tEmulAdress& Block);
// Resolves the table's blocks again while a process target is open.
void ResolveEmulBlocks();
// For a newly chosen target: when the emulator that FindEmulSystem picks for
// Info's system (by Md5, else by the executable's name) is another one, loads
// it (with one region rebuild) and, when it has blocks, replaces Info by it;
// true when Info was replaced (the table changed).
bool RedetectEmulator(TEmulInfo& Info, const std::string& Md5);

// Translates in place through the table's record (UseTable) or the last
// search's; false (Address unchanged, unless swapped) outside every resolved
// block. SwapValue: Address was read from emulated memory whose byte order the
// emulator reverses. Called by scan workers too; the block lists must not
// change while a pass runs.
bool EmulToPcAddress(std::uint64_t& Address, bool UseTable, bool SwapValue);
bool PcToEmulAddress(std::uint64_t& Address, bool UseTable);
// The scale pair of the table's block that holds the emulator address.
bool GetEmulScale(std::uint64_t Address, std::uint16_t& Multi, std::uint16_t& Divide);
void FreeEmulAdressList(EmulAdress& Head);

// Removes one leading ";" from Line and returns the text up to the next ";",
// leaving the rest from that ";" on; without one the whole rest (Line empty).
std::string TakeEmulField(std::string& Line);

// The rules shared by the definition file and the table file for a block
// whose fields were read: the sized-block flags, PointerAddr, the minimum
// size, SizePC from the scale, and both end addresses.
void CompleteEmulBlock(tEmulAdress& Block);
// Reads the PC place of a block line ("00000000", an address field, then
// "/divisor" and "*multiplier") into Block. Throws EConvertError.
void ParseEmulPcField(const std::string& Field, tEmulAdress& Block);
// Executable pattern P (lower case) against a lower-case executable name: one
// "*" (prefix and suffix), "?" masks of equal length, or equality.
bool EmulPatternMatches(const std::string& P, const std::string& E);
