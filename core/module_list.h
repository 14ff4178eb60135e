#pragma once
// The modules of the target and of this program: the executables and shared
// objects mapped as images (ELF files, and the PE images Wine maps for a
// Windows program, which keep their Windows names), with their system and
// shared flags, and the lookups of a module by name or by an address in it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_regions.h"

// What a build reads of a process: one snapshot of its address space and the
// path of its main executable.
struct TAddressSpace {
  std::uint32_t Pid = 0;
  plat::RegionSnapshot Regions;
  // /proc/PID/exe, or the .exe image of a Windows program under Wine.
  std::string MainExecutable;
  // Recorded spaces only: the executable type text ("64BIT", "32BIT", ...)
  // in place of the live target's.
  std::string BinaryType;
};

// Takes the space of a running process; false when its maps cannot be read.
bool TakeAddressSpace(std::uint32_t pid, TAddressSpace& space);
// The space of the target for one build: the recorded one (tests, see
// core/testing.h), else a snapshot
// of the open target. Null when there is no open target.
const TAddressSpace* TargetAddressSpace(TAddressSpace& scratch);

// A process target is open (or a recorded space stands for it).
bool TargetProcessReady();
// The target's region holding Address; false when none.
bool QueryTargetRegion(std::uint64_t Address, plat::MemoryBasicInformation& Info);

// "The target's main executable": the module whose path is the process's
// executable (under Wine, its .exe image). Every test of that kind goes
// through here.
bool IsMainExecutablePath(const TAddressSpace& space, const std::string& path);
// A module name that stands for a main executable rather than a shared
// object: a Windows ".exe" name, or an ELF name without a ".so" part.
bool IsExecutableName(const std::string& nameLower);

struct TModuleElem {
  std::uint64_t Addr = 0;  // base address
  std::uint64_t Size = 0;
  bool IsSystem = false;
  bool IsShared = false;
  std::string FileName;  // full path
  std::string FileNameLOWER;
  std::string Name;  // file name part
  std::string NameLOWER;
};

// A module list: one node per base address, in ascending address order. The
// nodes stay where they are while the list grows, so MainModule and the
// Node results of the lookups stay valid until the list is freed.
struct tModuleList {
  std::vector<std::unique_ptr<TModuleElem>> Items;

  bool Empty() const { return Items.empty(); }
  std::size_t Count() const { return Items.size(); }
  TModuleElem& At(std::size_t i) const { return *Items[i]; }
  // Index of the node holding address (Addr <= address < Addr + Size), or -1.
  std::ptrdiff_t IndexHolding(std::uint64_t address) const;
};
using pModuleList = tModuleList*;

extern tModuleList ModuleList;     // the target's
extern tModuleList OwnModuleList;  // this program's own, built once, for the shared test
// The target's main executable in ModuleList; null after FreeModuleList.
extern TModuleElem* MainModule;

// Tick count (ms) of the last module-list build or module miss.
extern std::uint64_t ModuleListTime;
// Start and end of the last signature rescan and the rescan interval (ms).
extern std::uint32_t SignatureScanTimes[3];

// Folders whose libraries are system modules (lower case, ending in '/');
// a path counts when it starts with one of them or holds one that starts
// with "*/" (e.g. "*/wine/" matches a Wine folder anywhere).
extern std::vector<std::string> SystemModuleFolders;

void BuildModuleList(tModuleList& List, std::uint32_t Pid, bool AddMapped);
// The same over a space already taken (a region walk's own snapshot).
void BuildModuleList(tModuleList& List, const TAddressSpace& Space, bool AddMapped);
void FreeModuleList(tModuleList& List);
bool InsertModuleSorted(tModuleList& List, std::uint64_t Addr, std::uint64_t Size, TModuleElem*& Node);
bool FindModuleByAddress(const tModuleList& List, std::uint64_t Addr, TModuleElem*& Node);
// The module holding Address: its path (its file name with ShortName), base
// and flags; empty, 0 and false when none holds it.
std::string ModuleNameAtAddress(const tModuleList& List, std::uint64_t Address, std::uint64_t& Base,
                                bool& IsSystem, bool& IsShared, bool ShortName);
// The same, with the module's 1-based position (0 when none).
std::string ModuleNameAtAddress(const tModuleList& List, std::uint64_t Address, std::uint64_t& Base,
                                bool& IsSystem, bool& IsShared, bool ShortName, std::uint32_t& Number);
// The path of the image mapped at Address of a space; empty when none (the
// flags are then left as they were).
std::string MappedFileModule(const TAddressSpace& Space, std::uint64_t Address, bool& IsSystem,
                             bool& IsShared);
bool IsSystemModulePath(const std::string& LowerPath, const std::string& LowerName);
bool IsSharedModulePath(const std::string& LowerPath);

// A module's base by its lower-case name: the table's signatures (TableSide,
// core/ports.h; none without a table) first, then
// the modules, then the main module for an executable's name. Address is
// Base + Offset. Result: 1-based position, or 0.
std::uint32_t FindModuleBase(std::uint64_t Offset, const std::string& NameLower, std::uint64_t& Base,
                             std::uint64_t& Address);
// The signature or module holding Address. Result: 1-based position, or 0.
std::uint32_t AddressToModule(std::uint64_t Address, std::string& Name, std::uint64_t& Base,
                              std::uint64_t& Offset);
