// The exact and range first passes for a 4-byte integer over a live process,
// against a plain read of the same regions in the same block size: by one
// reader, and by as many readers as the pass has threads, each reading its
// own share of the bytes into its own buffer (ratio_par: pass time over that).
//
//   exact_scan_bench [--fill MIB] [--pid PID --value N] [--threads 1,2,4] [benchmark flags]
//
// Without --pid it starts the test target with MIB MiB (default 1024) of
// varied data in which one 4-byte value lies at known places, and checks that
// the pass finds exactly those places in the filled area. With --pid it scans
// that process (which must be readable) for --value.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "scan/scan_exact.h"
#include "scan/scan_range.h"
#include "tests/support/live_target.h"

namespace {

struct BenchSetup {
  std::uint32_t fillMiB = 1024;
  std::uint32_t pid = 0;
  std::uint32_t value = 0;
  std::vector<int> threads = {1, 2, 4};
  std::uint64_t fillBase = 0, fillSize = 0;
  std::vector<std::uint64_t> planted;
  std::string workDir;
};
BenchSetup g;
testsupport::LiveTarget g_target;

using benchsupport::Seconds;

// The regions of the pass read block by block into one buffer, nothing else.
double plainRead() {
  std::vector<std::uint8_t> buffer(ScanBlockSize + 4096);
  std::uint64_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const TypeMapProcess& r : ScanRegions) {
    for (std::uint64_t off = 0; off < r.Size; off += ScanBlockSize) {
      const auto len = static_cast<std::uint32_t>(std::min<std::uint64_t>(ScanBlockSize, r.Size - off));
      std::uint32_t got = 0;
      ReadProcessMem(r.Addr + off, buffer.data(), len, got);
      sink += buffer[0];
      if (got < len) break;
    }
  }
  benchmark::DoNotOptimize(sink);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

// The same regions read by n readers at once: reader k takes the k-th share
// of the bytes in region order and reads it block by block into its own buffer.
double plainParallelRead(int n) {
  if (n <= 1) return plainRead();
  const std::uint64_t total = RegionTotal;
  std::vector<std::thread> readers;
  std::vector<std::uint64_t> sinks(static_cast<std::size_t>(n) * 8);
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k)
    readers.emplace_back([k, n, total, &sinks] {
      std::vector<std::uint8_t> buffer(ScanBlockSize + 4096);
      const std::uint64_t lo = total * k / n, hi = total * (k + 1) / n;
      std::uint64_t at = 0;
      for (const TypeMapProcess& r : ScanRegions) {
        const std::uint64_t from = std::max(lo, at), to = std::min(hi, at + r.Size);
        for (std::uint64_t off = from; off < to; off += ScanBlockSize) {
          const std::uint64_t len = std::min<std::uint64_t>(ScanBlockSize, to - off);
          const plat::IoResult got = TargetHandle.Read(r.Addr + (off - at), buffer.data(), len);
          sinks[static_cast<std::size_t>(k) * 8] += buffer[0];
          if (got.bytes < len) break;
        }
        at += r.Size;
        if (at >= hi) break;
      }
    });
  for (auto& t : readers) t.join();
  benchmark::DoNotOptimize(sinks.data());
  return Seconds(std::chrono::steady_clock::now() - t0);
}

// One pass (a first pass over the target, result files in the work folder)
// timed against both plain reads in the same run.
template <class Pass>
void timePass(benchmark::State& state, Pass pass) {
  const int n = static_cast<int>(state.range(0));
  Settings.ThreadCount = static_cast<std::uint8_t>(n);
  double scanTotal = 0, readTotal = 0, parallelTotal = 0;
  bool exact = true;
  for (auto _ : state) {
    readTotal += plainRead();
    parallelTotal += plainParallelRead(n);
    StepCount = 0;
    SetResultFileNames(0, 1);
    const auto t0 = std::chrono::steady_clock::now();
    pass();
    const double t = Seconds(std::chrono::steady_clock::now() - t0);
    scanTotal += t;
    state.SetIterationTime(t);
    if (!g.planted.empty()) {
      std::vector<std::uint64_t> inFill;
      for (std::uint64_t a : benchsupport::StepAddresses(1))
        if (a >= g.fillBase && a < g.fillBase + g.fillSize) inFill.push_back(a);
      exact = exact && inFill == g.planted;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(RegionTotal);
  state.counters["found"] = FoundCount;
  state.counters["scan_s"] = scanTotal / iterations;
  state.counters["read_s"] = readTotal / iterations;
  state.counters["pread_s"] = parallelTotal / iterations;
  state.counters["ratio"] = readTotal > 0 ? scanTotal / readTotal : 0;
  state.counters["ratio_par"] = parallelTotal > 0 ? scanTotal / parallelTotal : 0;
  state.counters["GB/s"] = RegionTotal / (scanTotal / iterations) / 1e9;
  state.counters["pread_GB/s"] = RegionTotal / (parallelTotal / iterations) / 1e9;
  if (!g.planted.empty()) state.counters["planted_exact"] = exact ? 1 : 0;
  if (!exact) state.SkipWithError("the pass did not find exactly the planted values");
}

void ExactScan4Byte(benchmark::State& state) {
  timePass(state, [] { RunScanExact(0, std::to_string(g.value)); });
}

// The inclusive range of one value: the typed 4-byte kernel.
void RangeScan4Byte(benchmark::State& state) {
  const std::string v = std::to_string(g.value);
  timePass(state, [&] { RunScanRange(2, "<=", "<=", v, v); });
}

// The same values through the general kernel: an exclusive pair around it.
void RangeScanPair4Byte(benchmark::State& state) {
  const std::string below = std::to_string(g.value - 1), above = std::to_string(g.value + 1);
  timePass(state, [&] { RunScanRange(2, "<", "<", below, above); });
}

bool takeArgs(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--fill") g.fillMiB = static_cast<std::uint32_t>(std::stoul(next()));
    else if (a == "--pid") g.pid = static_cast<std::uint32_t>(std::stoul(next()));
    else if (a == "--value") g.value = static_cast<std::uint32_t>(std::stoul(next(), nullptr, 0));
    else if (a == "--threads") g.threads = benchsupport::ThreadList(next());
    else argv[out++] = argv[i];
  }
  argc = out;
  return true;
}

bool openTarget() {
  if (g.pid == 0) {
    if (!benchsupport::StartTarget(g_target, {"--fill", std::to_string(g.fillMiB)}, 120000, KORVANTA_DEFAULT_TARGET))
      return false;
    g.pid = static_cast<std::uint32_t>(g_target.Pid());
    g.value = static_cast<std::uint32_t>(g_target.Number("fill.value"));
    g.fillBase = g_target.Address("fill");
    g.fillSize = g_target.Number("fill.size");
    std::stringstream hits(g_target.Value("fill.hits"));
    for (std::string h; std::getline(hits, h, ',');) g.planted.push_back(std::stoull(h, nullptr, 16));
  }
  return benchsupport::OpenTarget(g.pid);
}

}  // namespace

int main(int argc, char** argv) {
  takeArgs(argc, argv);
  g.workDir = benchsupport::StartFourByteSearch("korv-bench-", false);
  if (!openTarget()) return 1;
  std::printf("process %u: %zu regions, %llu bytes, block %u bytes, value 0x%X\n", g.pid, ScanRegions.size(),
              static_cast<unsigned long long>(RegionTotal), ScanBlockSize, g.value);

  for (int n : g.threads) {
    benchmark::RegisterBenchmark("ExactScan4Byte", ExactScan4Byte)->Arg(n)->ArgName("threads")->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RangeScan4Byte", RangeScan4Byte)->Arg(n)->ArgName("threads")->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RangeScanPair4Byte", RangeScanPair4Byte)->Arg(n)->ArgName("threads")
        ->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  return benchsupport::RunOverTarget(argc, argv, g.workDir, g_target);
}
