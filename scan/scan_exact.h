#pragma once
// The first pass of the exact-value searches: kind 0 (one value), 1 (several
// values), 3 (hex bytes with optional wildcards) and 9 (pointers to an
// address). Turns the value text into patterns, walks the regions block by
// block on the GUI thread, hands a block to the workers or scans it alone,
// and stores every hit in address order in the next step's result files.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/build_width.h"
#include "scan/block_scan.h"
#include "scan/exact_kernels.h"

// What the pass needs of other parts of the program. The defaults serve
// headless use and tests until the owners install their own.
struct ExactPassLinks {
  // The regions to walk, in list order (ScanRegions).
  std::function<std::vector<PassRegion>()> Regions;
  // Files mode: opens the region's file as the target file (read-only);
  // false skips the region (the owner lists the error).
  std::function<bool(const PassRegion&)> OpenRegionFile;
  // The pass display: shows the progress window, sets the keep flags and
  // resets the pass counters (default: the flags and counters only).
  std::function<void(std::uint64_t totalBytes, bool noValues)> BeginScanDisplay;
  std::function<void(std::uint64_t bytesDone)> ShowScanProgress;
  // The end display; ends the pass (ScanStopped, timers, priority).
  std::function<void(std::uint64_t totalBytes)> ShowScanFinished;
  // The invalid-value message (caption text 23).
  std::function<void()> ReportInvalidValue;
  // Found something: panel 0 of the second status bar shows text 14.
  std::function<void()> ShowFoundStatus;
  // Emulator address to target address (TSettings.AddressRange 2), and
  // whether the emulator stores 4-byte values reversed.
  std::function<std::uint64_t(std::uint64_t)> EmulToPcAddress;
  std::function<bool()> EmulatorReversed;
};
ExactPassLinks& ExactLinks();

void RunScanExact(std::uint8_t Kind, std::string_view ValueText);

// The block walk of RunScanExact over the given regions with a prepared
// pattern table and open result streams: the part tests and the benchmark
// drive directly. workers may be null (single-thread).
void WalkExactRegions(const std::vector<PassRegion>& regions, const ExactKernelPlan& plan, ScanWorkers* workers);

// Blocks from this many start positions on go to the workers.
inline constexpr std::uint64_t kWorkerMinSpan = kBuild64 ? 128 : 101;
