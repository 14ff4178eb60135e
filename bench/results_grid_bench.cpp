// The result grid over a large step: a step of 10 million results is written
// to a temporary work folder, shown in the grid's model and view, and the
// time until the first rows are drawn and the process's resident memory
// before and after are printed. Then a pass of the same size hands its rows
// over as a first pass does (only the first ResultsShown are kept).
//
//   results_grid_bench [results [rows shown]]   (default 10000000, the settings' rows)
#include <QApplication>
#include <QTableView>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/encodings.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "sieve/step_view.h"
#include "tests/support/temp_dir.h"
#include "views/forms/results_model.h"

namespace {

// Resident set size in KiB (/proc/self/statm).
long rssKiB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void writeStep(const std::string& folder, std::uint64_t n) {
  std::ofstream a(folder + ResultFileName('a', 1), std::ios::binary);
  std::ofstream t(folder + ResultFileName('t', 1), std::ios::binary);
  const char header[2] = {0, 0};
  t.write(header, 2);
  std::vector<char> ab, tb;
  constexpr std::uint64_t kBatch = 1 << 16;
  for (std::uint64_t first = 0; first < n; first += kBatch) {
    ab.clear();
    tb.clear();
    for (std::uint64_t i = first; i < std::min(n, first + kBatch); ++i) {
      const std::uint64_t addr = 0x10000 + 4 * i;
      for (unsigned k = 0; k < AddressRecordSize; ++k) ab.push_back(static_cast<char>(addr >> (8 * k)));
      tb.push_back(4);
      tb.push_back(1);
    }
    a.write(ab.data(), static_cast<std::streamsize>(ab.size()));
    t.write(tb.data(), static_cast<std::streamsize>(tb.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::DrawOffScreenUnlessAsked();
  QApplication app(argc, argv);
  const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ull;

  benchsupport::DefaultOptionsAndTexts();
  LoadEncodings();
  testsupport::TempDir work("grid-bench");
  Settings.WorkDir.set(work.dir());
  Settings.TargetObject = 0;
  Target64Bit = true;
  if (argc > 2) Settings.ResultsShown = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));

  const auto w0 = std::chrono::steady_clock::now();
  writeStep(work.dir(), n);
  std::printf("step of %llu results written in %.0f ms (%llu bytes of addresses)\n",
              static_cast<unsigned long long>(n), msSince(w0),
              static_cast<unsigned long long>(n * AddressRecordSize));

  QTableView view;
  view.resize(500, 700);
  int panel = 300;
  auto* grid = new QtResultsGrid(&view, [&] { return panel; }, [&](int w) { panel = w; });
  InstallResultsGrid(grid);
  view.show();
  app.processEvents();

  std::printf("ResultsShown %u\n", Settings.ResultsShown);
  const long before = rssKiB();
  const auto t0 = std::chrono::steady_clock::now();
  ShowFilterPass(1);
  view.repaint();  // draws the visible rows: the only ones read and formatted
  const double firstRows = msSince(t0);
  const QString last = grid->model()->index(grid->model()->rowCount() - 1, 1).data().toString();
  const long after = rssKiB();
  std::printf("shown step: FoundCount %u, grid rows %d, last grid row address %s\n", FoundCount,
              grid->model()->rowCount(), last.toStdString().c_str());
  std::printf("time to the first rows drawn: %.2f ms\n", firstRows);
  std::printf("RSS before %ld KiB, after %ld KiB (%+ld KiB)\n", before, after, after - before);

  // A first pass of n results: every result goes through the writer's row
  // rule (only rows up to ResultsShown reach the grid), the grid is drawn
  // between blocks.
  grid->clearCells();
  grid->setRowCount(Settings.ResultsShown + 1);
  const long passBefore = rssKiB();
  const auto p0 = std::chrono::steady_clock::now();
  ResultGridRow row;
  row.IDtype = 4;
  row.Encoding = 1;
  row.Size = 4;
  for (std::uint64_t i = 1; i <= n; ++i) {
    if (i <= Settings.ResultsShown) {
      row.Row = static_cast<std::uint32_t>(i);
      row.Addr = 0x10000 + 4 * i;
      grid->handRow(row);
    }
    if (i % 1000000 == 0) {
      app.processEvents();
      view.repaint();
    }
  }
  app.processEvents();
  view.repaint();
  const long passAfter = rssKiB();
  std::printf("pass of %llu results handed over: %.0f ms, RSS before %ld KiB, after %ld KiB (%+ld KiB)\n",
              static_cast<unsigned long long>(n), msSince(p0), passBefore, passAfter, passAfter - passBefore);
  InstallResultsGrid(nullptr);
  ShownStepRows().close();
  return 0;
}
