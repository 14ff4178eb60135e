/*
 * Runs an exact-value first pass from the typed text to the region walk. RunScanExact claims the
 * pass, fills the global SearchPatternTable, opens the value pass and, inside RunFirstPass, plans
 * a kernel from that table. WalkExactRegions wraps the plan in a block kernel, which the walk
 * calls back for each block or worker share. Kind 9 fills the table twice, first for the stored
 * value's type and then for the address searched for, so the order of these steps matters.
 */
#include "scan/scan_exact.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "core/emulator_map.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/exact_kernels_impl.h"
#include "scan/first_pass_walk.h"
#include "scan/hit_sinks.h"
#include "scan/pass_display.h"
#include "scan/region_file.h"
#include "scan/result_files.h"
#include "scan/scan_pass.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"

namespace {

bool needsRoundingScope(ExactFamily f) {
  return f == ExactFamily::Float6 || f == ExactFamily::Float10 || f == ExactFamily::ExactRound;
}

// The exact kernels as the block walk calls them: once per block alone, or
// per worker share (or per worker's own block when workers read in parallel).
class ExactBlocks final : public BlockKernel {
 public:
  explicit ExactBlocks(const ExactKernelPlan& plan) : m_plan(plan) {}

  void scanAlone(const KernelShare& share, const BlockHits& hits) override {
    DirectSink<> sink{hits};
    run(share, sink);
  }
  void scanShare(int k, const KernelShare& share, const BlockHits& hits, OrderedDrain& drain) override {
    if (ExactShareStartHook) ExactShareStartHook(k);
    RingSink<> sink{hits, k, drain};
    run(share, sink);
  }
  // Takes the same path as a real scan, so the answer reflects this plan's patterns and rounding.
  bool findsInZeros() override {
    return KernelFindsInZeros([this](const KernelShare& share, auto& sink) { run(share, sink); });
  }

 private:
  template <class Sink>
  void run(const KernelShare& share, Sink& sink) {
    if (needsRoundingScope(m_plan.family)) {
      // Entered here, inside the call, so each share sets its rounding on the thread that scans it
      // and drops it when the kernel returns.
      FloatRoundScope scope(m_plan.roundingType);
      RunExactKernel(m_plan, share, sink);
    } else {
      RunExactKernel(m_plan, share, sink);
    }
  }
  // Borrowed, not copied: the plan must outlive the walk.
  const ExactKernelPlan& m_plan;
};

// Kind 9's box is the pointer's; the others type into the value box.
bool invalid(std::uint8_t kind, std::string_view text) {
  ReportInvalidValue(LanText(23), kind == 9 ? "Pointer" : "Value", text);
  return false;
}

// Kind 9: the type and value every hit is stored with.
bool preparePointerValue() {
  auto& t = SearchPatternTable;
  // The text "1" only makes the table yield a type; its bytes are not kept. The results are copied
  // out because RunScanExact refills the table with the address.
  PrepareSearchValues(0, 0, "1", "", true, TInputBase::Decimal);
  if (t.PatternCount == 0) return false;
  HitOffsets[1][0] = 0;
  PointerPassType = t.PatternType[1];
  PointerPassEncoding = t.PatternEncoding[1];
  PointerPassSize = t.PatternSize[1];
  CountTextChars();
  PointerPassWidth = t.MaxPatternSize;
  return true;
}

// Kind 9: reads the pointed-to value once. A failed read leaves zeros, never
// the bytes of an earlier pass.
void readPointerValue(const PassSettings& settings) {
  auto& t = SearchPatternTable;
  // Cleared before the early return, so files mode stores zeros.
  std::memset(PointerPassValue, 0, sizeof PointerPassValue);
  if (settings.FilesMode()) return;
  std::uint64_t address = Target64Bit ? t.RangeLow.Int64 : t.RangeLow.Int32;
  if (settings.AddressRange == 2) {
    // A 64-bit target is searched for a 4-byte pointer here: 0x120001000 is cut to 0x20001000. The
    // plan is made later and sees the new type and size.
    if (Target64Bit) {
      t.PatternType[1] = 4;
      t.PatternSize[1] = 4;
      t.RangeLow.Int32 = static_cast<std::uint32_t>(t.RangeLow.Int64);
      address = t.RangeLow.Int32;
    }
    EmulToPcAddress(address, false, false);
    // Only the pattern turns round, not the address read below: 78 56 34 12 becomes 12 34 56 78.
    if (TLastSearch.Emul.Reverse == 1) std::reverse(t.PatternBytes[1], t.PatternBytes[1] + 4);
  }
  std::uint32_t got = 0;
  const std::uint32_t width = std::min<std::uint32_t>(PointerPassWidth, kPointerPassValueBytes);
  // After a short read, say 3 of 8 bytes, the first three stay and bytes 3 to 7 become zero.
  if (!ReadTargetMemory(nullptr, std::string(), address, PointerPassValue, width, got) || got < width)
    std::memset(PointerPassValue + got, 0, width - got);
}

}  // namespace

void (*ExactShareStartHook)(int worker) = nullptr;

void WalkExactRegions(ScanPass& pass, const TRegionList& regions, const ExactKernelPlan& plan,
                      ScanWorkers* workers) {
  ExactBlocks kernel(plan);
  WalkFirstPassRegions(pass, regions, kernel, workers);
}

void RunScanExact(std::uint8_t Kind, std::string_view ValueText) {
  ScanPass pass;  // one pass at a time; ends an aborted pass in order
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
  auto& t = SearchPatternTable;
  HexWildcards = false;
  std::string text(ValueText);
  if (Kind == 3) {
    std::string clean;
    const THexText hex = PrepareHexText(text, clean);
    if (hex == THexText::AllWildcards) return void(invalid(Kind, ValueText));
    HexWildcards = hex == THexText::Wildcards;
    text = clean;
  }
  if (Kind == 9 && !preparePointerValue()) return ReportNoValueType(LanText(23));
  PrepareSearchValues(Kind, 0, text, "", true, TypedInputBase());
  if (t.PatternCount == 0) return void(invalid(Kind, ValueText));
  CountTextChars();
  if (Kind == 9) readPointerValue(settings);
  // Kind 9 stores the pointed-to value with each hit, so its width counts, not the pointer
  // pattern's.
  pass.BeginValuePass(Kind == 9 ? PointerPassWidth : t.MaxPatternSize);
  OffsetLevels = 1;
  OffsetWidth = 0;
  pass.RunFirstPass(true, [&](ScanWorkers* workers) {
    const ExactKernelPlan plan = PlanExactKernel(t, ChooseExactFamily(t, HexWildcards), settings.RoundingType);
    WalkExactRegions(pass, ScanRegions, plan, workers);
  });
}
