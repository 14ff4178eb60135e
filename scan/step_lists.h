#pragma once
// The list file ("memtemp.l" + step suffix) beside the records of a step. It
// names what the step's addresses are relative to, so that a later pass can
// rebuild it after the target's modules have moved:
//   "mod"  per module: path, base, size
//   "fol"  per file of a folder target: its name
//   "map"  per region of a memory snapshot: module short name (empty when
//          none), address, module base then, size
// UTF-16LE with a byte order mark, every line ending in CR LF; numbers in
// upper-case hexadecimal without prefix or leading zeros.
#include <cstdint>
#include <string>
#include <vector>

// A module as a "mod" list carries it; the reader derives the other names.
struct StepModule {
  std::string FileName;       // full path
  std::uint64_t Addr = 0;     // base
  std::uint64_t Size = 0;
  std::string FileNameLOWER;
  std::string Name;           // the part after the last "/"
  std::string NameLOWER;
};

// A region as a "fol" or "map" list carries it.
struct StepRegion {
  std::string FileName;       // file of a folder target, or module short name
  std::uint64_t Addr = 0;
  std::uint64_t AddrModule = 0;
  std::uint64_t Size = 0;
  std::uint32_t Num = 0;      // module number after relocation, or file number
};

// The target's module and region lists as the lists carry them.
std::vector<StepModule> TargetStepModules();
std::vector<StepRegion> TargetStepRegions();

// Writers: the file is made anew; a failure raises EInOutError.
void WriteModuleList(const std::string& FileName, const std::vector<StepModule>& modules);
void WriteFolderList(const std::string& FileName, const std::vector<StepRegion>& regions);
void WriteRegionMap(const std::string& FileName, const std::vector<StepRegion>& regions);
// The same of the target's lists (ModuleList, ScanRegions).
void WriteModuleList(const std::string& FileName);
void WriteFolderList(const std::string& FileName);
void WriteRegionMap(const std::string& FileName);

// Readers: List is replaced by what the file holds; a file whose first line
// is not the expected kind loads nothing. A missing or unreadable file raises
// EInOutError. Reading ends at the first empty name line ("mod", "fol") or
// address line ("map"); a number line that is empty or not hexadecimal
// reads as 0.
void ReadModuleList(const std::string& FileName, std::vector<StepModule>& List);
// File k of the list gets Num k. RegionCount grows by one per file; both
// counters are set to 0 first when List was not empty. A list holding a name
// that IsSafeListFileName refuses loads nothing.
void ReadFolderList(const std::string& FileName, std::vector<StepRegion>& List, std::uint32_t& RegionCount,
                    std::uint64_t& RegionTotal);
// Regions of a module that now lies elsewhere move with it; with
// Settings.StaticAddressOnly the regions without a module are dropped but
// still counted in RegionCount and RegionTotal (set to 0 first when List was
// not empty).
void ReadRegionMap(const std::string& FileName, std::vector<StepRegion>& List, std::uint32_t& RegionCount,
                   std::uint64_t& RegionTotal);

// A file name of a "fol" list that stays inside its folder: not empty, not
// absolute, no ".." part, no line break.
bool IsSafeListFileName(const std::string& name);
