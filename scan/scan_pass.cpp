#include "scan/scan_pass.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/info_lines.h"
#include "core/io_error.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "scan/block_scan.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/results_grid.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"

PassSettings PassSettings::Take() {
  PassSettings s;
  s.TargetObject = ::Settings.TargetObject;
  s.AddressType = ::Settings.AddressType;
  s.AddressRange = ::Settings.AddressRange;
  s.RoundingType = ::Settings.RoundingType;
  s.PriorityClass = ::Settings.PriorityClass;
  s.ThreadCount = std::clamp<int>(::Settings.ThreadCount, 1, kMaxScanWorkers);
  s.ModuleAddressing = ::Settings.ModuleAddressing != 0;
  s.EconomizeDiskSpace = ::Settings.EconomizeDiskSpace != 0;
  return s;
}

ScanPass::ScanPass() : m_settings(PassSettings::Take()), m_source(&CurrentMemorySource()) {
  if (Claimed()) m_source->passBegins();
}

ScanPass::~ScanPass() {
  m_workers.stop();
  if (Claimed()) m_source->passEnds();
}

SourceBlock ScanPass::ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length) {
  const SourceBlock b = ReadSourceBlock(*m_source, address, buffer, length, false);
  NoteBlock(address, b);
  return b;
}

SourceBlock ScanPass::ReadBlockLeavingUntouched(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length,
                                                plat::ProcessHandle::UntouchedRuns& left) {
  const std::uint64_t end = CurrentRegion ? CurrentRegion->Addr + CurrentRegion->Size : 0;
  const SourceBlock b = m_source->readBlockLeavingUntouched(address, buffer, length, end, left);
  if (b.Counted) {
    if (b.Whole)
      ++ReadOkCount;
    else
      ++ReadFailCount;
  }
  NoteBlock(address, b);
  return b;
}

SourceBlock ScanPass::UntouchedBlock(std::uint64_t address, std::uint32_t length) {
  SourceBlock b;
  b.Count = length;
  b.Whole = length > 0;
  b.RegionEnd = CurrentRegion && address + length >= CurrentRegion->Addr + CurrentRegion->Size;
  ++ReadOkCount;
  NoteBlock(address, b);
  return b;
}

void ScanPass::NoteBlock(std::uint64_t address, const SourceBlock& b) {
  NoteBytesRead(b.Count);
  if (!b.Whole) NoteShortRead(address + b.Count);
  if (b.Shortened && !m_progress.FileShortened) {
    m_progress.FileShortened = true;
    NotePassFileShortened();
    AddScanErrorLine(kFileShortenedLine + m_source->identity());
  }
}

// A process at its end has its memory torn down before it counts as ended
// (a large one for a good while): its reads fail and no region is left. A
// target that opens a file per access has no region between accesses.
bool ScanPass::targetEnding() {
  if (!m_source->present()) return true;
  SourceRegion region;
  return !m_source->opensPerAccess() && !m_source->readableFrom(0, region);
}

// A filter over entries in memory freed since the last pass meets the gap
// once per entry: the gap, found once, answers for all of them.
bool ScanPass::targetEnding(std::uint64_t stoppedAt) {
  if (!m_source->present()) return true;
  if (m_source->opensPerAccess()) return false;
  // A look at the one mapping there, not a walk of the whole space: a
  // target that unmaps many small mappings as the pass runs fails a read
  // for each.
  SourceRegion region;
  if (m_source->readableFrom(stoppedAt, region)) {
    // The map still says readable (a page it does not know is gone): no gap.
    if (region.Base > stoppedAt) {
      m_gapFrom = stoppedAt;
      m_gapTo = region.Base;
    }
    return false;
  }
  if (!m_source->readableFrom(0, region)) return true;
  m_gapFrom = stoppedAt;
  m_gapTo = UINT64_MAX;
  return false;
}

void ScanPass::NoteShortRead(std::uint64_t stoppedAt) {
  if (m_progress.TargetEnded) return;
  if (stoppedAt >= m_gapFrom && stoppedAt < m_gapTo) return;
  if (targetEnding(stoppedAt)) markTargetEnded();
}

void ScanPass::NoteShortRead() {
  if (m_progress.TargetEnded || !targetEnding()) return;
  markTargetEnded();
}

void ScanPass::markTargetEnded() {
  m_progress.TargetEnded = true;
  NotePassTargetEnded();
  AddScanErrorLine(kTargetEndedLine);
}

bool ScanPass::Stopping() const { return ScanStopped || m_progress.TargetEnded; }

void ScanPass::BeginValuePass(std::uint32_t valueBytes) {
  auto& t = SearchPatternTable;
  ValueWidth = m_settings.EconomizeDiskSpace ? 0 : static_cast<std::uint16_t>(std::min<std::uint32_t>(valueBytes, 10));
  std::uint64_t minSize = t.PatternSize[1];
  for (std::uint64_t j = 2; j <= t.PatternCount; ++j) minSize = std::min(minSize, t.PatternSize[j]);
  t.MinPatternSize = static_cast<std::uint32_t>(minSize);
  BeginScanDisplay(RegionTotal, m_settings.EconomizeDiskSpace, false, false);
}

void ScanPass::RunFirstPass(bool threaded, const std::function<void(ScanWorkers* workers)>& walk) {
  const int n = threaded ? m_settings.ThreadCount : 1;
  try {
    OpenResultStreams();
    if (n > 1) {
      AllocHitRings(n);
      m_workers.start(n, WorkerPriorityOf(m_settings.PriorityClass));
    }
    PassStartTick = ScanTickCount();
    walk(n > 1 ? &m_workers : nullptr);
    // Reads that failed as the target was ending, the last ones before it
    // ended: the target ended, not the reads.
    if (ReadFailCount > 0) NoteShortRead();
    ShowScanFinished(RegionTotal, false);
    CloseResultStreams();
  } catch (const EInOutError& e) {
    // A full work folder: what was written whole is kept and said to be
    // partial; the error is still raised, so the user sees its text.
    if (!keepWrittenPrefix(std::string("the results could not all be written (") + e.what() + ")")) Abandon();
    throw;
  } catch (...) {
    // The guard ends the display.
    Abandon();
    throw;
  }
  if (FoundCount > 0) {
    CurrentScanUi().setStatusText(LanText(14));  // the entry holds its blank
    StatusPanelText = 2;
    ++StepCount;
  }
  // A pass cut short keeps what it found, and says that it is partial and why.
  if (!PassCutReason().empty()) {
    CurrentScanUi().setStatusText(PartialPassStatusText());
    StatusPanelText = 0;
  }
  m_workers.stop();
}

bool ScanPass::keepWrittenPrefix(const std::string& why) noexcept {
  try {
    m_workers.stop();
    const TResultWriterConfig c = CurrentResultWriter().config();
    try {
      CloseResultStreams();
    } catch (...) {
    }
    const TResultFileNames& next = NextStepFiles;
    struct Kept {
      const std::string* name;
      std::uint64_t header, record;
    };
    std::vector<Kept> files = {{&next.Adr, 0, AddressRecordSize}};
    if (c.KeepValues && ValueWidth > 0) files.push_back({&next.Val, 0, ValueWidth});
    if (c.KeepTypes) files.push_back({&next.Typ, 2, 2});
    if (c.KeepNumbers) files.push_back({&next.Num, 0, 4});
    if (c.KeepOffsets && c.OffsetWidth > 0)
      files.push_back({&next.Off, 4, std::uint64_t(c.OffsetLevels + 1) * c.OffsetWidth});
    std::uint64_t count = FoundCount;
    for (const Kept& k : files) {
      std::uint64_t size = 0;
      if (!RegularFileSize(WorkPath(*k.name), size) || size < k.header) return false;
      count = std::min(count, (size - k.header) / k.record);
    }
    if (count == 0) return false;
    for (const Kept& k : files)
      if (::truncate(WorkPath(*k.name).c_str(), static_cast<off_t>(k.header + count * k.record)) != 0) return false;
    FoundCount = static_cast<std::uint32_t>(count);
    // Rows past the results kept go; those before them are the files' own.
    if (count < c.RowsShown) CurrentResultsGrid().setRowCount(static_cast<std::uint32_t>(count) + 1);
    ShowFoundCount();
    ShowPassPartlyWritten(count, why);
    CurrentScanUi().setStatusText(PartialPassStatusText());
    StatusPanelText = 0;
    ++StepCount;
    return true;
  } catch (...) {
    return false;
  }
}

void ScanPass::Abandon(bool failed) noexcept {
  m_workers.stop();
  CurrentResultWriter().takeRows();  // rows of a pass that failed are not shown
  // Nor those it showed already: the grid, the step and the count agree.
  try {
    CurrentResultsGrid().clearCells();
    ClearResultsGrid();
  } catch (...) {
  }
  try {
    CloseResultStreams();
  } catch (...) {
  }
  const TResultFileNames& next = NextStepFiles;
  for (const std::string* name : {&next.Adr, &next.Val, &next.Typ, &next.Num, &next.Off, &next.Lst})
    if (!name->empty()) ::unlink(WorkPath(*name).c_str());
  FoundCount = 0;
  try {
    ShowFoundCount();
    if (failed) {
      ShowPassFailed();
      CurrentScanUi().setStatusText(kPassFailedStatusText);
      StatusPanelText = 0;
    }
  } catch (...) {
  }
}
