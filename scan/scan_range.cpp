#include "scan/scan_range.h"

#include <algorithm>
#include <cstring>

#include "core/emulator_map.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/first_pass_walk.h"
#include "scan/pass_display.h"
#include "scan/range_kernels_impl.h"
#include "scan/result_files.h"
#include "scan/scan_pass.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"

tRangeCondition RangeCondition = 0;

namespace {

// The one sink of the range kernels: the driver's store or worker k's ring,
// and in a pointer-into-a-block pass every hit carries the upper bound less
// its value as its first offset, whatever the family. Chosen per share at run
// time (a branch taken the same way at every hit), so the kernels, a template
// over the sink, are built once rather than once for each of the four forms.
struct RangeSink {
  const BlockHits& hits;
  int k;
  OrderedDrain* drain;  // null: the driver's thread alone (k is 1)
  bool offsets;
  bool operator()(const std::uint8_t* p, std::uint32_t j) const {
    if (offsets) HitOffsets[k][0] = RangePointerOffset(SearchPatternTable, j, p, Target64Bit);
    if (drain) return RingSink<>{hits, k, *drain}(p, j);
    return DirectSink<>{hits}(p, j);
  }
};

class RangeBlocks final : public BlockKernel {
 public:
  RangeBlocks(const RangeKernelPlan& plan, bool offsets) : m_plan(plan), m_offsets(offsets) {}

  void scanAlone(const KernelShare& share, const BlockHits& hits) override {
    RangeSink sink{hits, 1, nullptr, m_offsets};
    run(share, sink);
  }
  void scanShare(int k, const KernelShare& share, const BlockHits& hits, OrderedDrain& drain) override {
    RangeSink sink{hits, k, &drain, m_offsets};
    run(share, sink);
  }
  bool findsInZeros() override {
    return KernelFindsInZeros([this](const KernelShare& share, auto& sink) { RunRangeKernel(m_plan, share, sink); });
  }

 private:
  void run(const KernelShare& share, RangeSink& sink) {
    // The float compares are exact: the rounding direction plays no part.
    RunRangeKernel(m_plan, share, sink);
  }
  const RangeKernelPlan& m_plan;
  bool m_offsets;
};

bool isUpper(std::string_view s) { return s == ">" || s == ">="; }
bool isLower(std::string_view s) { return s == "<" || s == "<="; }

// Kind 10: the pointed-to value, read once. A failed read leaves zeros, never
// the bytes of an earlier pass.
void readPointerValue(const PassSettings& settings) {
  auto& t = SearchPatternTable;
  std::memset(PointerPassValue, 0, sizeof PointerPassValue);
  if (settings.FilesMode()) return;
  std::uint64_t address;
  if (Target64Bit) {
    address = t.RangeLow.Int64;
    if (settings.AddressRange == 2) {
      t.PatternType[1] = TLastSearch.Emul.Reverse == 1 ? 15 : 4;
      t.PatternSize[1] = 4;
      t.RangeLow.Int32 = static_cast<std::uint32_t>(t.RangeLow.Int64);
      t.RangeHigh.Int32 = static_cast<std::uint32_t>(t.RangeHigh.Int64);
    }
  } else {
    address = t.RangeLow.Int32;
    if (settings.AddressRange == 2 && TLastSearch.Emul.Reverse == 1) {
      t.PatternType[1] = 15;
      t.PatternSize[1] = 4;
    }
  }
  if (settings.AddressRange == 2) EmulToPcAddress(address, false, false);
  std::uint32_t got = 0;
  const std::uint32_t width = std::min<std::uint32_t>(PointerPassWidth, kPointerPassValueBytes);
  if (!ReadTargetMemory(nullptr, std::string(), address, PointerPassValue, width, got) || got < width)
    std::memset(PointerPassValue + got, 0, width - got);
}

}  // namespace

tRangeCondition RangeConditionOf(std::string_view Sign1, std::string_view Sign2, bool alone, bool& secondIsFirst) {
  secondIsFirst = false;
  if (alone) {
    if (Sign1 == ">") return 3;
    if (Sign1 == ">=") return 1;
    if (Sign1 == "<") return 2;
    if (Sign1 == "<=") return 0;
    if (Sign1 == "<>") return 12;
    return 0;
  }
  if (isLower(Sign1) && isUpper(Sign2)) {
    secondIsFirst = true;
    return Sign2 == ">" ? 2 : 0;
  }
  if (isUpper(Sign1) && isLower(Sign2)) return Sign1 == ">" ? 3 : 1;
  struct Pair {
    const char* a;
    const char* b;
    tRangeCondition state;
  };
  static const Pair pairs[] = {{"<=", "<=", 4}, {"<", "<", 5},   {"<=", "<", 6},  {"<", "<=", 7},
                               {">", ">", 8},   {">=", ">=", 9}, {">=", ">", 10}, {">", ">=", 11}};
  for (const Pair& p : pairs)
    if (Sign1 == p.a && Sign2 == p.b) return p.state;
  return 0;
}

void RunScanRange(std::uint8_t Kind, std::string_view Sign1, std::string_view Sign2, std::string_view Value1,
                  std::string_view Value2) {
  ScanPass pass;
  if (!pass.Claimed()) return;
  const PassSettings& settings = pass.Settings();
  auto& t = SearchPatternTable;
  HexWildcards = false;

  bool secondIsFirst = false;
  RangeCondition = RangeConditionOf(Sign1, Sign2, Value2.empty() || Sign2.empty(), secondIsFirst);
  std::string first(secondIsFirst ? Value2 : Value1);
  const bool twoBounds = RangeCondition >= 4 && RangeCondition <= 11;

  if (Kind == 10) {
    PrepareSearchValues(0, 0, "1", "1", true, TInputBase::Decimal);
    if (t.PatternCount == 0) return ReportNoValueType(LanText(23));
    HitOffsets[1][0] = 0;
    PointerPassType = t.PatternType[1];
    PointerPassEncoding = t.PatternEncoding[1];
    PointerPassSize = t.PatternSize[1];
    CountTextChars();
    PointerPassWidth = t.MaxPatternSize;
  }
  PrepareSearchValues(Kind, 1, first, twoBounds ? Value2 : std::string_view(), false, TypedInputBase());
  if (t.PatternCount == 0)
    return Kind == 10 ? ReportInvalidValue(LanText(23), "Pointer", Value2) : ReportInvalidValue(LanText(23), "Value", first);
  SignedBelowZero(t, RangeCondition);
  if (Kind == 10) readPointerValue(settings);
  CountTextChars();
  pass.BeginValuePass(Kind == 10 ? PointerPassWidth : t.MaxPatternSize);
  OffsetLevels = 1;
  OffsetWidth = 4;
  pass.RunFirstPass(true, [&](ScanWorkers* workers) {
    const RangeKernelPlan plan = PlanRangeKernel(t, ChooseRangeFamily(t, RangeCondition), RangeCondition);
    // Every hit of a pointer-into-a-block pass leads to the address, whatever
    // the signs: the offset is set for every family, not only the typed ones.
    RangeBlocks kernel(plan, KeepOffsets);
    WalkFirstPassRegions(pass, ScanRegions, kernel, workers);
  });
}
