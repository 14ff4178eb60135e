// The table's value refresh against the live test target: a table of 10,000
// 4-byte entries in the target's fill, 200 rows on screen. One refresh tick
// (what Timer1 runs) reads and formats only the shown rows; its time is
// printed with its share of the default 800 ms tick interval. For scale, the
// bare reads of the same 200 values, and a rebuild of the whole grid.
//
//   table_refresh_bench [--entries N] [--shown N] [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/table_info.h"
#include "tests/support/live_target.h"

namespace {

struct {
  int entries = 10000;
  int shown = 200;
  std::uint64_t fill = 0;
} g;

testsupport::LiveTarget g_target;

constexpr double kTickSeconds = 0.8;

void RefreshTick(benchmark::State& state) {
  SetTableShownRows(1, g.shown);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) RefreshTableValues();
  const double perTick = benchsupport::Seconds(std::chrono::steady_clock::now() - t0) /
                         static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["tick_us"] = perTick * 1e6;
  state.counters["share_of_800ms_pct"] = perTick / kTickSeconds * 100;
}

// The reads alone: what a tick costs at the least.
void BareReads(benchmark::State& state) {
  std::uint32_t v = 0, got = 0;
  for (auto _ : state) {
    for (int i = 0; i < g.shown; ++i) {
      ReadProcessMem(g.fill + 4 * static_cast<std::uint64_t>(i), &v, 4, got);
      benchmark::DoNotOptimize(v);
    }
  }
}

// Every entry's row texts again; values only for the shown rows.
void Rebuild(benchmark::State& state) {
  SetTableShownRows(1, g.shown);
  for (auto _ : state) RebuildTableGrid();
}

bool takeArgs(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--entries" || a == "--shown") && i + 1 < argc) {
      (a == "--entries" ? g.entries : g.shown) = std::atoi(argv[++i]);
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  return g.entries > 0 && g.shown > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!takeArgs(argc, argv)) return 2;
  const std::string dir = benchsupport::StartFourByteSearch("korv-table-bench-", false);
  const int fillMiB = 1 + g.entries * 4 / (1 << 20);
  if (!benchsupport::StartTarget(g_target, {"--fill", std::to_string(fillMiB)}, 120000, KORVANTA_DEFAULT_TARGET))
    return 1;
  if (!benchsupport::OpenTarget(static_cast<std::uint32_t>(g_target.Pid()))) return 1;
  g.fill = g_target.Address("fill");
  TTableInfo.is64bit = true;
  for (int i = 0; i < g.entries; ++i)
    AddElem(false, g.fill + 4 * static_cast<std::uint64_t>(i), "", "", 4, false, 1, 0, false, true, "", "",
            nullptr, false, 0, false, 0, false, "");
  SetTableShownRows(1, g.shown);
  RebuildTableRows();
  std::printf("process %d: %d entries at 0x%llx, %d rows shown; first value cell \"%s\"\n", g_target.Pid(),
              g.entries, static_cast<unsigned long long>(g.fill), g.shown, TableCell(3, 1).c_str());

  benchmark::RegisterBenchmark("RefreshTick", RefreshTick)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BareReadsOfShownRows", BareReads)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("RebuildAllRows", Rebuild)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchsupport::RunBenchmarks(argc, argv);

  ElemList.clear();
  benchsupport::FinishSearch(dir);
  g_target.Stop();
  return 0;
}
