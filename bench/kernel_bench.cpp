// The compare kernels alone, over one block of random bytes that stays in
// the cache: bytes compared per second on one thread, the cost a first pass
// adds to its reads. 4-byte exact and inclusive range at every byte
// (unit 1) and at every fourth (unit 4), and the exclusive pair of the
// general range kernel; both ranges again with negative bounds (signed).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "scan/exact_kernels.h"
#include "scan/exact_kernels_impl.h"
#include "scan/range_kernels.h"
#include "scan/range_kernels_impl.h"

namespace {

constexpr std::size_t kBlock = 512 * 1024;
constexpr std::uint32_t kValue = 0x7E5A3C19;

struct CountSink {
  std::uint64_t hits = 0;
  bool operator()(const std::uint8_t*, std::uint32_t) {
    ++hits;
    return true;
  }
};

struct Fixture {
  std::vector<std::uint8_t> block;
  TSearchPatternTable table{};
  const std::uint8_t* lastPos[2] = {};
  Fixture() {
    block.resize(kBlock + 64);
    std::mt19937_64 rng(7);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    table.PatternCount = 1;
    std::memcpy(table.PatternBytes[1], &kValue, 4);
    table.PatternSize[1] = 4;
    table.PatternType[1] = 4;
    table.PatternEncoding[1] = 1;
    table.MinPatternSize = table.MaxPatternSize = 4;
    table.RangeLow.Int32 = kValue;
    table.RangeHigh.Int32 = kValue;
    table.RangeLow.Int64 = kValue;
    table.RangeHigh.Int64 = kValue;
    lastPos[1] = block.data() + kBlock - 4;
  }
  KernelShare share(std::uint32_t unit) const { return {block.data(), (kBlock - 4) / unit + 1, unit, lastPos}; }
};

void report(benchmark::State& state, std::uint64_t hits) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
  state.counters["hits"] = static_cast<double>(hits);
}

void Exact4(benchmark::State& state) {
  Fixture f;
  const ExactKernelPlan plan = PlanExactKernel(f.table, ChooseExactFamily(f.table, false), 0);
  CountSink sink;
  for (auto _ : state) {
    sink.hits = 0;
    RunExactKernel(plan, f.share(static_cast<std::uint32_t>(state.range(0))), sink);
    benchmark::DoNotOptimize(sink.hits);
  }
  report(state, sink.hits);
}

void Range4(benchmark::State& state, tRangeCondition condition, bool negative = false) {
  Fixture f;
  if (condition != 4) {
    f.table.RangeLow.Int32 = f.table.RangeLow.Int64 = kValue - 1;
    f.table.RangeHigh.Int32 = f.table.RangeHigh.Int64 = kValue + 1;
  }
  if (negative) {
    // The same width of range around the value's negative: compared signed.
    const std::int64_t v = -static_cast<std::int64_t>(kValue);
    const std::int64_t d = condition != 4 ? 1 : 0;
    f.table.RangeLow.Int64 = static_cast<std::uint64_t>(v - d);
    f.table.RangeHigh.Int64 = static_cast<std::uint64_t>(v + d);
    f.table.RangeLow.Int32 = static_cast<std::uint32_t>(f.table.RangeLow.Int64);
    f.table.RangeHigh.Int32 = static_cast<std::uint32_t>(f.table.RangeHigh.Int64);
    f.table.SignedBounds = true;
  }
  const RangeKernelPlan plan = PlanRangeKernel(f.table, ChooseRangeFamily(f.table, condition), condition);
  CountSink sink;
  for (auto _ : state) {
    sink.hits = 0;
    RunRangeKernel(plan, f.share(static_cast<std::uint32_t>(state.range(0))), sink);
    benchmark::DoNotOptimize(sink.hits);
  }
  report(state, sink.hits);
}

void RangeInclusive4(benchmark::State& state) { Range4(state, 4); }
void RangeExclusivePair4(benchmark::State& state) { Range4(state, 5); }
void RangeInclusive4Negative(benchmark::State& state) { Range4(state, 4, true); }
void RangeExclusivePair4Negative(benchmark::State& state) { Range4(state, 5, true); }

BENCHMARK(Exact4)->Arg(1)->Arg(4);
BENCHMARK(RangeInclusive4)->Arg(1)->Arg(4);
BENCHMARK(RangeExclusivePair4)->Arg(1)->Arg(4);
BENCHMARK(RangeInclusive4Negative)->Arg(1)->Arg(4);
BENCHMARK(RangeExclusivePair4Negative)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
