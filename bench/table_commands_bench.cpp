// The table's commands over a table of 10,000 entries (values in an
// in-memory target, ten groups, every row marked where a command takes the
// marked rows): each should stay well under 100 ms, growing linearly or as
// n log n with the table. The table is made again, untimed, before each run.
//
//   table_commands_bench [--entries N] [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "core/memory_source.h"
#include "core/settings.h"
#include "core/value_types.h"
#include "scan/search_state.h"
#include "table/freeze.h"
#include "table/groups.h"
#include "table/pointer_commands.h"
#include "table/table_commands.h"
#include "table/table_entries.h"
#include "table/table_file.h"
#include "table/table_grid.h"
#include "table/table_info.h"
#include "table/table_testing.h"
#include "tests/support/fake_memory_source.h"
#include "tests/support/temp_dir.h"

namespace {

// Times the table's commands through Google Benchmark, each on a table built just before it. main
// puts a fake memory source in place of a live target and registers each benchmark as a command to
// time and a step that prepares for it. Nothing runs at registration: RunBenchmarks later calls
// Command, which prepares with the clock stopped and then times the command. The commands act on
// the program's global table state, so each preparation must start by rebuilding it.
constexpr std::uint64_t kData = 0x10000;

struct {
  int entries = 10000;
} g;

testsupport::FakeMemorySource g_mem;
// Points at a local of main, so path() may be called only while main runs.
testsupport::TempDir* g_dir = nullptr;

// A table of entries with values 0..99, descriptions in no order, ten groups;
// pointers: every entry a one-level chain.
void MakeTable(bool pointers = false) {
  testing_hooks::ResetTableState();
  TTableInfo.is64bit = true;
  std::vector<GroupElem> groups;
  for (int k = 0; k < 10; ++k) groups.push_back(Groups.AddGroup("group " + std::to_string(k), false));
  for (int i = 0; i < g.entries; ++i) {
    const std::uint64_t at = kData + 4 * static_cast<std::uint64_t>(i);
    // Successive entries get 0, 19, 38, 57 and so on; by default each value is held by 100 of the
    // 10,000 entries.
    const std::uint32_t value = static_cast<std::uint32_t>((i * 7919) % 100);
    g_mem.write(at, &value, 4);
    if (pointers) NewElemOffsets[0] = 0;
    AddElem(false, at, "", "", 4, false, 1, 0, false, false, "", "entry " + std::to_string((i * 7919) % g.entries),
            groups[static_cast<std::size_t>(i % 10)], pointers, pointers ? 1 : 0, false, 0, false, "");
  }
  // Puts the global offsets back, so that a pointer table leaves nothing behind for a command that
  // adds entries.
  NewElemOffsets = tOffset{};
  SetTableShownRows(1, 40);
  RebuildTableRows();
  SelectAllRows();
}

// One timed command per iteration over a fresh table.
void Command(benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& run) {
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    run();
  }
  state.counters["entries"] = g.entries;
}

// The count is fixed at three because the library otherwise picks it from the timed part alone,
// and a fast command would have its slow, untimed rebuild repeated a great many times. Both
// functions are captured by value, since they are called long after Register returns.
void Register(const char* name, std::function<void()> run, std::function<void()> prepare = [] { MakeTable(); }) {
  benchmark::RegisterBenchmark(name, [prepare, run](benchmark::State& s) { Command(s, prepare, run); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

std::string path(const char* name) { return g_dir->file(name); }

// As many result rows as the table has entries, 2 bytes apart over the
// table's addresses: every other one is held already and is skipped.
std::vector<TResultRowCells> ResultRows() {
  std::vector<TResultRowCells> rows;
  rows.reserve(static_cast<std::size_t>(g.entries));
  char hex[24];
  for (int i = 0; i < g.entries; ++i) {
    // Row 1 becomes 000000010002, between two entries; row 2 becomes 000000010004, the address of
    // entry 1.
    std::snprintf(hex, sizeof hex, "%012llX", static_cast<unsigned long long>(kData + 2 * static_cast<std::uint64_t>(i)));
    rows.push_back({"", hex, TypeNames[4]});
  }
  return rows;
}

// Takes out --entries and its value and closes up argv in place, leaving the rest for the
// benchmark library. A value that is not a number reads as 0 and is refused.
bool takeArgs(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc)
      g.entries = std::atoi(argv[++i]);
    else
      argv[out++] = argv[i];
  }
  argc = out;
  return g.entries > 0 && g.entries <= (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (!takeArgs(argc, argv)) return 2;
  testsupport::TempDir dir;
  g_dir = &dir;
  // By default 40,064 bytes: the last entry starts at 39,996, and the 64 spare bytes match the
  // 0x40 that the offset benchmarks add to kData.
  g_mem.add(kData, std::vector<std::uint8_t>(4 * static_cast<std::size_t>(g.entries) + 64, 0));
  InstallMemorySource(&g_mem);
  Settings.SaveValuesInFileTable = 0;

  for (char key : {'d', 'g', 'a', 'v', 't'}) {
    // Static, so that the pointer given to Register outlives the loop's turn; 'a' is at position 2
    // and fills names[2] with "Sort/a".
    static std::string names[5];
    std::string& name = names[std::string("dgavt").find(key)];
    name = std::string("Sort/") + key;
    Register(name.c_str(), [key] { SortTable(key); });
  }
  Register("FilterByValue", [] { FilterTableByValue("5"); });
  Register("SetValueWithStep", [] { SetSelectedValues(0, 0, "1", "1", TInputBase::Decimal); });
  Register("DeleteMarked", [] { DeleteSelected(0, 0); });
  Register("DeleteEveryOther", [] { DeleteSelected(0, 0); },
           [] {
             // MakeTable leaves every row marked, so the marks are cleared before rows 1, 3, 5 and
             // so on are marked: 5,000 of 10,000.
             MakeTable();
             UnselectAllRows();
             for (int r = 1; r <= g.entries; r += 2) MarkRow(r);
           });
  Register("Freeze", [] { FreezeSelected(true, 0, 0); });
  Register("FreezeTick", [] { RefreshFreeze(); },
           [] {
             MakeTable();
             FreezeSelected(true, 0, 0);
           });
  Register("SelectAll", [] { SelectAllRows(); });
  Register("InvertMarks", [] { InvertRowMarks(); });
  Register("SelectGroup", [] { SelectCurrentGroup(); });
  Register("ApplyOffsetToAll", [] { ApplyOffset(kData + 0x40, 0); });
  // The group is looked up on each run, because every rebuild makes the groups anew.
  Register("ApplyOffsetToGroup", [] { ApplyOffset(kData + 0x40, 1, FirstElem()->Group); });
  Register("ApplyOffsetToGroupCopy",
           [] { ApplyOffsetToGroupCopy(kData + 0x40, 1, "copies", FirstElem()->Group); });
  Register("ConvertPointersToAddresses", [] { ConvertPointersToAddresses(); }, [] { MakeTable(true); });
  Register("SetPointerToAll", [] {
    TPointerChain chain;
    chain.Level = 1;
    chain.Base = kData;
    chain.RealAddr = kData + 8;
    SetSavingPointer(chain, nullptr);
  });
  Register("RebuildGrid", [] { RebuildTableGrid(); });
  Register("Save", [] { SaveTableAs(path("bench.kvq")); });
  Register("Load", [] { LoadTableFile(path("bench.kvq"), false, false); },
           [] {
             // Writes the file itself, so that Load also works when a filter leaves Save out.
             MakeTable();
             SaveTableAs(path("bench.kvq"));
           });
  Register("Merge", [] { LoadTableFile(path("bench.kvq"), true, false); },
           [] {
             MakeTable();
             SaveTableAs(path("bench.kvq"));
           });
  Register("Clear", [] { ClearTable(); });
  // Static, so that both lambdas reach it without a capture: the preparation fills it and the
  // timed command reads it.
  static std::vector<TResultRowCells> rows;
  Register("AddResults", [] { AddResultsToTable(rows); },
           [] {
             MakeTable();
             rows = ResultRows();
             FoundCount = static_cast<std::uint32_t>(rows.size());
             LastWasDump = false;
           });

  benchsupport::RunBenchmarks(argc, argv);
  testing_hooks::ResetTableState();
  InstallMemorySource(nullptr);
  return 0;
}
