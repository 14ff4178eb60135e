#pragma once
// One search pass as its driver runs it: the claim on the pass, a copy of the
// settings it uses (taken once on the GUI thread, so no worker reads
// Settings), the memory source it searches, its workers and its progress as
// plain numbers. Every driver makes one:
//
//   ScanPass pass;                   // claims the pass; refuses a second one
//   if (!pass.Claimed()) return;
//   ... BeginScanDisplay(...);       // resets the per-pass state (InitScanCounters)
//   per block: pass.ReadBlock(...); ScanProgressStep(bytes); if (pass.Stopping()) break;
//   on a failure, pass.Abandon() (the value first passes: BeginValuePass, RunFirstPass)
#include <cstdint>
#include <functional>

#include "core/memory_source.h"
#include "scan/block_scan.h"
#include "scan/hit_rings.h"
#include "scan/pass_display.h"

// What a pass reads of the settings.
struct PassSettings {
  std::uint8_t TargetObject = 0;
  std::uint8_t AddressType = 0;
  std::uint8_t AddressRange = 0;
  std::uint8_t RoundingType = 0;
  std::uint32_t PriorityClass = 0;
  int ThreadCount = 1;  // 1..kMaxScanWorkers
  bool ModuleAddressing = false;
  bool EconomizeDiskSpace = false;
  bool FilesMode() const { return TargetObject != 0; }
  // A copy of Settings (GUI thread).
  static PassSettings Take();
};

// The progress of a running pass. The driver raises it; the display reads it
// between blocks.
struct PassProgress {
  std::uint64_t BytesTotal = 0;
  std::uint64_t BytesDone = 0;
  // The target ended during the pass: what was found is what was read before.
  bool TargetEnded = false;
  bool FileShortened = false;  // its line is in the error list
};

class ScanPass {
 public:
  ScanPass();
  ~ScanPass();
  ScanPass(const ScanPass&) = delete;
  ScanPass& operator=(const ScanPass&) = delete;

  bool Claimed() const { return m_guard.Claimed(); }
  const PassSettings& Settings() const { return m_settings; }
  MemorySource& Source() { return *m_source; }
  ScanWorkers& Workers() { return m_workers; }
  PassProgress& Progress() { return m_progress; }

  // ReadSourceBlock over the pass's source. A failed read of a target that
  // has gone ends the walk: TargetEnded is set and the pass's error list says
  // so, so that partial results are never shown as complete.
  SourceBlock ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length);
  // As ReadBlock, the runs of untouched memory left unwritten and listed in
  // left (MemorySource::readBlockLeavingUntouched).
  SourceBlock ReadBlockLeavingUntouched(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length,
                                        plat::ProcessHandle::UntouchedRuns& left);
  // The bytes, the end of the target and a shortened file of a block read
  // elsewhere (a read-ahead thread) at address, as ReadBlock notes its own.
  void NoteBlock(std::uint64_t address, const SourceBlock& b);
  // A block of memory the target never touched, which the walk passes over
  // unread (MemorySource::untouched): a whole read of zeros, noted and
  // counted as ReadBlock would.
  SourceBlock UntouchedBlock(std::uint64_t address, std::uint32_t length);
  // A read came back short: when the target has gone, the walk ends and the
  // end display and the error list say so (once), whoever read the block.
  // With the place where the read stopped, a stop inside a gap of the target
  // already seen while the target was there is not looked at again.
  void NoteShortRead();
  void NoteShortRead(std::uint64_t stoppedAt);
  // The walk should stop: the user broke it off or the target ended.
  bool Stopping() const;

  // A value first pass once its patterns are prepared: the narrowest pattern,
  // the value bytes stored with each hit (valueBytes, at most 10; none when
  // disk space is economized) and a new pass display.
  void BeginValuePass(std::uint32_t valueBytes);
  // Opens the result streams, starts the workers when threaded and the
  // settings ask for more than one, walks (workers null: one thread) and
  // closes the streams. A failure abandons the pass and is raised again; a
  // pass that found something becomes the next step.
  void RunFirstPass(bool threaded, const std::function<void(ScanWorkers* workers)>& walk);

  // The pass failed (or was broken off where a broken pass keeps nothing:
  // failed false): the workers end, the streams close, the next step's files
  // are deleted, FoundCount and the grid's rows cleared, so that the count
  // shown, the grid and the files left agree; a failure says so in the
  // progress window and the status line. Raises nothing.
  void Abandon(bool failed = true) noexcept;

 private:
  // The target is gone, or going: a process whose memory is already torn
  // down at its end still counts as running for a while.
  // stoppedAt: where the read stopped; a gap found there while the target
  // is still there is remembered.
  bool targetEnding();
  bool targetEnding(std::uint64_t stoppedAt);
  void markTargetEnded();
  // After a failed write of a first pass: the results that every kept file
  // holds whole from its start are kept as the next step, the files cut to
  // them; false (nothing kept) when there are none.
  bool keepWrittenPrefix(const std::string& why) noexcept;

  TScanPassGuard m_guard;
  PassSettings m_settings;
  MemorySource* m_source;
  ScanWorkers m_workers;
  PassProgress m_progress;
  // Unreadable bytes [from, to) of a target that was still there when a read
  // stopped in them: looking again costs a walk of the target's whole map.
  std::uint64_t m_gapFrom = 0, m_gapTo = 0;
};

// The line added to the pass's error list when the target ended during it.
inline constexpr const char* kTargetEndedLine = "Target Ended: the results are those found before";
// The line added, with the file's path, when a target file was cut shorter
// during the pass: the bytes past its new end are not searched.
inline constexpr const char* kFileShortenedLine = "Target File Shortened: the results are those found before: ";
