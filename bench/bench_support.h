#pragma once
// What the benchmarks share: their default options and texts, starting the
// live target, a private work folder set up for a 4-byte integer search, the
// opened target with its region lists, the addresses a step stored, and the
// small helpers of their command lines. The run of the Google Benchmark
// programs is in bench/bench_run.h: the plain programs do not link the
// library.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/result_files.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"
#include "tests/support/live_target.h"

namespace benchsupport {

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system time of the process so far, every thread.
inline double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// "1,2,4" -> {1, 2, 4}.
inline std::vector<int> ThreadList(const std::string& text) {
  std::vector<int> out;
  std::stringstream list(text);
  for (std::string t; std::getline(list, t, ',');) out.push_back(std::stoi(t));
  return out;
}

// The GUI benchmarks draw off screen unless QT_QPA_PLATFORM names a
// platform; called before the application object is made.
inline void DrawOffScreenUnlessAsked() {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Default options, and the texts and type names the program has before a
// language is loaded.
inline void DefaultOptionsAndTexts() {
  SetDefaultOptions();
  LanTexts.assign(700, std::string());
  SetDefaultTypeNames();
}

// Starts the test target with these arguments (the project's own target
// unless KORVANTA_TARGET names one); false, with a message, when it does not
// come up in time.
inline bool StartTarget(testsupport::LiveTarget& target, const std::vector<std::string>& args, int timeoutMs,
                        const char* defaultProgram) {
  if (!std::getenv("KORVANTA_TARGET")) target.SetProgram(defaultProgram);
  if (!target.Start(args, timeoutMs)) {
    std::fprintf(stderr, "cannot start the test target: %s\n", target.Error().c_str());
    return false;
  }
  return true;
}

// A fresh work folder named after the process, made the search's; returns it
// (FinishSearch removes it).
inline std::string MakeWorkFolder(const std::string& prefix) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  Settings.WorkDir.set(dir + "/");
  return dir;
}

// The search's types: 4-byte integers only.
inline void SearchFourByteIntegers() {
  Settings.TypeSet = 0;
  for (auto& c : Settings.TypeSetCustom) c = 0;
  Settings.TypeSetCustom[4 - 1] = 1;
}

// Default options, a fresh work folder, 4-byte integers of a 64-bit target
// in its memory, and the result and scan buffers. Returns the folder.
inline std::string StartFourByteSearch(const std::string& prefix, bool keepSteps) {
  SetDefaultOptions();
  const std::string dir = MakeWorkFolder(prefix);
  SearchFourByteIntegers();
  Settings.BytesOrder = 0;
  Settings.AddressType = 0;
  Settings.TargetObject = 0;
  Settings.GameType = 1;  // a 64-bit target: regions of the whole address space
  Settings.EnableUndoRedoTheSieving = keepSteps ? 1 : 0;
  FirstPass = true;
  CreateResultBuffers();
  AllocScanBuffers();
  return dir;
}

inline void FinishSearch(const std::string& dir) {
  DeleteTempFiles(0);
  FreeResultBuffers();
  std::filesystem::remove_all(dir);
  TargetHandle.Close();
}

// Opens process pid as the target and builds its region lists; false (with a
// message) when it cannot be read or has no region to scan.
inline bool OpenTarget(std::uint32_t pid) {
  if (int e = TargetHandle.Open(pid); e != 0) {
    std::fprintf(stderr, "cannot open process %u: %s\n", pid, std::strerror(e));
    return false;
  }
  TargetPid = pid;
  Target64Bit = true;
  BuildTargetRegionLists();
  if (ScanRegions.empty()) std::fprintf(stderr, "process %u has no region to scan\n", pid);
  return !ScanRegions.empty();
}

// The addresses the given step stored, in file order.
inline std::vector<std::uint64_t> StepAddresses(std::uint16_t step) {
  std::vector<std::uint64_t> out;
  FILE* f = std::fopen(WorkPath(ResultFileName('a', step)).c_str(), "rb");
  if (!f) return out;
  std::vector<std::uint8_t> raw(std::size_t{1} << 20);
  for (;;) {
    const std::size_t got = std::fread(raw.data(), 1, raw.size(), f);
    for (std::size_t i = 0; i + AddressRecordSize <= got; i += AddressRecordSize) {
      std::uint64_t a = 0;
      std::memcpy(&a, &raw[i], AddressRecordSize);
      out.push_back(a);
    }
    if (got < raw.size()) break;
  }
  std::fclose(f);
  return out;
}

// The command line of the benchmarks over the target's dense fill.
struct DenseFillArgs {
  std::uint32_t fillMiB = 1024;
  std::uint64_t dense = 1000000;
  std::uint32_t every = 10;
  std::vector<int> threads = {1, 4};
  int iterations = 0;  // 0: as the benchmark library decides
};

// Takes --fill, --dense, --every, --iterations and --threads out of argv; the
// rest stays for the benchmark library.
inline void TakeDenseFillArgs(int& argc, char** argv, DenseFillArgs& g) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--fill") g.fillMiB = static_cast<std::uint32_t>(std::stoul(next()));
    else if (a == "--dense") g.dense = std::stoull(next());
    else if (a == "--every") g.every = static_cast<std::uint32_t>(std::stoul(next()));
    else if (a == "--iterations") g.iterations = std::stoi(next());
    else if (a == "--threads") g.threads = ThreadList(next());
    else argv[out++] = argv[i];
  }
  argc = out;
}

// Starts the test target with that fill (the project's own target unless
// KORVANTA_TARGET names one).
inline bool StartDenseFillTarget(testsupport::LiveTarget& target, const DenseFillArgs& g, const char* defaultProgram) {
  return StartTarget(target, {"--fill", std::to_string(g.fillMiB), "--dense", std::to_string(g.dense)}, 300000,
                     defaultProgram);
}

}  // namespace benchsupport
