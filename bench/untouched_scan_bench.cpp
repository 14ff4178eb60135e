// A first pass over a target that reserved a large area and touched little
// of it: the exact 4-byte pass against a plain read of the pages the target
// holds (those its page map shows in memory or swap, every region of the
// pass, read run by run), and the target's anonymous memory after it.
//
//   untouched_scan_bench [--reserve MIB] [--touched KIB] [--runs N] [--mappings N] [--memfile MIB]
//                        [--memfile-runs N] [--memfile-private] [--locks N] [--threads 1,4]
//                        [benchmark flags]
//
// The target reserves MIB MiB (default 4096; 0: none) of private anonymous
// memory and touches KIB KiB of it (default 1024) in N runs of pages spread
// evenly across the area (default 256: a page every 16 MiB; 1: one run at
// the start); one of those pages holds the value searched, which the pass
// must find. With --mappings, it also makes N mappings of two pages, the
// first written, the second never touched (a process of many mappings: a
// game under Wine, a large engine); without a reservation the value is in
// the middle one. With --memfile, it also maps a memory file (a memfd) of
// MIB MiB shared (--memfile-private: private), above the mappings (the
// maps list it after them), and writes a page of it in each of N runs
// spread evenly across it (--memfile-runs, default 1: its first page):
// where the mappings are checked by reading the maps, each block of it is
// checked too. ratio: pass time over the plain read; rss_growth_kB: how
// much the target's RssAnon grew over all the passes (0 is the aim);
// shmem_growth_kB the same of its RssShmem (the memory file's pages);
// maps_from_start: the reads of the maps from their start a pass made;
// locks_reads: the readings of /proc/locks a pass made (each pass's own, the
// leases of files it may open).
// map_queries 0: as on a kernel without the maps' query of one mapping and
// the page map's scan (Debian 12's own kernel), where the mappings of the
// untouched runs are checked by reading the maps; 1: as this kernel has
// them. The pass without them should take at most twice the pass with them.
// ExactScanReplaced (with --mappings and --reserve 0): the exact pass while
// the target replaces every fourth of its mappings (unmaps it and maps a new
// one elsewhere) against the pass over the still layout before it:
// moving_s, still_s and their ratio (at most 2 is the aim); each failed read
// is a look at one mapping, not a walk of the whole space.
// With --locks, a process of the bench's own (a child, on files of the
// bench's folder) holds N POSIX locks all the while: the kernel lists every
// one in /proc/locks, where the leases on memory files are read (a pass
// over the memory file should cost within twice what it costs without).
// MemoryFileRead: a 4-byte read of the memory file, as a table entry's
// refresh reads it (a page it holds, then one it does not, in turn);
// locks_reads: the readings of /proc/locks meanwhile (none: a pass reads
// them only to open a memory file, a table read never).
// SignatureRescanSparse: the table's signature rescan of the planted
// value's bytes over the same target, against the exact first pass run
// beside it (ratio_to_exact: the rescan's time over the pass's; at most 2
// is the aim).
// LoneRead: one read between passes, as a table entry or the memory
// editor's row reads, of bytes at the never-touched page of a mapping (4
// bytes; the read of 65536 bytes goes to the reservation): its time
// (well under a millisecond is the aim for a few bytes) and the pages the
// target holds after the reads that it did not before (pages_made_held:
// without the queries, a read of a page or two is read as it is).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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
#include "platform/platform_testing.h"
#include "scan/scan_exact.h"
#include "scan/signature_rescan.h"
#include "tests/support/live_target.h"

namespace {

struct BenchSetup {
  std::uint64_t reserveMiB = 4096;
  std::uint64_t touchedKiB = 1024;
  std::uint64_t runs = 256;
  std::uint64_t mappings = 0;
  std::uint64_t memfileMiB = 0;
  std::uint64_t memfileRuns = 1;
  bool memfilePrivate = false;
  std::uint64_t memfileBase = 0;
  std::uint64_t locks = 0;
  pid_t locker = -1;
  std::vector<int> threads = {1, 4};
  std::uint32_t value = 0x6B1D2C3Eu;
  std::uint64_t planted = 0;
  long rssBefore = -1, shmemBefore = -1;
  // Runs [start, end) of pages the target holds, in the pass's regions.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
  std::uint64_t heldBytes = 0;
  std::string workDir;
  std::uint64_t reservation = 0, firstMapping = 0;
};
BenchSetup g;
testsupport::LiveTarget g_target;

using benchsupport::Seconds;

long statusKiB(const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(g_target.Pid()) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}
long rssAnonKiB() { return statusKiB("RssAnon:"); }
long rssShmemKiB() { return statusKiB("RssShmem:"); }

// How many pages of [from, to) the target holds, from its page map.
std::uint64_t heldPagesIn(std::uint64_t from, std::uint64_t to) {
  const int fd = ::open(("/proc/" + std::to_string(g_target.Pid()) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<std::uint64_t> entries(4096);
  std::uint64_t held = 0;
  for (std::uint64_t page = from / 4096; page < to / 4096;) {
    const std::uint64_t n = std::min<std::uint64_t>(entries.size(), to / 4096 - page);
    if (::pread(fd, entries.data(), n * 8, static_cast<off_t>(page * 8)) != static_cast<ssize_t>(n * 8)) break;
    for (std::uint64_t i = 0; i < n; ++i) held += (entries[i] >> 62) != 0;
    page += n;
  }
  ::close(fd);
  return held;
}

// The runs of pages of the regions that the target holds, from its page map.
void findHeldPages() {
  const int fd = ::open(("/proc/" + std::to_string(g_target.Pid()) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::uint64_t> entries(512);
  for (const TypeMapProcess& r : ScanRegions) {
    for (std::uint64_t page = r.Addr / 4096; page < (r.Addr + r.Size + 4095) / 4096;) {
      const std::uint64_t n = std::min<std::uint64_t>(512, (r.Addr + r.Size + 4095) / 4096 - page);
      if (::pread(fd, entries.data(), n * 8, static_cast<off_t>(page * 8)) != static_cast<ssize_t>(n * 8)) break;
      for (std::uint64_t i = 0; i < n; ++i) {
        if ((entries[i] >> 62) == 0) continue;
        const std::uint64_t at = std::max(r.Addr, (page + i) * 4096);
        const std::uint64_t end = std::min(r.Addr + r.Size, (page + i + 1) * 4096);
        if (!g.held.empty() && g.held.back().second == at)
          g.held.back().second = end;
        else
          g.held.emplace_back(at, end);
        g.heldBytes += end - at;
      }
      page += n;
    }
  }
  ::close(fd);
}

// The held pages read run by run, in blocks of the pass's size.
double plainReadOfHeldPages() {
  std::vector<std::uint8_t> buffer(ScanBlockSize);
  std::uint64_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& [from, to] : g.held)
    for (std::uint64_t at = from; at < to; at += ScanBlockSize) {
      const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(ScanBlockSize, to - at));
      TargetHandle.Read(at, buffer.data(), len);
      sink += buffer[0];
    }
  benchmark::DoNotOptimize(sink);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

void ExactScanSparse(benchmark::State& state) {
  Settings.ThreadCount = static_cast<std::uint8_t>(state.range(0));
  const bool was = testing_hooks::RefuseMapQueries(state.range(1) == 0);
  double scanTotal = 0, readTotal = 0;
  bool found = true;
  const std::uint64_t fromStartBefore = TargetHandle.MapsReadsFromStart();
  const std::uint64_t locksBefore = testing_hooks::LocksReads();
  for (auto _ : state) {
    readTotal += plainReadOfHeldPages();
    StepCount = 0;
    SetResultFileNames(0, 1);
    const auto t0 = std::chrono::steady_clock::now();
    RunScanExact(0, std::to_string(g.value));
    const double t = Seconds(std::chrono::steady_clock::now() - t0);
    scanTotal += t;
    state.SetIterationTime(t);
    const std::vector<std::uint64_t> hits = benchsupport::StepAddresses(1);
    found = found && std::find(hits.begin(), hits.end(), g.planted) != hits.end();
  }
  const double iterations = static_cast<double>(state.iterations());
  const long rss = rssAnonKiB();
  state.counters["bytes"] = static_cast<double>(RegionTotal);
  state.counters["held_bytes"] = static_cast<double>(g.heldBytes);
  state.counters["scan_s"] = scanTotal / iterations;
  state.counters["read_s"] = readTotal / iterations;
  state.counters["ratio"] = readTotal > 0 ? scanTotal / readTotal : 0;
  state.counters["rss_growth_kB"] = static_cast<double>(rss - g.rssBefore);
  state.counters["shmem_growth_kB"] = static_cast<double>(rssShmemKiB() - g.shmemBefore);
  state.counters["maps_from_start"] =
      static_cast<double>(TargetHandle.MapsReadsFromStart() - fromStartBefore) / iterations;
  state.counters["locks_reads"] = static_cast<double>(testing_hooks::LocksReads() - locksBefore) / iterations;
  testing_hooks::RefuseMapQueries(was);
  if (!found) state.SkipWithError("the pass did not find the planted value");
}

// The exact pass over the still layout, then the same while the target
// replaces a quarter of its mappings; the mappings put back after each.
void ExactScanReplaced(benchmark::State& state) {
  Settings.ThreadCount = static_cast<std::uint8_t>(state.range(0));
  const bool was = testing_hooks::RefuseMapQueries(state.range(1) == 0);
  double stillTotal = 0, movingTotal = 0;
  bool found = true, replaced = true;
  auto pass = [&] {
    StepCount = 0;
    SetResultFileNames(0, 1);
    const auto t0 = std::chrono::steady_clock::now();
    RunScanExact(0, std::to_string(g.value));
    const double t = Seconds(std::chrono::steady_clock::now() - t0);
    const std::vector<std::uint64_t> hits = benchsupport::StepAddresses(1);
    found = found && std::find(hits.begin(), hits.end(), g.planted) != hits.end();
    return t;
  };
  for (auto _ : state) {
    replaced = replaced && g_target.Command("restore") == "ok";
    stillTotal += pass();
    replaced = replaced && g_target.Command("replace 4") == "ok";
    const double t = pass();
    replaced = replaced && g_target.Command("replaced") == "ok " + std::to_string((g.mappings + 2) / 4);
    movingTotal += t;
    state.SetIterationTime(t);
  }
  g_target.Command("restore");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["still_s"] = stillTotal / iterations;
  state.counters["moving_s"] = movingTotal / iterations;
  state.counters["ratio"] = stillTotal > 0 ? movingTotal / stillTotal : 0;
  testing_hooks::RefuseMapQueries(was);
  if (!replaced) state.SkipWithError("the target did not replace its mappings");
  else if (!found) state.SkipWithError("the pass did not find the planted value");
}

// Reads of `bytes` at untouched places, one per iteration, after a pass's
// start took the layout: the never-touched page of mapping i, or page i of
// the reservation's untouched middle.
void LoneRead(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const bool was = testing_hooks::RefuseMapQueries(state.range(1) == 0);
  CurrentMemorySource().resetBlockCache();
  std::vector<std::uint8_t> buffer(bytes);
  std::uint64_t i = 0, sink = 0;
  const bool inMappings = bytes <= 4096 && g.mappings > 0;
  // Where the reads go: the mappings, or a quarter of the reservation from
  // its middle on (a page it holds there is read as any other).
  const std::uint64_t from = inMappings ? g.firstMapping : g.reservation + (g.reserveMiB << 19);
  const std::uint64_t to = inMappings ? from + 3 * g.mappings * 4096 : from + (g.reserveMiB << 18) + 65536;
  const std::uint64_t heldBefore = heldPagesIn(from, to);
  for (auto _ : state) {
    const std::uint64_t at = inMappings ? from + (3 * (i % g.mappings) + 1) * 4096 + 0x80
                                        : from + 8 * 4096 + (i * 65536) % (g.reserveMiB << 18);
    const auto t0 = std::chrono::steady_clock::now();
    const plat::IoResult r = CurrentMemorySource().read(at, buffer.data(), bytes);
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - t0));
    sink += r.bytes + buffer[0];
    ++i;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["pages_made_held"] = static_cast<double>(heldPagesIn(from, to) - heldBefore);
  testing_hooks::RefuseMapQueries(was);
}

void SignatureRescanSparse(benchmark::State& state) {
  Settings.ThreadCount = static_cast<std::uint8_t>(state.range(0));
  double rescanTotal = 0, exactTotal = 0;
  bool found = true;
  for (auto _ : state) {
    StepCount = 0;
    SetResultFileNames(0, 1);
    auto t0 = std::chrono::steady_clock::now();
    RunScanExact(0, std::to_string(g.value));
    exactTotal += Seconds(std::chrono::steady_clock::now() - t0);
    std::vector<tSignature> list(1);
    list[0].HEXSequence = "3E 2C 1D 6B";
    const TRegionList kept = MemoryMap;
    t0 = std::chrono::steady_clock::now();
    RescanSignatures(list, false);
    const double t = Seconds(std::chrono::steady_clock::now() - t0);
    MemoryMap = kept;
    rescanTotal += t;
    state.SetIterationTime(t);
    found = found && list[0].Addr == g.planted;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["rescan_s"] = rescanTotal / iterations;
  state.counters["exact_s"] = exactTotal / iterations;
  state.counters["ratio_to_exact"] = exactTotal > 0 ? rescanTotal / exactTotal : 0;
  state.counters["rss_growth_kB"] = static_cast<double>(rssAnonKiB() - g.rssBefore);
  if (!found) state.SkipWithError("the rescan did not find the planted value's bytes first");
}

void takeArgs(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--reserve") g.reserveMiB = std::stoull(next());
    else if (a == "--touched") g.touchedKiB = std::stoull(next());
    else if (a == "--runs") g.runs = std::max<std::uint64_t>(1, std::stoull(next()));
    else if (a == "--mappings") g.mappings = std::stoull(next());
    else if (a == "--memfile") g.memfileMiB = std::stoull(next());
    else if (a == "--memfile-runs") g.memfileRuns = std::max<std::uint64_t>(1, std::stoull(next()));
    else if (a == "--memfile-private") g.memfilePrivate = true;
    else if (a == "--locks") g.locks = std::stoull(next());
    else if (a == "--threads") g.threads = benchsupport::ThreadList(next());
    else argv[out++] = argv[i];
  }
  argc = out;
}

// Makes the target's mappings (after the reservation: below it, so that the
// maps list them before it) and plants the value in the middle one.
bool makeMappings() {
  const std::string answer = g_target.Command("mappings " + std::to_string(g.mappings));
  if (answer.rfind("ok 0x", 0) != 0) {
    std::fprintf(stderr, "the target could not make %llu mappings: %s\n",
                 static_cast<unsigned long long>(g.mappings), answer.c_str());
    return false;
  }
  g.firstMapping = std::stoull(answer.substr(3), nullptr, 16);
  if (g.reserveMiB > 0) return true;
  g.planted = g.firstMapping + 3 * (g.mappings / 2) * 4096 + 0x100;
  char at[32];
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(g.planted));
  return g_target.Set(at, {0x3E, 0x2C, 0x1D, 0x6B});
}

// Maps the memory file, before the mappings: above them.
bool makeMemoryFile() {
  if (g.memfileMiB == 0) return true;
  const std::uint64_t size = g.memfileMiB << 20;
  const std::string answer =
      g_target.Command("memfile memfd " + std::to_string(size) + (g.memfilePrivate ? " private+keep" : " shared+keep"));
  if (answer.rfind("ok 0x", 0) != 0) {
    std::fprintf(stderr, "the target could not map a memory file of %llu MiB: %s\n",
                 static_cast<unsigned long long>(g.memfileMiB), answer.c_str());
    return false;
  }
  const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
  g.memfileBase = base;
  const std::uint64_t runs = std::min(g.memfileRuns, size / 4096);
  char at[32];
  for (std::uint64_t i = 0; i < runs; ++i) {
    std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(base + size / runs * i / 4096 * 4096));
    if (!g_target.Set(at, {1, 2, 3, 4})) return false;
  }
  return true;
}

// The child that holds g.locks locks on a file of the work folder, one a
// byte apart so that none joins the next; returns once it holds them all.
bool startLocker() {
  if (g.locks == 0) return true;
  int ready[2];
  if (::pipe(ready) != 0) return false;
  // Only calls that allocate nothing in the child.
  std::vector<std::string> paths;
  for (std::uint64_t i = 0; i < g.locks; i += 1000) paths.push_back(g.workDir + "/locks" + std::to_string(i / 1000) + ".bin");
  g.locker = ::fork();
  if (g.locker == 0) {
    ::close(ready[0]);
    // A thousand a file: the kernel walks a file's own locks to add one,
    // so that many on one file would take minutes to set.
    char ok = 1;
    int fd = -1;
    for (std::uint64_t i = 0; i < g.locks && ok; ++i) {
      if (i % 1000 == 0) ok = (fd = ::open(paths[i / 1000].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) >= 0;
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = static_cast<off_t>(2 * (i % 1000));
      lock.l_len = 1;
      ok = ok && ::fcntl(fd, F_SETLK, &lock) == 0;
    }
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  const bool held = g.locker > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
  ::close(ready[0]);
  if (!held) std::fprintf(stderr, "the child could not take %llu locks\n", static_cast<unsigned long long>(g.locks));
  return held;
}

void endLocker() {
  if (g.locker <= 0) return;
  ::kill(g.locker, SIGKILL);
  ::waitpid(g.locker, nullptr, 0);
  g.locker = -1;
}

void MemoryFileRead(benchmark::State& state) {
  const bool was = testing_hooks::RefuseMapQueries(state.range(0) == 0);
  CurrentMemorySource().resetBlockCache();
  std::uint32_t value = 0;
  std::uint64_t i = 0, sink = 0;
  const std::uint64_t locksBefore = testing_hooks::LocksReads();
  for (auto _ : state) {
    const std::uint64_t at = g.memfileBase + (i++ % 2 ? 4096 + 0x40 : 0);
    const auto t0 = std::chrono::steady_clock::now();
    const plat::IoResult r = CurrentMemorySource().read(at, &value, sizeof value);
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - t0));
    sink += r.bytes + value;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["locks_reads"] = static_cast<double>(testing_hooks::LocksReads() - locksBefore);
  testing_hooks::RefuseMapQueries(was);
}

bool startTarget() {
  if (!benchsupport::StartTarget(g_target, {}, 60000, KORVANTA_DEFAULT_TARGET)) return false;
  if (!makeMemoryFile()) return false;
  if (g.reserveMiB == 0) return g.mappings > 0 && makeMappings();
  const std::uint64_t size = g.reserveMiB << 20;
  const std::string answer = g_target.Command("sparse " + std::to_string(size));
  if (answer.rfind("ok 0x", 0) != 0) {
    std::fprintf(stderr, "the target could not reserve %llu MiB: %s\n",
                 static_cast<unsigned long long>(g.reserveMiB), answer.c_str());
    return false;
  }
  const std::uint64_t base = std::stoull(answer.substr(3), nullptr, 16);
  g.reservation = base;
  const std::uint64_t pages = std::max<std::uint64_t>(1, g.touchedKiB / 4);
  const std::uint64_t runs = std::min(g.runs, pages);
  const std::uint64_t perRun = pages / runs;
  const std::uint64_t stride = std::max<std::uint64_t>(perRun, size / 4096 / runs) * 4096;
  char at[32];
  for (std::uint64_t i = 0; i < runs && i * stride < size; ++i)
    for (std::uint64_t k = 0; k < perRun; ++k) {
      std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(base + i * stride + k * 4096));
      if (!g_target.Set(at, {1, 2, 3, 4})) return false;
    }
  g.planted = base + (runs / 2) * stride + 0x100;
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(g.planted));
  const std::uint8_t v[4] = {0x3E, 0x2C, 0x1D, 0x6B};
  return g_target.Set(at, {v[0], v[1], v[2], v[3]}) && (g.mappings == 0 || makeMappings());
}

}  // namespace

int main(int argc, char** argv) {
  takeArgs(argc, argv);
  g.workDir = benchsupport::StartFourByteSearch("korv-untouched-bench-", false);
  if (!startLocker() || !startTarget() || !benchsupport::OpenTarget(static_cast<std::uint32_t>(g_target.Pid()))) {
    endLocker();
    return 1;
  }
  findHeldPages();
  g.rssBefore = rssAnonKiB();
  g.shmemBefore = rssShmemKiB();
  std::printf("process %d: %zu regions, %llu bytes, %llu bytes held, RssAnon %ld kB, block %u bytes\n",
              g_target.Pid(), ScanRegions.size(), static_cast<unsigned long long>(RegionTotal),
              static_cast<unsigned long long>(g.heldBytes), g.rssBefore, ScanBlockSize);
  for (int queries : {1, 0})
    for (int n : g.threads)
      benchmark::RegisterBenchmark("ExactScanSparse", ExactScanSparse)->Args({n, queries})
          ->ArgNames({"threads", "map_queries"})->UseManualTime()->Unit(benchmark::kMillisecond);
  if (g.mappings > 0 && g.reserveMiB == 0)
    for (int queries : {1, 0})
      for (int n : g.threads)
        benchmark::RegisterBenchmark("ExactScanReplaced", ExactScanReplaced)->Args({n, queries})
            ->ArgNames({"threads", "map_queries"})->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int n : g.threads)
    benchmark::RegisterBenchmark("SignatureRescanSparse", SignatureRescanSparse)->Arg(n)->ArgName("threads")
        ->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int queries : {1, 0}) {
    if (g.mappings > 0)
      benchmark::RegisterBenchmark("LoneRead", LoneRead)->Args({4, queries})->ArgNames({"bytes", "map_queries"})
          ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(static_cast<std::int64_t>(std::min<std::uint64_t>(g.mappings, 1000)));
    if (g.reserveMiB >= 64)
      benchmark::RegisterBenchmark("LoneRead", LoneRead)->Args({65536, queries})->ArgNames({"bytes", "map_queries"})
          ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);
  }
  if (g.memfileMiB > 0)
    for (int queries : {1, 0})
      benchmark::RegisterBenchmark("MemoryFileRead", MemoryFileRead)->Arg(queries)->ArgName("map_queries")
          ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
  const int rc = benchsupport::RunOverTarget(argc, argv, g.workDir, g_target);
  endLocker();
  return rc;
}
