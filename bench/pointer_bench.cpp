// The pointer search over the live test target: levels 1 to 3 (or --levels N)
// from every writable mapping to the target's level-3 chain value, once per
// thread count; prints each time, the speed-up over one thread, and whether
// the result files are identical.
//
//   pointer_bench [--levels N] [--offset BYTES] [--threads 1,2,4] [--fast] [--repeat N]
//
// Each time is the best of --repeat runs (default 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
#include "scan/search_state.h"
#include "tests/support/live_target.h"

namespace {

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  int levels = 3;
  std::uint32_t maxOffset = 0x1000;
  bool fast = false;
  int repeat = 3;
  std::vector<int> threads{1, 4};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--levels" && i + 1 < argc) levels = std::atoi(argv[++i]);
    else if (a == "--offset" && i + 1 < argc) maxOffset = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--fast") fast = true;
    else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--threads" && i + 1 < argc) threads = benchsupport::ThreadList(argv[++i]);
  }
  if (!std::getenv("KORVANTA_TARGET")) ::setenv("KORVANTA_TARGET", KORVANTA_DEFAULT_TARGET, 0);
  testsupport::LiveTarget target;
  if (!target.Start()) {
    std::fprintf(stderr, "cannot start the test target: %s\n", target.Error().c_str());
    return 1;
  }
  SetDefaultOptions();
  LanTexts.assign(700, std::string());
  const std::string work = (std::filesystem::temp_directory_path() / ("korv-pbench-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(work);
  Settings.WorkDir.set(work + "/");
  Settings.TypeSet = 0;
  for (auto& c : Settings.TypeSetCustom) c = 0;
  Settings.TypeSetCustom[4 - 1] = 1;
  Settings.SearchMode = 11;
  Settings.TargetObject = 0;
  Settings.AddressType = 4;
  Settings.AddressTypePointer = 4;
  Settings.PointerLevelFrom = 1;
  Settings.PointerLevelTo = static_cast<std::uint8_t>(levels);
  Settings.PointerMaxOffset = maxOffset;
  Settings.FastPointerMode = fast;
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
  const std::string address = target.Value("chain3.address");
  std::string text = address.substr(2) + "h";
  std::printf("pointer search, levels 1..%d, largest offset 0x%X%s, %zu regions, %llu bytes, target %s\n", levels,
              maxOffset, fast ? ", fast mode" : "", ScanRegions.size(),
              static_cast<unsigned long long>(RegionTotal), address.c_str());

  std::vector<std::uint8_t> firstA, firstO;
  double firstMs = 0;
  bool same = true;
  for (int n : threads) {
    Settings.ThreadCount = static_cast<std::uint8_t>(n);
    // The best of a few runs: other work on the machine only ever adds time.
    double ms = 0;
    for (int r = 0; r < repeat; ++r) {
      FirstPass = true;
      StepCount = 0;
      SetResultFileNames(0, 1);
      DeleteTempFiles(1);
      const auto t0 = std::chrono::steady_clock::now();
      RunScanPointer(text);
      const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ms = r == 0 ? t : std::min(ms, t);
    }
    const auto a = fileBytes(WorkPath(ResultFileName('a', 1)));
    const auto o = fileBytes(WorkPath(ResultFileName('o', 1)));
    if (firstA.empty() && firstMs == 0) {
      firstA = a;
      firstO = o;
      firstMs = ms;
    } else if (a != firstA || o != firstO) {
      same = false;
    }
    std::printf("threads %d: %.1f ms, %u chains, speed-up %.2f\n", n, ms, FoundCount, firstMs / ms);
  }
  std::printf("result files %s\n", same ? "identical" : "DIFFER");
  DeleteTempFiles(0);
  FreeResultBuffers();
  std::filesystem::remove_all(work);
  TargetHandle.Close();
  target.Stop();
  return same ? 0 : 2;
}
