// The pointer search over the live test target: levels 1 to 3 (or --levels N)
// from every writable mapping to the target's level-3 chain value, once per
// thread count; prints each time, the speed-up over one thread, and whether
// the result files are identical.
//
//   pointer_bench [--levels N] [--offset BYTES] [--threads 1,2,4] [--fast] [--repeat N]
//                 [--fill [MIB] [--every BYTES] | --objects [N]] [--any]
//                 [--without-maps | --check-without-maps] [--help]
//
// The thread counts take turns, one run each per round, after one run each
// that is not timed: a machine whose speed drifts (other work, a core slower
// than the others) weighs on every count alike, and no count pays for the
// first touch of the buffers. Each count shows the best and the median of
// its --repeat runs (default 3); the speed-up is of the best times, every
// run's files are compared with the first one's.
//
// With --fill the target also holds MIB MiB (default 1024) of varied data in which one
// 8-byte word in every BYTES (default 256) is a pointer to a random place of
// the fill, and a chain of five pointers through the fill leads to the
// target address: a heap of realistic pointer density. The defaults there
// are levels 1..5, largest offset 0x100, 4 threads, one run; besides the
// time it prints the peak of the resident memory before and after the
// search and the pages the pass's page cache may hold at most.
//
// With --objects the target's heap holds N (default 1,000,000) small objects
// that point at each other between blocks of numbers, and the search is for
// one object that a global reaches through two others: levels 1..3, largest
// offset 0x100, threads 1 and 4, one run, normal and then fast mode (--fast:
// fast mode only). Each mode prints its times, its chains, the peak of this
// process's resident memory during its runs and whether the files of all
// its runs are identical. --any follows pointers of any alignment (bases stay
// multiples of 8). --without-maps searches every window followed, as the
// search did before it knew which windows lead on (the figures to compare);
// --check-without-maps ends with one such run (normal mode, the last thread
// count) and says whether its files equal those of the first run.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "scan/pointer_search.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/scan_testing.h"
#include "scan/search_state.h"
#include "tests/support/live_target.h"

namespace {

const char kUsage[] =
    "pointer_bench [--levels N] [--offset BYTES] [--threads 1,2,4] [--fast] [--repeat N]\n"
    "              [--fill [MIB] [--every BYTES] | --objects [N]] [--any]\n"
    "              [--without-maps | --check-without-maps]\n"
    "  The pointer search over the live test target, once per thread count and round.\n"
    "  --levels N      levels 1..N (default 3; 5 with --fill)\n"
    "  --offset BYTES  largest offset (default 0x1000; 0x100 with --fill)\n"
    "  --threads LIST  thread counts (default 1,4; 4 with --fill)\n"
    "  --fast          fast mode\n"
    "  --repeat N      timed runs per thread count, taking turns (default 3; 1 with --fill),\n"
    "                  after one untimed run each when N > 1\n"
    "  --fill [MIB]    MIB MiB (default 1024) of the target filled with pointers and a\n"
    "                  level-5 chain through them; prints the peak resident memory too\n"
    "  --every BYTES   with --fill: one pointer per BYTES bytes (default 256)\n"
    "  --objects [N]   N (default 1000000) small objects on the target's heap that point at\n"
    "                  each other; the search is for one of them, normal then fast mode,\n"
    "                  threads 1,4, one run; prints the peak resident memory of each mode\n"
    "  --any           pointers of any alignment are followed (default: multiples of 8)\n"
    "  --without-maps  every window followed is searched (without the maps of the windows\n"
    "                  that lead on)\n"
    "  --check-without-maps  one more run without the maps (normal mode, the last thread\n"
    "                  count): are its files those of the first run?\n";

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process's resident-memory peak in MiB.
double peakMiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The peak of the resident memory since the last ResetPeak, in MiB (0: not known).
double statusMiB(const std::string& path, const char* key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
  return 0;
}
double windowPeakMiB() { return statusMiB("/proc/self/status", "VmHWM:"); }
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t next(std::uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// One pointer per `every` bytes of the fill (at a random 8-byte place of
// each slot) to a random 8-byte place of the fill, and a chain base ->
// p1 -> p2 -> p3 -> p4 -> target whose pointers lie in the fill with small
// offsets. Returns the chain's base, or 0 when the fill could not be written.
std::uint64_t plantPointers(std::uint64_t fill, std::uint64_t size, std::uint32_t every, std::uint64_t target,
                            std::uint32_t maxOffset) {
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  const std::uint64_t words = size / 8;
  std::vector<std::uint8_t> chunk(std::size_t(1) << 20);
  for (std::uint64_t at = 0; at < size; at += chunk.size()) {
    const auto len = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    std::uint32_t got = 0;
    if (!ReadProcessMem(fill + at, chunk.data(), len, got) || got != len) return 0;
    for (std::uint32_t slot = 0; slot + every <= len; slot += every) {
      const std::uint64_t place = slot + (next(x) % (every / 8)) * 8;
      const std::uint64_t to = fill + (next(x) % words) * 8;
      std::memcpy(&chunk[place], &to, 8);
    }
    if (!WriteProcessMem(fill + at, chunk.data(), len, got) || got != len) return 0;
  }
  // The chain: five pointers at random places, each pointing a little
  // before the next one (offsets below maxOffset and 8-aligned).
  std::uint64_t at[5];
  for (auto& a : at) a = fill + (next(x) % (words - 1)) * 8;
  const std::uint64_t off = std::min<std::uint32_t>(maxOffset / 2, 0x40) & ~7u;
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t to = i < 4 ? at[i + 1] - off : target - off;
    std::uint32_t got = 0;
    if (!WriteProcessMem(at[i], &to, 8, got) || got != 8) return 0;
  }
  return at[0];
}

}  // namespace

int main(int argc, char** argv) {
  int levels = 3;
  std::uint32_t maxOffset = 0x1000;
  bool fast = false, anyAlignment = false, checkWithoutMaps = false;
  int repeat = 3;
  std::vector<int> threads{1, 4};
  std::uint32_t fillMiB = 0, every = 256;
  std::uint64_t objects = 0;
  bool levelsGiven = false, offsetGiven = false, threadsGiven = false, repeatGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--levels" && i + 1 < argc) levels = std::atoi(argv[++i]), levelsGiven = true;
    else if (a == "--offset" && i + 1 < argc)
      maxOffset = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0)), offsetGiven = true;
    else if (a == "--fast") fast = true;
    else if (a == "--any") anyAlignment = true;
    else if (a == "--without-maps") testing_hooks::SearchPointersWithoutReachMaps(true);
    else if (a == "--check-without-maps") checkWithoutMaps = true;
    else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i])), repeatGiven = true;
    else if (a == "--threads" && i + 1 < argc) threads = benchsupport::ThreadList(argv[++i]), threadsGiven = true;
    else if (a == "--fill") {
      fillMiB = 1024;
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
        fillMiB = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--objects") {
      objects = 1000000;
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
        objects = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--every" && i + 1 < argc) {
      every = std::max<std::uint32_t>(16, static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0)) & ~7u);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "unknown argument %s\n%s", a.c_str(), kUsage);
      return 1;
    }
  }
  if (fillMiB && objects) {
    std::fprintf(stderr, "--fill and --objects exclude each other\n%s", kUsage);
    return 1;
  }
  if (fillMiB) {
    if (!levelsGiven) levels = 5;
    if (!offsetGiven) maxOffset = 0x100;
    if (!threadsGiven) threads = {4};
    if (!repeatGiven) repeat = 1;
  }
  std::vector<bool> modes{fast};
  if (objects) {
    if (!offsetGiven) maxOffset = 0x100;
    if (!repeatGiven) repeat = 1;
    if (!fast) modes = {false, true};
  }
  testsupport::LiveTarget target;
  std::vector<std::string> args;
  if (fillMiB) args = {"--fill", std::to_string(fillMiB)};
  if (objects) args = {"--objects", std::to_string(objects)};
  if (!benchsupport::StartTarget(target, args, 300000, KORVANTA_DEFAULT_TARGET)) return 1;
  benchsupport::DefaultOptionsAndTexts();
  const std::string work = benchsupport::MakeWorkFolder("korv-pbench-");
  benchsupport::SearchFourByteIntegers();
  Settings.SearchMode = 11;
  Settings.TargetObject = 0;
  Settings.AddressType = 4;
  Settings.AddressTypePointer = anyAlignment ? 0 : 4;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = static_cast<std::uint8_t>(levels);
  Settings.PointerMaxOffset = maxOffset;
  Settings.EnableUndoRedoTheSieving = 1;
  Target64Bit = kBuild64;
  CreateResultBuffers();
  if (TargetHandle.Open(static_cast<std::uint32_t>(target.Pid())) != 0) return 1;
  TargetPid = static_cast<std::uint32_t>(target.Pid());
  std::ifstream maps("/proc/" + std::to_string(target.Pid()) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long long lo = 0, hi = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) != 3 || perms[0] != 'r') continue;
    TypeMapProcess r;
    r.Addr = lo;
    r.Size = hi - lo;
    MemoryMap.push_back(r);
    if (perms[1] == 'w') {
      ScanRegions.push_back(r);
      RegionTotal += r.Size;
    }
  }
  std::string address = target.Value("chain3.address");
  if (objects) address = target.Value("objects.target");
  std::string text = address.substr(2) + "h";
  std::uint64_t planted = 0;
  if (fillMiB) {
    planted = plantPointers(target.Address("fill"), target.Number("fill.size"), every,
                            std::strtoull(address.c_str(), nullptr, 16), maxOffset);
    if (planted == 0) {
      std::fprintf(stderr, "cannot plant the pointers in the fill\n");
      return 1;
    }
    std::printf("fill %u MiB: a pointer in every %u bytes, a level-5 chain from 0x%llx\n", fillMiB, every,
                static_cast<unsigned long long>(planted));
  }
  if (objects) {
    // The base the target placed: the global that leads to the object through two more.
    planted = target.Address("objects.roots");
    std::printf("objects: %llu of 16 bytes, %.1f MiB of numbers between them; the target resident %.1f MiB\n",
                static_cast<unsigned long long>(objects), double(target.Number("objects.numbers")) / 1048576.0,
                statusMiB("/proc/" + std::to_string(target.Pid()) + "/status", "VmRSS:"));
  }
  std::printf("pointer search, levels 1..%d, largest offset 0x%X, pointers %s, %zu regions, %llu bytes, target %s\n",
              levels, maxOffset, anyAlignment ? "of any alignment" : "multiples of 8", ScanRegions.size(),
              static_cast<unsigned long long>(RegionTotal), address.c_str());

  bool allSame = true;
  std::vector<std::uint8_t> passA, passO;  // the files of the first run
  // A fresh first pass on `threadCount` threads: its time in ms.
  auto timedSearch = [&](int threadCount) {
    Settings.ThreadCount = static_cast<std::uint8_t>(threadCount);
    FirstPass = true;
    StepCount = 0;
    SetResultFileNames(0, 1);
    DeleteTempFiles(1);
    const auto t0 = std::chrono::steady_clock::now();
    RunScanPointer(text);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (const bool fastMode : modes) {
    Settings.FastPointerMode = fastMode;
    std::vector<std::uint8_t> firstA, firstO;
    bool same = true, haveFirst = false;
    const double peakBefore = peakMiB();
    resetPeak();
    std::vector<std::vector<double>> times(threads.size());
    std::vector<std::uint32_t> chains(threads.size());
    std::vector<bool> plantedFound(threads.size(), true);
    // One run: its time in ms; its files are compared with the first run's.
    auto runOnce = [&](std::size_t k) {
      const double t = timedSearch(threads[k]);
      const auto a = fileBytes(WorkPath(ResultFileName('a', 1)));
      const auto o = fileBytes(WorkPath(ResultFileName('o', 1)));
      if (passA.empty() && passO.empty()) {
        passA = a;
        passO = o;
      }
      if (!haveFirst) {
        firstA = a;
        firstO = o;
        haveFirst = true;
      } else if (a != firstA || o != firstO) {
        same = false;
      }
      chains[k] = FoundCount;
      if (planted) {
        bool hit = false;
        for (std::size_t i = 0; i + 8 <= a.size(); i += 8) {
          std::uint64_t b = 0;
          std::memcpy(&b, &a[i], 8);
          hit = hit || b == planted;
        }
        plantedFound[k] = plantedFound[k] && hit;
      }
      return t;
    };
    std::printf("%s mode\n", fastMode ? "fast" : "normal");
    if (repeat > 1)
      for (std::size_t k = 0; k < threads.size(); ++k) runOnce(k);
    for (int r = 0; r < repeat; ++r)
      for (std::size_t k = 0; k < threads.size(); ++k) times[k].push_back(runOnce(k));
    double firstBest = 0;
    for (std::size_t k = 0; k < threads.size(); ++k) {
      auto t = times[k];
      std::sort(t.begin(), t.end());
      const double best = t.front(), median = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
      if (k == 0) firstBest = best;
      std::printf("  threads %d: %.1f ms (median %.1f), %u chains, speed-up %.2f\n", threads[k], best, median,
                  chains[k], firstBest / best);
      if (planted) {
        std::printf("    the planted chain's base %s\n", plantedFound[k] ? "found" : "NOT found");
        same = same && plantedFound[k];
      }
    }
    std::printf("  result files %s\n", same ? "identical" : "DIFFER");
    const double window = windowPeakMiB();
    if (window > 0)
      std::printf("  peak resident memory during these runs: %.1f MiB (%.1f MiB before them)\n", window, peakBefore);
    else
      std::printf("  peak resident memory: %.1f MiB before these runs, %.1f MiB after\n", peakBefore, peakMiB());
    allSame = allSame && same;
  }
  if (checkWithoutMaps) {
    testing_hooks::SearchPointersWithoutReachMaps(true);
    Settings.FastPointerMode = false;
    const double t = timedSearch(threads.back());
    const bool equal = fileBytes(WorkPath(ResultFileName('a', 1))) == passA &&
                       fileBytes(WorkPath(ResultFileName('o', 1))) == passO;
    std::printf("without the maps, normal mode, threads %d: %.1f ms, %u chains, result files %s\n", threads.back(), t,
                FoundCount, equal ? "identical" : "DIFFER");
    allSame = allSame && equal;
    testing_hooks::SearchPointersWithoutReachMaps(false);
  }
  benchsupport::FinishSearch(work);
  target.Stop();
  return allSame ? 0 : 2;
}
