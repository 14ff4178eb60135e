#pragma once
// The first pass of the exact-value searches: kind 0 (one value), 1 (several
// values), 3 (hex bytes with optional wildcards) and 9 (pointers to an
// address). Turns the value text into patterns, walks the regions block by
// block on the GUI thread, hands a block to the workers or scans it alone,
// and stores every hit in address order in the next step's result files.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/build_width.h"
#include "scan/block_scan.h"
#include "scan/exact_kernels.h"

void RunScanExact(std::uint8_t Kind, std::string_view ValueText);

class ScanPass;

// The block walk of RunScanExact over the given regions with a prepared
// pattern table and open result streams. workers may be null (single-thread).
void WalkExactRegions(ScanPass& pass, const TRegionList& regions, const ExactKernelPlan& plan,
                      ScanWorkers* workers);

// Called by each worker as it starts its share of a block (tests make a
// worker lag with it); null in the program.
extern void (*ExactShareStartHook)(int worker);

