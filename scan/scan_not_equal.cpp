#include "scan/scan_not_equal.h"

#include <algorithm>
#include <string>

#include "core/search_patterns.h"
#include "core/services.h"
#include "core/target_state.h"
#include "scan/first_pass_walk.h"
#include "scan/pass_display.h"
#include "scan/range_kernels_impl.h"
#include "scan/result_files.h"
#include "scan/scan_pass.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"

namespace {

class NotEqualBlocks final : public BlockKernel {
 public:
  void scanAlone(const KernelShare& share, const BlockHits& hits) override {
    DirectSink<> sink{hits};
    RunNotEqualKernel(SearchPatternTable, share, sink);
  }
  void scanShare(int k, const KernelShare& share, const BlockHits& hits, OrderedDrain& drain) override {
    RingSink<> sink{hits, k, drain};
    RunNotEqualKernel(SearchPatternTable, share, sink);
  }
};

}  // namespace

void RunScanNotEqual(std::uint8_t Kind, std::string_view ValueText) {
  ScanPass pass;
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
  auto& t = SearchPatternTable;
  HexWildcards = false;
  PrepareSearchValues(Kind, 0, ValueText, "", false);
  if (t.PatternCount == 0) return ReportInvalidValue(LanText(23));
  CountTextChars();
  ValueWidth = settings.EconomizeDiskSpace ? 0 : static_cast<std::uint16_t>(std::min<std::uint32_t>(t.MaxPatternSize, 10));
  std::uint64_t minSize = t.PatternSize[1];
  for (std::uint64_t j = 2; j <= t.PatternCount; ++j) minSize = std::min(minSize, t.PatternSize[j]);
  t.MinPatternSize = static_cast<std::uint32_t>(minSize);

  BeginScanDisplay(RegionTotal, settings.EconomizeDiskSpace, false, false);
  try {
    OpenResultStreams();
    PassStartTick = ScanTickCount();
    NotEqualBlocks kernel;
    WalkFirstPassRegions(pass, ScanRegions, kernel, nullptr);
    ShowScanFinished(RegionTotal, false);
    CloseResultStreams();
  } catch (...) {
    pass.Abandon();
    throw;
  }
  if (FoundCount > 0) {
    CurrentScanUi().setStatusText(LanText(14));  // the entry holds its blank
    StatusPanelText = 2;
    ++StepCount;
  }
}
