// The passes over a target of many small mappings (a game under Wine, a
// browser, a virtual machine's heap: tens of thousands), each with 1 and 4
// threads: more threads must never cost more than one.
//
//   many_mappings_bench [--mappings N] [--half-touched] [--no-map-queries] [--threads 4] [benchmark flags]
//
// The target makes N (default 30,000) private anonymous mappings of two
// pages, a page apart, each page holding a 1 at its start (--half-touched:
// the second page never touched, as the target leaves it; --no-map-queries:
// as on a kernel without the maps' query of one mapping and the page map's
// scan, Debian 12's own). ExactPass: the
// exact 4-byte first pass for 1 (a hit in every page written); Sieve: the
// exact sieve of those results for 1 (a window per mapping);
// PointerSearch: levels 1..3 to the middle mapping's start, largest offset
// 0x1000; SignatureRescan: the table's rescan of a signature of 8 bytes the
// last mapping holds (results: 1 when it was found there). Each iteration runs the pass on one thread and on each count of
// --threads (default 4), taking turns at going first, after one run of each
// that is not timed, so that a machine whose speed drifts weighs on both
// alike; the time shown is the threads'. Counters: one_thread_s and
// threads_s, the medians of their times, and ratio, threads_s over
// one_thread_s: at most 1.1 is the aim; cpu_ratio: the same of the
// processor time of the whole process (every thread), which the time ratio
// tends to on a busy machine whose scheduler gives each session a fair
// share. results: what the pass stored (the pointer search: its chains),
// the same for both. The machine must be quiet for the ratio to mean much.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "platform/platform_testing.h"
#include "scan/pointer_search.h"
#include "scan/scan_exact.h"
#include "scan/signature_rescan.h"
#include "sieve/sieve_drivers.h"
#include "tests/support/live_target.h"

namespace {

struct BenchSetup {
  std::uint64_t mappings = 30000;
  bool halfTouched = false;
  std::vector<int> threads = {4};
  std::uint64_t firstMapping = 0;
  std::uint64_t signatureAt = 0;  // in the last mapping
  std::string workDir;
};
BenchSetup g;
testsupport::LiveTarget g_target;

using benchsupport::Seconds;

enum Pass { kExact, kSieve, kPointer, kRescan };

const char kSignature[] = "5A 6B 7C 8D 9E AF B0 C1";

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

struct Timed {
  double wall = 0, cpu = 0;
};

// The rescan; results: 1 when it found the signature where it lies.
void rescan() {
  std::vector<tSignature> list(1);
  list[0].HEXSequence = kSignature;
  const TRegionList kept = MemoryMap;
  RescanSignatures(list, false);
  MemoryMap = kept;
  FoundCount = list[0].Addr == g.signatureAt ? 1 : 0;
}

// The pass on n threads, timed; the sieve's step 1 comes from a first pass
// on one thread, not timed.
Timed timedPass(Pass pass, int n) {
  if (pass == kSieve) {
    Settings.ThreadCount = 1;
    firstPass(kExact);
  }
  Settings.ThreadCount = static_cast<std::uint8_t>(n);
  const double c0 = benchsupport::ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (pass == kSieve)
    RunSieveExact(0, "1");
  else if (pass == kRescan)
    rescan();
  else
    firstPass(pass);
  return Timed{Seconds(std::chrono::steady_clock::now() - t0), benchsupport::ProcessCpuSeconds() - c0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each iteration runs the pass on one thread and on n, taking turns at
// going first; the time is n threads'.
void RunPass(benchmark::State& state, Pass pass) {
  const int n = static_cast<int>(state.range(0));
  settingsFor(pass);
  std::vector<double> alone, many, aloneCpu, manyCpu;
  std::uint64_t results = 0, resultsAlone = 0;
  // One run of each first, not timed: neither pays for the first touch of
  // its buffers.
  timedPass(pass, 1);
  timedPass(pass, n);
  for (auto _ : state) {
    const bool aloneFirst = alone.size() % 2 == 0;
    Timed one, t;
    if (aloneFirst) {
      one = timedPass(pass, 1);
      resultsAlone = FoundCount;
    }
    t = timedPass(pass, n);
    results = FoundCount;
    if (!aloneFirst) {
      one = timedPass(pass, 1);
      resultsAlone = FoundCount;
    }
    alone.push_back(one.wall);
    aloneCpu.push_back(one.cpu);
    many.push_back(t.wall);
    manyCpu.push_back(t.cpu);
    state.SetIterationTime(t.wall);
  }
  state.counters["results"] = static_cast<double>(results);
  state.counters["one_thread_s"] = median(alone);
  state.counters["threads_s"] = median(many);
  state.counters["ratio"] = median(alone) > 0 ? median(many) / median(alone) : 0;
  state.counters["cpu_ratio"] = median(aloneCpu) > 0 ? median(manyCpu) / median(aloneCpu) : 0;
  if (results != resultsAlone) state.SkipWithError("the thread counts stored different numbers of results");
  if ((pass == kExact || pass == kSieve) && results < g.mappings)
    state.SkipWithError("the pass stored fewer results than the target has mappings");
  if (pass == kRescan && results != 1) state.SkipWithError("the rescan did not find the signature where it lies");
}

void takeArgs(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--mappings") g.mappings = std::stoull(next());
    else if (a == "--half-touched") g.halfTouched = true;
    else if (a == "--no-map-queries") testing_hooks::RefuseMapQueries(true);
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
  char at[32];
  for (std::uint64_t i = 0; i < g.mappings && !g.halfTouched; ++i) {
    std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(g.firstMapping + (3 * i + 1) * 4096));
    if (!g_target.Set(at, {1, 0, 0, 0})) return false;
  }
  // The signature in two halves: no buffer of the target holds it whole
  // before the last mapping does.
  g.signatureAt = g.firstMapping + 3 * (g.mappings - 1) * 4096 + 0x40;
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(g.signatureAt));
  if (!g_target.Set(at, {0x5A, 0x6B, 0x7C, 0x8D})) return false;
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(g.signatureAt + 4));
  return g_target.Set(at, {0x9E, 0xAF, 0xB0, 0xC1});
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
                            std::pair{"PointerSearch", kPointer}, std::pair{"SignatureRescan", kRescan}})
    for (int n : g.threads)
      benchmark::RegisterBenchmark(name, RunPass, pass)->Arg(n)->ArgName("threads")->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  return benchsupport::RunOverTarget(argc, argv, g.workDir, g_target);
}
