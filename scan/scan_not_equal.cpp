/*
 * Turns the typed value into patterns in the shared SearchPatternTable, then walks ScanRegions
 * with a kernel that checks each block against that same table. The table must be filled before
 * the pass begins, because BeginValuePass takes its sizes from it. The walk is given no workers,
 * so hits go straight to the direct sink.
 */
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
  bool findsInZeros() override {
    return KernelFindsInZeros(
        [](const KernelShare& share, auto& sink) { RunNotEqualKernel(SearchPatternTable, share, sink); });
  }
};

}  // namespace

void RunScanNotEqual(std::uint8_t Kind, std::string_view ValueText) {
  ScanPass pass;
  if (!pass.Claimed()) return;
  auto& t = SearchPatternTable;
  HexWildcards = false;
  PrepareSearchValues(Kind, 0, ValueText, "", false, TypedInputBase());
  // Returns before any result stream is opened; BeginValuePass also reads PatternSize[1]
  // unconditionally, so it needs at least one pattern.
  if (t.PatternCount == 0) return ReportInvalidValue(LanText(23), "Value", ValueText);
  CountTextChars();
  pass.BeginValuePass(t.MaxPatternSize);
  pass.RunFirstPass(false, [&](ScanWorkers*) {
    NotEqualBlocks kernel;
    WalkFirstPassRegions(pass, ScanRegions, kernel, nullptr);
  });
}
