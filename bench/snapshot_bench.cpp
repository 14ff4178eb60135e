// The snapshot search over a large live target: the test target fills MIB MiB
// (default 1024) and puts a 4-byte value at N places (default 1 million).
//
//   Snapshot:  the memory snapshot of every scan region, against a plain read
//              of the same regions in the same blocks plus a sequential write
//              of the same bytes to a file of the work folder.
//   Changed:   the target changes every K-th place (default 10), then the
//              snapshot sieve "changed" over 4-byte values, against a plain
//              read of the target's regions plus a plain read of the snapshot
//              file. It must find every changed place.
//
//   snapshot_bench [--fill MIB] [--dense N] [--every K] [--threads 1,4] [--iterations I] [benchmark flags]
//
// Counters: pass_s, plain_s and ratio (pass_s / plain_s); MiB/s of the pass;
// rss_idle_MiB (resident before the first pass) and hwm_MiB (the high-water
// mark of the resident memory during the pass, from /proc/self/status, reset
// before it through /proc/self/clear_refs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/target_access.h"
#include "scan/hit_rings.h"
#include "scan/scan_buffers.h"
#include "tests/support/live_target.h"
#include "unknown/snapshot/snapshot_search.h"

namespace {

struct BenchSetup : benchsupport::DenseFillArgs {
  std::uint64_t fillBase = 0, fillSize = 0, denseFirst = 0, denseStride = 0;
  double idleMiB = 0;
  std::string workDir;
};
BenchSetup g;
testsupport::LiveTarget g_target;

using benchsupport::Seconds;

double statusMiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return 0;
}
// Starts a new high-water mark of the resident memory.
void resetHighWater() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// A plain read of every scan region (the process handle's own read, nothing
// around it) in blocks of b1 bytes into one buffer; with out >= 0 each block
// is also written there.
double plainRegions(int out) {
  std::vector<std::uint8_t> buffer(ScanBlockSize);
  std::uint64_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const TypeMapProcess& r : ScanRegions)
    for (std::uint64_t done = 0; done < r.Size;) {
      const auto len = static_cast<std::uint32_t>(std::min<std::uint64_t>(ScanBlockSize, r.Size - done));
      TargetHandle.Read(r.Addr + done, buffer.data(), len);
      sink += buffer[0];
      if (out >= 0 && ::write(out, buffer.data(), len) != static_cast<ssize_t>(len)) std::abort();
      done += len;
    }
  benchmark::DoNotOptimize(sink);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

// Into a new file, as the snapshot makes its file anew.
double plainReadAndWrite() {
  const std::string path = WorkPath("plain.copy");
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  plainRegions(fd);
  ::close(fd);
  const double t = Seconds(std::chrono::steady_clock::now() - t0);
  ::unlink(path.c_str());
  return t;
}

double plainFileRead(const std::string& path) {
  std::vector<std::uint8_t> buffer(ScanBlockSize);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::uint64_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    if (got <= 0) break;
    sink += buffer[0];
    at += got;
  }
  ::close(fd);
  benchmark::DoNotOptimize(sink);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

void takeSnapshot() {
  FirstPass = true;
  StepCount = 0;
  LastWasDump = false;
  SetResultFileNames(0, 1);
  SaveMemoryDump();
  FirstPass = false;
}

void Snapshot(benchmark::State& state) {
  g_target.Command("dense-change 0");
  double pass = 0, plain = 0, hwm = 0;
  for (auto _ : state) {
    // Each part starts without the dirty pages of the one before (the
    // kernel's write-back of them is timed in neither) and with the pages of
    // the file the other part wrote free again (the plain copy is removed
    // after its write, the last snapshot here).
    ::unlink(WorkPath(ResultFileName('a', 1)).c_str());
    ::sync();
    plain += plainReadAndWrite();
    ::sync();
    resetHighWater();
    const auto t0 = std::chrono::steady_clock::now();
    takeSnapshot();
    const double t = Seconds(std::chrono::steady_clock::now() - t0);
    hwm = std::max(hwm, statusMiB("VmHWM:"));
    pass += t;
    state.SetIterationTime(t);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["pass_s"] = pass / it;
  state.counters["plain_s"] = plain / it;
  state.counters["ratio"] = plain > 0 ? pass / plain : 0;
  state.counters["MiB/s"] = static_cast<double>(RegionTotal) / 1048576.0 / (pass / it);
  state.counters["rss_idle_MiB"] = g.idleMiB;
  state.counters["hwm_MiB"] = hwm;
  if (StepCount != 1) state.SkipWithError("the snapshot did not become step 1");
}

void ChangedSieve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Settings.ThreadCount = static_cast<std::uint8_t>(n);
  g_target.Command("dense-change 0");
  takeSnapshot();
  const std::string answer = g_target.Command("dense-change " + std::to_string(g.every));
  const std::uint64_t changed = answer.rfind("ok ", 0) == 0 ? std::stoull(answer.substr(3)) : 0;
  const std::string snapshot = WorkPath(ResultFileName('a', 1));
  double pass = 0, plain = 0, hwm = 0;
  std::uint64_t found = 0;
  for (auto _ : state) {
    plain += plainRegions(-1) + plainFileRead(snapshot);
    resetHighWater();
    StepCount = 1;
    LastWasDump = true;
    SetResultFileNames(1, 2);
    const auto t0 = std::chrono::steady_clock::now();
    RunSieveSecondUnknown("<>", "+", "", false);
    const double t = Seconds(std::chrono::steady_clock::now() - t0);
    hwm = std::max(hwm, statusMiB("VmHWM:"));
    pass += t;
    state.SetIterationTime(t);
    found = FoundCount;
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["found"] = static_cast<double>(found);
  state.counters["pass_s"] = pass / it;
  state.counters["plain_s"] = plain / it;
  state.counters["ratio"] = plain > 0 ? pass / plain : 0;
  state.counters["MiB/s"] = static_cast<double>(RegionTotal) / 1048576.0 / (pass / it);
  state.counters["rss_idle_MiB"] = g.idleMiB;
  state.counters["hwm_MiB"] = hwm;
  // Each changed 4-byte value is seen by the positions that overlap it.
  if (found < changed) state.SkipWithError("the sieve missed changed places");
}

bool openTarget() {
  if (!benchsupport::StartDenseFillTarget(g_target, g, KORVANTA_DEFAULT_TARGET)) return false;
  return benchsupport::OpenTarget(static_cast<std::uint32_t>(g_target.Pid()));
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::TakeDenseFillArgs(argc, argv, g);
  g.workDir = benchsupport::StartFourByteSearch("korv-snapshot-bench-", true);  // the snapshot serves every iteration
  Settings.SearchMode = 4;
  if (!openTarget()) return 1;
  g.idleMiB = statusMiB("VmRSS:");
  std::printf("target %d: %zu regions, %llu bytes, block %u bytes, resident before %.1f MiB\n", g_target.Pid(),
              ScanRegions.size(), static_cast<unsigned long long>(RegionTotal), ScanBlockSize, g.idleMiB);
  auto* s = benchmark::RegisterBenchmark("Snapshot", Snapshot)->UseManualTime()->Unit(benchmark::kMillisecond);
  if (g.iterations > 0) s->Iterations(g.iterations);
  for (int n : g.threads) {
    auto* b = benchmark::RegisterBenchmark("SnapshotSieveChanged", ChangedSieve)->Arg(n)->ArgName("threads")
                  ->UseManualTime()->Unit(benchmark::kMillisecond);
    if (g.iterations > 0) b->Iterations(g.iterations);
  }
  return benchsupport::RunOverTarget(argc, argv, g.workDir, g_target);
}
