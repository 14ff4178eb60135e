#pragma once
// The target's address space as region records with the meanings and constant
// values of the Windows region query, synthesised from /proc/PID/maps:
//  - the gaps between mappings are free regions (MEM_FREE, PAGE_NOACCESS);
//  - a mapping is committed, except an anonymous private mapping without any
//    access, which is how reserved memory looks on Windows (MEM_RESERVE);
//  - a mapped ELF or PE file is an image; its run of mappings (including the
//    anonymous bss behind it) shares the module base as AllocationBase.
//    Which is one is told by the headers at the file's start in the
//    target's memory, only where that page is present: no mapped file is
//    opened, no page the target never touched is read
//    (platform/target_header.h); a file whose first page is not there
//    counts as no image;
//  - other file mappings and shared memory are MEM_MAPPED, the rest MEM_PRIVATE;
//  - guard pages inside a mapping (MADV_GUARD_INSTALL, as its page map
//    shows them) are a record of their own with PAGE_GUARD added to the
//    mapping's protection, the mapping's parts around them records as the
//    mapping is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/binary_type.h"
#include "platform/maps_line.h"

namespace plat {

class ProcessHandle;

// State
inline constexpr std::uint32_t MEM_COMMIT = 0x1000;
inline constexpr std::uint32_t MEM_RESERVE = 0x2000;
inline constexpr std::uint32_t MEM_FREE = 0x10000;
// Type
inline constexpr std::uint32_t MEM_PRIVATE = 0x20000;
inline constexpr std::uint32_t MEM_MAPPED = 0x40000;
inline constexpr std::uint32_t MEM_IMAGE = 0x1000000;
// Protect
inline constexpr std::uint32_t PAGE_NOACCESS = 0x01;
inline constexpr std::uint32_t PAGE_READONLY = 0x02;
inline constexpr std::uint32_t PAGE_READWRITE = 0x04;
inline constexpr std::uint32_t PAGE_WRITECOPY = 0x08;
inline constexpr std::uint32_t PAGE_EXECUTE = 0x10;
inline constexpr std::uint32_t PAGE_EXECUTE_READ = 0x20;
inline constexpr std::uint32_t PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr std::uint32_t PAGE_EXECUTE_WRITECOPY = 0x80;
inline constexpr std::uint32_t PAGE_GUARD = 0x100;

// Ends (exclusive) of the user address space of a target, by its own width.
// A 64-bit process can map up to 0x7FFFFFFFFFFF. A 32-bit process on an
// x86-64 kernel can map almost all of the low 4 GiB (its stack and vdso sit
// just below 0xFFFFE000), so the whole 4 GiB is described, as the Windows
// walk of a 32-bit target runs up to 0xFFFFFFFF.
inline constexpr std::uint64_t kUserEnd64 = 0x800000000000ull;
inline constexpr std::uint64_t kUserEnd32 = 0x100000000ull;

// The Windows region record; addresses are target addresses.
struct MemoryBasicInformation {
  std::uint64_t BaseAddress = 0;
  std::uint64_t AllocationBase = 0;
  std::uint32_t AllocationProtect = 0;
  std::uint64_t RegionSize = 0;
  std::uint32_t State = 0;
  std::uint32_t Protect = 0;
  std::uint32_t Type = 0;
};

// One record of a snapshot: the region and the mapping behind it.
struct RegionRecord {
  MemoryBasicInformation mbi;
  std::string path;          // file path, "[heap]"-style name, or empty
  bool deleted = false;      // the mapped file was deleted (" (deleted)" stripped from path)
  std::uint64_t offset = 0;  // file offset of BaseAddress
  std::uint32_t devMajor = 0, devMinor = 0;
  std::uint64_t inode = 0;
  bool shared = false;       // 's' in the maps permissions
  // The record before it is the same mapping of the system, cut in two for
  // the image's end: memory that reads on across the cut.
  bool continuesPrevious = false;

  std::uint64_t End() const { return mbi.BaseAddress + mbi.RegionSize; }
};

// The address width of the process itself (the form of its auxiliary
// vector; its executable is never opened): true for 64-bit; false for
// 32-bit or when unknown.
bool ProcessIs64Bit(int pid);
// The program's own width as the target's pointer size: a Windows program
// under Wine by its mapped .exe's headers in the target's memory, else the
// process's own width. False when neither can be told.
bool TargetBinaryType(int pid, BinaryType& type);

// A snapshot of a target's address space: sorted, contiguous records from 0
// to the end of its user space (free gaps included), plus any mapping the
// kernel keeps above it ([vsyscall]).
class RegionSnapshot {
 public:
  // Reads /proc/PID/maps; returns 0 or an errno value (the snapshot is then empty).
  int Take(int pid);
  // The same for an open target; ESRCH when it ended meanwhile, so that the
  // snapshot never describes a later process that got the same pid.
  int Take(const ProcessHandle& target);
  // Builds from maps text (tests; `classify` tells which file runs are images).
  // The image span of a run is taken from `imageSpans` when present there.
  struct ImageFacts { bool image = false; std::uint64_t span = 0; };
  using Classifier = ImageFacts (*)(void* context, const MapsLine& first);
  void Build(const std::vector<MapsLine>& lines, std::uint64_t userEnd,
             Classifier classify, void* context);

  const std::vector<RegionRecord>& Records() const { return records_; }
  // The record holding address, or nullptr (above the user space, or no snapshot).
  const RegionRecord* Find(std::uint64_t address) const;
  // The Windows query: fills info with the region at address; false when none.
  bool Query(std::uint64_t address, MemoryBasicInformation& info) const;
  std::uint64_t UserEnd() const { return userEnd_; }

 private:
  std::vector<RegionRecord> records_;
  std::uint64_t userEnd_ = 0;
};

// Windows protection value of maps permissions. Memory that cannot be read
// (write-only) is PAGE_NOACCESS, or PAGE_EXECUTE when it can be run.
std::uint32_t ProtectOf(bool read, bool write, bool exec);

}  // namespace plat
