#pragma once
// A port, side, view, memory source or test hook installed for a test's scope
// and the one it replaced put back after it: on success, failure, skip and
// exception alike. Every installer returns what it replaced, so the guard
// needs nothing else:
//
//   struct Shell : ShellSide { ... } shell;
//   testsupport::ScopedShellSide shellGuard(&shell);
//
// A guard declared after the object it installs goes before it. The test
// programs' main fails a test that leaves anything installed (tests/support/
// port_check.h), naming the port.
#include <cstring>
#include <utility>
#include <vector>

#include "core/memory_source.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/testing.h"
#include "platform/platform_testing.h"
#include "scan/results_grid.h"
#include "scan/scan_testing.h"
#include "table/hotkeys.h"
#include "table/table_view.h"
#include "views/structure_window_logic.h"

namespace testsupport {

namespace detail {
template <class R, class A>
A installedType(R (*)(A));
}  // namespace detail

template <auto Install>
class ScopedInstall {
 public:
  using Value = decltype(detail::installedType(Install));
  explicit ScopedInstall(Value value) : previous_(Install(std::move(value))) {}
  ~ScopedInstall() { Install(std::move(previous_)); }
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;

 private:
  Value previous_;
};

using ScopedShellSide = ScopedInstall<&InstallShellSide>;
using ScopedTableSide = ScopedInstall<&InstallTableSide>;
using ScopedMemorySource = ScopedInstall<&InstallMemorySource>;
using ScopedPassView = ScopedInstall<&InstallPassView>;
using ScopedResultsGrid = ScopedInstall<&InstallResultsGrid>;
using ScopedTableView = ScopedInstall<&InstallTableView>;
using ScopedHotkeyDesk = ScopedInstall<&InstallHotkeyDesk>;
using ScopedStructureView = ScopedInstall<&InstallStructureView>;
using ScopedProcessLister = ScopedInstall<&testing_hooks::InstallProcessLister>;
using ScopedOwnProcessId = ScopedInstall<&testing_hooks::SetOwnProcessId>;
using ScopedRecordedTargetSpace = ScopedInstall<&testing_hooks::UseRecordedTargetSpace>;
using ScopedHotkeyClock = ScopedInstall<&testing_hooks::SetHotkeyClock>;
using ScopedResultWriteLimit = ScopedInstall<&testing_hooks::FailResultWritesAfter>;
using ScopedPointersWithoutReachMaps = ScopedInstall<&testing_hooks::SearchPointersWithoutReachMaps>;
using ScopedMapQueriesRefused = ScopedInstall<&testing_hooks::RefuseMapQueries>;
using ScopedMappedFilesRefused = ScopedInstall<&testing_hooks::RefuseMappedFiles>;

// Whatever a test's scope installs by other roads (the composition root's
// WirePorts, a window that installs the ports of its widgets) put back to
// the headless sides it found, when the scope ends. A fixture declares it
// first, so it goes after everything the test made.
class PortsPutBack {
 public:
  PortsPutBack() = default;
  ~PortsPutBack() {
    for (const TInstalledPort& p : InstalledPorts())
      if (p.side && p.reset && wasHeadless(p.name)) p.reset();
  }
  PortsPutBack(const PortsPutBack&) = delete;
  PortsPutBack& operator=(const PortsPutBack&) = delete;

 private:
  bool wasHeadless(const char* name) const {
    for (const TInstalledPort& q : before_)
      if (std::strcmp(q.name, name) == 0) return q.side == nullptr;
    return true;
  }
  std::vector<TInstalledPort> before_ = InstalledPorts();
};

// A global hook variable (a clock, a callback) set for a test's scope.
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& slot, T value) : slot_(slot), previous_(std::move(slot)) { slot_ = std::move(value); }
  ~ScopedValue() { slot_ = std::move(previous_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& slot_;
  T previous_;
};

}  // namespace testsupport
