/*
 * Holds the results grid in use, falling back to a headless one, and fits addresses and progress
 * for display.
 */
#include "scan/scan_ui.h"

#include <climits>
#include <cstdio>

#include "core/ports.h"
#include "scan/results_grid.h"

namespace {
HeadlessResultsGrid g_headlessGrid;
ResultsGrid* g_grid = nullptr;
}  // namespace

ResultsGrid& CurrentResultsGrid() { return g_grid ? *g_grid : g_headlessGrid; }
ResultsGrid* InstallResultsGrid(ResultsGrid* grid) {
  ResultsGrid* previous = g_grid;
  // Null stands for the headless grid, so installing the returned previous value restores that one
  // too.
  g_grid = grid == &g_headlessGrid ? nullptr : grid;
  NotePortInstalled("ResultsGrid", g_grid, [] { InstallResultsGrid(nullptr); });
  return previous;
}
HeadlessResultsGrid& HeadlessGrid() { return g_headlessGrid; }

std::string ResultAddressText(std::uint64_t addr, bool target64) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", target64 ? 12 : 8, static_cast<unsigned long long>(addr));
  return buf;
}

void ScaleProgressBar(std::uint64_t max, std::uint64_t pos, int& scaledMax, int& scaledPos) {
  if (pos > max) pos = max;
  // One shift for both keeps their ratio: max 4294967296 and pos 2147483648 shift by 2 to
  // 1073741824 and 536870912.
  unsigned shift = 0;
  while ((max >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
  scaledMax = static_cast<int>(max >> shift);
  scaledPos = static_cast<int>(pos >> shift);
}
