#include "scan/scan_pass.h"

#include <unistd.h>

#include <algorithm>

#include "core/info_lines.h"
#include "core/settings.h"
#include "scan/result_files.h"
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

ScanPass::ScanPass() : m_settings(PassSettings::Take()), m_source(&CurrentMemorySource()) {}

ScanPass::~ScanPass() { m_workers.stop(); }

SourceBlock ScanPass::ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::uint32_t length) {
  const SourceBlock b = ReadSourceBlock(*m_source, address, buffer, length, false);
  if (!b.Whole && !m_progress.TargetEnded && !m_source->present()) {
    m_progress.TargetEnded = true;
    AddScanErrorLine(kTargetEndedLine);
  }
  return b;
}

bool ScanPass::Stopping() const { return ScanStopped || m_progress.TargetEnded; }

void ScanPass::Abandon() noexcept {
  m_workers.stop();
  CurrentResultWriter().takeRows();  // rows of a pass that failed are not shown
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
  } catch (...) {
  }
}
