// The passes over a target of many small mappings (a game under Wine, a
// browser, a virtual machine's heap: tens of thousands), each with 1 and 4
// threads: more threads must never cost more than one.
//
//   many_mappings_bench [--mappings N] [--threads 1,4] [benchmark flags]
//
// The target makes N (default 30,000) private anonymous mappings of two
// pages, a page apart, the first page of each written (a 1 at its start),
// the second never touched. ExactPass: the exact 4-byte first pass for 1 (a
// hit in every mapping); Sieve: the exact sieve of those results for 1 (a
// window per mapping); PointerSearch: levels 1..3 to the middle mapping's
// start, largest offset 0x1000. ratio_to_1: the pass's time over the same
// pass's with one thread in the same round (the rounds take turns, so a
// machine whose speed drifts weighs on every count alike: run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true);
// at most 1.1 is the aim. results: what the pass stored (the pointer
// search: its chains), the same for every thread count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "scan/pointer_search.h"
#include "scan/scan_exact.h"
#include "sieve/sieve_drivers.h"
#include "tests/support/live_target.h"

namespace {

struct BenchSetup {
  std::uint64_t mappings = 30000;
  std::vector<int> threads = {1, 4};
  std::uint64_t firstMapping = 0;
  std::string workDir;
  // The last time of each pass with one thread, for the ratio.
  std::map<int, double> oneThread;
};
BenchSetup g;
testsupport::LiveTarget g_target;

using benchsupport::Seconds;

enum Pass { kExact, kSieve, kPointer };

void settingsFor(Pass pass) {
  benchsupport::SearchFourByteIntegers();
  Settings.SearchMode = pass == kPointer ? 11 : 0;
  Settings.AddressType = pass == kPointer ? 4 : 0;
  Settings.AddressTypePointer = 4;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = 3;
  Settings.PointerMaxOffset = 0x1000;
  Settings.FastPointerMode = false;
}

void firstPass(Pass pass) {
  FirstPass = true;
  StepCount = 0;
  SetResultFileNames(0, 1);
  DeleteTempFiles(1);
  if (pass == kPointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%llXh",
                  static_cast<unsigned long long>(g.firstMapping + 3 * (g.mappings / 2) * 4096));
    RunScanPointer(text);
  } else {
    RunScanExact(0, "1");
  }
}

void RunPass(benchmark::State& state, Pass pass) {
  const int n = static_cast<int>(state.range(0));
  settingsFor(pass);
  double total = 0;
  std::uint64_t results = 0;
  for (auto _ : state) {
    double t = 0;
    if (pass == kSieve) {
      // Step 1 from a first pass on one thread, then the timed sieve.
      Settings.ThreadCount = 1;
      firstPass(kExact);
      Settings.ThreadCount = static_cast<std::uint8_t>(n);
      const auto t0 = std::chrono::steady_clock::now();
      RunSieveExact(0, "1");
      t = Seconds(std::chrono::steady_clock::now() - t0);
    } else {
      Settings.ThreadCount = static_cast<std::uint8_t>(n);
      const auto t0 = std::chrono::steady_clock::now();
      firstPass(pass);
      t = Seconds(std::chrono::steady_clock::now() - t0);
    }
    state.SetIterationTime(t);
    total += t;
    results = FoundCount;
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (n == 1) g.oneThread[pass] = mean;
  state.counters["results"] = static_cast<double>(results);
  if (g.oneThread.count(pass) && g.oneThread[pass] > 0) state.counters["ratio_to_1"] = mean / g.oneThread[pass];
  if (pass != kPointer && results < g.mappings)
    state.SkipWithError("the pass stored fewer results than the target has mappings");
}

void takeArgs(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--mappings") g.mappings = std::stoull(next());
    else if (a == "--threads") g.threads = benchsupport::ThreadList(next());
    else argv[out++] = argv[i];
  }
  argc = out;
}

bool startTarget() {
  if (!benchsupport::StartTarget(g_target, {}, 60000, KORVANTA_DEFAULT_TARGET)) return false;
  const std::string answer = g_target.Command("mappings " + std::to_string(g.mappings));
  if (answer.rfind("ok 0x", 0) != 0) {
    std::fprintf(stderr, "the target could not make %llu mappings: %s\n",
                 static_cast<unsigned long long>(g.mappings), answer.c_str());
    return false;
  }
  g.firstMapping = std::stoull(answer.substr(3), nullptr, 16);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  takeArgs(argc, argv);
  g.workDir = benchsupport::StartFourByteSearch("korv-mappings-bench-", true);
  if (!startTarget() || !benchsupport::OpenTarget(static_cast<std::uint32_t>(g_target.Pid()))) return 1;
  Settings.PriorityClass = 0x20;
  std::printf("process %d: %zu regions, %llu bytes\n", g_target.Pid(), ScanRegions.size(),
              static_cast<unsigned long long>(RegionTotal));
  for (auto [name, pass] : {std::pair{"ExactPass", kExact}, std::pair{"Sieve", kSieve},
                            std::pair{"PointerSearch", kPointer}})
    for (int n : g.threads)
      benchmark::RegisterBenchmark(name, RunPass, pass)->Arg(n)->ArgName("threads")->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  return benchsupport::RunOverTarget(argc, argv, g.workDir, g_target);
}
