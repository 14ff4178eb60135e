// A refresh tick of the memory editor (what Timer1 runs) over the live test
// target's fill: the window at full-screen size with about 60 rows, 16 value
// columns (the common case) and 250 (the extreme). A tick reads one block per
// row, formats every cell and redraws the grid; its time is printed with its
// share of the default 800 ms interval. For scale, the same tick without
// drawing (the editor's logic alone).
//
//   QT_QPA_PLATFORM=offscreen memory_editor_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "core/language_plugin.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "tests/support/live_target.h"
#include "views/forms/memory_editor.h"
#include "views/forms/memory_editor_grid.h"
#include <QSpinBox>
#include <QTimer>

namespace {

testsupport::LiveTarget g_target;
std::uint64_t g_fill = 0;
constexpr double kTickSeconds = 0.8;

TForm14* openEditor(int columns) {
  TForm14* f = OpenEditorAtRegion(g_fill);
  f->NumberOfValueColumns->setValue(columns);
  f->Timer1->stop();
  f->resize(1920, 1040);
  QApplication::processEvents();
  return f;
}

void report(benchmark::State& state, std::chrono::steady_clock::time_point t0, TForm14* f) {
  const double perTick = benchsupport::Seconds(std::chrono::steady_clock::now() - t0) /
                         static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["tick_us"] = perTick * 1e6;
  state.counters["share_of_800ms_pct"] = perTick / kTickSeconds * 100;
  state.counters["rows"] = f->editor().CountLinesInEditor;
  state.counters["cells"] = f->editor().CountLinesInEditor * f->editor().ColCount();
}

void Tick(benchmark::State& state) {
  TForm14* f = openEditor(static_cast<int>(state.range(0)));
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    f->RefreshEditor(-1, -1);
    f->Grid1->viewport()->repaint();
  }
  report(state, t0, f);
  f->close();
  QApplication::processEvents();
}

void TickWithoutDrawing(benchmark::State& state) {
  TForm14* f = openEditor(static_cast<int>(state.range(0)));
  TMemoryEditor& ed = f->editor();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) ed.RefreshEditor(-1, -1);
  report(state, t0, f);
  f->close();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::DrawOffScreenUnlessAsked();
  QApplication app(argc, argv);
  benchsupport::DefaultOptionsAndTexts();
  if (!benchsupport::StartTarget(g_target, {"--fill", "4"}, 120000, KORVANTA_DEFAULT_TARGET)) return 1;
  if (!benchsupport::OpenTarget(static_cast<std::uint32_t>(g_target.Pid()))) return 1;
  g_fill = g_target.Address("fill");
  Settings.EditorSettings.CellType = 1;
  Settings.EditorSettings.RowHeight = 16;

  benchmark::RegisterBenchmark("Tick", Tick)->Arg(16)->Arg(250)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("TickWithoutDrawing", TickWithoutDrawing)
      ->Arg(16)
      ->Arg(250)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchsupport::RunBenchmarks(argc, argv);
  g_target.Stop();
  return 0;
}
