#pragma once
// The run of a Google Benchmark program, after it registered its benchmarks.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"

namespace benchsupport {

// Runs the benchmarks registered, with the library's own options from argv.
inline void RunBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

// Runs them over the live target, then removes the search's work folder and
// ends the target; returns the program's exit status.
inline int RunOverTarget(int& argc, char** argv, const std::string& workDir, testsupport::LiveTarget& target) {
  RunBenchmarks(argc, argv);
  FinishSearch(workDir);
  target.Stop();
  return 0;
}

}  // namespace benchsupport
