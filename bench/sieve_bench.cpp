// The exact sieve and the sieve over stored values, over many results: the
// test target fills MIB MiB (default 1024) and puts a 4-byte value at N
// places (default 10 million); a first pass stores them all with their
// values, the target changes every K-th one (default 10), and the exact
// sieve keeps the others, the stored-value sieve ("changed") the changed
// ones. Each sieve is timed against a plain read
// of the same windows (the windows the sieve reads, one after the other, by
// one reader), and must keep exactly the places that were not changed.
//
//   sieve_bench [--fill MIB] [--dense N] [--every K] [--threads 1,4] [--iterations I] [benchmark flags]
//
// Counters: first_s and first_results/s of the first pass; sieve_s,
// results/s (entries sieved per second), read_s (the plain read of the
// windows) and ratio (sieve_s / read_s); cpu_ratio: the processor time of
// the whole process (every thread) during the sieve over that during the
// plain read. On a machine whose scheduler gives each session a fair share,
// a busy machine holds the whole process to its share, and the time ratio
// then tends to the processor-time ratio whatever the thread count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "scan/scan_exact.h"
#include "sieve/sieve_drivers.h"
#include "sieve/sieve_pass.h"
#include "tests/support/live_target.h"
#include "unknown/stored/stored_sieve.h"

namespace {

struct BenchSetup : benchsupport::DenseFillArgs {
  BenchSetup() { dense = 10000000; }
  std::uint32_t value = 0;
  std::uint64_t planted = 0, changed = 0;
  std::uint64_t fillBase = 0, fillSize = 0;
  std::string workDir;
};
BenchSetup g;
testsupport::LiveTarget g_target;

using benchsupport::Seconds;

// The windows of the sieve over these entries (each opened at the first
// entry it does not serve yet, serving those up to its end less the bytes an
// entry needs), read one after the other into one buffer.
double plainWindowRead(const std::vector<std::uint64_t>& addrs, std::uint32_t need, std::uint64_t& windows) {
  const std::uint32_t length = SieveWindowLength();
  std::vector<std::uint8_t> buffer(length);
  std::uint64_t sink = 0;
  windows = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t pos = 0; pos < addrs.size();) {
    std::uint32_t got = 0;
    ReadProcessMem(addrs[pos], buffer.data(), length, got);
    sink += buffer[0];
    ++windows;
    const std::uint64_t end = got >= need ? addrs[pos] + got - need : addrs[pos];
    std::size_t next = pos + 1;
    while (next < addrs.size() && addrs[next] >= addrs[pos] && addrs[next] <= end) ++next;
    pos = next;
  }
  benchmark::DoNotOptimize(sink);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

enum class Sieve { Exact, StoredChanged };

// The first pass once per thread count (its time reported), then the sieve
// of step 1 in every iteration.
void Sieve4Byte(benchmark::State& state, Sieve sieve) {
  const int n = static_cast<int>(state.range(0));
  Settings.ThreadCount = static_cast<std::uint8_t>(n);
  // Step 1 from the unchanged target: every dense place holds the value.
  g_target.Command("dense-change 0");
  StepCount = 0;
  SetResultFileNames(0, 1);
  const auto f0 = std::chrono::steady_clock::now();
  RunScanExact(0, std::to_string(g.value));
  const double firstPass = Seconds(std::chrono::steady_clock::now() - f0);
  const std::uint64_t stored = FoundCount;
  const std::vector<std::uint64_t> step1 = benchsupport::StepAddresses(1);
  std::uint64_t inFill = 0;
  for (std::uint64_t a : step1) inFill += a >= g.fillBase && a < g.fillBase + g.fillSize;
  if (inFill != g.planted) {
    state.SkipWithError("the first pass did not store every planted place");
    return;
  }
  // The target changes every K-th place to another value.
  const std::string answer = g_target.Command("dense-change " + std::to_string(g.every));
  g.changed = answer.rfind("ok ", 0) == 0 ? std::stoull(answer.substr(3)) : 0;

  double sieveTotal = 0, readTotal = 0, sieveCpu = 0, readCpu = 0;
  std::uint64_t kept = 0, windows = 0;
  for (auto _ : state) {
    const double c0 = benchsupport::ProcessCpuSeconds();
    readTotal += plainWindowRead(step1, 4, windows);
    const double c1 = benchsupport::ProcessCpuSeconds();
    StepCount = 1;
    const auto t0 = std::chrono::steady_clock::now();
    if (sieve == Sieve::Exact) RunSieveExact(0, std::to_string(g.value));
    else RunSieveUnknown("<>", "+", "", false);
    const double t = Seconds(std::chrono::steady_clock::now() - t0);
    sieveCpu += benchsupport::ProcessCpuSeconds() - c1;
    readCpu += c1 - c0;
    sieveTotal += t;
    state.SetIterationTime(t);
    kept = FoundCount;
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["first_s"] = firstPass;
  state.counters["first_results/s"] = static_cast<double>(stored) / firstPass;
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["windows"] = static_cast<double>(windows);
  state.counters["sieve_s"] = sieveTotal / it;
  state.counters["read_s"] = readTotal / it;
  state.counters["results/s"] = static_cast<double>(step1.size()) / (sieveTotal / it);
  state.counters["ratio"] = readTotal > 0 ? sieveTotal / readTotal : 0;
  state.counters["cpu_ratio"] = readCpu > 0 ? sieveCpu / readCpu : 0;
  if (sieve == Sieve::Exact && kept + g.changed != stored)
    state.SkipWithError("the sieve did not keep exactly the unchanged places");
  if (sieve == Sieve::StoredChanged && kept != g.changed)
    state.SkipWithError("the sieve did not keep exactly the changed places");
}

bool openTarget() {
  if (!benchsupport::StartDenseFillTarget(g_target, g, KORVANTA_DEFAULT_TARGET)) return false;
  g.value = static_cast<std::uint32_t>(g_target.Number("dense.value"));
  g.planted = g_target.Number("dense.count");
  g.fillBase = g_target.Address("fill");
  g.fillSize = g_target.Number("fill.size");
  return benchsupport::OpenTarget(static_cast<std::uint32_t>(g_target.Pid()));
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::TakeDenseFillArgs(argc, argv, g);
  g.workDir = benchsupport::StartFourByteSearch("korv-sieve-bench-", true);  // step 1 stays for the next iteration
  if (!openTarget()) return 1;
  std::printf("target %d: %zu regions, %llu bytes, %llu places of 0x%X, window %u bytes\n", g_target.Pid(),
              ScanRegions.size(), static_cast<unsigned long long>(RegionTotal),
              static_cast<unsigned long long>(g.planted), g.value, SieveWindowLength());
  for (int n : g.threads) {
    for (auto [name, sieve] : {std::pair{"ExactSieve4Byte", Sieve::Exact},
                               std::pair{"StoredValueSieveChanged4Byte", Sieve::StoredChanged}}) {
      auto* b = benchmark::RegisterBenchmark(name, Sieve4Byte, sieve)->Arg(n)->ArgName("threads")
                    ->UseManualTime()->Unit(benchmark::kMillisecond);
      if (g.iterations > 0) b->Iterations(g.iterations);
    }
  }
  return benchsupport::RunOverTarget(argc, argv, g.workDir, g_target);
}
